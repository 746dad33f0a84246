// The pure pieces: prefix cleaning, display of names, new names, byte order.

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "plan.h"

namespace vorrandel {
namespace {

TEST(CleanPrefix, KeepsOnlyLettersDigitsHyphenUnderscoreSpace) {
  struct Case {
    std::string line;
    std::string prefix;
  };
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      {"2019 \n", "2019 "},
      {"\xc3\x89t\xc3\xa9 2020!\n", "t 2020"},  // accents go whole
      {"  my-dir_01  \n", "  my-dir_01  "},     // nothing trimmed
      {"a/b\\c:d", "abcd"},
      {"x.y", "xy"},
      {"abc\r\n", "abc"},
      {"tab\there", "tabhere"},
      {"\xff\xfe\x80ok\xc3", "ok"},  // invalid UTF-8 goes too
      {std::string("nul\0byte", 8), "nulbyte"},
      {"AZaz09-_ ", "AZaz09-_ "},
      {"!\"#$%&'()*+,./:;<=>?@[\\]^`{|}~\x7f", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPrefix(c.line), c.prefix) << "line: " << c.line;
  }
}

TEST(CleanPrefix, EqualsTheByteFilterOverAllBytes) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  EXPECT_EQ(
      cleanPrefix(every),
      " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}

TEST(CleanPrefix, PiecesAppendAsOneLine) {
  Prefix prefix;
  appendCleaned(prefix, "ab!");
  appendCleaned(prefix, "\xc3");
  appendCleaned(prefix, "\xa9 c\n");
  EXPECT_EQ(prefix, "ab c");
}

TEST(Displayed, EscapesControlBytesOnly) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"line\nfeed", "line\\x0afeed"},
      {std::string("\0\x01\x1f\x20\x7e\x7f", 6), "\\x00\\x01\\x1f ~\\x7f"},
      {"\x1b[2J", "\\x1b[2J"},
      {"back\\slash", "back\\slash"},
      {"\xc3\xa9t\xc3\xa9\x80\xff", "\xc3\xa9t\xc3\xa9\x80\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed(c.name), c.shown);
}

TEST(NewFolderName, IsThePrefixThenTheNameUnchanged) {
  EXPECT_EQ(newFolderName("old ", "Photos"), "old Photos");
  EXPECT_EQ(newFolderName("", "Photos"), "Photos");
  EXPECT_EQ(newFolderName("x", "xa"), "xxa");
  EXPECT_EQ(newFolderName("2019 ", " a.b!\xc3\xa9"), "2019  a.b!\xc3\xa9");
}

TEST(SortByBytes, OrdersByUnsignedBytesNotByLocaleCaseOrNumber) {
  FolderList names = {"beta", "Alpha", "_x",  "10",
                      "9",    "abcd",  "abc", "\xc3\x89t\xc3\xa9",
                      "~",    "Z",     "a"};
  sortByBytes(names);
  const FolderList expected = {"10",
                               "9",
                               "Alpha",
                               "Z",
                               "_x",
                               "a",
                               "abc",
                               "abcd",
                               "beta",
                               "~",
                               "\xc3\x89t\xc3\xa9"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace vorrandel
