#pragma once

// A render thread for the audio-lock tests: it renders the song block by block, each block under the audio lock as
// the sound device's callback does, until stopped, and counts the blocks so a test can make its edits overlap with
// rendering. The song should loop for ever (repeat count -1), so every block renders something.

#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace zik::test
{

// The song plays for ever from its start, at speed 1. The player takes the song's speed only when it starts the
// song, which a loop back does not do: its play state starts again here.
inline void PlayForEverAtSpeedOne(CSoundFile &song)
{
    song.m_DefaultSpeed = 1;
    song.m_RepeatCount = -1;
    song.ResetPlayState();
}

// Pattern 0 (made with `rows` rows where the song has none) strikes note 61 of instrument or sample 1 on every row
// of the first channel and is the only order, at speed 1 and for ever: whatever block the render thread renders
// plays it. False when the pattern could not be made.
inline bool StrikeEveryRow(CSoundFile &song, std::uint32_t rows = 16)
{
    if (!song.m_Patterns.IsValidPat(0) && !song.m_Patterns.CreateAt(0, rows))
        return false;
    for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
    {
        PatternCell &cell = song.m_Patterns[0].GetCell(row, 0);
        cell.note = 61;
        cell.instr = 1;
    }
    song.m_Sequences().assign({0});
    PlayForEverAtSpeedOne(song);
    return true;
}

class RenderThread
{
public:
    explicit RenderThread(CSoundFile &song) : m_Song(song), m_Thread([this] { Run(); }) {}
    ~RenderThread() { Stop(); }
    RenderThread(const RenderThread &) = delete;
    RenderThread &operator=(const RenderThread &) = delete;

    void Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // The blocks rendered so far.
    std::size_t Blocks() const { return m_Blocks.load(); }
    // Waits until the thread has rendered `blocks` more blocks.
    void WaitForBlocks(std::size_t blocks) const
    {
        const std::size_t until = m_Blocks.load() + blocks;
        while (m_Blocks.load() < until)
            std::this_thread::yield();
    }
    // The same wait without ordering the waiting thread after those blocks: what they read still races an edit the
    // test makes next without the lock, as it would race the sound card's thread.
    void WaitForBlocksUnordered(std::size_t blocks) const
    {
        const std::size_t until = m_Blocks.load(std::memory_order_relaxed) + blocks;
        while (m_Blocks.load(std::memory_order_relaxed) < until)
            std::this_thread::yield();
    }

private:
    struct NullTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };

    void Run()
    {
        NullTarget target;
        AudioSourceNone source;
        // Its waits for the lock are what a sound card's thread would wait.
        AudioLockTiming::MarkRenderThread();
        while (!m_Stop)
        {
            {
                AudioCriticalSection lock;
                m_Song.Read(64, target, source);
            }
            m_Blocks++;
        }
    }

    CSoundFile &m_Song;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Blocks{0};
    std::thread m_Thread;
};

} // namespace zik::test
