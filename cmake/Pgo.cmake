# Pgo.cmake - The profile-guided build of the script runtime (VEK_PGO), in two stages.
#
# With VEK_PGO=ON the build first makes an instrumented vekrun in BUILD/pgo/gen (a second
# configuration of this tree with VEK_PGO_STAGE=generate), runs the training scripts of
# bench/lang/train with it, and then compiles the script library with the counts it wrote
# (BUILD/pgo/profile). bench/lang/train is a set of its own, not the benchmark programs, so that
# the benchmarks measure how the build does on work it was not trained on.
#
# The stages are driven by cmake/PgoTrain.cmake, which runs on every build and retrains only
# when the instrumented vekrun or a training script changed. The profile flags reach the
# compiler through a response file that the driver writes: when anything in the first stage
# fails, the file is empty and the library is built as a plain Release build, with a warning
# saying why. Each object of the library also includes a stamp header that the driver rewrites
# after each training (and whenever the response file changes): the compiler lists it among the
# object's dependencies, so that a new profile recompiles the library and an unchanged one does
# not, while the tests' copy of the runtime, built from the same sources, never waits for it.

option(VEK_PGO "Build the script runtime with profile-guided optimisation (two stages, GCC only)" OFF)
# Set only by the first stage's own configuration (as cache entries that a re-run keeps).
set(VEK_PGO_STAGE "" CACHE STRING "generate: instrument the script runtime for training")
set(VEK_PGO_PROFILE_DIR "" CACHE PATH "where the instrumented programs write their counts")
mark_as_advanced(VEK_PGO_STAGE VEK_PGO_PROFILE_DIR)

if(VEK_PGO)
  set(why "")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(why "it needs GCC")
  elseif(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    set(why "it is for Release builds")
  elseif(VEK_SANITIZE OR VEK_FUZZ)
    set(why "the sanitizer and fuzz builds keep their own instrumentation")
  endif()
  if(why)
    message(WARNING "VEK_PGO is ignored: ${why}")
    set(VEK_PGO OFF)
  endif()
endif()

if(VEK_PGO_STAGE STREQUAL "generate")
  # Every program that links the instrumented library needs the profiling runtime.
  add_link_options(-fprofile-generate)
endif()

# vek_pgo_apply() - Called once all targets exist: instruments the script library (first
# stage) or makes it wait for, and compile with, the trained profile (second stage).
function(vek_pgo_apply)
  if(VEK_PGO_STAGE STREQUAL "generate")
    # Counts are named after each object's path below the build directory, so that the second
    # stage, whose objects have the same relative paths in another directory, finds them.
    # Atomic counter updates keep the counts whole if a program runs scripts on several threads.
    target_compile_options(script PRIVATE -fprofile-generate=${VEK_PGO_PROFILE_DIR}
                           -fprofile-update=prefer-atomic -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    return()
  endif()
  if(NOT VEK_PGO)
    return()
  endif()

  set(dir ${CMAKE_BINARY_DIR}/pgo)
  set(profile ${dir}/profile)
  set(rsp ${dir}/use.rsp)
  set(stamp ${dir}/profile-stamp.h)
  # Code the training never reached is optimised as in a plain build rather than as cold, so
  # that what games use and the training does not is not made slower. A profile that does not
  # match a source (which the driver's retraining should prevent) only drops that function's
  # profile: a warning, never a failed build, also with VEK_WERROR.
  set(use_flags -fprofile-use=${profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
      -fprofile-partial-training -Wno-error=coverage-mismatch -Wno-error=missing-profile)
  string(REPLACE ";" " " use_flags "${use_flags}")
  # The first stage is configured like this one in everything that changes the sources' code.
  set(gen_args -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
      -DVEK_TESTING=${VEK_TESTING} -DVEK_GC_STRESS=${VEK_GC_STRESS} -DVEK_MIMALLOC=${VEK_MIMALLOC}
      -DVEK_WERROR=${VEK_WERROR} -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF -DVEK_PGO=OFF
      -DVEK_PGO_STAGE=generate -DVEK_PGO_PROFILE_DIR=${profile})
  string(REPLACE ";" "|" gen_args "${gen_args}")
  add_custom_target(vek_pgo_profile
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGEN_DIR=${dir}/gen
            -DPROFILE_DIR=${profile} -DRSP=${rsp} -DSTAMP=${stamp} "-DUSE_FLAGS=${use_flags}"
            "-DGEN_ARGS=${gen_args}" -DTRAIN_DIR=${PROJECT_SOURCE_DIR}/bench/lang/train
            -P ${PROJECT_SOURCE_DIR}/cmake/PgoTrain.cmake
    BYPRODUCTS ${rsp} ${stamp}
    USES_TERMINAL VERBATIM
    COMMENT "Profile-guided build: instrumented vekrun and its training run")
  add_dependencies(script vek_pgo_profile)
  target_compile_options(script PRIVATE @${rsp} -include ${stamp})
  # ccache cannot tell one profile from the next: it would hand back objects built with an old one.
  set_property(TARGET script PROPERTY CXX_COMPILER_LAUNCHER "")
  message(STATUS "VEK_PGO: the script runtime is built with a profile trained on bench/lang/train")
endfunction()
