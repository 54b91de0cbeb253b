/*
 * Rewrites a loaded song in place so that it keeps sounding as it did in the version that last
 * saved it. UpgradeSong starts a SongUpgrade, whose Run compares that version with fixed
 * thresholds and works in a set order: instrument and sample settings, then pattern cells through
 * PatternCellUpgrade, then most of the compatibility flags. Later steps read what earlier ones
 * wrote, so the order matters. Cells are handled from left to right within a row, because one rule
 * clears commands in channels already visited. Several steps scale values, so a second run on the
 * same song would change it again.
 */
#include "soundlib/load/UpgradeModule.h"

#include "common/Charset.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
using EC = EffectCommand;
using VC = VolumeCommand;
using Flags = PlaybackCompatFlags;

// Versions are written as their four bytes: 0x01170302 is 1.17.03.02.
constexpr uint32_t MajorMinor(uint32_t version)
{
    // Drops the two low bytes: 0x01170302 becomes 0x01170000. A song stamped with exactly such a
    // rounded version names only its series, and the checks built on this count it as recent
    // enough for that series.
    return version & 0xFFFF0000u;
}

bool IsITLike(MODTYPE type)
{
    return (type & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
}

struct FlagVersion
{
    uint8_t flag;
    uint32_t version;
};

// The version in which each behaviour started, for songs saved with compatible play on.
constexpr FlagVersion kITCompatibleFlags[] = {
    {8, 0x01170302},  {9, 0x01170302},  {10, 0x01170302}, {11, 0x01170246}, {12, 0x01170249}, {13, 0x01170249},
    {14, 0x01170249}, {15, 0x01170249}, {16, 0x01170249}, {17, 0x01170249}, {18, 0x01170251}, {19, 0x01170251},
    {20, 0x01170252}, {21, 0x01170302}, {22, 0x01170302}, {23, 0x01170302}, {24, 0x01170302}, {25, 0x01170302},
    {26, 0x01170302}, {27, 0x01170302}, {28, 0x01180000}, {29, 0x01180000}, {30, 0x01180001}, {31, 0x01180100},
    {32, 0x01190001}, {33, 0x01190021}, {34, 0x01190030}, {35, 0x01200014}, {36, 0x01200035}, {37, 0x01200053},
    {38, 0x01200054}, {39, 0x01200056}, {88, 0x01200076}, {40, 0x01200206}, {41, 0x01210116}, {42, 0x01210125},
    {43, 0x01210125}, {44, 0x01220709}, {45, 0x01220719}, {46, 0x01230403}, {47, 0x01240106}, {48, 0x01240106},
    {49, 0x01250019},
};
// These thresholds are compared directly; unlike the IT list, they make no exception for a rounded
// version such as 0x01170000.
constexpr FlagVersion kXMCompatibleFlags[] = {
    {8, 0x01170302},  {9, 0x01170302},  {10, 0x01170302}, {17, 0x01170302}, {51, 0x01170302}, {52, 0x01170302},
    {53, 0x01170302}, {54, 0x01170302}, {55, 0x01170302}, {56, 0x01170302}, {57, 0x01170302}, {58, 0x01180000},
    {59, 0x01180000}, {60, 0x01180000}, {61, 0x01180001}, {62, 0x01180100}, {63, 0x01180201}, {64, 0x01180201},
    {65, 0x01200036}, {66, 0x01200040}, {67, 0x01200062}, {68, 0x01200069}, {69, 0x01200069}, {70, 0x01200077},
    {71, 0x01200111}, {72, 0x01200202}, {73, 0x01220301}, {74, 0x01220302}, {75, 0x01220719}, {76, 0x01220719},
};
// Behaviours that apply whatever compatible play says: older songs must not get them.
constexpr FlagVersion kITAlwaysFlags[] = {
    {50, 0x01260001}, {87, 0x01270027}, {100, 0x01280206}, {102, 0x01290022}, {103, 0x01290032}, {104, 0x01290057},
};
constexpr FlagVersion kXMAlwaysFlags[] = {
    {86, 0x01270027}, {88, 0x01270037}, {89, 0x01270037}, {90, 0x01270037},
    {93, 0x01280009}, {98, 0x01280044}, {40, 0x01290034},
};
constexpr FlagVersion kS3MAlwaysFlags[] = {
    {77, 0x01180000}, {78, 0x01200000}, {88, 0x01200000}, {79, 0x01220000},  {80, 0x01260000},
    {47, 0x01260000}, {82, 0x01270000}, {96, 0x01280000}, {106, 0x01290000}, {57, 0x01290000},
};

// Halves the pitch-pan separation, rounding away from zero.
int8_t HalveSeparation(int8_t separation)
{
    // Stepping away from zero before the division keeps a small separation from vanishing: 5 gives
    // 3, -5 gives -3 and 1 stays 1.
    return static_cast<int8_t>(separation >= 0 ? (separation + 1) / 2 : (separation - 1) / 2);
}

// Holds one song during its upgrade. The version is copied at construction, and the two
// compatibility members are valid only after Run has settled the compatible-play flag.
class SongUpgrade
{
public:
    explicit SongUpgrade(CSoundFile &song) : m_Song(song), m_V(song.m_LastSavedWithVersion) {}

    void Run();

private:
    template <typename Visitor>
    void ForEachInstrument(Visitor &&visit)
    {
        // Instruments are numbered from 1, so the count is capped at the last usable index. Empty
        // slots are skipped, and visitors can rely on a real instrument.
        const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(m_Song.GetNumInstruments(), kMaxInstruments - 1);
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
        {
            if (m_Song.m_Instruments[i] != nullptr)
                visit(*m_Song.m_Instruments[i]);
        }
    }
    template <typename Predicate>
    bool AnyInstrument(Predicate &&test)
    {
        bool found = false;
        // After the first match the remaining instruments are still visited but no longer tested.
        ForEachInstrument([&](const Instrument &ins) { found = found || test(ins); });
        return found;
    }

    bool IsIT() const { return IsITLike(m_Song.GetType()); }
    bool IsXM() const { return m_Song.GetType() == MOD_TYPE_XM; }
    bool IsS3M() const { return m_Song.GetType() == MOD_TYPE_S3M; }
    bool CompatiblePlay() const { return m_Song.m_CompatFlags[Flags::CompatiblePlay]; }
    void SetFlag(std::size_t flag, bool value = true) { m_Song.m_CompatFlags.Set(flag, value); }

    void UpgradePre120();
    void UpgradePre120Instrument(Instrument &ins);
    void UpgradeInstrumentSettings();
    void ConvertPluginLibraryNames();
    void UpgradeMixLevels();
    void SetFlagsFromTables();
    void SetRemainingFlags();

    CSoundFile &m_Song;
    const uint32_t m_V;
    bool m_ITCompat = false;
    bool m_XMCompat = false;
};

void SongUpgrade::Run()
{
    if (m_V < 0x01170246 && m_V != 0x01170000)
        SetFlag(Flags::CompatiblePlay, false);
    const bool compatiblePlay = CompatiblePlay();
    m_ITCompat = compatiblePlay && IsIT();
    m_XMCompat = compatiblePlay && IsXM();

    // Runs ahead of UpgradeInstrumentSettings, which reads flag 1, a flag this step may set.
    if (m_V < 0x01200000)
        UpgradePre120();
    UpgradeInstrumentSettings();
    if (m_V < 0x01220701)
        ConvertPluginLibraryNames();
    UpgradeMixLevels();

    if (m_V < 0x01250007 && m_V != 0x01250000)
    {
        ForEachInstrument(
            [](Instrument &ins)
            {
                // True when the sample map holds only zeros, so that no note leads to a sample.
                const bool noSamples = std::all_of(ins.m_SampleMap.begin(), ins.m_SampleMap.end(),
                                                   [](uint16_t sample) { return sample == 0; });
                if (ins.m_VolumeRandomVariation != 0 && ins.m_MidiChannel != 0 && noSamples)
                    ins.m_VolumeRandomVariation = 0;
            });
    }
    if (m_V < 0x01260000)
    {
        // IT songs with compatible play on, from 1.18 onwards, keep their panning variation; for
        // the others it is quartered below.
        const bool keepPanningVariation = m_ITCompat && m_V >= 0x01180000;
        ForEachInstrument(
            [&](Instrument &ins)
            {
                // For many songs older than 1.20 this is the second halving, after the one in
                // UpgradePre120Instrument: 16 becomes 8 there and 4 here.
                ins.m_PitchPanSeparation = HalveSeparation(ins.m_PitchPanSeparation);
                // Adding 3 rounds up, so that a variation of 1 stays 1 instead of disappearing; 64
                // becomes 16.
                if (!keepPanningVariation)
                    ins.m_PanningRandomVariation = static_cast<uint8_t>((ins.m_PanningRandomVariation + 3) / 4);
            });
    }
    if (m_V < 0x01280012 && AnyInstrument([](const Instrument &ins)
                                          { return ins.m_VolumeEnvelope.m_ReleaseNode != Envelope::NoReleaseNode; }))
        SetFlag(94);
    if (m_V < 0x01280304 && AnyInstrument([](const Instrument &ins) { return ins.m_PluginVolumeHandling <= 1; }))
        SetFlag(101);

    // The cells get the setting as read at the top of Run, not a fresh look at the flags.
    PatternCellUpgrade(m_Song, compatiblePlay).ApplyToPatterns();

    // The tables go first because SetRemainingFlags overrides some of their results, for instance
    // flag 98 in old XM songs.
    SetFlagsFromTables();
    SetRemainingFlags();
}

void SongUpgrade::UpgradePre120Instrument(Instrument &ins)
{
    // Rescales a range of 64 to one of 100, so 32 becomes 50. Larger stored values are capped at
    // 100.
    ins.m_VolumeRandomVariation = static_cast<uint8_t>(std::min(100u, ins.m_VolumeRandomVariation * 100u / 64u));
    if (!(m_ITCompat && m_V >= 0x01180000))
        ins.m_PitchPanSeparation = HalveSeparation(ins.m_PitchPanSeparation);
    if (!m_ITCompat || m_V < 0x01170302)
        ins.m_PitchEnvelope.Convert(MOD_TYPE_XM, m_Song.GetType());
    if (m_V >= 0x01170000 && m_V < 0x01170250 && ins.m_MixPlugin != 0 && ins.m_MidiChannel >= 1 &&
        ins.m_MidiChannel <= 17)
        SetFlag(2);
    // The volume variation was rescaled a few lines up, but a nonzero value stays nonzero (1 gives
    // 1), so this test still sees what the file held.
    if (m_V < 0x01170250 && (ins.m_CutoffRandomVariation != 0 || ins.m_ResonanceRandomVariation != 0 ||
                             ins.m_PanningRandomVariation != 0 || ins.m_VolumeRandomVariation != 0))
        SetFlag(1);
}

void SongUpgrade::UpgradePre120()
{
    ForEachInstrument([&](Instrument &ins) { UpgradePre120Instrument(ins); });
    if (IsIT() && (m_V < 0x01170302 || !m_ITCompat))
    {
        const SAMPLEINDEX count = std::min<SAMPLEINDEX>(m_Song.GetNumSamples(), kMaxSamples - 1);
        for (SAMPLEINDEX i = 1; i <= count; i++)
        {
            Sample &sample = m_Song.m_Samples[i];
            // A sweep of 0 is replaced only where the sample has a vibrato depth or rate; samples
            // without vibrato keep their zero.
            if (sample.m_VibratoSweep == 0 && (sample.m_VibratoDepth != 0 || sample.m_VibratoRate != 0))
                sample.m_VibratoSweep = 255;
        }
    }
    m_Song.m_MidiCfg.UpgradeMacros();
}

void SongUpgrade::UpgradeInstrumentSettings()
{
    // Songs in other formats are left out, as is the rounded version 1.20.00.00. Flag 3 is set
    // only if at least one instrument has a MIDI channel and got the new wheel depth.
    if (m_V < 0x01200210 && m_V != 0x01200000 && (IsIT() || IsXM()))
    {
        bool any = false;
        ForEachInstrument(
            [&](Instrument &ins)
            {
                if (ins.m_MidiChannel != 0)
                {
                    ins.m_MidiPitchWheelDepth = 13;
                    any = true;
                }
            });
        if (any)
            SetFlag(3);
    }
    // Flag 1 may come from the file or from UpgradePre120Instrument a moment ago. Where the
    // panning envelope is on, the random variation is removed altogether, before Run would quarter
    // it.
    if (m_V < 0x01220312 && m_V != 0x01220000 && IsIT() && (m_Song.m_CompatFlags[0] || m_Song.m_CompatFlags[1]))
    {
        ForEachInstrument(
            [](Instrument &ins)
            {
                if (ins.m_PanningEnvelope.m_Flags & EnvelopeFlag::On)
                    ins.m_PanningRandomVariation = 0;
            });
    }
}

// Older versions stored plug-in library names in the system's 8-bit charset.
void SongUpgrade::ConvertPluginLibraryNames()
{
    for (auto &slot : m_Song.m_MixPlugins)
    {
        char *field = slot.info.libraryName;
        constexpr size_t fieldSize = sizeof(slot.info.libraryName);
        // The field may be filled to its last byte without a terminating zero, so the search for
        // the end is bounded by its size.
        const std::string_view old(field, strnlen(field, fieldSize));
        std::string utf8 = zik::EncodeUTF8(zik::DecodeLocale(old));
        if (utf8.size() > fieldSize)
        {
            // Cut before the character that does not fit whole.
            size_t length = fieldSize;
            // The string is longer than the field here, so the byte at this index exists. If it is
            // a continuation byte, the cut would split a character: when a two-byte character
            // straddles the end, the loop steps back one byte and drops it whole.
            while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
                length--;
            utf8.resize(length);
        }
        // Zeros fill whatever the converted name leaves free. A name of exactly the field's size
        // ends up without a terminator.
        std::memset(field, 0, fieldSize);
        std::memcpy(field, utf8.data(), utf8.size());
    }
}

void SongUpgrade::UpgradeMixLevels()
{
    if (IsXM() && m_V >= 0x01220719 && m_V < 0x01230104 && m_Song.m_MixLevels == 4)
    {
        m_Song.m_MixLevels = 5;
        // The plug-in gains are taken from the profile, which must follow the new mode first.
        m_Song.m_Render.mixLevelProfile.Initialize(m_Song.m_MixLevels);
        m_Song.m_Render.mixLevelProfileMode = m_Song.m_MixLevels;
        m_Song.UpdatePluginGains();
    }
}

void SongUpgrade::SetFlagsFromTables()
{
    // From 1.26 on the flags stored in the song stand. Below that, the table writes every flag it
    // lists, on or off, so loaded values for those positions are lost.
    if (m_ITCompat && m_V < 0x01260000)
    {
        // With a threshold of 0x01170302, a song from 0x01170301 loses the flag, while one stamped
        // 0x01170000 gets it through the rounded comparison.
        for (const auto &[flag, version] : kITCompatibleFlags)
            SetFlag(flag, m_V >= version || m_V == MajorMinor(version));
    }
    else if (m_XMCompat && m_V < 0x01260000)
    {
        for (const auto &[flag, version] : kXMCompatibleFlags)
            SetFlag(flag, m_V >= version);
    }

    // This pass only clears. It runs after the compatible-play tables and without regard to that
    // setting, so where both name a flag, as with 40 in XM songs, the later threshold wins.
    if (IsIT())
    {
        for (const auto &[flag, version] : kITAlwaysFlags)
            if (m_V < version && m_V != MajorMinor(version))
                SetFlag(flag, false);
    }
    else if (IsXM())
    {
        for (const auto &[flag, version] : kXMAlwaysFlags)
            if (m_V < version)
                SetFlag(flag, false);
    }
    else if (IsS3M())
    {
        for (const auto &[flag, version] : kS3MAlwaysFlags)
            if (m_V < version)
                SetFlag(flag, false);
    }
}

void SongUpgrade::SetRemainingFlags()
{
    if (IsXM() && m_V < 0x01190000)
        SetFlag(98);
    if (m_V >= 0x01270027 && m_V <= 0x01270048)
    {
        // These five behaviours were stored five positions too early by those versions.
        for (std::size_t flag = 77; flag <= 81; flag++)
        {
            // Flag 77 goes to 86 and flag 81 to 90. The two ranges do not overlap, so each source
            // can be cleared at once. For XM songs the copy also replaces what the table decided
            // for 86 and 88 to 90.
            SetFlag(flag + 9, m_Song.m_CompatFlags[flag]);
            SetFlag(flag, false);
        }
    }
    if (m_V < 0x01170000)
        SetFlag(8);
    else if (m_V <= 0x01200103 && m_V != 0x01200000)
        SetFlag(6);
    // Songs of other formats saved from 1.24 on, and IT songs from 1.26 on, keep the value they
    // were loaded with.
    if (m_V < 0x01240000)
        SetFlag(7, false);
    else if (m_V < 0x01260000 && IsIT())
        SetFlag(7);

    // Reads flag 31 after the tables have written it, which is why this check stands at the end.
    if (m_Song.m_CompatFlags[31] && m_V >= 0x01230102 && m_V <= 0x01280042 &&
        AnyInstrument(
            [](const Instrument &ins)
            {
                const Envelope &env = ins.m_VolumeEnvelope;
                // The marker for a missing release node is ruled out first, so that it is not
                // compared as if it were a position.
                return env.m_ReleaseNode != Envelope::NoReleaseNode && (env.m_Flags & EnvelopeFlag::Sustain) &&
                       env.m_ReleaseNode > env.m_SustainEnd;
            }))
        SetFlag(97);
}
} // namespace

void UpgradeSong(CSoundFile &song)
{
    if (song.m_LastSavedWithVersion == 0)
        return;
    SongUpgrade(song).Run();
}

void PatternCellUpgrade::ApplyToPatterns()
{
    // Zero channels would make the row calculation below divide by zero.
    const std::size_t channels = m_Song.GetNumChannels();
    if (channels == 0)
        return;
    for (Pattern &pattern : m_Song.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        auto &cells = pattern.Cells();
        // The stored cell count limits the rows too: a pattern declaring 64 rows but holding cells
        // for 60 has only 60 visited.
        const std::size_t rows = std::min<std::size_t>(pattern.GetNumRows(), cells.size() / channels);
        for (std::size_t row = 0; row < rows; row++)
            ApplyToRow(std::span<PatternCell>(cells.data() + row * channels, channels));
    }
}

void PatternCellUpgrade::ApplyToRow(std::span<PatternCell> row)
{
    // Ascending order lets ApplyOldRowRules clear the earlier channels, which leaves the last
    // delay of the row standing.
    for (std::size_t channel = 0; channel < row.size(); channel++)
        Apply(row, channel);
}

void PatternCellUpgrade::Apply(std::span<PatternCell> row, std::size_t channel)
{
    if (channel >= row.size())
        return;
    PatternCell &cell = row[channel];
    if (cell.IsPcNote())
        return;
    const uint32_t v = m_Song.m_LastSavedWithVersion;
    const MODTYPE type = m_Song.GetType();
    // The format's own rules come first, then the rule that looks across the row, then those
    // shared by the formats, so the last step sees cells already rewritten.
    if (type == MOD_TYPE_S3M)
        ApplyS3M(cell);
    else if (IsITLike(type))
        ApplyIT(cell);
    else if (type == MOD_TYPE_XM)
        ApplyXM(cell);
    if (v < 0x01200000)
        ApplyOldRowRules(row, channel);
    ApplyCommonRules(cell);
}

void PatternCellUpgrade::ApplyS3M(PatternCell &cell) const
{
    if (m_Song.m_LastSavedWithVersion < 0x01190000 && cell.command == EC::GlobalVolume && cell.param > 64)
        cell.param = 64;
}

void PatternCellUpgrade::ApplyIT(PatternCell &cell) const
{
    const uint32_t v = m_Song.m_LastSavedWithVersion;
    // Below 1.20, songs without compatible play follow the old reading even where a narrower
    // version limit has passed.
    const bool oldBehaviour = v < 0x01200000 && !m_CompatiblePlay;
    if (v < 0x01170302 || oldBehaviour)
    {
        if (cell.command == EC::GlobalVolume && cell.param > 128)
        {
            cell.param = 128;
        }
        else if (cell.command == EC::S3MExtended && cell.param == 0xC0)
        {
            // A cut with parameter 0 turns into a note cut in the note column, replacing any note
            // there. The delay with parameter 0 below is merely removed.
            cell.note = Notes::NoteCut;
            cell.command = EC::None;
            cell.param = 0;
        }
        else if (cell.command == EC::S3MExtended && cell.param == 0xD0)
        {
            cell.command = EC::None;
            cell.param = 0;
        }
    }

    // Slides given both directions used to slide by one nibble only; keep that reading.
    const bool channelSlide = cell.command == EC::VolumeSlide || cell.command == EC::VibratoVolSlide ||
                              cell.command == EC::TonePortaVolSlide || cell.command == EC::PanningSlide;
    const bool songSlide = cell.command == EC::GlobalVolumeSlide || cell.command == EC::ChannelVolumeSlide;
    const uint8_t x = cell.param >> 4, y = cell.param & 0x0F;
    // A nibble of 0 means a plain slide and F a fine one, so both are left alone. With 0x35, a
    // volume slide keeps the low nibble and becomes 0x05, while a global volume slide keeps the
    // high one and becomes 0x30.
    if (((channelSlide && (v < 0x01180000 || oldBehaviour)) || (songSlide && v < 0x01200000)) && x != 0 && y != 0 &&
        x != 0xF && y != 0xF)
        cell.param &= cell.command == EC::GlobalVolumeSlide ? 0xF0 : 0x0F;

    // An instrument number beyond the song's last instrument gets volume 0 in its cell. Songs
    // without instruments are exempt, because there the number stands for a sample.
    if (v < 0x01220104 && v != 0x01220000 && !m_CompatiblePlay && m_Song.GetNumInstruments() > 0 &&
        cell.instr > m_Song.GetNumInstruments())
    {
        cell.volcmd = VC::Volume;
        cell.vol = 0;
    }
}

void PatternCellUpgrade::ApplyXM(PatternCell &cell) const
{
    const uint32_t v = m_Song.m_LastSavedWithVersion;
    if (v >= 0x01170302 && v < 0x01240202 && (m_CompatiblePlay || v >= 0x01200000) &&
        cell.command == EC::GlobalVolume && cell.param > 64)
    {
        cell.command = EC::None;
        cell.param = 0;
    }
    if ((v < 0x01190000 || (!m_CompatiblePlay && v < 0x01200000)) && cell.command == EC::SampleOffset &&
        cell.volcmd == VC::TonePortamento)
    {
        cell.command = EC::None;
        cell.param = 0;
    }
    if (v < 0x01200110 && cell.volcmd == VC::TonePortamento && cell.command == EC::TonePortamento && cell.param != 0 &&
        (cell.vol != 0 || m_CompatiblePlay))
    {
        // Merges both portamentos into the effect column, a volume-column step counting 16: volume
        // 3 with parameter 0x20 gives 48 + 32 = 80. Volume 15 would give 272 and is capped at 255.
        // The volume column is then emptied so the slide does not count twice.
        cell.param = static_cast<uint8_t>(std::min(255u, cell.vol * 16u + cell.param));
        cell.volcmd = VC::None;
        cell.vol = 0;
    }
    if (v < 0x01220709 && cell.command == EC::SetSpeed && cell.param == 0)
        cell.command = EC::None;
}

void PatternCellUpgrade::ApplyOldRowRules(std::span<PatternCell> row, std::size_t channel) const
{
    // Old versions let only the last of several pattern delays or loops of a row count.
    const PatternCell &cell = row[channel];
    const auto isFineDelay = [](const PatternCell &c)
    { return (c.command == EC::S3MExtended || c.command == EC::ExtraFinePortamento) && (c.param & 0xF0) == 0x60; };
    const auto isPatternDelay = [](const PatternCell &c)
    { return c.command == EC::S3MExtended && (c.param & 0xF0) == 0xE0; };
    // A cell matches at most one of the two kinds, as they need different high nibbles in the same
    // parameter.
    bool fineDelay = isFineDelay(cell);
    if (cell.command == EC::ExtraFinePortamento && m_CompatiblePlay && m_Song.GetType() == MOD_TYPE_XM &&
        m_Song.m_LastSavedWithVersion >= 0x01180000)
        fineDelay = false;
    const bool patternDelay = isPatternDelay(cell);
    if (!fineDelay && !patternDelay)
        return;
    // With fine delays in channels 0, 2 and 5, visiting channel 2 clears channel 0 and visiting
    // channel 5 clears channel 2. The two kinds are kept apart: a fine delay does not clear a
    // pattern delay.
    for (std::size_t earlier = 0; earlier < channel; earlier++)
    {
        PatternCell &other = row[earlier];
        if ((fineDelay && isFineDelay(other)) || (patternDelay && isPatternDelay(other)))
        {
            other.command = EC::None;
            other.param = 0;
        }
    }
}

void PatternCellUpgrade::ApplyCommonRules(PatternCell &cell) const
{
    const uint32_t v = m_Song.m_LastSavedWithVersion;
    if (cell.volcmd == VC::VibratoDepth && v < 0x01270037 && v != 0x01270000)
    {
        // Both columns ask for vibrato here. A nonzero depth in the volume column keeps the
        // vibrato there and reduces the effect to its slide; a zero depth leaves the effect alone
        // and empties the volume column.
        if (cell.command == EC::VibratoVolSlide)
        {
            if (cell.vol != 0)
                cell.command = EC::VolumeSlide;
            else
                cell.volcmd = VC::None;
        }
        else if (cell.command == EC::Vibrato || cell.command == EC::FineVibrato)
        {
            // The effect column has no depth of its own, so it takes the one from the volume
            // column: 0x40 with depth 6 becomes 0x46. The low nibble is 0, so the sum cannot carry
            // into the speed. A depth already present wins, and the volume column's is dropped.
            if ((cell.param & 0x0F) == 0)
            {
                cell.command = EC::Vibrato;
                cell.param = static_cast<uint8_t>(cell.param + (cell.vol & 0x0F));
            }
            cell.volcmd = VC::None;
            cell.vol = 0;
        }
    }
    // Applies to songs of any version outside the native format, and only if the effect column is
    // free to take the offset. Volume 5 becomes parameter 40.
    if (m_Song.GetType() != MOD_TYPE_NATIVE && cell.volcmd == VC::Offset && cell.command == EC::None)
    {
        cell.command = EC::SampleOffset;
        cell.param = static_cast<uint8_t>(cell.vol * 8u);
        cell.volcmd = VC::None;
        cell.vol = 0;
    }
}
