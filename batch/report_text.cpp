/*
 * Turns raw bytes into text that a given output format can hold, by appending to the caller's
 * string or, for URIs, returning a new one. Bytes are widened through uint8_t before they are
 * compared or shifted, because char may be signed. Whether bytes of 80h or more form a character
 * is left to Utf8Length, whose answer of 0 makes IsUtf8 fail but only costs AppendJsonText a
 * replacement mark.
 */
#include "batch/report_text.h"

#include <cstdint>

#include "batch/terminal_name.h"

namespace vant {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII has to be stepped over here: Utf8Length returns 0 for it, which below means invalid.
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void AppendJsonText(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[at]);
    if (b >= 0x80) {
      const std::size_t length = Utf8Length(text, at);
      if (length == 0) {
        out.append("\\ufffd");
        ++at;
      } else {
        out.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    ++at;
    switch (b) {
      case '"':
        out.append("\\\"");
        // Continues the for loop, not just the switch, so the plain character is not appended
        // after its escape.
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      out.append("\\u00");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  AppendJsonText(out, text);
  out.push_back('"');
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    // Three bytes make 24 bits, cut into four digits of six: "Man" is 4D616Eh, giving 19, 22, 5,
    // 46, or "TWFu".
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1]))
                                << 8 |
                            static_cast<std::uint8_t>(bytes[at + 2]);
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(kDigits[(v >> 6) & 63]);
    out.push_back(kDigits[v & 63]);
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return;
  // One or two bytes are left, with the missing low bits as zeros: "M" alone gives 19 and 16, then
  // padding, "TQ==".
  std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 16;
  if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
  out.push_back(kDigits[v >> 18]);
  out.push_back(kDigits[(v >> 12) & 63]);
  out.push_back(rest == 2 ? kDigits[(v >> 6) & 63] : '=');
  out.push_back('=');
}

std::string PathUri(std::string_view path) {
  std::string uri = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    const auto b = static_cast<std::uint8_t>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                            b == '~' || b == '/';
    // "%" is itself escaped, so a name holding "%20" comes out as "%2520" and decodes to the same
    // name. A ":" is escaped too, so a relative name can't be read as starting with a scheme.
    if (unreserved) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[b >> 4]);
      uri.push_back(kHex[b & 0xF]);
    }
  }
  return uri;
}

void AppendCommandData(std::string& out, std::string_view text) {
  for (const char c : text) {
    // One pass over the input, so the "%" of an escape just written is not escaped again.
    if (c == '%') {
      out.append("%25");
    } else if (c == '\r') {
      out.append("%0D");
    } else if (c == '\n') {
      out.append("%0A");
    } else {
      out.push_back(c);
    }
  }
}

void AppendCommandProperty(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == ':') {
      out.append("%3A");
    } else if (c == ',') {
      out.append("%2C");
    } else {
      // The remaining characters get the data escapes, one at a time.
      AppendCommandData(out, std::string_view(&c, 1));
    }
  }
}

} // namespace vant
