// The document's plug-in slot operations: clearing slots and cloning one into another. The plug-in chain
// reads the slots while the song plays, so they change under the audio lock.

#include "plugins/PluginHost.h"
#include "soundlib/load/PluginCreation.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/doc/ModDoc.h"

#include <QGuiApplication>
#include <QScreen>

#include <vector>

std::size_t CModDoc::RemovePlugins(const std::vector<bool> &keepMask)
{
    CSoundFile &song = *m_SndFile;
    std::size_t removed = 0;
    const std::size_t count = std::min<std::size_t>(kMaxMixPlugins, keepMask.size());
    // The slots are emptied under the lock; their plug-ins close (a VST unloads its library) after it.
    std::vector<DetachedPlugin> released;
    released.reserve(count);
    {
        AudioCriticalSection lock;
        for (std::size_t slot = 0; slot < count; slot++)
        {
            if (keepMask[slot])
                continue;
            MixPluginSlot &plugin = song.m_MixPlugins[slot];
            if (plugin.instance != nullptr || plugin.IsUsed())
                removed++;
            released.push_back(plugin.Detach());
        }
    }
    return removed;
}

namespace
{

// The source's state into the new instance: its opaque chunk where it keeps its programs that way, else its
// parameters one by one.
void TransferState(IMixPlugin &source, IMixPlugin &target)
{
    target.SetCurrentProgram(source.GetCurrentProgram());
    if (source.ProgramsAreChunks())
    {
        const std::span<const uint8_t> chunk = source.GetChunk(false);
        const std::vector<uint8_t> copy(chunk.begin(), chunk.end());
        target.SetChunk(copy, false);
        return;
    }
    const uint32_t parameters = std::min(source.GetNumParameters(), target.GetNumParameters());
    target.BeginSetProgram();
    for (uint32_t index = 0; index < parameters; index++)
        target.SetParameter(index, source.GetParameter(index));
    target.EndSetProgram();
}

int ScaledOffset()
{
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(16 * dpi / 96);
}

} // namespace

bool CModDoc::ClonePlugin(uint16_t target, uint16_t source)
{
    CSoundFile &song = *m_SndFile;
    if (target >= kMaxMixPlugins || source >= kMaxMixPlugins || target == source)
        return false;
    // Without the program's plug-in manager no instance can be made: the target is left as it is rather than
    // emptied.
    IPluginManager *manager = m_Host.PluginManager();
    if (manager == nullptr)
        return false;
    MixPluginSlot &to = song.m_MixPlugins[target];
    const MixPluginSlot &from = song.m_MixPlugins[source];
    std::vector<uint8_t> state = from.state;
    DetachedPlugin replaced;
    {
        AudioCriticalSection lock;
        replaced = to.Detach();
        to.state.swap(state);
        to.info = from.info;
        to.dryWetRatio = from.dryWetRatio;
        to.defaultProgram = from.defaultProgram;
        to.editorX = from.editorX;
        to.editorY = from.editorY;
    }
    if (from.editorX != int32_t(0x80000000))
    {
        const int offset = ScaledOffset();
        to.editorX += offset;
        to.editorY += offset;
    }
    // A source whose plug-in is missing clones as a missing plug-in: its settings, no instance.
    if (!from.instance)
        return true;
    // What the target held goes before the new instance starts.
    replaced.Release();
    // The instance is made in its slot (a plug-in keeps its slot's address) but without the lock: the factory
    // puts it there only once it is complete, so the chain never sees it half made.
    const bool created = manager->CreatePluginInstance(to, song) && to.instance;
    if (created)
        TransferState(*from.instance, *to.instance);
    return created;
}

void CModDoc::OpenOrClosePluginEditor(uint16_t slot, bool closeOthers)
{
    CSoundFile &song = *m_SndFile;
    if (slot >= kMaxMixPlugins || song.m_MixPlugins[slot].instance == nullptr)
        return;
    MixPluginSlot &target = song.m_MixPlugins[slot];
    if (closeOthers)
    {
        for (uint16_t other = 0; other < kMaxMixPlugins; other++)
        {
            MixPluginSlot &closing = song.m_MixPlugins[other];
            if (other == slot || closing.instance == nullptr || closing.instance->m_EditorWindow == nullptr)
                continue;
            // Closing stores where the window stood.
            PluginEditing::OpenOrCloseEditor(*closing.instance);
            if (closing.editorX != int32_t(0x80000000) && closing.editorY != int32_t(0x80000000))
            {
                target.editorX = closing.editorX;
                target.editorY = closing.editorY;
            }
        }
    }
    PluginEditing::OpenOrCloseEditor(*target.instance);
}
