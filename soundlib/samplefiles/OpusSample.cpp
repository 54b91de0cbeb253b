// Ogg Opus files as samples, through opusfile over the file in memory. Opus always decodes at 48000 Hz; streams
// of more than two channels, and chained streams, come out downmixed to stereo by the library.

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/samplefiles/OggTags.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

// Decodes an Ogg Opus file held in memory into 16-bit values and stores them as a sample at 48000
// Hz, named from its comment tags. The opening bytes are tested before the whole file is opened,
// and the tags must be read while the opusfile handle is still open. The slot is left alone until
// the decoded audio has passed the length checks.
MetadataTags GetOpusMetadata(const OggOpusFile *file)
{
    MetadataTags tags;
    const OpusTags *comments = op_tags(file, -1);
    if (comments == nullptr)
        return tags;
    for (const MetadataOggTagKey &key : kOggTagKeys)
        tags.*key.field = OggTagToWide(opus_tags_query(comments, key.name, 0));
    return tags;
}

bool CSoundFile::ReadOpusSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    {
        const zik::FileCursor::DataView probe = file.GetChunkAt(0, 65536).RemainingDataView();
        if (probe.empty() || op_test(nullptr, probe.bytes(), probe.size()) != 0)
            return false;
    }
    if (file.GetLength() >= (std::size_t(1) << 31))
        return false;
    // opusfile reads from this memory without copying it, so the view has to stay valid until
    // op_free.
    const zik::FileCursor::DataView data = file.RemainingDataView();
    OggOpusFile *opus = op_open_memory(data.bytes(), data.size(), nullptr);
    if (opus == nullptr)
        return false;
    const OpusHead *head = op_head(opus, -1);
    unsigned channels = head != nullptr && head->channel_count > 0 ? static_cast<unsigned>(head->channel_count) : 0;
    if (channels == 0)
    {
        op_free(opus);
        return false;
    }
    // Links of a chain may differ in channel count; taking stereo for all of them keeps one layout
    // throughout.
    if (channels > 2 || op_link_count(opus) > 1)
        channels = 2;
    const zik::ustring name = GetSampleNameFromTags(GetOpusMetadata(opus));

    std::vector<int16_t> values;
    std::array<opus_int16, 5760> buffer;
    int holes = 0;
    while (values.size() / channels <= SampleFiles::MaxDecodedFrames)
    {
        const int result = channels == 2 ? op_read_stereo(opus, buffer.data(), int(buffer.size()))
                                         : op_read(opus, buffer.data(), int(buffer.size()), nullptr);
        // A hole: what follows still decodes, but a stream that gives nothing else ends.
        if (result == OP_HOLE && ++holes <= SampleFiles::MaxConsecutiveDecodeErrors)
            continue;
        // 0 is the end and a negative value an error; either way the audio decoded before it is
        // kept.
        if (result <= 0)
            break;
        holes = 0;
        // The result counts frames, not values: 960 in stereo means 1920 values to append.
        values.insert(values.end(), buffer.begin(), buffer.begin() + std::size_t(result) * channels);
    }
    op_free(opus);
    if (values.empty() || values.size() / channels > SampleFiles::MaxDecodedFrames)
        return false;
    return SampleFiles::StoreDecodedSample(*this, slot, values, channels, 48000, name);
}
