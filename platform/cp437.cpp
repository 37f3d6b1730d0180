/*
 * Converts between code-page-437 bytes and Unicode, with one table for 00h to 1Fh and one for 80h
 * to FFh; the bytes between are ASCII, apart from 7Fh. Text for the display goes from byte to
 * glyph, with the UTF-8 of each glyph built once and kept. Incoming text is decoded one sequence
 * at a time and looked up in the upper table, and a single character without a byte refuses the
 * whole string. The directions differ below 20h: those glyphs can be shown but are not accepted
 * back.
 */
#include "platform/cp437.h"

#include <array>

namespace vant {

namespace {

constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the byte less 80h, so E1h is entry 97, U+00DF. Cp437FromUnicode searches the same
// table, so a changed entry changes both directions.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct GlyphTable {
  std::array<std::string, 256> utf8;
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      AppendUtf8(utf8[static_cast<std::size_t>(b)], Cp437Glyph(static_cast<std::uint8_t>(b)));
    }
  }
};

// Built on the first call and kept until the program ends, so the views that Cp437GlyphUtf8 hands
// out stay valid.
const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

} // namespace

char32_t Cp437Glyph(std::uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b == 0x7F) return 0x2302;
  if (b < 0x80) return b;
  return kHigh[b - 0x80];
}

std::string_view Cp437GlyphUtf8(std::uint8_t b) {
  return Glyphs().utf8[b];
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  if (c == 0x2302) return 0x7F;
  // The table holds nothing below U+00A0, so control characters find no byte, and neither does the
  // U+FFFD of a bad sequence.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+2302 becomes E2 8C 82: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Utf8Step DecodeUtf8(std::string_view s) {
  if (s.empty()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    need = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 4;
    c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    // Length 0 sets a sequence cut off by the end of s apart from a malformed one.
    if (i >= s.size()) return {0, 0};
    const auto b = static_cast<unsigned char>(s[i]);
    // Only the lead byte is given up: E2 41 yields U+FFFD, and the next call can still read the
    // 41h as a character.
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    // For E2 8C 82, c grows from 2h to 8Ch to 2302h.
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((need == 2 && c < 0x80) || (need == 3 && c < 0x800) || (need == 4 && c < 0x10000) ||
      (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    // Here the whole sequence is stepped over, so C0 80 counts as one bad character.
    return {0xFFFD, need};
  }
  return {c, need};
}

std::optional<std::string> Cp437FromUtf8(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const Utf8Step step = DecodeUtf8(utf8);
    // This also keeps the loop finite, since a step of length 0 would remove nothing from utf8.
    if (step.length == 0) return std::nullopt;
    const auto b = Cp437FromUnicode(step.ch);
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
    utf8.remove_prefix(step.length);
  }
  return out;
}

std::string Utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20) {
      // Kept as the control byte, so that a tab or line end does not turn into its glyph.
      out.push_back(ch);
    } else if (b == 0x7F) {
      AppendUtf8(out, 0x2302);
    } else {
      AppendUtf8(out, Cp437Glyph(b));
    }
  }
  return out;
}

} // namespace vant
