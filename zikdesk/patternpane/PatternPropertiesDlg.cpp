/*
 * Edits one pattern's row count, time signature and swing. The constructor fills the widgets from
 * the pattern, with the song's defaults where it has no values of its own; after that the handlers
 * work on the widgets and m_Swing, except that the swing editor borrows the pattern's signature
 * while it is open. accept() writes signature and swing first and resizes second, so an invalid
 * signature stops it before the pattern has changed.
 */
#include "zikdesk/patternpane/PatternPropertiesDlg.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/PatternSwap.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace PatternProperties
{

// Rounds down, then applies the minimum: 65 gives 32, and 40 with a minimum of 32 gives 32. An
// unreadable row field counts as 0 and so becomes the minimum.
std::uint32_t HalveRows(std::uint32_t rows, std::uint32_t minimum)
{
    return std::max(rows / 2, minimum);
}

std::uint32_t DoubleRows(std::uint32_t rows, std::uint32_t maximum)
{
    // Doubled in 64 bits, because in 32 bits 2147483649 * 2 would wrap to 2 and slip under the
    // maximum.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(rows) * 2, maximum));
}

bool IsValidSignature(std::uint32_t rowsPerBeat, std::uint32_t rowsPerMeasure, std::uint32_t maxRows)
{
    // 4 rows per beat with 16 per measure passes; 0 per beat, or 8 per beat with 4 per measure,
    // does not.
    return rowsPerBeat >= 1 && rowsPerBeat <= rowsPerMeasure && rowsPerMeasure <= maxRows;
}

bool ShrinkLosesData(const Pattern &pattern, std::uint32_t newRows, bool atBottom)
{
    const std::uint32_t oldRows = pattern.GetNumRows();
    // Growing loses nothing, and the early return also keeps oldRows - newRows below from
    // wrapping.
    if (newRows >= oldRows)
        return false;
    // Only the rows to be cut are searched. Going from 64 to 48 rows, these are 48..63 at the
    // bottom or 0..15 at the top.
    const std::uint32_t first = atBottom ? newRows : 0;
    const std::uint32_t last = atBottom ? oldRows : oldRows - newRows;
    for (std::uint32_t row = first; row < last; row++)
    {
        for (CHANNELINDEX ch = 0; ch < pattern.GetNumChannels(); ch++)
        {
            // Only these four fields decide; a cell with all of them clear counts as empty.
            const PatternCell &cell = pattern.GetCell(row, ch);
            if (cell.note || cell.instr || cell.volcmd != VolumeCommand::None || cell.command != EffectCommand::None)
                return true;
        }
    }
    return false;
}

zik::ustring InfoText(PATTERNINDEX index, std::uint32_t rows, std::uint32_t channels)
{
    // The size is rounded down to whole K: 64 rows and 8 channels give 64 * 8 * 6 / 1024 = 3.
    return QStringLiteral("Pattern #%1: %2 row%3 (%4K)")
        .arg(index)
        .arg(rows)
        .arg(rows == 1 ? QString() : QStringLiteral("s"))
        .arg(std::uint64_t(rows) * channels * 6 / 1024)
        .toStdU16String();
}

// Takes the table by value, so the caller's stays as it was. The inner max keeps the upper limit
// at 1 or more, as std::clamp needs, and 0 rows per beat still gives one entry.
TempoSwing ResizedSwing(TempoSwing swing, std::uint32_t rowsPerBeat, std::uint32_t maxRows)
{
    // A table longer than a pattern can be is of no use and costs memory the value alone cannot justify.
    swing.resize(std::clamp<std::uint32_t>(rowsPerBeat, 1, std::max<std::uint32_t>(maxRows, 1)), TempoSwing::Unity);
    // Comes after the resize, because added or dropped entries change the table's total.
    swing.RescaleToUnity();
    return swing;
}

} // namespace PatternProperties

using namespace PatternProperties;

CPatternPropertiesDlg::CPatternPropertiesDlg(CSoundFile &song, PATTERNINDEX pattern, IPatternPropertiesHost &host,
                                             QWidget *parent)
    : QDialog(parent), m_Song(song), m_Pattern(pattern), m_Host(host)
{
    setWindowTitle(QStringLiteral("Pattern Properties"));
    auto *layout = new QVBoxLayout(this);
    auto *rowsRow = new QHBoxLayout;
    rowsRow->addWidget(new QLabel(QStringLiteral("Rows:"), this));
    m_Rows = new QComboBox(this);
    m_Rows->setEditable(true);
    rowsRow->addWidget(m_Rows, 1);
    auto *halve = new QPushButton(QStringLiteral("&/2"), this);
    auto *twice = new QPushButton(QStringLiteral("&x2"), this);
    rowsRow->addWidget(halve);
    rowsRow->addWidget(twice);
    layout->addLayout(rowsRow);
    auto *where = new QGroupBox(QStringLiteral("Remove rows from / Add rows at:"), this);
    auto *whereLayout = new QHBoxLayout(where);
    m_Top = new QRadioButton(QStringLiteral("&Top of Pattern"), where);
    m_Bottom = new QRadioButton(QStringLiteral("&Bottom of Pattern"), where);
    whereLayout->addWidget(m_Top);
    whereLayout->addWidget(m_Bottom);
    layout->addWidget(where);
    m_Override = new QCheckBox(QStringLiteral("Override &song signature:"), this);
    layout->addWidget(m_Override);
    auto *signature = new QFormLayout;
    m_RowsPerBeat = new QLineEdit(this);
    m_RowsPerMeasure = new QLineEdit(this);
    signature->addRow(QStringLiteral("Rows per beat"), m_RowsPerBeat);
    signature->addRow(QStringLiteral("Rows per measure"), m_RowsPerMeasure);
    layout->addLayout(signature);
    m_SwingButton = new QPushButton(QStringLiteral("Configure S&wing"), this);
    layout->addWidget(m_SwingButton);
    m_Info = new QLabel(QStringLiteral("Pattern Info"), this);
    layout->addWidget(m_Info);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPatternPropertiesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPatternPropertiesDlg::reject);
    connect(halve, &QPushButton::clicked, this, &CPatternPropertiesDlg::OnHalve);
    connect(twice, &QPushButton::clicked, this, &CPatternPropertiesDlg::OnDouble);
    connect(m_Override, &QCheckBox::toggled, this, &CPatternPropertiesDlg::OnOverrideToggled);
    connect(m_SwingButton, &QPushButton::clicked, this, &CPatternPropertiesDlg::OnConfigureSwing);

    // Everything below reads the pattern, so an index outside the song leaves the widgets
    // unfilled.
    if (!song.m_Patterns.IsValidIndex(pattern))
        return;
    const FormatSpecification &specs = song.GetModSpecifications();
    const Pattern &p = song.m_Patterns[pattern];
    // Keeps the box from repainting while the row counts are added.
    m_Rows->setUpdatesEnabled(false);
    for (std::uint32_t rows = specs.rowsMin; rows <= specs.rowsMax; rows++)
        m_Rows->addItem(QString::number(rows));
    // The entries start at rowsMin, so with a minimum of 1 a pattern of 64 rows is entry 63.
    m_Rows->setCurrentIndex(static_cast<int>(p.GetNumRows()) - static_cast<int>(specs.rowsMin));
    m_Rows->setUpdatesEnabled(true);
    m_Bottom->setChecked(true);
    m_Info->setText(QString::fromStdU16String(InfoText(pattern, p.GetNumRows(), song.GetNumChannels())));
    QString caption = QStringLiteral("Pattern Properties for Pattern #%1").arg(pattern);
    if (!p.GetName().empty())
        caption += QStringLiteral(" (") + QString::fromLocal8Bit(p.GetName().c_str()) + QStringLiteral(")");
    setWindowTitle(caption);
    // 0 means the pattern has no value of its own, so the song's is shown.
    const std::uint32_t rowsPerBeat = p.GetRowsPerBeat() ? p.GetRowsPerBeat() : song.m_DefaultRowsPerBeat;
    const std::uint32_t rowsPerMeasure = p.GetRowsPerMeasure() ? p.GetRowsPerMeasure() : song.m_DefaultRowsPerMeasure;
    // A working copy: edits stay in m_Swing until accept() writes them, so Cancel drops them.
    m_Swing = p.GetTempoSwing().empty() ? song.m_TempoSwing : p.GetTempoSwing();
    m_Override->setEnabled(specs.hasPatternSignatures);
    m_Override->setChecked(p.HasOwnSignature());
    m_RowsPerBeat->setText(QString::number(rowsPerBeat));
    m_RowsPerMeasure->setText(QString::number(rowsPerMeasure));
    // setChecked emits toggled only on a change. A box that stays unticked would leave the
    // signature fields enabled without this call.
    OnOverrideToggled();
}

// Reads the text, not the chosen entry, because any number can be typed and the two buttons write
// only the text. Text that is not a number gives 0.
std::uint32_t CPatternPropertiesDlg::ReadRows() const
{
    return m_Rows->currentText().toUInt();
}

void CPatternPropertiesDlg::OnHalve()
{
    m_Rows->setEditText(QString::number(HalveRows(ReadRows(), m_Song.GetModSpecifications().rowsMin)));
}

void CPatternPropertiesDlg::OnDouble()
{
    m_Rows->setEditText(QString::number(DoubleRows(ReadRows(), m_Song.GetModSpecifications().rowsMax)));
}

void CPatternPropertiesDlg::OnOverrideToggled()
{
    const bool on = m_Override->isChecked();
    m_RowsPerBeat->setEnabled(on);
    m_RowsPerMeasure->setEnabled(on);
    // The swing button needs both the override and the Modern tempo mode.
    m_SwingButton->setEnabled(on && m_Song.m_TempoMode == TempoMode::Modern);
}

void CPatternPropertiesDlg::OnConfigureSwing()
{
    if (!m_Song.m_Patterns.IsValidPat(m_Pattern))
        return;
    Pattern &p = m_Song.m_Patterns[m_Pattern];
    // Kept to restore the pattern after the editor closes, whatever its result; the typed
    // signature is written for good only by accept().
    const std::uint32_t savedBeat = p.GetRowsPerBeat(), savedMeasure = p.GetRowsPerMeasure();
    const std::uint32_t maxRows = m_Song.GetModSpecifications().rowsMax;
    // An empty or zero beat becomes 1 and the measure is raised to at least the beat, so 4 and 2
    // are used as 4 and 4.
    const std::uint32_t rowsPerBeat = std::max(m_RowsPerBeat->text().toUInt(), 1u);
    const std::uint32_t rowsPerMeasure = std::max(m_RowsPerMeasure->text().toUInt(), rowsPerBeat);
    // The swing editor shows one slider per row of a beat, so the pattern takes the typed signature meanwhile; the
    // player reads it.
    if (rowsPerBeat <= maxRows && rowsPerMeasure <= maxRows)
    {
        // This lock ends with the block, before the editor opens; otherwise it would be held for
        // as long as the user edits.
        AudioCriticalSection lock;
        p.SetSignature(rowsPerBeat, rowsPerMeasure);
    }
    // The editor gets a copy, and m_Swing takes it over only when EditTempoSwing returns true.
    TempoSwing swing = ResizedSwing(m_Swing, rowsPerBeat, maxRows);
    if (m_Host.EditTempoSwing(swing, m_Pattern))
        m_Swing = swing;
    AudioCriticalSection lock;
    // 0 and 0 stand for no own signature, so it is removed again rather than set to zeros.
    if (savedBeat == 0 && savedMeasure == 0)
        p.RemoveSignature();
    else
        p.SetSignature(savedBeat, savedMeasure);
}

void CPatternPropertiesDlg::accept()
{
    if (!m_Song.m_Patterns.IsValidPat(m_Pattern))
    {
        // The pattern may have gone while the dialog was open; then it closes without touching the
        // song.
        QDialog::accept();
        return;
    }
    Pattern &p = m_Song.m_Patterns[m_Pattern];
    const FormatSpecification &specs = m_Song.GetModSpecifications();
    if (specs.hasPatternSignatures)
    {
        if (m_Override->isChecked())
        {
            const std::uint32_t rowsPerBeat = m_RowsPerBeat->text().toUInt();
            const std::uint32_t rowsPerMeasure = m_RowsPerMeasure->text().toUInt();
            // Compares with the pattern's own values, not the defaults shown. Ticking the override
            // on a pattern without a signature therefore counts as a change even if the numbers
            // are left alone, say 4 and 16 against 0 and 0.
            const bool unchanged = rowsPerBeat == p.GetRowsPerBeat() && rowsPerMeasure == p.GetRowsPerMeasure() &&
                                   m_Swing == p.GetTempoSwing();
            if (!unchanged)
            {
                if (!IsValidSignature(rowsPerBeat, rowsPerMeasure, specs.rowsMax))
                {
                    MessageReport::ErrorWithCaption(u"Invalid time signature!", u"Pattern Properties", this);
                    // Returns with the dialog open and before the row count is looked at, so
                    // nothing is half applied.
                    m_RowsPerBeat->setFocus(Qt::OtherFocusReason);
                    return;
                }
                // The new swing table is made beside the song and exchanged under the lock.
                TempoSwing swing = ResizedSwing(m_Swing, rowsPerBeat, specs.rowsMax);
                {
                    // Signature and swing change under one lock, so the player cannot meet the new
                    // beat length with the old table. `swing` is declared outside this block, so
                    // whatever it holds afterwards is freed once the lock is released.
                    AudioCriticalSection lock;
                    p.SetSignature(rowsPerBeat, rowsPerMeasure);
                    p.ExchangeTempoSwing(swing);
                }
                m_Host.SetModified();
            }
        } else if (p.HasOwnSignature() || !p.GetTempoSwing().empty())
        {
            // With the override off, signature and swing both go. The test above skips this when
            // the pattern has neither, so the song is not marked modified for nothing.
            TempoSwing none;
            {
                AudioCriticalSection lock;
                p.RemoveSignature();
                p.ExchangeTempoSwing(none);
            }
            m_Host.SetModified();
        }
    }

    const std::uint32_t rows = ReadRows();
    if (rows != p.GetNumRows())
    {
        const bool atBottom = m_Bottom->isChecked();
        bool proceed = true;
        // Asks only when the cut rows hold data; growing, or cutting empty rows, goes ahead
        // directly.
        if (ShrinkLosesData(p, rows, atBottom))
        {
            const zik::ustring text = zik::ustring(u"Data at the ") + (atBottom ? u"end" : u"start") +
                                      u" of the pattern will be lost.\nDo you want to continue?";
            // Only a result of 0 goes on. Any other answer skips the resize, but the dialog still
            // closes and the signature changes above stay.
            proceed = MessageReport::ConfirmWithCaption(text, u"Shrink Pattern", false, false, nullptr) == 0;
        }
        if (proceed)
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Must come before the edit, while the pattern still has its old rows.
            m_Host.PrepareUndo(m_Pattern, "Resize");
            // The pattern with its new rows is made beside the song and swapped in.
            bool resized = false;
            try
            {
                PatternSwap swap(m_Song);
                // Commit runs only if SetRowCount succeeded; otherwise the swap is dropped and the
                // song keeps its pattern.
                resized = swap.Edit(m_Pattern).SetRowCount(rows, true, atBottom) && swap.Commit();
            }
            catch (const std::bad_alloc &)
            {
                // Running out of memory counts as a failed resize: the song is not marked
                // modified, and the wait cursor below is still taken off.
                resized = false;
            }
            if (resized)
                m_Host.SetModified();
            // Qt stacks override cursors, so the one set above needs exactly one restore on
            // success and failure alike.
            QApplication::restoreOverrideCursor();
        }
    }
    QDialog::accept();
}
