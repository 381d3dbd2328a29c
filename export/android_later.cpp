// android_later.cpp - What the Export dialog calls of the Android export, which is not built yet:
// the export says so and makes nothing, and no package name is derived.
#include "exporter.h"

#include "console.h"

void android_package(char out[120]) { out[0] = 0; }

void export_apk() { con_add(CON_ERROR, "Android export: not built yet"); }
