#pragma once

// The quick channel properties: a small popup without a caption for one pattern channel's name, initial volume,
// initial panning, mute and surround, with buttons to step to the neighbouring channels. The pattern view shows it
// at the mouse when a channel header is Ctrl-right-clicked. Every change goes to the song at once and is announced
// to all views; the changes made to one channel while it is shown form one undo step. It hides when it loses
// activation, and is destroyed with the view that owns it.

#include <QWidget>

#include <cstdint>
#include <functional>

class IPatternDocument;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class QuickChannelProperties : public QWidget
{
public:
    explicit QuickChannelProperties(QWidget *owner);

    // Shows the popup for a channel, centred on a screen position and kept on the screen. `pattern` is the pattern
    // whose first cell carries the undo step of the channel settings.
    void Show(IPatternDocument *document, std::uint32_t channel, std::uint16_t pattern, QPoint screenCentre);
    std::uint32_t Channel() const { return m_Channel; }
    bool IsReady() const { return m_Ready; }

    // The key commands of the popup's key context: the command when handled, -1 otherwise.
    int OnKeyCommand(int command);
    // Called when the activation changes: an inactive popup hides.
    void OnActivationChanged();
    // Whether the popup is the active window. The offscreen platform only simulates activation, so tests replace it.
    std::function<bool()> m_IsActive;

    QLabel *m_Title = nullptr;
    QLineEdit *m_Name = nullptr;
    QPushButton *m_Previous = nullptr, *m_Next = nullptr;
    QSlider *m_VolumeSlider = nullptr, *m_PanSlider = nullptr;
    QLineEdit *m_VolumeEdit = nullptr, *m_PanEdit = nullptr;
    QCheckBox *m_Mute = nullptr, *m_Surround = nullptr;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Fill();
    void PrepareUndo();
    void Hint();
    void OnVolumeEdited();
    void OnPanEdited();
    void OnVolumeSlider(int position);
    void OnPanSlider(int position);
    void OnMute(bool checked);
    void OnSurround(bool checked);
    void OnNameEdited();
    void StepChannel(bool next);

    IPatternDocument *m_Document = nullptr;
    std::uint32_t m_Channel = 0;
    std::uint16_t m_Pattern = 0;
    bool m_Ready = false;
    bool m_UndoSaved = false;
};
