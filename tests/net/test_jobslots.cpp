// test_jobslots.cpp - Tables of job-filled records: numbers, polling, letting go, and the abandoned rule.
#include <gtest/gtest.h>

#include <future>

#include "jobslots.h"

namespace {

// A record whose job waits for the test's word, then delivers 42 unless its slot let go of it.
struct TestRecord : JobRecord {
  std::future<void> go;
  std::promise<void> ended;
  int value = 0;
};

int freed_by_table, freed_by_job;

void test_free(JobRecord *r) {
  freed_by_table++;
  delete static_cast<TestRecord *>(r);
}

void test_job(void *arg) {
  TestRecord *r = static_cast<TestRecord *>(arg);
  r->go.wait();
  std::promise<void> ended = std::move(r->ended);
  bool kept = jobslots_finish(r, [](JobRecord *rec, void *) { static_cast<TestRecord *>(rec)->value = 42; }, nullptr);
  if (!kept) {
    freed_by_job++;
    delete r;
  }
  ended.set_value();
}

// A job started in a slot: the word that lets it finish, and the sign that it has ended.
struct Started {
  TestRecord *record;
  std::promise<void> go;
  std::future<void> ended;
};

Started start(JobSlots *p, int i) {
  Started s;
  s.record = new TestRecord();
  s.record->go = s.go.get_future();
  s.ended = s.record->ended.get_future();
  jobslots_start(p, i, s.record, test_job);
  return s;
}

TEST(JobSlots, NumbersPollingAndTheAbandonedRule) {
  JobRecord *table[3] = {};
  JobSlots p = {table, 3, test_free};
  freed_by_table = freed_by_job = 0;
  int running = -1;
  // Numbers outside 1..n and empty slots name nothing.
  for (long long id : {-1LL, 0LL, 1LL, 3LL, 4LL}) EXPECT_EQ(jobslots_get(&p, id, &running), nullptr) << id;
  EXPECT_EQ(jobslots_free_slot(&p), 0);

  // A record filed with no job is ready at once, under the number of its slot.
  TestRecord *ready = new TestRecord();
  jobslots_put(&p, 0, ready);
  EXPECT_EQ(jobslots_get(&p, 1, &running), ready);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(jobslots_free_slot(&p), 1);

  // A job's record counts as running until it finishes, then holds what it delivered.
  Started a = start(&p, 1);
  EXPECT_EQ(jobslots_get(&p, 2, &running), a.record);
  EXPECT_EQ(running, 1);
  EXPECT_EQ(jobslots_running(&p), 1);
  a.go.set_value();
  a.ended.wait();
  EXPECT_EQ(jobslots_get(&p, 2, &running), a.record);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(a.record->value, 42);
  EXPECT_EQ(jobslots_running(&p), 0);

  // Letting go of a finished record frees it at once.
  jobslots_let_go(&p, 1);
  EXPECT_EQ(freed_by_table, 1);
  EXPECT_EQ(jobslots_get(&p, 2, &running), nullptr);

  // Letting go while the job runs empties the slot at once (the number may be given again) and
  // leaves the record to the job, which frees it without delivering.
  Started b = start(&p, 1);
  jobslots_let_go(&p, 1);
  EXPECT_EQ(jobslots_get(&p, 2, &running), nullptr);
  EXPECT_EQ(jobslots_free_slot(&p), 1);
  EXPECT_EQ(freed_by_table, 1);
  b.go.set_value();
  b.ended.wait();
  EXPECT_EQ(freed_by_job, 1);

  // The game ends with a ready record and a running one: the first is freed by the table, the
  // second by its job; every slot is empty.
  Started c = start(&p, 2);
  jobslots_reset(&p);
  for (JobRecord *slot : table) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(freed_by_table, 2);
  c.go.set_value();
  c.ended.wait();
  EXPECT_EQ(freed_by_job, 2);
  // Letting go of an empty slot does nothing.
  jobslots_let_go(&p, 0);
  EXPECT_EQ(freed_by_table, 2);
}

} // namespace
