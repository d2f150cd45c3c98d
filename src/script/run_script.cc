#include "script/run_script.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/diagnostic_stream.h"
#include "driver/normalize_path.h"
#include "driver/report.h"
#include "macro/bind_arguments.h"
#include "macro/expand_line.h"
#include "macro/macro_table.h"
#include "patch/execute_command.h"
#include "platform/system_error.h"
#include "script/iteration.h"
#include "script/script_source.h"
#include "target/copy_block.h"
#include "target/target_file.h"

namespace welpor {
namespace {

constexpr std::size_t kLineCapacity = 1024;
constexpr int kExpansionStepLimit = 1024;
constexpr std::size_t kMaxSourceDepth = 64;
constexpr std::size_t kMaxNameLength = 255;

// The state of one pass over the script.
class Interpreter {
 public:
  Interpreter(PatchJob& job, Handle outputHandle, bool writing)
      : job_(job), outputHandle_(outputHandle), writing_(writing), iteration_(job) {}

  ResultCode run();

 private:
  ResultCode readAndDispatch(ScriptSource& source);
  ResultCode reportReadFailure(const ScriptSource& source);
  void recite() const;
  ResultCode expand();
  ResultCode dispatch();
  ResultCode definitionLine();
  ResultCode sectionLine();
  ResultCode finishSection();
  ResultCode directiveLine();
  ResultCode includeLine();
  ResultCode patchCommandLine();
  bool nestingFull() const { return sources_.depth() >= kMaxSourceDepth; }
  ResultCode refuseDeeperNesting();
  void endOfSource();
  ResultCode endOfScript();

  PatchJob& job_;
  Handle outputHandle_;
  bool writing_;
  SourceStack sources_;
  ResultCode lastResult_ = kSuccess;
  Macro* definingMacro_ = nullptr;
  bool skippingDefinition_ = false;  // the writing pass passes over a stored block
  Iteration iteration_;
  char readBuffer_[kLineCapacity];
  char expansionBuffer_[kLineCapacity];
  char* line_ = readBuffer_;
};

ResultCode Interpreter::run() {
  sources_.push(std::make_unique<ScriptSource>(job_.scriptStream, job_.scriptName));
  while (ScriptSource* source = sources_.innermost()) {
    if (source->atEnd()) {
      endOfSource();
      continue;
    }
    if (ResultCode code = readAndDispatch(*source)) return code;
  }
  return endOfScript();
}

ResultCode Interpreter::readAndDispatch(ScriptSource& source) {
  source.readLine(readBuffer_, kLineCapacity);
  if (source.failed()) return reportReadFailure(source);
  line_ = readBuffer_;
  if (skippingDefinition_) {
    skippingDefinition_ = readBuffer_[0] != '"';
    return kSuccess;
  }
  recite();
  if (ResultCode code = expand()) return code;
  return dispatch();
}

// A script cut short by a read error must not run as if it were whole.
ResultCode Interpreter::reportReadFailure(const ScriptSource& source) {
  setSystemError(source.failure());
  reportSystemError("welpor");
  if (&source == sources_.outermost()) {
    diagnostics() << "Unable to read patch command file '" << source.name() << "'.\n";
    return 3;
  }
  diagnostics() << "Cannot read included file '" << source.name() << "'.\n";
  return 14;
}

void Interpreter::recite() const {
  if (iteration_.eliding() || lastResult_ < 0) return;
  if (writing_ || job_.verbose) diagnostics() << readBuffer_ << "\n";
}

// A line is never cut short: a truncated command would patch the wrong bytes.
ResultCode Interpreter::expand() {
  switch (expandLine(readBuffer_, expansionBuffer_, kLineCapacity, kExpansionStepLimit,
                     job_.macroTable)) {
    case Expansion::kUnchanged:
      return kSuccess;
    case Expansion::kReplaced:
      line_ = expansionBuffer_;
      return kSuccess;
    case Expansion::kTooLong:
      reportScriptLine(readBuffer_, "Line would be longer than 1023 characters after expansion.");
      return 20;
    case Expansion::kNameTooLong:
      reportScriptLine(readBuffer_, "Reference name longer than 511 characters.");
      return 20;
  }
  return kSuccess;
}

ResultCode Interpreter::dispatch() {
  char kind = line_[0];
  if (kind == '"') return definitionLine();
  if (definingMacro_ != nullptr) {
    appendLine(*definingMacro_, line_);
    return kSuccess;
  }
  switch (kind) {
    case '|':
    case '!':
      return sectionLine();
    case '%':
      return directiveLine();
    case '^':
      return includeLine();
    case '-':
      return kSuccess;
    default:
      return patchCommandLine();
  }
}

// The writing pass passes over a block exactly as far as the first pass
// stored it: across the ends of sources, up to its closing line.
ResultCode Interpreter::definitionLine() {
  if (writing_) {
    skippingDefinition_ = true;
    return kSuccess;
  }
  if (definingMacro_ != nullptr) {
    definingMacro_ = nullptr;
    return kSuccess;
  }
  std::string_view name(line_ + 1);
  std::unique_ptr<Macro> macro = newMacro(name);
  if (findMacro(name, job_.macroTable)) {
    diagnostics() << "-- Redefining macro.\n";
    removeLastFound(job_.macroTable);
  }
  definingMacro_ = appendMacro(job_.macroTable, std::move(macro));
  return kSuccess;
}

ResultCode Interpreter::finishSection() {
  bool separateOutput = job_.readHandle != outputHandle_;
  if ((job_.insertDeleteMode != 0 && writing_) || separateOutput) {
    if (!copyBlock(job_.readHandle, outputHandle_, job_.originalSize - job_.position)) {
      job_.result |= 1;
    }
  }
  if (closeTarget(job_) != kSuccess) return job_.result;
  ++job_.sectionNumber;
  return kSuccess;
}

ResultCode Interpreter::sectionLine() {
  if (job_.sectionOpen) {
    if (ResultCode code = finishSection()) return code;
  }
  job_.sectionOpen = true;
  job_.position = 0;
  char separator = line_[0];
  const char* second = std::strchr(line_ + 1, separator);
  if (second == nullptr) {
    reportScriptLine(line_, std::string("Second bar (") + separator + ") is missing.");
    return 19;
  }
  std::string target(static_cast<const char*>(line_ + 1), second);
  std::string copy(second + 1);
  if (target.size() > kMaxNameLength || copy.size() > kMaxNameLength) {
    reportScriptLine(line_, "File name longer than 255 characters.");
    return 17;
  }
  job_.createIfMissing = separator == '!';
  job_.insertDeleteMode =
      job_.passNumber == 0 ? 0 : (sectionInsertsOrDeletes(job_, job_.sectionNumber) ? 1 : 0);
  job_.targetName = normalizePath(target);
  job_.copyName = copy.empty() ? Name() : Name(normalizePath(copy));
  if (openTarget(job_) != kSuccess) return job_.result;
  outputHandle_ = job_.writeHandle;
  return kSuccess;
}

ResultCode Interpreter::directiveLine() {
  std::size_t length = std::strlen(line_);
  bindDirectiveArguments(job_.macroTable, line_);
  std::shared_ptr<TextNode> macro = findMacro(line_ + 1, job_.macroTable);
  if (!macro) {
    reportScriptLine(line_, "Macro name could not be found.");
    return 14;
  }
  IterationStart start = IterationStart::kNone;
  if (job_.macroTable.iterateKeywordFlag || job_.macroTable.fromKeywordFlag) {
    start = iteration_.begin(line_, length, job_.macroTable.iterateKeywordFlag);
    if (start == IterationStart::kIgnored) return kSuccess;
    if (start == IterationStart::kFailed) return iteration_.failure();
  }
  if (nestingFull()) return refuseDeeperNesting();
  auto source = std::make_unique<MacroSource>(std::move(macro));
  source->skip(1);
  if (start == IterationStart::kStarted) iteration_.replays(source.get());
  sources_.push(std::move(source));
  return kSuccess;
}

ResultCode Interpreter::includeLine() {
  bindDirectiveArguments(job_.macroTable, line_);
  std::string name(line_ + 1);
  if (nestingFull()) return refuseDeeperNesting();
  Handle handle = openTextFile(name);
  if (handle < 0) {
    reportSystemError("welpor");
    reportScriptLine(line_, "Cannot include file '" + name + "'.");
    return 14;
  }
  sources_.push(std::make_unique<ScriptSource>(handle, name));
  job_.openScriptNames.push_back(name);
  return kSuccess;
}

// Macros running macros and files including files nest only so deep, so
// that a macro running itself ends with a message, not with the memory.
ResultCode Interpreter::refuseDeeperNesting() {
  reportScriptLine(line_, "Macros and included files nest deeper than 64 sources.");
  return 18;
}

ResultCode Interpreter::patchCommandLine() {
  if (lastResult_ == kTestPassed) {
    if (job_.verbose && !writing_) diagnostics() << "- (else " << line_ << "\n";
    lastResult_ = kSuccess;
    return kSuccess;
  }
  if (lastResult_ == kTestFailed) {
    diagnostics() << "Verify failed:\n  " << line_ << "\n";
    return 9;
  }
  lastResult_ = executeCommand(job_, outputHandle_, line_, writing_);
  return lastResult_ > 0 ? lastResult_ : kSuccess;
}

void Interpreter::endOfSource() {
  ScriptSource* source = sources_.innermost();
  if (iteration_.replayAtEnd(*source)) return;
  if (source->handle >= 0) job_.openScriptNames.pop_back();
  sources_.pop();
}

// A test still pending at the end settles as if an empty else line followed.
ResultCode Interpreter::endOfScript() {
  ResultCode code = kSuccess;
  if (lastResult_ == kTestFailed) {
    diagnostics() << "Verify failed:\n  \n";
    code = 9;
  }
  if ((job_.insertDeleteMode != 0 && writing_) || job_.readHandle != outputHandle_) {
    if (!copyBlock(job_.readHandle, outputHandle_, job_.originalSize - job_.position)) code |= 1;
  }
  return code;
}

}  // namespace

ResultCode runScript(PatchJob& job, Handle outputHandle, bool writing) {
  auto interpreter = std::make_unique<Interpreter>(job, outputHandle, writing);
  ResultCode code = interpreter->run();
  job.openScriptNames.clear();  // the interpreter closed its included scripts
  return code;
}

}  // namespace welpor
