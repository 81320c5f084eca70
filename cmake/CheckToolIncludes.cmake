# cmake -DTOOLS_DIR=tools -DINCLUDE_DIR=include -DSOURCE_DIR=src -P CheckToolIncludes.cmake: fails
# when a file of the command-line tool includes a header of the library other than its public ones.
# The tool is a front over the C API, as any host program is: a file in TOOLS_DIR may include the
# public headers (those in INCLUDE_DIR, and tarvix_version.h, which the build makes from
# tarvix_version.h.in there), the tool's own headers (in TOOLS_DIR) and the system's; a header of
# the library's folders (SOURCE_DIR), in quotes or in angle brackets, is refused. bench/ is not the
# tool and is not checked.
cmake_minimum_required(VERSION 3.25)

foreach(var TOOLS_DIR INCLUDE_DIR SOURCE_DIR)
  if(NOT IS_DIRECTORY "${${var}}")
    message(FATAL_ERROR "${var} '${${var}}' is not a folder")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# The public headers by name: what the installed package gives a host.
file(GLOB public "${INCLUDE_DIR}/*.h" "${INCLUDE_DIR}/*.h.in")
foreach(p ${public})
  get_filename_component(name "${p}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  set(public_${name} 1)
endforeach()

# The library's own headers by name, wherever they lie below SOURCE_DIR.
file(GLOB_RECURSE internal "${SOURCE_DIR}/*.h")
foreach(h ${internal})
  get_filename_component(name "${h}" NAME)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${h}")
  set(internal_${name} "${rel}")
endforeach()

file(GLOB_RECURSE files "${TOOLS_DIR}/*.h" "${TOOLS_DIR}/*.cpp" "${TOOLS_DIR}/*.c")
set(bad 0)
set(checked 0)
foreach(f ${files})
  file(RELATIVE_PATH rel "${TOOLS_DIR}" "${f}")
  math(EXPR checked "${checked} + 1")
  get_filename_component(dir "${f}" DIRECTORY)
  file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\1;\\2" parts "${line}")
    list(GET parts 0 delimiter)
    list(GET parts 1 header)
    get_filename_component(name "${header}" NAME)
    if(delimiter STREQUAL "\"")
      # A quoted include must be the tool's own header or a public one.
      if(EXISTS "${dir}/${header}" OR EXISTS "${TOOLS_DIR}/${header}")
        get_filename_component(found "${dir}/${header}" ABSOLUTE)
        if(NOT EXISTS "${found}")
          get_filename_component(found "${TOOLS_DIR}/${header}" ABSOLUTE)
        endif()
        file(RELATIVE_PATH up "${TOOLS_DIR}" "${found}")
        if(NOT up MATCHES "^\\.\\./")
          continue()
        endif()
      endif()
      if(DEFINED public_${name} AND NOT header MATCHES "/")
        continue()
      endif()
      if(DEFINED internal_${name})
        message(SEND_ERROR "${f}: includes \"${header}\", the library's ${internal_${name}}; the tool uses the library only through its public headers (${INCLUDE_DIR})")
      else()
        message(SEND_ERROR "${f}: includes \"${header}\", which is neither a public header (${INCLUDE_DIR}) nor one of the tool's own")
      endif()
      math(EXPR bad "${bad} + 1")
    elseif(DEFINED internal_${name} AND NOT DEFINED public_${name})
      # In angle brackets a header of the library would still be found on its include path.
      message(SEND_ERROR "${f}: includes <${header}>, the library's ${internal_${name}}; the tool uses the library only through its public headers (${INCLUDE_DIR})")
      math(EXPR bad "${bad} + 1")
    endif()
  endforeach()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} include(s) of the tool reach past the public headers")
endif()
message(STATUS "${checked} files of the tool include only public headers, their own and the system's")
