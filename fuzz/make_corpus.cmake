# make_corpus.cmake - Writes the fuzz seed corpora: the seed scripts and the script tests as
# sources for the compiler target, and each of them precompiled (full and stripped) for the
# chunk loader target.
#   cmake -DVEKRUN=... -DSOURCES="a.vek|b.vek" -DOUT=dir -P make_corpus.cmake
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(REMOVE_RECURSE ${OUT}/compile ${OUT}/undump)
file(MAKE_DIRECTORY ${OUT}/compile ${OUT}/undump)
foreach(src ${SOURCES})
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  get_filename_component(dir ${dir} NAME)
  set(id ${dir}_${name})
  file(SIZE ${src} size)
  if(size GREATER 16384) # keep the corpus small
    continue()
  endif()
  configure_file(${src} ${OUT}/compile/${id}.vek COPYONLY)
  # Sources that do not compile (tests of syntax errors) give no chunk; that is fine.
  execute_process(COMMAND ${VEKRUN} -c -o ${OUT}/undump/${id}.vkc ${src}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${VEKRUN} -c -s -o ${OUT}/undump/${id}_stripped.vkc ${src}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
endforeach()
file(WRITE ${OUT}/stamp "")
