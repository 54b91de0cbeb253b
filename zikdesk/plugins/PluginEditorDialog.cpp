/*
 * Routes MIDI input that reaches a plug-in editor window into the song document of that plug-in.
 * Activating the window registers it as the MIDI receiver, and the destructor withdraws it. Each
 * MIDI message goes on with a cached instrument number, which is checked against the song first
 * and looked up again when it no longer fits.
 */
#include "zikdesk/plugins/PluginEditorDialog.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/views/ViewsHost.h"

#include <QEvent>

namespace
{

CModDoc *DocumentOf(IMixPlugin &plugin)
{
    CSoundFile *song = plugin.GetSoundFile();
    return song ? dynamic_cast<CModDoc *>(song->m_Document) : nullptr;
}

} // namespace

PluginEditorDialog::PluginEditorDialog(IMixPlugin &plugin, QWidget *parent) : QDialog(parent), m_Plugin(plugin)
{
    FindInstrument();
}

PluginEditorDialog::~PluginEditorDialog()
{
    // The host must not be left with a pointer to a destroyed window.
    ViewsHost::ForgetMidiRecordWnd(this);
}

bool PluginEditorDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        ViewsHost::SetMidiRecordWnd(this);
    return QDialog::event(event);
}

bool PluginEditorDialog::InstrumentIsValid() const
{
    const CSoundFile *song = m_Plugin.GetSoundFile();
    if (!song || m_Instrument == 0 || m_Instrument > song->GetNumInstruments())
        return false;
    // m_MixPlugin counts from 1, the slot index from 0: the instrument for slot index 2 holds 3.
    const ::Instrument *instrument = song->m_Instruments[m_Instrument];
    return instrument != nullptr && instrument->m_MixPlugin == m_Plugin.GetSlotIndex() + 1;
}

void PluginEditorDialog::FindInstrument()
{
    const CModDoc *document = DocumentOf(m_Plugin);
    m_Instrument = document ? document->FindInstrumentForPlugin(static_cast<std::uint16_t>(m_Plugin.GetSlotIndex()))
                            : 0xFFFF;
}

MsgParam PluginEditorDialog::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    if (msg != ViewMsg::MidiMsg)
        return m_OnMessage ? m_OnMessage(msg, wParam, lParam) : 0;
    CModDoc *document = DocumentOf(m_Plugin);
    // What the plug-in played itself would only come back to it.
    if (document == nullptr || lParam == reinterpret_cast<MsgParam>(&m_Plugin))
        return 0;
    if (!InstrumentIsValid())
        FindInstrument();
    // The search may have found nothing, so the check is repeated; 0 then stands for no
    // instrument.
    const std::uint16_t instrument = InstrumentIsValid() ? m_Instrument : 0;
    document->ProcessMidiEvent({static_cast<std::uint32_t>(wParam), instrument, &m_Plugin, kCtxVSTGUI});
    return 1;
}
