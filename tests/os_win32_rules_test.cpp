// The computing parts of the Windows layer: names between UTF-16 and UTF-8,
// and the rule that tells folders from links. Run on every platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "os-win32-rules.h"

namespace vorrandel::os {
namespace {

TEST(WideToUtf8, EncodesPairsAsOneCharacterAndLoneSurrogatesOnTheirOwn) {
  struct Case {
    std::u16string wide;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", ""},
      {u"Photos", "Photos"},
      {u"\u00c9t\u00e9", "\xc3\x89t\xc3\xa9"},
      {u"\u20ac\uffff", "\xe2\x82\xac\xef\xbf\xbf"},
      {u"pair\U0001f600", "pair\xf0\x9f\x98\x80"},
      {u"\U0010ffff", "\xf4\x8f\xbf\xbf"},
      {u"a\xd800"
       u"b",
       "a\xed\xa0\x80"
       "b"},                                          // lone high surrogate
      {u"\xdfff", "\xed\xbf\xbf"},                    // lone low surrogate
      {u"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},  // a pair the wrong way
      {u"\xd800\xd800\xdc00", "\xed\xa0\x80\xf0\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wideToUtf8(c.wide), c.bytes);
    EXPECT_EQ(utf8ToWide(c.bytes), c.wide);
  }
}

// Every name Windows can hold, valid UTF-16 or not, comes back unchanged,
// and distinct names stay distinct.
TEST(WideToUtf8, EveryUnitAndEveryPairComesBackUnchanged) {
  for (std::uint32_t unit = 0; unit <= 0xffff; ++unit) {
    const std::u16string wide = {u'<', static_cast<char16_t>(unit), u'>'};
    ASSERT_EQ(utf8ToWide(wideToUtf8(wide)), wide) << unit;
  }
  for (std::uint32_t high = 0xd800; high <= 0xdbff; ++high) {
    for (std::uint32_t low = 0xdc00; low <= 0xdfff; ++low) {
      const std::u16string wide = {static_cast<char16_t>(high),
                                   static_cast<char16_t>(low)};
      ASSERT_EQ(wideToUtf8(wide).size(), 4u);
      ASSERT_EQ(utf8ToWide(wideToUtf8(wide)), wide) << high << " " << low;
    }
  }
}

// What is written to the console may hold any bytes: those that form no
// character become U+FFFD, one each, and the text around them stays.
TEST(Utf8ToWide, ReplacesEveryByteThatFormsNoCharacter) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"ok\xff", u"ok\ufffd"},
      {"\xc3", u"\ufffd"},                                // cut at the end
      {"\xc3(", u"\ufffd("},                              // cut in the middle
      {"\xe2\x82", u"\ufffd\ufffd"},                      // cut three-byte form
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong slash
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},            // overlong slash
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\x80x", u"\ufffdx"},                              // stray continuation
      {std::string("nul\0", 4), std::u16string(u"nul\0", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToWide(c.bytes), c.wide);
}

TEST(IsFolderEntry, DirectoriesCountUnlessTheyAreLinks) {
  constexpr std::uint32_t directory = 0x10;
  constexpr std::uint32_t reparsePoint = 0x400;
  constexpr std::uint32_t hiddenSystem = 0x2 | 0x4;
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool folder;
  };
  const Case cases[] = {
      {"directory", directory, 0, true},
      {"hidden system directory", directory | hiddenSystem, 0, true},
      {"file", 0x20, 0, false},
      {"tag without the reparse mark", directory, 0xa000000c, true},
      {"symbolic link to a directory", directory | reparsePoint, 0xa000000c,
       false},
      {"junction", directory | reparsePoint, 0xa0000003, false},
      {"symbolic link to a file", 0x20 | reparsePoint, 0xa000000c, false},
      {"deduplicated directory", directory | reparsePoint, 0x80000013, true},
      {"cloud directory", directory | reparsePoint, 0x9000601a, true},
      {"cloud file", 0x20 | reparsePoint, 0x9000601a, false},
      {"reparse point without a tag (Wine's links)", directory | reparsePoint,
       0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isFolderEntry(c.attributes, c.tag), c.folder) << c.what;
  }
}

}  // namespace
}  // namespace vorrandel::os
