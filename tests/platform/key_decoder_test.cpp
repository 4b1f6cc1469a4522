// The terminal key decoder: what each byte sequence a terminal sends
// becomes as DOS keys.
#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An extended key takes two entries in keys, a 0 and then its scan code, so {0, 0x48} is one key
// press.
struct Case {
  const char* what;
  std::string bytes;
  bool timeout_after;  // the caller's 50 ms passed after the last byte
  std::vector<uint8_t> keys;
};

// Takes keys out until none is left, so a second call returns only what was fed in between.
std::vector<uint8_t> Drain(KeyDecoder* decoder) {
  std::vector<uint8_t> keys;
  while (KeyDecoderHasKey(decoder)) keys.push_back(KeyDecoderNextKey(decoder));
  return keys;
}

// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1b" and "a" written as one literal would be a single, larger number. It must stand above
// kCases, which uses it during initialization.
const std::string kEsc = "\x1b";

// Shift and Ctrl variants give the same scan code as the plain key. A sequence that is unknown,
// too long, cut off or broken gives one {0, 0xFF}, and the byte that follows or breaks it is still
// decoded: "[1" and then a carriage return gives 0, 0xFF, '\r'.
const Case kCases[] = {
    {"plain letters", "aCs", false, {'a', 'C', 's'}},
    {"Ctrl-@ is extended", std::string(1, '\0') + "A", false, {0, 0x03, 'A'}},
    {"Up", kEsc + "[A", false, {0, 0x48}},
    {"Down", kEsc + "[B", false, {0, 0x50}},
    {"Right", kEsc + "[C", false, {0, 0x4D}},
    {"Left", kEsc + "[D", false, {0, 0x4B}},
    {"Up, application mode", kEsc + "OA", false, {0, 0x48}},
    {"Left, application mode", kEsc + "OD", false, {0, 0x4B}},
    {"Home CSI H", kEsc + "[H", false, {0, 0x47}},
    {"Home SS3 H", kEsc + "OH", false, {0, 0x47}},
    {"Home 1~", kEsc + "[1~", false, {0, 0x47}},
    {"Home 7~ (rxvt)", kEsc + "[7~", false, {0, 0x47}},
    {"End CSI F", kEsc + "[F", false, {0, 0x4F}},
    {"End SS3 F", kEsc + "OF", false, {0, 0x4F}},
    {"End 4~", kEsc + "[4~", false, {0, 0x4F}},
    {"End 8~ (rxvt)", kEsc + "[8~", false, {0, 0x4F}},
    {"Ins", kEsc + "[2~", false, {0, 0x52}},
    {"Del", kEsc + "[3~", false, {0, 0x53}},
    {"PgUp", kEsc + "[5~", false, {0, 0x49}},
    {"PgDn", kEsc + "[6~", false, {0, 0x51}},
    {"F1", kEsc + "OP", false, {0, 0x3B}},
    {"F2", kEsc + "OQ", false, {0, 0x3C}},
    {"F3", kEsc + "OR", false, {0, 0x3D}},
    {"F4", kEsc + "OS", false, {0, 0x3E}},
    {"F1 11~", kEsc + "[11~", false, {0, 0x3B}},
    {"F5", kEsc + "[15~", false, {0, 0x3F}},
    {"F6", kEsc + "[17~", false, {0, 0x40}},
    {"F7", kEsc + "[18~", false, {0, 0x41}},
    {"F8", kEsc + "[19~", false, {0, 0x42}},
    {"F9", kEsc + "[20~", false, {0, 0x43}},
    {"F10", kEsc + "[21~", false, {0, 0x44}},
    {"F11", kEsc + "[23~", false, {0, 0x85}},
    {"F12", kEsc + "[24~", false, {0, 0x86}},
    {"F1 Linux console", kEsc + "[[A", false, {0, 0x3B}},
    {"F5 Linux console", kEsc + "[[E", false, {0, 0x3F}},
    {"Ctrl-Up keeps its scan code", kEsc + "[1;5A", false, {0, 0x48}},
    {"Shift-Del", kEsc + "[3;2~", false, {0, 0x53}},
    {"Shift-F1 CSI form", kEsc + "[1;2P", false, {0, 0x3B}},
    {"Shift-F1 SS3 form", kEsc + "O2P", false, {0, 0x3B}},
    {"Ctrl-F12", kEsc + "[24;5~", false, {0, 0x86}},
    {"rxvt Shift-PgUp", kEsc + "[5$", false, {0, 0x49}},
    {"Shift-Tab", kEsc + "[Z", false, {0, 0x0F}},
    {"unknown number", kEsc + "[99~", false, {0, 0xFF}},
    {"device attributes answer", kEsc + "[?1;2c", false, {0, 0xFF}},
    {"unknown SS3", kEsc + "Oz", false, {0, 0xFF}},
    {"unknown then a letter", kEsc + "[99~a", false, {0, 0xFF, 'a'}},
    {"overlong sequence", kEsc + "[" + std::string(30, '1') + "~s", false, {0, 0xFF, 's'}},
    {"Up then the letter A", kEsc + "[AA", false, {0, 0x48, 'A'}},
    {"lone ESC waits", kEsc, false, {}},
    {"lone ESC after the wait", kEsc, true, {0x1B}},
    {"ESC then a letter", kEsc + "a", false, {0x1B, 'a'}},
    {"ESC ESC Up", kEsc + kEsc + "[A", false, {0x1B, 0, 0x48}},
    {"CSI cut off by the wait", kEsc + "[", true, {0, 0xFF}},
    {"CSI parameters cut off by the wait", kEsc + "[1;5", true, {0, 0xFF}},
    {"CSI broken by a control byte", kEsc + "[1\r", false, {0, 0xFF, '\r'}},
    {"CSI broken by ESC", kEsc + "[" + kEsc + "[B", false, {0, 0xFF, 0, 0x50}},
};

TEST(KeyDecoderTest, DecodesEachSequenceAsItsKeys) {
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    KeyDecoderReset(&decoder);
    // The cast keeps bytes from 0x80 up positive where char is signed.
    for (char byte : c.bytes) KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte));
    // The timeout comes before the keys are read, since it is what turns a waiting ESC into a key.
    if (c.timeout_after) KeyDecoderTimeout(&decoder);
    EXPECT_EQ(Drain(&decoder), c.keys) << c.what;
  }
}

// Byte by byte, reading keys between the bytes as the console does: a
// sequence gives nothing until it is complete, then its whole key, and no
// part of it ever shows as a plain key.
TEST(KeyDecoderTest, SequenceSplitAcrossFeedsGivesOneKey) {
  for (const Case& c : kCases) {
    // Two entries are not enough to tell: ESC and a letter also give two, but they are two plain
    // keys, so the first must be 0 as well. Cases that need the timeout are left out because they
    // never complete by themselves.
    if (c.bytes.empty() || c.bytes[0] != '\x1b' || c.timeout_after || c.keys.size() != 2 ||
        c.keys[0] != 0) {
      continue;  // the cases of exactly one extended key
    }
    KeyDecoder decoder;
    KeyDecoderReset(&decoder);
    std::vector<uint8_t> keys;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      KeyDecoderFeed(&decoder, static_cast<uint8_t>(c.bytes[i]));
      std::vector<uint8_t> now = Drain(&decoder);
      if (i + 1 < c.bytes.size()) {
        EXPECT_TRUE(now.empty()) << c.what << " after byte " << i;
        // Having no key yet is not enough: the decoder must also report that it is waiting, or a
        // caller could not tell an unfinished sequence from no input.
        EXPECT_TRUE(KeyDecoderPending(&decoder)) << c.what << " after byte " << i;
      }
      keys.insert(keys.end(), now.begin(), now.end());
    }
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_FALSE(KeyDecoderPending(&decoder)) << c.what;
  }
}

// Only a lone ESC is given the short wait: once "[" or "O" has come, the
// final byte of the sequence is waited for far longer.
TEST(KeyDecoderTest, TheWaitForMoreIsLongOnceASequenceIsIntroduced) {
  struct WaitCase {
    std::string bytes;
    // 0 means that nothing is pending, as before any input and after a finished key.
    uint16_t wait_ms;
  };
  const WaitCase cases[] = {
      {"", 0},
      {"a", 0},
      {kEsc, kLoneEscapeWaitMs},
      {kEsc + "[", kSequenceWaitMs},
      {kEsc + "O", kSequenceWaitMs},
      {kEsc + "[1;5", kSequenceWaitMs},
      {kEsc + "[[", kSequenceWaitMs},
      {kEsc + "[A", 0},
      {kEsc + "a", 0},
  };
  for (const WaitCase& c : cases) {
    KeyDecoder decoder;
    KeyDecoderReset(&decoder);
    for (char byte : c.bytes) KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte));
    // Leaves out the first byte, mostly an ESC, so that a failure message does not send a live
    // sequence to the terminal. The test for empty is needed because substr(1) throws on an empty
    // string.
    EXPECT_EQ(KeyDecoderWaitMs(&decoder), c.wait_ms) << c.bytes.substr(c.bytes.empty() ? 0 : 1);
  }
  EXPECT_GT(kSequenceWaitMs, 5 * kLoneEscapeWaitMs);
}

TEST(KeyDecoderTest, TimeoutWithNothingPendingAddsNoKey) {
  KeyDecoder decoder;
  KeyDecoderReset(&decoder);
  KeyDecoderFeed(&decoder, 'x');
  KeyDecoderTimeout(&decoder);
  // The letter was complete when it arrived, so the timeout must neither repeat it nor add a
  // marker.
  EXPECT_EQ(Drain(&decoder), std::vector<uint8_t>{'x'});
}

// A full queue drops whole keys: a 0 is never left without its scan code.
TEST(KeyDecoderTest, FullQueueKeepsExtendedKeysWhole) {
  KeyDecoder decoder;
  KeyDecoderReset(&decoder);
  // The single letter makes the number of used places odd, so the queue comes to a point where one
  // place is free and a two-byte key does not fit.
  KeyDecoderFeed(&decoder, 'a');
  for (int i = 0; i < 40; ++i) {
    for (char byte : kEsc + "[A") KeyDecoderFeed(&decoder, static_cast<uint8_t>(byte));
  }
  // Of the 64 places, 1 + 31 * 2 = 63 are used. The 32nd Up needs two and is dropped whole, as are
  // those after it.
  EXPECT_EQ(KeyDecoderRoom(&decoder), 1);
  std::vector<uint8_t> keys = Drain(&decoder);
  ASSERT_EQ(keys.size(), 63u);
  EXPECT_EQ(keys[0], 'a');
  // Steps over whole pairs after the letter; with 63 entries the last pair is at 61 and 62, so i +
  // 1 stays in range.
  for (size_t i = 1; i < keys.size(); i += 2) {
    EXPECT_EQ(keys[i], 0);
    EXPECT_EQ(keys[i + 1], 0x48);
  }
  // Reading the keys frees all the places again, so the full capacity of 64 is back.
  EXPECT_EQ(KeyDecoderRoom(&decoder), 64);
}

}  // namespace
