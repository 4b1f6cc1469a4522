/*
 * Finds the account named nobody and, when the effective user is root, gives a file tree to it or
 * runs a test body under it in a forked child. Without root the body runs in this process and the
 * tree is left as it is.
 */
#include "tests/support/unprivileged.h"

#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool UnprivilegedIds(uid_t* uid, gid_t* gid) {
  const passwd* user = getpwnam("nobody");
  if (user == nullptr) return false;
  *uid = user->pw_uid;
  *gid = user->pw_gid;
  return true;
}

uid_t OwnerUid = 0;
gid_t OwnerGid = 0;

int HandOver(const char* path, const struct stat*, int, FTW*) {
  return lchown(path, OwnerUid, OwnerGid) == 0 ? 0 : 1;
}

}  // namespace

bool RunningAsRoot() {
  return geteuid() == 0;
}

void HandTreeToUnprivilegedUser(const std::string& path) {
  if (!RunningAsRoot() || !UnprivilegedIds(&OwnerUid, &OwnerGid)) return;
  // FTW_PHYS reports symbolic links without following them and lchown changes the link itself, so
  // nothing a link points to outside the tree changes hands.
  nftw(path.c_str(), HandOver, 16, FTW_PHYS);
}

bool DropToUnprivilegedUser() {
  if (!RunningAsRoot()) return true;
  uid_t uid = 0;
  gid_t gid = 0;
  if (!UnprivilegedIds(&uid, &gid)) return false;
  // The order matters: setuid gives up root, after which setgroups and setgid would be refused.
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}

bool RunUnprivileged(const std::function<void()>& body) {
  if (!RunningAsRoot()) {
    body();
    return !::testing::Test::HasFailure();
  }
  // Text still buffered at the fork would be copied into the child and printed twice.
  fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!DropToUnprivilegedUser()) _exit(2);
    body();
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
