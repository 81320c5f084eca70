# Cross-builds the 32-bit Windows library with Debian's mingw-w64 i686 compiler:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TARVIX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVIX_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARVIX_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${TARVIX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${TARVIX_MINGW_TRIPLE}-dlltool)

# Libraries and headers come from the cross sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The library must import nothing but system DLLs and the host's logging library:
# zlib is linked from its static archive, the run-times with -static (see SharedLibrary.cmake).
set(ZLIB_USE_STATIC_LIBS ON)
