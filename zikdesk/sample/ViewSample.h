#pragma once

// The lower half of the sample page: the current sample's waveform with its loops, grid, selection and the
// positions at which it plays. Drawing goes to a retained image; zoomed out, the columns come from a min/max
// pyramid of the sample, so the longest samples paint in a few milliseconds.

#include "soundlib/model/Sample.h"
#include "zikdesk/sample/SampleViewMath.h"
#include "common/FilePath.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/TreeDragRecord.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CCtrlSamples;
class OPLInstrDlg;
class QDialog;
class QMenu;
class QToolBar;

class SoundBank;

// An item dragged onto the view from the module tree, as the view reads the tree's TreeDragRecord. Kinds: 1 an
// instrument of a loaded sound bank, 2 a sample of a song, 4 a sample file, 5 a sound bank file (a sample file when
// it is no bank). With `drop` false the view only answers whether it takes the item.
struct SampleDropItem
{
    bool drop = false;
    int kind = 0;
    const CSoundFile *song = nullptr;
    // Kind 1: the instrument (bits 0..14) and, when negative, its drum region in bits 16..23. Kind 5: the program
    // to take (above 127: any melodic one), or with 0x80 set a drum key in bits 0..6 (0: any region).
    std::uint32_t index = 0;
    std::int32_t value = 0;
    // Kind 1: the loaded bank the tree item stands for (the tree looks it up in the program's bank list).
    const SoundBank *bank = nullptr;
    zik::FilePath path;
};

class CViewSample final : public CModScrollView
{
public:
    // The height of the button strip above the waveform, at 96 dpi.
    static constexpr int ToolbarHeight = 29;
    // Menu and button commands the view takes itself.
    enum Command : std::uint32_t
    {
        cmdSetLoop = 32808,
        cmdSetSustainLoop = 32809,
        cmdConvert8Bit = 32810,
        cmdZoomToSelection = 32827,
        cmdTrim = 32880,
        cmdZoomIn = 32889,
        cmdZoomOut = 32890,
        cmdPrevSample = 32797,
        cmdNextSample = 32796,
        cmdToggleDraw = 43219,
        cmdAddSilence = 43220,
        cmdSampleGrid = 44453,
        cmdConvert16Bit = 44644,
        cmdQuickFade = 44454,
        cmdSelectAll = 57642,
        cmdUndo = 57643,
        cmdRedo = 57644,
        cmdCopy = 57634,
        cmdCut = 57635,
        cmdPaste = 57637,
        cmdMixPaste = 57639,
        cmdInsertPaste = 43234,
        cmdLoopStartHere = 32830,
        cmdLoopEndHere = 32831,
        cmdSustainStartHere = 32832,
        cmdSustainEndHere = 32833,
        cmdCue1Here = 44461, // .. 44469 for cue 9
        cmdSliceAtCues = 32885,
        cmdMonoMix = 32887,
        cmdMonoLeft = 44606,
        cmdMonoRight = 44607,
        cmdMonoSplit = 44608,
    };
    // Key commands of the sample context (message 3010) the view handles.
    enum KeyCommand : std::uint32_t
    {
        kcUndo = 30,
        kcRedo = 31,
        kcCut = 32,
        kcCopy = 33,
        kcPaste = 34,
        kcMixPaste = 35,
        kcMixPasteIT = 36,
        kcInsertPaste = 38,
        kcSelectAll = 39,
        kcPrevInstrument = 60,
        kcNextInstrument = 61,
        kcTrimLoop = 543,
        kcTrimLoopEnd = 544,
        kcQuickFade = 574,
        kcDeleteSelection = 549,
        kcToggleDraw = 550,
        kcAddSilence = 551,
        kcSampleGrid = 552,
        kcZoomIn = 553,
        kcZoomOut = 554,
        kcZoomToSelection = 555,
        kcZoomToSampleStart = 556, // .. 561: sample end, loop start and end, sustain start and end
        kcConvertBits = 562,
        kcMonoMix = 563, // .. 566 split
        kcSliceAtCues = 586,
        kcNoteCut = 391,
        kcNoteOff = 392,
        kcFirstCuePreview = 577, // .. 585 for cue 9
        kcFirstNote = 587,     // .. 620, from the base octave's C up
        kcFirstNoteStop = 621, // .. 654, the same keys released
    };
    // [Sample Editor] "KeyBehaviour": when a previewed note stops.
    enum KeyBehaviour : int
    {
        NoteOffOnNewNote = 0,
        NoteOffOnKeyRelease = 1,
        NoteOffOnKeyAgain = 2,
    };

    CViewSample();
    ~CViewSample() override;

    void OnInitialUpdate() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    MsgParam OnModViewMsg(std::uint32_t code, MsgParam param) override;
    MsgParam OnPlaybackNotify(const PlaybackNotification *notification) override;
    MsgParam OnKeyCommand(std::uint32_t command, std::uint32_t keyEvent) override;
    bool OnCommand(std::uint32_t command) override;
    bool OnUpdateCommandUI(std::uint32_t command, CommandUI &ui) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;
    // A short message from the MIDI input (3005): notes preview the sample, the sustain pedal holds their
    // note-offs, controllers bound to key commands run them.
    MsgParam OnMidiMsg(std::uint32_t message);

    void SetCurrentSample(SAMPLEINDEX sample);
    SAMPLEINDEX GetCurrentSample() const { return m_nSample; }
    void SetZoom(int zoom, std::int64_t centreFrame = -1);
    int GetZoom() const { return m_nZoom; }
    void ZoomStep(int direction, QPoint point);
    void ZoomToSelection();
    void SetCurSel(std::uint32_t start, std::uint32_t end);
    std::uint32_t SelectionStart() const { return m_dwBeginSel; }
    std::uint32_t SelectionEnd() const { return m_dwEndSel; }
    void SetGridSegments(std::uint32_t segments);
    bool IsDrawMode() const { return (m_dwStatus & StatusDrawMode) != 0; }

    // The status text naming the sample-offset command that starts playback at a frame: "Offset: O12", with the
    // high-offset command where the format has one, or "Beyond offset range".
    static std::string OffsetText(std::uint32_t frame, MODTYPE type, const char *effectLetters);
    // The selection pane's text: "[start-end] (n samples, duration, beats)", empty without a selection.
    std::string SelectionText() const;
    // Writes a status pane (43144 cursor, 43145 selection); tests may catch the texts.
    std::function<void(std::uint32_t pane, const std::string &text)> m_StatusPane;

    int SampleToScreen(std::uint32_t frame) const;
    std::uint32_t ScreenToSample(int x) const;

    // The edits of the view; each records its undo step and tells the other views.
    bool SetLoopToSelection(bool sustain);
    void DeleteSelection();
    // loopEnd: keep 0..loop end; else the selection, or the loop when nothing is selected.
    void TrimSample(bool loopEnd);
    void ConvertBitDepth();
    // 0 mixes the channels, 1 keeps the left, 2 the right; 3 splits the right channel into a new slot.
    void ConvertToMono(int mode);
    // Cuts the sample at its cue points: it keeps the part before the first, each later part gets a new slot.
    void OnSliceAtCues();
    // Adds silence at either end, resizes the sample or (pane request 37) makes it an OPL instrument.
    void OnAddSilence();
    void OnSampleGrid();
    // Previews the sample as `note` from a frame (the selection, when long enough, is the played range); notes
    // 251..255 release every preview instead.
    void PlayNote(std::uint32_t note, std::uint32_t startFrame, int volume);
    // The selection pane's text while a note previews: "C-5 (8363.00 Hz)".
    std::string PreviewText(std::uint32_t note) const;
    // The preview channel of a note 1..120 (0xFFFF for none).
    std::uint16_t NoteChannel(std::uint32_t note) const
    {
        return note >= 1 && note <= 120 ? m_NoteChannels[note - 1] : std::uint16_t(0xFFFF);
    }
    void SetModified(std::uint32_t hint, bool broadcast, bool markSample);

    // The clipboard holds a WAV file ("audio/wav"; "audio/x-wav" is read too): the selection, or the whole
    // sample with its loops and cue points.
    void CopyToClipboard();
    // 0 replaces the sample, 1 mixes the clipboard in (asking for offset and levels), 2 inserts it. The mix is
    // offered at `mixAt`, else at the selection's start, else at the cursor.
    void PasteFromClipboard(int mode, std::optional<std::uint32_t> mixAt = std::nullopt);
    // A TreeDragRecord from the module tree (message 3007).
    MsgParam OnDropItem(MsgParam drop, MsgParam data) override;
    // The record as the view takes it.
    MsgParam DropItem(const SampleDropItem *item);
    // The context menu for a click at x in the waveform (the frame there becomes the menu frame).
    void FillContextMenu(QMenu &menu, int x);
    // Runs the view's modal dialogs; tests answer them in its place.
    std::function<bool(QDialog &dialog)> m_RunDialog;

    // The last drawn picture of the waveform area (tests and benchmarks read it).
    const QImage &RenderedImage() const { return m_Image; }
    // Draws the client area into the retained image now, as a paint would.
    void RenderNow();
    // The columns cache rebuilds are counted, so that a test can see a repaint reuse it.
    std::uint32_t CacheBuilds() const { return m_CacheBuilds; }
    QToolBar *ToolBar() const { return m_ToolBar; }
    // The patch editor that covers the view for OPL samples; null until the first one is shown.
    OPLInstrDlg *OPLPanel() const { return m_OPLPanel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // Keys bound in the view's contexts come to it before the menu bar's mnemonics and other shortcuts.
    bool event(QEvent *event) override;
    // A touchpad's pinch reaches the waveform as a zoom gesture, a touch screen's as a pinch of two fingers.
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum Status : std::uint32_t
    {
        StatusCaptured = 0x1,
        StatusNotePlaying = 0x2,
        StatusToolbarHeld = 0x4,
        StatusDrawMode = 0x8,
    };
    static constexpr std::uint32_t NotPlaying = 0xFFFFFFFFu;

    // One change of a pinch's size (relative, 0.05 = five percent wider) around a point of the viewport.
    void PinchBy(double change, QPoint at);
    // A second finger turned what the first began as a mouse drag into a pinch: the drag ends where it is.
    void EndTouchDrag();

    CSoundFile *SoundFile() const;
    // The current sample, or slot 0 for a number beyond the song's samples; null without a document.
    const Sample *CurrentSampleOrNull() const;
    Sample *EditableSample();
    bool IsOPL() const;
    SampleViewMath::Geometry Geometry() const;
    std::uint32_t SampleLength() const;
    void ApplyScrollRange();
    void UpdateToolbarButtons();
    void HookPane();
    void UpdateOPLEditor();
    bool RouteKey(QKeyEvent &event);
    void WritePane(std::uint32_t pane, const std::string &text) const;
    void SetPointToMenuFrame(std::uint32_t command);
    // Moves one loop point (0..3 as in SampleViewMath::LoopMarkers) to a frame, as the menu's "Set Loop Start"
    // and its kin do: one undo step, the write under the audio lock. False when the loop refuses the frame.
    bool SetLoopPoint(int point, std::uint32_t frame);
    // The markers as drawn: the sample's loop points, with a marker the mouse holds where it is dragged to.
    SampleViewMath::LoopMarkers ShownMarkers() const;
    std::optional<int> MarkerUnder(int x) const;
    void UpdateMarkerCursor(int x);
    void DragMarkerTo(int x);
    // Lets go of a held marker; with `commit` its new place is written to the sample.
    void EndMarkerDrag(bool commit);
    // The sample pane above the view, while it is the one shown.
    CCtrlSamples *Pane() const;
    void OpenContextMenu(QPoint viewportPos, QPoint globalPos);
    // A note key pressed or released; false for a note outside 1..120.
    bool NoteKey(std::uint32_t note, bool down);
    bool MidiControllerKeyCommand(std::uint8_t controller);
    bool DropBankSample(const SoundBank &bank, std::uint32_t instrument, std::uint32_t region);
    void DrawWaveform(QPainter &painter, const Sample &sample, int mid, int half);
    void DrawFrames(QPainter &painter, const Sample &sample, unsigned channel, int y, int height,
                    std::uint32_t first, std::uint32_t count, int width);
    void DrawColumns(QPainter &painter, unsigned channel, int y, int height, std::uint32_t first,
                     std::uint32_t count, int width);
    void InvertPositionMarks();
    void DrawAt(QPoint pos, bool first);
    // False when no step was made (no document, or the undo memory refused it).
    bool PrepareUndo(int kind, const char *description, std::uint32_t first = 0, std::uint32_t last = 0);
    // Removes the step of a failed edit, when that edit made one.
    void DropUndo(bool prepared);
    // Centres a frame in the view (zoom-to-point keys).
    void ScrollToFrame(std::uint32_t frame);
    void InvalidateCache() { m_CacheValid = false; }
    // Rewrites the status's cursor frame for the sample as it is now (after its length changed).
    void RefreshCursorPane();
    // Redraws the picture on the next paint (play marks only repaint it).
    void Invalidate()
    {
        m_NeedsRender = true;
        viewport()->update();
    }

    QImage m_Image;
    QToolBar *m_ToolBar = nullptr;
    OPLInstrDlg *m_OPLPanel = nullptr;
    SampleViewMath::WaveformCache m_Cache;
    bool m_CacheValid = false;
    std::uint32_t m_CacheBuilds = 0;
    // The column arrays of the last drawing, kept while zoom, scroll and width stay.
    struct ColumnKey
    {
        int zoom = 0x7FFFFFFF, scroll = 0, width = 0;
        std::uint32_t first = 0, count = 0;
        bool operator==(const ColumnKey &) const = default;
    };
    ColumnKey m_ColumnKey;
    std::vector<SampleViewMath::MinMax> m_Columns[2];

    int m_nZoom = 0;
    double m_PinchScale = 0; // how far the current pinch has gone since its last zoom step
    std::uint32_t m_dwStatus = 0;
    std::uint32_t m_dwBeginSel = 0, m_dwEndSel = 0;
    std::uint32_t m_dwBeginDrag = 0, m_dwEndDrag = 0;
    std::uint32_t m_dwMenuParam = 0;
    std::uint32_t m_nGridSegments = 0;
    SAMPLEINDEX m_nSample = 1;
    QPoint m_lastDrawPoint{-1, -1};
    // A loop marker held by the mouse (-1: none) and the frame it is dragged to. The sample keeps its loop until
    // the button comes up, so that the drag is one edit and the player never sees the points in between.
    int m_DraggedMarker = -1;
    std::uint32_t m_DraggedFrame = 0;
    bool m_MarkerCursor = false;
    // A button of the strip named itself in the main window's message pane.
    bool m_ToolbarHover = false;
    unsigned m_drawChannel = 0;
    std::array<std::uint32_t, 256> m_dwNotifyPos;
    bool m_MarksDrawn = false;
    bool m_NeedsRender = true;
    bool m_SampleShown = false;
    std::array<std::uint16_t, 120> m_NoteChannels;
    // MIDI channels whose sustain pedal is down, and the note-offs each holds back.
    std::uint16_t m_SustainPedal = 0;
    std::array<std::vector<std::uint32_t>, 16> m_HeldNoteOffs;
};

void RegisterSampleView();
void UnregisterSampleView();
