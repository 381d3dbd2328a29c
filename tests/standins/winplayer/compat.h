// compat.h - Included first into the engine's pack reader when it is built for Windows: the one
// POSIX call it makes that Windows lacks. The stub player mounts its own file by name instead.
#pragma once
#include <sys/types.h>
#ifdef __cplusplus
extern "C"
#endif
    long vek_no_readlink(const char *path, char *buf, size_t size);
#define readlink vek_no_readlink
