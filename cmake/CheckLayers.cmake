# cmake -DSOURCE_DIR=src -P CheckLayers.cmake: fails when a folder of the library includes a header
# of a folder above it. The layers, lowest first: platform, stream, model, boxes (with its
# subfolders), report (beside boxes, on the streams only), entry, status (a file's status from
# the parse and the report together), output (the written forms: JSON, status lines, the model
# and the report), scan (the walk of a tree and the ordered workers that judge its files), api
# (the C functions of the public header, on top).
# Each may include its own folder
# and those listed for it; a header is found by its name in the folders of src/.
set(allowed_platform platform)
set(allowed_stream stream platform)
set(allowed_model model stream platform)
set(allowed_boxes boxes model stream platform)
set(allowed_report report stream platform)
set(allowed_entry entry report boxes model stream platform)
set(allowed_status status entry report boxes model stream platform)
set(allowed_output output status entry report boxes model stream platform)
set(allowed_scan scan output status entry report boxes model stream platform)
set(allowed_api api scan output status entry report boxes model stream platform)

# The layer of a path below src/: its first folder.
function(layer_of path out)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${path}")
  string(REGEX REPLACE "/.*" "" first "${rel}")
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(f ${files})
  get_filename_component(name "${f}" NAME)
  layer_of("${f}" layer)
  set(layer_of_${name} "${layer}")
endforeach()

set(bad 0)
foreach(f ${files})
  layer_of("${f}" layer)
  if(NOT DEFINED allowed_${layer})
    message(SEND_ERROR "${f}: folder '${layer}' is in no layer; add it to cmake/CheckLayers.cmake")
    math(EXPR bad "${bad} + 1")
    continue()
  endif()
  file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(header "${header}" NAME)
    if(NOT DEFINED layer_of_${header})
      continue()  # not a header of the library (the public header, zlib, ...)
    endif()
    set(target "${layer_of_${header}}")
    list(FIND allowed_${layer} "${target}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${f}: the ${layer} layer includes ${header} of the ${target} layer above it")
      math(EXPR bad "${bad} + 1")
    endif()
  endforeach()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} include(s) reach up a layer")
endif()
list(LENGTH files count)
message(STATUS "${count} files: no include reaches up a layer")
