/* raymath.h - vector, matrix and quaternion helpers with the raymath names and conventions:
 * matrices are column-major in memory and MatrixMultiply(a, b) applies a first, then b. */
#ifndef RAYMATH_H
#define RAYMATH_H

#include "raylib.h"
#include <math.h>

#ifndef RMAPI
/* Static inline gives each source file that includes this header its own copy, so there are no
   duplicate symbols at link time. A file that defines RMAPI beforehand keeps its own choice. */
#define RMAPI static inline
#endif

#ifndef EPSILON
/* Serves as the tolerance in FloatEquals and as a near-zero test in QuaternionSlerp. A value
   defined before the include takes its place and changes both. */
#define EPSILON 0.000001f
#endif

/* The upper limit is checked last, so if min is above max the result is max. A NaN value fails
   both comparisons and comes back as NaN. */
RMAPI float Clamp(float value, float min, float max) {
    float res = value < min ? min : value;
    return res > max ? max : res;
}
/* amount is not limited to 0..1, so values outside it extrapolate: Lerp(10, 20, 1.5) gives 25. */
RMAPI float Lerp(float start, float end, float amount) { return start + amount * (end - start); }
/* The inverse of Lerp: Normalize(15, 10, 20) gives 0.5. start and end must differ, as their
   difference is the divisor. */
RMAPI float Normalize(float value, float start, float end) { return (value - start) / (end - start); }
/* Normalises over the input range, then scales to the output range: Remap(5, 0, 10, 100, 200)
   gives 150. Nothing is clamped, and inStart must differ from inEnd. */
RMAPI float Remap(float value, float inStart, float inEnd, float outStart, float outEnd) {
    return (value - inStart) / (inEnd - inStart) * (outEnd - outStart) + outStart;
}
/* The tolerance is absolute for magnitudes up to 1 and grows with the larger operand beyond that:
   near 1000 it is about 0.001, which keeps it above float rounding. A NaN on either side compares
   as not equal. */
RMAPI int FloatEquals(float x, float y) {
    return fabsf(x - y) <= EPSILON * fmaxf(1.0f, fmaxf(fabsf(x), fabsf(y)));
}

/* Vector2 */
RMAPI Vector2 Vector2Zero(void) { Vector2 r = {0, 0}; return r; }
RMAPI Vector2 Vector2Add(Vector2 a, Vector2 b) { Vector2 r = {a.x + b.x, a.y + b.y}; return r; }
RMAPI Vector2 Vector2Subtract(Vector2 a, Vector2 b) { Vector2 r = {a.x - b.x, a.y - b.y}; return r; }
RMAPI Vector2 Vector2Scale(Vector2 v, float s) { Vector2 r = {v.x * s, v.y * s}; return r; }
RMAPI float Vector2Length(Vector2 v) { return sqrtf(v.x * v.x + v.y * v.y); }
RMAPI float Vector2DotProduct(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
RMAPI float Vector2Distance(Vector2 a, Vector2 b) { return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }
/* A zero vector is returned unchanged instead of being divided by its length, so callers can't
   assume the result has length 1. */
RMAPI Vector2 Vector2Normalize(Vector2 v) {
    float l = Vector2Length(v);
    Vector2 r = v;
    if (l > 0) { r.x = v.x / l; r.y = v.y / l; }
    return r;
}
RMAPI Vector2 Vector2Lerp(Vector2 a, Vector2 b, float t) { Vector2 r = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; return r; }

/* Vector3 */
RMAPI Vector3 Vector3Zero(void) { Vector3 r = {0, 0, 0}; return r; }
RMAPI Vector3 Vector3One(void) { Vector3 r = {1, 1, 1}; return r; }
RMAPI Vector3 Vector3Add(Vector3 a, Vector3 b) { Vector3 r = {a.x + b.x, a.y + b.y, a.z + b.z}; return r; }
RMAPI Vector3 Vector3Subtract(Vector3 a, Vector3 b) { Vector3 r = {a.x - b.x, a.y - b.y, a.z - b.z}; return r; }
RMAPI Vector3 Vector3Scale(Vector3 v, float s) { Vector3 r = {v.x * s, v.y * s, v.z * s}; return r; }
RMAPI Vector3 Vector3Multiply(Vector3 a, Vector3 b) { Vector3 r = {a.x * b.x, a.y * b.y, a.z * b.z}; return r; }
RMAPI Vector3 Vector3Negate(Vector3 v) { Vector3 r = {-v.x, -v.y, -v.z}; return r; }
/* Order matters: x cross y gives z, and swapping the arguments negates the result. MatrixLookAt
   depends on this to get its axes the right way round. */
RMAPI Vector3 Vector3CrossProduct(Vector3 a, Vector3 b) {
    Vector3 r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return r;
}
RMAPI float Vector3DotProduct(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RMAPI float Vector3Length(Vector3 v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }
RMAPI float Vector3Distance(Vector3 a, Vector3 b) { return Vector3Length(Vector3Subtract(a, b)); }
/* A zero vector stays zero. MatrixLookAt and QuaternionFromAxisAngle both take their directions
   through here. */
RMAPI Vector3 Vector3Normalize(Vector3 v) {
    float l = Vector3Length(v);
    Vector3 r = v;
    if (l != 0.0f) { float il = 1.0f / l; r.x *= il; r.y *= il; r.z *= il; }
    return r;
}
RMAPI Vector3 Vector3Lerp(Vector3 a, Vector3 b, float t) {
    Vector3 r = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    return r;
}
/* A point transformed by a matrix (w = 1). */
RMAPI Vector3 Vector3Transform(Vector3 v, Matrix m) {
    /* m12, m13 and m14 are the translation, added in full because w is 1. The bottom row (m3, m7,
       m11, m15) is not used and there is no divide by w, so a projection matrix needs more than
       this function. */
    Vector3 r = {m.m0 * v.x + m.m4 * v.y + m.m8 * v.z + m.m12,
                 m.m1 * v.x + m.m5 * v.y + m.m9 * v.z + m.m13,
                 m.m2 * v.x + m.m6 * v.y + m.m10 * v.z + m.m14};
    return r;
}
/* The product q * v * conjugate(q) written out. q must have unit length, otherwise the result is
   also scaled by the squared length of q. With q = (0, 0, 0.7071, 0.7071), a quarter turn about z,
   the vector (1, 0, 0) becomes (0, 1, 0). */
RMAPI Vector3 Vector3RotateByQuaternion(Vector3 v, Quaternion q) {
    Vector3 r;
    r.x = v.x * (q.x * q.x + q.w * q.w - q.y * q.y - q.z * q.z) + v.y * (2 * q.x * q.y - 2 * q.w * q.z) + v.z * (2 * q.x * q.z + 2 * q.w * q.y);
    r.y = v.x * (2 * q.w * q.z + 2 * q.x * q.y) + v.y * (q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z) + v.z * (-2 * q.w * q.x + 2 * q.y * q.z);
    r.z = v.x * (-2 * q.w * q.y + 2 * q.x * q.z) + v.y * (2 * q.w * q.x + 2 * q.y * q.z) + v.z * (q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
    return r;
}

/* Matrix */
RMAPI Matrix MatrixIdentity(void) {
    Matrix r = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return r;
}
/* Applies left first, then right (column-vector maths: right * left). */
RMAPI Matrix MatrixMultiply(Matrix l, Matrix r) {
    Matrix o;
    /* Each group of four fields of l is combined with r. Moving by 1 in x and then scaling by 2
       gives m12 = 1 * 2 = 2, while scaling first and then moving leaves m12 at 1, so the arguments
       can't be swapped. */
    o.m0 = l.m0 * r.m0 + l.m1 * r.m4 + l.m2 * r.m8 + l.m3 * r.m12;
    o.m1 = l.m0 * r.m1 + l.m1 * r.m5 + l.m2 * r.m9 + l.m3 * r.m13;
    o.m2 = l.m0 * r.m2 + l.m1 * r.m6 + l.m2 * r.m10 + l.m3 * r.m14;
    o.m3 = l.m0 * r.m3 + l.m1 * r.m7 + l.m2 * r.m11 + l.m3 * r.m15;
    o.m4 = l.m4 * r.m0 + l.m5 * r.m4 + l.m6 * r.m8 + l.m7 * r.m12;
    o.m5 = l.m4 * r.m1 + l.m5 * r.m5 + l.m6 * r.m9 + l.m7 * r.m13;
    o.m6 = l.m4 * r.m2 + l.m5 * r.m6 + l.m6 * r.m10 + l.m7 * r.m14;
    o.m7 = l.m4 * r.m3 + l.m5 * r.m7 + l.m6 * r.m11 + l.m7 * r.m15;
    o.m8 = l.m8 * r.m0 + l.m9 * r.m4 + l.m10 * r.m8 + l.m11 * r.m12;
    o.m9 = l.m8 * r.m1 + l.m9 * r.m5 + l.m10 * r.m9 + l.m11 * r.m13;
    o.m10 = l.m8 * r.m2 + l.m9 * r.m6 + l.m10 * r.m10 + l.m11 * r.m14;
    o.m11 = l.m8 * r.m3 + l.m9 * r.m7 + l.m10 * r.m11 + l.m11 * r.m15;
    o.m12 = l.m12 * r.m0 + l.m13 * r.m4 + l.m14 * r.m8 + l.m15 * r.m12;
    o.m13 = l.m12 * r.m1 + l.m13 * r.m5 + l.m14 * r.m9 + l.m15 * r.m13;
    o.m14 = l.m12 * r.m2 + l.m13 * r.m6 + l.m14 * r.m10 + l.m15 * r.m14;
    o.m15 = l.m12 * r.m3 + l.m13 * r.m7 + l.m14 * r.m11 + l.m15 * r.m15;
    return o;
}
RMAPI Matrix MatrixTranslate(float x, float y, float z) {
    /* The initialiser follows the declaration order of Matrix, which goes row by row (m0, m4, m8,
       m12 first). That is why x, the fourth value, lands in m12. */
    Matrix r = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
    return r;
}
RMAPI Matrix MatrixScale(float x, float y, float z) {
    Matrix r = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    return r;
}
/* Rotation by angle (radians) around axis. */
RMAPI Matrix MatrixRotate(Vector3 axis, float angle) {
    Matrix r;
    float x = axis.x, y = axis.y, z = axis.z;
    float l = sqrtf(x * x + y * y + z * z);
    /* The terms below need a unit axis. The test skips the work when the length is already 1 and
       avoids dividing by zero; a zero axis does not describe a rotation, so callers must pass a
       real direction. */
    if (l != 1.0f && l != 0.0f) { l = 1.0f / l; x *= l; y *= l; z *= l; }
    float s = sinf(angle), c = cosf(angle), t = 1.0f - c;
    /* A positive angle turns x towards y when the axis is z: at a quarter turn m0 is 0 and m1 is
       1. QuaternionToMatrix uses the same sense, so the two can be mixed. */
    r.m0 = x * x * t + c;     r.m1 = y * x * t + z * s; r.m2 = z * x * t - y * s; r.m3 = 0;
    r.m4 = x * y * t - z * s; r.m5 = y * y * t + c;     r.m6 = z * y * t + x * s; r.m7 = 0;
    r.m8 = x * z * t + y * s; r.m9 = y * z * t - x * s; r.m10 = z * z * t + c;    r.m11 = 0;
    r.m12 = 0; r.m13 = 0; r.m14 = 0; r.m15 = 1;
    return r;
}
RMAPI Matrix MatrixTranspose(Matrix m) {
    /* Listing the fields in numeric order fills the row-by-row declaration order, so m.m1 goes
       into m4 and m.m4 into m1. The swap comes entirely from that difference in order. */
    Matrix r = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15};
    return r;
}
RMAPI Matrix MatrixInvert(Matrix m) {
    float a00 = m.m0, a01 = m.m1, a02 = m.m2, a03 = m.m3;
    float a10 = m.m4, a11 = m.m5, a12 = m.m6, a13 = m.m7;
    float a20 = m.m8, a21 = m.m9, a22 = m.m10, a23 = m.m11;
    float a30 = m.m12, a31 = m.m13, a32 = m.m14, a33 = m.m15;
    /* b00 to b05 are the 2x2 determinants taken from m0..m7, and b06 to b11 those from m8..m15.
       They are shared by the determinant and all sixteen results, so a wrong sign or index here
       spreads widely. */
    float b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10, b02 = a00 * a13 - a03 * a10;
    float b03 = a01 * a12 - a02 * a11, b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;
    float b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30, b08 = a20 * a33 - a23 * a30;
    float b09 = a21 * a32 - a22 * a31, b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;
    float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    /* A matrix with zero determinant has no inverse; the zero factor turns the result into an
       all-zero matrix instead of infinities. */
    float inv = det != 0.0f ? 1.0f / det : 0.0f;
    Matrix r;
    r.m0 = (a11 * b11 - a12 * b10 + a13 * b09) * inv;
    r.m1 = (-a01 * b11 + a02 * b10 - a03 * b09) * inv;
    r.m2 = (a31 * b05 - a32 * b04 + a33 * b03) * inv;
    r.m3 = (-a21 * b05 + a22 * b04 - a23 * b03) * inv;
    r.m4 = (-a10 * b11 + a12 * b08 - a13 * b07) * inv;
    r.m5 = (a00 * b11 - a02 * b08 + a03 * b07) * inv;
    r.m6 = (-a30 * b05 + a32 * b02 - a33 * b01) * inv;
    r.m7 = (a20 * b05 - a22 * b02 + a23 * b01) * inv;
    r.m8 = (a10 * b10 - a11 * b08 + a13 * b06) * inv;
    r.m9 = (-a00 * b10 + a01 * b08 - a03 * b06) * inv;
    r.m10 = (a30 * b04 - a31 * b02 + a33 * b00) * inv;
    r.m11 = (-a20 * b04 + a21 * b02 - a23 * b00) * inv;
    r.m12 = (-a10 * b09 + a11 * b07 - a12 * b06) * inv;
    r.m13 = (a00 * b09 - a01 * b07 + a02 * b06) * inv;
    r.m14 = (-a30 * b03 + a31 * b01 - a32 * b00) * inv;
    r.m15 = (a20 * b03 - a21 * b01 + a22 * b00) * inv;
    return r;
}
/* n and f are positive distances in front of a viewer looking down -z. Each pair of opposite
   limits must differ, since their differences are divisors. */
RMAPI Matrix MatrixFrustum(double left, double right, double bottom, double top, double n, double f) {
    Matrix r = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    float rl = (float)(right - left), tb = (float)(top - bottom), fn = (float)(f - n);
    r.m0 = ((float)n * 2.0f) / rl;
    r.m5 = ((float)n * 2.0f) / tb;
    r.m8 = ((float)right + (float)left) / rl;
    r.m9 = ((float)top + (float)bottom) / tb;
    r.m10 = -((float)f + (float)n) / fn;
    /* Makes the output w equal to -z, so the later divide by w shrinks distant points. With n = 1
       and f = 3, m10 is -2 and m14 is -3: z = -1 maps to -1, and z = -3 gives 3 / 3 = 1. m15 must
       stay 0 for this. */
    r.m11 = -1.0f;
    r.m14 = -((float)f * (float)n * 2.0f) / fn;
    return r;
}
/* fovY in radians. */
RMAPI Matrix MatrixPerspective(double fovY, double aspect, double n, double f) {
    /* Half the view height at the near plane. For a 90 degree fovY, n = 1 and aspect 2, top is 1
       and right is 2, giving m0 = 0.5 and m5 = 1. fovY has to stay below pi. */
    double top = n * tan(fovY * 0.5);
    double right = top * aspect;
    return MatrixFrustum(-right, right, -top, top, n, f);
}
/* Maps the box to -1..1 on each axis while w stays 1, so size does not change with distance. With
   left 0 and right 800, m0 is 0.0025 and m12 is -1, so x = 800 lands on 1. Passing bottom greater
   than top flips y. */
RMAPI Matrix MatrixOrtho(double left, double right, double bottom, double top, double n, double f) {
    Matrix r = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    float rl = (float)(right - left), tb = (float)(top - bottom), fn = (float)(f - n);
    r.m0 = 2.0f / rl;
    r.m5 = 2.0f / tb;
    r.m10 = -2.0f / fn;
    r.m12 = -((float)left + (float)right) / rl;
    r.m13 = -((float)top + (float)bottom) / tb;
    r.m14 = -((float)f + (float)n) / fn;
    r.m15 = 1.0f;
    return r;
}
RMAPI Matrix MatrixLookAt(Vector3 eye, Vector3 target, Vector3 up) {
    /* Points from the target back to the eye, so the view looks along -z. eye and target must
       differ, and up must not be parallel to this direction, or the cross product below has no
       length to normalise. */
    Vector3 vz = Vector3Normalize(Vector3Subtract(eye, target));
    Vector3 vx = Vector3Normalize(Vector3CrossProduct(up, vz));
    /* Needs no normalising, because vz and vx are already unit length and perpendicular. */
    Vector3 vy = Vector3CrossProduct(vz, vx);
    Matrix r;
    r.m0 = vx.x; r.m1 = vy.x; r.m2 = vz.x; r.m3 = 0;
    r.m4 = vx.y; r.m5 = vy.y; r.m6 = vz.y; r.m7 = 0;
    r.m8 = vx.z; r.m9 = vy.z; r.m10 = vz.z; r.m11 = 0;
    /* The eye is moved to the origin after rotation, so its position is measured along each new
       axis. With the eye at (0, 0, 5) looking at the origin, m14 is -5 and the origin ends up at z
       = -5. */
    r.m12 = -Vector3DotProduct(vx, eye);
    r.m13 = -Vector3DotProduct(vy, eye);
    r.m14 = -Vector3DotProduct(vz, eye);
    r.m15 = 1;
    return r;
}
/* Wrapping the array in a struct lets it be returned by value, which C does not allow for a bare
   array. */
typedef struct float16 { float v[16]; } float16;
RMAPI float16 MatrixToFloatV(Matrix m) {
    /* Writes m0 to m15 in numeric order, which differs from the order of the fields in memory. The
       translation therefore sits at indices 12 to 14, the column-major layout OpenGL expects. */
    float16 r = {{m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15}};
    return r;
}

/* Quaternion */
RMAPI Quaternion QuaternionIdentity(void) { Quaternion r = {0, 0, 0, 1}; return r; }
RMAPI float QuaternionLength(Quaternion q) { return sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
RMAPI Quaternion QuaternionNormalize(Quaternion q) {
    float l = QuaternionLength(q);
    /* A zero quaternion is divided by 1 and so comes back as zero, not as the identity. */
    if (l == 0.0f) l = 1.0f;
    float il = 1.0f / l;
    Quaternion r = {q.x * il, q.y * il, q.z * il, q.w * il};
    return r;
}
/* As a rotation, the product applies b first and then a, the reverse of the argument order in
   MatrixMultiply. Keep this in mind when moving code between the two. */
RMAPI Quaternion QuaternionMultiply(Quaternion a, Quaternion b) {
    Quaternion r;
    r.x = a.x * b.w + a.w * b.x + a.y * b.z - a.z * b.y;
    r.y = a.y * b.w + a.w * b.y + a.z * b.x - a.x * b.z;
    r.z = a.z * b.w + a.w * b.z + a.x * b.y - a.y * b.x;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    return r;
}
/* Blends the components directly, so the result is generally shorter than unit length. Normalise
   it before using it as a rotation, as QuaternionNlerp does. */
RMAPI Quaternion QuaternionLerp(Quaternion a, Quaternion b, float t) {
    Quaternion r = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
    return r;
}
/* Does not flip signs, so inputs with a negative dot product are blended the long way round.
   QuaternionSlerp flips q2 before it calls this. */
RMAPI Quaternion QuaternionNlerp(Quaternion a, Quaternion b, float t) { return QuaternionNormalize(QuaternionLerp(a, b, t)); }
/* Spherical interpolation along the shorter arc; nearly parallel inputs fall back to a
 * normalised linear interpolation. */
RMAPI Quaternion QuaternionSlerp(Quaternion q1, Quaternion q2, float amount) {
    float cosHalfTheta = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    /* q and -q are the same rotation, so a negative dot product means the other sign of q2 is
       closer. Only the local copy of q2 is changed. */
    if (cosHalfTheta < 0) {
        q2.x = -q2.x; q2.y = -q2.y; q2.z = -q2.z; q2.w = -q2.w;
        cosHalfTheta = -cosHalfTheta;
    }
    /* Rounding can push the dot product of equal quaternions slightly past 1, where acosf would
       return NaN. */
    if (fabsf(cosHalfTheta) >= 1.0f) return q1;
    /* Here the half angle is under about 18 degrees; its sine gets small enough to make the
       divisions below inaccurate, while the plain blend is very close to the arc. */
    if (cosHalfTheta > 0.95f) return QuaternionNlerp(q1, q2, amount);
    float halfTheta = acosf(cosHalfTheta);
    float sinHalfTheta = sqrtf(1.0f - cosHalfTheta * cosHalfTheta);
    Quaternion r;
    if (fabsf(sinHalfTheta) < EPSILON) {
        r.x = q1.x * 0.5f + q2.x * 0.5f; r.y = q1.y * 0.5f + q2.y * 0.5f;
        r.z = q1.z * 0.5f + q2.z * 0.5f; r.w = q1.w * 0.5f + q2.w * 0.5f;
        return r;
    }
    /* The weights are 1 and 0 when amount is 0, and 0 and 1 when it is 1. For a half angle of 60
       degrees and amount 0.5, both are 0.5 / 0.866 = 0.577, which keeps the result at unit length. */
    float ra = sinf((1 - amount) * halfTheta) / sinHalfTheta;
    float rb = sinf(amount * halfTheta) / sinHalfTheta;
    r.x = q1.x * ra + q2.x * rb; r.y = q1.y * ra + q2.y * rb;
    r.z = q1.z * ra + q2.z * rb; r.w = q1.w * ra + q2.w * rb;
    return r;
}
/* angle is in radians and the axis may have any length. A zero axis yields the identity rotation. */
RMAPI Quaternion QuaternionFromAxisAngle(Vector3 axis, float angle) {
    Quaternion r = {0, 0, 0, 1};
    float l = Vector3Length(axis);
    if (l != 0.0f) {
        /* The quaternion acts on both sides of the vector, so it holds half the angle: a quarter
           turn about z is (0, 0, 0.7071, 0.7071). */
        angle *= 0.5f;
        axis = Vector3Normalize(axis);
        float s = sinf(angle), c = cosf(angle);
        r.x = axis.x * s; r.y = axis.y * s; r.z = axis.z * s; r.w = c;
        r = QuaternionNormalize(r);
    }
    return r;
}
/* q must be normalised by the caller, since the diagonal terms assume unit length. The fourth row
   and column keep their identity values, so the result carries no translation. */
RMAPI Matrix QuaternionToMatrix(Quaternion q) {
    Matrix r = MatrixIdentity();
    float a2 = q.x * q.x, b2 = q.y * q.y, c2 = q.z * q.z;
    float ac = q.x * q.z, ab = q.x * q.y, bc = q.y * q.z;
    float ad = q.w * q.x, bd = q.w * q.y, cd = q.w * q.z;
    /* For the quarter turn about z, c2 and cd are both 0.5, giving m0 = 0 and m1 = 1, the same as
       MatrixRotate. */
    r.m0 = 1 - 2 * (b2 + c2); r.m1 = 2 * (ab + cd); r.m2 = 2 * (ac - bd);
    r.m4 = 2 * (ab - cd); r.m5 = 1 - 2 * (a2 + c2); r.m6 = 2 * (bc + ad);
    r.m8 = 2 * (ac + bd); r.m9 = 2 * (bc - ad); r.m10 = 1 - 2 * (a2 + b2);
    return r;
}

#endif /* RAYMATH_H */
