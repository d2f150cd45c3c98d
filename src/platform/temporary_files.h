// The temporary files a run has made and not yet renamed into place or
// removed. A signal that ends the run (SIGINT, SIGTERM, SIGHUP) removes them
// first, so that an interrupted run leaves none behind, and ends the tool
// with 128 plus the signal's number.
#pragma once

#include <string>

namespace welpor {

void rememberTemporary(const std::string& name);
void forgetTemporary(const std::string& name);

// Installs the handlers that remove the remembered files on those signals.
void removeTemporariesOnSignals();

}  // namespace welpor
