# The audio part of the raylib-compatible layer: our mixer on SDL2's audio subsystem, our WAV reader,
# Debian's stb_vorbis (libstb-dev) for Ogg Vorbis and libmpg123 for MP3.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEK_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(VEK_MPG123 REQUIRED IMPORTED_TARGET libmpg123)

add_library(gfx_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/raudio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_vorbis.c)
target_include_directories(gfx_audio PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(gfx_audio PRIVATE PkgConfig::VEK_SDL2 PkgConfig::VEK_MPG123 m)
# Third-party decoder source, built as shipped: its warnings are not ours to fix. Its header checks
# convert out-of-range floats to int (a damaged codebook's size) and go on with whatever the hardware
# gives, which they then refuse; that one check is left out of the sanitizer builds, the memory checks stay.
set(vek_vorbis_options -w)
if(VEK_SANITIZE)
  list(APPEND vek_vorbis_options -fno-sanitize=float-cast-overflow)
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/audio_vorbis.c PROPERTIES COMPILE_OPTIONS "${vek_vorbis_options}")
