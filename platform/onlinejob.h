// onlinejob.h - Job threads, the one online lock, and the paths of per-user files.
#pragma once

#include <string>

// Runs fn(record) on a new detached thread; when no thread can be made, runs it on the calling
// thread before returning. Can't fail.
void online_job(void (*fn)(void *), void *record);

// The one process-wide lock that every job thread and its poller share. Not recursive.
void online_lock();
void online_unlock();

// The path of the per-user file `name`: "<folder>/<name>" where the folder is VEK_USER_DIR
// (when set, not empty and shorter than 400 bytes; never created here), else the bare name
// (the working directory). When the file is not in the folder yet but the working directory
// holds a file of that name and the name has a '.', that file is copied in first (the local
// file stays). The folder is read anew at every call, so a program (or a test) may change it.
// The text lives in one of 8 rotating buffers of 600 bytes: valid for the next 7 calls.
const char *vek_user_file(const char *name);
