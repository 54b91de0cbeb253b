/*
 * Sets up, converts, clears and repositions a song, and works out how long its ticks last.
 * InitializeForType fills in the defaults and ClearSongData frees the contents, which the
 * destructor relies on. The functions that change the module type keep m_Type, m_ModSpecs and
 * m_CompatFlags in step with each other. Those that move or stop playback leave their requests in
 * m_PlayState, m_SongFlags and m_PluginNotesOffRequested. Tempos are integers in units of 1/10000,
 * and the tick functions turn them into sample frames at the mixer's rate.
 */
#include "soundlib/Sndfile.h"

#include "common/Random.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/opl/OPL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
uint32_t DrawRandomSeed()
{
    // One step of the classic linear congruential generator over the process random source.
    uint32_t value = 0;
    if (auto *engine = zik::GlobalRandomEngine())
        value = static_cast<uint32_t>(engine->Next());
    else
        value = zik::RandomDevice().Next();
    // Unsigned arithmetic wraps modulo 2^32, so no value can overflow; a drawn 1 gives 2745024.
    return value * 214013u + 2531011u;
}
} // namespace

CSoundFile::CSoundFile() : m_ModSpecs(&ModSpecs::itEx), m_Patterns(*this), m_Sequences(*this)
{
    // The samples start in their reset state already.
    m_RandomSeed = DrawRandomSeed();
    m_DSP.Install(m_Render.stages);
    m_Resampler.BuildTables(true);
    m_TuneSpecificTunings = std::make_unique<TuningCollection>();
}

CSoundFile::~CSoundFile()
{
    ClearSongData();
    // The instruments that pointed into the collection are gone now.
    m_TuneSpecificTunings.reset();
}

// Clears the pointers as it goes, so a second call does nothing. m_NumInstruments is left alone,
// which is why the callers set it to 0 themselves.
void CSoundFile::DeleteAllInstruments()
{
    for (auto &instrument : m_Instruments)
    {
        delete instrument;
        instrument = nullptr;
    }
}

// Resets the song's settings, instruments, patterns and texts. Sample buffers and plug-in
// instances are not released here; ClearSongData does that.
void CSoundFile::InitializeForType(MODTYPE type)
{
    m_Type = type;
    const MODTYPE saveFormat = ChooseSaveFormat();
    m_CompatFlags = GetDefaultCompatFlags(saveFormat);
    m_ModSpecs = &ModSpecs::ForType(saveFormat);

    DeleteAllInstruments();

    // 125 BPM, as tempos are stored times 10000.
    m_DefaultTempo = 1250000;
    m_SongFlags = 0;
    m_ContainerType = 0;
    m_NumChannels = 0;
    m_NumSamples = 0;
    m_NumInstruments = 0;
    m_SamplePreAmp = 48;
    m_PluginPreAmp = 48;
    m_OPLVolumeFactor = 0x10000;
    m_DefaultSpeed = 6;
    m_DefaultGlobalVolume = 256;
    m_MinPeriod = 16;
    m_MaxPeriod = 0x7FFF;
    m_ResamplingMode = 5;
    m_CreatedWithVersion = 0;
    m_LastSavedWithVersion = 0;
    m_MixLevels = 4;

    // Has to follow the assignment of m_PluginPreAmp above, because the gain of instrument
    // plug-ins is computed from it.
    UpdatePluginGains();

    m_Patterns.SetSize(0);
    m_Sequences.Initialize();

    m_SongName.clear();
    m_Artist.clear();
    m_SongMessage.clear();
    m_FormatDetails = FormatDetails{};
    m_TempoSwing.clear();
    m_MEDCommandTempi.clear();
    m_MEDParamTempi.clear();
    m_FileHistory.clear();
    m_ExternalSamplePaths.clear();

    if (type & MOD_TYPE_AMIGA_ERA)
        m_SongFlags |= SongFlag::AmigaEra;
}

bool CSoundFile::ClearSongData()
{
    // The voices go silent before the sample buffers are freed below, so that none goes on playing
    // from freed memory.
    for (auto &channel : m_PlayState.channels)
        channel.Silence();
    m_Patterns.SetSize(0);
    m_SongName.clear();
    m_Artist.clear();
    m_SongMessage.clear();
    m_FileHistory.clear();
    m_ExternalSamplePaths.clear();
    for (auto &sample : m_Samples)
        sample.FreeData();
    DeleteAllInstruments();
    for (auto &plugin : m_MixPlugins)
    {
        plugin.ReleaseInstance();
        plugin.state.clear();
    }
    m_Type = MOD_TYPE_NONE;
    m_NumChannels = 0;
    m_NumSamples = 0;
    m_NumInstruments = 0;
    m_ContainerType = 0;
    return true;
}

MODTYPE CSoundFile::ChooseSaveFormat() const
{
    return ChooseSaveFormatFor(m_Type);
}

// For most types the answer is fixed, but MED and PSM also look at this song's own instruments,
// patterns and channels, so their result can change as the song is edited.
MODTYPE CSoundFile::ChooseSaveFormatFor(MODTYPE type) const
{
    switch (type)
    {
    case MOD_TYPE_MOD:
    case MOD_TYPE_S3M:
    case MOD_TYPE_XM:
    case MOD_TYPE_IT:
    case MOD_TYPE_NATIVE:
        return type;
    case MOD_TYPE_MED:
        if (m_NumInstruments > 0)
            return MOD_TYPE_XM;
        // A MOD pattern has 64 rows, so one valid pattern of another length, say 32 rows, is
        // enough to choose XM.
        for (const auto &pattern : m_Patterns)
        {
            if (pattern.IsValid() && pattern.GetNumRows() != 64)
                return MOD_TYPE_XM;
        }
        return MOD_TYPE_MOD;
    case MOD_TYPE_MTM:
    case MOD_TYPE_669:
    case MOD_TYPE_STM:
    case MOD_TYPE_FAR:
    case MOD_TYPE_AMF:
    case MOD_TYPE_DSM:
        return MOD_TYPE_S3M;
    case MOD_TYPE_MID:
        return MOD_TYPE_NATIVE;
    case MOD_TYPE_AMF0:
    case MOD_TYPE_DIGI:
    case MOD_TYPE_STP:
    case MOD_TYPE_SFX:
        return MOD_TYPE_MOD;
    case MOD_TYPE_PSM:
        // S3M is kept only for up to 16 channels that are all at volume 64 and without surround; a
        // single channel at volume 48 already leads to IT.
        if (m_NumChannels > 16)
            return MOD_TYPE_IT;
        for (CHANNELINDEX ch = 0; ch < m_NumChannels; ch++)
        {
            const auto &settings = m_ChannelSettings[ch];
            if ((settings.flags & ChannelSettings::FlagSurround) || settings.volume != 64)
                return MOD_TYPE_IT;
        }
        return MOD_TYPE_S3M;
    default:
        return MOD_TYPE_IT;
    }
}

// Changes the type without converting any content. The specifications are those of the format the
// song would be saved in, so an MTM song gets the S3M ones, whereas AdoptModuleType takes those of
// the type itself.
void CSoundFile::SetModuleType(MODTYPE type)
{
    m_Type = type;
    const MODTYPE saveFormat = ChooseSaveFormat();
    m_CompatFlags = GetDefaultCompatFlags(saveFormat);
    m_ModSpecs = &ModSpecs::ForType(saveFormat);
}

void CSoundFile::ChangeModuleType(MODTYPE type, bool mergeSequences)
{
    const MODTYPE oldType = m_Type;
    bool hasOPL = false;
    // One OPL sample settles the question, so the search stops at the first. The compatibility
    // flags are converted with this knowledge.
    for (SAMPLEINDEX smp = 1; smp <= m_NumSamples && !hasOPL; smp++)
        hasOPL = m_Samples[smp].IsOPL();
    // With an unchanged type this only refreshes m_ModSpecs, and the function returns before it
    // touches sequences or patterns.
    AdoptModuleType(type, hasOPL);
    if (oldType == type)
        return;

    m_Sequences.OnModTypeChanged(oldType, mergeSequences);

    // m_ModSpecs already describes the new type here; time signatures and tempo swing of single
    // patterns are dropped if that type cannot hold them.
    if (!m_ModSpecs->hasPatternSignatures)
    {
        for (auto &pattern : m_Patterns)
        {
            pattern.RemoveSignature();
            pattern.RemoveTempoSwing();
        }
    }
}

void CSoundFile::AdoptModuleType(MODTYPE type, bool songHasOPL)
{
    const MODTYPE oldType = m_Type;
    m_Type = type;
    m_ModSpecs = &ModSpecs::ForType(type);
    if (oldType == type)
        return;

    // m_Type is already the new type, so this sets the panning only when the song becomes a MOD.
    SetAmigaChannelPanning(false);
    m_CompatFlags.ConvertForType(oldType, type, songHasOPL);
    m_FormatDetails.type = zik::ToWide(zik::Charset::UTF8, m_ModSpecs->extension);
}

// A custom log takes precedence over the document; with neither, the message is dropped.
void CSoundFile::LogMessage(int level, const zik::ustring &text) const
{
    if (m_CustomLog != nullptr)
        m_CustomLog->AddToLog(level, text);
    else if (m_Document != nullptr)
        m_Document->AddToLog(level, text);
}

void CSoundFile::ResetPlayState()
{
    for (uint16_t ch = 0; ch < kMaxPlaybackChannels; ch++)
        m_PlayState.channels[ch].Reset(*this, ch);
    m_VisitedRows.Reset(true);
    m_SongFlags &= ~(SongFlag::Fading | SongFlag::EndReached);
    m_PlayState.tempo = m_DefaultTempo;
    m_PlayState.speed = m_DefaultSpeed;
    m_PlayState.globalVolume = static_cast<int32_t>(m_DefaultGlobalVolume);
    m_PlayState.order = m_PlayState.nextOrder = 0;
    m_PlayState.row = m_PlayState.nextRow = 0;
    // As after loading: the next tick starts row 0 at once, not after a row's worth of silent ticks.
    m_PlayState.tickCount = m_PlayState.speed;
    m_PlayState.patternDelayRows = 0;
    m_PlayState.fineDelayTicks = 0;
    m_PlayState.tickFramesLeft = 0;
}

// Finds the first order at or after start with a valid pattern and makes playback continue there.
// When there is none, it returns the sequence length and leaves the playback state as it was.
uint16_t CSoundFile::JumpToOrder(uint16_t start)
{
    const Sequence &order = m_Sequences();
    uint16_t found = start;
    while (found < order.size() && !order.IsValidPatternAt(found))
        found++;
    if (found >= order.size())
        return order.GetLength();

    for (auto &channel : m_PlayState.channels)
        channel.ResetEffectState(*this);
    RequestPluginNotesOff();
    // Order 0 means a full restart with the song's default tempo, speed and global volume. A jump
    // to a later order keeps the current ones.
    if (found == 0)
    {
        ResetPlayState();
    }
    else
    {
        // Only the next position is set. A tick count equal to the speed marks the current row as
        // finished, so the player moves on to that position at its next tick.
        m_PlayState.nextOrder = found;
        m_PlayState.nextRow = 0;
        m_PlayState.patternDelayRows = 0;
        m_PlayState.fineDelayTicks = 0;
        m_PlayState.tickCount = m_PlayState.speed;
    }
    m_SongFlags &= ~(SongFlag::Fading | SongFlag::EndReached);
    return found;
}

void CSoundFile::StopAllVoices()
{
    m_SongFlags &= ~(SongFlag::Fading | SongFlag::EndReached);
    for (uint16_t ch = 0; ch < kMaxPlaybackChannels; ch++)
    {
        PlaybackChannel &channel = m_PlayState.channels[ch];
        // A voice on the OPL has to be silenced there as well as in its channel; the emulator may
        // not exist.
        if (m_OPL && (channel.flags & PlaybackChannel::FlagOPL))
            m_OPL->SilenceVoice(ch, false);
        channel.Silence();
    }
}

// An invalid pattern index is the way to switch the loop off. The row is not changed in either
// case.
void CSoundFile::SetSinglePatternLoop(PATTERNINDEX pattern)
{
    if (m_Patterns.IsValidPat(pattern))
    {
        m_SongFlags |= SongFlag::PatternLoop;
        m_PlayState.pattern = pattern;
        m_PlayState.patternDelayRows = 0;
        m_PlayState.fineDelayTicks = 0;
        m_PlayState.tickCount = m_PlayState.speed;
    }
    else
    {
        m_SongFlags &= ~SongFlag::PatternLoop;
    }
}

// Returns true when the channel is out of range and nothing was done, and false after a successful
// reset.
bool CSoundFile::ResetChannel(CHANNELINDEX channel)
{
    if (channel >= kMaxPatternChannels)
        return true;
    m_ChannelSettings[channel].Reset();
    // Effect memories and sample properties stay, as after any play-state reset; flags, panning and volume come
    // from the settings just reset.
    m_PlayState.channels[channel].Reset(*this, channel);
    if (m_Document != nullptr)
        m_Document->RemoveFromRecordGroups(channel);
    m_MuteOnTransition[channel] = false;
    return false;
}

// Does nothing for types other than MOD unless forced. It also puts every pattern channel back to
// volume 64 and takes off surround.
void CSoundFile::SetAmigaChannelPanning(bool force)
{
    if (m_Type != MOD_TYPE_MOD && !force)
        return;
    const bool hard = (m_MixerSettings.mixerFlags & MixerSettings::HardPanning) != 0;
    for (CHANNELINDEX ch = 0; ch < kMaxPatternChannels; ch++)
    {
        auto &settings = m_ChannelSettings[ch];
        // The sides repeat as left, right, right, left: channels 0, 3 and 4 are left, 1, 2 and 5
        // right. On the scale from 0 to 256 hard panning uses the two ends, otherwise 64 and 192.
        const bool right = (ch % 4) == 1 || (ch % 4) == 2;
        settings.volume = 64;
        settings.flags &= ~ChannelSettings::FlagSurround;
        settings.panning = right ? (hard ? 256 : 192) : (hard ? 0 : 64);
    }
}

void CSoundFile::RequestPluginNotesOff()
{
    // The |= keeps an earlier request pending even if no plug-in is running now.
    m_PluginNotesOffRequested |=
        std::any_of(m_MixPlugins.begin(), m_MixPlugins.end(),
                    [](const MixPluginSlot &slot) { return slot.instance != nullptr && slot.instance->IsResumed(); });
}

void CSoundFile::PausePlugins()
{
    // A pending request is obsolete, as the loop ends the notes of each running plug-in itself.
    m_PluginNotesOffRequested = false;
    for (auto &plugin : m_MixPlugins)
    {
        if (plugin.instance != nullptr && plugin.instance->IsResumed())
        {
            plugin.instance->SetPlayingFlag(false);
            // Notes have to end before the plug-in is suspended, while it still processes events.
            plugin.instance->AllNotesOffHard();
            plugin.instance->Suspend();
        }
    }
}

void CSoundFile::UnpausePlugins()
{
    for (auto &plugin : m_MixPlugins)
    {
        if (plugin.instance != nullptr && !plugin.instance->IsResumed())
        {
            plugin.instance->SetPlayingFlag(true);
            plugin.instance->Resume();
        }
    }
}

void CSoundFile::UpdatePluginGains()
{
    for (auto &plugin : m_MixPlugins)
    {
        if (plugin.instance == nullptr)
            continue;
        // The gain is stored in tenths: 10 gives 1.0 and 25 gives 2.5. A stored 0 counts as not
        // set and gives 1.0.
        float gain = plugin.info.gain * 0.1f;
        if (gain < 0.1f)
            gain = 1.0f;
        // An instrument plug-in plays at the song's plug-in pre-amplification, measured against the level that
        // counts as 0 dB in the song's mix-level profile.
        if (plugin.instance->IsInstrument())
        {
            // With an attenuation of 1 and a normal volume of 48, a pre-amplification of 48 leaves
            // the gain as it is and 96 doubles it.
            const MixLevelProfile &profile = m_Render.mixLevelProfile;
            gain /= profile.pluginAttenuation;
            gain *= static_cast<float>(m_PluginPreAmp) / profile.normalPluginVolume;
        }
        plugin.instance->m_OutputGain = gain;
    }
}

// Gives the length of a tick in whole sample frames, without tempo swing. The products are formed
// in 64 bits, since rate times 600000 does not fit in 32.
uint32_t CSoundFile::GetTickLength(uint32_t tempo, uint32_t speed, uint32_t rowsPerBeat) const
{
    const uint64_t rate = m_MixerSettings.mixRate;
    uint64_t samples = 0;
    switch (m_TempoMode)
    {
    case TempoMode::Alternative:
        // The tempo counts ticks per second here; below 2 it counts as 1.
        samples = rate * 10000 / std::max<uint32_t>(tempo, 1);
        samples = std::min<uint64_t>(samples, std::numeric_limits<int32_t>::max());
        break;
    case TempoMode::Modern:
    {
        // Tempo 1250000 at speed 6 and 4 rows per beat makes 30000000; at 48000 Hz the tick is
        // 28800000000 / 30000000 = 960 frames.
        const uint64_t divisor = uint64_t(tempo) * std::max<uint32_t>(speed, 1) * std::max<uint32_t>(rowsPerBeat, 1);
        samples = divisor ? static_cast<uint32_t>(rate * 600000 / divisor) : 0;
        break;
    }
    case TempoMode::Classic:
    default:
        // A tick lasts 2.5 / BPM seconds whatever the speed: at 48000 Hz and tempo 1250000 that is
        // 2400000000 / 2500000 = 960 frames. Tempo 0 gives the longest tick instead of a division
        // by zero.
        samples = tempo ? rate * 50000 / (2 * uint64_t(tempo)) : std::numeric_limits<int32_t>::max();
        samples = std::min<uint64_t>(samples, std::numeric_limits<int32_t>::max());
        break;
    }
    // A tick has at least one frame, so playback can advance and callers can divide by the result.
    return samples ? static_cast<uint32_t>(samples) : 1u;
}

// Has to be called after a change of tempo, speed, rows per beat or mixing rate, because
// framesPerTick is a stored result and GetPlaybackBPM reads it.
void CSoundFile::UpdateTickLength()
{
    m_PlayState.framesPerTick = GetTickLength(m_PlayState.tempo, m_PlayState.speed, m_PlayState.rowsPerBeat);
}

double CSoundFile::GetPlaybackBPM() const
{
    if (m_TempoMode == TempoMode::Modern)
        return m_PlayState.tempo / 10000.0;
    // Outside the modern mode the BPM follow from the real tick length: 960 frames x speed 6 x 4
    // rows is 23040 frames per beat, and 60 x 48000 / 23040 = 125.
    const double divisor = double(m_PlayState.framesPerTick) * m_PlayState.speed * m_PlayState.rowsPerBeat;
    return divisor > 0 ? 60.0 * m_MixerSettings.mixRate / divisor : 0.0;
}

// Gives the length of the next tick for the state passed in and changes nothing there but the
// rounding error. In the modern mode it adds tempo swing and spreads the fractions of a frame over
// later ticks.
uint32_t CSoundFile::ComputeTickSamples(PlaybackState &state) const
{
    if (m_TempoMode != TempoMode::Modern)
        return GetTickLength(state.tempo, state.speed, state.rowsPerBeat);

    const double divisor =
        double(state.tempo) * std::max<uint32_t>(state.speed, 1) * std::max<uint32_t>(state.rowsPerBeat, 1);
    double samples = divisor > 0 ? m_MixerSettings.mixRate * 600000.0 / divisor : 1.0;
    // A pattern's own swing replaces the song's; the two are not combined.
    const TempoSwing *swing = &m_TempoSwing;
    if (m_Patterns.IsValidPat(state.pattern) && !m_Patterns[state.pattern].GetTempoSwing().empty())
        swing = &m_Patterns[state.pattern].GetTempoSwing();
    // Each row has its factor, and the list repeats when the pattern has more rows than it has
    // entries. An entry of Unity leaves the length unchanged.
    if (!swing->empty())
        samples *= (*swing)[state.row % swing->size()] / double(TempoSwing::Unity);

    // The cut-off fraction is carried along until it makes a whole frame. At 44100 Hz, 130 BPM,
    // speed 6 and 4 rows per beat a tick is 848.077 frames, so about every 13th tick gets 849 and
    // the song does not drift.
    double whole = std::floor(samples);
    state.tickRoundingError += samples - whole;
    if (state.tickRoundingError >= 1.0)
    {
        whole += 1.0;
        state.tickRoundingError -= 1.0;
    }
    else if (state.tickRoundingError <= -1.0)
    {
        whole -= 1.0;
        state.tickRoundingError += 1.0;
    }
    return static_cast<uint32_t>(std::clamp(whole, 1.0, double(std::numeric_limits<int32_t>::max())));
}
