// state.cpp - The engine's state record.
#include "state.h"

EngineState g_engine;
