#pragma once

// The song-wide dialogs of a document as the program installs them at start-up: song properties, the edit
// history and the tempo swing, and the question which channels to remove. The macro, MIDI mapping and channel
// manager windows are not among them: their commands stay disabled until an object that has them is installed.

#include "zikdesk/doc/DocumentDialogs.h"

class SongDialogs final : public IDocumentDialogs
{
public:
    bool Offers(DocumentDialog dialog) const override;
    std::optional<SongPropertiesChoice> SongProperties(CModDoc &document, QWidget *parent) override;
    bool ZxxMacros(CModDoc &, MacroConfiguration &, QWidget *) override { return false; }
    void MidiMapping(CModDoc &, std::uint8_t, std::uint32_t, QWidget *) override {}
    void EditHistory(CModDoc &document, QWidget *parent) override;
    bool TempoSwingSettings(CModDoc &document, TempoSwing &swing, QWidget *parent) override;
    bool ChannelManagerVisible() const override { return false; }
    void ShowChannelManager(CModDoc &) override {}
    void HideChannelManager() override {}

    // Installs the remove-channels dialog, and this object when no fuller set of document dialogs is installed.
    static void Install();
    // Takes both back, when the program ends.
    static void Withdraw();
};
