// test_gui_screens.cpp - ScreenGuis and SurfaceGuis in a started engine on the capture backend:
// the DisplayOrder layers, the top inset, disabled containers, canvas sizes (with huge and
// non-finite numbers from a script), slots kept, reused and released with their textures, the
// face frames, and the surface quads drawn in the world (lift, brightness, depth, culling,
// orientation). Expected values are worked out by hand beside each case.
#include "hosts_fixture.h"

#include "drawcapture.h"
#include "rlgl.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Screens = GuiHosts;

const Rectangle kScreen = {0, 0, 800, 600};

TEST_F(Screens, DisplayOrderDecidesTheLayerWhateverTheChildOrder) {
  Instance *first = make("ScreenGui"), *second = make("ScreenGui");
  present_set_num(first, "DisplayOrder", 5);
  present_set_num(second, "DisplayOrder", 0);
  Instance *a = filler(first), *b = filler(second);
  gui_layout_screen(root, kScreen);
  const GuiNode *na = node_of(a), *nb = node_of(b);
  ASSERT_TRUE(na && nb);
  EXPECT_EQ(na->layer, 1005);
  EXPECT_EQ(nb->layer, 1000);
  // The one with DisplayOrder 0 is laid out (and so drawn) first: below the other.
  int n = build_draw_list(0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(g_gui.drawList[0].node->instance, b);
  EXPECT_EQ(g_gui.drawList[1].node->instance, a);
}

TEST_F(Screens, TopInsetIgnoreGuiInsetAndDisabledScreens) {
  // Rows: inset, IgnoreGuiInset, Enabled -> the ScreenGui's AbsoluteSize and its child's y.
  struct Row {
    int inset, ignore, enabled;
    double abs_w, abs_h, child_y; // child_y < 0: no node
  } rows[] = {
      {0, 0, 1, 800, 600, 0},
      {36, 0, 1, 800, 564, 36}, // 36 pixels lower and shorter
      {36, 1, 1, 800, 600, 0},  // the whole rectangle
      {36, 0, 0, 7, 9, -1},     // disabled: nothing laid out, the old AbsoluteSize kept
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "inset " << r.inset << " ignore " << r.ignore << " enabled " << r.enabled);
    gui_begin();
    g_top_inset = r.inset;
    Instance *sg = make("ScreenGui");
    present_set_num(sg, "IgnoreGuiInset", r.ignore);
    present_set_num(sg, "Enabled", r.enabled);
    set2(sg, "AbsoluteSize", 7, 9);
    Instance *f = filler(sg);
    gui_layout_screen(root, kScreen);
    EXPECT_DOUBLE_EQ(slot(sg, "AbsoluteSize")->v[0], r.abs_w);
    EXPECT_DOUBLE_EQ(slot(sg, "AbsoluteSize")->v[1], r.abs_h);
    const GuiNode *n = node_of(f);
    if (r.child_y < 0) {
      EXPECT_EQ(n, nullptr);
    } else {
      ASSERT_NE(n, nullptr);
      EXPECT_FLOAT_EQ(n->rect.y, (float)r.child_y);
      EXPECT_FLOAT_EQ(n->rect.height, (float)r.abs_h);
      EXPECT_TRUE(n->clip_on);
      EXPECT_FLOAT_EQ(n->clip.y, (float)r.child_y);
    }
    inst_destroy(engine_state(), sg);
  }
}

TEST_F(Screens, OnlyScreenGuisAndAtMost128AndSaturatedOrders) {
  // A Frame directly in the container is no ScreenGui; the 129th ScreenGui is ignored; a
  // DisplayOrder of 1e300 or NaN saturates (NaN counts as 0) instead of wrapping the layer.
  Instance *stray = make("Frame");
  std::vector<Instance *> kids;
  for (int i = 0; i < 129; i++) kids.push_back(filler(make("ScreenGui")));
  present_set_num(kids[0]->parent, "DisplayOrder", 1e300);
  present_set_num(kids[1]->parent, "DisplayOrder", kNaN);
  present_set_num(kids[2]->parent, "DisplayOrder", -1e300);
  gui_layout_screen(root, kScreen);
  EXPECT_EQ(node_of(stray), nullptr);
  EXPECT_EQ(g_gui.nnodes, 128);
  EXPECT_EQ(node_of(kids[128]), nullptr);
  EXPECT_EQ(node_of(kids[0])->layer, INT32_MAX);
  EXPECT_EQ(node_of(kids[1])->layer, 1000);
  EXPECT_EQ(node_of(kids[2])->layer, INT32_MIN + 1000);
  gui_layout_screen(nullptr, kScreen); // nothing for no container
  EXPECT_EQ(g_gui.nnodes, 128);
}

TEST(GuiCanvasSize, SidesSaturateAndKeepTheAspect) {
  // Rows: the wanted width and height (face size x PixelsPerStud, or CanvasSize) -> the canvas.
  struct Row {
    double w, h;
    int cw, ch;
  } rows[] = {
      {200, 100, 200, 100},
      {5000, 50, 2048, 20},     // 50 x 2048 / 5000 = 20.48, whole pixels
      {50, 5000, 20, 2048},
      {1, 1, 4, 4},             // at least 4 a side
      {199.9, 100.7, 199, 100}, // truncated
      {4e7, 2e7, 2048, 1024},   // 2e7 x 2048 does not fit an i32: the scaling is in double
      {4e30, 2e30, 2048, 1024},
      {1e30, 1, 2048, 4},       // the short side scales to 0 and is kept at 4
      {kInf, 100, 2048, 4},
      {kInf, kInf, 2048, 2048},
      {kNaN, 100, 4, 100},      // NaN counts as 0
      {kNaN, kNaN, 4, 4},
      {-1e30, -5, 4, 4},
      {3000, 3000, 2048, 2048},
  };
  for (const Row &r : rows) {
    int32_t cw = -1, ch = -1;
    gui_canvas_size(r.w, r.h, &cw, &ch);
    EXPECT_EQ(cw, r.cw) << r.w << " x " << r.h;
    EXPECT_EQ(ch, r.ch) << r.w << " x " << r.h;
  }
}

using Surfaces = GuiHosts;

// The slot of a SurfaceGui this frame, or null.
const GuiSurface *surf_of(const Instance *gui) {
  for (int i = 0; i < g_gui.nsurfs; i++)
    if (g_gui.surfs[i].used && g_gui.surfs[i].gui == gui) return &g_gui.surfs[i];
  return nullptr;
}

TEST_F(Surfaces, CanvasSizesFromTheFaceOrTheCanvasSize) {
  // Rows: part size, SizingMode (1 PixelsPerStud, 0 FixedSize), PixelsPerStud, CanvasSize, Face
  // -> the canvas.
  struct Row {
    float sx, sy, sz;
    int mode;
    double pps, cx, cy;
    int face, w, h;
  } rows[] = {
      {4, 2, 1, 1, 50, 800, 600, 5, 200, 100},   // Front: 4 x 2 studs at 50 a stud
      {100, 1, 1, 1, 50, 800, 600, 5, 2048, 20}, // 5000 x 50 scaled down
      {4, 2, 1, 0, 50, 1, 1, 5, 4, 4},           // FixedSize (1, 1): at least 4
      {4, 2, 1, 0, 50, 300, 120, 5, 300, 120},   // FixedSize takes CanvasSize
      {4, 2, 3, 1, 10, 1, 1, 0, 30, 20},         // Right: z by y; CanvasSize plays no part
      {4, 2, 3, 1, 10, 1, 1, 1, 40, 30},         // Top: x by z
      {4, 2, 1, 1, 1e7, 0, 0, 5, 2048, 1024},    // 4e7 x 2e7: no integer overflow
      {4, 2, 1, 1, kNaN, 0, 0, 5, 4, 4},
      {4, 2, 1, 1, 1e300, 0, 0, 5, 2048, 1024},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "part " << r.sx << "x" << r.sy << "x" << r.sz << " pps " << r.pps);
    gui_begin();
    Instance *p = part(nullptr, 0, 0, 0, r.sx, r.sy, r.sz);
    Instance *sg = make("SurfaceGui", p);
    present_set_num(sg, "SizingMode", r.mode);
    present_set_num(sg, "PixelsPerStud", r.pps);
    set2(sg, "CanvasSize", r.cx, r.cy);
    present_set_num(sg, "Face", r.face);
    Instance *f = filler(sg);
    gui_render_surfaces(1);
    ASSERT_NE(surf_of(sg), nullptr);
    const GuiSurface &s = *surf_of(sg);
    EXPECT_EQ(s.serial, sg->serial);
    EXPECT_EQ(s.width, r.w);
    EXPECT_EQ(s.height, r.h);
    EXPECT_EQ(s.target.texture.width, r.w);
    EXPECT_EQ(s.target.texture.height, r.h);
    // Laid out on the slot's canvas (index + 1), layer 0, over the whole canvas.
    const GuiNode *n = node_of(f);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->canvas, (int)(&s - g_gui.surfs) + 1);
    EXPECT_EQ(n->layer, 0);
    EXPECT_FLOAT_EQ(n->rect.width, (float)r.w);
    EXPECT_FLOAT_EQ(n->rect.height, (float)r.h);
    EXPECT_EQ(g_gui.curCanvas, 0);
    inst_destroy(engine_state(), p);
  }
}

TEST_F(Surfaces, WhatGetsNoSurface) {
  // A SurfaceGui in a Model without Adornee, one whose Adornee is an Attachment, a disabled one;
  // then one with an Adornee part elsewhere, which is rendered.
  Instance *model = make("Model");
  part(model, 0, 0, 0, 4, 4, 4);
  make("SurfaceGui", model);
  Instance *p = part(nullptr, 0, 0, 0, 4, 4, 4);
  Instance *att = make("Attachment", p);
  set_ref(make("SurfaceGui", root), "Adornee", att);
  Instance *off = make("SurfaceGui", p);
  present_set_num(off, "Enabled", 0);
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.nsurfs, 0);
  Instance *far = make("SurfaceGui");
  set_ref(far, "Adornee", p);
  gui_begin();
  gui_render_surfaces(1);
  ASSERT_EQ(g_gui.nsurfs, 1);
  EXPECT_EQ(g_gui.surfs[0].part, p);
  EXPECT_EQ(g_gui.surfs[0].gui, far);
}

TEST_F(Surfaces, SlotsAreKeptReusedAndReleasedWithTheirTextures) {
  Instance *p = part(nullptr, 0, 0, 0, 4, 2, 1);
  Instance *a = make("SurfaceGui", p), *b = make("SurfaceGui", p);
  gui_render_surfaces(1);
  ASSERT_EQ(g_gui.nsurfs, 2);
  unsigned ta = g_gui.surfs[0].target.id, tb = g_gui.surfs[1].target.id;
  EXPECT_TRUE(gfx_capture_texture_alive(g_gui.surfs[0].target.texture.id));
  // Next frame, same size: the same slots and textures.
  gui_begin();
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.surfs[0].target.id, ta);
  EXPECT_EQ(g_gui.surfs[1].target.id, tb);
  // A new size makes a new texture; the old one is gone.
  unsigned old_tex = g_gui.surfs[0].target.texture.id;
  present_set_num(a, "PixelsPerStud", 10);
  gui_begin();
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.surfs[0].width, 40);
  EXPECT_FALSE(gfx_capture_texture_alive(old_tex));
  // The first one vanishes: its slot is released at the end of the frame (count stays 2) ...
  unsigned gone_tex = g_gui.surfs[0].target.texture.id;
  inst_destroy(engine_state(), a);
  gui_begin();
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.nsurfs, 2);
  EXPECT_EQ(g_gui.surfs[0].serial, 0);
  EXPECT_EQ(g_gui.surfs[0].target.id, 0u);
  EXPECT_FALSE(gfx_capture_texture_alive(gone_tex));
  EXPECT_EQ(g_gui.surfs[1].serial, b->serial);
  // ... and a new SurfaceGui takes it.
  Instance *c = make("SurfaceGui", p);
  gui_begin();
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.nsurfs, 2);
  EXPECT_EQ(g_gui.surfs[0].serial, c->serial);
  // Shutdown unloads everything and forgets the pointer state.
  unsigned tex = g_gui.surfs[0].target.texture.id;
  g_gui.hoverSerial = g_gui.pressSerial = g_gui.press2Serial = 7;
  gui_shutdown();
  EXPECT_EQ(g_gui.nsurfs, 0);
  EXPECT_FALSE(gfx_capture_texture_alive(tex));
  EXPECT_EQ(g_gui.hoverSerial + g_gui.pressSerial + g_gui.press2Serial, 0);
}

TEST_F(Surfaces, AtMost32FromWorldThenScreensOrPlayerGui) {
  // 30 under World, 3 under Screens (studio) and 3 under the PlayerGui (engine program): the
  // studio renders 30 + the first 2 of Screens, the engine program 30 + the first 2 of PlayerGui.
  Instance *p = part(nullptr, 0, 0, 0, 4, 2, 1);
  for (int i = 0; i < 30; i++) make("SurfaceGui", p);
  Instance *screens = engine_service("Screens"), *pgui = engine_player_gui();
  ASSERT_TRUE(screens && pgui);
  Instance *in_screens[3], *in_pgui[3];
  for (int i = 0; i < 3; i++) {
    in_screens[i] = present_make("SurfaceGui", nullptr, screens);
    set_ref(in_screens[i], "Adornee", p);
    in_pgui[i] = present_make("SurfaceGui", nullptr, pgui);
    set_ref(in_pgui[i], "Adornee", p);
  }
  auto rendered = [](const Instance *g) { return surf_of(g) != nullptr; };
  gui_render_surfaces(1);
  EXPECT_EQ(g_gui.nsurfs, 32);
  EXPECT_TRUE(rendered(in_screens[1]));
  EXPECT_FALSE(rendered(in_screens[2]));
  EXPECT_FALSE(rendered(in_pgui[0]));
  // The Screens ones keep their slots to the end of the first engine-program frame, so the
  // PlayerGui ones get them a frame later.
  gui_begin();
  gui_render_surfaces(0);
  EXPECT_FALSE(rendered(in_pgui[0]));
  gui_begin();
  gui_render_surfaces(0);
  EXPECT_TRUE(rendered(in_pgui[1]));
  EXPECT_FALSE(rendered(in_pgui[2]));
  EXPECT_FALSE(rendered(in_screens[0]));
  for (int i = 0; i < 3; i++) {
    inst_destroy(engine_state(), in_screens[i]);
    inst_destroy(engine_state(), in_pgui[i]);
  }
}

TEST_F(Surfaces, RenderingSuspendsTheInterfaceScaleAndClearsTheTexture) {
  Instance *p = part(nullptr, 0, 0, 0, 4, 2, 1);
  Instance *sg = make("SurfaceGui", p);
  filler(sg);
  g_ui_scale = 1.5f;
  g_ui_scaling = 1;
  std::vector<GfxDrawCall> draws = capture_draws([] { gui_render_surfaces(1); });
  EXPECT_EQ(g_ui_scaling, 1);
  EXPECT_EQ(g_ui_saved, 0);
  g_ui_scale = 1.0f;
  g_ui_scaling = 0;
  // The Frame is drawn into the surface's framebuffer, not the screen.
  ASSERT_FALSE(draws.empty());
  for (const GfxDrawCall &d : draws) EXPECT_NE(d.framebuffer, 0u);
  EXPECT_GE(gfx_capture().clears, 1);
}

TEST(FaceFrame, EveryFaceOfATurnedPart) {
  // Rows: face -> centre, u, v, width, height of a 4 x 2 x 6 part at (10, 0, 0), unrotated.
  Instance p{};
  p.is_part = 1;
  p.position[0] = 10;
  p.size[0] = 4, p.size[1] = 2, p.size[2] = 6;
  struct Row {
    int face;
    Vector3 c, u, v;
    float w, h;
  } rows[] = {
      {0, {12, 0, 0}, {0, 0, -1}, {0, -1, 0}, 6, 2},
      {1, {10, 1, 0}, {1, 0, 0}, {0, 0, 1}, 4, 6},
      {2, {10, 0, 3}, {1, 0, 0}, {0, -1, 0}, 4, 2},
      {3, {8, 0, 0}, {0, 0, 1}, {0, -1, 0}, 6, 2},
      {4, {10, -1, 0}, {1, 0, 0}, {0, 0, -1}, 4, 6},
      {5, {10, 0, -3}, {-1, 0, 0}, {0, -1, 0}, 4, 2},
      {99, {10, 0, -3}, {-1, 0, 0}, {0, -1, 0}, 4, 2}, // any other value is Front
  };
  for (const Row &r : rows) {
    Vector3 c, u, v;
    float w, h;
    face_frame(&p, r.face, &c, &u, &v, &w, &h);
    SCOPED_TRACE(r.face);
    const Vector3 got[3] = {c, u, v}, want[3] = {r.c, r.u, r.v};
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(got[k].x, want[k].x, 1e-5);
      EXPECT_NEAR(got[k].y, want[k].y, 1e-5);
      EXPECT_NEAR(got[k].z, want[k].z, 1e-5);
    }
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
    // u x v points into the part on every face.
    Vector3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    EXPECT_LT((c.x - 10) * n.x + c.y * n.y + c.z * n.z, 0);
  }
  // Turned 90 degrees about Y, the Front face (local -z) faces world -x: R (0, 0, -1) = (-1, 0, 0).
  p.orientation[1] = 90;
  Vector3 c, u, v;
  float w, h;
  face_frame(&p, 5, &c, &u, &v, &w, &h);
  EXPECT_NEAR(c.x, 7, 1e-5);
  EXPECT_NEAR(c.z, 0, 1e-5);
  EXPECT_NEAR(u.z, 1, 1e-5); // local -x turns to world +z
}

TEST_F(Surfaces, QuadsInTheWorld) {
  // A 4 x 2 x 1 part at the origin; its Front face is at z = -0.5, facing -z. Rows: Brightness,
  // AlwaysOnTop -> the grey level and the depth test of the quad.
  struct Row {
    double brightness;
    int on_top;
    int grey;
  } rows[] = {
      {1, 0, 255}, {0.5, 0, 127}, // 0.5 x 255 = 127.5, truncated
      {0, 0, 255},                // 0 draws at full brightness
      {2, 1, 255}, {kNaN, 0, 255}, {-1, 0, 255},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "brightness " << r.brightness << " on top " << r.on_top);
    gui_begin();
    Instance *p = part(nullptr, 0, 0, 0, 4, 2, 1);
    Instance *sg = make("SurfaceGui", p);
    present_set_num(sg, "Brightness", r.brightness);
    present_set_num(sg, "AlwaysOnTop", r.on_top);
    gui_render_surfaces(1);
    rlEnableDepthTest();
    rlEnableBackfaceCulling();
    std::vector<GfxDrawCall> draws = capture_draws([] { gui_draw_surfaces_3d(); });
    ASSERT_EQ(draws.size(), 1u);
    const GfxDrawCall &d = draws[0];
    EXPECT_EQ(d.mode, RL_QUADS);
    EXPECT_EQ(d.vertexCount, 4);
    EXPECT_EQ(d.textureId, surf_of(sg)->target.texture.id);
    EXPECT_EQ(d.depthTest, !r.on_top);
    EXPECT_FALSE(d.cullFace);
    ASSERT_EQ(d.colors.size(), 4u);
    EXPECT_EQ(d.colors[0].r, r.grey);
    EXPECT_EQ(d.colors[0].a, 255);
    // The corners in order, lifted 0.02 out of the face: the canvas's top-left corner (texture
    // coordinate (0, 1), the render texture being upside down) on the viewer's left, towards +x,
    // for a viewer in front of the face (at -z) looking at it.
    const float want[4][5] = {{2, 1, 0, 1}, {2, -1, 0, 0}, {-2, -1, 1, 0}, {-2, 1, 1, 1}};
    ASSERT_EQ(d.positions.size(), 4u);
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(d.positions[i].x, want[i][0], 1e-5);
      EXPECT_NEAR(d.positions[i].y, want[i][1], 1e-5);
      EXPECT_NEAR(d.positions[i].z, -0.52f, 1e-5);
      EXPECT_EQ(d.texcoords[i].x, want[i][2]);
      EXPECT_EQ(d.texcoords[i].y, want[i][3]);
    }
    // Culling and depth testing are on again afterwards.
    std::vector<GfxDrawCall> after = capture_draws([] { DrawCube({0, 0, 0}, 1, 1, 1, WHITE); });
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after[0].depthTest);
    EXPECT_TRUE(after[0].cullFace);
    inst_destroy(engine_state(), p);
  }
}

TEST_F(Surfaces, ADestroyedPartIsNotDrawnAndKeepsItsMemory) {
  // The part goes away between rendering and drawing (as a change handler could do it), with a
  // full collection: the slot's pointers stay held, the quad is skipped.
  Instance *p = part(nullptr, 0, 0, 0, 4, 2, 1);
  make("SurfaceGui", p);
  gui_render_surfaces(1);
  inst_destroy(engine_state(), p);
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  std::vector<GfxDrawCall> draws = capture_draws([] { gui_draw_surfaces_3d(); });
  EXPECT_TRUE(draws.empty());
}

} // namespace

namespace {

// Change handlers run during layout (outside the studio) and may destroy what the containers
// still hold, with a full collection right away: the rest of the frame must find destroyed
// records, never freed memory (the sanitizer build checks). The handler looks everything up by
// name, so nothing but the GUI's holds keeps the destroyed objects alive.
TEST_F(Surfaces, HandlersThatDestroyContainersMidFrame) {
  ASSERT_EQ(run("local f = Instance.new('Folder'); f.Name = 'Doomed'; f.Parent = world\n"
                "for i = 1, 2 do\n"
                "  local p = Instance.new('Part'); p.Name = 'P' .. i; p.Size = Vector3.new(4, 2, 1); p.Parent = f\n"
                "  local s = Instance.new('SurfaceGui'); s.Parent = p\n"
                "  local fr = Instance.new('Frame'); fr.Name = 'F'; fr.Size = UDim2.new(1, 0, 1, 0); fr.Parent = s\n"
                "end\n"
                "f.P1.SurfaceGui.F:GetPropertyChangedSignal('AbsoluteSize'):Connect(function()\n"
                "  local d = world:FindFirstChild('Doomed')\n"
                "  if d then d:Destroy() end\n"
                "  collectgarbage('collect') collectgarbage('collect')\n"
                "end)\n"
                "local sg = Instance.new('ScreenGui'); sg.Name = 'A'; sg.Parent = game:GetService('Screens')\n"
                "local sg2 = Instance.new('ScreenGui'); sg2.Name = 'B'; sg2.DisplayOrder = 1\n"
                "sg2.Parent = game:GetService('Screens')\n"
                "local fr = Instance.new('Frame'); fr.Size = UDim2.new(0, 10, 0, 10); fr.Parent = sg2\n"
                "local fa = Instance.new('Frame'); fa.Size = UDim2.new(0, 10, 0, 10); fa.Parent = sg\n"
                "fa:GetPropertyChangedSignal('AbsoluteSize'):Connect(function()\n"
                "  game:GetService('Screens').B:Destroy()\n"
                "  collectgarbage('collect') collectgarbage('collect')\n"
                "end)\n"),
            "");
  gui_render_surfaces(0);
  EXPECT_EQ(world_child("Doomed"), nullptr);
  // Both parts are destroyed: no quad is drawn on either.
  EXPECT_TRUE(capture_draws([] { gui_draw_surfaces_3d(); }).empty());
  gui_layout_screen(engine_service("Screens"), kScreen);
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  // The next frame lets go of the holds; the slots are released.
  gui_begin();
  gui_render_surfaces(0);
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  for (int i = 0; i < g_gui.nsurfs; i++) EXPECT_EQ(g_gui.surfs[i].serial, 0);
  EXPECT_EQ(run("local s = game:GetService('Screens'); s.A:Destroy()"), "");
}

} // namespace
