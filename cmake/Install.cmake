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

if(TARVIX_BUILD_TOOL)
  install(TARGETS tarvix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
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
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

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
# The import library of Tarvix.dll is Tarvix.lib, which the mingw linker finds as -lTarvix.
if(WIN32)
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
