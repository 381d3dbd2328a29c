// tinyobj_impl.cpp - Compiles tinyobjloader from Debian's single-file header into the graphics
// library, so that the tests' processes load no extra shared library of it.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
