#pragma once

// The automatic sample trimmer's progress window: the song is played silently, every sequence and sub-song, to
// learn how much of each sample playback reaches (SamplePlayLength). "Stop" ends the analysis at the next block
// and keeps what was found so far; the window closes with Accepted either way.

#include "soundlib/edit/SamplePlayLength.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <chrono>
#include <cstdint>
#include <vector>

class CSoundFile;

class CRenderProgressDlg final : public CProgressDialog, private SamplePlayLength::IProgress
{
public:
    CRenderProgressDlg(QWidget *parent, CSoundFile &song);

    void Run() override;

    // Per sample (entry 0 unused), the highest frame reached; complete only when the analysis was not stopped.
    const std::vector<std::uint32_t> &PlayLengths() const { return m_PlayLengths; }
    bool IsComplete() const { return m_Complete; }

    // "Analyzing... h:mm:ss" for the frames rendered at the rate.
    static QString AnalysisText(std::uint64_t frames, std::uint32_t rate);

private:
    void BeginSequence(SEQUENCEINDEX sequence, SEQUENCEINDEX count, std::uint64_t frames) override;
    bool Rendered(std::uint64_t frames) override;

    CSoundFile &m_Song;
    std::vector<std::uint32_t> m_PlayLengths;
    std::chrono::steady_clock::time_point m_LastUpdate{};
    bool m_Complete = false;
};
