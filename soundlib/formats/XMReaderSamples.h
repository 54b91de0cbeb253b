#pragma once

// One sample's data as XM files store it: raw data in the header's codec, or (the "oxm" variant) an Ogg Vorbis
// stream behind the size the decoded sample has.

#include "common/FileCursor.h"
#include "soundlib/codec/SampleCodec.h"

class Sample;

namespace XMReader
{
// Reads the data chunk into the sample, whose header is set. False when the data is Ogg Vorbis that could not
// be decoded (the sample then has no data); oggSeen is set when the data is Ogg.
bool ReadSampleChunk(Sample &sample, zik::FileCursor &data, const SampleCodec &codec, bool &oggSeen);
} // namespace XMReader
