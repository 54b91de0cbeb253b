// Ogg Vorbis files as samples, through vorbisfile over the file cursor. One stream of one or two channels only:
// vorbisfile does not downmix, and a chained file may change its rate or channels between links.

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/samplefiles/OggTags.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <vector>

MetadataTags GetVorbisMetadata(OggVorbis_File &file)
{
    MetadataTags tags;
    vorbis_comment *comments = ov_comment(&file, -1);
    if (comments == nullptr)
        return tags;
    for (const MetadataOggTagKey &key : kOggTagKeys)
        tags.*key.field = OggTagToWide(vorbis_comment_query(comments, key.name, 0));
    return tags;
}

bool CSoundFile::ReadVorbisSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    OggVorbis_File vorbis;
    if (ov_test_callbacks(&file, &vorbis, nullptr, 0, VorbisCursorCallbacks()) != 0)
        return false;
    if (ov_test_open(&vorbis) != 0)
    {
        ov_clear(&vorbis);
        return false;
    }
    const vorbis_info *info = ov_info(&vorbis, -1);
    if (ov_streams(&vorbis) != 1 || info == nullptr || info->rate <= 0 || info->channels <= 0)
    {
        ov_clear(&vorbis);
        return false;
    }
    const unsigned channels = static_cast<unsigned>(info->channels);
    const uint32_t rate = static_cast<uint32_t>(std::min<long>(info->rate, UINT32_MAX));
    const zik::ustring name = GetSampleNameFromTags(GetVorbisMetadata(vorbis));

    std::vector<int16_t> values;
    int errors = 0;
    while (channels <= 2 && values.size() / channels <= SampleFiles::MaxDecodedFrames)
    {
        float **pcm = nullptr;
        int section = 0;
        const long result = ov_read_float(&vorbis, &pcm, 1024, &section);
        if (result == 0)
            break;
        // A hole or a damaged packet: what follows still decodes, but a stream that gives nothing else ends.
        if (result < 0)
        {
            if (++errors > SampleFiles::MaxConsecutiveDecodeErrors)
                break;
            continue;
        }
        errors = 0;
        const std::size_t start = values.size();
        values.resize(start + std::size_t(result) * channels);
        for (unsigned c = 0; c < channels; c++)
            SampleCodec::CopyFloatToInt16(values.data() + start, pcm[c], channels, std::size_t(result), c);
    }
    ov_clear(&vorbis);
    if (values.empty() || values.size() / channels > SampleFiles::MaxDecodedFrames)
        return false;
    return SampleFiles::StoreDecodedSample(*this, slot, values, channels, rate, name);
}
