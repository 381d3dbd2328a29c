// test_cellgrid.cpp - The kept hash grid on its own: after any run of filings, unfilings and
// rebuilds a query visits every filed part whose box meets the query box exactly once, never a
// part at or before `after`, never a part that is not filed, and refuses boxes it cannot place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "cellgrid.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A small deterministic generator, so a failure names the same boxes every run.
struct Lcg {
  uint32_t s;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

void set_box(CellGrid &g, int32_t i, float x, float y, float z, float half) {
  float *b = g.slot[i].box;
  b[0] = x - half, b[1] = y - half, b[2] = z - half;
  b[3] = x + half, b[4] = y + half, b[5] = z + half;
}

// Every part i > after that is filed (where != CELL_NONE) and whose box is not clearly apart.
std::vector<int32_t> plain(const CellGrid &g, int32_t n, const double lo[3], const double hi[3], int32_t after) {
  std::vector<int32_t> out;
  for (int32_t i = after + 1; i < n; i++)
    if (g.where[i] != CELL_NONE && !cgrid_apart(g.slot[i].box, lo, hi)) out.push_back(i);
  return out;
}

// The query's visits, each checked to come once and after `after`, filtered as plain() does.
std::vector<int32_t> asked(CellGrid &g, const double lo[3], const double hi[3], int32_t after, bool *served) {
  std::vector<int32_t> visits;
  *served = cgrid_query(g, lo, hi, 4096, after, [&](int32_t i) { visits.push_back(i); });
  std::vector<int32_t> out;
  std::set<int32_t> seen;
  for (int32_t i : visits) {
    EXPECT_GT(i, after);
    EXPECT_TRUE(seen.insert(i).second) << "part " << i << " visited twice";
    if (!cgrid_apart(g.slot[i].box, lo, hi)) out.push_back(i);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Parts with odd indices below 40 are left out of the grid by the owner's rule.
bool files_rule(int32_t i) { return !(i < 40 && (i & 1)); }

} // namespace

TEST(CellGrid, QueriesMatchThePlainScanThroughChanges) {
  constexpr int32_t n = 400;
  CellGrid g;
  g.slot.resize(n);
  Lcg r{7};
  // Parts of about one stud over a field 60 across, so the cells are about two studs.
  for (int32_t i = 0; i < n; i++) set_box(g, i, r.next(-30, 30), r.next(0, 8), r.next(-30, 30), r.next(0.3f, 0.7f));
  // A baseplate (too many cells: the big list), a part with a NaN bound and one at infinity.
  set_box(g, 3 * 2, 0, -1, 0, 40);
  g.slot[50].box[1] = kNaN;
  g.slot[51].box[3] = kInf;
  cgrid_rebuild(g, n, files_rule);
  EXPECT_GT(g.invCell, 1.0 / 2.8);
  // Cells twice the median part across: parts are 0.6 to 1.4 across, so cells 1.2 to 2.8.
  EXPECT_LT(g.invCell, 1.0 / 1.2);

  // Changes between rounds of queries, each as an owner makes them: a new box, then cgrid_file.
  struct Change {
    const char *name;
    void (*apply)(CellGrid &g, Lcg &r);
  };
  const Change changes[] = {
      {"nothing", [](CellGrid &, Lcg &) {}},
      {"parts moved a little", [](CellGrid &g, Lcg &) {
         for (int32_t i = 100; i < 160; i++) {
           g.slot[i].box[0] += 0.9f, g.slot[i].box[3] += 0.9f;
           cgrid_file(g, i);
         }
       }},
      {"parts moved far", [](CellGrid &g, Lcg &r) {
         for (int32_t i = 200; i < 260; i++) {
           set_box(g, i, r.next(-30, 30), r.next(0, 8), r.next(-30, 30), 0.5f);
           cgrid_file(g, i);
         }
       }},
      {"a part grows into the big list and another leaves it", [](CellGrid &g, Lcg &) {
         set_box(g, 300, 5, 2, 5, 25);
         cgrid_file(g, 300);
         set_box(g, 6, 1, 1, 1, 0.5f);
         cgrid_file(g, 6);
       }},
      {"a NaN box mended, a finite box spoiled", [](CellGrid &g, Lcg &) {
         set_box(g, 50, 2, 2, 2, 0.5f);
         cgrid_file(g, 50);
         g.slot[301].box[5] = kNaN;
         cgrid_file(g, 301);
       }},
      {"parts leave the grid, one comes back moved", [](CellGrid &g, Lcg &) {
         for (int32_t i = 120; i < 130; i++) cgrid_unfile(g, i);
         set_box(g, 125, -3, 3, -3, 0.5f);
         cgrid_file(g, 125);
       }},
      {"a part left out by the rule starts to be filed", [](CellGrid &g, Lcg &) { cgrid_file(g, 11); }},
      {"many refilings, then a trim", [](CellGrid &g, Lcg &r) {
         for (int k = 0; k < 3000; k++) {
           int32_t i = 40 + static_cast<int32_t>(r.next(0, 359.99f));
           set_box(g, i, r.next(-30, 30), r.next(0, 8), r.next(-30, 30), r.next(0.3f, 0.7f));
           cgrid_file(g, i);
         }
         cgrid_trim(g, 400, 1000, files_rule);
         EXPECT_EQ(g.chain.size(), 0u); // the trim made the first grid again
       }},
  };
  // Query boxes: small ones over the field, one spanning it, one at a part's exact face, and
  // ones the grid must refuse (NaN, infinite, or more cells than the limit).
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(g, r);
    Lcg q{99};
    for (int k = 0; k < 60; k++) {
      double lo[3], hi[3];
      for (int a = 0; a < 3; a++) {
        double mid = q.next(-32, 32), half = q.next(0.1f, 3.0f);
        lo[a] = mid - half, hi[a] = mid + half;
      }
      lo[1] = lo[1] / 4 + 4, hi[1] = hi[1] / 4 + 4;
      if (hi[1] < lo[1]) std::swap(lo[1], hi[1]);
      const int32_t after = k % 3 == 0 ? -1 : static_cast<int32_t>(q.next(0, 300));
      bool served = false;
      const std::vector<int32_t> got = asked(g, lo, hi, after, &served);
      ASSERT_TRUE(served) << "query " << k;
      EXPECT_EQ(got, plain(g, n, lo, hi, after)) << "query " << k;
    }
    // A box meeting part 7's top face exactly: faces that touch count.
    const float *b7 = g.slot[7].box;
    const double flo[3] = {b7[0], b7[4], b7[2]}, fhi[3] = {b7[3], b7[4] + 1.0, b7[5]};
    bool served = false;
    EXPECT_EQ(asked(g, flo, fhi, -1, &served), plain(g, n, flo, fhi, -1));
    EXPECT_TRUE(served);
    const double nlo[3] = {std::nan(""), 0, 0}, nhi[3] = {1, 1, 1};
    const double ilo[3] = {0, 0, 0}, ihi[3] = {1, HUGE_VAL, 1};
    const double wlo[3] = {-400, -400, -400}, whi[3] = {400, 400, 400};
    for (const double *lo : {nlo, ilo, wlo}) {
      const double *hi = lo == nlo ? nhi : lo == ilo ? ihi : whi;
      asked(g, lo, hi, -1, &served);
      EXPECT_FALSE(served);
    }
  }
}

TEST(CellGrid, StampsSurviveTheQueryCounterWrapping) {
  // Two parts in one cell; the counter is set just below its wrap, so the second query wraps it.
  // The first query skips part 0 (after = 0), whose stamp stays the 0 the build gave it: a
  // counter wrapped to 0 without forgetting the stamps would hide it from the next query.
  CellGrid g;
  g.slot.resize(2);
  set_box(g, 0, 0.5f, 0.5f, 0.5f, 0.25f);
  set_box(g, 1, 0.6f, 0.5f, 0.5f, 0.25f);
  cgrid_rebuild(g, 2, nullptr);
  g.query = 0xFFFFFFFEu;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  for (int k = 0; k < 4; k++) {
    bool served = false;
    const std::vector<int32_t> want = k == 0 ? std::vector<int32_t>{1} : std::vector<int32_t>{0, 1};
    EXPECT_EQ(asked(g, lo, hi, k == 0 ? 0 : -1, &served), want) << "query " << k;
    EXPECT_TRUE(served);
  }
}
