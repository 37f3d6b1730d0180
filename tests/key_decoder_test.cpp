#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vant {
namespace {

// With query: a query of the program's own is outstanding, so reply strings may come.
std::vector<Key> Decode(const std::string& bytes, bool timeout = true, bool query = false) {
  KeyDecoder d;
  if (query) d.ExpectReplies();
  d.Feed(bytes);
  // An ESC at the end of the bytes becomes a key only now; passing false shows which keys come
  // without waiting for a quiet spell.
  if (timeout) d.Timeout();
  return {d.Keys().begin(), d.Keys().end()};
}

// Plain characters in the tables have scan byte 0, while keys such as Enter and Backspace carry a
// scan code too.
Key K(std::uint8_t ascii, std::uint8_t scan) {
  return Key{ascii, scan};
}
// An ASCII byte of 0 marks a key that has no character, and the second byte alone tells which one
// it is.
Key X(std::uint8_t s) {
  return Key{0, s};
}

TEST(KeyDecoder, DecodesTheSequencesOfEachTerminalFamily) {
  struct Case {
    const char* family;
    std::string bytes;
    std::vector<Key> keys;
  };
  // In the CSI forms the second parameter is 1 plus the modifiers, Shift 1, Alt 2 and Ctrl 4, so 5
  // is Ctrl and 2 is Shift. A character that has no code-page-437 byte, or whose byte would be a
  // control code, becomes 0,FEh instead of vanishing. Inside a paste the arrow sequence is dropped
  // while text and Enter pass. Device-attributes and cursor reports are swallowed even with no
  // query outstanding. Literals are split where a hex escape would take in the next character.
  const Case cases[] = {
      {"ascii", "aZ~", {K('a', 0), K('Z', 0), K('~', 0)}},
      {"enter", "\r", {K(0x0D, 0x1C)}},
      {"ctrl-j", "\n", {K(0x0A, 0x1C)}},
      {"backspace 7f", "\x7f", {K(0x08, 0x0E)}},
      {"backspace 08", "\x08", {K(0x08, 0x0E)}},
      {"tab", "\t", {K(0x09, 0x0F)}},
      {"nul key", std::string(1, '\0'), {X(0x03)}},
      {"ctrl-c", "\x03", {K(0x03, 0)}},
      {"lone esc", "\x1b", {K(0x1B, 0x01)}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
      {"ss3 arrows", "\x1bOA\x1bOD", {X(0x48), X(0x4B)}},
      {"xterm home end", "\x1b[H\x1b[F", {X(0x47), X(0x4F)}},
      {"ss3 home end", "\x1bOH\x1bOF", {X(0x47), X(0x4F)}},
      {"tmux linux home end", "\x1b[1~\x1b[4~", {X(0x47), X(0x4F)}},
      {"rxvt home end", "\x1b[7~\x1b[8~", {X(0x47), X(0x4F)}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X(0x52), X(0x53), X(0x49), X(0x51)}},
      {"xterm f1-f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
      {"rxvt f1-f4", "\x1b[11~\x1b[14~", {X(0x3B), X(0x3E)}},
      {"linux f1-f5", "\x1b[[A\x1b[[E", {X(0x3B), X(0x3F)}},
      {"f5-f12",
       "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {X(0x3F), X(0x40), X(0x44), X(0x85), X(0x86)}},
      {"shift-tab", "\x1b[Z", {X(0x0F)}},
      {"ctrl-right", "\x1b[1;5C", {X(0x74)}},
      {"ctrl-left", "\x1b[1;5D", {X(0x73)}},
      {"ctrl-pgup", "\x1b[5;5~", {X(0x84)}},
      {"ctrl-end", "\x1b[1;5F", {X(0x75)}},
      {"ctrl-home", "\x1b[1;5H", {X(0x77)}},
      {"shift-f1", "\x1b[1;2P", {X(0x54)}},
      {"ctrl-f5", "\x1b[15;5~", {X(0x62)}},
      {"alt-f12", "\x1b[24;3~", {X(0x8C)}},
      {"rxvt ctrl-arrows", "\x1bOa\x1bOd", {X(0x8D), X(0x73)}},
      {"rxvt ctrl home end pgup pgdn",
       "\x1b[7^\x1b[8^\x1b[5^\x1b[6^",
       {X(0x77), X(0x75), X(0x84), X(0x76)}},
      {"alt letter", "\x1bx", {X(0x2D)}},
      {"alt digit",
       "\x1b"
       "1\x1b"
       "0",
       {X(0x78), X(0x81)}},
      {"utf8 cp437", "\xc3\xa9\xe2\x96\x88", {K(0x82, 0), K(0xDB, 0)}},
      {"house is 7f", "\xe2\x8c\x82", {K(0x7F, 0)}},
      {"no cp437 byte", "\xe2\x82\xac", {X(0xFE)}},
      {"control glyph is not a control", "\xc2\xa7", {X(0xFE)}},
      {"paste",
       "\x1b[200~a\x1b[Bb\rc\x1b[201~d",
       {K('a', 0), K('b', 0), K(0x0D, 0x1C), K('c', 0), K('d', 0)}},
      {"da reply swallowed",
       "\x1b[?62;22c"
       "c",
       {K('c', 0)}},
      {"cursor report swallowed",
       "\x1b[12;40R"
       "d",
       {K('d', 0)}},
      {"unknown csi swallowed whole",
       "\x1b[99;99;99z"
       "e",
       {K('e', 0)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.keys, Decode(c.bytes)) << c.family;
  }
}

TEST(KeyDecoder, ReplyStringsWhileAQueryIsOutstandingOrEndedInTheSameBurst) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> asReply; // while the query is outstanding, or with no query, all at once
    std::vector<Key> asKeys;  // no query, and a quiet spell after the string's first two bytes
  };
  // Alt-Shift-P and Alt-Shift-X are Alt with a letter; Alt-], Alt-_ and Alt-^ stand for nothing.
  const Case cases[] = {
      {"dcs", "\x1bP1$r2 q\x1b\\a", {K('a', 0)}, {X(0x19), K('1', 0), K('$', 0)}},
      {"osc",
       "\x1b]11;rgb:0/0/0\x07"
       "b",
       {K('b', 0)},
       {X(0xFF), K('1', 0), K('1', 0)}},
      {"apc",
       "\x1b_x\x1b\\"
       "c",
       {K('c', 0)},
       {X(0xFF), K('x', 0)}},
      {"pm",
       "\x1b^x\x1b\\"
       "d",
       {K('d', 0)},
       {X(0xFF), K('x', 0)}},
      {"sos",
       "\x1bXx\x1b\\"
       "e",
       {K('e', 0)},
       {X(0x2D), K('x', 0)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.asReply, Decode(c.bytes, true, true)) << c.what;
    EXPECT_EQ(c.asReply, Decode(c.bytes)) << c.what << ", between keys";
    // The start alone in its burst: the Alt key, and what comes later are keys.
    KeyDecoder d;
    d.Feed(c.bytes.substr(0, 2));
    d.Timeout();
    d.Feed(c.bytes.substr(2));
    d.Timeout();
    const std::vector<Key> keys(d.Keys().begin(), d.Keys().end());
    ASSERT_LE(c.asKeys.size(), keys.size()) << c.what;
    EXPECT_EQ(
        c.asKeys,
        std::vector<Key>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(c.asKeys.size())))
        << c.what;
  }
  // The Alt keys take nothing after them: a name typed behind them arrives whole, at once.
  EXPECT_EQ(
      (std::vector<Key>{X(0x19), X(0xFF), X(0xFF), X(0xFF), X(0x2D), K('d', 0), K(0x0D, 0x1C)}),
      Decode("\x1bP\x1b]\x1b_\x1b^\x1bXd\r", false));
  // The query stays outstanding until the device-attributes reply, however late; then the
  // same bytes are keys again.
  KeyDecoder late;
  late.ExpectReplies();
  late.Feed("a");
  late.Timeout();
  late.Timeout();
  late.Feed("\x1bP1$r4 q\x1b\\b\x1b[?62;22c\x1bPc");
  EXPECT_FALSE(late.AwaitingReplies());
  late.Timeout();
  EXPECT_EQ((std::vector<Key>{K('a', 0), K('b', 0), X(0x19), K('c', 0)}),
            std::vector<Key>(late.Keys().begin(), late.Keys().end()));
  std::string dcs;
  EXPECT_TRUE(late.TakeDcs(dcs));
  EXPECT_EQ("1$r4 q", dcs);
}

TEST(KeyDecoder, RepliesToOthersQueriesBetweenKeysAreDropped) {
  struct Case {
    const char* what;
    std::string bytes; // one burst, then a quiet spell
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"decrqss between keys",
       "abc\x1bP1$r4 q\x1b\\d",
       {K('a', 0), K('b', 0), K('c', 0), K('d', 0)}},
      {"osc 11 ended by ST", "a\x1b]11;rgb:0000/0000/0000\x1b\\b", {K('a', 0), K('b', 0)}},
      {"osc 11 ended by BEL",
       "a\x1b]11;rgb:ffff/ffff/ffff\x07"
       "b",
       {K('a', 0), K('b', 0)}},
      {"two replies in a row", "\x1b]10;rgb:0/0/0\x07\x1bP>|tmux 3.3a\x1b\\z", {K('z', 0)}},
      // BEL ends only an OSC: in a DCS it is a key, so the start was a key too.
      {"dcs with a control byte", "\x1bPa\x07", {X(0x19), K('a', 0), K(0x07, 0)}},
      {"start then enter", "\x1bPx\r", {X(0x19), K('x', 0), K(0x0D, 0x1C)}},
      {"start then another sequence", "\x1b]\x1b[A", {X(0xFF), X(0x48)}},
      {"start then text, no end", "\x1bXdir", {X(0x2D), K('d', 0), K('i', 0), K('r', 0)}},
      {"start then a lone ESC", "\x1b_\x1b", {X(0xFF), K(0x1B, 0x01)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.keys, Decode(c.bytes)) << c.what;
  }
  // The end that comes after a quiet spell is too late: the start was Alt-], the rest keys.
  KeyDecoder d;
  d.Feed("\x1b]11;rgb");
  EXPECT_TRUE(d.Keys().empty());
  EXPECT_TRUE(d.Partial());
  d.Timeout();
  d.Feed("\x07");
  EXPECT_EQ((std::vector<Key>{X(0xFF), K('1', 0), K('1', 0), K(';', 0), K('r', 0), K('g', 0),
                              K('b', 0), K(0x07, 0)}),
            std::vector<Key>(d.Keys().begin(), d.Keys().end()));
  // A reply split anywhere within its burst is still dropped whole.
  const std::string stream =
      "ab\x1b]11;rgb:0/0/0\x1b\\c\x1bP1$r4 q\x1b\\d\x1b]10;x\x07"
      "e";
  const std::vector<Key> whole = Decode(stream);
  EXPECT_EQ((std::vector<Key>{K('a', 0), K('b', 0), K('c', 0), K('d', 0), K('e', 0)}), whole);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    KeyDecoder split;
    split.Feed(stream.substr(0, cut));
    split.Feed(stream.substr(cut));
    split.Timeout();
    EXPECT_EQ(whole, std::vector<Key>(split.Keys().begin(), split.Keys().end())) << cut;
  }
}

TEST(KeyDecoder, ACursorReportIsTheReplyOnlyWhileAQueryIsOutstanding) {
  struct Case {
    const char* what;
    std::string bytes;
    bool query;
    std::vector<Key> keys;
    int row; // the report kept; 0: none
    int col;
  };
  const Case cases[] = {
      {"report to the query", "\x1b[12;40R", true, {}, 12, 40},
      {"report shaped as ctrl-f3", "\x1b[1;5R", true, {}, 1, 5},
      {"the latest report counts", "\x1b[1;5Rx\x1b[3;1R", true, {K('x', 0)}, 3, 1},
      {"ctrl-f3 between keys", "\x1b[1;5R", false, {X(0x60)}, 0, 0},
      {"shift-f3 between keys", "\x1b[1;2R", false, {X(0x56)}, 0, 0},
      {"alt-f3 between keys", "\x1b[1;3R", false, {X(0x6A)}, 0, 0},
      {"someone else's report", "\x1b[12;40Rd", false, {K('d', 0)}, 0, 0},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    if (c.query) d.ExpectReplies();
    d.Feed(c.bytes);
    d.Timeout();
    EXPECT_EQ(c.keys, std::vector<Key>(d.Keys().begin(), d.Keys().end())) << c.what;
    const std::optional<CursorReport> report = d.TakeCursorReport();
    EXPECT_EQ(c.row != 0, report.has_value()) << c.what;
    if (report) {
      EXPECT_EQ(c.row, report->row) << c.what;
      EXPECT_EQ(c.col, report->col) << c.what;
    }
    EXPECT_FALSE(d.TakeCursorReport().has_value()) << c.what; // taken once
  }
  // Once the device-attributes reply ends the query, the same bytes are the key.
  KeyDecoder d;
  d.ExpectReplies();
  d.Feed("\x1b[5;1R\x1b[?62;22c\x1b[1;5R");
  EXPECT_EQ((std::vector<Key>{X(0x60)}), std::vector<Key>(d.Keys().begin(), d.Keys().end()));
  const std::optional<CursorReport> report = d.TakeCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(5, report->row);
  EXPECT_EQ(1, report->col);
  EXPECT_EQ(0, report->afterAttributes);
}

TEST(KeyDecoder, EachCursorReportSaysWhichQueryItAnswers) {
  // Two runs of queries outstanding, answered in order: a report counts the device-attribute
  // replies before it, so a late answer to the first is never taken for the second's.
  KeyDecoder d;
  d.ExpectReplies();
  d.ExpectReplies();
  EXPECT_EQ(2, d.OutstandingQueries());
  d.Feed("\x1b[7;45R\x1b[?62;22c");
  std::optional<CursorReport> first = d.TakeCursorReport();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(0, first->afterAttributes);
  EXPECT_TRUE(d.AwaitingReplies());
  d.Feed("\x1b[25;45R\x1b[?62;22c");
  std::optional<CursorReport> second = d.TakeCursorReport();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(25, second->row);
  EXPECT_EQ(1, second->afterAttributes);
  EXPECT_FALSE(d.AwaitingReplies());
  EXPECT_TRUE(d.Keys().empty());
}

TEST(KeyDecoder, ASequenceSplitAnywhereDecodesTheSame) {
  // The stream holds a modified arrow, a two-byte UTF-8 character, SS3 and Linux function keys, a
  // DCS and a paste, so the cuts fall inside each kind. The query must be outstanding, or ESC P
  // would be an Alt key.
  const std::string stream =
      "ab\x1b[1;5C\xc3\xa9\x1bOP\x1b[[B\x1bP1$r4 q\x1b\\\x1b[200~xy\x1b[201~\x1b[3~z";
  const std::vector<Key> whole = Decode(stream, true, true);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    KeyDecoder d;
    d.ExpectReplies();
    d.Feed(stream.substr(0, cut));
    // No Timeout may come between the two pieces: after a cut just behind an ESC it would make
    // that ESC a key of its own.
    d.Feed(stream.substr(cut));
    d.Timeout();
    EXPECT_EQ(whole, std::vector<Key>(d.Keys().begin(), d.Keys().end())) << cut;
  }
}

TEST(KeyDecoder, AnEscWaitsForTheQuietSpell) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_TRUE(d.Keys().empty());
  // Partial tells the caller that bytes are held back and that a quiet spell still has to be
  // reported.
  EXPECT_TRUE(d.Partial());
  d.Timeout();
  ASSERT_EQ(1u, d.Keys().size());
  EXPECT_EQ(K(0x1B, 0x01), d.Keys().front());
  // A reply string still arriving is not cut by the timeout.
  KeyDecoder r;
  r.ExpectReplies();
  r.Feed("\x1bP1$r");
  r.Timeout();
  r.Feed("4 q\x1b\\q");
  ASSERT_EQ(1u, r.Keys().size());
  EXPECT_EQ(K('q', 0), r.Keys().front());
  std::string dcs;
  EXPECT_TRUE(r.TakeDcs(dcs));
  EXPECT_EQ("1$r4 q", dcs);
}

TEST(KeyDecoder, AQuietSpellEndsAPasteAndGivingUpTheQueriesEndsAStrayString) {
  // A paste whose end never came is over once the line goes quiet: keys decode again.
  KeyDecoder paste;
  paste.Feed("\x1b[200~ab");
  EXPECT_TRUE(paste.Partial());
  paste.Timeout();
  paste.Feed("\x1b[A");
  EXPECT_EQ(X(0x48), paste.Keys().back());
  // A string start that never ended while a query is outstanding (an Alt-Shift-P typed before
  // the reply, say) swallows keys, quiet spells or not, only until the queries are given up.
  KeyDecoder stray;
  stray.ExpectReplies();
  stray.Feed("\x1bPxyz");
  stray.Timeout();
  stray.Feed("q");
  stray.Timeout();
  EXPECT_TRUE(stray.Keys().empty());
  stray.GiveUpReplies();
  EXPECT_FALSE(stray.Partial());
  stray.Feed("q");
  ASSERT_EQ(1u, stray.Keys().size());
  EXPECT_EQ(K('q', 0), stray.Keys().front());
}

TEST(KeyDecoder, GivenUpQueriesLeaveStringStartsAndReportShapesToTheKeyTable) {
  // A terminal that never answers the device attributes: once the queries are given up, the
  // Alt keys that start strings and Shift-F3, which has a cursor report's shape, are keys as
  // the key table takes them, and what is typed after them arrives.
  const std::vector<Key> typed = {K('a', 0), K('b', 0), K(0x0D, 0x1C)};
  struct Case {
    const char* what;
    std::string bytes;            // fed, then a quiet spell
    std::vector<Key> keys;        // given up: the key
    std::vector<Key> outstanding; // outstanding: what a, b and Enter after it give
  };
  const Case cases[] = {
      {"alt-shift-p", "\x1bP", {X(0x19)}, {}},
      {"alt-]", "\x1b]", {X(0xFF)}, {}},
      {"alt-_", "\x1b_", {X(0xFF)}, {}},
      {"alt-^", "\x1b^", {X(0xFF)}, {}},
      {"alt-shift-x", "\x1bX", {X(0x2D)}, {}},
      {"shift-f3", "\x1b[1;2R", {X(0x56)}, typed},
      {"a lone esc", "\x1b", {K(0x1B, 0x01)}, {K(0x1B, 0x01), K('a', 0), K('b', 0), K(0x0D, 0x1C)}},
  };
  for (const auto& c : cases) {
    // Outstanding: a string start swallows what follows, however long the quiet spells; the
    // report shape is a report. A lone ESC is the Esc key after the spell, as always.
    KeyDecoder waiting;
    waiting.ExpectReplies();
    waiting.Feed(c.bytes);
    waiting.Timeout();
    for (const char* key : {"a", "b", "\r"}) {
      waiting.Feed(key);
      waiting.Timeout();
    }
    EXPECT_EQ(c.outstanding, std::vector<Key>(waiting.Keys().begin(), waiting.Keys().end()))
        << c.what;
    // Given up first: the key, then a, b and Enter, each after a quiet spell.
    KeyDecoder d;
    d.ExpectReplies();
    d.GiveUpReplies();
    d.Feed(c.bytes);
    d.Timeout();
    for (const char* key : {"a", "b", "\r"}) {
      d.Feed(key);
      d.Timeout();
    }
    std::vector<Key> want = c.keys;
    want.insert(want.end(), typed.begin(), typed.end());
    EXPECT_EQ(want, std::vector<Key>(d.Keys().begin(), d.Keys().end())) << c.what;
  }
}

TEST(KeyDecoder, WhileAQueryIsOutstandingAnAnswersPiecesAreJoinedAcrossAnyGap) {
  // Each answer cut in two at every place but right after its ESC, with quiet spells between
  // the pieces: nothing of it becomes a key, and "AB" typed after it arrives alone.
  const std::string answers[] = {"\x1b[24;1R", "\x1b[?62;22c", "\x1bP1$r2 q\x1b\\",
                                 "\x1b]11;rgb:0000/0000/0000\x07"};
  for (const std::string& answer : answers) {
    for (std::size_t cut = 2; cut < answer.size(); ++cut) {
      KeyDecoder d;
      d.ExpectReplies();
      d.ExpectReplies(); // so that a device-attributes reply leaves one outstanding
      d.Feed(answer.substr(0, cut));
      d.Timeout();
      d.Timeout();
      d.Feed(answer.substr(cut));
      d.Feed("AB");
      d.Timeout();
      EXPECT_EQ((std::vector<Key>{K('A', 0), K('B', 0)}),
                std::vector<Key>(d.Keys().begin(), d.Keys().end()))
          << testing::PrintToString(answer) << " cut at " << cut;
    }
  }
  // With no query outstanding, a cursor report cut by a quiet spell is no reply: its begun
  // part is dropped and its tail typed, as a key's would be.
  KeyDecoder between;
  between.Feed("\x1b[24;");
  between.Timeout();
  between.Feed("1R");
  between.Timeout();
  EXPECT_EQ((std::vector<Key>{K('1', 0), K('R', 0)}),
            std::vector<Key>(between.Keys().begin(), between.Keys().end()));
}

TEST(KeyDecoder, AReplyStringIsDroppedWhateverItsLengthAndIsNeverHeldWhole) {
  // OSC 52 clipboard replies and the like between keys, their end in the same burst: dropped
  // at any length, fed in reads of a terminal's size, with no more held than a string start
  // between keys and what may still be typed behind it.
  struct Case {
    std::size_t length; // bytes between the start and the end
    std::string end;
  };
  const Case cases[] = {{255, "\x07"},  {256, "\x07"},     {257, "\x07"}, {300, "\x1b\\"},
                        {5000, "\x9c"}, {1 << 20, "\x07"}, {300, "\x9c"}, {1 << 20, "\x1b\\"}};
  for (const auto& c : cases) {
    for (const bool query : {false, true}) {
      std::string reply = "\x1b]52;c;";
      for (std::size_t i = 0; i < c.length; ++i) reply.push_back("QUJD"[i % 4]);
      reply += c.end;
      const std::string stream = "a" + reply + "b";
      KeyDecoder d;
      if (query) d.ExpectReplies();
      std::size_t most = 0;
      for (std::size_t at = 0; at < stream.size(); at += 4096) {
        d.Feed(std::string_view(stream).substr(at, 4096));
        most = std::max(most, d.HeldBytes());
      }
      d.Timeout();
      EXPECT_EQ((std::vector<Key>{K('a', 0), K('b', 0)}),
                std::vector<Key>(d.Keys().begin(), d.Keys().end()))
          << c.length << (query ? ", query outstanding" : "");
      EXPECT_LE(most, 2u + 256u) << c.length << (query ? ", query outstanding" : "");
    }
  }
  // Past what typing could be, a string start between keys whose end does not come in the
  // burst is dropped with the burst; a start with fewer bytes behind it is still its Alt key.
  KeyDecoder cut;
  cut.Feed("\x1b]" + std::string(300, 'q'));
  cut.Timeout();
  cut.Feed("z");
  EXPECT_EQ((std::vector<Key>{K('z', 0)}), std::vector<Key>(cut.Keys().begin(), cut.Keys().end()));
  const std::vector<Key> typed = Decode("\x1b]" + std::string(256, 'q'));
  ASSERT_EQ(257u, typed.size());
  EXPECT_EQ(X(0xFF), typed.front());
  EXPECT_EQ(K('q', 0), typed.back());
}

TEST(KeyDecoder, TheEightBitStEndsAStringButNotInsideAUtf8Character) {
  // 9Ch alone is ST; in U+201C (E2 80 9C) it is the character's last byte, and the string goes
  // on to its end. Between keys and while a query is outstanding alike.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"osc ended by 9c",
       "a\x1b]0;x\x9c"
       "b",
       {K('a', 0), K('b', 0)}},
      {"dcs ended by 9c",
       "a\x1bP1$r2 q\x9c"
       "b",
       {K('a', 0), K('b', 0)}},
      {"9c inside a character",
       "a\x1b]0;\xe2\x80\x9cx\x07"
       "b",
       {K('a', 0), K('b', 0)}},
      {"9c inside a character, then 9c",
       "\x1b]0;\xe2\x80\x9c\x9c"
       "b",
       {K('b', 0)}},
  };
  for (const auto& c : cases) {
    for (const bool query : {false, true}) {
      EXPECT_EQ(c.keys, Decode(c.bytes, true, query)) << c.what << (query ? ", query" : "");
    }
  }
  // Between keys, a string whose only 9Ch stands in a character has no end: its start is the
  // Alt key and the rest is typed (U+201C is no code page 437 character: refused).
  EXPECT_EQ((std::vector<Key>{X(0xFF), K('0', 0), K(';', 0), X(0xFE), K('x', 0)}),
            Decode("\x1b]0;\xe2\x80\x9cx"));
}

TEST(KeyDecoder, ALfFromTheTerminalsLineModeIsEnter) {
  // Typed before the program took the terminal over, Enter arrives as the LF that line mode
  // made of it; typed after, a LF is Ctrl-J.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> fromLineMode;
    std::vector<Key> raw;
  };
  const Case cases[] = {
      {"a name and enter",
       "ab\n",
       {K('a', 0), K('b', 0), K(0x0D, 0x1C)},
       {K('a', 0), K('b', 0), K(0x0A, 0x1C)}},
      {"two lines",
       "a\nb\n",
       {K('a', 0), K(0x0D, 0x1C), K('b', 0), K(0x0D, 0x1C)},
       {K('a', 0), K(0x0A, 0x1C), K('b', 0), K(0x0A, 0x1C)}},
      {"enter in a paste",
       "\x1b[200~a\nb\x1b[201~",
       {K('a', 0), K(0x0D, 0x1C), K('b', 0)},
       {K('a', 0), K(0x0D, 0x1C), K('b', 0)}},
      {"a key sequence", "\x1b[A\n", {X(0x48), K(0x0D, 0x1C)}, {X(0x48), K(0x0A, 0x1C)}},
  };
  for (const auto& c : cases) {
    KeyDecoder early;
    early.FeedFromLineMode(c.bytes);
    early.Timeout();
    EXPECT_EQ(c.fromLineMode, std::vector<Key>(early.Keys().begin(), early.Keys().end())) << c.what;
    EXPECT_EQ(c.raw, Decode(c.bytes)) << c.what;
  }
  // The line-mode bytes end where the raw ones begin, inside a sequence too.
  KeyDecoder mixed;
  mixed.FeedFromLineMode("a\n\x1b[");
  mixed.Feed("B\n");
  EXPECT_EQ((std::vector<Key>{K('a', 0), K(0x0D, 0x1C), X(0x50), K(0x0A, 0x1C)}),
            std::vector<Key>(mixed.Keys().begin(), mixed.Keys().end()));
}

} // namespace
} // namespace vant
