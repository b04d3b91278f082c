# Cross-building for arm64 (aarch64) Linux with Debian's g++-aarch64-linux-gnu; the tests run
# under qemu-user. The programs are linked statically, so that qemu needs no arm64 root: the
# arm64 libraries they link (libpng, zlib, GoogleTest) come from Debian's arm64 packages
# unpacked into STARWAKE_ARM64_LIBS (see `make test-arm64`). Everything else the build finds,
# CLI11's headers and the host's programs, is taken from the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STARWAKE_ARM64_LIBS)
set(CMAKE_FIND_ROOT_PATH ${STARWAKE_ARM64_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
