# varnel_add_database(<output> COMMENT <text>)
# A rule that builds a station database at <output> from
# resources/db/schema.sql and catalogue.sql with the sqlite3 shell, again
# whenever either changes. It is written to a temporary name in the current
# binary directory and moved into place (after any -wal/-shm of the old one),
# so a failed build never leaves half a database; the shell's output goes to
# <name>.log beside the temporary.
include_guard(GLOBAL)
find_program(VARNEL_SQLITE3 sqlite3 REQUIRED)

function(varnel_add_database output)
  cmake_parse_arguments(ARG "" "COMMENT" "" ${ARGN})
  set(schema ${CMAKE_SOURCE_DIR}/resources/db/schema.sql)
  set(catalogue ${CMAKE_SOURCE_DIR}/resources/db/catalogue.sql)
  get_filename_component(name ${output} NAME)
  set(tmp ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${tmp} ${tmp}-wal ${tmp}-shm
    COMMAND ${VARNEL_SQLITE3} -batch -bail ${tmp} ".read ${schema}" ".read ${catalogue}" > ${CMAKE_CURRENT_BINARY_DIR}/${name}.log
    COMMAND ${CMAKE_COMMAND} -E rm -f ${output}-wal ${output}-shm
    COMMAND ${CMAKE_COMMAND} -E rename ${tmp} ${output}
    DEPENDS ${schema} ${catalogue}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()
