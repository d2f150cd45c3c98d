#include "diff/run_diff.h"

#include <cstdlib>
#include <memory>

#include "diff/bundle_script.h"
#include "diff/file_script.h"
#include "diff/folder_script.h"
#include "diff/input_file.h"
#include "diff/options.h"
#include "diff/script_name.h"
#include "diff/script_output.h"
#include "platform/file_system.h"
#include "platform/path_parts.h"

namespace welpor::diff {

namespace {

constexpr const char* kVersion = "welpor-diff 1.1";

ExitStatus report(const Problem& problem, std::ostream& errors) {
  errors << messageOf(problem) << '\n';
  return exitStatusOf(problem.kind);
}

std::string commandLineOf(const Options& options) {
  std::string line = "welpor-diff";
  for (const std::string& argument : options.arguments) line += " " + argument;
  return line;
}

// One script to write: its name and which way it goes.
struct ScriptJob {
  std::string name;
  std::string from;
  std::string to;
};

// The main script comes first, and runDiff relies on that. The undo job runs opposite to the main
// one: with -R the main job goes from CHANGED to ORIGINAL and the undo job from ORIGINAL to
// CHANGED.
std::vector<ScriptJob> scriptJobs(const Options& options) {
  std::string from = options.reverse ? options.changed : options.original;
  std::string to = options.reverse ? options.original : options.changed;
  std::vector<ScriptJob> jobs{{options.output, from, to}};
  if (!options.undo.empty()) jobs.push_back({options.undo, to, from});
  return jobs;
}

// A script for a pair of files written to a named file is a bundle: the
// script and a data file beside it.
bool writesBundle(const Options& options, const ScriptJob& job) {
  return !options.folders && !options.inlineData && !job.name.empty();
}

std::string dataFileOf(const std::string& script) { return script + ".data"; }

// Writes the script of `job` into `output`, and a bundle's data into
// `data`; returns a problem, or the names of files only in the first
// folder (folder mode).
Outcome<std::vector<std::string>> writeScript(const Options& options, const ScriptJob& job,
                                              ScriptOutput& output, std::string& data,
                                              std::size_t indexCeiling) {
  Tuning tuning{options.context, options.mergeGap, indexCeiling};
  std::string commandLine = commandLineOf(options);
  if (options.folders) {
    auto written = writeFolderScript(output, job.from, job.to, job.name, commandLine, tuning);
    if (!written.ok()) return {std::nullopt, written.problem};
    return {written.value->onlyInOriginal, {}};
  }
  auto original = InputFile::open(job.from);
  if (!original.ok()) return {std::nullopt, original.problem};
  auto changed = InputFile::open(job.to);
  if (!changed.ok()) return {std::nullopt, changed.problem};
  FileScriptNames names{job.from, job.to, job.name, commandLine};
  if (writesBundle(options, job)) {
    std::string dataName = baseOf(dataFileOf(job.name));
    if (std::optional<std::string> unfit = sliceNameProblem(dataName)) {
      return {std::nullopt,
              {ProblemKind::kUnfitName, commentSafeName(dataName), *unfit + " (--inline makes no data file)"}};
    }
    writeBundleScript(output, data, (*original.value)->bytes(), (*changed.value)->bytes(), names,
                      dataName, indexCeiling);
  } else {
    writeFileScript(output, (*original.value)->bytes(), (*changed.value)->bytes(), names, tuning);
  }
  return {std::vector<std::string>{}, {}};
}

bool sameFile(const std::string& a, const std::string& b) { return fileSystem().sameFile(a, b); }

// The folder that will hold `name`, resolved; empty when it cannot be.
std::string resolvedFolderOf(const std::string& name) {
  // The slash is kept so that "/x" gives "/" and not an empty name; a bare "x" gives the current
  // folder.
  std::size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  // The folder is resolved rather than the name itself, since realpath fails on a script that is
  // not there yet.
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

bool isInside(const std::string& folder, const std::string& top) {
  char* resolved = ::realpath(top.c_str(), nullptr);
  // Freeing null does nothing, so one branch serves both a failed realpath and an empty folder.
  if (resolved == nullptr || folder.empty()) {
    std::free(resolved);
    return false;
  }
  std::string root = resolved;
  std::free(resolved);
  // The added slash keeps siblings apart: under the root /a/b, the folder /a/b/c is inside but
  // /a/bc is not.
  return folder == root || folder.starts_with(root + "/");
}

// A script written over an input would replace the file it was made from;
// one written inside a compared folder would become a file of that folder.
std::optional<Problem> outputOverInput(const Options& options) {
  if (options.folders) {
    for (const std::string& output : {options.output, options.undo})
      for (const std::string& input : {options.original, options.changed})
        if (!output.empty() && isInside(resolvedFolderOf(output), input))
          return Problem{ProblemKind::kUsage,
                         "the script '" + output + "' would be written inside '" + input + "'", ""};
    return std::nullopt;
  }
  std::vector<std::string> outputs{options.output, options.undo};
  if (!options.inlineData) {
    for (const std::string& script : {options.output, options.undo})
      if (!script.empty()) outputs.push_back(dataFileOf(script));
  }
  for (const std::string& output : outputs)
    for (const std::string& input : {options.original, options.changed})
      if (!output.empty() && sameFile(output, input))
        return Problem{ProblemKind::kUsage,
                       "the script '" + output + "' would replace the input '" + input + "'", ""};
  return std::nullopt;
}

}  // namespace

ExitStatus runDiff(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& errors, std::size_t indexCeiling) {
  auto parsed = parseOptions(arguments);
  if (!parsed.ok()) return report(parsed.problem, errors);
  const Options& options = *parsed.value;
  if (options.help) {
    out << usageText();
    return ExitStatus::kSuccess;
  }
  if (options.version) {
    out << kVersion << '\n';
    return ExitStatus::kSuccess;
  }
  if (std::optional<Problem> problem = outputOverInput(options)) return report(*problem, errors);
  std::vector<std::string> onlyInOriginal;
  // Every script is made in full before any is put in place.
  std::vector<std::unique_ptr<ScriptOutput>> outputs;
  for (const ScriptJob& job : scriptJobs(options)) {
    auto output = ScriptOutput::create(job.name);
    if (!output.ok()) return report(output.problem, errors);
    std::string data;
    auto written = writeScript(options, job, **output.value, data, indexCeiling);
    if (!written.ok()) return report(written.problem, errors);
    if (outputs.empty()) onlyInOriginal = *written.value;
    // The data file is put in place first: a script never stands without
    // the data it names.
    if (!data.empty()) {
      auto dataOutput = ScriptOutput::create(dataFileOf(job.name));
      if (!dataOutput.ok()) return report(dataOutput.problem, errors);
      (*dataOutput.value)->addBytes(data);
      outputs.push_back(std::move(*dataOutput.value));
    }
    outputs.push_back(std::move(*output.value));
  }
  for (auto& output : outputs)
    if (std::optional<Problem> problem = output->commit()) return report(*problem, errors);
  ExitStatus status = ExitStatus::kSuccess;
  for (const std::string& name : onlyInOriginal)
    status = report({ProblemKind::kOnlyInOriginal, name, ""}, errors);
  return status;
}

}  // namespace welpor::diff
