// model.h - The modeler's internal header: the one polygon model that is open, its selection, undo
// and status line, as one record (ModelState g_model), and the calls every modeler file shares.
//
// Contents:
//   ModelVertex, ModelFace, ModelEdge     vertices, faces of 3 to 32 corners, selected edges
//   ModelSnapshot                         one undo step: the vertices, faces, nextObj and cutters
//   EdgeMap, em_*                         hash map from a 64-bit key (two vertex indices) to a value
//   ModelState g_model                    the open model and all the modeler keeps about it
//   model.cpp                             growth, faces, compaction, selection sets, normals,
//                                         neighbours, fix_normals, the status line, model_reset
//   undo.cpp                              snapshots, push_undo, do_undo, do_redo (60 steps)
//   ops.cpp                               run_op and the operation table
//   faceops.cpp                           flip, fix faces, smooth/flat, hide, show all, delete,
//                                         merge, xform_points
//   selops.cpp                            all/none, linked, grow/shrink, edge_loop
//   extrude.cpp                           extrude, inset, bevel
//   cuts.cpp                              loop cut, the knife (knife_cut, declared in view.h)
//   subdivide.cpp                         subdivide (plain and smooth), add detail
//   files.cpp, glb.cpp, loaders.cpp       modeler_open, finished, the side file and model files
//   shapes.cpp, kit.cpp                   the shape library and the parts kit
//   copies.cpp                            duplicate, mirror, copies, spin, separate
//   solids.cpp                            negate and union (BSP solids, welding, T-junctions)
//
// Everything runs on the studio's one thread. A face belongs to the object of its first corner's
// vertex: object mode, cutters and the writer all decide by that one vertex. Every operation that
// changes the model calls push_undo once, after it has found that it has something to do and
// before its first change.
#pragma once

#include "raylib.h"

#include <cstdint>
#include <vector>

// ---- Limits and fixed values ----

enum {
  MAX_FACE_CORNERS = 32,   // a face has 3..32 corners
  MODEL_OBJECTS = 1024,    // object ids are 0..1023; nextObj wraps into this range
  MODEL_UNDO_STEPS = 60,   // undo + redo never hold more snapshots than this
  MODEL_MSG = 200,         // the status message, at most 199 characters
  MODEL_GAME_DIR = 512,    // the game folder, at most 511 characters
  MODEL_REL = 300,         // models/<Name>.glb, at most 299 characters
  MODEL_NAME = 48,         // the name field, at most 47 characters
};

// Modes ("Object (1)" .. "Sculpt (5)") and tools ("Move (G)", "Scale (S)", "Rotate (R)").
enum { MODE_OBJECT = 0, MODE_VERTEX = 1, MODE_EDGE = 2, MODE_FACE = 3, MODE_SCULPT = 4 };
enum { TOOL_MOVE = 0, TOOL_SCALE = 1, TOOL_ROTATE = 2 };

// ---- Records ----

// One vertex: model coordinates in studs (Y up) and the object it belongs to (0..1023).
struct ModelVertex {
  float x, y, z;
  int32_t object;
};

// One face, stored by value: copying a face copies its corner list. The first n entries of v are
// the corners in winding order, counter-clockwise seen from the front.
struct ModelFace {
  int32_t n;
  int32_t v[MAX_FACE_CORNERS];
  uint8_t r, g, b;
  uint8_t smooth; // averaged per-vertex normals when drawn and saved
  uint8_t hidden; // not drawn, not picked, not saved in the side file
};

// A selected edge: an unordered pair of vertex indices.
struct ModelEdge {
  int32_t a, b;
};

// One undo step. It owns its copies; it holds no selection, no mode and no objs.
struct ModelSnapshot {
  std::vector<ModelVertex> V;
  std::vector<ModelFace> F;
  int32_t nextObj = 0;
  uint8_t objNeg[MODEL_OBJECTS] = {};
};

// Hash map from a 64-bit key to a 32-bit value. A slot whose key has all 64 bits set is empty.
struct EdgeMap {
  std::vector<uint64_t> keys;
  std::vector<int32_t> vals;
  uint32_t cap = 0; // a power of two, at least 64, once set up
  int32_t n = 0;    // entries
};

// The open model and everything the modeler keeps about it; one record, owned by model.cpp (the
// graphics layer's Model is another thing: a loaded mesh for drawing).
// The arrays V, F, vs, fs and es are the model's own and live as long as the program.
struct ModelState {
  // Mesh: vertices and faces, with a selection byte each in vs and fs (same capacities).
  ModelVertex *V = nullptr;
  int32_t nv = 0, cv = 0;
  ModelFace *F = nullptr;
  int32_t nf = 0, cf = 0;
  uint8_t *vs = nullptr; // 1 = selected vertex
  uint8_t *fs = nullptr; // 1 = selected face

  // Selected edges, each unordered pair at most once.
  ModelEdge *es = nullptr;
  int32_t nes = 0, ces = 0;

  uint8_t objs[MODEL_OBJECTS] = {};   // 1 = object selected
  uint8_t objNeg[MODEL_OBJECTS] = {}; // 1 = the object is a cutter (Negate)
  int32_t nextObj = 0;                // the next object id to hand out (stored modulo 1024)

  int32_t mode = MODE_OBJECT;
  int32_t tool = TOOL_MOVE;
  int32_t changed = 0; // the model was changed since it was opened (set by push_undo)

  // Vertex neighbours (build_neighbours): those of vertex i are nbList[nbStart[i] .. nbStart[i+1]).
  std::vector<int32_t> nbStart, nbList;

  // Undo and redo stacks, oldest first; nundo + nredo <= MODEL_UNDO_STEPS.
  ModelSnapshot undo[MODEL_UNDO_STEPS];
  int32_t nundo = 0;
  ModelSnapshot redo[MODEL_UNDO_STEPS];
  int32_t nredo = 0;

  // Status line: the message and the time (GetTime) it was set; the frame shows it for 6 s.
  char msg[MODEL_MSG] = "";
  double msgAt = 0;

  // Switches: X-ray drawing, Mirror X, Snap, the knife. They persist across openings.
  int32_t xray = 0, mirrorX = 0, snapOn = 1;
  int32_t knifeOn = 0, knifeDrag = 0;

  // Files: the game folder, the model's path in it (empty for a new model until it is saved), the
  // name field, whether the model is new, whether the modeler shows.
  char gameDir[MODEL_GAME_DIR] = "";
  char modelRel[MODEL_REL] = "";
  char nameBuf[MODEL_NAME] = "";
  int32_t nameFocus = 0;
  int32_t isNewModel = 0;
  int32_t isOpen = 0;
  int32_t closeSure = 0;
  Font uiFont{};
  float FSZ = 15;

  // View camera: the orbit target, angles (radians) and distance.
  Vector3 camTarget{0, 0, 0};
  float camYaw = 0.6f, camPitch = 0.45f, camDist = 12;
};

extern ModelState g_model;

// ---- Model growth and building (model.cpp) ----

// Capacity of V and vs (F and fs) at least n: 256 from 0, else doubled until large enough. The new
// selection bytes are 0. Running out of memory ends the program with a message.
void grow_v(int32_t n);
void grow_f(int32_t n);
// Appends a vertex, unselected, and returns its index. The object is stored as given.
int32_t add_v(float x, float y, float z, int32_t object);
// Appends a face of n corners (indices not validated) with that colour and smooth flag, visible
// and unselected; returns its index, or -1 (nothing added) when n is not in 3..32.
int32_t add_f(int32_t n, const int32_t *idx, uint8_t r, uint8_t g, uint8_t b, uint8_t smooth);
// Removes every vertex that no face uses, keeping the order (and vs bytes) of the rest, renumbering
// corners and selected edges (dropping those with a dropped end). objs, objNeg, nextObj stay.
void compact();
// Removes the faces whose byte in del (one per face) is nonzero, keeping the order and fs bytes of
// the rest, then compact.
void remove_faces(const uint8_t *del);
// The object a face belongs to: that of its first corner.
int32_t face_object(int32_t f);

// ---- Selection (model.cpp) ----

// All vs and fs bytes 0, no selected edge, all objs 0.
void clear_sel();
// clear_sel, then selects the vertices from firstV on with their objects and the faces from
// firstF on: operations call it to leave what they made selected.
void select_new(int32_t firstV, int32_t firstF);
// Fills out (nv bytes) with the points the selection covers in the current mode; returns their
// number.
int32_t sel_points(uint8_t *out);
// Fills out (nf bytes) with the faces the selection covers in the current mode; returns their
// number. With allWhenNone set and nothing covered, marks every face and returns nf.
int32_t sel_faces(uint8_t *out, int allWhenNone);
// The box of the points of sel_points; returns their number. With none, mn stays 1e30 and mx
// -1e30 on each axis.
int32_t sel_bounds(Vector3 *mn, Vector3 *mx);
// One byte per vertex: 1 when no visible face uses it (only hidden faces, or none).
std::vector<uint8_t> hidden_points();
// The index in es of the edge {a, b} in either orientation, or -1.
int32_t edge_selected(int32_t a, int32_t b);
// on = 1 adds (a, b) unless {a, b} is there; on = 0 removes {a, b}, moving the last edge into its
// place (the order of es is not kept).
void edge_toggle(int32_t a, int32_t b, int on);

// Appends {a, b} to es without looking for it: for callers that know it is not selected yet.
void edge_append(int32_t a, int32_t b);
// The selected edges as a map from em_edge_key(a, b) to their index in es, for operations that ask
// about many edges at once (edge_selected looks through es one by one).
void sel_edge_map(EdgeMap *m);

// ---- Faces and normals (model.cpp) ----

Vector3 face_center(int32_t f);            // the mean of its corner positions
void face_flip(int32_t f);                 // reverses its whole corner list in place
Vector3 face_normal(int32_t f);            // unit Newell normal; zero when the corners span no area
Vector3 face_newell(const ModelFace &face); // the same for a face not (yet) in F
// Flips the face when it points towards p (the vector from p to its centre has a negative dot
// product with its normal).
void face_away(int32_t f, Vector3 p);
// Per-vertex normals: the normalised sum of the Newell normals of the smooth faces around each
// vertex, once per corner occurrence; zero for a vertex that only flat faces use.
std::vector<Vector3> smooth_normals();
// Rebuilds nbStart and nbList from every face edge (an edge of two faces is listed twice).
void build_neighbours();
// The loose piece of every vertex, as one vertex of that piece (the same for all of it): every
// corner of a face (hidden ones too) joins the first corner of its face; a vertex that no face uses
// is a piece of its own.
std::vector<int32_t> model_pieces();
// Makes the windings of the faces marked in take (one byte per face) agree across shared edges
// and point outward: each connected group is flipped whole when its signed volume is negative.
void fix_normals(const uint8_t *take);

// ---- Edge map (model.cpp) ----

// The key of the directed pair (a, b): a * 2^32 + b, both as unsigned 32-bit.
inline uint64_t em_key(int32_t a, int32_t b) { return ((uint64_t)(uint32_t)a << 32) | (uint32_t)b; }
// The key of the unordered pair {a, b}: the smaller index first.
inline uint64_t em_edge_key(int32_t a, int32_t b) { return a < b ? em_key(a, b) : em_key(b, a); }
// Sets the map up empty for f faces: capacity 64 when 8 f <= 64, else the next power of two >= 8 f.
void em_init(EdgeMap *m, int32_t f);
// Inserts the key with the value, or replaces the value of an existing key.
void em_put(EdgeMap *m, uint64_t key, int32_t val);
// The value of the key, or missing when it is not there.
int32_t em_get(const EdgeMap *m, uint64_t key, int32_t missing);
// Sets the map up and enters every directed face edge v[i] -> v[i+1] with value face * 32 + i;
// where two faces hold the same directed edge, the later one wins.
void half_edges(EdgeMap *m);

// ---- Undo (undo.cpp) ----

void snap_take(ModelSnapshot *s); // copies the model into s
// Copies s into the model (vertices, faces, counts, nextObj, objNeg), frees s's copies and clears
// the selection.
void snap_put(ModelSnapshot *s);
// Records the model before a change (dropping the oldest of 60 steps), empties redo, sets changed.
void push_undo();
void do_undo(); // one step back; nothing when there is none. Clears the selection, keeps the mode.
void do_redo(); // one step forward; the mirror image of do_undo
void model_undo_clear(); // frees every undo and redo snapshot

// ---- State (model.cpp) ----

// What opening a model does to it: no vertices, faces or selected edges (capacities stay), nextObj
// 0, no cutter, selection cleared, undo history freed, mode Object, tool Move, changed 0.
void model_reset();
// Sets the status message (cut to 199 characters) and msgAt to the present time.
void model_msg(const char *text);

// ---- Operations (ops.cpp, faceops.cpp, selops.cpp) ----

enum { OP_FIRST = 1, OP_LAST = 31 };
// Runs the operation with that id (1..31); any other id does nothing.
void run_op(int32_t id);
// The menu label of an operation id, or "" outside 1..31.
const char *op_label(int32_t id);

void op_flip();              // the faces of sel_faces (all when none) turned over
void op_fix_faces();         // fix_normals on the faces of sel_faces (all when none)
void op_smooth(int on);      // smooth (1) or flat (0) on the faces of sel_faces (all when none)
void op_hide(int rest);      // hides the selection (0) or everything else (1)
void op_show_all();          // every face visible again; the selection stays
void op_delete();            // removes the faces the mode's selection marks
void op_merge();             // merges the selected points at their mean
// The Mirror X partners of the points marked in pts (nv bytes): for each marked point the first
// unmarked point, in index order, within 0.001 of (-x, y, z) on each axis; -1 for the others.
std::vector<int32_t> mirror_partners(const uint8_t *pts);
// Transforms the selected points: p -> pivot + rotate(axis, angle)((p - pivot) * scale) + move;
// with Mirror X, partners at (-x, y, z) follow mirrored.
void xform_points(Vector3 move, Vector3 scale, Vector3 pivot, Vector3 axis, float angle);

void op_select_all();        // clears a selection, else selects everything
void op_select_linked();     // adds everything connected to the selected points
void op_grow(int grow);      // grows (1) or shrinks (0) the selection by one ring
// Selects the edge loop through the edge a -> b; with selectPoints also its vertices.
void edge_loop(int32_t a, int32_t b, int selectPoints);

// ---- Growing and cutting (extrude.cpp, cuts.cpp, subdivide.cpp) ----
// Each works on the mode's selection, records one undo step when it does anything, and sets the
// status message; with nothing to work on it only sets its message.

void op_extrude();           // the selected faces (or objects) pulled out 0.5 and walled in
void op_inset();             // each selected face shrunk into its middle, ringed by quads
void op_bevel();             // the chosen edges cut off by g_view.bevelW, patches at corners
void op_loopcut();           // the ring of quads across the first selected edge halved
void op_subdivide(int smooth); // the selected faces split into quads; smooth = Catmull-Clark
void op_add_detail();        // every visible face subdivided and smoothed (up to 30,000 faces)

// ---- Files (files.cpp, glb.cpp, loaders.cpp) ----

// Saves the model as models/<Name>.glb with its side file. 1 on success (path and is-new flag
// given back, the modeler closed); 0 with a status message when nothing was saved.
int finished(char *pathBuf, int pathSize, int *isNew);

// ---- Shapes and parts kit (shapes.cpp, kit.cpp) ----

void add_shape(int32_t index, Vector3 point);     // one undo step, the new shape selected
void add_shape_raw(int32_t index, Vector3 point); // builds shape index (0..8) at the point
void kit_part(int32_t index, Vector3 point);      // builds kit part index (0..11) at the point

// ---- Copies and solids (copies.cpp, solids.cpp) ----

// Copies the faces marked in faces (one byte per face) with their colour and smooth flag, each
// vertex once: mirror 0 in place, every source object's vertices in a new object id; mirror 1 as
// mirror images across x = 0, sharing the vertices within 0.001 of it, turned to face outward.
// Clears the selection first and leaves the new faces, vertices and their objects selected. The
// caller records the undo step.
void copy_faces(const uint8_t *faces, int mirror);
void op_duplicate();     // copies of the selected faces or objects, on top of them
void op_mirror_middle(); // mirror images across x = 0 of the selection (all when none)
void op_array();         // arrCount - 1 copies, each arrOff further on
void op_spin();          // the profile turned spinAngle degrees about the Y axis in spinSteps steps
void op_separate();      // selected faces into a new object, or objects into their loose pieces
void op_negate();        // the selected objects become cutters, or solids again
void op_union();         // the selected solids merged into one, the selected cutters carved out
