// The process side of the Linux DOS stand-in that start-up needs.
#pragma once

// Keeps the command-line arguments (argv[1] on) for DosArgument.
void DosKeepArguments(int argc, char** argv);

// Opens /dev/null on each of standard input, output and error that the
// program was started without, as DOS always gives a program its standard
// handles. Until then the next descriptor opened (the wake-up pipe, a sound
// file) would land there and be taken for the keyboard or the screen.
void DosOpenStandardHandles();
