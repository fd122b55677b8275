# Dependencies in src/base point one way: each folder below includes only
# itself and the folders listed before it (storage nothing of the cloud,
# the link or the processing thread). A folder not listed may include any
# listed one, and no listed one may include it.
#   cmake -DSOURCE_DIR=<tree> -P include_direction.cmake
cmake_minimum_required(VERSION 3.16)
set(layers common literal settings log gateway storage link processing cloud xls display trend inventory export)

set(failures "")
set(allowed "")
foreach(folder IN LISTS layers)
  list(APPEND allowed ${folder})
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/base/${folder}/*.h" "${SOURCE_DIR}/src/base/${folder}/*.cpp")
  if(NOT files)
    list(APPEND failures "src/base/${folder}: no sources (a folder renamed? update the list)")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z_]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        list(APPEND failures "${shown}: ${folder}/ may not include ${target}/ (${line})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "includes against the direction of src/base:\n${text}")
endif()
list(JOIN layers " < " order)
message(STATUS "src/base includes point one way: ${order}")
