#include "soundlib/formats/XMReaderSamples.h"

#include "soundlib/Sample.h"

namespace XMReader
{

bool ReadSampleChunk(Sample &sample, zik::FileCursor &data, const SampleCodec &codec, bool &oggSeen)
{
    (void)oggSeen;
    codec.ReadSample(sample, data);
    return true;
}

} // namespace XMReader
