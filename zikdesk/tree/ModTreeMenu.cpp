// The trees' context menu, their commands, keys and mouse, the previews of document and library items, and the
// navigation of the instrument library.

#include "zikdesk/tree/ModTreeMenu.h"

#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/tree/LibraryBrowser.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/tree/ModTreeDrag.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <filesystem>
#include <utility>

using namespace TreeCommand;

// Turns the plain entry list into a QMenu. The command id travels in each action's data, where
// ShowContextMenu reads it back after exec, so an action without that data would run as id 0. The
// caller owns the menu through the unique_ptr, and deleting it also detaches it from the parent.
std::unique_ptr<QMenu> CreateTreeMenu(const TreeMenu &menu, QWidget *parent)
{
    auto result = std::make_unique<QMenu>(parent);
    for (const TreeMenuEntry &entry : menu.entries)
    {
        if (entry.IsSeparator())
        {
            result->addSeparator();
            continue;
        }
        QAction *action = result->addAction(QString::fromStdU16String(entry.label));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        // The default entry is marked twice: the bold font is set by hand, so it shows whatever
        // the style does with the default action set below.
        if (entry.id == menu.defaultId)
        {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
            result->setDefaultAction(action);
        }
    }
    return result;
}

namespace
{

CMainFrame *MainFrameOf(QWidget *widget)
{
    // Gives null when the tree sits in a window of its own, or in any top-level window that is not
    // the main frame. Callers therefore test the result, or do without settings and router.
    return widget ? dynamic_cast<CMainFrame *>(widget->window()) : nullptr;
}

// The number a browsed song's member starts its text with ("%3d: name").
std::uint32_t MemberNumber(const zik::ustring &text)
{
    // Traced for "  7: Kick": the two blanks are skipped while the number is still 0, 7 is taken,
    // and the colon ends the loop, giving 7. Text that starts with no digit gives 0, and so does a
    // number above 0xFFFF, so the result fits 16 bits.
    std::uint32_t number = 0;
    for (char16_t c : text)
    {
        if (c == u' ' && number == 0)
            continue;
        if (c < u'0' || c > u'9')
            break;
        number = number * 10 + static_cast<std::uint32_t>(c - u'0');
        if (number > 0xFFFF)
            return 0;
    }
    return number;
}

// Picks the window to bring forward for a document: the active frame if it already shows it, so
// the user isn't moved to a second window of the same document, else the first of its frames. Null
// if the document has none.
CChildFrame *FrameOf(CModDoc &document)
{
    CChildFrame *active = CChildFrame::GetActiveFrame();
    if (active && active->GetDocument().GetModDoc() == &document)
        return active;
    const auto frames = CChildFrame::FramesOf(document.ViewDocument());
    return frames.empty() ? nullptr : frames.front();
}

// Songs and folders do not count: only entries that can be previewed or handed to an editor pane
// as a single sample or instrument do.
bool IsLibraryFile(TreeItemKind kind)
{
    return kind == TreeItemKind::LibrarySample || kind == TreeItemKind::LibraryInstrument;
}

// The MIDI library's entry of a program or drum item: programs first, then the 128 drum keys.
std::size_t MidiLibraryIndex(const TreeItemRef &ref)
{
    // Program 5 gives 5 and drum key 36 gives 128 + 36 = 164. The mask keeps the index within 0 to
    // 255 whatever the item's value holds.
    return ref.kind == TreeItemKind::MidiDrum ? 128 + (ref.value & 0x7F) : (ref.value & 0x7F);
}

} // namespace

// Uses the partner set for this tree, and failing that looks for another CModTree among the direct
// children of the same parent widget. Null when the tree stands alone, so callers must test it.
CModTree *CModTree::OtherTree()
{
    if (m_Partner != nullptr)
        return m_Partner;
    if (parentWidget() != nullptr)
    {
        for (CModTree *tree : parentWidget()->findChildren<CModTree *>(Qt::FindDirectChildrenOnly))
        {
            if (tree != this)
                return tree;
        }
    }
    return nullptr;
}

// Browsing started in either tree goes through the module tree; this finds it from both sides.
// Null when neither this tree nor the other one is the module tree.
CModTree *CModTree::ModuleTreeOfBar()
{
    if (IsModuleTree())
        return this;
    CModTree *other = OtherTree();
    return other != nullptr && other->IsModuleTree() ? other : nullptr;
}

// The browser is asked with a separate view value for each of the two trees, so one can list all
// files while the other lists sound files only. Without a browser the answer is false.
bool CModTree::ShowsAllFiles() const
{
    return m_Sources.browser &&
           m_Sources.browser->ShowAllFiles(IsModuleTree() ? LibraryView::ModuleTree : LibraryView::LibraryTree);
}

// Gathers the facts the menu depends on and leaves the choice of entries to BuildMenu.
// DecodedDocument takes no item: it goes with the DecodeItem call just before it, so no other
// decode may come between the two.
TreeMenu CModTree::MenuFor(TreeItem item)
{
    const TreeItemRef ref = m_Core.DecodeItem(item);
    TreeMenuContext context;
    context.song = m_Core.DecodedDocument() ? &m_Core.DecodedDocument()->GetSoundFile() : nullptr;
    context.libraryTree = !IsModuleTree();
    // A song counts as browsed only if it has both a name and a loaded song. The same pair of
    // tests is repeated in the file wherever entries may be members of a song instead of files.
    context.songBrowsed = !m_SongName.empty() && BrowsedSong() != nullptr;
    context.showAllFiles = ShowsAllFiles();
    context.libraryFolder = m_LibraryFolder.ToWide();
    // The index is only meaningful for program and drum items, so the library is not looked up for
    // other kinds.
    if (ref.kind == TreeItemKind::MidiInstrument || ref.kind == TreeItemKind::MidiDrum)
        context.midiSlotMapped = !GetMidiLibrary()[MidiLibraryIndex(ref)].empty();
    if (CMainFrame *frame = MainFrameOf(this))
    {
        AppSettings &settings = frame->GetSettings();
        context.showDirectories = settings.m_ShowDirsInSampleBrowser.Get();
        context.instrumentsFolder = settings.m_InstrumentsFolder.GetDefault().ToWide();
        context.samplesFolder = settings.m_SamplesFolder.GetDefault().ToWide();
    }
    return ModTreeCommands::BuildMenu(ref, context);
}

void CModTree::ShowContextMenu(TreeItem item, const QPoint &globalPosition)
{
    // ExecuteTreeCommand takes no item and works on the selection, so the clicked item must be
    // selected before the command can run. A click on empty space leaves the selection as it was.
    if (item != nullptr)
        m_Store.Select(item);
    const TreeMenu entries = MenuFor(item);
    std::unique_ptr<QMenu> menu = CreateTreeMenu(entries, this);
    // exec blocks until the menu closes and returns null if it was dismissed. The action belongs
    // to the menu, which dies at the end of this method, so the queued call captures the id by
    // value and not the action. With the tree as context object, the call is dropped if the tree
    // is destroyed first.
    QAction *chosen = menu->exec(globalPosition + QPoint(4, 0));
    // The command runs once the menu is gone and the main window has its activation back, as a command posted
    // by the menu does.
    if (chosen != nullptr && chosen->isEnabled())
        QMetaObject::invokeMethod(
            this, [this, id = chosen->data().toUInt()] { ExecuteTreeCommand(id); }, Qt::QueuedConnection);
}

void CModTree::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeWidgetItem *item = nullptr;
    QPoint position = event->globalPos();
    // The keyboard's menu key has no pointer position of interest: the menu opens at the top left
    // corner of the current item, or at the event's own position if there is none.
    if (event->reason() == QContextMenuEvent::Keyboard)
    {
        item = currentItem();
        if (item != nullptr)
            position = viewport()->mapToGlobal(visualItemRect(item).topLeft());
    }
    else if (m_Drag->DeferContextMenu(event->globalPos()))
    {
        // Opened on the right button's release, so that the button can drag.
        event->accept();
        return;
    }
    else
        item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    // itemAt expects viewport coordinates, hence the mapping from global ones. Over empty space
    // there is no item, and the menu is then built for a null handle.
    ShowContextMenu(item ? Handle(item) : nullptr, position);
    event->accept();
}

// Opens the menu at a point without a context menu event, finding the item as the mouse branch of
// contextMenuEvent does.
void CModTree::OpenContextMenuAt(const QPoint &globalPosition)
{
    QTreeWidgetItem *item = itemAt(viewport()->mapFromGlobal(globalPosition));
    ShowContextMenu(item ? Handle(item) : nullptr, globalPosition);
}

// Rereads everything this tree lists. Documents, MIDI library and sound banks belong to the module
// tree, so the library tree refreshes its instrument library alone.
void CModTree::RefreshAll()
{
    WaitCursor wait;
    if (IsModuleTree())
    {
        // The template is asked for its documents only once the document system is started; before
        // that the loop runs over an empty list.
        for (CModDoc *document :
             DocumentSystem::IsStarted() ? DocumentSystem::Template().Documents() : std::vector<CModDoc *>())
            m_Core.UpdateDocument(*document, UpdateHint(0x01));
        RefreshMidiLibrary();
        RefreshSoundBanks();
    }
    RefreshInstrumentLibrary();
}

// Runs one command on the current selection, whether it came from the menu or from HandleTreeKey.
// True means the command was carried out; false means the id is unknown, the selection is of the
// wrong kind, or the step failed or was cancelled.
bool CModTree::ExecuteTreeCommand(std::uint32_t id)
{
    const TreeItem item = m_Store.Selected();
    const TreeItemRef ref = m_Core.DecodeItem(item);
    CModDoc *document = m_Core.DecodedDocument();
    CMainFrame *frame = MainFrameOf(this);
    // This is a sample number only when the item is of kind Sample, so the cases below check the
    // kind before they use it.
    const auto sample = static_cast<SAMPLEINDEX>(ref.value);
    switch (id)
    {
    case Refresh:
        RefreshAll();
        return true;
    case Activate:
        return ActivateItem(item);
    case Delete:
        return DeleteTreeItem(item);
    case ImportMidiLibrary:
    case AddSoundBank:
        return frame != nullptr && frame->GetRouter().Execute(id);
    // The qualified names are needed here: inside a member function the plain name finds the
    // method of CModTree before the command id brought in by the using directive.
    case TreeCommand::ExportMidiLibrary:
        CModTree::ExportMidiLibrary();
        return true;
    case Play:
        // 61 is 1 + 12 * 5, the first key of octave 5 in the numbering OnKeyCommand uses.
        return PlayItem(item, 61, -1);
    case RefreshLibrary:
    {
        WaitCursor wait;
        RefreshInstrumentLibrary();
        return true;
    }
    case Properties:
    {
        // The bank list and the properties dialog are callbacks that may be unset, so both are
        // tested before use.
        if (ref.kind != TreeItemKind::SoundBankRoot || !m_Sources.soundBanks || !m_Sources.showSoundBankProperties)
            return false;
        // The list is fetched anew and the item's index checked against it; an index past the end
        // or a slot without a bank ends the command.
        const std::vector<ModTreeCore::BankSlot> banks = m_Sources.soundBanks();
        const std::uint32_t index = ModTreeCore::BankIndexOf(ref);
        if (index >= banks.size() || banks[index].bank == nullptr)
            return false;
        m_Sources.showSoundBankProperties(*banks[index].bank, this);
        return true;
    }
    case ShowAllFiles:
    case ShowSoundFiles:
        // Choosing the state that is already set does nothing and reports false. With all files
        // shown, ShowSoundFiles compares true with false, goes on, and stores false for this
        // tree's view.
        if (!m_Sources.browser || ShowsAllFiles() == (id == ShowAllFiles))
            return false;
        m_Sources.browser->SetShowAllFiles(IsModuleTree() ? LibraryView::ModuleTree : LibraryView::LibraryTree,
                                           id == ShowAllFiles);
        RefreshInstrumentLibrary();
        return true;
    case ShowDirectories:
        if (frame == nullptr)
            return false;
        frame->GetSettings().m_ShowDirsInSampleBrowser = !frame->GetSettings().m_ShowDirsInSampleBrowser.Get();
        RefreshInstrumentLibrary();
        return true;
    case OpenWithShell:
    {
        // A song is opened as a document in this program, while the library root and its folders
        // go to the desktop's file manager. Other kinds are refused.
        const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item);
        if (ref.kind == TreeItemKind::LibrarySong)
            return entry != nullptr && DocumentSystem::IsStarted() &&
                   DocumentSystem::OpenFile(LibraryPathOf(*entry).ToWide());
        zik::ustring folder;
        if (ref.kind == TreeItemKind::LibraryRoot)
            folder = m_LibraryFolder.ToWide();
        else if (ref.kind == TreeItemKind::LibraryFolder && entry != nullptr)
            folder = LibraryPathOf(*entry).ToWide();
        else
            return false;
        if (ShellOpenPath(folder))
            return true;
        // The user asked to see a folder: a silent failure would look as if the command did nothing.
        std::error_code error;
        // The error_code overload keeps a failed lookup from throwing. The result only picks the
        // message: the folder is there but nothing could show it, or it does not exist.
        const bool exists = !folder.empty() && std::filesystem::is_directory(zik::FilePath(folder).ToStdPath(), error);
        MessageReport::Information(exists
                                       ? u"No file manager could be started to show the folder. Its path is:\n" + folder
                                       : u"The folder does not exist:\n" + folder,
                                   this);
        return false;
    }
    case Mute:
    case TreeCommand::Solo:
    case TreeCommand::UnmuteAll:
    {
        // For a plugin slot Mute means bypass, and it is dealt with before the check that admits
        // only samples and instruments.
        if (document == nullptr)
            return false;
        if (id == Mute && ref.kind == TreeItemKind::PluginSlot)
            return ModTreeCommands::ToggleBypass(*document, ref.value);
        if (ref.kind != TreeItemKind::Sample && ref.kind != TreeItemKind::Instrument)
            return false;
        // UnmuteAll gives a list of hints, ToggleMute and Solo at most one. Collecting them in one
        // vector lets the loop below update the tree in the same way for all three, and an empty
        // vector means nothing changed, so the command returns false.
        std::vector<UpdateHint> hints;
        if (id == TreeCommand::UnmuteAll)
            hints = ModTreeCommands::UnmuteAll(*document);
        else if (const std::optional<UpdateHint> hint = id == Mute ? ModTreeCommands::ToggleMute(*document, ref)
                                                                   : ModTreeCommands::Solo(*document, ref))
            hints.push_back(*hint);
        for (const UpdateHint &hint : hints)
            m_Core.UpdateDocument(*document, hint);
        return !hints.empty();
    }
    case Reload:
        if (document == nullptr || ref.kind != TreeItemKind::Sample)
            return false;
        ModTreeCommands::ReloadSample(*document, sample, false, this);
        RefreshAll();
        return true;
    case ReloadAll:
    {
        if (document == nullptr)
            return false;
        // The count is kept over the refresh, so the tree is already up to date when the list of
        // missing samples comes up.
        const std::uint32_t failed = ModTreeCommands::ReloadAllSamples(*document);
        RefreshAll();
        if (failed > 0)
            document->Host().ShowMissingExternalSamples(*document);
        return true;
    }
    case SaveAll:
        if (document == nullptr)
            return false;
        document->SaveAllSamples();
        document->UpdateAllViews(nullptr, UpdateHint(0x110));
        RefreshAll();
        return true;
    case FindMissing:
        if (document == nullptr)
            return false;
        document->Host().ShowMissingExternalSamples(*document);
        return true;
    case GoToInstrumentFolder:
    case GoToSampleFolder:
        if (frame == nullptr)
            return false;
        return BrowseLibraryPath(id == GoToInstrumentFolder ? frame->GetSettings().m_InstrumentsFolder.GetDefault()
                                                            : frame->GetSettings().m_SamplesFolder.GetDefault());
    case SetSamplePath:
    {
        // Sample numbers start at 1, so both ends are checked before the number is used to read or
        // set a path.
        if (document == nullptr || ref.kind != TreeItemKind::Sample || sample < 1 ||
            sample > document->GetSoundFile().GetNumSamples())
            return false;
        CSoundFile &song = document->GetSoundFile();
        const zik::ustring current = song.GetExternalSamplePath(sample);
        FileDialogBuilder dialog;
        dialog.Load().ExtensionFilter(u"All Samples|*.wav;*.flac|All files(*.*)|*.*||");
        // The dialog opens on the sample's present file if it has one, else in the working samples
        // folder.
        if (!current.empty())
            dialog.DefaultFilename(current);
        else if (frame != nullptr)
            dialog.WorkingDirectory(frame->GetSettings().m_SamplesFolder.GetWorking().ToWide());
        if (!dialog.Show(this) || dialog.GetFirstFile().empty())
            return false;
        if (frame != nullptr)
            frame->GetSettings().m_SamplesFolder.SetWorking(zik::FilePath(dialog.GetWorkingDirectory()), false);
        // The song is marked modified only if the path really differs. ReloadSample runs either
        // way, so picking the same file again still triggers a reload.
        if (dialog.GetFirstFile() != current)
        {
            song.SetExternalSamplePath(sample, dialog.GetFirstFile());
            document->SetModified();
        }
        ModTreeCommands::ReloadSample(*document, sample, false, this);
        RefreshAll();
        return true;
    }
    case SaveSample:
        if (document == nullptr || ref.kind != TreeItemKind::Sample)
            return false;
        document->SaveExternalSample(sample);
        // The sample number is placed above the hint's flag bits, so the update names this one
        // sample, unlike SaveAll, whose hint carries no number.
        document->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(sample) << UpdateHint::ItemShift) | 0x110));
        RefreshAll();
        return true;
    case Duplicate:
    case Insert:
        return InsertOrDuplicate(id == Insert);
    case SwitchToSequence:
        if (document == nullptr || ref.kind != TreeItemKind::Sequence)
            return false;
        // Packs the sequence as ActivateItem does: sequence 2 becomes 0x8002 << 16 = 0x80020000.
        // The low 16 bits, which hold the position for an order entry, stay 0.
        document->Host().ActivateView(*document, 116, static_cast<int>((ref.value + 0x8000u) << 16));
        return true;
    case Rename:
        // Starts the in-place editor on the current item. True means that there was an item to
        // edit, not that its name was changed.
        if (QTreeWidgetItem *widgetItem = currentItem())
        {
            editItem(widgetItem, 0);
            return true;
        }
        return false;
    case Close:
    {
        CChildFrame *child = document ? FrameOf(*document) : nullptr;
        if (child == nullptr || frame == nullptr)
            return false;
        // FileClose carries no document with it, so the frame of the chosen document is made
        // active before the command is queued.
        child->ActivateFrame();
        // Not from within the menu's own call: the document's windows go once the menu is gone.
        QMetaObject::invokeMethod(
            frame, [frame] { frame->GetRouter().Execute(MenuCommand::FileClose); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

// Does what Enter or a double click means for the kind of item. The result matters to the callers:
// on false, HandleTreeKey expands or collapses the item and mouseDoubleClickEvent leaves the event
// to the base class.
bool CModTree::ActivateItem(TreeItem item)
{
    const TreeItemRef ref = m_Core.DecodeItem(item);
    CModDoc *document = m_Core.DecodedDocument();
    // Asks the document's host for a view and passes it a packed parameter. Items that belong to
    // no document end here with false.
    const auto show = [document](int view, std::uint32_t parameter) {
        if (document == nullptr)
            return false;
        document->Host().ActivateView(*document, view, static_cast<int>(parameter));
        return true;
    };
    switch (ref.kind)
    {
    case TreeItemKind::OrderEntry:
        // Bit 31 tells an order position from a plain pattern number: position 5 in sequence 2 is
        // sent as 0x80020005, pattern 5 as just 5. This relies on the position staying below
        // 0x10000.
        return show(116, ref.value | ((ref.extra | 0x8000u) << 16));
    case TreeItemKind::Pattern:
        return show(116, ref.value);
    case TreeItemKind::Sample:
        return show(117, ref.value);
    case TreeItemKind::Instrument:
        return show(118, ref.value);
    case TreeItemKind::Comments:
        return show(115, 0);
    case TreeItemKind::PluginSlot:
    case TreeItemKind::LibrarySample:
    case TreeItemKind::LibraryInstrument:
    case TreeItemKind::SoundBankInstrument:
        return PlayItem(item, 61, -1);
    case TreeItemKind::Sequence:
        // A sequence with entries is refused, so that Enter or a double click falls back to
        // expanding it. An empty one has nothing to expand and is shown in the view instead.
        if (document == nullptr || !ModTreeCommands::SequenceIsEmpty(document->GetSoundFile(), ref.value))
            return false;
        return show(116, (ref.value | 0x8000u) << 16);
    case TreeItemKind::SongRoot:
    {
        CChildFrame *child = document ? FrameOf(*document) : nullptr;
        if (child == nullptr)
            return false;
        child->ActivateFrame();
        return true;
    }
    case TreeItemKind::LibraryRoot:
    {
        // In the module tree the root is an ordinary node to expand, so false is returned. Only in
        // the library tree does it ask for a new folder.
        if (IsModuleTree())
            return false;
        FolderDialogBuilder dialog;
        dialog.DefaultFolder(m_LibraryFolder.ToWide()).Title(u"Select a new instrument library folder...");
        if (!dialog.Show(this))
            return false;
        return BrowseLibraryPath(zik::FilePath(dialog.GetDirectory()));
    }
    case TreeItemKind::MidiInstrument:
        return MapMidiInstrument(ref.value & 0x7F);
    case TreeItemKind::MidiDrum:
        // Setting bit 7 gives the same slot as MidiLibraryIndex: drum key 36 becomes 0xA4, which
        // is 164.
        return MapMidiInstrument((ref.value & 0x7F) | 0x80);
    case TreeItemKind::LibraryFolder:
    case TreeItemKind::LibrarySong:
        // The entry is passed as a copy. Browsing relists the library while BrowseLibraryEntry
        // still needs the entry's name afterwards, and a pointer into the core's entries might not
        // outlive that.
        if (const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item))
            return BrowseLibraryEntry(ModTreeCore::LibraryEntry(*entry));
        return false;
    default:
        return false;
    }
}

// Sends the delete to whatever owns the item: the document, the MIDI library, the sound banks or
// the disk. True only if something was removed.
bool CModTree::DeleteTreeItem(TreeItem item)
{
    const TreeItemRef ref = m_Core.DecodeItem(item);
    CModDoc *document = m_Core.DecodedDocument();
    switch (ref.kind)
    {
    case TreeItemKind::OrderEntry:
    case TreeItemKind::Pattern:
    case TreeItemKind::Sample:
    case TreeItemKind::Instrument:
    case TreeItemKind::Sequence:
        return document != nullptr && ModTreeCommands::DeleteItem(*document, ref, this);
    case TreeItemKind::MidiInstrument:
    case TreeItemKind::MidiDrum:
    {
        // The reference points into the library itself, so assigning an empty path clears the
        // mapping. The slot stays, since the index is tied to the program or drum key.
        zik::FilePath &mapped = GetMidiLibrary()[MidiLibraryIndex(ref)];
        if (mapped.empty())
            return false;
        mapped = zik::FilePath();
        RefreshMidiLibrary();
        return true;
    }
    case TreeItemKind::SoundBankRoot:
        // The tree is refreshed only after the callback reports that the bank was removed.
        if (!m_Sources.removeSoundBank || !m_Sources.removeSoundBank(ModTreeCore::BankIndexOf(ref)))
            return false;
        RefreshSoundBanks();
        return true;
    case TreeItemKind::LibrarySample:
    case TreeItemKind::LibraryInstrument:
        // The members of a browsed song are no files of their own.
        if (!m_SongName.empty() && BrowsedSong() != nullptr)
            return false;
        [[fallthrough]];
    case TreeItemKind::LibrarySong:
        // Shift is read from the keyboard at the moment the command runs, so it works alike for
        // the Delete key and for the menu's queued command.
        return DeleteLibraryFile(item, (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0);
    default:
        return false;
    }
}

zik::FilePath CModTree::LibraryPathOf(const ModTreeCore::LibraryEntry &entry) const
{
    // An entry's own path wins. Otherwise folder and name are joined as they are, so
    // m_LibraryFolder must end in a separator.
    if (!entry.path.empty())
        return entry.path;
    return zik::FilePath(m_LibraryFolder.ToWide() + entry.name);
}

bool CModTree::DeleteLibraryFile(TreeItem item, bool forGood)
{
    const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item);
    if (entry == nullptr)
        return false;
    // Path and name are copied out of the entry now, before the question opens and the lists are
    // rebuilt.
    const zik::FilePath path = LibraryPathOf(*entry);
    const zik::ustring name = entry->name;
    // No desktop shell asks here: the question is ours, once.
    const zik::ustring question = forGood ? u"Permanently delete \"" + name + u"\"?\nThis cannot be undone."
                                          : u"Move \"" + name + u"\" to the trash?";
    // Zero is the consenting answer here; anything else leaves the file alone.
    if (MessageReport::Confirm(question, false, forGood, this) != 0)
        return false;
    const QString file = QString::fromStdU16String(path.ToWide());
    // If the file can't be moved to the trash, the command fails with a message. It doesn't fall
    // back to permanent deletion, which the user was not asked about.
    const bool done = forGood ? QFile::remove(file) : QFile::moveToTrash(file);
    if (!done)
    {
        MessageReport::Error(u"Unable to delete \"" + path.ToWide() + u"\".", this);
        return false;
    }
    // The neighbour takes the caret: the next item, else the one before.
    zik::ustring neighbour;
    const TreeItem parent = m_Store.Parent(item);
    const int count = m_Store.ChildCount(parent);
    for (int i = 0; i < count; i++)
    {
        if (m_Store.Child(parent, i) != item)
            continue;
        // In a list a, b, c, deleting b picks c and deleting c picks b. The name is kept and not
        // the handle, because the refresh below rebuilds the items and the neighbour must be found
        // again.
        const TreeItem other = i + 1 < count ? m_Store.Child(parent, i + 1) : (i > 0 ? m_Store.Child(parent, i - 1) : nullptr);
        if (const ModTreeCore::LibraryEntry *next = m_Core.LibraryEntryOf(other))
            neighbour = next->name;
        break;
    }
    // The refresh starts at the module tree if there is one, wherever the file was deleted. The
    // neighbour is then selected in this tree, where the user is working.
    if (CModTree *moduleTree = ModuleTreeOfBar())
        moduleTree->RefreshInstrumentLibrary();
    else
        RefreshInstrumentLibrary();
    if (!neighbour.empty())
        SelectLibraryEntry(neighbour);
    // The question took the focus away; giving it back lets the user go on with the keys.
    setFocus();
    return true;
}

// True inserts a new item and false copies the selected one. Needs a selection that belongs to a
// document.
bool CModTree::InsertOrDuplicate(bool insert)
{
    const TreeItemRef ref = m_Core.DecodeItem(m_Store.Selected());
    CModDoc *document = m_Core.DecodedDocument();
    return document != nullptr && ModTreeCommands::InsertOrDuplicate(*document, ref, insert, this);
}

// ---- Previews

std::optional<bool> CModTree::PlayOwnItem(const TreeItemRef &ref, TreeItem item, std::uint8_t note,
                                           std::int32_t volume)
{
    // An empty optional means that this kind of item is not played here. False means that the kind
    // is known but could not be played, so a caller must not treat the two alike.
    CModDoc *document = m_Core.DecodedDocument();
    switch (ref.kind)
    {
    case TreeItemKind::Sample:
    case TreeItemKind::Instrument:
    {
        if (document == nullptr)
            return false;
        const CSoundFile &song = document->GetSoundFile();
        const bool isInstrument = ref.kind == TreeItemKind::Instrument;
        // Numbers start at 1, and the upper bound depends on whether samples or instruments are
        // counted.
        if (ref.value < 1 || ref.value > (isInstrument ? song.GetNumInstruments() : song.GetNumSamples()))
            return false;
        // 254 stops everything and must be tested first: it is 0xFE and has bit 7 set, so the next
        // test would take it for the release of note 126.
        if (note == 254)
        {
            document->NoteOff(0, true);
            return true;
        }
        // Bit 7 marks the release of a single note: 61 | 0x80 is 189, and the mask turns it back
        // into 61. The instrument is passed along for an instrument item.
        if (note & 0x80)
        {
            document->NoteOff(note & 0x7Fu, false, isInstrument ? static_cast<INSTRUMENTINDEX>(ref.value) : 0xFFFF);
            return true;
        }
        // Whatever still sounds is stopped first, so previews replace each other and don't pile
        // up.
        document->NoteOff(0, true);
        NotePlayParams params;
        params.note = note;
        params.volume = volume;
        if (isInstrument)
            params.instrument = static_cast<std::uint16_t>(ref.value);
        else
            params.sample = static_cast<std::uint16_t>(ref.value);
        document->PlayNote(params);
        return true;
    }
    case TreeItemKind::PluginSlot:
        // The slot number is checked against the 250 slots before it indexes the plugin array, and
        // a slot without a loaded plugin has no editor to open.
        if (document == nullptr || ref.value >= 250 ||
            document->GetSoundFile().m_MixPlugins[ref.value].instance == nullptr)
            return false;
        document->OpenOrClosePluginEditor(static_cast<std::uint16_t>(ref.value), false);
        return true;
    case TreeItemKind::LibrarySample:
    case TreeItemKind::LibraryInstrument:
    {
        // The controller is fetched through a callback at each preview; the callback may be unset
        // or return null.
        PlaybackController *playback = m_Sources.playback ? m_Sources.playback() : nullptr;
        const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item);
        if (playback == nullptr || entry == nullptr)
            return false;
        if (note == 254)
        {
            playback->StopSoundFile(&playback->GetPreviewSong());
            return true;
        }
        const CSoundFile *song = BrowsedSong();
        if (!m_SongName.empty() && song != nullptr)
        {
            // A member of a browsed song is no file, so it's found by the number at the start of
            // its text. "  3: Bass" in the instrument list passes instrument 3 and sample 0; in
            // the sample list it is the other way round.
            const std::uint32_t number = MemberNumber(entry->name);
            if (number == 0)
                return false;
            const bool instrument = ref.kind == TreeItemKind::LibraryInstrument;
            return playback->PreviewSongItem(*song, instrument ? static_cast<std::uint16_t>(number) : 0,
                                             instrument ? 0 : static_cast<std::uint16_t>(number), note, volume);
        }
        return playback->PreviewFile(LibraryPathOf(*entry), note, volume);
    }
    default:
        return std::nullopt;
    }
}

// ---- Library navigation

bool CModTree::SelectLibraryEntry(const zik::ustring &name)
{
    // The module tree keeps the library's entries below its library root, while in the library
    // tree they are top-level items, for which the parent is null. The name must match exactly,
    // the first match wins, and without one the selection stays.
    const TreeItem parent = IsModuleTree() ? m_Core.LibraryRoot() : nullptr;
    const int count = m_Store.ChildCount(parent);
    for (int i = 0; i < count; i++)
    {
        const TreeItem child = m_Store.Child(parent, i);
        const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(child);
        if (entry != nullptr && entry->name == name)
        {
            m_Store.Select(child);
            m_Store.EnsureVisible(child);
            return true;
        }
    }
    return false;
}

// Carries the outcome of a browser step into the trees. Callers must have checked that there is a
// browser, since its folder is read here.
void CModTree::ShowBrowseResult(const LibraryBrowseResult &result, const zik::ustring &select)
{
    if (!result.ok)
    {
        MessageReport::ErrorWithCaption(result.error, LibraryBrowser::ErrorCaption, this);
        return;
    }
    if (!result.refreshModuleTree)
        return;
    CModTree *moduleTree = ModuleTreeOfBar();
    if (moduleTree == nullptr)
        return;
    // The order matters: the browsed song is left and the new folder set before the refresh, which
    // would otherwise still start from the old state.
    moduleTree->LeaveBrowsedSong();
    moduleTree->SetLibraryFolder(m_Sources.browser->Folder());
    moduleTree->RefreshInstrumentLibrary();
    if (!select.empty())
    {
        // The entry is looked for in both trees, since which of them lists it depends on its kind
        // and on the settings.
        moduleTree->SelectLibraryEntry(select);
        if (CModTree *libraryTree = moduleTree->Partner())
            libraryTree->SelectLibraryEntry(select);
    }
}

// Opens a row of the library: the parent row goes back, a song is opened for its members, and a
// folder is entered. Any other file is refused.
bool CModTree::BrowseLibraryEntry(const ModTreeCore::LibraryEntry &entry)
{
    if (!m_Sources.browser)
        return false;
    if (entry.image == TreeImage::ParentFolder)
        return BrowseLibraryBack();
    if (entry.image == TreeImage::SongFile)
    {
        CModTree *moduleTree = ModuleTreeOfBar();
        const zik::FilePath path = LibraryPathOf(entry);
        if (moduleTree == nullptr)
            return false;
        // Members of a song are listed by the module tree, so the load is always asked of it, even
        // if the click came in the library tree.
        if (!moduleTree->LoadLibrarySong(path))
        {
            MessageReport::ErrorWithCaption(u"Unable to browse to \"" + entry.name + u"\"",
                                            LibraryBrowser::ErrorCaption, this);
            return false;
        }
        moduleTree->SelectLibraryEntry(entry.name);
        return true;
    }
    if (!entry.isFolder)
        return false;
    // The browser keeps a folder of its own. It is set to this tree's folder before each step, so
    // that the name is resolved against what the user sees.
    m_Sources.browser->SetFolder(m_LibraryFolder);
    const LibraryBrowseResult result = m_Sources.browser->Browse(entry.name, false);
    ShowBrowseResult(result, u"..");
    return result.ok;
}

bool CModTree::BrowseLibraryBack()
{
    if (!m_Sources.browser)
        return false;
    m_Sources.browser->SetFolder(m_LibraryFolder);
    const LibraryBrowseResult result = m_Sources.browser->Back();
    // ForwardName is read after Back has run. It then names the folder just left, so the caret
    // lands on the row the user came from.
    ShowBrowseResult(result, m_Sources.browser->ForwardName());
    return result.ok && result.refreshModuleTree;
}

// Goes back into the folder or song last left. Without a remembered name there is nothing to do.
bool CModTree::BrowseLibraryForward()
{
    if (!m_Sources.browser || m_Sources.browser->ForwardName().empty())
        return false;
    const zik::ustring name = m_Sources.browser->ForwardName();
    m_Sources.browser->SetFolder(m_LibraryFolder);
    const zik::FilePath target(m_LibraryFolder.ToWide() + name);
    // The remembered name can be that of a song file. The browser's Forward is for folders, so a
    // song is loaded into the module tree instead.
    if (!std::filesystem::is_directory(target.ToStdPath()))
    {
        CModTree *moduleTree = ModuleTreeOfBar();
        return moduleTree != nullptr && moduleTree->LoadLibrarySong(target);
    }
    const LibraryBrowseResult result = m_Sources.browser->Forward();
    ShowBrowseResult(result, u"..");
    return result.ok && result.refreshModuleTree;
}

// Accepts a folder, a song or any other existing file. An empty or missing path gives false
// without a message; a file that no tree lists is reported.
bool CModTree::BrowseLibraryPath(const zik::FilePath &path)
{
    if (!m_Sources.browser)
        return BrowseLibraryPathDirectly(path);
    if (path.empty())
        return false;
    std::error_code error;
    if (!std::filesystem::is_directory(path.ToStdPath(), error))
    {
        CModTree *moduleTree = ModuleTreeOfBar();
        if (!std::filesystem::exists(path.ToStdPath(), error) || moduleTree == nullptr)
            return false;
        if (moduleTree->LoadLibrarySong(path))
            return true;
        // Another kind of file (a sample, say): its folder is listed with the file selected where a tree lists it.
        const LibraryBrowseResult result = m_Sources.browser->BrowsePath(path.FolderPart());
        ShowBrowseResult(result, {});
        if (!result.ok)
            return false;
        const zik::ustring name = path.NamePart().ToWide();
        bool selected = moduleTree->SelectLibraryEntry(name);
        // The call stands before the || on purpose: the other way round, a hit in the module tree
        // would cut the evaluation short and the library tree would never move its caret.
        if (CModTree *libraryTree = moduleTree->Partner())
            selected = libraryTree->SelectLibraryEntry(name) || selected;
        if (!selected)
            MessageReport::ErrorWithCaption(u"Unable to browse to \"" + name + u"\"", LibraryBrowser::ErrorCaption,
                                            this);
        return selected;
    }
    const LibraryBrowseResult result = m_Sources.browser->BrowsePath(path);
    ShowBrowseResult(result, {});
    return result.ok;
}

// ---- Keys and the mouse

bool CModTree::HandOverToEditor(TreeItem item, bool intoNew)
{
    // Gives the selected library file or song member to the editor that is open. Works only from
    // the library tree, and only if the active window shows its sample or instrument view.
    const TreeItemRef ref = m_Core.DecodeItem(item);
    const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item);
    CChildFrame *frame = CChildFrame::GetActiveFrame();
    if (IsModuleTree() || !IsLibraryFile(ref.kind) || entry == nullptr || frame == nullptr)
        return false;
    // The views are known by the class the frame made them of.
    const bool hasView = frame->GetEditorView() != nullptr;
    const bool sampleView = hasView && frame->GetViewClassName() == ViewClass::Sample;
    const bool instrumentView = hasView && frame->GetViewClassName() == ViewClass::Instrument;
    if (!sampleView && !instrumentView)
        return false;
    QWidget *panes = frame->GetPaneHost();
    const CSoundFile *song = BrowsedSong();
    const bool member = !m_SongName.empty() && song != nullptr;
    if (member)
    {
        // The pane copies the member out of the browsed song: its number and the song it belongs to.
        const auto number = static_cast<std::uint16_t>(MemberNumber(entry->name));
        // The message carries the address of this local pair, so the receiver must take what it
        // needs before the call returns. The file path below is passed the same way.
        const std::pair<const CSoundFile *, std::uint16_t> source{song, number};
        // The view decides the base code and intoNew adds 1: a song member goes to the sample view
        // as 35 or 36, to the instrument view as 43 or 44. Files use 31 or 32 and 40 or 41.
        const std::uint32_t code = (sampleView ? 35 : 43) + (intoNew ? 1 : 0);
        SendPrivateMessage(panes, ViewMsg::CtrlMsg, static_cast<MsgParam>(code), reinterpret_cast<MsgParam>(&source));
    }
    else
    {
        const zik::FilePath path = LibraryPathOf(*entry);
        const std::uint32_t code = (sampleView ? 31 : 40) + (intoNew ? 1 : 0);
        SendPrivateMessage(panes, ViewMsg::CtrlMsg, static_cast<MsgParam>(code), reinterpret_cast<MsgParam>(&path));
    }
    setFocus();
    return true;
}

bool CModTree::HandleTreeKey(QKeyEvent &event)
{
    // The keypad flag is dropped so that keypad Enter, Insert and Delete pass the modifier tests
    // below. True means that the key is used up, even if its action had no effect.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const TreeItem caret = m_Store.Selected();
    switch (event.key())
    {
    case Qt::Key_Backspace:
    {
        if (modifiers != Qt::NoModifier)
            return false;
        // In the module tree Backspace navigates only while the caret is in the library branch;
        // elsewhere the key is passed on. The library tree lists nothing else, so it needs no such
        // test.
        const bool belowLibrary = IsModuleTree() && caret != nullptr && m_Store.TopLevelOf(caret) == m_Core.LibraryRoot();
        if (IsModuleTree() && !belowLibrary)
            return false;
        BrowseLibraryBack();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Repeats are swallowed, so holding Enter does not walk through one folder after another.
        if (event.isAutoRepeat())
            return true;
        if (modifiers & Qt::ControlModifier)
        {
            // Ctrl+Enter renames in the module tree. In the library tree it hands the item to the
            // open editor, and with Shift added it goes into a new slot.
            if (IsModuleTree())
                ExecuteTreeCommand(Rename);
            else
                HandOverToEditor(caret, (modifiers & Qt::ShiftModifier) != 0);
            return true;
        }
        // The child count is only asked if activation returned false. After a successful one the
        // library may have been relisted and the caret's handle may be stale.
        if (!ActivateItem(caret) && caret != nullptr && m_Store.ChildCount(caret) > 0)
        {
            if (QTreeWidgetItem *item = currentItem())
                item->setExpanded(!item->isExpanded());
        }
        return true;
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier)
            return false;
        if (!event.isAutoRepeat())
            PlayItem(caret, 61, -1);
        return true;
    case Qt::Key_Insert:
        // Insert alone adds a new item, Shift+Insert duplicates the selected one.
        InsertOrDuplicate((modifiers & Qt::ShiftModifier) == 0);
        return true;
    case Qt::Key_Delete:
        // Shift is let through because DeleteTreeItem reads it as permanent deletion for library
        // files.
        if (modifiers & ~Qt::ShiftModifier)
            return false;
        DeleteTreeItem(caret);
        return true;
    default:
        return false;
    }
}

bool CModTree::event(QEvent *event)
{
    // The tree's own keys and the keys bound in its context come here before the program-wide bindings.
    if (event->type() == QEvent::ShortcutOverride)
    {
        auto &key = *static_cast<QKeyEvent *>(event);
        // Shift is ignored here, so that Shift+Insert and Shift+Delete are claimed by the tree as
        // well.
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        const bool own = modifiers == Qt::NoModifier &&
                         (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Space || key.key() == Qt::Key_Insert ||
                          key.key() == Qt::Key_Delete || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
        const bool ctrlEnter = (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                               (key.modifiers() & Qt::ControlModifier);
        const InputHandler *input = InputHandler::Instance();
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing a shortcut. Nothing is run here; the work is done in keyPressEvent.
        if (own || ctrlEnter || (input && input->IsBoundKey(key, kCtxViewTree)))
        {
            event->accept();
            return true;
        }
    }
    return QTreeWidget::event(event);
}

// The order sets the priority: fixed keys first, then the user's bindings, then the block on
// letter search, and last the standard tree navigation.
void CModTree::keyPressEvent(QKeyEvent *event)
{
    if (HandleTreeKey(*event))
    {
        event->accept();
        return;
    }
    if (HandleBoundKey(*event))
    {
        event->accept();
        return;
    }
    // Letters start no incremental search over MIDI entries, library files and bank instruments: they play.
    const TreeItemKind kind = m_Core.DecodeItem(m_Store.Selected()).kind;
    const bool quiet = kind == TreeItemKind::MidiInstrument || kind == TreeItemKind::MidiDrum || IsLibraryFile(kind) ||
                       kind == TreeItemKind::SoundBankInstrument;
    // Only printable text is swallowed. Arrow keys and the like carry no text and still reach the
    // base class, so the caret can be moved.
    if (quiet && !event->text().isEmpty() && event->text().at(0).isPrint())
    {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// The bindings of the tree's key context, run as the tree's key commands.
bool CModTree::HandleBoundKey(QKeyEvent &event)
{
    InputHandler *input = InputHandler::Instance();
    if (input == nullptr)
        return false;
    // Adapts OnKeyCommand's result to the input handler: a nonzero value becomes 1, and 0 becomes
    // -1. The receiver lives on the stack and refers to this tree, so it's valid only during the
    // HandleEditorKey call.
    struct Receiver final : IKeyCommandReceiver
    {
        explicit Receiver(CModTree &tree) : m_Tree(tree) {}
        int OnKeyCommand(CommandID cmd, KeyCombo) override
        {
            return m_Tree.OnKeyCommand(static_cast<std::uint32_t>(cmd), 0) != 0 ? 1 : -1;
        }
        CModTree &m_Tree;
    } receiver(*this);
    return input->HandleEditorKey(event, kCtxViewTree, &receiver) != kcNull;
}

// Releases go through the same bindings as presses, which lets a command such as a note stop be
// tied to letting go of a key.
void CModTree::keyReleaseEvent(QKeyEvent *event)
{
    if (HandleBoundKey(*event))
    {
        event->accept();
        return;
    }
    QTreeWidget::keyReleaseEvent(event);
}

// Translates a key command into the note codes PlayOwnItem understands: a plain note, a note with
// bit 7 set for its release, or 254 to stop. Returns the command if it was played and 0 if not.
std::intptr_t CModTree::OnKeyCommand(std::uint32_t command, std::uintptr_t)
{
    CMainFrame *frame = MainFrameOf(this);
    const int octave = frame ? frame->GetBaseOctave() : 4;
    const TreeItem caret = m_Store.Selected();
    std::uint32_t note = 0;
    // With octave 4, the fourth key of the range gives 1 + 48 + 3 = 52 and its release 52 | 0x80 =
    // 180. Releases count in the module tree only; in the library tree they leave the note at 0
    // and end below.
    if (command >= kcTreeViewStartNotes && command < kcTreeViewStartNotes + 34)
        note = 1 + 12 * static_cast<std::uint32_t>(octave) + (command - kcTreeViewStartNotes);
    else if (command >= kcTreeViewStartNoteStops && command < kcTreeViewStartNoteStops + 34 && IsModuleTree())
        note = (1 + 12 * static_cast<std::uint32_t>(octave) + (command - kcTreeViewStartNoteStops)) | 0x80;
    else if (command == kcStopSamplePreview)
        note = 254;
    // Notes run from 1 to 120. With octave 9 the twelfth key still gives 120, while the thirteenth
    // gives 121 and is dropped. 254 needs its own exception, as its low seven bits are 126.
    if (note == 0 || ((note & 0x7F) > 120 && note != 254))
        return 0;
    return PlayItem(caret, static_cast<std::uint8_t>(note), -1) ? static_cast<std::intptr_t>(command) : 0;
}

bool CModTree::OnMidiMessage(std::uint32_t message)
{
    // The status sits in the lowest byte, followed by the two data bytes; the mask removes the
    // channel, so every channel plays.
    const std::uint32_t status = message & 0xF0;
    const std::uint32_t data1 = (message >> 8) & 0x7F;
    const std::uint32_t data2 = (message >> 16) & 0x7F;
    const TreeItem caret = m_Store.Selected();
    // By the MIDI standard a note-on with velocity 0 is a release. Any release stops the whole
    // preview, whichever key it came from.
    if (status == 0x80 || (status == 0x90 && data2 == 0))
    {
        PlayItem(caret, 254, -1);
        return true;
    }
    if (status == 0x90)
    {
        // MIDI counts notes from 0 and the tree from 1, so middle C, 60, becomes 61. Velocity is
        // scaled to 256: 127 gives 32575 / 127 = 256, and 64 gives 129.
        PlayItem(caret, static_cast<std::uint8_t>(data1 + 1), static_cast<std::int32_t>((data2 * 256 + 63) / 127));
        return true;
    }
    if (status == 0xB0 && data2 != 0)
    {
        if (InputHandler *input = InputHandler::Instance())
        {
            // The tree's own context is tried first, and the global one only if nothing there is
            // bound to the controller. Value 0 is skipped, so a pedal or button does not act again
            // when let go.
            if (input->HandleMidiController(kCtxViewTree, static_cast<std::uint8_t>(data1)) == kcNull)
                input->HandleMidiController(kCtxGlobal, static_cast<std::uint8_t>(data1));
        }
    }
    return false;
}

void CModTree::mousePressEvent(QMouseEvent *event)
{
    // The side buttons step through the library and never reach the base class, so they don't move
    // the selection.
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton)
    {
        if (event->button() == Qt::BackButton)
            BrowseLibraryBack();
        else
            BrowseLibraryForward();
        event->accept();
        return;
    }
    // The base class runs first, so the clicked item is already selected when the actions below
    // start.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    QTreeWidgetItem *clicked = itemAt(event->position().toPoint());
    if (clicked == nullptr)
        return;
    const TreeItem item = Handle(clicked);
    const TreeItemRef ref = m_Core.DecodeItem(item);
    switch (ref.kind)
    {
    case TreeItemKind::Sample:
    case TreeItemKind::Instrument:
        // The document window's panes take the clicked sample or instrument as their current one.
        if (CChildFrame *frame = CChildFrame::GetActiveFrame();
            frame != nullptr && m_Core.DecodedDocument() != nullptr &&
            frame->GetDocument().GetModDoc() == m_Core.DecodedDocument())
            SendPrivateMessage(frame, ViewMsg::InstrSelected, ref.kind == TreeItemKind::Instrument ? 1 : 0,
                               static_cast<MsgParam>(ref.value));
        break;
    case TreeItemKind::LibraryFolder:
    case TreeItemKind::LibrarySong:
        // With single expand on, one click opens the folder or song; otherwise it takes a double
        // click or Enter.
        if (m_Core.IsSingleExpand())
            ActivateItem(item);
        break;
    case TreeItemKind::SongRoot:
        ActivateItem(item);
        break;
    default:
        break;
    }
}

void CModTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidgetItem *clicked = itemAt(event->position().toPoint());
    // The item must still be the current one: the first click may have relisted the library and
    // put another row under the pointer, which the second click should not open. If nothing was
    // activated, the base class handles the double click.
    if (event->button() == Qt::LeftButton && clicked != nullptr && clicked == currentItem() &&
        ActivateItem(Handle(clicked)))
    {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}
