#pragma once

// The envelope view: the lower half of a document window's Instruments page. It shows one envelope of the pane's
// current instrument over a tick axis, with its loop and sustain markers, row guidelines and the play positions
// of the voices that play the instrument, under a strip of 22 tool buttons. The mouse, keys and menus edit the
// envelope through the rules of EnvelopeEdit; every edit records an undo step first, and changes of the point
// list are built aside and swapped in under the audio lock, since playing voices read the list.

#include "common/FilePath.h"
#include "soundlib/model/Envelope.h"
#include "zikdesk/doc/InstrumentUndo.h"
#include "zikdesk/instrument/EnvelopeEdit.h"
#include "zikdesk/views/PaneFramework.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CModDoc;
class SoundBank;
class CSoundFile;
class QMenu;
struct Instrument;

// Commands of the envelope view's strip, menus and keys.
namespace EnvelopeCmd
{
inline constexpr std::uint32_t ShowVolume = 32862, ShowPanning = 32863, ShowPitch = 32864;
inline constexpr std::uint32_t ToggleVolume = 32865, TogglePanning = 32866, TogglePitch = 32867, ToggleFilter = 32868;
inline constexpr std::uint32_t Loop = 32811, Sustain = 32812, InsertPoint = 32813, RemovePoint = 32814, Carry = 32851;
inline constexpr std::uint32_t SampleMap = 32886, PrevInstrument = 32797, NextInstrument = 32796;
inline constexpr std::uint32_t Grid = 353, ZoomIn = 44449, ZoomOut = 44450;
inline constexpr std::uint32_t Load = 44471, Save = 44472, ReleaseNode = 43154, Scale = 43155;
inline constexpr std::uint32_t Copy = 57634, Paste = 57637, Undo = 57643, Redo = 57644;
} // namespace EnvelopeCmd

class CEnvelopeStrip;

class CViewInstrument final : public CModScrollView
{
public:
    static constexpr int kSlots = 22;
    static constexpr std::uint32_t kNoButton = 0xFFFF;

    CViewInstrument();
    ~CViewInstrument() override;

    void OnInitialUpdate() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    MsgParam OnModViewMsg(std::uint32_t code, MsgParam param) override;
    // A TreeDragRecord from the module tree (message 3007): bank instruments, instruments of songs, instrument files.
    MsgParam OnDropItem(MsgParam drop, MsgParam data) override;
    MsgParam OnPlaybackNotify(const PlaybackNotification *notification) override;
    MsgParam OnKeyCommand(std::uint32_t command, std::uint32_t keyEvent) override;
    bool OnCommand(std::uint32_t command) override;
    bool OnUpdateCommandUI(std::uint32_t command, CommandUI &ui) override;
    // MIDI input (3005) plays the current instrument through the document.
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    bool SetCurrentInstrument(INSTRUMENTINDEX instrument, int envelopeType);
    INSTRUMENTINDEX CurrentInstrument() const { return m_Instrument; }
    int EnvelopeType() const { return m_EnvelopeType; }
    bool HasInstrument() const;
    // The shown envelope; null without document, instrument or envelope.
    Envelope *CurrentEnvelope() const;
    int PointCount() const;
    int PointTick(int i) const;
    int PointValue(int i) const;
    int ReleaseNode() const;
    std::uint32_t SelectedItem() const { return m_SelectedItem; }
    int SelectedPointIndex() const;

    EnvelopeEdit::Geometry Geometry() const;
    int ScreenToTick(int x) const { return EnvelopeEdit::ScreenToTick(Geometry(), x); }
    int ScreenToValue(int y) const { return EnvelopeEdit::ScreenToValue(Geometry(), y); }
    // The client position of point i.
    QPoint PointPosition(int i) const;
    float Zoom() const { return m_Zoom; }
    int PointRadius() const { return m_PointRadius; }
    bool ShowGrid() const { return m_ShowGrid; }
    int ScrollTotalWidth() const { return m_ScrollTotal; }

    // The strip: a slot's command (0 for a separator), rectangle in strip coordinates and drawn state.
    static std::uint32_t SlotCommand(int slot);
    QRect SlotRect(int slot) const;
    std::uint32_t ButtonState(int slot) const { return slot >= 0 && slot < kSlots ? m_ButtonStates[slot] : 0; }
    CEnvelopeStrip &Strip() const { return *m_Strip; }
    // The tool tip of a strip slot: its text and the first key bound to its command.
    QString ToolTipText(int slot) const;
    // The graph as it is painted.
    QImage RenderGraph();
    std::string AccessibleText() const;

    // The context menu runs through this when set (tests look into the menu instead of opening it).
    std::function<void(QMenu &, QPoint)> m_RunPopupMenu;

    // The scale dialog's factors, kept between its uses.
    static double s_ScaleTicks, s_ScaleValues, s_ScaleOffset;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Keys bound in the view's contexts come to it before the menu bar's mnemonics and other shortcuts.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class CEnvelopeStrip;

    CModDoc *Doc() const;
    CSoundFile *Song() const;
    Instrument *CurrentInstrumentPtr() const;
    EnvelopeEdit::FormatLimits Limits() const;
    bool IsITLike() const;
    bool IsXM() const;

    void UpdateScrollSize();
    void UpdateToolbar();
    void Refresh();
    void SetZoom(float zoom);
    void DrawGrid(QPainter &painter, int width, int height);

    // Edits.
    bool PrepareUndo(const char *description);
    // The bank instrument (with its region) replaces the current instrument, with an undo step.
    bool CopyBankInstrument(const SoundBank &bank, std::uint32_t instrument, std::uint32_t region);
    void DeleteNewestUndoStep();
    void FinishEdit(bool fromThisView = false);
    // Replaces the shown envelope with one built aside, under the audio lock.
    void SwapIn(Envelope &&envelope);
    bool MovePoint(int i, std::int32_t tick, std::int32_t value, bool follow);
    int InsertPoint(std::int32_t tick, int value);
    bool RemovePoint(int i);
    bool ToggleReleaseNode(int i);
    bool SetEnvelopeFlag(std::uint8_t flag, bool on);
    bool EnableEnvelope(int type, bool on, std::uint8_t defaultValue, std::uint8_t extra);
    void OnEnvelopeSwitch(std::uint32_t command);
    void OnToggleLoop();
    void OnToggleSustain();
    void OnToggleCarry();
    void OnToggleReleaseNodeCommand();
    void OnUndoRedo(bool redo);
    void ShowTickStatus(int tick, int value);
    void ShowSelectedPointStatus();
    void PlayNotePreview(int note);
    void ShowNoteName(std::uint8_t note);
    // The window moved to a screen of another resolution: the points take their size for it.
    void OnDpiChanged();
    void NoteOffPreview(int note);
    void SelectionCommand(std::uint32_t command);
    void MoveSelected(int ticks);
    void MoveSelectedValue(int delta);
    void InsertAfterSelection();
    void SetMarkerCommand(std::uint32_t command);
    void OpenContextMenu(QPoint at);

    // Exchange.
    void OnCopy();
    void OnPaste();
    void OnLoad();
    void OnSave();
    void OnScale();
    bool LoadEnvelopeFile(const zik::FilePath &path);

public:
    // Files dropped from the desktop: envelope files replace the shown envelope, others go to the pane as
    // instruments.
    void DropFiles(const std::vector<zik::FilePath> &files);

private:
    int HitTestItem(QPoint pos) const;
    bool OverMarker(QPoint pos) const;

    INSTRUMENTINDEX m_Instrument = 1;
    std::uint8_t m_EnvelopeType = 0;
    std::uint32_t m_SelectedItem = 1;
    std::uint32_t m_HoverButton = kNoButton;
    std::uint32_t m_MouseFlags = 0;
    std::array<std::uint32_t, kSlots> m_ButtonStates{};
    float m_Zoom = 4.0f;
    int m_PointRadius = 4;
    bool m_ShowGrid = true;
    bool m_MoveUndoSaved = false;
    std::bitset<128> m_NotesOn;
    std::array<std::uint16_t, 120> m_NoteChannels{};
    std::array<std::uint32_t, 256> m_PlayPositions{};
    QPoint m_MenuPoint;
    int m_ScrollTotal = 0;
    QImage m_Graph;
    CEnvelopeStrip *m_Strip = nullptr;
};

// The strip of tool buttons above the graph.
class CEnvelopeStrip final : public QWidget
{
public:
    explicit CEnvelopeStrip(CViewInstrument &view);
    int HitTest(QPoint pos) const;
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    CViewInstrument &m_View;
};
