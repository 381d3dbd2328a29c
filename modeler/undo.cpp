// undo.cpp - The modeler's 60-step undo and redo: whole copies of the vertices and faces, with
// nextObj and the cutter flags, taken before every change. The selection, the mode and the
// selected objects are not part of a step.
#include "model.h"
#include "view.h"

#include <cstring>
#include <utility>

void snap_take(ModelSnapshot *s) {
  const ModelState &m = g_model;
  s->V.assign(m.V, m.V + m.nv);
  s->F.assign(m.F, m.F + m.nf);
  s->nextObj = m.nextObj;
  memcpy(s->objNeg, m.objNeg, sizeof s->objNeg);
}

void snap_put(ModelSnapshot *s) {
  ModelState &m = g_model;
  int32_t nv = (int32_t)s->V.size(), nf = (int32_t)s->F.size();
  grow_v(nv);
  grow_f(nf);
  if (nv) memcpy(m.V, s->V.data(), sizeof(ModelVertex) * (size_t)nv);
  if (nf) memcpy(m.F, s->F.data(), sizeof(ModelFace) * (size_t)nf);
  m.nv = nv, m.nf = nf;
  m.nextObj = s->nextObj;
  memcpy(m.objNeg, s->objNeg, sizeof m.objNeg);
  *s = ModelSnapshot();
  // Every selection byte, also those past the new counts: the model may have been larger, and
  // whatever is appended later must start unselected.
  if (m.cv) memset(m.vs, 0, (size_t)m.cv);
  if (m.cf) memset(m.fs, 0, (size_t)m.cf);
  clear_sel();
}

// Pushes the present model onto a stack of MODEL_UNDO_STEPS, dropping its oldest step when full.
// The dropped step's arrays are reused for the new one, which spares two large allocations.
static void undo_push_onto(ModelSnapshot *stack, int32_t *depth) {
  ModelSnapshot spare;
  if (*depth == MODEL_UNDO_STEPS) {
    spare = std::move(stack[0]);
    for (int32_t i = 1; i < MODEL_UNDO_STEPS; i++) stack[i - 1] = std::move(stack[i]);
    (*depth)--;
  }
  snap_take(&spare);
  stack[(*depth)++] = std::move(spare);
}

// A gizmo drag holds per-vertex tables of the model it started on: a change made by anything else
// ends the drag first, keeping what it did, so its tables never meet another model.
void push_undo() {
  ModelState &m = g_model;
  drag_end();
  undo_push_onto(m.undo, &m.nundo);
  for (int32_t i = 0; i < m.nredo; i++) m.redo[i] = ModelSnapshot();
  m.nredo = 0;
  m.changed = 1;
}

void do_undo() {
  ModelState &m = g_model;
  drag_end();
  if (m.nundo == 0) return;
  undo_push_onto(m.redo, &m.nredo);
  snap_put(&m.undo[--m.nundo]);
}

void do_redo() {
  ModelState &m = g_model;
  drag_end();
  if (m.nredo == 0) return;
  undo_push_onto(m.undo, &m.nundo);
  snap_put(&m.redo[--m.nredo]);
}

void model_undo_clear() {
  ModelState &m = g_model;
  drag_end();
  for (int32_t i = 0; i < m.nundo; i++) m.undo[i] = ModelSnapshot();
  for (int32_t i = 0; i < m.nredo; i++) m.redo[i] = ModelSnapshot();
  m.nundo = m.nredo = 0;
}
