# 32-bit ARM Linux with hardware floating point (Debian armhf: a Raspberry
# Pi 2 or later with a 32-bit system). Needs g++-arm-linux-gnueabihf and
# libedit-dev:armhf. Here `long` is 32 bits wide and `char` unsigned, as on
# arm64.
set(TW_CROSS_TRIPLET arm-linux-gnueabihf)
set(TW_CROSS_PROCESSOR arm)
set(TW_DEBIAN_ARCHITECTURE armhf)
set(TW_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
