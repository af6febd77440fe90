# What the Debian cross toolchains below share: Debian's cross compiler for OPERAZIONI_TRIPLET,
# the target's libraries from Debian's multiarch packages (libutf8proc-dev:<arch>), and
# qemu-user to run what is built, tests included.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${OPERAZIONI_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OPERAZIONI_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${OPERAZIONI_TRIPLET})

# The cross compiler's own sysroot holds libc and libstdc++; the multiarch folders hold the
# target's packages. Build tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${OPERAZIONI_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${OPERAZIONI_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs of the target run under qemu-user, with the target's loader and libraries from
# Debian's multiarch packages (libc6:<arch>, libstdc++6:<arch>). Not with qemu's -L and the cross
# sysroot: under -L, a program that forks and execs a program of the host crashes or hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${OPERAZIONI_QEMU})
