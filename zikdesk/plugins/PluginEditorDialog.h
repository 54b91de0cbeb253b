#pragma once

// The window of a plug-in editor. While it is the active window it takes the main window's MIDI input, and it
// passes what it gets to its document with the editor's instrument and plug-in: the document previews notes of
// that instrument and gives the rest to the plug-in. MIDI the plug-in itself produced is not fed back to it.

#include "zikdesk/views/ViewMessages.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class IMixPlugin;

class PluginEditorDialog : public QDialog, public IPrivateMessageReceiver
{
public:
    explicit PluginEditorDialog(IMixPlugin &plugin, QWidget *parent = nullptr);
    ~PluginEditorDialog() override;

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // The instrument notes are played through: one routed to the plug-in's slot; 0xFFFF for none.
    std::uint16_t Instrument() const { return m_Instrument; }

    // The editor's own messages (all but MIDI input), for editors that take some (the LFO's 1524).
    std::function<MsgParam(std::uint32_t msg, MsgParam wParam, MsgParam lParam)> m_OnMessage;

protected:
    bool event(QEvent *event) override;

private:
    bool InstrumentIsValid() const;
    void FindInstrument();

    IMixPlugin &m_Plugin;
    std::uint16_t m_Instrument = 0xFFFF;
};
