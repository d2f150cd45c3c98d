// Runs a case as the user its `run-as` line names, when the runner is root:
// root ignores permission bits, so a case about them means nothing as root.
// Switching users must never turn into a silent pass: whatever stands in the
// way is returned as the reason to skip the case.
#pragma once

#include <sys/types.h>

#include <string>

#include "child_process.h"
#include "error_or.h"

namespace welpor::e2e {

struct UserSwitch {
  std::string user;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string setpriv;  // the path of the program that switches
};

// The user and the means to switch to it, or why there are none.
ErrorOr<UserSwitch> findUserSwitch(const std::string& user);

// A folder under which the user can reach what the runner makes there, or
// why there is none: the user must be able to search every folder above it.
ErrorOr<std::string> reachableBase();

// Gives `root` and everything under it to the user, so that the run can
// write where the case expects it to.
std::string handOver(const std::string& root, const UserSwitch& as);

// Whether the user can enter `folder` and run `binary`: an empty text, or
// why not.
std::string tryUserSwitch(const UserSwitch& as, const std::string& folder,
                          const std::string& binary, std::chrono::milliseconds timeout);

// Makes `request` run its program as the user.
void switchUser(ChildRequest& request, const UserSwitch& as);

}  // namespace welpor::e2e
