# CPack: `cpack` in the build folder makes
#   tarvix_VERSION_ARCH.deb          the library, the tool, its manual page and completion, the JSON
#                                    schemas, the licence and the documentation (component Runtime)
#   libtarvix-dev_VERSION_ARCH.deb   the header, the static library, the CMake package and tarvix.pc
#                                    (component Development)
#   tarvix-VERSION-SYSTEM-CPU.tar.gz the whole installed tree, both components
# Debian packages install under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr, so that the
# library's folder is the multiarch one GNUInstallDirs chooses for that prefix.
set(CPACK_PACKAGE_NAME tarvix)
set(CPACK_PACKAGE_VENDOR "The Tarvix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "tarvix-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

# The archive holds everything, the Debian packages one component each.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Library and tool")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Development files")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarvix developers")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tarvix)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION video)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarvix-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The first line of each is the package's synopsis.
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Tells whether an MP4 / QuickTime file carries DRM-protected audio or video\n"
  "The shared library libtarvix.so.${PROJECT_VERSION_MAJOR} answers, through one C function, whether a\n"
  "video or sound track of a movie file is protected; the tool tarvix judges files and whole\n"
  "libraries, reports each file's protection schemes and key systems, and shows what the\n"
  "parser read.")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Development files of the tarvix library\n"
  "The C header, the static library libtarvix.a, the CMake package (find_package(Tarvix)) and the\n"
  "pkg-config file tarvix.pc, for building programs against libtarvix.")
# The library's own dependencies (the C library, zlib) are read from its ELF file where
# dpkg-shlibdeps is at hand, else declared by name. The shlibs file and the ldconfig trigger are
# made for the library the package carries.
find_program(TARVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARVIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, zlib1g")
endif()
# The static library and the CMake package's find_dependency(ZLIB) need zlib's development files,
# and a static link the C++ run-time's.
if(TARGET tarvix_static)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zlib1g-dev, libstdc++-dev")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
