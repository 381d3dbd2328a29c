// jobslots.h - Fixed tables of records that scripts name by number, each record filled by a job on its own thread.
#pragma once

// The life of one slot: a script asks for something slow (an HTTP request, a connection, a
// name look-up); jobslots_free_slot finds an empty place, jobslots_start files the record there
// and runs the job on its own thread (online_job). The script polls with jobslots_get, which
// says whether the job still holds the record; once it does not, the record is the script
// side's alone, and jobslots_let_go empties the slot and frees it. A slot let go of while its
// job still runs (the script closed it, or the game ended) only marks the record abandoned:
// the job, when it finishes, sees the mark in jobslots_finish and frees the record itself.
// The script side (the engine's thread) alone changes the table; the running and abandoned
// marks are read and written under the one online lock.

// The part every pooled record starts with.
struct JobRecord {
  int running = 0;    // the job still holds the record
  int abandoned = 0;  // its slot let go of it while the job ran: the job frees it
};

// A table of n record pointers (null: empty) and how a record is freed with what it holds.
struct JobSlots {
  JobRecord **slots;
  int n;
  void (*free_record)(JobRecord *);
};

// The first empty slot's index, or -1 when every slot is taken. Can't fail.
int jobslots_free_slot(const JobSlots *p);
// How many records in the table a job still holds.
int jobslots_running(const JobSlots *p);
// Files r in the empty slot i with no job (a record that is ready at once). Answers the number
// scripts know it by, i + 1.
int jobslots_put(JobSlots *p, int i, JobRecord *r);
// Files r in the empty slot i and runs job(r) on its own thread; r counts as running until the
// job calls jobslots_finish. Answers the number scripts know it by, i + 1.
int jobslots_start(JobSlots *p, int i, JobRecord *r, void (*job)(void *));
// The record of a script's number id (1..n), or null for a number outside the table or an empty
// slot; *running tells whether its job still holds it (read under the lock).
JobRecord *jobslots_get(const JobSlots *p, long long id, int *running);
// Ends a job: when the record is still wanted, calls deliver(r, made) under the online lock
// (the job's results go into the record there), marks it done and answers true. When its slot
// let go of it meanwhile, answers false without calling deliver: the caller then frees the
// record and whatever it made.
bool jobslots_finish(JobRecord *r, void (*deliver)(JobRecord *r, void *made), void *made);
// Empties slot i (nothing when it is empty): a record whose job still runs is left to the job,
// any other is freed here.
void jobslots_let_go(JobSlots *p, int i);
// Lets go of every slot (the game ended).
void jobslots_reset(JobSlots *p);
