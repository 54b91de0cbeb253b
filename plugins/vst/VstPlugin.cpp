/*
 * Drives one loaded VST effect: sets it up, passes on programs, parameters and chunks, saves its
 * state into the song's slot and closes it. Calls to its dispatcher go through Dispatch, which
 * catches faults; one raised while the thread is processing is only packed into an atomic. Idle
 * later does what could not be done then: new buffers, the bypass, the report, and re-reading
 * parameters. For a bridged plug-in the last known parameter values are kept on this side as well,
 * so that a song can still be saved after its bridge has ended.
 */
#include "plugins/vst/VstPlugin.h"

#include "common/Format.h"
#include "common/NumberText.h"
#include "platform/AnsiCodePage.h"
#include "plugins/PluginHost.h"
#include "plugins/vst/PluginGuard.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/plugins/PluginInstanceLists.h"

#include <dlfcn.h>

#include <cstring>

namespace
{

// OpcodeText uses the opcode as the index, so the order must follow the opcode values. The names
// appear in fault messages only.
constexpr const char *kOpcodeNames[Vst::kNumOpcodes] = {
    "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName", "effGetProgramName",
    "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu", "effSetSampleRate", "effSetBlockSize",
    "effMainsChanged", "effEditGetRect", "effEditOpen", "effEditClose", "effEditDraw", "effEditMouse", "effEditKey",
    "effEditIdle", "effEditTop", "effEditSleep", "effIdentify", "effGetChunk", "effSetChunk", "effProcessEvents",
    "effCanBeAutomated", "effString2Parameter", "effGetNumProgramCategories", "effGetProgramNameIndexed",
    "effCopyProgram", "effConnectInput", "effConnectOutput", "effGetInputProperties", "effGetOutputProperties",
    "effGetPlugCategory", "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify",
    "effOfflinePrepare", "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement",
    "effSetBlockSizeAndSampleRate", "effSetBypass", "effGetEffectName", "effGetErrorText", "effGetVendorString",
    "effGetProductString", "effGetVendorVersion", "effVendorSpecific", "effCanDo", "effGetTailSize", "effIdle",
    "effGetIcon", "effSetViewPosition", "effGetParameterProperties", "effKeysRequired", "effGetVstVersion",
    "effEditKeyDown", "effEditKeyUp", "effSetEditKnobMode", "effGetMidiProgramName", "effGetCurrentMidiProgram",
    "effGetMidiProgramCategory", "effHasMidiProgramsChanged", "effGetMidiKeyName", "effBeginSetProgram",
    "effEndSetProgram", "effGetSpeakerArrangement", "effShellGetNextPlugin", "effStartProcess", "effStopProcess",
    "effSetTotalSampleToProcess", "effSetPanLaw", "effBeginLoadBank", "effBeginLoadProgram",
    "effSetProcessPrecision", "effGetNumMidiInputChannels", "effGetNumMidiOutputChannels"};

// Sent as the index of effVendorSpecific, it marks a request meant for the bridge. Such requests
// are kept from native plug-ins by a test of m_IsBridged.
constexpr int32_t kBridgeMarker = Vst::FourCC("QVRO");
// With the 4 bytes of the marker in front, the state reaches at most 0x7FFFFFFF bytes, the largest
// signed 32-bit size.
constexpr uint32_t kMaxChunkBytes = 0x7FFFFFFB;

std::atomic<IPluginSettings *> g_Settings{nullptr};

// Parameter lists in slots are little-endian floats.
void WriteFloat(uint8_t *out, float value)
{
    // Works on the bit pattern and shifts, so the result does not depend on the machine's byte
    // order. 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float ReadFloat(const uint8_t *in)
{
    // Widened to unsigned before the shift; otherwise a high top byte would be shifted into the
    // sign bit of an int.
    const uint32_t bits = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

zik::ustring CodeText(uint32_t code)
{
    return zik::FormatInteger(code, zik::NumberFormat::HEX0(8));
}

zik::ustring Ascii(const char *text)
{
    return zik::ustring(text, text + std::strlen(text));
}

zik::ustring OpcodeText(int32_t opcode)
{
    return opcode >= 0 && opcode < Vst::kNumOpcodes ? Ascii(kOpcodeNames[opcode])
                                                    : zik::FormatInteger(opcode, zik::NumberFormat::Dec());
}

// The text of a fixed buffer the plug-in filled, which it may have left without its end.
zik::ustring BufferText(const char *buffer, std::size_t size)
{
    return zik::AnsiToWide(std::string_view(buffer, strnlen(buffer, size)));
}

bool HasBridgeMarker(const Vst::AEffect &effect)
{
    // Compares the bytes as they lie in memory, so the byte order of an integer plays no part.
    return std::memcmp(&effect.resvd2, "QVRO", 4) == 0;
}

} // namespace

void CVstPlugin::SetSettings(IPluginSettings *settings)
{
    g_Settings.store(settings);
}

IPluginSettings *CVstPlugin::Settings()
{
    return g_Settings.load();
}

// Initialize finishes before the slot points here, so the player never meets a plug-in that is
// half set up. The lock covers just the writing of that pointer.
CVstPlugin::CVstPlugin(void *module, PluginLibraryInfo &library, MixPluginSlot &slot, Vst::AEffect &effect,
                       CSoundFile &song)
    : IMidiPlugin(&library, &song, &slot), m_Effect(&effect), m_Library(module),
      m_SampleRate(song.m_MixerSettings.mixRate), m_IsBridged(HasBridgeMarker(effect))
{
    Initialize();
    if (m_IsBridged && m_Effect->numParams > 0)
    {
        // The count is fixed for the instance's life. If the plug-in changes its number of
        // parameters later, SeenParametersKnown no longer trusts the stored values.
        m_SeenCount = static_cast<uint32_t>(m_Effect->numParams);
        m_SeenValues = std::make_unique<std::atomic<float>[]>(m_SeenCount);
        RefreshSeenParameters();
    }
    {
        AudioCriticalSection lock;
        slot.instance = this;
    }
    LinkIntoLibrary(library.instances);
    SetStateFlag(Initialized, true);
}

CVstPlugin::~CVstPlugin()
{
    // Whoever releases a plug-in takes it out of its slot under the audio lock first; one still in its slot leaves
    // it here, so that the player is done with it. Its close (the editor, effClose, the library's unload) runs
    // after the lock: a plug-in may take long over it, or call back into the host.
    if (m_Slot != nullptr)
    {
        AudioCriticalSection lock;
        if (m_Slot->instance == this)
            m_Slot->instance = nullptr;
    }
    if (m_EditorWindow != nullptr)
    {
        IPluginEditor *editor = m_EditorWindow;
        if (editor->HasWindow())
            editor->DoClose();
        // Closing the window may already have cleared the member. The editor is deleted only if
        // the member still holds the same pointer, so it is not deleted twice.
        if (m_EditorWindow == editor)
            delete editor;
        m_EditorWindow = nullptr;
    }
    if (GetStateFlags() & IsVst2)
    {
        // Undoes the connections of the first two pins made in Initialize; the others were
        // switched off there already.
        Dispatch(Vst::effConnectInput, 0, 0, nullptr, 0.0f);
        if (m_Effect->numInputs > 1)
            Dispatch(Vst::effConnectInput, 1, 0, nullptr, 0.0f);
        Dispatch(Vst::effConnectOutput, 0, 0, nullptr, 0.0f);
        if (m_Effect->numOutputs > 1)
            Dispatch(Vst::effConnectOutput, 1, 0, nullptr, 0.0f);
    }
    Suspend();
    // Cleared before effClose, so that parameter changes announced while closing are no longer
    // reported as edits.
    SetStateFlag(Initialized, false);
    Dispatch(Vst::effClose, 0, 0, nullptr, 0.0f);
    IPluginSettings *settings = Settings();
    // Unloading is the default when there are no settings. Once Dispatch has sent effEditOpen,
    // m_KeepLibraryLoaded holds the library in memory whatever the setting says.
    const bool unload = settings == nullptr || settings->ReadBool(u"VST Plugins", u"FullyUnloadPlugins", true);
    if (m_Library != nullptr && unload && !m_KeepLibraryLoaded)
        ::dlclose(m_Library);
    m_Library = nullptr;
}

// One atomic operation per change, so threads that set different flags do not overwrite each
// other. The order is relaxed: a flag says nothing about whether other data written before it is
// visible.
void CVstPlugin::SetStateFlag(uint8_t flag, bool on)
{
    if (on)
        m_StateFlags.fetch_or(flag, std::memory_order_relaxed);
    else
        m_StateFlags.fetch_and(static_cast<uint8_t>(~flag), std::memory_order_relaxed);
}

// One per thread, not per instance: code on the GUI thread sees false while the rendering thread
// is inside a plug-in.
thread_local bool CVstPlugin::s_Processing = false;

// Returns true for postponed work too, so true does not prove that the new buffers are in place.
bool CVstPlugin::InitializeBuffers()
{
    if (s_Processing)
    {
        SetStateFlag(BuffersStale, true);
        return true;
    }
    return SwapInBuffers();
}

bool CVstPlugin::SwapInBuffers()
{
    PluginMixBuffer fresh;
    // Allocated before the lock is taken, so the player waits for a swap and not for memory. At
    // least two input channels are made, even for an instrument that has none.
    const bool made = fresh.Initialize(std::max<uint32_t>(GetNumInputChannels(), 2), GetNumOutputChannels());
    {
        AudioCriticalSection lock;
        std::swap(m_ChannelBuffers, fresh);
        SetStateFlag(BuffersStale, false);
    }
    // The old buffers are freed here, after the lock.
    return made;
}

void CVstPlugin::DeferFault(FaultSite site, uint32_t code, int32_t detail)
{
    // Packs the site into the top 8 bits, the detail into the next 24 and the code into the low
    // 32. Site value 1, detail 25 and code 0xB give 0x010000190000000B.
    const uint64_t packed = uint64_t(uint8_t(site)) << 56 | uint64_t(uint32_t(detail) & 0xFFFFFFu) << 32 | code;
    uint64_t none = 0;
    // Succeeds only while the store is empty, so the first fault is kept and further ones before
    // the next idle are dropped.
    m_DeferredFault.compare_exchange_strong(none, packed, std::memory_order_relaxed);
}

void CVstPlugin::ReportDeferredFault()
{
    // Reads and empties in one step, so each stored fault is reported once, and one that arrives
    // afterwards waits for the next idle.
    const uint64_t packed = m_DeferredFault.exchange(0, std::memory_order_relaxed);
    const auto site = static_cast<FaultSite>(packed >> 56);
    const auto detail = static_cast<int32_t>((packed >> 32) & 0xFFFFFFu);
    const zik::ustring code = CodeText(static_cast<uint32_t>(packed));
    switch (site)
    {
    case FaultSite::None: return;
    case FaultSite::Dispatch:
        ReportPluginException(zik::FormatPlaceholders(u"Exception %1 in Dispatch(%2)", code, OpcodeText(detail)));
        return;
    case FaultSite::ProcessReplacing:
    case FaultSite::Process:
        ReportPluginException(zik::FormatPlaceholders(
            u"The plugin threw an exception (%1) in %2. It has automatically been set to \"Bypass\".", code,
            site == FaultSite::Process ? u"process" : u"processReplacing"));
        return;
    case FaultSite::ProcessEvents:
        ReportPluginException(zik::FormatPlaceholders(u"Exception %1 in ProcessVSTEvents(numEvents:%2)!", code,
                                                      zik::FormatInteger(detail, zik::NumberFormat::Dec())));
        return;
    case FaultSite::BridgeEnded:
        ReportPluginException(u"The plugin bridge of this plugin has ended unexpectedly. The plugin has "
                              u"automatically been set to \"Bypass\".");
        return;
    }
}

void CVstPlugin::Initialize()
{
    if (m_LibraryInfo != nullptr)
    {
        m_LibraryInfo->pluginId1 = static_cast<uint32_t>(m_Effect->magic);
        m_LibraryInfo->pluginId2 = static_cast<uint32_t>(m_Effect->uniqueID);
    }
    if (m_Slot != nullptr)
    {
        m_Slot->info.pluginId1 = static_cast<uint32_t>(m_Effect->magic);
        m_Slot->info.pluginId2 = static_cast<uint32_t>(m_Effect->uniqueID);
    }
    // Has to come before the first Dispatch: the plug-in may call the host from inside it, and the
    // callback finds the instance through this field.
    m_Effect->resvd1 = reinterpret_cast<intptr_t>(this);
    m_SampleRate = m_Song != nullptr ? m_Song->m_MixerSettings.mixRate : m_SampleRate;
    const float rate = static_cast<float>(m_SampleRate);

    Dispatch(Vst::effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(Vst::effSetBlockSize, 0, kPluginBufferFrames, nullptr, 0.0f);
    Dispatch(Vst::effOpen, 0, 0, nullptr, 0.0f);

    // The flag also decides whether the destructor disconnects the pins and whether
    // GetDefaultEffectName asks for a name.
    if (Dispatch(Vst::effGetVstVersion, 0, 0, nullptr, 0.0f) >= 2)
    {
        SetStateFlag(IsVst2, true);
        Vst::VstSpeakerArrangement arrangement;
        std::memset(&arrangement, 0, sizeof(arrangement));
        arrangement.type = 1;
        arrangement.numChannels = 2;
        // All entries are marked unused first; the first two are then made left and right.
        for (auto &speaker : arrangement.speakers)
            speaker.type = 0x7FFFFFFF;
        arrangement.speakers[0].type = 1;
        std::strcpy(arrangement.speakers[0].name, "Left");
        arrangement.speakers[1].type = 2;
        std::strcpy(arrangement.speakers[1].name, "Right");
        // One stereo description serves both directions: value carries the inputs and the pointer
        // the outputs. A plug-in with this one ID is not sent it.
        if (m_Effect->uniqueID != Vst::FourCC("CSI4"))
            Dispatch(Vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&arrangement), &arrangement, 0.0f);
        Vst::VstPinProperties pin;
        std::memset(&pin, 0, sizeof(pin));
        Dispatch(Vst::effGetInputProperties, 0, 0, &pin, 0.0f);
        std::memset(&pin, 0, sizeof(pin));
        Dispatch(Vst::effGetOutputProperties, 0, 0, &pin, 0.0f);
        Dispatch(Vst::effConnectInput, 0, 1, nullptr, 0.0f);
        if (m_Effect->numInputs > 1)
            Dispatch(Vst::effConnectInput, 1, 1, nullptr, 0.0f);
        Dispatch(Vst::effConnectOutput, 0, 1, nullptr, 0.0f);
        if (m_Effect->numOutputs > 1)
            Dispatch(Vst::effConnectOutput, 1, 1, nullptr, 0.0f);
        // Pins beyond the stereo pair are switched off, in agreement with the host's answer to
        // audioMasterPinConnected.
        for (int32_t i = 2; i < m_Effect->numInputs; i++)
            Dispatch(Vst::effConnectInput, i, 0, nullptr, 0.0f);
        for (int32_t i = 2; i < m_Effect->numOutputs; i++)
            Dispatch(Vst::effConnectOutput, i, 0, nullptr, 0.0f);
    }

    // Told again after opening: a plug-in that resets itself in effOpen would otherwise have lost
    // the rate and block size given before.
    Dispatch(Vst::effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(Vst::effSetBlockSize, 0, kPluginBufferFrames, nullptr, 0.0f);
    if (m_Effect->numPrograms > 0)
        SetProgramBracketed(0);
    InitializeBuffers();
    Dispatch(Vst::effSetProcessPrecision, 0, 0, nullptr, 0.0f);
    SetStateFlag(IsInstrumentFlag, IsInstrument());

    // The slot stores tenths, so 10 gives 1.0 and 25 gives 2.5. A stored 0 would silence the
    // plug-in, and anything below 0.1 becomes 1.0.
    float gain = m_Slot != nullptr ? m_Slot->info.gain * 0.1f : 10.0f;
    if (gain < 0.1f)
        gain = 1.0f;
    if (IsInstrument() && m_Song != nullptr)
    {
        const MixLevelProfile &profile = m_Song->m_Render.mixLevelProfile;
        // Instruments also follow the song's mix levels. With gain 1, an attenuation of 2, a
        // preamp of 96 and a normal volume of 128, the result is 0.5 * 0.75 = 0.375.
        gain /= profile.pluginAttenuation;
        gain *= static_cast<float>(m_Song->m_PluginPreAmp) / profile.normalPluginVolume;
    }
    m_OutputGain = gain;

    // The replacing function overwrites the output buffers, whereas the older process adds to
    // them. The choice is made once and kept in m_ProcessFunction.
    m_ProcessFunction = (m_Effect->flags & Vst::effFlagsCanReplacing) ? m_Effect->processReplacing : m_Effect->process;
    Dispatch(Vst::effSetSampleRate, 0, 0, nullptr, rate);

    // Plug-ins that only settle their state after one start and stop.
    const int32_t id = m_Effect->uniqueID;
    if (id == Vst::FourCC("KLM1") || id == Vst::FourCC("KLWV") || id == Vst::FourCC("dfh2") ||
        id == Vst::FourCC("dfhe"))
    {
        Resume();
        // Stopped again at once, so the instance leaves set-up suspended like any other and the
        // next Resume starts it afresh.
        if (m_ResumedFlag)
        {
            Dispatch(Vst::effStopProcess, 0, 0, nullptr, 0.0f);
            Dispatch(Vst::effMainsChanged, 0, 0, nullptr, 0.0f);
            m_ResumedFlag = false;
        }
    }
}

// Returns 0 for a missing dispatcher and for a fault, so a caller cannot tell either from a
// plug-in that answered 0.
intptr_t CVstPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    if (m_Effect->dispatcher == nullptr)
        return 0;
    // Set before the call, so it holds even if opening the editor faults; the destructor then
    // leaves the library loaded.
    if (opcode == Vst::effEditOpen)
        m_KeepLibraryLoaded = true;
    intptr_t result = 0;
    Vst::AEffect *effect = m_Effect;
    const uint32_t code =
        PluginGuard::Call([&] { result = effect->dispatcher(effect, opcode, index, value, ptr, opt); });
    // After a successful call no member is touched any more. That matters because the plug-in may
    // have ended this very instance from inside the call, as Idle expects of effIdle.
    if (code == 0)
        return result;
    // No text is made while it processes: the next idle reports the fault.
    if (s_Processing)
        DeferFault(FaultSite::Dispatch, code, opcode);
    else
        ReportPluginException(zik::FormatPlaceholders(u"Exception %1 in Dispatch(%2)", CodeText(code), OpcodeText(opcode)));
    return 0;
}

void CVstPlugin::ReportPluginException(const zik::ustring &text)
{
    const zik::ustring library = m_LibraryInfo != nullptr ? m_LibraryInfo->libraryName : zik::ustring{};
    PluginHost().PostNotification(zik::FormatPlaceholders(u"%1 (Plugin: %2)", text, library));
}

zik::ustring CVstPlugin::DispatchText(int32_t opcode, int32_t index)
{
    // Zeroed first, so a plug-in that writes nothing, or a call that faults, gives an empty text.
    // The last byte is never read as text.
    char buffer[256] = {};
    Dispatch(opcode, index, 0, buffer, 0.0f);
    return BufferText(buffer, sizeof(buffer) - 1);
}

void CVstPlugin::SetProgramBracketed(int32_t program)
{
    Dispatch(Vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
    Dispatch(Vst::effSetProgram, 0, program, nullptr, 0.0f);
    Dispatch(Vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
}

void CVstPlugin::Idle()
{
    // Takes up channel changes that were put off during processing or under the audio lock.
    if (GetStateFlags() & BuffersStale)
        SwapInBuffers();
    // The rendering thread only set the slot's flag of a plug-in that faulted: the plug-in hears of its bypass
    // here, and the views.
    if (GetStateFlags() & BypassPending)
    {
        SetStateFlag(BypassPending, false);
        Bypass(true);
    }
    ReportDeferredFault();
    // Set by audioMasterUpdateDisplay, possibly on another thread, so the parameters are asked for
    // here instead of inside the callback.
    if (m_SeenStale)
        RefreshSeenParameters();
    if (GetStateFlags() & NeedsIdle)
    {
        // The plug-in may run the program's events from its idle call, and they may end this instance.
        const uint64_t before = PluginInstanceListChanges();
        const bool more = Dispatch(Vst::effIdle, 0, 0, nullptr, 0.0f) != 0;
        // If any instance came or went during the call, this object may be gone, so no member may
        // be read. Should it still exist, NeedsIdle is still set and the next idle carries on.
        if (PluginInstanceListChanges() != before)
            return;
        if (!more)
            SetStateFlag(NeedsIdle, false);
    }
    if (m_EditorWindow != nullptr)
        Dispatch(Vst::effEditIdle, 0, 0, nullptr, 0.0f);
}

int32_t CVstPlugin::GetCurrentProgram()
{
    return m_Effect->numPrograms > 0 ? static_cast<int32_t>(Dispatch(Vst::effGetProgram, 0, 0, nullptr, 0.0f)) : 0;
}

void CVstPlugin::SetCurrentProgram(int32_t program)
{
    // A program outside the plug-in's range is ignored without a message.
    if (m_Effect->numPrograms > 0 && program >= 0 && program < m_Effect->numPrograms)
    {
        BeginSetProgram(program);
        Dispatch(Vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
        // Another program may change every parameter, so the stored values of a bridged plug-in
        // are read again.
        RefreshSeenParameters();
    }
}

void CVstPlugin::SetParameter(uint32_t index, float value)
{
    // Stored before the call, so the wanted value survives even if the bridge ends while it is
    // being set.
    NoteParameterSeen(index, value);
    if (index < GetNumParameters() && m_Effect->setParameter != nullptr)
    {
        Vst::AEffect *effect = m_Effect;
        // After a fault the silence count is left alone. An index out of range, by contrast, skips
        // the call but still resets it.
        if (PluginGuard::Call([&] { effect->setParameter(effect, static_cast<int32_t>(index), value); }) != 0)
            return;
    }
    ResetSilence();
}

float CVstPlugin::GetParameter(uint32_t index)
{
    if (index >= GetNumParameters() || m_Effect->getParameter == nullptr)
        return 0.0f;
    float value = 0.0f;
    Vst::AEffect *effect = m_Effect;
    if (PluginGuard::Call([&] { value = effect->getParameter(effect, static_cast<int32_t>(index)); }) != 0)
        return 0.0f;
    return value;
}

zik::ustring CVstPlugin::GetParamLabel(uint32_t index)
{
    return index < GetNumParameters() ? DispatchText(Vst::effGetParamLabel, static_cast<int32_t>(index))
                                      : zik::ustring{};
}

zik::ustring CVstPlugin::GetParamDisplay(uint32_t index)
{
    return index < GetNumParameters() ? DispatchText(Vst::effGetParamDisplay, static_cast<int32_t>(index))
                                      : zik::ustring{};
}

zik::ustring CVstPlugin::GetParamName(uint32_t index)
{
    if (index >= GetNumParameters())
        return {};
    Vst::VstParameterProperties properties;
    std::memset(&properties, 0, sizeof(properties));
    // Only an answer of exactly 1 counts as filled in; otherwise the older name request follows.
    if (Dispatch(Vst::effGetParameterProperties, static_cast<int32_t>(index), 0, &properties, 0.0f) == 1)
        return BufferText(properties.label, 63);
    return DispatchText(Vst::effGetParamName, static_cast<int32_t>(index));
}

zik::ustring CVstPlugin::GetCurrentProgramName()
{
    return DispatchText(Vst::effGetProgramName, 0);
}

void CVstPlugin::SetCurrentProgramName(const zik::ustring &name)
{
    // Cut to 24 characters before the conversion. The copy is needed because the dispatcher takes
    // a writable pointer.
    std::string text = zik::WideToAnsi(zik::ustring_view(name).substr(0, 24));
    Dispatch(Vst::effSetProgramName, 0, 0, text.data(), 0.0f);
}

zik::ustring CVstPlugin::GetProgramName(int32_t program)
{
    if (program < 0 || program >= GetNumPrograms())
        return {};
    char buffer[256] = {};
    if (Dispatch(Vst::effGetProgramNameIndexed, program, -1, buffer, 0.0f) == 1)
        return BufferText(buffer, sizeof(buffer) - 1);
    // Without indexed names: switch to the program, ask, and switch back.
    const int32_t current = GetCurrentProgram();
    // The current program needs no switching, which spares the plug-in two program changes.
    if (program == current)
        return GetCurrentProgramName();
    SetProgramBracketed(program);
    const zik::ustring name = GetCurrentProgramName();
    SetProgramBracketed(current);
    return name;
}

zik::ustring CVstPlugin::GetDefaultEffectName()
{
    return (GetStateFlags() & IsVst2) ? DispatchText(Vst::effGetEffectName, 0) : zik::ustring{};
}

void CVstPlugin::CacheProgramNames(int32_t first, int32_t last)
{
    if (!m_IsBridged)
        return;
    // Lives on the stack, so the bridge can use it only during the call.
    int32_t range[2] = {first, last};
    Dispatch(Vst::effVendorSpecific, kBridgeMarker, 5, range, 0.0f);
}

void CVstPlugin::CacheParameterNames(int32_t first, int32_t last)
{
    if (!m_IsBridged)
        return;
    int32_t range[2] = {first, last};
    Dispatch(Vst::effVendorSpecific, kBridgeMarker, 6, range, 0.0f);
}

bool CVstPlugin::IsInstrument() const
{
    return (m_Effect->flags & Vst::effFlagsIsSynth) != 0 || m_Effect->numInputs <= 0;
}

bool CVstPlugin::CanReceiveMidi() const
{
    char text[] = "receiveVstMidiEvent";
    return const_cast<CVstPlugin *>(this)->Dispatch(Vst::effCanDo, 0, 0, text, 0.0f) != 0;
}

IPluginEditor *CVstPlugin::OpenEditor()
{
    // The windows are the application's; without its own editor a plug-in gets the default parameter editor.
    IPluginEditor *editor = IMixPlugin::OpenEditor();
    // Null from the base class although the plug-in has an editor of its own means that opening it
    // failed.
    if (editor == nullptr && HasEditor())
        ReportPluginException(u"Exception in OpenEditor()");
    return editor;
}

// Index 0 asks for the whole bank and 1 for the current program. The span points into memory the
// plug-in owns; nothing is copied here. A missing pointer or a size of 0 or less gives an empty
// span.
std::span<const uint8_t> CVstPlugin::GetChunk(bool isBank)
{
    void *data = nullptr;
    const intptr_t size = Dispatch(Vst::effGetChunk, isBank ? 0 : 1, 0, &data, 0.0f);
    if (data == nullptr || size <= 0)
        return {};
    return {static_cast<const uint8_t *>(data), static_cast<std::size_t>(size)};
}

void CVstPlugin::SetChunk(std::span<const uint8_t> chunk, bool isBank)
{
    Dispatch(Vst::effSetChunk, isBank ? 0 : 1, static_cast<intptr_t>(chunk.size()),
             const_cast<uint8_t *>(chunk.data()), 0.0f);
}

// Sends the bridge a request of its own each time instead of reading a stored flag, so the answer
// can change between two calls. A native plug-in has never ended.
bool CVstPlugin::HasEnded()
{
    return m_IsBridged && Dispatch(Vst::effVendorSpecific, kBridgeMarker, 10, nullptr, 0.0f) != 0;
}

// Writes the plug-in's state into its slot. The slot's old state is replaced only by a complete
// new one; when memory runs out the slot is left untouched.
void CVstPlugin::SaveAllParameters()
{
    if (m_Slot == nullptr)
        return;
    // A dead bridge answers every question with nothing, and one may die while it answers: the new state is built
    // aside and kept only when the bridge is still there once it is complete.
    std::vector<uint8_t> state;
    int32_t program = -1;
    bool built = false;
    if (!HasEnded())
    {
        try
        {
            built = BuildState(state, program);
        }
        catch (const std::bad_alloc &)
        {
            return;
        }
    }
    // Asked a second time, because a bridge that ended during BuildState would have filled the
    // list with zeros.
    if (HasEnded())
    {
        SaveStateOfEndedBridge();
        return;
    }
    m_Slot->defaultProgram = program;
    if (!built)
        return;
    // A plain parameter list has just been read from a living bridge, so it also refreshes the
    // stored values. A chunk, known by its marker, holds no such list.
    if (m_IsBridged && std::memcmp(state.data(), "fEvN", 4) != 0)
    {
        // Parameter i starts at byte 4 + 4 * i, so parameter 2 lies in bytes 12 to 15. The second
        // condition stops the loop at the end of the state.
        for (uint32_t i = 0; i < m_SeenCount && 4 + 4 * std::size_t(i) + 4 <= state.size(); i++)
            m_SeenValues[i].store(ReadFloat(state.data() + 4 + 4 * std::size_t(i)), std::memory_order_relaxed);
        m_SeenKnown = m_SeenCount == GetNumParameters();
    }
    m_Slot->state = std::move(state);
}

// Writes one of two formats: the marker "fEvN" followed by a chunk, or four zero bytes followed by
// one float per parameter. The program is set only together with a bank chunk, and
// RestoreAllParameters relies on that to tell a bank from a single program. False means there was
// nothing to store.
bool CVstPlugin::BuildState(std::vector<uint8_t> &state, int32_t &program)
{
    program = -1;
    if (ProgramsAreChunks())
    {
        // The bank comes first, then the current program alone. If both are empty the parameter
        // list below is used.
        std::span<const uint8_t> chunk = GetChunk(true);
        if (!chunk.empty())
            program = GetCurrentProgram();
        else
            chunk = GetChunk(false);
        if (!chunk.empty())
        {
            const std::size_t bytes = std::min<std::size_t>(chunk.size(), kMaxChunkBytes);
            state.resize(4 + bytes);
            std::memcpy(state.data(), "fEvN", 4);
            std::memcpy(state.data() + 4, chunk.data(), bytes);
            return true;
        }
        program = -1;
    }
    const uint32_t count = GetNumParameters();
    if (count == 0)
        return false;
    // Three parameters take 4 + 12 = 16 bytes. The zeros in front keep the list from being taken
    // for a chunk.
    state.assign(4 + std::size_t(4) * count, 0);
    BeginGetProgram(-1);
    for (uint32_t i = 0; i < count; i++)
        WriteFloat(state.data() + 4 + 4 * std::size_t(i), GetParameter(i));
    EndGetProgram();
    return true;
}

// Rebuilds the list from the stored values when they are complete. A plug-in that saves chunks
// cannot be rebuilt that way, so its slot keeps the state it had. The log message tells the user
// which of the two happened.
void CVstPlugin::SaveStateOfEndedBridge()
{
    const uint32_t count = GetNumParameters();
    bool fromSeen = false;
    if (!ProgramsAreChunks() && count > 0 && SeenParametersKnown())
    {
        try
        {
            std::vector<uint8_t> state(4 + std::size_t(4) * count, 0);
            for (uint32_t i = 0; i < count; i++)
                WriteFloat(state.data() + 4 + 4 * std::size_t(i), m_SeenValues[i].load(std::memory_order_relaxed));
            m_Slot->state = std::move(state);
            m_Slot->defaultProgram = -1;
            fromSeen = true;
        }
        catch (const std::bad_alloc &)
        {
        }
    }
    if (m_Song == nullptr)
        return;
    // Slots count from 0 inside and from 1 in the message.
    const zik::ustring slot = zik::FormatInteger(uint32_t(m_SlotIndex) + 1, zik::NumberFormat::Dec0(2));
    const zik::ustring name = m_LibraryInfo != nullptr ? m_LibraryInfo->libraryName : zik::ustring{};
    m_Song->LogMessage(
        LogLevel::Warning,
        fromSeen ? zik::FormatPlaceholders(u"FX%1 (%2): the plugin bridge of this plugin has ended, so its parameters "
                                           u"are saved as they were last set.",
                                           slot, name)
                 : zik::FormatPlaceholders(u"FX%1 (%2): the plugin bridge of this plugin has ended, so the changes "
                                           u"made to it since the song was last loaded or saved are lost; its "
                                           u"settings from before are saved.",
                                           slot, name));
}

void CVstPlugin::NoteParameterSeen(uint32_t index, float value)
{
    // The count is 0 for a native plug-in, so the call does nothing there. The values are atomic
    // because automation may arrive on the rendering thread.
    if (index < m_SeenCount)
        m_SeenValues[index].store(value, std::memory_order_relaxed);
}

bool CVstPlugin::SeenParametersKnown() const
{
    return m_SeenKnown.load() && m_SeenCount == GetNumParameters();
}

void CVstPlugin::RefreshSeenParameters()
{
    // Cleared before the reading starts, so a change announced meanwhile marks the values stale
    // again and the next idle repeats the work.
    m_SeenStale = false;
    if (!m_IsBridged || m_SeenCount == 0 || ProgramsAreChunks() || HasEnded())
        return;
    const uint32_t count = std::min(m_SeenCount, GetNumParameters());
    BeginGetProgram(-1);
    for (uint32_t i = 0; i < count; i++)
        m_SeenValues[i].store(GetParameter(i), std::memory_order_relaxed);
    EndGetProgram();
    // Zeros from a bridge that ended while it answered are nothing the plug-in had.
    m_SeenKnown = count == GetNumParameters() && !HasEnded();
}

// Reads what BuildState wrote. A state of 3 bytes or less is ignored, and one without the marker
// is a parameter list, which the base class restores.
void CVstPlugin::RestoreAllParameters(int32_t program)
{
    if (m_Slot == nullptr || m_Slot->state.size() <= 3)
        return;
    if (m_Slot->state.size() < 4 || std::memcmp(m_Slot->state.data(), "fEvN", 4) != 0)
    {
        IMixPlugin::RestoreAllParameters(program);
        return;
    }
    const std::span<const uint8_t> chunk(m_Slot->state.data() + 4, m_Slot->state.size() - 4);
    if (program >= 0 && program < GetNumPrograms())
    {
        // A valid program number means the chunk is a bank. It is loaded first, since it replaces
        // the programs, and the program is selected afterwards.
        SetChunk(chunk, true);
        SetProgramBracketed(program);
    }
    else
    {
        // Without a program number the chunk belongs to a single program and is loaded into the
        // current one, inside the bracket that announces a program change.
        Dispatch(Vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
        SetChunk(chunk, false);
        Dispatch(Vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
    }
}

void CVstPlugin::BeginSetProgram(int32_t program)
{
    // -1 keeps the current program and only opens the bracket. The caller has to close it with
    // effEndSetProgram.
    Dispatch(Vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
    if (program != -1)
        Dispatch(Vst::effSetProgram, 0, program, nullptr, 0.0f);
}

void CVstPlugin::EndSetProgram()
{
    Dispatch(Vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
}

void CVstPlugin::BeginGetProgram(int32_t program)
{
    // Does not switch back: a caller that names a program here leaves it selected. The bridge
    // requests here and in EndGetProgram enclose a run of parameter reads and belong together.
    if (program != -1)
        Dispatch(Vst::effSetProgram, 0, program, nullptr, 0.0f);
    if (m_IsBridged)
        Dispatch(Vst::effVendorSpecific, kBridgeMarker, 7, nullptr, 0.0f);
}

void CVstPlugin::EndGetProgram()
{
    if (m_IsBridged)
        Dispatch(Vst::effVendorSpecific, kBridgeMarker, 8, nullptr, 0.0f);
}

// Also serves as a restart: a running plug-in is stopped and switched off first, so a new rate and
// the block size reach it while it is off. Switching on comes before effStartProcess.
void CVstPlugin::Resume()
{
    const bool wasResumed = m_ResumedFlag;
    m_MixState.inputOffsets = {};
    m_MixState.silentFrames = 0;
    if (wasResumed)
    {
        Dispatch(Vst::effStopProcess, 0, 0, nullptr, 0.0f);
        Dispatch(Vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    const uint32_t rate = m_Song != nullptr ? m_Song->m_MixerSettings.mixRate : m_SampleRate;
    if (rate != m_SampleRate)
    {
        m_SampleRate = rate;
        Dispatch(Vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    }
    Dispatch(Vst::effSetBlockSize, 0, kPluginBufferFrames, nullptr, 0.0f);
    Dispatch(Vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    Dispatch(Vst::effStartProcess, 0, 0, nullptr, 0.0f);
    m_ResumedFlag = true;
}

void CVstPlugin::Suspend()
{
    // Makes a repeated call harmless, so the destructor can call this without knowing the state.
    // The two steps run in the reverse order of Resume.
    if (!m_ResumedFlag)
        return;
    Dispatch(Vst::effStopProcess, 0, 0, nullptr, 0.0f);
    Dispatch(Vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    m_ResumedFlag = false;
}

void CVstPlugin::PositionChanged()
{
    // Only leaves a mark; TimeInfo reads it to report a changed transport and to drop the old bar
    // start.
    SetStateFlag(PositionChangedFlag, true);
}

void CVstPlugin::Bypass(bool on)
{
    // A plug-in whose bridge ended outputs nothing at all, not even the dry signal: it stays bypassed.
    if (!on && HasEnded())
    {
        ReportPluginException(u"The plugin bridge of this plugin has ended. The plugin stays bypassed.");
        IMixPlugin::Bypass(true);
        return;
    }
    // The plug-in is told first and the base class records the state after it. Switching the
    // bypass on does not ask whether the bridge has ended, so Idle can use it for a plug-in that
    // faulted.
    Dispatch(Vst::effSetBypass, 0, on ? 1 : 0, nullptr, 0.0f);
    IMixPlugin::Bypass(on);
}
