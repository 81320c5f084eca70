# The shared library: the core linked whole, with one exported symbol.
add_library(tarvix SHARED ${PROJECT_SOURCE_DIR}/src/entry/SharedLibraryMain.cpp)
target_link_libraries(tarvix PRIVATE tarvix_core)
set_target_properties(tarvix PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(tarvix PRIVATE TARVIX_BUILDING_LIBRARY)
# What a program that links the library needs: the header and its generated version header.
target_include_directories(tarvix PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${TARVIX_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(tarvix PROPERTIES EXPORT_NAME tarvix)
add_library(Tarvix::tarvix ALIAS tarvix)
if(WIN32 AND TARVIX_WINDOWS_API)
  # libtarvix-0.dll: the tarvix_* functions (cdecl) and nothing else, as windows/libtarvix-0.def
  # lists them; its import library libtarvix-0.dll.a is made from the same list. The run-times
  # (libgcc, libstdc++, winpthread) and zlib are linked in, so that it imports system DLLs only;
  # the host's logging library is not linked at all (diagnostics go to the caller's function).
  set(TARVIX_API_DEF ${PROJECT_SOURCE_DIR}/windows/libtarvix-0.def)
  set_target_properties(tarvix PROPERTIES OUTPUT_NAME tarvix-0 PREFIX lib IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a
    LINK_DEPENDS ${TARVIX_API_DEF})
  target_compile_definitions(tarvix PRIVATE TARVIX_BUILDING_API)
  target_link_options(tarvix PRIVATE
    ${TARVIX_API_DEF}
    "LINKER:--whole-archive" $<TARGET_FILE:tarvix_core> "LINKER:--no-whole-archive"
    "LINKER:--no-undefined"
    -static -static-libgcc -static-libstdc++)
elseif(WIN32)
  # Tarvix.dll: JudgeMP4HaveDRM exported under its plain name (--kill-at drops the @4 of
  # __stdcall), and the C and C++ run-times and zlib linked in, so that the DLL imports only
  # system DLLs and the host's logging library.
  set_target_properties(tarvix PROPERTIES OUTPUT_NAME Tarvix PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  target_link_options(tarvix PRIVATE
    "LINKER:--whole-archive" $<TARGET_FILE:tarvix_core> "LINKER:--no-whole-archive"
    "LINKER:--kill-at"
    "LINKER:--no-undefined"
    -static -static-libgcc -static-libstdc++)
  # The linker's import library lost the @4 along with the export; programs linking against the
  # header need the decorated symbol, so the import library is made again from the .def file.
  add_custom_command(TARGET tarvix POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --machine i386 --kill-at --input-def ${PROJECT_SOURCE_DIR}/windows/Tarvix.def
      --output-lib $<TARGET_LINKER_FILE:tarvix>
    VERBATIM)

  # Orvel_Log.DLL imported by ordinal, through an import library made from our own .def file.
  set(TARVIX_ORVEL_DEF ${PROJECT_SOURCE_DIR}/windows/Orvel_Log.def)
  set(TARVIX_ORVEL_IMPORT ${PROJECT_BINARY_DIR}/lib/libOrvel_Log.a)
  add_custom_command(OUTPUT ${TARVIX_ORVEL_IMPORT}
    COMMAND ${CMAKE_DLLTOOL} --machine i386 --input-def ${TARVIX_ORVEL_DEF} --output-lib ${TARVIX_ORVEL_IMPORT}
    DEPENDS ${TARVIX_ORVEL_DEF}
    COMMENT "Making the Orvel_Log.DLL import library")
  add_custom_target(orvel_log_import DEPENDS ${TARVIX_ORVEL_IMPORT})
  add_library(OrvelLog::import STATIC IMPORTED GLOBAL)
  set_target_properties(OrvelLog::import PROPERTIES IMPORTED_LOCATION ${TARVIX_ORVEL_IMPORT})
  add_dependencies(OrvelLog::import orvel_log_import)
  target_link_libraries(tarvix_core PUBLIC OrvelLog::import)

  # The stand-in logging library and the test host.
  add_subdirectory(${PROJECT_SOURCE_DIR}/windows ${PROJECT_BINARY_DIR}/windows)
else()
  target_link_options(tarvix PRIVATE
    "LINKER:--whole-archive" $<TARGET_FILE:tarvix_core> "LINKER:--no-whole-archive"
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/tarvix.map")
  # Sanitizer runtimes come from the host program, so undefined symbols are allowed there.
  if(NOT TARVIX_SANITIZE AND NOT TARVIX_TSAN)
    target_link_options(tarvix PRIVATE "LINKER:--no-undefined")
  endif()
  # The C++ run-time inside, hidden behind the one export: a host that loads the library once
  # does not pay for loading and relocating the shared C++ run-time (about 0.9 ms), and a host
  # of another C++ run-time version cannot clash with ours.
  if(NOT TARVIX_SANITIZE AND NOT TARVIX_TSAN AND NOT TARVIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(tarvix PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # libtarvix.so -> libtarvix.so.MAJOR (the SONAME) -> libtarvix.so.MAJOR.MINOR.PATCH
  set_target_properties(tarvix PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/tarvix.map
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
