// jobslots.cpp - Tables of job-filled records: taking a slot, polling, letting go, the abandoned rule.
#include "jobslots.h"

#include "onlinejob.h"

int jobslots_free_slot(const JobSlots *p) {
  for (int i = 0; i < p->n; i++)
    if (!p->slots[i]) return i;
  return -1;
}

int jobslots_running(const JobSlots *p) {
  int count = 0;
  online_lock();
  for (int i = 0; i < p->n; i++)
    if (p->slots[i] && p->slots[i]->running) count++;
  online_unlock();
  return count;
}

int jobslots_put(JobSlots *p, int i, JobRecord *r) {
  p->slots[i] = r;
  return i + 1;
}

int jobslots_start(JobSlots *p, int i, JobRecord *r, void (*job)(void *)) {
  // Marked before the thread exists, so no poll can see the record as done too early.
  r->running = 1;
  p->slots[i] = r;
  online_job(job, r);
  return i + 1;
}

JobRecord *jobslots_get(const JobSlots *p, long long id, int *running) {
  *running = 0;
  if (id < 1 || id > p->n || !p->slots[id - 1]) return nullptr;
  JobRecord *r = p->slots[id - 1];
  online_lock();
  *running = r->running;
  online_unlock();
  return r;
}

bool jobslots_finish(JobRecord *r, void (*deliver)(JobRecord *r, void *made), void *made) {
  online_lock();
  bool wanted = r->abandoned == 0;
  if (wanted) {
    deliver(r, made);
    r->running = 0;
  }
  online_unlock();
  return wanted;
}

void jobslots_let_go(JobSlots *p, int i) {
  JobRecord *r = p->slots[i];
  if (!r) return;
  p->slots[i] = nullptr;
  online_lock();
  bool running = r->running != 0;
  if (running) r->abandoned = 1;
  online_unlock();
  if (!running) p->free_record(r);
}

void jobslots_reset(JobSlots *p) {
  for (int i = 0; i < p->n; i++) jobslots_let_go(p, i);
}
