// The start of a program: keeps the command line, sizes conventional
// memory and takes over the process's signals. Called first thing in main;
// the console is started afterwards by the program itself. A hosted
// program's main then starts the one hosted sound driver it carries.
#pragma once

void PlatformStart(int argc, char** argv);

// The last step of a hosted program before its process ends, run by
// DosExit: the hosted sound driver finishes its output there, so what the
// device was given is still heard. One hook; nullptr for none.
void PlatformSetExitHook(void (*hook)());
