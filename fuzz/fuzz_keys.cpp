// The key decoder: splitting a stream anywhere changes no key, terminal replies that come
// between keys never become keys, and after any bytes and a quiet spell a known sequence
// decodes as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/keys.h"

namespace {

using namespace vant;

std::vector<Key> Decode(const std::vector<std::string>& pieces) {
  KeyDecoder d;
  for (const auto& p : pieces) d.Feed(p);
  d.Timeout();
  return {d.Keys().begin(), d.Keys().end()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = data[0] % size;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Key> whole = Decode({stream});
  if (Decode({stream.substr(0, std::min(cut, stream.size())),
              stream.substr(std::min(cut, stream.size()))}) != whole) {
    std::abort();
  }
  // Replies inserted wherever the decoder stands between keys.
  static const char* const kReplies[] = {"\x1b[?62;22c", "\x1bP1$r2 q\x1b\\",
                                         "\x1b]11;rgb:0000/0000/0000\x07", "\x1b[24;80R"};
  KeyDecoder with;
  KeyDecoder without;
  const char* reply = kReplies[data[0] % 4];
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (!with.Partial() && (data[0] + i) % 7 == 0) with.Feed(reply);
    with.Feed(std::string_view(&stream[i], 1));
    without.Feed(std::string_view(&stream[i], 1));
  }
  with.Timeout();
  without.Timeout();
  if (std::vector<Key>(with.Keys().begin(), with.Keys().end()) !=
      std::vector<Key>(without.Keys().begin(), without.Keys().end())) {
    std::abort();
  }
  // Resynchronisation: whatever came before, after a quiet spell "a", Up, "b" decode as such.
  KeyDecoder after;
  after.Feed(stream);
  after.LongTimeout();
  const std::size_t before = after.Keys().size();
  after.Feed("a\x1b[Ab");
  after.Timeout();
  {
    if (after.Keys().size() != before + 3) std::abort();
    const auto& k = after.Keys();
    const std::size_t n = k.size();
    if (!(k[n - 3] == Key{'a', 0}) || !(k[n - 2] == Key{0, scan::kUp}) ||
        !(k[n - 1] == Key{'b', 0})) {
      std::abort();
    }
  }
  return 0;
}
