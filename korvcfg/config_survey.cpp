// The survey of the BBS's configuration files: the players' own rules to
// find them, then each file opened read-only (deny none, as the players
// open it), its length and, in a whole CONFIG record, the page time.
#include "korvcfg/config_survey.h"

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "platform/dos_services.h"

// Finds out how the page players' start-up would end, without starting them. SurveyBbsConfig
// resolves the system path and node, searches for the two files, measures those it finds and
// stores the facts in this one shared record. PlayerStartFor then turns the facts into a verdict
// without touching the disk, and PlayerStartError picks the error code that goes with it. The
// record means something only after SurveyBbsConfig has run; failures are kept in it as codes.
ConfigSurveyRecord ConfigSurvey;

namespace {

// Separates a search that worked and found no file from one that failed, such as on a drive error.
// The verdicts differ, so a code missing here would count as a failed search.
bool SearchFoundNothing(uint16_t error) {
  return error == kDosFileNotFound || error == kDosPathNotFound || error == kDosNoMoreFiles;
}

// Opens name, answers the DOS error, and on success its length and, when
// page_length is given and the file holds that byte, the byte at offset.
uint16_t MeasureFile(const char* name, uint32_t* bytes, uint8_t* page_length) {
  *bytes = 0;
  DosHandle handle = -1;
  uint16_t error = DosOpenFile(name, kDosOpenReadDenyNone, &handle);
  if (error != kDosOk) return error;
  error = DosSeekFile(handle, 0, kDosSeekEnd, bytes);
  // The test is strict because a file of exactly kPageLengthOffset bytes ends just before the
  // wanted byte. For a shorter file page_length is left as the caller set it, and that is no
  // error.
  if (error == kDosOk && page_length != nullptr && *bytes > kPageLengthOffset) {
    uint32_t at = 0;
    uint16_t got = 0;
    error = DosSeekFile(handle, kPageLengthOffset, kDosSeekStart, &at);
    if (error == kDosOk) error = DosReadFile(handle, page_length, 1, &got);
    // A read can succeed and still give no byte, for example when the file has shrunk since it was
    // measured. Without this the caller would take an unset value for the page time.
    if (error == kDosOk && got != 1) error = kDosGeneralFailure;
  }
  // Closed on each path once the open has worked. An earlier error is the one reported, and a
  // close error counts only when the rest went well.
  const uint16_t close_error = DosCloseFile(handle);
  return error != kDosOk ? error : close_error;
}

// The switch goes before TASK, and an empty value counts as not given, so a bare -N falls through
// to TASK. Just the source is decided here; the number comes from ResolveNodeNumber.
NodeSource FindNodeSource() {
  ShortText text;
  FindSwitchValue("-N", &text);
  if (text.length > 0) return NodeSource::kSwitch;
  DosGetEnvironment("TASK", &text);
  return text.length > 0 ? NodeSource::kTask : NodeSource::kDefault;
}

}  // namespace

// The first failing test decides, so the order is part of the result. CONSTANT.KOR is judged
// before the CONFIG file is opened: with both files 100 bytes long the answer is kConstantShort.
PlayerStart PlayerStartFor(const ConfigFacts& facts) {
  if (!facts.system_path_usable) return PlayerStart::kSystemPathInvalid;
  if (!facts.config_found) {
    if (!SearchFoundNothing(facts.config_search_error)) return PlayerStart::kSearchFailed;
    // A missing directory also counts as nothing found, so it is picked out here, before the plain
    // missing file. It means the system path itself is wrong.
    if (facts.config_search_error == kDosPathNotFound) return PlayerStart::kSystemPathInvalid;
    return PlayerStart::kConfigNotFound;
  }
  if (!facts.constant_found) {
    if (!SearchFoundNothing(facts.constant_search_error)) return PlayerStart::kSearchFailed;
    return PlayerStart::kConstantNotFound;
  }
  if (facts.constant_open_error != kDosOk) return PlayerStart::kConstantUnreadable;
  if (facts.constant_bytes < kConstantRecordBytes) return PlayerStart::kConstantShort;
  if (facts.config_open_error != kDosOk) return PlayerStart::kConfigUnreadable;
  if (facts.config_bytes < kConfigRecordBytes) return PlayerStart::kConfigShort;
  return PlayerStart::kStarts;
}

uint16_t PlayerStartError(const ConfigSurveyRecord& survey) {
  switch (survey.verdict) {
    case PlayerStart::kSearchFailed:
      // The CONFIG search is judged first, so if that file was found the failed search must be the
      // one for CONSTANT.KOR.
      return survey.facts.config_found ? survey.facts.constant_search_error
                                       : survey.facts.config_search_error;
    case PlayerStart::kConstantUnreadable:
      return survey.facts.constant_open_error;
    case PlayerStart::kConfigUnreadable:
      return survey.facts.config_open_error;
    case PlayerStart::kConstantShort:
    case PlayerStart::kConfigShort:
      return 100;
    default:
      return 0;
  }
}

void SurveyBbsConfig() {
  ConfigSurveyRecord& survey = ConfigSurvey;
  // Clears what an earlier survey left, so fields that are skipped below, such as the sizes of
  // files not found, read as 0.
  survey = ConfigSurveyRecord{};
  ConfigFacts& facts = survey.facts;
  ResolveSystemPath();
  ResolveNodeNumber();
  survey.node_source = FindNodeSource();
  facts.system_path_usable = SystemPath.length > 0;
  if (!facts.system_path_usable) {
    survey.verdict = PlayerStartFor(facts);
    return;
  }
  NodeFileName("CONFIG", &survey.config_name);
  facts.config_found = FileExists(survey.config_name.bytes);
  // Copied at once, because the next FileExists replaces LastSearchError.
  facts.config_search_error = LastSearchError;
  TextAssign(&survey.constant_name, SystemPath.bytes);
  TextAppend(&survey.constant_name, "CONSTANT.KOR");
  facts.constant_found = FileExists(survey.constant_name.bytes);
  facts.constant_search_error = LastSearchError;
  if (facts.constant_found) {
    facts.constant_open_error =
        MeasureFile(survey.constant_name.bytes, &facts.constant_bytes, nullptr);
  }
  if (facts.config_found) {
    facts.config_open_error =
        MeasureFile(survey.config_name.bytes, &facts.config_bytes, &survey.page_length_seconds);
    // Attributes do not affect the verdict. If they cannot be read they count as 0, so the file is
    // not taken for read-only.
    if (DosGetFileAttributes(survey.config_name.bytes, &survey.config_attributes) != kDosOk) {
      survey.config_attributes = 0;
    }
  }
  survey.verdict = PlayerStartFor(facts);
}
