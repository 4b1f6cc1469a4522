// The CMF loader. Of the header (formats/cmf.h) it needs four fields:
// InstrumentOffset, MusicOffset, TicksPerSecond and InstrumentCount. The
// "CTMF" tag and the version are not checked: the driver reads the
// instruments and the music, the loader only points it at them. It does
// make sure that everything it points at lies inside the file, so the
// driver is never sent to read past the bytes that were loaded.
#include "cmfplay/cmf_loader.h"

#include "cmfplay/fm_driver_binding.h"
#include "core/bbs_config.h"
#include "core/checked_file.h"
#include "core/dos_memory.h"
#include "core/outcome.h"
#include "platform/dos_services.h"
#include "platform/far_access.h"

FarAddress CmfImage = {0, 0};
uint16_t CmfImageBytes = 0;

namespace {

[[noreturn]] void RefuseLoading(const char* name) {
  PrintLine("Error Loading ", name);
  EndProgram(kErrorlevelNoAnswer);
}

[[noreturn]] void RefuseClockRate(const char* name) {
  PrintMarkedLine("Error playing ", name);
  EndProgram(kErrorlevelNoAnswer);
}

}  // namespace

FarAddress LoadCmfFile(const char* name) {
  DosHandle handle = 0;
  if (DosOpenFile(name, FileOpenMode, &handle) != kDosOk) RefuseLoading(name);

  uint32_t length_bytes = FileLengthOrStop(handle, kSiteCmfLength);
  if (length_bytes > kCmfLargestImageBytes) RefuseLoading(name);

  if (DosAlloc(&CmfImage, static_cast<uint16_t>(length_bytes)) != kDosOk) {
    PrintLine("Memory Allocation Error");
    EndProgram(kErrorlevelAbort);
  }
  // The file is judged by what actually arrived, so a file that shrank
  // since it was sized cannot send the driver past its end.
  CmfImageBytes =
      ReadSomeFarOrStop(handle, CmfImage, static_cast<uint16_t>(length_bytes), kSiteCmfRead);
  CloseOrStop(handle, kSiteCmfClose);
  // The music runs to the end of the file, not of the block: the padding
  // behind the file must never be read as more of it (a delta time cut by
  // the end of the file would otherwise become hours of silence).
  FarSetBlockDataLength(CmfImage, CmfImageBytes);
  // The header, judged in near memory; a shorter file leaves zeros behind it.
  uint8_t image[kCmfHeaderReadBytes] = {};
  const uint16_t header_bytes = kCmfHeaderReadBytes;
  FarCopyToNear(image, CmfImage, CmfImageBytes < header_bytes ? CmfImageBytes : header_bytes);

  CmfImageVerdict verdict = JudgeCmfImage(image, CmfImageBytes, fm_driver::kMaxInstruments);
  if (verdict == kCmfTooShort) RefuseLoading(name);
  if (verdict == kCmfNoClockDivisor) RefuseClockRate(name);
  FmSetClockRate(CmfTicksPerSecond(image));
  if (verdict == kCmfTooManyInstruments) RefuseTooManyInstruments();
  if (verdict == kCmfOutsideFile) RefuseLoading(name);
  FarAddress table = {CmfImage.segment, CmfInstrumentOffset(image)};
  FmSetInstruments(table, CmfInstrumentCount(image));
  return FarAddress{CmfImage.segment, CmfMusicOffset(image)};
}

void ResetCmfLoader() {
  CmfImage = FarAddress{0, 0};
  CmfImageBytes = 0;
}
