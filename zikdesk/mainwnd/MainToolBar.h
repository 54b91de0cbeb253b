#pragma once

// The main toolbar: file, clipboard and transport buttons, the base octave, the tempo, ticks per row and rows per
// beat of the playing song with steppers to change them while it plays, and the master level meter. Docked at the
// left or right it keeps only its buttons and a narrow upright meter. What it changes in the song it changes under
// the audio lock; everything else it asks of the main window through its hooks.

#include <QLineEdit>
#include <QToolBar>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CommandRouter;
class CSoundFile;
struct FormatSpecification;
class QLabel;
class QMenu;
class QToolButton;

// Two arrow buttons: up steps by +1, down by -1.
class CToolStepper final : public QWidget
{
public:
    explicit CToolStepper(QWidget *parent = nullptr);
    std::function<void(int)> onStep;
    QToolButton *UpButton() const { return m_Up; }
    QToolButton *DownButton() const { return m_Down; }

private:
    QToolButton *m_Up;
    QToolButton *m_Down;
};

// The master level meter: up to eight channel values, each with the level in bits 8..30 (256 × 256 is the whole
// length) and the clip mark in bit 31. Horizontal strips, in pairs of a row when there are more than two
// channels, or upright columns; lines on every second pixel in the colours of the main window's table, the last
// one lighting only on a clip.
class CStereoVU final : public QWidget
{
public:
    static constexpr std::size_t MaxChannels = 8;

    explicit CStereoVU(QWidget *parent = nullptr);

    void SetValues(const std::array<std::uint32_t, MaxChannels> &values, std::size_t count, bool pairs);
    void SetPlaying(bool playing);
    void SetHorizontal(bool horizontal);
    bool IsHorizontal() const { return m_Horizontal; }
    // 64 colours in the settings' form (red in the low byte): 32 lit, then 32 unlit.
    void SetColours(const std::array<std::uint32_t, 64> *colours) { m_Colours = colours; }
    // A click clears the clip marks.
    std::function<void()> onClick;

    // Paints the whole meter into a picture of the widget's size (what the screen shows).
    void DrawMeter(QPainter &painter, const QSize &size) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void DrawStrip(QPainter &painter, const QRect &rect, std::uint32_t value, bool fromRight) const;
    void DrawColumn(QPainter &painter, const QRect &rect, std::uint32_t value) const;
    QColor Colour(int index) const;

    std::array<std::uint32_t, MaxChannels> m_Values{};
    std::size_t m_Count = 2;
    bool m_Pairs = false;
    bool m_Playing = false;
    bool m_Horizontal = true;
    const std::array<std::uint32_t, 64> *m_Colours = nullptr;
};

class CMainToolBar final : public QToolBar
{
public:
    struct Hooks
    {
        // The song that plays (the preview song does not count); null when none.
        std::function<CSoundFile *()> playingSong;
        // The active document's song, whose initial values show while nothing plays; null when none is open.
        std::function<const CSoundFile *()> activeSong;
        // Whether Ctrl is held, for the fine tempo steps.
        std::function<bool()> ctrlHeld;
        // A tempo typed or stepped while nothing plays (in tempo units): the active song's initial tempo, stored
        // as its General page stores it.
        std::function<void(std::uint32_t)> setInitialTempo;
        // The base octave changed (the main window keeps it).
        std::function<void(int)> baseOctaveChanged;
        // The shown ticks per row changed: the song's instrument envelopes redraw their tick marks.
        std::function<void(CSoundFile &)> speedShown;
        // Rows per beat changed: the editors redraw their beat lines.
        std::function<void()> optionsChanged;
        // The MIDI Record drop-down: the input ports, the configured one, and a port chosen.
        std::function<std::vector<QString>()> midiDevices;
        std::function<std::uint32_t()> configuredMidiDevice;
        std::function<void(std::uint32_t)> chooseMidiDevice;
        // The master meter was clicked.
        std::function<void()> clearClips;
    };

    enum class Stepper
    {
        Octave,
        Tempo,
        Speed,
        RowsPerBeat
    };

    // The command of the first MIDI input port in the drop-down.
    static constexpr std::uint32_t MidiDeviceCommandBase = 33000;

    CMainToolBar(CommandRouter &router, QMenu *newMenu, Hooks hooks, QWidget *parent = nullptr);
    ~CMainToolBar() override;

    // Shows the tempo, ticks per row and rows per beat of the song that plays. Without one, the values are the
    // active song's initial ones, or "---" when no song is open; only the tempo then stays editable, for the active
    // song's initial tempo.
    void SetCurrentSong(CSoundFile *song);
    // False for an octave above 8.
    bool SetBaseOctave(int octave);
    int GetShownOctave() const { return m_ShownOctave; }
    // One step of a stepper (up +1, down -1), as a click on it does.
    void OnStep(Stepper stepper, int delta);

    // Docked on a side: only the buttons and an upright meter.
    void SetHorizontal();
    void SetVertical();
    bool IsVertical() const { return m_Vertical; }
    // Buttons drawn without a frame until the mouse is over them ("Flat Buttons"), as the pane toolbars do.
    void SetFlatButtons(bool flat);

    // The menu of MIDI input ports, as the drop-down shows it.
    void FillMidiDeviceMenu(QMenu &menu) const;

    QLabel *OctaveText() const { return m_Octave; }
    // The tempo takes the focus on a click; a typed tempo applies on Enter, to the playing song or, while nothing
    // plays, to the active song's initial tempo.
    QLineEdit *TempoText() const { return m_Tempo; }
    QLabel *SpeedText() const { return m_Speed; }
    QLabel *RowsPerBeatText() const { return m_RowsPerBeat; }
    CToolStepper *GetStepper(Stepper stepper) const;
    CStereoVU *GetVU() const { return m_VU; }
    // The command of the play button: Pause while a song plays, Play otherwise.
    std::uint32_t PlayButtonCommand() const { return m_PlayButtonCommand; }

    // "125" for whole tempos, "125.5000" otherwise (tempo × 10000).
    static QString TempoText(std::uint32_t tempo);

private:
    // A control of `width` pixels at 96 dpi, wider when its widest text needs it.
    void AddControl(QWidget *widget, int width, const QString &widestText = {});
    void SetPlayButton(std::uint32_t command);
    void ChangeRowsPerBeat(CSoundFile &song, std::uint32_t rowsPerBeat);
    // The tempo field's text, unless the user is typing into it.
    void ShowTempo(const QString &text);
    // Enter in the tempo field: the typed tempo for the playing song, or the active song's initial tempo while
    // nothing plays, within its format's range.
    void ApplyTypedTempo();
    // A tempo in ten-thousandths within the format's range, whole for formats without fractional tempos.
    static std::uint32_t TempoUnits(const FormatSpecification &specs, double units);
    std::int64_t TempoStep(const FormatSpecification &specs) const;
    void SetInitialTempo(const CSoundFile &song, std::uint32_t tempo);

    CommandRouter &m_Router;
    Hooks m_Hooks;
    QLabel *m_Octave = nullptr;
    QLineEdit *m_Tempo = nullptr;
    QLabel *m_Speed = nullptr;
    QLabel *m_RowsPerBeat = nullptr;
    std::vector<QLabel *> m_Labels;
    std::array<CToolStepper *, 4> m_Steppers{};
    std::vector<QAction *> m_ControlActions;
    CStereoVU *m_VU = nullptr;
    QAction *m_PlayAction = nullptr;
    QAction *m_PauseAction = nullptr;
    std::uint32_t m_PlayButtonCommand = 0;
    int m_ShownOctave = -1;
    int m_ShownSpeed = -1;
    int m_ShownRowsPerBeat = -1;
    std::uint32_t m_ShownTempo = 0;
    bool m_Vertical = false;
};
