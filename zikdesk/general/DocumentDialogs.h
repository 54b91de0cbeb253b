#pragma once

// The program's windows for the song-wide document commands.

#include "zikdesk/doc/DocumentDialogs.h"

class AppDocumentDialogs final : public IDocumentDialogs
{
public:
    bool Offers(std::uint32_t command) override;

    std::optional<SongPropertiesChoice> SongProperties(CModDoc &, QWidget *) override { return std::nullopt; }
    bool ZxxMacros(CModDoc &document, MacroConfiguration &macros, QWidget *parent) override;
    void MidiMapping(CModDoc &document, std::uint8_t pluginSlot, std::uint32_t parameter, QWidget *parent) override;
    void EditHistory(CModDoc &, QWidget *) override {}
    bool TempoSwingSettings(CModDoc &, TempoSwing &, QWidget *) override { return false; }

    bool ChannelManagerVisible() const override;
    void ShowChannelManager(CModDoc &document) override;
    void HideChannelManager() override;
};
