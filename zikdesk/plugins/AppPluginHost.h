#pragma once

// The program's side of the plug-in host: what plug-ins tell the windows. Plug-ins report from any thread (the
// rendering thread while a plug-in automates itself, a MIDI port's thread, the GUI thread), and none of them may
// wait for the GUI thread. So a report made elsewhere is queued to the GUI thread, naming its receiver by what
// the GUI thread looks up when it arrives: the window that claims MIDI input at that moment, or the document by
// its serial number and then that document's follow window or views. A receiver gone by then gets nothing.
// On the GUI thread a report is delivered at once, except plug-in MIDI, which is always queued: a plug-in that
// answers the MIDI it is sent must not re-enter the window that is sending it.
//
// The boxes, questions and file dialogs go through the program's user interaction (zikdesk/dialogs). A box asked
// for from another thread is queued to the GUI thread like a report; a question or a file dialog cannot wait
// for it there, so off the GUI thread a question is answered No and a dialog counts as cancelled.

#include "plugins/PluginHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CModDoc;
class SettingsContainer;
class QObject;
class QWidget;

class AppPluginHost final : public IPluginHostServices
{
public:
    struct Hooks
    {
        // The window that claims MIDI input now; null when none.
        std::function<QWidget *()> midiReceiver;
        // The open document with that serial number; null once it is closed.
        std::function<CModDoc *(std::uint32_t serial)> findDocument;
        // The document of the active document window; null when none.
        std::function<CModDoc *()> activeDocument;
        // The program's settings, where the user's names for MIDI ports are; null when none.
        std::function<SettingsContainer *()> settings;
        // Gives the plug-ins their idle calls; none: a request for idle time is dropped.
        std::function<void()> idle;
        // [VST Plugins] "EnableMidiMappingInEditor"; none: off.
        std::function<bool()> midiMappingInEditor;
    };
    // The program's: the main window's MIDI input target, the documents of the document template and the main
    // window's active one.
    static Hooks ProgramHooks();

    // `gui` is the GUI-thread object reports are queued to; it outlives the services.
    AppPluginHost(QObject &gui, Hooks hooks);
    ~AppPluginHost() override;
    AppPluginHost(const AppPluginHost &) = delete;
    AppPluginHost &operator=(const AppPluginHost &) = delete;

    // Message 3005 to the MIDI input target, with the plug-in that produced the message.
    void PostMidiToReceiver(uint32_t message, IMixPlugin &plugin) override;
    // Message 3011 to the follow window of the song's document.
    void PostToFollowWindow(CSoundFile &song, uint32_t slot, uint32_t parameter) override;
    // Message 3012 to every view of the song's document.
    void PostToViews(CSoundFile &song, uint32_t slot, uint32_t parameter) override;
    void SetDocumentModified(CSoundFile &song) override;
    // Message 1524 to the window the editor registered, always queued: the LFO reports from the rendering thread
    // too, and its editor may be gone by the time the GUI thread gets there (then nothing arrives).
    void PostParameterRedraw(const IMixPlugin &plugin, uint32_t slot, uint32_t parameter) override;
    // The window of a plug-in's editor that takes message 1524, from its opening until it closes (GUI thread).
    static void AddRedrawWindow(const IMixPlugin &plugin, QWidget &window);
    static void RemoveRedrawWindow(const IMixPlugin &plugin, const QWidget *window);
    static constexpr std::uint32_t ParameterRedrawMsg = 1524; // (slot, parameter)
    // Message 3013: the active document's MIDI mapping dialog for the parameter, unless one is already open.
    void PostMidiMappingRequest(uint32_t slot, uint32_t parameter) override;
    // The document's macro takes the parameter once the GUI thread has the request (it may ask the user why
    // not); false without a document.
    bool LearnMacro(CSoundFile &song, uint32_t macro, uint32_t slot, uint32_t parameter) override;
    // Whether a parameter moved with Shift held offers a MIDI mapping.
    bool MidiMappingInEditor() override;

    // Boxes over the plug-in's editor (or the active window): a notification, an error, one with a caption of its
    // own, a Yes/No question; a notification posted from the rendering thread (a plug-in that crashed there).
    void ShowNotification(const zik::ustring &text) override;
    void PostNotification(const zik::ustring &text) override;
    // Requests that arrive before the queued call runs are served by that one call.
    void RequestIdle() override;
    void ShowError(const zik::ustring &text, IPluginEditor *parent) override;
    void ShowCaptionedError(const zik::ustring &caption, const zik::ustring &text) override;
    bool AskYesNo(const zik::ustring &caption, const zik::ustring &text) override;
    // The path of the song's document file; empty for a song without one (or without a file yet).
    zik::ustring DocumentPath(CSoundFile &song) override;
    // The audio facts the playback controller and the export keep (HostAudioState); safe from any thread.
    bool IsRenderingToFile() override;
    double OutputLatencySeconds() override;
    uint32_t MixerSettingsRate() override;
    // The user's name for the port ([MIDI Input Ports] / [MIDI Output Ports]). Only the GUI thread reads the
    // settings; a plug-in that opens a port elsewhere (automated from the rendering thread) gets the port's name.
    zik::ustring MidiPortDisplayName(const zik::ustring &name, bool isInput, bool withDevice) override;
    // The program's file and folder dialogs, owned by the plug-in's editor.
    std::optional<std::vector<zik::ustring>> BrowseForFiles(PluginFileDialog kind, const zik::ustring &filter,
                                                            const zik::ustring &initialPath,
                                                            const zik::ustring &title,
                                                            const zik::ustring &extraPlace,
                                                            IPluginEditor *owner) override;

    // The program's services with the program's hooks, queued to the application object, installed as the
    // plug-in host until withdrawn (at the end, once the documents and their plug-ins are gone).
    static void Install();
    static void Withdraw();

private:
    // Runs the task on the GUI thread with the document, now when called there and `queueAlways` is false.
    void WithDocument(CSoundFile &song, std::function<void(CModDoc &)> task);
    void OnGuiThread(std::function<void()> task, bool queueAlways);
    bool IsGuiThread() const;

    QObject &m_Gui;
    Hooks m_Hooks;
    // Expires with the services: reports still queued then find nothing.
    std::shared_ptr<AppPluginHost *> m_Life;
    std::atomic<bool> m_IdleQueued{false};
    bool m_MappingDialogOpen = false;
};
