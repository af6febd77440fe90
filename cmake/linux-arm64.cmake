# Cross-compiling for 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian arm64) with Debian's
# g++-aarch64-linux-gnu; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OPERAZIONI_TRIPLET aarch64-linux-gnu)
set(OPERAZIONI_QEMU qemu-aarch64)
set(OPERAZIONI_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
