// Code page 437: the console's character set, and its crossing to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vant {

// The character that the display shows for a byte. 00h shows as a blank; 01h to 1Fh and 7Fh
// show their glyphs, so no byte of a cell is ever a control character for the terminal.
char32_t Cp437Glyph(std::uint8_t b);

// The UTF-8 text of Cp437Glyph(b), precomputed.
std::string_view Cp437GlyphUtf8(std::uint8_t b);

// The byte that a typed or named character stands for, for characters that the code page has
// at 20h to FFh. The control-range glyphs have no byte here: they are for showing only.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// Appends the UTF-8 encoding of c.
void AppendUtf8(std::string& out, char32_t c);

// A host name (UTF-8) as code-page-437 bytes, or nothing when some character has no byte.
std::optional<std::string> Cp437FromUtf8(std::string_view utf8);

// Code-page-437 bytes as UTF-8, each byte by Cp437FromUnicode's inverse (20h to FFh);
// bytes below 20h pass through unchanged.
std::string Utf8FromCp437(std::string_view bytes);

// Decodes one UTF-8 sequence at the start of s. Returns the character and its length, or
// length 0 when s holds only the beginning of a sequence, or char 0xFFFD and length 1 for a
// byte that cannot begin or continue one.
struct Utf8Step {
  char32_t ch;
  std::size_t length;
};
Utf8Step DecodeUtf8(std::string_view s);

} // namespace vant
