// The shortcut texts of the main menu.

#include "zikdesk/keys/InputHandler.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <optional>

namespace
{
// One row ties a menu command number to its label and, where there is one, the key command whose
// binding is shown beside it. Lookups go by number, so the order of the rows doesn't matter as
// long as each number stays unique.
struct MenuItem
{
    // Includes the "&" that marks the mnemonic letter: the label replaces the action's whole text,
    // so a mnemonic left out here is lost from the menu as soon as the item is relabelled.
    const char16_t *label;
    std::optional<CommandID> cmd; // none: the label alone
    int menuCommand;
};

constexpr MenuItem MainMenuItems[] = {
    {u"&New", kcFileNew, 57600},
    {u"&Open...", kcFileOpen, 57601},
    {u"Open &Template", std::nullopt, 43055},
    {u"&Close", kcFileClose, 57602},
    {u"C&lose All", kcFileCloseAll, 44601},
    {u"Appen&d Module...", kcFileAppendModule, 44643},
    {u"&Save", kcFileSave, 57603},
    {u"Save &As...", kcFileSaveAs, 57604},
    {u"Save Cop&y...", kcFileSaveCopy, 43238},
    {u"Sa&ve as Template", kcFileSaveAsTemplate, 44460},
    {u"Stream Export (&WAV, FLAC, MP3, etc.)...", kcFileStreamExport, 32775},
    {u"Export as M&IDI...", kcFileExportAsMIDI, 32881},
    {u"Compatibility &Export...", kcFileCompatibilityExport, 43146},
    {u"Import &MIDI Library...", kcFileImportMIDILibrary, 32824},
    {u"Add Sound &Bank...", kcFileAddSoundBank, 32844},
    {u"Pause / &Resume", kcPlaySongPauseSong, 32776},
    {u"&Play from Start", kcPlaySongFromStart, 32777},
    {u"&Stop", kcStopSong, 32778},
    {u"P&ause", kcPauseSong, 32779},
    {u"&MIDI Record", kcToggleMIDIRecord, 32847},
    {u"&Estimate Song Length", kcEstimateSongLength, 32899},
    {u"Approximate Real &BPM", kcShowApproxRealBPM, 36007},
    {u"&Undo", kcUndo, 57643},
    {u"&Redo", kcRedo, 57644},
    {u"Cu&t", kcCut, 57635},
    {u"&Copy", kcCopy, 57634},
    {u"&Paste", kcPaste, 57637},
    {u"Select &All", kcSelectAll, 57642},
    {u"C&leanup", std::nullopt, 43225},
    {u"&Find / Replace", kcFindReplace, 57636},
    {u"Find &Next", kcFindNext, 32798},
    {u"&Goto", kcGoToRowChannel, 43217},
    {u"Split &Keyboard Settings", kcSplitKeyboardSettingsDialog, 43235},
    {u"&Mix Paste", kcMixPaste, 57639},
    {u"M&ix Paste (IT Style)", kcMixPasteITStyle, 44455},
    {u"Paste Fl&ood", kcPasteFlood, 43230},
    {u"&Push Forward Paste (Insert)", kcPushForwardPasteInsert, 43234},
    {u"&General", kcViewGeneral, 32781},
    {u"&Samples", kcViewSamples, 32783},
    {u"&Patterns", kcViewPattern, 32782},
    {u"&Instruments", kcViewInstruments, 32784},
    {u"&Comments", kcViewComments, 32839},
    {u"S&etup", kcViewOptions, 32785},
    {u"&Main", kcToggleMainToolbar, 59392},
    {u"&Tree", kcToggleTreeView, 409},
    {u"Pl&ugin Manager", kcViewPluginManager, 33918},
    {u"Ch&annel Manager", kcViewChannelManager, 33905},
    {u"C&lipboard Manager", kcToggleClipboardManager, 43228},
    {u"Song P&roperties", kcViewSongProperties, 38002},
    {u"&Zxx Macro Configuration", kcViewZxxMacroConfiguration, 32854},
    {u"&MIDI Mapping", kcViewMIDIMapping, 43156},
    {u"Edit &History", kcViewEditHistory, 44452},
    {u"&Help", kcHelp, 44602},
    {u"&Example Modules", std::nullopt, 43004},
};

// The items whose text follows the bindings; the first item of the File menu (the "New" submenu) is relabelled
// by its position.
constexpr int RelabelledCommands[] = {
    57601, 44643, 57602, 57603, 57604, 32775, 32881, 43146, 32824, 32844, 32776, 32777, 32778, 32779, 32847, 32899,
    36007, 57643, 57644, 57635, 57634, 57637, 57639, 44455, 43230, 43234, 57642, 57636, 32798, 43217, 43235, 32781,
    32783, 32782, 32784, 32839, 59392, 409,   32785, 33918, 33905, 43228, 38002, 32854, 44452, 44602,
};

// Searches depth first and tests an action's own number before entering its submenu, so the first
// match in menu order wins. Null when no action at any depth has the number.
QAction *FindAction(const QList<QAction *> &actions, int menuCommand)
{
    for (QAction *action : actions)
    {
        bool ok = false;
        // An action without numeric data converts to 0 with ok false; testing ok keeps it from
        // matching a search for 0. The conversion has to stand on the left, since it is what sets
        // ok.
        if (action->data().toInt(&ok) == menuCommand && ok)
            return action;
        if (QMenu *menu = action->menu())
        {
            if (QAction *found = FindAction(menu->actions(), menuCommand))
                return found;
        }
    }
    return nullptr;
}
} // namespace

zik::ustring InputHandler::MakeMenuItemText(CommandID cmd, const zik::ustring &text) const
{
    // Qt menus show what follows the tab in the shortcut column, apart from the label.
    return text + u"\t" + m_CommandSet->FirstKeyText(cmd);
}

zik::ustring InputHandler::MenuItemTextForCommand(int menuCommand) const
{
    // For example, 57602 finds "&Close" with kcFileClose and gives that label, a tab and the key
    // text, while 43055 has no key command and gives "Open &Template" without a tab.
    for (const MenuItem &item : MainMenuItems)
    {
        if (item.menuCommand != menuCommand)
            continue;
        if (!item.cmd)
            return item.label;
        return MakeMenuItemText(*item.cmd, item.label);
    }
    return u"Unknown Item";
}

void InputHandler::UpdateMainMenuShortcuts(QMenuBar *menuBar) const
{
    if (!menuBar || menuBar->actions().isEmpty())
        return;
    // The emptiness tests come before each front(), which must not be called on an empty list.
    if (QMenu *fileMenu = menuBar->actions().front()->menu(); fileMenu && !fileMenu->actions().isEmpty())
    {
        QAction *first = fileMenu->actions().front();
        // A plain action in first place keeps its text; only a submenu there is taken for "New".
        if (first->menu())
            first->setText(QString::fromStdU16String(MenuItemTextForCommand(57600)));
    }
    // Each text is built afresh from the table, so repeated calls after binding changes don't pile
    // up shortcuts. A number added to this list needs a row in MainMenuItems too, or its action
    // would be renamed "Unknown Item".
    for (const int menuCommand : RelabelledCommands)
    {
        // Commands that the menu bar doesn't hold are skipped.
        if (QAction *action = FindAction(menuBar->actions(), menuCommand))
            action->setText(QString::fromStdU16String(MenuItemTextForCommand(menuCommand)));
    }
}
