/*
 * Runs an audio render behind a progress dialog, which is itself the progress receiver of
 * ExportRender and maps the result to its return code.
 */
#include "zikdesk/exportui/DoWaveConvert.h"

CDoWaveConvert::CDoWaveConvert(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                               AudioExportSettings &settings, ExportEnvironment environment, QWidget *parent)
    : CProgressDialog(parent), m_Render(song, out, caption, settings, std::move(environment))
{
}

void CDoWaveConvert::Run()
{
    try
    {
        m_Result = m_Render.Run(*this);
    }
    catch (...)
    {
        m_Failure = std::current_exception();
        // Lets done below still close the window, as rejected, after an exception.
        m_Result = RenderResult::Cancelled;
    }
    done(m_Result == RenderResult::OK ? QDialog::Accepted : QDialog::Rejected);
}

void CDoWaveConvert::RethrowFailure() const
{
    if (m_Failure)
        std::rethrow_exception(m_Failure);
}

void CDoWaveConvert::SetText(const zik::ustring &text)
{
    CProgressDialog::SetText(QString::fromStdU16String(text));
}
