// boxgrid.cpp - The humanoid passes' broad phase: every part's box and a uniform hash grid over
// them that lives from frame to frame, answering which parts may meet a box in the order the
// plain loops visit them.
//
// The grid is the contacts' kind (sim/cellgrid.h) but files every part, collidable or not
// (the touches and the NPCs' touch tests want the others too). Each pass that asks for it makes
// every part's box again (part_aabb) and compares it bit for bit with the one it holds; a part
// whose box changed its cells (moved, resized, turned, another part at that index) is filed
// again in a second, chained grid and its older filing is skipped from then on. Whatever path
// changed a part (a script, replication, the loader, a clone, a destroy or a reparent) the
// grid thus holds the boxes part_aabb gives at the time of the pass. The humanoid passes move
// only the parts of the model they step; those parts are made and filed again the same way, so
// every caller sees exactly the boxes part_aabb gives at the time of its test. The first grid
// is made afresh only when the part count changed or the chained grid has grown long.
#include "boxgrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "body.h"
#include "cellgrid.h"
#include "geom.h"

namespace {

// A query spanning more cells than this is left to the caller's plain loop.
constexpr int64_t kMaxQueryCells = 512;

// The grid and whether it holds for this pass live in g_sim.hboxes.

// Part i's box is b now: stored, and when its cells changed, filed again.
inline void set_box(int32_t i, const float b[6]) {
  float *s = g_sim.hboxes.grid.slot[i].box;
  if (std::memcmp(s, b, 6 * sizeof(float)) == 0) return;
  std::memcpy(s, b, 6 * sizeof(float));
  cgrid_file(g_sim.hboxes.grid, i);
}

} // namespace

void hbox_begin() { g_sim.hboxes.ready = false; }

void hbox_forget() {
  g_sim.hboxes.ready = false;
  g_sim.hboxes.grid.builtParts = -1;
}

int hbox_ready() { return g_sim.hboxes.ready ? 1 : 0; }

const float *hbox(int32_t i) { return g_sim.hboxes.grid.slot[i].box; }

void hbox_ensure() {
  SimFrame &fr = g_sim.frame;
  SimHumanBoxes &hb = g_sim.hboxes;
  if (hb.ready) return;
  hb.ready = true;
  // The step made every box while it built the assemblies (and again for each part placed
  // since); the reference build makes them here from the records.
  const float *made = g_sim.reference ? nullptr : part_boxes();
  const bool fresh = g_sim.reference || hb.grid.builtParts != fr.nparts;
  if (fresh) {
    hb.grid.slot.resize(fr.nparts);
    for (int32_t i = 0; i < fr.nparts; i++) {
      float *b = hb.grid.slot[i].box;
      if (made) {
        std::memcpy(b, made + 6 * (size_t)i, 6 * sizeof(float));
      } else {
        part_prefetch_ahead(fr.parts, i, fr.nparts);
        part_aabb(fr.parts[i], b, b + 3);
      }
    }
    if (g_sim.reference) {
      hb.grid.builtParts = -1; // the plain loops need only the boxes; the grid is not kept meanwhile
      return;
    }
    cgrid_rebuild(hb.grid, fr.nparts, nullptr);
    return;
  }
  for (int32_t i = 0; i < fr.nparts; i++) {
    float b[6];
    if (made) {
      std::memcpy(b, made + 6 * (size_t)i, sizeof b);
    } else {
      part_prefetch_ahead(fr.parts, i, fr.nparts);
      part_aabb(fr.parts[i], b, b + 3);
    }
    set_box(i, b);
  }
  // Once the chain holds as many filings as there are parts (half an entry a bucket) the first
  // grid is made again. Every moving part of the world is filed again as it crosses a cell, so
  // a shorter chain had the grid made afresh every few passes in a busy world.
  cgrid_trim(hb.grid, fr.nparts, 1024 + (size_t)fr.nparts, nullptr);
}

void hbox_refresh(int32_t i) {
  SimFrame &fr = g_sim.frame;
  SimHumanBoxes &hb = g_sim.hboxes;
  if (!hb.ready || i < 0 || i >= fr.nparts) return;
  float b[6];
  part_aabb(fr.parts[i], b, b + 3);
  if (hb.grid.builtParts != fr.nparts) { // the reference build keeps only the boxes
    std::memcpy(hb.grid.slot[i].box, b, sizeof b);
    return;
  }
  set_box(i, b);
}

int hbox_query(const double lo[3], const double hi[3], int32_t after, std::vector<int32_t> *out) {
  SimHumanBoxes &hb = g_sim.hboxes;
  out->clear();
  if (g_sim.reference || !hb.ready || hb.grid.builtParts != g_sim.frame.nparts) return 0;
  const GridSlot *slot = hb.grid.slot.data();
  // A part is taken unless its box lies clearly apart from the query box on some axis (a box
  // with a NaN bound is never clearly apart).
  if (!cgrid_query(hb.grid, lo, hi, kMaxQueryCells, after, [&](int32_t i) {
        if (!cgrid_apart(slot[i].box, lo, hi)) out->push_back(i);
      }))
    return 0;
  std::sort(out->begin(), out->end());
  return 1;
}
