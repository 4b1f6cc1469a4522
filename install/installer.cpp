// INSTALL's steps: the command line, the folder and its missing levels,
// each file by its rule through INSTALL.$$$ and the read-back check, then
// the lines the sysop reads and the errorlevel.
#include "install/installer.h"

#include "core/outcome.h"
#include "install/install_folder.h"
#include "korvcfg/file_replace.h"
#include "korvcfg/tool_lines.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/path_syntax.h"
#include "platform/short_text.h"

const InstallFile kInstallFiles[] = {
    {"KORVPLAY.EXE", InstallRule::kReplace}, {"KORCPLAY.EXE", InstallRule::kReplace},
    {"CT-VOICE.DRV", InstallRule::kReplace}, {"KORFMDRV.COM", InstallRule::kReplace},
    {"KORVCONV.EXE", InstallRule::kReplace}, {"KORVCFG.EXE", InstallRule::kOptional},
    {"KORVAN.DOC", InstallRule::kReplace},   {"PAGE.VOC", InstallRule::kKeep},
    {"PAGE.CMF", InstallRule::kKeep},        {"PAGE.BAT", InstallRule::kKeep},
};
const uint16_t kInstallFileCount = sizeof(kInstallFiles) / sizeof(kInstallFiles[0]);

namespace {

constexpr char kTempBaseName[] = "INSTALL.$$$";
constexpr char kInstallProgramName[] = "INSTALL.EXE";
constexpr uint16_t kChunkBytes = 2048;
// The archive's plain files: no directory, volume label or hidden entry.
constexpr uint8_t kPlainFiles = kDosAttrReadOnly | kDosAttrArchive;

uint8_t CopyBuffer[kChunkBytes];
uint8_t CheckBuffer[kChunkBytes];
ShortText TempPath;
ShortText TargetPath;
// The temporary file while it is open (written, or read back), for the
// break action.
DosHandle OpenTemp = -1;

void InPath(ShortText* path, const char* folder, const char* name) {
  TextAssign(path, folder);
  if (path->length > 0 && path->bytes[path->length - 1] != kHostDirectorySeparator) {
    TextAppendChar(path, kHostDirectorySeparator);
  }
  TextAppend(path, name);
}

// A Ctrl-Break while a file is copied: the temporary file goes with it.
void DiscardTemp() {
  if (OpenTemp >= 0) DosCloseFile(OpenTemp);
  OpenTemp = -1;
  if (TempPath.length > 0) DosDeleteFile(TempPath.bytes);
}

// A write of nothing: where the console acts on a Ctrl-Break noted since.
void CheckBreak() {
  ConsoleWrite("", 0);
}

FileReport Report(FileOutcome outcome, uint16_t error = 0) {
  return FileReport{outcome, error, 0, 0};
}

// Reads count bytes or up to the end; false on a read error.
bool ReadUpTo(DosHandle handle, uint8_t* buffer, uint16_t count, uint16_t* got, uint16_t* error) {
  *error = DosReadFile(handle, buffer, count, got);
  return *error == kDosOk;
}

// The archive's file copied into TempPath, closed. report.outcome stays
// kInstalled when it went whole.
void CopyToTemp(const char* source, FileReport* report) {
  DosHandle in = -1;
  uint16_t error = DosOpenFile(source, kDosOpenReadDenyNone, &in);
  if (error != kDosOk) {
    *report = Report(FileOutcome::kReadFailed, error);
    return;
  }
  uint32_t size = 0;
  uint32_t start = 0;
  error = DosSeekFile(in, 0, kDosSeekEnd, &size);
  if (error == kDosOk) error = DosSeekFile(in, 0, kDosSeekStart, &start);
  if (error != kDosOk) {
    DosCloseFile(in);
    *report = Report(FileOutcome::kReadFailed, error);
    return;
  }
  report->size_bytes = size;
  error = DosCreateFile(TempPath.bytes, kDosAttrArchive, &OpenTemp);
  if (error != kDosOk) {
    DosCloseFile(in);
    OpenTemp = -1;
    report->outcome = FileOutcome::kTempFailed;
    report->error = error;
    return;
  }
  for (;;) {
    CheckBreak();
    uint16_t got = 0;
    if (!ReadUpTo(in, CopyBuffer, kChunkBytes, &got, &error)) {
      report->outcome = FileOutcome::kReadFailed;
      break;
    }
    if (got == 0) break;
    uint16_t written = 0;
    error = DosWriteFile(OpenTemp, CopyBuffer, got, &written);
    report->copied_bytes += written;
    if (error != kDosOk) {
      report->outcome = FileOutcome::kWriteFailed;
      break;
    }
    if (written != got) {
      report->outcome = FileOutcome::kDiskFull;
      break;
    }
  }
  DosCloseFile(in);
  const uint16_t close_error = DosCloseFile(OpenTemp);
  OpenTemp = -1;
  if (report->outcome == FileOutcome::kInstalled && close_error != kDosOk) {
    report->outcome = FileOutcome::kWriteFailed;
    error = close_error;
  }
  // A file that grew or shrank while it was copied is no archive member.
  if (report->outcome == FileOutcome::kInstalled && report->copied_bytes != size) {
    report->outcome = FileOutcome::kDiffers;
  }
  if (report->outcome != FileOutcome::kInstalled) report->error = error;
}

// TempPath read back and compared with the archive's file, byte for byte
// and to the same end.
bool TempMatches(const char* source) {
  DosHandle original = -1;
  DosHandle copy = -1;
  if (DosOpenFile(source, kDosOpenReadDenyNone, &original) != kDosOk) return false;
  if (DosOpenFile(TempPath.bytes, kDosOpenReadDenyNone, &copy) != kDosOk) {
    DosCloseFile(original);
    return false;
  }
  OpenTemp = copy;
  bool same = true;
  for (;;) {
    CheckBreak();
    uint16_t got_original = 0;
    uint16_t got_copy = 0;
    uint16_t error = kDosOk;
    if (!ReadUpTo(original, CopyBuffer, kChunkBytes, &got_original, &error) ||
        !ReadUpTo(copy, CheckBuffer, kChunkBytes, &got_copy, &error) || got_original != got_copy) {
      same = false;
      break;
    }
    if (got_original == 0) break;
    for (uint16_t i = 0; i < got_original; ++i) {
      if (CopyBuffer[i] != CheckBuffer[i]) same = false;
    }
    if (!same) break;
  }
  DosCloseFile(original);
  DosCloseFile(copy);
  OpenTemp = -1;
  return same;
}

}  // namespace

FileReport InstallOneFile(const InstallFile& file, const char* folder) {
  if (file.rule == InstallRule::kOptional && DosFindFirst(file.name, kPlainFiles) != kDosOk) {
    return Report(FileOutcome::kNotInArchive);
  }
  InPath(&TargetPath, folder, file.name);
  uint8_t attributes = 0;
  const bool there = DosGetFileAttributes(TargetPath.bytes, &attributes) == kDosOk;
  if (there && (attributes & kDosAttrDirectory) != 0) return Report(FileOutcome::kFolderInWay);
  if (there && file.rule == InstallRule::kKeep) return Report(FileOutcome::kKept);

  InPath(&TempPath, folder, kTempBaseName);
  uint8_t temp_attributes = 0;
  if (DosGetFileAttributes(TempPath.bytes, &temp_attributes) == kDosOk &&
      (temp_attributes & kDosAttrDirectory) != 0) {
    TextClear(&TempPath);
    return Report(FileOutcome::kTempInWay);
  }
  FileReport report = Report(FileOutcome::kInstalled);
  CopyToTemp(file.name, &report);
  if (report.outcome == FileOutcome::kInstalled && !TempMatches(file.name)) {
    report.outcome = FileOutcome::kDiffers;
  }
  if (report.outcome != FileOutcome::kInstalled) {
    if (report.outcome != FileOutcome::kTempFailed) DosDeleteFile(TempPath.bytes);
    TextClear(&TempPath);
    return report;
  }
  const ReplaceResult placed = PutFileInPlace(TempPath.bytes, TargetPath.bytes);
  switch (placed.step) {
    case ReplaceStep::kDone:
      break;
    case ReplaceStep::kRenameTemp:
      report.outcome = FileOutcome::kOldGone;
      break;
    case ReplaceStep::kRenameRefused:
      report.outcome = there ? FileOutcome::kNotReplaced : FileOutcome::kWriteFailed;
      break;
    default:  // the old file is as it was; INSTALL.$$$ is gone
      report.outcome = FileOutcome::kNotReplaced;
      break;
  }
  if (report.outcome == FileOutcome::kNotReplaced && (attributes & kDosAttrReadOnly) != 0) {
    report.outcome = FileOutcome::kReadOnly;
  }
  report.error = placed.error;
  TextClear(&TempPath);
  return report;
}

namespace {

constexpr uint16_t kScreenColumns = 79;

// first + middle + last on one line where they fit the screen; else first
// on a line of its own, middle (a path) indented below it, and last after
// the path or, where that is too long as well, on a line of its own.
void FitLine(const char* first, const char* middle, const char* last) {
  ShortText text;
  TextAssign(&text, first);
  TextAppend(&text, middle);
  TextAppend(&text, last);
  if (text.length <= kScreenColumns) {
    Line(text.bytes);
    return;
  }
  TextAssign(&text, first);
  while (text.length > 0 && text.bytes[text.length - 1] == ' ') {
    text.bytes[--text.length] = '\0';
  }
  Line(text.bytes);
  TextAssign(&text, "    ");
  TextAppend(&text, middle);
  const uint16_t path_length = text.length;
  TextAppend(&text, last);
  if (text.length <= kScreenColumns) {
    Line(text.bytes);
    return;
  }
  text.bytes[path_length] = '\0';
  Line(text.bytes);
  while (*last == ' ') ++last;
  Line(last);
}

void Usage() {
  PrintLine("Usage: INSTALL folder      for example: INSTALL C:\\KORVAN");
  PrintLine("Copies the page players into the folder (made if it is not there).");
  EndProgram(kInstallErrorlevelUsage);
}

[[noreturn]] void Refuse() {
  EndProgram(kInstallErrorlevelFailed);
}

// Every level of folder that is not there is made, top first.
void MakeFolder(const char* folder) {
  ShortText level;
  ShortText note;
  for (uint16_t n = 1;; ++n) {
    const uint16_t length = LevelLength(folder, n);
    if (length == 0) return;
    TextClear(&level);
    for (uint16_t i = 0; i < length; ++i) TextAppendChar(&level, folder[i]);
    uint8_t attributes = 0;
    if (DosGetFileAttributes(level.bytes, &attributes) == kDosOk) {
      if ((attributes & kDosAttrDirectory) != 0) continue;
      FitLine("INSTALL: ", level.bytes, " is a file, not a folder.");
      Refuse();
    }
    const uint16_t error = DosMakeDirectory(level.bytes);
    if (error != kDosOk) {
      TextAssign(&level, DosErrorText(error, &note));
      TextAppend(&level, ".");
      TextClear(&note);
      for (uint16_t i = 0; i < length; ++i) TextAppendChar(&note, folder[i]);
      FitLine("INSTALL: cannot make the folder ", note.bytes, level.bytes);
      Refuse();
    }
  }
}

// The line for a file that did not go in; false when it went in or stays
// the sysop's.
bool ReportFile(const char* name, const FileReport& report, bool* disk_full) {
  ShortText note;
  ShortText copied;
  ShortText size;
  switch (report.outcome) {
    case FileOutcome::kInstalled:
    case FileOutcome::kNotInArchive:
      return false;
    case FileOutcome::kKept:
      Line("Kept the ", name, " that was there; the archive's own stays in this folder.");
      return false;
    case FileOutcome::kFolderInWay:
      Line("INSTALL: ", name, " not installed: a folder of that name is in the way.");
      break;
    case FileOutcome::kReadFailed:
      Line("INSTALL: ", name, " not installed: it cannot be read here",
           DosErrorText(report.error, &note), ".");
      break;
    case FileOutcome::kTempFailed:
      Line("INSTALL: ", name, " not installed: INSTALL.$$$ cannot be made",
           DosErrorText(report.error, &note), ".");
      break;
    case FileOutcome::kTempInWay:
      Line("INSTALL: ", name, " not installed: a folder INSTALL.$$$ is in the way.");
      break;
    case FileOutcome::kDiskFull:
      TextAssign(&note, " (");
      TextAppend(&note, Number(report.copied_bytes, &copied));
      TextAppend(&note, " of ");
      TextAppend(&note, Number(report.size_bytes, &size));
      TextAppend(&note, " bytes).");
      Line("INSTALL: ", name, " not installed: the disk is full", note.bytes);
      *disk_full = true;
      break;
    case FileOutcome::kWriteFailed:
      Line("INSTALL: ", name, " not installed: writing it failed",
           DosErrorText(report.error, &note), ".");
      break;
    case FileOutcome::kDiffers:
      Line("INSTALL: ", name, " not installed: the copy read back differs.");
      break;
    case FileOutcome::kReadOnly:
      Line("INSTALL: ", name, " not replaced: the old one is read-only",
           DosErrorText(report.error, &note), ".");
      break;
    case FileOutcome::kNotReplaced:
      Line("INSTALL: ", name, " not replaced: the old one stays", DosErrorText(report.error, &note),
           ".");
      break;
    case FileOutcome::kOldGone:
      Line("INSTALL: ", name, " is now INSTALL.$$$: its rename failed",
           DosErrorText(report.error, &note), ".");
      break;
  }
  return true;
}

void ShowAutoexecLines(const char* folder) {
  FitLine("The Korvan page players are in ", folder, ".");
  PrintLine("");
  PrintLine("Add these lines to C:\\AUTOEXEC.BAT, before the line that starts the BBS:");
  PrintLine("");
  const char separator[2] = {kHostDirectorySeparator, '\0'};
  Line("    ", folder, separator, "KORFMDRV");
  Line("    SET PATH=%PATH%;", folder);
  PrintLine("");
  PrintLine("KORFMDRV stays resident for KORCPLAY (FM music); the PATH lets KORVPLAY");
  PrintLine("find CT-VOICE.DRV. Your BBS sets KOR and TASK (see KORVAN.DOC); a card");
  PrintLine("that is not at A220 I7 D1 needs its BLASTER line too.");
}

void RequireInThisFolder(const char* name) {
  if (DosFindFirst(name, kPlainFiles) == kDosOk) return;
  Line("INSTALL: ", name, " is not in this folder.");
  PrintLine("Run INSTALL in the folder the archive was unpacked into.");
  Refuse();
}

// The current folder holds the unpacked archive: INSTALL.EXE, which no
// installation holds (so an older one is never copied as this release),
// and every file that is not optional.
void CheckArchiveFolder() {
  RequireInThisFolder(kInstallProgramName);
  for (uint16_t n = 0; n < kInstallFileCount; ++n) {
    if (kInstallFiles[n].rule != InstallRule::kOptional) RequireInThisFolder(kInstallFiles[n].name);
  }
}

// Whether folder is the current folder by another name, a second drive
// letter for the same disk (SUBST, a network drive, an emulator's second
// mount): a file made there shows here. A stale INSTALL.$$$ here goes
// first; where it cannot, or the file cannot be made, the names decide.
bool IsCurrentFolderByAnotherName(const char* folder) {
  uint8_t attributes = 0;
  if (DosGetFileAttributes(kTempBaseName, &attributes) == kDosOk &&
      DosDeleteFile(kTempBaseName) != kDosOk) {
    return false;
  }
  InPath(&TempPath, folder, kTempBaseName);
  DosHandle made = -1;
  if (DosCreateFile(TempPath.bytes, kDosAttrArchive, &made) != kDosOk) {
    TextClear(&TempPath);
    return false;
  }
  DosCloseFile(made);
  const bool same = DosGetFileAttributes(kTempBaseName, &attributes) == kDosOk;
  DosDeleteFile(TempPath.bytes);
  TextClear(&TempPath);
  return same;
}

[[noreturn]] void RefuseCurrentFolder(const char* folder) {
  FitLine("INSTALL: ", folder, " is the current folder, where the archive was unpacked.");
  PrintLine("Name the folder the players are to live in, for example: INSTALL C:\\KORVAN");
  Refuse();
}

}  // namespace

void InstallMain() {
  ConsoleSetBreakAction(DiscardTemp);
  if (DosArgumentCount() != 1) Usage();
  CheckArchiveFolder();
  ShortText given;
  ShortText current;
  DosArgument(1, &given);
  DosGetCurrentDirectory(&current);
  char folder[kShortTextCapacity + 1];
  switch (JudgeInstallFolder(given.bytes, current.bytes, folder, sizeof folder)) {
    case FolderVerdict::kTaken:
      break;
    case FolderVerdict::kRoot:
      Line("INSTALL: ", folder, " is the root of a drive; the players want a folder of");
      PrintLine("their own, for example: INSTALL C:\\KORVAN");
      Refuse();
    case FolderVerdict::kCurrent:
      RefuseCurrentFolder(folder);
    case FolderVerdict::kNoPath:
      FitLine("INSTALL: ", given.bytes, " is not a folder DOS can make (too long a path?).");
      Refuse();
    case FolderVerdict::kBadName:
      FitLine("INSTALL: ", folder, " is not a DOS folder name.");
      PrintLine("Each level takes up to 8 characters, a dot and up to 3 more, none of");
      PrintLine("\" * + , / : ; < = > ? [ ] | or a blank, and is no device such as CON.");
      Refuse();
    case FolderVerdict::kTooLong:
      FitLine("INSTALL: ", folder, " is too long a folder:");
      Line("at most ", Number(kMaxInstallFolderLength, &given),
           " characters, for its PATH line to fit the screen.");
      Refuse();
  }
  MakeFolder(folder);
  if (IsCurrentFolderByAnotherName(folder)) RefuseCurrentFolder(folder);
  uint16_t failed = 0;
  bool disk_full = false;
  for (uint16_t n = 0; n < kInstallFileCount; ++n) {
    const FileReport report = InstallOneFile(kInstallFiles[n], folder);
    if (ReportFile(kInstallFiles[n].name, report, &disk_full)) ++failed;
    // The next file would go to INSTALL.$$$ and write over this one.
    if (report.outcome == FileOutcome::kOldGone) {
      Line("INSTALL stopped: rename INSTALL.$$$ to ", kInstallFiles[n].name,
           ", then run INSTALL again.");
      EndProgram(kInstallErrorlevelFailed);
    }
    // Every file goes in through INSTALL.$$$: none would get further.
    if (report.outcome == FileOutcome::kTempFailed || report.outcome == FileOutcome::kTempInWay) {
      PrintLine("INSTALL stopped: every file goes in as INSTALL.$$$ first.");
      EndProgram(kInstallErrorlevelFailed);
    }
  }
  if (failed > 0) {
    ShortText count;
    Line("INSTALL failed: ", Number(failed, &count),
         failed == 1 ? " file is not installed (see above)."
                     : " files are not installed (see above).");
    if (disk_full) PrintLine("Free some room on the disk and run INSTALL again.");
    EndProgram(kInstallErrorlevelFailed);
  }
  ShowAutoexecLines(folder);
  EndProgram(kInstallErrorlevelDone);
}
