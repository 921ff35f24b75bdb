#pragma once

namespace core {

// The processors this process may run on (its affinity, as taskset sets it), at least 1.
unsigned usableCpus();

}  // namespace core
