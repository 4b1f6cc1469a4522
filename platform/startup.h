// The start of a hosted program: keeps the command line, sizes conventional
// memory, takes over the process's signals and binds the hosted drivers.
// Called first thing in main; the console is started afterwards by the
// program itself.
#pragma once

void PlatformStart(int argc, char** argv);
