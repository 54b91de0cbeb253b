// Instruments of an XM file with their sample headers, the sample slots they get, and (from version 0x0104 on)
// the sample data behind each instrument.

#include "common/FileCursorText.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/formats/XMReaderSamples.h"
#include "soundlib/formats/XMReaderState.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{

constexpr uint32_t kFullHeaderSize = sizeof(XMInstrumentHeader);
constexpr uint32_t kEmptyHeaderSize = 33; // FastTracker 2 stops the header of an empty instrument here
// An instrument takes no more sample slots than this; its further samples are read past.
constexpr std::size_t kMaxSamplesPerInstrument = 32;

using RawSampleMap = std::array<uint16_t, XMInstrument::NoteCount>;

struct SampleInfo
{
    SampleCodec codec;
    uint32_t storedBytes = 0;
};

// The header as far as its stored size reaches, zero-filled beyond; the cursor ends after the stored size.
uint32_t ReadInstrumentHeader(zik::FileCursor &file, XMInstrumentHeader &header)
{
    const std::size_t start = file.Tell();
    uint32_t size = file.ReadUint32LE();
    if (size == 0)
        size = kFullHeaderSize;
    file.Seek(start);
    header = XMInstrumentHeader{};
    file.ReadBytes(&header, std::min(size, kFullHeaderSize));
    file.Seek(start);
    file.Advance(size);
    return size;
}

void WeighHeaderEvidence(CSoundFile &song, XMTrackerEvidence &evidence, uint32_t size, uint16_t numSamples,
                         uint32_t sampleHeaderSize)
{
    if (evidence.Is(XMTrackerEvidence::OldZumbrel))
    {
        // The early versions wrote instrument headers of their own size.
        evidence.Add(XMTrackerEvidence::Confirmed);
        if (size == 245)
        {
            song.m_FormatDetails.madeWithTracker = u"Zumbrel Tracker 1.0 alpha";
            song.m_LastSavedWithVersion = 0x010000A5;
        }
        else if (size == kFullHeaderSize)
        {
            song.m_FormatDetails.madeWithTracker = u"Zumbrel Tracker 1.0 beta";
            song.m_LastSavedWithVersion = 0x010000B3;
        }
        else
            evidence.Set(XMTrackerEvidence::Confirmed);
    }
    else if (numSamples == 0)
    {
        if (size == kFullHeaderSize && sampleHeaderSize == 0 && evidence.Has(XMTrackerEvidence::NewZumbrel))
            evidence.Add(XMTrackerEvidence::Confirmed);
        else if (evidence.Has(XMTrackerEvidence::FT2Generic | XMTrackerEvidence::FT2Clone) && size != kEmptyHeaderSize)
            evidence.Set(0);
    }
}

void ClearSampleReferences(CSoundFile &song, SAMPLEINDEX slot)
{
    for (Instrument *instrument : song.m_Instruments)
        if (instrument != nullptr)
            std::replace(instrument->m_SampleMap.begin(), instrument->m_SampleMap.end(), slot, SAMPLEINDEX(0));
}

// A song full of samples makes room: first in slots without data, then by dropping samples nothing plays.
SAMPLEINDEX MakeRoomForSample(CSoundFile &song, const std::vector<SAMPLEINDEX> &taken)
{
    const auto isTaken = [&taken](SAMPLEINDEX slot)
    { return std::find(taken.begin(), taken.end(), slot) != taken.end(); };
    for (SAMPLEINDEX slot = 1; slot <= song.GetNumSamples(); slot++)
    {
        if (!song.m_Samples[slot].HasData() && !isTaken(slot))
        {
            ClearSampleReferences(song, slot);
            return slot;
        }
    }
    std::vector<bool> keep;
    if (song.MarkUsedSamples(keep) == 0)
        return 0;
    for (SAMPLEINDEX slot : taken)
        keep[slot] = true;
    song.PurgeSamples(keep);
    SAMPLEINDEX first = 0;
    for (SAMPLEINDEX slot = 1; slot < keep.size(); slot++)
    {
        if (keep[slot])
            continue;
        ClearSampleReferences(song, slot);
        if (first == 0)
            first = slot;
    }
    return first;
}

// Slots for the first (at most 32) samples of an instrument; fewer when the song runs out of slots.
std::vector<SAMPLEINDEX> TakeSampleSlots(CSoundFile &song, uint16_t numSamples)
{
    std::vector<SAMPLEINDEX> taken;
    const std::size_t wanted = std::min<std::size_t>(numSamples, kMaxSamplesPerInstrument);
    while (taken.size() < wanted)
    {
        SAMPLEINDEX slot = static_cast<SAMPLEINDEX>(song.GetNumSamples() + 1);
        if (slot >= kMaxSamples)
            slot = MakeRoomForSample(song, taken);
        if (slot == 0 || slot >= kMaxSamples)
            break;
        taken.push_back(slot);
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
    }
    return taken;
}

// The header's map names the instrument's own samples by index. Indices of samples that got no slot would
// name other instruments' samples; they play nothing instead.
void MapNotes(Instrument &instrument, const RawSampleMap &raw, const std::vector<SAMPLEINDEX> &slots)
{
    for (std::size_t n = 0; n < raw.size(); n++)
    {
        const uint16_t index = raw[n];
        instrument.m_SampleMap[n + 12] = index < slots.size() ? slots[index] : 0;
    }
}

SampleCodec CodecFor(const XMSampleHeader &header)
{
    if (header.reserved == 0xAD && !(header.type & (XMSampleHeader::SixteenBit | XMSampleHeader::Stereo)))
        return SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::ADPCM4);
    return SampleCodec((header.type & XMSampleHeader::SixteenBit) ? 16 : 8,
                       (header.type & XMSampleHeader::Stereo) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                       SampleCodec::LittleEndian, SampleCodec::DeltaPCM);
}

std::vector<SampleInfo> ReadSampleHeaders(CSoundFile &song, XMReaderState &state, const XMInstrumentHeader &ih,
                                          const std::vector<SAMPLEINDEX> &slots)
{
    zik::FileCursor &file = state.file;
    std::vector<SampleInfo> infos;
    for (std::size_t k = 0; k < ih.numSamples; k++)
    {
        // Headers past the end of the data are all zero: the ones without a slot change nothing.
        if (k >= slots.size() && !file.HasBytes(1))
            break;
        XMSampleHeader header;
        file.ReadStructOrZero(header);
        const SampleCodec codec = CodecFor(header);
        infos.push_back({codec, header.length});
        if (!state.NewLayout())
            state.sampleCodecs.push_back(codec);
        if (header.reserved != 0)
            state.reservedByteSeen = true;
        if (k >= slots.size())
            continue;
        Sample &sample = song.m_Samples[slots[k]];
        header.ConvertToSample(sample);
        sample.m_VibratoType = ih.instrument.vibratoType;
        sample.m_VibratoSweep = ih.instrument.vibratoSweep;
        sample.m_VibratoDepth = ih.instrument.vibratoDepth;
        sample.m_VibratoRate = ih.instrument.vibratoRate;
        song.SetSampleName(slots[k], zik::DecodeFixedText(zik::FixedTextMode::Blank, header.name, sizeof(header.name)));
        if ((header.type & XMSampleHeader::LoopMask) == 3 && state.evidence.Has(XMTrackerEvidence::NewZumbrel))
            state.evidence.Add(XMTrackerEvidence::Zumbrel109);
    }
    return infos;
}

void ReadSampleData(CSoundFile &song, XMReaderState &state, const std::vector<SampleInfo> &infos,
                    const std::vector<SAMPLEINDEX> &slots)
{
    for (std::size_t k = 0; k < infos.size(); k++)
    {
        const SampleInfo &info = infos[k];
        uint64_t size = info.storedBytes;
        if (info.codec.m_Encoding == SampleCodec::ADPCM4)
            size = (size + 1) / 2 + 16;
        zik::FileCursor data = state.file.ReadChunk(static_cast<std::size_t>(size));
        if (k >= slots.size() || !HasFlag(state.flags, LoadFlags::Samples))
            continue;
        if (!XMReader::ReadSampleChunk(song.m_Samples[slots[k]], data, info.codec, state.oggSamples))
            state.compressedSampleFailed = true;
    }
}

void ReadInstrument(CSoundFile &song, XMReaderState &state, INSTRUMENTINDEX index, uint8_t &firstType)
{
    XMInstrumentHeader ih;
    const uint32_t size = ReadInstrumentHeader(state.file, ih);
    const uint16_t numSamples = ih.numSamples;
    WeighHeaderEvidence(song, state.evidence, size, numSamples, ih.sampleHeaderSize);

    Instrument *instrument = song.CreateInstrumentSlot(index);
    if (instrument != nullptr)
        ih.ConvertToInstrument(*instrument);
    if (index == 1)
        firstType = ih.type;
    else if (ih.type != firstType && state.evidence.Has(XMTrackerEvidence::FT2Generic))
    {
        // FastTracker 2 writes the same type byte into every instrument.
        state.evidence.Remove(XMTrackerEvidence::FT2Generic);
        state.evidence.Add(XMTrackerEvidence::FT2Clone);
    }
    if (numSamples == 0)
    {
        const XMInstrument &x = ih.instrument;
        if (x.midiEnabled != 0 || x.midiChannel != 0 || x.midiProgram != 0 || x.muteComputer != 0)
            state.evidence.Remove(XMTrackerEvidence::OldZumbrel | XMTrackerEvidence::NewZumbrel);
        return;
    }

    // An instrument that could not be created still has its samples read past, so the next one is in place.
    std::vector<SAMPLEINDEX> slots;
    if (instrument != nullptr)
    {
        RawSampleMap raw;
        std::copy_n(instrument->m_SampleMap.begin() + 12, raw.size(), raw.begin());
        std::fill_n(instrument->m_SampleMap.begin() + 12, raw.size(), SAMPLEINDEX(0));
        slots = TakeSampleSlots(song, numSamples);
        MapNotes(*instrument, raw, slots);
    }
    const std::vector<SampleInfo> infos = ReadSampleHeaders(song, state, ih, slots);
    if (state.NewLayout())
        ReadSampleData(song, state, infos, slots);
}

} // namespace

namespace XMReader
{

void ReadInstruments(CSoundFile &song, XMReaderState &state)
{
    uint8_t firstType = 0;
    const INSTRUMENTINDEX count = song.GetNumInstruments();
    for (INSTRUMENTINDEX index = 1; index <= count; index++)
        ReadInstrument(song, state, index, firstType);
    if (!state.reservedByteSeen && state.evidence.Has(XMTrackerEvidence::NewZumbrel) && state.songNameHasNul)
        state.evidence.Add(XMTrackerEvidence::Confirmed);
}

void ReadOldLayoutSampleData(CSoundFile &song, XMReaderState &state)
{
    const SAMPLEINDEX count = std::min<std::size_t>(song.GetNumSamples(), state.sampleCodecs.size());
    for (SAMPLEINDEX slot = 1; slot <= count; slot++)
        state.sampleCodecs[slot - 1].ReadSample(song.m_Samples[slot], state.file);
}

} // namespace XMReader
