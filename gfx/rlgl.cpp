// rlgl.cpp - The immediate-mode layer: render batch, matrix stacks, textures, framebuffers,
// shaders and render state over OpenGL 3.3 core, or over nothing in the capture backend.
//
// The batch keeps raylib's rules, which the drawing code above it relies on: rlBegin starts a
// new draw call when the primitive changes (and resets its texture to the default one),
// rlSetTexture starts one when the texture changes, rlCheckRenderBatchLimit draws the batch
// when a primitive's vertices would not fit, and a draw call's vertices start at a multiple of
// four so quads can be drawn from the shared index buffer. Render state that the flush reads
// (shader, blend mode, depth test and writes, culling, scissor, the base matrices) draws the
// pending batch first when it changes, so vertices are always drawn under the state that was
// current when they were emitted.
#include "rlgl.h"
#include "raymath.h"
#include "gfx_internal.h"

#include <epoxy/gl.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Vertices are gathered in main memory, split into draw calls by primitive mode and texture, and
// sent out together. Two file-wide objects hold everything: batch has the pending vertices and
// calls, st the matrices, current attributes and render state. A vertex is multiplied by the
// pushed transform when it is emitted, while projection and model-view are applied when draw_batch
// runs. draw_batch first records the calls if capture is on, then issues them if gfx_gl is set,
// then empties the batch. rlglInit must run before drawing, and gfx_gl must keep its value until
// rlglClose, because object ids belong to the backend that made them.
bool gfx_gl = false;

namespace {

// Each buffer element is one quad, so the capacity is a multiple of four vertices and the six
// indices per element built in load_batch_buffers cover the whole buffer.
constexpr int kBatchVertices = RL_DEFAULT_BATCH_BUFFER_ELEMENTS * 4;

// A run of consecutive vertices in the batch arrays. Its start is not stored: it is the sum of
// vertexCount + vertexAlignment over the earlier calls, so changing either field of a closed call
// shifts every call after it.
struct RlDrawCall {
    int mode;
    int vertexCount;
    // Unused vertex slots after this call's own vertices. It stays 0 while the call is open and is
    // set by next_draw_call when the call is closed.
    int vertexAlignment;
    unsigned int textureId;
};

// Vertex arrays in main memory with their OpenGL twins, and the table of calls that divides them
// up. The arrays get their full size once, in load_batch_buffers, and are then overwritten from
// the front after each flush.
struct RlBatch {
    std::vector<float> vertices;     // 3 per vertex
    std::vector<float> texcoords;    // 2 per vertex
    std::vector<float> normals;      // 3 per vertex
    std::vector<unsigned char> colors; // 4 per vertex
    unsigned int vao = 0;
    unsigned int vbo[5] = {0, 0, 0, 0, 0}; // positions, texcoords, normals, colours, indices
    RlDrawCall draws[RL_DEFAULT_BATCH_DRAWCALLS];
    // Calls in use, counting the open one, which is draws[drawCounter - 1]. It starts at 1 so
    // there is an open call to append to even when the batch is empty.
    int drawCounter = 1;
    // The next free vertex slot. It counts padding as well as real vertices, so it can be larger
    // than the sum of the calls' vertexCount.
    int vertexCounter = 0;
    // The z given to 2D vertices. It starts at -1, grows by 1/20000 per rlEnd and returns to -1 at
    // each flush; after 10 groups it is about -0.9995.
    float currentDepth = -1.0f;
};

// A capture-backend shader program: its source, so uniform names can be looked up.
struct RlCaptureShader {
    // For a program this is the vertex source, a newline and the fragment source, so one search
    // covers the uniforms of both stages.
    std::string source;
};

// Assigning a fresh RlState restores these defaults, but leaves currentMatrix null. The matrix
// functions write through that pointer, so they need rlglInit, which aims it at modelview, to have
// run.
struct RlState {
    Matrix modelview, projection, transform;
    // True from a push in model-view mode until a pop in that mode leaves the stack empty. While
    // it is set, vertices and normals are multiplied by transform as they are emitted.
    bool transformRequired = false;
    // One stack serves both matrix modes, so pushes and pops have to be paired in the mode they
    // were made in.
    Matrix stack[RL_MAX_MATRIX_STACK_SIZE];
    int stackCounter = 0;
    Matrix *currentMatrix = nullptr;
    int currentMatrixMode = RL_MODELVIEW;

    // The current texture coordinate, normal and colour. They are copied into each vertex at
    // emission and keep their value until set again, so they carry over from one primitive to the
    // next.
    float texcoordx = 0, texcoordy = 0;
    float normalx = 0, normaly = 0, normalz = 1;
    unsigned char colorr = 255, colorg = 255, colorb = 255, colora = 255;

    // Extra textures for the pending batch: entry i goes to texture unit i + 1, and 0 marks a free
    // entry. reset_draws clears them all, so they last for one batch.
    unsigned int activeTextureId[RL_DEFAULT_BATCH_MAX_TEXTURE_UNITS] = {0, 0, 0, 0};
    unsigned int defaultTextureId = 0;
    unsigned int defaultVShaderId = 0, defaultFShaderId = 0, defaultShaderId = 0;
    int defaultShaderLocs[RL_MAX_SHADER_LOCATIONS];
    unsigned int currentShaderId = 0;
    // The caller's array, not a copy. It is read at flush time, so it has to stay alive for as
    // long as its shader is the current one.
    int *currentShaderLocs = nullptr;
    unsigned int boundProgram = 0;   // the program rlEnableShader made current (uniform target)

    int currentBlendMode = -1;
    int glBlendSrc = RL_SRC_ALPHA, glBlendDst = RL_ONE_MINUS_SRC_ALPHA, glBlendEquation = RL_FUNC_ADD;
    bool blend = true, depthTest = false, depthMask = true, cull = true, scissor = false;
    int scissorRect[4] = {0, 0, 0, 0};
    float lineWidth = 1.0f;
    unsigned int activeFramebuffer = 0;   // 0 = the screen
    // The framebuffer object that stands for the screen, bound when activeFramebuffer is 0.
    // rlglInit puts it back to 0, so gfx_set_screen_framebuffer has to be called after it.
    unsigned int screenFbo = 0;
    int framebufferWidth = 0, framebufferHeight = 0;
    // Stored for callers to read back; rlFrustum and rlOrtho take their own planes as arguments
    // and ignore these.
    double cullNear = RL_CULL_DISTANCE_NEAR, cullFar = RL_CULL_DISTANCE_FAR;

    // Capture backend: next object id and the live objects.
    unsigned int nextId = 1;
    std::unordered_map<unsigned int, int> captureTextures;          // id -> 1
    // Filled by rlFramebufferAttach so that rlUnloadFramebuffer can delete the depth texture as
    // the OpenGL path does. Depth renderbuffers are not entered, as they are not reported to the
    // capture as textures.
    std::unordered_map<unsigned int, unsigned int> captureFboDepth; // fbo -> depth texture id
    std::unordered_map<unsigned int, RlCaptureShader> captureShaders;
};

RlBatch batch;
RlState st;
// Set last in rlglInit. Until then rlDrawRenderBatchActive does nothing and gfx_vertices does not
// take its direct copy path, since the batch arrays may still be empty.
bool initialised = false;

// The uniform name has to match the lookup in set_default_shader_locs. There is no normal input,
// so normals in the batch have an effect with custom shaders but not with this one.
const char *kDefaultVs =
    "#version 330\n"
    "in vec3 vertexPosition;\n"
    "in vec2 vertexTexCoord;\n"
    "in vec4 vertexColor;\n"
    "out vec2 fragTexCoord;\n"
    "out vec4 fragColor;\n"
    "uniform mat4 mvp;\n"
    "void main() {\n"
    "    fragTexCoord = vertexTexCoord;\n"
    "    fragColor = vertexColor;\n"
    "    gl_Position = mvp * vec4(vertexPosition, 1.0);\n"
    "}\n";

// The output is a product of three factors. For untextured shapes the texture is one white pixel
// and the flush sets colDiffuse to 1, which leaves the vertex colour unchanged.
const char *kDefaultFs =
    "#version 330\n"
    "in vec2 fragTexCoord;\n"
    "in vec4 fragColor;\n"
    "out vec4 finalColor;\n"
    "uniform sampler2D texture0;\n"
    "uniform vec4 colDiffuse;\n"
    "void main() {\n"
    "    finalColor = texture(texture0, fragTexCoord) * colDiffuse * fragColor;\n"
    "}\n";

// One counter serves textures, buffers, shaders and framebuffers, so ids of different kinds do not
// coincide. It starts at 1, which keeps 0 free to mean "none" or "failed".
unsigned int capture_new_id() { return st.nextId++; }

// Empties the batch. The whole table is put back to quads with the default texture, so a call
// opened later has no values left from an earlier batch. defaultTextureId must already be loaded,
// which is why rlglInit calls this after creating the texture.
void reset_draws() {
    for (auto &d : batch.draws) {
        d.mode = RL_QUADS;
        d.vertexCount = 0;
        d.vertexAlignment = 0;
        d.textureId = st.defaultTextureId;
    }
    batch.drawCounter = 1;
    batch.vertexCounter = 0;
    batch.currentDepth = -1.0f;
    for (auto &t : st.activeTextureId) t = 0;
}

// Vertices a new draw call must skip so that it starts on a multiple of four.
int draw_alignment(const RlDrawCall &d) {
    // Works because lines come in pairs: for an even count, count % 4 is 0 or 2, which is also
    // what is missing to the next multiple of four. 2 vertices get 2 more, 4 get none, 6 get 2
    // more and end at 8.
    if (d.mode == RL_LINES) return d.vertexCount < 4 ? d.vertexCount : d.vertexCount % 4;
    // For whole triangles: 3 vertices get 1 and end at 4, 6 get 2 and end at 8, 9 get 3 and end at
    // 12. A count of 12 gets 4 rather than 0, which costs four slots but still ends on a multiple
    // of four.
    if (d.mode == RL_TRIANGLES) return d.vertexCount < 4 ? 1 : 4 - d.vertexCount % 4;
    // Whole quads already end on a multiple of four.
    return 0;
}

// Sizes the memory arrays in both backends, since vertices are written there first, and creates
// the OpenGL objects only when gfx_gl is set.
void load_batch_buffers() {
    batch.vertices.assign(kBatchVertices * 3, 0.0f);
    batch.texcoords.assign(kBatchVertices * 2, 0.0f);
    batch.normals.assign(kBatchVertices * 3, 0.0f);
    batch.colors.assign(kBatchVertices * 4, 0);
    if (!gfx_gl) return;
    std::vector<unsigned int> indices(RL_DEFAULT_BATCH_BUFFER_ELEMENTS * 6);
    // Each quad becomes two triangles sharing the diagonal from its first to its third corner. The
    // second quad, with k = 4, gets the indices 4, 5, 6, 4, 6, 7.
    for (unsigned int i = 0, k = 0; i < RL_DEFAULT_BATCH_BUFFER_ELEMENTS; i++, k += 4) {
        unsigned int *q = &indices[i * 6];
        q[0] = k; q[1] = k + 1; q[2] = k + 2; q[3] = k; q[4] = k + 2; q[5] = k + 3;
    }
    glGenVertexArrays(1, &batch.vao);
    glBindVertexArray(batch.vao);
    glGenBuffers(5, batch.vbo);
    const int comps[4] = {3, 2, 3, 4};
    const int locs[4] = {RL_DEFAULT_SHADER_ATTRIB_LOCATION_POSITION, RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD,
                         RL_DEFAULT_SHADER_ATTRIB_LOCATION_NORMAL, RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR};
    for (int i = 0; i < 4; i++) {
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo[i]);
        // Colours are stored as bytes and passed as normalized, so the shader receives 0 to 1
        // instead of 0 to 255. The other attributes are plain floats.
        if (i == 3) {
            glBufferData(GL_ARRAY_BUFFER, kBatchVertices * 4, nullptr, GL_DYNAMIC_DRAW);
            glVertexAttribPointer(locs[i], 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
        } else {
            // The null pointer reserves storage without filling it; draw_batch later overwrites
            // just the part in use.
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)kBatchVertices * comps[i] * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
            glVertexAttribPointer(locs[i], comps[i], GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        glEnableVertexAttribArray(locs[i]);
    }
    // Bound while the vertex array is bound, because the vertex array remembers its index buffer.
    // draw_batch therefore binds the vertex array alone and can still draw indexed quads.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch.vbo[4]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * sizeof(unsigned int)), indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
}

// Drops pending vertices without drawing them. Assigning a fresh RlBatch frees the arrays and
// zeroes the ids, so no vertex may be emitted until load_batch_buffers has run again.
void unload_batch_buffers() {
    if (gfx_gl && batch.vao) {
        glDeleteBuffers(5, batch.vbo);
        glDeleteVertexArrays(1, &batch.vao);
    }
    batch = RlBatch();
}

// Fills the table that draw_batch consults, where -1 means the shader has no such input. The
// attribute entries are constants because rlLoadShaderProgram binds them to those locations; the
// uniforms have to be looked up, so defaultShaderId must be set first.
void set_default_shader_locs() {
    for (int &l : st.defaultShaderLocs) l = -1;
    st.defaultShaderLocs[RL_SHADER_LOC_VERTEX_POSITION] = RL_DEFAULT_SHADER_ATTRIB_LOCATION_POSITION;
    st.defaultShaderLocs[RL_SHADER_LOC_VERTEX_TEXCOORD01] = RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD;
    st.defaultShaderLocs[RL_SHADER_LOC_VERTEX_COLOR] = RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR;
    st.defaultShaderLocs[RL_SHADER_LOC_MATRIX_MVP] = rlGetLocationUniform(st.defaultShaderId, "mvp");
    st.defaultShaderLocs[RL_SHADER_LOC_COLOR_DIFFUSE] = rlGetLocationUniform(st.defaultShaderId, "colDiffuse");
    st.defaultShaderLocs[RL_SHADER_LOC_MAP_ALBEDO] = rlGetLocationUniform(st.defaultShaderId, "texture0");
}

// Sends st.currentBlendMode to OpenGL. It does not flush, so callers draw the pending batch before
// changing the mode. A mode without a case leaves the previous blend function in force.
void apply_blend() {
    if (!gfx_gl) return;
    switch (st.currentBlendMode) {
    case RL_BLEND_ALPHA: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); glBlendEquation(GL_FUNC_ADD); break;
    case RL_BLEND_ADDITIVE: glBlendFunc(GL_SRC_ALPHA, GL_ONE); glBlendEquation(GL_FUNC_ADD); break;
    case RL_BLEND_MULTIPLIED: glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); glBlendEquation(GL_FUNC_ADD); break;
    case RL_BLEND_ADD_COLORS: glBlendFunc(GL_ONE, GL_ONE); glBlendEquation(GL_FUNC_ADD); break;
    // With both factors at one, this gives source minus destination, so the order of the operands
    // matters.
    case RL_BLEND_SUBTRACT_COLORS: glBlendFunc(GL_ONE, GL_ONE); glBlendEquation(GL_FUNC_SUBTRACT); break;
    case RL_BLEND_ALPHA_PREMULTIPLY: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); glBlendEquation(GL_FUNC_ADD); break;
    // The stored factors and equation go to OpenGL as they are, so rlSetBlendFactors has to be
    // given OpenGL enum values.
    case RL_BLEND_CUSTOM:
    case RL_BLEND_CUSTOM_SEPARATE:
        glBlendFunc(st.glBlendSrc, st.glBlendDst); glBlendEquation(st.glBlendEquation); break;
    default: break;
    }
}

// Changes OpenGL alone. The callers have to flush and update the matching flag in st themselves,
// or recorded draws would disagree with what is on screen.
void gl_toggle(GLenum cap, bool on) {
    if (!gfx_gl) return;
    if (on) glEnable(cap); else glDisable(cap);
}

// Changing the matrices that the flush uploads (projection, or the model-view outside a
// pushed transform) draws the vertices emitted under the old ones first.
void before_matrix_change() {
    // A pushed transform needs no flush: rlVertex3f has already multiplied it into the stored
    // positions, so changing it cannot move vertices that were emitted earlier.
    if (st.currentMatrix != &st.transform) rlDrawRenderBatchActive();
}

// The framebuffer that should be bound at the moment. Functions that bind another one for a short
// time use it to put the binding back, for drawing as well as for reading.
unsigned int gl_bound_read_fbo() { return st.activeFramebuffer ? st.activeFramebuffer : st.screenFbo; }

// Copies each non-empty call, with the current state, to the capture. One set of state is right
// for all calls of a batch because the tracked setters flush before they change a value. It has to
// run before reset_draws, which wipes the table, and it works with or without OpenGL.
void record_draws() {
    if (!gfx_capture_on()) return;
    Matrix mvp = MatrixMultiply(st.modelview, st.projection);
    int offset = 0;
    bool keep = gfx_capture_keeps_vertices();
    for (int i = 0; i < batch.drawCounter; i++) {
        const RlDrawCall &d = batch.draws[i];
        if (d.vertexCount > 0) {
            GfxDrawCall c;
            c.mode = d.mode;
            c.vertexCount = d.vertexCount;
            c.textureId = d.textureId;
            c.shaderId = st.currentShaderId;
            c.framebuffer = st.activeFramebuffer;
            // -1 stands for blending switched off, so a record needs no separate flag for it.
            c.blendMode = st.blend ? st.currentBlendMode : -1;
            c.depthTest = st.depthTest;
            c.depthMask = st.depthMask;
            c.cullFace = st.cull;
            c.scissor = st.scissor;
            std::memcpy(c.scissorRect, st.scissorRect, sizeof c.scissorRect);
            c.mvp = mvp;
            if (keep) {
                // These positions already include the pushed transform but not the model-view or
                // projection, which are in c.mvp. The range leaves out the padding after the call.
                for (int v = offset; v < offset + d.vertexCount; v++) {
                    c.positions.push_back({batch.vertices[v * 3], batch.vertices[v * 3 + 1], batch.vertices[v * 3 + 2]});
                    c.texcoords.push_back({batch.texcoords[v * 2], batch.texcoords[v * 2 + 1]});
                    c.colors.push_back({batch.colors[v * 4], batch.colors[v * 4 + 1], batch.colors[v * 4 + 2], batch.colors[v * 4 + 3]});
                }
            }
            gfx_capture_add_draw(std::move(c));
        }
        // Padding is skipped here just as in draw_batch. A call with 3 triangle vertices and 1
        // slot of padding makes the next call start at vertex 4.
        offset += d.vertexCount + d.vertexAlignment;
    }
    gfx_capture_count_flush();
}

// Records, uploads and draws the pending vertices, then resets the batch. The reset happens even
// when there are no vertices, so a mode, texture or sampler texture chosen just before a flush is
// lost and must be set again. rlCheckRenderBatchLimit is the caller that puts mode and texture
// back.
void draw_batch() {
    if (batch.vertexCounter > 0) {
        record_draws();
        if (gfx_gl) {
            // Includes the padding slots, so a vertex has the same index in the OpenGL buffers as
            // in the arrays and the offsets below hold for both.
            int n = batch.vertexCounter;
            glBindVertexArray(batch.vao);
            glBindBuffer(GL_ARRAY_BUFFER, batch.vbo[0]);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * 3 * sizeof(float), batch.vertices.data());
            glBindBuffer(GL_ARRAY_BUFFER, batch.vbo[1]);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * 2 * sizeof(float), batch.texcoords.data());
            glBindBuffer(GL_ARRAY_BUFFER, batch.vbo[2]);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * 3 * sizeof(float), batch.normals.data());
            glBindBuffer(GL_ARRAY_BUFFER, batch.vbo[3]);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)n * 4, batch.colors.data());

            Matrix mvp = MatrixMultiply(st.modelview, st.projection);
            // Has to come before the uniform calls, because glUniform acts on the program in use.
            glUseProgram(st.currentShaderId);
            // A shader set without a location table falls back on the default shader's table.
            const int *locs = st.currentShaderLocs ? st.currentShaderLocs : st.defaultShaderLocs;
            float16 m = MatrixToFloatV(mvp);
            if (locs[RL_SHADER_LOC_MATRIX_MVP] != -1) glUniformMatrix4fv(locs[RL_SHADER_LOC_MATRIX_MVP], 1, GL_FALSE, m.v);
            if (locs[RL_SHADER_LOC_MATRIX_PROJECTION] != -1) {
                float16 p = MatrixToFloatV(st.projection);
                glUniformMatrix4fv(locs[RL_SHADER_LOC_MATRIX_PROJECTION], 1, GL_FALSE, p.v);
            }
            if (locs[RL_SHADER_LOC_MATRIX_VIEW] != -1) {
                float16 v = MatrixToFloatV(st.modelview);
                glUniformMatrix4fv(locs[RL_SHADER_LOC_MATRIX_VIEW], 1, GL_FALSE, v.v);
            }
            // The tint is fixed at white here, since batch colours are already stored per vertex.
            if (locs[RL_SHADER_LOC_COLOR_DIFFUSE] != -1) glUniform4f(locs[RL_SHADER_LOC_COLOR_DIFFUSE], 1, 1, 1, 1);
            // Unit 0 is where the loop below binds each call's own texture.
            if (locs[RL_SHADER_LOC_MAP_ALBEDO] != -1) glUniform1i(locs[RL_SHADER_LOC_MAP_ALBEDO], 0);
            for (int i = 0; i < RL_DEFAULT_BATCH_MAX_TEXTURE_UNITS; i++) {
                if (st.activeTextureId[i] > 0) {
                    // The unit is i + 1, the same number rlSetUniformSampler wrote into the
                    // sampler uniform. Changing one without the other would make shaders sample
                    // the wrong texture.
                    glActiveTexture(GL_TEXTURE0 + 1 + i);
                    glBindTexture(GL_TEXTURE_2D, st.activeTextureId[i]);
                }
            }
            // Makes unit 0 active again; otherwise the binds in the loop would replace one of the
            // extra textures.
            glActiveTexture(GL_TEXTURE0);
            int offset = 0;
            for (int i = 0; i < batch.drawCounter; i++) {
                const RlDrawCall &d = batch.draws[i];
                if (d.vertexCount > 0) {
                    glBindTexture(GL_TEXTURE_2D, d.textureId);
                    if (d.mode == RL_LINES || d.mode == RL_TRIANGLES) {
                        // Lines and triangles are drawn straight from the vertex arrays, so offset
                        // is a vertex index here.
                        glDrawArrays(d.mode == RL_LINES ? GL_LINES : GL_TRIANGLES, offset, d.vertexCount);
                    } else {
                        // Quads use the shared index buffer, six indices for every four vertices.
                        // For 8 vertices starting at vertex 12 this draws 12 indices from index
                        // 18, a byte offset of 72. The division is exact only because calls start
                        // on multiples of four.
                        glDrawElements(GL_TRIANGLES, d.vertexCount / 4 * 6, GL_UNSIGNED_INT,
                                       (const void *)(uintptr_t)(offset / 4 * 6 * sizeof(unsigned int)));
                    }
                }
                offset += d.vertexCount + d.vertexAlignment;
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindVertexArray(0);
            glUseProgram(0);
            // Matches the glUseProgram(0) above. After a flush with OpenGL, a program chosen with
            // rlEnableShader has to be enabled again before its uniforms are set.
            st.boundProgram = 0;
        }
    }
    reset_draws();
}

}  // namespace

unsigned int gfx_screen_framebuffer(void) { return st.screenFbo; }

// Records a draw made outside the batch (a mesh) with the current render state.
void gfx_record_mesh_draw(int vertexCount, unsigned int textureId, unsigned int shaderId, Matrix mvp) {
    if (!gfx_capture_on()) return;
    // The caller supplies the matrix, because a mesh has its own transform instead of using the
    // batch's. The vertex lists stay empty here even when the capture keeps batch vertices.
    GfxDrawCall c;
    c.mode = RL_TRIANGLES;
    c.vertexCount = vertexCount;
    c.textureId = textureId;
    c.shaderId = shaderId;
    c.framebuffer = st.activeFramebuffer;
    c.blendMode = st.blend ? st.currentBlendMode : -1;
    c.depthTest = st.depthTest;
    c.depthMask = st.depthMask;
    c.cullFace = st.cull;
    c.scissor = st.scissor;
    std::memcpy(c.scissorRect, st.scissorRect, sizeof c.scissorRect);
    c.mvp = mvp;
    gfx_capture_add_draw(std::move(c));
}
// Rebinds at once only if the screen is the current target. While another framebuffer is active
// the id is just stored, and rlDisableFramebuffer binds it later.
void gfx_set_screen_framebuffer(unsigned int id) {
    st.screenFbo = id;
    if (gfx_gl && st.activeFramebuffer == 0) glBindFramebuffer(GL_FRAMEBUFFER, id);
}

//----------------------------------------------------------------------------------------------
// Set-up

// Loads the default texture and shader and the batch; gfx_gl must be set first.
void rlglInit(int width, int height) {
    // Starts from clean defaults, which also restarts the capture ids at 1. The order below
    // matters: the table reset needs the default texture, and the location table needs the linked
    // program.
    st = RlState();
    st.modelview = st.projection = st.transform = MatrixIdentity();
    for (auto &m : st.stack) m = MatrixIdentity();
    st.currentMatrix = &st.modelview;
    unsigned char white[4] = {255, 255, 255, 255};
    // One white pixel. Multiplying by white changes nothing, so untextured shapes can go through
    // the same shader as textured ones.
    st.defaultTextureId = rlLoadTexture(white, 1, 1, RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, 1);
    st.defaultVShaderId = rlCompileShader(kDefaultVs, RL_VERTEX_SHADER);
    st.defaultFShaderId = rlCompileShader(kDefaultFs, RL_FRAGMENT_SHADER);
    st.defaultShaderId = rlLoadShaderProgram(st.defaultVShaderId, st.defaultFShaderId);
    // The failure is logged and set-up goes on with program 0, so a caller that needs to know can
    // check rlGetShaderIdDefault.
    if (st.defaultShaderId == 0) TraceLog(LOG_ERROR, "RLGL: the default shader could not be built");
    set_default_shader_locs();
    st.currentShaderId = st.defaultShaderId;
    st.currentShaderLocs = st.defaultShaderLocs;
    load_batch_buffers();
    reset_draws();
    // Written directly, because the OpenGL calls below set the same blend function. Those calls
    // have to agree with the defaults in RlState: the setters skip a change when the flag already
    // has the wanted value.
    st.currentBlendMode = RL_BLEND_ALPHA;
    if (gfx_gl) {
        // Fragments at equal depth pass, so a later shape drawn at the same z covers an earlier
        // one.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
    }
    st.framebufferWidth = width;
    st.framebufferHeight = height;
    initialised = true;
}

// Does nothing unless rlglInit has run, so a second call has no effect. Vertices still pending are
// dropped, so they have to be flushed beforehand.
void rlglClose(void) {
    if (!initialised) return;
    unload_batch_buffers();
    if (gfx_gl) {
        glUseProgram(0);
        if (st.defaultShaderId) glDeleteProgram(st.defaultShaderId);
        if (st.defaultVShaderId) glDeleteShader(st.defaultVShaderId);
        if (st.defaultFShaderId) glDeleteShader(st.defaultFShaderId);
    }
    // Has to come before st is reset, since the id is kept there. In the capture backend this also
    // reports the deletion.
    rlUnloadTexture(st.defaultTextureId);
    st = RlState();
    initialised = false;
}

void rlLoadExtensions(void *loader) { (void)loader; }  // libepoxy resolves entry points itself
int rlGetFramebufferWidth(void) { return st.framebufferWidth; }
int rlGetFramebufferHeight(void) { return st.framebufferHeight; }
void rlSetFramebufferWidth(int width) { st.framebufferWidth = width; }
void rlSetFramebufferHeight(int height) { st.framebufferHeight = height; }
unsigned int rlGetTextureIdDefault(void) { return st.defaultTextureId; }
unsigned int rlGetShaderIdDefault(void) { return st.defaultShaderId; }
// Gives the live table rather than a copy, so writing to it changes how the default shader is fed
// at the next flush.
int *rlGetShaderLocsDefault(void) { return st.defaultShaderLocs; }

//----------------------------------------------------------------------------------------------
// Matrices

void rlMatrixMode(int mode) {
    // Selecting a mode draws nothing; the flush waits until a matrix is changed. Any other mode
    // value is remembered but leaves the target matrix as it was. Selecting model-view during a
    // push aims at the base matrix again, not at the pushed transform.
    if (mode == RL_PROJECTION) st.currentMatrix = &st.projection;
    else if (mode == RL_MODELVIEW) st.currentMatrix = &st.modelview;
    st.currentMatrixMode = mode;
}

void rlPushMatrix(void) {
    // A push on a full stack is logged and ignored, so the pop meant for it takes off the level
    // below instead.
    if (st.stackCounter >= RL_MAX_MATRIX_STACK_SIZE) {
        TraceLog(LOG_ERROR, "RLGL: matrix stack overflow (RL_MAX_MATRIX_STACK_SIZE)");
        return;
    }
    // The redirection comes before the save, so in model-view mode the stack receives transform
    // and not modelview. The base model-view is left alone, and edits after the push go into the
    // transform applied to each vertex, which is why they need no flush.
    if (st.currentMatrixMode == RL_MODELVIEW) {
        st.transformRequired = true;
        st.currentMatrix = &st.transform;
    }
    st.stack[st.stackCounter++] = *st.currentMatrix;
}

void rlPopMatrix(void) {
    if (st.stackCounter > 0) {
        Matrix m = st.stack[st.stackCounter - 1];
        // Outside a pushed transform the pop overwrites a matrix the flush reads, so pending
        // vertices are drawn under the old one first.
        if (st.currentMatrix != &st.transform) rlDrawRenderBatchActive();
        *st.currentMatrix = m;
        st.stackCounter--;
    }
    // The transform ends only when the whole stack is empty, so nested pushes keep it active. A
    // pop on an empty stack restores nothing, but in model-view mode it does select the base
    // matrix again.
    if (st.stackCounter == 0 && st.currentMatrixMode == RL_MODELVIEW) {
        st.currentMatrix = &st.modelview;
        st.transformRequired = false;
    }
}

void rlLoadIdentity(void) {
    before_matrix_change();
    *st.currentMatrix = MatrixIdentity();
}

// The new matrix goes on the left, which makes it act on the vertex before the ones already there.
// After rlTranslatef(10, 0, 0) and rlScalef(2, 2, 2), the point (1, 0, 0) is first scaled to 2 and
// then moved to 12. The other functions that multiply follow the same order.
void rlTranslatef(float x, float y, float z) {
    before_matrix_change();
    *st.currentMatrix = MatrixMultiply(MatrixTranslate(x, y, z), *st.currentMatrix);
}

// The angle is in degrees and is converted to radians for raymath.
void rlRotatef(float angle, float x, float y, float z) {
    before_matrix_change();
    *st.currentMatrix = MatrixMultiply(MatrixRotate(Vector3{x, y, z}, angle * DEG2RAD), *st.currentMatrix);
}

void rlScalef(float x, float y, float z) {
    before_matrix_change();
    *st.currentMatrix = MatrixMultiply(MatrixScale(x, y, z), *st.currentMatrix);
}

void rlMultMatrixf(const float *f) {
    before_matrix_change();
    // Matrix lists its fields row by row while f is column by column, so the indices step by four.
    // Each f[i] lands in field mi, with the translation in f[12] to f[14].
    Matrix m = {f[0], f[4], f[8], f[12], f[1], f[5], f[9], f[13], f[2], f[6], f[10], f[14], f[3], f[7], f[11], f[15]};
    *st.currentMatrix = MatrixMultiply(m, *st.currentMatrix);
}

// Multiplies onto the current matrix instead of replacing it, so callers load the identity first
// to get a plain projection. rlOrtho works the same way.
void rlFrustum(double left, double right, double bottom, double top, double znear, double zfar) {
    before_matrix_change();
    *st.currentMatrix = MatrixMultiply(MatrixFrustum(left, right, bottom, top, znear, zfar), *st.currentMatrix);
}

void rlOrtho(double left, double right, double bottom, double top, double znear, double zfar) {
    before_matrix_change();
    *st.currentMatrix = MatrixMultiply(MatrixOrtho(left, right, bottom, top, znear, zfar), *st.currentMatrix);
}

void rlViewport(int x, int y, int width, int height) {
    // The viewport applies to draws when they are issued, so vertices emitted under the old one
    // have to go out first.
    rlDrawRenderBatchActive();
    if (gfx_gl) glViewport(x, y, width, height);
}

void rlSetClipPlanes(double nearPlane, double farPlane) { st.cullNear = nearPlane; st.cullFar = farPlane; }
double rlGetCullDistanceNear(void) { return st.cullNear; }
double rlGetCullDistanceFar(void) { return st.cullFar; }

// The base matrix without any pushed transform, which rlGetMatrixTransform returns separately. A
// caller that draws a mesh inside a push has to combine the two.
Matrix rlGetMatrixModelview(void) { return st.modelview; }
Matrix rlGetMatrixProjection(void) { return st.projection; }
// Gives the identity outside a push, so callers can multiply by the result without asking whether
// one is active.
Matrix rlGetMatrixTransform(void) { return st.transformRequired ? st.transform : MatrixIdentity(); }
// Both setters flush first whether or not the matrix differs, so calling them once per shape would
// end batching.
void rlSetMatrixProjection(Matrix proj) { rlDrawRenderBatchActive(); st.projection = proj; }
void rlSetMatrixModelview(Matrix view) { rlDrawRenderBatchActive(); st.modelview = view; }

// Ends the current draw call when it holds vertices (padded to its alignment) and returns the
// call that comes next; draws the batch first when the table of calls is full.
static RlDrawCall *next_draw_call() {
    // When the open call holds no vertices it is returned again, so changing mode or texture
    // several times before a vertex uses up one table entry.
    RlDrawCall *d = &batch.draws[batch.drawCounter - 1];
    if (d->vertexCount > 0) {
        d->vertexAlignment = draw_alignment(*d);
        // If the padding does not fit, this draws the batch and the new batch needs no padding, so
        // the counters are advanced only when it returns false.
        if (!rlCheckRenderBatchLimit(d->vertexAlignment)) {
            batch.vertexCounter += d->vertexAlignment;
            batch.drawCounter++;
        }
    }
    // Draws as soon as the last table entry would be opened, so that entry receives no vertices.
    // The address is worked out again afterwards because a flush moves the open call back to the
    // first entry.
    if (batch.drawCounter >= RL_DEFAULT_BATCH_DRAWCALLS) draw_batch();
    return &batch.draws[batch.drawCounter - 1];
}

//----------------------------------------------------------------------------------------------
// Vertex level

void rlBegin(int mode) {
    // When the mode is the same the open call simply goes on, so a row of shapes of one kind and
    // texture becomes a single draw.
    RlDrawCall *d = &batch.draws[batch.drawCounter - 1];
    if (d->mode != mode) {
        d = next_draw_call();
        // The entry may be a reused one, so every field is set and not just the mode.
        d->mode = mode;
        d->vertexCount = 0;
        d->vertexAlignment = 0;
        d->textureId = st.defaultTextureId;
    }
}

// Each finished primitive group moves 2D drawing a little towards the viewer, so later 2D
// shapes win a depth test against earlier ones.
void rlEnd(void) { batch.currentDepth += 1.0f / 20000.0f; }

// Transforms the position, makes room if needed, and appends one vertex with the current
// attributes. The order matters: a flush for room empties the batch, so the slot and the open call
// are looked up after it.
void rlVertex3f(float x, float y, float z) {
    float tx = x, ty = y, tz = z;
    if (st.transformRequired) {
        const Matrix &t = st.transform;
        // The matrix is applied as an affine one, with no division by w, so perspective belongs in
        // the projection.
        tx = t.m0 * x + t.m4 * y + t.m8 * z + t.m12;
        ty = t.m1 * x + t.m5 * y + t.m9 * z + t.m13;
        tz = t.m2 * x + t.m6 * y + t.m10 * z + t.m14;
    }
    // A primitive never splits across batches: when the buffer is full, the batch is drawn
    // only at a primitive boundary of the current mode.
    if (batch.vertexCounter > kBatchVertices - 4) {
        // Fewer than four slots are left here, so each check below is certain to flush, and it
        // keeps mode and texture so the shape can go on. A primitive that starts with at least
        // four slots left fits whole, as a quad is the largest. In the middle of one, no test
        // matches and the vertex uses the remaining slots.
        const RlDrawCall &d = batch.draws[batch.drawCounter - 1];
        if (d.mode == RL_LINES && d.vertexCount % 2 == 0) rlCheckRenderBatchLimit(2 + 1);
        else if (d.mode == RL_TRIANGLES && d.vertexCount % 3 == 0) rlCheckRenderBatchLimit(3 + 1);
        else if (d.mode == RL_QUADS && d.vertexCount % 4 == 0) rlCheckRenderBatchLimit(4 + 1);
    }
    if (batch.vertexCounter >= kBatchVertices) {
        // Only reachable when one primitive group is larger than the whole buffer.
        TraceLog(LOG_WARNING, "RLGL: render batch overflow, vertex dropped");
        return;
    }
    // Everything is read before anything is written: the build does not assume strict aliasing,
    // so each store through the arrays would otherwise make the compiler read the state and the
    // array addresses again.
    const int v = batch.vertexCounter;
    const float u = st.texcoordx, w = st.texcoordy, nx = st.normalx, ny = st.normaly, nz = st.normalz;
    const unsigned char colour[4] = {st.colorr, st.colorg, st.colorb, st.colora};
    // Fetched after the possible flush above, which moves the open call to the first entry.
    RlDrawCall &d = batch.draws[batch.drawCounter - 1];
    float *pos = batch.vertices.data() + v * 3;
    float *tex = batch.texcoords.data() + v * 2;
    float *nrm = batch.normals.data() + v * 3;
    unsigned char *col = batch.colors.data() + v * 4;
    pos[0] = tx;
    pos[1] = ty;
    pos[2] = tz;
    tex[0] = u;
    tex[1] = w;
    nrm[0] = nx;
    nrm[1] = ny;
    nrm[2] = nz;
    std::memcpy(col, colour, 4);
    batch.vertexCounter = v + 1;
    d.vertexCount++;
}

static_assert(sizeof(Color) == 4 && sizeof(Vector3) == 3 * sizeof(float) && sizeof(Vector2) == 2 * sizeof(float),
              "gfx_vertices copies colours, positions and texture coordinates whole");

// Has the same effect as one rlVertex3f per element, with the attributes set before each, but
// copies whole arrays when there is room. A null uv or rgba repeats the current value. Mode and
// texture are those of the open call, so rlBegin and rlSetTexture come first, and count should
// cover whole primitives.
void gfx_vertices(const Vector3 *pos, const Vector2 *uv, const Color *rgba, int count) {
    if (!pos || count <= 0) return;
    // rlVertex3f looks for a primitive boundary to draw at once the counter passes
    // kBatchVertices - 4; below that, every vertex goes straight in.
    if (!initialised || batch.vertexCounter + count > kBatchVertices - 4) {
        for (int i = 0; i < count; i++) {
            if (uv) rlTexCoord2f(uv[i].x, uv[i].y);
            if (rgba) rlColor4ub(rgba[i].r, rgba[i].g, rgba[i].b, rgba[i].a);
            rlVertex3f(pos[i].x, pos[i].y, pos[i].z);
        }
        return;
    }
    int v0 = batch.vertexCounter;
    float *xyz = batch.vertices.data() + v0 * 3;
    float *st2 = batch.texcoords.data() + v0 * 2;
    float *nrm = batch.normals.data() + v0 * 3;
    unsigned char *col = batch.colors.data() + v0 * 4;
    if (st.transformRequired) {
        // A local copy, so writes through the float pointers cannot force the matrix to be read
        // again for each vertex.
        const Matrix t = st.transform;
        for (int i = 0; i < count; i++) {
            float x = pos[i].x, y = pos[i].y, z = pos[i].z;
            xyz[i * 3] = t.m0 * x + t.m4 * y + t.m8 * z + t.m12;
            xyz[i * 3 + 1] = t.m1 * x + t.m5 * y + t.m9 * z + t.m13;
            xyz[i * 3 + 2] = t.m2 * x + t.m6 * y + t.m10 * z + t.m14;
        }
    } else {
        std::memcpy(xyz, pos, (size_t)count * sizeof(Vector3));
    }
    const float nx = st.normalx, ny = st.normaly, nz = st.normalz;
    // Normals are copied without a transform, because rlNormal3f has already applied it.
    for (int i = 0; i < count; i++) nrm[i * 3] = nx, nrm[i * 3 + 1] = ny, nrm[i * 3 + 2] = nz;
    if (uv) {
        std::memcpy(st2, uv, (size_t)count * sizeof(Vector2));
        // Leaves the current coordinate at the last element, as the vertex-by-vertex path does.
        // Without this, later vertices would differ depending on how full the batch was.
        st.texcoordx = uv[count - 1].x;
        st.texcoordy = uv[count - 1].y;
    } else {
        const float u = st.texcoordx, v = st.texcoordy;
        for (int i = 0; i < count; i++) st2[i * 2] = u, st2[i * 2 + 1] = v;
    }
    if (rgba) {
        std::memcpy(col, rgba, (size_t)count * 4);
        const Color &last = rgba[count - 1];
        // The same rule as for the texture coordinate: the last colour stays current for what is
        // drawn next.
        st.colorr = last.r, st.colorg = last.g, st.colorb = last.b, st.colora = last.a;
    } else {
        const unsigned char c[4] = {st.colorr, st.colorg, st.colorb, st.colora};
        for (int i = 0; i < count; i++) std::memcpy(col + i * 4, c, 4);
    }
    batch.vertexCounter += count;
    batch.draws[batch.drawCounter - 1].vertexCount += count;
}

// 2D vertices take their z from currentDepth, so all vertices of one rlBegin and rlEnd group share
// a depth unless a flush falls between them.
void rlVertex2i(int x, int y) { rlVertex3f((float)x, (float)y, batch.currentDepth); }
void rlVertex2f(float x, float y) { rlVertex3f(x, y, batch.currentDepth); }
void rlTexCoord2f(float x, float y) { st.texcoordx = x; st.texcoordy = y; }

// Uses the transform in force at the time of the call, so the normal has to be set after the push
// and rotation it should follow. The translation column is left out, since a direction has no
// position.
void rlNormal3f(float x, float y, float z) {
    float nx = x, ny = y, nz = z;
    if (st.transformRequired) {
        const Matrix &t = st.transform;
        nx = t.m0 * x + t.m4 * y + t.m8 * z;
        ny = t.m1 * x + t.m5 * y + t.m9 * z;
        nz = t.m2 * x + t.m6 * y + t.m10 * z;
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A zero vector is stored as it is, which avoids dividing by zero.
    if (len != 0.0f) { nx /= len; ny /= len; nz /= len; }
    st.normalx = nx; st.normaly = ny; st.normalz = nz;
}

void rlColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    st.colorr = r; st.colorg = g; st.colorb = b; st.colora = a;
}
void rlColor4f(float r, float g, float b, float a) {
    // The conversion cuts off the fraction, so 0.5 gives 127. Components need to lie between 0 and
    // 1, because a product outside the range of unsigned char has no defined conversion.
    rlColor4ub((unsigned char)(r * 255), (unsigned char)(g * 255), (unsigned char)(b * 255), (unsigned char)(a * 255));
}
void rlColor3f(float x, float y, float z) { rlColor4f(x, y, z, 1.0f); }

//----------------------------------------------------------------------------------------------
// Render batch

void rlDrawRenderBatchActive(void) {
    if (!initialised) return;
    draw_batch();
}

// Returns true when it had to draw the batch, which tells next_draw_call that its padding is no
// longer needed. The comparison is strict: a request that would fill the buffer exactly also
// flushes.
bool rlCheckRenderBatchLimit(int vCount) {
    if (batch.vertexCounter + vCount < kBatchVertices) return false;
    // Saved because the flush resets the table. Putting them back lets a shape continue across the
    // flush with its own mode and texture. Textures set with rlSetUniformSampler are not carried
    // over.
    int mode = batch.draws[batch.drawCounter - 1].mode;
    unsigned int tex = batch.draws[batch.drawCounter - 1].textureId;
    draw_batch();
    batch.draws[batch.drawCounter - 1].mode = mode;
    batch.draws[batch.drawCounter - 1].textureId = tex;
    return true;
}

//----------------------------------------------------------------------------------------------
// State

void rlSetTexture(unsigned int id) {
    // An id of 0 does not select the default texture; the open call keeps the one it has. Shapes
    // that each end with rlSetTexture(0) can therefore still share a draw call when they use the
    // same texture.
    if (id == 0) {
        if (batch.vertexCounter >= kBatchVertices) draw_batch();
        return;
    }
    RlDrawCall *d = &batch.draws[batch.drawCounter - 1];
    if (d->textureId != id) {
        // A new draw call keeps the mode it was reset to (quads), as rlgl's does: rlBegin with
        // another mode then resets the texture, which is why callers set it again after rlBegin.
        d = next_draw_call();
        // If the previous call was empty this is the same entry, so its mode survives and only the
        // texture is swapped.
        d->textureId = id;
        d->vertexCount = 0;
        d->vertexAlignment = 0;
    }
}

void rlActiveTextureSlot(int slot) { if (gfx_gl) glActiveTexture(GL_TEXTURE0 + slot); }
void rlEnableTexture(unsigned int id) { if (gfx_gl) glBindTexture(GL_TEXTURE_2D, id); }
void rlDisableTexture(void) { if (gfx_gl) glBindTexture(GL_TEXTURE_2D, 0); }

void rlTextureParameters(unsigned int id, int param, int value) {
    if (!gfx_gl) return;
    glBindTexture(GL_TEXTURE_2D, id);
    if (param == RL_TEXTURE_WRAP_S || param == RL_TEXTURE_WRAP_T) {
        // Mirror clamp depends on an extension. Without it the wrap mode becomes mirrored repeat,
        // which looks the same for the first mirrored copy.
        if (value == RL_TEXTURE_WRAP_MIRROR_CLAMP && !epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp"))
            value = RL_TEXTURE_WRAP_MIRROR_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, param, value);
    } else if (param == RL_TEXTURE_MAG_FILTER || param == RL_TEXTURE_MIN_FILTER) {
        glTexParameteri(GL_TEXTURE_2D, param, value);
    } else if (param == GL_TEXTURE_MAX_ANISOTROPY_EXT) {
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
            float maxA = 1;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxA);
            // Limited to what the driver offers: asking for 16 where the maximum is 8 sets 8.
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, value < maxA ? (float)value : maxA);
        }
    }
    // Leaves no texture bound on the active unit, so a texture bound with rlEnableTexture has to
    // be bound again after this call.
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Chooses the program that uniform calls write to and that mesh draws use. The batch does not draw
// with it; that shader is chosen with rlSetShader.
void rlEnableShader(unsigned int id) {
    st.boundProgram = id;
    if (gfx_gl) glUseProgram(id);
}
void rlDisableShader(void) {
    st.boundProgram = 0;
    if (gfx_gl) glUseProgram(0);
}

// Switches the target without drawing the pending batch. The flush reads the target when it runs,
// so callers have to draw what they emitted for the old one first.
void rlEnableFramebuffer(unsigned int id) {
    st.activeFramebuffer = id;
    if (gfx_gl) glBindFramebuffer(GL_FRAMEBUFFER, id);
}
void rlDisableFramebuffer(void) {
    st.activeFramebuffer = 0;
    if (gfx_gl) glBindFramebuffer(GL_FRAMEBUFFER, st.screenFbo);
}
unsigned int rlGetActiveFramebuffer(void) { return st.activeFramebuffer; }

// Shared pattern of the enable and disable pairs: a call that changes nothing returns without
// ending the batch, and otherwise the flush comes before the flag changes. In the other order,
// record_draws and OpenGL would use the new state for old vertices.
void rlEnableColorBlend(void) { if (!st.blend) { rlDrawRenderBatchActive(); st.blend = true; gl_toggle(GL_BLEND, true); } }
void rlDisableColorBlend(void) { if (st.blend) { rlDrawRenderBatchActive(); st.blend = false; gl_toggle(GL_BLEND, false); } }
void rlEnableDepthTest(void) { if (!st.depthTest) { rlDrawRenderBatchActive(); st.depthTest = true; gl_toggle(GL_DEPTH_TEST, true); } }
void rlDisableDepthTest(void) { if (st.depthTest) { rlDrawRenderBatchActive(); st.depthTest = false; gl_toggle(GL_DEPTH_TEST, false); } }
void rlEnableDepthMask(void) {
    if (!st.depthMask) { rlDrawRenderBatchActive(); st.depthMask = true; if (gfx_gl) glDepthMask(GL_TRUE); }
}
void rlDisableDepthMask(void) {
    if (st.depthMask) { rlDrawRenderBatchActive(); st.depthMask = false; if (gfx_gl) glDepthMask(GL_FALSE); }
}
void rlEnableBackfaceCulling(void) { if (!st.cull) { rlDrawRenderBatchActive(); st.cull = true; gl_toggle(GL_CULL_FACE, true); } }
void rlDisableBackfaceCulling(void) { if (st.cull) { rlDrawRenderBatchActive(); st.cull = false; gl_toggle(GL_CULL_FACE, false); } }
// The chosen face is not kept in st, so this flushes on every call, and recorded draws show
// whether culling is on but not which face. Any mode other than front means back.
void rlSetCullFace(int mode) {
    rlDrawRenderBatchActive();
    if (gfx_gl) glCullFace(mode == RL_CULL_FACE_FRONT ? GL_FRONT : GL_BACK);
}
void rlEnableScissorTest(void) { if (!st.scissor) { rlDrawRenderBatchActive(); st.scissor = true; gl_toggle(GL_SCISSOR_TEST, true); } }
void rlDisableScissorTest(void) { if (st.scissor) { rlDrawRenderBatchActive(); st.scissor = false; gl_toggle(GL_SCISSOR_TEST, false); } }
void rlScissor(int x, int y, int width, int height) {
    rlDrawRenderBatchActive();
    st.scissorRect[0] = x; st.scissorRect[1] = y; st.scissorRect[2] = width; st.scissorRect[3] = height;
    // OpenGL rejects negative sizes, so they become 0 and nothing is drawn inside. The recorded
    // rectangle keeps the values as they were given.
    if (gfx_gl) glScissor(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
}
// Does not flush, so the new width also applies to lines already waiting in the batch; draw them
// first if they need the old one.
void rlSetLineWidth(float width) { st.lineWidth = width; if (gfx_gl) glLineWidth(width); }
float rlGetLineWidth(void) { return st.lineWidth; }

void rlClearColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    if (gfx_gl) glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Clears colour and depth of the current framebuffer, after drawing what was emitted before.
void rlClearScreenBuffers(void) {
    rlDrawRenderBatchActive();
    // Counted in both backends, before the return for the one without OpenGL.
    gfx_capture_count_clear();
    if (!gfx_gl) return;
    // Depth writes and scissor would limit the clear; it covers the whole target.
    if (!st.depthMask) glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Puts OpenGL back in step with st.depthMask, which was not changed. Without it the next
    // rlDisableDepthMask would see its flag already false and do nothing.
    if (!st.depthMask) glDepthMask(GL_FALSE);
}

void rlSetBlendMode(int mode) {
    // The custom modes are applied again even if already current, because their factors may have
    // changed since. The fixed modes are skipped when unchanged, so repeating one does not end the
    // batch.
    if (st.currentBlendMode != mode || mode == RL_BLEND_CUSTOM || mode == RL_BLEND_CUSTOM_SEPARATE) {
        rlDrawRenderBatchActive();
        st.currentBlendMode = mode;
        apply_blend();
    }
}

void rlSetBlendFactors(int glSrcFactor, int glDstFactor, int glEquation) {
    if (st.glBlendSrc != glSrcFactor || st.glBlendDst != glDstFactor || st.glBlendEquation != glEquation) {
        rlDrawRenderBatchActive();
        st.glBlendSrc = glSrcFactor;
        st.glBlendDst = glDstFactor;
        st.glBlendEquation = glEquation;
        // In any other mode the factors are just stored, and take effect at the next
        // rlSetBlendMode call with a custom mode.
        if (st.currentBlendMode == RL_BLEND_CUSTOM) apply_blend();
    }
}

//----------------------------------------------------------------------------------------------
// Vertex buffers

unsigned int rlLoadVertexArray(void) {
    if (!gfx_gl) return capture_new_id();
    unsigned int id = 0;
    glGenVertexArrays(1, &id);
    return id;
}

// A new buffer bound to target and filled with size bytes (a fresh id only, without OpenGL).
static unsigned int load_buffer(GLenum target, const void *buffer, int size, bool dynamic) {
    if (!gfx_gl) return capture_new_id();
    unsigned int id = 0;
    glGenBuffers(1, &id);
    // The buffer stays bound on return, so rlSetVertexAttribute can describe it straight away. An
    // element buffer is attached to whichever vertex array is bound, so the mesh's own array
    // should be bound before this.
    glBindBuffer(target, id);
    glBufferData(target, size, buffer, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return id;
}

unsigned int rlLoadVertexBuffer(const void *buffer, int size, bool dynamic) {
    return load_buffer(GL_ARRAY_BUFFER, buffer, size, dynamic);
}

unsigned int rlLoadVertexBufferElement(const void *buffer, int size, bool dynamic) {
    return load_buffer(GL_ELEMENT_ARRAY_BUFFER, buffer, size, dynamic);
}

// Both dataSize and offset are in bytes, and the range has to lie inside the size given when the
// buffer was created, as glBufferSubData cannot enlarge it.
void rlUpdateVertexBuffer(unsigned int bufferId, const void *data, int dataSize, int offset) {
    if (!gfx_gl) return;
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    glBufferSubData(GL_ARRAY_BUFFER, offset, dataSize, data);
}

void rlUnloadVertexArray(unsigned int vaoId) { if (gfx_gl) glDeleteVertexArrays(1, &vaoId); }
void rlUnloadVertexBuffer(unsigned int vboId) { if (gfx_gl) glDeleteBuffers(1, &vboId); }

void rlSetVertexAttribute(unsigned int index, int compSize, int type, bool normalized, int stride, int offset) {
    // The offset is a byte position in the buffer bound to GL_ARRAY_BUFFER; OpenGL takes it in the
    // form of a pointer.
    if (gfx_gl) glVertexAttribPointer(index, compSize, type, normalized, stride, (const void *)(uintptr_t)offset);
}
bool rlEnableVertexArray(unsigned int vaoId) {
    if (gfx_gl) glBindVertexArray(vaoId);
    // Vertex arrays are part of OpenGL 3.3 core, so callers need no fallback path that sets the
    // attributes one by one.
    return true;
}
void rlEnableVertexBuffer(unsigned int id) { if (gfx_gl) glBindBuffer(GL_ARRAY_BUFFER, id); }
void rlDisableVertexBuffer(void) { if (gfx_gl) glBindBuffer(GL_ARRAY_BUFFER, 0); }
void rlEnableVertexBufferElement(unsigned int id) { if (gfx_gl) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, id); }
void rlDisableVertexBufferElement(void) { if (gfx_gl) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); }
void rlDisableVertexArray(void) { if (gfx_gl) glBindVertexArray(0); }
void rlEnableVertexAttribute(unsigned int index) { if (gfx_gl) glEnableVertexAttribArray(index); }
void rlDisableVertexAttribute(unsigned int index) { if (gfx_gl) glDisableVertexAttribArray(index); }

// Sets the value a shader reads for an attribute whose array is disabled, such as a mesh without
// colours. The type alone decides how many floats are read from value.
void rlSetVertexAttributeDefault(int locIndex, const void *value, int attribType, int count) {
    if (!gfx_gl) return;
    const float *v = (const float *)value;
    switch (attribType) {
    case RL_SHADER_UNIFORM_FLOAT: glVertexAttrib1fv(locIndex, v); break;
    case RL_SHADER_UNIFORM_VEC2: glVertexAttrib2fv(locIndex, v); break;
    case RL_SHADER_UNIFORM_VEC3: glVertexAttrib3fv(locIndex, v); break;
    case RL_SHADER_UNIFORM_VEC4: glVertexAttrib4fv(locIndex, v); break;
    default: TraceLog(LOG_WARNING, "SHADER: unsupported default attribute type"); break;
    }
    (void)count;
}

void rlDrawVertexArray(int offset, int count) { if (gfx_gl) glDrawArrays(GL_TRIANGLES, offset, count); }
void rlDrawVertexArrayElements(int offset, int count, const void *buffer) {
    if (!gfx_gl) return;
    // Mesh indices are 32-bit: models past 65536 vertices need no splitting.
    const unsigned int *b = (const unsigned int *)buffer + offset;
    // Both offset and count are in indices. With a null buffer the pointer acts as a byte position
    // in the bound index buffer, so offset 6 begins at byte 24.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, (const void *)b);
}

//----------------------------------------------------------------------------------------------
// Textures

void rlGetGlTextureFormats(int format, unsigned int *glInternalFormat, unsigned int *glFormat, unsigned int *glType) {
    *glInternalFormat = 0; *glFormat = 0; *glType = 0;
    // A format without a case leaves all three outputs at 0, and callers test the internal format
    // for that. Core OpenGL has no luminance formats, so grey goes into red, and grey with alpha
    // into red and green.
    switch (format) {
    case RL_PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: *glInternalFormat = GL_R8; *glFormat = GL_RED; *glType = GL_UNSIGNED_BYTE; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: *glInternalFormat = GL_RG8; *glFormat = GL_RG; *glType = GL_UNSIGNED_BYTE; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R5G6B5: *glInternalFormat = GL_RGB565; *glFormat = GL_RGB; *glType = GL_UNSIGNED_SHORT_5_6_5; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8: *glInternalFormat = GL_RGB8; *glFormat = GL_RGB; *glType = GL_UNSIGNED_BYTE; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R5G5B5A1: *glInternalFormat = GL_RGB5_A1; *glFormat = GL_RGBA; *glType = GL_UNSIGNED_SHORT_5_5_5_1; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R4G4B4A4: *glInternalFormat = GL_RGBA4; *glFormat = GL_RGBA; *glType = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: *glInternalFormat = GL_RGBA8; *glFormat = GL_RGBA; *glType = GL_UNSIGNED_BYTE; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R32: *glInternalFormat = GL_R32F; *glFormat = GL_RED; *glType = GL_FLOAT; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R32G32B32: *glInternalFormat = GL_RGB32F; *glFormat = GL_RGB; *glType = GL_FLOAT; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R32G32B32A32: *glInternalFormat = GL_RGBA32F; *glFormat = GL_RGBA; *glType = GL_FLOAT; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R16: *glInternalFormat = GL_R16F; *glFormat = GL_RED; *glType = GL_HALF_FLOAT; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R16G16B16: *glInternalFormat = GL_RGB16F; *glFormat = GL_RGB; *glType = GL_HALF_FLOAT; break;
    case RL_PIXELFORMAT_UNCOMPRESSED_R16G16B16A16: *glInternalFormat = GL_RGBA16F; *glFormat = GL_RGBA; *glType = GL_HALF_FLOAT; break;
    default: break;
    }
}

// Creates a texture with mipmapCount levels read one after the other from data (data may be
// null: the levels are left undefined). Returns 0 for formats this layer cannot upload.
unsigned int rlLoadTexture(const void *data, int width, int height, int format, int mipmapCount) {
    unsigned int glInternal, glFormat, glType;
    rlGetGlTextureFormats(format, &glInternal, &glFormat, &glType);
    // Checked before the backends part ways, so a program run under capture sees the same refusals
    // as one with OpenGL.
    if (glInternal == 0 || width <= 0 || height <= 0) {
        TraceLog(LOG_WARNING, "TEXTURE: pixel format %i or size %ix%i not supported", format, width, height);
        return 0;
    }
    if (!gfx_gl) {
        unsigned int id = capture_new_id();
        st.captureTextures[id] = 1;
        gfx_capture_texture_created(id);
        return id;
    }
    unsigned int id = 0;
    // Rows are packed without gaps. The default alignment of 4 would read a row of three RGB
    // pixels, 9 bytes, as if it took 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    int w = width, h = height;
    const unsigned char *p = (const unsigned char *)data;
    // A mipmapCount below 1 is treated as 1. Each side is halved but stays at least 1, so 8x2 is
    // followed by 4x1, 2x1 and 1x1. When data is not null it has to hold all the levels.
    for (int i = 0; i < (mipmapCount < 1 ? 1 : mipmapCount); i++) {
        int size = GetPixelDataSize(w, h, format);
        glTexImage2D(GL_TEXTURE_2D, i, glInternal, w, h, 0, glFormat, glType, p);
        if (p) p += size;
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
    }
    if (format == RL_PIXELFORMAT_UNCOMPRESSED_GRAYSCALE) {
        // Makes the red channel appear as grey with full alpha, so shaders need no special case
        // for one-channel textures.
        GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (format == RL_PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA) {
        // Alpha was stored in the second channel, so green is read as alpha and red as the grey
        // value.
        GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapCount > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    // Tells OpenGL how many levels exist. It expects a full chain otherwise, and a texture with
    // missing levels counts as incomplete once a mipmap filter is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmapCount > 1 ? mipmapCount - 1 : 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// A depth texture (sampled by shadow shaders) or, with useRenderBuffer, a depth renderbuffer.
unsigned int rlLoadTextureDepth(int width, int height, bool useRenderBuffer) {
    if (width <= 0 || height <= 0) return 0;
    if (!gfx_gl) {
        unsigned int id = capture_new_id();
        // A renderbuffer gets an id but is not reported as a texture. The two kinds look alike to
        // the caller, who has to pass the matching type to rlFramebufferAttach.
        if (!useRenderBuffer) {
            st.captureTextures[id] = 1;
            gfx_capture_texture_created(id);
        }
        return id;
    }
    unsigned int id = 0;
    if (!useRenderBuffer) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Lookups outside the map take the nearest edge value instead of wrapping round to the
        // opposite side.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        glGenRenderbuffers(1, &id);
        glBindRenderbuffer(GL_RENDERBUFFER, id);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    return id;
}

// Writes to level 0 alone, so smaller levels keep their old content until rlGenTextureMipmaps runs
// again. The pixels are tightly packed in the given format, which should be the one the texture
// was created with.
void rlUpdateTexture(unsigned int id, int offsetX, int offsetY, int width, int height, int format, const void *data) {
    if (!gfx_gl) return;
    unsigned int glInternal, glFormat, glType;
    rlGetGlTextureFormats(format, &glInternal, &glFormat, &glType);
    if (glInternal == 0) {
        TraceLog(LOG_WARNING, "TEXTURE: [ID %u] pixel format %i not supported for update", id, format);
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, glFormat, glType, data);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Pending draw calls may still refer to this id, and they are not drawn here. A caller that has
// just used the texture has to flush first.
void rlUnloadTexture(unsigned int id) {
    if (id == 0) return;
    if (!gfx_gl) {
        st.captureTextures.erase(id);
        gfx_capture_texture_deleted(id);
        return;
    }
    glDeleteTextures(1, &id);
}

void rlGenTextureMipmaps(unsigned int id, int width, int height, int format, int *mipmaps) {
    (void)format;
    // Counts halvings of the longer side down to 1: for 256x64 there are eight, which gives 9
    // levels.
    int levels = 1;
    for (int s = width > height ? width : height; s > 1; s /= 2) levels++;
    if (gfx_gl) {
        glBindTexture(GL_TEXTURE_2D, id);
        // Raised before generating, because rlLoadTexture limited a plain texture to level 0 and
        // glGenerateMipmap goes no further than this limit. The filter is left alone, so the
        // caller still has to choose one that uses the levels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    *mipmaps = levels;
}

// Returns newly allocated pixels (free with MemFree), or null.
void *rlReadTexturePixels(unsigned int id, int width, int height, int format) {
    unsigned int glInternal, glFormat, glType;
    rlGetGlTextureFormats(format, &glInternal, &glFormat, &glType);
    int size = GetPixelDataSize(width, height, format);
    if (glInternal == 0 || size <= 0) return nullptr;
    void *pixels = calloc((size_t)size, 1);
    // Without OpenGL the result is a buffer of the right size filled with zeros, so callers follow
    // the same path and free it the same way.
    if (!pixels || !gfx_gl) return pixels;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL writes the whole of level 0, whatever size was passed in, so width and height have to
    // be the texture's own or the buffer will not fit.
    glGetTexImage(GL_TEXTURE_2D, 0, glFormat, glType, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// The screen's pixels, top row first, RGBA with alpha forced to 255 (free with MemFree).
unsigned char *rlReadScreenPixels(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    size_t row = (size_t)width * 4;
    // The size is computed in size_t to avoid int overflow. Zeroed memory gives the capture
    // backend a black image, which the loop at the end makes opaque.
    unsigned char *out = (unsigned char *)calloc(row * (size_t)height, 1);
    if (!out) return nullptr;
    if (gfx_gl) {
        std::vector<unsigned char> tmp(row * (size_t)height);
        // Reads the screen even while another framebuffer is active, and puts the binding back
        // afterwards. Pending vertices are not drawn first, so callers flush before taking the
        // image.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, st.screenFbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, tmp.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_bound_read_fbo());
        // OpenGL delivers the bottom row first, so rows are copied in reverse: with height 3,
        // output row 0 comes from row 2.
        for (int y = 0; y < height; y++) std::memcpy(out + (size_t)y * row, tmp.data() + (size_t)(height - 1 - y) * row, row);
    }
    for (size_t i = 3; i < row * (size_t)height; i += 4) out[i] = 255;
    return out;
}

//----------------------------------------------------------------------------------------------
// Framebuffers

unsigned int rlLoadFramebuffer(void) {
    if (!gfx_gl) return capture_new_id();
    unsigned int id = 0;
    glGenFramebuffers(1, &id);
    return id;
}

void rlFramebufferAttach(unsigned int fboId, unsigned int texId, int attachType, int texType, int mipLevel) {
    if (!gfx_gl) {
        // Depth textures alone are remembered, because they are what rlUnloadFramebuffer deletes
        // on the framebuffer's behalf.
        if (attachType == RL_ATTACHMENT_DEPTH && texType == RL_ATTACHMENT_TEXTURE2D) st.captureFboDepth[fboId] = texId;
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    GLenum attachment;
    // Colour channels are added to the first attachment directly, which relies on their constants
    // counting up from 0. Anything that is neither colour nor depth is attached as stencil.
    if (attachType >= RL_ATTACHMENT_COLOR_CHANNEL0 && attachType <= RL_ATTACHMENT_COLOR_CHANNEL7)
        attachment = GL_COLOR_ATTACHMENT0 + attachType;
    else if (attachType == RL_ATTACHMENT_DEPTH)
        attachment = GL_DEPTH_ATTACHMENT;
    else
        attachment = GL_STENCIL_ATTACHMENT;
    if (texType == RL_ATTACHMENT_TEXTURE2D)
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texId, mipLevel);
    else if (texType == RL_ATTACHMENT_RENDERBUFFER)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, texId);
    else if (texType <= RL_ATTACHMENT_CUBEMAP_NEGATIVE_Z)
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + texType, texId, mipLevel);
    // Restores the target that rendering was using, so attaching in the middle of a frame does not
    // redirect later draws.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_bound_read_fbo());
}

bool rlFramebufferComplete(unsigned int id) {
    if (!gfx_gl) return id != 0;
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_bound_read_fbo());
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        TraceLog(LOG_WARNING, "FBO: [ID %u] framebuffer is not complete (0x%x)", id, status);
        return false;
    }
    return true;
}

// Deletes the framebuffer and whatever depth texture or renderbuffer is attached to it; colour
// attachments stay (their owner unloads them).
void rlUnloadFramebuffer(unsigned int id) {
    if (id == 0) return;
    if (!gfx_gl) {
        // Mirrors the OpenGL path: the depth texture goes with its framebuffer, so the texture
        // counts of the capture stay comparable.
        auto it = st.captureFboDepth.find(id);
        if (it != st.captureFboDepth.end()) {
            rlUnloadTexture(it->second);
            st.captureFboDepth.erase(it);
        }
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    GLint depthId = 0, depthType = 0;
    // The type is asked for first, as it decides both whether there is a name to fetch and which
    // delete function applies. With nothing attached, depthId stays 0 and nothing is deleted.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
    if (depthType != GL_NONE)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthId);
    unsigned int d = (unsigned int)depthId;
    if (depthType == GL_TEXTURE) glDeleteTextures(1, &d);
    else if (depthType == GL_RENDERBUFFER) glDeleteRenderbuffers(1, &d);
    // Cleared before the rebind, so that the next line selects the screen and not the framebuffer
    // about to be deleted.
    if (st.activeFramebuffer == id) st.activeFramebuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, gl_bound_read_fbo());
    glDeleteFramebuffers(1, &id);
}

//----------------------------------------------------------------------------------------------
// Shaders

// Compiles one stage; returns 0 (after logging the compiler's message) when it fails.
unsigned int rlCompileShader(const char *shaderCode, int type) {
    if (!shaderCode) return 0;
    if (!gfx_gl) {
        unsigned int id = capture_new_id();
        // Nothing is compiled in this backend, so any non-null source succeeds; the text is kept
        // for name lookups.
        st.captureShaders[id].source = shaderCode;
        return id;
    }
    unsigned int id = glCreateShader(type == RL_VERTEX_SHADER ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    glShaderSource(id, 1, &shaderCode, nullptr);
    glCompileShader(id);
    GLint ok = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(id, sizeof log - 1, nullptr, log);
        TraceLog(LOG_WARNING, "SHADER: [ID %u] failed to compile %s shader: %s", id,
                 type == RL_VERTEX_SHADER ? "vertex" : "fragment", log);
        glDeleteShader(id);
        return 0;
    }
    return id;
}

// Links two stages with the standard attribute locations bound; 0 when linking fails.
unsigned int rlLoadShaderProgram(unsigned int vShaderId, unsigned int fShaderId) {
    // A stage that failed to compile has id 0, so its failure carries through to here without a
    // separate check by the caller.
    if (!vShaderId || !fShaderId) return 0;
    if (!gfx_gl) {
        unsigned int id = capture_new_id();
        // The vertex source comes first, so its uniforms get the lower numbers in
        // capture_uniform_location.
        std::string src = st.captureShaders[vShaderId].source + "\n" + st.captureShaders[fShaderId].source;
        st.captureShaders[id].source = src;
        return id;
    }
    unsigned int id = glCreateProgram();
    glAttachShader(id, vShaderId);
    glAttachShader(id, fShaderId);
    // Locations have to be bound before linking to take effect. The batch's vertex array and the
    // default location table use the same constants, which lets any program built here draw the
    // batch.
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_POSITION, RL_DEFAULT_SHADER_ATTRIB_NAME_POSITION);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD, RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_NORMAL, RL_DEFAULT_SHADER_ATTRIB_NAME_NORMAL);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR, RL_DEFAULT_SHADER_ATTRIB_NAME_COLOR);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_TANGENT, RL_DEFAULT_SHADER_ATTRIB_NAME_TANGENT);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD2, RL_DEFAULT_SHADER_ATTRIB_NAME_TEXCOORD2);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_BONEIDS, RL_DEFAULT_SHADER_ATTRIB_NAME_BONEIDS);
    glBindAttribLocation(id, RL_DEFAULT_SHADER_ATTRIB_LOCATION_BONEWEIGHTS, RL_DEFAULT_SHADER_ATTRIB_NAME_BONEWEIGHTS);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(id, sizeof log - 1, nullptr, log);
        TraceLog(LOG_WARNING, "SHADER: [ID %u] failed to link shader program: %s", id, log);
        glDeleteProgram(id);
        return 0;
    }
    return id;
}

// Builds a program from source texts; a null text takes the default stage. Any compile or
// link failure gives the default shader's id, so callers always get something that draws.
unsigned int rlLoadShaderCode(const char *vsCode, const char *fsCode) {
    unsigned int vs = vsCode ? rlCompileShader(vsCode, RL_VERTEX_SHADER) : st.defaultVShaderId;
    unsigned int fs = fsCode ? rlCompileShader(fsCode, RL_FRAGMENT_SHADER) : st.defaultFShaderId;
    unsigned int id = 0;
    // With both texts null nothing new is built and the shared default program is returned. Since
    // a caller may hold that id, rlUnloadShaderProgram ignores it.
    if (vs == st.defaultVShaderId && fs == st.defaultFShaderId) {
        id = st.defaultShaderId;
    } else if (vs && fs) {
        id = rlLoadShaderProgram(vs, fs);
    }
    if (gfx_gl) {
        // Stages compiled here are no longer needed: OpenGL keeps an attached shader until its
        // program is deleted. The default stages are kept, as later programs may be linked with
        // them.
        if (vs && vs != st.defaultVShaderId) glDeleteShader(vs);
        if (fs && fs != st.defaultFShaderId) glDeleteShader(fs);
    } else {
        if (vs != st.defaultVShaderId) st.captureShaders.erase(vs);
        if (fs != st.defaultFShaderId) st.captureShaders.erase(fs);
    }
    // A fragment text that does not compile gives fs = 0, no program is linked, and the caller
    // receives the default one with this warning.
    if (id == 0) {
        TraceLog(LOG_WARNING, "SHADER: failed to load custom shader code, using the default shader");
        id = st.defaultShaderId;
    }
    return id;
}

void rlUnloadShaderProgram(unsigned int id) {
    // The default program belongs to this layer and is deleted in rlglClose.
    if (id == 0 || id == st.defaultShaderId) return;
    // rlSetShader flushes before switching, so vertices emitted under this shader are still drawn
    // with it before it is deleted.
    if (st.currentShaderId == id) rlSetShader(st.defaultShaderId, st.defaultShaderLocs);
    if (!gfx_gl) {
        st.captureShaders.erase(id);
        return;
    }
    glDeleteProgram(id);
}

namespace {
// Capture backend: the position of "uniform <type> <name>" among the program's uniform
// declarations, or -1 when the source declares no such uniform.
int capture_uniform_location(unsigned int shaderId, const char *name, const char *keyword) {
    // Searches the raw source text instead of parsing it, and expects the keyword, one type word
    // and then the name. A name declared in both stages is counted twice and found at its first
    // place.
    auto it = st.captureShaders.find(shaderId);
    if (it == st.captureShaders.end()) return -1;
    const std::string &s = it->second.source;
    std::string kw = keyword;
    int index = 0;
    for (size_t p = s.find(kw); p != std::string::npos; p = s.find(kw, p + 1)) {
        // Accepts the keyword as a whole word only. For "in" this test skips the end of "main",
        // and the check for a following space skips "int".
        if (p > 0 && (std::isalnum((unsigned char)s[p - 1]) || s[p - 1] == '_')) continue;
        size_t q = p + kw.size();
        if (q >= s.size() || !std::isspace((unsigned char)s[q])) continue;
        while (q < s.size() && std::isspace((unsigned char)s[q])) q++;
        while (q < s.size() && (std::isalnum((unsigned char)s[q]) || s[q] == '_')) q++;  // type
        while (q < s.size() && std::isspace((unsigned char)s[q])) q++;
        size_t e = q;
        while (e < s.size() && (std::isalnum((unsigned char)s[e]) || s[e] == '_')) e++;
        if (s.compare(q, e - q, name) == 0 && e - q == std::strlen(name)) return index;
        // Counts only declarations that did not match, so the result is the position in source
        // order. In the default program mvp is 0, texture0 is 1 and colDiffuse is 2.
        index++;
    }
    return -1;
}
}  // namespace

int rlGetLocationUniform(unsigned int shaderId, const char *uniformName) {
    if (!gfx_gl) return capture_uniform_location(shaderId, uniformName, "uniform");
    return glGetUniformLocation(shaderId, uniformName);
}

int rlGetLocationAttrib(unsigned int shaderId, const char *attribName) {
    // Without OpenGL the result is the order of the "in" declarations, fragment inputs included,
    // and not the location bound in rlLoadShaderProgram.
    if (!gfx_gl) return capture_uniform_location(shaderId, attribName, "in");
    return glGetAttribLocation(shaderId, attribName);
}

void rlSetUniform(int locIndex, const void *value, int uniformType, int count) {
    // Recorded before the location is checked, so the capture also shows values sent to a uniform
    // that does not exist. The shader id is the one set by rlEnableShader, which has to be called
    // first.
    if (gfx_capture_on()) {
        GfxUniformSet u;
        u.shaderId = st.boundProgram;
        u.location = locIndex;
        u.type = uniformType;
        u.count = count;
        // Components per element, indexed by uniform type: four float types, four int, four
        // unsigned, then the sampler. It depends on the order of those constants in rlgl.h.
        static const int comps[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1};
        // Two vec3 elements give 3 * 2 = 6 values. A type outside the table is counted as one
        // component per element.
        int n = (uniformType >= 0 && uniformType <= RL_SHADER_UNIFORM_SAMPLER2D ? comps[uniformType] : 1) * count;
        for (int i = 0; i < n; i++) {
            // The cast has to match the type in the caller's memory. Integers are then stored as
            // floats, which are exact up to 2^24.
            if (uniformType == RL_SHADER_UNIFORM_FLOAT || (uniformType >= RL_SHADER_UNIFORM_VEC2 && uniformType <= RL_SHADER_UNIFORM_VEC4))
                u.values.push_back(((const float *)value)[i]);
            else if (uniformType >= RL_SHADER_UNIFORM_UINT && uniformType <= RL_SHADER_UNIFORM_UIVEC4)
                u.values.push_back((float)((const unsigned int *)value)[i]);
            else
                u.values.push_back((float)((const int *)value)[i]);
        }
        gfx_capture_add_uniform(std::move(u));
    }
    // A location of -1 means the shader lacks the uniform, so callers can set optional ones
    // without testing for them.
    if (!gfx_gl || locIndex < 0) return;
    switch (uniformType) {
    case RL_SHADER_UNIFORM_FLOAT: glUniform1fv(locIndex, count, (const float *)value); break;
    case RL_SHADER_UNIFORM_VEC2: glUniform2fv(locIndex, count, (const float *)value); break;
    case RL_SHADER_UNIFORM_VEC3: glUniform3fv(locIndex, count, (const float *)value); break;
    case RL_SHADER_UNIFORM_VEC4: glUniform4fv(locIndex, count, (const float *)value); break;
    // A sampler's value is the number of a texture unit, not a texture id, so it is sent as an
    // int.
    case RL_SHADER_UNIFORM_INT: case RL_SHADER_UNIFORM_SAMPLER2D: glUniform1iv(locIndex, count, (const int *)value); break;
    case RL_SHADER_UNIFORM_IVEC2: glUniform2iv(locIndex, count, (const int *)value); break;
    case RL_SHADER_UNIFORM_IVEC3: glUniform3iv(locIndex, count, (const int *)value); break;
    case RL_SHADER_UNIFORM_IVEC4: glUniform4iv(locIndex, count, (const int *)value); break;
    case RL_SHADER_UNIFORM_UINT: glUniform1uiv(locIndex, count, (const unsigned int *)value); break;
    case RL_SHADER_UNIFORM_UIVEC2: glUniform2uiv(locIndex, count, (const unsigned int *)value); break;
    case RL_SHADER_UNIFORM_UIVEC3: glUniform3uiv(locIndex, count, (const unsigned int *)value); break;
    case RL_SHADER_UNIFORM_UIVEC4: glUniform4uiv(locIndex, count, (const unsigned int *)value); break;
    default: TraceLog(LOG_WARNING, "SHADER: uniform type %i not supported", uniformType); break;
    }
}

void rlSetUniformMatrix(int locIndex, Matrix mat) {
    float16 m = MatrixToFloatV(mat);
    if (gfx_capture_on()) {
        GfxUniformSet u;
        u.shaderId = st.boundProgram;
        u.location = locIndex;
        // -1 marks a matrix record, which the uniform type constants have no value for. The 16
        // floats are in the order sent to OpenGL.
        u.type = -1;
        u.count = 1;
        u.values.assign(m.v, m.v + 16);
        gfx_capture_add_uniform(std::move(u));
    }
    if (gfx_gl && locIndex >= 0) glUniformMatrix4fv(locIndex, 1, GL_FALSE, m.v);
}

// An array of matrices (bone matrices for skinning) from location locIndex on.
void rlSetUniformMatrices(int locIndex, const Matrix *mat, int count) {
    if (!mat || count <= 0) return;
    // OpenGL reads the array as one block of 16 floats per matrix, so the matrices are converted
    // side by side: matrix 2 starts at float 32.
    std::vector<float> v((size_t)count * 16);
    for (int i = 0; i < count; i++) {
        float16 m = MatrixToFloatV(mat[i]);
        std::memcpy(&v[(size_t)i * 16], m.v, sizeof m.v);
    }
    if (gfx_capture_on()) {
        GfxUniformSet u;
        u.shaderId = st.boundProgram;
        u.location = locIndex;
        u.type = -1;
        u.count = count;
        u.values = v;
        gfx_capture_add_uniform(std::move(u));
    }
    if (gfx_gl && locIndex >= 0) glUniformMatrix4fv(locIndex, count, GL_FALSE, v.data());
}

// Binds a texture to a sampler for the next batch draw: the texture takes the first free
// unit after unit 0, which belongs to the draw call's own texture.
void rlSetUniformSampler(int locIndex, unsigned int textureId) {
    if (gfx_capture_on()) {
        GfxUniformSet u;
        u.shaderId = st.boundProgram;
        u.location = locIndex;
        // -2 marks a sampler record whose value is the texture id, unlike rlSetUniform with a
        // sampler type, which records the unit.
        u.type = -2;
        u.count = 1;
        u.values.push_back((float)textureId);
        gfx_capture_add_uniform(std::move(u));
    }
    // A texture that already has a unit keeps it, so several samplers can share one. This search
    // is finished before the next loop takes a free entry, or one texture could use up two.
    for (int i = 0; i < RL_DEFAULT_BATCH_MAX_TEXTURE_UNITS; i++) {
        if (st.activeTextureId[i] == textureId) {
            if (gfx_gl && locIndex >= 0) glUniform1i(locIndex, 1 + i);
            return;
        }
    }
    for (int i = 0; i < RL_DEFAULT_BATCH_MAX_TEXTURE_UNITS; i++) {
        if (st.activeTextureId[i] == 0) {
            if (gfx_gl && locIndex >= 0) glUniform1i(locIndex, 1 + i);
            // Only the choice of unit is made here; draw_batch does the binding. A flush clears
            // the entry, so the call has to come after any state change that flushes, and again
            // for each batch.
            st.activeTextureId[i] = textureId;
            return;
        }
    }
    TraceLog(LOG_WARNING, "SHADER: no free texture unit for sampler at location %i", locIndex);
}

void rlSetShader(unsigned int id, int *locs) {
    // Setting the current shader again does not end the batch, and the location table already in
    // use stays, even if locs is a different one.
    if (st.currentShaderId != id) {
        rlDrawRenderBatchActive();
        st.currentShaderId = id;
        st.currentShaderLocs = locs;
    }
}
