#include "soundlib/Sndfile.h"

#include "archive/Archive.h"
#include "common/FileCursor.h"
#include "common/FileStreams.h"
#include "common/Version.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadSteps.h"
#include "soundlib/load/LoadUnpackers.h"
#include "soundlib/load/UpgradeModule.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace
{

constexpr int kLogWarning = 2;

// What was unpacked on the way to the module data. It must live until the load returns: the cursor the readers
// get may point into an extracted archive member or an unpacked container item.
struct UnpackState
{
    std::unique_ptr<IArchive> archive;
    std::vector<ContainerItem> items;
    uint32_t containerType = 0;
};

// Replaces the file by the archive member the load should read, when the file is an archive.
void OpenArchive(const ArchiveAccess &access, zik::FileCursor &file, UnpackState &state)
{
    if (access.open == nullptr || access.findBestFile == nullptr)
        return;
    state.archive = access.open(file);
    if (state.archive == nullptr || !state.archive->IsArchive())
    {
        state.archive.reset();
        return;
    }
    const int member = access.findBestFile(*state.archive, CSoundFile::ListModuleExtensions(true));
    if (member >= 0 && state.archive->ExtractFile(static_cast<std::size_t>(member)))
        file = state.archive->GetOutputFile();
}

// Tries the container unpackers in their order; the first that knows the header decides. True when one did.
bool OpenContainer(std::span<const ContainerUnpackerEntry> containers, zik::FileCursor &file, bool unpack,
                   UnpackState &state)
{
    for (const auto &container : containers)
    {
        if (container.unpack == nullptr)
            continue;
        zik::FileCursor input = file;
        if (!container.unpack(state.items, input, unpack))
            continue;
        state.containerType = container.containerType;
        // A package may hold several items; only the first is loaded.
        if (unpack && !state.items.empty())
            file = state.items.front().file;
        return true;
    }
    return false;
}

// The reader that took the file, and whether it found the data cut short (other readers' looks at it do not count).
struct ReaderOutcome
{
    bool accepted = false;
    bool truncated = false;
};

ReaderOutcome RunReaders(CSoundFile &song, std::span<const ModuleReaderEntry> readers, const zik::FileCursor &file,
                         LoadFlags flags)
{
    for (const auto &reader : readers)
    {
        if (reader.read == nullptr)
            continue;
        zik::FileCursor input = file;
        const std::uint64_t shortReads = zik::FileCursor::ShortReads();
        if (reader.read(song, input, flags))
            return {true, zik::FileCursor::ShortReads() != shortReads};
    }
    return {};
}

zik::FilePath LoadedFilePath(const zik::FileCursor &file, const ISongDocument *document)
{
    if (const auto *source = file.GetSourceFile(); source != nullptr && !source->GetPath().empty())
        return source->GetPath();
    if (const auto *withPath = dynamic_cast<const IDocumentPath *>(document))
        return withPath->GetDocumentPath();
    return {};
}

} // namespace

bool CSoundFile::LoadFromFile(zik::FileCursor file, LoadFlags flags, ISongDocument *document)
{
    return LoadFromFile(std::move(file), flags, document, ModuleLoadTables::Default());
}

// A reader meets data it cannot hold (a failed allocation) or a helper that throws: neither may end the
// process, and the song must come out as empty and usable as after any rejected file.
bool CSoundFile::LoadFromFile(zik::FileCursor file, LoadFlags flags, ISongDocument *document,
                              const ModuleLoadTables &tables)
{
    zik::ustring message;
    try
    {
        return LoadFromFileUnguarded(std::move(file), flags, document, tables);
    }
    catch (const std::bad_alloc &)
    {
        message = u"Not enough memory to load this file.";
    }
    catch (const std::exception &e)
    {
        message = u"The file could not be loaded: " + zik::ToWide(zik::Charset::UTF8, e.what());
    }
    catch (...)
    {
        message = u"The file could not be loaded.";
    }
    try
    {
        DiscardLoadedData();
        LoadSteps::ResetPlayState(*this);
        m_Render.mixLevelProfile.Initialize(m_MixLevels);
        m_Render.mixLevelProfileMode = m_MixLevels;
        UpdatePluginGains();
        if (flags != LoadFlags::ProbeOnly)
            LogMessage(LogLevel::Error, message);
    }
    catch (...)
    {
        // Emptying the song frees memory rather than taking it; should the log itself fail, the load still fails.
    }
    return false;
}

// Nothing of a rejected file may go further: its external sample paths would be opened and its plug-ins loaded.
void CSoundFile::DiscardLoadedData()
{
    ClearSongData();
    InitializeForType(MOD_TYPE_NONE);
    for (auto &sample : m_Samples)
        sample.ResetToDefaults(MOD_TYPE_NONE);
    for (auto &name : m_SampleNames)
        name.fill('\0');
    for (auto &plugin : m_MixPlugins)
        plugin.Destroy();
}

bool CSoundFile::LoadFromFileUnguarded(zik::FileCursor file, LoadFlags flags, ISongDocument *document,
                                       const ModuleLoadTables &tables)
{
    // Everything this load allocates for sample data, external samples included, counts against one budget.
    LoadBudget budget;
    LoadBudget::Scope budgetScope(budget);

    m_Document = document;
    m_ActiveVoices = 0;
    // A fresh song owns nothing yet; a reused one gives its instruments and plug-ins back here rather than leak.
    DeleteAllInstruments();
    for (auto &name : m_SampleNames)
        name.fill('\0');
    for (auto &plugin : m_MixPlugins)
        plugin.Destroy();

    // The file's own path: cursors into archives and containers carry none.
    const zik::FilePath loadedFile = LoadedFilePath(file, document);
    UnpackState unpacked;

    if (!file.IsValid())
    {
        InitializeForType(MOD_TYPE_NONE);
        m_CreatedWithVersion = zik::VersionNumber::Current().GetRawVersion();
    }
    else
    {
        bool inContainer = false;
        if (!HasFlag(flags, LoadFlags::NoUnpacking))
        {
            OpenArchive(tables.archives, file, unpacked);
            inContainer = OpenContainer(tables.containers, file, flags != LoadFlags::ProbeOnly, unpacked);
            if (inContainer && flags == LoadFlags::ProbeOnly)
                return true;
        }
        if (HasFlag(flags, LoadFlags::UnpackOnly))
            return false;

        const ReaderOutcome outcome = RunReaders(*this, tables.readers, file, flags);
        const bool accepted = outcome.accepted;
        if (accepted && outcome.truncated && flags != LoadFlags::ProbeOnly)
            LogMessage(kLogWarning, u"The file is truncated: some of its data is missing.");
        if (flags == LoadFlags::ProbeOnly)
        {
            if (!accepted)
            {
                m_Type = MOD_TYPE_NONE;
                m_ContainerType = 0;
            }
            return accepted;
        }
        // A reader that gave up half-way leaves what it read.
        if (!accepted)
            DiscardLoadedData();
        if (accepted && inContainer && m_ContainerType == 0)
            m_ContainerType = unpacked.containerType;
        if (m_SongMessage.empty() && unpacked.archive != nullptr)
            m_SongMessage = zik::FromWide(zik::Charset::Locale, unpacked.archive->GetComment());
        // The readers have copied what they need; the unpacked bytes need not stay for the rest of the load.
        file = zik::FileCursor();
        unpacked = UnpackState{};
    }

    LoadSteps::ClampChannels(*this);
    LoadSteps::PrepareSamples(*this, loadedFile);
    LoadSteps::ClampInstruments(*this);
    LoadSteps::FixDefaults(*this);
    LoadSteps::ResetPlayState(*this);
    LoadSteps::TrimSequences(*this);
    if (HasFlag(flags, LoadFlags::PluginSettings | LoadFlags::CreatePlugins))
        LoadSteps::CreatePlugins(*this);

    if (budget.WasTruncated())
        LogMessage(kLogWarning, zik::ToWide(zik::Charset::UTF8, LoadBudget::TruncatedMessage));

    // The plug-in gains depend on the profile of the song's mix-level mode.
    m_Render.mixLevelProfile.Initialize(m_MixLevels);
    m_Render.mixLevelProfileMode = m_MixLevels;
    UpdatePluginGains();
    if (m_Type == MOD_TYPE_NONE)
        return false;

    m_ModSpecs = &ModSpecs::ForType(ChooseSaveFormat());
    if (m_LastSavedWithVersion != 0)
        UpgradeSong(*this);
    return true;
}
