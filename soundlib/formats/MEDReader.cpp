// MED and OctaMED modules ("MMD0" to "MMD3"): big-endian records linked by absolute offsets. One file may hold
// several songs over one set of instruments; each song becomes a sequence of its own and the blocks of all songs
// become the patterns, one song after the other. Instruments play a sample, a set of octave samples, a MIDI
// channel or a VST plug-in; synthesized instruments are not played.

#include "common/Charset.h"
#include "common/Format.h"
#include "common/PaddedCharBuf.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/MEDShared.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using med::BE16;
using med::BE32;

// NextPluginSlot gives every slot the first id, and ApplyMidiEntry adds the second for a MIDI
// output; ApplyInstrumentExtension recognises the slot by it later.
constexpr uint32_t kPluginIdVST = 0x56737450;  // "PtsV"
constexpr uint32_t kPluginIdMIDI = 0x4D4D4944; // "DIMM"

// The subtraction is unsigned: an offset below the 52 bytes of the header wraps to a huge number
// and fails the same test as one too high. The upper limits keep the sums of RequiredSize within
// 32 bits: 0xFFFFFCB7 + 52 + 788 and 0xFFFFFFAF + 80 both come to 0xFFFFFFFF. An expansion offset
// of 0 passes and means there is none.
bool HeaderIsValid(const med::Header &h)
{
    return std::memcmp(h.raw, "MMD", 3) == 0 && h.raw[3] >= '0' && h.raw[3] <= '3' &&
           h.SongOffset() - 52u <= 0xFFFFFCB7u && h.BlockTable() > 51 && h.InstrumentTable() > 51 &&
           h.Expansion() <= 0xFFFFFFAFu;
}

uint64_t RequiredSize(const med::Header &h)
{
    return std::max({uint64_t(h.SongOffset()) + 788, uint64_t(h.BlockTable()), uint64_t(h.InstrumentTable()),
                     uint64_t(h.Expansion()) + 80});
}

// 63 instruments are what the 504 bytes of 8-byte entries before the song's fields can describe;
// ReadInstruments seeks into them by number.
bool SongIsTooLarge(const med::SongFields &song)
{
    return song.NumInstruments() > 63 || song.NumBlocks() > 0x7FFF;
}

// The most tracks any block of any song has, at least 4; 0 when a song record is out of range.
CHANNELINDEX GetMEDChannelCount(zik::FileCursor &file, uint8_t version)
{
    CHANNELINDEX result = 4;
    file.SeekToStart();
    med::SongHeaders headers;
    med::ReadSongHeaders(file, headers);
    // Taken from the first header before the loop overwrites it. The count also ends the walk when
    // the next-header offsets form a circle.
    const uint32_t songs = headers.header.Expansion() != 0 ? headers.header.ExtraSongs() + 1u : 1u;
    for (uint32_t song = 0; song < songs; song++)
    {
        if (SongIsTooLarge(headers.song))
            return 0;
        for (uint32_t block = 0; block < headers.song.NumBlocks(); block++)
        {
            const std::size_t entry = headers.header.BlockTable() + 4 * std::size_t(block);
            if (!file.Seek(entry) || !file.HasBytes(4))
                break;
            const uint32_t offset = file.ReadUint32BE();
            if (!file.Seek(offset))
                continue;
            // The track count is the first field of a block's header, a byte in version 0 and two
            // bytes from version 1 on, as in ReadBlocks.
            const CHANNELINDEX tracks = version == 0 ? file.ReadUint8() : file.ReadUint16BE();
            result = std::max(result, tracks);
        }
        const uint32_t next = headers.expansion.NextHeader();
        if (next == 0 || song + 1 >= songs || !file.Seek(next))
            break;
        med::ReadSongHeaders(file, headers);
    }
    return result;
}

void NamePlugin(MixPluginSlot &slot, const zik::ustring &name)
{
    zik::PaddedCharBufRef(slot.info.name, zik::PaddingMode::PadZeroTerminated)
        .Assign(zik::FromWide(zik::Charset::Locale, name));
    zik::PaddedCharBufRef(slot.info.libraryName, zik::PaddingMode::PadZeroTerminated)
        .Assign(zik::FromWide(zik::Charset::UTF8, name));
}

// Octave instruments: per group of twelve notes from 48 on, the semitones added to the note map and the offset
// of the sample that plays them, for 2 to 7 octave samples.
constexpr int8_t kOctaveTranspose[6][6] = {
    {0, 0, -12, -12, -24, -36},  {0, 0, -12, -12, -24, -36},  {0, 0, -12, -12, -24, -36},
    {12, 0, -12, -24, -24, -36}, {12, 0, -12, -24, -36, -48}, {12, 0, -12, -24, -36, -48},
};
// The row is the number of octave samples less two, the column the group of twelve notes. Offsets
// fall as the notes rise, because later samples are longer and serve the lower octaves: with 3
// samples, notes 48 to 71 play the third one and notes 96 to 119 the first.
constexpr uint8_t kOctaveSample[6][6] = {
    {1, 1, 0, 0, 0, 0}, {2, 2, 1, 1, 0, 0}, {3, 3, 2, 2, 1, 0},
    {4, 3, 2, 1, 1, 0}, {5, 4, 3, 2, 1, 0}, {6, 5, 4, 3, 2, 1},
};
// Indexed by the low nibble of the instrument's type: type 1 has 5 samples, type 3 has 2.
constexpr uint8_t kOctaveSamples[16] = {1, 5, 3, 2, 4, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Carried through the steps of ReadMED. It refers to the caller's cursor, whose position passes
// from step to step, so each one seeks before it reads. The flags instrumentsUsed and synthesized
// are raised along the way and read by FinishSong at the end.
struct ReadState
{
    ReadState(zik::FileCursor &file, LoadFlags flags) : file(file), flags(flags) {}

    zik::FileCursor &file;
    LoadFlags flags;
    med::Header header{};
    uint8_t version = 0;
    CHANNELINDEX channels = 0;
    uint8_t numInstruments = 0;
    // A cursor of its own over the first song's instrument entries, so ReadInstruments can look
    // one up without moving the file cursor.
    zik::FileCursor sampleEntries;
    med::Expansion expansion;
    bool octaveFolding = false;
    // Raised by what needs an instrument and not just its sample, such as octave maps, plug-ins,
    // MIDI channels, envelopes, or a high note that must be folded.
    bool instrumentsUsed = false;
    bool synthesized = false;
    uint32_t nextPlugin = 0;
};

// The header, the first song's fields, the expansion and the channel count; false when this is not a MED file
// the reader can take.
bool ReadHeaders(CSoundFile &song, ReadState &state, med::SongFields &firstSong)
{
    zik::FileCursor &file = state.file;
    file.Seek(state.header.SongOffset());
    // The entries and the first song's fields lie back to back, so taking the chunk leaves the
    // cursor at the fields.
    state.sampleEntries = file.ReadChunk(504);
    file.ReadStructOrZero(firstSong);
    if (SongIsTooLarge(firstSong))
        return false;
    std::memset(state.expansion.raw, 0, sizeof(state.expansion.raw));
    if (state.header.Expansion() != 0 && file.Seek(state.header.Expansion()))
        file.ReadStructOrZero(state.expansion);
    state.channels = GetMEDChannelCount(file, state.version);
    // 0 is GetMEDChannelCount's answer for a song out of range, and 127 matches the channels
    // ReadMED has reset.
    if (state.channels == 0 || state.channels > 127)
        return false;
    song.m_NumChannels = state.channels;
    state.numInstruments = firstSong.NumInstruments();
    // One sample per instrument to begin with; MapInstrumentType adds the extra ones of octave
    // instruments.
    song.m_NumSamples = state.numInstruments;
    song.m_NumInstruments = state.numInstruments;
    state.octaveFolding = state.version <= 1 ? state.channels == 4 : (firstSong.Flags2() & 0x80) == 0;
    return true;
}

// A new plug-in slot for an instrument that plays through a VST plug-in or a MIDI device.
MixPluginSlot *NextPluginSlot(CSoundFile &song, ReadState &state, Instrument &instrument)
{
    // With all slots taken the instrument is left as it was, without a plug-in and without the
    // transposition below.
    if (state.nextPlugin >= kMaxMixPlugins)
        return nullptr;
    MixPluginSlot &slot = song.m_MixPlugins[state.nextPlugin];
    slot.Destroy();
    slot.info.pluginId1 = kPluginIdVST;
    slot.info.gain = 10;
    // Numbered from 1, as 0 stands for no plug-in; code that looks up the slot subtracts one.
    instrument.m_MixPlugin = static_cast<uint8_t>(state.nextPlugin + 1);
    state.nextPlugin++;
    instrument.Transpose(-24);
    return &slot;
}

// What the instrument's type says: a VST plug-in, a synthesized sound, a set of octave samples mapped over the
// keyboard, or a plain sample whose notes fold into the Amiga's range. Returns the number of samples it plays.
unsigned MapInstrumentType(CSoundFile &song, ReadState &state, Instrument &instrument, int16_t type,
                           zik::FileCursor &data, SAMPLEINDEX smp)
{
    // The low nibble selects the kind of sample set; bits 0x10, 0x20 and 0x40 describe the data
    // and are read by ReadInstrumentSamples.
    const uint8_t subtype = static_cast<uint8_t>(type & 0x0F);
    unsigned numOctaves = 1;
    bool octaveMap = false;
    if (type == -4)
    {
        state.instrumentsUsed = true;
        data.Advance(6);
        const zik::ustring kind = ReadMEDWideString(data);
        const zik::ustring name = ReadMEDWideString(data);
        if (kind == u"VST")
        {
            if (MixPluginSlot *slot = NextPluginSlot(song, state, instrument))
            {
                NamePlugin(*slot, name);
                instrument.m_MidiChannel = 1;
                // A map of zeros assigns no sample to any note, and ApplyInstrumentExtension takes
                // the 0 as a sign to leave the samples alone.
                instrument.m_SampleMap.fill(0);
            }
        }
    }
    else if (type < 0)
    {
        state.synthesized = true;
        instrument.m_SampleMap.fill(0);
    }
    else if (subtype <= 6)
    {
        numOctaves = kOctaveSamples[subtype];
        if (numOctaves >= 2)
        {
            octaveMap = true;
            state.instrumentsUsed = true;
            song.m_NumSamples = static_cast<SAMPLEINDEX>(song.m_NumSamples + numOctaves - 1);
            for (int group = 0; group < 6; group++)
            {
                for (int key = 0; key < 12; key++)
                {
                    const int index = 48 + 12 * group + key;
                    instrument.m_SampleMap[index] = static_cast<uint16_t>(smp + kOctaveSample[numOctaves - 2][group]);
                    instrument.m_NoteMap[index] =
                        static_cast<uint8_t>(instrument.m_NoteMap[index] + kOctaveTranspose[numOctaves - 2][group]);
                }
            }
        }
    }
    // Folding brings the notes from 84 up into 72 to 83: 84 loses 12, 96 loses 24 and 119 loses
    // 36. It does not raise instrumentsUsed by itself; ReadBlocks does so once a song really has
    // such a note.
    if (!octaveMap)
    {
        if (subtype == 7)
        {
            state.instrumentsUsed = true;
            instrument.Transpose(-24);
        }
        else if (type >= 0 && state.octaveFolding)
        {
            // Notes above the Amiga's three octaves fold back into its range.
            for (int index = 84; index < 120; index++)
                instrument.m_NoteMap[index] =
                    static_cast<uint8_t>(instrument.m_NoteMap[index] - 12 * ((index - 72) / 12));
        }
    }
    return numOctaves;
}

// The MIDI channel and preset of the instrument's entry in the song; a sample instrument with a channel plays
// through a MIDI output plug-in.
void ApplyMidiEntry(CSoundFile &song, ReadState &state, Instrument &instrument, int16_t type, const uint8_t (&entry)[8])
{
    const uint8_t midiChannel = entry[4], midiPreset = entry[5];
    if (midiChannel >= 1 && midiChannel <= 16)
    {
        instrument.m_MidiChannel = midiChannel;
        state.instrumentsUsed = true;
        // Instruments of negative type take the channel alone: a VST instrument already got its
        // slot in MapInstrumentType, and another call would point it at a second one.
        if (type >= 0)
        {
            if (MixPluginSlot *slot = NextPluginSlot(song, state, instrument))
            {
                slot->info.pluginId2 = kPluginIdMIDI;
                NamePlugin(*slot, u"MIDI Input Output");
            }
        }
    }
    if (midiPreset >= 1 && midiPreset <= 128)
        instrument.m_MidiProgram = midiPreset;
}

// The sample data of a sample instrument: 8 or 16 bits, mono or split stereo, plain or delta-coded; octave
// samples follow one another, each twice the length of the one before.
void ReadInstrumentSamples(CSoundFile &song, int16_t type, uint32_t bytes, unsigned numOctaves,
                           const uint8_t (&entry)[8], zik::FileCursor &data, SAMPLEINDEX smp)
{
    SampleCodec codec(8, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM);
    // The size in bytes shrinks to frames step by step: 2800 bytes of 16-bit split stereo are 700
    // frames. Three octave samples share them as 1 + 2 + 4 = 7 parts, so the first has 100 frames,
    // the next 200 and the last 400.
    uint32_t frames = bytes;
    if (type & 0x10)
    {
        codec.m_BitDepth = 16;
        frames /= 2;
    }
    if (type & 0x20)
    {
        codec.m_Channels = SampleCodec::StereoSplit;
        frames /= 2;
    }
    if (type & 0x40)
        codec.m_Encoding = SampleCodec::DeltaPCM;
    if (numOctaves > 1)
        frames /= (1u << numOctaves) - 1;
    // Loop points are stored in units of two and refer to the first octave sample; they double
    // along with the length below.
    uint32_t loopStart = 2 * uint32_t(BE16(entry)), loopEnd = loopStart + 2 * uint32_t(BE16(entry + 2));
    // A length of 0 or 1 unit means that the sample does not loop.
    const bool loop = BE16(entry + 2) > 1;
    for (unsigned i = 0; i < numOctaves; i++)
    {
        Sample &sample = song.m_Samples[smp + i];
        // Set before the codec runs, which is told the number of frames in no other way.
        sample.m_Length = frames;
        codec.ReadSample(sample, data);
        if (loop)
        {
            sample.m_LoopStart = loopStart;
            sample.m_LoopEnd = loopEnd;
            sample.m_Flags |= SampleFlag::Loop;
        }
        frames *= 2;
        loopStart *= 2;
        loopEnd *= 2;
    }
}

// The instruments with their samples; false when an instrument slot cannot be made.
bool ReadInstruments(CSoundFile &song, ReadState &state)
{
    zik::FileCursor &file = state.file;
    // Stays at zeros when the table does not fit in the file. Offset 0 then gives each instrument
    // an empty header, hence type 0 with no data, and the slots are still made.
    std::vector<uint32_t> instrOffsets(state.numInstruments, 0);
    if (file.Seek(state.header.InstrumentTable()) && file.HasBytes(4 * std::size_t(state.numInstruments)))
        for (uint32_t &offset : instrOffsets)
            offset = file.ReadUint32BE();
    // The next free sample number. It runs ahead of the instrument number once an instrument has
    // more than one octave sample.
    SAMPLEINDEX smp = 1;
    for (INSTRUMENTINDEX ins = 1; ins <= state.numInstruments; ins++)
    {
        Instrument *instrument = song.CreateInstrumentSlot(ins, smp);
        if (instrument == nullptr)
            return false;
        uint8_t instrHeader[6] = {};
        zik::FileCursor data;
        if (instrOffsets[ins - 1] != 0 && file.Seek(instrOffsets[ins - 1]))
        {
            file.ReadStructOrZero(instrHeader);
            data = file.ReadChunk(BE32(instrHeader));
        }
        const int16_t type = static_cast<int16_t>(BE16(instrHeader + 4));
        const unsigned numOctaves = MapInstrumentType(song, state, *instrument, type, data, smp);
        uint8_t entry[8];
        state.sampleEntries.Seek(8 * std::size_t(ins - 1));
        state.sampleEntries.ReadStructOrZero(entry);
        ApplyMidiEntry(song, state, *instrument, type, entry);
        for (unsigned i = 0; i < numOctaves; i++)
        {
            Sample &sample = song.m_Samples[smp + i];
            // The reset has to come before ReadInstrumentSamples and the extension table, which
            // set length, loop and flags. All samples of an octave instrument get the same volume
            // and transposition; volume 64 becomes 256.
            sample.ResetToDefaults(MOD_TYPE_MED);
            sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(entry[6], 64));
            sample.m_Transpose = static_cast<int8_t>(entry[7]);
        }
        if (type >= 0 && HasFlag(state.flags, LoadFlags::Samples))
            ReadInstrumentSamples(song, type, BE32(instrHeader), numOctaves, entry, data, smp);
        smp = static_cast<SAMPLEINDEX>(smp + numOctaves);
    }
    return true;
}

// A MIDI output plug-in's state names its device; instruments on the same device share one plug-in.
void ApplyMidiDevice(CSoundFile &song, Instrument &instrument, uint8_t deviceByte)
{
    const uint32_t slotIndex = instrument.m_MixPlugin - 1u;
    MixPluginSlot &slot = song.m_MixPlugins[slotIndex];
    const uint32_t zero = 0;
    const float device = (deviceByte + 1) / 65536.0f, none = 0.0f;
    // Three little-endian words: an integer 0, a float 0 and the device as a fraction, where
    // device byte 0 gives 1/65536.
    slot.state.assign(12, 0);
    const uint32_t words[3] = {zero, std::bit_cast<uint32_t>(none), std::bit_cast<uint32_t>(device)};
    for (int w = 0; w < 3; w++)
        for (int b = 0; b < 4; b++)
            slot.state[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    // Slots match by their ids and by the state just written, so the state has to be complete
    // first. The instrument moves to the earlier slot and its own is destroyed; nextPlugin does
    // not go back, so that slot is not handed out again.
    for (uint32_t other = 0; other < slotIndex; other++)
    {
        const MixPluginSlot &earlier = song.m_MixPlugins[other];
        if (earlier.info.pluginId1 == slot.info.pluginId1 && earlier.info.pluginId2 == slot.info.pluginId2 &&
            earlier.state == slot.state)
        {
            instrument.m_MixPlugin = static_cast<uint8_t>(other + 1);
            slot.Destroy();
            break;
        }
    }
}

// One instrument's extension record: an envelope from hold and decay, the MIDI bank and device, and its sample's
// fine-tune, long loop and loop kind.
void ApplyInstrumentExtension(CSoundFile &song, ReadState &state, Instrument &instrument, const uint8_t (&ext)[18],
                              uint16_t extSize)
{
    const uint8_t hold = ext[0], decay = ext[1];
    if (hold != 0)
    {
        // Full level up to tick hold - 1, then a fall to 0. Hold 5 and decay 4 give points at 0, 4
        // and 5 + 64 / 4 = 21, with a fade-out of 2048. Decay 0 puts the last point at 5, so the
        // level drops within one tick.
        Envelope &env = instrument.m_VolumeEnvelope;
        env.clear();
        env.push_back({0, 64});
        env.push_back({static_cast<uint16_t>(hold - 1), 64});
        env.push_back({static_cast<uint16_t>(hold + (decay != 0 ? 64 / decay : 0)), 0});
        // The second point would sit on tick 0 as well, so the first one goes.
        if (hold == 1)
            env.erase(env.begin());
        env.m_Flags |= EnvelopeFlag::On;
        instrument.m_FadeOut = decay != 0 ? decay * 512u : 0x7FFFu;
        state.instrumentsUsed = true;
    }
    if (extSize > 6)
        instrument.m_MidiBank = BE16(ext + 6);
    if (instrument.m_MixPlugin != 0 && song.m_MixPlugins[instrument.m_MixPlugin - 1].info.pluginId2 == kPluginIdMIDI)
        ApplyMidiDevice(song, instrument, ext[8]);
    // Only one sample is adjusted: the one that index 61 plays. For an octave instrument that is a
    // single member of the set, and for synthesized sounds it is 0.
    const SAMPLEINDEX target = instrument.m_SampleMap[61];
    if (target == 0 || target >= kMaxSamples)
        return;
    Sample &sample = song.m_Samples[target];
    // Times 16 turns a signed nibble into a signed byte: 7 becomes 112, and 0xFF, which is -1,
    // becomes 0xF0 or -16.
    sample.m_Finetune = static_cast<int8_t>(static_cast<uint8_t>(ext[3] * 16));
    if (extSize > 14)
    {
        // These 32-bit values replace the loop points of the instrument's entry and count as they
        // are, not in units of two: start 100 and length 50 end the loop at 150.
        sample.m_LoopStart = BE32(ext + 10);
        sample.m_LoopEnd = BE32(ext + 10) + BE32(ext + 14);
    }
    if (extSize >= 6)
    {
        // Bits are added here and none cleared, so a loop found in the instrument's entry stays.
        if (ext[5] & 0x01)
            sample.m_Flags |= SampleFlag::Loop;
        if (ext[5] & 0x08)
            sample.m_Flags |= SampleFlag::Loop | SampleFlag::PingPongLoop;
        if (ext[5] & 0x04)
            sample.m_GlobalVolume = 0;
    }
}

// The instrument extension table.
void ReadInstrumentExtensions(CSoundFile &song, ReadState &state)
{
    zik::FileCursor &file = state.file;
    const med::Expansion &expansion = state.expansion;
    const uint16_t extSize = expansion.InstrExtSize();
    if (expansion.InstrExtTable() == 0 || expansion.InstrExtEntries() == 0 || !file.Seek(expansion.InstrExtTable()))
        return;
    const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(state.numInstruments, expansion.InstrExtEntries());
    for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
    {
        // Records are as long as the file says: the chunk steps over the rest of a longer one, and
        // a shorter one leaves the tail at zero. extSize goes along so that absent fields can be
        // told from zeros.
        uint8_t ext[18] = {};
        zik::FileCursor record = file.ReadChunk(extSize);
        record.ReadBytes(ext, std::min<std::size_t>(extSize, sizeof(ext)));
        ApplyInstrumentExtension(song, state, *song.m_Instruments[ins], ext, extSize);
    }
}

// Instrument names, which their samples take too.
void ReadInstrumentNames(CSoundFile &song, ReadState &state)
{
    zik::FileCursor &file = state.file;
    const med::Expansion &expansion = state.expansion;
    if (expansion.InstrInfoTable() == 0 || expansion.InstrInfoEntries() == 0 || !file.Seek(expansion.InstrInfoTable()))
        return;
    const uint16_t infoSize = expansion.InstrInfoSize();
    const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(state.numInstruments, expansion.InstrInfoEntries());
    for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
    {
        char name[40] = {};
        zik::FileCursor record = file.ReadChunk(infoSize);
        record.ReadBytes(name, std::min<std::size_t>(infoSize, sizeof(name)));
        Instrument &instrument = *song.m_Instruments[ins];
        zik::CharBufRef(instrument.m_Name).Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, 40));
        // An octave instrument refers to several samples, and all of them get its name.
        for (const uint16_t referenced : instrument.ReferencedSamples())
            if (referenced < kMaxSamples)
                song.SetSampleName(referenced, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                                    instrument.m_Name, sizeof(instrument.m_Name)));
    }
}

// The channels' volumes and pannings and the order list of one song; false when the song is not readable, and
// `fatal` when the whole file must be refused.
bool ReadSongChannelsAndOrders(CSoundFile &song, ReadState &state, const med::SongHeaders &headers,
                               med::SongContext &context, uint32_t &preAmp, bool &fatal)
{
    zik::FileCursor &file = state.file;
    const med::SongFields &fields = headers.song;
    const CHANNELINDEX channels = state.channels;
    if (state.version <= 1)
    {
        // The song record of these versions holds 256 play sequence bytes and 16 track volumes, so
        // larger numbers would read past the tables.
        fatal = fields.SongLength() > 256 || channels > 16;
        if (fatal)
            return false;
        med::ReadOrdersV01(song, headers, context);
        song.SetAmigaChannelPanning(true);
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
            song.m_ChannelSettings[chn].volume = std::min<uint8_t>(fields.TrackVolumesV01()[chn], 64);
        return true;
    }
    fatal = fields.NumTracks() < 1 || fields.NumTracks() > 64 || channels > 64;
    if (fatal)
        return false;
    const bool freePanning = (fields.Flags3() & 0x02) != 0;
    // A percentage, rounded: 100 gives (3200 + 50) / 100 = 32, the same as the default that 0
    // leaves in place, and 800 and above give 256.
    if (fields.VolumeAdjust() != 0)
        preAmp = (std::min<uint32_t>(fields.VolumeAdjust(), 800) * 32 + 50) / 100;
    if (freePanning)
        preAmp >>= 1;
    // An offset of 0 leaves the channels at their default volume rather than reading the file's start.
    if (fields.TrackVolumes() != 0 && file.Seek(fields.TrackVolumes()))
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
            song.m_ChannelSettings[chn].volume = std::min<uint8_t>(file.HasBytes(1) ? file.ReadUint8() : 0, 64);
    if (fields.TrackPannings() == 0 || !file.Seek(fields.TrackPannings()))
        song.SetAmigaChannelPanning(true);
    else
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            // -16 to 16 becomes 0 to 256, and a channel beyond the data is centred at 128.
            const int pan = file.HasBytes(1) ? std::clamp<int>(file.ReadInt8(), -16, 16) : 0;
            song.m_ChannelSettings[chn].panning = static_cast<uint16_t>((pan + 16) * 8);
        }
    return med::ReadOrdersV23(song, file, headers, context);
}

// Tempo, speed, rhythm, levels and slides from the song's fields.
void ApplySongFields(CSoundFile &song, const med::SongFields &fields, uint32_t preAmp)
{
    const uint32_t rowsPerBeat = fields.RowsPerBeat();
    song.m_DefaultTempo = MEDTempoToTempo(fields.Tempo(), fields.EightChannel(), fields.BPMMode(), rowsPerBeat);
    song.m_DefaultSpeed = std::clamp<uint32_t>(fields.TicksPerRow(), 1, 32);
    if (fields.BPMMode())
    {
        song.m_DefaultRowsPerBeat = rowsPerBeat;
        song.m_DefaultRowsPerMeasure = 4 * rowsPerBeat;
    }
    // 0 keeps the current level; 64 becomes 256.
    if (fields.MasterVolume() != 0)
        song.m_DefaultGlobalVolume = 4u * std::min<uint8_t>(fields.MasterVolume(), 64);
    song.m_SamplePreAmp = song.m_PluginPreAmp = preAmp;
    if (fields.NoFastSlides())
        song.m_SongFlags &= ~SongFlag::FastVolSlides;
    else
        song.m_SongFlags |= SongFlag::FastVolSlides;
}

// The song's name (its sequence's name too when the file holds several), its annotation and info text.
void ReadSongTexts(CSoundFile &song, zik::FileCursor &file, const med::Expansion &exp, uint32_t numSongs)
{
    if (exp.SongName() != 0 && file.Seek(exp.SongName()))
    {
        file.ReadFixedString(song.m_SongName, exp.SongNameLength());
        // Replaces the name a play sequence may have set, since the orders are read first.
        if (numSongs > 1)
            song.m_Sequences().SetName(zik::ToWide(zik::Charset::ISO8859_1, song.m_SongName));
    }
    if (exp.AnnotationLength() > 1 && file.Seek(exp.Annotation()))
        song.m_SongMessage.SetFromFile(file, exp.AnnotationLength() - 1, SongMessage::leAutodetect);
    if (exp.InfoBlock() != 0 && file.Seek(exp.InfoBlock()))
    {
        file.Advance(6);
        const uint16_t infoType = file.ReadUint16BE();
        const uint32_t length = file.ReadUint32BE();
        if (infoType == 1 && length != 0 && file.HasBytes(length))
        {
            // SetFromFile replaces the message, so the annotation is saved and put back in front.
            const std::string before = song.m_SongMessage;
            song.m_SongMessage.SetFromFile(file, length, SongMessage::leAutodetect);
            if (!before.empty())
                song.m_SongMessage.assign(before + "\r\r" + std::string(song.m_SongMessage));
        }
    }
}

// The channels' names from the track info tags.
void ReadTrackNames(CSoundFile &song, zik::FileCursor &file, const med::Expansion &exp, CHANNELINDEX channels)
{
    for (CHANNELINDEX chn = 0; chn < channels; chn++)
    {
        // Two hops: the table gives the offset of the channel's tag list, and a channel that fails
        // either one is left unnamed.
        if (!file.Seek(exp.TrackInfo() + 4 * std::size_t(chn)) || !file.Seek(file.ReadUint32BE()) || !file.HasBytes(8))
            continue;
        uint32_t nameOffset = 0, nameLength = 0;
        while (file.HasBytes(8))
        {
            const uint32_t tag = file.ReadUint32BE(), value = file.ReadUint32BE();
            if (tag == 0)
                break;
            // The top three bits are masked off before comparing. Name offset and length come as
            // separate tags in any order, so both are gathered before the name is read.
            if ((tag & 0x1FFFFFFF) == 1)
                nameOffset = value;
            else if ((tag & 0x1FFFFFFF) == 2)
                nameLength = value;
        }
        std::string name;
        if (nameOffset != 0 && nameLength != 0 && file.Seek(nameOffset))
        {
            file.ReadFixedString(name, nameLength);
            zik::CharBufRef(song.m_ChannelSettings[chn].name).Assign(name);
        }
    }
}

// The songs, each into a sequence of its own, their blocks into the patterns one song after the other; false when
// the file must be refused.
bool ReadSongs(CSoundFile &song, ReadState &state)
{
    zik::FileCursor &file = state.file;
    const uint32_t numSongs =
        state.header.Expansion() != 0 ? std::min<uint32_t>(state.header.ExtraSongs() + 1u, kMaxSequences) : 1u;
    file.SeekToStart();
    PATTERNINDEX firstPattern = 0;
    // Shared by all songs, so that the record limit applies to the file as a whole and tables
    // walked for one song serve the next.
    med::CommandTables commandTables(file.GetLength());
    for (uint32_t songIndex = 0; songIndex < numSongs; songIndex++)
    {
        med::SongHeaders headers;
        med::ReadSongHeaders(file, headers);
        if (songIndex > 0)
        {
            if (song.m_Sequences.AppendSequence() == kSequenceIndexInvalid)
                return false;
            song.m_Sequences().clear();
        }
        med::SongContext context;
        context.version = state.version;
        context.channels = state.channels;
        context.firstPattern = firstPattern;
        context.octaveFolding = state.octaveFolding;
        context.instrumentsUsed = &state.instrumentsUsed;
        context.commandTables = &commandTables;

        uint32_t preAmp = 32;
        bool fatal = false;
        // The order of these steps matters: the orders collect the jumps, ReadBlocks makes the
        // patterns, and PlacePositionJumps needs both. An unreadable song is passed over, but its
        // sequence remains and the chain goes on.
        const bool songReadable = ReadSongChannelsAndOrders(song, state, headers, context, preAmp, fatal);
        if (fatal)
            return false;
        if (songReadable)
        {
            ApplySongFields(song, headers.song, preAmp);
            const med::Expansion &exp = headers.expansion;
            ReadSongTexts(song, file, exp, numSongs);
            if (state.version >= 2 && exp.TrackInfo() != 0)
                ReadTrackNames(song, file, exp, state.channels);
            med::ReadBlocks(song, file, headers, context, HasFlag(state.flags, LoadFlags::Patterns));
            const uint32_t patterns = med::PlacePositionJumps(song, headers, context);
            firstPattern = static_cast<PATTERNINDEX>(std::min<uint32_t>(firstPattern + patterns, kMaxPatterns));
        }
        const uint32_t next = headers.expansion.NextHeader();
        if (next == 0 || !file.Seek(next))
            break;
    }
    song.m_Sequences.SetCurrentSequence(0);
    return true;
}

// Plain sample instruments are dropped (the song plays its samples directly); the format's name and tracker.
void FinishSong(CSoundFile &song, const ReadState &state)
{
    // Comes after ReadSongs, since a high note there can still raise the flag. Dropping is
    // possible because without the flag no instrument has several samples, so instrument and
    // sample numbers agree and the cells need no change.
    if (!state.instrumentsUsed)
    {
        for (INSTRUMENTINDEX ins = 1; ins <= state.numInstruments; ins++)
            song.DestroyInstrument(ins);
        song.m_NumInstruments = 0;
    }
    if (state.synthesized)
        song.LogMessage(LogLevel::Warning, u"Synthesized MED instruments are not supported.");
    song.m_FormatDetails.formatName =
        zik::FormatPlaceholders(u"OctaMED (MMD%1)", {zik::ToWide(zik::Charset::ASCII, std::to_string(state.version))});
    song.m_FormatDetails.type = u"med";
    switch (state.version)
    {
    case 0:
        song.m_FormatDetails.madeWithTracker = state.channels <= 4 ? u"MED v2 (MMD0)" : u"OctaMED v2.10 (MMD0)";
        break;
    case 1:
        song.m_FormatDetails.madeWithTracker = u"OctaMED v4 (MMD1)";
        break;
    case 2:
        song.m_FormatDetails.madeWithTracker = u"OctaMED v5 (MMD2)";
        break;
    default:
        song.m_FormatDetails.madeWithTracker = u"OctaMED Soundstudio (MMD3)";
        break;
    }
    song.m_FormatDetails.charset = zik::Charset::ISO8859_1;
}

} // namespace

// A false result before InitializeForType leaves the song untouched; after it, a failure leaves a
// partly filled one. Headers come first for the counts, then the instruments with their samples,
// which the extension and name tables amend, then the songs, whose notes help decide whether
// FinishSong keeps the instruments.
bool CSoundFile::ReadMED(zik::FileCursor &file, LoadFlags flags)
{
    ReadState state(file, flags);
    file.SeekToStart();
    if (!file.ReadStruct(state.header) || !HeaderIsValid(state.header))
        return false;
    // The cursor stands behind the 52-byte header, hence the subtraction; the size is at least 52
    // + 788, so it cannot go below zero.
    if (!file.HasBytes(RequiredSize(state.header) - 52))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_MED);
    for (CHANNELINDEX chn = 0; chn < 127; chn++)
        ResetChannel(chn);
    state.version = state.header.Version();
    med::SongFields firstSong;
    if (!ReadHeaders(*this, state, firstSong) || !ReadInstruments(*this, state))
        return false;
    ReadInstrumentExtensions(*this, state);
    ReadInstrumentNames(*this, state);
    if (!ReadSongs(*this, state))
        return false;
    FinishSong(*this, state);
    return true;
}
