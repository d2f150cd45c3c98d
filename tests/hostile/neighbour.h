// The hostile neighbour: each of its moves runs in a child process that has
// become user and group 65534 with no other groups, so that the kernel holds
// the move to what that user may do. The harness itself stays root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace welpor::hostile {

inline constexpr uid_t kNeighbourId = 65534;

// Why the harness cannot become the neighbour (not root, say); empty when it can.
std::string whyNoNeighbour();

// Makes `move` as the neighbour. A move returns an empty text, or what went
// wrong, which comes back here (as does a failure to switch users).
std::string asNeighbour(const std::function<std::string()>& move);

// A move the neighbour goes on making while the harness runs the victim (a
// watch that acts when the victim touches a file, say), in a child process
// of its own as asNeighbour's moves are. The move calls `ready` once it is
// set, its watches made, and the harness starts the victim only then.
class NeighbourAtWork {
 public:
  using Move = std::function<std::string(const std::function<void()>& ready)>;
  explicit NeighbourAtWork(const Move& move);
  // Stops the move if it is still going.
  ~NeighbourAtWork();
  NeighbourAtWork(const NeighbourAtWork&) = delete;
  NeighbourAtWork& operator=(const NeighbourAtWork&) = delete;

  // True once the move is set; false when it ended or failed first.
  bool awaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The move's outcome, as asNeighbour gives it; nothing when it has not
  // ended within `timeout`, and it is stopped then.
  std::optional<std::string> awaitOutcome(std::chrono::milliseconds timeout);

 private:
  void stop();

  pid_t pid_ = -1;
  int ready_ = -1;   // one byte comes when the move is set
  int report_ = -1;  // the outcome, up to the end of the file
  std::string outcome_;
};

// The text of errno after a failed call: "rename: Permission denied".
std::string failedCall(const char* call);

}  // namespace welpor::hostile
