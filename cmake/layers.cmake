# The layers of the build and what each may include.
#
# lumenhall_layer(TARGET FOLDER folder [USES layer...] [PRIVATE_USES layer...] [HEADERS folder...])
#   declares that the library or program TARGET is built from FOLDER (a path below the source
#   root, one level: its subfolders are layers of their own) and links the layers USES, which
#   it may also include, with everything they may include in turn. PRIVATE_USES are linked and
#   may be included by TARGET alone: an adapter that hides what it is built on. HEADERS names
#   folders whose headers it may include without linking them (header-only helpers). Every
#   layer may include the host contract (include/lumenhall/).
#
# lumenhall_check_layers() (once, after every folder was added) gives each layer a build step
# that reads the #include lines of every source and header of its folder and fails the build on
# an include of another layer's folder that the layer may not use. An include of a folder that
# is no layer (a system or library header) is not checked.

set_property(GLOBAL PROPERTY lumenhall_layers "")

function(lumenhall_layer target)
  cmake_parse_arguments(L "" "FOLDER" "USES;PRIVATE_USES;HEADERS" ${ARGN})
  if(NOT L_FOLDER)
    message(FATAL_ERROR "lumenhall_layer(${target}): FOLDER is missing")
  endif()
  if(L_USES)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE ${L_USES})
    else()
      target_link_libraries(${target} PUBLIC ${L_USES})
    endif()
  endif()
  if(L_PRIVATE_USES)
    target_link_libraries(${target} PRIVATE ${L_PRIVATE_USES})
  endif()
  set_property(GLOBAL APPEND PROPERTY lumenhall_layers ${target})
  set_property(GLOBAL PROPERTY lumenhall_layer_folder_${target} ${L_FOLDER})
  set_property(GLOBAL PROPERTY lumenhall_layer_uses_${target} ${L_USES})
  set_property(GLOBAL PROPERTY lumenhall_layer_headers_${target} ${L_HEADERS})
  set_property(GLOBAL PROPERTY lumenhall_layer_private_${target} ${L_PRIVATE_USES})
endfunction()

# The folders TARGET may include: its own, its HEADERS, and those of every layer it uses,
# transitively.
function(lumenhall_layer_reach target out)
  get_property(folder GLOBAL PROPERTY lumenhall_layer_folder_${target})
  get_property(headers GLOBAL PROPERTY lumenhall_layer_headers_${target})
  get_property(uses GLOBAL PROPERTY lumenhall_layer_uses_${target})
  set(reach ${folder} ${headers})
  foreach(used ${uses})
    get_property(known GLOBAL PROPERTY lumenhall_layer_folder_${used} SET)
    if(NOT known)
      message(FATAL_ERROR "lumenhall_layer(${target}): ${used} is no layer")
    endif()
    lumenhall_layer_reach(${used} used_reach)
    list(APPEND reach ${used_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

function(lumenhall_check_layers)
  get_property(layers GLOBAL PROPERTY lumenhall_layers)
  set(all_folders "")
  foreach(target ${layers})
    get_property(folder GLOBAL PROPERTY lumenhall_layer_folder_${target})
    list(APPEND all_folders ${folder})
  endforeach()
  foreach(target ${layers})
    get_property(folder GLOBAL PROPERTY lumenhall_layer_folder_${target})
    lumenhall_layer_reach(${target} reach)
    get_property(private GLOBAL PROPERTY lumenhall_layer_private_${target})
    foreach(used ${private})
      lumenhall_layer_reach(${used} used_reach)
      list(APPEND reach ${used_reach})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    file(GLOB files CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
      ${CMAKE_SOURCE_DIR}/${folder}/*.c)
    set(stamp ${CMAKE_BINARY_DIR}/layers/${target}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DLAYER=${target}" "-DFILES=${files}" "-DFOLDERS=${all_folders}"
        "-DALLOWED=${reach}" "-DSTAMP=${stamp}"
        -P ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
      DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
      COMMENT "Checking the includes of ${folder}/"
      VERBATIM)
    add_custom_target(${target}_layer_check DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layer_check)
  endforeach()
endfunction()
