# PgoTrain.cmake - The first stage of the profile-guided build (see Pgo.cmake), run with cmake -P:
# builds the instrumented vekrun, trains it when it or a training script changed, and writes the
# response file with the second stage's flags, empty when no usable profile came out.
#
# Inputs: SOURCE_DIR, GEN_DIR (the instrumented build), PROFILE_DIR, RSP, STAMP (the header the
# library's objects include, rewritten after each training so that they are rebuilt), USE_FLAGS
# (space-separated), GEN_ARGS (the first stage's cache settings, separated by |), TRAIN_DIR.

# Writes FILE only when CONTENT differs, so that an unchanged file recompiles nothing.
function(write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# Falls back to a plain build of the library and says why; the build itself goes on.
function(plain_build why)
  message(WARNING "Profile-guided build: ${why}. The script runtime is built without a profile "
                  "(a plain Release build); the next build tries the training again.")
  write_if_changed(${RSP} "")
  write_if_changed(${STAMP} "/* built without a profile */\n")
  file(REMOVE ${GEN_DIR}/trained)
endfunction()

if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
else()
  # Half the cores: the second stage's own build runs beside this one.
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  math(EXPR jobs "(${cores} + 1) / 2")
endif()

string(REPLACE "|" ";" gen_args "${GEN_ARGS}")
# Configure the first stage when it is new or its settings changed; otherwise its own build
# notices changed build files.
set(args_file ${GEN_DIR}/vek-pgo-args.txt)
set(configured FALSE)
if(EXISTS ${GEN_DIR}/CMakeCache.txt AND EXISTS ${args_file})
  file(READ ${args_file} old_args)
  if(old_args STREQUAL GEN_ARGS)
    set(configured TRUE)
  endif()
endif()
if(NOT configured)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${GEN_DIR} -G Ninja ${gen_args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message("${out}")
    plain_build("configuring the instrumented build in ${GEN_DIR} failed")
    return()
  endif()
  file(WRITE ${args_file} "${GEN_ARGS}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${GEN_DIR} --target vekrun --parallel ${jobs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message("${out}")
  plain_build("building the instrumented vekrun in ${GEN_DIR} failed")
  return()
endif()

set(vekrun ${GEN_DIR}/bin/vekrun)
file(GLOB scripts ${TRAIN_DIR}/*.vek)
list(SORT scripts)
# GEN_DIR/trained marks a finished training and lists the scripts it ran.
set(marker ${GEN_DIR}/trained)
set(retrain FALSE)
if(NOT EXISTS ${marker} OR NOT EXISTS ${STAMP} OR ${vekrun} IS_NEWER_THAN ${marker})
  set(retrain TRUE)
else()
  # A script taken out of the set changes no time stamp: compare the lists.
  file(READ ${marker} trained_on)
  if(NOT trained_on STREQUAL "${scripts}\n")
    set(retrain TRUE)
  endif()
endif()
foreach(s IN LISTS scripts)
  if(${s} IS_NEWER_THAN ${marker})
    set(retrain TRUE)
  endif()
endforeach()
if(NOT retrain)
  return()
endif()

if(NOT scripts)
  plain_build("there are no training scripts in ${TRAIN_DIR}")
  return()
endif()
# Counts from an older vekrun would not match its objects: start from none.
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})
message(STATUS "Profile-guided build: training the instrumented vekrun")
foreach(s IN LISTS scripts)
  execute_process(COMMAND ${vekrun} ${s} WORKING_DIRECTORY ${TRAIN_DIR} TIMEOUT 600
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message("${err}")
    plain_build("the training script ${s} failed (${rc})")
    return()
  endif()
endforeach()
file(GLOB_RECURSE counts ${PROFILE_DIR}/*.gcda)
if(NOT counts)
  plain_build("the training wrote no profile into ${PROFILE_DIR}")
  return()
endif()
write_if_changed(${RSP} "${USE_FLAGS}\n")
string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE ${STAMP} "/* trained ${now} */\n")
file(WRITE ${marker} "${scripts}\n")
