// later.cpp - What the shell asks of the tools that are not built into the studio yet: the
// modeler does not show in the view area, so it is never open.
#include "studio.h"

int modeler_is_open() { return 0; }
