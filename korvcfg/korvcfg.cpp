// The tool's three jobs over the survey (config_survey.h) and the safe
// replace (file_replace.h): the lines the sysop reads and the errorlevel.
#include "korvcfg/korvcfg.h"

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "core/outcome.h"
#include "korvcfg/config_survey.h"
#include "korvcfg/file_replace.h"
#include "korvcfg/tool_command.h"
#include "korvcfg/tool_lines.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/host_files.h"
#include "platform/short_text.h"

namespace {

// The most arguments KorvcfgMain accepts, -N included; it sizes Arguments and the words array
// there, so the count is tested before either is filled.
enum : int { kMaxArguments = 8 };

ShortText Arguments[kMaxArguments];
char TempName[kShortTextCapacity + 1];
// A whole CONFIG record, as CREATE writes a new one.
uint8_t ConfigRecord[kConfigRecordBytes];

// A file's name as the host spells it (on DOS as it is), for a line; two
// slots, for a line that names two files.
ShortText ShownNames[2];

// The answer points into a static slot and holds only until the next call with the same slot. A
// line that names two files must therefore give one of them slot 1, or both pieces would show the
// same name.
const char* Shown(const char* name, int slot = 0) {
  HostShownName(name, &ShownNames[slot]);
  return ShownNames[slot].bytes;
}

void PrintFormat() {
  PrintLine("Format : KORVCFG [SHOW | TIME <seconds> | CREATE [seconds]] [-N<node>]");
}

void PrintHelp() {
  PrintFormat();
  PrintLine("  SHOW            what KORVPLAY and KORCPLAY read (the default)");
  PrintLine("  TIME <seconds>  sets the page time, 0 (no limit) to 255, in that CONFIG file");
  // The 30 here is plain text; the value is kCreatedPageLengthSeconds in tool_command.h, and the
  // two must change together.
  PrintLine("  CREATE [secs]   makes CONFIG.KOR (page time 30 unless given) and");
  PrintLine("                  CONSTANT.KOR in the system path where none exist");
  PrintLine("  -N<node>        the node, as the BBS passes it to the players (else TASK)");
}

// --- SHOW ---------------------------------------------------------------------

void PrintSystemPath() {
  ShortText kor;
  DosGetEnvironment("KOR", &kor);
  // An empty KOR is reported like one that is not set.
  if (kor.length > 0) {
    Line("System path  : ", Shown(SystemPath.bytes), "  (KOR=", kor.bytes, ")");
    return;
  }
  Line("System path  : ", Shown(SystemPath.bytes), "  (KOR not set: the current directory)");
}

void PrintNode() {
  ShortText number;
  ShortText source;
  Number(NodeNumber, &number);
  // The survey has already decided which source won; the switch or the variable is read again only
  // to show the text beside the number that came from it.
  if (ConfigSurvey.node_source == NodeSource::kSwitch) {
    FindSwitchValue("-N", &source);
    Line("Node         : ", number.bytes, "  (-N", source.bytes, ")");
  } else if (ConfigSurvey.node_source == NodeSource::kTask) {
    DosGetEnvironment("TASK", &source);
    Line("Node         : ", number.bytes, "  (TASK=", source.bytes, ")");
  } else {
    Line("Node         : ", number.bytes, "  (neither TASK nor -N)");
  }
}

// The detail grows piece by piece: a CONFIG file of 100 bytes gives ", 100 bytes, short of its
// 6144". A file longer than its record counts as whole and shows only its size.
void PrintFile(const char* label, const ShortText& name, bool found, uint16_t open_error,
               uint32_t bytes, uint16_t record_bytes) {
  ShortText detail;
  ShortText number;
  if (!found) {
    Line(label, Shown(name.bytes), ", not found");
    return;
  }
  if (open_error != kDosOk) {
    Line(label, Shown(name.bytes), ", cannot be read", DosErrorText(open_error, &detail));
    return;
  }
  TextAssign(&detail, ", ");
  // number is used twice in this function, so its text must be in detail before the second Number
  // call overwrites it.
  TextAppend(&detail, Number(bytes, &number));
  TextAppend(&detail, " bytes");
  if (bytes < record_bytes) {
    TextAppend(&detail, ", short of its ");
    TextAppend(&detail, Number(record_bytes, &number));
  }
  Line(label, Shown(name.bytes), detail.bytes);
}

void PrintPageLength(uint8_t seconds) {
  ShortText number;
  if (seconds == 0) {
    PrintLine("Page time    : 0 (no limit: a page lasts until the sound ends or a key)");
    return;
  }
  Line("Page time    : ", Number(seconds, &number), " seconds");
}

void PrintVerdict() {
  const ConfigSurveyRecord& survey = ConfigSurvey;
  ShortText detail;
  switch (survey.verdict) {
    case PlayerStart::kStarts:
      PrintLine("Players      : start with these settings");
      return;
    case PlayerStart::kSystemPathInvalid:
      PrintLine("Players      : stop with \"System Path Invalid.\" (errorlevel 1)");
      PrintLine("Set KOR to the BBS's directory, the one with CONFIG.KOR.");
      return;
    case PlayerStart::kConfigNotFound:
      PrintLine("Players      : stop with \"CONFIG.KOR not found\" (errorlevel 1)");
      PrintLine("KORVCFG CREATE makes the missing files.");
      return;
    case PlayerStart::kConstantNotFound:
      PrintLine("Players      : stop with \"CONSTANT.KOR not found\" (errorlevel 1)");
      PrintLine("KORVCFG CREATE makes the missing files.");
      return;
    case PlayerStart::kConstantShort:
    case PlayerStart::kConfigShort:
      PrintLine("Players      : stop with \"Runtime error 100\" (a file short of its record)");
      return;
    // Left for this case are the failed search and the two files that cannot be opened;
    // PlayerStartError picks the DOS error that belongs to the verdict.
    default:
      Line("Players      : stop with a runtime error",
           DosErrorText(PlayerStartError(survey), &detail));
      return;
  }
}

// Prints the facts in the order path, node, CONFIG, CONSTANT, then the verdict. Without a usable
// system path only that one line and the verdict appear. The errorlevel is 0 only when the players
// would start, so a batch file can test it.
[[noreturn]] void ShowJob() {
  const ConfigSurveyRecord& survey = ConfigSurvey;
  const ConfigFacts& facts = survey.facts;
  if (!facts.system_path_usable) {
    PrintLine("System path  : too long for a DOS path (KOR)");
  } else {
    PrintSystemPath();
    PrintNode();
    PrintFile("CONFIG file  : ", survey.config_name, facts.config_found, facts.config_open_error,
              facts.config_bytes, kConfigRecordBytes);
    // page_length_seconds means something only when a whole record was read, so the line is left
    // out for a missing, unreadable or short file.
    if (facts.config_found && facts.config_open_error == kDosOk &&
        facts.config_bytes >= kConfigRecordBytes) {
      PrintPageLength(survey.page_length_seconds);
    }
    PrintFile("CONSTANT.KOR : ", survey.constant_name, facts.constant_found,
              facts.constant_open_error, facts.constant_bytes, kConstantRecordBytes);
  }
  PrintVerdict();
  EndProgram(survey.verdict == PlayerStart::kStarts ? kToolErrorlevelDone : kToolErrorlevelRefused);
}

// --- Writing --------------------------------------------------------------------

// The line for a failed replace of name; false when it failed.
bool ReportReplace(const ReplaceResult& result, const char* name) {
  ShortText error;
  if (result.step == ReplaceStep::kDone) return true;
  // ReplaceResult carries only the step and the error, so the name is formed again by the same
  // rule the writer used: for C:\KOR\CONFIG.KOR under DOS it is C:\KOR\KORVCFG.$$$.
  TempNameFor(name, TempName, sizeof(TempName));
  DosErrorText(result.error, &error);
  switch (result.step) {
    case ReplaceStep::kReadOld:
      Line("Cannot read ", Shown(name), error.bytes, ": left unchanged");
      break;
    case ReplaceStep::kCreateTemp:
      Line("Cannot make ", Shown(TempName), error.bytes, ": nothing changed");
      break;
    case ReplaceStep::kWriteTemp:
      // A short write comes back without a DOS error, so a "(DOS error 0)" here would tell the
      // sysop nothing.
      if (result.error == 0) {
        Line("Disk full writing ", Shown(TempName), ": nothing changed");
      } else {
        Line("Cannot write ", Shown(TempName), error.bytes, ": nothing changed");
      }
      break;
    case ReplaceStep::kCloseTemp:
      Line("Cannot close ", Shown(TempName), error.bytes, ": nothing changed");
      break;
    case ReplaceStep::kRenameRefused:
    case ReplaceStep::kDeleteOld:
      Line("Cannot replace ", Shown(name), error.bytes, ": left unchanged");
      break;
    // The one failure after the old file was deleted. The temporary file is then the only copy of
    // the contents, so the sysop is told its name and what to rename it to.
    case ReplaceStep::kRenameTemp:
      Line("Cannot rename ", Shown(TempName), error.bytes, "");
      Line("The new contents are in ", Shown(TempName, 1), ": rename it to ", Shown(name));
      break;
    case ReplaceStep::kDone:
      break;
  }
  return false;
}

// A file the host's package manager installed goes back at its package's
// next upgrade, and the package's check reports it changed: the sysop is
// told before the change, which is still made.
void WarnIfPackaged(const char* name) {
  ShortText package;
  if (!HostPackageOwning(name, &package)) return;
  Line("Warning: ", Shown(name), " belongs to the package ", package.bytes, ";");
  Line("an upgrade may put it back. Copy the BBS folder to one of your own.");
}

// Prints one line and ends with errorlevel 1. Code after a call can rely on the refused condition
// being false, as the jobs below do.
[[noreturn]] void Refuse(const char* first, const char* second = nullptr,
                         const char* third = nullptr) {
  Line(first, second, third);
  EndProgram(kToolErrorlevelRefused);
}

// Every refusal comes before the first write, and the order matters: each test makes the facts
// used by the next one meaningful. The old page time, for instance, is compared only once the file
// is known to be found, opened and whole.
[[noreturn]] void SetTimeJob(uint8_t seconds) {
  const ConfigSurveyRecord& survey = ConfigSurvey;
  const ConfigFacts& facts = survey.facts;
  const char* name = survey.config_name.bytes;
  ShortText detail;
  ShortText number;
  if (!facts.system_path_usable) Refuse("System path too long for a DOS path (KOR)");
  if (!facts.config_found) {
    // With no CONFIG file found, this verdict means that the search for CONFIG itself failed,
    // which does not show that the file is absent; advising CREATE would be wrong then.
    if (survey.verdict == PlayerStart::kSearchFailed) {
      Refuse("Cannot search for ", Shown(name), DosErrorText(facts.config_search_error, &detail));
    }
    Line("No CONFIG file to change: ", Shown(name), " not found");
    Refuse("KORVCFG CREATE makes CONFIG.KOR.");
  }
  if (facts.config_open_error != kDosOk) {
    Refuse("Cannot read ", Shown(name), DosErrorText(facts.config_open_error, &detail));
  }
  // RewriteFileByte requires the offset to lie inside the file. In a file too short for it, the
  // copy would take the old file's place with no byte changed and still report success.
  if (facts.config_bytes < kConfigRecordBytes) {
    TextAssign(&detail, " is ");
    TextAppend(&detail, Number(facts.config_bytes, &number));
    TextAppend(&detail, " bytes, not a whole 6144-byte record: left unchanged");
    Refuse(Shown(name), detail.bytes);
  }
  // The replacement file gets only the hidden, system and archive attributes, so a rewrite that
  // went through would drop the read-only mark.
  if ((survey.config_attributes & kDosAttrReadOnly) != 0) {
    Refuse(Shown(name), " is read-only: left unchanged");
  }
  if (survey.page_length_seconds == seconds) {
    Line("Page time in ", Shown(name), " is already ", Number(seconds, &number),
         " seconds: nothing written");
    EndProgram(kToolErrorlevelDone);
  }
  WarnIfPackaged(name);
  if (!ReportReplace(RewriteFileByte(name, kPageLengthOffset, seconds), name)) {
    EndProgram(kToolErrorlevelRefused);
  }
  // Going from 30 to 45 ends the line with "set to 45 seconds (was 30)"; the old value comes from
  // the survey, taken before the rewrite.
  TextAssign(&detail, " seconds (was ");
  TextAppend(&detail, Number(survey.page_length_seconds, &number));
  TextAppend(&detail, ")");
  Line("Page time in ", Shown(name), " set to ", Number(seconds, &number), detail.bytes);
  EndProgram(kToolErrorlevelDone);
}

// Makes SystemPath + base_name of count bytes; false when that failed.
bool MakeFile(const char* base_name, const uint8_t* bytes, uint16_t count, const char* what) {
  ShortText name;
  TextAssign(&name, SystemPath.bytes);
  TextAppend(&name, base_name);
  if (!ReportReplace(WriteNewFile(name.bytes, bytes, count), name.bytes)) return false;
  Line("Made ", Shown(name.bytes), what);
  return true;
}

[[noreturn]] void CreateJob(uint8_t seconds) {
  const ConfigSurveyRecord& survey = ConfigSurvey;
  const ConfigFacts& facts = survey.facts;
  ShortText detail;
  ShortText number;
  if (!facts.system_path_usable) Refuse("System path too long for a DOS path (KOR)");
  // CONSTANT.KOR is looked for directly in SystemPath, so "path not found" for it means the
  // directory is missing. Stopping here gives one clear message in place of a failed creation for
  // each file.
  if (!facts.constant_found && facts.constant_search_error == kDosPathNotFound) {
    Refuse("System path ", Shown(SystemPath.bytes), " does not exist: make it, or set KOR");
  }
  bool all_made = true;
  // Being there is enough: a CONFIG file that is short or cannot be opened is also left alone, and
  // does not count as a failure.
  if (facts.config_found) {
    Line("Left as it is: ", Shown(survey.config_name.bytes));
  } else if (survey.verdict == PlayerStart::kSearchFailed) {
    Line("Cannot search for ", Shown(survey.config_name.bytes),
         DosErrorText(facts.config_search_error, &detail));
    all_made = false;
  } else {
    // The new record is all zeros except for the page time byte.
    for (uint8_t& byte : ConfigRecord) byte = 0;
    ConfigRecord[kPageLengthOffset] = seconds;
    TextAssign(&detail, ", page time ");
    TextAppend(&detail, Number(seconds, &number));
    TextAppend(&detail, seconds == 0 ? " (no limit)" : " seconds");
    all_made = MakeFile("CONFIG.KOR", ConfigRecord, kConfigRecordBytes, detail.bytes) && all_made;
  }
  if (facts.constant_found) {
    // The verdict holds a single failure. With CONFIG found, a failed search can only be the one
    // for CONSTANT.KOR; otherwise it was the one for CONFIG, reported above.
    Line("Left as it is: ", Shown(survey.constant_name.bytes));
  } else if (facts.config_found && survey.verdict == PlayerStart::kSearchFailed) {
    Line("Cannot search for ", Shown(survey.constant_name.bytes),
         DosErrorText(facts.constant_search_error, &detail));
    all_made = false;
  } else {
    for (uint8_t& byte : ConstantRecord) byte = 0;
    // MakeFile stands before all_made on purpose: the other way round, a failure with CONFIG would
    // skip making CONSTANT.KOR.
    all_made = MakeFile("CONSTANT.KOR", ConstantRecord, kConstantRecordBytes, "") && all_made;
  }
  EndProgram(all_made ? kToolErrorlevelDone : kToolErrorlevelRefused);
}

}  // namespace

// The command line is judged before the survey, so help and usage errors touch no BBS file. The
// survey must come before the jobs, which read ConfigSurvey and SystemPath.
void KorvcfgMain() {
  ConsoleStart();
  const int count = DosArgumentCount();
  if (count > kMaxArguments) {
    PrintFormat();
    EndProgram(kToolErrorlevelUsage);
  }
  const char* words[kMaxArguments];
  for (int i = 0; i < count; ++i) {
    // DosArgument counts from 1, so words[0] is the first argument after the program's name. The
    // words point into Arguments, which must keep its contents until the command is parsed.
    DosArgument(i + 1, &Arguments[i]);
    words[i] = Arguments[i].bytes;
  }
  const ToolCommand command = ParseToolCommand(words, count);
  if (command.job == ToolJob::kUsageError) {
    PrintFormat();
    EndProgram(kToolErrorlevelUsage);
  }
  if (command.job == ToolJob::kHelp) {
    PrintHelp();
    EndProgram(kToolErrorlevelDone);
  }
  SurveyBbsConfig();
  // A write is not cut short by Ctrl-C between the delete and the rename.
  if (command.job != ToolJob::kShow) ConsoleSetBreakCheck(false);
  // Neither job returns, so ShowJob is reached only for SHOW.
  if (command.job == ToolJob::kSetTime) SetTimeJob(command.page_length_seconds);
  if (command.job == ToolJob::kCreate) CreateJob(command.page_length_seconds);
  ShowJob();
}
