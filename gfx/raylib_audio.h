/* raylib_audio.h - placeholder until the audio module (Wave, Sound, Music, AudioStream and their functions) lands. */
