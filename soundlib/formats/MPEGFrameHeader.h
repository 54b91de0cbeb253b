#pragma once

// The header of one MPEG audio frame (layers I to III of MPEG-1, MPEG-2 and MPEG-2.5): how long the frame is,
// how many values it decodes to, and whether it is the encoder's information frame ("Xing" or "Info") that
// carries the stream's length and delay instead of audio. MO3 files store MP3 samples with such a frame in
// front and need to know its size to drop it.

#include <cstdint>

namespace zik
{
class FileCursor;
}

struct MPEGFrameHeader
{
    uint16_t frameLength = 0; // bytes of the whole frame, header included
    uint16_t samples = 0;     // samples per frame, doubled for every channel mode but mono
    bool valid = false;       // the four bytes form a usable frame header
    bool infoFrame = false;   // the frame carries an encoder information tag

    // Looks at the frame at the cursor: moves past its 4 header bytes and, when the frame is long enough to hold
    // a tag, past the side information and the 4 bytes after it (or to the end of the data).
    static MPEGFrameHeader Read(zik::FileCursor &file);
};
