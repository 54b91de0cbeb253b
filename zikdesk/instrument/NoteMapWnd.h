#pragma once

// The note map window of the instrument pane: for each of the 120 keys the note the instrument plays and the
// sample it plays, one row per key around the current key. The user moves with the mouse, the wheel and the
// keys, types notes and sample numbers, enters notes with the note keys, previews the mapped note and applies
// whole-map operations from a menu or key commands. Screen readers hear the current row.

#include "soundlib/Sndfile.h"
#include "zikdesk/mainwnd/FrameDocuments.h"

#include <QWidget>

#include <cstdint>

class CModDoc;
class QMenu;

// What the window needs of the pane that holds it.
class INoteMapOwner
{
public:
    virtual ~INoteMapOwner() = default;
    // Posts one of the pane's commands (previous / next instrument, duplicate, edit the sample map).
    virtual void PostPaneCommand(std::uint32_t command) = 0;
    // Marks the document modified and broadcasts the instrument's change from the pane.
    virtual void NoteMapChanged(INSTRUMENTINDEX instrument) = 0;
    // Switches to the sample pane showing the sample.
    virtual void EditSample(SAMPLEINDEX sample) = 0;
    // A step of the whole instrument; false when none was kept.
    virtual bool PrepareUndo(INSTRUMENTINDEX instrument, const char *description) = 0;
};

class CNoteMapWnd final : public QWidget, public IKeyCommandTarget
{
public:
    // Menu commands of the window.
    enum : std::uint32_t
    {
        cmdMapSamples = 32834,
        cmdResetMap = 32835,
        cmdRemoveSamples = 32820,
        cmdMapNotes = 43222,
        cmdTransposeUp = 44446,
        cmdTransposeDown = 44447,
        cmdEditSampleFirst = 39000,
    };

    CNoteMapWnd(CSoundFile &song, CModDoc *document, INoteMapOwner &owner, QWidget *parent);
    ~CNoteMapWnd() override;

    // Shows instrument n; an empty slot within the count is created (the player may already look at it).
    void SetCurrentInstrument(INSTRUMENTINDEX n);
    INSTRUMENTINDEX CurrentInstrument() const { return m_Instrument; }
    void SetCurrentKey(int key);
    int CurrentKey() const { return m_CurrentKey; }
    bool SampleColumn() const { return m_SampleColumn; }

    // The window's own keys; true when used.
    bool HandleNavigationKey(int qtKey, bool keypad);
    bool HandleChar(char16_t c);
    // A menu command of the window; false for others.
    bool OnMenuCommand(std::uint32_t command);
    // The menu for the current key, as a right click opens it (null without an instrument). Owned by the caller.
    QMenu *BuildContextMenu();

    // The key commands routed here while the window has the focus: the command when handled, -1 when not.
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) override;
    bool HasKeyboardFocus() const override { return hasFocus(); }

    // What screen readers read for the window.
    QString AccessibleName() const;
    // The text drawn in each cell of the key's row (key, note, sample), as painted.
    QString KeyText(int key) const;
    QString NoteText(int key) const;
    QString SampleText(int key) const;
    int RowHeight() const { return m_RowHeight; }
    // The key of the row at y, -1 when none.
    int KeyAt(int y) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    Instrument *CurrentInstrumentPtr() const;
    void Measure();
    int VisibleRows() const;
    void Commit(bool nameChange = true);
    void PreviewKey(int key);
    void StopPreview();
    void NameChanged();
    bool PrepareUndo(const char *description);
    bool RouteKey(QKeyEvent &event);
    bool EnterNoteKey(std::uint32_t command, std::uint32_t keyEvent);
    void WholeMap(std::uint32_t command);

    CSoundFile &m_Song;
    CModDoc *m_Doc;
    INoteMapOwner &m_Owner;
    int m_CurrentKey = 60;
    int m_RememberedNote = 0;
    int m_RememberedSample = 0;
    INSTRUMENTINDEX m_Instrument = 0;
    int m_ColumnWidth = 0;
    int m_RowHeight = 0;
    std::uint16_t m_PreviewChannel = 0;
    std::uint8_t m_PreviewNote = 0;
    bool m_SampleColumn = false;
    bool m_NewUndoGroup = true;
    // The main window routes its key commands here (between gaining and losing the focus).
    bool m_RoutedHere = false;
};
