// The document's remaining menu and key commands: the save variants, templates, appending modules, the song
// information boxes, the macro assignment of plug-in parameters and the dialogs of song-wide settings.

#include "zikdesk/doc/ModDoc.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/load/AppendModule.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/DocumentDialogs.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/framework/CommandRouter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace
{

// Each char becomes one code unit with no decoding, so the text must be plain ASCII. Names in the
// user's code page go through zik::ToWide instead, as in InstrumentDisplayName.
zik::ustring Widen(const std::string &text)
{
    return zik::ustring(text.begin(), text.end());
}

// The arguments go straight to snprintf, so their types must match the format exactly and strings
// of the wide type cannot be passed. Text beyond 1023 characters is cut off, still terminated.
template <typename... Args>
zik::ustring Printf(const char *format, Args... args)
{
    char text[1024];
    std::snprintf(text, sizeof(text), format, args...);
    return Widen(text);
}

// Gates the Zxx macro and MIDI mapping dialogs, both for the menu state and for the key commands,
// which test it themselves.
bool HasMacroFeatures(MODTYPE type)
{
    return type == MOD_TYPE_IT || type == MOD_TYPE_XM || type == MOD_TYPE_NATIVE;
}

} // namespace

// ---- Saving variants and templates.

void CModDoc::OnSaveAsTemplate()
{
    // Without a configured template folder the command ends silently, before any dialog.
    const zik::FilePath folder = m_Host.Settings().userTemplateFolder;
    if (folder.empty())
        return;
    std::error_code error;
    // The existing folder is tested first because create_directories also returns false when there
    // was nothing to create. The error code overload reports failure through the result instead of
    // throwing.
    if (!folder.IsDirectory() && !std::filesystem::create_directories(folder.ToStdPath(), error))
    {
        MessageReport::Notification(
            zik::FormatPlaceholders(u"Error: Unable to create template folder '%1'", folder.ToWide()));
        return;
    }

    const zik::ustring extension = Widen(m_SndFile->GetModSpecifications().extension);
    zik::FilePath name;
    // Proposes the first unused number: with newTemplate0 and newTemplate1 taken, the dialog opens
    // with newTemplate2. If all thousand are taken, name stays empty and the dialog opens without
    // a proposal.
    for (int i = 0; i < 1000; i++)
    {
        const zik::FilePath candidate(u"newTemplate" + Widen(std::to_string(i)) + u"." + extension);
        // A folder of that name blocks the candidate just as a file does.
        if (!(folder + candidate).IsFile() && !(folder + candidate).IsDirectory())
        {
            name = candidate;
            break;
        }
    }

    SaveDialogRequest request;
    request.defaultExtension = u"." + extension;
    request.defaultFileName = name;
    request.filter = FileFilterForType(*m_SndFile);
    request.startFolder = folder;
    const std::optional<zik::FilePath> chosen = m_Host.AskSaveFileName(request);
    // The menu is rebuilt only after a successful save; a cancelled dialog or a failed write
    // leaves it alone.
    if (chosen && SaveModule(*chosen, false))
        m_Host.RebuildTemplateMenu();
}

// ---- Appending modules.

namespace
{

// Appending through the document: the switch to instruments goes through its operation, which takes the settings
// of the program into account.
class DocumentAppendHost final : public SongAppendHost
{
public:
    // The base class gets the song and the plug-in manager; the document is kept by reference
    // only, so the host must not outlive it. AppendModules creates it on the stack for one run.
    DocumentAppendHost(CModDoc &document, IPluginManager *plugins)
        : SongAppendHost(document.GetSoundFile(), plugins), m_Document(document)
    {
    }
    void ConvertSamplesToInstruments() override { m_Document.ConvertSamplesToInstruments(); }

private:
    CModDoc &m_Document;
};

} // namespace

// A cancelled dialog and an empty selection both end here, so no log capture is opened and no view
// is updated.
void CModDoc::OnAppendModule()
{
    std::vector<zik::FilePath> files;
    if (!m_Host.AskOpenModuleFiles(files) || files.empty())
        return;
    AppendModules(files);
}

// Loads each file into a song of its own and appends that to the document's song, in the order
// given. A file that cannot be read is logged and skipped, while running out of memory ends the
// whole run.
void CModDoc::AppendModules(const std::vector<zik::FilePath> &files)
{
    // Declared outside the try block so that it is still alive in the catch handler and collects
    // the out-of-memory message too.
    ScopedLogCapture capture(*this, u"Append Failures", m_Host.MainWindow());
    try
    {
        DocumentAppendHost appendHost(*this, m_Host.PluginManager());
        for (const zik::FilePath &file : files)
        {
            // A fresh song per file, so nothing of one source, not even a half-finished load,
            // reaches the next.
            auto source = std::make_unique<CSoundFile>();
            // The cursor passed to LoadFromFile is made from this source, so the source is a named
            // local that lives through the load and the append.
            zik::FileSource input(file, m_Host.Settings().cacheCompleteFileBeforeLoading);
            if (!input.IsValid() || !source->LoadFromFile(zik::MakeFileCursor(input), LoadFlags::Complete, nullptr))
            {
                LogMessage(4, u"Unable to open source file!");
                continue;
            }
            // The song may be playing: the append works beside it and swaps what it made in (each copy under a
            // short hold of the audio lock of its own, the patterns and sequences together at the end).
            AppendModule(*m_SndFile, *source, appendHost);
            source->ClearSongData();
            // Marked after each file rather than once at the end: when a later file runs out of
            // memory, the ones already appended still count as a change.
            SetModified();
        }
    }
    catch (const std::bad_alloc &)
    {
        LogMessage(4, u"Out of memory.");
        return;
    }
    // Sequences and the module type: the views rebuild what the appended song brought.
    UpdateAllViews(nullptr, UpdateHint(0x211));
}

// ---- Song information.

void CModDoc::OnEstimateSongLength()
{
    const std::vector<ScanLengthResult> results =
        m_SndFile->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    MessageReport::Information(SongLengthText(results), m_Host.MainWindow());
}

// Copies what the text needs into locals under the lock and formats it afterwards, so the player
// does not wait for the string work.
zik::ustring CModDoc::ApproxBPMText()
{
    CSoundFile &song = *m_SndFile;
    double bpm = 0.0, tempo = 0.0;
    unsigned speed = 0, rowsPerBeat = 0;
    {
        // While the song plays, the render thread reads and writes the play state on every tick.
        AudioCriticalSection lock;
        // With nothing playing, the play state may not match the song's settings, so the default
        // rows per beat and measure are put in first. During playback the values in use are left
        // untouched and reported as they are.
        if (!IsPlaying())
        {
            song.m_PlayState.rowsPerBeat = song.m_DefaultRowsPerBeat;
            song.m_PlayState.rowsPerMeasure = song.m_DefaultRowsPerMeasure;
        }
        // Comes after the rows per beat may have been replaced and before the BPM is read, so that
        // the figures belong together.
        song.UpdateTickLength();
        bpm = song.GetPlaybackBPM();
        // The tempo is held in ten-thousandths: 1250000 is shown as 125.
        tempo = song.m_PlayState.tempo / 10000.0;
        speed = song.m_PlayState.speed;
        rowsPerBeat = song.m_PlayState.rowsPerBeat;
    }
    switch (song.m_TempoMode)
    {
    case TempoMode::Alternative:
        return Printf("Using alternative tempo interpretation.\n\nAssuming:\n. %.8g ticks per second\n. %u ticks per "
                      "row\n. %u rows per beat\nthe tempo is approximately: %.8g BPM",
                      tempo, speed, rowsPerBeat, bpm);
    // Only the BPM is shown here; the other modes also list the tempo, speed and rows per beat
    // that their approximate figure rests on.
    case TempoMode::Modern: return Printf("Using modern tempo interpretation.\n\nThe tempo is: %.8g BPM", bpm);
    default:
        return Printf("Using standard tempo interpretation.\n\nAssuming:\n. A mod tempo (tick duration factor) of "
                      "%.8g\n. %u ticks per row\n. %u rows per beat\nthe tempo is approximately: %.8g BPM",
                      tempo, speed, rowsPerBeat, bpm);
    }
}

void CModDoc::OnApproxBPM()
{
    // The text is complete before the box opens, so the audio lock is not held while the user
    // reads it.
    MessageReport::Information(ApproxBPMText(), m_Host.MainWindow());
}

// ---- Macros.

void CModDoc::LearnMacroForParameter(std::uint32_t macro, std::uint32_t parameter)
{
    // Only the sixteen parametered macros can be given a parameter.
    if (macro >= MacroConfiguration::kNumSFx)
        return;
    MacroConfiguration &macros = m_SndFile->m_MidiCfg;
    // All sixteen macros are searched first, so that a parameter is never assigned to a second
    // one. The search includes the requested macro: if that one already controls the parameter,
    // the user is told so and nothing is written.
    for (std::uint32_t i = 0; i < MacroConfiguration::kNumSFx; i++)
    {
        // The type is tested before the number, since a macro of another type has no plug-in
        // parameter to compare.
        if (macros.ClassifySFxMacro(i) == ParameteredMacroType::PluginParameter &&
            macros.MacroToPluginParameter(i) == static_cast<std::int32_t>(parameter))
        {
            // The macro is printed in hexadecimal, so macro 10 appears as A.
            MessageReport::InformationWithCaption(
                Printf("Parameter %u can already be controlled with macro %X.", parameter, i),
                u"Macro exists for this parameter");
            return;
        }
    }
    // Parameter 383 is the last one accepted; 384 gets the message and leaves the macro as it was.
    if (parameter > 383)
    {
        MessageReport::InformationWithCaption(
            Printf("Parameter %u beyond controllable range. Use Parameter Control Events to automate this parameter.",
                   parameter),
            u"Macro not assigned for this parameter");
        return;
    }
    // Replaces whatever the macro held before, without asking.
    macros.CreateSFxMacro(macro, ParameteredMacroType::PluginParameter, parameter);
    SetModified();
    MessageReport::InformationWithCaption(Printf("Parameter %u can now be controlled with macro %X.", parameter, macro),
                                          u"Macro assigned for this parameter");
}

// ---- Names.

zik::ustring CModDoc::InstrumentDisplayName(INSTRUMENTINDEX index, bool emptyWhenUnnamed, bool withNumber) const
{
    // Builds the name in steps: the instrument's own name, else that of the sample it plays at
    // C-5, else a placeholder; then the plug-in in brackets and the number in front. An unnamed
    // instrument 3 with a plug-in called Synth and no usable sample gives "03: (no name) (Synth)".
    const CSoundFile &song = *m_SndFile;
    // An index beyond the table is treated like an empty slot, so callers need not check it.
    const Instrument *instrument = index < song.m_Instruments.size() ? song.m_Instruments[index] : nullptr;
    const auto localeText = [](const char *text, std::size_t size) {
        // The names are fixed-size arrays that may be filled to the last byte without a
        // terminator, so the length search is bounded by the array size.
        const std::string bytes(text, strnlen(text, size));
        return zik::ToWide(zik::Charset::Locale, bytes);
    };

    zik::ustring name;
    zik::ustring plugin;
    if (instrument != nullptr)
    {
        name = localeText(instrument->m_Name, sizeof(instrument->m_Name));
        // Plug-in numbers count from 1 and 0 means none, while the slot array counts from 0:
        // number 1 is slot 0. The upper bound keeps a stray number from reading past the array.
        if (instrument->m_MixPlugin >= 1 && instrument->m_MixPlugin <= kMaxMixPlugins)
        {
            const MixPluginSlot &slot = song.m_MixPlugins[instrument->m_MixPlugin - 1];
            plugin = localeText(slot.info.name, sizeof(slot.info.name));
        }
        if (name.empty())
        {
            constexpr std::size_t middleC = 60; // the note map entry of C-5
            const SAMPLEINDEX sample = instrument->m_SampleMap[middleC];
            // The sample number is checked before it is used as an index. The prefix is added even
            // when the sample itself has no name, so the result is then "s: " and not the
            // placeholder.
            if (sample >= 1 && sample <= song.GetNumSamples() && song.m_Samples[sample].HasData())
                name = u"s: " + localeText(song.m_SampleNames[sample].data(), song.m_SampleNames[sample].size());
        }
    }
    // The name stays empty only if the caller asked for that and there is no plug-in. With a
    // plug-in the placeholder is used anyway, so the brackets never stand alone.
    if (name.empty() && !(emptyWhenUnnamed && plugin.empty()))
        name = u"(no name)";

    zik::ustring text = name;
    if (!plugin.empty())
        text += u" (" + plugin + u")";
    // At least two digits: 3 becomes "03: " and 120 becomes "120: ". The number is added to an
    // empty name as well.
    if (withNumber)
        text = Printf("%02d: ", static_cast<int>(index)) + text;
    return text;
}

// ---- Dialogs.

void CModDoc::OnCleanup()
{
    CModCleanupDlg dialog(*this, m_Host.MainWindow());
    dialog.exec();
}

void CModDoc::OnSongProperties()
{
    IDocumentDialogs *dialogs = IDocumentDialogs::Current();
    if (dialogs == nullptr)
        return;
    // The dialog hands back a choice instead of changing the song, which leaves the order of the
    // steps below to this method.
    const std::optional<SongPropertiesChoice> choice = dialogs->SongProperties(*this, m_Host.MainWindow());
    if (!choice)
        return;
    // The conversion's question comes before anything is written: declined, the song stays as it was.
    const bool convert = choice->type != m_SndFile->GetType();
    if (convert && !ConfirmModTypeChange(choice->type))
        return;
    // The function is optional and is called only when the dialog supplied one. It runs while the
    // song still has its old type.
    if (choice->apply)
        choice->apply(*m_SndFile);
    UpdateAllViews(nullptr, UpdateHint(0x10));
    // Opened after the questions and kept to the end of the method, so it gathers the messages of
    // the type conversion and of the channel change together.
    ScopedLogCapture capture(*this, u"Conversion Status", m_Host.MainWindow());
    // True tells ChangeModType that the question has been answered; otherwise the user would be
    // asked a second time.
    if (convert && !ChangeModType(choice->type, true))
        return;
    // Read after the conversion, so the channel limits are those of the new type.
    const FormatSpecification &format = m_SndFile->GetModSpecifications();
    const CHANNELINDEX channels = std::clamp<CHANNELINDEX>(choice->channels, format.channelsMin, format.channelsMax);
    if (channels != m_SndFile->GetNumChannels())
    {
        // Cancelling is offered only if the format could hold the present channel count. With 40
        // channels and a limit of 32 the reduction is forced, so there is no cancel; going from 20
        // to 16 under the same limit can be cancelled.
        const bool showCancel = format.channelsMax >= m_SndFile->GetNumChannels();
        ChangeNumChannels(channels, showCancel);
        UpdateAllViews(nullptr, UpdateHint(0x90));
        UpdateAllViews(nullptr, UpdateHint(0x20));
    }
    SetModified();
}

void CModDoc::OnZxxMacros()
{
    IDocumentDialogs *dialogs = IDocumentDialogs::Current();
    if (dialogs == nullptr)
        return;
    // The dialog edits a copy, so cancelling needs no undoing.
    MacroConfiguration macros = m_SndFile->m_MidiCfg;
    if (!dialogs->ZxxMacros(*this, macros, m_Host.MainWindow()))
        return;
    const MacroConfiguration &current = m_SndFile->m_MidiCfg;
    // Compared byte by byte, so that confirming the dialog without a change does not mark the
    // document as modified.
    if (std::memcmp(macros.Bytes(), current.Bytes(), MacroConfiguration::kByteSize) != 0)
    {
        m_SndFile->m_MidiCfg = macros;
        SetModified();
    }
}

void CModDoc::ShowMidiMappingDialog(std::uint8_t pluginSlot, std::uint32_t parameter)
{
    if (IDocumentDialogs *dialogs = IDocumentDialogs::Current())
        dialogs->MidiMapping(*this, pluginSlot, parameter, m_Host.MainWindow());
}

void CModDoc::OnEditHistory()
{
    if (IDocumentDialogs *dialogs = IDocumentDialogs::Current())
        dialogs->EditHistory(*this, m_Host.MainWindow());
}

void CModDoc::OnTempoSwing()
{
    IDocumentDialogs *dialogs = IDocumentDialogs::Current();
    if (dialogs == nullptr)
        return;
    CSoundFile &song = *m_SndFile;
    // Swing can be edited only in modern tempo mode, and a beat of zero rows would leave no
    // entries to show.
    if (song.m_DefaultRowsPerBeat > 0 && song.m_TempoMode == TempoMode::Modern)
    {
        // One slider per row of the beat: never more of them than a pattern of the type has rows, whatever
        // value reached the song.
        TempoSwing swing = song.m_TempoSwing;
        // Entries added by the resize start at Unity: a table of 2 with 4 rows per beat keeps its
        // two values and gains two neutral ones. A longer table loses its tail.
        swing.resize(std::min(song.m_DefaultRowsPerBeat, song.GetModSpecifications().rowsMax), TempoSwing::Unity);
        // Done after the resize, so that it works on exactly the entries the dialog will show.
        swing.RescaleToUnity();
        // All of this happens on the local copy; if the dialog is cancelled, the song keeps its
        // table, including its old length.
        if (dialogs->TempoSwingSettings(*this, swing, m_Host.MainWindow()))
        {
            {
                // The player reads the table while it renders; the old one is freed after the lock.
                AudioCriticalSection lock;
                song.m_TempoSwing.swap(swing);
            }
            SetModified();
        }
    }
    else if (song.GetType() == MOD_TYPE_NATIVE)
    {
        MessageReport::Information(
            u"Modern tempo mode needs to be enabled in order to edit tempo swing settings.", m_Host.MainWindow());
        // Opens the song properties after the message. The swing dialog does not follow by itself,
        // so the command has to be given again. Other song types get neither message nor dialog.
        OnSongProperties();
    }
}

void CModDoc::ToggleChannelManager()
{
    IDocumentDialogs *dialogs = IDocumentDialogs::Current();
    if (dialogs == nullptr)
        return;
    // The visibility is asked of the dialogs each time and not remembered here, so the toggle
    // stays right when the window was closed in another way.
    if (!dialogs->ChannelManagerVisible())
        dialogs->ShowChannelManager(*this);
    else
        dialogs->HideChannelManager();
}

// ---- The commands as the menus and keys reach them.

namespace
{
// The page a view command shows, and its parameter (the patterns page keeps its place).
struct ViewPage
{
    std::uint32_t command;
    int view, parameter;
};
// The one place that ties view commands to pages: both the execution and the menu state look
// commands up here before their own switches.
constexpr ViewPage ViewPages[] = {{DocCommand::ViewGeneral, 114, 0},
                                  {DocCommand::ViewPatterns, 116, -1},
                                  {DocCommand::ViewSamples, 117, 0},
                                  {DocCommand::ViewInstruments, 118, 0},
                                  {DocCommand::ViewComments, 115, 0}};

// Null means that the id is not a view command; the callers then go on to their switch.
const ViewPage *ViewPageFor(std::uint32_t id)
{
    for (const ViewPage &page : ViewPages)
    {
        if (page.command == id)
            return &page;
    }
    return nullptr;
}

// Pause takes the song off the player and keeps its position; Stop and Play from Start put it back to the start.
// The frames counted since then tell a paused song from a stopped one.
bool PausedMidSong(const CSoundFile &song, const CSoundFile *playing)
{
    // A song the player holds is not paused in this sense, whatever its counter says. For one off
    // the player, a count of 44100 means paused midway and 0 means stopped.
    if (playing == &song)
        return false;
    AudioCriticalSection lock;
    return song.m_PlayState.renderedFrameCount != 0;
}
} // namespace

bool CModDoc::IsSongRunning() const
{
    // A song started paused only sounds its note previews: it is not playing as far as the transport goes.
    const CSoundFile *playing = m_Host.PlayingSong();
    return playing && !(playing->m_SongFlags & SongFlag::Paused);
}

bool CModDoc::OnDocumentCommand(std::uint32_t id)
{
    CommandUI ui;
    // The menu state also guards the execution: an unknown or disabled command returns false and
    // does nothing. A new command therefore needs a case in OnUpdateDocumentCommand as well as
    // here.
    if (!OnUpdateDocumentCommand(id, ui) || !ui.enabled)
        return false;
    if (const ViewPage *page = ViewPageFor(id))
    {
        m_Host.ActivateView(*this, page->view, page->parameter);
        return true;
    }
    switch (id)
    {
    case DocCommand::Play: OnPlayerPlay(); break;
    case DocCommand::PlayFromStart: OnPlayerPlayFromStart(); break;
    case DocCommand::Stop:
        if (!IsSongRunning() && PausedMidSong(*m_SndFile, m_Host.PlayingSong()))
        {
            // Nothing plays: the paused song goes back to its start, and Play starts it there.
            AudioCriticalSection lock;
            m_SndFile->ResetPlayState();
            // Clearing the counter is what makes PausedMidSong answer false from now on, which
            // disables Stop until the song has played again.
            m_SndFile->m_PlayState.renderedFrameCount = 0;
            m_SndFile->m_PlayState.positionChanged = true;
        }
        else
        {
            // Stop is enabled only for a running or a paused song, so this branch normally means
            // that something is playing.
            m_Host.StopMod(nullptr);
        }
        break;
    case DocCommand::Pause: OnPlayerPause(); break;
    case DocCommand::SaveCopy: DoSaveFile({}, false); break;
    case DocCommand::SaveAsTemplate: OnSaveAsTemplate(); break;
    case DocCommand::AppendModule: OnAppendModule(); break;
    case DocCommand::ExportAudio: OnFileWaveConvert(0xFFFF, 0xFFFF); break;
    case DocCommand::ExportMidi: OnFileMidiConvert(); break;
    case DocCommand::EstimateSongLength: OnEstimateSongLength(); break;
    case DocCommand::ApproxBPM: OnApproxBPM(); break;
    case DocCommand::Cleanup: OnCleanup(); break;
    case DocCommand::AutomaticSampleTrimmer: OnAutomaticSampleTrimmer(); break;
    case DocCommand::ZxxMacros: OnZxxMacros(); break;
    case DocCommand::MidiMapping: ShowMidiMappingDialog(255, 0); break;
    case DocCommand::EditHistory: OnEditHistory(); break;
    case DocCommand::SongProperties: OnSongProperties(); break;
    case DocCommand::ChannelManager: ToggleChannelManager(); break;
    case DocCommand::FindHacks: OnFindHacks(); break;
    case DocCommand::CompatibilityExport: OnFileCompatibilitySave(); break;
    default: return false;
    }
    return true;
}

bool CModDoc::OnUpdateDocumentCommand(std::uint32_t id, CommandUI &ui) const
{
    const MODTYPE type = m_SndFile->GetType();
    // Covers both a program without any dialogs and one whose dialogs lack this particular one, so
    // such commands are disabled instead of doing nothing.
    const auto offers = [](DocumentDialog dialog) {
        const IDocumentDialogs *dialogs = IDocumentDialogs::Current();
        return dialogs != nullptr && dialogs->Offers(dialog);
    };
    if (const ViewPage *page = ViewPageFor(id))
    {
        const bool instruments = type == MOD_TYPE_IT || type == MOD_TYPE_XM || type == MOD_TYPE_NATIVE;
        // The instruments page also depends on the song type; for every page the host has the last
        // word.
        ui.enabled = (id != DocCommand::ViewInstruments || instruments) && m_Host.CanActivateView(*this, page->view);
        return true;
    }
    switch (id)
    {
    case DocCommand::Play:
    case DocCommand::PlayFromStart: ui.enabled = m_Host.HasMainFrame(); return true;
    case DocCommand::Stop:
        ui.enabled = IsSongRunning() || PausedMidSong(*m_SndFile, m_Host.PlayingSong());
        return true;
    case DocCommand::Pause: ui.enabled = IsSongRunning(); return true;
    case DocCommand::SaveCopy:
    case DocCommand::SaveAsTemplate:
    case DocCommand::AppendModule:
    case DocCommand::EstimateSongLength:
    case DocCommand::ApproxBPM:
    case DocCommand::Cleanup:
    case DocCommand::AutomaticSampleTrimmer:
    case DocCommand::FindHacks: ui.enabled = true; return true;
    case DocCommand::ExportAudio: ui.enabled = IExportServices::Current() != nullptr; return true;
    case DocCommand::ExportMidi: ui.enabled = MidiExportAvailable(); return true;
    case DocCommand::ZxxMacros: ui.enabled = offers(DocumentDialog::ZxxMacros) && HasMacroFeatures(type); return true;
    case DocCommand::MidiMapping:
        ui.enabled = offers(DocumentDialog::MidiMapping) && HasMacroFeatures(type);
        return true;
    case DocCommand::EditHistory:
        // IT and native songs always offer the history, even an empty one. Other types offer it
        // only if the song carries entries, so an XM song without any has the command disabled.
        ui.enabled = offers(DocumentDialog::EditHistory) &&
                     (type == MOD_TYPE_IT || type == MOD_TYPE_NATIVE || !m_SndFile->m_FileHistory.empty());
        return true;
    case DocCommand::SongProperties: ui.enabled = offers(DocumentDialog::SongProperties); return true;
    case DocCommand::ChannelManager: ui.enabled = offers(DocumentDialog::ChannelManager); return true;
    case DocCommand::CompatibilityExport: ui.enabled = type == MOD_TYPE_IT || type == MOD_TYPE_XM; return true;
    default: return false;
    }
}

// Returns the command when it was handled and -1 when it was not. Keys do not pass through
// OnUpdateDocumentCommand, so a condition that matters has to be tested in the case itself.
int CModDoc::OnDocumentKey(int command)
{
    switch (command)
    {
    case 2: OnAppendModule(); break;
    case 3:
        // The document may be gone afterwards: nothing of it is touched again.
        if (!m_Host.IsMainWindowActive())
            return -1;
        m_Host.CloseDocument(*this);
        // Returns at once, using only the parameter, since the members may no longer exist.
        return command;
    // Passes the document's present path, whereas the two cases below pass an empty one.
    case 5: DoSaveFile(GetPathName(), true); break;
    case 6: DoSaveFile({}, true); break;
    case 7: DoSaveFile({}, false); break;
    case 8: OnSaveAsTemplate(); break;
    case 9: OnFileWaveConvert(0xFFFF, 0xFFFF); break;
    case 11: OnFileMidiConvert(); break;
    case 12: OnFileCompatibilitySave(); break;
    case 27: OnEstimateSongLength(); break;
    case 28: OnApproxBPM(); break;
    case 51: ToggleChannelManager(); break;
    case 53: OnSongProperties(); break;
    case 54: OnTempoSwing(); break;
    case 55:
        // Repeats the type test of the menu state, and -1 reports the key as not handled.
        if (!HasMacroFeatures(m_SndFile->GetType()))
            return -1;
        OnZxxMacros();
        break;
    case 56:
        if (!HasMacroFeatures(m_SndFile->GetType()))
            return -1;
        ShowMidiMappingDialog(255, 0);
        break;
    case 57: OnEditHistory(); break;
    default: return -1;
    }
    return command;
}
