// The fake machine's names are shown as given; the files a test declares
// packaged belong to the package it names.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/host_files.h"

void HostShownName(const char* name, ShortText* shown) {
  TextAssign(shown, name);
}

bool HostPackageOwning(const char* name, ShortText* package) {
  TextClear(package);
  const auto owner = Fake().packaged_files.find(FakeNormalizePath(name));
  if (owner == Fake().packaged_files.end()) return false;
  TextAssign(package, owner->second.c_str());
  return true;
}

void FakeSetPackagedFile(const std::string& path, const std::string& package) {
  Fake().packaged_files[FakeNormalizePath(path)] = package;
}
