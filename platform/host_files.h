// What a host knows of a file beyond what DOS tells, for the lines the
// sysop's tools print about the files they change: the name as the host's
// file system spells it, and the package (if any) the host's package
// manager installed it with, whose next upgrade may put it back.
#pragma once

#include "platform/short_text.h"

// name as the host stores it: on a POSIX host the path whose components
// match name's but for the case of a to z (a missing last component kept
// as given); on DOS, which keeps one case, name itself.
void HostShownName(const char* name, ShortText* shown);

// True, with the package's name, when the host's package manager lists
// name as a file of an installed package; false (and empty text) when no
// package does, the host has no package manager or it cannot be read.
bool HostPackageOwning(const char* name, ShortText* package);
