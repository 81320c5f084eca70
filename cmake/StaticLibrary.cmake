# The static library libtarvix.a (target tarvix_static, Tarvix::tarvix_static in the package): the
# same objects as the shared library, for programs that link everything in.
#
# Every layer is linked into one relocatable object first, and the library's own symbols (all of
# hidden visibility) are then made local to it: a program that links the archive sees the public
# functions of tarvix.h and nothing else, so names of its own (a LogMessage, a ParseBudget) can
# never clash with ours. What it needs from outside is zlib and the C++ run-time; the package and
# tarvix.pc (Libs.private) name them.
if(WIN32 OR NOT CMAKE_LINKER OR NOT CMAKE_OBJCOPY)
  message(STATUS "The static library needs GNU ld and objcopy on ELF: it is not built")
  return()
endif()

set(TARVIX_STATIC_OBJECT ${PROJECT_BINARY_DIR}/tarvix_static.o)
add_custom_command(OUTPUT ${TARVIX_STATIC_OBJECT}
  COMMAND ${CMAKE_LINKER} -r -o ${TARVIX_STATIC_OBJECT}
    --whole-archive $<TARGET_FILE:tarvix_core> --no-whole-archive
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${TARVIX_STATIC_OBJECT}
  DEPENDS tarvix_core
  COMMENT "Linking the static library's objects into one, its own symbols local"
  VERBATIM)
set_source_files_properties(${TARVIX_STATIC_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

# The C++ compiler's own run-time libraries (libstdc++ and libm with GCC), less those every C
# program links anyway: a C program linking the archive names them (the package and tarvix.pc do).
set(TARVIX_STATIC_RUNTIME_LIBS "")
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib MATCHES "^(c|gcc|gcc_s|gcc_eh)$" AND NOT lib IN_LIST TARVIX_STATIC_RUNTIME_LIBS)
    list(APPEND TARVIX_STATIC_RUNTIME_LIBS ${lib})
  endif()
endforeach()

add_library(tarvix_static STATIC ${TARVIX_STATIC_OBJECT})
set_target_properties(tarvix_static PROPERTIES OUTPUT_NAME tarvix EXPORT_NAME tarvix_static LINKER_LANGUAGE CXX)
target_include_directories(tarvix_static INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${TARVIX_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# Windows will need it to declare the functions without dllimport; elsewhere it changes nothing.
target_compile_definitions(tarvix_static INTERFACE TARVIX_STATIC)
target_link_libraries(tarvix_static INTERFACE ZLIB::ZLIB ${TARVIX_STATIC_RUNTIME_LIBS})
add_library(Tarvix::tarvix_static ALIAS tarvix_static)
