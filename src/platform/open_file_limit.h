// The number of files the process may hold open: a run holds every file it
// patches (for its lock) and every folder it names (see held_folders.h)
// until it ends, so a script of many files in many folders needs more than
// the usual soft limit of 1024. The soft limit is raised as far as the hard
// one allows; nothing else changes.
#pragma once

namespace welpor {

void raiseOpenFileLimit();

}  // namespace welpor
