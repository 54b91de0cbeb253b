/*
 * Carries out the commands that belong to no single document, using the settings for choices and
 * lists, the document interface for opening and closing, and hooks for dialogs. The open dialog's
 * filters come from one text, which is split into name filters, and the chosen filter is
 * remembered between calls. Sound banks are held in slots that are emptied rather than erased, so
 * code walking them has to expect null entries.
 */
#include "zikdesk/app/DocumentCommands.h"

#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/appsettings/MidiLibrary.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace
{

bool IsFile(const zik::FilePath &path)
{
    // With an error code, a missing or unreachable path gives false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path.ToStdPath(), ec);
}

QString Q(const std::string &latin)
{
    return QString::fromLatin1(latin.data(), static_cast<qsizetype>(latin.size()));
}

} // namespace

SoundBankLoader SoundBankLoader::Default()
{
    SoundBankLoader loader;
    loader.isSoundBankFile = [](const zik::FilePath &path) { return SoundBank::IsSoundBankFile(path.ToWide()); };
    loader.open = OpenSoundBank;
    return loader;
}

DocumentCommandHooks DocumentCommandHooks::Default()
{
    DocumentCommandHooks hooks;
    // Through the program's one dialog object, so that a test (or the crash handler) can stand in for the user.
    hooks.openDialog = [](const QStringList &filters, int &index,
                          const zik::FilePath &folder) -> std::optional<OpenDialogResult> {
        FileDialogRequest request;
        request.load = true;
        request.multiSelect = true;
        request.filters = filters;
        // The request counts filters from 1 and uses 0 for no preselection, while index counts
        // from 0: index 2 goes out as 3, and an answer of 3 comes back as 2. An answer of 0 leaves
        // index alone.
        request.filterIndex = index >= 0 && index < filters.size() ? index + 1 : 0;
        request.workingDirectory = folder.ToWide();
        FileDialogAnswer answer;
        // An accepted dialog without paths counts as Cancel, since the folder is taken from the
        // first file below.
        if (!UserInteraction::Get().ShowFileDialog(request, answer, QApplication::activeWindow()) ||
            answer.paths.empty())
            return std::nullopt;
        if (answer.filterIndex > 0)
            index = answer.filterIndex - 1;
        OpenDialogResult result;
        for (const zik::ustring &file : answer.paths)
            result.files.push_back(zik::FilePath(file));
        result.folder = result.files.front().FolderPart();
        return result;
    };
    // Without a main window's own hooks, Close All goes ahead unasked and the recent-file menu is
    // left alone.
    hooks.closeDialog = [] { return true; };
    hooks.mainWindowActive = [] { return true; };
    hooks.rebuildRecentFilesMenu = [] {};
    return hooks;
}

// Settings, paths and documents are kept by reference and must outlive this object; the hooks and
// the loader are moved in.
AppDocumentCommands::AppDocumentCommands(AppSettings &settings, const ConfigPaths &paths, IAppDocuments &documents,
                                         DocumentCommandHooks hooks, SoundBankLoader banks)
    : m_Settings(settings), m_Paths(paths), m_Documents(documents), m_Hooks(std::move(hooks)),
      m_BankLoader(std::move(banks))
{
}

AppDocumentCommands::~AppDocumentCommands() = default;

bool AppDocumentCommands::NewDocument(MODTYPE type)
{
    if (type == MOD_TYPE_NONE)
    {
        const std::int32_t action = m_Settings.m_DefaultNewFileAction.Get();
        const zik::FilePath templatePath = m_Settings.m_DefaultTemplate.Get();
        if (action == 2 && !templatePath.empty())
        {
            // A template chosen outside the two template folders (or in a subfolder of one) is kept by its full
            // path; a name is looked up, the user's own copy winning over the one installed with the program.
            std::vector<zik::FilePath> candidates;
            if (templatePath.IsAbsolute())
                candidates.push_back(templatePath);
            else
            {
                for (const zik::FilePath &folder : {m_Paths.m_ConfigFolder, m_Paths.m_InstallFolder})
                    candidates.push_back(folder + zik::FilePath(u"TemplateModules/") + templatePath);
            }
            for (const zik::FilePath &candidate : candidates)
            {
                // A template that is missing or fails to open gives way to the next candidate, and
                // after the last one to an empty document of the default type.
                if (IsFile(candidate) && m_Documents.OpenFromTemplate(candidate))
                    return true;
            }
        }
        type = m_Settings.m_DefaultModType.Get().type;
        // With no active document the default type chosen above stands.
        if (action == 1)
        {
            if (const std::optional<MODTYPE> active = m_Documents.ActiveDocumentSaveType())
                type = *active;
        }
        // The setting or the active document may itself yield no type, so IT is the last resort.
        if (type == MOD_TYPE_NONE)
            type = MOD_TYPE_IT;
    }
    return m_Documents.NewDocument(type);
}

void AppDocumentCommands::OnFileOpen()
{
    std::vector<zik::FilePath> files;
    if (!ShowOpenModulesDialog(files, {}))
        return;
    // Each result is ignored, so a file that fails to open does not stop the ones after it.
    for (const zik::FilePath &file : files)
        m_Documents.OpenDocumentFile(file);
}

bool AppDocumentCommands::ShowOpenModulesDialog(std::vector<zik::FilePath> &files, const zik::FilePath &startFolder)
{
    // Cleared first, so that Cancel leaves the caller with an empty list.
    files.clear();
    const zik::FilePath folder = startFolder.empty() ? m_Settings.m_SongsFolder.GetWorking() : startFolder;
    const std::optional<OpenDialogResult> chosen = m_Hooks.openDialog(ModuleNameFilters(), m_FilterIndex, folder);
    if (!chosen || chosen->files.empty())
        return false;
    // A folder given by the caller is for this one dialog and does not replace the working songs
    // folder.
    if (startFolder.empty())
        m_Settings.m_SongsFolder.SetWorking(chosen->folder, false);
    files = chosen->files;
    return true;
}

void AppDocumentCommands::OnFileCloseAll()
{
    // When the bit is set, the dialog is skipped and closing counts as confirmed.
    if (!(m_Settings.m_PatternSetup.Get() & NoCloseDialogBit) && !m_Hooks.closeDialog())
        return;
    // The serials are a list of their own, so closing a document does not disturb the loop.
    for (const std::uint32_t serial : m_Documents.OpenDocuments())
    {
        if (m_Hooks.mainWindowActive())
            m_Documents.CloseDocument(serial);
    }
}

void AppDocumentCommands::AddToRecentFileList(const zik::FilePath &path)
{
    // Taking the path out first makes this a move: adding c to a, b, c gives c, a, b.
    RemoveFromRecentFiles(path);
    std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    list.insert(list.begin(), path);
    // A negative length must become 0 before the cast, or it would turn into a huge limit; 0
    // empties the list.
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int32_t>(0, m_Settings.m_MRUListLength.Get()));
    if (list.size() > limit)
        list.resize(limit);
    m_Hooks.rebuildRecentFilesMenu();
}

void AppDocumentCommands::RemoveFromRecentFiles(const zik::FilePath &path)
{
    // Two paths that differ only in case are two files here.
    std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    const auto it = std::find(list.begin(), list.end(), path);
    if (it != list.end())
        list.erase(it);
}

bool AppDocumentCommands::RemoveSoundBank(std::size_t index)
{
    // False for an index past the end and for a slot already emptied.
    if (index >= m_SoundBanks.size() || !m_SoundBanks[index])
        return false;
    m_SoundBanks[index].reset();
    return true;
}

bool AppDocumentCommands::AddSoundBank(const zik::FilePath &path)
{
    // A standard exception while checking or opening the file counts as a bank that could not be
    // loaded.
    try
    {
        if (path.empty() || !m_BankLoader.isSoundBankFile(path))
            return false;
        for (const std::unique_ptr<ISoundBank> &bank : m_SoundBanks)
        {
            // Emptied slots are skipped, so a removed bank can be added again; it gets a new slot
            // at the end, not its old one.
            if (bank && bank->GetFileName() == path)
                return true;
        }
        std::unique_ptr<ISoundBank> bank = m_BankLoader.open(path);
        if (!bank)
            return false;
        m_SoundBanks.push_back(std::move(bank));
        return true;
    } catch (const std::exception &)
    {
        return false;
    }
}

std::string AppDocumentCommands::ModuleFilterText()
{
    std::string text = "All Modules|";
    for (const std::string &ext : CSoundFile::ListModuleExtensions(true))
        text += "*." + ext + ";";
    text += ";mod.*"
            "|Compressed Modules (*.mdz;*.s3z;*.xmz;*.itz;*.mo3)|*.mdz;*.s3z;*.xmz;*.itz;*.mdr;*.zip;*.rar;*.lha;*.pma;"
            "*.lzs;*.gz;*.mo3;*.oxm"
            "|ProTracker Modules (*.mod,*.nst)|*.mod;mod.*;*.mdz;*.nst;*.m15;*.stk;*.pt36"
            "|ScreamTracker Modules (*.s3m,*.stm)|*.s3m;*.stm;*.s3z"
            "|FastTracker Modules (*.xm)|*.xm;*.xmz"
            "|Impulse Tracker Modules (*.it)|*.it;*.itz"
            "|Quaviro Modules (*.zikm)|*.zikm;*.zikmz"
            "|Other Modules (mtm,okt,mdl,669,far,...)|*.mtm;*.669;*.ult;*.wow;*.far;*.mdl;*.okt;*.dmf;*.ptm;*.med;"
            "*.ams;*.dbm;*.digi;*.dsm;*.dtm;*.umx;*.amf;*.psm;*.mt2;*.gdm;*.imf;*.itp;*.j2b;*.ice;*.st26;*.plm;*.stp;"
            "*.sfx;*.sfx2;*.mms;*.c67"
            "|Wave Files (*.wav)|*.wav"
            "|MIDI Files (*.mid,*.rmi)|*.mid;*.rmi;*.smf"
            "|All Files (*.*)|*.*||";
    return text;
}

QStringList AppDocumentCommands::ModuleNameFilters()
{
    // "Name (shown patterns)|p1;p2|..." becomes "Name (p1 p2)": the dialog reads the patterns from the
    // parentheses, so the shown ones give way to the real list.
    const QStringList parts = Q(ModuleFilterText()).split(QLatin1Char('|'));
    QStringList filters;
    // The closing "||" leaves empty parts at the end; the empty name there stops the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        QString name = parts[i];
        if (name.isEmpty())
            break;
        if (name.endsWith(QLatin1Char(')')))
        {
            const qsizetype open = name.lastIndexOf(QLatin1String(" ("));
            if (open > 0)
                name.truncate(open);
        }
        // The module list has a double semicolon before "mod.*", and skipping empty parts drops
        // the blank pattern. "FastTracker Modules (*.xm)|*.xm;*.xmz" ends up as "FastTracker
        // Modules (*.xm *.xmz)".
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters.push_back(name + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}
