# Runs one script under vekrun and compares its output with the .expected file beside it.
# The expected file holds standard output, then (if the script writes any) a line
# "--- stderr" and the error output.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
execute_process(COMMAND ${VEKRUN} ${SCRIPT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                WORKING_DIRECTORY ${dir})
set(actual "${out}")
if(NOT "${err}" STREQUAL "")
  string(APPEND actual "--- stderr\n${err}")
endif()
file(READ ${dir}/${name}.expected expected)
if(NOT "${actual}" STREQUAL "${expected}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${actual}")
  message(FATAL_ERROR "output of ${name}.vek differs from ${name}.expected (exit ${rc}):\n${actual}")
endif()
