// korvconv: makes a sound a VOC page sound that korvplay plays whole.
// The command line and the page's lines are the page core's, the
// conversion kor_vocconv's.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "vocconv/conversion.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_lines.h"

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
  PageRequest parsed;
  ShortText message;
  const PageCommand command =
      ParsePageCommandLine(argc - 1, argv + 1, &parsed, &message, kPageDashOptionsOnly);
  if (command == kPageCommandHelp) {
    fputs("Usage: korvconv", stdout);
    for (int n = 0; kPageUsageLines[n] != nullptr; ++n) printf("%s\n", kPageUsageLines[n]);
    return 0;
  }
  if (command == kPageCommandUsageError) {
    PrintMessage(stderr, message.bytes);
    fputs("Try 'korvconv --help'.\n", stderr);
    return 2;
  }
  ConversionRequest request;
  request.input_path = parsed.input_name;
  request.output_path = parsed.output_name;
  request.rate_hz = parsed.rate_hz;
  request.bits = parsed.bits;
  request.channels = parsed.channels;
  request.force = parsed.force;
  request.quiet = parsed.quiet;
  ConversionReport report;
  std::string error;
  bool show_progress = !request.quiet && isatty(STDERR_FILENO);
  if (!ConvertSound(request, show_progress, &report, &error)) {
    PrintMessage(stderr, error);
    return 1;
  }
  if (!request.quiet) {
    PageReport summary = {};
    summary.plan = report.plan;
    summary.frames = static_cast<uint32_t>(report.frames);
    summary.blocks = static_cast<uint32_t>(report.blocks);
    ShortText line;
    PageSummary("", summary, &line);
    PrintMessage(stdout, request.output_path + line.bytes);
  }
  return 0;
}
