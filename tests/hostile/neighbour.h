// The hostile neighbour: each of its moves runs in a child process that has
// become user and group 65534 with no other groups, so that the kernel holds
// the move to what that user may do. The harness itself stays root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace welpor::hostile {

inline constexpr uid_t kNeighbourId = 65534;

// Why the harness cannot become the neighbour (not root, say); empty when it can.
std::string whyNoNeighbour();

// Makes `move` as the neighbour. A move returns an empty text, or what went
// wrong, which comes back here (as does a failure to switch users).
std::string asNeighbour(const std::function<std::string()>& move);

// The text of errno after a failed call: "rename: Permission denied".
std::string failedCall(const char* call);

}  // namespace welpor::hostile
