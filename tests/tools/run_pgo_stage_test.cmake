# Runs the first stage of the profile-guided build (cmake/PgoTrain.cmake) on the small tree in
# pgo_fixture through a series of changes, and checks what it leaves for the second stage: the
# response file with the profile flags after a good training, an empty one (a plain build) with a
# warning when anything fails, no new training when nothing changed, and never a failed build.
# Inputs: ROOT (the source tree), WORKDIR.
set(w ${WORKDIR}/pgo_stage)
file(REMOVE_RECURSE ${w})
file(COPY ${ROOT}/tests/tools/pgo_fixture/ DESTINATION ${w}/src)
file(MAKE_DIRECTORY ${w}/train)
file(WRITE ${w}/train/a.vek "print('fine')\n")
set(flags "-fprofile-use=${w}/profile -fprofile-prefix-path=${w}/gen")
set(faults "")

# stage(STEP WANT_RSP STAMP_REGEX OUTPUT_REGEX [SOURCE_DIR GEN_DIR]): one run of the driver and
# what it must have left; OUTPUT_REGEX after a "!" is what its output must not show.
function(stage step want_rsp stamp_re out_re)
  set(src ${w}/src)
  set(gen ${w}/gen)
  if(ARGC GREATER 4)
    set(src ${ARGV4})
    set(gen ${ARGV5})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -DGEN_DIR=${gen}
                          -DPROFILE_DIR=${w}/profile -DRSP=${w}/use.rsp -DSTAMP=${w}/stamp.h
                          "-DUSE_FLAGS=${flags}" -DTRAIN_DIR=${w}/train
                          "-DGEN_ARGS=-DCMAKE_BUILD_TYPE=Release|-DVEK_ROOT=${ROOT}|-DVEK_PGO_STAGE=generate|-DVEK_PGO_PROFILE_DIR=${w}/profile"
                          -P ${ROOT}/cmake/PgoTrain.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(f "")
  if(NOT rc EQUAL 0)
    string(APPEND f "the driver failed (${rc}); ")
  endif()
  file(READ ${w}/use.rsp rsp)
  string(STRIP "${rsp}" rsp)
  if(NOT rsp STREQUAL want_rsp)
    string(APPEND f "response file is '${rsp}', wanted '${want_rsp}'; ")
  endif()
  file(READ ${w}/stamp.h stamp)
  if(NOT stamp MATCHES "${stamp_re}")
    string(APPEND f "stamp is '${stamp}'; ")
  endif()
  # A pattern after "!" must not match.
  if(out_re MATCHES "^!(.*)")
    if(out MATCHES "${CMAKE_MATCH_1}")
      string(APPEND f "output matches '${CMAKE_MATCH_1}'; ")
    endif()
  elseif(NOT out MATCHES "${out_re}")
    string(APPEND f "output does not match '${out_re}'; ")
  endif()
  if(want_rsp STREQUAL flags)
    file(GLOB counts ${w}/profile/*.gcda)
    if(NOT counts)
      string(APPEND f "no counts in ${w}/profile; ")
    endif()
  endif()
  if(f)
    set(faults "${faults}${step}: ${f}\n  output: ${out}\n" PARENT_SCOPE)
  endif()
endfunction()

stage("first build" "${flags}" "trained" "training the instrumented vekrun")
# Nothing changed: no training (and so no recompiled library) on the next build.
file(TIMESTAMP ${w}/stamp.h before "%s")
stage("unchanged" "${flags}" "trained" "!training|Warning")
file(TIMESTAMP ${w}/stamp.h after "%s")
if(NOT before STREQUAL after)
  string(APPEND faults "unchanged: the stamp was rewritten\n")
endif()
# A changed source and build file: the first stage reconfigures itself and must stay instrumented.
file(APPEND ${w}/src/CMakeLists.txt "# changed\n")
file(READ ${w}/src/script.cpp code)
string(REPLACE "others++;" "others += c == ' ' ? 2 : 1;" code "${code}")
file(WRITE ${w}/src/script.cpp "${code}")
stage("changed source" "${flags}" "trained" "training the instrumented vekrun")
# A failing training script: a plain build, said out loud; fixing it brings the profile back.
file(WRITE ${w}/train/b.vek "fail\n")
stage("failing script" "" "without a profile" "b.vek failed.*without a profile")
stage("still failing" "" "without a profile" "b.vek failed")
file(REMOVE ${w}/train/b.vek)
stage("script fixed" "${flags}" "trained" "training the instrumented vekrun")
# A first stage that cannot even be configured.
stage("no sources" "" "without a profile" "configuring the instrumented build.*failed"
      ${w}/missing ${w}/gen-missing)

if(faults)
  message(FATAL_ERROR "${faults}")
endif()
