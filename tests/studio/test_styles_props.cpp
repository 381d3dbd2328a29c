// test_styles_props.cpp - The properties panel and style sheets: a value the panel changes is
// explicit (a style never overwrites it and the world file keeps it); a row only shown leaves a
// styled value styled.
#include "side/host.h"

namespace {

using StyledProps = SideTest;

TEST_F(StyledProps, AValueChangedInThePanelIsExplicit) {
  Instance *tl = host.make("TextLabel", "Label", world());
  const int size = SideHost::slot_of(tl, "TextSize");
  ASSERT_GE(size, 0);
  // As the style pass leaves a styled value.
  tl->prop_slots[size].v[0] = 30;
  tl->prop_slots[size].flags = PROP_STYLED;
  select_inst(tl);
  host.prop_row_top(tl, size);
  host.frame();
  host.frame();
  EXPECT_EQ(tl->prop_slots[size].flags, PROP_STYLED) << "shown, not changed";
  host.commit(2000 + 8 * size, "18");
  EXPECT_EQ(tl->prop_slots[size].v[0], 18);
  EXPECT_EQ(tl->prop_slots[size].flags, PROP_EXPLICIT | PROP_HELD) << "set on purpose over a styled value";
}

} // namespace
