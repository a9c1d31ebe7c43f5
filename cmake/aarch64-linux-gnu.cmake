# 64-bit ARM Linux (Debian arm64: a Raspberry Pi 3 or later with a 64-bit
# system). Needs g++-aarch64-linux-gnu and libedit-dev:arm64.
set(TW_CROSS_TRIPLET aarch64-linux-gnu)
set(TW_CROSS_PROCESSOR aarch64)
set(TW_DEBIAN_ARCHITECTURE arm64)
set(TW_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
