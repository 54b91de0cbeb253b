// What a VST plug-in may ask its host. The call comes on whatever thread the plug-in is on: the GUI thread
// (editors, file selectors, idle), the rendering thread (time, events and automation while processing) or the
// bridge's serving thread. Only the change of channel counts takes the audio mutex.

#include "common/Format.h"
#include "common/FilePath.h"
#include "common/ThreadIds.h"
#include "platform/AnsiCodePage.h"
#include "pluginabi/BridgeProtocol.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

// The part of the callback that needs the instance's private state.
struct VstHostCallbacks
{
    // Answers every request in one switch. The plugin pointer is null while the library's entry
    // function is still running, because CVstPlugin stores itself in the effect only in
    // Initialize. A case that uses the instance therefore tests it first and has a fallback
    // answer, and an opcode without a case gets 0.
    static intptr_t Answer(CVstPlugin *plugin, Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value,
                           void *ptr, float opt);
    // On success the answer is 1 and the structure may hold memory allocated here with new[]. The
    // plug-in has to pass the same structure to CloseFileSelector to have it freed.
    static intptr_t OpenFileSelector(CVstPlugin &plugin, Vst::VstFileSelect &select);
    static intptr_t CloseFileSelector(Vst::VstFileSelect &select);
    static intptr_t ChunkFilePath(CVstPlugin &plugin, char *out);
};

namespace
{

constexpr char16_t kSection[] = u"VST Plugins";
constexpr std::size_t kMaxChunkPath = 260; // bytes of the answer, its zero included

// Answer compares these as whole, case-sensitive strings, so a new ability counts only when it is
// spelled exactly as plug-ins ask for it.
const char *const kCanDo[] = {"sendVstEvents",    "sendVstMidiEvent",  "sendVstTimeInfo",  "receiveVstEvents",
                              "receiveVstMidiEvent", "supplyIdle",     "sizeWindow",       "openFileSelector",
                              "closeFileSelector", "acceptIOChanges",  "reportConnectionChanges"};

// All zero, so no validity flag is set. It is the answer to a time request made before an instance
// exists: a plug-in that reads through the result without testing it still finds a structure
// there.
Vst::VstTimeInfo g_NoTimeInfo{};

// Windows live on the GUI thread (any thread, before the program named one).
bool OnGuiThread()
{
    // Zero means that no thread has been named as the GUI thread yet, and then each caller passes.
    const uint32_t gui = zik::NamedThreadId(zik::NamedThread::GUI);
    return gui == 0 || gui == zik::CurrentThreadId();
}

// Falls back when there is no settings object at all; otherwise the fallback goes along with the
// query. Nothing is cached, so a changed setting shows at the next request.
zik::ustring ReadSetting(const char16_t *key, const zik::ustring &fallback)
{
    IPluginSettings *settings = CVstPlugin::Settings();
    return settings != nullptr ? settings->ReadText(kSection, key, fallback) : fallback;
}

// At most 63 characters and a zero into a 64-byte buffer.
void CopyString64(void *ptr, const zik::ustring &text)
{
    if (ptr == nullptr)
        return;
    // The cut comes after the conversion because the buffer counts bytes, and one wide character
    // may turn into more than one. 63 bytes and the zero copied with them fill the 64.
    const std::string bytes = zik::WideToAnsi(text).substr(0, 63);
    std::memcpy(ptr, bytes.c_str(), bytes.size() + 1);
}

// Rounds to the nearest integer and clamps before the cast, since converting an out-of-range
// double to an integer is undefined. 1249999.6 gives 1250000, and 3e9 gives 2147483647.
int32_t SaturateRound(double x)
{
    const double r = std::round(x);
    // Only NaN differs from itself. It would pass through the clamp unchanged, so it is turned
    // into 0 here.
    if (!(r == r))
        return 0;
    return static_cast<int32_t>(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

// CVstPlugin::Initialize writes the instance into resvd1 before its first dispatcher call. Until
// then a plug-in that left the field at zero gets null here.
CVstPlugin *InstanceOf(Vst::AEffect *effect)
{
    return effect != nullptr ? reinterpret_cast<CVstPlugin *>(effect->resvd1) : nullptr;
}

// Null also when the open window is some other kind of editor, because the cast is checked at run
// time. Callers need just the one null test.
CAbstractVstEditor *EditorOf(CVstPlugin *plugin)
{
    return plugin != nullptr ? dynamic_cast<CAbstractVstEditor *>(plugin->m_EditorWindow) : nullptr;
}

} // namespace

// The function each natively loaded library receives at its entry point. It is static, so the
// instance has to be found through the effect pointer.
intptr_t CVstPlugin::HostCallback(Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                  float opt)
{
    return VstHostCallbacks::Answer(InstanceOf(effect), effect, opcode, index, value, ptr, opt);
}

// Refills one structure held in the instance and returns its address, so the contents last only
// until the next request. The mask selects the optional fields; m_LastBarStart is the one value
// carried over from call to call.
const Vst::VstTimeInfo *CVstPlugin::TimeInfo(intptr_t mask)
{
    Vst::VstTimeInfo &t = m_TimeInfo;
    // Fields that were not asked for stay zero and without their flag, instead of showing values
    // from an earlier request.
    std::memset(&t, 0, sizeof(t));
    t.sampleRate = m_SampleRate;
    CSoundFile *song = m_Song;
    const bool playing = IsPlaying() && song != nullptr;
    if (playing)
    {
        t.flags |= Vst::kVstTransportPlaying;
        if (song->m_SongFlags & SongFlag::PatternLoop)
            t.flags |= Vst::kVstTransportCycleActive;
        t.samplePos = song->m_PlayState.renderedFrameCount;
        // PositionChanged sets this flag. After a jump the remembered bar start belongs to the old
        // position, so it is dropped; -1 means that none is known.
        if (GetStateFlags() & PositionChangedFlag)
        {
            t.flags |= Vst::kVstTransportChanged;
            m_LastBarStart = -1.0;
        }
    }
    else
    {
        // A stopped transport, or an instance without a song, reports position 0 and forgets the
        // bar start in the same way.
        t.flags |= Vst::kVstTransportChanged;
        t.samplePos = 0.0;
        m_LastBarStart = -1.0;
    }
    // Without a song the tempo is 0. The tempo flag is then left out below, and the musical
    // position comes out as 0.
    const double bpm = song != nullptr ? song->GetPlaybackBPM() : 0.0;
    if (mask & Vst::kVstNanosValid)
    {
        t.flags |= Vst::kVstNanosValid;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        // The clock is cut to 32 bits of milliseconds and so wraps after about 49.7 days. The
        // product is made in 64 bits: 4294967295 ms gives about 4.29e15 ns, which a double still
        // holds exactly.
        t.nanoSeconds = static_cast<double>(static_cast<uint64_t>(static_cast<uint32_t>(ms)) * 1000000u);
    }
    if (mask & Vst::kVstPpqPosValid)
    {
        t.flags |= Vst::kVstPpqPosValid;
        // Beats per second times seconds played. At 120 BPM, 96000 frames at 48000 Hz are 2.0 *
        // 2.0 = 4 quarter notes. The rate test keeps a zero rate out of the division.
        t.ppqPos = (t.flags & Vst::kVstTransportPlaying) && t.sampleRate > 0 ? (bpm / 60.0) * (t.samplePos / t.sampleRate)
                                                                             : 0.0;
        if (song != nullptr)
        {
            // An unset measure counts as 4 rows, which also keeps zero out of the modulus below.
            const uint32_t measure = song->m_PlayState.rowsPerMeasure != 0 ? song->m_PlayState.rowsPerMeasure : 4;
            // The bar start is taken only when a request falls on a row that opens a measure: with
            // 16 rows per measure, row 32 at position 8.02 gives 8. On the rows between, the value
            // of an earlier request stands.
            if (song->m_PlayState.row % measure == 0)
                m_LastBarStart = std::floor(t.ppqPos);
        }
        // After a jump into the middle of a measure nothing is known yet, so the bar flag stays
        // off until a measure's first row is seen.
        if (m_LastBarStart >= 0.0)
        {
            t.flags |= Vst::kVstBarsValid;
            t.barStartPos = m_LastBarStart;
        }
    }
    if (mask & Vst::kVstTempoValid)
    {
        t.tempo = bpm;
        if (bpm != 0.0)
            t.flags |= Vst::kVstTempoValid;
    }
    if ((mask & Vst::kVstTimeSigValid) && song != nullptr)
    {
        t.flags |= Vst::kVstTimeSigValid;
        // Both values are raised to at least one beat, so the division is never by zero and the
        // numerator is at least 1. 16 rows per measure at 4 per beat give 4; an unset measure
        // gives 1.
        const uint32_t beat = std::max<uint32_t>(song->m_PlayState.rowsPerBeat, 1);
        t.timeSigNumerator = static_cast<int32_t>(std::max(song->m_PlayState.rowsPerMeasure, beat) / beat);
        t.timeSigDenominator = 4;
    }
    return &t;
}

intptr_t VstHostCallbacks::Answer(CVstPlugin *plugin, Vst::AEffect *effect, int32_t opcode, int32_t index,
                                  intptr_t value, void *ptr, float opt)
{
    switch (opcode)
    {
    case Vst::audioMasterAutomate:
        // Stored before anything else, so that the value is on hand for saving should the
        // plug-in's bridge end later.
        if (plugin != nullptr && index >= 0)
            plugin->NoteParameterSeen(static_cast<uint32_t>(index), opt);
        // The constructor sets Initialized last and the destructor clears it before effClose.
        // Changes a plug-in announces while it is set up or closed are therefore not reported as
        // edits.
        if (plugin != nullptr && (plugin->GetStateFlags() & CVstPlugin::Initialized) &&
            plugin->Dispatch(Vst::effCanBeAutomated, index, 0, nullptr, 0.0f) != 0 && index >= 0)
            PluginEditing::ReportParameterChange(*plugin, static_cast<uint32_t>(index));
        return 0;
    case Vst::audioMasterVersion: return 2400;
    case Vst::audioMasterCurrentId: return effect != nullptr ? effect->uniqueID : 0;
    case Vst::audioMasterIdle:
        // The idle calls come at the application's next turn: one from inside the plug-in's own call could come
        // back into it.
        PluginHost().RequestIdle();
        return 0;
    // Zero means connected in this answer. It matches Initialize, which connects the first two
    // pins and switches the others off.
    case Vst::audioMasterPinConnected: return index == 0 || index == 1 ? 0 : 1;
    case Vst::audioMasterWantMidi: return 1;
    case Vst::audioMasterGetTime:
        // The plug-in receives the address of the instance's own structure, which its next time
        // request overwrites.
        return plugin != nullptr ? reinterpret_cast<intptr_t>(plugin->TimeInfo(value))
                                 : reinterpret_cast<intptr_t>(&g_NoTimeInfo);
    case Vst::audioMasterProcessEvents:
        if (plugin == nullptr || ptr == nullptr)
            return 0;
        plugin->ReceiveVSTEvents(static_cast<const Vst::VstEvents *>(ptr));
        return 1;
    case Vst::audioMasterTempoAt:
        // Tempo is given in ten-thousandths of a BPM, so this fallback is 125 BPM; a song at 140
        // BPM answers 1400000.
        if (plugin == nullptr || plugin->GetSoundFile() == nullptr)
            return 1250000;
        return SaturateRound(plugin->GetSoundFile()->GetPlaybackBPM() * 10000.0);
    case Vst::audioMasterGetNumAutomatableParameters:
        return plugin != nullptr ? static_cast<intptr_t>(plugin->GetNumParameters()) : 0;
    case Vst::audioMasterIOChanged:
    {
        if (plugin == nullptr)
            return 0;
        // Made aside and swapped in under the lock; while the plug-in processes, left to the next idle. So is a
        // change asked for where the audio lock is held already (the player resumes a plug-in on the rendering
        // thread): making the buffers there would allocate under the lock.
        if (GlobalMutex::Instance().IsLockedByCurrentThread())
        {
            // Answered with 1 although the new buffers do not exist yet: Idle sees the flag and
            // calls SwapInBuffers outside the lock.
            plugin->SetStateFlag(CVstPlugin::BuffersStale, true);
            return 1;
        }
        // InitializeBuffers makes its own check for a thread that is processing and then leaves
        // the work to Idle as well.
        return plugin->InitializeBuffers() ? 1 : 0;
    }
    case Vst::audioMasterNeedIdle:
        // Keeps CVstPlugin::Idle sending effIdle until the plug-in answers that it needs no more.
        if (plugin != nullptr)
            plugin->SetStateFlag(CVstPlugin::NeedsIdle, true);
        PluginHost().RequestIdle();
        return 1;
    case Vst::audioMasterSizeWindow:
    {
        // The plug-in resizes its own interface: a resizable editor window follows. Windows live on the GUI thread
        // only; a request from elsewhere is answered and left alone.
        auto *editor = OnGuiThread() ? EditorOf(plugin) : nullptr;
        // Index carries the width and value the height. The answer is 1 whether or not a window
        // followed.
        if (editor != nullptr && editor->IsResizable())
            editor->SetSize(static_cast<int>(index), static_cast<int>(value));
        return 1;
    }
    case Vst::audioMasterVendorSpecific:
    {
        // Only the bridge passes on the keys its plug-in's window did not take; the words come from its request.
        if (index != BridgeProtocol::kMarker || value != BridgeProtocol::kVendorForwardKey || ptr == nullptr ||
            plugin == nullptr || !plugin->IsBridged() || !OnGuiThread())
            return 0;
        // Copied out rather than read through a cast pointer, because nothing promises that the
        // data is aligned for 32-bit words. The sender has to supply 12 bytes.
        uint32_t words[3];
        std::memcpy(words, ptr, sizeof(words));
        CAbstractVstEditor *editor = EditorOf(plugin);
        return editor != nullptr && editor->HasWindow() && editor->OnForwardedKeyMessage(words[0], words[1], words[2])
                   ? 1
                   : 0;
    }
    case Vst::audioMasterGetSampleRate:
        return plugin != nullptr ? static_cast<intptr_t>(plugin->GetSampleRate())
                                 : static_cast<intptr_t>(PluginHost().MixerSettingsRate());
    // The same block size that Initialize and Resume give the plug-in through effSetBlockSize; the
    // two have to agree.
    case Vst::audioMasterGetBlockSize: return kPluginBufferFrames;
    case Vst::audioMasterGetOutputLatency:
        if (plugin == nullptr || plugin->GetSoundFile() == nullptr || PluginHost().IsRenderingToFile())
            return 0;
        // Seconds times the song's mixing rate gives frames: 0.05 s at 48000 Hz is 2400. Rendering
        // to a file has no output device to wait for, hence the 0 above.
        return SaturateRound(PluginHost().OutputLatencySeconds() * plugin->GetSoundFile()->m_MixerSettings.mixRate);
    case Vst::audioMasterGetPreviousPlug:
    case Vst::audioMasterGetNextPlug:
    {
        if (plugin == nullptr)
            return 0;
        std::vector<IMixPlugin *> list;
        if (opcode == Vst::audioMasterGetPreviousPlug)
            plugin->CollectInputPlugins(list);
        else
            plugin->CollectOutputPlugins(list);
        // Only the first neighbour is considered. When that one is not a VST instance there is no
        // effect structure to hand out, and the answer is 0, as for an empty list.
        auto *other = list.empty() ? nullptr : dynamic_cast<CVstPlugin *>(list.front());
        return other != nullptr ? reinterpret_cast<intptr_t>(&other->GetEffect()) : 0;
    }
    case Vst::audioMasterWillReplaceOrAccumulate: return 1;
    // 4 while rendering to a file and 2 otherwise. A request without an instance gets 2 even
    // during such a rendering.
    case Vst::audioMasterGetCurrentProcessLevel: return plugin != nullptr && PluginHost().IsRenderingToFile() ? 4 : 2;
    case Vst::audioMasterGetAutomationState: return 4;
    case Vst::audioMasterGetVendorString:
        CopyString64(ptr, ReadSetting(u"HostVendorString", u"Quaviro project"));
        return 1;
    case Vst::audioMasterGetProductString:
        CopyString64(ptr, ReadSetting(u"HostProductString", u"Quaviro"));
        return 1;
    case Vst::audioMasterGetVendorVersion:
    {
        IPluginSettings *settings = CVstPlugin::Settings();
        return settings != nullptr ? settings->ReadInt(kSection, u"HostVendorVersion", 0x01300005) : 0x01300005;
    }
    case Vst::audioMasterCanDo:
    {
        if (ptr == nullptr)
            return -1;
        // A text that is not listed gets -1, a definite no; in the VST convention 0 would leave
        // the question open.
        const char *text = static_cast<const char *>(ptr);
        for (const char *entry : kCanDo)
            if (std::strcmp(text, entry) == 0)
                return 1;
        return -1;
    }
    case Vst::audioMasterGetLanguage: return 1;
    case Vst::audioMasterUpdateDisplay:
        // It may have changed every parameter (a program of its own): what the host saw is asked again at idle.
        if (plugin != nullptr)
            plugin->m_SeenStale = true;
        // Refreshes the shown values at once, while the flag above leaves the re-reading of the
        // stored ones to RefreshSeenParameters at the next idle.
        if (plugin != nullptr)
            if (auto *editor = dynamic_cast<CAbstractVstEditor *>(plugin->m_EditorWindow);
                editor != nullptr && editor->HasWindow())
                editor->UpdateParamDisplays();
        return 0;
    case Vst::audioMasterOpenFileSelector:
        if (plugin == nullptr || ptr == nullptr)
            return 0;
        return OpenFileSelector(*plugin, *static_cast<Vst::VstFileSelect *>(ptr));
    case Vst::audioMasterCloseFileSelector:
        if (plugin == nullptr || ptr == nullptr)
            return 0;
        return CloseFileSelector(*static_cast<Vst::VstFileSelect *>(ptr));
    case Vst::audioMasterGetChunkFile:
        if (plugin == nullptr || ptr == nullptr)
            return 0;
        return ChunkFilePath(*plugin, static_cast<char *>(ptr));
    default: return 0;
    }
}

// Shows the dialog that fits the command, converts the result to the ANSI code page and passes it
// on in one of three ways: a list of paths, the plug-in's own buffer, or a buffer allocated here.
// Cancelling, an unknown command or a failed allocation answers 0.
intptr_t VstHostCallbacks::OpenFileSelector(CVstPlugin &plugin, Vst::VstFileSelect &select)
{
    // Cleared before anything can fail. CloseFileSelector decides by these fields what to free, so
    // leftovers from the plug-in must not look like memory allocated here.
    select.returnMultiplePaths = nullptr;
    select.nbReturnPath = 0;
    select.reserved = 0;
    // The length is searched within 4096 bytes at most, so a path without its closing zero does
    // not make the search run on.
    const zik::ustring initial =
        select.initialPath != nullptr ? zik::AnsiToWide(std::string_view(select.initialPath, strnlen(select.initialPath, 4096)))
                                      : zik::ustring{};
    const zik::ustring libraryFolder = plugin.GetLibraryInfo() != nullptr
                                           ? zik::FilePath(plugin.GetLibraryInfo()->path).FolderPart().ToWide()
                                           : zik::ustring{};
    std::string chosen;
    if (select.command == Vst::kVstFileLoad || select.command == Vst::kVstFileSave ||
        select.command == Vst::kVstMultipleFilesLoad)
    {
        zik::ustring filter;
        // A missing list or a negative count gives no file types, and at most 1024 entries are
        // read.
        const int32_t types = select.fileTypes != nullptr ? std::clamp(select.nbFileTypes, 0, 1024) : 0;
        for (int32_t i = 0; i < types; i++)
        {
            const Vst::VstFileType &type = select.fileTypes[i];
            // Builds name and pattern pairs: the name "Bank" with the type "fxb" becomes
            // "Bank|*.fxb|". The extra bar after the loop closes the list. Both fields have a
            // fixed size and may be filled to the end without a zero, hence strnlen.
            filter += zik::AnsiToWide(std::string_view(type.name, strnlen(type.name, sizeof(type.name)))) + u"|*." +
                      zik::AnsiToWide(std::string_view(type.dosType, strnlen(type.dosType, sizeof(type.dosType)))) +
                      u"|";
        }
        filter += u"|";
        const auto kind = select.command == Vst::kVstFileSave          ? PluginFileDialog::Save
                          : select.command == Vst::kVstMultipleFilesLoad ? PluginFileDialog::OpenMultiple
                                                                         : PluginFileDialog::Open;
        const auto files = PluginHost().BrowseForFiles(kind, filter, initial, {}, libraryFolder, plugin.m_EditorWindow);
        if (!files || files->empty())
            return 0;
        if (select.command == Vst::kVstMultipleFilesLoad)
        {
            auto **paths = new (std::nothrow) char *[files->size()];
            if (paths == nullptr)
                return 0;
            // Each path gets a block of its own because CloseFileSelector deletes them one by one.
            // A failed allocation leaves null in its place, which delete[] accepts.
            for (std::size_t i = 0; i < files->size(); i++)
            {
                const std::string text = zik::WideToAnsi((*files)[i]);
                paths[i] = new (std::nothrow) char[text.size() + 1];
                if (paths[i] != nullptr)
                    std::memcpy(paths[i], text.c_str(), text.size() + 1);
            }
            select.nbReturnPath = static_cast<int32_t>(files->size());
            select.returnMultiplePaths = paths;
            return 1;
        }
        chosen = zik::WideToAnsi(files->front());
        if (plugin.GetUID() == Vst::FourCC("VOPM"))
            select.sizeReturnPath = 260;
    }
    else if (select.command == Vst::kVstDirectorySelect)
    {
        const zik::ustring title =
            zik::AnsiToWide(std::string_view(select.title, strnlen(select.title, sizeof(select.title))));
        const auto folder = PluginHost().BrowseForFiles(PluginFileDialog::Folder, {}, initial, title, {},
                                                        plugin.m_EditorWindow);
        if (!folder || folder->empty())
            return 0;
        chosen = zik::WideToAnsi(folder->front());
        // With a size of 0 the step below would allocate a buffer and replace the pointer; setting
        // the size sends the path of this one plug-in into the buffer it supplied.
        if (plugin.GetUID() == Vst::FourCC("VSTr") && select.returnPath != nullptr && select.sizeReturnPath == 0)
            select.sizeReturnPath = static_cast<int32_t>(std::min<std::size_t>(chosen.size() + 1, INT32_MAX));
    }
    else
    {
        return 0;
    }
    // A buffer with a stated size is filled in place and the path is cut to fit. With a size of 8,
    // a path of 12 bytes leaves its first 7 and a zero. Such memory stays the plug-in's, so
    // reserved keeps 0.
    if (select.returnPath != nullptr && select.sizeReturnPath > 0)
    {
        const std::size_t room = static_cast<std::size_t>(select.sizeReturnPath) - 1;
        const std::size_t n = std::min(room, chosen.size());
        std::memcpy(select.returnPath, chosen.data(), n);
        select.returnPath[n] = '\0';
    }
    else
    {
        char *buffer = new (std::nothrow) char[chosen.size() + 1];
        if (buffer == nullptr)
            return 0;
        std::memcpy(buffer, chosen.c_str(), chosen.size() + 1);
        select.returnPath = buffer;
        select.sizeReturnPath = static_cast<int32_t>(std::min<std::size_t>(chosen.size() + 1, INT32_MAX));
        // Marks the buffer as allocated here. It is the only sign by which CloseFileSelector tells
        // it from one the plug-in brought.
        select.reserved = 1;
    }
    select.nbReturnPath = 1;
    select.returnMultiplePaths = nullptr;
    return 1;
}

// Frees what OpenFileSelector allocated, so command, count and reserved must still be as they were
// left there. The pointers are cleared afterwards, and a second close finds nothing to free.
intptr_t VstHostCallbacks::CloseFileSelector(Vst::VstFileSelect &select)
{
    if (select.command == Vst::kVstMultipleFilesLoad && select.returnMultiplePaths != nullptr)
    {
        for (int32_t i = 0; i < select.nbReturnPath; i++)
            delete[] select.returnMultiplePaths[i];
        delete[] select.returnMultiplePaths;
        select.returnMultiplePaths = nullptr;
    }
    else if (select.reserved == 1)
    {
        delete[] select.returnPath;
        select.returnPath = nullptr;
        select.reserved = 0;
    }
    return 1;
}

// Answers with the song's name part inside a folder built from the ProjectPath setting, and
// creates that folder. The plug-in's buffer is written only in the last step, so each refusal
// leaves it as it was.
intptr_t VstHostCallbacks::ChunkFilePath(CVstPlugin &plugin, char *out)
{
    CSoundFile *song = plugin.GetSoundFile();
    if (song == nullptr || song->m_Document == nullptr)
        return 0;
    const zik::FilePath document(PluginHost().DocumentPath(*song));
    if (document.empty())
        return 0;
    // In the pattern %1 is the document's folder and %2 its name part; an empty setting means the
    // document's own folder. With the pattern "/data/%2" and the name part "tune", the folder is
    // "/data/tune/" and the answer "/data/tune/tune".
    zik::ustring pattern = ReadSetting(u"ProjectPath", {});
    if (pattern.empty())
        pattern = u"%1";
    zik::ustring folder = zik::FormatPlaceholders(pattern, document.FolderPart().ToWide(),
                                                  document.NamePart().ToWide());
    if (folder.empty())
        return 0;
    // Either kind of slash counts as an ending, so a pattern that closes with one does not get a
    // second.
    if (folder.back() != u'\\' && folder.back() != u'/')
        folder += u'/';
    const std::string answer = zik::WideToAnsi(folder + document.NamePart().ToWide());
    // The plug-in's buffer has no size of its own; a path that does not fit the usual limit is not given at all.
    if (answer.size() + 1 > kMaxChunkPath)
        return 0;
    // Done after the length check, so a path that is refused as too long leaves no new folder
    // behind. A folder that exists already is no error.
    std::error_code error;
    std::filesystem::create_directories(zik::FilePath(folder).ToStdPath(), error);
    if (error)
        return 0;
    std::memcpy(out, answer.c_str(), answer.size() + 1);
    return 1;
}
