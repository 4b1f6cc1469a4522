/*
 * Builds the exact bytes of expected console output. The banners and error text are put together
 * from MarkedLine and PlainLine, so a change to the mark or line ending there reaches them all.
 */
#include "tests/support/console_lines.h"

std::string MarkedLine(const std::string& text) {
  // The space also ends the hex escape, which would otherwise take in hex digits after it.
  return "\xFE " + text + "\r\n";
}

std::string PlainLine(const std::string& text) {
  return text + "\r\n";
}

std::string FatalErrorLines(const std::string& text) {
  return MarkedLine("Critical Error : " + text) + MarkedLine("Exiting at Errorlevel 4");
}

namespace {
std::string PlayerBanner(const std::string& title) {
  return PlainLine("") + MarkedLine(title) +
         MarkedLine("Copyright (c) 2026 The Korvan BBS page player developers") +
         MarkedLine("Press A)bort, C)hat to User or S)top No More Pages");
}
}  // namespace

std::string VocPlayerBanner() {
  return PlayerBanner("Korvan Sound Blaster VOC Player V1.01");
}

std::string CmfPlayerBanner() {
  return PlayerBanner("Korvan Sound Blaster CMF Player V1.02");
}
