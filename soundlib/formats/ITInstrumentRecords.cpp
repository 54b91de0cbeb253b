/*
 * Converts instruments and their envelopes between IT's packed records and the song's Instrument,
 * in both directions, and reads one record from a file. ReadITInstrument picks the old or the
 * newer layout by version; a newer record passes through ConvertToSong, which limits many of its
 * values, and the high bytes of sample numbers are merged in afterwards. Writing goes the other
 * way round: the extended header lets the plain one fill itself and then patches in samples above
 * 255. The sizes returned count the bytes of record in use, and 0 stands for a newer record
 * without its signature.
 */
#include "soundlib/formats/ITRecords.h"

#include "common/FileCursorText.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

// The Filter bit is left out on purpose: it applies to the pitch envelope alone, and the
// instrument converters carry it over separately.
constexpr uint8_t kEnvelopeFlagMask = ITEnvelope::On | ITEnvelope::Loop | ITEnvelope::Sustain | ITEnvelope::Carry;

std::string FieldText(const char *field, std::size_t n)
{
    return zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, field, n);
}

// Note map entries 0..119 as the file stores them: the note to play (0-based) and the sample number.
void WriteKeyboard(uint8_t (&keyboard)[240], const Instrument &instrument)
{
    for (int i = 0; i < 120; i++)
    {
        // The song's map is 1-based, so a stored 61 is written as 60. An entry outside 1..120
        // falls back to the key's own note.
        const int note = int(instrument.m_NoteMap[i]) - 1;
        keyboard[2 * i] = static_cast<uint8_t>(note >= 0 && note < 120 ? note : i);
        const uint16_t sample = instrument.m_SampleMap[i];
        // A number above 255 does not fit the byte and is written as 0.
        // ITInstrumentHeaderEx::ConvertToIT puts both halves in later when the extension is
        // allowed.
        keyboard[2 * i + 1] = static_cast<uint8_t>(sample < 256 ? sample : 0);
    }
}

void ReadKeyboard(const uint8_t (&keyboard)[240], Instrument &instrument)
{
    for (int i = 0; i < 120; i++)
    {
        const uint8_t note = keyboard[2 * i];
        instrument.m_NoteMap[i] = static_cast<uint8_t>((note < 120 ? note : i) + 1);
        instrument.m_SampleMap[i] = keyboard[2 * i + 1];
    }
}

// The set counts a sample once however many keys use it. Number 0 and numbers beyond the song's
// samples are ignored, and the total stops at 255 because the record has one byte for it.
uint8_t CountSamples(const Instrument &instrument, SAMPLEINDEX numSamples)
{
    std::set<uint16_t> used;
    for (int i = 0; i < 120; i++)
    {
        const uint16_t sample = instrument.m_SampleMap[i];
        if (sample >= 1 && sample <= numSamples)
            used.insert(sample);
    }
    return static_cast<uint8_t>(std::min<std::size_t>(used.size(), 255));
}

uint8_t EnvelopePointLimit(MODTYPE type)
{
    return type == MOD_TYPE_NATIVE ? 240 : ITEnvelope::MaxNodes;
}

} // namespace

uint8_t ITVibratoTypeToSong(uint8_t fileType)
{
    // This table and the one in SongVibratoTypeToIT are inverses for 0..4: file type 1 becomes 3
    // here, and 3 becomes 1 there. Change both together. The mask keeps the index in range, and
    // file types 5..7 become 0.
    static constexpr uint8_t table[8] = {0, 3, 1, 4, 2, 0, 0, 0};
    return table[fileType & 7];
}

uint8_t SongVibratoTypeToIT(uint8_t songType)
{
    static constexpr uint8_t table[5] = {0, 2, 4, 1, 3};
    return songType < 5 ? table[songType] : 0;
}

// ---- Envelopes

void ITEnvelope::ConvertToIT(const Envelope &envelope, uint8_t offset, uint8_t defaultValue)
{
    flags = envelope.m_Flags & kEnvelopeFlagMask;
    num = static_cast<uint8_t>(std::min<std::size_t>(envelope.size(), MaxNodes));
    lpb = envelope.m_LoopStart;
    lpe = envelope.m_LoopEnd;
    slb = envelope.m_SustainStart;
    sle = envelope.m_SustainEnd;
    std::memset(data, 0, sizeof(data));
    reserved = 0;
    if (envelope.empty())
    {
        // An empty envelope is written as a flat line of two points at the default value. For
        // panning that is 32 - 32 = 0, for volume 64 - 0 = 64.
        num = 2;
        data[0].value = data[1].value = static_cast<int8_t>(defaultValue - offset);
        data[0].tick = 0;
        data[1].tick = 10;
        return;
    }
    for (uint8_t i = 0; i < num; i++)
    {
        // The offset turns the song's unsigned values into signed ones, so with offset 32 a range
        // of 0..64 is stored as -32..32.
        data[i].value = static_cast<int8_t>(envelope[i].m_Value - offset);
        data[i].tick = envelope[i].m_Tick;
    }
}

void ITEnvelope::ConvertToSong(Envelope &envelope, uint8_t offset, uint8_t maxPoints) const
{
    // Flags outside the mask keep the value they had in the envelope, so the caller has to set or
    // clear Filter itself.
    envelope.m_Flags = static_cast<uint8_t>((envelope.m_Flags & ~kEnvelopeFlagMask) | (flags & kEnvelopeFlagMask));
    envelope.assign(std::min(maxPoints, num), EnvelopePoint{});
    envelope.m_LoopStart = std::min(maxPoints, lpb);
    // An end that lies before its start is raised to it: a loop from 5 to 3 becomes 5 to 5. The
    // sustain loop below is treated the same way.
    envelope.m_LoopEnd = std::max(envelope.m_LoopStart, std::min(lpe, maxPoints));
    envelope.m_SustainStart = std::min(maxPoints, slb);
    envelope.m_SustainEnd = std::max(envelope.m_SustainStart, std::min(sle, maxPoints));

    // The record holds data for MaxNodes points. When the native limit lets the envelope be
    // longer, the points beyond keep the default value given by assign.
    const std::size_t nodes = std::min<std::size_t>(envelope.size(), MaxNodes);
    for (std::size_t i = 0; i < nodes; i++)
    {
        // The sum is made as int before the clamp, so a stored -40 with offset 32 gives -8 and
        // ends up as 0 instead of wrapping to a large value.
        envelope[i].m_Value = static_cast<uint8_t>(std::clamp(offset + data[i].value, 0, int(Envelope::MaxValue)));
        // The tick is unwrapped against the previous point's converted tick, so the points have to
        // be handled in ascending order.
        envelope[i].m_Tick = Envelope::UnwrapStoredTick(data[i].tick, i > 0 ? envelope[i - 1].m_Tick : 0);
    }
}

// ---- Instruments

uint32_t ITInstrumentHeader::ConvertToIT(const Instrument &instrument, bool compatibilityExport, const CSoundFile &song)
{
    // Fields that are not set below rely on this zeroing. The dummy bytes must not hold the
    // extension magic by chance, and mch stays 0 when there is neither a channel nor a plugin to
    // store.
    std::memset(this, 0, sizeof(*this));
    std::memcpy(id, "IMPI", 4);
    trkvers = TrackerVersion;
    WriteFixedText(zik::FixedTextMode::Terminated, filename, FieldText(instrument.m_FileName, 32));
    WriteFixedText(zik::FixedTextMode::Terminated, name, FieldText(instrument.m_Name, 32));

    // The file counts the fade in steps of 32, so 1024 is stored as 32. The limit 8224 is 257 *
    // 32, which makes 256 the largest result of the division as well as the fallback.
    fadeout = static_cast<uint16_t>(instrument.m_FadeOut < 8224 ? instrument.m_FadeOut / 32 : 256);
    gbv = static_cast<uint8_t>(std::min<uint32_t>(instrument.m_GlobalVolume * 2, 128));
    // Panning 0..256 shrinks to 0..64, so centre 128 becomes 32. The top bit is free for marking
    // that the instrument's panning is off.
    dfp = static_cast<uint8_t>(std::min<uint32_t>(instrument.m_Panning / 4, 64));
    if (!(instrument.m_Flags & InstrumentFlag::Panning))
        dfp |= 0x80;
    rv = std::min<uint8_t>(instrument.m_VolumeRandomVariation, 100);
    rp = std::min<uint8_t>(instrument.m_PanningRandomVariation, 64);

    nna = instrument.m_NewNoteAction;
    dct = (compatibilityExport && instrument.m_DuplicateCheckType > 3) ? 0 : instrument.m_DuplicateCheckType;
    dca = instrument.m_DuplicateCheckAction;
    pps = instrument.m_PitchPanSeparation;
    ppc = instrument.m_PitchPanCentre;
    ifc = instrument.m_FilterCutoff;
    ifr = instrument.m_FilterResonance;

    mpr = static_cast<uint8_t>(instrument.m_MidiProgram - 1); // program 0 (none) gives 0xFF
    if (instrument.m_MidiBank != 0)
    {
        // The 1-based bank is split into two 7-bit halves: bank 130 becomes 129, which is low 1
        // and high 1. Bank 0 is written as 0xFF in both bytes, which the reader turns back into 0.
        mbank[0] = static_cast<uint8_t>((instrument.m_MidiBank - 1) & 0x7F);
        mbank[1] = static_cast<uint8_t>((instrument.m_MidiBank - 1) >> 7);
    }
    else
    {
        mbank[0] = mbank[1] = 0xFF;
    }
    // One byte serves both the MIDI channel and the plugin, and the channel wins. Plugin n is
    // stored as 128 + n, so 127 is the highest that fits.
    if (instrument.m_MidiChannel != 0)
        mch = instrument.m_MidiChannel;
    else if (instrument.m_MixPlugin >= 1 && instrument.m_MixPlugin <= 127 && !compatibilityExport)
        mch = static_cast<uint8_t>(128 + instrument.m_MixPlugin);

    WriteKeyboard(keyboard, instrument);
    nos = CountSamples(instrument, song.GetNumSamples());

    volenv.ConvertToIT(instrument.m_VolumeEnvelope, 0, 64);
    panenv.ConvertToIT(instrument.m_PanningEnvelope, 32, 32);
    pitchenv.ConvertToIT(instrument.m_PitchEnvelope, 32, 32);
    // This has to follow the envelope's own conversion, which overwrites the flags and masks this
    // bit away.
    if (instrument.m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter)
        pitchenv.flags |= ITEnvelope::Filter;
    return sizeof(ITInstrumentHeader);
}

uint32_t ITInstrumentHeaderEx::ConvertToIT(const Instrument &instrument, bool compatibilityExport,
                                           const CSoundFile &song)
{
    const uint32_t size = iti.ConvertToIT(instrument, compatibilityExport, song);
    // The plain header clears itself but not these bytes, which follow it in the record.
    std::memset(keyboardhi, 0, sizeof(keyboardhi));
    if (compatibilityExport)
        return size;

    const SAMPLEINDEX numSamples = std::min<SAMPLEINDEX>(song.GetNumSamples(), kMaxSamples - 1);
    iti.nos = CountSamples(instrument, numSamples);
    bool needsExtension = false;
    for (int i = 0; i < 120; i++)
    {
        const uint16_t sample = instrument.m_SampleMap[i];
        if (sample >= 256 && sample < kMaxSamples)
        {
            // Sample 300 is 0x12C and is stored as 0x2C in the keyboard and 1 in the high bytes.
            // This replaces the 0 that WriteKeyboard left there.
            iti.keyboard[2 * i + 1] = static_cast<uint8_t>(sample & 0xFF);
            keyboardhi[i] = static_cast<uint8_t>(sample >> 8);
            needsExtension = true;
        }
    }
    if (!needsExtension)
        return size;
    // The magic tells the reader that high bytes follow the plain header. Without it they would be
    // taken for whatever data comes next, so it goes together with the larger size.
    std::memcpy(iti.dummy, "XKIZ", 4);
    return sizeof(ITInstrumentHeaderEx);
}

bool ITInstrumentHeaderEx::HasExtensionMagic(const char (&dummy)[4])
{
    return std::memcmp(dummy, "XKIZ", 4) == 0 || std::memcmp(dummy, "ZIKX", 4) == 0;
}

uint32_t ITInstrumentHeader::ConvertToSong(Instrument &instrument, MODTYPE type) const
{
    // The signature is tested before anything is assigned, so a refused record leaves the
    // instrument untouched.
    if (std::memcmp(id, "IMPI", 4) != 0)
        return 0;
    zik::CharBufRef(instrument.m_Name).Assign(zik::DecodeFixedText(zik::FixedTextMode::Blank, name, sizeof(name)));
    zik::CharBufRef(instrument.m_FileName)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, filename, sizeof(filename)));

    instrument.m_FadeOut = uint32_t(fadeout) * 32;
    // The file's 0..128 is halved to 0..64; 129 still gives 64, and anything from 130 up counts as
    // full volume.
    instrument.m_GlobalVolume = gbv < 130 ? gbv / 2u : 64u;
    instrument.m_Panning = (dfp & 0x7Fu) * 4;
    // Seven bits times four can reach 508, so values beyond full right are replaced by the centre.
    if (instrument.m_Panning > 256)
        instrument.m_Panning = 128;
    if (dfp & 0x80)
        instrument.m_Flags &= ~InstrumentFlag::Panning;
    else
        instrument.m_Flags |= InstrumentFlag::Panning;
    instrument.m_VolumeRandomVariation = std::min<uint8_t>(rv, 100);
    instrument.m_PanningRandomVariation = std::min<uint8_t>(rp, 64);
    instrument.m_NewNoteAction = nna;
    instrument.m_DuplicateCheckType = dct;
    instrument.m_DuplicateCheckAction = dca;
    instrument.m_PitchPanSeparation = pps;
    instrument.m_PitchPanCentre = ppc;
    instrument.m_FilterCutoff = ifc;
    instrument.m_FilterResonance = ifr;

    const uint16_t version = trkvers;
    if ((version == 0x202 || version == 0x211 || version == 0x214 || version == 0x220) && mpr != 0xFF)
    {
        // These versions of the program stored the program and bank 1-based, as the song keeps them.
        instrument.m_MidiProgram = mpr <= 128 ? mpr : 0;
        const uint16_t bank = static_cast<uint16_t>(mbank[0] | (mbank[1] << 8));
        instrument.m_MidiBank = bank <= 128 ? bank : 0;
    }
    else
    {
        instrument.m_MidiProgram = static_cast<uint8_t>(mpr < 128 ? mpr + 1 : 0);
        // This undoes the 7-bit split made on writing: bytes 1 and 1 give 2 + 128 = 130. A byte of
        // 128 or more, such as the 0xFF for no bank, adds nothing.
        instrument.m_MidiBank =
            static_cast<uint16_t>((mbank[0] < 128 ? mbank[0] + 1 : 0) + (mbank[1] < 128 ? 128 * mbank[1] : 0));
    }
    // The top bit marks a plugin: 130 means plugin 2 and no MIDI channel. Without that bit, the
    // instrument's plugin is left as it was.
    if (mch & 0x80)
    {
        instrument.m_MidiChannel = 0;
        instrument.m_MixPlugin = static_cast<uint8_t>(mch - 128);
    }
    else
    {
        instrument.m_MidiChannel = mch;
    }

    const uint8_t maxPoints = EnvelopePointLimit(type);
    volenv.ConvertToSong(instrument.m_VolumeEnvelope, 0, maxPoints);
    panenv.ConvertToSong(instrument.m_PanningEnvelope, 32, maxPoints);
    pitchenv.ConvertToSong(instrument.m_PitchEnvelope, 32, maxPoints);
    // The bit is cleared as well as set, because ConvertToSong on the envelope preserves whatever
    // Filter flag the instrument already had.
    if (pitchenv.flags & ITEnvelope::Filter)
        instrument.m_PitchEnvelope.m_Flags |= EnvelopeFlag::Filter;
    else
        instrument.m_PitchEnvelope.m_Flags &= ~EnvelopeFlag::Filter;

    ReadKeyboard(keyboard, instrument);
    return sizeof(ITInstrumentHeader);
}

void ITOldInstrumentHeader::ConvertToSong(Instrument &instrument) const
{
    if (std::memcmp(id, "IMPI", 4) != 0)
        return;
    zik::CharBufRef(instrument.m_Name).Assign(zik::DecodeFixedText(zik::FixedTextMode::Blank, name, sizeof(name)));
    zik::CharBufRef(instrument.m_FileName)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, filename, sizeof(filename)));
    // Old records count the fade in steps of 64, twice those of the newer layout, so 16 becomes
    // 1024.
    instrument.m_FadeOut = uint32_t(fadeout) * 64;
    instrument.m_GlobalVolume = 64;
    instrument.m_Panning = 128;
    instrument.m_NewNoteAction = nna;
    instrument.m_DuplicateCheckType = dnc;
    ReadKeyboard(keyboard, instrument);

    Envelope &envelope = instrument.m_VolumeEnvelope;
    envelope.m_Flags = static_cast<uint8_t>((envelope.m_Flags & ~kEnvelopeFlagMask) |
                                            (flags & (ITEnvelope::On | ITEnvelope::Loop | ITEnvelope::Sustain)));
    envelope.m_LoopStart = vls;
    envelope.m_LoopEnd = vle;
    envelope.m_SustainStart = sls;
    envelope.m_SustainEnd = sle;
    envelope.clear();
    // Nodes are pairs of tick and value. A tick of 0xFF ends the list early; otherwise it stops at
    // MaxNodes.
    for (std::size_t i = 0; i < ITEnvelope::MaxNodes && nodes[2 * i] != 0xFF; i++)
        envelope.push_back(EnvelopePoint{nodes[2 * i], std::min(nodes[2 * i + 1], Envelope::MaxValue)});
    // A loop reaching past the last point is switched off. An envelope without points loses both
    // loops too, since even position 0 is then out of range.
    if (std::max(vls, vle) >= envelope.size())
        envelope.m_Flags &= ~EnvelopeFlag::Loop;
    if (std::max(sls, sle) >= envelope.size())
        envelope.m_Flags &= ~EnvelopeFlag::Sustain;
}

// ---- Reading one instrument record

uint32_t CSoundFile::ReadITInstrument(zik::FileCursor &file, Instrument &instrument, uint16_t version)
{
    if (version < 0x200)
    {
        ITOldInstrumentHeader header;
        if (!file.ReadStruct554(header))
            return 0;
        header.ConvertToSong(instrument);
        return sizeof(ITOldInstrumentHeader);
    }

    // Files may end inside the record (the extension is optional and often missing at the end of a file): what
    // is not there reads as zeros.
    const std::size_t start = file.Tell();
    ITInstrumentHeaderEx header;
    std::memset(&header, 0, sizeof(header));
    // The larger record is peeked whole, since its size is not known until the magic has been
    // seen. The final Seek then sets the cursor to the size really used, or back to the start on
    // failure.
    file.PeekBytes(&header, sizeof(header));
    file.Advance(sizeof(header));

    uint32_t result = header.iti.ConvertToSong(instrument, GetType());
    if (result != 0 && ITInstrumentHeaderEx::HasExtensionMagic(header.iti.dummy))
    {
        // ConvertToSong has put the low bytes in the sample map, so this has to come after it:
        // 0x2C combined with a high byte of 1 gives 300.
        for (int i = 0; i < 120; i++)
            instrument.m_SampleMap[i] = static_cast<uint16_t>(instrument.m_SampleMap[i] | (header.keyboardhi[i] << 8));
        result = sizeof(ITInstrumentHeaderEx);
    }
    file.Seek(start + result);
    if (result == 0)
        return 0;

    // An optional chunk may follow the record. The 8 added to the result stands for its magic and
    // length, and the cursor is already behind it.
    if (file.MatchMagic("MSNI"))
    {
        const uint32_t length = file.ReadUint32LE();
        zik::FileCursor chunk = file.ReadChunk(length);
        if (chunk.MatchMagic("GULP"))
        {
            const uint8_t plugin = chunk.ReadUint8();
            instrument.m_MixPlugin = plugin < 251 ? plugin : 0;
        }
        // Counted as far as the file holds it, so that a caller skipping by the result stays within the data.
        result += static_cast<uint32_t>(8 + chunk.GetLength());
    }
    return result;
}
