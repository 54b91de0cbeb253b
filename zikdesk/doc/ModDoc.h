#pragma once

// CModDoc: one open module. It owns the song and the edit state the editors share, opens and saves the song
// (with a ".bak" of the file it replaces), gathers the messages of each operation into one box, tells its views
// what changed (UpdateAllViews), plays the song and previews notes through the main frame, and holds the channel
// switches the editors change. Everything here runs on the GUI thread; what the audio thread reads is changed
// under the audio mutex.

#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITWriter.h"
#include "zikdesk/doc/Document.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/InstrumentUndo.h"
#include "zikdesk/doc/ModDocLog.h"
#include "zikdesk/doc/ModDocViews.h"
#include "zikdesk/doc/PatternUndo.h"
#include "zikdesk/doc/SampleUndo.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IEncoderFactory;
class QWidget;
struct CommandUI;
struct WaveExportSettings;

// The menu commands the document takes.
namespace DocCommand
{
inline constexpr std::uint32_t ExportAudio = 32775;
inline constexpr std::uint32_t ExportMidi = 32881;
inline constexpr std::uint32_t ZxxMacros = 32854;
inline constexpr std::uint32_t EstimateSongLength = 32899;
inline constexpr std::uint32_t ChannelManager = 33905;
inline constexpr std::uint32_t ApproxBPM = 36007;
inline constexpr std::uint32_t AutomaticSampleTrimmer = 36017;
inline constexpr std::uint32_t SongProperties = 38002;
inline constexpr std::uint32_t CompatibilityExport = 43146;
inline constexpr std::uint32_t MidiMapping = 43156;
inline constexpr std::uint32_t Cleanup = 43225;
inline constexpr std::uint32_t SaveCopy = 43238;
inline constexpr std::uint32_t EditHistory = 44452;
inline constexpr std::uint32_t FindHacks = 44456;
inline constexpr std::uint32_t SaveAsTemplate = 44460;
inline constexpr std::uint32_t AppendModule = 44643;
// The player menu and the main toolbar's transport buttons.
inline constexpr std::uint32_t Play = 32776;
inline constexpr std::uint32_t PlayFromStart = 32777;
inline constexpr std::uint32_t Stop = 32778;
inline constexpr std::uint32_t Pause = 32779;
// View > General, Patterns, Samples, Instruments, Comments.
inline constexpr std::uint32_t ViewGeneral = 32781;
inline constexpr std::uint32_t ViewPatterns = 32782;
inline constexpr std::uint32_t ViewSamples = 32783;
inline constexpr std::uint32_t ViewInstruments = 32784;
inline constexpr std::uint32_t ViewComments = 32839;
} // namespace DocCommand
struct MidiEvent;

// A note preview request.
struct NotePlayParams
{
    std::uint32_t sampleStart = 0, sampleEnd = 0; // a range is used only when end > start + 16
    std::uint32_t startPosition = 0;              // 0 = none
    int volume = -1;                              // -1 default, else 0..256
    std::uint16_t sample = 0;                     // 0 = none
    std::uint16_t instrument = 0;                 // 0 = none
    std::uint16_t channel = 0xFFFF;               // pattern channel whose settings the voice borrows
    std::uint8_t note = 0;                        // 1..120 a note, others a special note for every preview voice
};

// The keyboard split of note entry.
struct SplitKeyboardSettings
{
    int octaveModifier = 0;
    std::uint8_t splitNote = 60;
    std::uint16_t splitInstrument = 0;
    std::uint8_t splitVolume = 0;
    bool octaveLink = false;
};

// Where the pattern editor stands, as the play commands need it.
struct EditPosition
{
    PATTERNINDEX pattern = 0;
    std::uint32_t row = 0;
    ORDERINDEX order = 0;
};

// The edit position and view calls the play commands make of the document's child frame and its pattern view.
class IDocumentFrame
{
public:
    virtual ~IDocumentFrame() = default;
    virtual bool ShowsPatternView() const = 0;
    // The pattern view's position (view message 4), or the frame's stored one when another view is shown.
    virtual EditPosition GetEditPosition() const = 0;
    // The pattern pane's loop-pattern switch (view message 9).
    virtual void SetLoopPattern(bool loop) = 0;
    // The window that follows playback (the pattern view), or null.
    virtual void *PatternViewWindow() const = 0;
};

class CChildFrame;

// The program's own frame of a document: the child frame showing it, found when asked (the active one when it
// shows this document, else the document's first), so that every road a document takes into a window (open, new,
// template, a restored layout, a second window) serves the play commands alike.
class ModDocWindowFrame final : public IDocumentFrame
{
public:
    explicit ModDocWindowFrame(CModDoc &document) : m_Document(document) {}
    // The child frame the play commands act on; null when the document has no window.
    CChildFrame *FindChildFrame() const;
    bool ShowsPatternView() const override;
    EditPosition GetEditPosition() const override;
    void SetLoopPattern(bool loop) override;
    void *PatternViewWindow() const override;

private:
    CModDoc &m_Document;
};

// The IT writer asks the song's document when it was opened: the session being saved joins the edit history.
class ConversionLosses;
class PatternSwap;

class CModDoc : public CDocument, public ISongDocument, public IDocumentOpenTime
{
public:
    // Takes the host's audio settings for the new song; the host defaults to the program's.
    explicit CModDoc(IDocumentHost &host = IDocumentHost::Current());
    ~CModDoc() override;

    CSoundFile &GetSoundFile() { return *m_SndFile; }
    const CSoundFile &GetSoundFile() const { return *m_SndFile; }
    IDocumentHost &Host() const { return m_Host; }
    // A number no other document of this process has, so that a queued message naming a closed document
    // finds nothing.
    std::uint32_t GetSerial() const { return m_Serial; }
    // What the document windows see of it.
    IViewDocument &ViewDocument() { return m_ViewDocument; }

    // ---- Lifecycle, open and save.
    bool OnNewDocument();
    bool OnOpenDocument(const zik::FilePath &path);
    // The windows' titles show the new name at once (a conversion renames the file while the song stays modified).
    void SetPathName(const zik::FilePath &path) override;
    // The frames' titles follow: a song opened from a template is untitled from its first paint on.
    void SetTitle(const zik::ustring &title) override;
    bool OnSaveDocument(const zik::FilePath &path);
    bool DoSave(const zik::FilePath &path);
    // Saves in the song's format, asking for a name when there is none (or one must be asked for). With setPath
    // false it is a copy: the document keeps its path. Replacing the document's own modified file keeps the old
    // bytes as "<name>.bak".
    bool DoSaveFile(const zik::FilePath &path, bool setPath);
    // Writes the song to the path: a temporary file beside it, committed and then renamed over the path, so a
    // failed save leaves the old file whole. With a backup name the old file becomes that backup first.
    bool SaveModule(const zik::FilePath &path, bool setPath, const zik::FilePath &backupPath = {});
    // The crash handler's copy of the song, into a new file of its report folder: written with system calls
    // alone, which take no lock another thread may hold for ever at a fault (stdio's list of open files, the
    // heap's), and without the window layout or the log box. No plug-in is asked for its state: each slot is
    // written as it last stored it. The document's path and state stay.
    bool SaveRescueCopy(const zik::FilePath &path);
    bool SaveModified();
    void OnCloseDocument();
    void DeleteContents();
    bool SaveExternalSample(SAMPLEINDEX sample);
    bool SaveAllSamples() { return m_Host.ShowModifiedExternalSamples(*this); }
    void InitializeMod();
    static zik::ustring FileFilterForType(const CSoundFile &song);
    // The types the program writes: MOD, S3M, XM, IT and native.
    static bool IsSavableType(MODTYPE type);

    void SetModifiedFlag(bool modified) override { CDocument::SetModifiedFlag(modified); }
    // Sets the modified state and tells the main frame when it flips.
    void SetModified(bool modified);
    void SetModified() override { SetModified(true); }
    bool ModifiedSinceLastAutosave() { return m_ModifiedSinceAutosave.exchange(false); }
    bool AskForFileName() const { return m_AskForFileName; }
    void SetAskForFileName(bool ask) { m_AskForFileName = ask; }
    bool HasValidPath() const { return m_HasValidPath; }
    std::time_t OpenTime() const { return m_OpenTime; }
    std::time_t GetOpenedTime() const override { return m_OpenTime; }

    // ---- The log.
    void LogMessage(int level, const zik::ustring &text);
    void AddToLog(int level, const zik::ustring &text) override { LogMessage(level, text); }
    void ShowLog(const zik::ustring &preamble, const zik::ustring &caption, QWidget *parent);
    const std::vector<LogEntry> &GetLog() const { return m_Log; }
    void ClearLog() { m_Log.clear(); }
    // Drops the messages logged after the log had that many.
    void TruncateLog(std::size_t size)
    {
        if (size < m_Log.size())
            m_Log.resize(size);
    }
    int GetLogMode() const { return m_LogMode; }
    void SetLogMode(int mode) { m_LogMode = mode; }

    // ---- Update hints. Every view but the sender, the module tree, the channel manager (unless it is the hint
    // object) and the open plug-in editors get the hint.
    // The sender is the window that made the change (it is not told), the hint object what caused it.
    void UpdateAllViews(QWidget *sender, UpdateHint hint, const void *hintObject = nullptr);
    void UpdateAllViews(uint32_t hint) override { UpdateAllViews(nullptr, UpdateHint(hint)); }

    // ---- ISongDocument.
    bool PrepareSampleUndo(uint16_t sample, int kind, const char *description, uint32_t first,
                           uint32_t last) override
    {
        return m_SampleUndo.PrepareUndo(sample, static_cast<SampleUndoType>(kind), description, first, last);
    }
    void ClearSampleRedo(uint16_t sample) override { m_SampleUndo.ClearBuffer(UndoList::Redo, sample); }
    void RemoveFromRecordGroups(uint16_t channel) override;
    // A reader that drops the channels it left empty while the song loads: nothing to undo yet.
    void RearrangeChannels(const std::vector<uint16_t> &newOrder) override { RearrangeChannels(newOrder, false); }
    void SetAskForFileName() override { SetAskForFileName(true); }

    // ---- Undo. The editors prepare a step immediately before they change the song (see PatternUndo.h).
    PatternUndo &GetPatternUndo() { return m_PatternUndo; }
    const PatternUndo &GetPatternUndo() const { return m_PatternUndo; }
    SampleUndo &GetSampleUndo() { return m_SampleUndo; }
    InstrumentUndo &GetInstrumentUndo() { return m_InstrumentUndo; }
    // One linked chain of whole-pattern steps over every pattern, the channel settings in the step undone first:
    // what the rearrangements save before they rewrite all patterns. The chain is kept whole or not at all (false).
    bool PrepareUndoForAllPatterns(bool storeChannelInfo, const char *description,
                                   const std::vector<CHANNELINDEX> &channelOrderBack = {});

    // ---- Patterns and orders (ModDocPatterns.cpp). Everything the player reads changes under the audio lock.
    // The new pattern's index, or 0xFFFF when the format holds no more or it cannot be made; with an order
    // position it goes into the current sequence there.
    PATTERNINDEX InsertPattern(uint32_t rows, ORDERINDEX order = kOrderIndexInvalid);
    // Empties the pattern, saving an undo step "Remove Pattern" first.
    bool RemovePattern(PATTERNINDEX pattern);
    // Double or halve the rows of a pattern within the format's limits, with an undo step.
    bool ExpandPattern(PATTERNINDEX pattern);
    bool ShrinkPattern(PATTERNINDEX pattern);
    // Moves (or copies) an order item; a sequence of 255 is the current one.
    bool MoveOrder(ORDERINDEX from, ORDERINDEX to, bool copy = false, SEQUENCEINDEX fromSequence = 255,
                   SEQUENCEINDEX toSequence = 255);

    // The pattern pane's commands on the current sequence (ModDocPatternCommands.cpp); the sender is the pane.
    // A new pattern after the current order's pattern (or at the current order when it holds none, shaped like
    // the view's pattern); the new pattern or 0xFFFF, and where its order went.
    PATTERNINDEX NewPatternAtOrder(ORDERINDEX current, PATTERNINDEX viewPattern, QWidget *sender = nullptr,
                                   ORDERINDEX *position = nullptr);
    // Copies of the patterns of orders first..last, inserted after them; the number of orders inserted (the
    // pane then selects last + 1 .. last + that), 0 when nothing was.
    ORDERINDEX DuplicatePatterns(ORDERINDEX first, ORDERINDEX last, QWidget *sender = nullptr);
    // One pattern joining the patterns of orders first..last, replacing those orders; the new pattern or 0xFFFF.
    PATTERNINDEX MergePatterns(ORDERINDEX first, ORDERINDEX last, QWidget *sender = nullptr);

    // ---- Samples and instruments (ModDocSamples.cpp, ModDocInstruments.cpp).
    // The new sample slot, or 0xFFFF (with a box) when none is free.
    SAMPLEINDEX AddSample();
    // A new instrument mapped to the sample (or a free one), optionally a copy of another; converts a song
    // without instruments first, asking unless quiet. The slot or 0xFFFF.
    INSTRUMENTINDEX AddInstrument(SAMPLEINDEX sample = kSampleIndexInvalid,
                                  INSTRUMENTINDEX copyFrom = kInstrumentIndexInvalid, bool quiet = false);
    INSTRUMENTINDEX AddInstrumentForPlugin(uint16_t plugin);
    INSTRUMENTINDEX FindInstrumentForPlugin(uint16_t plugin) const;
    bool RemoveInstrument(INSTRUMENTINDEX instrument);
    bool ConvertSamplesToInstruments();
    // Before a song that plays samples gets its first instrument: "Convert existing samples to instruments
    // first?", and the conversion on Yes, since the song would no longer reach its samples otherwise. False when
    // the user cancels or the conversion fails; true at once when there is nothing to ask. Quiet converts.
    bool OfferSampleConversion(bool quiet = false);
    // Cells name the samples their instruments played; the caller removes the instruments.
    bool ConvertInstrumentsToSamples();
    bool IsSampleUsed(SAMPLEINDEX sample, bool includeMutedChannels = true) const;
    bool IsInstrumentUsedInPatterns(INSTRUMENTINDEX instrument, bool includeMutedChannels = true) const;
    // New slot k + 1 holds old sample order[k] (0: empty); histories, instrument maps and cells follow. The
    // new count or 0xFFFF.
    SAMPLEINDEX RearrangeSamples(const std::vector<SAMPLEINDEX> &order);
    INSTRUMENTINDEX RearrangeInstruments(const std::vector<INSTRUMENTINDEX> &order, bool keepSamples = true);
    // Clears the plug-in slots whose keep entry is not set; how many held a plug-in.
    std::size_t RemovePlugins(const std::vector<bool> &keepMask);
    // Slot target becomes a copy of slot source (slots 0..249) with an instance of its own in the same state.
    // The source slot's plug-in into the target, with its state; false when no instance could be made (without
    // the program's plug-in manager the target is left untouched).
    bool ClonePlugin(uint16_t target, uint16_t source);
    // Opens the editor of slot 0..249 when it holds a plug-in, or closes its open one. With closeOthers, the
    // other slots' editors close first and the new one opens where the last of them was.
    void OpenOrClosePluginEditor(uint16_t slot, bool closeOthers);

    // ---- Format conversion and the compatibility check (ModDocConversion.cpp, ModDocFormatHacks.cpp).
    // False when the user declined. The question (instruments become samples, patterns shrink) can be asked
    // first with ConfirmModTypeChange, so that a caller changes nothing before the answer; `confirmed` skips it.
    bool ChangeModType(MODTYPE type, bool confirmed = false);
    // Asks what converting to `type` loses, when it loses anything; false when the user declined.
    bool ConfirmModTypeChange(MODTYPE type) const;
    void UpdatePathForType(MODTYPE type);
    // Moves the initial global volume into the first pattern; whether the command found a place.
    bool GlobalVolumeToPattern();
    // One log line per thing the plain variant of the save format cannot store; true when any.
    bool FindFormatHacks();
    // The menu command: the findings, or "No hacks found.", in one box.
    void OnFindHacks();

    // ---- Channels and sequences (ModDocChannels.cpp).
    // Grows the channel count, or asks which channels to remove (RemoveChannelsDialog.h).
    bool ChangeNumChannels(CHANNELINDEX newCount, bool showCancel = true);
    // Keeps the channels whose mask entry is set; with showMessage a refusal says why.
    bool RemoveChannels(const std::vector<bool> &keepMask, bool showMessage = true);
    // Clears the keep bits of up to `count` empty channels, from the last one down.
    void SuggestChannelsToRemove(std::vector<bool> &keepMask, CHANNELINDEX count) const;
    // No notes, parameter-control events or song-wide effects in any pattern.
    bool IsChannelEmpty(CHANNELINDEX channel) const override;
    // New channel k is old channel order[k], or a new empty channel for kChannelIndexNew. The new count, 0xFFFF
    // when refused or when memory ran out (then nothing changed). With createUndo the undo chain over every
    // pattern is saved first, and the change is refused with "Out of memory." when it cannot be saved whole.
    CHANNELINDEX RearrangeChannels(const std::vector<CHANNELINDEX> &order, bool createUndo);
    // The part of a channel rearrangement beside the patterns: voices, settings, record groups, transition mutes
    // and OPL voices follow their channel. Prepare sizes the room the move needs (false when memory runs out);
    // Apply, under the audio lock and after the patterns and the channel count were swapped in, allocates nothing.
    struct ChannelMove
    {
        std::vector<CHANNELINDEX> order;
        CHANNELINDEX oldCount = 0;
        std::vector<PlaybackChannel> oldVoices;
        std::vector<ChannelSettings> oldSettings;
        std::vector<int> oldGroups;
        std::vector<bool> oldMuteToggle;
        std::vector<uint8_t> oldOPLVoice;
        std::vector<CHANNELINDEX> newIndex;
        bool Prepare(const std::vector<CHANNELINDEX> &newOrder, CHANNELINDEX channelsBefore);
    };
    void ApplyChannelMove(ChannelMove &move);
    // Pattern cells of `rows` rows in `oldCount` channels laid out by `order` (as RearrangeChannels does).
    static void RebuildCells(const PatternCell *cells, uint32_t rows, CHANNELINDEX oldCount,
                             const std::vector<CHANNELINDEX> &order, PatternCell *into);
    // New sequence k is old sequence order[k]; the new count, 255 when refused.
    SEQUENCEINDEX RearrangeSequences(const std::vector<SEQUENCEINDEX> &order);

    // ---- Playback (the frame is the child frame showing this document; null when there is none). A frame set
    // here stands in for the document's windows.
    void SetFrame(IDocumentFrame *frame) { m_Frame = frame; }
    IDocumentFrame *GetFrame() const;
    bool IsPlaying() const { return m_Host.PlayingSong() == m_SndFile.get(); }
    // Whether some song plays (not only the paused song of a note preview).
    bool IsSongRunning() const;
    void OnPlayerPlay();
    void OnPlayerPlayFromStart();
    void OnPlayerPause();
    void OnPlayerStop() { m_Host.StopMod(nullptr); }
    void PlayPatternFromStart(bool loop);
    void OnPlayPatternFromCursor();
    void OnPlaySongFromCursor();
    EditPosition CurrentEditPosition() const;
    // Moves playback to (order, row) as if the song had played up to it, and shows the time there. Call without the
    // audio lock: the walk up to the row runs beside the player, which is held where it stands (paused) meanwhile;
    // `atStart` runs under the lock that holds it, `atEnd` under the one that puts the walk's result in.
    void UpdateElapsedTimeAt(ORDERINDEX order, std::uint32_t row, bool useSetting,
                             const std::function<void()> &atStart = {}, const std::function<void()> &atEnd = {});
    void SetLoopSong(bool loop);
    // Silences every voice at once; the plug-ins' notes stop at the player's next block.
    void Panic();
    // Key commands of the document (play and view slots); the slot when handled, -1 otherwise.
    int OnCustomKeyMsg(int command);

    // The request for playback notifications the main frame reads.
    void *GetFollowWnd() const { return m_FollowWnd; }
    void SetFollowWnd(void *window) { m_FollowWnd = window; }
    // The follow window, kept untyped, once it is found among the live widgets; null for a window that is gone.
    QWidget *FollowWidget() const;
    // Read by the audio thread while it makes notification records.
    std::uint16_t GetNotificationType() const { return m_NotifyType.load(std::memory_order_relaxed); }
    void SetNotificationType(std::uint16_t type) { m_NotifyType.store(type, std::memory_order_relaxed); }
    std::uint16_t GetNotificationItem() const { return m_NotifyItem.load(std::memory_order_relaxed); }
    void SetNotificationItem(std::uint16_t item) { m_NotifyItem.store(item, std::memory_order_relaxed); }

    // ---- Note previews and channel state.
    CHANNELINDEX PlayNote(const NotePlayParams &params, std::array<std::uint16_t, 120> *noteChannels = nullptr);
    // Before a new preview of `note`: the instrument's preview voices whose notes are not held give way as its
    // new-note action says (cut, released, faded or left ringing), and the note joins the held ones. The caller
    // holds the audio mutex.
    void ApplyNewNoteActionToPreviews(std::uint32_t note, INSTRUMENTINDEX instrument, std::bitset<128> &held);
    bool NoteOff(std::uint32_t note, bool fade = false, INSTRUMENTINDEX instrument = 0xFFFF,
                 CHANNELINDEX channel = 0xFFFF);
    bool IsPreviewNoteActive(std::uint32_t note, SAMPLEINDEX sample = 0, INSTRUMENTINDEX instrument = 0) const;
    std::array<std::uint16_t, 120> &PreviewChannels() { return m_NoteChannel; }
    bool MuteChannel(CHANNELINDEX channel, bool mute);
    bool UpdateChannelMuteStatus(CHANNELINDEX channel);
    bool IsChannelMuted(CHANNELINDEX channel) const;
    bool SetChannelSolo(CHANNELINDEX channel, bool solo);
    bool IsChannelSolo(CHANNELINDEX channel) const;
    bool SetChannelNoFx(CHANNELINDEX channel, bool noFx);
    bool IsChannelNoFx(CHANNELINDEX channel) const;
    bool SetChannelSurround(CHANNELINDEX channel, bool surround);
    bool SetChannelGlobalVolume(CHANNELINDEX channel, std::uint16_t volume);
    bool SetChannelDefaultPan(CHANNELINDEX channel, std::uint16_t pan);
    int GetChannelRecordGroup(CHANNELINDEX channel) const;
    void SetChannelRecordGroup(CHANNELINDEX channel, int group);
    bool MuteSample(SAMPLEINDEX sample, bool mute);
    bool MuteInstrument(INSTRUMENTINDEX instrument, bool mute);
    bool InstrumentUsesSample(INSTRUMENTINDEX instrument, SAMPLEINDEX sample) const;
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const;
    SAMPLEINDEX FirstMappedSample(INSTRUMENTINDEX instrument) const;

    // ---- The remaining menu and key commands (ModDocCommands.cpp) and the exports (ModDocExport.cpp).
    void OnSaveAsTemplate();
    // Asks for modules and merges each into this song; files that are no module are logged, not fatal.
    void OnAppendModule();
    void AppendModules(const std::vector<zik::FilePath> &files);
    void OnEstimateSongLength();
    void OnApproxBPM();
    zik::ustring ApproxBPMText();
    // Makes parametered macro 0..15 control the parameter of the plug-in the macros address.
    void LearnMacroForParameter(std::uint32_t macro, std::uint32_t parameter);
    // The name the lists show: the instrument's, else "s: " and its C-5 sample's, else "(no name)" (or nothing
    // when empty-when-unnamed and no plug-in follows); " (plug-in)" appended, "01: " put in front on request.
    zik::ustring InstrumentDisplayName(INSTRUMENTINDEX instrument, bool emptyWhenUnnamed, bool withNumber) const;
    void OnCleanup();
    // Plays the song silently to learn what of each sample is heard and offers to cut the rest
    // (zikdesk/sample/SampleTrimmer.cpp).
    void OnAutomaticSampleTrimmer();
    void OnSongProperties();
    void OnZxxMacros();
    // A plug-in slot of 255 preselects none.
    void ShowMidiMappingDialog(std::uint8_t pluginSlot, std::uint32_t parameter);
    void OnEditHistory();
    void OnTempoSwing();
    void ToggleChannelManager();
    // The audio export of orders first..last (0xFFFF for both: the whole song) with the program's encoders.
    void OnFileWaveConvert(ORDERINDEX first, ORDERINDEX last);
    void OnFileWaveConvert(ORDERINDEX first, ORDERINDEX last, const std::vector<const IEncoderFactory *> &encoders);
    void OnFileMidiConvert();
    // IT and XM songs without the program's own extensions, for other trackers.
    void OnFileCompatibilitySave();
    static bool MidiExportAvailable();
    // The name the compatibility export proposes: "tune.compat.it" for "tune.it" and for "tune.compat.it".
    zik::FilePath CompatibilityExportName() const;
    // Menu commands (DocCommand ids); false for ids the document does not take.
    bool OnDocumentCommand(std::uint32_t id);
    bool OnUpdateDocumentCommand(std::uint32_t id, CommandUI &ui) const;
    // The key commands of saving, exporting, song information and the song dialogs; the slot or -1.
    int OnDocumentKey(int command);

    // ---- The song's window layout in the song settings (ModDocWindowLayout.cpp). Saving stores the frames and
    // plug-in editor places under the document's path; restoring reads them back, and applies them once the
    // document has its first frame (ApplyPendingWindowLayout, which the frame factory calls).
    void SaveWindowLayout();
    void RestoreWindowLayout();
    void ApplyPendingWindowLayout();

    // ---- Envelopes as text, for the clipboard and ".envelope" files (ModDocEnvelope.cpp, EnvelopeText.h).
    static bool EnvelopeToText(std::string &text, const Envelope &envelope);
    static bool EnvelopeFromText(std::string_view text, Envelope &envelope, const FormatSpecification &format);
    // Reads the file into that envelope of the instrument; false for an empty slot or an unreadable file.
    bool LoadEnvelopeFile(INSTRUMENTINDEX instrument, EnvelopeKind kind, const zik::FilePath &path);
    // ---- MIDI input from an editor that passes it to its document (ModDocMidi.cpp).
    void ProcessMidiEvent(const MidiEvent &event);

    // ---- Edit state the editors share.
    SplitKeyboardSettings &GetSplitKeyboardSettings() { return m_SplitKeyboardSettings; }
    std::array<int, 2> &SavedScrollPosition() { return m_ScrollPosition; }

    // Instrument flag of a muted instrument; channel setting flag of a solo channel.
    static constexpr std::uint8_t InstrumentFlagMute = 0x2;
    static constexpr std::uint32_t kChannelSolo = 0x2000000;

private:
    // One file (or sample slot) of the audio export; false drops the remaining passes of the sequence, and
    // stopped (the user's Stop) the rest of the export.
    bool RenderExportPass(const WaveExportSettings &settings, const zik::FilePath &base, const zik::FilePath &extension,
                          const zik::ustring &suffix, const zik::ustring &caption, bool &stopped);
    bool PatternsUseInstrumentColumn(uint16_t number, bool includeMutedChannels) const;
    // Every pattern's cells with the instrument column's numbers renumbered (entry n = new number of n), made
    // beside the song for a swap under the audio lock.
    std::vector<std::vector<PatternCell>> RemappedInstrumentColumn(const std::vector<uint16_t> &newIndex) const;
    // Rewrites the cells of every pattern for the target in `patterns`' copies; false once a MOD target's note
    // leaves the Amiga range.
    bool ConvertPatternData(MODTYPE from, MODTYPE to, PatternSwap &patterns, ConversionLosses *losses = nullptr);
    bool SetChannelFlag(CHANNELINDEX channel, std::uint32_t flag, bool on);
    bool MarksModifiedOnChannelChange(bool includeS3M) const;
    void ReleasePreviewVoices(bool stopToo, bool allVoices);

    IDocumentHost &m_Host;
    const std::uint32_t m_Serial;
    ModDocViewDocument m_ViewDocument{*this};
    std::vector<LogEntry> m_Log;
    int m_LogMode = 0;
    std::unique_ptr<CSoundFile> m_SndFile;
    mutable ModDocWindowFrame m_WindowFrame{*this};
    IDocumentFrame *m_Frame = nullptr;
    void *m_FollowWnd = nullptr;
    std::atomic<std::uint16_t> m_NotifyType{0};
    std::atomic<std::uint16_t> m_NotifyItem{0};
    std::array<int, 2> m_ScrollPosition{-10, -10};
    SplitKeyboardSettings m_SplitKeyboardSettings;
    std::time_t m_OpenTime;
    std::atomic<bool> m_ModifiedSinceAutosave{false};
    std::array<std::uint16_t, 120> m_NoteChannel;
    bool m_AskForFileName = false;
    bool m_HasValidPath = false;
    std::array<std::bitset<128>, 2> m_RecordGroups;
    // MIDI note-offs held back per MIDI channel while its sustain pedal is down, and the pedals that are down.
    std::array<std::vector<std::uint32_t>, 16> m_MidiSustainBuffer;
    std::uint16_t m_MidiSustainState = 0;
    PatternUndo m_PatternUndo{*this};
    SampleUndo m_SampleUndo{*this};
    InstrumentUndo m_InstrumentUndo{*this};
    std::vector<std::uint8_t> m_PendingWindowLayout;
};
