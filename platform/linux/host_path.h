// DOS names on a POSIX file system: a name the programs test or open is
// tried as given first, then component by component with an ASCII
// case-insensitive match, so /srv/bbs/config.kor answers for
// /SRV/BBS/CONFIG.KOR.
#pragma once

#include <string>

// The existing path that name stands for, or name itself when no such path
// exists (the caller then gets the system's own error for it).
std::string ResolveHostPath(const std::string& name);

// The same; *listing_error is the errno of a directory listing the match
// needed and could not make for want of descriptors or memory (EMFILE,
// ENFILE, ENOMEM), else 0. Such a failure says nothing about whether the
// name exists, so it must not be reported as a missing file.
std::string ResolveHostPath(const std::string& name, int* listing_error);
