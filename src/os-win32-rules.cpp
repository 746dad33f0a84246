#include "os-win32-rules.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "utf8.h"

namespace vorrandel::os {

namespace {

constexpr char16_t replacement = 0xfffd;

// A code point's UTF-8 form.
struct Utf8Form {
  std::array<char, 4> bytes;
  std::size_t size;
};

Utf8Form utf8Form(char32_t point) {
  const auto byte = [](char32_t value) {
    return static_cast<char>(static_cast<unsigned char>(value));
  };
  if (point < 0x80) return {{byte(point)}, 1};
  if (point < 0x800) {
    return {{byte(0xc0 | (point >> 6)), byte(0x80 | (point & 0x3f))}, 2};
  }
  if (point < 0x10000) {
    return {{byte(0xe0 | (point >> 12)), byte(0x80 | ((point >> 6) & 0x3f)),
             byte(0x80 | (point & 0x3f))},
            3};
  }
  return {{byte(0xf0 | (point >> 18)), byte(0x80 | ((point >> 12) & 0x3f)),
           byte(0x80 | ((point >> 6) & 0x3f)), byte(0x80 | (point & 0x3f))},
          4};
}

// The code point that starts at `at` in UTF-16, pairs joined, and how many
// units it takes.
struct WideDecoded {
  char32_t point;
  std::size_t length;
};

WideDecoded decodeWideAt(std::u16string_view wide, std::size_t at) {
  const char32_t unit = wide[at];
  if (isHighSurrogate(unit) && at + 1 < wide.size() &&
      isLowSurrogate(wide[at + 1])) {
    return {0x10000 + ((unit - 0xd800) << 10) + (wide[at + 1] - 0xdc00u), 2};
  }
  return {unit, 1};
}

using Decoded = Utf8Character;

// The character at `at` as utf8ToWide takes it: a code point and the bytes
// it spans, or U+FFFD for one byte that starts no valid sequence.
Decoded characterAt(std::string_view bytes, std::size_t at) {
  const Decoded decoded = decodeUtf8(bytes, at);
  if (decoded.length == 0) return {replacement, 1};
  return decoded;
}

std::size_t wideUnits(char32_t point) { return point < 0x10000 ? 1 : 2; }

void putUtf16(char16_t* out, char32_t point) {
  if (point < 0x10000) {
    out[0] = static_cast<char16_t>(point);
  } else {
    out[0] = static_cast<char16_t>(0xd800 + ((point - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xdc00 + ((point - 0x10000) & 0x3ff));
  }
}

bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
  return std::equal(text.begin(), text.end(), upper.begin(), upper.end(),
                    [](char a, char b) {
                      return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
                    });
}

}  // namespace

std::size_t wideToUtf8Into(std::u16string_view wide, char* out,
                           std::size_t room) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < wide.size();) {
    const WideDecoded decoded = decodeWideAt(wide, at);
    const Utf8Form form = utf8Form(decoded.point);
    if (room - written < form.size) break;
    std::copy_n(form.bytes.data(), form.size, out + written);
    written += form.size;
    at += decoded.length;
  }
  return written;
}

std::size_t wideLength(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded decoded = characterAt(bytes, at);
    units += wideUnits(decoded.point);
    at += decoded.length;
  }
  return units;
}

WidePiece utf8ToWidePiece(std::string_view bytes, char16_t* out,
                          std::size_t room) {
  WidePiece piece{0, 0};
  while (piece.bytesUsed < bytes.size()) {
    const Decoded decoded = characterAt(bytes, piece.bytesUsed);
    const std::size_t units = wideUnits(decoded.point);
    if (room - piece.unitsMade < units) break;
    putUtf16(out + piece.unitsMade, decoded.point);
    piece.unitsMade += units;
    piece.bytesUsed += decoded.length;
  }
  return piece;
}

std::string wideToUtf8(std::u16string_view wide) {
  std::string bytes(3 * wide.size(), '\0');
  bytes.resize(wideToUtf8Into(wide, bytes.data(), bytes.size()));
  return bytes;
}

std::u16string utf8ToWide(std::string_view bytes) {
  std::u16string wide(wideLength(bytes), u'\0');
  utf8ToWidePiece(bytes, wide.data(), wide.size());
  return wide;
}

std::string exactDirectory(std::string_view path) {
  struct Form {
    std::string_view start;
    // cppcheck-suppress unusedStructMember
    std::string_view exactStart;
  };
  // The first that matches is taken. The device form "\\.\" names the
  // same object as "\\?\"; only the latter leaves the rest of the path as
  // it is.
  constexpr Form forms[] = {
      {R"(\\?\)", R"(\\?\)"},
      {R"(\\.\)", R"(\\?\)"},
      {R"(\\)", R"(\\?\UNC\)"},
  };
  const bool onDrive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  const auto form =
      std::find_if(std::begin(forms), std::end(forms),
                   [path](const Form& f) { return path.starts_with(f.start); });
  std::string exact;
  if (onDrive) {
    exact = R"(\\?\)";
    exact += path;
  } else if (form != std::end(forms)) {
    exact = form->exactStart;
    exact += path.substr(form->start.size());
  } else {
    exact = path;
  }
  if (!exact.ends_with('\\')) exact += '\\';
  return exact;
}

bool fitsExactPath(std::size_t units, std::size_t more) {
  constexpr std::size_t longest = 32767;
  return units <= longest && more <= longest - units;
}

bool isReservedName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  // CONIN$ and CONOUT$ are the names through which a program opens the
  // console.
  constexpr std::string_view devices[] = {"CON", "PRN",    "AUX",
                                          "NUL", "CONIN$", "CONOUT$"};
  if (std::any_of(std::begin(devices), std::end(devices),
                  [stem](std::string_view device) {
                    return equalsIgnoringCase(stem, device);
                  })) {
    return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view family = stem.substr(0, 3);
  if (!equalsIgnoringCase(family, "COM") &&
      !equalsIgnoringCase(family, "LPT")) {
    return false;
  }
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

bool isFolderEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  constexpr std::uint32_t directory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
  constexpr std::uint32_t reparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr std::uint32_t symbolicLink = 0xa000000c;  // IO_REPARSE_TAG_SYMLINK
  constexpr std::uint32_t mountPoint =
      0xa0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  if ((attributes & directory) == 0) return false;
  if ((attributes & reparsePoint) == 0) return true;
  // Any other reparse point (deduplicated, cloud-backed, ...) is a directory
  // of its own and counts by its directory mark. Tag 0 is reserved and marks
  // no real reparse point; Wine reports its symbolic links that way.
  return reparseTag != symbolicLink && reparseTag != mountPoint &&
         reparseTag != 0;
}

Looked judgeLook(std::u16string_view name, std::span<const FoundEntry> found) {
  const auto exact = std::find_if(
      found.begin(), found.end(),
      [name](const FoundEntry& entry) { return entry.name == name; });
  if (exact == found.end()) return Looked::missing;
  return isFolderEntry(exact->attributes, exact->reparseTag)
             ? Looked::folder
             : Looked::notAFolder;
}

bool endsRunOn(std::uint32_t event) {
  constexpr std::uint32_t interrupt = 0;  // CTRL_C_EVENT
  constexpr std::uint32_t breakKey = 1;   // CTRL_BREAK_EVENT
  constexpr std::uint32_t close = 2;      // CTRL_CLOSE_EVENT
  constexpr std::uint32_t logoff = 5;     // CTRL_LOGOFF_EVENT
  constexpr std::uint32_t shutdown = 6;   // CTRL_SHUTDOWN_EVENT
  return event == interrupt || event == breakKey || event == close ||
         event == logoff || event == shutdown;
}

bool waitsAfterFailure(std::uint32_t consoleProcesses, InputKind input,
                       OutputKind output, bool shown) {
  return shown && consoleProcesses == 1 && input == InputKind::console &&
         output == OutputKind::console;
}

namespace {

// Takes `word` off the front of `text`; whether it was there.
bool takeWord(std::u16string_view& text, std::u16string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Takes one or more characters that `wanted` accepts off the front of
// `text`; whether there was one.
template <typename Wanted>
bool takeRun(std::u16string_view& text, Wanted wanted) {
  std::size_t length = 0;
  while (length < text.size() && wanted(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isHexDigit(char16_t c) {
  return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

bool isTerminalPipeName(std::u16string_view name) {
  if (!takeWord(name, u"\\msys-") && !takeWord(name, u"\\cygwin-")) {
    return false;
  }
  if (!takeRun(name, isHexDigit) || !takeWord(name, u"-pty") ||
      !takeRun(name, isDigit) || !takeWord(name, u"-from-master")) {
    return false;
  }
  return name.empty() || name == u"-nat";
}

}  // namespace vorrandel::os
