// The voice page player: start-up (console, configuration, voice driver)
// and the main body. Never returns: every path ends the program.
#pragma once

[[noreturn]] void KorvplayMain();
