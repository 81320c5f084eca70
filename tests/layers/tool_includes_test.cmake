# cmake -DCHECK=CheckToolIncludes.cmake -DWORK=DIR -P tool_includes_test.cmake: runs the check of the
# tool's includes on small trees made in WORK, one per case, and fails when it lets a bad include
# through or refuses a good one.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${CHECK}" OR NOT WORK)
  message(FATAL_ERROR "give -DCHECK=<CheckToolIncludes.cmake> -DWORK=<a scratch folder>")
endif()

# Each case: a name, whether the check must pass, the file planted in the tool's folder and the
# line it holds; every tree also has a good front file, a public header and library headers.
set(cases
  "public and own headers|pass|tools/Extra.cpp|#include \"tarvix.h\"\n#include \"Own.h\"\n#include <cstdio>"
  "the tool's own header in a subfolder|pass|tools/Extra.cpp|#include \"sub/Helper.h\""
  "the generated version header|pass|tools/Extra.cpp|#include \"tarvix_version.h\""
  "a header of the library in quotes|fail|tools/Extra.cpp|#include \"Mp4FileParser.h\""
  "a header of the library in angle brackets|fail|tools/Extra.h|#include <FileIO.h>"
  "a header of the library by a path|fail|tools/Extra.cpp|#  include \"../src/entry/Mp4FileParser.h\""
  "a header of nobody|fail|tools/Extra.cpp|#include \"Nowhere.h\""
  "the library's header in a subfolder of the tool|fail|tools/sub/Extra.cpp|#include \"FileIO.h\""
  "the library's header in the scan command's folder|fail|tools/scan/Engine.cpp|#include \"Mp4FileParser.h\"")

set(failures 0)
set(index 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 what)
  list(GET parts 1 expect)
  list(GET parts 2 planted)
  list(GET parts 3 text)
  string(REPLACE "\\n" "\n" text "${text}")
  math(EXPR index "${index} + 1")
  set(root "${WORK}/case${index}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/include/tarvix.h" "#pragma once\n")
  file(WRITE "${root}/include/tarvix_version.h.in" "#pragma once\n")
  file(WRITE "${root}/src/entry/Mp4FileParser.h" "#pragma once\n")
  file(WRITE "${root}/src/platform/FileIO.h" "#pragma once\n")
  file(WRITE "${root}/tools/Own.h" "#pragma once\n#include <string>\n")
  file(WRITE "${root}/tools/sub/Helper.h" "#pragma once\n#include \"tarvix.h\"\n")
  file(WRITE "${root}/tools/main.cpp" "#include \"Own.h\"\n#include \"tarvix.h\"\nint main() { return 0; }\n")
  file(WRITE "${root}/${planted}" "${text}\n")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -DTOOLS_DIR=${root}/tools -DINCLUDE_DIR=${root}/include -DSOURCE_DIR=${root}/src
            -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\n]+" " " err "${err}")  # CMake wraps its messages
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    message(SEND_ERROR "${what}: the check refused a good tree:\n${err}")
    math(EXPR failures "${failures} + 1")
  elseif(expect STREQUAL "fail")
    get_filename_component(name "${planted}" NAME)
    if(result EQUAL 0)
      message(SEND_ERROR "${what}: the check let ${planted} through")
      math(EXPR failures "${failures} + 1")
    elseif(NOT err MATCHES "${name}: includes")
      message(SEND_ERROR "${what}: the check failed without naming ${planted}:\n${err}")
      math(EXPR failures "${failures} + 1")
    elseif(err MATCHES "main.cpp")
      message(SEND_ERROR "${what}: the check also refused the good main.cpp:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went wrong")
endif()
message(STATUS "${index} cases: the check refuses every bad include and passes every good one")
