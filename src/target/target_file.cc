#include "target/target_file.h"

namespace welpor {

ResultCode openTarget(PatchJob&) { return 0; }
ResultCode closeTarget(PatchJob& job) { return job.result; }

}  // namespace welpor
