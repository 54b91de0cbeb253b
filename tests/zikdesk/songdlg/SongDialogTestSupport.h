#pragma once

// For the song dialog tests: an answer to a dialog that a handler opens and runs modally, and a stand-in for the
// render thread that keeps reading what the player reads, under the audio lock, while the dialogs write it.

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Runs `answer` on the next modal dialog of type D as soon as it shows.
template <typename D>
std::unique_ptr<QTimer> AnswerNextModal(std::function<void(D &)> answer)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(0);
    QTimer *raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, raw,
                     [raw, answer = std::move(answer)]
                     {
                         if (auto *dialog = dynamic_cast<D *>(QApplication::activeModalWidget()))
                         {
                             raw->stop();
                             answer(*dialog);
                         }
                     });
    timer->start();
    return timer;
}

class RenderReader
{
public:
    explicit RenderReader(const CSoundFile &song)
        : m_Thread(
              [this, &song]
              {
                  while (!m_Stop)
                  {
                      {
                          AudioCriticalSection lock;
                          m_Sum += song.m_SongFlags + song.m_TempoSwing.size() + song.m_DefaultRowsPerBeat +
                                   static_cast<std::uint32_t>(song.m_TempoMode) + song.m_DefaultTempo;
                          m_Blocks++;
                      }
                      // As a sound device does between blocks: the GUI thread gets its turn at the lock.
                      std::this_thread::yield();
                  }
              })
    {
    }
    ~RenderReader()
    {
        m_Stop = true;
        m_Thread.join();
    }
    std::uint64_t Blocks() const { return m_Blocks; }

private:
    std::atomic<bool> m_Stop{false};
    std::atomic<std::uint64_t> m_Blocks{0};
    std::uint64_t m_Sum = 0;
    std::thread m_Thread;
};
