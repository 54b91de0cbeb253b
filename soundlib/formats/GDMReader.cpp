// General Digital Music files: the common layout the 2GDM converter turned modules of nine other formats into.
// The song takes the type of the format the file came from, and its effects are fitted to what the format it will
// be saved in can hold.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/model/SongMessage.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

#pragma pack(push, 1)
// Read from the start of the file in one piece, so fields must keep their order and widths. The
// offset fields count from the start of the file, and ReadGDM seeks to each part on its own.
struct GDMFileHeader
{
    uint8_t magic[4]; // "GDM" 0xFE
    char songTitle[32];
    char songMusician[32];
    uint8_t dosEOF[3]; // 0x0D 0x0A 0x1A
    char magic2[4];    // "GMFS"
    uint8_t formatMajorVer;
    uint8_t formatMinorVer;
    uint16_t trackerID;
    uint8_t trackerMajorVer;
    uint8_t trackerMinorVer;
    uint8_t panMap[32];
    uint8_t masterVol;
    uint8_t tempo;
    uint8_t bpm;
    uint16_t originalFormat;
    uint32_t orderOffset;
    // The three "last" fields hold the highest index, not a count: 0 still means one entry, and
    // the readers add 1.
    uint8_t lastOrder;
    uint32_t patternOffset;
    uint8_t lastPattern;
    uint32_t sampleHeaderOffset;
    uint32_t sampleDataOffset;
    uint8_t lastSample;
    uint32_t messageTextOffset;
    uint32_t messageTextLength;
    uint8_t reserved[12];
};
// ReadStruct fills the header by its size, so a changed field or lost packing would shift every
// later value; this stops the build instead.
static_assert(sizeof(GDMFileHeader) == 157);

// One record per sample, stored back to back. The flags say whether volume, panning and loop count
// at all; length is in bytes even for 16-bit samples.
struct GDMSampleHeader
{
    enum Flags : uint8_t
    {
        Loop = 0x01,
        SixteenBit = 0x02,
        Volume = 0x04,
        Panning = 0x08,
    };
    char name[32];
    char fileName[12];
    uint8_t emsHandle;
    uint32_t length;
    uint32_t loopBegin;
    uint32_t loopEnd;
    uint8_t flags;
    uint16_t c4Hertz;
    uint8_t volume;
    uint8_t panning;
};
static_assert(sizeof(GDMSampleHeader) == 62);
#pragma pack(pop)

struct GDMSource
{
    const char16_t *extension;
    const char16_t *name;
    MODTYPE type;
};
// Indexed directly by the header's originalFormat, so the order of rows is fixed by the file
// format. Row 0 only fills the gap, since ReadGDM refuses 0 and anything above 9; a new row needs
// that check widened too.
constexpr GDMSource kSources[10] = {
    {u"", u"", MOD_TYPE_NONE},
    {u"mod", u"Generic MOD", MOD_TYPE_MOD},
    {u"mtm", u"MultiTracker", MOD_TYPE_MTM},
    {u"s3m", u"ScreamTracker 3", MOD_TYPE_S3M},
    {u"669", u"Composer 669 / UNIS 669", MOD_TYPE_669},
    {u"far", u"Farandole Composer", MOD_TYPE_FAR},
    {u"ult", u"UltraTracker", MOD_TYPE_ULT},
    {u"stm", u"ScreamTracker 2", MOD_TYPE_STM},
    {u"med", u"OctaMED", MOD_TYPE_MED},
    {u"psm", u"Epic Megagames MASI", MOD_TYPE_PSM},
};

// Song types for which ReadSampleHeader also looks for a finetune behind the sample's rate.
constexpr MODTYPE kFinetuneTypes = MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_MTM | MOD_TYPE_OKT |
                                   MOD_TYPE_AMF0 | MOD_TYPE_DIGI | MOD_TYPE_STP | MOD_TYPE_SFX;
// The position is the finetune step as a four-bit signed number: entries 0 to 7 are steps 0 to 7,
// and entries 8 to 15 are steps -8 to -1. That is why the rates drop from 8797 to 7894 halfway.
constexpr uint16_t kFinetuneRates[16] = {8363, 8424, 8485, 8547, 8608, 8671, 8734, 8797,
                                         7894, 7951, 8009, 8067, 8125, 8184, 8244, 8303};
constexpr uint16_t kNoDefaultVolume = 0x8000; // the sample flag that leaves a note's volume to the channel

// Indexed by the low five bits of an effect byte, so 32 entries cover every possible index and no
// bounds check is needed. Numbers without a counterpart map to None.
constexpr EffectCommand kEffects[32] = {
    EffectCommand::None,         EffectCommand::PortamentoUp,      EffectCommand::PortamentoDown,
    EffectCommand::TonePortamento, EffectCommand::Vibrato,         EffectCommand::TonePortaVolSlide,
    EffectCommand::VibratoVolSlide, EffectCommand::Tremolo,        EffectCommand::Tremor,
    EffectCommand::SampleOffset, EffectCommand::VolumeSlide,       EffectCommand::PositionJump,
    EffectCommand::SetVolume,    EffectCommand::PatternBreak,      EffectCommand::ModExtended,
    EffectCommand::SetSpeed,     EffectCommand::Arpeggio,          EffectCommand::None,
    EffectCommand::Retrigger,    EffectCommand::GlobalVolume,      EffectCommand::FineVibrato,
    EffectCommand::None,         EffectCommand::None,              EffectCommand::None,
    EffectCommand::None,         EffectCommand::None,              EffectCommand::None,
    EffectCommand::None,         EffectCommand::None,              EffectCommand::None,
    EffectCommand::S3MExtended,  EffectCommand::SetTempo,
};

// Reads a chain of two-byte effects into a cell that can hold one command and one volume command.
// A later effect replaces an earlier command, unless it can move to the volume column; then the
// earlier command is put back. For example 2A 05 0C 30 gives volume slide 05 as the command, since
// bit 0x20 of 2A announces another effect, and volume 48 in the volume column.
void ReadEffects(zik::FileCursor &file, PatternCell &cell, const FormatSpecification &target)
{
    using E = EffectCommand;
    cell.volcmd = VolumeCommand::None;
    cell.vol = 0;
    cell.command = E::None;
    cell.param = 0;
    while (file.HasBytes(2))
    {
        // Saved before the new effect overwrites them, because restore needs them once that effect
        // has moved to the volume column.
        const E previous = cell.command;
        const uint8_t previousParam = cell.param;
        const uint8_t f = file.ReadUint8();
        const uint8_t x = file.ReadUint8();
        cell.command = kEffects[f & 0x1F];
        cell.param = x;
        const auto restore = [&]
        {
            cell.command = previous;
            cell.param = previousParam;
        };
        switch (cell.command)
        {
        // In Scream Tracker's reading, parameters from 0xE0 up are fine and extra fine slides, so
        // a fast plain slide is held at 0xDF to stay a plain one.
        case E::PortamentoUp:
        case E::PortamentoDown:
            if (cell.param >= 0xE0)
                cell.param = 0xDF;
            break;
        // Only one direction can be kept, and the upper nibble wins: 0x53 becomes 0x50, while 0x03
        // stays as it is.
        case E::TonePortaVolSlide:
        case E::VibratoVolSlide:
            if (cell.param & 0xF0)
                cell.param &= 0xF0;
            break;
        // The clamp comes first so that both the command and the volume column get 0 to 64. If the
        // target has no volume column command for it, the effect stays a normal command and
        // replaces the previous one.
        case E::SetVolume:
            cell.param = std::min<uint8_t>(x, 64);
            if (target.SupportsVolumeEffect(VolumeCommand::Volume))
            {
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = cell.param;
                restore();
            }
            break;
        // The MOD form has room for the interval only: 0x23 becomes 0x93, and the upper nibble is
        // lost.
        case E::Retrigger:
            if (!target.SupportsEffect(E::Retrigger) && target.SupportsEffect(E::ModExtended))
            {
                cell.command = E::ModExtended;
                cell.param = static_cast<uint8_t>(0x90 | (x & 0x0F));
            }
            break;
        case E::ModExtended:
            if (!target.SupportsEffect(E::ModExtended))
                cell.ConvertExxToSxx();
            break;
        case E::S3MExtended:
            // Just two groups survive. In group 0 the low nibbles 0, 1, 4 and 5 are renumbered to
            // 0x90, 0x91, 0x9E and 0x9F; group 8, the panning, keeps its parameter. Everything
            // else becomes None.
            switch (x >> 4)
            {
            case 0x0:
                switch (x & 0x0F)
                {
                case 0: cell.param = 0x90; break;
                case 1: cell.param = 0x91; break;
                case 4: cell.param = 0x9E; break;
                case 5: cell.param = 0x9F; break;
                default: cell.command = E::None; break;
                }
                break;
            // The parameter needs no change, because E8x in a MOD and S8x in an S3M both carry the
            // panning in the low nibble.
            case 0x8:
                if (!target.SupportsEffect(E::S3MExtended))
                    cell.command = E::ModExtended;
                break;
            default: cell.command = E::None; break;
            }
            break;
        default: break;
        }
        // Frees the command for another effect by moving panning to the volume column, unless a
        // volume is already there. The 0 to 15 range is stretched to 0 to 64 with rounding: 0
        // gives 0, 7 gives 456 / 15 = 30 and 15 gives 968 / 15 = 64.
        if (cell.command == E::S3MExtended && (cell.param >> 4) == 0x8 && cell.volcmd == VolumeCommand::None)
        {
            cell.volcmd = VolumeCommand::Panning;
            cell.vol = static_cast<uint8_t>(((cell.param & 0x0F) * 64 + 8) / 15);
            restore();
        }
        if (!(f & 0x20))
            break;
    }
}

// The channel pannings; the first unused channel ends the song's channels. False for a song without channels.
bool ReadChannelPanning(CSoundFile &song, const GDMFileHeader &h)
{
    // Assumes all 32 channels are used; the count shrinks only when the loop meets an 0xFF entry.
    song.m_NumChannels = 32;
    for (CHANNELINDEX chn = 0; chn < 32; chn++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[chn];
        settings.Reset();
        const uint8_t pan = h.panMap[chn];
        // Each of the 16 steps lands in the middle of its share of the 0 to 255 range: 0 gives 8,
        // 7 gives 120 and 15 gives 248. Values from 17 to 254 leave the settings as Reset made
        // them.
        if (pan < 16)
            settings.panning = static_cast<uint16_t>(pan * 16 + 8);
        else if (pan == 16)
        {
            settings.panning = 128;
            settings.flags = ChannelSettings::FlagSurround;
        }
        else if (pan == 0xFF)
        {
            // The index of the first unused channel is also the number of channels before it: 0xFF
            // at index 4 leaves four. At index 0 the count is 0 and the caller rejects the file.
            song.m_NumChannels = chn;
            break;
        }
    }
    return song.m_NumChannels != 0;
}

// Needs the song's type to be set already, since both the defaults and the finetune depend on it.
// It must also run before the sample data is read, which goes by the length and width stored here.
void ReadSampleHeader(CSoundFile &song, SAMPLEINDEX smp, const GDMSampleHeader &sh)
{
    Sample &sample = song.m_Samples[smp];
    sample.ResetToDefaults(song.GetType());
    song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
    const std::string fileName =
        zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName, sizeof(sh.fileName));
    std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
    std::memcpy(sample.m_FileName, fileName.data(), std::min(fileName.size(), sizeof(sample.m_FileName)));
    sample.m_C5Rate = sh.c4Hertz;
    if (song.GetType() & kFinetuneTypes)
    {
        // Only an exact match counts; any other rate leaves the default finetune. 8424 is entry 1
        // and gives 16; 7951 is entry 9, and 144 becomes -112 in the signed byte.
        const auto it = std::find(std::begin(kFinetuneRates), std::end(kFinetuneRates), sh.c4Hertz);
        if (it != std::end(kFinetuneRates))
            sample.m_Finetune = static_cast<int8_t>((it - std::begin(kFinetuneRates)) * 16);
    }
    sample.m_GlobalVolume = 64;
    sample.m_Length = sh.length;
    // The file counts bytes and the engine counts sample points, so 1000 bytes of 16-bit data
    // become 500 points.
    if (sh.flags & GDMSampleHeader::SixteenBit)
    {
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length /= 2;
    }
    sample.m_LoopStart = sh.loopBegin;
    sample.m_LoopEnd = sh.loopEnd - 1;
    if (sh.flags & GDMSampleHeader::Loop)
        sample.m_Flags |= SampleFlag::Loop;
    // Scales 0 to 64 up to 0 to 256, after clamping. A sample without the flag keeps its default
    // volume and is marked so that notes leave the channel's volume alone.
    if (sh.flags & GDMSampleHeader::Volume)
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(sh.volume, 64) * 4);
    else
        sample.m_Flags |= kNoDefaultVolume;
    sample.m_Panning = 128;
    // Uses the same scale as the channel pannings: 0 to 15 give 8 to 248, and larger values the
    // centre. The value 16 also sets flag 0x100, and any other value clears it.
    if (sh.flags & GDMSampleHeader::Panning)
    {
        sample.m_Flags |= SampleFlag::Panning;
        sample.m_Panning = sh.panning <= 15 ? static_cast<uint16_t>(sh.panning * 16 + 8) : 128;
        if (sh.panning == 16)
            sample.m_Flags |= 0x100;
        else
            sample.m_Flags &= ~0x100;
    }
}

// One pattern's packed events. False once a note outside the Amiga range has been read.
bool ReadPattern(CSoundFile &song, Pattern &pattern, zik::FileCursor &data, const FormatSpecification &target)
{
    bool amigaRange = true;
    // Patterns have a fixed 64 rows. In an event byte the low five bits are the channel, 0x20
    // announces note and instrument, 0x40 announces effects, and a zero byte ends the row. When
    // the data runs out, the remaining rows stay empty.
    for (uint32_t row = 0; row < 64; row++)
    {
        while (data.HasBytes(1))
        {
            const uint8_t event = data.ReadUint8();
            if (event == 0)
                break;
            // Events for channels the song does not have are read all the same and dropped.
            const CHANNELINDEX channel = event & 0x1F;
            // Stands in for cells outside the song. The event still has to be decoded, because its
            // length is known only from its contents and the next event starts right behind it.
            PatternCell scratch;
            PatternCell &cell = channel < song.m_NumChannels ? pattern.GetCell(row, channel) : scratch;
            if (event & 0x20)
            {
                uint8_t b[2] = {};
                if (!data.ReadStruct(b))
                    data.Advance(2);
                // A zero note byte means no new note, but the instrument below is still taken.
                if (b[0] != 0)
                {
                    // The stored note is one too high, with the octave in the upper nibble and the
                    // semitone in the lower. 0x31 gives 3 * 12 + 0 + 13 = 49 and 0x5C gives 5 * 12
                    // + 11 + 13 = 84, the two ends of the Amiga range tested below.
                    const int r = (b[0] & 0x7F) - 1;
                    cell.note = static_cast<uint8_t>((r >> 4) * 12 + (r & 0x0F) + 13);
                    if (cell.IsNote() && (cell.note < 49 || cell.note > 84))
                        amigaRange = false;
                }
                cell.instr = b[1];
            }
            if (event & 0x40)
                ReadEffects(data, cell, target);
        }
    }
    return amigaRange;
}

// The patterns, each behind its length; the effects fitted to the format the song will be saved in. False once a
// note outside the Amiga range has been read.
bool ReadPatterns(CSoundFile &song, zik::FileCursor &file, const GDMFileHeader &h, LoadFlags flags)
{
    const PATTERNINDEX numPatterns = static_cast<PATTERNINDEX>(h.lastPattern + 1);
    song.m_Patterns.SetSize(numPatterns);
    const FormatSpecification &target = ModSpecs::ForType(song.ChooseSaveFormat());
    bool amigaRange = true;
    if (h.patternOffset < file.GetLength())
        file.Seek(h.patternOffset);
    for (PATTERNINDEX pat = 0; pat < numPatterns; pat++)
    {
        if (!file.HasBytes(2))
            continue;
        // The length includes its own two bytes, so 100 means 98 bytes of events, and 2 or less
        // means an empty pattern with nothing to skip.
        const uint16_t length = file.ReadUint16LE();
        if (length <= 2)
            continue;
        // Taken before checking whether patterns are wanted, because this moves the file on to the
        // next pattern's length.
        zik::FileCursor data = file.ReadChunk(length - 2u);
        if (!HasFlag(flags, LoadFlags::Patterns) || data.GetLength() == 0 || !song.m_Patterns.CreateAt(pat, 64))
            continue;
        if (!ReadPattern(song, song.m_Patterns[pat], data, target))
            amigaRange = false;
    }
    return amigaRange;
}

} // namespace

// The parts are found by offset, so the order here follows what they need from each other: the
// type comes before the sample headers, the channel count before the patterns, and the sample
// headers before the sample data. Missing sample headers or channels fail the load; missing
// orders, sample data or text do not.
bool CSoundFile::ReadGDM(zik::FileCursor &file, LoadFlags flags)
{
    GDMFileHeader h;
    file.SeekToStart();
    // The limits on originalFormat also keep the index into kSources in range.
    if (!file.ReadStruct(h) || std::memcmp(h.magic, "GDM\xFE", 4) != 0 || std::memcmp(h.dosEOF, "\x0D\x0A\x1A", 3) != 0 ||
        std::memcmp(h.magic2, "GMFS", 4) != 0 || h.formatMajorVer != 1 || h.formatMinorVer != 0 ||
        h.originalFormat < 1 || h.originalFormat > 9)
        return false;
    // Answers a probe before anything in the song is changed.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    const GDMSource &source = kSources[h.originalFormat];
    // The converter writes a Scream Tracker 2 song's speeds as plain speeds and its tempo apart, in its own
    // commands; read as a Scream Tracker 2 song, the engine would take each speed for a speed-and-tempo byte.
    // Scream Tracker 3, which saves such a song, plays the commands as they stand.
    InitializeForType(source.type == MOD_TYPE_STM ? MOD_TYPE_S3M : source.type);
    m_FormatDetails.formatName = u"General Digital Music";
    m_FormatDetails.type = u"gdm";
    // The converter's own version: its minor number is the byte beside its major one.
    m_FormatDetails.madeWithTracker =
        zik::FormatPlaceholders(u"BWSB 2GDM %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.trackerMajorVer)),
                                                    zik::ToWide(zik::Charset::ASCII, std::to_string(h.trackerMinorVer))});
    m_FormatDetails.originalFormatName = source.name;
    m_FormatDetails.originalType = source.extension;
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songTitle, sizeof(h.songTitle));
    const std::string musician =
        zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songMusician, sizeof(h.songMusician));
    // The text "Unknown" counts as no name, so the artist is left unset by it.
    if (musician != "Unknown")
        m_Artist = zik::ToWide(zik::Charset::CP437, musician);

    if (!ReadChannelPanning(*this, h))
        return false;
    // Scales 64 to the engine's full 256; larger bytes are held there, as 255 * 4 = 1020 shows.
    m_DefaultGlobalVolume = std::min<uint32_t>(h.masterVol * 4u, 256);
    m_DefaultSpeed = h.tempo;
    m_DefaultTempo = uint32_t(h.bpm) * 10000;

    if (h.orderOffset < file.GetLength() && file.Seek(h.orderOffset))
        ReadOrdersU8(m_Sequences(), file, std::size_t(h.lastOrder) + 1, 0xFF, 0xFE);

    if (h.sampleHeaderOffset > file.GetLength() || !file.Seek(h.sampleHeaderOffset))
        return false;
    // Sample slots count from 1, so the last slot equals the count: a lastSample of 0 gives one
    // sample in slot 1.
    const SAMPLEINDEX numSamples = static_cast<SAMPLEINDEX>(h.lastSample + 1);
    m_NumSamples = numSamples;
    for (SAMPLEINDEX smp = 1; smp <= numSamples; smp++)
    {
        GDMSampleHeader sh;
        if (!file.ReadStruct(sh))
            break;
        ReadSampleHeader(*this, smp, sh);
    }
    // Sample data has no offsets of its own. Each sample starts where the one before ended, so
    // they must be read in slot order with the lengths and widths from the headers.
    if (HasFlag(flags, LoadFlags::Samples) && h.sampleDataOffset < file.GetLength() && file.Seek(h.sampleDataOffset))
    {
        for (SAMPLEINDEX smp = 1; smp <= numSamples; smp++)
            SampleCodec((m_Samples[smp].m_Flags & SampleFlag::SixteenBit) ? 16 : 8, SampleCodec::Mono,
                        SampleCodec::LittleEndian, SampleCodec::UnsignedPCM)
                .ReadSample(m_Samples[smp], file);
    }

    const bool amigaRange = ReadPatterns(*this, file, h, flags);
    // Amiga limits suit only a four-channel MOD whose notes all lie within 49 to 84. Otherwise
    // both flags are cleared, whatever the song's setup left in them.
    if (GetType() == MOD_TYPE_MOD && m_NumChannels == 4 && amigaRange)
        m_SongFlags |= SongFlag::AmigaLimits | SongFlag::AmigaEra;
    else
        m_SongFlags &= ~(SongFlag::AmigaLimits | SongFlag::AmigaEra);

    if (h.messageTextLength != 0 && h.messageTextOffset < file.GetLength() && file.Seek(h.messageTextOffset))
    {
        const auto view = file.ReadDataView(h.messageTextLength);
        m_SongMessage.SetFromText(std::string_view(reinterpret_cast<const char *>(view.data()), view.size()),
                                  SongMessage::leAutodetect);
    }
    return true;
}
