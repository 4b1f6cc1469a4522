// The process side of the Linux DOS stand-in that start-up needs.
#pragma once

// Keeps the command-line arguments (argv[1] on) for DosArgument.
void DosKeepArguments(int argc, char** argv);
