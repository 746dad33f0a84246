// The computing parts of the Windows layer: names between UTF-16 and UTF-8,
// exact directory paths, reserved names, the rule that tells folders from
// links and the look by exact name, and the console's choices: which events
// end a run, and when a failure waits to be read. Run on every platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
      // The last high surrogate twice: the second is no low one.
      {u"\xdbff\xdbff", "\xed\xaf\xbf\xed\xaf\xbf"},
      // Two low surrogates: the first is no high one.
      {u"a\xdc00\xdc01"
       u"b",
       "a\xed\xb0\x80\xed\xb0\x81"
       "b"},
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

// Texts with every kind of character and every kind of broken sequence.
const std::string mixedTexts[] = {
    "",
    "Photos",
    "\xc3\x89t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\xf0\x9f\x98\x80",
    std::string("a\xed\xa0\x80") + "b\xed\xbf\xbf",  // lone surrogates
    "ok\xff\xc3(\xe2\x82\xc0\xaf\x80x\xf4",          // bytes that form nothing
    "\xf4\x8f\xbf\xbf\xf0\x90\x80\x80z",
};

TEST(WideLength, CountsTheUnitsUtf8ToWideMakes) {
  for (const std::string& text : mixedTexts) {
    EXPECT_EQ(wideLength(text), utf8ToWide(text).size()) << text;
  }
}

// A text converted piece by piece, whatever the room, gives what it gives
// whole: no character and no surrogate pair is ever cut between pieces.
TEST(Utf8ToWidePiece, PiecesOfAnySizeJoinToTheWholeConversion) {
  for (const std::string& text : mixedTexts) {
    for (std::size_t room = 2; room <= 9; ++room) {
      std::u16string joined;
      std::string_view rest = text;
      std::vector<char16_t> out(room);
      while (!rest.empty()) {
        const WidePiece piece = utf8ToWidePiece(rest, out.data(), room);
        ASSERT_GT(piece.bytesUsed, 0u);
        ASSERT_LE(piece.unitsMade, room);
        // Each piece is the conversion of its own bytes: nothing is cut.
        ASSERT_EQ(std::u16string(out.data(), piece.unitsMade),
                  utf8ToWide(rest.substr(0, piece.bytesUsed)));
        joined.append(out.data(), piece.unitsMade);
        rest.remove_prefix(piece.bytesUsed);
      }
      EXPECT_EQ(joined, utf8ToWide(text)) << text << " room " << room;
    }
  }
}

// What does not fit is left out by whole characters, so that the bytes
// written are always valid as far as they go.
TEST(WideToUtf8Into, WritesTheCharactersThatFitWhole) {
  const std::u16string wide = u"a\u00e9\u20ac\U0001f600z";  // 1+2+3+4+1 bytes
  struct Case {
    std::size_t room;
    std::string bytes;
  };
  const Case cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xc3\xa9"},
      {5, "a\xc3\xa9"},
      {6, "a\xc3\xa9\xe2\x82\xac"},
      {9, "a\xc3\xa9\xe2\x82\xac"},
      {10, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {11, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"},
      {64, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"},
  };
  for (const Case& c : cases) {
    std::string out(64, '#');
    const std::size_t written = wideToUtf8Into(wide, out.data(), c.room);
    EXPECT_EQ(out.substr(0, written), c.bytes) << c.room;
    EXPECT_EQ(out.substr(written), std::string(64 - written, '#'));
  }
}

TEST(ExactDirectory, GivesTheLongFormEndingInABackslash) {
  const std::string deep = R"(C:\)" + std::string(40000, 'd');
  struct Case {
    std::string path;
    std::string exact;
  };
  const Case cases[] = {
      {R"(C:\Users\me\Pictures)", R"(\\?\C:\Users\me\Pictures\)"},
      {R"(C:\)", R"(\\?\C:\)"},
      {R"(d:\x)", R"(\\?\d:\x\)"},
      // Names that Windows would otherwise trim stay as they are.
      {R"(C:\photos. \2019 )", R"(\\?\C:\photos. \2019 \)"},
      {"C:\\\xc3\x89t\xc3\xa9", "\\\\?\\C:\\\xc3\x89t\xc3\xa9\\"},
      {R"(\\server\share\dir)", R"(\\?\UNC\server\share\dir\)"},
      {R"(\\server\share\)", R"(\\?\UNC\server\share\)"},
      {R"(\\?\C:\dir)", R"(\\?\C:\dir\)"},
      {R"(\\?\C:\)", R"(\\?\C:\)"},
      {R"(\\?\UNC\server\share\dir)", R"(\\?\UNC\server\share\dir\)"},
      {R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\dir)",
       R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\dir\)"},
      {R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\)",
       R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\)"},
      {R"(\\.\C:\dir)", R"(\\?\C:\dir\)"},
      {R"(\\.\UNC\server\share)", R"(\\?\UNC\server\share\)"},
      {deep, R"(\\?\)" + deep + R"(\)"},
      // Relative to a drive's own working directory, not a path on it: no
      // long form reaches it, so it is kept as it is.
      {R"(C:x)", R"(C:x\)"},
      {R"(C:)", R"(C:\)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exactDirectory(c.path), c.exact) << c.path.substr(0, 40);
  }
}

TEST(FitsExactPath, HoldsAPathTo32767Units) {
  struct Case {
    std::size_t units;
    std::size_t more;
    bool fits;
  };
  const Case cases[] = {
      {32766, 1, true},     {32767, 0, true},    {32767, 1, false},
      {0, 32767, true},     {0, 32768, false},   {32768, 0, false},
      {100, 32667, true},   {100, 32668, false}, {1, SIZE_MAX, false},
      {SIZE_MAX, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitsExactPath(c.units, c.more), c.fits)
        << c.units << " and " << c.more;
  }
}

TEST(IsReservedName, DeviceNamesBeforeTheFirstDotInAnyCase) {
  struct Case {
    const char* name;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},
      {"con", true},
      {"Prn", true},
      {"AUX", true},
      {"nul", true},
      {"COM0", true},
      {"com9", true},
      {"LPT0", true},
      {"lPt5", true},
      {"COM\xc2\xb9", true},  // superscript digits
      {"lpt\xc2\xb2", true},
      {"COM\xc2\xb3", true},
      {"con.txt", true},
      {"NUL.tar.gz", true},
      {"CON.", true},
      {"CON ", true},
      {"aux  .txt", true},
      {"COM1 . x", true},
      {"CONIN$", true},  // the console's own names
      {"conout$", true},
      {"CONIN$.txt", true},
      {"CONOUT$ .log", true},
      {"CONIN", false},
      {"CONOUT", false},
      {"CONIN$$", false},
      {"CONOUT$x", false},
      {"CON$", false},
      {"CONSOLE", false},
      {"CO", false},
      {"COM", false},
      {"COM10", false},
      {"COMA", false},
      {"LPT\xc2\xb4", false},      // an acute accent, no superscript
      {"COM\xe2\x81\xb4", false},  // superscript four
      {"COM\xc2\xb9\xc2\xb9", false},
      {" CON", false},
      {"xCON", false},
      {"2019 CON", false},
      {"CON-x", false},
      {"", false},
      {".CON", false},
      {"x.CON", false},
      {"C\xc3\x96N", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isReservedName(c.name), c.reserved) << c.name;
  }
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
      {"read-only directory", directory | 0x1, 0, true},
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

// A look by name may return entries whose names differ in case, in any
// order; only the one named exactly counts, and another spelling never
// stands in for it.
TEST(JudgeLook, JudgesOnlyTheEntryWithExactlyThatName) {
  constexpr std::uint32_t directory = 0x10;
  constexpr std::uint32_t file = 0x20;
  constexpr std::uint32_t link = directory | 0x400;
  constexpr std::uint32_t symlinkTag = 0xa000000c;
  struct Case {
    const char* what;
    std::u16string name;
    std::vector<FoundEntry> found;
    Looked looked;
  };
  const Case cases[] = {
      {"a file A before the folder a",
       u"a",
       {{u"A", file, 0}, {u"a", directory, 0}},
       Looked::folder},
      {"a folder A before the file a",
       u"a",
       {{u"A", directory, 0}, {u"a", file, 0}},
       Looked::notAFolder},
      {"only a folder A", u"a", {{u"A", directory, 0}}, Looked::missing},
      {"only the folder a", u"a", {{u"a", directory, 0}}, Looked::folder},
      {"only the file a", u"a", {{u"a", file, 0}}, Looked::notAFolder},
      {"only a link a", u"a", {{u"a", link, symlinkTag}}, Looked::notAFolder},
      {"the folder a before a file A",
       u"a",
       {{u"a", directory, 0}, {u"A", file, 0}},
       Looked::folder},
      {"beyond ASCII: only \u00c9t\u00e9 for \u00e9t\u00e9",
       u"\u00e9t\u00e9",
       {{u"\u00c9t\u00e9", directory, 0}},
       Looked::missing},
      {"nothing", u"a", {}, Looked::missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeLook(c.name, c.found), c.looked) << c.what;
  }
}

// The interrupt keys, the closing of the console, logoff and shutdown all
// end a run; logoff reaches only a service's processes, whose run aborts
// too.
TEST(EndsRunOn, TheFiveConsoleEventsAndNoOther) {
  struct Case {
    const char* what;
    std::uint32_t event;
    bool ends;
  };
  const Case cases[] = {
      {"CTRL_C_EVENT", 0, true},        {"CTRL_BREAK_EVENT", 1, true},
      {"CTRL_CLOSE_EVENT", 2, true},    {"CTRL_LOGOFF_EVENT", 5, true},
      {"CTRL_SHUTDOWN_EVENT", 6, true}, {"undocumented 3", 3, false},
      {"undocumented 4", 4, false},     {"undocumented 7", 7, false},
  };
  for (const Case& c : cases) EXPECT_EQ(endsRunOn(c.event), c.ends) << c.what;
}

// A failure waits for ENTER only where its line would vanish with the
// window: a console that serves the program alone, as both standard
// streams, that showed everything written so far.
TEST(WaitsAfterFailure, OnlyInAConsoleOfItsOwnThatShowsTheLine) {
  struct Case {
    const char* what;
    std::uint32_t processes;
    InputKind input;
    OutputKind output;
    bool shown;
    bool waits;
  };
  const Case cases[] = {
      {"a console of its own", 1, InputKind::console, OutputKind::console, true,
       true},
      {"a console shared with a shell", 2, InputKind::console,
       OutputKind::console, true, false},
      {"a console shared with more", 3, InputKind::console, OutputKind::console,
       true, false},
      {"a count that failed", 0, InputKind::console, OutputKind::console, true,
       false},
      {"input from a file or pipe", 1, InputKind::other, OutputKind::console,
       true, false},
      {"input from a terminal's pipe", 1, InputKind::terminalPipe,
       OutputKind::console, true, false},
      {"output to a file or pipe", 1, InputKind::console, OutputKind::other,
       true, false},
      {"output to a device not yet written", 1, InputKind::console,
       OutputKind::undecided, true, false},
      {"output that failed", 1, InputKind::console, OutputKind::console, false,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waitsAfterFailure(c.processes, c.input, c.output, c.shown),
              c.waits)
        << c.what;
  }
}

// The pipes an MSYS2 or Cygwin terminal hands a Windows program for what is
// typed there, and names that only look like them.
TEST(IsTerminalPipeName, KnowsTheTerminalsPipesOnly) {
  struct Case {
    std::u16string name;
    bool terminal;
  };
  const Case cases[] = {
      {u"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {u"\\cygwin-e022582115c10879-pty12-from-master", true},
      {u"\\msys-1888AE32E00D56AA-pty3-from-master-nat", true},
      {u"\\cygwin-0-pty0-from-master-nat", true},
      {u"\\cygwin-0123456789abcdef-pty1-from-master", true},
      {u"\\msys-FEDCBA9876543210-pty1-from-master", true},
      {u"\\msys-1888ae32e00d56aa-pty0-to-master", false},  // the output side
      {u"\\msys-1888ae32e00d56aa-pty0-from-master-nat2", false},
      {u"\\msys-1888ae32e00d56aa-pty0-from-master-", false},
      {u"\\msys-1888ae32e00d56aa-ptyx-from-master", false},
      {u"\\msys-1888ae32e00d56aa-pty-from-master", false},
      {u"\\msys--pty0-from-master", false},
      {u"\\msys-xyz-pty0-from-master", false},
      {u"msys-1888ae32e00d56aa-pty0-from-master", false},  // no backslash
      {u"\\mingw-1888ae32e00d56aa-pty0-from-master", false},
      {u"\\msys-1888ae32e00d56aa-pipe-0x1234", false},  // an ordinary pipe
      {u"\\Winsock2\\CatalogChangeListener-1a0-0", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTerminalPipeName(c.name), c.terminal)
        << std::string(c.name.begin(), c.name.end());
  }
}

}  // namespace
}  // namespace vorrandel::os
