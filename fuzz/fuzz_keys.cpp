// The key decoder: splitting a stream anywhere changes no key, terminal replies to a query of
// the program's own never become keys, keys typed back to back (Alt keys that look like the
// start of a reply string among them) decode as each alone with no quiet spell between them
// (one after the last: an Alt key that starts a reply string waits for the burst's end), and
// after any bytes and a quiet spell a known sequence decodes as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/key_decoder.h"

namespace {

using namespace vant;

std::vector<Key> Decode(const std::vector<std::string>& pieces, bool query) {
  KeyDecoder d;
  if (query) d.ExpectReplies();
  for (const auto& p : pieces) d.Feed(p);
  d.Timeout();
  return {d.Keys().begin(), d.Keys().end()};
}

std::vector<Key> KeysOf(KeyDecoder& d) {
  return {d.Keys().begin(), d.Keys().end()};
}

// Whole keys as terminals send them; none needs a quiet spell to end.
const char* const kKeys[] = {
    "a",
    "Z",
    "7",
    ",",
    "\r",
    "\x7f",
    "\x03",
    "\x15",
    "\x1b[A",
    "\x1bOD",
    "\x1b[3~",
    "\x1b[1;5C",
    "\x1b[[A",
    "\x1bOP",
    "\x1b[15~",
    "\x1b[Z",
    "\x1bx",
    "\x1b"
    "1",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\x1bP",
    "\x1b]",
    "\x1b_",
    "\x1b^",
    "\x1bX",
    "\x1b\x1b"
    "a",
    "\x1b[200~p\x1bPq\x1b]\x1b[201~",
    "\x1b[7^",
    "\x1bOa",
    "\t",
    "\n",
};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = data[0] % size;
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const bool query : {false, true}) {
    const std::vector<Key> whole = Decode({stream}, query);
    if (Decode({stream.substr(0, std::min(cut, stream.size())),
                stream.substr(std::min(cut, stream.size()))},
               query) != whole) {
      std::abort();
    }
  }
  // Replies to a query, inserted wherever the decoder stands between keys, each followed by the
  // device-attributes reply that ends the query.
  static const char* const kReplies[] = {"", "\x1bP1$r2 q\x1b\\", "\x1b]11;rgb:0000/0000/0000\x07",
                                         "\x1b[24;80R"};
  KeyDecoder with;
  KeyDecoder without;
  const char* reply = kReplies[data[0] % 4];
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (!with.Partial() && (data[0] + i) % 7 == 0) {
      with.ExpectReplies();
      with.Feed(reply);
      with.Feed("\x1b[?62;22c");
    }
    with.Feed(std::string_view(&stream[i], 1));
    without.Feed(std::string_view(&stream[i], 1));
  }
  with.Timeout();
  without.Timeout();
  if (KeysOf(with) != KeysOf(without)) std::abort();
  // Keys drawn from the table, back to back: each decodes as it does alone, and none swallows
  // the keys after it. Only a string start (an Alt key) waits for the quiet spell that ends the
  // burst, since its end could still come. Typing pauses now and then: a string start followed
  // by more than 256 bytes in one burst is no typing but a reply.
  {
    KeyDecoder typed;
    std::vector<Key> expected;
    bool stringStart = false;
    std::size_t burst = 0;
    for (std::size_t i = 1; i < size; ++i) {
      const char* key = kKeys[data[i] % kKeyCount];
      const std::vector<Key> alone = Decode({key}, false);
      expected.insert(expected.end(), alone.begin(), alone.end());
      burst += std::string_view(key).size();
      if (burst > 200) {
        typed.Timeout();
        burst = std::string_view(key).size();
      }
      typed.Feed(key);
      const std::string k = key;
      stringStart = stringStart || (k.size() == 2 && k[0] == '\x1b' &&
                                    std::string("P]_^X").find(k[1]) != std::string::npos);
    }
    if (typed.Partial() && !stringStart) std::abort();
    typed.Timeout();
    if (typed.Partial() || KeysOf(typed) != expected) std::abort();
  }
  // Resynchronisation: whatever came before, once the queries are given up and after a quiet
  // spell, "a", Up, "b" decode as such.
  KeyDecoder after;
  if ((data[0] & 1) != 0) after.ExpectReplies();
  after.Feed(stream);
  after.GiveUpReplies();
  after.Timeout();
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
