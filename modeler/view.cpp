// view.cpp - The one record of the modeler's view state.
#include "view.h"

ViewState g_view;
