#pragma once

// The pattern view: the grid editor of one pattern of a document's song, below the "Patterns" pane.
//
// It owns the edit cursor, the selection, the status flags, the play cursor drawn while the song plays, and the
// bookkeeping every pattern edit shares (undo step, modified flag, update hint, accessibility notification).
// Painting goes row by row through a one-row buffer (PatternRowImage), or in place in the image painted on where
// that is a plain 32-bit one, and happens only in paintEvent; everything else asks for a repaint of the region it
// changed. GUI thread only; the song's cells are written under the audio lock, which the player holds while it
// reads a row.

#include "soundlib/model/PatternCell.h"
#include "zikdesk/pattern/PatternCursor.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternEdits.h"
#include "zikdesk/pattern/PatternGeometry.h"
#include "zikdesk/pattern/PatternRowImage.h"
#include "zikdesk/pattern/PatternViewSeams.h"

#include "zikdesk/views/PaneFramework.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

class QTimer;

#include <array>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CEditCommand;
class CEffectVis;
class CSoundFile;
struct ChordRecord;
class QuickChannelProperties;
class Pattern;
class QDialog;
class QKeyEvent;
class QDialog;
class QMenu;
class PatternMenuBuilder;
class QMouseEvent;
class QPainter;
class QRegion;

class CViewPattern : public CModScrollView
{
public:
    enum StatusFlags : std::uint32_t
    {
        psMouseDragSelect = 0x1,
        psKeyboardDragSelect = 0x2,
        psFocussed = 0x4,
        psFollowSong = 0x8,
        psRecordingEnabled = 0x10,
        psChordPlaying = 0x100,
        psDragVScroll = 0x40,
        psShowVUMeters = 0x80,
        psDragnDropEdit = 0x200,
        psDragnDropping = 0x400,
        psShiftSelect = 0x800,
        psCtrlDragSelect = 0x1000,
        psShowPluginNames = 0x2000,
        psRowSelection = 0x4000,
        psChannelSelection = 0x8000,
        psDragging = 0x10000,
        psShiftDragging = 0x20000,
    };

    // The pane codes the view sends.
    enum PaneCode : std::uint32_t
    {
        paneQueryPattern = 6,
        panePlaybackOrder = 7,
        paneSelectOrder = 8,
        paneQueryOrder = 9,
        paneRepaintOrderList = 10,
        paneFollowSongOff = 14,
        panePatternLoop = 15,
        paneCurrentInstrument = 18,
        panePatternChanged = 24,
        panePreviousOrder = 25,
        paneNextOrder = 26,
        paneToggleRecord = 27,
    };

    // Kinds of playback notification the view follows: position and channel levels.
    static constexpr std::uint32_t NotifyKind = 0x21;
    static constexpr std::uint16_t NoPattern = 0xFFFF;
    // "PatternSetup": the pane's "Follow Song" box starts unchecked.
    static constexpr std::uint32_t FollowSongOffByDefault = 0x80000;

    explicit CViewPattern(QWidget *parent = nullptr);
    ~CViewPattern() override;

    // Attaches the view to its document (none detaches) and pane, then starts as a fresh view does. A view the
    // document windows made gets both from its window: the module document and the pane host above it.
    void SetPatternDocument(IPatternDocument *document);
    void SetPane(IPatternPane *pane) { m_Pane = pane; }
    IPatternPane *GetPane() const { return m_Pane; }
    IPatternDocument *GetPatternDocument() const { return m_Document; }
    void SetOptions(const PatternViewOptions &options);
    const PatternViewOptions &Options() const { return m_Options; }
    // Reads the options from the application's settings (when there are settings) and applies them.
    void ReloadOptions();
    // The fresh state of a newly shown view: pattern 0, cursor at the start, plug-in names shown.
    void OnInitialUpdate() override;
    void OnFrameActivated() override { RefreshStatusTexts(false); }

    // Cursor, selection and scrolling.
    bool SetCurrentPattern(std::uint32_t pattern, std::int32_t row = -1);
    std::uint32_t SetCurrentRow(std::uint32_t row, bool wrap = false, bool updateHorizontalScrollbar = true);
    bool SetCurrentColumn(std::uint32_t channel, std::uint32_t column);
    bool SetCurrentColumn(PatternCursor cursor) { return SetCurrentColumn(cursor.GetChannel(), cursor.GetColumn()); }
    void ScrollToCursor(bool horizontalToo = true);
    void SetSelectionRect(PatternCursor begin, PatternCursor end);
    void DragToSelection(PatternCursor position, bool scrollHorizontal, bool scrollVertical, bool noSelect = false);
    void SetPlayCursor(std::uint16_t pattern, std::uint32_t row, std::uint32_t tick);
    void SanitizeCursor();
    void SetDetailLevel(std::int32_t level);
    // Applies a notification of the playback position (position, channel levels, stop).
    void OnPlaybackNotify(const PatternPlayPosition &notification);
    // The position a view keeps between activations (view messages 4 and 5).
    struct SavedState
    {
        bool valid = false;
        std::uint16_t pattern = 0;
        PatternCursor cursor, selectionStart, selectionEnd;
        std::int32_t detailLevel = 0;
        std::uint16_t order = 0;
    };
    // The view messages of the pane (3003).
    MsgParam OnModViewMsg(std::uint32_t code, MsgParam param) override;
    // An update hint of the document (categories and kinds as the document sends them).
    void OnUpdateHint(std::uint32_t hint, const void *sender);
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    // The main frame's notification record, as the framework delivers it.
    MsgParam OnPlaybackNotify(const PlaybackNotification *notification) override;

    // Editing.
    bool IsEditingEnabled() const { return (m_Status & psRecordingEnabled) != 0; }
    // The same, but with editing off (and unless "NoEditPopup" is on) offers at the cursor to switch it on.
    bool IsEditingEnabled_bmsg();
    // Writes cells of the shown pattern: the undo step of the rectangle is saved first, then the cells are written
    // under the audio lock, held just for the write, and the edit ends as every edit does. False (and nothing
    // written) without a pattern or with editing off.
    bool EditCells(PatternCursor begin, PatternCursor end, const char *description,
                   const std::function<void(Pattern &)> &write);
    bool PrepareUndo(PatternCursor begin, PatternCursor end, const char *description);
    // The tail every edit shares: modified flag, hint, accessibility event, repaint, cursor clamp.
    void SetModified(bool updateAllViews = true);
    void OnEditUndo();
    void OnEditRedo();
    void PlayRow(std::int32_t row = -1);

    // Selection and channel state commands.
    void OnEditSelectAll();
    void OnEditSelectChannel();
    void OnSelectCurrentChannel();
    void OnMuteFromClick();
    void OnSoloFromClick();
    void OnUnmuteAll();
    void OnResetChannel();
    void OnRecordSelect();
    // The menu and key commands the view answers itself (selection, channel state, undo, play row); false for
    // every other command.
    bool OnCommand(std::uint32_t command) override;
    // The menu items of those commands: enabled while there is a pattern to work on.
    bool OnUpdateCommandUI(std::uint32_t command, CommandUI &ui) override;
    // "Undo " or "Redo " and the newest step's name; with mnemonic as the context menu shows it.
    QString UndoMenuText(bool redo, bool mnemonic) const;
    void OnSplitRecordSelect();

    // Key commands of the pattern contexts (the command and its key combination as 32 bits): the command when
    // handled, -1 when another window may take it.
    int HandleKeyCommand(std::uint32_t command, std::uint32_t keyCombo);
    // The key commands the main frame routes to the view (undo, redo, the clipboard, ...) take the same path.
    MsgParam OnKeyCommand(std::uint32_t command, std::uint32_t keyEvent) override
    {
        return HandleKeyCommand(command, keyEvent);
    }
    // Note entry: writes the note into the cursor cell while recording, previews it either way, and steps.
    // `volume` -1 is none, else 0..64.
    void EnterNote(std::uint8_t note, int volume = -1, bool fromMidi = false);
    // The key of a note went up: stops its preview and, when asked to, records a note-off. A chord key stops the
    // whole chord it entered.
    void ReleaseEnteredNote(std::uint8_t note, bool recordOff = false, bool chord = false);
    // A chord key: the notes of its chord into the cursor row, one per channel of the cursor's record group, with
    // their preview.
    void EnterChord(std::uint8_t note);
    // The 36 chords of the chord keys: the program's table unless a test gives its own.
    std::function<const ChordRecord *()> m_ChordTable;
    // MIDI recording (ViewPatternMidi.cpp): a short message from the MIDI input device (3005), and a plug-in
    // parameter that changed while its changes are recorded (3011).
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;
    MsgParam OnMidiMsg(std::uint32_t message);
    MsgParam OnRecordPlugParamChange(std::uint32_t pluginSlot, std::uint32_t parameter);
    // Key or channel pressure (note 0) recorded per [MIDI Settings] "AftertouchBehaviour".
    void AftertouchEntry(std::uint8_t note, int pressure);
    // Where live input is written: the playing row while live, else the cursor; the order is one that holds
    // the pattern when there is one.
    PatternEditPos GetEditPos(bool live) const;
    void EnterInstrumentDigit(int digit);
    void EnterVolumeKey(int key);
    void EnterEffectCommand(int effect, int parameter);
    void EnterParameterDigit(int digit);
    // Empties the fields of `mask` (note 0x1 .. parameter 0x10) of the cursor cell, or the whole selection when it
    // covers more than one cell; with `step` the cursor then moves on by the edit step.
    void ClearCursorField(std::uint32_t mask, bool step, bool itStyle);
    void MoveCursorHorizontally(bool right);
    // True while recording; otherwise offers to switch it on (unless "NoEditPopup") and says false.
    bool CheckEditingEnabled() { return IsEditingEnabled_bmsg(); }
    // Recording follows the pane's button; without a pane the view keeps the state itself.
    void ToggleRecording();
    // Entries land where the song plays: the view follows this document's playback, which is not paused.
    bool IsLiveRecord() const;
    std::uint32_t RowsPerBeat() const;
    std::uint32_t RowsPerMeasure() const;
    void SetEditStep(std::uint32_t step);

    // Edits of the selection, rows, pattern and channels.
    void OnClearSelection(bool itStyle, std::uint32_t columnMask = 0x1F);
    void OnGrowSelection(bool grow);
    void OnTransposeSelection(int amount);
    // Asks for an amount (quick: the last one, when there is one) and transposes by it.
    void OnTransposeCustom(bool quick);
    void OnTransposeChannel();
    void OnDataEntry(bool up, bool coarse);
    void OnAmplify();
    void OnInterpolate(std::uint32_t type);
    void OnSetSelectionInstrument(bool existingOnly);
    bool InsertDeleteRows(std::uint32_t firstChannel, std::uint32_t lastChannel, bool global, bool remove);
    void OnSplitPattern();
    // Moves or copies the selection from the anchor to the drag target.
    void OnDropSelection();
    void SetDragTarget(PatternCursor target) { m_DragTarget = target; }

    // Channels: insert before or after the menu cursor's, remove or duplicate it, move one to another place.
    void OnInsertChannel(bool after);
    void OnRemoveChannel();
    void OnDuplicateChannel();
    void MoveChannel(std::uint32_t from, std::uint32_t to, bool duplicate);
    // The new channel order of a move: position `to` takes channel `from`, the others keep their order.
    static std::vector<std::uint16_t> ChannelOrderForMove(std::uint32_t channels, std::uint32_t from,
                                                          std::uint32_t to, bool duplicate);

    // Copy and paste.
    bool CopySelection();
    void OnEditCut();
    void OnEditCopy();
    bool PasteWithMode(PasteMode mode);
    void CopyChannelOrPattern(bool wholePattern, bool cut);
    void PasteChannelOrPattern(bool wholePattern);
    void CycleClipboard(bool next);
    // Told after every copy, so that the Clipboard Manager can show the new entry.
    std::function<void()> m_ClipboardChanged;
    // Asks for a whole number in a range (a prompt, minimum, maximum, the value in and out); false when cancelled.
    std::function<bool(const char *prompt, int minimum, int maximum, int &value)> m_AskNumber;
    // The amplify dialog: edits the settings, false when cancelled. None until the sample editor gives one.
    std::function<bool(PatternEdits::AmplifySettings &settings)> m_AmplifyDialog;
    // Status bar, find and replace, go-to and the pattern's own properties.
    // Writes the row and channel, the selection or the cursor cell, and (with the focus) the cursor channel's
    // live state to the status bar; with `notifyAccessibility` screen readers hear of the new position.
    void RefreshStatusTexts(bool notifyAccessibility);
    void OnEditFind();
    void OnEditFindNext();
    void OnEditGoto();
    // Tells in a box when playback reaches the cursor row.
    void OnShowRowPlayTime();
    void OnPatternProperties();
    void OnExpandPattern(bool expand);
    // Asks for the quantise grid of live recording, in rows.
    void OnQuantizeSettings();
    // The whole pattern to the active clipboard slot, and that slot back at row 0, channel 0.
    void OnCopyWholePattern();
    void OnPasteWholePattern();
    // Runs a modal dialog of the view and returns its result; tests answer in the user's place.
    std::function<int(QDialog &)> m_RunDialog;
    // Where the status texts go: the main window's panes unless a test takes them.
    std::function<void(std::uint32_t pane, const std::u16string &text)> m_StatusPane;
    // Looks keys up through the main window's input handler, in the contexts of the cursor's column.
    void InstallInputHandlerKeys();
    // Binds the effect keys to the letters of this view's song.
    void ApplyEffectLetters() const;
    // The base octave of note keys (the main frame's; negative counts as 4).
    std::function<int()> m_BaseOctave;

    // State, as the drawing, the key commands and the tests read it.
    std::uint32_t GetStatus() const { return m_Status; }
    void SetStatus(std::uint32_t flags, bool on);
    std::uint16_t GetCurrentPattern() const { return m_CurrentPattern; }
    std::uint16_t GetCurrentOrder() const { return m_CurrentOrder; }
    void SetCurrentOrder(std::uint16_t order) { m_CurrentOrder = order; }
    PatternCursor GetCursor() const { return m_Cursor; }
    std::uint32_t GetCurrentRow() const { return m_Cursor.GetRow(); }
    std::uint32_t GetCurrentChannel() const { return m_Cursor.GetChannel(); }
    PatternRect GetSelection() const { return m_Selection; }
    void SetSelectionAnchor(PatternCursor anchor) { m_SelectionAnchor = anchor; }
    void SetMenuCursor(PatternCursor cursor) { m_MenuCursor = cursor; }
    const PatternGeometry &Geometry() const { return m_Geometry; }
    std::uint32_t GetNextPlayRow() const { return m_NextPlayRow; }
    std::uint32_t GetPlayRow() const { return m_PlayRow; }
    std::uint16_t GetPlayPattern() const { return m_PlayPattern; }
    std::uint32_t GetEditStep() const { return m_EditStep; }
    std::uint16_t GetChannelMeter(std::uint32_t channel) const { return m_ChannelMeters[channel]; }
    bool IsFollowingPlayback() const;
    std::int32_t SmoothScrollOffset() const;
    QString AccessibleName() const;

    // Repaint requests: every region the view asks to repaint, and the glyph copies of a paint, go here while set.
    std::vector<QRect> *m_InvalidateRecorder = nullptr;
    std::vector<PatternRowImage::Copy> *m_GlyphRecorder = nullptr;
    // Key bindings: offered a key in one context, true when a command took it (the input handler plugs in here).
    std::function<bool(std::uint8_t context, const QKeyEvent &event)> m_KeyDispatcher;
    // The context menu at a cell, and the popup offering to switch editing on, when their owners plug them in.
    std::function<void(PatternCursor cell, QPoint where)> m_ContextMenuHandler;
    // A clock for view message 16 (milliseconds); tests replace it.
    std::function<std::uint64_t()> m_Clock;

    // Geometry and repaints.
    bool RecalcCellMetrics();
    void RecalcScrollRange();
    bool OnScrollBy(QPoint delta, bool doScroll = true);
    void RepaintRow(std::int32_t row = -1);
    void RepaintArea(PatternCursor begin, PatternCursor end);
    void RepaintHeader(std::uint32_t channel = 0xFFFF);
    void RepaintAll();
    QPoint CursorToPoint(PatternCursor cursor) const;
    PatternCursor PointToCursor(QPoint point) const;

protected:
    void OnDocumentLeaving() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Keys bound in the view's contexts come to it before the menu bar's mnemonics and other shortcuts.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Tool tips over the header (ViewPatternToolTips.cpp); everything else goes on as the scroll area handles it.
    bool viewportEvent(QEvent *event) override;
    bool DispatchKey(QKeyEvent *event);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

public:
    // Mouse handling (buttons and wheel as the window sends them; `modifiers` are the keys held at the event).
    // Header items: 0x1000000 + channel for a channel's header, 0x4000000 + channel for its plug-in cell,
    // 0x2000000 for the top-left corner, 0 for none.
    static constexpr std::uint32_t HeaderChannel = 0x1000000, HeaderCorner = 0x2000000, HeaderPlugin = 0x4000000;
    std::uint32_t HitTestHeader(QPoint point, QRect *rect = nullptr) const;
    void OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint point);
    void OnLButtonDblClk(Qt::KeyboardModifiers modifiers, QPoint point);
    void OnLButtonUp(Qt::KeyboardModifiers modifiers, QPoint point);
    void OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint point);
    void OnRButtonDown(Qt::KeyboardModifiers modifiers, QPoint point);
    void OnRButtonUp(Qt::KeyboardModifiers modifiers, QPoint point);
    // True when the wheel was taken.
    bool OnMouseWheel(Qt::KeyboardModifiers modifiers, int delta);
    void OnXButtonUp(int button);
    void StartRecordGroupDrag(std::uint32_t item);
    // Moves the cursor by `rows` (snap: to the next multiple of |rows| in that direction) and, while following
    // playback, the play position with it.
    void MoveCursorFollowing(std::int32_t rows, bool snap);
    // Toggles whether the channel's mute flips at the next pattern transition.
    void TogglePendingMute(std::uint32_t channel);
    void OnToggleMuteAtTransition() { TogglePendingMute(m_Cursor.GetChannel()); }
    void OnSoloAtTransition();
    void OnUnmuteAllAtTransition();
    // The context menu of a click at `point` (view coordinates); the menu-key path passes the cursor's point.
    void OnContextMenu(Qt::KeyboardModifiers modifiers, QPoint point);
    // Runs a command chosen from a context menu.
    void OnMenuCommand(std::uint32_t command);
    // The sections of the context menu (PatternContextMenu.cpp): each appends its items and says whether it added
    // any. A column type counts as selected when the selection covers it in its first or last channel, or when a
    // channel lies wholly inside the selection.
    bool AppendChannelMenuItems(PatternMenuBuilder &menu, std::uint32_t channel) const;
    bool AppendChannelEditMenuItems(PatternMenuBuilder &menu) const;
    bool AppendEditMenuItems(PatternMenuBuilder &menu) const;
    bool AppendInterpolateMenu(PatternMenuBuilder &menu) const;
    bool AppendTransposeMenu(PatternMenuBuilder &menu) const;
    bool AppendChangeInstrumentMenu(PatternMenuBuilder &menu) const;
    bool AppendPCEventMenus(PatternMenuBuilder &menu) const;
    bool AppendPluginEditorItem(PatternMenuBuilder &menu) const;
    bool AppendPlaybackMenuItems(PatternMenuBuilder &menu) const;
    bool AppendRowMenus(PatternMenuBuilder &menu) const;
    // The selected channels whose column `columnType` lies inside the selection.
    std::vector<std::uint32_t> ListSelectedChannels(std::uint32_t columnType) const;
    // Whether interpolating that column over the selected rows would change something in a selected channel.
    bool CanInterpolateColumn(std::uint32_t columnType) const;
    bool IsColumnInterpolatable(std::uint32_t rowA, std::uint32_t rowB, std::uint32_t channel,
                                std::uint32_t columnType) const;
    // The menu commands (ViewPatternMenuCommands.cpp).
    // Writes the instrument (0 removes it) into the selection: with `allNoteCells` into every cell with a note, a
    // parameter-control event or an instrument, else only into cells that have an instrument already.
    void SetSelectionInstrument(std::uint16_t instrument, bool allNoteCells);
    // Gives every selected parameter-control event the plug-in parameter `parameter`.
    void OnSetPCParameterFromMenu(std::uint32_t parameter);
    // The menu channel's mix plug-in (0 none).
    void OnSetChannelPlugin(std::uint32_t plugin);
    // At the next pattern transition the channel alone sounds: every audible channel is marked, every muted one
    // unmarked, and the channel itself marked exactly when it is muted.
    void SoloChannelOnTransition(std::uint32_t channel);
    // Lets the user pick channels to remove, the menu channel proposed.
    void OnRemoveChosenChannels();
    // Pastes the clipboard at a position of a pattern; the view follows where the paste ended. True when something
    // was pasted; the selection is then the pasted rectangle.
    bool PasteAtPosition(std::uint16_t pattern, PatternCursor position, PasteMode mode);
    // The tool tip of a point in the view's header: empty where there is none.
    QString ToolTipAt(QPoint point, QRect *area = nullptr) const;
    // Opens or closes the editor of the plug-in the selection's first cell addresses.
    void OnToggleCellPluginEditor();
    // Opens or closes the editor of the cursor channel's plug-in, when one runs in that slot.
    void OnToggleChannelPluginEditor();
    // Told with every name-change event for screen readers (Qt delivers those only while a reader listens).
    std::function<void()> m_AccessibleNameChanged;
    // Opens a built menu at a screen position and waits for it; tests look at the menu instead.
    std::function<void(QMenu &menu, QPoint globalPosition)> m_RunPopupMenu;
    // The modifier keys the input handler sees held (Shift 0x1, Ctrl 0x2, Alt 0x4, right Alt 0x80 ...), or 0.
    std::function<std::uint8_t()> m_HeldModifiers;
    // The Note Properties popup for the cursor cell; false when it could not be shown.
    bool ShowEditPopup();
    // The keyboard split dialog over the document's split; on OK every view hears of it.
    void OnSplitKeyboardDialog();
    // Locks playback to the selected rows, or lifts the lock that is set.
    void OnLockPlaybackToRows();
    // Flips a bit of the program's pattern setup and has every view and pane read it again.
    void TogglePatternSetupBit(std::uint32_t bit);
    // The chord editor over the program's chord table (nothing without program settings).
    void OnChordEditor();
    // Hides the Note Properties popup when its cell no longer exists.
    void CheckEditPopup();
    // The quick channel properties popup for a channel, centred on a screen position.
    void ShowQuickChannelProperties(std::uint32_t channel, QPoint globalPosition);
    CEditCommand *GetEditCommand() const { return m_EditCommand; }
    // The parameter editor over the selection's rows of its first channel; an open one is pointed there instead.
    void OnVisualizeEffect();
    CEffectVis *GetEffectVis() const;
    QuickChannelProperties *GetQuickChannelProperties() const { return m_QuickChannelProperties; }
    const std::vector<std::uint8_t> &SavedRecordGroups() const { return m_SavedRecordGroups; }
    std::uint32_t GetDragItem() const { return m_DragItem; }
    bool IsOverDragItem() const { return m_OverDragItem; }

protected:

private:
    friend class PatternViewPainter;
    friend class PatternFindView;

    // Leaves the view's place and its claim on following the song in the document, once.
    void LeaveDocument();
    CSoundFile *Song() const;
    const Pattern *CurrentPatternData() const;
    std::uint32_t PatternRows() const;
    std::uint16_t NumChannels() const;
    std::intptr_t SendCtrlMessage(std::uint32_t code, std::intptr_t param = 0) const;
    void Invalidate(const QRect &rect);
    // Hands the repaints that waited for the screen's next frame to the window system.
    void FlushPendingPaint();
    // Moves the drawn grid (row numbers included) by dy pixels and paints only the rows that came into view.
    void ScrollGrid(std::int32_t dy);
    void RecordAccessibilityChange();
    // After an undo or redo: shows the restored pattern and puts the view and the order list on one order.
    void ShowRestored(std::uint16_t pattern);
    void ClampScroll();
    void ApplyScroll(std::int32_t x, std::int32_t y);
    // The view as the document's follow window: its widget, which the document's notifications are sent to.
    const void *FollowId() const { return static_cast<const QWidget *>(this); }
    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;
    HintNeighbours Neighbours() const;
    std::uint16_t NeighbourPattern(bool next) const;
    std::uint32_t ComputeNextPlayRow(const Pattern &pattern, std::uint32_t row) const;
    void UpdateSelectionAfterMove();
    void PaintChannelMeters();
    void DelayedStep(std::uint64_t since);
    std::int32_t MulDivDpi(std::int32_t value) const { return (value * logicalDpiY() + 48) / 96; }
    std::int32_t MulDivDpiX(std::int32_t value) const { return (value * logicalDpiX() + 48) / 96; }
    void PaintRows(QPainter &painter, const QRegion &clip, std::uint16_t pattern, bool active, bool playing,
                   std::uint32_t firstRow, std::uint32_t endRow, std::int32_t &y);
    void PaintCell(std::int32_t x, const PatternCell &cell, std::uint32_t selected, std::uint8_t skip,
                   std::uint8_t rowText, std::uint8_t rowBackground, bool showDefaultVolume);
    void PaintGlyphChar(std::int32_t x, char c, std::int32_t width, std::int32_t shift);
    void Glyph(std::int32_t x, std::int32_t w, std::int32_t sx, std::int32_t sy);
    void PaintHeader(QPainter &painter, const QRegion &clip);
    void BindPaintTarget(QPainter &painter, const QRegion &clip);
    void PaintChannelMeter(QPainter &painter, std::int32_t x, std::int32_t y, std::uint32_t channel);
    void PaintDragOutline(QPainter &painter);
    std::uint8_t DefaultVolumeOf(const PatternCell &cell) const;
    // Writes one cell of the shown pattern when it differs: undo step first, the write under the audio lock, then
    // the edit tail. True when the cell changed.
    // `target` names another pattern than the shown one (a quantised live entry).
    bool WriteCell(std::uint32_t row, std::uint32_t channel, const PatternCell &cell, const char *description,
                   std::uint16_t target = NoPattern);
    // The pattern of the order after the view's, when the view's order holds the shown pattern (skip items passed).
    std::uint16_t NextPatternForRecording() const;
    // Moves a live entry's row to the nearer line of the quantise grid, into the pattern that plays next when it
    // falls past the end of this one.
    void QuantizeEntryRow(std::uint16_t &pattern, std::uint32_t &row) const;
    // Whether an entry is quantised: live ones, and MIDI ones while MIDI notes keep the song playing.
    bool QuantizesEntry(bool live, bool fromMidi) const;
    const PatternCell *CursorCell() const;
    void StepAfterEntry(std::uint32_t row, bool wrap);
    // The stages of HandleKeyCommand, in the order it asks them; each is true when it handled the command.
    bool ClipboardAndPaneKey(int id);
    bool NavigationKey(int id);
    bool SelectionKey(int id);
    bool SwitchOrDialogKey(int id);
    bool ChannelKey(int id);
    bool EditingKey(int id);
    bool PatternOrSequenceKey(int id);
    bool SpecialNoteKey(int id);
    bool NoteOrChordKey(int id, std::uint8_t event);
    bool ValueKey(int id);
    void MoveRows(std::int32_t delta);
    void SetCursorKeepRow(std::uint32_t channel, std::uint32_t column);
    void StepPattern(bool next);
    void StepSequence(bool next);
    void JumpToColumnEntry(bool forward);
    void PickUpNearestInstrument();
    void QuickCopy();
    void QuickPaste();
    void SetOctaveOfCursorNote(int octave);
    void SelectBeatOrMeasure(std::uint32_t n);
    std::uint16_t NearestInstrumentAbove(std::uint32_t row, std::uint32_t channel) const;
    std::uint32_t PickRecordChannel(std::uint32_t group, bool takeBusy, std::uint32_t start) const;
    // The document's keyboard split, or null; note and instrument of a new cell by it, true for a lower-zone note.
    const SplitKeyboardSettings *SplitSettings() const;
    bool ApplySplitKeyboard(PatternCell &cell, std::uint8_t note) const;
    // The notes of a chord key (see PatternEntry::BuildChordNotes); returns how many, and the note it built on.
    std::uint32_t BuildChordNotes(std::uint8_t note, std::array<std::uint8_t, 4> &notes, std::uint8_t previousNote,
                                  std::uint8_t *base = nullptr) const;
    // Stops the previews of the chord that sounds; its notes, rebuilt, and how many.
    std::uint32_t StopChord(std::array<std::uint8_t, 4> &notes);
    // The instrument whose previews a released note stops: the split's for its lower zone, else the pane's, else
    // the one last found above the cursor.
    std::uint16_t NoteOffInstrument(std::uint8_t note) const;
    void PreviewNote(std::uint8_t note, std::uint16_t instrument, int volume, std::uint32_t channel);
    int BaseOctave() const;
    // Runs `edit` on a copy of the shown pattern; when it says so, saves the undo step of the area it names and puts
    // the copy in under the audio lock.
    bool EditPatternCopy(const char *description, const std::function<bool(Pattern &, PatternRect &undoArea)> &edit);
    void PreviewCellAt(std::uint32_t row, std::uint32_t channel);
    bool ApplyChannelOrder(const std::vector<std::uint16_t> &order, std::uint32_t hint);
    std::uint32_t LastVisibleColumn() const { return static_cast<std::uint32_t>(m_Geometry.detailLevel); }
    // MIDI recording helpers.
    bool MidiControllerKeyCommand(std::uint8_t controller);
    void RecordMappedParameter(std::uint8_t plugin, std::uint32_t parameter, std::uint16_t value);
    void RecordMidiMacro(std::uint8_t value);
    void MidiThru(std::uint32_t message);
    const PatternCell *CellAt(const PatternEditPos &pos) const;
    // Writes one cell at an edit position when it differs: undo step, the write under the audio lock, the
    // modified flag and the hint of that pattern. True when it changed.
    bool WriteCellAt(const PatternEditPos &pos, const PatternCell &cell, const char *description, bool live);

    IPatternDocument *m_Document = nullptr;
    IPatternPane *m_Pane = nullptr;
    // Playback notifications may come a thousand times a second; what they repaint is gathered here and painted
    // once per frame of the screen.
    QRegion m_PendingPaint;
    QTimer *m_FrameTimer = nullptr;
    bool m_DeferPaints = false;
    PatternViewOptions m_Options;
    PatternGeometry m_Geometry;
    PatternRowImage m_RowImage;
    PatternPaletteColors m_Palette{};

    std::uint32_t m_EditStep = 0;
    std::uint32_t m_LastNotifiedRow = 0;
    std::uint16_t m_LastNotifiedOrder = 0xFFFF;
    std::uint32_t m_Status = 0;
    std::uint32_t m_PlayRow = 0, m_NextPlayRow = 0, m_PlayTick = 0, m_TicksPerRow = 1;
    std::uint16_t m_CurrentPattern = 0;
    std::uint16_t m_PlayPattern = NoPattern;
    std::uint16_t m_CurrentOrder = 0;
    PatternCursor m_Cursor, m_SelectionAnchor, m_DragTarget, m_MenuCursor;
    // The cell and point of the last left press: a double click on that point means that cell, even when the
    // first click's cursor move scrolled the rows under the pointer (centred rows).
    PatternCursor m_PressCell;
    QPoint m_PressPoint{-1, -1};
    PatternRect m_Selection;
    // The ends of a block marked one at a time (Mark Block Start and End); the cursor stands in for a missing one.
    std::optional<PatternCursor> m_BlockStart, m_BlockEnd;
    std::uint32_t m_DragItem = 0, m_DropItem = 0;
    // Note entry: the note last typed per channel, the channel each note went to (0xFF none), the voices that
    // preview each note, the notes held, and the row of the chord being typed into a record group.
    std::array<std::uint8_t, 256> m_PreviousNote{};
    std::array<std::uint8_t, 121> m_ActiveNoteChannel{};
    // The same for notes of the keyboard split's lower zone, and the channels and notes of the chord that sounds.
    std::array<std::uint8_t, 121> m_SplitActiveNoteChannel{};
    std::array<std::uint16_t, 4> m_ChordChannels{};
    std::uint8_t m_PrevChordNote = 0, m_PrevChordBaseNote = 0;
    std::array<std::uint16_t, 120> m_NoteChannel{};
    std::array<std::uint8_t, 10> m_OctaveKeyNote{};
    std::uint16_t m_FoundInstrument = 0;
    std::uint64_t m_AutoChordTime = 0;
    std::uint32_t m_AutoChordRow = std::uint32_t(-1);
    std::uint16_t m_AutoChordOrder = 0xFFFF;
    PatternCell m_PcNoteMemory{};
    // MIDI note-offs held back per MIDI channel while its sustain pedal is down, and the pedals that are down.
    std::array<std::vector<std::uint32_t>, 16> m_HeldNoteOffs;
    std::uint16_t m_SustainPedal = 0;
    // Shared by every pattern view, as the dialogs that set them are.
    static inline int m_LastTransposeAmount = 0;
    static inline PatternEdits::AmplifySettings m_AmplifySettings{};
    bool m_OverDragItem = false;
    // "Find Next" goes on after the cursor once a search ran; a search started from the dialog starts afresh.
    bool m_ContinueSearch = false;
    // One Find/Replace dialog at a time, whichever view opened it.
    static inline bool s_FindDialogOpen = false;
    QRect m_DragItemRect, m_DropItemRect;
    // The record groups of every channel when a record-group drag over the headers began; empty otherwise.
    std::vector<std::uint8_t> m_SavedRecordGroups;
    // The popups, made on first use; windows of their own that the view owns as its children.
    CEditCommand *m_EditCommand = nullptr;
    QuickChannelProperties *m_QuickChannelProperties = nullptr;
    // The parameter editor, a window of its own that the view owns; it deletes itself when closed.
    QPointer<CEffectVis> m_EffectVis;
    std::array<std::uint16_t, 128> m_ChannelMeters{};
    std::array<std::uint16_t, 128> m_PaintedChannelMeters{};
    bool m_PatternFitsInWindow = true;
    std::int32_t m_ScrollX = 0, m_ScrollY = 0;
    std::int32_t m_ScrollMaxX = 0, m_ScrollMaxY = 0;
    bool m_DelayedStepPending = false;
    bool m_SyncingScrollBars = false;
    // The adapter over the module document when the view was given one through the framework.
    std::unique_ptr<IPatternDocument> m_OwnedDocument;
    // Set once the framework detached the view: the module document may be gone before the view is deleted.
    bool m_DocumentLeft = false;
    // With it, the link to the pane above the view in the same window.
    std::unique_ptr<IPatternPane> m_OwnedPane;
    GlyphImage m_MeterImage;
    // The font of the paint under way, looked up once per paint.
    const PatternFont *m_PaintFont = nullptr;
    const GlyphImage *m_PaintGlyphs = nullptr;
    // The pixels of the image the paint under way writes to, when rows can be built in place there: 32-bit pixels
    // (`pitch` a line) in which opaque colours stand as they are, the view mapped to them by a whole-pixel `offset`,
    // and `allowed` (in the image's pixels) what the paint may write. Null when rows go through the row buffer.
    QRgb *m_PaintTarget = nullptr;
    std::ptrdiff_t m_PaintTargetPitch = 0;
    QPoint m_PaintTargetOffset;
    QRegion m_PaintTargetAllowed;
};
