// Running as an ordinary user, so that file permissions refuse what they
// refuse one: the permission cases need it when the tests run as root (as
// CI does), where a file of mode 000 is still readable. The user is the
// system's "nobody".
#pragma once

#include <functional>
#include <string>

bool RunningAsRoot();
// Under root, gives the tree at path to the unprivileged user, so a run as
// that user may read, write and change it; elsewhere nothing.
void HandTreeToUnprivilegedUser(const std::string& path);
// Under root, drops this process to the unprivileged user for good (false
// when that failed); elsewhere true at once.
bool DropToUnprivilegedUser();
// Runs body as the unprivileged user: under root in a child process that
// drops to it, elsewhere right here. False when body failed a test
// assertion (or the child could not drop or ended otherwise).
bool RunUnprivileged(const std::function<void()>& body);
