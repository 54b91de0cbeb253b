// The base behaviour of IMixPlugin that is song and audio work: life cycle and instance links, the stored
// parameter list, the silent flush, the labels, routing queries and bypass.

#include "soundlib/plugins/PluginInstanceLists.h"
#include "soundlib/plugins/PluginSlot.h"

#include "common/Format.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// One flag per thread, so a call from another thread is not taken for the player's while the
// player is inside a scope.
thread_local bool t_PlayerCalls = false;
} // namespace

bool IMixPlugin::CalledByPlayer()
{
    return t_PlayerCalls;
}

IMixPlugin::PlayerCallScope::PlayerCallScope() : m_Outer(t_PlayerCalls)
{
    t_PlayerCalls = true;
}

IMixPlugin::PlayerCallScope::~PlayerCallScope()
{
    // Restoring the saved value instead of false lets scopes nest: the end of an inner one leaves
    // the outer one in force.
    t_PlayerCalls = m_Outer;
}

namespace
{

std::atomic<IMixPlugin::DefaultEditorFactory> g_DefaultEditorFactory{nullptr};
// Grows with every link and unlink, so two equal readings mean that no list was changed in
// between. Moving an instance from one list to another adds two.
std::atomic<uint64_t> g_InstanceListChanges{0};

// Without a song, or with a slot outside its array, the last index is returned. Since outputs only
// go forward, such a plug-in can have no output plug-in.
uint8_t SlotIndexOf(const CSoundFile *song, const MixPluginSlot *slot)
{
    if (song == nullptr || slot == nullptr)
        return kMaxMixPlugins - 1;
    const MixPluginSlot *first = song->m_MixPlugins.data();
    if (slot < first || slot >= first + kMaxMixPlugins)
        return kMaxMixPlugins - 1;
    return static_cast<uint8_t>(slot - first);
}

// Writes the low byte first whatever the host's byte order: 1.0f is stored as 00 00 80 3F.
void PutFloat(uint8_t *out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint32_t GetWord(const uint8_t *in)
{
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

float GetFloat(const uint8_t *in)
{
    const uint32_t bits = GetWord(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

constexpr std::u16string_view kWhiteSpace = u" \t\r\n\v\f";

} // namespace

IMixPlugin::IMixPlugin() : IMixPlugin(nullptr, nullptr, nullptr) {}

IMixPlugin::IMixPlugin(PluginLibraryInfo *library, CSoundFile *song, MixPluginSlot *slot)
    : m_LibraryInfo(library), m_Song(song), m_Slot(slot), m_SlotIndex(SlotIndexOf(song, slot))
{
    m_MixState.mixBuffer = m_IntMixBuffer.data();
    m_ChannelBuffers.Initialize(2, 0);
}

IMixPlugin::~IMixPlugin()
{
    if (m_EditorWindow != nullptr)
    {
        if (m_EditorWindow->HasWindow())
            m_EditorWindow->DoClose();
        // Closing the window may already have ended the editor object (which clears the pointer).
        delete m_EditorWindow;
        m_EditorWindow = nullptr;
    }
    // Taken once the editor is gone. The plug-in chain runs under this lock too, so it cannot meet
    // an instance that is half unlinked.
    AudioCriticalSection lock;
    UnlinkFromLibrary();
    // The slot may already hold another instance, which must stay.
    if (m_Slot != nullptr && m_Slot->instance == this)
        m_Slot->instance = nullptr;
    m_Slot = nullptr;
}

uint64_t PluginInstanceListChanges()
{
    return g_InstanceListChanges.load(std::memory_order_acquire);
}

// Puts the instance at the head of the list, taking it out of its former list first, so it is
// never in two at once.
void IMixPlugin::LinkIntoLibrary(PluginInstanceList &list)
{
    AudioCriticalSection lock;
    UnlinkFromLibrary();
    g_InstanceListChanges.fetch_add(1, std::memory_order_acq_rel);
    m_InstanceList = &list;
    m_PrevInstance = nullptr;
    m_NextInstance = list.first;
    if (list.first != nullptr)
        list.first->m_PrevInstance = this;
    list.first = this;
}

// Takes no lock itself; the callers here already hold it. A second call does nothing, because the
// list pointer is null by then.
void IMixPlugin::UnlinkFromLibrary()
{
    if (m_InstanceList == nullptr)
        return;
    g_InstanceListChanges.fetch_add(1, std::memory_order_acq_rel);
    if (m_InstanceList->first == this)
        m_InstanceList->first = m_NextInstance;
    if (m_NextInstance != nullptr)
        m_NextInstance->m_PrevInstance = m_PrevInstance;
    if (m_PrevInstance != nullptr)
        m_PrevInstance->m_NextInstance = m_NextInstance;
    m_NextInstance = m_PrevInstance = nullptr;
    m_InstanceList = nullptr;
}

// Stores a zero word followed by one float per parameter, so three parameters take 16 bytes. A
// plug-in without parameters keeps its earlier state, and a failed allocation leaves the state
// empty.
void IMixPlugin::SaveAllParameters()
{
    if (m_Slot == nullptr)
        return;
    m_Slot->defaultProgram = -1;
    const uint32_t count = GetNumParameters();
    if (count == 0)
        return;
    try
    {
        m_Slot->state.assign(4 + size_t(4) * count, 0);
    }
    catch (const std::bad_alloc &)
    {
        m_Slot->state.clear();
        return;
    }
    // The begin and end calls bracket the whole read, so a derived plug-in can treat it as one
    // operation.
    BeginGetProgram(-1);
    for (uint32_t i = 0; i < count; i++)
        PutFloat(m_Slot->state.data() + 4 + 4 * size_t(i), GetParameter(i));
    EndGetProgram();
}

// The program argument is ignored.
void IMixPlugin::RestoreAllParameters(int32_t)
{
    if (m_Slot == nullptr || m_Slot->state.size() < 4)
        return;
    const std::vector<uint8_t> &state = m_Slot->state;
    const uint32_t count = GetNumParameters();
    // The word must be zero and there must be a float for each current parameter; otherwise
    // nothing is set. A 16-byte state serves up to three parameters, and surplus floats are
    // ignored.
    if (GetWord(state.data()) != 0 || (state.size() - 4) / 4 < count)
        return;
    BeginSetProgram(-1);
    for (uint32_t i = 0; i < count; i++)
        SetParameter(i, GetFloat(state.data() + 4 + 4 * size_t(i)));
    EndSetProgram();
}

// Runs the plug-in on silent input and returns the largest absolute sample it put out. A suspended
// plug-in is resumed for the run and suspended again afterwards.
float IMixPlugin::FlushWithSilence(uint32_t frames)
{
    if (frames == 0)
        return 0.0f;
    const bool wasResumed = IsResumed();
    if (!wasResumed)
        Resume();
    for (uint32_t c = 0; c < m_ChannelBuffers.NumInputs(); c++)
        std::fill_n(m_ChannelBuffers.Input(c), kPluginBufferFrames, 0.0f);
    float peak = 0.0f;
    alignas(16) float left[kPluginBufferFrames];
    alignas(16) float right[kPluginBufferFrames];
    while (frames > 0)
    {
        const uint32_t block = std::min(frames, kPluginBufferFrames);
        // Emptied for each block, so sound from the block before cannot count towards the peak.
        std::fill_n(left, block, 0.0f);
        std::fill_n(right, block, 0.0f);
        Process(left, right, block);
        for (uint32_t i = 0; i < block; i++)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        frames -= block;
    }
    if (!wasResumed)
        Suspend();
    return peak;
}

// The base class drops MIDI messages yet reports success; the note and controller calls below do
// nothing either.
bool IMixPlugin::SendMidiMessage(uint32_t)
{
    return true;
}

bool IMixPlugin::SendMidiSysex(std::span<const uint8_t>)
{
    return true;
}

void IMixPlugin::SendMidiController(uint8_t, uint8_t, uint16_t) {}
void IMixPlugin::ApplyPitchBend(int32_t, int8_t, uint16_t) {}
void IMixPlugin::ApplyPitchVibrato(int32_t, int8_t, uint16_t) {}
void IMixPlugin::PlayMidiNote(const Instrument &, uint32_t, uint32_t, uint16_t) {}
void IMixPlugin::AllNotesOffHard() {}

bool IMixPlugin::IsNoteOn(uint32_t, uint16_t) const
{
    return false;
}

void IMixPlugin::ChangeParameterBy(uint32_t index, float delta)
{
    // Parameters stay within 0 to 1: 0.9 changed by 0.25 ends at 1.0.
    SetParameter(index, std::clamp(GetParameter(index) + delta, 0.0f, 1.0f));
}

void IMixPlugin::SetPlayingFlag(bool playing)
{
    m_PlayingFlag = playing;
}

bool IMixPlugin::IsPlaying() const
{
    return m_PlayingFlag;
}

bool IMixPlugin::IsResumed() const
{
    return m_ResumedFlag;
}

// Changes only the stored flag, which the chain reads on each chunk; Bypass also refreshes the
// views.
void IMixPlugin::SetBypassFlag(bool on)
{
    if (m_Slot == nullptr)
        return;
    if (on)
        m_Slot->info.routingFlags |= MixPluginInfo::Bypass;
    else
        m_Slot->info.routingFlags &= ~MixPluginInfo::Bypass;
}

void IMixPlugin::Bypass(bool on)
{
    if (m_Slot == nullptr)
        return;
    SetBypassFlag(on);
    // The one-based slot index goes above the low ten bits: slot 0 adds 1024 and slot 2 adds 3072,
    // leaving the hint bits below untouched.
    if (m_Song != nullptr && m_Song->m_Document != nullptr)
        m_Song->m_Document->UpdateAllViews(((uint32_t(m_SlotIndex) + 1) * 1024) | 0x290);
}

// Wakes the plug-in: the silence count starts again, the automatic bypass ends, and HasInput makes
// the chain run it even if nothing else would.
void IMixPlugin::ResetSilence()
{
    m_MixState.silentFrames = 0;
    m_MixState.flags = (m_MixState.flags & ~uint32_t(SilenceBypassed)) | HasInput;
}

void IMixPlugin::CacheProgramNames(int32_t, int32_t) {}
void IMixPlugin::CacheParameterNames(int32_t, int32_t) {}

// Null means either that no factory is installed or that memory ran out; other exceptions pass
// through to the caller.
IPluginEditor *IMixPlugin::OpenEditor()
{
    const DefaultEditorFactory factory = g_DefaultEditorFactory.load();
    if (factory == nullptr)
        return nullptr;
    try
    {
        return factory(*this);
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
}

void IMixPlugin::SetDefaultEditorFactory(DefaultEditorFactory factory)
{
    g_DefaultEditorFactory.store(factory);
}

bool IMixPlugin::ProgramsAreChunks() const
{
    return false;
}

std::span<const uint8_t> IMixPlugin::GetChunk(bool)
{
    return {};
}

void IMixPlugin::SetChunk(std::span<const uint8_t>, bool) {}
void IMixPlugin::BeginSetProgram(int32_t) {}
void IMixPlugin::EndSetProgram() {}
void IMixPlugin::BeginGetProgram(int32_t) {}
void IMixPlugin::EndGetProgram() {}

zik::ustring IMixPlugin::GetParameterLabel(uint32_t index)
{
    const zik::ustring number = zik::FormatInteger(index, zik::NumberFormat::Dec0(2));
    const zik::ustring name = GetParamName(index);
    // An unnamed parameter is shown by its number alone, once as prefix and once after the word.
    if (name.empty())
        return zik::FormatPlaceholders(u"%1: Parameter %2", number, number);
    return zik::FormatPlaceholders(u"%1: %2", number, name);
}

zik::ustring IMixPlugin::GetParameterValueText(uint32_t index)
{
    return zik::Trim(GetParamDisplay(index), kWhiteSpace) + u" " + zik::Trim(GetParamLabel(index), kWhiteSpace);
}

zik::ustring IMixPlugin::GetProgramLabel(int32_t program)
{
    const zik::ustring name = GetProgramName(program);
    // Programs are shown counted from one. Widening first keeps the addition from overflowing at
    // the largest index.
    const zik::ustring number = zik::FormatInteger(int64_t(program) + 1, zik::NumberFormat::Dec0(2));
    // A name that begins with a control character counts as missing.
    if (!name.empty() && name.front() >= u' ')
        return zik::FormatPlaceholders(u"%1 - %2", number, name);
    return zik::FormatPlaceholders(u"%1 - Program %2", number, zik::ToText(int64_t(program) + 1));
}

// Always leaves exactly one entry, with null standing for the master mix. Routing 0x85 leads from
// slot 2 to slot 5, but from slot 5 itself it gives null, as does a target slot without an
// instance.
bool IMixPlugin::CollectOutputPlugins(std::vector<IMixPlugin *> &list) const
{
    list.clear();
    IMixPlugin *output = nullptr;
    if (m_Song != nullptr && m_Slot != nullptr)
    {
        const uint32_t routing = m_Slot->info.outputRouting;
        if (routing >= 0x80 && routing - 0x80 > m_SlotIndex && routing - 0x80 < kMaxMixPlugins)
            output = m_Song->m_MixPlugins[routing - 0x80].instance;
    }
    list.push_back(output);
    return true;
}

// Asks every loaded plug-in for its output and keeps those that name this one. Null outputs cannot
// match, since this is never null.
size_t IMixPlugin::CollectInputPlugins(std::vector<IMixPlugin *> &list) const
{
    list.clear();
    if (m_Song == nullptr)
        return 0;
    std::vector<IMixPlugin *> outputs;
    for (const MixPluginSlot &slot : m_Song->m_MixPlugins)
    {
        if (slot.instance == nullptr)
            continue;
        slot.instance->CollectOutputPlugins(outputs);
        if (std::find(outputs.begin(), outputs.end(), this) != outputs.end())
            list.push_back(slot.instance);
    }
    return list.size();
}
