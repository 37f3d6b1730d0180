// The texts of the machine-readable formats: names and messages as JSON strings, paths as URI
// references, and the escapes of GitHub's workflow commands. Each is written here once for the
// writers that need it.
#pragma once

#include <string>
#include <string_view>

namespace vant {

// Whether every byte of text is part of valid UTF-8.
bool IsUtf8(std::string_view text);

// text as the contents of a JSON string (without its quotes): quote, backslash and control
// characters escaped, and each byte that is not part of valid UTF-8 made U+FFFD, so that the
// result is always valid JSON text.
void AppendJsonText(std::string& out, std::string_view text);
// The same with its quotes.
void AppendJsonString(std::string& out, std::string_view text);

// bytes in base64 (RFC 4648, with padding).
void AppendBase64(std::string& out, std::string_view bytes);

// A file's name as a URI reference (RFC 3986): a relative path stays relative, an absolute one
// becomes a file: URI; every byte but the unreserved ones and "/" is percent-encoded.
std::string PathUri(std::string_view path);

// text as the data of a workflow command (after its "::"): "%", CR and LF escaped.
void AppendCommandData(std::string& out, std::string_view text);
// text as the value of a workflow command's property: ":" and "," escaped too.
void AppendCommandProperty(std::string& out, std::string_view text);

} // namespace vant
