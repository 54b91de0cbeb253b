/*
 * Adapts the application's settings object to what documents ask of their host. Settings copies
 * the options into a plain structure, while the setters write straight through to the shared
 * settings object. The recent-file list lives in that object too, and both list methods match
 * paths through the same case-folding comparison.
 */
#include "zikdesk/doc/AppDocumentHost.h"

#include "zikdesk/app/AppSettings.h"

#include <algorithm>

namespace
{

// Folds only A to Z, so "C:\A.IT" equals "c:\a.it" while accented letters must match exactly. The
// size test comes first because std::equal reads as many characters from y as x has.
bool SamePathIgnoringCase(const zik::FilePath &a, const zik::FilePath &b)
{
    const zik::ustring &x = a.ToWide(), &y = b.ToWide();
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [&](char16_t p, char16_t q) { return lower(p) == lower(q); });
}

} // namespace

// Both arguments are kept as references, so they must outlive the host.
AppDocumentHost::AppDocumentHost(AppSettings &settings, const MacroConfiguration &defaultMacros)
    : m_Settings(settings), m_DefaultMacros(defaultMacros)
{
}

DocumentSettings AppDocumentHost::Settings() const
{
    DocumentSettings s;
    s.createBackupFiles = m_Settings.m_CreateBackupFiles;
    s.flushFileBuffersOnSave = m_Settings.m_FlushFileBuffersOnSave;
    s.cacheCompleteFileBeforeLoading = m_Settings.m_CacheCompleteFileBeforeLoading;
    s.rememberSongWindows = m_Settings.m_RememberSongWindows;
    s.saveChannelMuteStatus = m_Settings.m_SaveChannelMuteStatus;
    s.loopSong = m_Settings.m_LoopSong;
    s.patternSetup = m_Settings.m_PatternSetup;
    s.defaultArtist = m_Settings.m_DefaultArtist;
    s.songsDirectory = m_Settings.m_SongsFolder.GetWorking();
    // Only a type the program writes can be a new song's.
    const MODTYPE type = m_Settings.m_DefaultModType.Get().type;
    if (type == MOD_TYPE_MOD || type == MOD_TYPE_S3M || type == MOD_TYPE_XM || type == MOD_TYPE_IT ||
        type == MOD_TYPE_NATIVE)
        s.defaultDocType = type;
    // For any other type, defaultDocType keeps the value DocumentSettings gave it.
    return s;
}

void AppDocumentHost::SetLoopSongSetting(bool loop)
{
    m_Settings.m_LoopSong = loop;
}

std::uint8_t AppDocumentHost::DefaultPlugVolumeHandling() const
{
    return static_cast<std::uint8_t>(m_Settings.m_DefaultPlugVolumeHandling.Get());
}

void AppDocumentHost::SetSongsDirectory(const zik::FilePath &folder)
{
    m_Settings.m_SongsFolder.SetWorking(folder, false);
}

void AppDocumentHost::AddToRecentFiles(const zik::FilePath &path)
{
    // Removing first turns a repeat into a move: A, B, C plus "b" gives b, A, C, with the new
    // spelling.
    RemoveFromRecentFiles(path);
    auto &list = m_Settings.m_RecentFiles;
    list.insert(list.begin(), path);
    if (list.size() > AppSettings::MaxRecentFiles)
        list.resize(AppSettings::MaxRecentFiles);
}

void AppDocumentHost::RemoveFromRecentFiles(const zik::FilePath &path)
{
    std::erase_if(m_Settings.m_RecentFiles, [&](const zik::FilePath &p) { return SamePathIgnoringCase(p, path); });
}
