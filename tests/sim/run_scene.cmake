# Runs one scene under vekstep and compares its output with the .expected file beside it, byte
# for byte. MODE, when set, is passed to vekstep before the scene (--reference: the plain
# contact scan, which must print the same trace).
get_filename_component(dir ${SCENE} DIRECTORY)
get_filename_component(name ${SCENE} NAME_WE)
execute_process(COMMAND ${VEKSTEP} ${MODE} ${SCENE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${dir}/${name}.expected expected)
if(NOT rc EQUAL 0 OR NOT "${out}" STREQUAL "${expected}")
  file(WRITE ${WORKDIR}/${name}.actual "${out}")
  message(FATAL_ERROR "vekstep ${MODE} ${name}.scene (exit ${rc}) differs from ${name}.expected:\n${out}${err}")
endif()
