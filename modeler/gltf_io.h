// gltf_io.h - Parts out, models in: the visible parts of an instance subtree written as one binary
// glTF file for other 3D programs, and model files made elsewhere copied into a game's models/
// folder with the files they name.
//
// Contents:
//   export       gltf_export: the parts of a subtree as one GLB file; gltf_file_name: the file
//                name an instance's export goes under
//   import       gltf_is_model_file, gltf_copy_import: a .glb, .gltf or .obj file and the
//                buffers, pictures and material library it names, into the game
//
// The life of an export: the subtree is walked depth first (root first, children in order) and
// every part that shows is taken, except HumanoidRootParts and parts whose Position, Size or
// Orientation is not a finite number; each becomes world-space triangles with normals (blocks,
// wedges, corner wedges, balls, cylinders, and MeshParts from the presentation's model cache);
// one glTF node and mesh per part that has triangles, one material per distinct colour; the file
// is written through a temporary file and renamed into place, so a failed export never leaves a
// partial file. Nothing here draws or needs a GPU; MeshParts load through the model cache, which
// reads the engine's game folder.
//
// The life of an import: the model file is copied into a folder of its own, models/<name> (or
// <name>2, <name>3 ... when that is taken; a folder that exists is never reused), then the
// references inside a text glTF file (every "uri") or an OBJ file ("mtllib") are copied to the
// same relative places. References that could leave the model's folder (absolute, drive letters,
// "..") and embedded data are never followed.
#pragma once

struct Instance;

// ---- Export ----

// Writes the visible parts of the subtree at root as one GLB file at path. Answers 1 with
// "<n> parts" in message (the parts written), or 0 with the reason: "There are no visible parts
// in <Name> to export." (nothing is written) or "Couldn't write <path>" (any old file at path is
// left whole). message may be null. Frees everything it made in every case.
int gltf_export(Instance *root, const char *path, char *message, int messageSize);

// The file name (without ".glb") an instance's export goes under: name cut to 127 bytes at a
// character's start, every \ / : * ? " < > | and space made "_". Can't fail.
void gltf_file_name(const char *name, char *out, int size);

// ---- Import ----

// 1 when the path ends in ".glb", ".gltf" or ".obj" (letters in either case), else 0.
int gltf_is_model_file(const char *path);

// Copies the model file source into gameFolder/models/<name>/ (made as needed) with the files it
// refers to. Answers 1 with "models/<name>/<file name>" in relativeOut; or 0 with the reason in
// message ("Vek can import .glb, .gltf and .obj models." or "Couldn't copy <source>") and the game
// folder as it was. A referenced file that can't be copied only leaves the warning
// "import: missing <path>" in the log.
int gltf_copy_import(const char *source, const char *gameFolder, char *relativeOut, int relativeOutSize,
                     char *message, int messageSize);
