// api_world.h - World queries for scripts (api_world.cpp).
#pragma once

struct lua_State;

// ---- Natives ----
// raycast(origin, direction [, list, mode, solidOnly]) -> part, position, normal, distance
int l_raycast(lua_State *L);
// partsInBox(centre, size [, list, mode, radius]) -> parts overlapping the box
int l_partsInBox(lua_State *L);
// partBounds(instance) -> lowest and highest corner of its box
int l_partBounds(lua_State *L);
// angularImpulse(part, impulse): adds impulse / mass to the part's spin
int l_angularImpulse(lua_State *L);
// joints(part) -> the joints and welds attached to part
int l_joints(lua_State *L);
// connectedParts(part) -> the other ends of those joints
int l_connectedParts(lua_State *L);
// descendantsOfClass(root, className) -> descendants of exactly that class, destroyed ones left out
int l_descendantsOfClass(lua_State *L);
// classInWorld(root, className, ...) -> for each class name (up to 4), root and its descendants of
// exactly that class in tree order, or nil when there are none; found in one walk, when root is in
// World (below it, not World itself). Nothing when root is elsewhere or none match any class.
int l_classInWorld(lua_State *L);
