// Gives the memory the process has freed back to the system, where the C
// library keeps it for reuse otherwise: a pass's images, freed in many small
// blocks, would stay resident through the next pass.
#pragma once

namespace welpor {

void giveBackFreedMemory();

}  // namespace welpor
