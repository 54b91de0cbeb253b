#pragma once

// The MO3 decoders that are not the format itself: the unpacker of the music data (a byte-oriented LZ77 whose
// control bits are interleaved with its literal and offset bytes) and the two bit-coded sample codecs. They read
// only through the cursor and write only inside the destination they are given.

#include <cstdint>

namespace zik
{
class FileCursor;
}

// Unpacks exactly size bytes into dst (which holds at least size bytes); true when all of them were produced.
// The cursor is left after the bytes the unpacker read. Size 0 gives false. With a null dst nothing is written:
// the stream is only followed, cheaply, to learn whether it produces the size it declares.
bool UnpackMO3Data(zik::FileCursor &source, uint8_t *dst, uint32_t size);

// Codec 2: each value is the previous one plus a coded delta. The destination holds frames x channels values,
// interleaved; channels are decoded one after the other, and the coder state runs on across them. Once the
// source is exhausted every further delta is -1.
void UnpackMO3DeltaSample(zik::FileCursor &source, int8_t *dst, uint32_t frames, unsigned channels);
void UnpackMO3DeltaSample(zik::FileCursor &source, int16_t *dst, uint32_t frames, unsigned channels);

// Codec 4: as codec 2, but the delta corrects a linear prediction from the two previous values.
void UnpackMO3DeltaPredictionSample(zik::FileCursor &source, int8_t *dst, uint32_t frames, unsigned channels);
void UnpackMO3DeltaPredictionSample(zik::FileCursor &source, int16_t *dst, uint32_t frames, unsigned channels);
