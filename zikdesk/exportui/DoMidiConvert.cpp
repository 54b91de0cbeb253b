/*
 * Runs the MIDI export behind a progress dialog, which passes itself to WriteSong as the progress
 * receiver and turns the result into its return code.
 */
#include "zikdesk/exportui/DoMidiConvert.h"

// Song, stream and mapping are held by reference and must outlive the window.
CDoMidiConvert::CDoMidiConvert(CSoundFile &song, std::ostream &out, const MidiInstrumentMapping &mapping,
                               bool allowOverlap, ExportEnvironment environment, QWidget *parent)
    : CProgressDialog(parent), m_Song(song), m_Out(out), m_Mapping(mapping), m_AllowOverlap(allowOverlap),
      m_Environment(std::move(environment))
{
}

void CDoMidiConvert::Run()
{
    try
    {
        m_Result = MidiExport::WriteSong(m_Song, m_Mapping, m_Out, m_AllowOverlap, *this, m_Environment);
    }
    catch (...)
    {
        m_Failure = std::current_exception();
        m_Result = RenderResult::Cancelled;
    }
    done(m_Result == RenderResult::OK ? QDialog::Accepted : QDialog::Rejected);
}

// Does nothing after a run without an exception, including a stopped one.
void CDoMidiConvert::RethrowFailure() const
{
    if (m_Failure)
        std::rethrow_exception(m_Failure);
}

void CDoMidiConvert::SetText(const zik::ustring &text)
{
    CProgressDialog::SetText(QString::fromStdU16String(text));
}
