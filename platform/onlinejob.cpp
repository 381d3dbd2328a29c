// onlinejob.cpp - Job threads on POSIX threads, the online lock, and per-user file paths.
#include "onlinejob.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pthread_mutex_t online_mutex = PTHREAD_MUTEX_INITIALIZER;

struct OnlineJob {
  void (*fn)(void *);
  void *record;
};

void *online_thread(void *arg) {
  OnlineJob job = *static_cast<OnlineJob *>(arg);
  free(arg);
  job.fn(job.record);
  return nullptr;
}

// Copies src to dst through a temporary name, so that a half-copied file is never taken for
// the user's own. The copy is made readable by its owner only and then given src's permission
// bits: a secret (a signing key, the device secret) is never readable by others, not even while
// it is being copied.
void online_copy_file(const char *src, const char *dst) {
  FILE *in = fopen(src, "rb");
  if (!in) return;
  struct stat st;
  char tmp[640];
  snprintf(tmp, sizeof tmp, "%s.new", dst);
  unlink(tmp);
  int fd = fstat(fileno(in), &st) == 0 ? open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0600) : -1;
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) close(fd);
    fclose(in);
    return;
  }
  fchmod(fd, st.st_mode & 0777);
  char buf[4096];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) ok = false;
  if (ferror(in)) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  if (!ok || rename(tmp, dst) != 0) remove(tmp);
}

} // namespace

void online_job(void (*fn)(void *), void *record) {
  OnlineJob *job = static_cast<OnlineJob *>(malloc(sizeof(OnlineJob)));
  if (job) {
    job->fn = fn;
    job->record = record;
    pthread_attr_t attr;
    pthread_t t;
    if (pthread_attr_init(&attr) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      int rc = pthread_create(&t, &attr, online_thread, job);
      pthread_attr_destroy(&attr);
      if (rc == 0) return;
    }
    free(job);
  }
  fn(record);
}

void online_lock() { pthread_mutex_lock(&online_mutex); }
void online_unlock() { pthread_mutex_unlock(&online_mutex); }

const char *vek_user_file(const char *name) {
  static char ring[8][600];
  static unsigned next;
  online_lock();
  char *out = ring[next++ % 8];
  online_unlock();
  const char *dir = getenv("VEK_USER_DIR");
  size_t dl = dir ? strlen(dir) : 0;
  if (dl == 0 || dl >= 400) {
    snprintf(out, 600, "%s", name);
    return out;
  }
  snprintf(out, 600, "%s/%s", dir, name);
  struct stat st;
  if (strchr(name, '.') && stat(out, &st) != 0 && stat(name, &st) == 0 && S_ISREG(st.st_mode))
    online_copy_file(name, out);
  return out;
}
