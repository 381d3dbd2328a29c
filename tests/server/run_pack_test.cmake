# Exports a scenario game the way an exported game is made (a copy of the program with the game
# packed onto it) and runs it: it must behave exactly as the same game run from its folder.
file(MAKE_DIRECTORY ${WORKDIR})
set(exe ${WORKDIR}/packedgame)
file(REMOVE ${exe})
file(COPY_FILE ${VEKSERVER} ${exe})
file(CHMOD ${exe} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${VEKPACK} ${exe} ${SRC}/games/${GAME} game RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vekpack failed: ${rc}")
endif()
# The packed game ignores its game argument: it runs what it carries.
execute_process(COMMAND /usr/bin/python3 ${SRC}/run_harness.py ${exe} ${SRC}/cases ${CASE} elsewhere 0.5
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the packed game did not behave as its folder")
endif()
