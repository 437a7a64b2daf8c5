# cmake -DLAYER=name -DFILES=a;b -DFOLDERS=x;y -DALLOWED=x [-DSTAMP=file] -P check_layer_includes.cmake
#
# Fails (and names each offending line) when one of FILES includes, by a path below the source
# root, a header of a layer folder (one of FOLDERS) that is not in ALLOWED. The host contract
# (lumenhall/...) is allowed everywhere; includes of other folders are not checked. On success
# it touches STAMP, the build step's output.
set(bad "")
foreach(file ${FILES})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
    get_filename_component(folder "${path}" DIRECTORY)
    if(folder STREQUAL "" OR folder STREQUAL "lumenhall")
      continue()
    endif()
    list(FIND FOLDERS "${folder}" is_layer)
    list(FIND ALLOWED "${folder}" is_allowed)
    if(is_layer GREATER -1 AND is_allowed EQUAL -1)
      string(APPEND bad "\n  ${file}: #include \"${path}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "${LAYER} may not include these (it may include ${ALLOWED}):${bad}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
