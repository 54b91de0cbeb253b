#pragma once

// The progress window of the MIDI export ("Saving File"): the song renders from the window's start, on the GUI
// thread, and "Stop" ends it early with a file that is still complete up to there. As with the audio export the
// dispatcher between blocks can be replaced, so a test can press Stop from it without showing anything.

#include "zikdesk/dialogs/ProgressDialog.h"
#include "zikdesk/export/MidiExport.h"

#include <exception>
#include <functional>

class CDoMidiConvert final : public CProgressDialog, private IExportProgress
{
public:
    CDoMidiConvert(CSoundFile &song, std::ostream &out, const MidiInstrumentMapping &mapping, bool allowOverlap,
                   ExportEnvironment environment, QWidget *parent = nullptr);

    void SetDispatcher(std::function<void()> dispatcher) { m_Dispatcher = std::move(dispatcher); }

    // Renders and ends the window: Accepted when the song ran to its end, Rejected on Stop or a failure, which
    // is kept for RethrowFailure.
    void Run() override;
    RenderResult GetResult() const { return m_Result; }
    void RethrowFailure() const;

private:
    void SetRange(std::uint64_t maximum) override { CProgressDialog::SetRange(0, maximum); }
    void SetProgress(std::uint64_t position) override { CProgressDialog::SetProgress(position); }
    void SetText(const zik::ustring &text) override;
    bool IsAborted() const override { return CProgressDialog::IsAborted(); }
    void ClearAbort() override { m_abort = false; }
    void DispatchPending() override { m_Dispatcher(); }

    CSoundFile &m_Song;
    std::ostream &m_Out;
    const MidiInstrumentMapping &m_Mapping;
    bool m_AllowOverlap;
    ExportEnvironment m_Environment;
    std::function<void()> m_Dispatcher = Util::DispatchPendingMessages;
    RenderResult m_Result = RenderResult::Cancelled;
    std::exception_ptr m_Failure;
};
