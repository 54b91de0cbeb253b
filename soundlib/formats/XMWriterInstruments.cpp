// The instruments of an XM file, each followed by its sample headers and its sample data. XM has no samples
// outside instruments: a song without instruments gets one instrument per sample, and samples that no
// instrument plays travel with an instrument that plays their neighbour, so that nothing of the song is lost.

#include "common/BinaryIO.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/formats/XMWriterState.h"

#include <algorithm>

namespace
{

// The part of the header before the sample map; an instrument without samples ends there.
constexpr uint32_t kShortHeaderSize = 33;

bool SampleExists(const CSoundFile &song, SAMPLEINDEX slot)
{
    return slot >= 1 && slot <= song.GetNumSamples();
}

std::vector<bool> SamplesNamedByInstruments(const CSoundFile &song)
{
    std::vector<bool> named(std::size_t(song.GetNumSamples()) + 1, false);
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        if (const Instrument *instrument = song.m_Instruments[i])
            for (uint16_t slot : instrument->m_SampleMap)
                if (SampleExists(song, slot))
                    named[slot] = true;
    }
    return named;
}

// After each sample of the instrument, the unnamed samples that follow it in the song, up to the first named or
// missing one.
void AppendUnnamedNeighbours(const CSoundFile &song, std::vector<SAMPLEINDEX> &samples, std::vector<bool> &claimed,
                             std::size_t limit)
{
    const std::size_t ownSamples = samples.size();
    for (std::size_t i = 0; i < ownSamples; i++)
    {
        for (SAMPLEINDEX next = samples[i] + 1; samples.size() < limit && SampleExists(song, next) && !claimed[next];
             next++)
        {
            claimed[next] = true;
            samples.push_back(next);
        }
    }
}

XMInstrumentHeader MakeInstrumentHeader(const CSoundFile &song, const XMWriterState &state, INSTRUMENTINDEX slot,
                                        std::vector<bool> &claimed, std::vector<SAMPLEINDEX> &samples)
{
    XMInstrumentHeader header{};
    samples.clear();
    if (song.GetNumInstruments() == 0)
    {
        samples.push_back(slot);
        header.SetAutoVibrato(song.m_Samples[slot], song.GetType());
    }
    else if (const Instrument *instrument = song.m_Instruments[slot])
    {
        header.ConvertFromInstrument(*instrument, state.compatibilityExport);
        for (uint16_t s : XMInstrumentHeader::CollectSamples(*instrument, state.compatibilityExport))
            samples.push_back(s);
        if (!samples.empty() && SampleExists(song, samples.front()))
            header.SetAutoVibrato(song.m_Samples[samples.front()], song.GetType());
        AppendUnnamedNeighbours(song, samples, claimed, state.compatibilityExport ? 16 : 32);
    }
    header.numSamples = static_cast<uint16_t>(samples.size());
    header.size = samples.empty() ? kShortHeaderSize : uint32_t(sizeof(XMInstrumentHeader));
    header.sampleHeaderSize = samples.empty() ? 0 : uint32_t(sizeof(XMSampleHeader));
    return header;
}

XMSampleHeader MakeSampleHeader(const CSoundFile &song, const XMWriterState &state, SAMPLEINDEX slot)
{
    XMSampleHeader header{};
    if (!SampleExists(song, slot))
        return header;
    const Sample &sample = song.m_Samples[slot];
    header.ConvertFromSample(sample, song.GetType(), state.compatibilityExport);
    // Only PCM data is written; a length without it (an OPL patch, a sample whose data is gone) would make the
    // reader take the following records for sample data.
    if (!sample.HasData() || sample.IsOPL())
        header.length = header.loopStart = header.loopLength = 0;
    WriteFixedText(zik::FixedTextMode::Blank, header.name, song.GetSampleName(slot));
    return header;
}

void WriteSampleData(const Sample &sample, const XMSampleHeader &header, std::ostream &out)
{
    if (header.length == 0)
        return;
    const SampleCodec codec((header.type & XMSampleHeader::SixteenBit) ? 16 : 8,
                            (header.type & XMSampleHeader::Stereo) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                            SampleCodec::LittleEndian, SampleCodec::DeltaPCM);
    codec.WriteSample(out, sample);
}

} // namespace

namespace XMWriter
{

void WriteInstruments(const CSoundFile &song, const XMWriterState &state, std::ostream &out)
{
    std::vector<bool> claimed = SamplesNamedByInstruments(song);
    std::vector<SAMPLEINDEX> samples;
    std::vector<XMSampleHeader> sampleHeaders;
    for (INSTRUMENTINDEX slot = 1; slot <= state.instruments; slot++)
    {
        const XMInstrumentHeader header = MakeInstrumentHeader(song, state, slot, claimed, samples);
        zik::IO::PutBytes(out, &header, header.size);
        sampleHeaders.clear();
        for (SAMPLEINDEX s : samples)
            sampleHeaders.push_back(MakeSampleHeader(song, state, s));
        zik::IO::PutBytes(out, sampleHeaders.data(), sampleHeaders.size() * sizeof(XMSampleHeader));
        for (std::size_t i = 0; i < samples.size(); i++)
            if (SampleExists(song, samples[i]))
                WriteSampleData(song.m_Samples[samples[i]], sampleHeaders[i], out);
    }
}

} // namespace XMWriter
