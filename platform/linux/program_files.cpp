// The place of a program's own files on Linux: lib/korvan-pager/ in the
// parent of the directory of the running executable, as the kernel names
// it (/proc/self/exe: every link resolved, so the parent taken from the
// text is the real one).
#include "platform/program_files.h"

#include <limits.h>
#include <unistd.h>

#include <string>

namespace {

constexpr char kProgramFilesFolder[] = "/lib/korvan-pager/";

}  // namespace

bool HostProgramFileDirectory(ShortText* directory) {
  TextClear(directory);
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable));
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof(executable))) return false;
  std::string path(executable, static_cast<size_t>(length));
  if (path[0] != '/') return false;
  path.erase(path.rfind('/'));  // the executable's directory ("" for the root)
  const size_t parent_end = path.rfind('/');
  path.erase(parent_end == std::string::npos ? 0 : parent_end);  // its parent; the root's is itself
  path += kProgramFilesFolder;
  if (path.size() > kShortTextCapacity) return false;
  TextAssign(directory, path.c_str());
  return true;
}
