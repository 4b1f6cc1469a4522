/*
 * Finds the on-disk spelling of a path whose letters may differ in ASCII case. A name that exists
 * as given is returned at once; otherwise the path is rebuilt from the left, and a directory is
 * listed only for a component whose exact spelling is absent. The first component without a match
 * gives back the original name whole, not a half-corrected path.
 */
#include "platform/linux/host_path.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

namespace {

bool EntryExists(const std::string& path) {
  struct stat status;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameIgnoringAsciiCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  // Both must end together, or a prefix would match: "config.kor" against "CONFIG" stops at i = 6
  // with a[6] still '.'.
  return a[i] == '\0' && i == b.size();
}

// The entry of directory that matches component but for the case of a to
// z. When several do, the smallest name wins, so the answer never depends
// on the order the directory happens to list them in.
bool FindEntryIgnoringCase(const std::string& directory, const std::string& component,
                           std::string* entry, int* listing_error) {
  // The path built so far is empty at the first component of a relative name.
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) *listing_error = errno;
    return false;
  }
  bool found = false;
  while (dirent* item = readdir(listing)) {
    if (!SameIgnoringAsciiCase(item->d_name, component)) continue;
    if (!found || *entry > item->d_name) *entry = item->d_name;
    found = true;
  }
  closedir(listing);
  return found;
}

}  // namespace

std::string ResolveHostPath(const std::string& name) {
  int listing_error = 0;
  return ResolveHostPath(name, &listing_error);
}

std::string ResolveHostPath(const std::string& name, int* listing_error) {
  *listing_error = 0;
  if (name.empty() || EntryExists(name)) return name;
  std::string resolved = name[0] == '/' ? "/" : "";
  size_t position = 0;
  while (position < name.size()) {
    size_t slash = name.find('/', position);
    bool last = slash == std::string::npos;
    std::string component = name.substr(position, last ? std::string::npos : slash - position);
    position = last ? name.size() : slash + 1;
    if (component.empty()) continue;  // "//" and the leading "/"
    std::string candidate = resolved + component;
    if (component != "." && component != ".." && !EntryExists(candidate)) {
      std::string entry;
      if (!FindEntryIgnoringCase(resolved, component, &entry, listing_error)) return name;
      candidate = resolved + entry;
    }
    resolved = candidate;
    // A slash follows each component but an unterminated last one, so "DATA//X/" can become
    // "data/x/".
    if (!last) resolved += '/';
  }
  return resolved;
}
