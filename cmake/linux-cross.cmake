# Cross-builds the programs for an ARM Linux computer with Debian's cross
# compilers, included by the toolchain file of each architecture after it
# set TW_CROSS_TRIPLET (the GNU triplet, also Debian's multiarch folder),
# TW_CROSS_PROCESSOR, TW_DEBIAN_ARCHITECTURE and TW_QEMU (the qemu-user
# program that runs its programs here).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TW_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${TW_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TW_CROSS_TRIPLET}-g++)

# The C and C++ runtimes come with the cross compiler; the libraries the
# programs link beyond them (libedit) are Debian's own packages of that
# architecture, installed beside the machine's (multiarch: libedit-dev:arm64),
# which is where they will be found on the site computer as well.
set(CMAKE_LIBRARY_ARCHITECTURE ${TW_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${TW_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# qemu-user runs a program of the architecture here, given the libraries
# of that architecture installed as above (multiarch libc6 and libstdc++6):
# CMake uses it for whatever it runs of the build, and the test lanes
# start the programs through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TW_QEMU})
