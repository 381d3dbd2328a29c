/* rlgl.h - Vek's immediate-mode layer over OpenGL 3.3 core with the rlgl names and meaning:
 * a render batch of vertices grouped into draw calls, matrix stacks, textures, framebuffers,
 * shaders and render state. Every draw goes through rlDrawRenderBatch, which is also where the
 * capture backend (gfx_test.h) records what was drawn. */
#ifndef RLGL_H
#define RLGL_H

#include "raylib.h"

#define RLGL_VERSION "5.0"

/* With one buffer a batch holds 8192 * 4 = 32768 vertices, numbered 0 to 32767, so each vertex
   index still fits in an unsigned 16-bit integer. Past 16384 quads that stops being true. */
#define RL_DEFAULT_BATCH_BUFFER_ELEMENTS 8192   /* quads per batch buffer: 4 vertices each */
#define RL_DEFAULT_BATCH_BUFFERS 1
#define RL_DEFAULT_BATCH_DRAWCALLS 256
#define RL_DEFAULT_BATCH_MAX_TEXTURE_UNITS 4
#define RL_MAX_MATRIX_STACK_SIZE 32
#define RL_MAX_SHADER_LOCATIONS 32
/* A perspective projection needs a near distance above zero. These two give a far/near ratio of
   1000 / 0.01 = 100000; widening it costs depth precision, mainly for distant surfaces. */
#define RL_CULL_DISTANCE_NEAR 0.01
#define RL_CULL_DISTANCE_FAR 1000.0

/* These numbers equal the OpenGL enumerants, so parameter and value can go to GL unchanged; they
   can't be renumbered like the layer's own enums. */
#define RL_TEXTURE_WRAP_S 0x2802
#define RL_TEXTURE_WRAP_T 0x2803
#define RL_TEXTURE_MAG_FILTER 0x2800
#define RL_TEXTURE_MIN_FILTER 0x2801
#define RL_TEXTURE_FILTER_NEAREST 0x2600
#define RL_TEXTURE_FILTER_LINEAR 0x2601
/* In the mip names the first filter works within a level and the second between levels. GL accepts
   them for RL_TEXTURE_MIN_FILTER only, and a texture whose mip chain is incomplete doesn't sample
   properly with them. */
#define RL_TEXTURE_FILTER_MIP_NEAREST 0x2700
#define RL_TEXTURE_FILTER_NEAREST_MIP_LINEAR 0x2702
#define RL_TEXTURE_FILTER_LINEAR_MIP_NEAREST 0x2701
#define RL_TEXTURE_FILTER_MIP_LINEAR 0x2703
#define RL_TEXTURE_WRAP_REPEAT 0x2901
#define RL_TEXTURE_WRAP_CLAMP 0x812F
#define RL_TEXTURE_WRAP_MIRROR_REPEAT 0x8370
#define RL_TEXTURE_WRAP_MIRROR_CLAMP 0x8742

/* Core profile has no matrix stacks, so these values select stacks kept by this layer and mean
   nothing to a 3.3 core driver. */
#define RL_MODELVIEW 0x1700
#define RL_PROJECTION 0x1701
#define RL_TEXTURE 0x1702

/* Vertices are consumed in groups of 2, 3 and 4 for lines, triangles and quads. Core profile
   dropped quads, so a quad has to reach GL as two triangles, that is 6 indices over 4 vertices. */
#define RL_LINES 0x0001
#define RL_TRIANGLES 0x0004
#define RL_QUADS 0x0007

#define RL_UNSIGNED_BYTE 0x1401
#define RL_FLOAT 0x1406

#define RL_STREAM_DRAW 0x88E0
#define RL_STATIC_DRAW 0x88E4
#define RL_DYNAMIC_DRAW 0x88E8

#define RL_FRAGMENT_SHADER 0x8B30
#define RL_VERTEX_SHADER 0x8B31

/* Blending computes source * source factor, combined with destination * destination factor. With
   RL_SRC_ALPHA, RL_ONE_MINUS_SRC_ALPHA and RL_FUNC_ADD, a source of 0.8 at alpha 0.25 over 0.4
   gives 0.2 + 0.3 = 0.5. */
#define RL_ZERO 0
#define RL_ONE 1
#define RL_SRC_COLOR 0x0300
#define RL_ONE_MINUS_SRC_COLOR 0x0301
#define RL_SRC_ALPHA 0x0302
#define RL_ONE_MINUS_SRC_ALPHA 0x0303
#define RL_DST_ALPHA 0x0304
#define RL_ONE_MINUS_DST_ALPHA 0x0305
#define RL_DST_COLOR 0x0306
#define RL_ONE_MINUS_DST_COLOR 0x0307
#define RL_FUNC_ADD 0x8006
/* Order matters here: RL_FUNC_SUBTRACT takes the destination term from the source term,
   RL_FUNC_REVERSE_SUBTRACT the source term from the destination term. */
#define RL_FUNC_SUBTRACT 0x800A
#define RL_FUNC_REVERSE_SUBTRACT 0x800B

/* Vertex attribute locations of the default shader and of shaders loaded through this layer. */
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_POSITION 0
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD 1
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_NORMAL 2
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR 3
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_TANGENT 4
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD2 5
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_INDICES 6
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_BONEIDS 7
#define RL_DEFAULT_SHADER_ATTRIB_LOCATION_BONEWEIGHTS 8
/* GLSL inputs and uniforms are matched by exact spelling, so renaming one of these strings
   disconnects shaders that declare the old name. */
#define RL_DEFAULT_SHADER_ATTRIB_NAME_POSITION "vertexPosition"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD "vertexTexCoord"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_NORMAL "vertexNormal"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_COLOR "vertexColor"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_TANGENT "vertexTangent"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD2 "vertexTexCoord2"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_BONEIDS "vertexBoneIds"
#define RL_DEFAULT_SHADER_ATTRIB_NAME_BONEWEIGHTS "vertexBoneWeights"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_MVP "mvp"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_VIEW "matView"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_PROJECTION "matProjection"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_MODEL "matModel"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_NORMAL "matNormal"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_COLOR "colDiffuse"
#define RL_DEFAULT_SHADER_UNIFORM_NAME_BONE_MATRICES "boneMatrices"
#define RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE0 "texture0"
#define RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE1 "texture1"
#define RL_DEFAULT_SHADER_SAMPLER2D_NAME_TEXTURE2 "texture2"

typedef enum {
    RL_LOG_ALL = 0, RL_LOG_TRACE, RL_LOG_DEBUG, RL_LOG_INFO, RL_LOG_WARNING, RL_LOG_ERROR,
    RL_LOG_FATAL, RL_LOG_NONE
} rlTraceLogLevel;

/* Numbering starts at 1, so 0 is not a valid format. Pixel sizes vary from 1 byte (grayscale) to
   16 (R32G32B32A32). A packed R8G8B8 row 5 pixels wide takes 15 bytes, while GL's default 4-byte
   row alignment would step 16. */
typedef enum {
    RL_PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,
    RL_PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
    RL_PIXELFORMAT_UNCOMPRESSED_R5G6B5,
    RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8,
    RL_PIXELFORMAT_UNCOMPRESSED_R5G5B5A1,
    RL_PIXELFORMAT_UNCOMPRESSED_R4G4B4A4,
    RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8,
    RL_PIXELFORMAT_UNCOMPRESSED_R32,
    RL_PIXELFORMAT_UNCOMPRESSED_R32G32B32,
    RL_PIXELFORMAT_UNCOMPRESSED_R32G32B32A32,
    RL_PIXELFORMAT_UNCOMPRESSED_R16,
    RL_PIXELFORMAT_UNCOMPRESSED_R16G16B16,
    RL_PIXELFORMAT_UNCOMPRESSED_R16G16B16A16
} rlPixelFormat;

typedef enum {
    RL_BLEND_ALPHA = 0, RL_BLEND_ADDITIVE, RL_BLEND_MULTIPLIED, RL_BLEND_ADD_COLORS,
    RL_BLEND_SUBTRACT_COLORS, RL_BLEND_ALPHA_PREMULTIPLY, RL_BLEND_CUSTOM, RL_BLEND_CUSTOM_SEPARATE
} rlBlendMode;

/* Index into a shader's location array, not a location itself. RL_SHADER_LOC_VERTEX_COLOR is 5,
   whereas the colour attribute's location is 3 and location 5 is the second texture coordinate.
   The last entry is 25, which must stay below RL_MAX_SHADER_LOCATIONS. */
typedef enum {
    RL_SHADER_LOC_VERTEX_POSITION = 0, RL_SHADER_LOC_VERTEX_TEXCOORD01, RL_SHADER_LOC_VERTEX_TEXCOORD02,
    RL_SHADER_LOC_VERTEX_NORMAL, RL_SHADER_LOC_VERTEX_TANGENT, RL_SHADER_LOC_VERTEX_COLOR,
    RL_SHADER_LOC_MATRIX_MVP, RL_SHADER_LOC_MATRIX_VIEW, RL_SHADER_LOC_MATRIX_PROJECTION,
    RL_SHADER_LOC_MATRIX_MODEL, RL_SHADER_LOC_MATRIX_NORMAL, RL_SHADER_LOC_VECTOR_VIEW,
    RL_SHADER_LOC_COLOR_DIFFUSE, RL_SHADER_LOC_COLOR_SPECULAR, RL_SHADER_LOC_COLOR_AMBIENT,
    RL_SHADER_LOC_MAP_ALBEDO, RL_SHADER_LOC_MAP_METALNESS, RL_SHADER_LOC_MAP_NORMAL,
    RL_SHADER_LOC_MAP_ROUGHNESS, RL_SHADER_LOC_MAP_OCCLUSION, RL_SHADER_LOC_MAP_EMISSION,
    RL_SHADER_LOC_MAP_HEIGHT, RL_SHADER_LOC_MAP_CUBEMAP, RL_SHADER_LOC_MAP_IRRADIANCE,
    RL_SHADER_LOC_MAP_PREFILTER, RL_SHADER_LOC_MAP_BRDF
} rlShaderLocationIndex;

/* Float, int and unsigned types come in runs of four, so below RL_SHADER_UNIFORM_SAMPLER2D the
   component count is value % 4 + 1: RL_SHADER_UNIFORM_IVEC3 is 6, giving 3. Insertions must keep
   the runs whole. */
typedef enum {
    RL_SHADER_UNIFORM_FLOAT = 0, RL_SHADER_UNIFORM_VEC2, RL_SHADER_UNIFORM_VEC3, RL_SHADER_UNIFORM_VEC4,
    RL_SHADER_UNIFORM_INT, RL_SHADER_UNIFORM_IVEC2, RL_SHADER_UNIFORM_IVEC3, RL_SHADER_UNIFORM_IVEC4,
    RL_SHADER_UNIFORM_UINT, RL_SHADER_UNIFORM_UIVEC2, RL_SHADER_UNIFORM_UIVEC3, RL_SHADER_UNIFORM_UIVEC4,
    RL_SHADER_UNIFORM_SAMPLER2D
} rlShaderUniformDataType;

/* Colour channels run from 0 without gaps, so a channel can be added to GL_COLOR_ATTACHMENT0.
   Depth and stencil sit at 100 and 200, clear of that range. */
typedef enum {
    RL_ATTACHMENT_COLOR_CHANNEL0 = 0, RL_ATTACHMENT_COLOR_CHANNEL1 = 1, RL_ATTACHMENT_COLOR_CHANNEL2 = 2,
    RL_ATTACHMENT_COLOR_CHANNEL3 = 3, RL_ATTACHMENT_COLOR_CHANNEL4 = 4, RL_ATTACHMENT_COLOR_CHANNEL5 = 5,
    RL_ATTACHMENT_COLOR_CHANNEL6 = 6, RL_ATTACHMENT_COLOR_CHANNEL7 = 7,
    RL_ATTACHMENT_DEPTH = 100, RL_ATTACHMENT_STENCIL = 200
} rlFramebufferAttachType;

/* The faces follow GL's own cubemap order, so value 3 added to GL_TEXTURE_CUBE_MAP_POSITIVE_X is
   the negative Y face. Reordering them would attach the wrong face. */
typedef enum {
    RL_ATTACHMENT_CUBEMAP_POSITIVE_X = 0, RL_ATTACHMENT_CUBEMAP_NEGATIVE_X, RL_ATTACHMENT_CUBEMAP_POSITIVE_Y,
    RL_ATTACHMENT_CUBEMAP_NEGATIVE_Y, RL_ATTACHMENT_CUBEMAP_POSITIVE_Z, RL_ATTACHMENT_CUBEMAP_NEGATIVE_Z,
    RL_ATTACHMENT_TEXTURE2D = 100, RL_ATTACHMENT_RENDERBUFFER = 200
} rlFramebufferAttachTextureType;

typedef enum { RL_CULL_FACE_FRONT = 0, RL_CULL_FACE_BACK } rlCullMode;

#if defined(__cplusplus)
extern "C" {
#endif

/* Matrices */
RLAPI void rlMatrixMode(int mode);
/* Pair each push with an rlPopMatrix; nesting is bounded by RL_MAX_MATRIX_STACK_SIZE. */
RLAPI void rlPushMatrix(void);
RLAPI void rlPopMatrix(void);
RLAPI void rlLoadIdentity(void);
/* As in classic OpenGL, the transform issued last acts on vertices first. rlTranslatef(10, 0, 0)
   followed by rlScalef(2, 2, 2) sends x = 1 to 12; the other order sends it to 22. */
RLAPI void rlTranslatef(float x, float y, float z);
RLAPI void rlRotatef(float angle, float x, float y, float z);
RLAPI void rlScalef(float x, float y, float z);
RLAPI void rlMultMatrixf(const float *matf);
RLAPI void rlFrustum(double left, double right, double bottom, double top, double znear, double zfar);
/* Multiplies into the current matrix, so load the identity first for a fresh projection. Passing
   bottom = height and top = 0 makes y grow downwards; with left = 0 and right = 800, x = 400 lands
   at 0 in clip space. */
RLAPI void rlOrtho(double left, double right, double bottom, double top, double znear, double zfar);
RLAPI void rlViewport(int x, int y, int width, int height);
RLAPI void rlSetClipPlanes(double nearPlane, double farPlane);
RLAPI double rlGetCullDistanceNear(void);
RLAPI double rlGetCullDistanceFar(void);

/* Vertex level */
RLAPI void rlBegin(int mode);
RLAPI void rlEnd(void);
RLAPI void rlVertex2i(int x, int y);
RLAPI void rlVertex2f(float x, float y);
/* A vertex takes the texture coordinate, normal and colour current at this moment, so set them
   before the call, not after. */
RLAPI void rlVertex3f(float x, float y, float z);
RLAPI void rlTexCoord2f(float x, float y);
RLAPI void rlNormal3f(float x, float y, float z);
RLAPI void rlColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
RLAPI void rlColor3f(float x, float y, float z);
RLAPI void rlColor4f(float x, float y, float z, float w);

/* State */
RLAPI void rlSetTexture(unsigned int id);
RLAPI void rlActiveTextureSlot(int slot);
/* Binds for direct GL drawing, whereas rlSetTexture chooses the texture for batched vertices. */
RLAPI void rlEnableTexture(unsigned int id);
RLAPI void rlDisableTexture(void);
RLAPI void rlTextureParameters(unsigned int id, int param, int value);
RLAPI void rlEnableShader(unsigned int id);
RLAPI void rlDisableShader(void);
/* Batched vertices are drawn under the GL state in force when the batch is flushed. Call
   rlDrawRenderBatchActive before changing target, depth, culling or scissor state, or earlier
   vertices pick up the new state. */
RLAPI void rlEnableFramebuffer(unsigned int id);
RLAPI void rlDisableFramebuffer(void);
RLAPI unsigned int rlGetActiveFramebuffer(void);
RLAPI void rlEnableColorBlend(void);
RLAPI void rlDisableColorBlend(void);
RLAPI void rlEnableDepthTest(void);
RLAPI void rlDisableDepthTest(void);
RLAPI void rlEnableDepthMask(void);
RLAPI void rlDisableDepthMask(void);
RLAPI void rlEnableBackfaceCulling(void);
RLAPI void rlDisableBackfaceCulling(void);
RLAPI void rlSetCullFace(int mode);
RLAPI void rlEnableScissorTest(void);
RLAPI void rlDisableScissorTest(void);
/* GL measures y from the bottom edge. On a 600-pixel-high target, a box 50 high whose top is 100
   below the upper edge needs y = 600 - 100 - 50 = 450. */
RLAPI void rlScissor(int x, int y, int width, int height);
RLAPI void rlSetLineWidth(float width);
RLAPI float rlGetLineWidth(void);
RLAPI void rlClearColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
/* GL clears obey the scissor box and the depth mask, so leftovers of either state limit what is
   cleared. */
RLAPI void rlClearScreenBuffers(void);
RLAPI void rlSetBlendMode(int mode);
/* The factors serve RL_BLEND_CUSTOM; set them before selecting that mode with rlSetBlendMode. */
RLAPI void rlSetBlendFactors(int glSrcFactor, int glDstFactor, int glEquation);

/* Set-up */
RLAPI void rlglInit(int width, int height);
RLAPI void rlglClose(void);
/* Needs a current GL context and must run before rlglInit, which already makes GL calls through
   the loaded functions. */
RLAPI void rlLoadExtensions(void *loader);
RLAPI int rlGetFramebufferWidth(void);
RLAPI int rlGetFramebufferHeight(void);
RLAPI void rlSetFramebufferWidth(int width);
RLAPI void rlSetFramebufferHeight(int height);
RLAPI unsigned int rlGetTextureIdDefault(void);
RLAPI unsigned int rlGetShaderIdDefault(void);
RLAPI int *rlGetShaderLocsDefault(void);

/* Render batch */
RLAPI void rlDrawRenderBatchActive(void);
/* Ask before emitting a primitive, with its full vertex count, so a flush falls between
   primitives. At the default capacity of 32768, a batch holding 32766 has no room for a quad's 4. */
RLAPI bool rlCheckRenderBatchLimit(int vCount);

/* Vertex buffers */
RLAPI unsigned int rlLoadVertexArray(void);
RLAPI unsigned int rlLoadVertexBuffer(const void *buffer, int size, bool dynamic);
RLAPI unsigned int rlLoadVertexBufferElement(const void *buffer, int size, bool dynamic);
RLAPI void rlUpdateVertexBuffer(unsigned int bufferId, const void *data, int dataSize, int offset);
/* Deleting a vertex array leaves its buffers alive; release each with rlUnloadVertexBuffer. */
RLAPI void rlUnloadVertexArray(unsigned int vaoId);
RLAPI void rlUnloadVertexBuffer(unsigned int vboId);
/* GL records the vertex buffer bound at this call, so bind it first. Stride and offset are bytes:
   for three position floats followed by two texture floats, the stride is 20 and the texture
   offset 12. */
RLAPI void rlSetVertexAttribute(unsigned int index, int compSize, int type, bool normalized, int stride, int offset);
RLAPI bool rlEnableVertexArray(unsigned int vaoId);
RLAPI void rlDisableVertexArray(void);
RLAPI void rlEnableVertexBuffer(unsigned int id);
RLAPI void rlDisableVertexBuffer(void);
RLAPI void rlEnableVertexBufferElement(unsigned int id);
/* The element buffer binding belongs to the bound vertex array, so unbinding while that array is
   still bound strips its indices. */
RLAPI void rlDisableVertexBufferElement(void);
RLAPI void rlEnableVertexAttribute(unsigned int index);
RLAPI void rlDisableVertexAttribute(unsigned int index);
RLAPI void rlSetVertexAttributeDefault(int locIndex, const void *value, int attribType, int count);
RLAPI void rlDrawVertexArray(int offset, int count);
RLAPI void rlDrawVertexArrayElements(int offset, int count, const void *buffer);

/* Textures */
RLAPI unsigned int rlLoadTexture(const void *data, int width, int height, int format, int mipmapCount);
/* A render buffer cannot be sampled by a shader and is attached as RL_ATTACHMENT_RENDERBUFFER; a
   depth texture is attached as RL_ATTACHMENT_TEXTURE2D. */
RLAPI unsigned int rlLoadTextureDepth(int width, int height, bool useRenderBuffer);
RLAPI void rlUpdateTexture(unsigned int id, int offsetX, int offsetY, int width, int height, int format, const void *data);
RLAPI void rlGetGlTextureFormats(int format, unsigned int *glInternalFormat, unsigned int *glFormat, unsigned int *glType);
RLAPI void rlUnloadTexture(unsigned int id);
/* A full chain halves the larger side down to 1, so 256 x 64 has 9 levels, counting the base. */
RLAPI void rlGenTextureMipmaps(unsigned int id, int width, int height, int format, int *mipmaps);
RLAPI void *rlReadTexturePixels(unsigned int id, int width, int height, int format);
RLAPI unsigned char *rlReadScreenPixels(int width, int height);

/* Framebuffers */
RLAPI unsigned int rlLoadFramebuffer(void);
RLAPI void rlFramebufferAttach(unsigned int fboId, unsigned int texId, int attachType, int texType, int mipLevel);
RLAPI bool rlFramebufferComplete(unsigned int id);
RLAPI void rlUnloadFramebuffer(unsigned int id);

/* Shaders */
RLAPI unsigned int rlLoadShaderCode(const char *vsCode, const char *fsCode);
RLAPI unsigned int rlCompileShader(const char *shaderCode, int type);
RLAPI unsigned int rlLoadShaderProgram(unsigned int vShaderId, unsigned int fShaderId);
RLAPI void rlUnloadShaderProgram(unsigned int id);
/* GL reports -1 for a name that is absent or was optimised out, and setting a uniform at -1 is
   silently ignored. */
RLAPI int rlGetLocationUniform(unsigned int shaderId, const char *uniformName);
RLAPI int rlGetLocationAttrib(unsigned int shaderId, const char *attribName);
/* Writes to the program in use, so enable the shader first. The count is in elements:
   RL_SHADER_UNIFORM_VEC3 with count 2 reads 6 floats. */
RLAPI void rlSetUniform(int locIndex, const void *value, int uniformType, int count);
RLAPI void rlSetUniformMatrix(int locIndex, Matrix mat);
RLAPI void rlSetUniformMatrices(int locIndex, const Matrix *mat, int count);
RLAPI void rlSetUniformSampler(int locIndex, unsigned int textureId);
RLAPI void rlSetShader(unsigned int id, int *locs);

/* Matrix state */
RLAPI Matrix rlGetMatrixModelview(void);
RLAPI Matrix rlGetMatrixProjection(void);
RLAPI Matrix rlGetMatrixTransform(void);
/* The projection is applied when the batch is drawn, so flush pending vertices before replacing
   it. */
RLAPI void rlSetMatrixProjection(Matrix proj);
RLAPI void rlSetMatrixModelview(Matrix view);

/* Vek's additions to the vertex level */
/* Emits `count` vertices exactly as that many rlTexCoord2f (when uv is given), rlColor4ub (when
 * rgba is given) and rlVertex3f calls in turn would: the same batch transform, normal, batch
 * splits at primitive boundaries and state left behind (the last texture coordinate and colour
 * stay current). Far from the batch's end it writes them in one pass; near it, vertex by vertex.
 * Null pos or a count of 0 or less emits nothing. */
RLAPI void gfx_vertices(const Vector3 *pos, const Vector2 *uv, const Color *rgba, int count);

#if defined(__cplusplus)
}
#endif

#endif /* RLGL_H */
