#pragma once

// Ogg Vorbis sample data through libvorbisfile: the callbacks that let it read a FileCursor, and the one decode
// loop that Ogg-compressed XM samples, MO3 samples and the Ogg sample import share.

#include <cstddef>
#include <cstdint>

#include <vorbis/vorbisfile.h>

class Sample;

namespace zik
{
class FileCursor;
}

// libvorbisfile callbacks; the data source is a zik::FileCursor whose read position is the stream position.
// Read returns whole items copied. Seek returns 0 or -1 and never moves past the data; tell returns -1 for
// positions that a long cannot carry on every platform (0x80000000 and above).
std::size_t VorbisReadCallback(void *buffer, std::size_t itemSize, std::size_t itemCount, void *cursor);
int VorbisSeekCallback(void *cursor, ogg_int64_t offset, int origin);
long VorbisTellCallback(void *cursor);
// The three above with no close callback: the cursor belongs to the caller.
ov_callbacks VorbisCursorCallbacks();

enum class OggVorbisDecodeResult
{
    Ok,               // the stream opened; the sample holds whatever was decoded of it
    CannotOpen,       // not Ogg Vorbis, or its headers are broken
    ChainedStream,    // more than one logical stream
    NoRateOrChannels, // the stream reports no sample rate or no channels
};

// Decodes the stream into the sample, whose length and 8/16-bit and stereo flags the caller has set. On Ok the
// sample's data is (re)allocated (charged to the running load budget, which may cut it) and filled with as
// many frames as the stream yields, at most its length; the rest stays silent, and so does all of it when the
// stream's channel count differs from the sample's. A sample of length 0, or whose allocation fails, ends with
// Ok and no data. On the other results the sample's data is left alone. The cursor is read from its start.
OggVorbisDecodeResult DecodeOggVorbisInto(zik::FileCursor data, Sample &sample);
