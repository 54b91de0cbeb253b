#pragma once

// The progress window of one audio export ("Saving File"): the render runs from the window's start, on the GUI
// thread, and "Stop" ends it early with a complete file. The dispatcher that delivers the window's events
// between blocks can be replaced, so a test can run the render without showing anything and press Stop from it.

#include "zikdesk/dialogs/ProgressDialog.h"
#include "zikdesk/export/ExportRender.h"

#include <exception>
#include <functional>

class CDoWaveConvert final : public CProgressDialog, private IExportProgress
{
public:
    CDoWaveConvert(CSoundFile &song, std::ostream &out, const zik::ustring &caption, AudioExportSettings &settings,
                   ExportEnvironment environment, QWidget *parent = nullptr);

    ExportRender &GetRender() { return m_Render; }
    void SetDispatcher(std::function<void()> dispatcher) { m_Dispatcher = std::move(dispatcher); }

    // Renders and ends the window: Accepted when the song ran to its end or its limit, Rejected on Stop. A failure
    // cannot leave through the window's event loop; it is kept for RethrowFailure.
    void Run() override;
    RenderResult GetResult() const { return m_Result; }
    // After the window closed: throws what stopped the render, if anything did.
    void RethrowFailure() const;

private:
    void SetRange(std::uint64_t maximum) override { CProgressDialog::SetRange(0, maximum); }
    void SetProgress(std::uint64_t position) override { CProgressDialog::SetProgress(position); }
    void SetText(const zik::ustring &text) override;
    bool IsAborted() const override { return CProgressDialog::IsAborted(); }
    void ClearAbort() override { m_abort = false; }
    void DispatchPending() override { m_Dispatcher(); }

    ExportRender m_Render;
    std::function<void()> m_Dispatcher = Util::DispatchPendingMessages;
    RenderResult m_Result = RenderResult::Cancelled;
    std::exception_ptr m_Failure;
};
