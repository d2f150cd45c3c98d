// The whole-file locks a case's `hold-lock` lines ask for, held by the runner
// from before the child starts until it has ended, as another run of the
// tool would hold them. They are let go at the latest when the object goes.
#pragma once

#include <string>
#include <vector>

#include "case_file.h"

namespace welpor::e2e {

class HeldLocks {
 public:
  HeldLocks() = default;
  ~HeldLocks() { release(); }
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;

  // Opens each named file of the case's folder `root` to read it and locks
  // it; a lock that cannot be had at once is a problem at its line.
  std::vector<CaseError> take(const Case& c, const std::string& root);
  void release();

 private:
  std::vector<int> fds_;
};

}  // namespace welpor::e2e
