# Checks vekrun's own behaviour: running files and strings, exit status and traceback on
# errors, the instruction listing, and precompiled chunks with and without debug information.
set(fixture ${CMAKE_CURRENT_LIST_DIR}/vekrun_fixture.vek)

function(vekrun_expect what rc_want out_regex err_regex)
  execute_process(COMMAND ${VEKRUN} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT "${rc}" STREQUAL "${rc_want}")
    message(FATAL_ERROR "${what}: exit ${rc}, wanted ${rc_want}\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  if(NOT "${out}" MATCHES "${out_regex}")
    message(FATAL_ERROR "${what}: standard output does not match '${out_regex}':\n${out}")
  endif()
  if(NOT "${err}" MATCHES "${err_regex}")
    message(FATAL_ERROR "${what}: error output does not match '${err_regex}':\n${err}")
  endif()
endfunction()

# Running a file passes the arguments as `...`; an error exits 1 with message and traceback.
vekrun_expect("run" 0 "^args\t2\tx\ty\nshifted\t1001\t872\t873\n$" "^$" ${fixture} x y)
vekrun_expect("run error" 1 "^args\t1\tfail\n$"
  "^[^\n]*vekrun_fixture.vek:6: attempt to index a nil value \\(local 't'\\)\nstack traceback:\n.*in main chunk"
  ${fixture} fail)
vekrun_expect("-e" 0 "^7\n$" "^$" -e "print(3 + 4)")
vekrun_expect("-e error" 1 "^$"
  "^\\(command line\\):1: boom\nstack traceback:\n\t\\[C\\]: in global 'error'\n\t\\(command line\\):1: in main chunk"
  -e "error('boom')")
vekrun_expect("-e syntax error" 1 "^$" "^\\(command line\\):1: unexpected symbol near <eof>\n$" -e "x =")
vekrun_expect("missing file" 1 "^$" "cannot open" ${fixture}.none)
vekrun_expect("bad option" 1 "^$" "usage:" -z)

# The listing shows immediates with their values: x + 1 and x - 127 use ADDIMM, x - 128 a constant.
execute_process(COMMAND ${VEKRUN} -l ${fixture} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
foreach(want "ADDIMM +\t[0-9]+ 0 1\n" "MMBINIMM +\t0 1 6\n" "SUBK +\t[0-9]+ 0 [0-9]+\t; 128\n"
             "ADDIMM +\t[0-9]+ 0 -127\n" "MMBINIMM +\t0 127 7\n" "function <[^\n]*vekrun_fixture.vek:2,2>")
  if(NOT rc EQUAL 0 OR NOT "${listing}" MATCHES "${want}")
    message(FATAL_ERROR "-l: exit ${rc}, listing lacks '${want}':\n${listing}")
  endif()
endforeach()

# Precompiled chunks run like the source; the stripped one has no line information left.
set(full ${WORKDIR}/vekrun_full.out)
set(stripped ${WORKDIR}/vekrun_stripped.out)
file(REMOVE ${full} ${stripped})
vekrun_expect("-c" 0 "^$" "^$" -c -o ${full} ${fixture})
vekrun_expect("-c -s" 0 "^$" "^$" -c -o ${stripped} -s ${fixture})
file(READ ${full} head LIMIT 4 HEX)
if(NOT head STREQUAL "1b56656b")
  message(FATAL_ERROR "-c: the chunk starts with ${head}, not the escape byte and \"Vek\"")
endif()
file(SIZE ${full} full_size)
file(SIZE ${stripped} stripped_size)
if(NOT stripped_size LESS full_size)
  message(FATAL_ERROR "-s: stripped chunk (${stripped_size} bytes) is not smaller than ${full_size}")
endif()
vekrun_expect("run chunk" 0 "^args\t1\tz\nshifted\t1001\t872\t873\n$" "^$" ${full} z)
vekrun_expect("chunk error" 1 "^args\t1\tfail\n$" "vekrun_fixture.vek:6: attempt to index a nil value" ${full} fail)
vekrun_expect("stripped chunk error" 1 "^args\t1\tfail\n$" "^\\?:\\?: attempt to index a nil value" ${stripped} fail)
vekrun_expect("-c usage" 1 "^$" "usage:" -c ${fixture})
