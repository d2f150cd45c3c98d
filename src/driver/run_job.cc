#include "driver/run_job.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/normalize_path.h"
#include "core/patch_job.h"
#include "core/report.h"
#include "driver/usage.h"
#include "macro/bind_arguments.h"
#include "macro/macro_table.h"
#include "platform/file_handle.h"
#include "platform/text_stream.h"
#include "script/run_script.h"
#include "section/target_file.h"

namespace welpor {
namespace {

ResultCode failWithUsage(const Message& message) { return report(message).withUsage(); }

bool startsWith(const std::string& argument, std::string_view prefix) {
  return std::string_view(argument).substr(0, prefix.size()) == prefix;
}

// What the command line asks for besides a run.
enum class Request { kRun, kHelp, kVersion };

// What the command line names: the options, the first section's target and
// copy, the script, and where the script arguments begin.
struct CommandLine {
  Request request = Request::kRun;
  Options options;
  Name targetName;
  Name copyName;
  std::string scriptName;
  std::size_t firstScriptArgument = 0;
};

// Reads one option. Only the first two characters of an option count, and
// the third for the 'a' that also inverts the verification, so that "-vx"
// and "-tab" read as they always have. `next` is the option's index and
// moves past what the option takes.
ResultCode readOption(const std::vector<std::string>& arguments, std::size_t& next,
                      CommandLine& line) {
  const std::string& option = arguments[next++];
  Options& options = line.options;
  bool thirdA = option.size() > 2 && option[2] == 'a';
  if (startsWith(option, "-v") || startsWith(option, "-t")) {
    options.verbose = true;
    options.invertVerify = options.invertVerify || thirdA;
    options.trial = options.trial || startsWith(option, "-t");
  } else if (startsWith(option, "-a")) {
    options.invertVerify = true;
  } else if (startsWith(option, "-o")) {
    if (next >= arguments.size()) return failWithUsage(kNoOutputName);
    line.copyName = arguments[next++];
  } else {
    return report(kUnknownOption, {option}).withUsage();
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
  return kSuccess;
}

// Each pass starts its first section from what the command line names.
void startPass(PatchJob& job, const CommandLine& line, PassKind kind) {
  job.pass = PassState{kind, kind == PassKind::kWriting && !job.options.trial, false};
  job.section.targetName = line.targetName;
  job.section.copyName = line.copyName;
  job.section.insertsOrDeletes =
      kind == PassKind::kWriting && sectionInsertsOrDeletes(job.run, 0);
  job.run.sectionNumber = 0;
}

void prepareWritingPass(PatchJob& job, const CommandLine& line) {
  startPass(job, line, PassKind::kWriting);
  job.run.scriptStream->clearState();
  job.run.scriptStream->rewind();
}

// The two passes. Returns the run's result, and whether the reply line is due.
ResultCode runPasses(PatchJob& job, const CommandLine& line, MacroTable& macros, bool& replyDue,
                     bool& secondPassStarted) {
  startPass(job, line, PassKind::kFirst);
  replyDue = true;
  if (ResultCode code = openTarget(job)) return code;
  replyDue = false;
  if (ResultCode code = runScript(job, macros)) {
    releaseTarget(job);
    return code;
  }
  if (ResultCode code = closeTarget(job)) return code;
  prepareWritingPass(job, line);
  secondPassStarted = true;
  if (ResultCode code = openTarget(job)) return code;
  replyDue = true;
  ResultCode code = runScript(job, macros);
  ResultCode closed = closeTarget(job);
  return code ? code : closed;
}

ResultCode reportUnopenedScript(const std::string& name, ErrorNumber error) {
  reportSystemError("welpor", error);
  return report(kUnableToOpenScript, {name}).withUsage();
}

ResultCode runWithScript(const std::vector<std::string>& arguments, const CommandLine& line,
                         bool& secondPassStarted, bool& replyDue) {
  SysResult<Handle> opened = openTextFile(line.scriptName);
  if (opened.failed() || opened.value == kNoHandle) {
    return reportUnopenedScript(line.scriptName, opened.error);
  }
  FileHandle script(opened.value, false);
  TextStream stream(script.get());
  PatchJob job;
  job.options = line.options;
  job.run.scriptName = line.scriptName;
  job.run.scriptStream = &stream;
  MacroTable macros;
  bindScriptArguments(macros, std::vector<std::string>(arguments.begin() +
                                                           static_cast<long>(line.firstScriptArgument),
                                                       arguments.end()));
  return runPasses(job, line, macros, replyDue, secondPassStarted);
}

}  // namespace

ResultCode runJob(const std::vector<std::string>& arguments, bool* secondPassStarted) {
  bool started = false;
  bool replyDue = false;
  CommandLine line;
  ResultCode code = readCommandLine(arguments, line);
  if (!code && line.request == Request::kHelp) printUsage();
  if (!code && line.request == Request::kVersion) printVersion();
  if (!code && line.request == Request::kRun) {
    code = runWithScript(arguments, line, started, replyDue);
  }
  if (secondPassStarted) *secondPassStarted = started;
  if (code.usageDue()) printUsage();
  if (replyDue) diagnostics() << "-- Reply is " << code.exitStatus() << "\n";
  diagnostics().flush();
  return code;
}

}  // namespace welpor
