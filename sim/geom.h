// geom.h - Part geometry: the rotation convention, part frames, bounding boxes, exact shapes and
// the ray and point tests against them.
#pragma once

#include <cstdint>

struct Instance;

// ---- Rotations -----------------------------------------------------------------------------

// A rotation of nine single-precision numbers, row-major (row i, column j at m[3i + j]). Its
// columns are the part's local X, Y and Z axes in world space: world = R * local + position.
struct Mat3 {
  float m[9];
};

constexpr float GEOM_DEG2RAD = 0.017453292f;
constexpr float GEOM_RAD2DEG = 57.29578f;

// R = Ry(Y) * Rx(X) * Rz(Z) from Euler degrees (X, Y, Z). An angle that is not a finite number
// reads as 0, so a damaged orientation never turns a part's geometry into NaN. Can't fail.
void geom_rot_matrix(const float orientation[3], Mat3 *out);
// Euler degrees that geom_rot_matrix turns back into m. Near X = +-90 degrees the turn about the
// vertical goes into Y and Z is 0. A matrix with a non-finite entry gives (0, 0, 0).
void geom_matrix_to_orient(float out[3], const Mat3 *m);
// a * b and the transpose; out may be one of the inputs.
void mat3_mul(const Mat3 *a, const Mat3 *b, Mat3 *out);
void mat3_transpose(const Mat3 *m, Mat3 *out);
void mat3_identity(Mat3 *out);
// Rotation by angle radians about the unit axis k (right-handed).
void geom_rot_axis(const float k[3], float angle, Mat3 *out);

// Frame transforms: R * p + position, R^T * (p - position), R * v, R^T * v. out may not alias
// the input point.
void geom_to_world(float out[3], const Mat3 *R, const float position[3], const float p[3]);
void geom_to_local(float out[3], const Mat3 *R, const float position[3], const float p[3]);
void geom_dir_world(float out[3], const Mat3 *R, const float v[3]);
void geom_dir_local(float out[3], const Mat3 *R, const float v[3]);

// ---- Shapes --------------------------------------------------------------------------------

enum { SHAPE_BOX = 0, SHAPE_BALL = 1, SHAPE_CYLINDER = 2, SHAPE_WEDGE = 3, SHAPE_CORNER_WEDGE = 4 };

// A half-space in part-local space: local p is inside when normal . p <= offset.
struct FacePlane {
  float normal[3];
  float offset;
};

enum { GEOM_MAX_PLANES = 6 };

// Shape code of a part (SHAPE_*): wedges and corner wedges by class, Ball and Cylinder for plain
// parts and spawn locations, a box for everything else.
int part_shape(const Instance *part);
// Writes the part's bounding planes into out (room for GEOM_MAX_PLANES) and returns their count:
// 5 for wedges and corner wedges, 6 for every other part (balls and cylinders included).
int part_planes(const Instance *part, FacePlane *out);
// Half of each size component, as every shape test reads it: a component that is negative or
// not a finite number reads as 0 (a part without extent on that axis).
void part_half_size(const Instance *part, float out[3]);

// ---- Boxes ---------------------------------------------------------------------------------

// The half extents of a turned part, remembered by the part's slot in the physics step's list
// (any slot will do) together with the size and orientation they came from: a part whose size
// and orientation are bit for bit the same gets the same extents without the sines and
// cosines. The part's address is compared, never followed, so a stale entry is harmless.
// part_aabb keeps kGeomExtentSlots of them in g_sim.extents, and one for each slot past those in
// g_sim.extents_more, which the step grows to its part count (geom_extents_reserve).
struct GeomExtentMemo {
  const Instance *part;
  float size[3], orientation[3];
  float w[3];
};
constexpr int32_t kGeomExtentSlots = 1 << 15;
// Room for the extents of n parts: each slot of the step's list keeps its own from then on (a
// slot past the room shares one). Growing may fail quietly: the memo is only a shortcut.
void geom_extents_reserve(int32_t n);

// The world axis-aligned box of a part. Unrotated parts (all three angles exactly 0) get
// position +- size / 2 exactly.
void part_aabb(const Instance *part, float lo[3], float hi[3]);
// 1 when the two boxes overlap with positive volume (strictly on every axis); boxes that share a
// face do not overlap.
int geom_overlap(const float aLo[3], const float aHi[3], const float bLo[3], const float bHi[3]);
// The collision box of a part for a query box qLo..qHi: the part's box, except that an upright
// wedge or corner wedge is cut down to its highest surface under nine sample columns of the
// query. Returns 0 when the wedge has no solid under any sample column, else 1.
int geom_part_box(const Instance *part, const float qLo[3], const float qHi[3], float lo[3],
                  float hi[3]);

// ---- Ray and point tests -------------------------------------------------------------------

// The first entry of a world ray (unit direction dir) into the part's exact solid within
// maxDist: 1 with the distance in *t and the world surface normal, else 0. A ray that starts
// inside or on the solid does not hit it. maxDist that is negative or not a number never hits.
int geom_ray_part(const Instance *part, const float origin[3], const float dir[3], float maxDist,
                  float *t, float normal[3]);
// 1 when world point p lies inside the part's exact solid.
int geom_point_in_part(const Instance *part, const float p[3]);
// Height of an upright wedge-like part's upper surface above the world column (x, z), or -1e9
// when the part is not upright or the column misses it.
float geom_wedge_top(const Instance *part, float x, float z);

// 1 when the rotation keeps the part's up axis vertical (up or upside down).
inline int mat3_upright(const Mat3 *R) { return R->m[4] >= 0.999f || R->m[4] <= -0.999f; }

// ---- Bounds for rays over many parts --------------------------------------------------------

// A part's bounding sphere for a ray test over many parts: centred on the part's position, with
// the half diagonal of its size as the shape tests read it (part_half_size) for radius, which
// holds a box, ball, cylinder, wedge or corner wedge whatever its turn. A wedge or corner wedge
// without extent on an axis has planes that close no solid (it reaches out without end), so its
// radius is infinite.
struct GeomBound {
  float c[3];
  float r;
};
void geom_part_bound(const Instance *part, GeomBound *out);
// 0 when the ray (unit direction dir) passes so far from the sphere within maxDist that
// geom_ray_part cannot hit the part, else 1: a cheap test to run before the exact one, with no
// turn and no square root. It allows for the rounding of the exact test, so it never answers 0
// for a part the exact test hits. An origin, direction or sphere with a number that is not
// finite is never turned away.
int geom_ray_bound(const GeomBound *b, const float origin[3], const float dir[3], float maxDist);
