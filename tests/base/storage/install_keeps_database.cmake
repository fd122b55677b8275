# Installing the database component must create bin/data.db where none is and
# never replace one that is already there (a deployment's history).
#   cmake -DBUILD_DIR=<build tree> -DSTAGE_DB=<staged data.db> -DWORK=<scratch dir> -P install_keeps_database.cmake
foreach(var BUILD_DIR STAGE_DB WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${STAGE_DB}")
  message(FATAL_ERROR "no staged database at ${STAGE_DB}")
endif()

string(RANDOM LENGTH 8 tag)
set(prefix "${WORK}/install-${tag}")
file(REMOVE_RECURSE "${prefix}")

function(install_db)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component database
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed (${rc}): ${out}${err}")
  endif()
endfunction()

# A new deployment gets the shipped database.
install_db()
if(NOT EXISTS "${prefix}/bin/data.db")
  message(FATAL_ERROR "install did not create bin/data.db")
endif()
file(SHA256 "${STAGE_DB}" shipped)
file(SHA256 "${prefix}/bin/data.db" installed)
if(NOT shipped STREQUAL installed)
  message(FATAL_ERROR "installed database differs from the staged one")
endif()

# An existing one stays byte for byte.
file(WRITE "${prefix}/bin/data.db" "operator history")
install_db()
file(READ "${prefix}/bin/data.db" kept)
if(NOT kept STREQUAL "operator history")
  message(FATAL_ERROR "install replaced an existing bin/data.db")
endif()

file(REMOVE_RECURSE "${prefix}")
