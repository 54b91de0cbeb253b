#pragma once

// What the pattern view needs of the windows and objects around it, each behind the narrowest interface that
// serves it: its document (song, modified flag, update hints, undo, channel state, playback), its pane, and the
// options it paints with. The document's adapter lives with the document side; tests supply their own.

#include "common/Types.h"
#include "zikdesk/pattern/PatternCursor.h"
#include "zikdesk/settings/SettingTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AppSettings;
class CSoundFile;
struct SplitKeyboardSettings;

// One playback position as the view follows it: the fields of the main frame's notification record it reads.
struct PatternPlayPosition
{
    enum Type : std::uint32_t
    {
        Position = 0x1,
        ChannelVU = 0x20,
        EndOfSong = 0x40,
        Stop = 0x80,
    };
    std::uint32_t type = 0;
    std::uint32_t row = 0;
    std::uint32_t tick = 0;
    std::uint32_t ticksOnRow = 0;
    std::uint16_t order = 0;
    std::uint16_t pattern = 0;
    // Per playback channel: the VU value (left level in bits 8-15, right in 0-7 of the low 16 bits).
    std::array<std::int32_t, 256> positions{};
};

class IPatternDocument
{
public:
    virtual ~IPatternDocument() = default;

    virtual CSoundFile &GetSoundFile() = 0;
    virtual void SetModified() = 0;
    // Broadcast to the document's other views; `sender` is the view that made the change.
    virtual void UpdateAllViews(const void *sender, std::uint32_t hint) = 0;

    // Playback: whether the main window plays this document's song, and who follows it.
    virtual bool IsPlaying() const = 0;
    virtual const void *GetFollowWnd() const = 0;
    virtual void SetFollowWnd(const void *view, std::uint32_t notifyKind) = 0;
    // Starts playing the song (it was prepared under the audio lock by the caller).
    virtual void StartPlayback() = 0;

    // Channel state.
    virtual bool IsChannelMuted(std::uint32_t channel) const = 0;
    virtual void MuteChannel(std::uint32_t channel, bool mute) = 0;
    virtual bool IsChannelSolo(std::uint32_t channel) const = 0;
    virtual void SoloChannel(std::uint32_t channel, bool solo) = 0;
    virtual std::uint32_t GetChannelRecordGroup(std::uint32_t channel) const = 0;
    virtual void SetChannelRecordGroup(std::uint32_t channel, std::uint32_t group) = 0;

    // Pattern undo: a step of the rectangle (first channel, first row, channels, rows) of a pattern; Undo and
    // Redo return the pattern of the step taken, or 0xFFFF when there was none.
    // A linked step is undone together with the one before it.
    virtual bool PrepareUndo(std::uint16_t pattern, std::uint32_t firstChannel, std::uint32_t firstRow,
                             std::uint32_t numChannels, std::uint32_t numRows, const char *description,
                             bool linkToPrevious) = 0;
    virtual void ClearRedo() = 0;
    virtual std::uint16_t Undo() = 0;
    virtual std::uint16_t Redo() = 0;

    // Note previews on spare voices: the voice that plays, recorded in `noteChannels` under the note (0xFFFF
    // when none could). A volume of -1 is the default one, else 0..256.
    virtual std::uint32_t PlayNote(std::uint8_t /*note*/, std::uint16_t /*instrument*/, int /*volume*/,
                                   std::uint32_t /*channel*/, std::array<std::uint16_t, 120> * /*noteChannels*/)
    {
        return 0xFFFF;
    }
    // Channels: new channel k is old channel order[k] (0xFFFF a new empty one); the new count, or 0xFFFF when
    // refused. Removing keeps the channels whose entry is set. Both rewrite every pattern with an undo step.
    virtual std::uint32_t RearrangeChannels(const std::vector<std::uint16_t> & /*order*/) { return 0xFFFF; }
    virtual bool RemoveChannels(const std::vector<bool> & /*keep*/) { return false; }
    // No notes or commands in any pattern.
    virtual bool IsChannelEmpty(std::uint32_t /*channel*/) const { return true; }

    // Channel settings as the quick channel popup changes them; a document also updates the playing channel and
    // marks itself modified where its format keeps the setting. Volume and surround say whether anything changed.
    virtual bool SetChannelGlobalVolume(std::uint32_t channel, std::uint16_t volume);
    virtual bool SetChannelDefaultPan(std::uint32_t channel, std::uint16_t pan);
    virtual bool SetChannelSurround(std::uint32_t channel, bool surround);
    // An undo step of the pattern's first cell that keeps the channel settings as well.
    virtual bool PrepareChannelSettingsUndo(std::uint16_t pattern, const char *description);

    // The document's keyboard split for note entry, when it keeps one.
    virtual SplitKeyboardSettings *GetSplitKeyboardSettings() { return nullptr; }

    // Stops the previews of a note (0xFFFF: on every voice).
    virtual void NoteOff(std::uint8_t /*note*/, bool /*fade*/, std::uint16_t /*instrument*/,
                         std::uint32_t /*voice*/)
    {
    }

    // Doubles or halves the pattern's rows within the format's limits, with an undo step; false when refused.
    virtual bool ResizePattern(std::uint16_t /*pattern*/, bool /*expand*/) { return false; }
    // Shows the play time of a position in the main window (and plays from there when the song never reaches it).
    virtual void ShowTimeAt(std::uint16_t /*order*/, std::uint32_t /*row*/) {}
    // The transport that MIDI input may drive: play from the cursor, from the start, resume, and stop.
    virtual void PlaySongFromCursor() {}
    virtual void PlayFromStart() {}
    virtual void Play() {}
    virtual void Stop() {}
    // Whether the pattern undo and redo lists hold a step, and the newest step's name ("Paste (Pat 3 Row 16 Chn
    // 2)"), empty when there is none.
    virtual bool CanUndo() const { return true; }
    virtual bool CanRedo() const { return true; }
    virtual zik::ustring UndoDescription(bool /*redo*/) const { return {}; }
    // Undo steps of edits that change more than cells: every order list (with the pattern to show after its
    // undo), the whole of a pattern, a pattern the edit has just made. Several of them make one step when linked;
    // DropUndoSince takes back the steps saved since UndoMark when a part of the step could not be kept.
    virtual bool PrepareOrderUndo(std::uint16_t /*show*/, const char * /*description*/, bool /*link*/)
    {
        return false;
    }
    virtual bool PrepareWholePatternUndo(std::uint16_t /*pattern*/, const char * /*description*/, bool /*link*/)
    {
        return false;
    }
    virtual bool PrepareNewPatternUndo(std::uint16_t /*pattern*/, const char * /*description*/) { return false; }
    virtual std::size_t UndoMark() const { return 0; }
    virtual void DropUndoSince(std::size_t /*mark*/) {}
    // An instrument as the lists show it, "01: Name"; empty for an unnamed instrument.
    virtual zik::ustring InstrumentDisplayName(std::uint16_t instrument);

    // The scroll position saved with the window layout; x >= 0 while it has not been applied yet.
    std::int32_t m_SavedScrollX = -2, m_SavedScrollY = -2;
};

// Requests of the view to its pane (pane codes) and the answers it gets.
class IPatternPane
{
public:
    virtual ~IPatternPane() = default;
    virtual std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t param) = 0;
};

// The options the view paints and moves by, read from the settings when the view starts and on an options hint.
struct PatternViewOptions
{
    enum Setup : std::uint32_t
    {
        PlayNewNotes = 0x1,
        SmoothScroll = 0x2,
        PrimaryHighlight = 0x4,
        CentreRow = 0x10,
        CursorWrap = 0x20,
        EffectHighlight = 0x40,
        HexRows = 0x80,
        SecondaryHighlight = 0x4000,
        PlayWholeRow = 0x800,
        ShowPrevNext = 0x10000,
        ContinuousScroll = 0x20000,
        RecordNoteOff = 0x40000,
        AutoDelayCommands = 0x2000000,
        OverflowPaste = 0x8000000,
        NoteFadeOnKeyUp = 0x4000000,
        ShowDefaultVolume = 0x10000000,
    };
    std::uint32_t patternSetup = 0xD7037155u;
    std::int32_t rowDisplayOffset = 0;
    // "AutoChordWaitTime": notes typed into a record group within this many milliseconds share a row.
    std::uint32_t autoChordWaitTime = 60;
    bool editStepAppliesToCommands = false;
    // "RecordQuantize": rows live entries are quantised to, 0 for none.
    std::uint32_t recordQuantize = 0;
    bool accidentalFlats = false;
    bool noEditPopup = false;
    bool alwaysDrawWholePatternOnScroll = false;
    std::array<std::uint32_t, 32> colors{};
    FontSetting font{u"@1", 0, 0};
    std::u16string fontDot = u".";

    bool Has(std::uint32_t bit) const { return (patternSetup & bit) != 0; }
    // The default colour scheme, the built-in small font and the default pattern setup.
    static PatternViewOptions Defaults();
    // The application's settings, read on every options hint; none until the start-up sets them.
    static void SetApplicationSettings(AppSettings *settings);
    static bool ReadFromApplicationSettings(PatternViewOptions &options);
    // Keeps the quantise amount of live recording in the settings, when there are settings.
    static void StoreRecordQuantize(std::uint32_t rows);
    static AppSettings *ApplicationSettings();
};
