# Cross build for 64-bit ARM Linux with Debian's cross compiler, its
# programs run here under qemu-user:
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install g++-aarch64-linux-gnu libgmp-dev:arm64 qemu-user
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUARNEL_ARM_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUARNEL_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUARNEL_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUARNEL_ARM_TRIPLET})

# The cross C library and C++ runtime live under /usr/aarch64-linux-gnu;
# GMP for arm64 comes from the multiarch package libgmp-dev:arm64, whose
# library is in /usr/lib/aarch64-linux-gnu and whose gmp.h is in
# /usr/include/aarch64-linux-gnu (a directory that holds nothing else of
# the host's).
set(CMAKE_FIND_ROOT_PATH /usr/${QUARNEL_ARM_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CXX_FLAGS_INIT "-isystem /usr/include/${QUARNEL_ARM_TRIPLET}")
# pkg-config sees arm64's packages only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUARNEL_ARM_TRIPLET}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# GMP's library is found where pkg-config names it, outside the cross root.
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)
list(APPEND CMAKE_FIND_ROOT_PATH /)
set(QUARNEL_GMP ON CACHE BOOL "Build what uses GMP (the tests' oracle)")

# Programs built here run under qemu-user with arm64's own multiarch run-time
# libraries (libc6:arm64, libstdc++6:arm64, libgmp10:arm64, which
# libgmp-dev:arm64 brings): its loader /lib/ld-linux-aarch64.so.1 and its C
# library come from the same package. (qemu's -L /usr/aarch64-linux-gnu
# would pair the cross package's loader with the multiarch C library, a
# mismatch in which threads never start.)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
