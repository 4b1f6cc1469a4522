// Where the host keeps the files a program brings along, beside the current
// directory and PATH that the program searches itself. On a POSIX host it
// is lib/korvan-pager/ in the parent of the directory that holds the
// program's executable, so /usr/bin/korvplay finds its driver image in
// /usr/lib/korvan-pager/, and so does a copy of the tree unpacked anywhere
// else. On DOS it is the folder of the program's own .EXE.
#pragma once

#include "platform/short_text.h"

// The directory in the host's syntax, ending with its directory separator;
// false (and empty text) when the host keeps none or it cannot be told.
bool HostProgramFileDirectory(ShortText* directory);
