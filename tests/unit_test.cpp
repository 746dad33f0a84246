// The pure pieces: prefix cleaning, display of names, byte order.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "display.h"
#include "plan.h"
#include "prefix-entry.h"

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
      {"highest character", "\xf4\x8f\xbf\xbd", "\xf4\x8f\xbf\xbd"},
      {"U+00A0 after the C1 range", "\xc2\xa0x", "\xc2\xa0x"},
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
       "\xd8\x9b\xe2\x80\x90\xe2\x80\xafx",
       "\xd8\x9b\xe2\x80\x90\xe2\x80\xafx"},
      {"stray continuation and impossible bytes", "a\x80\xbf\xfe\xff",
       "a\\x80\\xbf\\xfe\\xff"},
      {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf",
       "\\xc0\\xaf\\xc1\\xbf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
      {"the largest overlong forms of three and four bytes",
       "\xe0\x9f\xbf\xf0\x8f\xbf\xbf", "\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf"},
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

// A byte that starts a character never continues one: a sequence cut short
// by the next character's first byte is escaped byte by byte, and that
// character is shown as it would be anywhere. Each cut sequence meets the
// first and last lead byte of each length, and lead bytes that start no
// valid sequence.
TEST(Displayed, ASequenceCutByALeadByteIsEscaped) {
  struct Part {
    std::string bytes;
    std::string shown;
  };
  const Part cuts[] = {
      {"\xc3", "\\xc3"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
  };
  const Part nexts[] = {
      {"\xc2\xa9", "\xc2\xa9"},
      {"\xdf\xbf", "\xdf\xbf"},
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xf4\x8f\xbf\xbd", "\xf4\x8f\xbf\xbd"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xc1\xbf", "\\xc1\\xbf"},
      {"\xf5\x80", "\\xf5\\x80"},
      {"\xff", "\\xff"},
  };
  for (const Part& cut : cuts) {
    for (const Part& next : nexts) {
      std::string name = "a";
      name += cut.bytes;
      name += next.bytes;
      name += 'z';
      std::string shown = "a";
      shown += cut.shown;
      shown += next.shown;
      shown += 'z';
      EXPECT_EQ(displayed(name), shown)
          << cut.shown << " before " << next.shown;
    }
  }
}

// Each row: a name and how it is shown. Characters that draw nothing are
// escaped wherever they stand; joiners, variation selectors and tags only
// where there is nothing for them to shape (after ASCII, a blank or an
// escape, or at the start); blanks only at the end, where they would show
// as nothing.
TEST(Displayed, EscapesWhatDrawsNothing) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"soft hyphen", "a\u00adb", "a\\xc2\\xadb"},
      {"combining grapheme joiner", "a\u034fb", "a\\xcd\\x8fb"},
      {"Hangul fillers", "\u115f\u1160\u3164\uffa0",
       "\\xe1\\x85\\x9f\\xe1\\x85\\xa0\\xe3\\x85\\xa4\\xef\\xbe\\xa0"},
      {"Khmer inherent vowels", "\u1780\u17b4\u17b5",
       "\u1780\\xe1\\x9e\\xb4\\xe1\\x9e\\xb5"},
      {"Mongolian vowel separator", "\u1820\u180e", "\u1820\\xe1\\xa0\\x8e"},
      {"zero-width space, also after a letter that is not ASCII",
       "\u00e9\u200b", "\u00e9\\xe2\\x80\\x8b"},
      {"line and paragraph separators", "a\u2028\u2029",
       "a\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
      {"word joiner to the last format character", "a\u2060\u2064\u206a\u206f",
       "a\\xe2\\x81\\xa0\\xe2\\x81\\xa4\\xe2\\x81\\xaa\\xe2\\x81\\xaf"},
      {"byte order mark, also after a letter that is not ASCII", "\u00e9\ufeff",
       "\u00e9\\xef\\xbb\\xbf"},
      {"interlinear annotation and the rest up to U+FFFB",
       "a\ufff0\ufff9\ufffb", "a\\xef\\xbf\\xb0\\xef\\xbf\\xb9\\xef\\xbf\\xbb"},
      {"shorthand format controls", "a\U0001bca0\U0001bca3",
       "a\\xf0\\x9b\\xb2\\xa0\\xf0\\x9b\\xb2\\xa3"},
      {"musical format characters", "\U0001d15e\U0001d173\U0001d17a",
       "\U0001d15e\\xf0\\x9d\\x85\\xb3\\xf0\\x9d\\x85\\xba"},
      {"tag plane outside the tags and selectors, after an emoji too",
       "\U0001f600\U000e0000\U000e0001\U000e001f\U000e0080\U000e00ff\U000e01f0"
       "\U000e0fff",
       "\U0001f600\\xf3\\xa0\\x80\\x80\\xf3\\xa0\\x80\\x81\\xf3\\xa0\\x80\\x9f"
       "\\xf3\\xa0\\x82\\x80\\xf3\\xa0\\x83\\xbf\\xf3\\xa0\\x87\\xb0\\xf3\\xa0"
       "\\xbf\\xbf"},
      {"neighbours that draw",
       "\u00ac\u00ae\u2027\u202f\u205e\u2070\ufffc\U0001d17b\u3165",
       "\u00ac\u00ae\u2027\u202f\u205e\u2070\ufffc\U0001d17b\u3165"},
      {"joiners of an emoji", "\U0001f468\u200d\U0001f469\u200d\U0001f467",
       "\U0001f468\u200d\U0001f469\u200d\U0001f467"},
      {"tags of a subdivision flag",
       "\U0001f3f4\U000e0067\U000e0062\U000e0073\U000e0063\U000e0074\U000e007f",
       "\U0001f3f4\U000e0067\U000e0062\U000e0073\U000e0063\U000e0074"
       "\U000e007f"},
      {"the first tag, a tag space, after a black flag",
       "\U0001f3f4\U000e0020\U000e007f", "\U0001f3f4\U000e0020\U000e007f"},
      {"variation selector of a heart", "\u2764\ufe0f", "\u2764\ufe0f"},
      {"non-joiner of a Persian word",
       "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
       "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"},
      {"neighbours of the selectors after ASCII, which draw",
       "a\u180ab\u1810c\ufdffd\ufe10", "a\u180ab\u1810c\ufdffd\ufe10"},
      {"the last Mongolian selector, after a letter and after ASCII",
       "\u1820\u180da\u180d", "\u1820\u180da\\xe1\\xa0\\x8d"},
      {"Mongolian and ideographic variation selectors",
       "\u1820\u180b\u845b\U000e0100\u845b\U000e01ef",
       "\u1820\u180b\u845b\U000e0100\u845b\U000e01ef"},
      {"joiners, selectors and tags after ASCII",
       "a\u200cb\u200dc\u180bd\u180fe\ufe00f\ufe0fg\U000e0100h\U000e0020i"
       "\U000e007f",
       "a\\xe2\\x80\\x8cb\\xe2\\x80\\x8dc\\xe1\\xa0\\x8bd\\xe1\\xa0\\x8fe\\xef"
       "\\xb8\\x80f\\xef\\xb8\\x8fg\\xf3\\xa0\\x84\\x80h\\xf3\\xa0\\x80\\xa0i\\"
       "xf3\\xa0\\x81\\xbf"},
      {"a keycap, whose selector follows ASCII", "1\ufe0f\u20e3",
       "1\\xef\\xb8\\x8f\u20e3"},
      {"a joiner at the start", "\u200d\U0001f600",
       "\\xe2\\x80\\x8d\U0001f600"},
      {"a selector after an escape", "\x01\ufe0f", "\\x01\\xef\\xb8\\x8f"},
      // The escape, not the letter before it, is what the joiner would
      // follow.
      {"a joiner after an escape after a letter that is not ASCII",
       "\u00e9\x01\u200d", "\u00e9\\x01\\xe2\\x80\\x8d"},
      {"a joiner after a blank", "\u00a0\u200dx", "\u00a0\\xe2\\x80\\x8dx"},
      {"a space at the end", "Music ", "Music\\x20"},
      {"every blank at the end",
       "a\u00a0\u1680\u2000\u200a\u202f\u205f\u3000\u2800 ",
       "a\\xc2\\xa0\\xe1\\x9a\\x80\\xe2\\x80\\x80\\xe2\\x80\\x8a\\xe2\\x80\\xaf"
       "\\xe2\\x81\\x9f\\xe3\\x80\\x80\\xe2\\xa0\\x80\\x20"},
      {"a name of blanks", "  ", "\\x20\\x20"},
      {"blanks inside or before an escape stay", " a b\u3000c \x01",
       " a b\u3000c \\x01"},
      {"the last blank of a name with a tab after it", "a \x09", "a \\x09"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed(c.name), c.shown) << c.what;
}

// Each row: a name and how it is shown. A code point that a terminal knows
// no character for (a noncharacter, or one that no version of Unicode has
// assigned) is escaped wherever it stands, and a joiner after it has
// nothing to shape; every character of Unicode 14.0, of any plane, and
// private use stay as they are.
TEST(Displayed, EscapesWhatATerminalKnowsNoCharacterFor) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a noncharacter of the BMP at the start", "\ufdd0Music",
       "\\xef\\xb7\\x90Music"},
      {"the last noncharacter of the BMP inside", "Mus\uffffic",
       "Mus\\xef\\xbf\\xbfic"},
      {"a noncharacter of plane 1 at the end", "Music\U0001fffe",
       "Music\\xf0\\x9f\\xbf\\xbe"},
      {"the highest code point, a noncharacter", "\U0010ffff",
       "\\xf4\\x8f\\xbf\\xbf"},
      {"unassigned in the BMP, inside", "Mu\u0378sic", "Mu\\xcd\\xb8sic"},
      {"unassigned in plane 1, at the end", "\u00e9\U0001d250",
       "\u00e9\\xf0\\x9d\\x89\\x90"},
      {"unassigned in plane 5, at the start", "\U00050000x",
       "\\xf1\\x90\\x80\\x80x"},
      {"a joiner after one has nothing to shape", "\u00e9\u0378\u200d",
       "\u00e9\\xcd\\xb8\\xe2\\x80\\x8d"},
      {"blanks before one are not at the end", "a \u00a0\uffff",
       "a \u00a0\\xef\\xbf\\xbf"},
      {"assigned: CJK of every extension up to 14.0, Hangul, emoji",
       "\u4e00\u3400\U00020000\U0002b738\U0002b740\U0002b820\U0002ceb0"
       "\U0003134a\uac00\ud7a3\U0001f600\U0001fae0",
       "\u4e00\u3400\U00020000\U0002b738\U0002b740\U0002b820\U0002ceb0"
       "\U0003134a\uac00\ud7a3\U0001f600\U0001fae0"},
      {"assigned: a combining mark, and private use of every plane",
       "e\u0301\ue000\U000f0000\U0010fffd",
       "e\u0301\ue000\U000f0000\U0010fffd"},
      {"neighbours of the noncharacters are assigned", "\ufdcf\ufdf0\ufffd",
       "\ufdcf\ufdf0\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed(c.name), c.shown) << c.what;
}

// Each row: a name and how it is shown. The characters that Unicode 15.0
// added are ones Debian 12's terminals know nothing of (tmux and screen
// there drop them, so "Photos" and "Photos" with one at its end would look
// alike): each is escaped wherever it stands, while its neighbours of
// Unicode 14.0 and earlier stay as they are.
TEST(Displayed, EscapesTheCharactersNewerThanUnicode14) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a Nag Mundari sign at the end", "Photos\U0001e4ec",
       "Photos\\xf0\\x9e\\x93\\xac"},
      {"CJK Extension H at the start", "\U00031350 2019",
       "\\xf0\\xb1\\x8d\\x90 2019"},
      {"Kawi inside", "a\U00011f00b", "a\\xf0\\x91\\xbc\\x80b"},
      {"an emoji of 15.0 after one of 14.0", "\U0001fae0\U0001fa77",
       "\U0001fae0\\xf0\\x9f\\xa9\\xb7"},
      {"between emoji of 13.0 and 12.0", "\U0001fa74\U0001fa77\U0001fa78",
       "\U0001fa74\\xf0\\x9f\\xa9\\xb7\U0001fa78"},
      {"CJK Extension C: its last of 14.0, then its one of 15.0",
       "\U0002b738\U0002b739", "\U0002b738\\xf0\\xab\\x9c\\xb9"},
      {"Kannada: its sign of 5.0, then its one of 15.0", "\u0cf2\u0cf3",
       "\u0cf2\\xe0\\xb3\\xb3"},
      {"Latin Extended-G: its first of 14.0, then its first of 15.0",
       "\U0001df00\U0001df25", "\U0001df00\\xf0\\x9d\\xbc\\xa5"},
      {"a joiner after one has nothing to shape", "\U0001fa77\u200d",
       "\\xf0\\x9f\\xa9\\xb7\\xe2\\x80\\x8d"},
      {"14.0's scripts stay: Vithkuqi, Toto", "\U00010570\U0001e290",
       "\U00010570\U0001e290"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed(c.name), c.shown) << c.what;
}

// What a terminal draws of `text`: nothing for the characters below, which
// draw nothing, and nothing for blanks at the end of the line.
std::string drawn(std::string text) {
  for (const std::string invisible :
       {"\u200b", "\u200d", "\ufeff", "\U000e0041", "\U000e0042"}) {
    for (std::size_t at; (at = text.find(invisible)) != std::string::npos;) {
      text.erase(at, invisible.size());
    }
  }
  for (const std::string blank : {" ", "\u00a0", "\u2800"}) {
    while (text.ends_with(blank)) text.resize(text.size() - blank.size());
  }
  return text;
}

// Two names that would look alike do not: one holding a control character
// and one holding the text of its escape, or two that differ only in a
// character that draws nothing or a blank at the end.
TEST(Displayed, NoTwoNamesShowAlike) {
  const std::pair<std::string, std::string> pairs[] = {
      {"a\nb", "a\\x0ab"},
      {"\x1b", "\\x1b"},
      {"Photos", "Photos\u200b"},
      {"Doc", "\ufeffDoc"},
      {"Tag", "Tag\U000e0041\U000e0042"},
      {"Music", "Music "},
      {"Art", "Art\u2800"},
      {"Music", "Music\u00a0\u200d"},
  };
  for (const auto& [one, other] : pairs) {
    EXPECT_NE(drawn(displayed(one)), drawn(displayed(other))) << other;
  }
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
      // Intermediate bytes (0x20 to 0x2F) may stand between the parameters
      // and the final byte: neither ends the sequence nor is text.
      {"a space before the final byte", {"a\x1b[1;2 ~b"}, "ab"},
      {"a space before a letter as the final byte", {"a\x1b[2 qb"}, "ab"},
      {"every intermediate byte, then the final byte",
       {"a\x1b[ !\"#$%&'()*+,-./Ab"},
       "ab"},
      {"intermediate bytes cut between reads",
       {"a\x1b[1;", " ", "-", "~b"},
       "ab"},
      // The byte after ESC "O" is never an ESC: that starts a sequence of its
      // own.
      {"ESC O, then a sequence of ESC [", {"a\x1bO\x1b[Ab"}, "ab"},
      {"ESC O, then another ESC O", {"a\x1bO\x1bOBc"}, "ac"},
      {"ESC O cut from the sequence after it", {"a\x1bO", "\x1b[A", "b"}, "ab"},
      {"a byte that cannot be in a sequence ends it",
       {"\x1b[1\x7f"
        "a"},
       "a"},
      {"a control character ends it too, the text after it kept",
       {"\x1b[\x1f"
        "ab"},
       "ab"},
      {"other bytes cleaned as ever", {"\xc3\x89t\xc3\xa9 2020!\t"}, "t 2020"},
      {"[ and O typed as text start nothing", {"a[bOc"}, "abOc"},
      // Parameter bytes run from 0x30 to 0x3F, "?" of a private mode
      // included.
      {"a private parameter", {"a\x1b[?25hb"}, "ab"},
      // Final bytes run from 0x40 to 0x7E: "@" ends the sequence.
      {"@, the first final byte", {"a\x1b[@b"}, "ab"},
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
