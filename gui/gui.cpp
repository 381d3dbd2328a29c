// gui.cpp - The game GUI's shared state: its one record and the interface-scale globals.
#include "gui.h"

GuiState g_gui;
float g_ui_scale = 1.0f;
int32_t g_ui_scaling, g_ui_saved;
