// Arbitrary bytes as the first frame of MPEG audio data.

#include "common/FileCursor.h"
#include "soundlib/formats/MPEGFrameHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zik::FileCursor file(data, data + size);
    const MPEGFrameHeader h = MPEGFrameHeader::Read(file);
    if (file.Tell() > size || (!h.valid && (h.frameLength != 0 || h.infoFrame)))
        __builtin_trap();
    return 0;
}
