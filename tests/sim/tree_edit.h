// tree_edit.h - Moving part records between parents by hand in simulation tests, the way a
// reparenting leaves the tree, without a script state.
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "instance.h"

// Takes child out of its parent's children (the order of the others kept); fails the test when
// it has no parent or is not among them.
inline void detach(Instance *child) {
  Instance *parent = child->parent;
  ASSERT_NE(parent, nullptr);
  for (int32_t i = 0; i < parent->child_count; i++)
    if (parent->children[i] == child) {
      std::memmove(&parent->children[i], &parent->children[i + 1],
                   sizeof(Instance *) * static_cast<size_t>(parent->child_count - i - 1));
      parent->child_count--;
      child->parent = nullptr;
      inst_tree_changed();
      return;
    }
  FAIL() << "not a child";
}

// Puts child last among parent's children.
inline void attach(Instance *parent, Instance *child) {
  if (parent->child_count == parent->child_cap) {
    int32_t ncap = parent->child_cap ? parent->child_cap * 2 : 4;
    void *grown = std::realloc(parent->children, sizeof(Instance *) * static_cast<size_t>(ncap));
    ASSERT_NE(grown, nullptr);
    parent->children = static_cast<Instance **>(grown);
    parent->child_cap = ncap;
  }
  parent->children[parent->child_count++] = child;
  child->parent = parent;
  inst_tree_changed();
}
