#include "zikdesk/doc/ModDocTemplate.h"

#include "common/Format.h"
#include "common/Version.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocLog.h"

#include <algorithm>
#include <filesystem>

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

CModDoc *CModDocTemplate::OpenDocumentFile(const zik::FilePath &path, bool addToRecent, bool makeVisible)
{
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

CModDoc *CModDocManager::OpenDocumentFile(const zik::FilePath &path, bool addToRecent)
{
    if (!path.empty() && path.IsDirectory())
        return OpenFolder(path, addToRecent);
    // Without a plug-in manager to take it, a library goes on as a file like any other.
    if (IsPluginLibrary(path) && m_Host.RegisterPluginLibrary(path))
        return nullptr;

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
        const std::size_t count = m_Template.DocumentCount();
        ShowLevelMessage(3,
                         zik::FormatPlaceholders(u"Opening \"%1\" failed. This can happen if no more modules can be "
                                                 u"opened or if the file type was not recognised (currently there "
                                                 u"%2 %3 document%4 open).",
                                                 path.ToWide(), count == 1 ? u"is" : u"are", count,
                                                 count == 1 ? u"" : u"s"),
                         {}, parent);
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
