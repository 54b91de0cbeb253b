// MP3 and Ogg Vorbis sample data of MO3 files.
//
// MO3 stores MP3 samples as the encoder wrote them, information frame included, and records the encoder delay
// itself; the frame goes and the delay is cut from the decoded data. Ogg Vorbis samples may leave out their header
// packets and borrow them from another sample: those header pages are put in front of the sample's own pages,
// with their stream serials changed to match, so that libvorbisfile sees one ordinary stream.

#include "soundlib/formats/MO3Samples.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/OggPages.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/formats/MPEGFrameHeader.h"
#include "soundlib/model/LogLevel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace MO3
{

bool ReadMP3Sample(CSoundFile &song, SAMPLEINDEX slot, zik::FileCursor data, uint16_t encoderDelay)
{
    Sample &sample = song.m_Samples[slot];
    const uint32_t recordLength = sample.m_Length;
    uint32_t delay = encoderDelay;

    zik::FileCursor probe = data;
    const MPEGFrameHeader header = MPEGFrameHeader::Read(probe);
    if (header.infoFrame && delay >= header.samples * 2u)
    {
        // The stored delay counts the information frame's decoded size too.
        delay -= header.samples * 2u;
        data = data.GetChunkAt(header.frameLength, data.GetLength());
    }

    data.SeekToStart();
    if (!song.ReadMP3Sample(slot, data, true, true))
    {
        data.SeekToStart();
        if (!song.ReadMediaFoundationSample(slot, data, true))
            return false;
    }

    if (delay != 0 && sample.HasData() && delay < sample.GetSizeInBytes())
    {
        // Whole frames only: a delay that splits a frame would swap the channels or the bytes of a value.
        const unsigned frameBytes = sample.GetBytesPerFrame();
        const uint32_t frames = delay / frameBytes;
        auto *bytes = static_cast<uint8_t *>(sample.GetData());
        std::memmove(bytes, bytes + std::size_t(frames) * frameBytes,
                     sample.GetSizeInBytes() - std::size_t(frames) * frameBytes);
        sample.m_Length -= frames;
    }
    sample.m_Length = std::min(sample.m_Length, recordLength);
    return true;
}

namespace
{

// The pages at the start of the data, up to the first that is not a whole page.
template <typename F>
void ForEachPage(zik::FileCursor data, F &&onPage)
{
    data.SeekToStart();
    Ogg::PageInfo page;
    std::vector<uint8_t> payload;
    while (Ogg::ReadPage(data, page, &payload))
        onPage(page, payload);
}

std::u16string SampleMessage(const char16_t *text, SAMPLEINDEX slot)
{
    return zik::FormatPlaceholders(text, {zik::ToWide(zik::Charset::ASCII, std::to_string(slot))});
}

// The borrowed header pages, their serials rewritten to those of the sample's own streams.
std::vector<uint8_t> RewriteSharedHeader(const CSoundFile &song, SAMPLEINDEX slot, zik::FileCursor header,
                                         zik::FileCursor own)
{
    // The serials in order of first appearance, with a set beside them: a hostile sample may hold a great many
    // tiny pages, each of its own stream, and a linear search per page would take quadratic time.
    std::vector<uint32_t> dataStreams;
    std::unordered_set<uint32_t> dataSerials;
    ForEachPage(own,
                [&](const Ogg::PageInfo &page, const std::vector<uint8_t> &)
                {
                    // A copy: the packed header's field may be misaligned.
                    const uint32_t serial = page.header.serialNumber;
                    if (dataSerials.insert(serial).second)
                        dataStreams.push_back(serial);
                });

    std::vector<uint32_t> headerStreams;
    std::unordered_map<uint32_t, std::size_t> headerIndex;
    std::vector<uint8_t> out;
    ForEachPage(header,
                [&](Ogg::PageInfo page, const std::vector<uint8_t> &payload)
                {
                    const uint32_t serial = page.header.serialNumber;
                    const auto [found, added] = headerIndex.try_emplace(serial, headerStreams.size());
                    const std::size_t i = found->second;
                    if (added)
                        headerStreams.push_back(serial);
                    if (i < dataStreams.size())
                    {
                        page.header.serialNumber = dataStreams[i];
                    }
                    else
                    {
                        // Streams beyond the sample's own get numbers that none of its streams uses.
                        std::size_t wanted = i - dataStreams.size() + 1;
                        uint32_t serial = 0;
                        while (wanted != 0)
                        {
                            serial++;
                            if (dataSerials.count(serial) == 0)
                                wanted--;
                        }
                        page.header.serialNumber = serial;
                    }
                    Ogg::UpdatePageCRC(page, payload);
                    Ogg::WritePage(out, page, payload);
                });

    if (headerStreams.size() > 1)
        song.LogMessage(LogLevel::Warning,
                        SampleMessage(u"Sample %1: Ogg Vorbis data with shared header and multiple logical bitstreams "
                                      u"in header chunk found. This may be handled incorrectly.",
                                      slot));
    else if (dataStreams.size() > 1)
        song.LogMessage(LogLevel::Warning,
                        SampleMessage(u"Sample %1: Ogg Vorbis sample with shared header and multiple logical "
                                      u"bitstreams found. This may be handled incorrectly.",
                                      slot));
    else if (headerStreams.size() == 1 && dataStreams.size() == 1 && headerStreams[0] != dataStreams[0])
        song.LogMessage(LogLevel::Information,
                        SampleMessage(u"Sample %1: Ogg Vorbis data with shared header and different logical "
                                      u"bitstream serials found.",
                                      slot));
    return out;
}

} // namespace

unsigned DecodeOggSamples(CSoundFile &song, const std::vector<OggSampleChunk> &chunks)
{
    unsigned failed = 0;
    const std::size_t count = chunks.size();
    for (std::size_t i = 0; i < count; i++)
    {
        const OggSampleChunk &chunk = chunks[i];
        if (!chunk.held)
            continue;
        const auto slot = static_cast<SAMPLEINDEX>(i + 1);
        Sample &sample = song.m_Samples[slot];
        const auto source = static_cast<uint16_t>(slot + chunk.sharedHeaderSource);

        std::vector<uint8_t> joined;
        zik::FileCursor input = chunk.data;
        if (source != slot && source != 0 && source <= count)
        {
            zik::FileCursor sharer = chunks[source - 1u].data;
            if (sharer.GetLength() < chunk.sharedHeaderSize)
            {
                sample.FreeData();
                continue;
            }
            joined = RewriteSharedHeader(song, slot, sharer.GetChunkAt(0, chunk.sharedHeaderSize), chunk.data);
            zik::FileCursor own = chunk.data;
            own.SeekToStart();
            const zik::FileCursor::DataView bytes = own.RemainingDataView();
            joined.insert(joined.end(), bytes.bytes(), bytes.bytes() + bytes.size());
            input = zik::FileCursor(joined.data(), joined.data() + joined.size());
        }
        input.SeekToStart();

        switch (DecodeOggVorbisInto(input, sample))
        {
        case OggVorbisDecodeResult::Ok:
            break;
        case OggVorbisDecodeResult::ChainedStream:
            song.LogMessage(LogLevel::Warning,
                            SampleMessage(u"Sample %1: Unsupported Ogg Vorbis chained stream found.", slot));
            [[fallthrough]];
        default:
            sample.FreeData();
            failed++;
            break;
        }
    }
    return failed;
}

} // namespace MO3
