/*
 * Prepares the requests for the file and folder dialogs, hands them to UserInteraction, which
 * shows them, and takes the answers back into the builders. FileDialogBuilder::Show turns the
 * filter text into Qt name filters, collects the shortcut folders, and runs the preview hooks that
 * all builders share. The chosen paths and their folder stay in the builder until its next Show.
 * DirectoryWalker is independent of the dialogs: it lists a folder or a whole tree one path per
 * call, keeping the folders still to be read on a stack.
 */
#include "zikdesk/dialogs/FileDialog.h"

#include "common/FilePath.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>

#include <algorithm>
#include <system_error>

namespace
{

// One set of hooks for the whole program, empty until SetPreviewHooks is called, so each hook is
// tested before it is used.
FileDialogBuilder::PreviewHooks &Hooks()
{
    static FileDialogBuilder::PreviewHooks hooks;
    return hooks;
}

// Folds only A to Z; other letters must match exactly in WildcardMatch.
char16_t FoldCase(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Each letter of a pattern becomes a class of both cases, so that the dialogs match names whatever their case.
QString CaseFreePattern(const zik::ustring &pattern)
{
    // Qt would take "*.*" literally and hide names without a dot, so it becomes "*".
    if (pattern == u"*.*")
        return QStringLiteral("*");
    QString result;
    for (char16_t c : pattern)
    {
        // Characters without two cases, such as digits, dots and wildcards, pass unchanged:
        // "*.wav" becomes "*.[wW][aA][vV]".
        const QChar ch(c);
        if (ch.isLetter() && ch.toLower() != ch.toUpper())
            result += QLatin1Char('[') + ch.toLower() + ch.toUpper() + QLatin1Char(']');
        else
            result += ch;
    }
    return result;
}

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool IsExistingFolder(const zik::FilePath &path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path.ToStdPath(), ec);
}

// Wildcard match; `*` spans any run, `?` one character.
bool WildcardMatch(const zik::ustring &name, std::size_t n, const zik::ustring &pattern, std::size_t p)
{
    // Iterative with one backtracking point: linear enough for file names and never recursive.
    std::size_t starP = zik::ustring::npos, starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n])))
        {
            n++;
            p++;
        } else if (p < pattern.size() && pattern[p] == u'*')
        {
            // Remembers the star and lets it span nothing at first.
            starP = p++;
            starN = n;
        } else if (starP != zik::ustring::npos)
        {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "a.wav" against "*.wav" the star first spans nothing, "a" fails against ".", the
            // star takes "a", and the rest matches.
            p = starP + 1;
            n = ++starN;
        } else
        {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which can span
    // nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        p++;
    return p == pattern.size();
}

} // namespace

// Splits "description|patterns|..." at the bars and builds one Qt filter per pair. "All
// Samples|*.wav||" gives "All Samples (*.wav) (*.[wW][aA][vV])".
QStringList FileDialogBuilder::ConvertFilter(const zik::ustring &filter)
{
    QStringList result;
    std::vector<zik::ustring> parts;
    std::size_t start = 0;
    // Equality is allowed so that a bar at the very end still yields its empty last part.
    while (start <= filter.size())
    {
        const std::size_t bar = filter.find(u'|', start);
        parts.push_back(filter.substr(start, bar == zik::ustring::npos ? zik::ustring::npos : bar - start));
        if (bar == zik::ustring::npos)
            break;
        start = bar + 1;
    }
    // Parts are taken in twos; a last one without a partner is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    {
        const zik::ustring &description = parts[i];
        // A pair of empty parts, as the closing "||" produces, ends the list.
        if (description.empty() && parts[i + 1].empty())
            break;
        QStringList patterns, readable;
        std::size_t from = 0;
        const zik::ustring &list = parts[i + 1];
        while (from <= list.size())
        {
            const std::size_t semicolon = list.find(u';', from);
            const zik::ustring pattern =
                list.substr(from, semicolon == zik::ustring::npos ? zik::ustring::npos : semicolon - from);
            if (!pattern.empty())
            {
                patterns << CaseFreePattern(pattern);
                readable << QString::fromStdU16String(pattern);
            }
            if (semicolon == zik::ustring::npos)
                break;
            from = semicolon + 1;
        }
        // A description without patterns shows every file.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // The dialog matches by the last group and shows the rest (HideNameFilterDetails): the user reads the
        // patterns as written, the dialog matches them in either case.
        QString shown = QString::fromStdU16String(description);
        // A description that already ends in a bracket is taken to show its patterns, so "All
        // files(*.*)" does not get them twice.
        if (!shown.endsWith(QLatin1Char(')')) && !readable.isEmpty())
            shown += QStringLiteral(" (") + readable.join(QLatin1Char(' ')) + QLatin1Char(')');
        result << shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

// Adds the extension only to a path that has none: with "wav", "kick" becomes "kick.wav" while
// "kick.flac" stays. The extension is passed without its dot.
zik::ustring FileDialogBuilder::ApplyDefaultExtension(const zik::ustring &path, const zik::ustring &ext)
{
    if (ext.empty() || path.empty())
        return path;
    if (!zik::FilePath(path).ExtPart().empty())
        return path;
    return path + u"." + ext;
}

void FileDialogBuilder::SetPreviewHooks(PreviewHooks hooks)
{
    Hooks() = std::move(hooks);
}

const zik::ustring &FileDialogBuilder::GetFirstFile() const
{
    // A static string lets the method return a reference even when no file was chosen.
    static const zik::ustring empty;
    return m_Files.empty() ? empty : m_Files.front();
}

bool FileDialogBuilder::Show(QWidget *parent)
{
    // Results of an earlier run go first, so GetFirstFile is empty after a cancelled dialog.
    m_Files.clear();
    const AppSettings *settings = ViewsHost::Settings();
    FileDialogRequest request;
    request.load = m_Load;
    // Several files can be chosen only for loading; a save dialog ignores the flag.
    request.multiSelect = m_MultiSelect && m_Load;
    // Preview needs both the caller's request and the user's setting, and stays off while there
    // are no settings.
    request.preview = m_Preview && settings && settings->m_PreviewInFileDialogs.Get();
    request.defaultExtension = m_DefaultExtension;
    request.fileName = m_FileName.substr(0, 65535);
    request.filters = ConvertFilter(m_Filter);
    request.filterIndex = m_FilterIndex ? *m_FilterIndex : 0;
    request.workingDirectory = m_WorkingDirectory;
    if (settings)
    {
        for (const DirectoryPair *folder : {static_cast<const DirectoryPair *>(&settings->m_PluginPresetsFolder),
                                            static_cast<const DirectoryPair *>(&settings->m_PluginsFolder),
                                            static_cast<const DirectoryPair *>(&settings->m_SamplesFolder),
                                            static_cast<const DirectoryPair *>(&settings->m_InstrumentsFolder),
                                            static_cast<const DirectoryPair *>(&settings->m_SongsFolder)})
        {
            if (IsExistingFolder(folder->GetDefault()))
                request.places.push_back(folder->GetDefault().ToWide());
        }
    }
    for (const auto &place : m_Places)
    {
        if (IsExistingFolder(place))
            request.places.push_back(place);
    }

    zik::ustring lastPreviewed;
    bool previewPlaying = false;
    if (request.preview)
    {
        // The callback refers to local variables of Show, so it may be called only while the
        // dialog runs. A file reported twice in a row is played once.
        request.onCurrentFile = [&](const zik::ustring &file) {
            if (file.empty() || file == lastPreviewed)
                return;
            lastPreviewed = file;
            if (Hooks().play && Hooks().play(file))
                previewPlaying = true;
        };
    }

    if (!parent && qApp)
        parent = QApplication::activeWindow();
    FileDialogAnswer answer;
    bool chosen;
    {
        // The block ends the bypass as soon as the dialog is closed, before the stop hook and the
        // handling of the answer.
        const auto bypass = UserInteraction::EnterInputBypass();
        chosen = UserInteraction::Get().ShowFileDialog(request, answer, parent);
    }
    // Stops only if some play call succeeded, and does so on cancel as well.
    if (previewPlaying && Hooks().stop)
        Hooks().stop();
    if (!chosen)
        return false;

    // The caller's variable is written only after a confirmed choice; a cancel leaves its value.
    if (m_FilterIndex)
        *m_FilterIndex = answer.filterIndex;
    for (const auto &path : answer.paths)
    {
        if (!path.empty())
            m_Files.push_back(m_Load ? path : ApplyDefaultExtension(path, m_DefaultExtension));
        if (!m_MultiSelect)
            break;
    }
    if (m_Files.empty())
        return false;
    const zik::FilePath first(m_Files.front());
    m_WorkingDirectory = first.DirPart().ToWide();
    const zik::ustring ext = first.ExtPart().ToWide();
    // Kept without a dot, whichever way ExtPart gives it: ".wav" and "wav" both become "wav".
    m_Extension = (!ext.empty() && ext.front() == u'.') ? ext.substr(1) : ext;
    return true;
}

bool FolderDialogBuilder::Show(QWidget *parent)
{
    if (!parent && qApp)
        parent = QApplication::activeWindow();
    std::vector<zik::ustring> places;
    for (const auto &place : m_Places)
    {
        if (IsExistingFolder(place))
            places.push_back(place);
    }
    const auto bypass = UserInteraction::EnterInputBypass();
    // The dialog works on a copy, so a cancel or an empty answer leaves the earlier folder in
    // m_Path.
    zik::ustring path = m_Path;
    if (!UserInteraction::Get().ShowFolderDialog(path, m_Title, parent, places) || path.empty())
        return false;
    m_Path = path;
    return true;
}

// ---- DirectoryWalker

DirectoryWalker::DirectoryWalker(const zik::ustring &folder, std::uint32_t flags, const zik::ustring &filter)
    : m_Filter(filter), m_Flags(flags)
{
    m_Stack.push_back(folder);
}

bool DirectoryWalker::MatchesFilter(const zik::ustring &name, const zik::ustring &filter)
{
    // The search of old file systems: "*.*" asks for every name, with or without a dot.
    if (filter.empty() || filter == u"*" || filter == u"*.*")
        return true;
    return WildcardMatch(name, 0, filter, 0);
}

// Reads the top folder of the stack into m_Entries. On failure m_Open stays false and Next goes on
// to the following folder.
bool DirectoryWalker::OpenNextFolder()
{
    m_Current = m_Stack.back();
    // Taken off before the attempt to read it, so a folder that cannot be opened is not tried
    // again for ever.
    m_Stack.pop_back();
    if (m_Current.empty() || (m_Current.back() != u'/' && m_Current.back() != u'\\'))
        m_Current += u'/';
    m_Entries.clear();
    m_Position = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(zik::FilePath(m_Current).ToStdPath(), ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec))
    {
        if (ec)
            break;
        const zik::ustring name = zik::FilePath::FromStdPath(it->path().filename()).ToWide();
        if (MatchesFilter(name, m_Filter))
            m_Entries.push_back(*it);
    }
    // The system lists names in no fixed order; sorting makes the walk repeatable.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
    m_Open = true;
    return true;
}

// Gives the next path, resuming where the last call stopped. All entries of a folder come before
// the contents of its subfolders, and the stack serves the last subfolder first: with folders a
// and b and a file x, x comes first, then what is in b, then a. When it returns false, path is
// unchanged.
bool DirectoryWalker::Next(zik::ustring &path)
{
    for (;;)
    {
        if (!m_Open)
        {
            if (m_Stack.empty())
                return false;
            if (!OpenNextFolder())
                continue;
        }
        while (m_Position < m_Entries.size())
        {
            const auto &entry = m_Entries[m_Position++];
            const zik::ustring name = zik::FilePath::FromStdPath(entry.path().filename()).ToWide();
            if (name == u"." || name == u"..")
                continue;
            std::error_code ec;
            const bool isLink = entry.is_symlink(ec);
            // This follows links while is_symlink does not, so a link to a folder answers true to
            // both.
            const bool isFolder = entry.is_directory(ec);
            const zik::ustring full = m_Current + name;
            if (isFolder)
            {
                // A link to a folder is never entered: it may lead back up the tree.
                if ((m_Flags & Recursive) && !isLink)
                    m_Stack.push_back(full);
                if (m_Flags & Folders)
                {
                    path = full;
                    return true;
                }
            } else if (m_Flags & Files)
            {
                path = full;
                return true;
            }
        }
        // The folder is used up; closing it makes the next round take another from the stack or
        // end the walk.
        m_Open = false;
        m_Entries.clear();
    }
}
