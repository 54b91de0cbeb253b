/*
 * Turns the shared folder and browsed song into sorted entry lists, and changes that state when
 * the user goes somewhere. Browsing sets the folder, the song, the forward name and, in
 * m_SelectAfter, the text to select; List later reads these and uses up the selection left for its
 * view. A step loads or checks its target before it replaces the state, so a failed one keeps the
 * old folder and song, except in BrowsePath, which has moved to the file's folder by then. A
 * successful step gives the watcher an empty path until the module tree is listed again.
 */
#include "zikdesk/tree/LibraryBrowser.h"

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadFlags.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/tree/WatchDir.h"

#include <QStorageInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// Files this small hold no sample, instrument or song worth listing.
constexpr std::uintmax_t kMinimumFileSize = 16;

// Lower case and without the dot, because ClassifyFile compares the lowered extension exactly.
// This list is asked before the samples and the modules, so an extension found here is not looked
// up in those.
constexpr std::array<std::u16string_view, 8> kInstrumentExtensions = {u"xi",  u"iti", u"sfz", u"sf2",
                                                                      u"sbk", u"dls", u"mss", u"pat"};
constexpr std::array<std::u16string_view, 26> kSampleExtensions = {
    u"wav", u"flac", u"ogg", u"opus", u"mp1", u"mp2",  u"mp3",  u"smp",   u"raw", u"s3i", u"its", u"aif", u"aiff",
    u"au",  u"snd",  u"svx", u"voc",  u"8sv", u"8svx", u"16sv", u"16svx", u"w64", u"caf", u"sb0", u"sb2", u"sbi"};
// Documents, archives and programs stay out even when the user asks for all files.
constexpr std::array<std::u16string_view, 13> kNeverListed = {u"txt", u"diz", u"nfo", u"doc", u"ini", u"pdf", u"zip",
                                                              u"rar", u"lha", u"exe", u"dll", u"lnk", u"url"};

template <typename List>
bool Contains(const List &list, std::u16string_view text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Compares the narrow extension with UTF-16 text unit by unit, which needs no conversion for
// ASCII. The four-iterator std::equal also compares the lengths, so "mo" does not match "mod".
bool ContainsModule(const std::vector<std::string> &list, std::u16string_view text)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string &ext)
                       { return std::equal(ext.begin(), ext.end(), text.begin(), text.end()); });
}

// Touches A to Z alone, so the result does not depend on the locale; an accented capital stays as
// it is.
zik::ustring LowerAscii(zik::ustring text)
{
    for (char16_t &c : text)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

zik::ustring NameOf(const fs::path &path)
{
    return zik::FilePath::FromStdPath(path.filename()).ToWide();
}

bool IsHidden(const zik::ustring &name)
{
    return !name.empty() && name.front() == u'.';
}

// A folder that can be listed: one that exists but cannot be read is no place to go.
bool IsReadableFolder(const fs::path &folder)
{
    // Opening the folder is the test itself: is_directory would also accept a folder without read
    // permission. No option to skip denied folders is given here, so a denied one reports an error
    // instead of looking empty.
    std::error_code error;
    fs::directory_iterator it(folder, error);
    return !error;
}

// The only entry of a folder that holds nothing but one visible sub-folder, else empty.
zik::ustring SoleSubFolder(const fs::path &folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    if (error || it == end)
        return {};
    // Copied before the increment, because *it refers to the iterator's current entry and changes
    // with it.
    const fs::directory_entry only = *it;
    // The error is tested first: a failed increment also makes the iterator equal to end and would
    // otherwise pass for a folder with one entry. Hidden entries count here, so a folder with
    // ".cache" and "Kit" has two entries and gives an empty name.
    if (it.increment(error); error || it != end)
        return {};
    const zik::ustring name = NameOf(only.path());
    return !IsHidden(name) && only.is_directory(error) && !error ? name : zik::ustring();
}

// Pads the number to three places, so that 7 becomes "  7: name" and 12 becomes " 12: name". List
// sorts by text, and a space sorts before the digits, so numbers up to 999 come out in numeric
// order.
zik::ustring MemberText(std::size_t number, const zik::ustring &name)
{
    std::string digits = std::to_string(number);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), ' ');
    return zik::ToWide(zik::Charset::ASCII, digits) + u": " + name;
}

// Stops at the first NUL or at the end of the field, whichever comes first, so a name that fills
// its field without a terminator is not read beyond it.
std::string FixedText(const char *field, std::size_t size)
{
    return std::string(field, std::find(field, field + size, '\0'));
}

// "/" and the mounted volumes that are ready, each a folder.
std::vector<zik::FilePath> SystemDrives()
{
    std::vector<zik::FilePath> drives{zik::FilePath(u"/")};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
    {
        if (!volume.isValid() || !volume.isReady())
            continue;
        zik::FilePath root(volume.rootPath().toStdU16String());
        std::error_code error;
        if (root.empty() || root.ToWide() == u"/" || !fs::is_directory(root.ToStdPath(), error))
            continue;
        // Added before the comparison, since the stored roots end with '/', and needed later too:
        // Browse recognises a full path by its last '/'. A mount point reported twice is kept
        // once.
        root.AddTrailingSeparator();
        if (std::find(drives.begin(), drives.end(), root) == drives.end())
            drives.push_back(root);
    }
    return drives;
}

// An empty path stays empty; adding a '/' to it would turn "no folder" into the root of the file
// system.
zik::FilePath WithSeparator(zik::FilePath folder)
{
    if (!folder.empty() && folder.ToWide().back() != u'/')
        folder = zik::FilePath(folder.ToWide() + u'/');
    return folder;
}

} // namespace

LibraryBrowserConfig LibraryBrowserConfig::FromSystem(const AppSettings *settings)
{
    LibraryBrowserConfig config;
    config.moduleExtensions = CSoundFile::ListModuleExtensions(false);
    for (const zik::FileTypeInfo &type : CSoundFile::ListMediaFoundationTypes())
    {
        // Lowered here because ClassifyFile lowers the file's extension and then looks for an
        // exact match.
        for (const zik::ustring &ext : type.m_Extensions)
            config.decoderExtensions.push_back(LowerAscii(ext));
    }
    // The lambdas keep the pointer and read the setting at each call, so a changed option counts
    // from the next listing on. The settings must therefore outlive the configuration; a null
    // pointer answers false.
    config.showDirsInLibraryTree = [settings] { return settings && settings->m_ShowDirsInSampleBrowser.Get(); };
    config.cacheCompleteFile = [settings] { return settings && settings->m_CacheCompleteFileBeforeLoading.Get(); };
    config.drives = &SystemDrives;
    return config;
}

LibraryBrowser::LibraryBrowser(LibraryBrowserConfig config) : m_Config(std::move(config)) {}

// Defined here, where CSoundFile is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete the song.
LibraryBrowser::~LibraryBrowser() = default;

zik::FilePath LibraryBrowser::DefaultFolder(const AppSettings &settings)
{
    for (const zik::FilePath *folder :
         {&settings.m_SamplesFolder.GetDefault(), &settings.m_InstrumentsFolder.GetDefault(),
          &settings.m_SongsFolder.GetDefault()})
    {
        if (!folder->empty())
            return WithSeparator(*folder);
    }
    // On failure current_path returns an empty path, which WithSeparator leaves empty.
    std::error_code error;
    return WithSeparator(zik::FilePath::FromStdPath(fs::current_path(error)));
}

// Changes the folder alone: a browsed song, the forward name and the watcher stay as they are, and
// nothing checks that the folder exists.
void LibraryBrowser::SetFolder(const zik::FilePath &folder)
{
    m_Folder = WithSeparator(folder);
}

bool LibraryBrowser::ShowsDirs(LibraryView view) const
{
    return view == LibraryView::ModuleTree || (m_Config.showDirsInLibraryTree && m_Config.showDirsInLibraryTree());
}

int LibraryBrowser::ClassifyFile(const zik::ustring &name, LibraryView view) const
{
    const bool libraryTree = view == LibraryView::LibraryTree;
    const bool showDirs = ShowsDirs(view);
    // The last dot counts: "a.b.XM" gives "xm". Without a dot, or with the dot at the end, the
    // extension is empty.
    const std::size_t dot = name.rfind(u'.');
    const zik::ustring ext = dot == zik::ustring::npos ? zik::ustring() : LowerAscii(name.substr(dot + 1));

    // The first list that knows the extension decides, even if its answer is -1. In the module
    // tree "kick.wav" stops at the sample list with -1 and is not tried as a song.
    const auto listed = [&]() -> int
    {
        if (Contains(kInstrumentExtensions, ext))
            return libraryTree ? LibraryImage::Instrument : -1;
        if (Contains(kSampleExtensions, ext))
            return libraryTree ? LibraryImage::Sample : -1;
        if (!ext.empty() && ContainsModule(m_Config.moduleExtensions, ext))
            return showDirs ? LibraryImage::Song : -1;
        if (!ext.empty() && Contains(m_Config.decoderExtensions, ext))
            return libraryTree ? LibraryImage::Sample : -1;
        // Amiga songs carry their format in front: "mod.title". The prefix is compared as it stands.
        if (const std::size_t first = name.find(u'.');
            showDirs && first != zik::ustring::npos && ContainsModule(m_Config.moduleExtensions, name.substr(0, first)))
            return LibraryImage::Song;
        return -1;
    };
    if (const int image = listed(); image >= 0)
        return image;
    // Reached by files of a known kind that this view leaves out as well as by unknown ones. With
    // all files shown, "kick.wav" thus appears in the module tree as a sample, and "README", which
    // has no extension, is listed while "readme.txt" is not.
    if (m_ShowAll[Index(view)] && !Contains(kNeverListed, ext))
        return LibraryImage::Sample;
    return -1;
}

// The result is also the first sort key in List, so changing a number moves entries. In a browsed
// song the samples get 5 and the instruments 4, which puts the instruments first. Drive images
// have no case of their own and take the default 4.
std::uint32_t LibraryBrowser::DataForImage(int image, bool songBrowsed)
{
    switch (image)
    {
    case LibraryImage::Parent:
        return 1;
    case LibraryImage::Folder:
        return 2;
    case LibraryImage::Song:
        return 3;
    case LibraryImage::OplSample:
    case LibraryImage::Sample:
        return songBrowsed ? 5 : 4;
    default:
        return 4;
    }
}

std::vector<LibraryEntry> LibraryBrowser::FolderEntries(LibraryView view) const
{
    std::vector<LibraryEntry> entries;
    const bool showDirs = ShowsDirs(view);
    const auto add = [&](zik::ustring text, zik::FilePath path, int image, bool isFolder) {
        entries.push_back({std::move(text), std::move(path), image, DataForImage(image, false), isFolder, 0});
    };

    if (view == LibraryView::ModuleTree && m_Config.drives)
    {
        // Numbered in the order the drives are reported, before List sorts, so a drive keeps its
        // image wherever it ends up.
        int image = LibraryImage::FirstDrive;
        for (const zik::FilePath &drive : m_Config.drives())
            add(drive.ToWide(), drive, image++, true);
    }

    // The folder ends with '/', so the search for a parent starts at size - 2 to pass over that
    // one. In "/a/b/" it starts at index 3 and finds the '/' at 2; "/" is too short and gets no
    // "..".
    const zik::ustring &folder = m_Folder.ToWide();
    // A root has no parent to go up to.
    if (showDirs && folder.size() > 1 && folder.rfind(u'/', folder.size() - 2) != zik::ustring::npos)
        add(u"..", zik::FilePath(), LibraryImage::Parent, true);

    std::error_code error;
    // A folder that denies reading yields an empty range without an error, and a failed increment
    // ends the loop. Either way the entries gathered so far are returned.
    fs::directory_iterator it(m_Folder.ToStdPath(), fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error))
    {
        const fs::directory_entry &item = *it;
        const zik::ustring name = NameOf(item.path());
        if (IsHidden(name))
            continue;
        // Links are followed: a link to a folder is a folder, one to a file lists what the file is. Files that
        // vanish meanwhile, broken links and special files (pipes, devices) are left out.
        std::error_code statError;
        const fs::file_status status = fs::status(item.path(), statError);
        if (statError)
            continue;
        const zik::FilePath path = zik::FilePath::FromStdPath(item.path());
        if (fs::is_directory(status))
        {
            if (showDirs)
                add(name, path, LibraryImage::Folder, true);
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        const std::uintmax_t size = fs::file_size(item.path(), statError);
        if (statError || size < kMinimumFileSize)
            continue;
        // The link's own name is tried first and the target's only if that fails. A link "kick" to
        // "/x/kick.wav" has no extension and gives -1; its target then makes it a sample, listed
        // as "kick".
        int image = ClassifyFile(name, view);
        if (image < 0 && item.is_symlink(statError))
        {
            // A link named otherwise than its target lists under its own name with the target's kind.
            const fs::path target = fs::canonical(item.path(), statError);
            if (!statError)
                image = ClassifyFile(NameOf(target), view);
        }
        if (image >= 0)
            add(name, path, image, false);
    }
    return entries;
}

// Needs a browsed song; List checks m_Song before it calls this.
std::vector<LibraryEntry> LibraryBrowser::SongEntries() const
{
    std::vector<LibraryEntry> entries;
    const CSoundFile &song = *m_Song;
    // Numbers start at 1. The second bound keeps the index inside the song's table whatever count
    // the song reports, and empty slots are skipped.
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        if (const Instrument *instrument = song.m_Instruments[i])
        {
            const zik::ustring name =
                zik::ToWide(zik::Charset::Locale, FixedText(instrument->m_Name, sizeof(instrument->m_Name)));
            entries.push_back({MemberText(i, name), m_SongPath, LibraryImage::Instrument, 4, false, i});
        }
    }
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples() && s < kMaxSamples; s++)
    {
        const Sample &sample = song.m_Samples[s];
        // An OPL sample is listed even without sample data; other samples without data are left
        // out.
        if (!sample.HasData() && !sample.IsOPL())
            continue;
        const int image = sample.IsOPL() ? LibraryImage::OplSample : LibraryImage::Sample;
        entries.push_back({MemberText(s, zik::ToWide(zik::Charset::Locale, song.GetSampleName(s))), m_SongPath, image,
                           DataForImage(image, true), false, s});
    }
    return entries;
}

LibraryListing LibraryBrowser::List(LibraryView view, const zik::ustring &caretText)
{
    const int index = Index(view);
    // The caret's text counts only if the library tree last showed the present folder or song,
    // since a same-named entry elsewhere is a different one. A selection left by Browse takes
    // precedence where folders are shown, and is cleared in both cases, so that it works for one
    // listing.
    zik::ustring select;
    if (m_LastLibraryRoot == (m_SongName.empty() ? m_Folder.ToWide() : m_SongName))
        select = caretText;
    if (!m_SelectAfter[index].empty() && ShowsDirs(view))
        select = m_SelectAfter[index];
    m_SelectAfter[index].clear();

    LibraryListing listing;
    if (view == LibraryView::LibraryTree && !m_SongName.empty() && m_Song)
    {
        listing.rootText = m_SongName;
        listing.rootImage = LibraryImage::Song;
        listing.entries = SongEntries();
    }
    else
    {
        listing.rootText =
            view == LibraryView::ModuleTree ? u"Instrument Library (" + m_Folder.ToWide() + u")" : m_Folder.ToWide();
        listing.entries = FolderEntries(view);
    }

    // As the tree control sorts: by text, then by kind (bit 31 of the data word aside), so that ".." comes
    // first, then folders, songs, files and a song's samples.
    auto &entries = listing.entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LibraryEntry &a, const LibraryEntry &b)
                     {
                         return QString::compare(QString::fromStdU16String(a.text), QString::fromStdU16String(b.text),
                                                 Qt::CaseInsensitive) < 0;
                     });
    // The second sort holds the main key and must be stable to keep the text order within a kind.
    // "b.xm" (3), "Kits" (2) and "a.xm" (3) become a.xm, b.xm, Kits after the first sort and Kits,
    // a.xm, b.xm after this one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LibraryEntry &a, const LibraryEntry &b)
                     { return (a.data & 0x7FFFFFFF) < (b.data & 0x7FFFFFFF); });

    if (!select.empty())
    {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const LibraryEntry &entry) { return entry.text == select; });
        if (found != entries.end())
            listing.selected = static_cast<int>(found - entries.begin());
    }

    // Recorded at the end, because the selection above compares against the previous root.
    if (view == LibraryView::LibraryTree)
        m_LastLibraryRoot = listing.rootText;
    else
        Watch(m_Folder);
    return listing;
}

void LibraryBrowser::Watch(const zik::FilePath &folder)
{
    if (m_Watcher)
        m_Watcher->SetPath(folder);
}

LibraryBrowseResult LibraryBrowser::Failure(const zik::ustring &name)
{
    LibraryBrowseResult result;
    result.ok = false;
    result.error = u"Unable to browse to \"" + name + u"\"";
    return result;
}

// Returns null on any failure and changes no member, so callers can keep the old song until a new
// one has loaded.
std::unique_ptr<CSoundFile> LibraryBrowser::LoadSong(const zik::FilePath &path) const
{
    zik::FileSource source(path, m_Config.cacheCompleteFile && m_Config.cacheCompleteFile());
    if (!source.IsValid())
        return nullptr;
    zik::FileCursor file = zik::MakeFileCursor(source);
    if (!file.IsValid())
        return nullptr;
    // Only the samples and instruments are browsed: no patterns, no plug-ins.
    auto song = std::make_unique<CSoundFile>();
    if (!song->LoadFromFile(file, LoadFlags::Samples))
        return nullptr;
    song->m_Patterns.ClearAll();
    song->m_SongMessage.clear();
    return song;
}

LibraryBrowseResult LibraryBrowser::Browse(const zik::ustring &name, bool isSong)
{
    // Cleared before anything is tried, so a failed step also ends the way forward.
    m_Forward.clear();
    const zik::ustring &folder = m_Folder.ToWide();
    if (isSong)
    {
        // The same file is not loaded twice in a row; a file of the same name in another folder is another song.
        const zik::FilePath path(folder + name);
        if (m_Song == nullptr || m_SongPath != path)
        {
            // Loaded into a local first: if that fails, the song shown so far stays open.
            std::unique_ptr<CSoundFile> song = LoadSong(path);
            if (song == nullptr)
                return Failure(name);
            m_Song = std::move(song);
            m_SongPath = path;
        }
        m_SongName = name;
        m_SelectAfter[Index(LibraryView::ModuleTree)] = name;
        Watch({});
        LibraryBrowseResult result;
        result.refreshLibraryTree = true;
        return result;
    }

    zik::ustring target, select, forward;
    if (name == u"..")
    {
        // For "/a/b/" the cut is at 2: the name to select and to go forward to is "b", the target
        // "/a/". At "/" there is no cut, so the target remains the same folder and nothing is
        // selected.
        target = folder;
        if (const std::size_t cut = folder.size() > 1 ? folder.rfind(u'/', folder.size() - 2) : zik::ustring::npos;
            cut != zik::ustring::npos)
        {
            select = forward = folder.substr(cut + 1, folder.size() - cut - 2);
            target = folder.substr(0, cut + 1);
        }
    }
    else
    {
        if (name.empty())
            return Failure(name);
        // A drive is a full path; any other name is one of the current folder's.
        if (name.back() == u'/')
        {
            if (name.front() != u'/')
                return Failure(name);
            target = name;
        }
        else
            target = folder + name + u'/';
        select = u"..";
        // Skips one level that offers no choice: if "/a/kit/" holds just the folder "wav",
        // browsing "kit" ends in "/a/kit/wav/". This is not repeated further down, and going up
        // does not skip, so "/a/kit/" can still be reached.
        if (const zik::ustring only = SoleSubFolder(zik::FilePath(target).ToStdPath()); !only.empty())
            target += only + u'/';
    }

    // The last step that can fail; the state is replaced only after it. `folder` refers to
    // m_Folder, so it must not be used once that is assigned.
    if (!IsReadableFolder(zik::FilePath(target).ToStdPath()))
        return Failure(name);
    m_SongName.clear();
    m_SongPath.clear();
    m_Song.reset();
    m_Folder = zik::FilePath(target);
    m_Forward = forward;
    m_SelectAfter[0] = m_SelectAfter[1] = select;
    Watch({});
    LibraryBrowseResult result;
    result.refreshModuleTree = true;
    return result;
}

LibraryBrowseResult LibraryBrowser::Browse(const LibraryEntry &entry)
{
    if (entry.image == LibraryImage::Parent)
        return Browse(u"..", false);
    // A drive's image is FirstDrive or higher, and its full path is passed on; a plain folder goes
    // by its name within the current folder.
    if (entry.isFolder)
        return Browse(entry.image >= LibraryImage::FirstDrive ? entry.path.ToWide() : entry.text, false);
    if (entry.image == LibraryImage::Song)
        return Browse(entry.text, true);
    return {};
}

LibraryBrowseResult LibraryBrowser::BrowsePath(const zik::FilePath &path)
{
    std::error_code error;
    const fs::path native = path.ToStdPath();
    if (path.empty() || !path.IsAbsolute())
        return {};
    if (fs::is_directory(native, error))
        return Browse(WithSeparator(path).ToWide(), false);
    if (!fs::exists(native, error))
        return {};
    // Set before the call, because Browse joins a song's name to the current folder: "/a/x.xm" is
    // split into "/a/" and "x.xm" and put together again there.
    m_Folder = WithSeparator(path.FolderPart());
    LibraryBrowseResult result = Browse(path.NamePart().ToWide(), true);
    if (!result.ok)
    {
        // A song of the folder left behind is no longer what the library shows.
        m_SongName.clear();
        m_SongPath.clear();
        m_Song.reset();
    }
    // The module tree lists the song's folder as well, whether or not the song opened.
    result.refreshModuleTree = true;
    return result;
}

LibraryBrowseResult LibraryBrowser::Forward()
{
    if (m_Forward.empty())
        return {};
    // A copy is needed: Browse takes the name by reference and clears m_Forward first, which would
    // empty its own argument.
    const zik::ustring name = m_Forward;
    std::error_code error;
    const bool isFolder = fs::is_directory(zik::FilePath(m_Folder.ToWide() + name).ToStdPath(), error);
    return Browse(name, !isFolder);
}

void LibraryBrowser::LeaveSong()
{
    m_SongName.clear();
    m_SongPath.clear();
    m_Song.reset();
}

// Loads again even if the same file is already open. Unlike Browse, it leaves the forward name,
// the pending selections and the watcher alone.
bool LibraryBrowser::LoadLibrarySong(const zik::FilePath &path)
{
    std::unique_ptr<CSoundFile> song = LoadSong(path);
    if (song == nullptr)
        return false;
    m_Song = std::move(song);
    m_SongPath = path;
    m_Folder = WithSeparator(path.FolderPart());
    m_SongName = path.NamePart().ToWide();
    return true;
}
