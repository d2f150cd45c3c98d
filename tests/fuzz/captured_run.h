// One run of the tool in this process, the way the real binary would run it
// in the scratch folder: the working folder changed to it, the recording file
// system installed, the output captured, and standard output and standard
// error redirected so that a byte written to either one directly is seen.
#pragma once

#include <set>
#include <string>

#include "fuzz_input.h"
#include "recording_file_system.h"

namespace welpor::fuzz {

struct RunOutcome {
  int code = 0;
  std::string output;  // everything the tool said
  bool secondPassStarted = false;
  std::size_t strayStdout = 0;  // bytes written to standard output directly
  std::size_t strayStderr = 0;  // bytes written to standard error
  std::set<int> descriptorsBefore;
  std::set<int> descriptorsAfter;
  std::size_t handlesLeftOpen = 0;    // by the tool's own account of opens and closes
  std::int64_t injectedFailures = 0;  // calls that failed by the run's fault
  std::string calls;                  // the file system calls, for reports
};

class RunCapture {
 public:
  // Prepares the redirections; call once, after keepReportStream().
  RunCapture();
  ~RunCapture();
  RunCapture(const RunCapture&) = delete;
  RunCapture& operator=(const RunCapture&) = delete;

  RunOutcome run(const FuzzRun& run, const std::string& folder);

 private:
  int home_;  // the working folder to come back to
  int savedOut_;
  int savedErr_;
  int strayOut_;  // memory files that stand in for standard output and error
  int strayErr_;
  RecordingFileSystem files_;
};

// The open descriptors of this process.
std::set<int> openDescriptors();

}  // namespace welpor::fuzz
