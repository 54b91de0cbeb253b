#pragma once

// One kind of plug-in the program knows: a built-in effect, a media object listed in the registry, or a VST
// library file. The plug-in manager owns the records; every live instance points back at its record, which
// keeps the head of their list.

#include "common/Types.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>
#include <string>

class CSoundFile;

using PluginFactory = IMixPlugin *(*)(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

// Ids of the kinds of library ('VstP', 'DXMO' read from the most significant byte).
inline constexpr uint32_t kVstMagic = 0x56737450;
inline constexpr uint32_t kDmoMagic = 0x44584D4F;

// Processor codes of the cache: 32 x86, 64 x86-64, 160 32-bit Arm, 192 64-bit Arm; 0 not known.
enum class PluginArchitecture : uint8_t
{
    Unknown = 0,
    X86 = 32,
    Amd64 = 64,
    Arm = 160,
    Arm64 = 192,
};

enum PluginCategory : uint8_t
{
    CategoryUnknown = 0,
    CategoryEffect = 1,
    CategorySynth = 2,
    CategoryAnalysis = 3,
    CategoryMastering = 4,
    CategorySpacializer = 5,
    CategoryRoomFx = 6,
    CategorySurroundFx = 7,
    CategoryRestoration = 8,
    CategoryOfflineProcess = 9,
    CategoryShell = 10,
    CategoryGenerator = 11,
    CategoryDMO = 12,
    NumCategories = 13,
};

struct PluginLibraryInfo
{
    PluginLibraryInfo(PluginFactory factory, bool builtIn, const zik::ustring &path, const zik::ustring &name,
                      const zik::ustring &tags = {}, const std::string &vendor = {});

    // Keeps the library file loaded in this process (it is, by an instance) until this record goes. Loading a
    // library again runs its initialisers again, and many plug-ins allocate there what their unloading never
    // frees: each add and remove of the same plug-in would leave that behind.
    void KeepLoaded();

    // The code of this process's processor.
    static PluginArchitecture HostArchitecture();
    // The host's code for a record without a file, else the code read from the file's header (cached; a cached
    // non-zero code is used when allowed).
    PluginArchitecture GetDllArchitecture(bool useCached = true);
    // "32-Bit", "64-Bit" or empty.
    static zik::ustring ArchitectureName(PluginArchitecture architecture);

    PluginInstanceList instances;
    PluginFactory factory = nullptr;
    zik::ustring libraryName;
    // The name the plug-in gives itself (a VST library's effect name); empty when it gives none. Shown only: songs
    // and the list name a library by its file.
    zik::ustring effectName;
    zik::ustring path; // library file; CLSID text of a media object; empty for the other built-ins
    zik::ustring tags;
    std::string vendor; // UTF-8
    uint32_t pluginId1 = 0;
    uint32_t pluginId2 = 0;
    uint8_t category = CategoryUnknown;
    bool builtIn = false;
    bool isInstrument = false;
    bool useBridge = false;
    bool shareBridgeInstance = true;
    PluginArchitecture architecture = PluginArchitecture::Unknown;

private:
    // This record's own reference to the loaded library; a copy of the record holds none.
    struct Resident
    {
        Resident() = default;
        Resident(const Resident &) {}
        Resident &operator=(const Resident &) { return *this; }
        ~Resident();
        void *handle = nullptr;
    } m_Resident;
};

// The processor a library file is built for: ELF and PE headers are read; anything else is unknown.
PluginArchitecture ReadDllArchitecture(const zik::ustring &path);
