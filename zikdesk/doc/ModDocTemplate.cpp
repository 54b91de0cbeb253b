#include "zikdesk/doc/ModDocTemplate.h"

#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace
{

zik::ustring LowerAscii(zik::ustring text)
{
    for (char16_t &c : text)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool IsDDEDelimiter(char16_t c)
{
    return zik::ustring_view(u"(){}[]'\" ").find(c) != zik::ustring_view::npos;
}

// Plug-in libraries: ours are shared objects, beside the names other hosts' libraries carry.
bool IsPluginLibrary(const zik::FilePath &path)
{
    const zik::ustring extension = LowerAscii(path.ExtPart().ToWide());
    return extension == u".so" || extension == u".dll" || extension == u".vst3";
}

} // namespace

CModDocTemplate::CModDocTemplate(IDocumentHost &host) : m_Host(host)
{
    m_OpenDocuments.reserve(8);
    m_OpenDocuments.max_load_factor(1.0f);
}

CModDocTemplate::~CModDocTemplate()
{
    while (!m_Documents.empty())
        CloseDocument(m_Documents.back().get());
}

void CModDocTemplate::SetFrameFactory(FrameFactory factory, FrameCloser closer)
{
    m_FrameFactory = std::move(factory);
    m_FrameCloser = std::move(closer);
}

zik::ustring CModDocTemplate::NextUntitledTitle()
{
    return u"Module" + zik::ToText<zik::ustring>(++m_UntitledCount);
}

CModDoc *CModDocTemplate::AddNewDocument()
{
    auto document = std::make_unique<CModDoc>(m_Host);
    CModDoc *raw = document.get();
    raw->SetDocTemplate(this);
    m_Documents.push_back(std::move(document));
    m_OpenDocuments.insert(raw);
    return raw;
}

void CModDocTemplate::RemoveDocument(CModDoc *document)
{
    m_OpenDocuments.erase(document);
    auto it = std::find_if(m_Documents.begin(), m_Documents.end(),
                           [document](const std::unique_ptr<CModDoc> &d) { return d.get() == document; });
    if (it != m_Documents.end())
    {
        // Out of the list before it is destroyed, so nothing reached from its destructor finds it.
        std::unique_ptr<CModDoc> owned = std::move(*it);
        m_Documents.erase(it);
    }
}

CModDoc *CModDocTemplate::DocumentBySerial(std::uint32_t serial) const
{
    for (const auto &document : m_Documents)
    {
        if (document->GetSerial() == serial)
            return document.get();
    }
    return nullptr;
}

std::vector<CModDoc *> CModDocTemplate::Documents() const
{
    std::vector<CModDoc *> list;
    for (const auto &document : m_Documents)
        list.push_back(document.get());
    return list;
}

CModDoc *CModDocTemplate::OpenDocumentFile(const zik::FilePath &given, bool addToRecent, bool makeVisible)
{
    // Resolved against the folder the program runs in now, once: the recent list and the layout store outlive it.
    const zik::FilePath path = given.empty() ? given : given.FullPath();
    if (addToRecent && !path.empty())
        m_Host.RemoveFromRecentFiles(path);

    CModDoc *document = AddNewDocument();
    bool opened;
    if (path.empty())
    {
        document->SetTitle(NextUntitledTitle());
        opened = document->OnNewDocument();
    }
    else
    {
        opened = document->OnOpenDocument(path);
    }
    if (!opened)
    {
        RemoveDocument(document);
        if (!path.empty() && addToRecent && m_Host.HasMainFrame())
            m_Host.RebuildRecentFilesMenu();
        return nullptr;
    }
    if (addToRecent && !path.empty())
        m_Host.AddToRecentFiles(path);
    if (makeVisible && m_FrameFactory)
        m_FrameFactory(*document);
    if (m_Host.HasMainFrame())
    {
        m_Host.TreeAddDocument(*document);
        m_Host.RebuildRecentFilesMenu();
    }
    return document;
}

CModDoc *CModDocTemplate::OpenFromTemplate(const zik::FilePath &path, bool isExample)
{
    CModDoc *document = OpenDocumentFile(path, isExample, true);
    if (!document)
        return nullptr;
    document->ClearPathName();
    if (isExample)
    {
        const zik::ustring name = path.NamePart().ToWide();
        const auto dot = name.rfind(u'.');
        document->SetTitle(dot == zik::ustring::npos ? name : name.substr(0, dot));
        return document;
    }
    document->SetTitle(NextUntitledTitle());
    m_Host.RefreshTree(*document, UpdateHint(16), nullptr);
    CSoundFile &song = document->GetSoundFile();
    song.m_FileHistory.clear();
    song.m_CreatedWithVersion = zik::VersionNumber::Current().GetRawVersion();
    song.m_LastSavedWithVersion = 0;
    song.m_FormatDetails = FormatDetails{};
    song.m_Artist = m_Host.Settings().defaultArtist;
    if (song.GetType() != MOD_TYPE_NATIVE)
        song.ApplyDefaultCompatFlags(song.GetType());
    document->UpdateAllViews(nullptr, UpdateHint(1));
    return document;
}

bool CModDocTemplate::CloseDocument(CModDoc *document)
{
    if (!DocumentExists(document))
        return false;
    document->OnCloseDocument();
    if (m_FrameCloser)
        m_FrameCloser(*document);
    document->DeleteContents();
    RemoveDocument(document);
    return true;
}

bool CModDocTemplate::CloseAllDocuments(bool ask)
{
    for (CModDoc *document : Documents())
    {
        if (ask && !document->SaveModified())
            return false;
        CloseDocument(document);
    }
    return true;
}

DDECommand ParseDDECommand(const zik::ustring &command)
{
    zik::ustring text = command;
    // Trailing brackets and quotes go, from the end back towards the second character.
    while (text.size() > 1 && IsDDEDelimiter(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] == u'[')
        start++;

    DDECommand result;
    std::size_t pos = start;
    std::size_t verbEnd = zik::ustring::npos;
    for (; pos < text.size() && text[pos] != u'('; pos++)
    {
        if ((text[pos] & 0xFF) <= 32 && verbEnd == zik::ustring::npos)
            verbEnd = pos;
    }
    if (verbEnd == zik::ustring::npos)
        verbEnd = pos;
    result.verb = text.substr(start, verbEnd - start);
    if (pos < text.size())
    {
        while (pos < text.size() && IsDDEDelimiter(text[pos]))
            pos++;
        result.argument = text.substr(pos);
    }
    return result;
}

namespace
{

// The signatures at the start of the formats we write, which a file cut within its header still shows.
bool HasModuleSignature(const zik::FilePath &path)
{
    std::ifstream file(path.ToStdPath(), std::ios::binary);
    char head[48] = {};
    file.read(head, sizeof(head));
    const std::string_view start(head, static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    const auto at = [&](std::size_t offset, std::string_view magic)
    { return start.size() >= offset + magic.size() && start.substr(offset, magic.size()) == magic; };
    return at(0, "IMPM") || at(0, "kiz.") || at(0, "Extended Module: ") || at(44, "SCRM");
}

// Why an existing file did not open: empty, unreadable, of no format we know, or of a known format whose data
// does not hold together.
zik::ustring OpenFailureText(const zik::FilePath &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path.ToStdPath(), error);
    if (!error && size == 0)
        return zik::FormatPlaceholders(u"Unable to open \"%1\": the file is empty.", path.ToWide());
    zik::FileSource source(path);
    if (error || !source.IsValid())
        return zik::FormatPlaceholders(u"Unable to open \"%1\": the file cannot be read.", path.ToWide());
    // The readers' header checks alone: a format they recognise means the rest of the file let the reader down.
    // A file cut short within its header is known by the signature it starts with.
    const auto probe = std::make_unique<CSoundFile>();
    if (probe->LoadFromFile(zik::MakeFileCursor(source), LoadFlags::ProbeOnly, nullptr) || HasModuleSignature(path))
        return zik::FormatPlaceholders(
            u"Unable to open \"%1\": the file is damaged or incomplete. Its beginning is that of a module, but its "
            u"data does not hold together.",
            path.ToWide());
    return zik::FormatPlaceholders(u"Unable to open \"%1\": the file type was not recognised.", path.ToWide());
}

// The open document that has the file, or null.
CModDoc *DocumentOfFile(const CModDocTemplate &docTemplate, const zik::FilePath &path)
{
    for (CModDoc *document : docTemplate.Documents())
    {
        const zik::FilePath &open = document->GetPathName();
        if (open.empty())
            continue;
        std::error_code error;
        if (std::filesystem::equivalent(open.ToStdPath(), path.ToStdPath(), error))
            return document;
    }
    return nullptr;
}

} // namespace

CModDocManager::CModDocManager(CModDocTemplate &docTemplate, IDocumentHost &host)
    : m_Template(docTemplate), m_Host(host)
{
}

CModDoc *CModDocManager::OpenFolder(const zik::FilePath &folder, bool addToRecent)
{
    // Files only, every subfolder; links to folders are not followed, so a loop of links cannot trap the walk.
    CModDoc *last = nullptr;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::recursive_directory_iterator
             it(folder.ToStdPath(), std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
    {
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
        last = OpenDocumentFile(zik::FilePath::FromStdPath(file), addToRecent);
    return last;
}

CModDoc *CModDocManager::OpenDocumentFile(const zik::FilePath &given, bool addToRecent)
{
    const zik::FilePath path = given.empty() ? given : given.FullPath();
    if (!path.empty() && path.IsDirectory())
        return OpenFolder(path, addToRecent);
    // Without a plug-in manager to take it, a library goes on as a file like any other.
    if (IsPluginLibrary(path) && m_Host.RegisterPluginLibrary(path))
        return nullptr;

    // A file that is open already is shown, not opened a second time beside it.
    if (!path.empty())
    {
        if (CModDoc *open = DocumentOfFile(m_Template, path))
        {
            m_Host.ActivateDocumentFrame(*open);
            m_Host.BringMainWindowToFront();
            return open;
        }
    }

    CModDoc *document = m_Template.OpenDocumentFile(path, addToRecent, true);
    if (document || path.empty())
        return document;

    QWidget *parent = m_Host.MainWindow();
    if (!path.IsFile())
    {
        ShowLevelMessage(1, zik::FormatPlaceholders(u"Unable to open \"%1\": file does not exist.", path.ToWide()),
                         {}, parent);
        m_Host.RemoveFromRecentFiles(path);
        m_Host.RebuildRecentFilesMenu();
    }
    else
    {
        ShowLevelMessage(1, OpenFailureText(path), {}, parent);
    }
    return nullptr;
}

bool CModDocManager::OnDDECommand(const zik::ustring &command)
{
    if (command.empty() || !m_Host.HasMainFrame())
        return false;
    const DDECommand parsed = ParseDDECommand(command);
    const zik::ustring verb = LowerAscii(parsed.verb);
    if (verb == u"edit" || verb == u"open")
    {
        if (parsed.argument.empty())
            return false;
        OpenDocumentFile(zik::FilePath(parsed.argument), true);
    }
    else if (verb == u"new")
    {
        // The framework's manager makes an untitled document from an empty path.
        OpenDocumentFile({}, true);
    }
    else
    {
        return false;
    }
    m_Host.BringMainWindowToFront();
    return true;
}
