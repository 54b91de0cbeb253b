/*
 * Holds the windows that ask for a tuning target, work out a stretch ratio and show the progress
 * of a long edit. The tuner writes its choices to statics only when OK is accepted, so the next
 * one opens with them. The calculator keeps numbers, not texts, as its state: an edited field
 * changes them, the dependent ones are worked out again, and Show writes them back to the other
 * fields. The progress window runs its work inside Run, on the calling thread, and stays
 * responsive only because the work keeps calling Report.
 */
#include "zikdesk/sample/SampleProcessingDialogs.h"

#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---- sample tuner

int &CAutotuneDlg::TargetNote()
{
    static int note = 0;
    return note;
}

int &CAutotuneDlg::PitchReference()
{
    static int reference = 440;
    return reference;
}

CAutotuneDlg::CAutotuneDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sample Tuner"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_Note = new QComboBox(this);
    const auto &names = CSoundFile::GetNoteNames();
    // The item data is the pitch class 0 to 11, which accept() reads back, so the names may change
    // with the notation without touching the stored target.
    for (int i = 0; i < 12; i++)
        m_Note->addItem(QString::fromStdU16String(names[std::size_t(i)]), i);
    m_Note->setCurrentIndex(std::clamp(TargetNote(), 0, 11));
    form->addRow(QStringLiteral("Tune sample to closest"), m_Note);
    auto *reference = new QHBoxLayout;
    m_Reference = new QLineEdit(QString::number(PitchReference()), this);
    reference->addWidget(m_Reference);
    reference->addWidget(new QLabel(QStringLiteral("Hz"), this));
    form->addRow(QStringLiteral("Pitch reference (A)"), reference);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAutotuneDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAutotuneDlg::reject);
}

void CAutotuneDlg::accept()
{
    bool ok = false;
    // Both values are stored only after this check, so a refused reference leaves the note of the
    // last accepted dialog in place as well.
    const int reference = m_Reference->text().trimmed().toInt(&ok);
    if (!ok || reference <= 0)
    {
        m_Beeps++;
        QApplication::beep();
        return;
    }
    TargetNote() = m_Note->currentData().toInt();
    PitchReference() = reference;
    QDialog::accept();
}

// ---- ratio calculator

double RowLengthMs(std::uint32_t speed, std::uint32_t tempo, std::uint32_t tempoMode, std::uint32_t rowsPerBeat)
{
    // The tempo is scaled by 10000, so 125 comes in as 1250000 and t is 0.008. At speed 6 the
    // default case gives 6 * 2500 * 0.008 = 120 ms and Alternative 6 * 1000 * 0.008 = 48 ms.
    // Modern ignores the speed: with 4 rows per beat it gives 0.008 * 60000 / 4 = 120 ms. The
    // lower bounds of 1 keep both divisions finite.
    const double t = 10000.0 / std::max<std::uint32_t>(tempo, 1);
    switch (static_cast<TempoMode>(tempoMode))
    {
    case TempoMode::Alternative:
        return speed * 1000.0 * t;
    case TempoMode::Modern:
        return t * 60000.0 / std::max<std::uint32_t>(rowsPerBeat, 1);
    default:
        return speed * 2500.0 * t;
    }
}

namespace
{
QLineEdit *AddField(QGridLayout &grid, int row, const QString &label, bool readOnly, QWidget *parent)
{
    grid.addWidget(new QLabel(label, parent), row, 0);
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(readOnly);
    grid.addWidget(edit, row, 1);
    return edit;
}

double Number(const QLineEdit &edit)
{
    return zik::ParseNumber<double>(edit.text().trimmed().toStdString());
}
} // namespace

CPSRatioCalc::CPSRatioCalc(QWidget *parent, const CSoundFile &song, std::uint32_t sample, double ratio)
    : QDialog(parent), m_Ratio(ratio), m_Song(song)
{
    setWindowTitle(QStringLiteral("Time-Stretch Ratio Calculator"));
    const Sample &s = song.m_Samples[sample];
    m_SourceLength = s.m_Length;
    // A speed of at least 1 and a scaled tempo of at least 10000 (1.0 as shown) keep the row
    // length above zero and finite; OnEdited holds typed values to the same limits.
    m_Speed = std::max<std::uint32_t>(song.m_PlayState.speed, 1);
    m_Tempo = std::max<std::uint32_t>(song.m_PlayState.tempo, 10000);
    const double rate = s.PlaybackRate(song.GetType());
    m_SourceMs = std::uint64_t(double(m_SourceLength) / rate * 1000.0);
    // The ratio is in percent, hence the 0.01: one second of 44100 frames at 200 becomes 88200
    // frames and 2000 ms. Fractions of a frame or millisecond are cut off.
    m_NewLength = std::uint64_t(m_SourceLength * ratio * 0.01);
    m_NewMs = std::uint64_t(double(m_SourceMs) * ratio * 0.01);

    auto *layout = new QVBoxLayout(this);
    auto group = [this, layout](const char *title)
    {
        auto *box = new QGroupBox(QString::fromLatin1(title), this);
        auto *grid = new QGridLayout(box);
        layout->addWidget(box);
        return grid;
    };
    QGridLayout *samples = group("Length in &Samples");
    m_SourceLengthEdit = AddField(*samples, 0, QStringLiteral("Original:"), true, this);
    m_NewLengthEdit = AddField(*samples, 1, QStringLiteral("New:"), false, this);
    QGridLayout *ms = group("Length in &ms at Mid-C");
    m_SourceMsEdit = AddField(*ms, 0, QStringLiteral("Original:"), true, this);
    m_NewMsEdit = AddField(*ms, 1, QStringLiteral("New:"), false, this);
    QGridLayout *rows = group("Length in Rows at Middle-C");
    m_SpeedEdit = AddField(*rows, 0, QStringLiteral("S&peed:"), false, this);
    m_TempoEdit = AddField(*rows, 1, QStringLiteral("&Tempo:"), false, this);
    m_SourceRowsEdit = AddField(*rows, 2, QStringLiteral("Original:"), true, this);
    m_NewRowsEdit = AddField(*rows, 3, QStringLiteral("&New:"), false, this);
    auto *ratioRow = new QGridLayout;
    m_RatioEdit = AddField(*ratioRow, 0, QStringLiteral("&Ratio:"), false, this);
    ratioRow->addWidget(new QLabel(QStringLiteral("%"), this), 0, 2);
    layout->addLayout(ratioRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPSRatioCalc::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPSRatioCalc::reject);
    // textEdited comes from typing and not from setText, so the texts written by Show do not call
    // OnEdited again and the fields cannot chase each other.
    for (QLineEdit *edit : {m_NewLengthEdit, m_NewMsEdit, m_NewRowsEdit, m_SpeedEdit, m_TempoEdit, m_RatioEdit})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { OnEdited(edit); });
    // The row counts need the source milliseconds, speed and tempo set above, and Show needs the
    // row counts, so this order matters.
    UpdateRows();
    Show(nullptr);
    // The tempo shows as a number with up to four decimals.
    m_TempoEdit->setText(QString::number(std::round(m_Tempo) / 10000.0, 'g', 10));
}

void CPSRatioCalc::UpdateRows()
{
    // Works out both row counts from the ratio: 1000 ms at 120 ms per row are about 8.33 rows, and
    // a ratio of 150 makes that 12.5. Call it after a change of the ratio, speed or tempo.
    const double rowMs = RowLengthMs(m_Speed, m_Tempo, static_cast<std::uint32_t>(m_Song.m_TempoMode),
                                     m_Song.m_PlayState.rowsPerBeat);
    m_SourceRows = rowMs > 0 ? double(m_SourceMs) / rowMs : 0.0;
    m_NewRows = m_Ratio * 0.01 * m_SourceRows;
}

void CPSRatioCalc::Show(const QLineEdit *typing)
{
    // The field being typed into is left alone; rewriting it would move the caret and replace
    // half-typed text such as "1." at each key. The tempo field is not refreshed here at all:
    // after the constructor its text belongs to the user.
    auto set = [typing](QLineEdit *edit, const QString &text)
    {
        if (edit != typing)
            edit->setText(text);
    };
    set(m_SourceLengthEdit, QString::number(m_SourceLength));
    set(m_NewLengthEdit, QString::number(m_NewLength));
    set(m_SourceMsEdit, QString::number(m_SourceMs));
    set(m_NewMsEdit, QString::number(m_NewMs));
    set(m_SourceRowsEdit, QString::number(m_SourceRows, 'g', 10));
    set(m_NewRowsEdit, QString::number(m_NewRows, 'g', 10));
    set(m_SpeedEdit, QString::number(m_Speed));
    set(m_RatioEdit, QString::number(m_Ratio, 'g', 10));
}

void CPSRatioCalc::OnEdited(QLineEdit *edit)
{
    const double value = Number(*edit);
    if (edit == m_NewLengthEdit)
    {
        // Returning before Show leaves the other fields at their last usable values while a number
        // is still being typed, and keeps an empty source out of the divisions below.
        if (value < 1 || m_SourceLength == 0)
            return;
        m_NewLength = std::uint64_t(value);
        // The ratio follows from the whole frame count, not from the typed text: 1500.7 counts as
        // 1500, which for a source of 1000 frames is 150 %.
        m_Ratio = double(m_NewLength) / m_SourceLength * 100.0;
        m_NewMs = std::uint64_t(double(m_SourceMs) * double(m_NewLength) / m_SourceLength);
        UpdateRows();
    }
    else if (edit == m_NewMsEdit)
    {
        if (value < 1 || m_SourceMs == 0)
            return;
        m_NewMs = std::uint64_t(value);
        const double x = double(m_NewMs) / double(m_SourceMs);
        m_Ratio = x * 100.0;
        m_NewLength = std::uint64_t(x * m_SourceLength);
        UpdateRows();
    }
    else if (edit == m_NewRowsEdit)
    {
        if (value == 0 || m_SourceRows == 0)
            return;
        // UpdateRows is not needed: the source rows depend on nothing that changes here, and the
        // new rows are the typed value itself. With 8 source rows, typing 12 gives a ratio of 150.
        m_NewRows = value;
        const double x = m_NewRows / m_SourceRows;
        m_Ratio = x * 100.0;
        m_NewLength = std::uint64_t(m_SourceLength * x);
        m_NewMs = std::uint64_t(double(m_SourceMs) * x);
    }
    else if (edit == m_SpeedEdit || edit == m_TempoEdit)
    {
        // Either field reads both again. The clamp happens in double because converting a value
        // outside the 32-bit range would be undefined. A typed tempo of 125.5 becomes 1255000. The
        // ratio and the lengths in frames and milliseconds stay; only the row counts move.
        m_Speed = std::max<std::uint32_t>(std::uint32_t(std::clamp(Number(*m_SpeedEdit), 0.0, 4294967295.0)), 1);
        const double tempo = std::clamp(Number(*m_TempoEdit) * 10000.0, 0.0, 4294967295.0);
        m_Tempo = std::max<std::uint32_t>(std::uint32_t(tempo), 10000);
        UpdateRows();
    }
    else if (edit == m_RatioEdit)
    {
        if (value == 0)
            return;
        m_Ratio = value;
        const double x = m_Ratio * 0.01;
        m_NewLength = std::uint64_t(m_SourceLength * x);
        m_NewMs = std::uint64_t(double(m_SourceMs) * x);
        UpdateRows();
    }
    Show(edit);
}

void CPSRatioCalc::accept()
{
    // The limits, both included, are checked only on OK, because typing "150" passes through 1 and
    // 15 on its way.
    if (m_Ratio < 50.0 || m_Ratio > 200.0)
    {
        MessageReport::Error(u"Error: ratio must be between 50% and 200%.", this);
        return;
    }
    QDialog::accept();
}

// ---- progress window of the long edits

CSampleWorkDlg::CSampleWorkDlg(QWidget *parent, const QString &caption, const QString &textFormat, Work work,
                               std::chrono::milliseconds interval)
    : CProgressDialog(parent), m_TextFormat(textFormat), m_Work(std::move(work)), m_Interval(interval)
{
    setWindowTitle(caption);
    SetRange(0, 100);
}

// A static function with a context pointer, as Progress takes it. The hook runs at every report,
// before the interval check, so a stop made in it already counts in the answer below.
bool CSampleWorkDlg::Report(void *context, double done)
{
    auto &dialog = *static_cast<CSampleWorkDlg *>(context);
    if (dialog.m_OnProgress)
        dialog.m_OnProgress(dialog, done);
    const auto now = std::chrono::steady_clock::now();
    // Handling messages here is what lets the window repaint and a click on Stop arrive while the
    // work holds this thread; the interval keeps that cost from slowing the work. The abort state
    // is read afterwards, so a Stop handled in this round ends the work at once.
    if (now - dialog.m_LastUpdate >= dialog.m_Interval)
    {
        dialog.m_LastUpdate = now;
        const unsigned percent = unsigned(std::clamp(done, 0.0, 1.0) * 100.0);
        dialog.SetText(dialog.m_TextFormat.arg(percent));
        dialog.SetProgress(percent);
        Util::DispatchPendingMessages();
    }
    return !dialog.IsAborted();
}

void CSampleWorkDlg::Run()
{
    // The work has returned before the dialog closes, so nothing calls Report on a closed window.
    // A Stop that arrives during the last report still gives Rejected.
    m_Work(SampleEdit::Progress{&CSampleWorkDlg::Report, this});
    done(IsAborted() ? QDialog::Rejected : QDialog::Accepted);
}
