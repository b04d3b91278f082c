# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model: the win32
# one has no std::thread or std::mutex); the tests run under wine. The C and C++ runtimes are
# linked in, so the program needs nothing beside it that it does not ship. SDL2, libpng and
# GoogleTest are built from Debian's source packages into STARWAKE_WINDOWS_LIBS (see
# windows.mk); zlib is Debian's libz-mingw-w64-dev. CLI11's headers and the host's programs
# are taken from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STARWAKE_WINDOWS_LIBS STARWAKE_WINE)
if(STARWAKE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${STARWAKE_WINE})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${STARWAKE_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Static libraries only: nothing to ship beside the program but itself.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
