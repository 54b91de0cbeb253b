#pragma once

// The instrument library: where the user browses the disk for samples, instruments and songs from the tree bar.
// Both trees show it. The module tree navigates (drives, folders, songs) below its library root; the library
// tree lists the sample and instrument files of the same folder as its top-level items, or the instruments and
// samples of a song file that the user browses into.
//
// This class holds the state the two trees share (the folder, the browsed song, the history of going up) and
// builds each tree's listing as a plain list of entries; it knows no widget. The tree shows a listing, tells the
// browser where the user went, shows the error text of a failed step in a message box captioned "Instrument
// Library" and refreshes as the result says. A watcher given to the browser follows the listed folder.
//
// Paths are native: folders end with '/', and only '/' separates (a '\' is an ordinary character of a name).

#include "common/FilePath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppSettings;
class CSoundFile;
class WatchDir;

enum class LibraryView
{
    ModuleTree,  // the upper tree: navigation below its "Instrument Library" root
    LibraryTree, // the lower tree: the folder's sample and instrument files, or a browsed song's members
};

// Images of the trees' image list that library entries use, and the data words that go with them.
namespace LibraryImage
{
inline constexpr int OplSample = 1;
inline constexpr int Sample = 2;
inline constexpr int Instrument = 3;
inline constexpr int Folder = 5;
inline constexpr int Parent = 9;
inline constexpr int Song = 10;
// Drive icons follow the fixed images: the n-th drive of a listing has image FirstDrive + n.
inline constexpr int FirstDrive = 27;
} // namespace LibraryImage

struct LibraryEntry
{
    zik::ustring text;      // the name shown: file or folder name, a drive's root path, "%3d: name" of a song member
    zik::FilePath path;     // what it stands for; a song member's is its song file
    int image = 0;          // index in the trees' image list
    std::uint32_t data = 0; // the item's data word: 1 "..", 2 folder, 3 song, 4 file or song instrument, 5 song sample
    bool isFolder = false;  // "..", folders (links to folders too) and drives: browsing it enters a folder
    std::uint32_t member = 0; // a browsed song's instrument or sample number, else 0
};

struct LibraryListing
{
    zik::ustring rootText; // the library root's text
    int rootImage = LibraryImage::Folder;
    std::vector<LibraryEntry> entries; // in display order
    int selected = -1;                 // the entry to select and scroll into view, or -1
};

struct LibraryBrowseResult
{
    bool ok = true;
    zik::ustring error; // when not ok: "Unable to browse to "%1""
    // What to refresh: the module tree refreshes itself and then the library tree (the refresh command); a song
    // browsed into changes only the library tree's listing.
    bool refreshModuleTree = false;
    bool refreshLibraryTree = false;
};

struct LibraryBrowserConfig
{
    std::vector<std::string> moduleExtensions;   // what the song model loads, lower case, without the dot
    std::vector<zik::ustring> decoderExtensions; // extra sample files the system's media decoder reads
    std::function<bool()> showDirsInLibraryTree; // [Display] "ShowDirsInSampleBrowser", asked at each listing
    std::function<bool()> cacheCompleteFile;     // [Misc] "CacheCompleteFileBeforeLoading"
    // Roots of the drives the module tree lists, each ending with '/'.
    std::function<std::vector<zik::FilePath>()> drives;

    // The song model's and the media decoder's lists, the system's drives and the settings (none: defaults).
    static LibraryBrowserConfig FromSystem(const AppSettings *settings);
};

class LibraryBrowser
{
public:
    static constexpr const char16_t *ErrorCaption = u"Instrument Library";

    explicit LibraryBrowser(LibraryBrowserConfig config);
    ~LibraryBrowser();
    LibraryBrowser(const LibraryBrowser &) = delete;
    LibraryBrowser &operator=(const LibraryBrowser &) = delete;

    // The watcher that follows the module tree's listing; null for none. It must outlive its use here.
    void SetWatcher(WatchDir *watcher) { m_Watcher = watcher; }

    // The folder the trees start in: the first non-empty of the default folders of samples, instruments and
    // songs, else the process's current folder.
    static zik::FilePath DefaultFolder(const AppSettings &settings);
    // Sets the folder without browsing (the trees' set-up); a '/' is added when missing.
    void SetFolder(const zik::FilePath &folder);

    const zik::FilePath &Folder() const { return m_Folder; }
    // The browsed song's file name, empty while a folder is shown.
    const zik::ustring &SongName() const { return m_SongName; }
    // The browsed song (null when none): the library tree's members, for previews and drags.
    const CSoundFile *Song() const { return m_Song.get(); }
    // The folder last left by going up.
    const zik::ustring &ForwardName() const { return m_Forward; }

    bool ShowAllFiles(LibraryView view) const { return m_ShowAll[Index(view)]; }
    void SetShowAllFiles(LibraryView view, bool on) { m_ShowAll[Index(view)] = on; }

    // One tree's listing, as its refresh command builds it. `caretText` is the text of the tree's caret item when
    // it is one of the library's entries (else empty): it stays selected while the listing shows the same folder
    // or song. The module tree's listing also points the watcher at the folder.
    LibraryListing List(LibraryView view, const zik::ustring &caretText = {});

    // The image of a file in a tree's listing, or -1 when the file is not listed there.
    int ClassifyFile(const zik::ustring &name, LibraryView view) const;
    // The data word of an entry with this image.
    static std::uint32_t DataForImage(int image, bool songBrowsed);

    // Navigation by an entry's name: "..", a folder or song of the current folder, or a full path ending with
    // '/' (drives). The watcher stops until the module tree lists again.
    LibraryBrowseResult Browse(const zik::ustring &name, bool isSong);
    // An entry of a listing.
    LibraryBrowseResult Browse(const LibraryEntry &entry);
    // Any folder (entered) or module file (its folder listed, the song browsed); a missing path does nothing.
    LibraryBrowseResult BrowsePath(const zik::FilePath &path);
    // The mouse's back and forward buttons: up, and back into the folder last left by going up.
    LibraryBrowseResult Back() { return Browse(u"..", false); }
    LibraryBrowseResult Forward();

    // A module file that a sample or instrument pane could not load: it becomes the browsed song, its folder the
    // library folder. False (and nothing changed) when it is no module. Both trees refresh after success.
    bool LoadLibrarySong(const zik::FilePath &path);
    // Forgets the browsed song; the folder stays.
    void LeaveSong();

private:
    static int Index(LibraryView view) { return view == LibraryView::ModuleTree ? 0 : 1; }
    bool ShowsDirs(LibraryView view) const;
    std::vector<LibraryEntry> FolderEntries(LibraryView view) const;
    std::vector<LibraryEntry> SongEntries() const;
    std::unique_ptr<CSoundFile> LoadSong(const zik::FilePath &path) const;
    void Watch(const zik::FilePath &folder);
    static LibraryBrowseResult Failure(const zik::ustring &name);

    LibraryBrowserConfig m_Config;
    WatchDir *m_Watcher = nullptr;
    zik::FilePath m_Folder;
    zik::ustring m_SongName;
    zik::FilePath m_SongPath;
    std::unique_ptr<CSoundFile> m_Song;
    zik::ustring m_Forward;
    zik::ustring m_SelectAfter[2];
    // What the library tree's root showed at its last listing: while it still names the current folder or song,
    // a refresh keeps the caret where it was.
    zik::ustring m_LastLibraryRoot;
    bool m_ShowAll[2] = {false, false};
};
