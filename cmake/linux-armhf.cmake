# Cross-compiling for 32-bit ARM Linux with hardware floating point (Raspberry Pi OS 32-bit,
# Debian armhf) with Debian's g++-arm-linux-gnueabihf; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(OPERAZIONI_TRIPLET arm-linux-gnueabihf)
set(OPERAZIONI_QEMU qemu-arm)
set(OPERAZIONI_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
