#pragma once

// "Note Properties": a small window that edits one pattern cell with lists and sliders (note, instrument, volume
// command and value, effect command and parameter; for a parameter-control event the plug-in, the parameter and
// the value). Each change is written into the cell at once; the changes of one showing form one undo step, named
// after the first. It hides as soon as it loses activation.
//
// The window keeps the cell's pattern, row and channel, never a pointer into the pattern: undo, other views, MIDI
// recording or a resize may replace the pattern's data while it is shown. The cell is looked up on every read and
// write, and when it no longer exists the window hides without writing.

#include "soundlib/model/ModType.h"
#include "zikdesk/pattern/PatternCursor.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class IPatternDocument;
class QComboBox;
class QLabel;
class QSlider;
struct PatternCell;

namespace NoteProperties
{
// The effect slider's position for a parameter, and back: slides spread their up, down and fine forms over one
// range (0..59 in IT, S3M and the native format, 0..30 elsewhere), S3M panning puts surround after the right edge.
int SliderPosition(MODTYPE type, std::uint8_t command, std::uint8_t param);
std::uint8_t ParameterFromSlider(MODTYPE type, std::uint8_t command, int position);
} // namespace NoteProperties

class CEditCommand : public QWidget
{
public:
    explicit CEditCommand(QWidget *owner);

    // Binds the window to a cell and shows it centred over `viewRect` (screen coordinates); false, with the window
    // hidden, when the cell does not exist.
    bool ShowEditWindow(IPatternDocument *document, std::uint16_t pattern, PatternCursor cursor, QRect viewRect);
    // Hides the window when its cell is gone (the view calls it when the pattern data changed elsewhere).
    void CheckCell();
    // Called when the activation changes: an inactive window hides.
    void OnActivationChanged();
    // Whether the window is the active one. The offscreen platform only simulates activation, so tests replace it.
    std::function<bool()> m_IsActive;

    QComboBox *m_Notes = nullptr, *m_Instruments = nullptr, *m_VolumeCommands = nullptr, *m_Effects = nullptr,
              *m_Parameters = nullptr;
    QSlider *m_VolumeSlider = nullptr, *m_EffectSlider = nullptr;
    QLabel *m_VolumeText = nullptr, *m_EffectText = nullptr;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The bound cell, or null (and the window hidden) when its pattern, row or channel is gone.
    PatternCell *Cell();
    void FillAll();
    void FillNotes(const PatternCell &cell);
    void FillVolume(const PatternCell &cell);
    void SetUpVolumeSlider();
    void FillEffects(const PatternCell &cell);
    void FillParameters(const PatternCell &cell);
    void SetUpEffectSlider(bool apply);
    void UpdateEffectValue(bool apply);
    // Every write goes through here: the one undo step, the modified flag, the write, the hint.
    bool Change(const char *description, const std::function<void(PatternCell &)> &write);
    void OnNoteChanged();
    void OnVolumeChanged();
    void OnCommandChanged();
    void OnParameterChanged();

    IPatternDocument *m_Document = nullptr;
    std::uint16_t m_Pattern = 0;
    std::uint32_t m_Row = 0;
    std::uint16_t m_Channel = 0;
    std::uint32_t m_ExtensionAddend = 0, m_ExtensionMultiplier = 1;
    MODTYPE m_NoteListType = MOD_TYPE_NONE;
    bool m_UndoSaved = false;
    bool m_Filling = false;
};
