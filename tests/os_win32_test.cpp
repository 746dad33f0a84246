// The Windows layer's own choices, checked under Wine, whose texts are
// shorter than those of Windows.

#include <gtest/gtest.h>

#include "os.h"

namespace vorrandel::os {
namespace {

TEST(ErrorText, IsTheSystemsTextWithoutLineBreakOrElseTheNumber) {
  // ERROR_ALREADY_EXISTS
  EXPECT_EQ(errorText(183).view(), "File already exists.");
  // Places for inserts stay as they are: nothing is read for them.
  // ERROR_BAD_EXE_FORMAT
  EXPECT_EQ(errorText(193).view(), "Bad EXE format for %1.");
  EXPECT_EQ(errorText(0x12345678).view(), "Unknown error 305419896");
  EXPECT_EQ(errorText(0xffffffff).view(), "Unknown error 4294967295");
}

}  // namespace
}  // namespace vorrandel::os
