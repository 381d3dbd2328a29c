/* raylib.h - Vek's graphics and input layer: the raylib 5.5 interface (names, types, constants
 * and meaning) that the presentation, GUI, studio and modeler code is written against,
 * implemented on GLFW, OpenGL 3.3 core (libepoxy), stb and zlib.
 *
 * Functions listed in INVENTORY.txt as "not built yet" log an error through TraceLog and return
 * zeroed values; everything else does what the raylib documentation says it does. Vek's own
 * additions for tests (headless output, the capture backend, a clock and scripted input) are in
 * gfx_test.h. */
#ifndef RAYLIB_H
#define RAYLIB_H

#include <stdarg.h>
#include <stdbool.h>

#define RAYLIB_VERSION_MAJOR 5
#define RAYLIB_VERSION_MINOR 5
#define RAYLIB_VERSION_PATCH 0
#define RAYLIB_VERSION "5.5"

#ifndef RLAPI
#define RLAPI
#endif

#ifndef PI
/* The f suffix keeps expressions built on PI in single precision, so the digits past about
   3.1415927 are lost. The guard above lets an earlier definition of PI win. */
#define PI 3.14159265358979323846f
#endif
#ifndef DEG2RAD
/* Multiply degrees by this to get radians: 90 * DEG2RAD is about 1.5708. The outer parentheses
   matter when the macro is a divisor, because x / DEG2RAD must divide by the whole quotient. */
#define DEG2RAD (PI / 180.0f)
#endif
#ifndef RAD2DEG
#define RAD2DEG (180.0f / PI)
#endif

#if defined(__cplusplus)
/* C++ builds the value with list initialisation, Color{ ... }, while C needs a compound literal,
   (Color){ ... }. Going through this macro lets the colour constants below work in both languages. */
#define CLITERAL(type) type
#else
#define CLITERAL(type) (type)
#endif

/* These constants are macros, so Color may be declared further down as long as it is known where
   they are used. The commas inside the braces are not protected by parentheses, so wrap a colour
   in parentheses when passing it to another function-like macro. */
#define LIGHTGRAY  CLITERAL(Color){ 200, 200, 200, 255 }
#define GRAY       CLITERAL(Color){ 130, 130, 130, 255 }
#define DARKGRAY   CLITERAL(Color){ 80, 80, 80, 255 }
#define YELLOW     CLITERAL(Color){ 253, 249, 0, 255 }
#define GOLD       CLITERAL(Color){ 255, 203, 0, 255 }
#define ORANGE     CLITERAL(Color){ 255, 161, 0, 255 }
#define PINK       CLITERAL(Color){ 255, 109, 194, 255 }
#define RED        CLITERAL(Color){ 230, 41, 55, 255 }
#define MAROON     CLITERAL(Color){ 190, 33, 55, 255 }
#define GREEN      CLITERAL(Color){ 0, 228, 48, 255 }
#define LIME       CLITERAL(Color){ 0, 158, 47, 255 }
#define DARKGREEN  CLITERAL(Color){ 0, 117, 44, 255 }
#define SKYBLUE    CLITERAL(Color){ 102, 191, 255, 255 }
#define BLUE       CLITERAL(Color){ 0, 121, 241, 255 }
#define DARKBLUE   CLITERAL(Color){ 0, 82, 172, 255 }
#define PURPLE     CLITERAL(Color){ 200, 122, 255, 255 }
#define VIOLET     CLITERAL(Color){ 135, 60, 190, 255 }
#define DARKPURPLE CLITERAL(Color){ 112, 31, 126, 255 }
#define BEIGE      CLITERAL(Color){ 211, 176, 131, 255 }
#define BROWN      CLITERAL(Color){ 127, 106, 79, 255 }
#define DARKBROWN  CLITERAL(Color){ 76, 63, 47, 255 }
#define WHITE      CLITERAL(Color){ 255, 255, 255, 255 }
#define BLACK      CLITERAL(Color){ 0, 0, 0, 255 }
/* Differs from BLACK only in alpha: 0 here makes it fully transparent under alpha blending, which
   suits clearing a render target that is drawn over something else later. */
#define BLANK      CLITERAL(Color){ 0, 0, 0, 0 }
#define MAGENTA    CLITERAL(Color){ 255, 0, 255, 255 }
#define RAYWHITE   CLITERAL(Color){ 245, 245, 245, 255 }

/*---------------------------------------------------------------------------------------------
 * Structures
 *-------------------------------------------------------------------------------------------*/
typedef struct Vector2 { float x, y; } Vector2;
typedef struct Vector3 { float x, y, z; } Vector3;
typedef struct Vector4 { float x, y, z, w; } Vector4;
/* This is an alias and not a separate type, so the compiler won't catch a plain Vector4 passed as
   a rotation. The no-rotation value is 0, 0, 0, 1; a zeroed struct is not a valid rotation. */
typedef Vector4 Quaternion;

/* 4x4 matrix, OpenGL column-major in memory: m0 m4 m8 m12 is the first row. */
typedef struct Matrix {
    /* The number in a field name is column * 4 + row, so m9 is column 2, row 1, and m12, m13, m14
       hold the translation. Fields sit in memory in the order declared here, which puts m4
       straight after m0. Code that needs sixteen floats in index order must therefore copy them by
       name and not cast the struct to a float pointer. */
    float m0, m4, m8, m12;
    float m1, m5, m9, m13;
    float m2, m6, m10, m14;
    float m3, m7, m11, m15;
} Matrix;

/* Four single bytes with red first, which is the byte order of PIXELFORMAT_UNCOMPRESSED_R8G8B8A8,
   so a Color array can serve as pixel data in that format. */
typedef struct Color { unsigned char r, g, b, a; } Color;
typedef struct Rectangle { float x, y, width, height; } Rectangle;

/* Pixel data in CPU memory; data is owned by the image (UnloadImage frees it). */
typedef struct Image {
    /* Untyped because the element layout depends on format. Copying an Image copies only this
       pointer, so two copies share one buffer, and unloading either leaves the other dangling. */
    void *data;
    int width;
    int height;
    /* Counts the base level too, so an image without smaller levels has 1 here and not 0. */
    int mipmaps;
    int format;        /* PixelFormat */
} Image;

/* A small handle to a GPU object. Copies share the same id, so unloading through one copy
   invalidates the others, and changing width or height here does not resize anything on the GPU. */
typedef struct Texture {
    unsigned int id;   /* OpenGL texture id, 0 = none */
    int width;
    int height;
    int mipmaps;
    int format;
} Texture;
typedef Texture Texture2D;
typedef Texture TextureCubemap;

typedef struct RenderTexture {
    unsigned int id;   /* framebuffer id */
    /* Pass this member to the texture drawing calls to show what was rendered. OpenGL puts the
       first row at the bottom, so it is usually drawn with a negative source height to appear
       upright. */
    Texture texture;   /* colour attachment */
    Texture depth;     /* depth attachment */
} RenderTexture;
typedef RenderTexture RenderTexture2D;

typedef struct NPatchInfo {
    Rectangle source;
    /* Border thicknesses measured inwards from the edges of source; they keep their size while the
       middle stretches. With a source 32 wide and left and right of 8, the stretched middle is 16
       wide. */
    int left, top, right, bottom;
    int layout;
} NPatchInfo;

typedef struct GlyphInfo {
    int value;         /* codepoint */
    /* The offsets and the advance are in pixels at the font's baseSize, so they must be scaled
       together with the glyph when text is drawn at another size. */
    int offsetX;
    int offsetY;
    int advanceX;
    Image image;
} GlyphInfo;

/* A font: glyph rectangles in an atlas texture plus per-glyph metrics. */
typedef struct Font {
    /* Size at which the atlas and metrics were made. Text drawn at another size scales by fontSize
       / baseSize, so size 20 from a base of 10 doubles the metrics. */
    int baseSize;
    int glyphCount;
    int glyphPadding;
    Texture2D texture;
    /* Parallel to glyphs: recs[i] and glyphs[i] describe the same glyph, and both hold glyphCount
       entries. Reordering or resizing one without the other would pair pictures with the wrong
       metrics. */
    Rectangle *recs;
    GlyphInfo *glyphs;
} Font;

typedef struct Camera3D {
    Vector3 position;
    Vector3 target;
    /* Must not be zero or parallel to the line from position to target, or the view has no defined
       sideways axis. */
    Vector3 up;
    float fovy;        /* degrees for perspective, view width for orthographic */
    int projection;    /* CameraProjection */
} Camera3D;
typedef Camera3D Camera;

/* A world point is taken relative to target, scaled and rotated, then moved by offset. With target
   (100, 50), offset (400, 300), zoom 2 and no rotation, world (110, 50) lands at screen (420,
   300). */
typedef struct Camera2D {
    Vector2 offset;
    Vector2 target;
    float rotation;
    /* A zero-initialised camera has zoom 0, which shrinks the whole world to one point; set it to
       1 for natural size. */
    float zoom;
} Camera2D;

typedef struct Mesh {
    int vertexCount;
    int triangleCount;
    /* Three floats per vertex, as are the normals; texture coordinates take two, and tangents and
       colours four components. An attribute the mesh lacks is left NULL, so check a pointer before
       reading through it. */
    float *vertices;
    float *texcoords;
    float *texcoords2;
    float *normals;
    float *tangents;
    unsigned char *colors;
    /* Holds triangleCount * 3 entries, each below vertexCount. A quad of 4 vertices and 2
       triangles needs 6 indices, or 24 bytes. When NULL, the vertices are taken in order, three to
       a triangle. */
    unsigned int *indices;      /* 32-bit: meshes past 65536 vertices need no splitting */
    /* Skinned positions are kept apart from vertices so that each pose starts from the unposed
       mesh; writing back into vertices would pile one frame's deformation on top of the last. */
    float *animVertices;
    float *animNormals;
    /* Four ids per vertex, matched one to one with four boneWeights. A byte holds at most 255, so
       a vertex cannot refer to a bone past that index. */
    unsigned char *boneIds;
    float *boneWeights;
    Matrix *boneMatrices;
    int boneCount;
    unsigned int vaoId;
    /* An array of buffer ids, so copies of a Mesh share it. The ids are created by UploadMesh,
       which is why that function takes a pointer while DrawMesh takes the mesh by value. */
    unsigned int *vboId;
} Mesh;

typedef struct Shader {
    unsigned int id;
    /* Indexed by ShaderLocationIndex and holding the location numbers OpenGL assigned, with -1 for
       an input the program lacks. Copies of the Shader share this array, so changing an entry
       through one copy affects the others. */
    int *locs;         /* RL_MAX_SHADER_LOCATIONS entries */
} Shader;

typedef struct MaterialMap {
    Texture2D texture;
    Color color;
    float value;
} MaterialMap;

typedef struct Material {
    Shader shader;
    /* Indexed by MaterialMapIndex. Reaching MATERIAL_MAP_BRDF, which is 10, takes at least 11
       entries. */
    MaterialMap *maps;
    float params[4];
} Material;

typedef struct Transform {
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale;
} Transform;

typedef struct BoneInfo {
    /* The terminating zero is part of the 32 bytes, so a name keeps at most 31 characters. */
    char name[32];
    /* Index into the same bones array, with -1 for a root bone. Test for the negative value before
       using it as an index. */
    int parent;
} BoneInfo;

typedef struct Model {
    Matrix transform;
    int meshCount;
    int materialCount;
    Mesh *meshes;
    Material *materials;
    /* One entry per mesh, giving an index into materials: meshes[i] is drawn with
       materials[meshMaterial[i]]. Several meshes may share a material this way, so editing one
       material can change more than one mesh. */
    int *meshMaterial;
    int boneCount;
    BoneInfo *bones;
    /* One transform per bone for the pose the mesh was modelled in. Skinning needs it to work out
       how far an animated bone has moved from that pose. */
    Transform *bindPose;
} Model;

typedef struct ModelAnimation {
    int boneCount;
    int frameCount;
    BoneInfo *bones;
    /* Read as framePoses[frame][bone], with frameCount rows of boneCount transforms. Bones line up
       with the model's by index, not by name. */
    Transform **framePoses;
    char name[32];
} ModelAnimation;

typedef struct Ray {
    Vector3 position;
    /* Keep this at unit length; otherwise the distance reported by the ray tests may not be in
       world units. */
    Vector3 direction;
} Ray;

typedef struct RayCollision {
    /* Check this first: on a miss the distance, point and normal carry no usable result. */
    bool hit;
    float distance;
    Vector3 point;
    Vector3 normal;
} RayCollision;

typedef struct BoundingBox {
    /* Each component must be no greater than the same component of max, since the overlap tests
       compare axis by axis. A box with the two swapped on one axis would behave as if it were
       empty. */
    Vector3 min;
    Vector3 max;
} BoundingBox;

typedef struct FilePathList {
    unsigned int capacity;
    /* Only the first count entries of paths are valid; capacity is the room reserved and must not
       be used as a loop limit. */
    unsigned int count;
    char **paths;
} FilePathList;

/*---------------------------------------------------------------------------------------------
 * Enumerations
 *-------------------------------------------------------------------------------------------*/
typedef enum {
    /* Each flag is its own bit, so they combine with |: FLAG_VSYNC_HINT | FLAG_WINDOW_RESIZABLE is
       0x44. The list is not in numeric order, so look through all of it before choosing a free
       bit. */
    FLAG_VSYNC_HINT = 0x00000040,
    FLAG_FULLSCREEN_MODE = 0x00000002,
    FLAG_WINDOW_RESIZABLE = 0x00000004,
    FLAG_WINDOW_UNDECORATED = 0x00000008,
    FLAG_WINDOW_HIDDEN = 0x00000080,
    FLAG_WINDOW_MINIMIZED = 0x00000200,
    FLAG_WINDOW_MAXIMIZED = 0x00000400,
    FLAG_WINDOW_UNFOCUSED = 0x00000800,
    FLAG_WINDOW_TOPMOST = 0x00001000,
    FLAG_WINDOW_ALWAYS_RUN = 0x00000100,
    FLAG_WINDOW_TRANSPARENT = 0x00000010,
    FLAG_WINDOW_HIGHDPI = 0x00002000,
    FLAG_WINDOW_MOUSE_PASSTHROUGH = 0x00004000,
    FLAG_BORDERLESS_WINDOWED_MODE = 0x00008000,
    /* Multisampling is settled when the window's framebuffer is created, so this must go to
       SetConfigFlags before InitWindow; setting it on an open window is too late. */
    FLAG_MSAA_4X_HINT = 0x00000020,
    FLAG_INTERLACED_HINT = 0x00010000
} ConfigFlags;

typedef enum {
    /* The values rise with severity so that SetTraceLogLevel can act as a threshold: at
       LOG_WARNING, info and debug messages are dropped. LOG_NONE sits above the real levels and
       silences them. */
    LOG_ALL = 0,
    LOG_TRACE,
    LOG_DEBUG,
    LOG_INFO,
    LOG_WARNING,
    LOG_ERROR,
    LOG_FATAL,
    LOG_NONE
} TraceLogLevel;

typedef enum {
    /* Zero is no real key, so it can stand for "nothing" in GetKeyPressed and switch off the exit
       key in SetExitKey. */
    KEY_NULL = 0,
    KEY_APOSTROPHE = 39, KEY_COMMA = 44, KEY_MINUS = 45, KEY_PERIOD = 46, KEY_SLASH = 47,
    KEY_ZERO = 48, KEY_ONE = 49, KEY_TWO = 50, KEY_THREE = 51, KEY_FOUR = 52,
    KEY_FIVE = 53, KEY_SIX = 54, KEY_SEVEN = 55, KEY_EIGHT = 56, KEY_NINE = 57,
    KEY_SEMICOLON = 59, KEY_EQUAL = 61,
    /* Letters and digits equal their uppercase ASCII codes, and the codes match GLFW's. They name
       keys and not characters: KEY_A is 65 with or without Shift, so take typed text from
       GetCharPressed. */
    KEY_A = 65, KEY_B = 66, KEY_C = 67, KEY_D = 68, KEY_E = 69, KEY_F = 70, KEY_G = 71,
    KEY_H = 72, KEY_I = 73, KEY_J = 74, KEY_K = 75, KEY_L = 76, KEY_M = 77, KEY_N = 78,
    KEY_O = 79, KEY_P = 80, KEY_Q = 81, KEY_R = 82, KEY_S = 83, KEY_T = 84, KEY_U = 85,
    KEY_V = 86, KEY_W = 87, KEY_X = 88, KEY_Y = 89, KEY_Z = 90,
    KEY_LEFT_BRACKET = 91, KEY_BACKSLASH = 92, KEY_RIGHT_BRACKET = 93, KEY_GRAVE = 96,
    KEY_SPACE = 32, KEY_ESCAPE = 256, KEY_ENTER = 257, KEY_TAB = 258, KEY_BACKSPACE = 259,
    KEY_INSERT = 260, KEY_DELETE = 261, KEY_RIGHT = 262, KEY_LEFT = 263, KEY_DOWN = 264,
    KEY_UP = 265, KEY_PAGE_UP = 266, KEY_PAGE_DOWN = 267, KEY_HOME = 268, KEY_END = 269,
    KEY_CAPS_LOCK = 280, KEY_SCROLL_LOCK = 281, KEY_NUM_LOCK = 282, KEY_PRINT_SCREEN = 283,
    KEY_PAUSE = 284,
    KEY_F1 = 290, KEY_F2 = 291, KEY_F3 = 292, KEY_F4 = 293, KEY_F5 = 294, KEY_F6 = 295,
    KEY_F7 = 296, KEY_F8 = 297, KEY_F9 = 298, KEY_F10 = 299, KEY_F11 = 300, KEY_F12 = 301,
    KEY_LEFT_SHIFT = 340, KEY_LEFT_CONTROL = 341, KEY_LEFT_ALT = 342, KEY_LEFT_SUPER = 343,
    KEY_RIGHT_SHIFT = 344, KEY_RIGHT_CONTROL = 345, KEY_RIGHT_ALT = 346, KEY_RIGHT_SUPER = 347,
    KEY_KB_MENU = 348,
    /* The keypad has codes of its own: 5 on the keypad is 325 while 5 on the top row is 53. Code
       that accepts digits or Enter from either place must test both. */
    KEY_KP_0 = 320, KEY_KP_1 = 321, KEY_KP_2 = 322, KEY_KP_3 = 323, KEY_KP_4 = 324,
    KEY_KP_5 = 325, KEY_KP_6 = 326, KEY_KP_7 = 327, KEY_KP_8 = 328, KEY_KP_9 = 329,
    KEY_KP_DECIMAL = 330, KEY_KP_DIVIDE = 331, KEY_KP_MULTIPLY = 332, KEY_KP_SUBTRACT = 333,
    KEY_KP_ADD = 334, KEY_KP_ENTER = 335, KEY_KP_EQUAL = 336,
    /* These lie below 32, where GLFW's own key codes start, so they cannot clash with a desktop
       key. */
    KEY_BACK = 4, KEY_MENU = 5, KEY_VOLUME_UP = 24, KEY_VOLUME_DOWN = 25
} KeyboardKey;

typedef enum {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
    MOUSE_BUTTON_SIDE = 3,
    MOUSE_BUTTON_EXTRA = 4,
    MOUSE_BUTTON_FORWARD = 5,
    MOUSE_BUTTON_BACK = 6
} MouseButton;
/* Alternative spellings of the same values, so code using either set can be mixed freely. */
#define MOUSE_LEFT_BUTTON MOUSE_BUTTON_LEFT
#define MOUSE_RIGHT_BUTTON MOUSE_BUTTON_RIGHT
#define MOUSE_MIDDLE_BUTTON MOUSE_BUTTON_MIDDLE

typedef enum {
    MOUSE_CURSOR_DEFAULT = 0,
    MOUSE_CURSOR_ARROW = 1,
    MOUSE_CURSOR_IBEAM = 2,
    MOUSE_CURSOR_CROSSHAIR = 3,
    MOUSE_CURSOR_POINTING_HAND = 4,
    MOUSE_CURSOR_RESIZE_EW = 5,
    MOUSE_CURSOR_RESIZE_NS = 6,
    MOUSE_CURSOR_RESIZE_NWSE = 7,
    MOUSE_CURSOR_RESIZE_NESW = 8,
    MOUSE_CURSOR_RESIZE_ALL = 9,
    MOUSE_CURSOR_NOT_ALLOWED = 10
} MouseCursor;

typedef enum {
    /* This order is repeated by SHADER_LOC_MAP_ALBEDO to SHADER_LOC_MAP_BRDF, so map i pairs with
       location slot SHADER_LOC_MAP_ALBEDO + i: the normal map is 2 here and 17 there. Insert a new
       map in both lists or the pairing breaks. */
    MATERIAL_MAP_ALBEDO = 0,
    MATERIAL_MAP_METALNESS,
    MATERIAL_MAP_NORMAL,
    MATERIAL_MAP_ROUGHNESS,
    MATERIAL_MAP_OCCLUSION,
    MATERIAL_MAP_EMISSION,
    MATERIAL_MAP_HEIGHT,
    MATERIAL_MAP_CUBEMAP,
    MATERIAL_MAP_IRRADIANCE,
    MATERIAL_MAP_PREFILTER,
    MATERIAL_MAP_BRDF
} MaterialMapIndex;
/* The older diffuse and specular names share slots with albedo and metalness, so setting one
   overwrites the other. */
#define MATERIAL_MAP_DIFFUSE MATERIAL_MAP_ALBEDO
#define MATERIAL_MAP_SPECULAR MATERIAL_MAP_METALNESS

typedef enum {
    /* These are positions in Shader.locs, not OpenGL locations. For a uniform with a name of your
       own, store the result of GetShaderLocation in locs[SHADER_LOC_...] so that drawing can find
       it. */
    SHADER_LOC_VERTEX_POSITION = 0,
    SHADER_LOC_VERTEX_TEXCOORD01,
    SHADER_LOC_VERTEX_TEXCOORD02,
    SHADER_LOC_VERTEX_NORMAL,
    SHADER_LOC_VERTEX_TANGENT,
    SHADER_LOC_VERTEX_COLOR,
    SHADER_LOC_MATRIX_MVP,
    SHADER_LOC_MATRIX_VIEW,
    SHADER_LOC_MATRIX_PROJECTION,
    SHADER_LOC_MATRIX_MODEL,
    SHADER_LOC_MATRIX_NORMAL,
    SHADER_LOC_VECTOR_VIEW,
    SHADER_LOC_COLOR_DIFFUSE,
    SHADER_LOC_COLOR_SPECULAR,
    SHADER_LOC_COLOR_AMBIENT,
    SHADER_LOC_MAP_ALBEDO,
    SHADER_LOC_MAP_METALNESS,
    SHADER_LOC_MAP_NORMAL,
    SHADER_LOC_MAP_ROUGHNESS,
    SHADER_LOC_MAP_OCCLUSION,
    SHADER_LOC_MAP_EMISSION,
    SHADER_LOC_MAP_HEIGHT,
    SHADER_LOC_MAP_CUBEMAP,
    SHADER_LOC_MAP_IRRADIANCE,
    SHADER_LOC_MAP_PREFILTER,
    SHADER_LOC_MAP_BRDF,
    SHADER_LOC_VERTEX_BONEIDS,
    SHADER_LOC_VERTEX_BONEWEIGHTS,
    /* The last slot is 28, so locs needs at least 29 entries. */
    SHADER_LOC_BONE_MATRICES
} ShaderLocationIndex;
#define SHADER_LOC_MAP_DIFFUSE SHADER_LOC_MAP_ALBEDO
#define SHADER_LOC_MAP_SPECULAR SHADER_LOC_MAP_METALNESS

typedef enum {
    /* Tells SetShaderValue how to read its untyped pointer. SHADER_UNIFORM_VEC3 with a count of 4
       reads 12 floats, so a wrong type reads past the value or misinterprets it. */
    SHADER_UNIFORM_FLOAT = 0,
    SHADER_UNIFORM_VEC2,
    SHADER_UNIFORM_VEC3,
    SHADER_UNIFORM_VEC4,
    SHADER_UNIFORM_INT,
    SHADER_UNIFORM_IVEC2,
    SHADER_UNIFORM_IVEC3,
    SHADER_UNIFORM_IVEC4,
    SHADER_UNIFORM_SAMPLER2D
} ShaderUniformDataType;

typedef enum {
    /* Starts at 1, so the format of a zeroed Image or Texture matches no real layout. */
    PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,
    PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
    PIXELFORMAT_UNCOMPRESSED_R5G6B5,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8,
    PIXELFORMAT_UNCOMPRESSED_R5G5B5A1,
    PIXELFORMAT_UNCOMPRESSED_R4G4B4A4,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8A8,
    PIXELFORMAT_UNCOMPRESSED_R32,
    PIXELFORMAT_UNCOMPRESSED_R32G32B32,
    PIXELFORMAT_UNCOMPRESSED_R32G32B32A32,
    PIXELFORMAT_UNCOMPRESSED_R16,
    PIXELFORMAT_UNCOMPRESSED_R16G16B16,
    PIXELFORMAT_UNCOMPRESSED_R16G16B16A16,
    /* From here on, value 14, pixels are stored in compressed blocks. Bytes per pixel no longer
       has a whole-pixel meaning, so use GetPixelDataSize instead of multiplying width and height
       by a fixed size. */
    PIXELFORMAT_COMPRESSED_DXT1_RGB,
    PIXELFORMAT_COMPRESSED_DXT1_RGBA,
    PIXELFORMAT_COMPRESSED_DXT3_RGBA,
    PIXELFORMAT_COMPRESSED_DXT5_RGBA,
    PIXELFORMAT_COMPRESSED_ETC1_RGB,
    PIXELFORMAT_COMPRESSED_ETC2_RGB,
    PIXELFORMAT_COMPRESSED_ETC2_EAC_RGBA,
    PIXELFORMAT_COMPRESSED_PVRT_RGB,
    PIXELFORMAT_COMPRESSED_PVRT_RGBA,
    PIXELFORMAT_COMPRESSED_ASTC_4x4_RGBA,
    PIXELFORMAT_COMPRESSED_ASTC_8x8_RGBA
} PixelFormat;

typedef enum {
    TEXTURE_FILTER_POINT = 0,
    TEXTURE_FILTER_BILINEAR,
    /* Blends between mipmap levels, so it only helps once the texture has them; call
       GenTextureMipmaps first. */
    TEXTURE_FILTER_TRILINEAR,
    TEXTURE_FILTER_ANISOTROPIC_4X,
    TEXTURE_FILTER_ANISOTROPIC_8X,
    TEXTURE_FILTER_ANISOTROPIC_16X
} TextureFilter;

typedef enum {
    TEXTURE_WRAP_REPEAT = 0,
    TEXTURE_WRAP_CLAMP,
    TEXTURE_WRAP_MIRROR_REPEAT,
    TEXTURE_WRAP_MIRROR_CLAMP
} TextureWrap;

typedef enum {
    FONT_DEFAULT = 0,
    FONT_BITMAP,
    FONT_SDF
} FontType;

typedef enum {
    BLEND_ALPHA = 0,
    BLEND_ADDITIVE,
    BLEND_MULTIPLIED,
    BLEND_ADD_COLORS,
    BLEND_SUBTRACT_COLORS,
    /* Expects colours already multiplied by their alpha: half-transparent white is 128, 128, 128,
       128. Feeding it ordinary colours makes soft edges too bright. */
    BLEND_ALPHA_PREMULTIPLY,
    BLEND_CUSTOM,
    BLEND_CUSTOM_SEPARATE
} BlendMode;

typedef enum {
    CAMERA_PERSPECTIVE = 0,
    CAMERA_ORTHOGRAPHIC
} CameraProjection;

/* The text is a printf-style format and args its values, so a handler formats them with the
   vprintf family. A va_list can be walked only once; use va_copy if the message goes to two
   outputs. */
typedef void (*TraceLogCallback)(int logLevel, const char *text, va_list args);
/* File readers that take over LoadFileData / LoadFileText: the buffer they return is freed with
 * UnloadFileData / UnloadFileText (free()), so they allocate with MemAlloc or malloc. */
typedef unsigned char *(*LoadFileDataCallback)(const char *fileName, int *dataSize);
/* No size is returned, so the buffer must end in a zero byte for callers to find the end of the
   text. */
typedef char *(*LoadFileTextCallback)(const char *fileName);

#if defined(__cplusplus)
extern "C" {
#endif

/*---------------------------------------------------------------------------------------------
 * Window and graphics device (rcore)
 *-------------------------------------------------------------------------------------------*/
RLAPI void InitWindow(int width, int height, const char *title);
/* Destroys the OpenGL context, so unload textures, shaders, models and fonts before calling it;
   afterwards their ids mean nothing. */
RLAPI void CloseWindow(void);
RLAPI bool WindowShouldClose(void);
RLAPI bool IsWindowReady(void);
RLAPI bool IsWindowFocused(void);
RLAPI bool IsWindowResized(void);
RLAPI bool IsWindowState(unsigned int flag);
RLAPI void SetWindowState(unsigned int flags);
RLAPI void ClearWindowState(unsigned int flags);
RLAPI void ToggleBorderlessWindowed(void);
RLAPI void MaximizeWindow(void);
RLAPI void MinimizeWindow(void);
RLAPI void RestoreWindow(void);
/* The icon pixels should be in PIXELFORMAT_UNCOMPRESSED_R8G8B8A8; convert other images with
   ImageFormat first. */
RLAPI void SetWindowIcon(Image image);
RLAPI void SetWindowTitle(const char *title);
RLAPI void SetWindowPosition(int x, int y);
RLAPI void SetWindowMinSize(int width, int height);
RLAPI void SetWindowSize(int width, int height);
RLAPI int GetScreenWidth(void);
RLAPI int GetScreenHeight(void);
/* Render size is in framebuffer pixels and can exceed the screen size on a scaled display. Use the
   screen size for layout and mouse work. */
RLAPI int GetRenderWidth(void);
RLAPI int GetRenderHeight(void);
RLAPI Vector2 GetWindowPosition(void);
RLAPI Vector2 GetWindowScaleDPI(void);
RLAPI void SetClipboardText(const char *text);
RLAPI const char *GetClipboardText(void);

/* Cursor */
RLAPI void ShowCursor(void);
RLAPI void HideCursor(void);
RLAPI bool IsCursorOnScreen(void);
RLAPI bool IsCursorHidden(void);
RLAPI void EnableCursor(void);
RLAPI void DisableCursor(void);

/* Drawing */
RLAPI void ClearBackground(Color color);
RLAPI void BeginDrawing(void);
/* Finishes the frame: it presents the picture, waits for the target frame rate and polls input. A
   loop that skips it would see no new key or mouse state. */
RLAPI void EndDrawing(void);
RLAPI void BeginMode2D(Camera2D camera);
RLAPI void EndMode2D(void);
RLAPI void BeginMode3D(Camera3D camera);
RLAPI void EndMode3D(void);
RLAPI void BeginTextureMode(RenderTexture2D target);
RLAPI void EndTextureMode(void);
RLAPI void BeginShaderMode(Shader shader);
RLAPI void EndShaderMode(void);
RLAPI void BeginBlendMode(int mode);
RLAPI void EndBlendMode(void);
/* Measured from the top-left corner of the target, unlike OpenGL's own scissor box, which starts
   at the bottom-left. */
RLAPI void BeginScissorMode(int x, int y, int width, int height);
RLAPI void EndScissorMode(void);

/* Shaders */
RLAPI Shader LoadShader(const char *vsFileName, const char *fsFileName);
RLAPI Shader LoadShaderFromMemory(const char *vsCode, const char *fsCode);
RLAPI bool IsShaderValid(Shader shader);
/* Gives -1 when the name is not active, which includes a uniform that is declared but that the
   GLSL compiler dropped because nothing uses it. */
RLAPI int GetShaderLocation(Shader shader, const char *uniformName);
RLAPI int GetShaderLocationAttrib(Shader shader, const char *attribName);
RLAPI void SetShaderValue(Shader shader, int locIndex, const void *value, int uniformType);
RLAPI void SetShaderValueV(Shader shader, int locIndex, const void *value, int uniformType, int count);
RLAPI void SetShaderValueMatrix(Shader shader, int locIndex, Matrix mat);
RLAPI void SetShaderValueTexture(Shader shader, int locIndex, Texture2D texture);
RLAPI void UnloadShader(Shader shader);

/* Screen-space and camera */
RLAPI Ray GetScreenToWorldRay(Vector2 position, Camera camera);
/* Takes the view size explicitly, for a camera drawn into a panel or render texture. Position must
   then be relative to that view, or the ray is skewed. */
RLAPI Ray GetScreenToWorldRayEx(Vector2 position, Camera camera, int width, int height);
RLAPI Vector2 GetWorldToScreen(Vector3 position, Camera camera);
RLAPI Vector2 GetWorldToScreenEx(Vector3 position, Camera camera, int width, int height);
RLAPI Matrix GetCameraMatrix(Camera camera);

/* Timing */
RLAPI void SetTargetFPS(int fps);
RLAPI float GetFrameTime(void);
RLAPI double GetTime(void);
RLAPI int GetFPS(void);

/* Random values */
RLAPI void SetRandomSeed(unsigned int seed);
/* Both ends are included, so GetRandomValue(1, 6) can return 1 and 6 like a die. */
RLAPI int GetRandomValue(int min, int max);

/* Misc */
RLAPI void TakeScreenshot(const char *fileName);
RLAPI void SetConfigFlags(unsigned int flags);
RLAPI void TraceLog(int logLevel, const char *text, ...);
RLAPI void SetTraceLogLevel(int logLevel);
RLAPI void SetTraceLogCallback(TraceLogCallback callback);
/* The size is an unsigned int, so a byte count above 4,294,967,295 is cut down silently when
   passed. Check large products before the call. */
RLAPI void *MemAlloc(unsigned int size);
RLAPI void *MemRealloc(void *ptr, unsigned int size);
RLAPI void MemFree(void *ptr);

/* Files */
RLAPI unsigned char *LoadFileData(const char *fileName, int *dataSize);
RLAPI void UnloadFileData(unsigned char *data);
RLAPI bool SaveFileData(const char *fileName, void *data, int dataSize);
RLAPI char *LoadFileText(const char *fileName);
RLAPI void UnloadFileText(char *text);
RLAPI void SetLoadFileDataCallback(LoadFileDataCallback callback);
RLAPI void SetLoadFileTextCallback(LoadFileTextCallback callback);
RLAPI bool SaveFileText(const char *fileName, char *text);
RLAPI bool FileExists(const char *fileName);
RLAPI bool DirectoryExists(const char *dirPath);
RLAPI bool IsFileExtension(const char *fileName, const char *ext);
RLAPI int GetFileLength(const char *fileName);
/* Keeps the leading dot, as in ".png". The path helpers here return strings the caller does not
   own, so copy a result that must outlive later calls and never free it. */
RLAPI const char *GetFileExtension(const char *fileName);
RLAPI const char *GetFileName(const char *filePath);
RLAPI const char *GetFileNameWithoutExt(const char *filePath);
RLAPI const char *GetDirectoryPath(const char *filePath);
RLAPI const char *GetWorkingDirectory(void);
RLAPI int MakeDirectory(const char *dirPath);
RLAPI bool IsPathFile(const char *path);
RLAPI FilePathList LoadDirectoryFiles(const char *dirPath);
RLAPI void UnloadDirectoryFiles(FilePathList files);
RLAPI bool IsFileDropped(void);
RLAPI FilePathList LoadDroppedFiles(void);
RLAPI void UnloadDroppedFiles(FilePathList files);
RLAPI long GetFileModTime(const char *fileName);

/* Compression */
RLAPI unsigned char *CompressData(const unsigned char *data, int dataSize, int *compDataSize);
RLAPI unsigned char *DecompressData(const unsigned char *compData, int compDataSize, int *dataSize);

/*---------------------------------------------------------------------------------------------
 * Input (rcore)
 *-------------------------------------------------------------------------------------------*/
RLAPI bool IsKeyPressed(int key);
RLAPI bool IsKeyPressedRepeat(int key);
RLAPI bool IsKeyDown(int key);
RLAPI bool IsKeyReleased(int key);
RLAPI bool IsKeyUp(int key);
/* Takes one entry from a queue, so call it repeatedly until it returns 0 to catch several keys
   pressed within one frame. GetCharPressed works the same way with Unicode codepoints. */
RLAPI int GetKeyPressed(void);
RLAPI int GetCharPressed(void);
RLAPI void SetExitKey(int key);

RLAPI bool IsMouseButtonPressed(int button);
RLAPI bool IsMouseButtonDown(int button);
RLAPI bool IsMouseButtonReleased(int button);
RLAPI bool IsMouseButtonUp(int button);
RLAPI int GetMouseX(void);
RLAPI int GetMouseY(void);
RLAPI Vector2 GetMousePosition(void);
RLAPI Vector2 GetMouseDelta(void);
RLAPI void SetMousePosition(int x, int y);
RLAPI void SetMouseOffset(int offsetX, int offsetY);
/* Applied after the offset, as (position + offset) * scale. For an 800-wide picture shown 1600
   wide the scale is 0.5, so a raw x of 400 reads as 200. */
RLAPI void SetMouseScale(float scaleX, float scaleY);
RLAPI float GetMouseWheelMove(void);
RLAPI Vector2 GetMouseWheelMoveV(void);
RLAPI void SetMouseCursor(int cursor);

/*---------------------------------------------------------------------------------------------
 * Basic shapes (rshapes)
 *-------------------------------------------------------------------------------------------*/
RLAPI void SetShapesTexture(Texture2D texture, Rectangle source);
RLAPI Texture2D GetShapesTexture(void);
RLAPI Rectangle GetShapesTextureRectangle(void);

RLAPI void DrawPixel(int posX, int posY, Color color);
RLAPI void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color);
RLAPI void DrawLineV(Vector2 startPos, Vector2 endPos, Color color);
RLAPI void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color);
RLAPI void DrawCircle(int centerX, int centerY, float radius, Color color);
RLAPI void DrawCircleV(Vector2 center, float radius, Color color);
RLAPI void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments, Color color);
RLAPI void DrawCircleLines(int centerX, int centerY, float radius, Color color);
RLAPI void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle, float endAngle, int segments, Color color);
RLAPI void DrawRectangle(int posX, int posY, int width, int height, Color color);
RLAPI void DrawRectangleV(Vector2 position, Vector2 size, Color color);
RLAPI void DrawRectangleRec(Rectangle rec, Color color);
RLAPI void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color);
RLAPI void DrawRectangleGradientV(int posX, int posY, int width, int height, Color top, Color bottom);
RLAPI void DrawRectangleGradientH(int posX, int posY, int width, int height, Color left, Color right);
/* Colours run down the left side and then down the right, not clockwise; passing them clockwise
   would put them in the wrong corners. */
RLAPI void DrawRectangleGradientEx(Rectangle rec, Color topLeft, Color bottomLeft, Color topRight, Color bottomRight);
RLAPI void DrawRectangleLines(int posX, int posY, int width, int height, Color color);
RLAPI void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);
/* Roundness runs from 0 to 1 as a share of half the shorter side. A 200 by 100 rectangle at 0.5
   gets corners of radius 25. */
RLAPI void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color);
RLAPI void DrawRectangleRoundedLinesEx(Rectangle rec, float roundness, int segments, float lineThick, Color color);
/* Give the points counter-clockwise as seen on screen; in the opposite order back-face culling
   hides the triangle. */
RLAPI void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color);
RLAPI void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color);

RLAPI bool CheckCollisionRecs(Rectangle rec1, Rectangle rec2);
RLAPI bool CheckCollisionPointRec(Vector2 point, Rectangle rec);
RLAPI bool CheckCollisionPointCircle(Vector2 point, Vector2 center, float radius);
/* Returns the shared area: x 0 to 10 and x 6 to 20 overlap as x 6, width 4. Without an overlap the
   result is all zero. */
RLAPI Rectangle GetCollisionRec(Rectangle rec1, Rectangle rec2);

/*---------------------------------------------------------------------------------------------
 * Images and textures (rtextures)
 *-------------------------------------------------------------------------------------------*/
RLAPI Image LoadImage(const char *fileName);
RLAPI Image LoadImageFromMemory(const char *fileType, const unsigned char *fileData, int dataSize);
RLAPI Image LoadImageFromTexture(Texture2D texture);
RLAPI Image LoadImageFromScreen(void);
RLAPI bool IsImageValid(Image image);
RLAPI void UnloadImage(Image image);
RLAPI bool ExportImage(Image image, const char *fileName);
RLAPI unsigned char *ExportImageToMemory(Image image, const char *fileType, int *fileSize);

RLAPI Image GenImageColor(int width, int height, Color color);
RLAPI Image GenImageChecked(int width, int height, int checksX, int checksY, Color col1, Color col2);

RLAPI Image ImageCopy(Image image);
RLAPI Image ImageFromImage(Image image, Rectangle rec);
/* Functions taking an Image pointer change it in place and may replace its data buffer, so earlier
   copies of the struct must not be used afterwards. */
RLAPI void ImageFormat(Image *image, int newFormat);
RLAPI void ImageCrop(Image *image, Rectangle crop);
RLAPI void ImageResize(Image *image, int newWidth, int newHeight);
RLAPI void ImageResizeNN(Image *image, int newWidth, int newHeight);
RLAPI void ImageFlipVertical(Image *image);
RLAPI void ImageFlipHorizontal(Image *image);
/* Returns a new array of width * height colours, whatever the image's format. It is separate from
   the image and must be released with UnloadImageColors. */
RLAPI Color *LoadImageColors(Image image);
RLAPI void UnloadImageColors(Color *colors);
RLAPI Color GetImageColor(Image image, int x, int y);

RLAPI void ImageClearBackground(Image *dst, Color color);
RLAPI void ImageDrawPixel(Image *dst, int posX, int posY, Color color);
RLAPI void ImageDrawRectangle(Image *dst, int posX, int posY, int width, int height, Color color);
RLAPI void ImageDrawRectangleRec(Image *dst, Rectangle rec, Color color);
RLAPI void ImageDraw(Image *dst, Image src, Rectangle srcRec, Rectangle dstRec, Color tint);

RLAPI Texture2D LoadTexture(const char *fileName);
/* The pixels are copied to the GPU, so the image can be unloaded straight away. */
RLAPI Texture2D LoadTextureFromImage(Image image);
RLAPI RenderTexture2D LoadRenderTexture(int width, int height);
RLAPI bool IsTextureValid(Texture2D texture);
RLAPI void UnloadTexture(Texture2D texture);
RLAPI bool IsRenderTextureValid(RenderTexture2D target);
RLAPI void UnloadRenderTexture(RenderTexture2D target);
/* No size is passed, so pixels must hold the full width * height in the texture's own format; a
   shorter buffer is read past its end. */
RLAPI void UpdateTexture(Texture2D texture, const void *pixels);

RLAPI void GenTextureMipmaps(Texture2D *texture);
RLAPI void SetTextureFilter(Texture2D texture, int filter);
RLAPI void SetTextureWrap(Texture2D texture, int wrap);

RLAPI void DrawTexture(Texture2D texture, int posX, int posY, Color tint);
RLAPI void DrawTextureV(Texture2D texture, Vector2 position, Color tint);
RLAPI void DrawTextureEx(Texture2D texture, Vector2 position, float rotation, float scale, Color tint);
RLAPI void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);
/* Origin is measured in dest units from its top-left corner and is both the pivot and the point
   placed at dest.x, dest.y. To spin a 64 by 64 picture about its centre, pass origin (32, 32). A
   negative source width or height mirrors the picture. */
RLAPI void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation, Color tint);

/* Colours */
RLAPI Color Fade(Color color, float alpha);
/* Packs as 0xRRGGBBAA, so RED gives 0xE62937FF. With red at 128 or more the int is negative; cast
   it to unsigned before comparing or shifting. GetColor is the reverse. */
RLAPI int ColorToInt(Color color);
RLAPI Vector4 ColorNormalize(Color color);
RLAPI Color ColorFromNormalized(Vector4 normalized);
RLAPI Color ColorAlpha(Color color, float alpha);
RLAPI Color GetColor(unsigned int hexValue);
RLAPI int GetPixelDataSize(int width, int height, int format);

/*---------------------------------------------------------------------------------------------
 * Fonts and text (rtext)
 *-------------------------------------------------------------------------------------------*/
RLAPI Font GetFontDefault(void);
RLAPI Font LoadFont(const char *fileName);
/* Pass NULL and 0 for the codepoints to get the basic printable ASCII set. Other characters, such
   as accented letters, must be listed or they have no glyph. */
RLAPI Font LoadFontEx(const char *fileName, int fontSize, int *codepoints, int codepointCount);
RLAPI Font LoadFontFromMemory(const char *fileType, const unsigned char *fileData, int dataSize, int fontSize, int *codepoints, int codepointCount);
RLAPI bool IsFontValid(Font font);
RLAPI void UnloadFont(Font font);

RLAPI void DrawFPS(int posX, int posY);
RLAPI void DrawText(const char *text, int posX, int posY, int fontSize, Color color);
RLAPI void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing, Color tint);
RLAPI void DrawTextPro(Font font, const char *text, Vector2 position, Vector2 origin, float rotation, float fontSize, float spacing, Color tint);
RLAPI void DrawTextCodepoint(Font font, int codepoint, Vector2 position, float fontSize, Color tint);

RLAPI void SetTextLineSpacing(int spacing);
RLAPI int MeasureText(const char *text, int fontSize);
RLAPI Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing);
/* Returns an index into recs and glyphs, not a codepoint. A character the font lacks falls back to
   a substitute glyph, so the result does not prove that the character is present. */
RLAPI int GetGlyphIndex(Font font, int codepoint);
RLAPI GlyphInfo GetGlyphInfo(Font font, int codepoint);
RLAPI Rectangle GetGlyphAtlasRec(Font font, int codepoint);

RLAPI int GetCodepoint(const char *text, int *codepointSize);
/* Advance the text pointer by the size written to codepointSize, not by 1: an accented Latin
   letter such as U+00E9 takes two bytes in UTF-8. */
RLAPI int GetCodepointNext(const char *text, int *codepointSize);
RLAPI const char *CodepointToUTF8(int codepoint, int *utf8Size);
/* The result lives in an internal buffer that later calls reuse. Use it at once or copy it, and
   don't free it. */
RLAPI const char *TextFormat(const char *text, ...);

/*---------------------------------------------------------------------------------------------
 * 3D shapes, models and collision (rmodels)
 *-------------------------------------------------------------------------------------------*/
RLAPI void DrawLine3D(Vector3 startPos, Vector3 endPos, Color color);
RLAPI void DrawCircle3D(Vector3 center, float radius, Vector3 rotationAxis, float rotationAngle, Color color);
RLAPI void DrawTriangle3D(Vector3 v1, Vector3 v2, Vector3 v3, Color color);
RLAPI void DrawCube(Vector3 position, float width, float height, float length, Color color);
RLAPI void DrawCubeV(Vector3 position, Vector3 size, Color color);
RLAPI void DrawCubeWires(Vector3 position, float width, float height, float length, Color color);
RLAPI void DrawSphere(Vector3 centerPos, float radius, Color color);
RLAPI void DrawSphereEx(Vector3 centerPos, float radius, int rings, int slices, Color color);
RLAPI void DrawCylinderEx(Vector3 startPos, Vector3 endPos, float startRadius, float endRadius, int sides, Color color);
RLAPI void DrawPlane(Vector3 centerPos, Vector2 size, Color color);
RLAPI void DrawRay(Ray ray, Color color);
RLAPI void DrawGrid(int slices, float spacing);
RLAPI void DrawBoundingBox(BoundingBox box, Color color);

/* Models, meshes and materials. Files: glTF 2.0 (.gltf, .glb) and OBJ; animations from glTF,
 * sampled every 0.017 seconds (GFX_ANIM_FRAME_TIME in gfx_test.h) into model-space bone
 * transforms. */
RLAPI Model LoadModel(const char *fileName);
/* The model takes over the mesh, and UnloadModel releases it, so don't call UnloadMesh on the same
   mesh as well. */
RLAPI Model LoadModelFromMesh(Mesh mesh);
RLAPI bool IsModelValid(Model model);
RLAPI void UnloadModel(Model model);
RLAPI BoundingBox GetModelBoundingBox(Model model);
RLAPI void DrawModel(Model model, Vector3 position, float scale, Color tint);
RLAPI void DrawModelEx(Model model, Vector3 position, Vector3 rotationAxis, float rotationAngle, Vector3 scale, Color tint);
RLAPI void UploadMesh(Mesh *mesh, bool dynamic);
/* The index picks a buffer in vboId, while dataSize and offset are in bytes. To replace vertex
   10's position, pass an offset of 10 * 3 * sizeof(float), which is 120. */
RLAPI void UpdateMeshBuffer(Mesh mesh, int index, const void *data, int dataSize, int offset);
RLAPI void UnloadMesh(Mesh mesh);
RLAPI void DrawMesh(Mesh mesh, Material material, Matrix transform);
RLAPI BoundingBox GetMeshBoundingBox(Mesh mesh);
RLAPI Material LoadMaterialDefault(void);
RLAPI bool IsMaterialValid(Material material);
RLAPI void UnloadMaterial(Material material);
RLAPI void SetMaterialTexture(Material *material, int mapType, Texture2D texture);
RLAPI void SetModelMeshMaterial(Model *model, int meshId, int materialId);
/* Returns an array and writes its length to animCount. Keep that number, because
   UnloadModelAnimations needs it to release the array. */
RLAPI ModelAnimation *LoadModelAnimations(const char *fileName, int *animCount);
RLAPI void UpdateModelAnimation(Model model, ModelAnimation anim, int frame);
/* Updates the bone matrices and leaves the vertices alone, for shaders that do the skinning on the
   GPU. UpdateModelAnimation also recomputes the vertices on the CPU. */
RLAPI void UpdateModelAnimationBones(Model model, ModelAnimation anim, int frame);
RLAPI void UnloadModelAnimation(ModelAnimation anim);
RLAPI void UnloadModelAnimations(ModelAnimation *animations, int animCount);
/* Check this before applying an animation from another file: poses are matched to bones by index,
   so a different skeleton would deform the mesh wrongly. */
RLAPI bool IsModelAnimationValid(Model model, ModelAnimation anim);

/* Collision */
RLAPI bool CheckCollisionBoxes(BoundingBox box1, BoundingBox box2);
RLAPI bool CheckCollisionBoxSphere(BoundingBox box, Vector3 center, float radius);
RLAPI RayCollision GetRayCollisionSphere(Ray ray, Vector3 center, float radius);
RLAPI RayCollision GetRayCollisionBox(Ray ray, BoundingBox box);
RLAPI RayCollision GetRayCollisionTriangle(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3);
/* Give the corners in order around the edge and in one plane, since the quad is tested as two
   triangles; a crossed order would cover the wrong area. */
RLAPI RayCollision GetRayCollisionQuad(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 p4);

#if defined(__cplusplus)
}
#endif

/*---------------------------------------------------------------------------------------------
 * Audio (raudio): types and functions come from their own header.
 *-------------------------------------------------------------------------------------------*/
#include "raylib_audio.h"

#endif /* RAYLIB_H */
