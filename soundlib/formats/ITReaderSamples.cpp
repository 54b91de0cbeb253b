// Instruments and samples of an IT file: the records the parapointers address and the sample data behind them.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITReaderState.h"
#include "soundlib/formats/ITRecords.h"

#include <algorithm>
#include <cstring>

namespace
{

// Both values must stay equal to ConvOPL and ConvExternal in ITSampleHeader: ConvertToSong sets
// the sample flags from those, and ReadSampleData tests cvt against these.
constexpr uint8_t kITSampleOPL = 64;
constexpr uint8_t kITSampleExternal = 128;

// Tells whether the stored byte count can be computed without decoding. The listed encodings end
// where their decoder stops, so they cannot be stepped over; an encoding added to SampleCodec
// counts as plain until it is listed here.
bool HasPlainSize(const SampleCodec &codec)
{
    switch (codec.m_Encoding)
    {
    case SampleCodec::IT214:
    case SampleCodec::IT215:
    case SampleCodec::AMSPacked:
    case SampleCodec::DMFHuffman:
    case SampleCodec::MDLPacked:
        return false;
    default:
        return codec.m_BitDepth != 0;
    }
}

// The data is a variable-length byte count, then that many bytes of UTF-8 path. When samples are
// not wanted the path is still stepped over, so that the caller's Reach covers it.
void ReadExternalPath(CSoundFile &song, ITReaderState &state, SAMPLEINDEX slot)
{
    zik::FileCursor &file = state.file;
    uint32_t length = 0;
    file.ReadVarInt(length);
    if (HasFlag(state.flags, LoadFlags::Samples) && length != 0)
    {
        std::string path;
        file.ReadFixedString(path, length);
        song.SetExternalSamplePath(slot, zik::ToWide(zik::Charset::UTF8, path));
    }
    else
        file.Advance(length);
}

void ReadSampleData(CSoundFile &song, ITReaderState &state, const ITSampleHeader &header, SAMPLEINDEX slot)
{
    zik::FileCursor &file = state.file;
    Sample &sample = song.m_Samples[slot];
    if (header.cvt == kITSampleOPL && (sample.m_Flags & SampleFlag::OPL))
    {
        OPLPatch patch{};
        file.ReadStruct12OrZero(patch);
        sample.SetOPLPatch(true, patch);
    }
    else if (header.cvt == kITSampleExternal && (sample.m_Flags & SampleFlag::External))
        ReadExternalPath(song, state, slot);
    else
    {
        const SampleCodec codec = header.GetSampleCodec(state.header.cwtv);
        // Without LoadFlags::Samples, plain data is skipped by its computed size. Compressed data
        // leaves the cursor at its start, so Reach below falls short of its end and
        // sampleSizeUnknown records that.
        if (HasFlag(state.flags, LoadFlags::Samples))
            codec.ReadSample(sample, file);
        else if (HasPlainSize(codec))
            file.Advance(codec.CalculateEncodedSize(sample.m_Length));
        else
            state.sampleSizeUnknown = true;
        // Noted even when the data was skipped, because CheckXMConversionTrace depends on it.
        // Delta data, OPL patches and external paths do not count.
        if (codec.m_Encoding == SampleCodec::UnsignedPCM && sample.m_Length != 0)
            state.unsignedSampleSeen = true;
    }
    state.Reach(file.Tell());
}

} // namespace

namespace ITReader
{

void ReadInstruments(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    if (!(h.flags & ITFileHeader::InstrumentMode))
        return;
    zik::FileCursor &file = state.file;
    const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(h.insNum, 255);
    for (INSTRUMENTINDEX i = 0; i < count; i++)
    {
        // The offset table must be filled before this step, with an entry for each index below
        // count; entry 0 belongs to slot 1.
        const uint32_t offset = state.instrumentOffsets[i];
        if (offset == 0 || !file.Seek(offset) || !file.HasBytes(554))
            continue;
        Instrument *instrument = song.CreateInstrumentSlot(INSTRUMENTINDEX(i + 1));
        if (instrument == nullptr)
            continue;
        song.ReadITInstrument(file, *instrument, h.cmwt);
        state.Reach(file.Tell());
        instrument->m_MidiPitchWheelDepth = static_cast<int8_t>(h.pitchWheelDepth);
    }
    // Skipped records still count: with three instruments of which the second has offset 0, the
    // result is at least 3 and the third keeps its number.
    song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, count);
}

void ReadSamples(CSoundFile &song, ITReaderState &state)
{
    const ITFileHeader &h = state.header;
    zik::FileCursor &file = state.file;
    const SAMPLEINDEX count = std::min<SAMPLEINDEX>(h.smpNum, 3999);
    song.m_NumSamples = count;
    for (SAMPLEINDEX i = 0; i < count; i++)
    {
        const SAMPLEINDEX slot = SAMPLEINDEX(i + 1);
        // A slot this file names always starts clean, whatever an earlier reader left in it.
        song.m_Samples[slot].ResetToDefaults(song.GetType());
        std::memset(song.m_SampleNames[slot].data(), 0, kMaxSampleNameLength);
        const uint32_t offset = state.sampleOffsets[i];
        if (offset == 0 || !file.Seek(offset))
            continue;
        ITSampleHeader header{};
        file.ReadStructOrZero(header);
        state.Reach(file.Tell());
        // Must come before ReadSampleData, which uses the length and flags set here. Without the
        // "IMPS" mark the result is 0, so no data is read, yet the name is still taken.
        const uint32_t dataOffset = header.ConvertToSong(song.m_Samples[slot]);
        const std::string name = zik::DecodeFixedText(zik::FixedTextMode::Blank, header.name, sizeof(header.name));
        song.SetSampleName(slot, name);
        if (dataOffset != 0 && file.Seek(dataOffset))
            ReadSampleData(song, state, header, slot);
    }
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
}

void CheckXMConversionTrace(CSoundFile &song, ITReaderState &state)
{
    (void)song;
    const ITFileHeader &h = state.header;
    // Needs ReadSamples to have run, as that sets unsignedSampleSeen. One differing value leaves
    // trackerName untouched; LinearSlides is masked out and may be set or clear.
    if (!state.unsignedSampleSeen || h.cwtv != 0x204 || h.cmwt != 0x200 || h.special != 0 || h.reserved != 0 ||
        (h.flags & ~ITFileHeader::LinearSlides) != 0x15 || h.globalVolume != 128 || h.mixVolume != 48 ||
        h.separation != 128 || h.pitchWheelDepth != 0 || h.messageLength != 0)
        return;
    for (std::size_t channel = 0; channel < 64; channel++)
    {
        if ((h.channelPan[channel] != 0x20 && h.channelPan[channel] != 0xA0) || h.channelVolume[channel] != 64)
            return;
    }
    // An XM title holds 20 characters, so a converted one leaves bytes 20 to 25 zero.
    for (std::size_t i = 20; i < 26; i++)
        if (h.songName[i] != 0)
            return;
    state.trackerName = u"XM Conversion";
}

} // namespace ITReader
