#include "driver/run_job.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "driver/diagnostic_stream.h"
#include "driver/normalize_path.h"
#include "driver/patch_job.h"
#include "driver/report.h"
#include "driver/usage.h"
#include "macro/bind_arguments.h"
#include "platform/system_error.h"
#include "platform/text_stream.h"
#include "script/run_script.h"
#include "target/target_file.h"

namespace welpor {
namespace {

ResultCode failWithUsage(std::string_view message) {
  diagnostics() << message << "\n";
  return printUsage(1);
}

bool startsWith(const std::string& argument, std::string_view prefix) {
  return std::string_view(argument).substr(0, prefix.size()) == prefix;
}

// Reads the first-position option, if any. Only its first two characters
// count, and the third for the 'a' that also inverts the verification.
std::size_t readOption(PatchJob& job, const std::string& first) {
  bool third_a = first.size() > 2 && first[2] == 'a';
  if (startsWith(first, "-v") || startsWith(first, "-t")) {
    job.verbose = true;
    job.invertVerify = third_a;
    job.trial = startsWith(first, "-t");
    return 1;
  }
  if (startsWith(first, "-a")) {
    job.invertVerify = true;
    return 1;
  }
  return 0;
}

// Fills the job from the command line; returns 0 or the code of the failure
// it reported. On success `scriptName` names the script, still unopened.
ResultCode readCommandLine(PatchJob& job, const std::vector<std::string>& arguments,
                           std::size_t& next) {
  if (arguments.empty()) return failWithUsage("No file name to patch was given.");
  next = readOption(job, arguments[0]);
  if (next < arguments.size() && startsWith(arguments[next], "-o")) {
    if (++next >= arguments.size()) return failWithUsage("No output file name was given.");
    job.copyName = arguments[next++];
  }
  if (next >= arguments.size()) return failWithUsage("No file name to patch was given.");
  std::string target = arguments[next++];
  if (!startsWith(target, "-")) {
    job.targetName = normalizePath(target);
    job.sectionOpen = true;
  }
  if (next >= arguments.size()) return failWithUsage("No patch command file was given.");
  job.scriptName = arguments[next++];
  return kSuccess;
}

struct CommandLineTarget {
  Name targetName;
  Name copyName;
  bool sectionOpen;
};

void prepareSecondPass(PatchJob& job, const CommandLineTarget& remembered) {
  job.targetName = remembered.targetName;
  job.copyName = remembered.copyName;
  job.sectionOpen = remembered.sectionOpen;
  job.sectionNumber = 0;
  job.passNumber = 1;
  job.insertDeleteMode = sectionInsertsOrDeletes(job, 0) ? 1 : 0;
  job.scriptStream->clearState();
  job.scriptStream->rewind();
}

// The two passes. Returns the exit status, and whether the reply line is due.
ResultCode runPasses(PatchJob& job, bool& replyDue, bool& secondPassStarted) {
  CommandLineTarget remembered{job.targetName, job.copyName, job.sectionOpen};
  replyDue = true;
  if (ResultCode code = openTarget(job)) return code;
  replyDue = false;
  job.result = runScript(job, job.readHandle, false);
  if (job.result != kSuccess) {
    releaseTarget(job);
    return job.result;
  }
  job.result = closeTarget(job);
  if (job.result != kSuccess) return job.result;
  prepareSecondPass(job, remembered);
  secondPassStarted = true;
  if (openTarget(job) != kSuccess) return job.result;
  replyDue = true;
  job.result = runScript(job, job.writeHandle, !job.trial);
  return closeTarget(job);
}

}  // namespace

ResultCode runJob(const std::vector<std::string>& arguments, bool* secondPassStarted) {
  bool started = false;
  if (secondPassStarted) *secondPassStarted = false;
  PatchJob job;
  std::size_t next = 0;
  if (ResultCode code = readCommandLine(job, arguments, next)) return code;
  Handle script = openTextFile(job.scriptName);
  if (script < 0) {
    reportSystemError("welpor");
    diagnostics() << "Unable to open patch command file '" << job.scriptName << "'.\n";
    return printUsage(3);
  }
  TextStream stream(script);
  job.scriptStream = &stream;
  bindScriptArguments(job.macroTable,
                      std::vector<std::string>(arguments.begin() + static_cast<long>(next),
                                               arguments.end()));
  bool replyDue = false;
  ResultCode code = runPasses(job, replyDue, started);
  if (secondPassStarted) *secondPassStarted = started;
  fileSystem().close(script);
  if (replyDue) diagnostics() << "-- Reply is " << code << "\n";
  diagnostics().flush();
  return code;
}

}  // namespace welpor
