#pragma once

// What the load entry needs of the program around it: the plug-in manager, the main window (status bar and
// question box), the desktop's URL opener, the sample importer for external samples and a few settings. The
// application fills it in once at start-up; a song loaded without it (tools, tests, the file tree's browser)
// creates no plug-ins, asks nothing and loads no external sample data.

#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "common/Types.h"

#include <array>
#include <cstdint>
#include <string>

class CSoundFile;
class IPluginManager;

// The main window as the load entry uses it.
class ILoadUserInterface
{
public:
    virtual ~ILoadUserInterface() = default;
    // Pane 0 of the status bar.
    virtual void SetStatusText(const zik::ustring &text) = 0;
    // A yes/no question with "No" as the default; true for "Yes".
    virtual bool ConfirmYesNo(const zik::ustring &text, const zik::ustring &caption) = 0;
    // A message the user only reads.
    virtual void Inform(const zik::ustring & /*text*/, const zik::ustring & /*caption*/) {}
};

// Hands a web address to the desktop's URL handler (never to a shell).
class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;
    virtual bool OpenUrl(const std::string &address) = 0;
};

// A document that can tell where its file lives; the load entry resolves relative external sample paths
// against that folder when the loaded cursor carries no file name.
class IDocumentPath
{
public:
    virtual ~IDocumentPath() = default;
    virtual zik::FilePath GetDocumentPath() const = 0;
};

// Imports a sample file (or the first sample of an instrument file) into a slot; false when no format accepts it.
using SampleFileImporter = bool (*)(CSoundFile &song, uint16_t slot, zik::FileCursor &file);

// The MIDI library: for the 128 General MIDI programs, then the 128 drum keys, the file (a sound bank or an
// instrument file) that the MIDI reader fills such an instrument from; empty where none is set.
using MidiLibraryFiles = std::array<zik::ustring, 256>;

struct LoadEnvironment
{
    // Larger external sample files are not loaded: twice the biggest sample a slot can hold, with room for any
    // file header.
    static constexpr uint64_t DefaultMaxExternalSampleBytes = uint64_t(2) << 30;

    IPluginManager *pluginManager = nullptr;
    ILoadUserInterface *mainWindow = nullptr;
    IUrlOpener *urlOpener = nullptr;
    SampleFileImporter importSample = nullptr;
    bool cacheCompleteFileBeforeLoading = false; // [Misc] "CacheCompleteFileBeforeLoading"
    std::string pluginSearchSite;                // scheme and host of the online plug-in search
    uint64_t maxExternalSampleBytes = DefaultMaxExternalSampleBytes;
    MidiLibraryFiles midiLibrary;
};

// The process-wide environment. Set it up before the first load; loads only read it.
LoadEnvironment &GetLoadEnvironment();

// Puts another environment in place for as long as it lives (tests, tools).
class ScopedLoadEnvironment
{
public:
    explicit ScopedLoadEnvironment(const LoadEnvironment &environment);
    ~ScopedLoadEnvironment();
    ScopedLoadEnvironment(const ScopedLoadEnvironment &) = delete;
    ScopedLoadEnvironment &operator=(const ScopedLoadEnvironment &) = delete;

private:
    LoadEnvironment m_Saved;
};
