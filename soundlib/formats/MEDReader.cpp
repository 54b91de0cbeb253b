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

constexpr uint32_t kPluginIdVST = 0x56737450;  // "PtsV"
constexpr uint32_t kPluginIdMIDI = 0x4D4D4944; // "DIMM"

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
constexpr uint8_t kOctaveSample[6][6] = {
    {1, 1, 0, 0, 0, 0}, {2, 2, 1, 1, 0, 0}, {3, 3, 2, 2, 1, 0},
    {4, 3, 2, 1, 1, 0}, {5, 4, 3, 2, 1, 0}, {6, 5, 4, 3, 2, 1},
};
constexpr uint8_t kOctaveSamples[16] = {1, 5, 3, 2, 4, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct ReadState
{
    uint8_t version = 0;
    bool octaveFolding = false;
    bool instrumentsUsed = false;
    bool synthesized = false;
    uint32_t nextPlugin = 0;
};

} // namespace

bool CSoundFile::ReadMED(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    med::Header h;
    if (!file.ReadStruct(h) || !HeaderIsValid(h))
        return false;
    if (!file.HasBytes(RequiredSize(h) - 52))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_MED);
    for (CHANNELINDEX chn = 0; chn < 127; chn++)
        ResetChannel(chn);
    ReadState state;
    state.version = h.Version();

    file.Seek(h.SongOffset());
    zik::FileCursor sampleEntries = file.ReadChunk(504);
    med::SongFields firstSong;
    file.ReadStructOrZero(firstSong);
    if (SongIsTooLarge(firstSong))
        return false;
    med::Expansion expansion;
    std::memset(expansion.raw, 0, sizeof(expansion.raw));
    if (h.Expansion() != 0 && file.Seek(h.Expansion()))
        file.ReadStructOrZero(expansion);

    const CHANNELINDEX channels = GetMEDChannelCount(file, state.version);
    if (channels == 0 || channels > 127)
        return false;
    m_NumChannels = channels;

    const uint8_t numInstruments = firstSong.NumInstruments();
    std::vector<uint32_t> instrOffsets(numInstruments, 0);
    if (file.Seek(h.InstrumentTable()) && file.HasBytes(4 * std::size_t(numInstruments)))
        for (uint32_t &offset : instrOffsets)
            offset = file.ReadUint32BE();
    m_NumSamples = numInstruments;
    m_NumInstruments = numInstruments;
    state.octaveFolding = state.version <= 1 ? channels == 4 : (firstSong.Flags2() & 0x80) == 0;

    SAMPLEINDEX smp = 1;
    for (INSTRUMENTINDEX ins = 1; ins <= numInstruments; ins++)
    {
        Instrument *instrument = CreateInstrumentSlot(ins, smp);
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
        const uint8_t subtype = static_cast<uint8_t>(type & 0x0F);
        unsigned numOctaves = 1;
        bool octaveMap = false;
        if (type == -4)
        {
            state.instrumentsUsed = true;
            data.Advance(6);
            const zik::ustring kind = ReadMEDWideString(data);
            const zik::ustring name = ReadMEDWideString(data);
            if (kind == u"VST" && state.nextPlugin < kMaxMixPlugins)
            {
                MixPluginSlot &slot = m_MixPlugins[state.nextPlugin];
                slot.Destroy();
                slot.info.pluginId1 = kPluginIdVST;
                slot.info.gain = 10;
                NamePlugin(slot, name);
                instrument->m_MidiChannel = 1;
                instrument->m_MixPlugin = static_cast<uint8_t>(state.nextPlugin + 1);
                state.nextPlugin++;
                instrument->Transpose(-24);
                instrument->m_SampleMap.fill(0);
            }
        }
        else if (type < 0)
        {
            state.synthesized = true;
            instrument->m_SampleMap.fill(0);
        }
        else if (subtype <= 6)
        {
            numOctaves = kOctaveSamples[subtype];
            if (numOctaves >= 2)
            {
                octaveMap = true;
                state.instrumentsUsed = true;
                m_NumSamples = static_cast<SAMPLEINDEX>(m_NumSamples + numOctaves - 1);
                for (int group = 0; group < 6; group++)
                {
                    for (int key = 0; key < 12; key++)
                    {
                        const int index = 48 + 12 * group + key;
                        instrument->m_SampleMap[index] =
                            static_cast<uint16_t>(smp + kOctaveSample[numOctaves - 2][group]);
                        instrument->m_NoteMap[index] = static_cast<uint8_t>(instrument->m_NoteMap[index] +
                                                                            kOctaveTranspose[numOctaves - 2][group]);
                    }
                }
            }
        }
        if (!octaveMap)
        {
            if (subtype == 7)
            {
                state.instrumentsUsed = true;
                instrument->Transpose(-24);
            }
            else if (type >= 0 && state.octaveFolding)
            {
                // Notes above the Amiga's three octaves fold back into its range.
                for (int index = 84; index < 120; index++)
                    instrument->m_NoteMap[index] =
                        static_cast<uint8_t>(instrument->m_NoteMap[index] - 12 * ((index - 72) / 12));
            }
        }

        uint8_t entry[8];
        sampleEntries.Seek(8 * std::size_t(ins - 1));
        sampleEntries.ReadStructOrZero(entry);
        const uint8_t midiChannel = entry[4], midiPreset = entry[5];
        if (midiChannel >= 1 && midiChannel <= 16)
        {
            instrument->m_MidiChannel = midiChannel;
            state.instrumentsUsed = true;
            if (type >= 0 && state.nextPlugin < kMaxMixPlugins)
            {
                MixPluginSlot &slot = m_MixPlugins[state.nextPlugin];
                slot.Destroy();
                slot.info.pluginId1 = kPluginIdVST;
                slot.info.pluginId2 = kPluginIdMIDI;
                slot.info.gain = 10;
                NamePlugin(slot, u"MIDI Input Output");
                instrument->m_MixPlugin = static_cast<uint8_t>(state.nextPlugin + 1);
                state.nextPlugin++;
                instrument->Transpose(-24);
            }
        }
        if (midiPreset >= 1 && midiPreset <= 128)
            instrument->m_MidiProgram = midiPreset;

        for (unsigned i = 0; i < numOctaves; i++)
        {
            Sample &sample = m_Samples[smp + i];
            sample.ResetToDefaults(MOD_TYPE_MED);
            sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(entry[6], 64));
            sample.m_Transpose = static_cast<int8_t>(entry[7]);
        }
        if (type >= 0 && HasFlag(flags, LoadFlags::Samples))
        {
            SampleCodec codec(8, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM);
            uint32_t frames = BE32(instrHeader);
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
            uint32_t loopStart = 2 * uint32_t(BE16(entry)), loopEnd = loopStart + 2 * uint32_t(BE16(entry + 2));
            const bool loop = BE16(entry + 2) > 1;
            for (unsigned i = 0; i < numOctaves; i++)
            {
                Sample &sample = m_Samples[smp + i];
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
        smp = static_cast<SAMPLEINDEX>(smp + numOctaves);
    }

    // Instrument extensions: envelopes from hold and decay, MIDI banks and devices, fine-tune and long loops.
    const uint16_t extSize = expansion.InstrExtSize();
    if (expansion.InstrExtTable() != 0 && expansion.InstrExtEntries() != 0 && file.Seek(expansion.InstrExtTable()))
    {
        const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(numInstruments, expansion.InstrExtEntries());
        for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
        {
            uint8_t ext[18] = {};
            zik::FileCursor record = file.ReadChunk(extSize);
            record.ReadBytes(ext, std::min<std::size_t>(extSize, sizeof(ext)));
            Instrument &instrument = *m_Instruments[ins];
            const uint8_t hold = ext[0], decay = ext[1];
            if (hold != 0)
            {
                Envelope &env = instrument.m_VolumeEnvelope;
                env.clear();
                env.push_back({0, 64});
                env.push_back({static_cast<uint16_t>(hold - 1), 64});
                env.push_back({static_cast<uint16_t>(hold + (decay != 0 ? 64 / decay : 0)), 0});
                if (hold == 1)
                    env.erase(env.begin());
                env.m_Flags |= EnvelopeFlag::On;
                instrument.m_FadeOut = decay != 0 ? decay * 512u : 0x7FFFu;
                state.instrumentsUsed = true;
            }
            if (extSize > 6)
                instrument.m_MidiBank = BE16(ext + 6);
            if (instrument.m_MixPlugin != 0 && m_MixPlugins[instrument.m_MixPlugin - 1].info.pluginId2 == kPluginIdMIDI)
            {
                const uint32_t slotIndex = instrument.m_MixPlugin - 1u;
                MixPluginSlot &slot = m_MixPlugins[slotIndex];
                const uint32_t zero = 0;
                const float device = (ext[8] + 1) / 65536.0f, none = 0.0f;
                slot.state.assign(12, 0);
                const uint32_t words[3] = {zero, std::bit_cast<uint32_t>(none), std::bit_cast<uint32_t>(device)};
                for (int w = 0; w < 3; w++)
                    for (int b = 0; b < 4; b++)
                        slot.state[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
                // Instruments on the same MIDI device share one plug-in.
                for (uint32_t other = 0; other < slotIndex; other++)
                {
                    const MixPluginSlot &earlier = m_MixPlugins[other];
                    if (earlier.info.pluginId1 == slot.info.pluginId1 &&
                        earlier.info.pluginId2 == slot.info.pluginId2 && earlier.state == slot.state)
                    {
                        instrument.m_MixPlugin = static_cast<uint8_t>(other + 1);
                        slot.Destroy();
                        break;
                    }
                }
            }
            const SAMPLEINDEX target = instrument.m_SampleMap[61];
            if (target != 0 && target < kMaxSamples)
            {
                Sample &sample = m_Samples[target];
                sample.m_Finetune = static_cast<int8_t>(static_cast<uint8_t>(ext[3] * 16));
                if (extSize > 14)
                {
                    sample.m_LoopStart = BE32(ext + 10);
                    sample.m_LoopEnd = BE32(ext + 10) + BE32(ext + 14);
                }
                if (extSize >= 6)
                {
                    if (ext[5] & 0x01)
                        sample.m_Flags |= SampleFlag::Loop;
                    if (ext[5] & 0x08)
                        sample.m_Flags |= SampleFlag::Loop | SampleFlag::PingPongLoop;
                    if (ext[5] & 0x04)
                        sample.m_GlobalVolume = 0;
                }
            }
        }
    }

    // Instrument names, which their samples take too.
    if (expansion.InstrInfoTable() != 0 && expansion.InstrInfoEntries() != 0 && file.Seek(expansion.InstrInfoTable()))
    {
        const uint16_t infoSize = expansion.InstrInfoSize();
        const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(numInstruments, expansion.InstrInfoEntries());
        for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
        {
            char name[40] = {};
            zik::FileCursor record = file.ReadChunk(infoSize);
            record.ReadBytes(name, std::min<std::size_t>(infoSize, sizeof(name)));
            Instrument &instrument = *m_Instruments[ins];
            zik::CharBufRef(instrument.m_Name)
                .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, 40));
            for (const uint16_t referenced : instrument.ReferencedSamples())
                if (referenced < kMaxSamples)
                    SetSampleName(referenced, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                                   instrument.m_Name, sizeof(instrument.m_Name)));
        }
    }

    // The songs, each into a sequence of its own.
    const uint32_t numSongs = h.Expansion() != 0 ? std::min<uint32_t>(h.ExtraSongs() + 1u, kMaxSequences) : 1u;
    file.SeekToStart();
    PATTERNINDEX firstPattern = 0;
    for (uint32_t songIndex = 0; songIndex < numSongs; songIndex++)
    {
        med::SongHeaders headers;
        med::ReadSongHeaders(file, headers);
        const med::SongFields &song = headers.song;
        if (songIndex > 0)
        {
            if (m_Sequences.AppendSequence() == kSequenceIndexInvalid)
                return false;
            m_Sequences().clear();
        }
        med::SongContext context;
        context.version = state.version;
        context.channels = channels;
        context.firstPattern = firstPattern;
        context.octaveFolding = state.octaveFolding;
        context.instrumentsUsed = &state.instrumentsUsed;

        uint32_t preAmp = 32;
        bool songReadable = true;
        if (state.version <= 1)
        {
            if (song.SongLength() > 256 || channels > 16)
                return false;
            med::ReadOrdersV01(*this, headers, context);
            SetAmigaChannelPanning(true);
            for (CHANNELINDEX chn = 0; chn < channels; chn++)
                m_ChannelSettings[chn].volume = std::min<uint8_t>(song.TrackVolumesV01()[chn], 64);
        }
        else
        {
            if (song.NumTracks() < 1 || song.NumTracks() > 64 || channels > 64)
                return false;
            const bool freePanning = (song.Flags3() & 0x02) != 0;
            if (song.VolumeAdjust() != 0)
                preAmp = (std::min<uint32_t>(song.VolumeAdjust(), 800) * 32 + 50) / 100;
            if (freePanning)
                preAmp >>= 1;
            // An offset of 0 leaves the channels at their default volume rather than reading the file's start.
            if (song.TrackVolumes() != 0 && file.Seek(song.TrackVolumes()))
                for (CHANNELINDEX chn = 0; chn < channels; chn++)
                    m_ChannelSettings[chn].volume = std::min<uint8_t>(file.HasBytes(1) ? file.ReadUint8() : 0, 64);
            if (song.TrackPannings() == 0 || !file.Seek(song.TrackPannings()))
                SetAmigaChannelPanning(true);
            else
                for (CHANNELINDEX chn = 0; chn < channels; chn++)
                {
                    const int pan = file.HasBytes(1) ? std::clamp<int>(file.ReadInt8(), -16, 16) : 0;
                    m_ChannelSettings[chn].panning = static_cast<uint16_t>((pan + 16) * 8);
                }
            songReadable = med::ReadOrdersV23(*this, file, headers, context);
        }

        if (songReadable)
        {
            const uint32_t rowsPerBeat = song.RowsPerBeat();
            m_DefaultTempo = MEDTempoToTempo(song.Tempo(), song.EightChannel(), song.BPMMode(), rowsPerBeat);
            m_DefaultSpeed = std::clamp<uint32_t>(song.TicksPerRow(), 1, 32);
            if (song.BPMMode())
            {
                m_DefaultRowsPerBeat = rowsPerBeat;
                m_DefaultRowsPerMeasure = 4 * rowsPerBeat;
            }
            if (song.MasterVolume() != 0)
                m_DefaultGlobalVolume = 4u * std::min<uint8_t>(song.MasterVolume(), 64);
            m_SamplePreAmp = m_PluginPreAmp = preAmp;
            if (song.NoFastSlides())
                m_SongFlags &= ~SongFlag::FastVolSlides;
            else
                m_SongFlags |= SongFlag::FastVolSlides;

            const med::Expansion &exp = headers.expansion;
            if (exp.SongName() != 0 && file.Seek(exp.SongName()))
            {
                file.ReadFixedString(m_SongName, exp.SongNameLength());
                if (numSongs > 1)
                    m_Sequences().SetName(zik::ToWide(zik::Charset::ISO8859_1, m_SongName));
            }
            if (exp.AnnotationLength() > 1 && file.Seek(exp.Annotation()))
                m_SongMessage.SetFromFile(file, exp.AnnotationLength() - 1, SongMessage::leAutodetect);
            if (exp.InfoBlock() != 0 && file.Seek(exp.InfoBlock()))
            {
                file.Advance(6);
                const uint16_t infoType = file.ReadUint16BE();
                const uint32_t length = file.ReadUint32BE();
                if (infoType == 1 && length != 0 && file.HasBytes(length))
                {
                    const std::string before = m_SongMessage;
                    m_SongMessage.SetFromFile(file, length, SongMessage::leAutodetect);
                    if (!before.empty())
                        m_SongMessage.assign(before + "\r\r" + std::string(m_SongMessage));
                }
            }
            if (state.version >= 2 && exp.TrackInfo() != 0)
            {
                for (CHANNELINDEX chn = 0; chn < channels; chn++)
                {
                    if (!file.Seek(exp.TrackInfo() + 4 * std::size_t(chn)) || !file.Seek(file.ReadUint32BE()) ||
                        !file.HasBytes(8))
                        continue;
                    uint32_t nameOffset = 0, nameLength = 0;
                    while (file.HasBytes(8))
                    {
                        const uint32_t tag = file.ReadUint32BE(), value = file.ReadUint32BE();
                        if (tag == 0)
                            break;
                        if ((tag & 0x1FFFFFFF) == 1)
                            nameOffset = value;
                        else if ((tag & 0x1FFFFFFF) == 2)
                            nameLength = value;
                    }
                    std::string name;
                    if (nameOffset != 0 && nameLength != 0 && file.Seek(nameOffset))
                    {
                        file.ReadFixedString(name, nameLength);
                        zik::CharBufRef(m_ChannelSettings[chn].name).Assign(name);
                    }
                }
            }

            med::ReadBlocks(*this, file, headers, context, HasFlag(flags, LoadFlags::Patterns));
            const uint32_t patterns = med::PlacePositionJumps(*this, headers, context);
            firstPattern = static_cast<PATTERNINDEX>(std::min<uint32_t>(firstPattern + patterns, kMaxPatterns));
        }

        const uint32_t next = headers.expansion.NextHeader();
        if (next == 0 || !file.Seek(next))
            break;
    }
    m_Sequences.SetCurrentSequence(0);

    if (!state.instrumentsUsed)
    {
        // Plain sample instruments: the song plays its samples directly.
        for (INSTRUMENTINDEX ins = 1; ins <= numInstruments; ins++)
            DestroyInstrument(ins);
        m_NumInstruments = 0;
    }
    if (state.synthesized)
        LogMessage(LogLevel::Warning, u"Synthesized MED instruments are not supported.");

    m_FormatDetails.formatName =
        zik::FormatPlaceholders(u"OctaMED (MMD%1)", {zik::ToWide(zik::Charset::ASCII, std::to_string(state.version))});
    m_FormatDetails.type = u"med";
    switch (state.version)
    {
    case 0:
        m_FormatDetails.madeWithTracker = channels <= 4 ? u"MED v2 (MMD0)" : u"OctaMED v2.10 (MMD0)";
        break;
    case 1:
        m_FormatDetails.madeWithTracker = u"OctaMED v4 (MMD1)";
        break;
    case 2:
        m_FormatDetails.madeWithTracker = u"OctaMED v5 (MMD2)";
        break;
    default:
        m_FormatDetails.madeWithTracker = u"OctaMED Soundstudio (MMD3)";
        break;
    }
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    return true;
}
