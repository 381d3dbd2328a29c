# run_vekpack_test.cmake - vekpack packs a folder onto a file and lists it back; a file without a
# pack is refused.
#   cmake -DVEKPACK=... -DWORKDIR=dir -P run_vekpack_test.cmake
set(w ${WORKDIR}/vekpack_test)
file(REMOVE_RECURSE ${w})
file(WRITE ${w}/game/World.json "{}")
file(WRITE ${w}/game/ServerScripts/main.vek "print('hi')\n")
file(WRITE ${w}/game/empty.txt "")
file(WRITE ${w}/player.exe "HOST")

execute_process(COMMAND ${VEKPACK} ${w}/player.exe ${w}/game game RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "packed 3 files into ${w}/player.exe\n")
  message(FATAL_ERROR "packing failed (${rc}): ${out}")
endif()
execute_process(COMMAND ${VEKPACK} -l ${w}/player.exe RESULT_VARIABLE rc OUTPUT_VARIABLE out)
# Sizes by hand: "print('hi')\n" is 12 bytes, "{}" 2, the empty file 0; names sorted byte-wise.
set(expect "        12 game/ServerScripts/main.vek\n         2 game/World.json\n         0 game/empty.txt\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expect)
  message(FATAL_ERROR "listing gave (${rc}):\n${out}\nexpected:\n${expect}")
endif()
# Host 4 bytes, data 14, index 4 + (27 + 10) + (15 + 10) + (14 + 10) = 90, trailer 28.
file(SIZE ${w}/player.exe size)
if(NOT size EQUAL 136)
  message(FATAL_ERROR "player.exe is ${size} bytes, expected 136")
endif()
execute_process(COMMAND ${VEKPACK} -l ${w}/game/World.json RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "holds no game pack")
  message(FATAL_ERROR "a file without a pack was listed (${rc}): ${err}")
endif()
