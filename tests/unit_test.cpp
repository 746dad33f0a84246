// The pure pieces: prefix cleaning, display of names, byte order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console-io.h"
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

// Each row: a name and how it is shown. Only bytes that could break, hide or
// reorder a line, or that are no UTF-8 at all, are escaped, one escape per
// byte; every other character stays as it is.
TEST(Displayed, EscapesWhatCouldDisguiseANameAndNothingElse) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII", "plain a.b!c~", "plain a.b!c~"},
      {"line feed", "line\nfeed", "line\\x0afeed"},
      {"C0 controls and DEL", std::string("\0\x01\x1f\x20\x7e\x7f", 6),
       "\\x00\\x01\\x1f ~\\x7f"},
      {"escape sequence", "\x1b[2J", "\\x1b[2J"},
      {"backslash, which starts every escape", "back\\slash", "back\\x5cslash"},
      {"accents", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"joiner, zero-width space, byte order mark",
       "a\xe2\x80\x8d\xe2\x80\x8b\xef\xbb\xbf",
       "a\xe2\x80\x8d\xe2\x80\x8b\xef\xbb\xbf"},
      {"U+00A0 after the C1 range", "\xc2\xa0", "\xc2\xa0"},
      {"C1 controls",
       "\xc2\x80\xc2\x9b"
       "2J\xc2\x9f",
       "\\xc2\\x80\\xc2\\x9b2J\\xc2\\x9f"},
      {"right-to-left override", "abc\xe2\x80\xaetxt.exe",
       "abc\\xe2\\x80\\xaetxt.exe"},
      {"every bidirectional control",
       "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab"
       "\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8"
       "\xe2\x81\xa9",
       "\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x80\\xaa"
       "\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x81\\xa6"
       "\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
      {"neighbours of the bidirectional controls stay",
       "\xd8\x9b\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xd8\x9b\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"stray continuation and impossible bytes", "a\x80\xbf\xfe\xff",
       "a\\x80\\xbf\\xfe\\xff"},
      {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf",
       "\\xc0\\xaf\\xc1\\xbf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
      {"encoded surrogate, as a lone one arrives from Windows", "a\xed\xa0\x80",
       "a\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"sequence cut by another character",
       "\xe2\x82"
       "a",
       "\\xe2\\x82a"},
      {"sequence cut by the end", "ok\xf0\x9f\x98", "ok\\xf0\\x9f\\x98"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed(c.name), c.shown) << c.what;
}

// Two names, one holding a control character and one holding the text of
// its escape, never show alike.
TEST(Displayed, NoTwoNamesShowAlike) {
  EXPECT_NE(displayed("a\nb"), displayed("a\\x0ab"));
  EXPECT_NE(displayed("\x1b"), displayed("\\x1b"));
}

// Text typed at a terminal: the escape sequences of keys and pastes go
// whole, however a read cuts them; everything else is cleaned as ever.
TEST(AppendTypedCleaned, DropsTheEscapeSequencesOfKeys) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string prefix;
  };
  const Case cases[] = {
      {"arrows and End", {"2019\x1b[D\x1b[D-\x1b[F \n"}, "2019- "},
      {"bracketed paste", {"\x1b[200~2019 \x1b[201~\n"}, "2019 "},
      {"Home, End, Delete, F5",
       {"a\x1b[H\x1b[1~\x1b[4~\x1b[3~\x1b[15~b"},
       "ab"},
      {"Ctrl+arrows, with parameters", {"a\x1b[1;5Cb\x1b[1;5D"}, "ab"},
      {"application-mode arrows and F1",
       {"a\x1bOAb\x1bOD"
        "c\x1bOP"},
       "abc"},
      {"Alt+key: the ESC goes alone",
       {"\x1b"
        "x\x1b"
        "1"},
       "x1"},
      {"a lone ESC", {"a\x1b"}, "a"},
      {"ESC before an ESC sequence",
       {"\x1b\x1b[A"
        "a"},
       "a"},
      {"sequence cut between reads", {"a\x1b", "[1;", "5Cb\x1bO", "Dc"}, "abc"},
      {"a line end is never part of a sequence",
       {"\x1b[12\n", "x\x1bO\r"},
       "x"},
      {"a byte that cannot be in a sequence ends it",
       {"\x1b[1\x7f"
        "a"},
       "a"},
      {"other bytes cleaned as ever", {"\xc3\x89t\xc3\xa9 2020!\t"}, "t 2020"},
  };
  for (const Case& c : cases) {
    Prefix prefix;
    KeyState state = KeyState::text;
    for (const std::string& piece : c.pieces) {
      appendTypedCleaned(prefix, state, piece);
    }
    EXPECT_EQ(prefix, c.prefix) << c.what;
  }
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
