// Names as the Linux file system spells them, and the packages dpkg
// installed files with: its file lists, info/<package>.list (one path a
// line, <package>:<arch>.list for a multi-arch one) under its database,
// /var/lib/dpkg or the DPKG_ADMINDIR that dpkg itself also honours. A
// machine without dpkg has no such folder and no file belongs to a
// package there.
#include "platform/host_files.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/host_path.h"

namespace {

constexpr char kDpkgDatabase[] = "/var/lib/dpkg";
constexpr char kListSuffix[] = ".list";

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The resolved path; a last component that does not exist is kept as given
// behind its resolved folder.
std::string ShownPath(std::string name) {
  std::string trailing;
  while (name.size() > 1 && name.back() == '/') {
    name.pop_back();
    trailing = "/";
  }
  const std::string resolved = ResolveHostPath(name);
  if (Exists(resolved)) return resolved + trailing;
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return name + trailing;
  return ShownPath(name.substr(0, slash + 1)) + name.substr(slash + 1) + trailing;
}

std::string PackageOfList(std::string file_name) {
  file_name.erase(file_name.size() - (sizeof(kListSuffix) - 1));
  const size_t colon = file_name.find(':');
  if (colon != std::string::npos) file_name.erase(colon);
  return file_name;
}

// Whether a file list names one of paths on a line of its own. Only a
// regular file is read: a FIFO among the lists would hold the tool up for
// good, a device such as /dev/zero would never end a line.
bool ListHolds(const std::string& list, const std::vector<std::string>& paths) {
  struct stat status;
  if (stat(list.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    for (const std::string& path : paths) {
      if (line == path) return true;
    }
  }
  return false;
}

}  // namespace

void HostShownName(const char* name, ShortText* shown) {
  TextAssign(shown, ShownPath(name).c_str());
}

bool HostPackageOwning(const char* name, ShortText* package) {
  TextClear(package);
  std::vector<std::string> paths = {ShownPath(name)};
  char canonical[PATH_MAX];
  if (realpath(paths[0].c_str(), canonical) != nullptr && paths[0] != canonical) {
    paths.push_back(canonical);
  }
  const char* database = getenv("DPKG_ADMINDIR");
  const std::string info =
      std::string(database != nullptr && *database != '\0' ? database : kDpkgDatabase) + "/info";
  DIR* listing = opendir(info.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    const std::string file_name = entry->d_name;
    const size_t suffix = sizeof(kListSuffix) - 1;
    if (file_name.size() <= suffix ||
        file_name.compare(file_name.size() - suffix, suffix, kListSuffix) != 0) {
      continue;
    }
    if (ListHolds(info + "/" + file_name, paths)) {
      TextAssign(package, PackageOfList(file_name).c_str());
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}
