#include "soundlib/edit/SamplePlayLength.h"

#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <bitset>
#include <cmath>
#include <limits>
#include <memory>

namespace SamplePlayLength
{
namespace
{

// The flags a format stores with the song; the run-time ones (pattern loop, pause, step, fade, end reached and the
// effects' switches) start every sub-song cleared.
constexpr uint32_t kStoredSongFlags = 0xA3801E;

// The analysis only wants the voices' positions: the rendered audio goes nowhere.
class DummyAudioTarget final : public IAudioReadTarget
{
public:
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
};

uint64_t FramesOf(double seconds, uint32_t rate)
{
    const double frames = std::round(double(rate) * seconds);
    if (!(frames > 0.0)) // also NaN
        return 0;
    if (frames >= 18446744073709551615.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(frames);
}

// The song as the analysis found it, put back however the analysis ends. Playback of the song is stopped, so the
// fields the audio thread would read change under the audio mutex only to keep that rule simple.
class SavedSongState
{
public:
    SavedSongState(CSoundFile &song, std::vector<uint32_t> &lengths)
        : m_Song(song), m_Sequence(song.m_Sequences.GetCurrentIndex()), m_RepeatCount(song.m_RepeatCount),
          m_PatternLoop(song.m_SongFlags & SongFlag::PatternLoop)
    {
        // Plug-ins would only cost time, and their tails keep voices of nothing alive.
        for (uint16_t slot = 0; slot < kMaxMixPlugins; slot++)
        {
            MixPluginSlot &plugin = song.m_MixPlugins[slot];
            m_Bypassed[slot] = (plugin.info.routingFlags & MixPluginInfo::Bypass) != 0;
            if (plugin.instance != nullptr)
                plugin.instance->Bypass(true);
            else
                plugin.info.routingFlags |= MixPluginInfo::Bypass;
        }
        AudioCriticalSection lock;
        // The song makes itself a fresh emulator if it needs one; the user's stays untouched.
        m_OPL = std::move(song.m_OPL);
        song.m_RepeatCount = 0;
        song.m_RenderingOffline = true;
        song.m_SamplePlayLengths = &lengths;
    }

    ~SavedSongState()
    {
        CSoundFile &song = m_Song;
        {
            AudioCriticalSection lock;
            song.m_SamplePlayLengths = nullptr;
        }
        if (m_Sequence < song.m_Sequences.GetNumSequences())
            song.m_Sequences.SetCurrentSequence(m_Sequence);
        song.m_RepeatCount = m_RepeatCount;
        song.ResetPlayState();
        // The pattern-loop switch is the user's (the pattern pane's loop button), not the render's.
        song.m_SongFlags = (song.m_SongFlags & ~SongFlag::PatternLoop) | m_PatternLoop;
        for (MixPluginSlot &plugin : song.m_MixPlugins)
        {
            if (plugin.instance != nullptr && plugin.instance->IsResumed())
                plugin.instance->AllNotesOffHard();
        }
        {
            AudioCriticalSection lock;
            song.m_RenderingOffline = false;
            song.m_OPL = std::move(m_OPL);
        }
        for (uint16_t slot = 0; slot < kMaxMixPlugins; slot++)
        {
            MixPluginSlot &plugin = song.m_MixPlugins[slot];
            if (plugin.instance != nullptr)
                plugin.instance->Bypass(m_Bypassed[slot]);
            else if (m_Bypassed[slot])
                plugin.info.routingFlags |= MixPluginInfo::Bypass;
            else
                plugin.info.routingFlags &= ~MixPluginInfo::Bypass;
        }
    }

    SavedSongState(const SavedSongState &) = delete;
    SavedSongState &operator=(const SavedSongState &) = delete;

private:
    CSoundFile &m_Song;
    std::bitset<256> m_Bypassed;
    SEQUENCEINDEX m_Sequence;
    int32_t m_RepeatCount;
    uint32_t m_PatternLoop;
    std::unique_ptr<OPL> m_OPL;
};

// Renders one sequence, sub-song by sub-song; false when stopped.
bool AnalyzeSequence(CSoundFile &song, SEQUENCEINDEX sequence, IProgress &progress)
{
    song.m_Sequences.SetCurrentSequence(sequence);
    song.ResetPlayState();
    const std::vector<ScanLengthResult> subSongs =
        song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    double seconds = 0.0;
    for (const ScanLengthResult &subSong : subSongs)
        seconds += subSong.duration;
    progress.BeginSequence(sequence, song.m_Sequences.GetNumSequences(),
                           FramesOf(seconds, song.m_MixerSettings.mixRate));

    DummyAudioTarget target;
    AudioSourceNone noInput;
    uint64_t frames = 0;
    for (const ScanLengthResult &subSong : subSongs)
    {
        if (subSong.startOrder != 0xFFFF && subSong.startRow != 0xFFFFFFFF)
            song.ScanLength(ScanLengthAdjust::PlayState,
                            ScanLengthTarget::Position(subSong.startOrder, subSong.startRow));
        else
            song.ScanLength(ScanLengthAdjust::PlayState, ScanLengthTarget::Song());
        song.m_SongFlags &= kStoredSongFlags;
        for (;;)
        {
            const uint32_t rendered = song.Read(kBlockFrames, target, noInput);
            if (rendered == 0)
                break;
            frames += rendered;
            if (!progress.Rendered(frames))
                return false;
        }
    }
    return true;
}

} // namespace

bool Analyze(CSoundFile &song, std::vector<uint32_t> &lengths, IProgress &progress)
{
    lengths.assign(std::size_t(song.GetNumSamples()) + 1, 0);
    const SavedSongState saved(song, lengths);
    const SEQUENCEINDEX count = song.m_Sequences.GetNumSequences();
    for (SEQUENCEINDEX sequence = 0; sequence < count; sequence++)
    {
        if (!AnalyzeSequence(song, sequence, progress))
            return false;
    }
    return true;
}

TrimPlan PlanTrim(const CSoundFile &song, const std::vector<uint32_t> &lengths)
{
    TrimPlan plan;
    const std::size_t last = std::min<std::size_t>(song.GetNumSamples(), lengths.empty() ? 0 : lengths.size() - 1);
    for (std::size_t slot = 1; slot <= last && slot < kMaxSamples; slot++)
    {
        const Sample &sample = song.m_Samples[slot];
        const uint32_t reached = lengths[slot];
        if (reached == 0 || reached >= sample.m_Length)
            continue;
        plan.samples.push_back({static_cast<SAMPLEINDEX>(slot), reached});
        plan.bytes += uint64_t(sample.m_Length - reached) * sample.GetBytesPerFrame();
    }
    return plan;
}

} // namespace SamplePlayLength
