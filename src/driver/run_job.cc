#include "driver/run_job.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/normalize_path.h"
#include "core/patch_job.h"
#include "core/report.h"
#include "driver/usage.h"
#include "macro/bind_arguments.h"
#include "macro/macro_table.h"
#include "platform/file_handle.h"
#include "platform/freed_memory.h"
#include "platform/held_folders.h"
#include "platform/path_parts.h"
#include "platform/signal_cleanup.h"
#include "platform/text_stream.h"
#include "rehearsal/pass_record.h"
#include "rehearsal/rehearsal.h"
#include "rehearsal/trial_manifest.h"
#include "rehearsal/trial_summary.h"
#include "run/file_locks.h"
#include "run/recovery.h"
#include "run/run_files.h"
#include "run/run_journal.h"
#include "run/safe_names.h"
#include "script/run_script.h"
#include "script/script_texts.h"
#include "section/target_file.h"

namespace welpor {
namespace {

ResultCode failWithUsage(const Message& message) { return report(message).withUsage(); }

bool startsWith(const std::string& argument, std::string_view prefix) {
  return std::string_view(argument).substr(0, prefix.size()) == prefix;
}

// What the command line asks for besides a run.
enum class Request { kRun, kHelp, kVersion, kRecover };

// What the command line names: the options, the first section's target and
// copy, the script, and where the script arguments begin.
struct CommandLine {
  Request request = Request::kRun;
  Options options;
  Name targetName;
  Name copyName;
  std::string scriptName;
  std::size_t firstScriptArgument = 0;
  std::string recoverName;  // the file whose unfinished run --recover finishes
};

// The long options are other names for short ones.
std::string shortName(const std::string& option) {
  static constexpr std::pair<std::string_view, std::string_view> kLongOptions[] = {
      {"--verbose", "-v"}, {"--trial", "-t"}, {"--invert", "-a"},
      {"--quiet", "-q"},   {"--output", "-o"},
  };
  for (const auto& [longName, shortOption] : kLongOptions) {
    if (option == longName) return std::string(shortOption);
  }
  return option;
}

// "--max-lines N": a decimal count from 1.
ResultCode readLineBound(const std::vector<std::string>& arguments, std::size_t& next,
                         Options& options) {
  if (next >= arguments.size()) return failWithUsage(kBadLineBound);
  const std::string& count = arguments[next++];
  std::int64_t value = 0;
  bool digits = !count.empty() && count.size() <= 18;
  for (char c : count) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + (c - '0');
  }
  if (!digits || value < 1) return failWithUsage(kBadLineBound);
  options.maxLines = value;
  return kSuccess;
}

// Reads one option. Only the first two characters of an option count, and
// the third for the 'a' that also inverts the verification, so that "-vx"
// and "-tab" read as they always have. `next` is the option's index and
// moves past what the option takes.
ResultCode readOption(const std::vector<std::string>& arguments, std::size_t& next,
                      CommandLine& line) {
  const std::string& given = arguments[next++];
  // "--x..." is no "-x" option: only the long names above stand for one.
  if (given == "--any-path") {
    line.options.anyPath = true;
    return kSuccess;
  }
  if (given == "--make-folders") {
    line.options.makeFolders = true;
    return kSuccess;
  }
  if (given == "--no-sync") {
    line.options.sync = false;
    return kSuccess;
  }
  if (given == "--max-lines") return readLineBound(arguments, next, line.options);
  if (given == "--summary") {
    line.options.summary = true;
    line.options.trial = true;
    return kSuccess;
  }
  std::string option = startsWith(given, "--") ? shortName(given) : given;
  if (startsWith(option, "--")) return report(kUnknownOption, {given}).withUsage();
  Options& options = line.options;
  bool thirdA = option.size() > 2 && option[2] == 'a';
  if (startsWith(option, "-v") || startsWith(option, "-t")) {
    options.verbose = true;
    options.invertVerify = options.invertVerify || thirdA;
    options.trial = options.trial || startsWith(option, "-t");
  } else if (startsWith(option, "-a")) {
    options.invertVerify = true;
  } else if (startsWith(option, "-q")) {
    options.quiet = true;
  } else if (startsWith(option, "-o")) {
    if (next >= arguments.size()) return failWithUsage(kNoOutputName);
    line.copyName = arguments[next++];
  } else {
    return report(kUnknownOption, {given}).withUsage();
  }
  return kSuccess;
}

// An argument that stands where an option may: "-" alone is the file to
// patch that names none, and anything else beginning with '-' an option.
bool isOption(const std::string& argument) { return startsWith(argument, "-") && argument != "-"; }

// The options in any order up to the file to patch or "--"; "--help" and
// "--version" end the reading at once.
ResultCode readOptions(const std::vector<std::string>& arguments, std::size_t& next,
                       CommandLine& line) {
  while (next < arguments.size() && isOption(arguments[next])) {
    const std::string& argument = arguments[next];
    if (argument == "--") {
      ++next;
      return kSuccess;
    }
    if (argument == "--recover") {
      if (next + 1 >= arguments.size()) return failWithUsage(kNoRecoverName);
      line.request = Request::kRecover;
      line.recoverName = arguments[next + 1];
      return kSuccess;
    }
    if (argument == "--help" || argument == "--version") {
      line.request = argument == "--help" ? Request::kHelp : Request::kVersion;
      return kSuccess;
    }
    if (ResultCode code = readOption(arguments, next, line)) return code;
  }
  return kSuccess;
}

ResultCode readCommandLine(const std::vector<std::string>& arguments, CommandLine& line) {
  std::size_t next = 0;
  if (ResultCode code = readOptions(arguments, next, line)) return code;
  if (line.request != Request::kRun) return kSuccess;
  if (next >= arguments.size()) return failWithUsage(kNoFileToPatch);
  std::string target = arguments[next++];
  if (target != "-") line.targetName = normalizePath(target);
  // The sections of a script without a file to patch name their own copies.
  if (!line.targetName && line.copyName) return failWithUsage(kCopyWithoutFile);
  if (next >= arguments.size()) return failWithUsage(kNoScript);
  line.scriptName = arguments[next++];
  line.firstScriptArgument = next;
  for (const Name& own : {line.targetName, line.copyName}) {
    if (own) line.options.ownNames.push_back(*own);
  }
  line.options.ownNames.push_back(line.scriptName);
  if (line.scriptName != "-") line.options.scriptFolder = folderOf(line.scriptName);
  // A script argument is the user's too: scripts take the names of their
  // files as arguments.
  for (std::size_t i = next; i < arguments.size(); ++i) line.options.ownNames.push_back(arguments[i]);
  return kSuccess;
}

// Each pass starts from the same state: its first section is what the
// command line names, and the macros are the script arguments alone, so
// that the writing pass runs exactly what the first pass ran.
void startPass(PatchJob& job, const CommandLine& line, PassKind kind, MacroTable& macros,
               const std::vector<std::string>& scriptArguments) {
  // What the last pass imagined goes with it, its images before its bytes.
  job.pass = PassState(kind, kind == PassKind::kWriting && !job.options.trial);
  job.section.begin(line.targetName, line.copyName, false,
                    kind == PassKind::kWriting && sectionInsertsOrDeletes(job.run, 0));
  macros = MacroTable();
  // What the first pass imagined is gone: the writing pass starts lean.
  if (kind == PassKind::kWriting) giveBackFreedMemory();
  bindScriptArguments(macros, scriptArguments);
}

// An allocation that fails (std::bad_alloc, wherever it is thrown) ends the
// step it happens in as a failure of its own, after `afterThrow` has tidied
// what the step left half done. The report is a fixed text, which needs no
// memory; what the step held is given back by the unwinding.
template <typename Step, typename AfterThrow>
ResultCode endingOnAllocationFailure(Step step, AfterThrow afterThrow) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    afterThrow();
    return report(kOutOfMemory);
  }
}
template <typename Step>
ResultCode endingOnAllocationFailure(Step step) {
  return endingOnAllocationFailure(step, [] {});
}

// The first pass: the whole script tried on images, nothing written.
ResultCode runFirstPass(PatchJob& job, const CommandLine& line, ScriptTexts& texts,
                        MacroTable& macros, const std::vector<std::string>& scriptArguments,
                        bool& replyDue) {
  startPass(job, line, PassKind::kFirst, macros, scriptArguments);
  replyDue = false;  // as every failure of the first pass, its first open's too
  if (ResultCode code = openTarget(job)) return code;
  if (ResultCode code = runScript(job, macros, texts)) {
    releaseTarget(job);
    return code;
  }
  if (ResultCode code = closeTarget(job)) return code;
  if (ResultCode code = refuseWrittenScripts(job.pass, job.run)) return code;
  return refuseUnknownFile(job.pass);
}

// The writing pass's run of the script, once the journals are written: any
// failure, an allocation's included, puts every file back.
ResultCode writeAsRehearsed(PatchJob& job, ScriptTexts& texts, MacroTable& macros,
                            bool& replyDue) {
  ResultCode code = endingOnAllocationFailure(
      [&] {
        if (ResultCode opened = openTarget(job)) return opened;
        replyDue = true;
        ResultCode ran = runScript(job, macros, texts);
        ResultCode closed = closeTarget(job);
        if (!ran) ran = closed;
        if (!ran) ran = refuseUnknownFile(job.pass);
        return ran;
      },
      // The section is left open: its held writes are dropped, as the
      // rollback writes the original bytes back anyway.
      [&] { releaseTarget(job); });
  if (code) return rollBackRun(job, code);
  return commitRun(job);
}

// The two passes. Returns the run's result, and whether the reply line is due.
ResultCode runPasses(PatchJob& job, const CommandLine& line, ScriptTexts& texts,
                     const std::vector<std::string>& scriptArguments, bool& replyDue,
                     bool& secondPassStarted) {
  MacroTable macros;
  ResultCode first = endingOnAllocationFailure(
      [&] { return runFirstPass(job, line, texts, macros, scriptArguments, replyDue); },
      [&] { releaseTarget(job); });
  if (first) return first;
  // What the first pass found is out before any file changes.
  diagnostics().flush();
  startPass(job, line, PassKind::kWriting, macros, scriptArguments);
  job.run.scriptStream->clearState();
  job.run.scriptStream->rewind();
  secondPassStarted = true;
  if (ResultCode code = checkFilesUnchanged(job.run)) return code;
  if (ResultCode code = refuseMovedFolder(*job.run.folders)) return code;
  if (job.pass.writes) {
    if (ResultCode code = writeJournals(job)) return code;
  }
  return writeAsRehearsed(job, texts, macros, replyDue);
}

ResultCode reportUnopenedScript(const std::string& name, ErrorNumber error) {
  reportSystemError("welpor", error);
  return report(kUnableToOpenScript, {name}).withHelpHint();
}

// The patch script, read whole: standard input, or the file, noted and
// locked before it is read as every file of the run.
ResultCode readPatchScript(PatchJob& job, const std::string& name, ScriptTexts& texts,
                           std::shared_ptr<const WholeText>& text) {
  if (name == "-") {
    SysResult<WholeText> input = readStandardInputText();
    if (input.error == EFBIG) return report(kScriptInputTooLong).withHelpHint();
    if (input.failed()) return reportUnopenedScript(name, input.error);
    text = std::make_shared<const WholeText>(std::move(input.value));
    return kSuccess;
  }
  RunFile script;
  RunFileOpening opening = openRunFile(job, name, FilePurpose::kPatchScript, script);
  if (opening.refused) return opening.refused;
  if (!opening.opened) return reportUnopenedScript(name, opening.error);
  text = texts.read(name, script.handle->get());
  return kSuccess;
}

// Every call by name of the run goes through its held folders, which
// outlive the run's files.
class HeldFoldersInstalled {
 public:
  explicit HeldFoldersInstalled(std::shared_ptr<HeldFolders> folders)
      : folders_(std::move(folders)), previous_(installFileSystem(folders_.get())) {}
  ~HeldFoldersInstalled() { installFileSystem(previous_); }
  HeldFoldersInstalled(const HeldFoldersInstalled&) = delete;
  HeldFoldersInstalled& operator=(const HeldFoldersInstalled&) = delete;

 private:
  std::shared_ptr<HeldFolders> folders_;
  FileSystem* previous_;
};

// A trial ends with its manifest; one with --summary, which prints nothing
// else, with the manifest and the summary, unless it is quiet.
void printTrialEnd(const PatchJob& job) {
  if (!job.options.summary) {
    printTrialManifest(job.run);
    return;
  }
  if (job.options.quiet) return;
  ReportScope unmuted;
  printTrialManifest(job.run);
  printTrialSummary(job.run);
}

ResultCode runWithScript(const std::vector<std::string>& arguments, const CommandLine& line,
                         bool& secondPassStarted, bool& replyDue) {
  noteCommitState(CommitState::kNotCommitted);
  std::shared_ptr<HeldFolders> folders = holdFoldersFor(line.options);
  HeldFoldersInstalled installed(folders);
  PatchJob job;
  job.run.folders = folders;
  job.options = line.options;
  job.run.scriptName = line.scriptName;
  // The records that last as long as the run are the driver's, made here.
  job.run.firstPass = std::make_shared<PassRecord>();
  job.run.journal = std::make_shared<RunJournal>();
  job.run.locks = std::make_shared<FileLocks>();
  ScriptTexts texts;
  std::shared_ptr<const WholeText> text;
  if (ResultCode code = readPatchScript(job, line.scriptName, texts, text)) return code;
  TextStream stream(std::move(text));
  job.run.scriptStream = &stream;
  std::vector<std::string> scriptArguments(
      arguments.begin() + static_cast<long>(line.firstScriptArgument), arguments.end());
  ResultCode code = runPasses(job, line, texts, scriptArguments, replyDue, secondPassStarted);
  if (!code && job.options.trial) printTrialEnd(job);
  return code;
}

}  // namespace

ResultCode runJob(const std::vector<std::string>& arguments, bool* secondPassStarted) {
  bool started = false;
  bool replyDue = false;
  CommandLine line;
  // Outside the passes an allocation that fails has written nothing to put
  // back; inside them it is caught where the rollback still runs, except in
  // the commit and the rollback themselves, whose journals --recover finishes.
  ResultCode code = endingOnAllocationFailure([&] {
    ResultCode read = readCommandLine(arguments, line);
    diagnostics().setQuiet(line.options.quiet || line.options.summary);
    if (!read && line.request == Request::kHelp) printUsage();
    if (!read && line.request == Request::kVersion) printVersion();
    if (!read && line.request == Request::kRecover) {
      replyDue = true;
      read = recoverRun(line.recoverName);
    }
    if (!read && line.request == Request::kRun) {
      read = runWithScript(arguments, line, started, replyDue);
    }
    return read;
  });
  if (secondPassStarted) *secondPassStarted = started;
  if (code.usageDue()) printUsage();
  if (code.helpHintDue() && !code.usageDue()) {
    ReportScope reporting;
    diagnostics() << kHelpHint.text << "\n";
  }
  if (replyDue && (code || !line.options.quiet)) {
    ReportScope reporting;
    diagnostics() << "-- Reply is " << code.exitStatus() << "\n";
  }
  // Every way out passes here: the output is buffered until now.
  diagnostics().flush();
  diagnostics().setQuiet(false);
  return code;
}

}  // namespace welpor
