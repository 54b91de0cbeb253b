#pragma once

// The dialogs that edit song-wide settings, as the document's commands open them: song properties, the Zxx macro
// configuration, the MIDI mapping, the edit history, the tempo swing and the channel manager. Their windows belong
// to other parts of the program, which install one object for all of them; while none is installed the commands
// that need one are disabled. Tests install a double.

#include "soundlib/model/ModType.h"

#include <cstdint>
#include <functional>
#include <optional>

class CModDoc;
class CSoundFile;
class QWidget;
class TempoSwing;
struct MacroConfiguration;

// What the song properties dialog was left with.
struct SongPropertiesChoice
{
    MODTYPE type = MOD_TYPE_NONE;
    std::uint16_t channels = 0;
    // The dialog's other settings, for the document to write once the conversion is agreed to and before it
    // runs; true when the song changed. Empty when there are none.
    std::function<bool(CSoundFile &)> apply;
};

// The dialogs one by one, for asking which of them the installed object has.
enum class DocumentDialog
{
    SongProperties,
    ZxxMacros,
    MidiMapping,
    EditHistory,
    TempoSwing,
    ChannelManager,
};

class IDocumentDialogs
{
public:
    virtual ~IDocumentDialogs() = default;

    // Whether this object has the dialog; the commands of the others stay disabled.
    virtual bool Offers(DocumentDialog) const { return true; }

    // Modal; nothing on Cancel. The song is not changed here: the choice says how.
    virtual std::optional<SongPropertiesChoice> SongProperties(CModDoc &document, QWidget *parent) = 0;
    // Edits the copy; true on OK.
    virtual bool ZxxMacros(CModDoc &document, MacroConfiguration &macros, QWidget *parent) = 0;
    // Modal; preselects the plug-in slot (0-based, 255 for none) and its parameter.
    virtual void MidiMapping(CModDoc &document, std::uint8_t pluginSlot, std::uint32_t parameter, QWidget *parent) = 0;
    virtual void EditHistory(CModDoc &document, QWidget *parent) = 0;
    // Edits the copy; true on OK.
    virtual bool TempoSwingSettings(CModDoc &document, TempoSwing &swing, QWidget *parent) = 0;

    // The channel manager: one window for the program, showing one document at a time.
    virtual bool ChannelManagerVisible() const = 0;
    // Switches it to the document, creating its window when it has none, refreshes it and shows it.
    virtual void ShowChannelManager(CModDoc &document) = 0;
    // Forgets its document and hides.
    virtual void HideChannelManager() = 0;

    // Null while no dialogs are installed.
    static IDocumentDialogs *Current();
    // Null withdraws them; the object must outlive its use.
    static void Install(IDocumentDialogs *dialogs);
};
