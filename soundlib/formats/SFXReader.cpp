// SoundFX modules: 15 samples ("SONG", SoundFX 1.x) or 31 ("SO31", SoundFX 2.0 and MultiMedia Sound). Like MOD
// files they hold four channels of 64-row patterns in 4-byte cells, but keep the sample lengths in a table up
// front, give the tempo as a timer delay and slide by semitone steps, which become tone portamento here.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace
{

// Largest sample length in bytes, 128 KiB. One larger entry in the length table makes ReadSFX
// reject the file, which helps to tell it from other data.
constexpr uint32_t kMaxSFXSampleLength = 131072;

// The name up to its first zero byte equals the text exactly.
bool SFXSampleNameEquals(const std::array<char, 32> &name, const char *text)
{
    // The length test keeps name[n] inside the array, and the zero test refuses names that merely
    // begin with the text.
    const std::size_t n = std::strlen(text);
    return n < name.size() && std::memcmp(name.data(), text, n) == 0 && name[n] == 0;
}

// False, and the buffer untouched, when fewer than 30 bytes remain.
bool ReadSFXSampleHeader(zik::FileCursor &file, uint8_t (&header)[30])
{
    return file.ReadStruct(header);
}

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// What one channel carries from row to row, and across patterns, while a semitone slide is
// running. Effects 7 and 8 start it; a new note or a cell whose first byte is 0xFF ends it.
struct ChannelSlide
{
    // The note the channel has reached, 0 when there is none; the next slide counts its semitones
    // from here.
    uint8_t lastNote = 0;
    // The note to slide to, set back to 0 once a cell has been given it.
    uint8_t targetNote = 0;
    // Period units per tick; 0 means that no slide is running.
    uint8_t speed = 0;
};

// Has no bounds check of its own; ConvertCell calls it only with notes in 25..108.
uint32_t NotePeriod(uint8_t note)
{
    return ModPeriodTable[note - kModPeriodTableFirstNote];
}

// On entry cell.command holds the file's raw effect number, not a song command, and the cell's
// note and instrument are already decoded. The switch translates the effect, then the last block
// continues a running slide in cells left without a command.
void ConvertCell(PatternCell &cell, ChannelSlide &slide, const CSoundFile &song, unsigned &version)
{
    using E = EffectCommand;
    // Comes before the effect, so that a slide in the same cell starts from the new note.
    if (cell.note != Notes::None)
    {
        slide.lastNote = cell.note;
        slide.speed = 0;
        if (cell.note < 49)
            version = std::max(version, 8u);
    }
    // Both are saved first, because set() overwrites the cell's command and parameter.
    const uint8_t effect = static_cast<uint8_t>(cell.command), x = cell.param;
    if (effect != 0 || x != 0)
    {
        const auto set = [&](E command, unsigned param)
        {
            cell.command = command;
            cell.param = static_cast<uint8_t>(param);
        };
        // Effects 5 and 6 change the sample's own volume, not the channel's current one, so
        // without an instrument in the cell they have no base and are dropped.
        const uint32_t sampleVolume = cell.instr != 0 ? song.m_Samples[cell.instr].m_Volume / 4u : 0;
        const auto setVolume = [&](unsigned value)
        {
            // During a slide the effect column has to stay free for the tone portamento added at
            // the end, so the volume moves to the volume column.
            if (slide.speed != 0)
            {
                set(E::None, 0);
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = static_cast<uint8_t>(value);
            }
            else
                set(E::SetVolume, value);
        };
        switch (effect)
        {
        case 1:
            set(E::Arpeggio, x);
            break;
        case 2:
            // 0x30 slides down by 3 and 0x03 slides up by 3; with both digits set, the high one
            // wins.
            if (x & 0xF0)
                set(E::PortamentoDown, x >> 4);
            else if (x & 0x0F)
                set(E::PortamentoUp, x & 0x0F);
            else
                set(E::None, 0);
            break;
        case 3:
            slide.speed != 0 ? set(E::None, 0) : set(E::ModExtended, 0x00);
            break;
        case 4:
            slide.speed != 0 ? set(E::None, 0) : set(E::ModExtended, 0x01);
            break;
        case 5:
            // Capped at 63: a sample at volume 40 with parameter 30 gives 63, not 70.
            if (cell.instr == 0)
                set(E::None, 0);
            else
                setVolume(std::min(sampleVolume + x, 63u));
            break;
        case 6:
            if (cell.instr == 0)
                set(E::None, 0);
            else
                setVolume(sampleVolume > x ? sampleVolume - x : 0);
            break;
        case 7:
        case 8:
        {
            const bool up = effect == 8;
            // The high digit is the distance in semitones and the low digit the speed: effect 8
            // with 0x32 on note 60 aims at note 63 with speed 2.
            const int target = up ? slide.lastNote + (x >> 4) : slide.lastNote - (x >> 4);
            slide.targetNote = static_cast<uint8_t>(std::clamp(target, 0, 255));
            slide.speed = x & 0x0F;
            unsigned param = 0;
            const bool rightWay = up ? slide.targetNote > slide.lastNote : slide.targetNote < slide.lastNote;
            if (rightWay && slide.targetNote >= 25 && slide.targetNote <= 108 && slide.lastNote >= 25 &&
                slide.lastNote <= 108)
            {
                const uint32_t a = NotePeriod(slide.targetNote), b = NotePeriod(slide.lastNote);
                // At the song's speed of 6, a slide moves on five ticks of a row. A fifth of the
                // distance is therefore the most this row may use without passing the target: a
                // distance of 12 and a speed of 4 give 2, which moves 10.
                param = std::min<uint32_t>((a > b ? a - b : b - a) / 5, slide.speed);
            }
            set(up ? E::PortamentoUp : E::PortamentoDown, param);
            break;
        }
        case 9:
            version = std::max(version, 8u);
            set(E::None, 0);
            break;
        default:
            set(E::None, 0);
            break;
        }
    }
    // The first row without a command receives the target note and the speed; later rows get a
    // portamento with parameter 0, which carries on at the same speed. The note written here
    // replaces nothing, since a cell with its own note has either stopped the slide or still holds
    // the command that started a new one.
    if (cell.command == E::None && slide.speed != 0)
    {
        cell.command = E::TonePortamento;
        if (slide.targetNote != 0)
        {
            cell.note = slide.targetNote;
            slide.lastNote = slide.targetNote;
            cell.param = slide.speed;
            slide.targetNote = 0;
        }
    }
}

// One sample header: finetune, volume and a loop of at least four frames inside the sample.
void ReadSFXSample(Sample &sample, uint32_t length, const uint8_t (&h)[30])
{
    sample.ResetToDefaults(MOD_TYPE_MOD);
    sample.m_Length = length;
    // Moves the signed 4-bit finetune to the top of the byte, which makes 8..15 negative: 0xF
    // becomes 0xF0, or -16.
    sample.m_Finetune = static_cast<int8_t>((h[24] & 0x0F) << 4);
    sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(h[25], 64));
    if (sample.m_Length == 0)
        return;
    // The start is in bytes but the length in 16-bit words. A length of one word, the usual mark
    // of an unlooped sample, gives only two bytes and is dropped by the check below.
    uint32_t start = BE16(h + 26), end = start + 2u * BE16(h + 28);
    if (start >= sample.m_Length)
        start = sample.m_Length - 1;
    end = std::min(end, sample.m_Length);
    if (start > end || end < 4 || end - start < 4)
        start = end = 0;
    sample.m_LoopStart = start;
    sample.m_LoopEnd = end;
    if (end > start)
        sample.m_Flags |= SampleFlag::Loop;
}

// The sample headers. False when their names hold so many control characters that this is another format.
bool ReadSFXSampleHeaders(CSoundFile &song, zik::FileCursor &file, SAMPLEINDEX numSamples, const uint32_t *lengths)
{
    uint32_t invalidChars = 0;
    for (SAMPLEINDEX smp = 1; smp <= numSamples; smp++)
    {
        uint8_t h[30];
        // A header cut off by the end of the file counts as zeros, which gives a silent sample
        // without a loop.
        if (!ReadSFXSampleHeader(file, h))
            std::memset(h, 0, sizeof(h));
        ReadSFXSample(song.m_Samples[smp], lengths[smp], h);
        // Text of other formats in these bytes is control characters; too many of them and this is no SoundFX file.
        for (int i = 0; i < 22; i++)
        {
            // Zero bytes are ordinary padding and are not counted. The count runs on over all the
            // headers, not per sample.
            if (h[i] >= 1 && h[i] <= 31)
            {
                h[i] = ' ';
                invalidChars++;
            }
        }
        if (invalidChars >= 128)
            return false;
        song.SetSampleName(smp,
                           zik::DecodeFixedText(zik::FixedTextMode::Blank, reinterpret_cast<const char *>(h), 22));
    }
    return true;
}

// One cell: the markers of a stopped note and a pattern break, else a ProTracker cell with the format's own
// effects. The version goes to 1.9 once a pattern break is found.
void ReadSFXCell(CSoundFile &song, PatternCell &cell, const uint8_t (&b)[4], ChannelSlide &slide, bool special,
                 unsigned &version)
{
    // Every cell starting with 0xFF stops the channel's slide, even when its second byte is no
    // known marker and the cell is then read as an ordinary one.
    if (b[0] == 0xFF)
    {
        slide.speed = 0;
        slide.lastNote = 0;
        // In the modules recognised by their first sample name, 0xFC stops the note instead of
        // breaking the pattern.
        const uint8_t marker = special && b[1] == 0xFC ? 0xFE : b[1];
        if (marker == 0xFC)
        {
            cell.command = EffectCommand::PatternBreak;
            cell.param = 0;
            // A plain assignment is enough: the other evidence raises the version to 8 at most,
            // and through max(), so it can't fall back.
            version = 9;
            return;
        }
        if (marker == 0xFD)
            return;
        if (marker == 0xFE)
        {
            cell.command = EffectCommand::SetVolume; // note stop
            cell.param = 0;
            return;
        }
    }
    cell.ReadMODCell(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    ConvertCell(cell, slide, song, version);
}

// The patterns, four channels of 64 rows each; the minor version the file's effects show.
unsigned ReadSFXPatterns(CSoundFile &song, zik::FileCursor &file, PATTERNINDEX numPatterns, bool special,
                         LoadFlags flags)
{
    // Not reset between patterns, so a slide left running goes on into the next pattern in file
    // order.
    std::array<ChannelSlide, 4> slides{};
    unsigned version = 0;
    for (PATTERNINDEX pat = 0; pat < numPatterns; pat++)
    {
        if (!HasFlag(flags, LoadFlags::Patterns) || !song.m_Patterns.CreateAt(pat, 64))
        {
            // 64 rows x 4 channels x 4 bytes. Skipped patterns must still be passed over, because
            // the sample data starts right behind them.
            file.Advance(1024);
            continue;
        }
        Pattern &pattern = song.m_Patterns[pat];
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX chn = 0; chn < 4; chn++)
            {
                uint8_t b[4] = {};
                file.ReadStructOrZero(b);
                ReadSFXCell(song, pattern.GetCell(row, chn), b, slides[chn], special, version);
            }
        }
    }
    return version;
}

} // namespace

bool CSoundFile::ReadSFX(zik::FileCursor &file, LoadFlags flags)
{
    SAMPLEINDEX numSamples = 0;
    // The magic follows the length table, whose size tells the variants apart: 15 x 4 = 60 bytes
    // or 31 x 4 = 124.
    if (file.Seek(60) && file.MatchMagic("SONG"))
        numSamples = 15;
    else if (file.Seek(124) && file.MatchMagic("SO31"))
        numSamples = 31;
    else
        return false;

    // The song is reset from here on, so a later false leaves it partly filled.
    InitializeForType(MOD_TYPE_SFX);
    m_NumSamples = numSamples;
    file.SeekToStart();
    uint32_t lengths[32] = {};
    for (SAMPLEINDEX smp = 1; smp <= numSamples; smp++)
    {
        lengths[smp] = file.ReadUint32BE();
        if (lengths[smp] > kMaxSFXSampleLength)
            return false;
    }
    m_NumChannels = 4;
    m_DefaultSpeed = 6;
    m_NumInstruments = 0;
    m_MinPeriod = 56;
    m_MaxPeriod = 13696;
    m_SamplePreAmp = 64;
    SetAmigaChannelPanning(true);

    file.Advance(4);
    if (!file.HasBytes(2))
        return false;
    const uint16_t delay = file.ReadUint16BE();
    if (delay < 178)
        return false;
    // The song counts tempo in 1/10000 BPM: a delay of 14565 gives 1220000, or 122 BPM. The
    // dividend needs 64 bits, and the minimum delay of 178 keeps the result within 32.
    m_DefaultTempo = static_cast<uint32_t>(17769300000ull / delay);
    file.Advance(14);

    if (!ReadSFXSampleHeaders(*this, file, numSamples, lengths))
        return false;
    const bool special =
        SFXSampleNameEquals(m_SampleNames[1], "BASSE2.AMI") || SFXSampleNameEquals(m_SampleNames[1], "PRA1.AMI");

    // One byte for the number of orders, one for the restart position, then 128 order entries.
    uint8_t orderBlock[130];
    if (!file.ReadStruct(orderBlock) || orderBlock[0] > 128)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    const uint8_t numOrders = orderBlock[0];
    SetOrdersFromBytes(m_Sequences(), orderBlock + 2, numOrders);
    // Only the orders in use count: 0, 3, 1 means four patterns, whatever the unused entries hold.
    PATTERNINDEX numPatterns = 0;
    for (uint8_t i = 0; i < numOrders; i++)
        numPatterns = std::max<PATTERNINDEX>(numPatterns, orderBlock[2 + i] + 1);
    m_Sequences().SetRestartPos(orderBlock[1] < numOrders ? orderBlock[1] : 0);
    if (numSamples == 31)
        file.Advance(4);

    if (HasFlag(flags, LoadFlags::Patterns))
        m_Patterns.SetSize(numPatterns);
    // Called even when no patterns are wanted, since it also moves the cursor to the sample data.
    // The version then stays 0.
    const unsigned version = ReadSFXPatterns(*this, file, numPatterns, special, flags);

    if (HasFlag(flags, LoadFlags::Samples))
    {
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= numSamples; smp++)
            if (m_Samples[smp].m_Length != 0)
                codec.ReadSample(m_Samples[smp], file);
    }

    if (numSamples == 15)
    {
        m_FormatDetails.formatName =
            zik::FormatPlaceholders(u"SoundFX 1.%1", {zik::ToWide(zik::Charset::ASCII, std::to_string(version))});
        m_FormatDetails.type = u"sfx";
    }
    else
    {
        m_FormatDetails.formatName = u"SoundFX 2.0 / MultiMedia Sound";
        m_FormatDetails.type = u"sfx2";
    }
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    return true;
}
