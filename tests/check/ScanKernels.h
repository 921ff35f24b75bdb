#pragma once

#include "check/Scan.h"

#include <vector>

// The scanning kernels this processor runs, from the plainest, for tests that read the same
// bytes by each of them.
namespace testkernels {

inline std::vector<check::Scan::Kernel> runnable()
{
    std::vector<check::Scan::Kernel> all{check::Scan::Kernel::Scalar, check::Scan::Kernel::Sse2};
    if (check::Scan::best() == check::Scan::Kernel::Avx2)
        all.push_back(check::Scan::Kernel::Avx2);
    return all;
}

}  // namespace testkernels
