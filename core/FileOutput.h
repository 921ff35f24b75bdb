#pragma once

#include <cstddef>

namespace core {

// Writes all of the bytes to the descriptor, however many calls it takes. Throws RuntimeError with
// the error number of the first write that fails.
void writeAll(int fd, const char* bytes, std::size_t size);

}  // namespace core
