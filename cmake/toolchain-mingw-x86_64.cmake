# Cross-builds the 64-bit Windows C API DLL (TARVIX_WINDOWS_API) with Debian's mingw-w64 x86_64 compiler:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TARVIX_MINGW_TRIPLE x86_64-w64-mingw32)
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

# The C API DLL must import nothing but system DLLs:
# zlib is linked from its static archive, the run-times with -static (see SharedLibrary.cmake).
set(ZLIB_USE_STATIC_LIBS ON)
