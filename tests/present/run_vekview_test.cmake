# Checks vekview's command line: bad input ends with one line on stderr and exit code 2, --help
# prints the usage, and --capture writes the capture record of a game as text.
function(vekview_expect what rc_want err_regex)
  execute_process(COMMAND ${VEKVIEW} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT "${rc}" STREQUAL "${rc_want}")
    message(FATAL_ERROR "${what}: exit ${rc}, wanted ${rc_want}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  if(NOT "${err}" MATCHES "${err_regex}")
    message(FATAL_ERROR "${what}: error output does not match '${err_regex}':\n${err}")
  endif()
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

set(game ${SCENES}/kinds)
set(one_line "^vekview: [^\n]+\n$")
vekview_expect("no game" 2 "^vekview: no game folder given" )
vekview_expect("missing folder" 2 "^vekview: can't find ${WORKDIR}/no-such-game\n$" ${WORKDIR}/no-such-game)
vekview_expect("two games" 2 "${one_line}" ${game} ${game})
vekview_expect("unknown option" 2 "^vekview: unknown option --zoom" ${game} --zoom 2)
vekview_expect("missing value" 2 "^vekview: --size needs a value\n$" ${game} --size)
foreach(size 0x10 15x720 1280x8193 1280 x720 12.5x10 1e3x720 -1280x720 1280x720x2 99999999999x720)
  vekview_expect("size ${size}" 2 "^vekview: --size wants WIDTHxHEIGHT[^\n]*\n$" ${game} --size ${size})
endforeach()
foreach(cam "1,2,3" "1,2,3,4,5,6,7" "1,2,nan,0,0,0" "1,2,inf,0,0,0" "1,2,3,0,0,1e39" "1,,3,0,0,0" "1,2,3,0,0,0,"
        "a,2,3,0,0,0")
  vekview_expect("camera ${cam}" 2 "^vekview: --camera wants six numbers[^\n]*\n$" ${game} --camera ${cam})
endforeach()
vekview_expect("camera on its target" 2 "${one_line}" ${game} --camera 1,2,3,1,2,3)
foreach(clock -1 inf nan 1e10 1s)
  vekview_expect("clock '${clock}'" 2 "^vekview: --clock wants seconds[^\n]*\n$" ${game} --clock "${clock}")
endforeach()
foreach(play 0 -1 3601 nan inf 2s)
  vekview_expect("play '${play}'" 2 "^vekview: --play wants seconds[^\n]*\n$" ${game} --play "${play}")
endforeach()
foreach(frames 0 3601 2.5 1e3)
  vekview_expect("frames '${frames}'" 2 "^vekview: --frames wants a whole number[^\n]*\n$" ${game} --frames "${frames}")
endforeach()
vekview_expect("frames with play" 2 "^vekview: --frames is for the edit view" ${game} --frames 5 --play 1)
foreach(fov 0 180 nan 70deg)
  vekview_expect("fov ${fov}" 2 "^vekview: --fov wants degrees[^\n]*\n$" ${game} --fov ${fov})
endforeach()
vekview_expect("help" 0 "^$" --help)
if(NOT last_out MATCHES "^usage: vekview GAME")
  message(FATAL_ERROR "--help prints no usage:\n${last_out}")
endif()

# A file that is no game pack, and a world that does not load, are bad input too.
file(WRITE ${WORKDIR}/vekview_notapack.bin "not a game")
vekview_expect("not a pack" 2 "vekview: ${WORKDIR}/vekview_notapack.bin isn't a Vek game" ${WORKDIR}/vekview_notapack.bin)
file(MAKE_DIRECTORY ${WORKDIR}/vekview_badworld)
file(WRITE ${WORKDIR}/vekview_badworld/World.json "{\"format\": \"vek-world\", \"World\": [")
vekview_expect("bad world" 2 "vekview: ${WORKDIR}/vekview_badworld could not be opened" ${WORKDIR}/vekview_badworld
               --runtime ${RUNTIME})

# The capture record of the kinds scene (its Environment keeps the classic path): its 13 parts,
# with the world shader bound.
set(cap ${WORKDIR}/vekview_kinds_capture.txt)
file(REMOVE ${cap})
vekview_expect("capture" 0 "" ${game} --capture ${cap} --camera 22,22,34,0,2,0)
file(READ ${cap} text)
foreach(want "^# vekview 1280x720 camera 22,22,34 -> 0,2,0 fov 70 clock 0 classic parts 13\n"
        "\ndraw triangles vertices [0-9]+ texture [0-9]+ shader [0-9]+ \\(lit\\)"
        "\ndraw lines vertices" "\nuniform real shader [0-9]+ location [0-9]+ int x1: 0\n"
        "\ntotal draws [1-9][0-9]* vertices [1-9][0-9]* ")
  if(NOT text MATCHES "${want}")
    message(FATAL_ERROR "capture record lacks '${want}':\n${text}")
  endif()
endforeach()

# Played for half a second, the walk scene is pictured 30 frames of 1/60 s later, on the realistic
# path of its default Environment: the lit shader's per-pixel lighting is on. Its parts are the
# Baseplate, the SpawnLocation and the walker's root; the spawned avatar is the character
# renderer's and not among them.
set(cap ${WORKDIR}/vekview_walk_capture.txt)
file(REMOVE ${cap})
vekview_expect("play capture" 0 "" ${SCENES}/walk --capture ${cap} --camera 6,9,22,-1,2,0 --play 0.5 --runtime ${RUNTIME})
file(READ ${cap} text)
foreach(want "^# vekview 1280x720 camera 6,9,22 -> -1,2,0 fov 70 clock 0.5 realistic parts 3\n"
        "\nuniform real shader [0-9]+ location [0-9]+ int x1: 1\n")
  if(NOT text MATCHES "${want}")
    message(FATAL_ERROR "play capture record lacks '${want}':\n${text}")
  endif()
endforeach()

# The effects scenario played for half a second: its script waits 0.1 s (six steps of 1/60 s:
# frame 6), emits 25 particles, waits again (frame 12), sets off an Explosion of BlastRadius 4
# inside a Model, which bursts once with 40 sparks and one flash (radius 4 x 10 = 40 sparks,
# 40 / 3 = 13 smoke puffs), and after a third wait (frame 18) clears the emitter. The emitter
# has Rate 0 and particles of 5 s, so its count is exactly what the commands leave.
set(cap ${WORKDIR}/vekview_fx_script_capture.txt)
file(REMOVE ${cap})
vekview_expect("effects capture" 0 "" ${SCENES}/fx_script --capture ${cap} --camera 0,6,20,0,3,0 --play 0.5
               --runtime ${RUNTIME})
file(READ ${cap} text)
set(want "^# vekview [^\n]*\n"
    "command frame 6 effect ParticleEmitter \"Emitter\" emit 25\neffects frame 6 particles 25 burst 0 0\n"
    "command frame 12 effect Explosion \"Explosion\" explode 4\neffects frame 12 particles 25 burst 41 13\n"
    "command frame 18 effect ParticleEmitter \"Emitter\" clear 0\neffects frame 18 particles 0 burst 41 13\n"
    "draw ")
string(CONCAT want ${want})
if(NOT text MATCHES "${want}")
  message(FATAL_ERROR "effects capture record lacks the emit, the one burst and the clear in order:\n${text}")
endif()
