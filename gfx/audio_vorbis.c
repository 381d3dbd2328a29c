/* audio_vorbis.c - builds Debian's single-file Ogg Vorbis decoder (libstb-dev) into the audio library. */
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>
