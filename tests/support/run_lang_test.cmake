# Runs one script under vekrun and compares its output with the .expected file beside it.
# The expected file holds standard output, then (if the script writes any) a line
# "--- stderr" and the error output. The script must exit 0, or with the status written in a
# NAME.status file beside it; death by a signal always fails.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(want_rc 0)
if(EXISTS ${dir}/${name}.status)
  file(STRINGS ${dir}/${name}.status want_rc LIMIT_COUNT 1)
  string(STRIP "${want_rc}" want_rc)
endif()
# Modules the scripts share (their check harness) are found through VEK_PATH in LIBDIR.
if(DEFINED LIBDIR)
  set(ENV{VEK_PATH} "${LIBDIR}/?.vek")
endif()
execute_process(COMMAND ${VEKRUN} ${SCRIPT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                WORKING_DIRECTORY ${dir})
set(actual "${out}")
if(NOT "${err}" STREQUAL "")
  string(APPEND actual "--- stderr\n${err}")
endif()
file(READ ${dir}/${name}.expected expected)
set(faults "")
# A number is an exit status; anything else is execute_process's description of a signal.
if(NOT "${rc}" STREQUAL "${want_rc}")
  string(APPEND faults "${name}.vek ended with \"${rc}\", wanted exit status ${want_rc}\n")
endif()
if(NOT "${actual}" STREQUAL "${expected}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${actual}")
  string(APPEND faults "output of ${name}.vek differs from ${name}.expected\n")
endif()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "${faults}output:\n${actual}")
endif()
