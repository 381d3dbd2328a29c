# Renders one golden scene with vekview and compares the picture with its golden:
#   cmake -DVEKVIEW=... -DCHECK=... -DSCENES=<scenes folder> -DNAME=<row name> -DGAME=<folder>
#         -DOPTIONS="<vekview options>" -DOUT=<picture to write> -P run_scene.cmake
separate_arguments(opts UNIX_COMMAND "${OPTIONS}")
execute_process(COMMAND ${VEKVIEW} ${SCENES}/${GAME} ${opts} -o ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vekview ${GAME} ${OPTIONS} exited ${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${CHECK} ${OUT} ${SCENES}/goldens/${NAME}.png RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: ${err}${out}(the picture is ${OUT}; tests/present/scenes/make_goldens.sh renders the goldens again)")
endif()
message(STATUS "${out}")
