#pragma once

// What the plug-in host reaches of the application around it: the windows that record MIDI and parameter
// changes, the document's modified state and macro learning, message boxes and the editors' parent window. The
// application installs its services once at start-up; until then (tools, tests of the engine) every call is a
// quiet no-op. The calls marked "posted" may come from the rendering thread and must not block.

#include "common/Types.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>

class CSoundFile;

// An editor window as the plug-in host drives it; the windows themselves are the application's.
class CAbstractVstEditor : public IPluginEditor
{
public:
    // Shows the window with the main window as its parent.
    virtual void OpenEditor() = 0;
    virtual void UpdateParamDisplays() {}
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
    // Message 1524 to an open LFO editor: redraw that parameter's control (posted).
    virtual void PostParameterRedraw(IPluginEditor & /*editor*/, uint32_t /*slot*/, uint32_t /*parameter*/) {}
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
