#pragma once

// What the plug-in host reaches of the application around it: the windows that record MIDI and parameter
// changes, the document's modified state and macro learning, message boxes and the editors' parent window. The
// application installs its services once at start-up; until then (tools, tests of the engine) every call is a
// quiet no-op. The calls marked "posted" may come from the rendering thread and must not block.

#include "common/Types.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>
#include <optional>
#include <vector>

class CSoundFile;

enum class PluginFileDialog
{
    Open,
    OpenMultiple,
    Save,
    Folder,
};

// An editor window as the plug-in host drives it; the windows themselves are the application's.
class CAbstractVstEditor : public IPluginEditor
{
public:
    // Shows the window with the main window as its parent.
    virtual void OpenEditor() = 0;
    virtual void UpdateParamDisplays() {}
    // Whether the window follows the size its plug-in asks for, and that request (width, height of the contents).
    virtual bool IsResizable() const { return false; }
    virtual bool SetSize(int /*width*/, int /*height*/) { return false; }
    // A key message that a plug-in running in a bridge process passed on from its window: the key message's
    // number (WM_KEYDOWN 0x100, WM_KEYUP 0x101, WM_SYSKEYDOWN 0x104, WM_SYSKEYUP 0x105) plus 4768, its virtual key
    // and its key data. Whether the window took it as one of its key commands.
    static constexpr uint32_t ForwardedKeyOffset = 4768;
    virtual bool OnForwardedKeyMessage(uint32_t /*message*/, uint32_t /*virtualKey*/, uint32_t /*keyData*/)
    {
        return false;
    }
    // The macro the next parameter change is assigned to; -1 when not learning.
    int32_t m_LearnMacro = -1;
};

class IPluginHostServices
{
public:
    virtual ~IPluginHostServices() = default;
    // Message 3005 to the window that receives MIDI input (posted).
    virtual void PostMidiToReceiver(uint32_t /*message*/, IMixPlugin & /*plugin*/) {}
    // Message 3011 to the document's follow window, which records the change into the pattern (posted).
    virtual void PostToFollowWindow(CSoundFile & /*song*/, uint32_t /*slot*/, uint32_t /*parameter*/) {}
    // Message 3012 to every view of the document (posted).
    virtual void PostToViews(CSoundFile & /*song*/, uint32_t /*slot*/, uint32_t /*parameter*/) {}
    // Message 3013 to the main window: offer a MIDI mapping for the parameter (posted).
    virtual void PostMidiMappingRequest(uint32_t /*slot*/, uint32_t /*parameter*/) {}
    // Message 1524 to the plug-in's open LFO editor, if any: redraw that parameter's control (posted). The
    // plug-in is only a name here, for the GUI thread to find its editor by: the caller may be the rendering
    // thread, which must not read the editor pointer the GUI thread sets and deletes.
    virtual void PostParameterRedraw(const IMixPlugin & /*plugin*/, uint32_t /*slot*/, uint32_t /*parameter*/) {}
    // The document's modified flag (it announces the change with message 3015).
    virtual void SetDocumentModified(CSoundFile & /*song*/) {}
    // Assigns the parameter to a parametered macro of the document; false when refused.
    virtual bool LearnMacro(CSoundFile & /*song*/, uint32_t /*macro*/, uint32_t /*slot*/, uint32_t /*parameter*/)
    {
        return false;
    }
    // [VST Plugins] "EnableMidiMappingInEditor".
    virtual bool MidiMappingInEditor() { return false; }
    virtual void ShowNotification(const zik::ustring & /*text*/) {}
    virtual void ShowError(const zik::ustring & /*text*/, IPluginEditor * /*parent*/) {}

    // A plug-in asked for idle time through the host callback: the application gives every plug-in its idle calls
    // at its next turn (posted; never from inside the plug-in's own call).
    virtual void RequestIdle() {}

    // ---- What the VST host needs besides.
    // A notification box shown later on the GUI thread (posted): a plug-in that faults while rendering must not
    // hold the rendering thread in a box.
    virtual void PostNotification(const zik::ustring & /*text*/) {}
    // An error box with a caption of its own.
    virtual void ShowCaptionedError(const zik::ustring & /*caption*/, const zik::ustring & /*text*/) {}
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const zik::ustring & /*caption*/, const zik::ustring & /*text*/) { return false; }
    // The full path of the file of the song's document; empty when it has none.
    virtual zik::ustring DocumentPath(CSoundFile & /*song*/) { return {}; }
    virtual bool IsRenderingToFile() { return false; }
    // The sound device's output latency for the buffer being rendered.
    virtual double OutputLatencySeconds() { return 0.0; }
    // The mixing rate of the mixer settings.
    virtual uint32_t MixerSettingsRate() { return 48000; }
    // The name the user gave a MIDI port (the application's port names), optionally with the device's own name
    // appended; the port's own name when there is none.
    virtual zik::ustring MidiPortDisplayName(const zik::ustring &name, bool /*isInput*/, bool /*withDevice*/)
    {
        return name;
    }
    // A file or folder dialog for a plug-in: filter as "name|*.ext|...|" pairs, the plug-in's folder among the
    // dialog's places. The chosen paths, or nothing when cancelled.
    virtual std::optional<std::vector<zik::ustring>> BrowseForFiles(PluginFileDialog /*kind*/,
                                                                    const zik::ustring & /*filter*/,
                                                                    const zik::ustring & /*initialPath*/,
                                                                    const zik::ustring & /*title*/,
                                                                    const zik::ustring & /*extraPlace*/,
                                                                    IPluginEditor * /*owner*/)
    {
        return std::nullopt;
    }
};

// The installed services (a no-op set until the application installs its own). Not owned.
IPluginHostServices &PluginHost();
void SetPluginHost(IPluginHostServices *services);

// The Shift key as the GUI thread last saw it; a plug-in's host callback may ask from the rendering thread.
void SetShiftKeyState(bool pressed);
bool IsShiftKeyPressed();

namespace PluginEditing
{
// The user changed a parameter in an editor: record it, tell the views, mark the document, offer a MIDI mapping
// (Shift held) and finish macro learning.
void ReportParameterChange(IMixPlugin &plugin, uint32_t parameter);
// Opens the plug-in's editor, or closes the open one. A call that arrives while another runs returns at once.
void OpenOrCloseEditor(IMixPlugin &plugin);
} // namespace PluginEditing
