// The terminal key decoder. Sequences it knows, as terminals send them:
//   CSI  ESC [ <parameters> <final>   parameters digits, ";" and ":",
//        final 40h to 7Eh; ESC [ 1 ; 5 A carries a modifier (5 = Ctrl).
//        Letter finals name the key (A Up, B Down, C Right, D Left, H Home,
//        F End, E keypad 5, P to S F1 to F4, Z Shift-Tab); the final "~"
//        (or rxvt's "^", "@", "$") names it by the first parameter:
//        1 Home, 2 Ins, 3 Del, 4 End, 5 PgUp, 6 PgDn, 7 Home, 8 End,
//        11 to 15 F1 to F5, 17 to 21 F6 to F10, 23 F11, 24 F12.
//        The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
//   SS3  ESC O <final>, optionally ESC O <modifier digits> <final>:
//        A to D arrows, H Home, F End, E keypad 5, P to S F1 to F4.
// A control byte inside a sequence breaks it off: the part seen so far is
// one unknown key and the control byte is decoded on its own.
#include "platform/posix/key_decoder.h"

namespace {

enum : uint8_t {
  kKeyQueueSize = sizeof(KeyDecoder::keys),
  kPendingSize = sizeof(KeyDecoder::pending)
};

void PushKey(KeyDecoder* decoder, uint8_t key) {
  if (decoder->key_count >= kKeyQueueSize) return;
  decoder->keys[(decoder->key_head + decoder->key_count) % kKeyQueueSize] = key;
  ++decoder->key_count;
}

// An extended key goes in whole or not at all, so a 0 is always followed by
// its scan code.
void PushExtendedKey(KeyDecoder* decoder, uint8_t scan_code) {
  if (KeyDecoderRoom(decoder) < 2) return;
  PushKey(decoder, 0);
  PushKey(decoder, scan_code);
}

void ClearPending(KeyDecoder* decoder) {
  decoder->pending_count = 0;
  decoder->pending_overflow = false;
}

void AppendPending(KeyDecoder* decoder, uint8_t byte) {
  if (decoder->pending_count < kPendingSize) {
    decoder->pending[decoder->pending_count++] = byte;
  } else {
    decoder->pending_overflow = true;
  }
}

uint8_t KnownOrUnknown(uint8_t scan_code) {
  return scan_code != 0 ? scan_code : static_cast<uint8_t>(kUnknownKeyScanCode);
}

bool IsDigit(uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// The key named by the final byte of a letter-form sequence; 0 for none.
uint8_t LetterKeyScanCode(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'E':
      return kScanCenter;
    case 'F':
      return kScanEnd;
    case 'H':
      return kScanHome;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The key named by the number of a "~"-form sequence; 0 for none.
uint8_t TildeKeyScanCode(uint32_t number) {
  switch (number) {
    case 1:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 7:
      return kScanHome;
    case 8:
      return kScanEnd;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kScanF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kScanF1 + 5 + (number - 17));
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// The scan code of a complete CSI sequence: pending holds ESC, "[", the
// parameters; final_byte ends it.
uint8_t CsiScanCode(const KeyDecoder* decoder, uint8_t final_byte) {
  if (decoder->pending_overflow) return kUnknownKeyScanCode;
  const uint8_t* parameters = decoder->pending + 2;
  uint8_t parameter_count = static_cast<uint8_t>(decoder->pending_count - 2);
  if (parameter_count > 0 && parameters[0] == '[') {  // Linux console F1 to F5
    if (parameter_count == 1 && final_byte >= 'A' && final_byte <= 'E') {
      return static_cast<uint8_t>(kScanF1 + (final_byte - 'A'));
    }
    return kUnknownKeyScanCode;
  }
  uint32_t first_number = 0;
  bool first_done = false;
  for (uint8_t i = 0; i < parameter_count; ++i) {
    uint8_t byte = parameters[i];
    if (IsDigit(byte)) {
      if (!first_done && first_number < 1000) first_number = first_number * 10 + (byte - '0');
    } else if (byte == ';' || byte == ':') {
      first_done = true;
    } else {
      return kUnknownKeyScanCode;  // private markers, intermediates
    }
  }
  if (final_byte == '~' || final_byte == '^' || final_byte == '@' || final_byte == '$') {
    uint8_t scan_code = TildeKeyScanCode(first_number);
    return KnownOrUnknown(scan_code);
  }
  if (final_byte == 'Z') return kScanBackTab;
  uint8_t scan_code = LetterKeyScanCode(final_byte);
  return KnownOrUnknown(scan_code);
}

uint8_t Ss3ScanCode(const KeyDecoder* decoder, uint8_t final_byte) {
  if (decoder->pending_overflow) return kUnknownKeyScanCode;
  uint8_t scan_code = LetterKeyScanCode(final_byte);
  return KnownOrUnknown(scan_code);
}

void FeedFresh(KeyDecoder* decoder, uint8_t byte) {
  if (byte == kKeyEscape) {
    AppendPending(decoder, byte);
  } else if (byte == 0) {
    PushExtendedKey(decoder, kScanCtrlAt);
  } else {
    PushKey(decoder, byte);
  }
}

// A byte that cannot continue the sequence: what was seen is one unknown
// key, and the byte stands on its own.
void BreakOffSequence(KeyDecoder* decoder, uint8_t byte) {
  ClearPending(decoder);
  PushExtendedKey(decoder, kUnknownKeyScanCode);
  FeedFresh(decoder, byte);
}

void FeedCsi(KeyDecoder* decoder, uint8_t byte) {
  bool just_opened = decoder->pending_count == 2;
  if (just_opened && byte == '[') {  // Linux console function key prefix
    AppendPending(decoder, byte);
    return;
  }
  bool console_prefix = decoder->pending_count >= 3 && decoder->pending[2] == '[';
  bool rxvt_shift_final = byte == '$' && !console_prefix;
  if (byte >= 0x40 && byte <= 0x7E) {
    uint8_t scan_code = CsiScanCode(decoder, byte);
    ClearPending(decoder);
    PushExtendedKey(decoder, scan_code);
  } else if (rxvt_shift_final) {
    uint8_t scan_code = CsiScanCode(decoder, byte);
    ClearPending(decoder);
    PushExtendedKey(decoder, scan_code);
  } else if (byte >= 0x20 && byte <= 0x3F && !console_prefix) {
    AppendPending(decoder, byte);
  } else {
    BreakOffSequence(decoder, byte);
  }
}

void FeedSs3(KeyDecoder* decoder, uint8_t byte) {
  if (byte >= 0x40 && byte <= 0x7E) {
    uint8_t scan_code = Ss3ScanCode(decoder, byte);
    ClearPending(decoder);
    PushExtendedKey(decoder, scan_code);
  } else if (IsDigit(byte) || byte == ';') {
    AppendPending(decoder, byte);
  } else {
    BreakOffSequence(decoder, byte);
  }
}

}  // namespace

void KeyDecoderReset(KeyDecoder* decoder) {
  ClearPending(decoder);
  decoder->key_head = 0;
  decoder->key_count = 0;
}

void KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte) {
  if (decoder->pending_count == 0) {
    FeedFresh(decoder, byte);
  } else if (decoder->pending_count == 1) {  // ESC alone so far
    if (byte == '[' || byte == 'O') {
      AppendPending(decoder, byte);
    } else {
      ClearPending(decoder);
      PushKey(decoder, kKeyEscape);
      FeedFresh(decoder, byte);
    }
  } else if (decoder->pending[1] == '[') {
    FeedCsi(decoder, byte);
  } else {
    FeedSs3(decoder, byte);
  }
}

bool KeyDecoderPending(const KeyDecoder* decoder) {
  return decoder->pending_count != 0;
}

uint16_t KeyDecoderWaitMs(const KeyDecoder* decoder) {
  if (decoder->pending_count == 0) return 0;
  return decoder->pending_count == 1 ? kLoneEscapeWaitMs : kSequenceWaitMs;
}

void KeyDecoderTimeout(KeyDecoder* decoder) {
  if (decoder->pending_count == 0) return;
  bool lone_escape = decoder->pending_count == 1;
  ClearPending(decoder);
  if (lone_escape) {
    PushKey(decoder, kKeyEscape);
  } else {
    PushExtendedKey(decoder, kUnknownKeyScanCode);
  }
}

bool KeyDecoderHasKey(const KeyDecoder* decoder) {
  return decoder->key_count != 0;
}

uint8_t KeyDecoderNextKey(KeyDecoder* decoder) {
  if (decoder->key_count == 0) return 0;
  uint8_t key = decoder->keys[decoder->key_head];
  decoder->key_head = static_cast<uint8_t>((decoder->key_head + 1) % kKeyQueueSize);
  --decoder->key_count;
  return key;
}

uint8_t KeyDecoderRoom(const KeyDecoder* decoder) {
  return static_cast<uint8_t>(kKeyQueueSize - decoder->key_count);
}
