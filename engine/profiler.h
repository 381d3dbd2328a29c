// profiler.h - Script profiling and the debugger hooks the prelude reaches through the native table.
#pragma once

#include <cstdio>

struct lua_State;

// The frame's profile: engine_prof_frame adds one frame's script and physics times; engine_prof_write
// writes the report (times per frame, samples, the most hit lines) to file.
void engine_prof_write(FILE *file);
void engine_prof_frame(double script_s, double phys_s);

int l_profOn(lua_State *L);
int l_profSample(lua_State *L);
int l_gameHook(lua_State *L);
int l_debugOn(lua_State *L);
int l_debugInit(lua_State *L);
int l_debugLine(lua_State *L);

// Processor time in seconds, for the frame's profile.
double prof_clock();
// Registry references of the debugger's two tables and its line function (-2 until the prelude
// registers them).
extern int g_dbg_state_ref, g_dbg_lines_ref, g_dbg_online_ref;
