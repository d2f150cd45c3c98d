// The contents of a file too large to hold in memory (a sparse image of
// gigabytes), as a text that two files share exactly when their bytes agree:
// each 4 KiB block, at a multiple of 4 KiB, that holds a byte other than
// zero, after its offset. Only the file's data extents are read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace welpor {

// The text of the open file `fd` of `size` bytes; false with `error` set when
// it cannot be read.
bool nonZeroBlocksOfFile(int fd, std::uint64_t size, std::string& blocks, std::string& error);

// The text of a file of `size` bytes that holds `pieces` (each at its offset)
// and zeros elsewhere.
using FilePieces = std::vector<std::pair<std::uint64_t, std::string>>;
std::string nonZeroBlocksOfPieces(std::uint64_t size, const FilePieces& pieces);

}  // namespace welpor
