// The FM music page player: start-up (console, configuration) and the main
// body. Never returns: every path ends the program.
#pragma once

[[noreturn]] void KorcplayMain();
