#pragma once

// The program's side of the plug-in host: what plug-ins tell the windows. Plug-ins report from any thread (the
// rendering thread while a plug-in automates itself, a MIDI port's thread, the GUI thread), and none of them may
// wait for the GUI thread. So a report made elsewhere is queued to the GUI thread, naming its receiver by what
// the GUI thread looks up when it arrives: the window that claims MIDI input at that moment, or the document by
// its serial number and then that document's follow window or views. A receiver gone by then gets nothing.
// On the GUI thread a report is delivered at once, except plug-in MIDI, which is always queued: a plug-in that
// answers the MIDI it is sent must not re-enter the window that is sending it.
//
// The reports go into a queue of fixed size made with the services, since the rendering thread may neither
// allocate nor wait: a report is a small record, and the GUI thread is woken through an event descriptor the
// first time something waits. A full queue drops the report (counted in DroppedReports): a redraw or a recorded
// parameter is lost, never the render.
//
// The boxes, questions and file dialogs go through the program's user interaction (zikdesk/dialogs). A box asked
// for from another thread is queued to the GUI thread like a report; a question or a file dialog cannot wait
// for it there, so off the GUI thread a question is answered No and a dialog counts as cancelled.

#include "common/BoundedQueue.h"
#include "plugins/PluginHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CModDoc;
class SettingsContainer;
class QObject;
class QSocketNotifier;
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

    // Reports dropped because the queue to the GUI thread was full.
    std::size_t DroppedReports() const { return m_DroppedReports.load(std::memory_order_relaxed); }
    static constexpr std::size_t kReportCapacity = 4096;

private:
    enum class ReportKind : std::uint8_t
    {
        MidiToReceiver, // first: the message
        FollowWindow,   // first, second: slot, parameter
        Views,          // first, second: slot, parameter
        Modified,
        ParameterRedraw, // first, second: slot, parameter
        MidiMapping,     // first, second: slot, parameter
        LearnMacro,      // first, second: macro, parameter
        Idle,
    };
    struct Report
    {
        ReportKind kind = ReportKind::Idle;
        std::uint32_t document = 0; // the document's serial number
        std::uint32_t first = 0, second = 0;
        const IMixPlugin *plugin = nullptr; // a name only, never followed off the GUI thread
    };
    // Delivers now on the GUI thread unless `queueAlways`; queues otherwise. False when the queue was full.
    bool Send(const Report &report, bool queueAlways);
    // For the song's document; nothing without one.
    void SendForDocument(CSoundFile &song, Report report, bool queueAlways);
    // Makes the GUI thread look at the queue at its next turn; once until it does.
    void Wake();
    void Deliver(const Report &report);
    void DeliverQueued();
    static void DeliverToViews(CModDoc &document, std::uint32_t slot, std::uint32_t parameter);

    void OnGuiThread(std::function<void()> task, bool queueAlways);
    bool IsGuiThread() const;

    QObject &m_Gui;
    Hooks m_Hooks;
    // Expires with the services: reports still queued then find nothing.
    std::shared_ptr<AppPluginHost *> m_Life;
    std::atomic<bool> m_IdleQueued{false};
    bool m_MappingDialogOpen = false;
    zik::BoundedQueue<Report, kReportCapacity> m_Reports;
    std::atomic<std::size_t> m_DroppedReports{0};
    // Set from the first report after the GUI thread emptied the queue until it empties it again: one wake-up
    // for many reports.
    std::atomic<bool> m_WakePending{false};
    int m_WakeDescriptor = -1;
    std::unique_ptr<QSocketNotifier> m_WakeNotifier;
};
