#pragma once

// The program's windows for the song-wide document commands.

#include "zikdesk/doc/DocumentDialogs.h"
#include "zikdesk/songdlg/SongDialogs.h"

class AppDocumentDialogs final : public IDocumentDialogs
{
public:
    // Every one: the song properties, edit history and tempo swing come from the song dialogs.
    bool Offers(DocumentDialog) const override { return true; }

    std::optional<SongPropertiesChoice> SongProperties(CModDoc &document, QWidget *parent) override
    {
        return m_Song.SongProperties(document, parent);
    }
    bool ZxxMacros(CModDoc &document, MacroConfiguration &macros, QWidget *parent) override;
    void MidiMapping(CModDoc &document, std::uint8_t pluginSlot, std::uint32_t parameter, QWidget *parent) override;
    void EditHistory(CModDoc &document, QWidget *parent) override { m_Song.EditHistory(document, parent); }
    bool TempoSwingSettings(CModDoc &document, TempoSwing &swing, QWidget *parent) override
    {
        return m_Song.TempoSwingSettings(document, swing, parent);
    }

    bool ChannelManagerVisible() const override;
    void ShowChannelManager(CModDoc &document) override;
    void HideChannelManager() override;

private:
    SongDialogs m_Song;
};
