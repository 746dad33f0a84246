// The Windows layer's own choices, checked under Wine, whose texts are
// shorter than those of Windows.

#include <gtest/gtest.h>

#include "os.h"

namespace vorrandel::os {
namespace {

TEST(ErrorText, IsTheSystemsTextWithoutLineBreakOrElseTheNumber) {
  EXPECT_EQ(errorText(183), "File already exists.");  // ERROR_ALREADY_EXISTS
  // Places for inserts stay as they are: nothing is read for them.
  EXPECT_EQ(errorText(193), "Bad EXE format for %1.");  // ERROR_BAD_EXE_FORMAT
  EXPECT_EQ(errorText(0x12345678), "Unknown error 305419896");
}

}  // namespace
}  // namespace vorrandel::os
