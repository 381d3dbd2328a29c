// rcore.cpp - Window, frame, timing and input: a GLFW window with an OpenGL 3.3 core context,
// or a headless EGL context drawing into an off-screen screen, or no OpenGL at all (capture
// backend). Also drawing modes, shaders, camera projection helpers, logging and the test hooks
// of gfx_test.h (capture record, clock, scripted input).
#include "raylib.h"
#include "rlgl.h"
#include "raymath.h"
#include "gfx_internal.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Key codes index the keyboard arrays directly. GLFW's named keys end below this bound; on_key
// drops a code outside it and the key queries report it as not down.
constexpr int kMaxKeys = 512;
constexpr int kMaxMouseButtons = 8;
// Room in the key and character queues for one poll. When a queue is full, further entries are
// dropped from it, but the key states in keyCurrent are still updated.
constexpr int kMaxQueue = 16;

enum InputKind { IN_KEY, IN_CHAR, IN_MOVE, IN_BUTTON, IN_WHEEL, IN_DROP };
// One scripted input, waiting for poll_input. The kind decides which fields count: code and down
// for keys and buttons, code for characters, x and y for moves and wheel steps, paths for a drop.
// Paths are held as strings, so the pointers given to gfx_input_drop_files need not outlive that
// call.
struct InputEvent {
    InputKind kind;
    int code;
    bool down;
    float x, y;
    std::vector<std::string> paths;
};

// The state behind the functions below, kept in one instance that the GLFW callbacks reach without
// a user pointer. That allows one window at a time. Nothing here is locked, so calls must come
// from one thread, and GLFW wants that to be the main thread.
struct Core {
    GfxBackend backend = GFX_BACKEND_WINDOW;
    // Set by gfx_set_backend; InitWindow then leaves the environment variable out of the choice.
    bool backendChosen = false;
    bool ready = false;
    // Sticky: the exit key, the window's close button or a failed opening sets it, and it stays
    // set until InitWindow clears it.
    bool shouldClose = false;
    // The window flags the program has asked for. They are kept without a window too, so flags set
    // before InitWindow shape the window it creates. IsWindowState reads these bits and does not
    // query the window system.
    unsigned int flags = 0;
    GLFWwindow *window = nullptr;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    // GL names of the headless screen. They stay 0 for the other backends, and 0 is also OpenGL's
    // name for a window's own framebuffer.
    unsigned int screenFbo = 0, screenColor = 0, screenDepth = 0;
    int screenWidth = 0, screenHeight = 0;       // logical size
    int renderWidth = 0, renderHeight = 0;       // framebuffer pixels
    // Size of the target being drawn into now: the screen, or a render texture between
    // BeginTextureMode and EndTextureMode. The 3D aspect ratio and the scissor flip use it.
    int currentFboWidth = 0, currentFboHeight = 0;
    bool usingFbo = false;
    // poll_input clears this before it handles events, so a resize found while polling stays
    // visible for the whole frame that follows.
    bool resizedThisFrame = false;
    int minWidth = 0, minHeight = 0;
    bool borderless = false;
    // Window position and size to go back to. They are written just before the window goes
    // borderless and read when it leaves that state.
    int savedX = 0, savedY = 0, savedW = 0, savedH = 0;
    int windowX = 0, windowY = 0;        // headless and capture backends: the last position set
    std::string title;
    std::string clipboard;               // headless and capture backends
    // Paths of the latest drop. They survive later polls until a new drop replaces them,
    // UnloadDroppedFiles forgets them or the window closes.
    std::vector<std::string> dropped;
    Matrix screenScale;

    // Timing
    double current = 0, previous = 0, update = 0, draw = 0, frame = 0, target = 0;
    unsigned long long frameCounter = 0;
    // Ring of the last 30 frame times in seconds. A slot still at 0 has not been filled yet, and
    // GetFPS leaves it out.
    double fpsTimes[30] = {0};
    int fpsIndex = 0;
    // While true, GetTime returns clock instead of real time and EndDrawing does not sleep.
    bool clockSet = false;
    double clock = 0;
    // The wall_time value that GetTime counts as zero.
    double baseTime = 0;

    // Keyboard
    char keyCurrent[kMaxKeys] = {0}, keyPrevious[kMaxKeys] = {0}, keyRepeat[kMaxKeys] = {0};
    // Pressing this key asks the frame loop to end; KEY_NULL turns that off.
    int exitKey = KEY_ESCAPE;
    int keyQueue[kMaxQueue] = {0}, keyQueueCount = 0;
    int charQueue[kMaxQueue] = {0}, charQueueCount = 0;

    // Mouse
    Vector2 mouseOffset = {0, 0}, mouseScale = {1, 1};
    // Raw pointer positions in window coordinates, now and at the last poll. Offset and scale are
    // not stored here; GetMousePosition applies them when asked.
    Vector2 mouseCurrent = {0, 0}, mousePrevious = {0, 0};
    char buttonCurrent[kMaxMouseButtons] = {0}, buttonPrevious[kMaxMouseButtons] = {0};
    Vector2 wheelCurrent = {0, 0};
    int cursor = MOUSE_CURSOR_DEFAULT;
    bool cursorHidden = false;
    bool cursorLocked = false;           // DisableCursor: hidden and held in the window
    bool cursorOnScreen = false;

    // Scripted events take effect in poll_input, oldest first, not at the moment they are queued.
    std::deque<InputEvent> scripted;

    // Logging
    int logLevel = LOG_INFO;
    TraceLogCallback logCallback = nullptr;

    // Capture
    bool capturing = false;
    bool captureVertices = false;
    GfxCapture capture;
    // Ids of textures created and not yet deleted. The order has no meaning, because a deletion
    // moves the last id into the gap.
    std::vector<unsigned int> liveTextures;
};

Core core;
// Seeded from the time at start-up, so sequences differ between runs until SetRandomSeed gives a
// fixed seed.
std::mt19937 rng(static_cast<unsigned int>(std::time(nullptr)));

// Seconds on the monotonic clock, which setting the system date does not move, so frame times
// cannot turn negative. The starting point is arbitrary: just differences between two readings
// mean something.
double wall_time() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

//----------------------------------------------------------------------------------------------
// Input events (shared by GLFW callbacks and the scripted queue)

void on_key(int key, bool down, bool repeat) {
    // GLFW reports keys it cannot name as -1, which would index in front of the arrays.
    if (key < 0 || key >= kMaxKeys) return;
    // A repeat touches just keyRepeat. The key is already down, and queueing it again would make
    // GetKeyPressed report one long press several times.
    if (repeat) {
        core.keyRepeat[key] = 1;
        return;
    }
    core.keyCurrent[key] = down ? 1 : 0;
    // The queue takes presses and no releases. A key that goes down and up within one poll
    // therefore still reaches GetKeyPressed, although keyCurrent is back at 0 and IsKeyPressed is
    // false.
    if (down && core.keyQueueCount < kMaxQueue) core.keyQueue[core.keyQueueCount++] = key;
    if (down && key == core.exitKey && core.exitKey != KEY_NULL) core.shouldClose = true;
}

void on_char(int codepoint) {
    if (core.charQueueCount < kMaxQueue) core.charQueue[core.charQueueCount++] = codepoint;
}

void on_button(int button, bool down) {
    if (button < 0 || button >= kMaxMouseButtons) return;
    core.buttonCurrent[button] = down ? 1 : 0;
}

// Replaces the earlier drop instead of adding to it. The strings are copied because GLFW's paths
// are valid only until its callback returns.
void on_drop(int count, const char **paths) {
    core.dropped.clear();
    for (int i = 0; i < count; i++) core.dropped.push_back(paths[i]);
}

// GLFW has three actions. A repeat arrives here with down true as well, but on_key looks at the
// repeat flag first and leaves the key state alone.
void glfw_key(GLFWwindow *, int key, int, int action, int) {
    on_key(key, action != GLFW_RELEASE, action == GLFW_REPEAT);
}
void glfw_char(GLFWwindow *, unsigned int cp) { on_char((int)cp); }
void glfw_button(GLFWwindow *, int button, int action, int) { on_button(button, action == GLFW_PRESS); }
void glfw_cursor(GLFWwindow *, double x, double y) { core.mouseCurrent = {(float)x, (float)y}; }
void glfw_scroll(GLFWwindow *, double x, double y) { core.wheelCurrent = {(float)x, (float)y}; }
void glfw_enter(GLFWwindow *, int entered) { core.cursorOnScreen = entered != 0; }
void glfw_drop(GLFWwindow *, int count, const char **paths) { on_drop(count, paths); }
void glfw_error(int code, const char *text) { TraceLog(LOG_WARNING, "GLFW: error %i: %s", code, text); }

// Sets the screen's size and a projection with the origin at the top left: at 800x600, y = 0 maps
// to the top edge and y = 600 to the bottom one. It overwrites renderWidth and renderHeight, so it
// is meant for the screen and not for a render texture. It ends in modelview mode with an identity
// matrix, which EndTextureMode relies on.
void setup_viewport(int width, int height) {
    core.renderWidth = width;
    core.renderHeight = height;
    rlViewport(0, 0, width, height);
    rlMatrixMode(RL_PROJECTION);
    rlLoadIdentity();
    rlOrtho(0, width, height, 0, 0.0, 1.0);
    rlMatrixMode(RL_MODELVIEW);
    rlLoadIdentity();
}

// GLFW runs this while it handles window events. It brings the logical size, the pixel size, the
// drawing layer's size and the projection into step with the window.
void glfw_resize(GLFWwindow *w, int width, int height) {
    // A minimised window may report 0x0. Keeping the old size avoids an empty projection and a
    // division by zero in aspect ratios.
    if (width <= 0 || height <= 0) return;  // minimised
    int fw = width, fh = height;
    // Window units and pixels can differ on scaled displays: an 800x600 window at scale 2 may have
    // a 1600x1200 framebuffer. The viewport needs the pixels.
    glfwGetFramebufferSize(w, &fw, &fh);
    core.screenWidth = width;
    core.screenHeight = height;
    core.currentFboWidth = fw;
    core.currentFboHeight = fh;
    rlSetFramebufferWidth(fw);
    rlSetFramebufferHeight(fh);
    setup_viewport(fw, fh);
    core.resizedThisFrame = true;
}

// Starts a new input frame. The order matters: the current state is saved as the previous one,
// per-frame values are cleared, and only then are new events applied. Were the state saved after
// the events, current and previous would match and no press or release would show.
void poll_input() {
    std::memcpy(core.keyPrevious, core.keyCurrent, sizeof core.keyCurrent);
    std::memset(core.keyRepeat, 0, sizeof core.keyRepeat);
    core.keyQueueCount = 0;
    core.charQueueCount = 0;
    std::memcpy(core.buttonPrevious, core.buttonCurrent, sizeof core.buttonCurrent);
    core.mousePrevious = core.mouseCurrent;
    core.wheelCurrent = {0, 0};
    core.resizedThisFrame = false;
    if (core.window) {
        // The glfw_ callbacks run inside this call. Scripted events come afterwards, so a scripted
        // pointer position overrides a real one from the same poll.
        glfwPollEvents();
        if (glfwWindowShouldClose(core.window)) core.shouldClose = true;
    }
    while (!core.scripted.empty()) {
        InputEvent e = std::move(core.scripted.front());
        core.scripted.pop_front();
        switch (e.kind) {
        case IN_KEY: on_key(e.code, e.down, false); break;
        case IN_CHAR: on_char(e.code); break;
        case IN_MOVE: core.mouseCurrent = {e.x, e.y}; break;
        case IN_BUTTON: on_button(e.code, e.down); break;
        // Scripted wheel steps add up within a poll: two steps of 1 on y read as 2.
        case IN_WHEEL: core.wheelCurrent = {core.wheelCurrent.x + e.x, core.wheelCurrent.y + e.y}; break;
        case IN_DROP: {
            // These pointers refer to strings inside e. They need to last only for the call, since
            // on_drop makes its own copies.
            std::vector<const char *> p;
            for (auto &s : e.paths) p.push_back(s.c_str());
            on_drop((int)p.size(), p.data());
            break;
        }
        }
    }
}

//----------------------------------------------------------------------------------------------
// Back ends

bool init_glfw_window(int width, int height, const char *title) {
    // GLFW accepts an error callback before glfwInit, so a failure to start is logged with its
    // reason as well.
    glfwSetErrorCallback(glfw_error);
    if (!glfwInit()) {
        TraceLog(LOG_ERROR, "GLFW: failed to initialise the window system");
        return false;
    }
    // Hints stay in force from one window to the next; without this reset, a second window would
    // inherit the sample count of the first.
    glfwDefaultWindowHints();
    // Asks for a 3.3 core context. The forward-compatible hint below is what macOS requires before
    // it hands one out.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, (core.flags & FLAG_WINDOW_RESIZABLE) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, (core.flags & FLAG_WINDOW_UNDECORATED) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, (core.flags & FLAG_WINDOW_HIDDEN) ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_FLOATING, (core.flags & FLAG_WINDOW_TOPMOST) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, (core.flags & FLAG_WINDOW_TRANSPARENT) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, (core.flags & FLAG_WINDOW_HIGHDPI) ? GLFW_TRUE : GLFW_FALSE);
    if (core.flags & FLAG_MSAA_4X_HINT) glfwWindowHint(GLFW_SAMPLES, 4);
    core.window = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
    if (!core.window) {
        TraceLog(LOG_ERROR, "GLFW: failed to open a window with an OpenGL 3.3 core context");
        // GLFW is shut down here because CloseWindow returns at once when the window never became
        // ready.
        glfwTerminate();
        return false;
    }
    // The context must be current first: the swap interval and the GL calls further down act on
    // the current context.
    glfwMakeContextCurrent(core.window);
    glfwSwapInterval((core.flags & FLAG_VSYNC_HINT) ? 1 : 0);
    glfwSetKeyCallback(core.window, glfw_key);
    glfwSetCharCallback(core.window, glfw_char);
    glfwSetMouseButtonCallback(core.window, glfw_button);
    glfwSetCursorPosCallback(core.window, glfw_cursor);
    glfwSetScrollCallback(core.window, glfw_scroll);
    glfwSetCursorEnterCallback(core.window, glfw_enter);
    glfwSetDropCallback(core.window, glfw_drop);
    glfwSetWindowSizeCallback(core.window, glfw_resize);
    if (core.flags & FLAG_WINDOW_MAXIMIZED) glfwMaximizeWindow(core.window);
    // The sizes are read back instead of taken from the arguments, since maximising, display
    // scaling or the window manager can change what was asked for.
    glfwGetWindowSize(core.window, &core.screenWidth, &core.screenHeight);
    glfwGetFramebufferSize(core.window, &core.renderWidth, &core.renderHeight);
    if (core.flags & FLAG_MSAA_4X_HINT) glEnable(GL_MULTISAMPLE);
    return true;
}

// Makes an OpenGL context with no window system at all, through Mesa's surfaceless platform. Such
// a context has no default framebuffer to draw into, so this also builds one from renderbuffers
// and leaves it bound.
bool init_headless(int width, int height) {
    core.eglDisplay = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (core.eglDisplay == EGL_NO_DISPLAY || !eglInitialize(core.eglDisplay, &major, &minor)) {
        TraceLog(LOG_ERROR, "EGL: no surfaceless display for headless drawing");
        return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config and no surface are named: the pixel format comes from the renderbuffers below.
    core.eglContext = eglCreateContext(core.eglDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (core.eglContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(core.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, core.eglContext)) {
        TraceLog(LOG_ERROR, "EGL: failed to create an OpenGL 3.3 core context");
        eglTerminate(core.eglDisplay);
        core.eglDisplay = EGL_NO_DISPLAY;
        return false;
    }
    // The screen is a framebuffer of the window's size.
    glGenFramebuffers(1, &core.screenFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, core.screenFbo);
    glGenRenderbuffers(1, &core.screenColor);
    glBindRenderbuffer(GL_RENDERBUFFER, core.screenColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, core.screenColor);
    glGenRenderbuffers(1, &core.screenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, core.screenDepth);
    // Depth and stencil share one renderbuffer, attached to the combined attachment point.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, core.screenDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        TraceLog(LOG_ERROR, "EGL: the off-screen screen framebuffer is not complete");
        return false;
    }
    // There is no display scaling here, so logical and pixel sizes are equal.
    core.screenWidth = core.renderWidth = width;
    core.screenHeight = core.renderHeight = height;
    return true;
}

// Undoes init_headless. Without an EGL display it does nothing, so CloseWindow can call it for the
// other backends too.
void close_headless() {
    if (core.eglDisplay == EGL_NO_DISPLAY) return;
    // The GL objects go first, while their context is still current; after it is released, GL
    // calls have nothing to act on.
    if (core.screenFbo) {
        glDeleteFramebuffers(1, &core.screenFbo);
        glDeleteRenderbuffers(1, &core.screenColor);
        glDeleteRenderbuffers(1, &core.screenDepth);
    }
    // EGL puts off destroying a context that is still current, so it is released before it is
    // destroyed.
    eglMakeCurrent(core.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(core.eglDisplay, core.eglContext);
    eglTerminate(core.eglDisplay);
    core.eglDisplay = EGL_NO_DISPLAY;
    core.eglContext = EGL_NO_CONTEXT;
    core.screenFbo = core.screenColor = core.screenDepth = 0;
}

// Reads the backend from VEK_GFX. The match is exact and case-sensitive: "headless" is taken,
// while "Headless" or another unknown word gives the fallback.
GfxBackend env_backend(GfxBackend fallback) {
    const char *v = getenv("VEK_GFX");
    if (!v) return fallback;
    if (std::strcmp(v, "headless") == 0) return GFX_BACKEND_HEADLESS;
    if (std::strcmp(v, "capture") == 0) return GFX_BACKEND_CAPTURE;
    if (std::strcmp(v, "window") == 0) return GFX_BACKEND_WINDOW;
    return fallback;
}

}  // namespace

//----------------------------------------------------------------------------------------------
// Window

// Opens the window (or the headless screen) and the drawing layer. On failure the window is
// not ready: IsWindowReady is false and WindowShouldClose is true, so a frame loop ends.
void InitWindow(int width, int height, const char *title) {
    if (core.ready) {
        TraceLog(LOG_WARNING, "WINDOW: already open");
        return;
    }
    if (width <= 0 || height <= 0) {
        TraceLog(LOG_ERROR, "WINDOW: invalid size %ix%i", width, height);
        return;
    }
    // A backend chosen with gfx_set_backend wins over the environment variable.
    if (!core.backendChosen) core.backend = env_backend(core.backend);
    core.title = title ? title : "";
    core.shouldClose = false;
    core.screenScale = MatrixIdentity();
    bool ok = true;
    if (core.backend == GFX_BACKEND_WINDOW) ok = init_glfw_window(width, height, title);
    else if (core.backend == GFX_BACKEND_HEADLESS) ok = init_headless(width, height);
    else core.screenWidth = core.renderWidth = width, core.screenHeight = core.renderHeight = height;
    if (!ok) {
        core.shouldClose = true;
        return;
    }
    // True for a window and for headless, both of which have a current context by now. It is set
    // before the drawing layer and the default font are started.
    gfx_gl = core.backend != GFX_BACKEND_CAPTURE;
    core.liveTextures.clear();  // a new context starts without textures
    rlglInit(core.renderWidth, core.renderHeight);
    // For a window screenFbo is 0, the default framebuffer; for headless it is the framebuffer
    // built above. Leaving a render texture has to lead back to this one.
    gfx_set_screen_framebuffer(core.screenFbo);
    core.currentFboWidth = core.renderWidth;
    core.currentFboHeight = core.renderHeight;
    setup_viewport(core.renderWidth, core.renderHeight);
    gfx_shapes_reset();
    gfx_font_default_load();
    core.ready = true;
    // Time starts at zero here, after the slow start-up work, so that work does not count towards
    // the first frame's time. With a fixed clock, GetTime gives that clock's value instead.
    core.baseTime = wall_time();
    core.previous = GetTime();
    if (gfx_gl) TraceLog(LOG_INFO, "GL: %s, %s", glGetString(GL_RENDERER), glGetString(GL_VERSION));
}

void CloseWindow(void) {
    if (!core.ready) return;
    // Tear-down runs against the order of InitWindow: font, drawing layer, then the context. The
    // first two need the context that is destroyed after them.
    gfx_font_default_unload();
    rlglClose();
    if (core.window) {
        glfwDestroyWindow(core.window);
        glfwTerminate();
        core.window = nullptr;
    }
    close_headless();
    gfx_gl = false;
    core.ready = false;
    core.dropped.clear();
    core.scripted.clear();
    // A key or button held while closing sends no release afterwards. Without this it would still
    // read as down in the next window.
    std::memset(core.keyCurrent, 0, sizeof core.keyCurrent);
    std::memset(core.buttonCurrent, 0, sizeof core.buttonCurrent);
    core.cursorHidden = core.cursorLocked = false;  // the next window starts with a free cursor
}

bool WindowShouldClose(void) {
    if (!core.ready) return true;
    // Also asks GLFW directly, so a close request is seen before the next poll, and copies the
    // answer into the sticky flag.
    if (core.window && glfwWindowShouldClose(core.window)) core.shouldClose = true;
    return core.shouldClose;
}

bool IsWindowReady(void) { return core.ready; }
bool IsWindowFocused(void) {
    if (core.window) return glfwGetWindowAttrib(core.window, GLFW_FOCUSED) != 0;
    // Without a real window, an open screen counts as focused, so code that pauses on lost focus
    // keeps running.
    return core.ready;
}
bool IsWindowResized(void) { return core.resizedThisFrame; }
bool IsWindowState(unsigned int flag) { return (core.flags & flag) != 0; }

// Records the flags first, then applies them to an open window. Before InitWindow, recording is
// the whole effect.
void SetWindowState(unsigned int flags) {
    core.flags |= flags;
    if (!core.window) return;
    if (flags & FLAG_WINDOW_RESIZABLE) glfwSetWindowAttrib(core.window, GLFW_RESIZABLE, GLFW_TRUE);
    if (flags & FLAG_WINDOW_UNDECORATED) glfwSetWindowAttrib(core.window, GLFW_DECORATED, GLFW_FALSE);
    if (flags & FLAG_WINDOW_TOPMOST) glfwSetWindowAttrib(core.window, GLFW_FLOATING, GLFW_TRUE);
    if (flags & FLAG_WINDOW_HIDDEN) glfwHideWindow(core.window);
    if (flags & FLAG_WINDOW_MAXIMIZED) glfwMaximizeWindow(core.window);
    if (flags & FLAG_WINDOW_MINIMIZED) glfwIconifyWindow(core.window);
    if (flags & FLAG_VSYNC_HINT) glfwSwapInterval(1);
}

void ClearWindowState(unsigned int flags) {
    core.flags &= ~flags;
    if (!core.window) return;
    if (flags & FLAG_WINDOW_RESIZABLE) glfwSetWindowAttrib(core.window, GLFW_RESIZABLE, GLFW_FALSE);
    if (flags & FLAG_WINDOW_UNDECORATED) glfwSetWindowAttrib(core.window, GLFW_DECORATED, GLFW_TRUE);
    if (flags & FLAG_WINDOW_TOPMOST) glfwSetWindowAttrib(core.window, GLFW_FLOATING, GLFW_FALSE);
    if (flags & FLAG_WINDOW_HIDDEN) glfwShowWindow(core.window);
    // Maximised and minimised are both left through the same GLFW call, so clearing either bit
    // restores the window.
    if (flags & (FLAG_WINDOW_MAXIMIZED | FLAG_WINDOW_MINIMIZED)) glfwRestoreWindow(core.window);
    if (flags & FLAG_VSYNC_HINT) glfwSwapInterval(0);
}

// Borderless full screen: the window loses its frame and covers its monitor; the second call
// puts back the frame, position and size it had.
void ToggleBorderlessWindowed(void) {
    // Without a window there is nothing to resize; the state and its flag still flip, so the
    // program reads back what it asked for.
    if (!core.window) {
        core.borderless = !core.borderless;
        if (core.borderless) core.flags |= FLAG_BORDERLESS_WINDOWED_MODE;
        else core.flags &= ~FLAG_BORDERLESS_WINDOWED_MODE;
        return;
    }
    if (!core.borderless) {
        // Saved before anything changes, because these values are lost once the window covers the
        // monitor.
        glfwGetWindowPos(core.window, &core.savedX, &core.savedY);
        glfwGetWindowSize(core.window, &core.savedW, &core.savedH);
        GLFWmonitor *monitor = glfwGetPrimaryMonitor();
        int count = 0;
        GLFWmonitor **monitors = glfwGetMonitors(&count);
        // The monitor is the one holding the window's centre. A 400x300 window at (1900, 100) has
        // its centre at (2100, 250), so with two 1920-wide monitors side by side, starting at x =
        // 0, the second is chosen. If no monitor holds the centre, the primary one stays selected.
        int cx = core.savedX + core.savedW / 2, cy = core.savedY + core.savedH / 2;
        for (int i = 0; i < count; i++) {
            int mx, my;
            const GLFWvidmode *m = glfwGetVideoMode(monitors[i]);
            glfwGetMonitorPos(monitors[i], &mx, &my);
            if (m && cx >= mx && cx < mx + m->width && cy >= my && cy < my + m->height) monitor = monitors[i];
        }
        const GLFWvidmode *mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        // With no usable monitor the window keeps its frame and size, and the borderless state is
        // not entered.
        if (!mode) return;
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitor, &mx, &my);
        glfwSetWindowAttrib(core.window, GLFW_DECORATED, GLFW_FALSE);
        // A null monitor keeps the window in windowed mode, so the desktop's video mode is not
        // changed. It is merely placed over the monitor's area.
        glfwSetWindowMonitor(core.window, nullptr, mx, my, mode->width, mode->height, GLFW_DONT_CARE);
        core.borderless = true;
        core.flags |= FLAG_BORDERLESS_WINDOWED_MODE;
    } else {
        // The frame comes back unless the program had asked for an undecorated window.
        glfwSetWindowAttrib(core.window, GLFW_DECORATED, (core.flags & FLAG_WINDOW_UNDECORATED) ? GLFW_FALSE : GLFW_TRUE);
        glfwSetWindowMonitor(core.window, nullptr, core.savedX, core.savedY, core.savedW, core.savedH, GLFW_DONT_CARE);
        core.borderless = false;
        core.flags &= ~FLAG_BORDERLESS_WINDOWED_MODE;
    }
}

void MaximizeWindow(void) { if (core.window) glfwMaximizeWindow(core.window); core.flags |= FLAG_WINDOW_MAXIMIZED; }
void MinimizeWindow(void) { if (core.window) glfwIconifyWindow(core.window); core.flags |= FLAG_WINDOW_MINIMIZED; }
void RestoreWindow(void) {
    if (core.window) glfwRestoreWindow(core.window);
    core.flags &= ~(FLAG_WINDOW_MAXIMIZED | FLAG_WINDOW_MINIMIZED);
}

void SetWindowIcon(Image image) {
    if (!core.window || !image.data) return;
    if (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        TraceLog(LOG_WARNING, "WINDOW: the window icon must be R8G8B8A8");
        return;
    }
    // GLFW copies the pixels during the call below, so the caller keeps ownership of the image and
    // may free it afterwards.
    GLFWimage icon = {image.width, image.height, (unsigned char *)image.data};
    glfwSetWindowIcon(core.window, 1, &icon);
}

void SetWindowTitle(const char *title) {
    core.title = title ? title : "";
    if (core.window) glfwSetWindowTitle(core.window, core.title.c_str());
}
// Without a window the position is only recorded, so a program moving its window reads it back.
void SetWindowPosition(int x, int y) {
    if (core.window) glfwSetWindowPos(core.window, x, y);
    else core.windowX = x, core.windowY = y;
}
void SetWindowMinSize(int width, int height) {
    core.minWidth = width;
    core.minHeight = height;
    if (core.window) glfwSetWindowSizeLimits(core.window, width, height, GLFW_DONT_CARE, GLFW_DONT_CARE);
}
// The capture backend has no window to ask: its screen takes the new size at once.
void SetWindowSize(int width, int height) {
    // With a real window the sizes kept here do not change in this function: glfw_resize updates
    // them when GLFW reports the new size. A headless screen matches neither branch and keeps its
    // size.
    if (core.window) {
        glfwSetWindowSize(core.window, width, height);
    } else if (core.ready && core.backend == GFX_BACKEND_CAPTURE && width > 0 && height > 0) {
        core.screenWidth = core.currentFboWidth = width;
        core.screenHeight = core.currentFboHeight = height;
        // This also stores the new render size and resets the projection and modelview matrices.
        setup_viewport(width, height);
        core.resizedThisFrame = true;
    }
}

int GetScreenWidth(void) { return core.screenWidth; }
int GetScreenHeight(void) { return core.screenHeight; }
int GetRenderWidth(void) { return core.renderWidth; }
int GetRenderHeight(void) { return core.renderHeight; }
Vector2 GetWindowPosition(void) {
    int x = core.windowX, y = core.windowY;
    if (core.window) glfwGetWindowPos(core.window, &x, &y);
    return {(float)x, (float)y};
}

// The monitor's content scale (1 without a window).
Vector2 GetWindowScaleDPI(void) {
    float x = 1, y = 1;
    if (core.window) glfwGetWindowContentScale(core.window, &x, &y);
    return {x, y};
}

void SetClipboardText(const char *text) {
    // An own copy is kept even with a window; null becomes an empty text, which GetClipboardText
    // reports as null when there is no window.
    core.clipboard = text ? text : "";
    if (core.window) glfwSetClipboardString(core.window, core.clipboard.c_str());
}

// The clipboard's text, or null when it holds none. The text lives until the next call.
const char *GetClipboardText(void) {
    if (core.window) return glfwGetClipboardString(core.window);
    return core.clipboard.empty() ? nullptr : core.clipboard.c_str();
}

void ShowCursor(void) {
    core.cursorHidden = core.cursorLocked = false;
    if (core.window) glfwSetInputMode(core.window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}
void HideCursor(void) {
    core.cursorHidden = true;
    core.cursorLocked = false;
    if (core.window) glfwSetInputMode(core.window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}
bool IsCursorOnScreen(void) { return core.cursorOnScreen; }
bool IsCursorHidden(void) { return core.cursorHidden; }

// Locks the cursor: hidden and held in the window, while its movement goes on being reported
// (GetMouseDelta), so a camera can turn with the mouse without the pointer leaving the window.
// The pointer starts from the window's centre, so the lock itself moves nothing.
void DisableCursor(void) {
    // Must come before the lock. SetMousePosition writes the current and the previous position
    // alike, (400, 300) in an 800x600 window, so GetMouseDelta reads zero right after.
    SetMousePosition(core.screenWidth / 2, core.screenHeight / 2);
    core.cursorHidden = core.cursorLocked = true;
    // In this mode GLFW reports a virtual position without bounds, so movement does not stop at
    // the window's edge.
    if (core.window) glfwSetInputMode(core.window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
}
// Lets the cursor go: shown and free again.
void EnableCursor(void) {
    core.cursorHidden = core.cursorLocked = false;
    if (core.window) glfwSetInputMode(core.window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}
bool gfx_cursor_locked(void) { return core.cursorLocked; }

// Cursor shapes. GLFW 3.3 has no diagonal-resize, move-all or not-allowed shapes: those show
// the crosshair (resize and move) and the arrow (not allowed).
void SetMouseCursor(int cursor) {
    // Recorded before the window check, so gfx_mouse_cursor reports the requested cursor without a
    // window too.
    core.cursor = cursor;
    if (!core.window) return;
    // 0 stands for the system's default pointer: values without a case below keep it, and GLFW is
    // then given a null cursor.
    int shape = 0;
    switch (cursor) {
    case MOUSE_CURSOR_ARROW: shape = GLFW_ARROW_CURSOR; break;
    case MOUSE_CURSOR_IBEAM: shape = GLFW_IBEAM_CURSOR; break;
    case MOUSE_CURSOR_CROSSHAIR: shape = GLFW_CROSSHAIR_CURSOR; break;
    case MOUSE_CURSOR_POINTING_HAND: shape = GLFW_HAND_CURSOR; break;
    case MOUSE_CURSOR_RESIZE_EW: shape = GLFW_HRESIZE_CURSOR; break;
    case MOUSE_CURSOR_RESIZE_NS: shape = GLFW_VRESIZE_CURSOR; break;
    case MOUSE_CURSOR_RESIZE_NWSE:
    case MOUSE_CURSOR_RESIZE_NESW:
    case MOUSE_CURSOR_RESIZE_ALL: shape = GLFW_CROSSHAIR_CURSOR; break;
    case MOUSE_CURSOR_NOT_ALLOWED: shape = GLFW_ARROW_CURSOR; break;
    default: break;
    }
    // Standard cursors are created once per shape and kept for the life of the window system.
    static GLFWcursor *cursors[8] = {nullptr};
    static GLFWwindow *owner = nullptr;
    if (owner != core.window) {
        for (auto &c : cursors) c = nullptr;  // glfwTerminate destroyed them
        owner = core.window;
    }
    if (shape == 0) {
        glfwSetCursor(core.window, nullptr);
        return;
    }
    // GLFW numbers its standard shapes in a row starting at the arrow, so the difference is a
    // small index: arrow 0, I-beam 1, up to 5 for the vertical resize shape.
    int slot = shape - GLFW_ARROW_CURSOR;
    if (slot < 0 || slot >= 8) return;
    if (!cursors[slot]) cursors[slot] = glfwCreateStandardCursor(shape);
    glfwSetCursor(core.window, cursors[slot]);
}

//----------------------------------------------------------------------------------------------
// Frame

int gfx_current_fbo_height(void) { return core.currentFboHeight; }

void ClearBackground(Color color) {
    rlClearColor(color.r, color.g, color.b, color.a);
    rlClearScreenBuffers();
}

// Starts the frame's drawing half. The time since the last EndDrawing finished counts as update
// time, and the modelview matrix goes back to the screen's own scale.
void BeginDrawing(void) {
    core.current = GetTime();
    core.update = core.current - core.previous;
    core.previous = core.current;
    rlLoadIdentity();
    rlMultMatrixf(MatrixToFloatV(core.screenScale).v);
}

// Draws what is pending, shows the frame, waits for the target frame rate and reads input.
void EndDrawing(void) {
    rlDrawRenderBatchActive();
    // The swap may block until the display refreshes when vsync is on, and that wait counts as
    // draw time below. Headless has no surface to swap, so its commands are flushed instead.
    if (core.window) glfwSwapBuffers(core.window);
    else if (gfx_gl) glFlush();
    core.current = GetTime();
    core.draw = core.current - core.previous;
    core.previous = core.current;
    core.frame = core.update + core.draw;
    // Sleeps for what is left of the target. At 60 frames per second the target is about 16.7 ms,
    // so 2 ms of update and 5 ms of drawing leave about 9.7 ms. A target of 0 does not wait, and
    // neither does a fixed clock, which a sleep would not move forward.
    if (core.frame < core.target && !core.clockSet) {
        double wait = core.target - core.frame;
        usleep((useconds_t)(wait * 1e6));
        core.current = GetTime();
        // Adds the time that really passed, since a sleep may last longer than requested. Moving
        // previous along keeps that time out of the next update part.
        core.frame += core.current - core.previous;
        core.previous = core.current;
    }
    core.fpsTimes[core.fpsIndex] = core.frame;
    core.fpsIndex = (core.fpsIndex + 1) % 30;
    // Input is read after the frame is shown, so what arrives here is what the program sees in its
    // next frame.
    poll_input();
    core.frameCounter++;
}

// Pending drawing is flushed first, so it is not drawn with the camera's matrix. The matrices
// apply from left to right: target to origin, zoom, rotate, move to the offset. With target (100,
// 50), zoom 2, no rotation and offset (400, 300), the point (110, 50) becomes (10, 0), then (20,
// 0), then (420, 300).
void BeginMode2D(Camera2D camera) {
    rlDrawRenderBatchActive();
    rlLoadIdentity();
    Matrix origin = MatrixTranslate(-camera.target.x, -camera.target.y, 0);
    Matrix rotation = MatrixRotate(Vector3{0, 0, 1}, camera.rotation * DEG2RAD);
    Matrix scale = MatrixScale(camera.zoom, camera.zoom, 1);
    Matrix translation = MatrixTranslate(camera.offset.x, camera.offset.y, 0);
    Matrix m = MatrixMultiply(MatrixMultiply(origin, MatrixMultiply(scale, rotation)), translation);
    rlMultMatrixf(MatrixToFloatV(m).v);
    rlMultMatrixf(MatrixToFloatV(core.screenScale).v);
}

void EndMode2D(void) {
    // The flush must come before the matrix is reset, or the last shapes would lose the camera.
    rlDrawRenderBatchActive();
    rlLoadIdentity();
    rlMultMatrixf(MatrixToFloatV(core.screenScale).v);
}

void BeginMode3D(Camera3D camera) {
    rlDrawRenderBatchActive();
    rlMatrixMode(RL_PROJECTION);
    // Keeps the 2D projection on the stack for EndMode3D, so the two calls must be paired. The
    // modelview matrix is not pushed; EndMode3D rebuilds it.
    rlPushMatrix();
    rlLoadIdentity();
    // Uses the current target's size, so a scene drawn into a square render texture is not
    // stretched to the window's shape. A height of 0 is taken as 1 to avoid dividing by zero.
    float aspect = (float)core.currentFboWidth / (float)(core.currentFboHeight > 0 ? core.currentFboHeight : 1);
    double n = rlGetCullDistanceNear(), f = rlGetCullDistanceFar();
    if (camera.projection == CAMERA_PERSPECTIVE) {
        // Half the height of the near plane. With a vertical field of 90 degrees the tangent is 1,
        // so top equals the near distance.
        double top = n * tan(camera.fovy * 0.5 * DEG2RAD);
        double right = top * aspect;
        rlFrustum(-right, right, -top, top, n, f);
    } else {
        // For an orthographic camera fovy is the height of the view in world units: 10 shows from
        // -5 to 5.
        double top = camera.fovy / 2.0;
        double right = top * aspect;
        rlOrtho(-right, right, -top, top, n, f);
    }
    rlMatrixMode(RL_MODELVIEW);
    rlLoadIdentity();
    Matrix view = MatrixLookAt(camera.position, camera.target, camera.up);
    rlMultMatrixf(MatrixToFloatV(view).v);
    rlEnableDepthTest();
}

void EndMode3D(void) {
    // Pending 3D shapes are drawn while their projection, view and depth test still hold.
    rlDrawRenderBatchActive();
    rlMatrixMode(RL_PROJECTION);
    rlPopMatrix();
    rlMatrixMode(RL_MODELVIEW);
    rlLoadIdentity();
    rlMultMatrixf(MatrixToFloatV(core.screenScale).v);
    rlDisableDepthTest();
}

void BeginTextureMode(RenderTexture2D target) {
    // What is pending belongs to the old target and has to be drawn before the switch.
    rlDrawRenderBatchActive();
    rlEnableFramebuffer(target.id);
    // The projection is set up by hand here because setup_viewport would store the texture's size
    // as the screen's render size, which EndTextureMode needs in order to go back.
    rlViewport(0, 0, target.texture.width, target.texture.height);
    rlMatrixMode(RL_PROJECTION);
    rlLoadIdentity();
    rlOrtho(0, target.texture.width, target.texture.height, 0, 0.0, 1.0);
    rlMatrixMode(RL_MODELVIEW);
    rlLoadIdentity();
    core.currentFboWidth = target.texture.width;
    core.currentFboHeight = target.texture.height;
    core.usingFbo = true;
}

// Goes back to the screen whatever was active before, so texture modes do not nest. The modelview
// is reset as well, which drops a camera begun inside the texture mode.
void EndTextureMode(void) {
    rlDrawRenderBatchActive();
    rlDisableFramebuffer();
    setup_viewport(core.renderWidth, core.renderHeight);
    rlLoadIdentity();
    rlMultMatrixf(MatrixToFloatV(core.screenScale).v);
    core.currentFboWidth = core.renderWidth;
    core.currentFboHeight = core.renderHeight;
    core.usingFbo = false;
}

void BeginShaderMode(Shader shader) { rlSetShader(shader.id, shader.locs); }
// Goes to the default shader, not to the one active before, so nested shader modes are not
// restored. EndBlendMode treats blending alike.
void EndShaderMode(void) { rlSetShader(rlGetShaderIdDefault(), rlGetShaderLocsDefault()); }
void BeginBlendMode(int mode) { rlSetBlendMode(mode); }
void EndBlendMode(void) { rlSetBlendMode(BLEND_ALPHA); }

// Scissor in screen coordinates (top-left origin), flipped to the framebuffer's bottom-left.
void BeginScissorMode(int x, int y, int width, int height) {
    // Shapes already pending are drawn first; otherwise the new rectangle would clip them too.
    rlDrawRenderBatchActive();
    rlEnableScissorTest();
    // OpenGL wants the rectangle's lower edge counted from the bottom: in a 720-high target, y =
    // 100 and height = 50 give 720 - 150 = 570. A render texture uses its own height here.
    rlScissor(x, core.currentFboHeight - (y + height), width, height);
}

void EndScissorMode(void) {
    rlDrawRenderBatchActive();
    rlDisableScissorTest();
}

//----------------------------------------------------------------------------------------------
// Shaders

// Builds a shader from source texts (null = default stage). A text that does not compile or
// link gives the default shader with its locations, after a warning in the log.
Shader LoadShaderFromMemory(const char *vsCode, const char *fsCode) {
    Shader shader = {0, nullptr};
    shader.id = rlLoadShaderCode(vsCode, fsCode);
    if (shader.id == rlGetShaderIdDefault()) {
        // The default shader's location table is shared and belongs to the drawing layer, so
        // UnloadShader leaves it alone.
        shader.locs = rlGetShaderLocsDefault();
    } else if (shader.id > 0) {
        // This table belongs to the returned shader, and UnloadShader frees it. With an id of 0
        // neither branch runs, locs stays null and IsShaderValid is false.
        shader.locs = (int *)calloc(RL_MAX_SHADER_LOCATIONS, sizeof(int));
        // -1 is OpenGL's answer for a name that is not found, and the setters skip it. The zeros
        // from calloc would not do, since 0 is a valid location.
        for (int i = 0; i < RL_MAX_SHADER_LOCATIONS; i++) shader.locs[i] = -1;
        // From here on the standard attribute and uniform names are looked up. A name the program
        // does not use gives -1, so a shader may declare just the inputs it needs.
        shader.locs[SHADER_LOC_VERTEX_POSITION] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_POSITION);
        shader.locs[SHADER_LOC_VERTEX_TEXCOORD01] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD);
        shader.locs[SHADER_LOC_VERTEX_TEXCOORD02] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD2);
        shader.locs[SHADER_LOC_VERTEX_NORMAL] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_NORMAL);
        shader.locs[SHADER_LOC_VERTEX_TANGENT] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_TANGENT);
        shader.locs[SHADER_LOC_VERTEX_COLOR] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_COLOR);
        shader.locs[SHADER_LOC_MATRIX_MVP] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_MVP);
        shader.locs[SHADER_LOC_MATRIX_VIEW] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_VIEW);
        shader.locs[SHADER_LOC_MATRIX_PROJECTION] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_PROJECTION);
        shader.locs[SHADER_LOC_MATRIX_MODEL] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_MODEL);
        shader.locs[SHADER_LOC_MATRIX_NORMAL] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_NORMAL);
        shader.locs[SHADER_LOC_COLOR_DIFFUSE] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_COLOR);
        shader.locs[SHADER_LOC_MAP_ALBEDO] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE0);
        shader.locs[SHADER_LOC_MAP_METALNESS] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE1);
        shader.locs[SHADER_LOC_MAP_NORMAL] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE2);
        shader.locs[SHADER_LOC_VERTEX_BONEIDS] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_BONEIDS);
        shader.locs[SHADER_LOC_VERTEX_BONEWEIGHTS] = rlGetLocationAttrib(shader.id, RL_DEFAULT_SHADER_ATTRIB_NAME_BONEWEIGHTS);
        shader.locs[SHADER_LOC_BONE_MATRICES] = rlGetLocationUniform(shader.id, RL_DEFAULT_SHADER_UNIFORM_NAME_BONE_MATRICES);
    }
    return shader;
}

Shader LoadShader(const char *vsFileName, const char *fsFileName) {
    // A null file name passes a null text on, which selects the default stage, so a shader may
    // replace just one of the two.
    char *vs = vsFileName ? LoadFileText(vsFileName) : nullptr;
    char *fs = fsFileName ? LoadFileText(fsFileName) : nullptr;
    Shader s = LoadShaderFromMemory(vs, fs);
    UnloadFileText(vs);
    UnloadFileText(fs);
    return s;
}

bool IsShaderValid(Shader shader) { return shader.id > 0 && shader.locs != nullptr; }

int GetShaderLocation(Shader shader, const char *uniformName) { return rlGetLocationUniform(shader.id, uniformName); }
int GetShaderLocationAttrib(Shader shader, const char *attribName) { return rlGetLocationAttrib(shader.id, attribName); }

// A negative index means the shader lacks that uniform, and the call is ignored, so optional
// uniforms need no check by the caller. The program is bound first because OpenGL sets uniforms on
// the bound program.
void SetShaderValueV(Shader shader, int locIndex, const void *value, int uniformType, int count) {
    if (locIndex < 0) return;
    rlEnableShader(shader.id);
    rlSetUniform(locIndex, value, uniformType, count);
}
void SetShaderValue(Shader shader, int locIndex, const void *value, int uniformType) {
    SetShaderValueV(shader, locIndex, value, uniformType, 1);
}
void SetShaderValueMatrix(Shader shader, int locIndex, Matrix mat) {
    if (locIndex < 0) return;
    rlEnableShader(shader.id);
    rlSetUniformMatrix(locIndex, mat);
}
void SetShaderValueTexture(Shader shader, int locIndex, Texture2D texture) {
    if (locIndex < 0) return;
    rlEnableShader(shader.id);
    rlSetUniformSampler(locIndex, texture.id);
}

void UnloadShader(Shader shader) {
    // The default shader is left out because LoadShaderFromMemory may have returned it in place of
    // one that failed; freeing it would break later drawing.
    if (shader.id != rlGetShaderIdDefault()) {
        rlUnloadShaderProgram(shader.id);
        free(shader.locs);
    }
}

//----------------------------------------------------------------------------------------------
// Camera projection helpers

namespace {
// Builds the same projection as BeginMode3D from the same clip distances, so picking and
// projecting agree with what is drawn, given the same aspect ratio.
Matrix camera_projection(Camera camera, float aspect) {
    double n = rlGetCullDistanceNear(), f = rlGetCullDistanceFar();
    if (camera.projection == CAMERA_PERSPECTIVE) return MatrixPerspective(camera.fovy * DEG2RAD, aspect, n, f);
    double top = camera.fovy / 2.0, right = top * aspect;
    return MatrixOrtho(-right, right, -top, top, n, f);
}

// Takes a point in normalised device coordinates back to world space through the inverse of view
// times projection. The division by w at the end undoes the perspective scaling.
Vector3 unproject(Vector3 source, Matrix proj, Matrix view) {
    Matrix inv = MatrixInvert(MatrixMultiply(view, proj));
    float x = inv.m0 * source.x + inv.m4 * source.y + inv.m8 * source.z + inv.m12;
    float y = inv.m1 * source.x + inv.m5 * source.y + inv.m9 * source.z + inv.m13;
    float z = inv.m2 * source.x + inv.m6 * source.y + inv.m10 * source.z + inv.m14;
    float w = inv.m3 * source.x + inv.m7 * source.y + inv.m11 * source.z + inv.m15;
    return {x / w, y / w, z / w};
}
}  // namespace

Matrix GetCameraMatrix(Camera camera) { return MatrixLookAt(camera.position, camera.target, camera.up); }

// The ray from the camera through a point of a width x height view (top-left origin).
Ray GetScreenToWorldRayEx(Vector2 position, Camera camera, int width, int height) {
    // Turns pixels into the range -1 to 1 with y pointing up: in an 800x600 view, (400, 150)
    // becomes (0, 0.5).
    float x = 2.0f * position.x / (float)width - 1.0f;
    float y = 1.0f - 2.0f * position.y / (float)height;
    Matrix view = MatrixLookAt(camera.position, camera.target, camera.up);
    Matrix proj = camera_projection(camera, (float)width / (float)height);
    // Two depths on the same line of sight are enough for its direction. Depth runs from -1 to 1,
    // so 0 lies between the clip planes and not on the near one.
    Vector3 nearPoint = unproject({x, y, 0.0f}, proj, view);
    Vector3 farPoint = unproject({x, y, 1.0f}, proj, view);
    Vector3 planePoint = unproject({x, y, -1.0f}, proj, view);
    Ray ray;
    ray.direction = Vector3Normalize(Vector3Subtract(farPoint, nearPoint));
    // Perspective rays all leave from the eye. Orthographic rays are parallel, so they start at
    // the pixel's own point on the near plane, at depth -1.
    ray.position = camera.projection == CAMERA_PERSPECTIVE ? camera.position : planePoint;
    return ray;
}

Ray GetScreenToWorldRay(Vector2 position, Camera camera) {
    return GetScreenToWorldRayEx(position, camera, GetScreenWidth(), GetScreenHeight());
}

// Where a world point lands in a width x height view (top-left origin).
Vector2 GetWorldToScreenEx(Vector3 position, Camera camera, int width, int height) {
    Matrix view = MatrixLookAt(camera.position, camera.target, camera.up);
    Matrix proj = camera_projection(camera, (float)width / (float)height);
    Matrix vp = MatrixMultiply(view, proj);
    float x = vp.m0 * position.x + vp.m4 * position.y + vp.m8 * position.z + vp.m12;
    float y = vp.m1 * position.x + vp.m5 * position.y + vp.m9 * position.z + vp.m13;
    float w = vp.m3 * position.x + vp.m7 * position.y + vp.m11 * position.z + vp.m15;
    // Divides by w, then maps -1..1 to pixels with y turned downwards: (0, 0.5) in an 800x600 view
    // lands at (400, 150), the reverse of GetScreenToWorldRayEx.
    return {(x / w + 1.0f) / 2.0f * (float)width, (-(y / w) + 1.0f) / 2.0f * (float)height};
}

Vector2 GetWorldToScreen(Vector3 position, Camera camera) {
    return GetWorldToScreenEx(position, camera, GetScreenWidth(), GetScreenHeight());
}

//----------------------------------------------------------------------------------------------
// Timing

void SetTargetFPS(int fps) { core.target = fps < 1 ? 0.0 : 1.0 / (double)fps; }
// Length of the last finished frame in seconds, its wait included; the frame under way is not part
// of it.
float GetFrameTime(void) { return (float)core.frame; }

double GetTime(void) {
    if (core.clockSet) return core.clock;
    return wall_time() - core.baseTime;
}

// Averages the frame times recorded so far, up to 30: if each took 0.02 s, the result is 50. Under
// a fixed clock that does not advance, frames last 0 and are skipped, so with no other entries the
// result is 0.
int GetFPS(void) {
    double sum = 0;
    int n = 0;
    for (double t : core.fpsTimes) if (t > 0) { sum += t; n++; }
    if (n == 0 || sum <= 0) return 0;
    return (int)std::lround(n / sum);
}

void SetRandomSeed(unsigned int seed) { rng.seed(seed); }

// A uniformly distributed integer in [min, max] (the bounds are swapped when reversed).
int GetRandomValue(int min, int max) {
    // GetRandomValue(6, 1) therefore gives 1 to 6, both ends included.
    if (min > max) std::swap(min, max);
    std::uniform_int_distribution<long long> d(min, max);
    return (int)d(rng);
}

//----------------------------------------------------------------------------------------------
// Misc

void SetConfigFlags(unsigned int flags) { core.flags |= flags; }

void SetTraceLogLevel(int logLevel) { core.logLevel = logLevel; }
void SetTraceLogCallback(TraceLogCallback callback) { core.logCallback = callback; }

// Writes a message at or above the log level; LOG_FATAL ends the program after writing.
void TraceLog(int logLevel, const char *text, ...) {
    if (logLevel < core.logLevel) return;
    va_list args;
    va_start(args, text);
    if (core.logCallback) {
        // The callback receives the raw format and arguments and does its own formatting. The
        // built-in output to stderr is then skipped, but a fatal message still ends the program.
        core.logCallback(logLevel, text, args);
        va_end(args);
        if (logLevel == LOG_FATAL) exit(EXIT_FAILURE);
        return;
    }
    static const char *names[] = {"", "TRACE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "FATAL: ", ""};
    // The level indexes the table of prefixes; a level outside it gets the empty prefix instead of
    // reading past the array.
    fputs(names[logLevel >= 0 && logLevel <= LOG_NONE ? logLevel : 0], stderr);
    vfprintf(stderr, text, args);
    fputc('\n', stderr);
    va_end(args);
    if (logLevel == LOG_FATAL) exit(EXIT_FAILURE);
}

// The memory comes back zeroed, whereas bytes added by MemRealloc are not set.
void *MemAlloc(unsigned int size) { return calloc(size, 1); }
void *MemRealloc(void *ptr, unsigned int size) { return realloc(ptr, size); }
void MemFree(void *ptr) { free(ptr); }

//----------------------------------------------------------------------------------------------
// Input

bool IsKeyPressed(int key) { return key > 0 && key < kMaxKeys && core.keyCurrent[key] && !core.keyPrevious[key]; }
// True just for the frame in which a repeat arrived, as poll_input clears the flags. The first
// press is not a repeat, so text editing usually tests IsKeyPressed as well.
bool IsKeyPressedRepeat(int key) { return key > 0 && key < kMaxKeys && core.keyRepeat[key]; }
bool IsKeyDown(int key) { return key > 0 && key < kMaxKeys && core.keyCurrent[key]; }
bool IsKeyReleased(int key) { return key > 0 && key < kMaxKeys && !core.keyCurrent[key] && core.keyPrevious[key]; }
// A code out of range reads as up, because IsKeyDown is false for it. The same holds for KEY_NULL.
bool IsKeyUp(int key) { return !IsKeyDown(key); }

// Keys pressed this frame, oldest first; 0 when none is left.
int GetKeyPressed(void) {
    if (core.keyQueueCount == 0) return 0;
    int key = core.keyQueue[0];
    // Closes the gap at the front. With one entry left this moves zero bytes.
    std::memmove(core.keyQueue, core.keyQueue + 1, sizeof(int) * (size_t)(core.keyQueueCount - 1));
    core.keyQueueCount--;
    return key;
}

// Characters typed this frame (Unicode codepoints), oldest first; 0 when none is left.
int GetCharPressed(void) {
    if (core.charQueueCount == 0) return 0;
    int cp = core.charQueue[0];
    std::memmove(core.charQueue, core.charQueue + 1, sizeof(int) * (size_t)(core.charQueueCount - 1));
    core.charQueueCount--;
    return cp;
}

void SetExitKey(int key) { core.exitKey = key; }

// A press is down now and up at the last poll, so it lasts one frame however long the button is
// held.
bool IsMouseButtonPressed(int b) { return b >= 0 && b < kMaxMouseButtons && core.buttonCurrent[b] && !core.buttonPrevious[b]; }
bool IsMouseButtonDown(int b) { return b >= 0 && b < kMaxMouseButtons && core.buttonCurrent[b]; }
bool IsMouseButtonReleased(int b) { return b >= 0 && b < kMaxMouseButtons && !core.buttonCurrent[b] && core.buttonPrevious[b]; }
bool IsMouseButtonUp(int b) { return !IsMouseButtonDown(b); }

// The pointer in window coordinates with the offset added and the scale applied.
Vector2 GetMousePosition(void) {
    // The offset comes before the scale: x = 110 with offset -10 and scale 0.5 gives 50.
    return {(core.mouseCurrent.x + core.mouseOffset.x) * core.mouseScale.x,
            (core.mouseCurrent.y + core.mouseOffset.y) * core.mouseScale.y};
}
int GetMouseX(void) { return (int)GetMousePosition().x; }
int GetMouseY(void) { return (int)GetMousePosition().y; }
// Movement since the last frame, in window pixels (offset and scale do not apply).
Vector2 GetMouseDelta(void) {
    return {core.mouseCurrent.x - core.mousePrevious.x, core.mouseCurrent.y - core.mousePrevious.y};
}
void SetMousePosition(int x, int y) {
    core.mouseCurrent = {(float)x, (float)y};
    // Writing both positions keeps the jump out of GetMouseDelta.
    core.mousePrevious = core.mouseCurrent;
    if (core.window) glfwSetCursorPos(core.window, x, y);
}
void SetMouseOffset(int offsetX, int offsetY) { core.mouseOffset = {(float)offsetX, (float)offsetY}; }
void SetMouseScale(float scaleX, float scaleY) { core.mouseScale = {scaleX, scaleY}; }

// The wheel movement of this frame along its larger axis.
float GetMouseWheelMove(void) {
    // The sign is kept: (-3, 1) gives -3. When both axes are equal in size, y is returned.
    return std::fabs(core.wheelCurrent.x) > std::fabs(core.wheelCurrent.y) ? core.wheelCurrent.x : core.wheelCurrent.y;
}
Vector2 GetMouseWheelMoveV(void) { return core.wheelCurrent; }

//----------------------------------------------------------------------------------------------
// Dropped files

bool IsFileDropped(void) { return !core.dropped.empty(); }

// A copy of the paths dropped on the window; free it with UnloadDroppedFiles, which also
// forgets the drop.
FilePathList LoadDroppedFiles(void) {
    FilePathList list = {0, 0, nullptr};
    // Without a drop the list has count 0 and null paths, and it can still be passed to
    // UnloadDroppedFiles.
    if (core.dropped.empty()) return list;
    list.capacity = list.count = (unsigned int)core.dropped.size();
    list.paths = (char **)calloc(list.count, sizeof(char *));
    // Each path is a separate heap copy, so the list stays valid if another drop replaces
    // core.dropped in the meantime.
    for (unsigned int i = 0; i < list.count; i++) list.paths[i] = strdup(core.dropped[i].c_str());
    return list;
}

void UnloadDroppedFiles(FilePathList files) {
    for (unsigned int i = 0; i < files.count; i++) free(files.paths[i]);
    free(files.paths);
    core.dropped.clear();
}

//----------------------------------------------------------------------------------------------
// Test hooks (gfx_test.h)

void gfx_set_backend(GfxBackend backend) {
    // Call this before InitWindow, which picks the start-up path from it.
    core.backend = backend;
    core.backendChosen = true;
}
GfxBackend gfx_backend(void) { return core.backend; }
bool gfx_has_gl(void) { return gfx_gl; }

bool gfx_capture_on(void) { return core.capturing; }
bool gfx_capture_keeps_vertices(void) { return core.captureVertices; }
// Adds to the record without looking at the capturing flag, as do the uniform and flush hooks; the
// flag can be read through gfx_capture_on. The clear counter checks it by itself.
void gfx_capture_add_draw(GfxDrawCall &&call) { core.capture.draws.push_back(std::move(call)); }
void gfx_capture_add_uniform(GfxUniformSet &&set) { core.capture.uniforms.push_back(std::move(set)); }
void gfx_capture_count_flush(void) { core.capture.batchFlushes++; }
void gfx_capture_count_clear(void) { if (core.capturing) core.capture.clears++; }

void gfx_capture_begin(bool keepVertices) {
    // Starts from an empty record. The list of live textures lies outside it and goes on, so
    // textures made before the capture still count.
    core.capture = GfxCapture();
    core.capturing = true;
    core.captureVertices = keepVertices;
}
// Stops recording but keeps the record, which gfx_capture returns until the next begin replaces
// it.
void gfx_capture_end(void) { core.capturing = false; }
const GfxCapture &gfx_capture(void) { return core.capture; }

void gfx_capture_texture_created(unsigned int id) { core.liveTextures.push_back(id); }
void gfx_capture_texture_deleted(unsigned int id) {
    for (size_t i = 0; i < core.liveTextures.size(); i++) {
        if (core.liveTextures[i] == id) {
            // Fills the gap with the last id, so no others have to shift. An unknown id leaves the
            // list unchanged.
            core.liveTextures[i] = core.liveTextures.back();
            core.liveTextures.pop_back();
            return;
        }
    }
}
bool gfx_capture_texture_alive(unsigned int id) {
    for (unsigned int t : core.liveTextures) if (t == id) return true;
    return false;
}
int gfx_capture_live_textures(void) { return (int)core.liveTextures.size(); }

// Freezes time: GetTime returns this value until it is set, advanced or released, so frame times
// become exact and repeatable.
void gfx_clock_set(double seconds) { core.clockSet = true; core.clock = seconds; }
// Adds to the stored value. Without an earlier set this starts from what clock last held, 0 at
// first, and not from real time.
void gfx_clock_advance(double seconds) { core.clockSet = true; core.clock += seconds; }
unsigned long long gfx_frame_count(void) { return core.frameCounter; }
int gfx_mouse_cursor(void) { return core.cursor; }
const char *gfx_window_title(void) { return core.title.c_str(); }

void gfx_clock_release(void) {
    // Shifts the zero point so that GetTime does not jump: with clock at 5 and wall time at 1000,
    // baseTime becomes 995 and the next reading is about 5.
    if (core.clockSet) core.baseTime = wall_time() - core.clock;  // time goes on from the set value
    core.clockSet = false;
}

// Queued until EndDrawing or gfx_input_poll runs poll_input. A press and its release queued before
// the same poll cancel out in the key state, so put a poll between them to have IsKeyPressed see
// the key.
void gfx_input_key(int key, bool down) { core.scripted.push_back({IN_KEY, key, down, 0, 0, {}}); }
void gfx_input_char(int codepoint) { core.scripted.push_back({IN_CHAR, codepoint, true, 0, 0, {}}); }
// An absolute position in window coordinates, not a step; GetMouseDelta gives the difference after
// the poll.
void gfx_input_mouse_move(float x, float y) { core.scripted.push_back({IN_MOVE, 0, false, x, y, {}}); }
void gfx_input_mouse_button(int button, bool down) { core.scripted.push_back({IN_BUTTON, button, down, 0, 0, {}}); }
void gfx_input_wheel(float dx, float dy) { core.scripted.push_back({IN_WHEEL, 0, false, dx, dy, {}}); }
void gfx_input_drop_files(const std::vector<const char *> &paths) {
    InputEvent e{IN_DROP, 0, false, 0, 0, {}};
    // A null path is stored as an empty string, since a std::string cannot be built from null.
    for (const char *p : paths) e.paths.push_back(p ? p : "");
    core.scripted.push_back(std::move(e));
}
// Applies queued input without drawing a frame. It is a full input step: calling it again with
// nothing queued ends the pressed state of keys and buttons, while those held still read as down.
void gfx_input_poll(void) { poll_input(); }
