// korvconv's parts of the page core's conversion; see conversion.h.
#include "vocconv/conversion.h"

#include <stdio.h>

#include "vocconv/output_file.h"
#include "vocconv/page/page_conversion.h"
#include "vocconv/page/page_lines.h"
#include "vocconv/progress.h"
#include "vocconv/rate_converter.h"
#include "vocconv/sound_input.h"

namespace vocconv {
namespace {

FILE* MessageStream = stderr;

void WriteToMessageStream(const char* text, uint16_t count) {
  fwrite(text, 1, count, MessageStream);
}

// One conversion at a time, so one record: the request, what its parts
// hold, and the message of a failure in the host's words, of any length.
struct HostConversion {
  const ConversionRequest* request = nullptr;
  bool show_progress = false;
  std::unique_ptr<SoundInput> input;
  std::unique_ptr<PendingOutput> output;
  std::unique_ptr<RateConverter> converter;
  std::unique_ptr<ProgressLine> progress;
  uint32_t page_rate_hz = 0;
  std::string warning;
  std::string error;
};

HostConversion Host;

bool CheckHostOutput(const PageRequest&, ShortText*) {
  const ConversionRequest& request = *Host.request;
  return CheckOutputTarget(request.input_path, request.output_path, request.force, &Host.error);
}

bool OpenHostInput(const PageRequest&, ShortText*) {
  const ConversionRequest& request = *Host.request;
  Host.input = OpenSoundInput(request.input_path, &Host.error);
  if (Host.input == nullptr) return false;
  // Said before the work starts: a repeat bomb takes long to write.
  Host.warning = Host.input->Warning();
  if (!request.quiet && !Host.warning.empty()) {
    PrintMessage(stderr, request.input_path + ": " + Host.warning);
  }
  return true;
}

// A host input's pieces hold at most 8,192 frames, so each fits the core's.
PageRead ReadHostPiece(PcmPiece* piece, ShortText*) {
  SoundPiece read;
  const ReadResult result = Host.input->ReadPiece(&read, &Host.error);
  if (result == ReadResult::kFailed) return kPageReadFailed;
  if (result == ReadResult::kEnd) return kPageReadEnd;
  piece->rate_hz = read.format.rate_hz;
  piece->channels = static_cast<uint16_t>(read.format.channels);
  piece->samples = read.samples;
  piece->frames = static_cast<uint16_t>(read.frames);
  return kPageReadPiece;
}

void CloseHostInput() {
  Host.input.reset();
}

bool CreateHostOutput(const PageRequest&, ShortText*) {
  // Checked again now that the input is open: a name under /proc/self/fd
  // that meant nothing before may now be the input's own descriptor.
  if (!CheckHostOutput(PageRequest{}, nullptr)) return false;
  Host.output = std::make_unique<PendingOutput>();
  if (!Host.output->Create(Host.request->output_path, &Host.error)) return false;
  Host.progress = std::make_unique<ProgressLine>(Host.show_progress, Host.request->input_path);
  if (Host.input->KnownDurationSeconds() > kLongPageSeconds) {
    Host.progress->SetNote("a page of " + PageLengthText(Host.input->KnownDurationSeconds()));
  }
  return true;
}

bool AppendToHostOutput(const uint8_t* bytes, uint16_t count) {
  return Host.output->Write(bytes, count, &Host.error);
}

bool WriteBackInHostOutput(uint32_t position, const uint8_t* bytes, uint16_t count) {
  return Host.output->WriteAt(position, bytes, count, &Host.error);
}

// The output's parts have said what stopped them in Host.error.
void SayNothingMore(const PageRequest&, ShortText*) {}

bool CommitHostOutput(const PageRequest&, ShortText*) {
  Host.progress->Finish();
  return Host.output->Commit(&Host.error);
}

void DiscardHostOutput() {
  Host.progress.reset();
  Host.output.reset();  // abandons what was not committed
}

void StartHostResampler(uint32_t output_rate_hz, uint16_t output_channels,
                        ResampledFrameSink sink) {
  Host.page_rate_hz = output_rate_hz;
  // The converter's frames, in pieces the page writer takes.
  Host.converter = std::make_unique<RateConverter>(
      SoundFormat{output_rate_hz, output_channels},
      [sink, output_channels](const int16_t* samples, size_t frames) {
        while (frames > 0) {
          const uint16_t piece = frames > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(frames);
          if (!sink(samples, piece)) return false;
          samples += static_cast<size_t>(piece) * output_channels;
          frames -= piece;
        }
        return true;
      });
}

// A converter's own failure in its words; one where the writer refused
// has been said.
bool Converted(bool converted, const std::string& convert_error) {
  if (!converted && !convert_error.empty() && Host.error.empty()) {
    Host.error = "cannot convert " + Host.request->input_path + ": " + convert_error;
  }
  return converted;
}

bool PushToHostResampler(const PcmPiece& piece) {
  SoundPiece sound;
  sound.format = SoundFormat{piece.rate_hz, piece.channels};
  sound.samples = piece.samples;
  sound.frames = piece.frames;
  std::string convert_error;
  return Converted(Host.converter->Convert(sound, &convert_error), convert_error);
}

bool FinishHostResampler() {
  std::string convert_error;
  return Converted(Host.converter->Finish(&convert_error), convert_error);
}

void SayInHostWords(ShortText*, const char* before, const char* name, const char* after) {
  Host.error = std::string(before) + name + after;
}

// A Linux file position counts past 2 GB: a page stops short of 4 GiB.
const PageParts kHostParts = {CheckHostOutput,
                              OpenHostInput,
                              ReadHostPiece,
                              CloseHostInput,
                              CreateHostOutput,
                              {AppendToHostOutput, WriteBackInHostOutput},
                              SayNothingMore,
                              CommitHostOutput,
                              DiscardHostOutput,
                              StartHostResampler,
                              PushToHostResampler,
                              FinishHostResampler,
                              SayInHostWords,
                              0xFFFFFFFFu - kPageBlockLimitBytes + 1,
                              "4 GiB"};

void Note(const char* line) {
  ShortText message;
  TextAssign(&message, "note: ");
  TextAppend(&message, line);
  PrintMessage(stderr, message.bytes);
}

void ShowProgress() {
  double seconds = Host.input->KnownDurationSeconds();
  if (seconds == 0) seconds = static_cast<double>(PageWriterState.frames) / Host.page_rate_hz;
  Host.progress->Update(Host.input->FractionRead(), seconds);
}

}  // namespace

void PrintMessage(FILE* stream, const std::string& message) {
  MessageStream = stream;
  PageWriteMessage("korvconv", message.c_str(), "\n", WriteToMessageStream);
}

bool ConvertSound(const ConversionRequest& request, bool show_progress, ConversionReport* report,
                  std::string* error) {
  Host = HostConversion{};
  Host.request = &request;
  Host.show_progress = show_progress;
  const PageRequest page_request = {request.input_path.c_str(),
                                    request.output_path.c_str(),
                                    request.rate_hz,
                                    request.bits,
                                    request.channels,
                                    request.force,
                                    request.quiet};
  const PageHooks hooks = {Note, ShowProgress};
  PageReport page_report;
  ShortText message;
  const bool converted = RunPageConversion(kHostParts, page_request, hooks, &page_report, &message);
  report->warning = Host.warning;
  Host.converter.reset();
  DiscardHostOutput();
  Host.input.reset();
  if (!converted) {
    *error = Host.error.empty() ? std::string(message.bytes) : Host.error;
    return false;
  }
  report->plan = page_report.plan;
  report->frames = page_report.frames;
  report->blocks = page_report.blocks;
  report->bytes = PageWriterState.position;
  return true;
}

}  // namespace vocconv
