/*
 * Joins a Qt tree widget to the core that keeps its items, for two trees that work as a pair. The
 * module tree passes the library folder and song name to its partner and refreshes it; the library
 * tree finds the module tree through ILibrarySongLoader::Current(). Both reach the same
 * LibraryBrowser, either the shared one in m_Sources or one kept by the module tree. Playing an
 * item decodes it and hands a file or a bank's instrument to the PlaybackController. Sound banks,
 * listings and playback come through callbacks in m_Sources, which are tested before use because
 * they may be unset.
 */
#include "zikdesk/tree/ModTree.h"

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/mainwnd/KeyboardHook.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/tree/LibraryBrowser.h"
#include "zikdesk/tree/ModTreeDrag.h"
#include "zikdesk/tree/ModTreeLabelDelegate.h"
#include "zikdesk/tree/ModTreeLabels.h"
#include "zikdesk/tree/WatchDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include <filesystem>

namespace
{

// Compares the text alone and does not ask the disk: two spellings that differ in more than case,
// such as a path through a link, count as different.
bool SamePathIgnoringCase(const zik::ustring &a, const zik::ustring &b)
{
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

// Entries 0 to 127 are the melodic instruments, 128 to 255 the drums, the same numbering as in
// MapMidiInstrument and PlayItem.
std::array<zik::FilePath, 256> MidiEntries()
{
    std::array<zik::FilePath, 256> entries;
    const MidiLibrary &library = GetMidiLibrary();
    for (std::size_t i = 0; i < entries.size(); i++)
        entries[i] = library[i];
    return entries;
}

} // namespace

// The partner has to exist first, so of a pair the tree without one is built first. Whether a
// partner was given also tells m_Core which of the two trees it serves.
CModTree::CModTree(CModTree *partner, QWidget *parent)
    : QTreeWidget(parent), m_Partner(partner), m_Store(*this), m_Core(m_Store, partner != nullptr)
{
    setObjectName(QStringLiteral("%1").arg(partner ? 2081 : 2082));
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setMinimumSize(0, 0);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(true);
    QObject::connect(this, &QTreeWidget::itemExpanded, this,
                     [this](QTreeWidgetItem *item) { m_Core.OnItemExpanded(Handle(item), true); });
    QObject::connect(this, &QTreeWidget::itemCollapsed, this,
                     [this](QTreeWidgetItem *item) { m_Core.OnItemExpanded(Handle(item), false); });
    // Makes this tree the one that ILibrarySongLoader::Current() returns, which is how the library
    // tree reaches it.
    if (IsModuleTree())
        ILibrarySongLoader::Install(this);
    setProperty(KeyboardHook::ClaimsBoundKeys, true);
    InstallDragAndLabels();
}

void CModTree::InstallDragAndLabels()
{
    const auto libraryFolder = [this] { return m_LibraryFolder; };
    const auto browse = [this](const zik::FilePath &path) { BrowseLibraryPath(path); };
    ModTreeDragCore::Hooks drag;
    // Offers a song only from the library tree and only while a song is browsed; otherwise the
    // drag code gets null.
    drag.browsedSong = [this]() -> const CSoundFile *
    { return !IsModuleTree() && !m_SongName.empty() ? BrowsedSong() : nullptr; };
    drag.libraryFolder = libraryFolder;
    drag.midiLibraryChanged = [this] { RefreshMidiLibrary(); };
    drag.otherMidiLibraryChanged = []
    {
        // Looked up at the time of the call, since the module tree may be gone by then; the cast
        // gives null if none is installed.
        if (auto *moduleTree = dynamic_cast<CModTree *>(ILibrarySongLoader::Current()))
            moduleTree->RefreshMidiLibrary();
    };
    drag.addSoundBank = [this](const zik::FilePath &path)
    { return m_Sources.addSoundBank && m_Sources.addSoundBank(path); };
    drag.soundBanksChanged = [this] { RefreshSoundBanks(); };
    drag.openDocument = [this](const zik::FilePath &path)
    { return m_Sources.openDocument && m_Sources.openDocument(path); };
    drag.browseLibrary = browse;
    m_Drag = std::make_unique<ModTreeDrag>(*this, m_Core, std::move(drag));

    // Created before the delegate below, which is handed a reference to the object.
    m_Labels = std::make_unique<ModTreeLabels>(m_Core,
                                               ModTreeLabels::Hooks{libraryFolder, browse, [] { QApplication::beep(); }});
    setItemDelegate(new ModTreeLabelDelegate(
        *m_Labels, [this](const QModelIndex &index) { return itemFromIndex(index); }, this));
    // Editing starts with the platform's edit key or a click on an item already selected; a double
    // click is left free.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

bool CModTree::EditLabel(TreeItem item)
{
    QTreeWidgetItem *widgetItem = ModTreeWidgetStore::ItemOf(item);
    if (widgetItem == nullptr)
        return false;
    setCurrentItem(widgetItem);
    // AllEditTriggers makes Qt open the editor whatever triggers are set on the view. An item that
    // is not editable still gives false.
    return edit(indexFromItem(widgetItem), QAbstractItemView::AllEditTriggers, nullptr);
}

// Without the shared browser (a tree made on its own) the listing follows the path directly.
bool CModTree::BrowseLibraryPathDirectly(const zik::FilePath &path)
{
    // The module tree owns the listing of both trees.
    CModTree *owner = IsModuleTree() ? this : dynamic_cast<CModTree *>(ILibrarySongLoader::Current());
    if (owner == nullptr || path.empty())
        return false;
    // A file is first tried as a song. If it does not load, the code below shows the folder it
    // lies in.
    if (!path.IsDirectory() && path.IsFile() && owner->LoadLibrarySong(path))
        return true;
    // The song must be left first: SetLibraryFolder passes m_SongName on to the partner, and the
    // library tree would go on listing the song's members while that name is set.
    owner->LeaveBrowsedSong();
    owner->SetLibraryFolder(path.IsDirectory() ? path : path.FolderPart());
    owner->RefreshInstrumentLibrary();
    return true;
}

CModTree::~CModTree()
{
    // The watcher's thread posts to this tree: it ends before anything of the tree goes.
    if (IsModuleTree() && m_Sources.watcher)
        m_Sources.watcher->Stop();
    // The delegate is a child of this widget and is deleted by QObject's destructor, after
    // m_Labels, which it refers to, has gone. Detaching it keeps the view from calling it in
    // between.
    setItemDelegate(nullptr);
    // Removes the entry only if it is this tree's own, so that a tree installed later stays
    // installed.
    if (ILibrarySongLoader::Current() == this)
        ILibrarySongLoader::Install(nullptr);
}

void CModTree::InitializeTree(std::uint32_t patternSetup, const zik::FilePath &libraryFolder)
{
    const bool moduleTree = IsModuleTree();
    setRootIsDecorated(moduleTree);
    setItemsExpandable(true);
    m_Core.Initialize(patternSetup);
    if (moduleTree)
    {
        // The folder comes before the library refresh that lists it. That refresh fills the
        // partner too, so the library tree does not do any of this itself.
        SetLibraryFolder(libraryFolder);
        RefreshMidiLibrary();
        RefreshSoundBanks();
        RefreshInstrumentLibrary();
    }
}

void CModTree::OnOptionsChanged(std::uint32_t patternSetup)
{
    m_Core.SetPatternSetup(patternSetup);
}

// Looks for a browser without creating one: the shared one first, then the module tree's own. Null
// means that nothing has been browsed yet.
LibraryBrowser *CModTree::BrowserOfBar() const
{
    if (m_Sources.browser)
        return m_Sources.browser.get();
    const CModTree *owner = IsModuleTree() ? this : dynamic_cast<const CModTree *>(ILibrarySongLoader::Current());
    return owner != nullptr ? owner->m_OwnBrowser.get() : nullptr;
}

LibraryBrowser &CModTree::Library()
{
    if (LibraryBrowser *browser = BrowserOfBar())
        return *browser;
    CModTree *owner = IsModuleTree() ? this : dynamic_cast<CModTree *>(ILibrarySongLoader::Current());
    if (owner == nullptr)
        owner = this;
    // Stored in the module tree, where BrowserOfBar looks for it from either tree. The empty
    // configuration has no extensions, drives or settings, which is enough to load and hold a
    // song.
    owner->m_OwnBrowser = std::make_shared<LibraryBrowser>(LibraryBrowserConfig{});
    return *owner->m_OwnBrowser;
}

// The browser owns the song, so the pointer is good only until the next song is loaded or this one
// is left.
const CSoundFile *CModTree::BrowsedSong() const
{
    const LibraryBrowser *browser = BrowserOfBar();
    return browser != nullptr ? browser->Song() : nullptr;
}

void CModTree::SetLibraryFolder(const zik::FilePath &folder)
{
    m_LibraryFolder = folder;
    if (!m_LibraryFolder.empty())
        m_LibraryFolder.AddTrailingSeparator();
    // The song name travels with the folder, so a caller that changes both has to set m_SongName
    // before it calls this.
    if (m_Partner != nullptr)
    {
        m_Partner->m_LibraryFolder = m_LibraryFolder;
        m_Partner->m_SongName = m_SongName;
    }
}

void CModTree::RefreshInstrumentLibrary()
{
    const CSoundFile *song = BrowsedSong();
    const TreeItem selected = m_Store.Selected();
    const ModTreeCore::LibraryEntry *current = m_Core.LibraryEntryOf(selected);
    // Copied by value, because `current` points to an entry of the listing that SetLibraryEntries
    // replaces.
    const zik::ustring reselect = current ? current->name : zik::ustring();
    // Applies to the library tree alone; the module tree lists the folder even while a song is
    // browsed.
    if (!IsModuleTree() && !m_SongName.empty() && song != nullptr)
    {
        m_Core.SetLibraryRootText(m_SongName, true);
        m_Core.SetLibraryEntries(ModTreeCore::SongMemberEntries(*song), true, reselect);
        return;
    }
    // A folder deleted while it is listed says so, rather than looking empty.
    std::error_code error;
    const bool gone = !m_LibraryFolder.empty() && !std::filesystem::is_directory(m_LibraryFolder.ToStdPath(), error);
    const zik::ustring folder = m_LibraryFolder.ToWide() + (gone ? u" - folder not found" : u"");
    m_Core.SetLibraryRootText(IsModuleTree() ? u"Instrument Library (" + folder + u")" : folder, false);
    std::vector<ModTreeCore::LibraryEntry> entries;
    if (m_Sources.libraryListing && !m_LibraryFolder.empty())
        entries = m_Sources.libraryListing(m_LibraryFolder);
    m_Core.SetLibraryEntries(entries, false, reselect);
    // Brings the partner to the same folder and song name before it lists. The partner runs this
    // same method, and having no partner of its own, it stops there.
    if (m_Partner != nullptr)
    {
        SetLibraryFolder(m_LibraryFolder);
        m_Partner->RefreshInstrumentLibrary();
    }
}

bool CModTree::LoadLibrarySong(const zik::FilePath &path)
{
    if (!IsModuleTree())
        return false;
    // Only the members are browsed: the browser keeps no message and no patterns.
    if (!Library().LoadLibrarySong(path))
        return false;
    // Before SetLibraryFolder, which copies the name to the partner; the other way round the
    // library tree would still list the folder.
    m_SongName = path.NamePart().ToWide();
    SetLibraryFolder(path.FolderPart());
    RefreshInstrumentLibrary();
    return true;
}

void CModTree::RefreshMidiLibrary()
{
    if (IsModuleTree())
        m_Core.RefreshMidiLibrary(MidiEntries());
}

void CModTree::RefreshSoundBanks()
{
    if (IsModuleTree() && m_Sources.soundBanks)
        m_Core.RefreshSoundBanks(m_Sources.soundBanks());
}

bool CModTree::MapMidiInstrument(std::uint32_t entry)
{
    FileDialogBuilder dialog;
    dialog.Load().ExtensionFilter(
        u"All Instruments and Banks|*.xi;*.pat;*.iti;*.sfz;*.wav;*.w64;*.caf;*.aif;*.aiff;*.sf2;*.sbk;*.dls;*.mss;"
        u"*.flac;*.opus;*.ogg;*.oga;*.mp1;*.mp2;*.mp3|"
        u"FastTracker II Instruments (*.xi)|*.xi|GF1 Patches (*.pat)|*.pat|Wave Files (*.wav)|*.wav|"
        u"Wave64 Files (*.w64)|*.w64|CAF Files (*.caf)|*.caf|FLAC Files (*.flac,*.oga)|*.flac;*.oga|"
        u"Opus Files (*.opus,*.oga)|*.opus;*.oga|Ogg Vorbis Files (*.ogg,*.oga)|*.ogg;*.oga|"
        u"MPEG Files (*.mp1,*.mp2,*.mp3)|*.mp1;*.mp2;*.mp3|"
        u"Impulse Tracker Instruments (*.iti)|*.iti;*.its|SFZ Instruments (*.sfz)|*.sfz|"
        u"SoundFont 2.0 Banks (*.sf2)|*.sf2;*.sbk|DLS Sound Banks (*.dls;*.mss)|*.dls;*.mss|All Files (*.*)|*.*||");
    if (!dialog.Show(this) || dialog.GetFirstFile().empty())
        return false;
    // Bit 0x80 marks a drum, and the low seven bits give its key: 0xA3 becomes 128 + 35 = 163,
    // while 0x23 is instrument 35. Higher bits are dropped, so the index stays below 256.
    const std::size_t index = (entry & 0x80) ? 128 + (entry & 0x7F) : (entry & 0x7F);
    GetMidiLibrary()[index] = zik::FilePath(dialog.GetFirstFile());
    RefreshMidiLibrary();
    return true;
}

bool CModTree::PlayItem(TreeItem item, std::uint8_t note, std::int32_t volume)
{
    const TreeItemRef ref = m_Core.DecodeItem(item);
    // A filled optional means that the item was dealt with there, and its value says whether it
    // sounded. An empty one leaves the item to the MIDI library and sound bank code below.
    if (const std::optional<bool> played = PlayOwnItem(ref, item, note, volume))
        return *played;
    PlaybackController *playback = m_Sources.playback ? m_Sources.playback() : nullptr;
    if (playback == nullptr)
        return false;
    if (ref.kind == TreeItemKind::MidiInstrument || ref.kind == TreeItemKind::MidiDrum)
    {
        const bool drum = ref.kind == TreeItemKind::MidiDrum;
        const std::size_t index = drum ? 128 + (ref.value & 0x7F) : (ref.value & 0x7F);
        const zik::FilePath path = GetMidiLibrary()[index];
        if (path.empty())
            return false;
        const SoundBank *bank = nullptr;
        // The last bank opened is kept, so that further notes from the same bank do not read its
        // file again.
        if (m_CachedBank && SamePathIgnoringCase(path.ToWide(), m_CachedBankPath))
        {
            bank = m_CachedBank.get();
        }
        else if (SoundBank::IsSoundBankFile(path.ToWide()))
        {
            // Opened into a local, so a file that fails to open leaves the cached bank as it was.
            // `bank` then stays null and the path is previewed as a plain file.
            auto opened = std::make_unique<SoundBank>();
            if (opened->OpenFile(path.ToWide()))
            {
                m_CachedBank = std::move(opened);
                m_CachedBankPath = path.ToWide();
                bank = m_CachedBank.get();
            }
        }
        if (bank == nullptr)
            return playback->PreviewFile(path, note, volume);

        // Laid out as PlaySoundBankInstrument reads it: the instrument in the low 15 bits, the
        // region from bit 16 on if bit 31 is set, and bit 30 to have the region found from the
        // note.
        std::uint32_t word = 0;
        if (drum)
        {
            const std::uint32_t key = ref.value & 0x7F;
            bool found = false;
            for (std::uint32_t i = 0; i < bank->instruments.size() && !found; i++)
            {
                const BankInstrument &kit = bank->instruments[i];
                if (!kit.IsDrumKit())
                    continue;
                for (std::uint32_t r = 0; r < kit.regions.size() && r < kit.regionCount; r++)
                {
                    // Key 0 takes the first region of the first drum kit that has one. Other keys
                    // need a region that covers them, and the search goes on through the later
                    // kits.
                    if (key == 0 || CoversKey(kit.regions[r], key))
                    {
                        // Kit 2 with region 5 gives 0x80050002.
                        word = i | ((r | 0x8000u) << 16);
                        found = true;
                        break;
                    }
                }
            }
            // No drum kit covers the key, so instrument 0 is used, with its first region that
            // covers the key or else region 0. An empty bank leaves the word at 0, and
            // PlaySoundBankInstrument turns that down because it has no instrument 0.
            if (!found && !bank->instruments.empty())
            {
                const BankInstrument &first = bank->instruments[0];
                std::uint32_t region = 0;
                for (std::uint32_t r = 0; r < first.regions.size() && r < first.regionCount; r++)
                {
                    if (CoversKey(first.regions[r], key))
                    {
                        region = r;
                        break;
                    }
                }
                word = (region | 0x8000u) << 16;
            }
        }
        else
        {
            // The region is left to the note. The first melodic instrument with the wanted program
            // fills the low bits, so index 4 gives 0x40000004; without a match they stay 0 and the
            // bank's first instrument plays.
            word = 0x40000000;
            for (std::uint32_t i = 0; i < bank->instruments.size(); i++)
            {
                const BankInstrument &instrument = bank->instruments[i];
                if (!instrument.IsDrumKit() && (instrument.program & 0x7F) == ref.value)
                {
                    word |= i;
                    break;
                }
            }
        }
        return PlaySoundBankInstrument(*bank, word, note);
    }
    if (ref.kind == TreeItemKind::SoundBankInstrument && m_Sources.soundBanks)
    {
        const std::uint32_t index = ModTreeCore::BankIndexOf(ref);
        const std::vector<ModTreeCore::BankSlot> banks = m_Sources.soundBanks();
        if (index >= banks.size() || banks[index].bank == nullptr)
            return false;
        // Clears bits 24 to 29 and keeps what PlaySoundBankInstrument reads: the flags in bits 30
        // and 31, the region and the instrument number.
        return PlaySoundBankInstrument(*banks[index].bank, ref.value & ~0x3F000000u, note);
    }
    return false;
}

bool CModTree::PlaySoundBankInstrument(const SoundBank &bank, std::uint32_t itemWord, std::uint8_t note)
{
    PlaybackController *playback = m_Sources.playback ? m_Sources.playback() : nullptr;
    const std::uint32_t instrument = itemWord & 0x7FFF;
    if (playback == nullptr || instrument >= bank.instruments.size())
        return false;
    std::uint32_t region = 0;
    // Bit 30 wins if both flags are set, and with neither the region stays 0. The word 0x80050002
    // means region 5 of instrument 2.
    if ((itemWord & 0x80000000) && !(itemWord & 0x40000000))
    {
        region = (itemWord >> 16) & 0x7F;
    }
    else if (itemWord & 0x40000000)
    {
        const BankInstrument &ins = bank.instruments[instrument];
        for (std::uint32_t r = 0; r < ins.regions.size() && r < ins.regionCount; r++)
        {
            // Notes count from 1 and region keys from 0, so note 61 is looked up as key 60. Note 0
            // has no key; it keeps region 0, as does a note that no region covers.
            if (note >= 1 && CoversKey(ins.regions[r], note - 1u))
            {
                region = r;
                break;
            }
        }
    }
    // The bank's wave is read from its file into a song of our own, not into the one the audio thread plays,
    // so no file is read while the audio mutex is held; the preview road then takes the instrument over.
    bool copied = false;
    auto staging = std::make_unique<CSoundFile>(); // too large for the stack
    {
        // The inner block ends the wait cursor before the preview starts, so it is shown only
        // while the wave is being read.
        WaitCursor wait;
        staging->InitializeForType(MOD_TYPE_IT);
        staging->m_NumInstruments = 1;
        copied = bank.CopyInstrumentToSong(*staging, 1, instrument, region);
    }
    if (copied && playback->PreviewSongItem(*staging, 1, 0, note, -1))
        return true;
    // Reached if the copy failed or the preview was refused: playback is then paused, detached
    // from its song and stopped, not left running with what sounded before.
    playback->PauseMod();
    playback->UnsetPlaybackSoundFile();
    playback->StopMod();
    return false;
}

void CModTree::ExportMidiLibrary()
{
    FileDialogBuilder dialog;
    dialog.Save()
        .DefaultExtension(u"ini")
        .DefaultFilename(u"zikdesk.ini")
        .ExtensionFilter(u"Text and INI files (*.txt,*.ini)|*.txt;*.ini|All Files (*.*)|*.*||");
    if (!dialog.Show(this) || dialog.GetFirstFile().empty() || !m_Sources.exportMidiLibrary)
        return;
    // A cancelled dialog ends silently above; a failed write is reported with the path the user
    // chose.
    if (!m_Sources.exportMidiLibrary(zik::FilePath(dialog.GetFirstFile())))
        MessageReport::Error(u"Unable to write the MIDI library to \"" + dialog.GetFirstFile() + u"\".", this);
}

// Clears the names in this tree and its partner but redraws neither, so the caller has to refresh.
// It should be called on the module tree, since the library tree has no partner through which to
// clear the other name.
void CModTree::LeaveBrowsedSong()
{
    if (LibraryBrowser *browser = BrowserOfBar())
        browser->LeaveSong();
    m_SongName.clear();
    if (m_Partner != nullptr)
        m_Partner->m_SongName.clear();
}

bool CModTree::focusNextPrevChild(bool next)
{
    // Tab moves between the two trees of the bar.
    CModTree *other = m_Partner;
    // The tree without a partner looks for the other one among its parent's direct children. With
    // two trees both directions lead to the same place, so `next` matters only in the fallback
    // below.
    if (other == nullptr && parentWidget() != nullptr)
    {
        for (CModTree *tree : parentWidget()->findChildren<CModTree *>(Qt::FindDirectChildrenOnly))
        {
            if (tree != this)
                other = tree;
        }
    }
    if (other != nullptr)
    {
        other->setFocus(Qt::TabFocusReason);
        // True tells Qt that the key was handled, so the focus stays within the bar instead of
        // moving on to the next widget.
        return true;
    }
    return QTreeWidget::focusNextPrevChild(next);
}
