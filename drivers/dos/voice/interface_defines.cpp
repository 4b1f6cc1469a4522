// Not linked anywhere: the build compiles this file to assembly text only,
// in which each constant below stands as a nasm line "%define name value",
// and keeps those lines as interface.inc (kor_nasm_defines), the
// include from which ct-voice.asm takes the driver's interface (the
// function numbers, answers, limits and walk budget of
// drivers/voice/voice_driver_interface.h) and the VOC block types and
// codecs of formats/voc.h.
#include <stdint.h>

#include "drivers/voice/voice_driver_interface.h"
#include "formats/voc.h"

#define KOR_EXPORT(name) KOR_EXPORT_AS(name, name)
#define KOR_EXPORT_AS(name, value) \
  asm volatile(".ascii \"%%define " #name " %c0\\n\"" : : "i"(static_cast<uint32_t>(value)))

namespace {

// Four bytes of the identification as the little-endian double word that
// holds them, for a "dd" in the image.
constexpr uint32_t IdWord(uint32_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(voice_driver::kId[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(voice_driver::kId[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(voice_driver::kId[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(voice_driver::kId[at + 3])) << 24;
}
static_assert(voice_driver::kIdBytes == 8, "the identification is two double words");

}  // namespace

void ExportVoiceInterface() {
  using namespace voice_driver;
  KOR_EXPORT(kVersion);
  KOR_EXPORT(kSetBaseIo);
  KOR_EXPORT(kSetIrq);
  KOR_EXPORT(kInit);
  KOR_EXPORT(kSpeaker);
  KOR_EXPORT(kSetStatusWord);
  KOR_EXPORT(kOutput);
  KOR_EXPORT(kRecord);
  KOR_EXPORT(kStop);
  KOR_EXPORT(kTerminate);
  KOR_EXPORT(kPause);
  KOR_EXPORT(kContinue);
  KOR_EXPORT(kBreakLoop);
  KOR_EXPORT(kFunctionCount);
  KOR_EXPORT(kStatusIdle);
  KOR_EXPORT(kStatusBusy);
  KOR_EXPORT(kInitReady);
  KOR_EXPORT(kInitFailed);
  KOR_EXPORT(kInitBadSetting);
  KOR_EXPORT(kAnswerDone);
  KOR_EXPORT(kAnswerNotNow);
  KOR_EXPORT(kAnswerUnknown);
  KOR_EXPORT(kDriverVersion);
  KOR_EXPORT(kIdOffset);
  KOR_EXPORT(kIdBytes);
  KOR_EXPORT(kDriverBlockBytes);
  KOR_EXPORT_AS(kIdFirstWord, IdWord(0));
  KOR_EXPORT_AS(kIdSecondWord, IdWord(4));
  KOR_EXPORT(kRepeatDepth);
  KOR_EXPORT(kHalfBytes);
  KOR_EXPORT(kWorkPerSecond);
  KOR_EXPORT(kBlockWork);
  KOR_EXPORT(kBeginWork);
  KOR_EXPORT(kCardIrqLines);
  KOR_EXPORT(kCardPortFirst);
  KOR_EXPORT(kCardPortLast);
  KOR_EXPORT(kCardPortStep);
  KOR_EXPORT(kVocBlockTerminator);
  KOR_EXPORT(kVocBlockSound);
  KOR_EXPORT(kVocBlockContinuation);
  KOR_EXPORT(kVocBlockSilence);
  KOR_EXPORT(kVocBlockMarker);
  KOR_EXPORT(kVocBlockText);
  KOR_EXPORT(kVocBlockRepeat);
  KOR_EXPORT(kVocBlockEndRepeat);
  KOR_EXPORT(kVocBlockExtended);
  KOR_EXPORT(kVocBlockNewFormat);
  KOR_EXPORT(kVocCodecPcm8);
  KOR_EXPORT(kVocCodecAdpcm4);
  KOR_EXPORT(kVocCodecAdpcm26);
  KOR_EXPORT(kVocCodecAdpcm2);
  KOR_EXPORT(kVocCodecPcm16);
  KOR_EXPORT(kVocCodecAlaw);
  KOR_EXPORT(kVocCodecMulaw);
}
