// Console lines as the players write them, for the tests that compare
// output: a marked line (the byte 0xFE, a space, the text, CR LF; on a
// UTF-8 terminal the platform shows 0xFE as U+25A0), a plain line, the two
// lines of a critical error, and each player's banner.
#pragma once

#include <string>

std::string MarkedLine(const std::string& text);
std::string PlainLine(const std::string& text);
// The two marked lines of a critical error of the voice player.
std::string FatalErrorLines(const std::string& text);
// The empty line and three marked lines each player starts with.
std::string VocPlayerBanner();
std::string CmfPlayerBanner();
