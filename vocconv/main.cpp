// korvconv: makes a sound a VOC page sound that korvplay plays whole.
// Everything but the messages lives in kor_vocconv.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "formats/voc.h"
#include "vocconv/command_line.h"
#include "vocconv/conversion.h"

namespace {

// Started with standard input, output or error closed, the converter would
// open its input or its temporary file there and write messages into it:
// each closed one is opened on /dev/null first.
void OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) close(opened);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vocconv;
  OpenClosedStandardStreams();
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.action == CommandLineAction::kHelp) {
    fputs(UsageText(), stdout);
    return 0;
  }
  if (parsed.action == CommandLineAction::kUsageError) {
    fprintf(stderr, "korvconv: %s\nTry 'korvconv --help'.\n", parsed.error.c_str());
    return 2;
  }
  const ConversionRequest& request = parsed.request;
  ConversionReport report;
  std::string error;
  bool show_progress = !request.quiet && isatty(STDERR_FILENO);
  if (!ConvertSound(request, show_progress, &report, &error)) {
    fprintf(stderr, "korvconv: %s\n", error.c_str());
    return 1;
  }
  if (!request.quiet) {
    printf("korvconv: %s: %.2f s, %u-bit %s at %u Hz, %llu block%s of at most %zu bytes\n",
           request.output_path.c_str(), static_cast<double>(report.frames) / report.plan.rate_hz,
           report.plan.bits, report.plan.channels == 1 ? "mono" : "stereo", report.plan.rate_hz,
           static_cast<unsigned long long>(report.blocks), report.blocks == 1 ? "" : "s",
           static_cast<size_t>(kLargestVocBlockBytes));
  }
  return 0;
}
