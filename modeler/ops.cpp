// ops.cpp - The modeler's operation table: every modeling command, from the right-click menu, a
// side-panel button or a key, runs through run_op with its id.
#include "model.h"
#include "view.h"

#include <cstdio>

namespace {

// One row of the table: the menu label (the sculpt panel's "Add detail" button has none) and the
// operation's short name.
struct OpRow {
  const char *label;
  const char *name;
};

// Indexed by id; row 0 is unused.
constexpr OpRow kOps[OP_LAST + 1] = {
    {"", ""},
    {"Extrude  (E)", "Extrude"},
    {"Inset  (I)", "Inset"},
    {"Bevel  (B)", "Bevel"},
    {"Loop cut  (L)", "Loop cut"},
    {"Knife  (K)", "Knife"},
    {"Subdivide", "Subdivide"},
    {"Subdivide smooth", "Subdivide smooth"},
    {"Merge points  (M)", "Merge points"},
    {"Duplicate  (Ctrl+D)", "Duplicate"},
    {"Mirror across the middle", "Mirror across the middle"},
    {"Union  (U)", "Union"},
    {"Negate  (N)", "Negate"},
    {"Separate  (P)", "Separate"},
    {"Copies (array)", "Copies (array)"},
    {"Spin", "Spin"},
    {"Flip", "Flip"},
    {"Fix faces (outward)", "Fix faces"},
    {"Smooth", "Smooth"},
    {"Flat", "Flat"},
    {"Delete  (Del)", "Delete"},
    {"All / none  (A)", "All / none"},
    {"Linked  (Ctrl+L)", "Linked"},
    {"Grow  ( ] )", "Grow"},
    {"Shrink  ( [ )", "Shrink"},
    {"Loop: Alt+click", "Loop"},
    {"Hide  (H)", "Hide"},
    {"Hide the rest  (Shift+H)", "Hide the rest"},
    {"Show all  (Alt+H)", "Show all"},
    {"X-ray  (Z)", "X-ray"},
    {"Reference picture...", "Reference picture"},
    {"", "Add detail"},
};

} // namespace

const char *op_label(int32_t id) { return id >= OP_FIRST && id <= OP_LAST ? kOps[id].label : ""; }

void run_op(int32_t id) {
  ModelState &m = g_model;
  switch (id) {
  case 1: op_extrude(); return;
  case 2: op_inset(); return;
  case 3: op_bevel(); return;
  case 4:
    if (m.mode != MODE_EDGE || m.nes == 0) {
      model_msg("Loop cut: pick one edge first (Edge mode, 3).");
      return;
    }
    op_loopcut();
    return;
  case 5:
    // The cut itself comes when the dragged line is let go (knife_cut).
    m.knifeOn = 1;
    m.knifeDrag = 0;
    if (m.mode == MODE_SCULPT) m.mode = MODE_EDGE;
    model_msg("Knife: drag a line across the faces to cut them (Esc stops). Selected faces only, if any are selected.");
    return;
  case 6: op_subdivide(0); return;
  case 7: op_subdivide(1); return;
  case 8: op_merge(); return;
  case 9: op_duplicate(); return;
  case 10: op_mirror_middle(); return;
  case 11: op_union(); return;
  case 12: op_negate(); return;
  case 13: op_separate(); return;
  case 14: op_array(); return;
  case 15: op_spin(); return;
  case 16: op_flip(); return;
  case 17: op_fix_faces(); return;
  case 18: op_smooth(1); return;
  case 19: op_smooth(0); return;
  case 20: op_delete(); return;
  case 21: op_select_all(); return;
  case 22: op_select_linked(); return;
  case 23: op_grow(1); return;
  case 24: op_grow(0); return;
  case 25:
    model_msg("Loop select: hold Alt and click an edge (Edge or Vertex mode) or a face (Face mode).");
    return;
  case 26: op_hide(0); return;
  case 27: op_hide(1); return;
  case 28: op_show_all(); return;
  case 29: m.xray = !m.xray; return;
  case 30: ref_pick(); return;
  case 31: op_add_detail(); return;
  default: return;
  }
}
