# The shared library: the core linked whole, with one exported symbol.
add_library(tarvix SHARED ${CMAKE_SOURCE_DIR}/src/entry/SharedLibraryMain.cpp)
target_link_libraries(tarvix PRIVATE tarvix_core)
set_target_properties(tarvix PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(tarvix PRIVATE TARVIX_BUILDING_LIBRARY)
if(WIN32)
  set_target_properties(tarvix PROPERTIES OUTPUT_NAME Tarvix PREFIX "")
else()
  target_link_options(tarvix PRIVATE
    "LINKER:--whole-archive" $<TARGET_FILE:tarvix_core> "LINKER:--no-whole-archive"
    "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/tarvix.map")
  # Sanitizer runtimes come from the host program, so undefined symbols are allowed there.
  if(NOT TARVIX_SANITIZE)
    target_link_options(tarvix PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(tarvix PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/tarvix.map)
endif()
