#pragma once

// The dialogs of the sample pane's processing commands: the sample tuner's target, the stretch ratio calculator
// and the progress windows in which resampling, time stretch and pitch shift run (Stop frees the new data and
// leaves the sample and its history as they were).

#include "soundlib/edit/SampleBuffer.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class CSoundFile;

// "Sample Tuner": the pitch class to tune to and the frequency of A. Both are kept for the run of the program.
class CAutotuneDlg final : public QDialog
{
public:
    explicit CAutotuneDlg(QWidget *parent);

    static int &TargetNote();     // 0 = C .. 11 = B
    static int &PitchReference(); // Hz, 440 at first

    // Warning beeps for a reference that is not above 0 (the dialog stays open).
    int m_Beeps = 0;
    void accept() override;

    QComboBox *m_Note = nullptr;
    QLineEdit *m_Reference = nullptr;
};

// The length of a pattern row in milliseconds at speed (ticks per row) and tempo x 10000.
double RowLengthMs(std::uint32_t speed, std::uint32_t tempo, std::uint32_t tempoMode, std::uint32_t rowsPerBeat);

// "Time-Stretch Ratio Calculator": the ratio in percent from a wanted length in frames, milliseconds at middle C
// or pattern rows; every field follows the one typed into.
class CPSRatioCalc final : public QDialog
{
public:
    CPSRatioCalc(QWidget *parent, const CSoundFile &song, std::uint32_t sample, double ratio);

    double m_Ratio;
    std::uint32_t m_SourceLength = 0;
    std::uint64_t m_NewLength = 0, m_SourceMs = 0, m_NewMs = 0;
    double m_SourceRows = 0, m_NewRows = 0;
    std::uint32_t m_Speed = 6, m_Tempo = 1250000;

    void accept() override;

    // Typed into one of the edits (the test drives these as a user would, through the edits' textEdited).
    QLineEdit *m_NewLengthEdit = nullptr, *m_NewMsEdit = nullptr, *m_NewRowsEdit = nullptr;
    QLineEdit *m_SpeedEdit = nullptr, *m_TempoEdit = nullptr, *m_RatioEdit = nullptr;
    QLineEdit *m_SourceLengthEdit = nullptr, *m_SourceMsEdit = nullptr, *m_SourceRowsEdit = nullptr;

private:
    void UpdateRows();
    void Show(const QLineEdit *typing);
    void OnEdited(QLineEdit *edit);

    const CSoundFile &m_Song;
};

// A long sample edit inside the progress window: `work` runs once the window shows, gets a progress callback that
// updates the bar and the text at most every `interval` and answers false once Stop was pressed.
class CSampleWorkDlg final : public CProgressDialog
{
public:
    using Work = std::function<void(const SampleEdit::Progress &progress)>;
    CSampleWorkDlg(QWidget *parent, const QString &caption, const QString &textFormat, Work work,
                   std::chrono::milliseconds interval);

    void Run() override;
    // Called at every progress report (tests press Stop from here, half-way).
    std::function<void(CSampleWorkDlg &dialog, double done)> m_OnProgress;

private:
    static bool Report(void *context, double done);

    QString m_TextFormat;
    Work m_Work;
    std::chrono::milliseconds m_Interval;
    std::chrono::steady_clock::time_point m_LastUpdate{};
};
