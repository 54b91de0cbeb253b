#pragma once

// For tests of what an edit does when memory runs out: from the call on, Sample::AllocateBuffer refuses blocks of
// more than `bytes` bytes, as it would a block the allocator cannot give (0: no limit again).

#include <cstddef>

namespace SampleAllocation
{
void LimitForTesting(std::size_t bytes);
} // namespace SampleAllocation
