#include "driver/run_job.h"

namespace welpor {

ResultCode runJob(const std::vector<std::string>&) { return 0; }

}  // namespace welpor
