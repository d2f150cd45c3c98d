#include "script/run_script.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/diagnostic_stream.h"
#include "core/offset_text.h"
#include "core/messages.h"
#include "core/normalize_path.h"
#include "core/report.h"
#include "macro/bind_arguments.h"
#include "macro/expand_line.h"
#include "macro/macro_table.h"
#include "patch/execute_command.h"
#include "patch/size_and_digest.h"
#include "patch/section_output.h"
#include "rehearsal/rehearsal.h"
#include "run/run_files.h"
#include "script/iteration.h"
#include "script/script_source.h"
#include "script/script_texts.h"
#include "section/target_file.h"

namespace welpor {
namespace {

constexpr std::size_t kLineCapacity = 1024;
constexpr int kExpansionStepLimit = 1024;
constexpr std::size_t kMaxSourceDepth = 64;
constexpr std::size_t kMaxNameLength = 255;

// The state of one pass over the script.
class Interpreter {
 public:
  Interpreter(PatchJob& job, MacroTable& macros, ScriptTexts& texts)
      : job_(job), macros_(macros), texts_(texts), iteration_(job) {
    job_.run.locateLine = [this] { return current_ ? current_->location() : std::string(); };
  }
  ~Interpreter() { job_.run.locateLine = nullptr; }
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  ResultCode run();

 private:
  ResultCode readAndDispatch(ScriptSource& source);
  ResultCode reportReadFailure(const ScriptSource& source);
  ResultCode reportLineTooLong(const ScriptSource& source);
  void recite(const ScriptSource& source) const;
  ResultCode expand();
  ResultCode dispatch();
  ResultCode definitionLine();
  ResultCode sectionLine();
  ResultCode finishSection();
  ResultCode directiveLine();
  ResultCode includeLine();
  ResultCode readIncluded(const std::string& name, std::shared_ptr<const WholeText>& text);
  ResultCode patchCommandLine();
  bool nestingFull() const { return sources_.depth() >= kMaxSourceDepth; }
  ResultCode refuseDeeperNesting();
  void endOfSource();
  ResultCode endOfScript();
  void reportLocation(const std::string& where) const;
  ResultCode reportFailedTest(std::string_view elseLine);

  bool writes() const { return job_.pass.writes; }

  PatchJob& job_;
  MacroTable& macros_;
  ScriptTexts& texts_;
  SourceStack sources_;
  Verdict pendingTest_ = Verdict::kNone;  // the last command's, until its else line is read
  TestMismatch mismatch_;                 // of a failed test, until its report
  std::string failedTestLocation_;        // where the failed test was written
  const ScriptSource* current_ = nullptr;  // the source of the line being run
  Macro* definingMacro_ = nullptr;
  Iteration iteration_;
  char readBuffer_[kLineCapacity];
  char expansionBuffer_[kLineCapacity];
  char* line_ = readBuffer_;
};

ResultCode Interpreter::run() {
  sources_.push(std::make_unique<ScriptSource>(job_.run.scriptStream, job_.run.scriptName));
  while (ScriptSource* source = sources_.innermost()) {
    if (source->atEnd()) {
      endOfSource();
      continue;
    }
    if (ResultCode code = readAndDispatch(*source)) {
      if (current_ && !code.locationGiven()) reportLocation(current_->location());
      return code;
    }
  }
  return endOfScript();
}

// The line that ends every report about a script line: where it was written.
void Interpreter::reportLocation(const std::string& where) const { reportWhere(where); }

// What a failed test found, on the line after its else line.
void reportMismatch(const TestMismatch& m) {
  if (m.of == TestMismatch::Of::kSize) {
    diagnostics() << "- size: found 0x" << Hex{m.found} << " bytes, expected 0x" << Hex{m.expected}
                  << ".\n";
    return;
  }
  if (m.of == TestMismatch::Of::kDigest) {
    diagnostics() << "- sha256 of ";
    if (m.whole) {
      diagnostics() << "the whole file";
    } else {
      diagnostics() << "0x" << Hex{static_cast<UnitValue>(m.length)} << " bytes at 0x"
                    << Hex{static_cast<UnitValue>(m.at)};
    }
    diagnostics() << ": found " << hexOf(m.foundDigest) << ", expected " << hexOf(m.expectedDigest)
                  << ".\n";
    return;
  }
  diagnostics() << "- 0x" << positionHex(m.at) << ": found 0x"
                << Hex{m.found, m.width} << ", expected ";
  if (m.inverted) {
    diagnostics() << "anything else.\n";
  } else {
    diagnostics() << "0x" << Hex{m.expected, m.width} << ".\n";
  }
}

// "Verify failed:", the else line, and what the test found where; and,
// where the file already is what the section makes, that it is patched.
ResultCode Interpreter::reportFailedTest(std::string_view elseLine) {
  ReportScope reporting;
  ResultCode code = report(kVerifyFailed, {elseLine});
  reportMismatch(mismatch_);
  if (patchedAlready(job_)) {
    diagnostics() << "-- '" << Printable{*job_.section.targetName}
                  << "' is patched already: it is what the section's result test expects.\n";
  }
  return code;
}

ResultCode Interpreter::readAndDispatch(ScriptSource& source) {
  current_ = nullptr;
  source.readLine(readBuffer_, kLineCapacity);
  if (source.failed()) return reportReadFailure(source);
  if (source.lineTooLong()) return reportLineTooLong(source);
  // The rest of such a line would be lost without a word.
  if (source.lineHasNul()) {
    return report(kNulInLine, {std::to_string(source.lineNumber()), source.name()});
  }
  current_ = &source;
  // The empty read that finds the end of a file is no line of the script.
  bool endOfFile = source.atEnd() && readBuffer_[0] == '\0';
  if (!endOfFile && ++job_.pass.linesCarriedOut > job_.options.maxLines) {
    return report(kWorkBoundReached, {std::to_string(job_.options.maxLines)});
  }
  line_ = readBuffer_;
  // The writing pass defines every macro as the first pass did, reciting only
  // the line that opens a definition.
  if (definingMacro_ == nullptr || !writes()) recite(source);
  if (ResultCode code = expand()) return code;
  return dispatch();
}

// A script cut short by a read error must not run as if it were whole.
ResultCode Interpreter::reportReadFailure(const ScriptSource& source) {
  reportSystemError("welpor", source.failure());
  bool patchScript = &source == sources_.outermost();
  return report(patchScript ? kUnableToReadScript : kCannotReadIncluded, {source.name()});
}

// A line is never split: its tail would run as a command of its own.
ResultCode Interpreter::reportLineTooLong(const ScriptSource& source) {
  return report(kScriptLineTooLong, {std::to_string(source.lineNumber()), source.name()});
}

// The line of a test's else, pending until it is read, is not recited.
void Interpreter::recite(const ScriptSource& source) const {
  if (iteration_.eliding() || pendingTest_ != Verdict::kNone) return;
  if (!writes() && !job_.options.verbose) return;
  if (source.lineMayHoldControls()) {
    diagnostics() << Printable{readBuffer_} << "\n";
  } else {
    diagnostics() << readBuffer_ << "\n";
  }
}

// A line is never cut short: a truncated command would patch the wrong bytes.
ResultCode Interpreter::expand() {
  switch (expandLine(readBuffer_, expansionBuffer_, kLineCapacity, kExpansionStepLimit, macros_)) {
    case Expansion::kUnchanged:
      return kSuccess;
    case Expansion::kReplaced:
      line_ = expansionBuffer_;
      return kSuccess;
    case Expansion::kTooLong:
      return reportScriptLine(readBuffer_, kLineTooLong);
    case Expansion::kNameTooLong:
      return reportScriptLine(readBuffer_, kReferenceNameTooLong);
  }
  return kSuccess;
}

ResultCode Interpreter::dispatch() {
  char kind = line_[0];
  if (kind == '"') return definitionLine();
  if (definingMacro_ != nullptr) {
    appendLine(*definingMacro_, line_, current_ ? current_->origin() : TextOrigin{});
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

// Every pass defines its macros as it meets them, so that each call runs the
// definition the first pass ran; a block may span the ends of sources.
ResultCode Interpreter::definitionLine() {
  if (definingMacro_ != nullptr) {
    definingMacro_ = nullptr;
    return kSuccess;
  }
  std::string_view name(line_ + 1);
  std::unique_ptr<Macro> macro = newMacro(name);
  if (findMacro(name, macros_)) {
    if (job_.pass.isFirst()) diagnostics() << "-- Redefining macro.\n";
    removeLastFound(macros_);
  }
  definingMacro_ = appendMacro(macros_, std::move(macro));
  return kSuccess;
}

ResultCode Interpreter::finishSection() {
  ResultCode code = endSectionOutput(job_);
  if (!code) code = checkResultTest(job_);
  ResultCode closed = closeTarget(job_);
  if (code) return code;
  if (closed) return closed;
  ++job_.pass.sectionNumber;
  return kSuccess;
}

ResultCode Interpreter::sectionLine() {
  SectionState& section = job_.section;
  if (section.targetName) {
    if (ResultCode code = finishSection()) return code;
  }
  char separator = line_[0];
  const char* second = std::strchr(line_ + 1, separator);
  if (second == nullptr) {
    return reportScriptLine(line_, kSecondBarMissing, {std::string_view(&separator, 1)});
  }
  std::string target(static_cast<const char*>(line_ + 1), second);
  std::string copy(second + 1);
  if (target.size() > kMaxNameLength || copy.size() > kMaxNameLength) {
    return reportScriptLine(line_, kSectionNameTooLong);
  }
  section.begin(normalizePath(target), copy.empty() ? Name() : Name(normalizePath(copy)),
                separator == '!',
                !job_.pass.isFirst() && sectionInsertsOrDeletes(job_.run, job_.pass.sectionNumber));
  return openTarget(job_);
}

ResultCode Interpreter::directiveLine() {
  std::size_t length = std::strlen(line_);
  bindDirectiveArguments(macros_, line_);
  std::shared_ptr<TextNode> macro = findMacro(line_ + 1, macros_);
  if (!macro) return reportScriptLine(line_, kMacroNotFound);
  IterationStart start = IterationStart::kNone;
  if (macros_.iterateKeywordFlag || macros_.fromKeywordFlag) {
    start = iteration_.begin(line_, length, macros_.iterateKeywordFlag);
    if (start == IterationStart::kIgnored) return kSuccess;
    if (start == IterationStart::kFailed) return iteration_.failure();
  }
  if (nestingFull()) return refuseDeeperNesting();
  auto source =
      std::make_unique<MacroSource>(std::move(macro), current_ ? current_->origin() : TextOrigin{},
                                    current_ ? current_->includeChain() : std::string());
  source->skip(1);
  if (start == IterationStart::kStarted) iteration_.replays(source.get());
  sources_.push(std::move(source));
  return kSuccess;
}

ResultCode Interpreter::includeLine() {
  bindDirectiveArguments(macros_, line_);
  std::string name(line_ + 1);
  if (nestingFull()) return refuseDeeperNesting();
  if (name == "-") return reportScriptLine(line_, kCannotIncludeInput);
  if (ResultCode code = refuseScriptName(job_, name)) return code;
  // A script met before runs the text read then: the writing pass runs what
  // the first pass ran.
  std::shared_ptr<const WholeText> text = texts_.find(name);
  if (!text) {
    if (ResultCode code = readIncluded(name, text)) return code;
  }
  sources_.push(std::make_unique<ScriptSource>(std::move(text), name,
                                               current_ ? includeSite(current_->location()) : std::string()));
  job_.run.openScriptNames.push_back(name);
  return kSuccess;
}

// The file is noted and locked before it is read, as every file of the run.
ResultCode Interpreter::readIncluded(const std::string& name,
                                     std::shared_ptr<const WholeText>& text) {
  RunFile file;
  RunFileOpening opening = openRunFile(job_, name, FilePurpose::kIncludedScript, file);
  if (opening.refused) return opening.refused;
  if (!opening.opened) {
    reportSystemError("welpor", opening.error);
    return reportScriptLine(line_, kCannotInclude, {name});
  }
  text = texts_.read(name, file.handle->get());
  return kSuccess;
}

// Macros running macros and files including files nest only so deep, so
// that a macro running itself ends with a message, not with the memory.
ResultCode Interpreter::refuseDeeperNesting() {
  return reportScriptLine(line_, kNestingTooDeep);
}

ResultCode Interpreter::patchCommandLine() {
  if (pendingTest_ == Verdict::kPassed) {
    if (job_.reciting() && !writes()) diagnostics() << "- (else " << Printable{line_} << "\n";
    // The else line of a result test, shown if the test fails at the section's end.
    std::optional<SectionState::ResultTest>& result = job_.section.resultTest;
    if (result && !result->elseLineTaken) {
      result->elseLine = line_;
      result->elseLineTaken = true;
    }
    pendingTest_ = Verdict::kNone;
    return kSuccess;
  }
  if (pendingTest_ == Verdict::kFailed) {
    ResultCode code = reportFailedTest(line_);
    reportLocation(failedTestLocation_);
    current_ = nullptr;  // the location given is the test's
    return code;
  }
  CommandOutcome outcome = executeCommand(job_, line_);
  pendingTest_ = outcome.testVerdict();
  if (pendingTest_ == Verdict::kFailed) {
    mismatch_ = outcome.mismatch();
    failedTestLocation_ = current_ ? current_->location() : std::string();
  }
  return outcome.failure();
}

void Interpreter::endOfSource() {
  ScriptSource* source = sources_.innermost();
  if (iteration_.replayAtEnd(*source)) return;
  if (source->readsFile() && source != sources_.outermost()) job_.run.openScriptNames.pop_back();
  sources_.pop();
}

// A test still pending at the end settles as if an empty else line followed.
ResultCode Interpreter::endOfScript() {
  ResultCode code = kSuccess;
  if (pendingTest_ == Verdict::kFailed) {
    code = reportFailedTest("");
    reportLocation(failedTestLocation_);
  }
  if (!code) code = endSectionOutput(job_);
  if (!code) code = checkResultTest(job_);
  return code;
}

}  // namespace

ResultCode runScript(PatchJob& job, MacroTable& macros, ScriptTexts& texts) {
  auto interpreter = std::make_unique<Interpreter>(job, macros, texts);
  ResultCode code = interpreter->run();
  job.run.openScriptNames.clear();  // the interpreter left its included scripts
  return code;
}

}  // namespace welpor
