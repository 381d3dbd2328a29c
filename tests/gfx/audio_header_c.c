/* audio_header_c.c - the audio header compiled as C: its structs must lay out as they do in C++. */
#include "raylib_audio.h"

#include <stddef.h>

size_t audio_c_layout(int which) {
    switch (which) {
    case 0: return sizeof(Wave);
    case 1: return sizeof(AudioStream);
    case 2: return sizeof(Sound);
    case 3: return sizeof(Music);
    case 4: return offsetof(Music, looping);
    default: return offsetof(Music, ctxData);
    }
}
