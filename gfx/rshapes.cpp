// rshapes.cpp - 2D shapes through the render batch, and 2D collision tests.
//
// Primitive choices (which the capture tests count): filled rectangles and thick lines are
// quads textured with the shapes texture (4 vertices each); circles, sectors, triangles and
// rounded corners are triangles (3 vertices per segment); thin lines and outlines of circles
// and triangles are lines (2 vertices per segment).
#include "raylib.h"
#include "rlgl.h"
#include "raymath.h"
#include "gfx_internal.h"

#include <cmath>
#include <algorithm>

namespace {

Texture2D texShapes = {0, 1, 1, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
Rectangle texShapesRec = {0, 0, 1, 1};

// Allowed distance between a circle and its polygon, in pixels; sets automatic segment counts.
constexpr float kSmoothCircleErrorRate = 0.5f;

int auto_segments(float radius, float degrees, int minSegments) {
    if (radius <= kSmoothCircleErrorRate) return minSegments;
    float th = std::acos(2 * std::pow(1 - kSmoothCircleErrorRate / radius, 2) - 1);
    int n = (int)(degrees * std::ceil(2 * PI / th) / 360.0f);
    return n < minSegments ? minSegments : n;
}

void shapes_quad_begin(Color c) {
    rlSetTexture(texShapes.id);
    rlBegin(RL_QUADS);
    rlNormal3f(0, 0, 1);
    rlColor4ub(c.r, c.g, c.b, c.a);
}

// One quad corner with the shapes texture coordinate of that corner (u1/v1 pick the far edge).
void shapes_vertex(float x, float y, bool u1, bool v1) {
    float u = (texShapesRec.x + (u1 ? texShapesRec.width : 0)) / texShapes.width;
    float v = (texShapesRec.y + (v1 ? texShapesRec.height : 0)) / texShapes.height;
    rlTexCoord2f(u, v);
    rlVertex2f(x, y);
}

// A quad from its four corners in the order top-left, bottom-left, bottom-right, top-right
// (counter-clockwise on screen), with one colour per corner.
void emit_quad(Vector2 tl, Vector2 bl, Vector2 br, Vector2 tr, Color ctl, Color cbl, Color cbr, Color ctr) {
    shapes_quad_begin(ctl);
    shapes_vertex(tl.x, tl.y, false, false);
    rlColor4ub(cbl.r, cbl.g, cbl.b, cbl.a);
    shapes_vertex(bl.x, bl.y, false, true);
    rlColor4ub(cbr.r, cbr.g, cbr.b, cbr.a);
    shapes_vertex(br.x, br.y, true, true);
    rlColor4ub(ctr.r, ctr.g, ctr.b, ctr.a);
    shapes_vertex(tr.x, tr.y, true, false);
    rlEnd();
    rlSetTexture(0);
}

// A filled fan of triangles: `segments` triangles from center, angles in degrees.
void emit_sector(Vector2 center, float radius, float startAngle, float endAngle, int segments, Color color) {
    float step = (endAngle - startAngle) / (float)segments;
    float angle = startAngle;
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (int i = 0; i < segments; i++) {
        // Screen y grows downwards: (center, later angle, earlier angle) is counter-clockwise
        // on screen for growing angles.
        rlVertex2f(center.x, center.y);
        rlVertex2f(center.x + std::cos(DEG2RAD * (angle + step)) * radius, center.y + std::sin(DEG2RAD * (angle + step)) * radius);
        rlVertex2f(center.x + std::cos(DEG2RAD * angle) * radius, center.y + std::sin(DEG2RAD * angle) * radius);
        angle += step;
    }
    rlEnd();
}

// A band between two radii as one quad per segment.
void emit_ring_quads(Vector2 center, float inner, float outer, float startAngle, float endAngle, int segments, Color color) {
    float step = (endAngle - startAngle) / (float)segments;
    float a = startAngle;
    shapes_quad_begin(color);
    for (int i = 0; i < segments; i++) {
        float c0 = std::cos(DEG2RAD * a), s0 = std::sin(DEG2RAD * a);
        float c1 = std::cos(DEG2RAD * (a + step)), s1 = std::sin(DEG2RAD * (a + step));
        // inner edge first: counter-clockwise on screen for growing angles
        shapes_vertex(center.x + c0 * inner, center.y + s0 * inner, false, false);
        shapes_vertex(center.x + c1 * inner, center.y + s1 * inner, false, true);
        shapes_vertex(center.x + c1 * outer, center.y + s1 * outer, true, true);
        shapes_vertex(center.x + c0 * outer, center.y + s0 * outer, true, false);
        a += step;
    }
    rlEnd();
    rlSetTexture(0);
}

}  // namespace

void gfx_shapes_reset(void) {
    texShapes = {rlGetTextureIdDefault(), 1, 1, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    texShapesRec = {0, 0, 1, 1};
}

// Shapes drawn as quads sample this texture rectangle (default: the white 1x1 texture), so
// shapes and text can share one atlas and one draw call.
void SetShapesTexture(Texture2D texture, Rectangle source) {
    if (texture.id == 0 || source.width == 0 || source.height == 0) {
        gfx_shapes_reset();
        return;
    }
    texShapes = texture;
    texShapesRec = source;
}
Texture2D GetShapesTexture(void) { return texShapes; }
Rectangle GetShapesTextureRectangle(void) { return texShapesRec; }

void DrawPixel(int posX, int posY, Color color) {
    float x = (float)posX, y = (float)posY;
    emit_quad({x, y}, {x, y + 1}, {x + 1, y + 1}, {x + 1, y}, color, color, color, color);
}

// A one-pixel line through pixel centres.
void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex2f((float)startPosX + 0.5f, (float)startPosY + 0.5f);
    rlVertex2f((float)endPosX + 0.5f, (float)endPosY + 0.5f);
    rlEnd();
}

void DrawLineV(Vector2 startPos, Vector2 endPos, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex2f(startPos.x, startPos.y);
    rlVertex2f(endPos.x, endPos.y);
    rlEnd();
}

// A line of the given thickness as one quad centred on the segment.
void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color) {
    Vector2 d = {endPos.x - startPos.x, endPos.y - startPos.y};
    float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len <= 0 || thick <= 0) return;
    float s = thick / (2 * len);
    Vector2 r = {-d.y * s, d.x * s};
    Vector2 a = {startPos.x - r.x, startPos.y - r.y}, b = {startPos.x + r.x, startPos.y + r.y};
    Vector2 c = {endPos.x + r.x, endPos.y + r.y}, e = {endPos.x - r.x, endPos.y - r.y};
    emit_quad(a, b, c, e, color, color, color, color);
}

void DrawCircle(int centerX, int centerY, float radius, Color color) {
    DrawCircleV({(float)centerX, (float)centerY}, radius, color);
}

void DrawCircleV(Vector2 center, float radius, Color color) { DrawCircleSector(center, radius, 0, 360, 36, color); }

// A filled sector; segments below 4 are chosen from the radius.
void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments, Color color) {
    if (radius <= 0) radius = 0.1f;
    if (endAngle < startAngle) std::swap(startAngle, endAngle);
    if (segments < 4) segments = auto_segments(radius, endAngle - startAngle, 4);
    emit_sector(center, radius, startAngle, endAngle, segments, color);
}

// A band between innerRadius and outerRadius from startAngle to endAngle degrees (0 along +x,
// growing clockwise on screen). Swapped radii or angles are put in order; an empty sweep draws
// nothing; an inner radius of 0 or less draws the filled sector; segments below 4 (or above
// 4096) are chosen from the outer radius.
void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle, float endAngle, int segments,
              Color color) {
    if (startAngle == endAngle) return;
    if (!std::isfinite(innerRadius) || !std::isfinite(outerRadius) || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle))
        return;
    if (outerRadius < innerRadius) std::swap(innerRadius, outerRadius);
    if (outerRadius <= 0) outerRadius = 0.1f;
    if (endAngle < startAngle) std::swap(startAngle, endAngle);
    if (segments < 4 || segments > 4096) {
        // Chosen per full turn at most, so a huge radius or sweep cannot ask for endless quads.
        float sweep = std::min(endAngle - startAngle, 360.0f);
        segments = std::min(auto_segments(std::min(outerRadius, 1e5f), sweep, 4), 4096);
    }
    if (innerRadius <= 0) {
        emit_sector(center, outerRadius, startAngle, endAngle, segments, color);
        return;
    }
    emit_ring_quads(center, innerRadius, outerRadius, startAngle, endAngle, segments, color);
}

void DrawCircleLines(int centerX, int centerY, float radius, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (int i = 0; i < 360; i += 10) {
        rlVertex2f(centerX + std::cos(DEG2RAD * i) * radius, centerY + std::sin(DEG2RAD * i) * radius);
        rlVertex2f(centerX + std::cos(DEG2RAD * (i + 10)) * radius, centerY + std::sin(DEG2RAD * (i + 10)) * radius);
    }
    rlEnd();
}

void DrawRectangle(int posX, int posY, int width, int height, Color color) {
    DrawRectangleRec({(float)posX, (float)posY, (float)width, (float)height}, color);
}
void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
    DrawRectangleRec({position.x, position.y, size.x, size.y}, color);
}
void DrawRectangleRec(Rectangle rec, Color color) { DrawRectanglePro(rec, {0, 0}, 0, color); }

// A rectangle rotated by rotation degrees around origin (relative to rec's corner).
void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color) {
    Vector2 tl, tr, bl, br;
    if (rotation == 0.0f) {
        float x = rec.x - origin.x, y = rec.y - origin.y;
        tl = {x, y};
        tr = {x + rec.width, y};
        bl = {x, y + rec.height};
        br = {x + rec.width, y + rec.height};
    } else {
        float s = std::sin(rotation * DEG2RAD), c = std::cos(rotation * DEG2RAD);
        float x = rec.x, y = rec.y, dx = -origin.x, dy = -origin.y;
        tl = {x + dx * c - dy * s, y + dx * s + dy * c};
        tr = {x + (dx + rec.width) * c - dy * s, y + (dx + rec.width) * s + dy * c};
        bl = {x + dx * c - (dy + rec.height) * s, y + dx * s + (dy + rec.height) * c};
        br = {x + (dx + rec.width) * c - (dy + rec.height) * s, y + (dx + rec.width) * s + (dy + rec.height) * c};
    }
    emit_quad(tl, bl, br, tr, color, color, color, color);
}

void DrawRectangleGradientV(int posX, int posY, int width, int height, Color top, Color bottom) {
    DrawRectangleGradientEx({(float)posX, (float)posY, (float)width, (float)height}, top, bottom, top, bottom);
}
void DrawRectangleGradientH(int posX, int posY, int width, int height, Color left, Color right) {
    DrawRectangleGradientEx({(float)posX, (float)posY, (float)width, (float)height}, left, left, right, right);
}
void DrawRectangleGradientEx(Rectangle rec, Color topLeft, Color bottomLeft, Color topRight, Color bottomRight) {
    emit_quad({rec.x, rec.y}, {rec.x, rec.y + rec.height}, {rec.x + rec.width, rec.y + rec.height}, {rec.x + rec.width, rec.y},
              topLeft, bottomLeft, bottomRight, topRight);
}

void DrawRectangleLines(int posX, int posY, int width, int height, Color color) {
    DrawRectangleLinesEx({(float)posX, (float)posY, (float)width, (float)height}, 1.0f, color);
}

// The outline inside rec, lineThick wide: four quads (top, bottom, left, right).
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color) {
    if (lineThick > rec.width / 2 || lineThick > rec.height / 2) {
        lineThick = std::fmin(rec.width, rec.height) / 2;
        if (lineThick <= 0) return;
    }
    DrawRectangleRec({rec.x, rec.y, rec.width, lineThick}, color);
    DrawRectangleRec({rec.x, rec.y + rec.height - lineThick, rec.width, lineThick}, color);
    DrawRectangleRec({rec.x, rec.y + lineThick, lineThick, rec.height - 2 * lineThick}, color);
    DrawRectangleRec({rec.x + rec.width - lineThick, rec.y + lineThick, lineThick, rec.height - 2 * lineThick}, color);
}

namespace {
// Corner radius of a rounded rectangle: roundness (0..1) of half the shorter side.
float rounded_radius(Rectangle rec, float roundness) {
    if (roundness > 1) roundness = 1;
    return (rec.width > rec.height ? rec.height : rec.width) * roundness / 2;
}
}  // namespace

// Four corner fans (triangles) and three quads for the body.
void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color) {
    if (roundness <= 0 || rec.width < 1 || rec.height < 1) {
        DrawRectangleRec(rec, color);
        return;
    }
    float r = rounded_radius(rec, roundness);
    if (r <= 0) {
        DrawRectangleRec(rec, color);
        return;
    }
    if (segments < 4) segments = auto_segments(r, 90, 4);
    float x0 = rec.x + r, x1 = rec.x + rec.width - r, y0 = rec.y + r, y1 = rec.y + rec.height - r;
    emit_sector({x0, y0}, r, 180, 270, segments, color);
    emit_sector({x1, y0}, r, 270, 360, segments, color);
    emit_sector({x1, y1}, r, 0, 90, segments, color);
    emit_sector({x0, y1}, r, 90, 180, segments, color);
    DrawRectangleRec({x0, rec.y, x1 - x0, rec.height}, color);
    DrawRectangleRec({rec.x, y0, r, y1 - y0}, color);
    DrawRectangleRec({x1, y0, r, y1 - y0}, color);
}

// The outline lies outside rec, lineThick wide: corner bands and four side quads.
void DrawRectangleRoundedLinesEx(Rectangle rec, float roundness, int segments, float lineThick, Color color) {
    if (lineThick <= 0) return;
    if (roundness <= 0) {
        DrawRectangleLinesEx({rec.x - lineThick, rec.y - lineThick, rec.width + 2 * lineThick, rec.height + 2 * lineThick},
                             lineThick, color);
        return;
    }
    float r = rounded_radius(rec, roundness);
    if (segments < 4) segments = auto_segments(r + lineThick, 90, 4);
    float x0 = rec.x + r, x1 = rec.x + rec.width - r, y0 = rec.y + r, y1 = rec.y + rec.height - r;
    float outer = r + lineThick;
    emit_ring_quads({x0, y0}, r, outer, 180, 270, segments, color);
    emit_ring_quads({x1, y0}, r, outer, 270, 360, segments, color);
    emit_ring_quads({x1, y1}, r, outer, 0, 90, segments, color);
    emit_ring_quads({x0, y1}, r, outer, 90, 180, segments, color);
    DrawRectangleRec({x0, rec.y - lineThick, x1 - x0, lineThick}, color);
    DrawRectangleRec({x0, rec.y + rec.height, x1 - x0, lineThick}, color);
    DrawRectangleRec({rec.x - lineThick, y0, lineThick, y1 - y0}, color);
    DrawRectangleRec({rec.x + rec.width, y0, lineThick, y1 - y0}, color);
}

// Vertices in counter-clockwise order (as seen on screen) face the viewer.
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex2f(v1.x, v1.y);
    rlVertex2f(v2.x, v2.y);
    rlVertex2f(v3.x, v3.y);
    rlEnd();
}

void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex2f(v1.x, v1.y); rlVertex2f(v2.x, v2.y);
    rlVertex2f(v2.x, v2.y); rlVertex2f(v3.x, v3.y);
    rlVertex2f(v3.x, v3.y); rlVertex2f(v1.x, v1.y);
    rlEnd();
}

//----------------------------------------------------------------------------------------------
// Collision

bool CheckCollisionRecs(Rectangle a, Rectangle b) {
    return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

// The rectangle contains its left and top edges, not its right and bottom ones.
bool CheckCollisionPointRec(Vector2 p, Rectangle r) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool CheckCollisionPointCircle(Vector2 p, Vector2 c, float radius) {
    float dx = p.x - c.x, dy = p.y - c.y;
    return dx * dx + dy * dy <= radius * radius;
}

Rectangle GetCollisionRec(Rectangle a, Rectangle b) {
    Rectangle r = {0, 0, 0, 0};
    float left = std::fmax(a.x, b.x), right = std::fmin(a.x + a.width, b.x + b.width);
    float top = std::fmax(a.y, b.y), bottom = std::fmin(a.y + a.height, b.y + b.height);
    if (left < right && top < bottom) r = {left, top, right - left, bottom - top};
    return r;
}
