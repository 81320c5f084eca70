# Installs what a program needs to use the library, by the GNU directory conventions: the shared
# library with its version links, the header, the tool with its manual page and shell completion,
# the JSON schemas of its output, the licence and documentation, a CMake package (find_package(Tarvix),
# target Tarvix::tarvix) and a pkg-config file (tarvix.pc).
# Two components: Runtime (what running the tool or a program linked against the library needs) and
# Development (what building such a program needs); the Debian packages tarvix and libtarvix-dev.
include(CMakePackageConfigHelpers)

set(TARVIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvix)

install(TARGETS tarvix EXPORT TarvixTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvix.h ${TARVIX_GENERATED_INCLUDE_DIR}/tarvix_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
# The static library libtarvix.a (Tarvix::tarvix_static), when it is built.
if(TARGET tarvix_static)
  install(TARGETS tarvix_static EXPORT TarvixTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  # Its interface names zlib's imported target, which the package must find for its users.
  set(TARVIX_PACKAGE_DEPENDENCIES "include(CMakeFindDependencyMacro)\nfind_dependency(ZLIB)")
else()
  set(TARVIX_PACKAGE_DEPENDENCIES "")
endif()

# The list of the DLL's exports, for linkers that make their own import library from it.
if(WIN32 AND TARVIX_WINDOWS_API)
  install(FILES ${PROJECT_SOURCE_DIR}/windows/libtarvix-0.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
elseif(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/windows/Tarvix.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  # Tarvix.dll with its import library and .def alone, for the 32-bit release archive, which takes
  # everything else (the header, tarvix.pc, the tool) from the C API DLL's build.
  install(TARGETS tarvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT TarvixDll
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TarvixDll)
  install(FILES ${PROJECT_SOURCE_DIR}/windows/Tarvix.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TarvixDll)
endif()

if(TARVIX_BUILD_TOOL)
  install(TARGETS tarvix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
# Windows has no manual pages or shell completions of this kind.
if(TARVIX_BUILD_TOOL AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tarvix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  # bash-completion loads completions/tarvix on demand from every data folder in XDG_DATA_DIRS.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/tarvix.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvix COMPONENT Runtime)
  # zsh reads vendor-completions on Debian for the system's own prefix, site-functions elsewhere.
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(TARVIX_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  else()
    set(TARVIX_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/_tarvix DESTINATION ${TARVIX_ZSH_DIR} COMPONENT Runtime)
endif()

# The JSON Schemas of the output lines, for programs that read them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvix/schemas
  COMPONENT Runtime FILES_MATCHING PATTERN "*.schema.json")

# The licence (also in Debian's machine-readable form, as the package's copyright file), the README
# and the changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TARVIX_LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" TARVIX_LICENSE_TEXT "${TARVIX_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" TARVIX_LICENSE_TEXT "${TARVIX_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " TARVIX_LICENSE_TEXT "${TARVIX_LICENSE_TEXT}")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
if(WIN32)
  # On Windows, a short text of what each installed file is for, with the line ends Windows editors
  # expect; the release archive puts it at its top, beside the README and the licence.
  configure_file(${PROJECT_SOURCE_DIR}/windows/release/README-windows.txt.in ${PROJECT_BINARY_DIR}/README-windows.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
else()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
endif()

install(EXPORT TarvixTargets NAMESPACE Tarvix:: DESTINATION ${TARVIX_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarvixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvixConfig.cmake INSTALL_DESTINATION ${TARVIX_CMAKE_DIR})
# The shared library's SONAME changes with the major version, and so does compatibility.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarvixConfig.cmake ${PROJECT_BINARY_DIR}/TarvixConfigVersion.cmake
  DESTINATION ${TARVIX_CMAKE_DIR} COMPONENT Development)

# The pkg-config file finds its prefix from where it lies, so `cmake --install --prefix` may move it.
set(TARVIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARVIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TARVIX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH TARVIX_PC_UP /base/${TARVIX_PC_DIR} /base)
  string(REGEX REPLACE "/$" "" TARVIX_PC_UP "${TARVIX_PC_UP}")
  set(TARVIX_PC_PREFIX "\${pcfiledir}/${TARVIX_PC_UP}")
  set(TARVIX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TARVIX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TARVIX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The import library of the C API DLL is libtarvix-0.dll.a, which the mingw linker finds as
# -ltarvix-0; that of Tarvix.dll is Tarvix.lib, found as -lTarvix.
if(WIN32 AND TARVIX_WINDOWS_API)
  set(TARVIX_PC_LIBNAME tarvix-0)
elseif(WIN32)
  set(TARVIX_PC_LIBNAME Tarvix)
else()
  set(TARVIX_PC_LIBNAME tarvix)
endif()
# What linking the static library needs besides: zlib and the C++ run-time (StaticLibrary.cmake).
set(TARVIX_PC_LIBS_PRIVATE "")
if(TARGET tarvix_static)
  set(TARVIX_PC_LIBS_PRIVATE "-lz")
  foreach(lib ${TARVIX_STATIC_RUNTIME_LIBS})
    list(APPEND TARVIX_PC_LIBS_PRIVATE "-l${lib}")
  endforeach()
endif()
list(JOIN TARVIX_PC_LIBS_PRIVATE " " TARVIX_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvix.pc.in ${PROJECT_BINARY_DIR}/tarvix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvix.pc DESTINATION ${TARVIX_PC_DIR} COMPONENT Development)
