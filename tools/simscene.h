// simscene.h - Development scenes for the physics step: a world of plain instance records built
// from a small text format, stepped frame by frame without a script state.
//
// One statement per line; '#' starts a comment. Fields are KEY=VALUE, vectors as x,y,z.
//   dt SECONDS                 frame time (default 1/60)
//   frames N                   frames vekstep runs (default 1)
//   gravity G                  g_engine.gravity (default 196.2)
//   world Prop=value ...       properties of World (Mode2D=1)
//   part NAME [class=Part|WedgePart|...] [parent=NAME] pos= size= rot= vel= angvel=
//        [anchored] [massless] [nocollide] [ball] [cylinder]
//   new CLASS NAME [parent=NAME] Prop=value ...
//                              any instance; numbers, bools (0/1), enums as numbers, Vector3 as
//                              x,y,z, CFrame as a comma list (any count), instances by name
//   at FRAME NAME pos= rot= vel= angvel= Prop=value ...
//                              changes made before that frame's step, as a script would
//   print NAME [Prop]          prints the part (or the number property) after every frame;
//                              without print lines every unanchored part is printed
#pragma once

#include <string>
#include <vector>

struct Instance;

struct SceneChange {
  int frame;
  Instance *inst;
  std::string key, value;
};

struct ScenePrint {
  Instance *inst;
  std::string prop; // empty: position, orientation and velocity of a part
};

struct Scene {
  Instance *world = nullptr;
  std::vector<Instance *> all; // every record, in creation order
  std::vector<SceneChange> changes;
  std::vector<ScenePrint> prints;
  std::vector<char *> texts; // class names outside the catalog
  float dt = 1.0f / 60;
  int frames = 1;
  float gravity = 196.2f;
};

// Builds the scene from text into sc and makes its World the engine's World (g_engine.workspace).
// Returns 1, or 0 with a message "line N: ..." in err.
int scene_load(Scene *sc, const char *text, std::string *err);
// A new record of class cls named name under parent (World when NULL); parts get sane defaults.
Instance *scene_new(Scene *sc, const char *cls, const char *name, Instance *parent);
// Sets one field or property from text as scene lines do; 0 when the key is unknown or the
// value malformed.
int scene_set(Scene *sc, Instance *inst, const std::string &key, const std::string &value);
Instance *scene_find(Scene *sc, const std::string &name);
// Runs one frame (1-based): applies that frame's changes, respawns the local character when due
// (engine_respawn_due), then physics_step(dt).
void scene_step(Scene *sc, int frame);
// The frame's print lines, "%.3f" numbers.
std::string scene_report(Scene *sc, int frame);
// Frees every record and clears g_engine.workspace.
void scene_free(Scene *sc);
