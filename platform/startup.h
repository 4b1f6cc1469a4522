// The start of a program: keeps the command line, sizes conventional
// memory and takes over the process's signals. Called first thing in main;
// the console is started afterwards by the program itself. A hosted
// program's main then starts the one hosted sound driver it carries.
#pragma once

void PlatformStart(int argc, char** argv);

// The last step of a program before its process ends, run by DosExit. A
// hosted program's sound driver finishes its output there, so what the
// device was given is still heard; under DOS the page player waits there
// for the loaded voice driver to unhook its interrupt before DOS frees the
// driver's block. One hook; nullptr for none.
void PlatformSetExitHook(void (*hook)());
