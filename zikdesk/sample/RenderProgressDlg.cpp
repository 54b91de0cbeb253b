/*
 * Runs the play length analysis of a song inside a progress dialog and acts as its progress
 * receiver. Run() hands itself to SamplePlayLength::Analyze, which reports through BeginSequence()
 * and Rendered(); the latter's return value carries the user's abort back.
 */
#include "zikdesk/sample/RenderProgressDlg.h"

#include "soundlib/Sndfile.h"

#include <algorithm>

namespace
{
// The text, the bar and the event queue are served this often, so that the render keeps most of the time.
constexpr std::chrono::milliseconds kUpdateInterval{15};
} // namespace

CRenderProgressDlg::CRenderProgressDlg(QWidget *parent, CSoundFile &song) : CProgressDialog(parent), m_Song(song) {}

QString CRenderProgressDlg::AnalysisText(std::uint64_t frames, std::uint32_t rate)
{
    // A rate of 0 counts as 1 to avoid dividing by zero. At 44100 Hz, 164272500 frames are 3725
    // seconds and read 1:02:05.
    const std::uint64_t seconds = frames / std::max<std::uint32_t>(rate, 1);
    return QStringLiteral("Analyzing... %1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CRenderProgressDlg::Run()
{
    // Set before the analysis starts, because Rendered() measures its first interval from here.
    m_LastUpdate = std::chrono::steady_clock::now();
    m_Complete = SamplePlayLength::Analyze(m_Song, m_PlayLengths, *this);
    done(QDialog::Accepted);
}

void CRenderProgressDlg::BeginSequence(SEQUENCEINDEX sequence, SEQUENCEINDEX count, std::uint64_t frames)
{
    setWindowTitle(QStringLiteral("Automatic Sample Trimmer - Sequence %1 / %2").arg(sequence + 1).arg(count));
    SetRange(0, frames);
    SetProgress(0);
}

bool CRenderProgressDlg::Rendered(std::uint64_t frames)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_LastUpdate > kUpdateInterval)
    {
        m_LastUpdate = now;
        SetText(AnalysisText(frames, m_Song.m_MixerSettings.mixRate));
        SetProgress(frames);
        // Lets the window repaint and take the click that IsAborted() reports below.
        Util::DispatchPendingMessages();
    }
    return !IsAborted();
}
