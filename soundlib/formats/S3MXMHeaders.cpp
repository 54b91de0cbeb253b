/*
 * Converts the packed S3M, XM and XI records to and from the song's samples and instruments.
 * Loading resets a sample to its format's defaults and then overlays the record's fields, cutting
 * out-of-range values down. Saving an XM instrument first gathers the sample slots it uses with
 * CollectSamples, and the record's sample map then holds positions in that list, so the samples
 * have to follow in the same order. Loading works backwards: the map yields raw positions,
 * positions past the sample count are zeroed, and the caller turns the rest into slot numbers.
 */
#include "soundlib/formats/S3MXMHeaders.h"

// The records are packed: their fields are copied into values before any function takes them by reference.

#include "common/FileCursorText.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Sample.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Copies a text into a fixed field, padded with the given byte and not terminated when it fills the field.
void WritePadded(char *field, std::size_t size, const char *text, std::size_t textSize, char pad)
{
    // The search stops at textSize, so a source that fills its whole array without a zero byte is
    // still read within bounds. "KICK" in a 12-byte field becomes four letters and eight pad
    // bytes.
    const std::size_t length = std::find(text, text + textSize, '\0') - text;
    std::memset(field, pad, size);
    std::memcpy(field, text, std::min(length, size));
}

// Clears the whole target and copies at most N - 1 bytes, so the result is always terminated, and
// longer text is cut.
template <std::size_t N>
void CopyName(char (&target)[N], const std::string &text)
{
    std::memset(target, 0, N);
    std::memcpy(target, text.data(), std::min(text.size(), N - 1));
}

// Rounds towards minus infinity, where plain division rounds towards zero: -100 / 128 gives 0, but
// this gives -((100 + 127) / 128) = -1. The remainder is then never negative. The divisor must be
// positive.
int32_t FloorDiv(int32_t value, int32_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}
} // namespace

// ---- S3M ----

void S3MSampleHeader::ConvertToSample(Sample &sample) const
{
    sample.ResetToDefaults(MOD_TYPE_S3M);
    // The record's name may use all 12 bytes with no zero, so its length is searched for within
    // the field, and the copy also stops one byte short of the target's end.
    const std::size_t nameLength = std::find(fileName, fileName + sizeof(fileName), '\0') - fileName;
    std::memcpy(sample.m_FileName, fileName, std::min(nameLength, sizeof(sample.m_FileName) - 1));

    if (type == PCM)
    {
        sample.m_Length = length;
        sample.m_LoopStart = std::min<uint32_t>(length - 1, uint32_t(loopStart)); // length 0 fails the check below
        // With length 0 the end becomes 0 here, so the check below clears the loop even though
        // length - 1 wrapped round to a huge start.
        sample.m_LoopEnd = std::min<uint32_t>(length, uint32_t(loopEnd));
        if (flags & Loop)
        {
            sample.m_Flags |= SampleFlag::Loop;
        }
    }
    if (type == PCM || type == Empty)
    {
        // Loops that end before frame 2 or hold no frames are removed along with their flag, so a
        // set Loop flag implies start < end.
        if (sample.m_LoopEnd < 2 || sample.m_LoopStart >= sample.m_LoopEnd)
        {
            sample.m_LoopStart = sample.m_LoopEnd = 0;
            sample.m_Flags &= ~SampleFlag::Loop;
        }
    }
    else if (type == OPLMelodic)
    {
        OPLPatch patch;
        // The copy runs on past length into the two loop fields. This works because the three
        // 32-bit fields are adjacent in the packed record and together have the patch's 12 bytes.
        std::memcpy(patch.data(), &length, patch.size()); // the patch fills length, loop start and loop end
        sample.SetOPLPatch(true, patch);
    }

    // The file counts volume to 64 and the song to 256. Clamping comes before scaling, so a stored
    // 200 gives 256 rather than 800.
    sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(volume, 64) * 4);
    // A rate of zero means the default rate; other rates below 1024 are raised to it.
    sample.m_C5Rate = std::max<uint32_t>(c5Rate == 0 ? Sample::DefaultC5Rate : uint32_t(c5Rate), 1024);
}

// The header must be zeroed beforehand, because the OPL branch leaves flags alone and the empty
// branch leaves length and loop alone too. The data pointer, packing and sample name are not
// filled in here.
uint32_t S3MSampleHeader::ConvertFromSample(const Sample &sample)
{
    WritePadded(fileName, sizeof(fileName), sample.m_FileName, sizeof(sample.m_FileName), '\0');
    std::memcpy(magic, "SCRS", 4);

    uint32_t framesToWrite = 0;
    if (sample.IsOPL())
    {
        std::memcpy(magic, "SCRI", 4);
        type = OPLMelodic;
        const OPLPatch patch = sample.GetOPLPatch();
        std::memcpy(&length, patch.data(), patch.size());
    }
    else if (sample.HasData())
    {
        type = PCM;
        length = sample.m_Length;
        loopStart = sample.m_LoopStart;
        loopEnd = sample.m_LoopEnd;
        flags = 0;
        if (sample.m_Flags & SampleFlag::Loop)
        {
            flags |= Loop;
        }
        if (sample.m_Flags & SampleFlag::SixteenBit)
        {
            flags |= SixteenBit;
        }
        if (sample.m_Flags & SampleFlag::Stereo)
        {
            flags |= Stereo;
        }
        framesToWrite = sample.m_Length;
    }
    else
    {
        type = Empty;
    }

    volume = static_cast<uint8_t>(std::min(sample.m_Volume / 4, 64));
    // Samples without a rate of their own are tuned by transpose and finetune, from which the rate
    // is worked out.
    c5Rate = sample.m_C5Rate != 0 ? sample.m_C5Rate : Sample::PitchOffsetToRate(sample.m_Transpose, sample.m_Finetune);
    return framesToWrite;
}

// ---- XM samples ----

void XMSampleHeader::ConvertToSample(Sample &sample) const
{
    sample.ResetToDefaults(MOD_TYPE_XM);
    // 64 maps to 256, and larger stored values also count as full volume.
    sample.m_Volume = volume > 64 ? 256 : static_cast<uint16_t>(volume * 4);
    sample.m_Panning = panning;
    sample.m_Flags = SampleFlag::Panning;
    sample.m_Finetune = finetune;
    sample.m_Transpose = relativeNote;

    sample.m_Length = length;
    sample.m_LoopStart = loopStart;
    // Added in 64 bits and capped, since start plus length from a damaged file could wrap round to
    // an end before the start.
    sample.m_LoopEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(loopStart) + loopLength, UINT32_MAX));
    // The record counts bytes and the sample counts frames, so each of the two bits halves all
    // three values: 4000 bytes of 16-bit stereo are 1000 frames.
    for (uint8_t bit : {uint8_t(SixteenBit), uint8_t(Stereo)})
    {
        if (type & bit)
        {
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
    }
    if ((type & LoopMask) != 0 && sample.m_LoopStart < sample.m_LoopEnd)
    {
        sample.m_Flags |= SampleFlag::Loop;
        if (type & PingPongLoop)
        {
            sample.m_Flags |= SampleFlag::PingPongLoop;
        }
    }
    std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
}

void XMSampleHeader::ConvertFromSample(const Sample &sample, MODTYPE fromType, bool compatibilityExport)
{
    *this = XMSampleHeader{};
    volume = static_cast<uint8_t>(std::min(sample.m_Volume / 4, 64));
    panning = static_cast<uint8_t>(std::min<uint16_t>(sample.m_Panning, 255));

    // Samples from MOD and XM songs already carry finetune and transpose in XM's terms, so they
    // are copied unchanged; for the other types both are derived from the rate.
    if (fromType & (MOD_TYPE_MOD | MOD_TYPE_XM))
    {
        finetune = sample.m_Finetune;
        relativeNote = sample.m_Transpose;
    }
    else
    {
        // The clamp keeps the note within int8_t: -16384 gives note -128 and 16256 gives note 127.
        // Flooring keeps finetune in 0..127, so an offset of -100 becomes note -1 and finetune 28,
        // which is -128 + 28.
        const int32_t offset = std::clamp<int32_t>(Sample::RateToPitchOffset(sample.m_C5Rate), -128 * 128, 127 * 128);
        const int32_t note = FloorDiv(offset, 128);
        relativeNote = static_cast<int8_t>(note);
        finetune = static_cast<int8_t>(offset - note * 128);
    }

    // A ping-pong bit without the loop bit is a loop that is switched off, and must stay off.
    if (sample.m_Flags & SampleFlag::Loop)
    {
        type = (sample.m_Flags & SampleFlag::PingPongLoop) ? PingPongLoop : ForwardLoop;
    }

    // Starts out in frames and is doubled below for each format bit, the reverse of the halving in
    // ConvertToSample: 1000 frames of 16-bit stereo end up as 4000 bytes.
    length = sample.m_Length;
    loopStart = sample.m_LoopStart;
    loopLength = sample.m_LoopEnd > sample.m_LoopStart ? sample.m_LoopEnd - sample.m_LoopStart : 0;
    const auto doubleAll = [this]
    {
        length *= 2;
        loopStart *= 2;
        loopLength *= 2;
    };
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        type |= SixteenBit;
        doubleAll();
    }
    // The compatibility export describes one channel only, so the sample data written with this
    // header has to be mono as well.
    if ((sample.m_Flags & SampleFlag::Stereo) && !compatibilityExport)
    {
        type |= Stereo;
        doubleAll();
    }
}

// ---- XM instruments ----

void XMInstrument::ExportEnvelope(const Envelope &envelope, EnvelopeKind kind)
{
    XMEnvelopePoint *points = kind == Volume ? volumeEnvelope : panningEnvelope;
    const uint16_t maxValue = kind == Volume ? 64 : 63;
    // Points after the twelfth are dropped.
    const auto count = static_cast<uint8_t>(std::min(envelope.size(), MaxEnvelopePoints));
    for (std::size_t i = 0; i < count; i++)
    {
        points[i].tick = envelope[i].m_Tick;
        points[i].value = std::min<uint16_t>(envelope[i].m_Value, maxValue);
    }
    uint8_t xmFlags = 0;
    if (envelope.m_Flags & EnvelopeFlag::On)
    {
        xmFlags |= EnvOn;
    }
    if (envelope.m_Flags & EnvelopeFlag::Sustain)
    {
        xmFlags |= EnvSustain;
    }
    if (envelope.m_Flags & EnvelopeFlag::Loop)
    {
        xmFlags |= EnvLoop;
    }
    // The cap is 12, one past the last point index. ImportEnvelope accepts only indices below 12,
    // so a loop end of 15 is stored as 12 and reads back as no loop.
    const auto limit = [](uint8_t point) { return std::min<uint8_t>(point, MaxEnvelopePoints); };
    if (kind == Volume)
    {
        volumePoints = count;
        volumeFlags = xmFlags;
        volumeSustain = limit(envelope.m_SustainStart);
        volumeLoopStart = limit(envelope.m_LoopStart);
        volumeLoopEnd = limit(envelope.m_LoopEnd);
    }
    else
    {
        panningPoints = count;
        panningFlags = xmFlags;
        panningSustain = limit(envelope.m_SustainStart);
        panningLoopStart = limit(envelope.m_LoopStart);
        panningLoopEnd = limit(envelope.m_LoopEnd);
    }
}

void XMInstrument::ImportEnvelope(Envelope &envelope, EnvelopeKind kind) const
{
    const bool isVolume = kind == Volume;
    const XMEnvelopePoint *points = isVolume ? volumeEnvelope : panningEnvelope;
    const uint8_t count = isVolume ? volumePoints : panningPoints;
    const uint8_t xmFlags = isVolume ? volumeFlags : panningFlags;
    const uint8_t sustain = isVolume ? volumeSustain : panningSustain;
    const uint8_t loopStart = isVolume ? volumeLoopStart : panningLoopStart;
    const uint8_t loopEnd = isVolume ? volumeLoopEnd : panningLoopEnd;

    // The count is a byte from the file and can be as high as 255, while the record holds only 12
    // points.
    envelope.resize(std::min<std::size_t>(count, MaxEnvelopePoints));
    for (std::size_t i = 0; i < envelope.size(); i++)
    {
        // Each tick is unwrapped against the previous point's converted tick, so the points must
        // be handled in ascending order.
        envelope[i].m_Tick = Envelope::UnwrapStoredTick(points[i].tick, i > 0 ? envelope[i - 1].m_Tick : 0);
        // Limited while still 16 bits wide; narrowing first would turn a stored 256 into 0.
        envelope[i].m_Value = static_cast<uint8_t>(std::min<uint16_t>(uint16_t(points[i].value), Envelope::MaxValue));
    }

    envelope.m_Flags = 0;
    if ((xmFlags & EnvOn) && !envelope.empty())
    {
        envelope.m_Flags |= EnvelopeFlag::On;
    }
    // XM has a single sustain point, which becomes both start and end. An index of 12 or more
    // leaves the sustain points as they were and the flag off.
    if (sustain < MaxEnvelopePoints)
    {
        envelope.m_SustainStart = envelope.m_SustainEnd = sustain;
        if (xmFlags & EnvSustain)
        {
            envelope.m_Flags |= EnvelopeFlag::Sustain;
        }
    }
    // Checking the end is enough to bound the start, which may not exceed it.
    if (loopEnd < MaxEnvelopePoints && loopEnd >= loopStart)
    {
        envelope.m_LoopStart = loopStart;
        envelope.m_LoopEnd = loopEnd;
        if (xmFlags & EnvLoop)
        {
            envelope.m_Flags |= EnvelopeFlag::Loop;
        }
    }
}

uint32_t XMInstrument::ConvertFromInstrument(const Instrument &instrument, bool compatibilityExport)
{
    *this = XMInstrument{};
    volumeFadeOut = static_cast<uint16_t>(std::min<uint32_t>(instrument.m_FadeOut, 32767));
    ExportEnvelope(instrument.m_VolumeEnvelope, Volume);
    ExportEnvelope(instrument.m_PanningEnvelope, Panning);

    const std::vector<uint16_t> samples = XMInstrumentHeader::CollectSamples(instrument, compatibilityExport);
    for (std::size_t n = 0; n < NoteCount; n++)
    {
        const uint16_t slot = instrument.m_SampleMap[n + 12];
        const auto found = std::find(samples.begin(), samples.end(), slot);
        // With notes using slots 5, 5 and 9 the list is {5, 9} and the map gets 0, 0, 1. Notes
        // without a slot, or whose slot fell beyond the list's limit, get 0.
        sampleMap[n] = slot != 0 && found != samples.end() ? static_cast<uint8_t>(found - samples.begin()) : 0;
    }

    // Channels 1..16 are stored as 0..15 and the value 17 as 0; with other values MIDI stays
    // disabled.
    if (instrument.m_MidiChannel >= 1 && instrument.m_MidiChannel <= 17)
    {
        midiEnabled = 1;
        midiChannel = instrument.m_MidiChannel == 17 ? 0 : static_cast<uint8_t>(instrument.m_MidiChannel - 1);
    }
    // The instrument counts programs from 1, with 0 for none, and the record counts from 0.
    midiProgram = instrument.m_MidiProgram != 0 ? instrument.m_MidiProgram - 1 : 0;
    pitchWheelRange = static_cast<uint16_t>(std::clamp<int>(instrument.m_MidiPitchWheelDepth, 0, 36));
    return static_cast<uint32_t>(samples.size());
}

void XMInstrument::ConvertToInstrument(Instrument &instrument) const
{
    instrument.m_FadeOut = volumeFadeOut;
    ImportEnvelope(instrument.m_VolumeEnvelope, Volume);
    ImportEnvelope(instrument.m_PanningEnvelope, Panning);
    for (std::size_t n = 0; n < NoteCount; n++)
    {
        instrument.m_SampleMap[n + 12] = sampleMap[n];
    }
    if (midiEnabled)
    {
        instrument.m_MidiChannel = static_cast<uint8_t>(std::clamp(midiChannel + 1, 1, 16));
        instrument.m_MidiProgram = static_cast<uint8_t>(std::min<uint16_t>(uint16_t(midiProgram), 127) + 1);
    }
    instrument.m_MidiPitchWheelDepth = static_cast<int8_t>(pitchWheelRange & 0xFF);
}

void XMInstrument::SetAutoVibrato(const Sample &sample, MODTYPE fromType)
{
    vibratoType = sample.m_VibratoType;
    vibratoSweep = sample.m_VibratoSweep;
    vibratoDepth = sample.m_VibratoDepth;
    vibratoRate = sample.m_VibratoRate;
    // Both sweeps are related through depth x 256, rounded to nearest: depth 16 and sweep 32 give
    // (4096 + 16) / 32 = 128. A sweep of 0 would divide by zero and becomes the longest time, 255.
    if ((vibratoDepth != 0 || vibratoRate != 0) && !(fromType & MOD_TYPE_XM))
    {
        // XM's sweep is the time to full depth, IT's the step per tick.
        vibratoSweep = vibratoSweep == 0 ? 255
                                         : static_cast<uint8_t>(std::min<uint32_t>(
                                               255, (uint32_t(vibratoDepth) * 256 + vibratoSweep / 2) / vibratoSweep));
    }
}

std::vector<uint16_t> XMInstrumentHeader::CollectSamples(const Instrument &source, bool compatibilityExport)
{
    const std::size_t limit = compatibilityExport ? 16 : 32;
    std::vector<uint16_t> samples;
    // Notes count from 1 here, so 13..108 are map entries 12..107, the same 96 entries that
    // XMInstrument reaches as n + 12.
    for (std::size_t note = 13; note <= 108 && samples.size() < limit; note++)
    {
        const uint16_t slot = source.m_SampleMap[note - 1];
        if (slot != 0 && std::find(samples.begin(), samples.end(), slot) == samples.end())
        {
            samples.push_back(slot);
        }
    }
    return samples;
}

uint32_t XMInstrumentHeader::ConvertFromInstrument(const Instrument &source, bool compatibilityExport)
{
    const uint32_t count = instrument.ConvertFromInstrument(source, compatibilityExport);
    numSamples = static_cast<uint16_t>(count);
    WritePadded(name, sizeof(name), source.m_Name, sizeof(source.m_Name), ' ');
    // Stored as it is, counted from 1, because ConvertToInstrument reads it back unchanged when
    // MIDI is off.
    type = source.m_MidiProgram;
    return count;
}

namespace
{
// Must run while the map still holds positions in the instrument's own sample list. With 3
// samples, positions 0..2 stay and higher ones become 0.
void DropEntriesBeyond(Instrument &target, uint16_t numSamples)
{
    for (std::size_t note = 13; note <= 108; note++)
    {
        if (target.m_SampleMap[note - 1] >= numSamples)
        {
            target.m_SampleMap[note - 1] = 0;
        }
    }
}
} // namespace

void XMInstrumentHeader::ConvertToInstrument(Instrument &target) const
{
    instrument.ConvertToInstrument(target);
    DropEntriesBeyond(target, numSamples);
    CopyName(target.m_Name, zik::DecodeFixedText(zik::FixedTextMode::Blank, name, sizeof(name)));
    // With MIDI enabled the program was already taken from the inner record, and this byte must
    // not overwrite it.
    if (!instrument.midiEnabled)
    {
        target.m_MidiProgram = type;
    }
}

// Works like the XM header's conversion, but the XI record has no type byte, so the MIDI program
// is set only when MIDI is enabled.
void XIInstrumentHeader::ConvertToInstrument(Instrument &target) const
{
    instrument.ConvertToInstrument(target);
    DropEntriesBeyond(target, numSamples);
    CopyName(target.m_Name, zik::DecodeFixedText(zik::FixedTextMode::Blank, name, sizeof(name)));
}
