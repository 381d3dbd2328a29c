// gui.h - The game GUI: interfaces that scripts build, laid out into a flat node list every
// frame, drawn with the box shader, with text styling and rich text, and the screen, surface,
// viewport and billboard containers that drive them.
//
// Contents: the shared state (GuiState g_gui, the interface-scale globals); text styling
// (TextStyle, text_style, text_box); layout (GuiNode, layout_children and its helpers); drawing
// (gui_init, gui_draw, the draw list, draw_node, draw_rect_shader, node_contains, c3); the
// containers (gui_begin, gui_layout_screen, gui_render_surfaces, gui_draw_surfaces_3d,
// gui_layout_billboards, gui_shutdown, face_frame, the viewport pictures).
//
// A frame calls, in this order: gui_begin; gui_render_surfaces before the 3D world is drawn;
// gui_draw_surfaces_3d inside the world's 3D mode; then, over the finished 3D picture,
// gui_layout_billboards and gui_layout_screen, and last gui_draw. Everything here runs on the
// game thread, inside the graphics layer's frame.
#pragma once

#include "raylib.h"
#include "textedit.h"

#include <cstdint>

struct Instance;

// ---- Shared state ----

// The studio's interface scale (1 by default, 0.75 to 3 in the studio), whether the drawing
// matrix currently holds that scaling, and the flag kept aside while a render texture is drawn
// (inside a texture the interface scale must not apply).
extern float g_ui_scale;
extern int32_t g_ui_scaling;
extern int32_t g_ui_saved;

// One laid-out GUI object of this frame (layout order). The instance pointer is valid for this
// frame only; other frames remember objects by serial.
struct GuiNode {
  Instance *instance;
  int32_t serial;
  Rectangle rect;      // the object's canvas rectangle in pixels
  float rotation;      // its own Rotation in degrees (not accumulated)
  Rectangle clip;      // what the node and its drawing are clipped to, when clip_on
  int32_t clip_on;
  float scale;         // layout scale of its contents (the parent's times its own UIScale)
  int32_t z_index;     // ZIndex, saturated to an integer
  int32_t order;       // running number in layout order, unique per frame
  int32_t canvas;      // 0 the screen, i + 1 the SurfaceGui in surface slot i
  int32_t global_z;    // the container's ZIndexBehavior is Global
  int32_t layer;       // the container's drawing layer
  int32_t interactive; // buttons, text boxes and scrolling frames, else the object's Active
  float opacity;       // multiplied into every alpha when drawn (1 from layout)
  Vector2 scroll_canvas; // a ScrollingFrame's canvas (width, height) as laid out, else (0, 0)
};

// One entry of the draw list: a node of the canvas being drawn with its sort keys.
struct GuiDraw {
  int32_t layer;
  int32_t global_z;
  int32_t z_index;
  int32_t order;
  GuiNode *node;
};

// A SurfaceGui rendered into a texture of its own; matched across frames by serial.
struct GuiSurface {
  int32_t serial;     // 0 = free
  Instance *gui;      // this frame
  Instance *part;     // its adornee part, this frame
  int32_t face;       // NormalId: Right 0, Top 1, Back 2, Left 3, Bottom 4, Front 5
  RenderTexture2D target;
  int32_t width, height;
  int32_t used;       // rendered this frame
  int32_t on_top;     // AlwaysOnTop
  float brightness;
};

// A ViewportFrame's picture; matched across frames by serial.
struct GuiViewport {
  int32_t serial;     // 0 = free
  RenderTexture2D target;
  int32_t width, height;
  int32_t used;       // drawn this frame
};

enum { GUI_SURFACES = 32, GUI_VIEWPORTS = 16 };

// The GUI's state: one record, one owner (this module).
struct GuiState {
  // Layout: the node list, emptied by gui_begin and grown as needed (never shrunk).
  GuiNode *nodes;
  int32_t nnodes, capnodes;
  int32_t orderCounter; // next running order number
  int32_t curCanvas;    // canvas stamped on new nodes
  int32_t studioMode;   // 1 inside the studio's edit view: write-backs fire no change events

  // Drawing: the draw list of the canvas being drawn, and the box shader.
  GuiDraw *drawList;
  int32_t ndraw, capdraw;
  int32_t ok_shader; // 1 when the box shader compiled

  // Pointer and keyboard state (the input module writes it; 0 in the studio).
  int32_t hoverSerial, pressSerial, press2Serial;
  TextEditState tbEdit; // the focused TextBox's edit state
  int32_t tbEditFor;    // serial of the box tbEdit belongs to, 0 none

  // Containers.
  GuiSurface surfs[GUI_SURFACES];
  int32_t nsurfs;
  GuiViewport vps[GUI_VIEWPORTS];
};

extern GuiState g_gui;

// ---- Text styling and rich text ----

// An object's text properties in one flat record, read by text_box. Colours are RGBA with red
// in the low byte.
struct TextStyle {
  const char *text;      // Text or PlaceholderText, borrowed from the property
  int32_t font;          // Font enum value
  float size;            // TextSize x the node's scale
  float lineHeight;      // LineHeight factor; 0 or less counts as 1
  uint32_t colour;
  uint32_t strokeColour;
  float strokeThickness; // outline width in pixels, 0 none
  int32_t xAlign;        // TextXAlignment: Left 0, Right 1, Center 2
  int32_t yAlign;        // TextYAlignment: Top 0, Center 1, Bottom 2
  int32_t wrapped, scaled, rich;
  int32_t truncate;      // TextTruncate AtEnd
  int32_t maxVisible;    // MaxVisibleGraphemes; negative means no limit
};

// Fills style from object's text properties at the given scale and opacity; with placeholder
// set, the text and colour are the PlaceholderText and PlaceholderColor3. Can't fail.
void text_style(const Instance *object, TextStyle *style, float scale, float opacity, int placeholder);
// Lays the style's text out in rect (turned by rotation degrees about its centre when drawn)
// and answers the size it takes; draws it as well when draw is 1. Empty text: (0, 0).
Vector2 text_box(const TextStyle *style, Rectangle rect, float rotation, int draw);
// Width in pixels of the first length bytes of text in font at size (spacing 0).
float text_width(Font font, const char *text, int length, float size);

// ---- Layout ----

// Lays out parent's GUI children inside rect at scale, clipped to clip when clip_on, with the
// container's global-z flag and layer; recursive. The containers call it once per enabled
// ScreenGui, SurfaceGui and BillboardGui.
void layout_children(Instance *parent, Rectangle rect, float scale, Rectangle clip, int clip_on,
                     int global_z, int layer);
// Lays out one object and its subtree inside parent; with fixed (from a list or grid layout)
// the object takes exactly that rectangle.
void layout_object(Instance *object, Rectangle parent, float scale, Rectangle clip, int clip_on,
                   int global_z, int layer, const Rectangle *fixed);
// The object's width and height before positioning, in a parent of pw x ph at scale.
Vector2 wanted_size(const Instance *object, float pw, float ph, float scale);
// Stores a two-component read-only property (AbsolutePosition and kin) when it moved by
// 0.01 or more, telling scripts unless in studio mode. Objects without it are skipped.
void set_abs(Instance *object, int id, const char *name, double x, double y);
// The first child of exactly class cls that is not disabled, or null.
Instance *child_of_class(const Instance *object, const char *cls);
// The intersection of two rectangles (empty ones have width or height 0).
Rectangle rect_isect(Rectangle a, Rectangle b);
// Starts the frame's layout: empties the node list, resets the running order and the canvas to
// 0, and lets go of the instances the last frame's GUI work held. gui_begin calls it.
void layout_begin();
// Keeps object valid until the next layout_begin even when a change handler destroys it (a
// caller's list of containers, say): it is held as soon as script code may run this frame.
// Test destroyed before laying a kept object out.
void layout_keep(Instance *object);
// Holds every instance the frame's GUI work keeps (the node list, the layout's tables, what
// was kept) until the next layout_begin. Call it before running script code while the node
// list is in use; set_abs does it itself before it notifies. Answers 1 when all is held; 0
// when a hold failed (out of memory): then no script code may run until the next frame.
int layout_hold();

// ---- Drawing ----

// Compiles the box shader and makes its white texture; a later call retries a failed compile
// and does nothing once it worked. Needs the window.
void gui_init();
// Lets go of the box shader and its white texture, before the window that made them closes;
// the next gui_init builds them again. Can't fail.
void gui_release_shader();
// Draws the screen canvas in drawing order.
void gui_draw();
// Fills g_gui.drawList with canvas's nodes in drawing order; answers the count (0 when the
// list could not grow: that canvas draws nothing this frame).
int build_draw_list(int canvas);
// Draws one node: box, image or viewport picture, text, caret, scroll bar.
void draw_node(GuiNode *node);
// Draws one box: rect turned by rotation degrees about its centre, colour and stroke RGBA,
// corner radius, an outer stroke, an optional texture with uv rect, image box (letter-boxing)
// and tiles, and an optional UIGradient. uv and image box are left, top, right, bottom.
void draw_rect_shader(Rectangle rect, float rotation, uint32_t colour, float radius, float stroke,
                      uint32_t stroke_colour, const Texture2D *texture, const float uv[4],
                      const float image_box[4], const float tiles[2], const Instance *gradient);
// 1 when the node contains point (inside its clip and its turned rectangle).
int node_contains(const GuiNode *node, Vector2 point);
// A Color3 property as RGBA (red in the low byte) with opacity as alpha; white when absent.
uint32_t c3(const Instance *object, int id, float opacity);

// ---- Screen, surface and viewport GUIs ----

// Starts a GUI frame: empties the node list, resets order and canvas, clears the surfaces'
// used flags.
void gui_begin();
// Lays out the ScreenGuis among container's children over rect. Nothing for no container.
void gui_layout_screen(Instance *container, Rectangle rect);
// Lays out and renders every SurfaceGui into its texture (studio 1: the Screens service, else
// the local player's PlayerGui); releases the slots of those not rendered.
void gui_render_surfaces(int studio);
// Draws every rendered surface on its part's face. Inside the world's 3D mode.
void gui_draw_surfaces_3d();
// Releases every surface and viewport texture, forgets the pointer state and lets go of the
// frame's holds. Call it before the engine shuts down (or opens another game).
void gui_shutdown();
// The frame of a part's face: centre and canvas axes u (right) and v (down) in world space,
// width and height in studs.
void face_frame(const Instance *part, int face, Vector3 *centre, Vector3 *u, Vector3 *v,
                float *width, float *height);
// A SurfaceGui's canvas in whole pixels from its wanted width and height (face size x
// PixelsPerStud, or CanvasSize): each side at least 4, the longer one cut to 2048 keeping the
// aspect; NaN, infinite and huge sides saturate. Can't fail.
void gui_canvas_size(double w, double h, int32_t *cw, int32_t *ch);
// Inside a render texture the studio's interface scale must not apply: gui_scaling_suspend keeps
// g_ui_scaling aside in g_ui_saved and clears it before the texture is drawn;
// gui_scaling_restore, after the texture mode ended, puts the scaling back on the drawing matrix
// and the flag back. Can't fail.
void gui_scaling_suspend();
void gui_scaling_restore();
// Depth-first search of root's subtree (root itself left out) for instances of exactly class
// cls, not searching inside one: appends them to found[count..] until max are there and answers
// the new count. Nothing for no root. The walk's stack is on the heap, so a deep tree costs no
// native stack.
int gui_find_class(Instance *root, const char *cls, Instance **found, int count, int max);
// Renders the ViewportFrame of node into its slot's texture and answers that texture, or null
// when the frame gets no picture. Draws through the caller's frame (ends and restores nothing
// of the caller's but the interface scaling it suspends).
const RenderTexture2D *vp_render(const GuiNode *node);
// Starts a frame of viewport pictures: gives back the slots of frames not drawn last frame.
void vp_begin();
// Releases every viewport picture and slot.
void vp_shutdown();

// ---- Billboard GUIs ----

// Places every BillboardGui at its adornee as camera sees it inside view and lays out its
// children on the screen canvas, far ones below near ones.
void gui_layout_billboards(Camera3D camera, Rectangle view, int studio);

// ---- Input and picking ----

// Writes at most max instances of the screen canvas's objects containing (x, y) into out,
// topmost first (any object, interactive or not), and answers how many it wrote. Reads this
// frame's layout; gui_init installs it behind the scripts' GetGuiObjectsAtPosition.
int gui_hit_list(float x, float y, Instance **out, int max);
// The topmost screen object under point (interactive or not), or null. For the studio.
Instance *gui_pick(Vector2 point);
// 1 and object's screen rectangle in rect when it was laid out on the screen this frame, else 0.
int gui_rect_of(const Instance *object, Rectangle *rect);
// Draws the selection outline of an object laid out on the screen: a 2-pixel outline around its
// rectangle grown by 1 pixel and a 6 x 6 square on each corner. Nothing for other objects.
void gui_draw_outline(const Instance *object, Color colour);
// Once per frame after the layout of screen GUIs, billboards and surfaces: fires hover, button,
// click and wheel events on the objects under pointer (on the screen, or on a SurfaceGui seen
// through camera in a 3D view of view's width and height from the window's corner), scrolls
// ScrollingFrames and moves the TextBox focus. Answers 1 when the GUI took the mouse.
int gui_input(Vector2 pointer, Camera3D camera, Rectangle view);
// 1 while an editable TextBox has the keyboard focus.
int gui_wants_keyboard();
// Applies this frame's keys to the focused TextBox; Enter and Escape release the focus.
void gui_text_input();
// Forgets the pointer state of gui_input (the objects under it last frame, its last position).
void gui_input_reset();
