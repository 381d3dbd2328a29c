// physics.cpp - The world physics step: the assemblies, the local character, the 2D
// play plane, the held tool's touches and the parts that fell out of the world, and the record of
// what happened that the step returns.
#include <cstring>

#include "body.h"
#include "console.h"
#include "contacts.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "sim.h"
#include "sleep.h"
#include "startup.h"
#include "state.h"

namespace {

bool below(const Instance *inst, const Instance *ancestor) {
  for (const Instance *p = inst; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Touches between the parts of the tool the character holds and the world, both ways round,
// in every step while they overlap.
void tool_touches(Instance **parts, int n) {
  Instance *model = g_engine.character.model;
  Instance *tool = model ? inst_find_isa(model, "Tool") : nullptr;
  if (!tool) return;
  for (int i = 0; i < n; i++) {
    Instance *A = parts[i];
    if (!A->can_touch || !below(A, tool)) continue;
    float alo[3], ahi[3];
    part_aabb(A, alo, ahi);
    for (int j = 0; j < n; j++) {
      Instance *B = parts[j];
      if (B == A || !B->can_touch || below(B, model)) continue;
      float blo[3], bhi[3];
      part_aabb(B, blo, bhi);
      if (!geom_overlap(alo, ahi, blo, bhi)) continue;
      sim_ev_touch(&g_sim.events, A, B);
      sim_ev_touch(&g_sim.events, B, A);
    }
  }
}

// The local character's step, timed apart from the assemblies' phases when timing is on.
void character_timed(Instance **parts, int n, float dt, EngineInput *input) {
  int64_t t0 = g_sim.timing.on ? sim_now_ns() : 0;
  update_character(parts, n, dt, input);
  if (g_sim.timing.on) g_sim.timing.char_ns = sim_now_ns() - t0;
}

} // namespace

void sim_ev_touch(SimEvents *ev, Instance *part, Instance *other) {
  if (!part || part->sig_touched == -2 || ev->ntouches >= SIM_MAX_TOUCH) return;
  ev->touches[ev->ntouches++] = {part, other};
}

void sim_ev_died(SimEvents *ev, Instance *humanoid) {
  if (!humanoid || humanoid->sig_died == -2 || ev->ndied >= SIM_MAX_DIED) return;
  ev->died[ev->ndied++] = humanoid;
}

void sim_ev_event(SimEvents *ev, Instance *humanoid, SimEventKind kind, double value) {
  if (!humanoid || ev->nevents >= SIM_MAX_EVENTS) return;
  ev->events[ev->nevents++] = {humanoid, kind, 0, 0, value};
}

void sim_ev_state(SimEvents *ev, Instance *humanoid, int32_t from, int32_t to) {
  if (!humanoid || ev->nevents >= SIM_MAX_EVENTS) return;
  ev->events[ev->nevents++] = {humanoid, SIM_EV_STATE_CHANGED, from, to, 0};
}

void sim_ev_changed(SimEvents *ev, Instance *inst, const char *prop) {
  if (!inst || !inst->watch_changed || ev->nchanges >= SIM_MAX_CHANGED) return;
  ev->changes[ev->nchanges++] = {inst, prop};
}

void sim_ev_seat(SimEvents *ev, Instance *seat) {
  ev->seat_request = 1;
  ev->seat_wanted = seat;
}

const SimEvents *physics_step(float dt, EngineInput input) {
  SimEvents &ev = g_sim.events;
  SimPlane &plane = g_sim.plane;
  ev.ntouches = ev.ndied = ev.nevents = ev.nchanges = ev.nfallen = 0;
  ev.seat_request = 0;
  ev.seat_wanted = nullptr;
  contact_boxes_forget();
  g_sim.frame.nhot = 0; // the compact copy is the last step's until bodies_begin refills it
  int64_t t0 = g_sim.timing.on ? sim_now_ns() : 0;
  Instance **parts = nullptr;
  int terrain = 0;
  int n = bodies_gather(&parts, &terrain);
  if (n >= 0) {
    terrain_sync_found(terrain);
  } else {
    n = engine_collect_parts(&parts);
    terrain_sync();
  }
  if (g_sim.timing.on) g_sim.timing.phase_ns[SIM_PH_COLLECT] = sim_now_ns() - t0;

  int stepped = 0;
  const Instance *vehicle = phys_vehicle_model(); // the one the step flags; the character may take a seat
  if (engine_is_2d()) {
    // Each part's Z is kept across the step; without room for it the assemblies stay put.
    void *grown = plane.zs;
    if (sim_grow(&grown, &plane.cap_zs, n, 2 * n, sizeof(float))) {
      float *zs = plane.zs = static_cast<float *>(grown);
      for (int i = 0; i < n; i++) zs[i] = parts[i]->position[2];
      stepped = bodies_step(parts, n, dt);
      contact_boxes_forget(); // the play plane moves parts back
      for (int i = 0; i < n; i++) {
        Instance *p = parts[i];
        if (p->anchored) continue;
        p->position[2] = zs[i];
        p->linear_velocity[2] = 0;
        p->angular_velocity[0] = p->angular_velocity[1] = 0;
        p->orientation[0] = p->orientation[1] = 0;
        inst_phys_changed(p);
      }
    } else {
      con_add(CON_ERROR, "Physics step skipped: out of memory for the play plane.");
    }
    input.move_z = 0;
    character_timed(parts, n, dt, &input);
    if (g_engine.character.alive) {
      engine_char_pos()[2] = plane.z;
      g_engine.character.vel[2] = 0;
    }
  } else {
    stepped = bodies_step(parts, n, dt);
    character_timed(parts, n, dt, &input);
  }

  g_sim.gather.gathered = 0; // a step that did not reach the assemblies leaves no lists for later
  contact_boxes_forget(); // the character's step may have moved a vehicle
  tool_touches(parts, n);

  // Anchored parts are known from the compact copy (nothing in the step anchors or frees a
  // part), and so is the height of a part that rests after the step, so only the others'
  // records are read. Nothing after the assemblies' step moves a free assembly's part: the
  // character moves its own parts and those of the vehicle it sat in when the step began.
  // The records of the free parts lie scattered and apart in the list: asked for ahead, the
  // first line of each (its flags and position) alone.
  const SimFrame &fr = g_sim.frame;
  const bool rests_known = stepped && fr.nparts == n && fr.nhot == n && phys_vehicle_model() == vehicle;
  int count = 0;
  if (rests_known) {
    // The loose parts that rest count when their copies lie low; the other loose parts' records
    // are read. Picked first from their bytes: most parts are anchored or rest.
    const uint8_t *pbits = fr.pbits, *low = fr.low;
    const SimSleep &sl = g_sim.sleep;
    const uint8_t *rest = sl.nasleep > 0 && sl.part_rest.size() == static_cast<size_t>(n) ? sl.part_rest.data() : nullptr;
    auto loose = [=](int32_t i) { return !(pbits[i] & HOT_ANCHORED) && (!(rest && rest[i]) || low[i]); };
    auto loose8 = [=](int32_t i) {
      const uint64_t free = bytes_set((bytes8(pbits + i) & bytes_each(HOT_ANCHORED)) ^ bytes_each(HOT_ANCHORED));
      return free & (~bytes_set_at(rest, i) | bytes_set_at(low, i));
    };
    const int32_t m = parts_pick8(n, loose8, loose, fr.pick);
    for (int32_t k = 0; k < m && count < SIM_MAX_FALLEN; k++) {
      if (k + kPartAhead < m) __builtin_prefetch(parts[fr.pick[k + kPartAhead]]);
      const int32_t i = fr.pick[k];
      if ((rest && rest[i]) || parts[i]->position[1] < kFallHeight) ev.fallen[count++] = parts[i];
    }
  } else {
    for (int i = 0; i < n && count < SIM_MAX_FALLEN; i++) {
      if (i + kPartAhead < n) __builtin_prefetch(parts[i + kPartAhead]);
      if (i < fr.nhot ? (fr.pbits[i] & HOT_ANCHORED) != 0 : parts[i]->anchored != 0) continue;
      if (parts[i]->position[1] < kFallHeight) ev.fallen[count++] = parts[i];
    }
  }
  ev.nfallen = count;
  return &ev;
}
