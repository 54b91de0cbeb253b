/*
 * Connects plug-in code with the services of the surrounding program through one global pointer,
 * and uses them to announce parameter edits. It also tracks the shift key and opens or closes a
 * plug-in's editor.
 */
#include "plugins/PluginHost.h"

#include "soundlib/Sndfile.h"

#include <atomic>

namespace
{

// Stands in while no services are set, so PluginHost always has an object to return.
IPluginHostServices g_NoServices;
std::atomic<IPluginHostServices *> g_Services{&g_NoServices};
std::atomic<bool> g_ShiftPressed{false};
// Toggling an editor can pump messages (closing windows), which may ask for the toggle again.
std::atomic<bool> g_TogglingEditor{false};

} // namespace

IPluginHostServices &PluginHost()
{
    return *g_Services.load();
}

void SetPluginHost(IPluginHostServices *services)
{
    // Only the pointer is kept, so the object must stay alive until another one, or null, is set.
    g_Services.store(services != nullptr ? services : &g_NoServices);
}

void SetShiftKeyState(bool pressed)
{
    // Relaxed order is enough because the flag announces no other data.
    g_ShiftPressed.store(pressed, std::memory_order_relaxed);
}

bool IsShiftKeyPressed()
{
    return g_ShiftPressed.load(std::memory_order_relaxed);
}

namespace PluginEditing
{

void ReportParameterChange(IMixPlugin &plugin, uint32_t parameter)
{
    CSoundFile *song = plugin.GetSoundFile();
    if (song == nullptr || song->m_Document == nullptr)
        return;
    IPluginHostServices &host = PluginHost();
    const uint32_t slot = plugin.GetSlotIndex();
    if (plugin.m_RecordParameterChanges)
        host.PostToFollowWindow(*song, slot, parameter);
    host.PostToViews(*song, slot, parameter);
    // The cast also yields null when no editor is open, so everything below happens only for edits
    // made while such an editor exists.
    auto *editor = dynamic_cast<CAbstractVstEditor *>(plugin.m_EditorWindow);
    if (editor == nullptr)
        return;
    if (song->m_ModSpecs != nullptr && song->m_ModSpecs->supportsPlugins)
        host.SetDocumentModified(*song);
    if (IsShiftKeyPressed() && host.MidiMappingInEditor())
        host.PostMidiMappingRequest(slot, parameter);
    if (editor->m_LearnMacro >= 0)
    {
        host.LearnMacro(*song, static_cast<uint32_t>(editor->m_LearnMacro), slot, parameter);
        // Resetting to -1 makes one learn request take one parameter only.
        editor->m_LearnMacro = -1;
    }
}

void OpenOrCloseEditor(IMixPlugin &plugin)
{
    // The exchange tests and sets in one step; a nested call returns here and leaves the flag to
    // the outer one.
    if (g_TogglingEditor.exchange(true))
        return;
    if (plugin.m_EditorWindow != nullptr)
    {
        if (plugin.m_EditorWindow->HasWindow())
            plugin.m_EditorWindow->DoClose();
        // Closing the window may already have ended the editor object (which clears the pointer).
        delete plugin.m_EditorWindow;
        // The next toggle decides by this pointer, so it must not keep the deleted editor.
        plugin.m_EditorWindow = nullptr;
    }
    else if (IPluginEditor *editor = plugin.OpenEditor(); editor != nullptr)
    {
        // Stored before the window opens, so code running during OpenEditor already finds the
        // editor.
        plugin.m_EditorWindow = editor;
        if (auto *window = dynamic_cast<CAbstractVstEditor *>(editor))
            window->OpenEditor();
    }
    // Both branches must reach this line, or no editor could be toggled again.
    g_TogglingEditor.store(false);
}

} // namespace PluginEditing
