/*
 * Edits a tempo swing table with one slider per row while the song plays with it. Each change goes
 * through OnSliderMoved, which recalculates the whole table from the sliders, rescales it, writes
 * it into the song or the pattern and refreshes the percentages. The table found at opening is
 * kept in m_SavedTable and put back on OK, on Cancel and on destruction. The dialog therefore
 * leaves no change in the song itself: after OK the caller takes the result from m_table.
 */
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
constexpr int RowHeight = 24;
constexpr int RowAreaTop = 64;
constexpr int BottomArea = 32;

// Clamps instead of wrapping when a 64-bit result does not fit, so an extreme factor ends at the
// limit of the range.
std::int32_t Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
} // namespace

// One value shared by all instances, so the group size chosen in one dialog is offered by the next
// during the same run.
unsigned &CTempoSwingDlg::GroupSize()
{
    static unsigned size = 1;
    return size;
}

// Position 0 is Unity, and the full travel of 500 adds 1 << 24. Position 250 adds 8388608, half of
// that. The 250 added before the division is half the divisor, for rounding; the 64-bit product
// avoids overflow.
std::uint32_t CTempoSwingDlg::PositionToFactor(int position)
{
    return static_cast<std::uint32_t>(
        Saturate(TempoSwing::Unity + (static_cast<std::int64_t>(position) * (1 << 24) + 250) / 500));
}

// The reverse mapping, with 0x800000 added for rounding. Factors beyond the slider's travel give
// positions outside -500 to 500, which the slider itself clamps.
int CTempoSwingDlg::FactorToPosition(std::uint32_t factor)
{
    return Saturate(((static_cast<std::int64_t>(factor) - TempoSwing::Unity) * 500 + 0x800000) / TempoSwing::Unity);
}

// Unity reads as 100, and one and a half times Unity as 150.
int CTempoSwingDlg::FactorToPercent(std::uint32_t factor)
{
    return Saturate((static_cast<std::int64_t>(factor) * 100 + 0x800000) / TempoSwing::Unity);
}

// The saved table must be taken before the closing OnSliderMoved(0), which already writes the
// working table into the song. An invalid pattern index leaves the saved table empty, and the live
// updates then do nothing.
CTempoSwingDlg::CTempoSwingDlg(QWidget *parent, const TempoSwing &table, CSoundFile &song, PATTERNINDEX pattern)
    : QDialog(parent), m_table(table), m_Song(song), m_Pattern(pattern)
{
    if (m_table.empty())
        m_table.assign(1, TempoSwing::Unity);
    if (m_Pattern == SongTable)
        m_SavedTable = m_Song.m_TempoSwing;
    else if (m_Song.m_Patterns.IsValidIndex(m_Pattern))
        m_SavedTable = m_Song.m_Patterns[m_Pattern].GetTempoSwing();
    // A group cannot be longer than the table. The table has at least one entry by now, so the
    // size does not drop to 0, which OnSliderMoved could not divide by.
    GroupSize() = std::min<unsigned>(GroupSize(), static_cast<unsigned>(m_table.size()));

    setWindowTitle(tr("Tempo Swing Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Configure how much each row contributes to a beat:"), this));
    auto *groupLine = new QHBoxLayout;
    m_GroupCheck = new QCheckBox(tr("&Edit group:"), this);
    m_GroupSize = new QSpinBox(this);
    m_GroupSize->setRange(1, static_cast<int>(m_table.size()));
    m_GroupSize->setValue(static_cast<int>(GroupSize()));
    m_GroupSize->setAlignment(Qt::AlignRight);
    groupLine->addWidget(m_GroupCheck);
    groupLine->addWidget(m_GroupSize);
    groupLine->addWidget(new QLabel(tr("consecutive rows are grouped"), this));
    groupLine->addStretch();
    layout->addLayout(groupLine);

    // The rows scroll when they would not fit into the main window.
    auto *rows = new QWidget;
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(8, 0, 8, 0);
    grid->setVerticalSpacing(0);
    m_Rows.resize(m_table.size());
    for (std::size_t n = 0; n < m_Rows.size(); ++n)
    {
        SwingRow &row = m_Rows[n];
        row.label = new QLabel(tr("Row %1:").arg(n + 1), rows);
        row.value = new QLabel(QStringLiteral("100%"), rows);
        row.slider = new QSlider(Qt::Horizontal, rows);
        row.slider->setRange(-500, 500);
        row.slider->setTickInterval(125);
        row.slider->setPageStep(125);
        row.slider->setTickPosition(QSlider::TicksBelow);
        row.slider->setValue(FactorToPosition(m_table[n]));
        row.slider->setFixedHeight(20);
        grid->addWidget(row.label, static_cast<int>(n), 0);
        grid->addWidget(row.slider, static_cast<int>(n), 1);
        grid->addWidget(row.value, static_cast<int>(n), 2);
        grid->setRowMinimumHeight(static_cast<int>(n), RowHeight);
        const int index = static_cast<int>(n);
        // Connected after the initial setValue, so filling the rows does not trigger a
        // recalculation while later sliders are still missing.
        connect(row.slider, &QSlider::valueChanged, this, [this, index] { OnSliderMoved(index); });
    }
    m_RowArea = new QScrollArea(this);
    m_RowArea->setWidget(rows);
    m_RowArea->setWidgetResizable(true);
    m_RowArea->setFrameShape(QFrame::NoFrame);
    m_RowArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int available = static_cast<int>(m_Rows.size()) * RowHeight;
    if (const QWidget *mainWindow = parent ? parent->window() : nullptr)
    {
        const int frame = frameGeometry().height() - geometry().height();
        // Limits the visible height to what the main window leaves, but to no less than one row.
        // For 64 rows the content is 1536 high; a main window of 900 with a frame of 30 leaves
        // 774, and the rest scrolls.
        available = std::min(available, std::max(RowHeight, mainWindow->height() - frame - BottomArea - RowAreaTop));
    }
    rows->setFixedHeight(static_cast<int>(m_Rows.size()) * RowHeight);
    m_RowArea->setFixedHeight(available);
    layout->addWidget(m_RowArea);

    auto *buttons = new QHBoxLayout;
    m_Reset = new QPushButton(tr("&Reset"), this);
    m_CopyGlobal = new QPushButton(tr("Use &Global Settings"), this);
    m_CopyGlobal->setVisible(m_Pattern != SongTable);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
    box->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
    buttons->addWidget(m_Reset);
    buttons->addWidget(m_CopyGlobal);
    buttons->addStretch();
    buttons->addWidget(box);
    layout->addLayout(buttons);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_Reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(m_CopyGlobal, &QPushButton::clicked, this, [this] { OnCopyGlobal(); });
    connect(m_GroupCheck, &QCheckBox::toggled, this, [this] { OnGroupToggled(); });
    connect(m_GroupSize, &QSpinBox::valueChanged, this, [this](int value) { OnGroupSizeChanged(value); });
    OnGroupToggled();
    // Group editing is still off here, so this only calculates the table and labels and does not
    // copy row 0 to other rows.
    OnSliderMoved(0);
}

CTempoSwingDlg::~CTempoSwingDlg()
{
    // A dialog destroyed without closing still leaves the song as it found it.
    RestoreLiveTable();
}

// In group mode, all rows in blocks of the same parity as the moved row take its position. With a
// size of 2, moving row index 5 (block 2, even) also sets 0, 1, 4, 8 and 9, while 2, 3, 6 and 7
// stay.
void CTempoSwingDlg::OnSliderMoved(int moved)
{
    if (m_GroupCheck->isChecked() && moved >= 0 && moved < NumRows())
    {
        const int position = Slider(moved)->value();
        const unsigned size = std::max(1u, GroupSize());
        const unsigned parity = (static_cast<unsigned>(moved) / size) % 2;
        for (int j = 0; j < NumRows(); ++j)
        {
            if ((static_cast<unsigned>(j) / size) % 2 == parity && Slider(j)->value() != position)
            {
                // Without the blocker each slider set here would enter this method again.
                const QSignalBlocker quiet(Slider(j));
                Slider(j)->setValue(position);
            }
        }
    }
    for (int j = 0; j < NumRows(); ++j)
        m_table[static_cast<std::size_t>(j)] = PositionToFactor(Slider(j)->value());
    // Rescaled before the song sees it. The sliders stay where the user put them, so a label shows
    // the row's share after rescaling and can differ from its slider position.
    m_table.RescaleToUnity();
    ApplyLive(m_table);
    for (int j = 0; j < NumRows(); ++j)
    {
        ValueLabel(j)->setText(QStringLiteral("%1%").arg(FactorToPercent(m_table[static_cast<std::size_t>(j)])));
        Slider(j)->setToolTip(SliderTip(j));
    }
}

// Gives the deviation from an even share: 125 percent reads "+25", 80 reads "-20" and 100 reads
// "0".
QString CTempoSwingDlg::SliderTip(int row) const
{
    if (row < 0 || row >= NumRows())
        return {};
    const int share = FactorToPercent(m_table[static_cast<std::size_t>(row)]) - 100;
    return (share > 0 ? QStringLiteral("+") : QString()) + QString::number(share);
}

void CTempoSwingDlg::ApplyLive(const TempoSwing &table)
{
    // The render thread reads the table while it plays.
    AudioCriticalSection lock;
    if (m_Pattern == SongTable)
        m_Song.m_TempoSwing = table;
    else if (m_Song.m_Patterns.IsValidIndex(m_Pattern))
        m_Song.m_Patterns[m_Pattern].SetTempoSwing(table);
}

// Works once only. After OK the caller may store the new table while the dialog still exists, and
// a second restore from the destructor would overwrite it.
void CTempoSwingDlg::RestoreLiveTable()
{
    if (m_Restored)
        return;
    m_Restored = true;
    AudioCriticalSection lock;
    if (m_Pattern == SongTable)
        m_Song.m_TempoSwing = m_SavedTable;
    else if (m_Song.m_Patterns.IsValidIndex(m_Pattern))
        m_Song.m_Patterns[m_Pattern].SetTempoSwing(m_SavedTable);
}

// All sliders are zeroed silently, then one call recalculates the table and updates the song once.
void CTempoSwingDlg::OnReset()
{
    for (const SwingRow &row : m_Rows)
    {
        const QSignalBlocker quiet(row.slider);
        row.slider->setValue(0);
    }
    OnSliderMoved(0);
}

void CTempoSwingDlg::OnCopyGlobal()
{
    const TempoSwing &global = m_Song.m_TempoSwing;
    if (global.empty())
    {
        OnReset();
        return;
    }
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
    {
        const QSignalBlocker quiet(m_Rows[i].slider);
        // A shorter global table repeats: with 4 global rows, row index 5 takes global entry 1.
        m_Rows[i].slider->setValue(FactorToPosition(global[i % global.size()]));
    }
    OnSliderMoved(0);
}

void CTempoSwingDlg::OnGroupToggled()
{
    m_GroupSize->setEnabled(m_GroupCheck->isChecked());
}

// Only stores the size; the rows are grouped by it the next time a slider moves.
void CTempoSwingDlg::OnGroupSizeChanged(int value)
{
    if (value > 0)
        GroupSize() = std::min(static_cast<unsigned>(value), static_cast<unsigned>(m_Rows.size()));
}

// A table that adds nothing is handed back empty: for the song when each row is at Unity, for a
// pattern when it equals the song's table. The live table is restored before closing, so the
// caller finds the song in its old state and applies m_table itself.
void CTempoSwingDlg::accept()
{
    if (m_Pattern == SongTable)
    {
        if (std::all_of(m_table.begin(), m_table.end(), [](std::uint32_t f) { return f == TempoSwing::Unity; }))
            m_table.clear();
    }
    else if (static_cast<const std::vector<std::uint32_t> &>(m_table) ==
             static_cast<const std::vector<std::uint32_t> &>(m_Song.m_TempoSwing))
    {
        m_table.clear();
    }
    RestoreLiveTable();
    QDialog::accept();
}

void CTempoSwingDlg::reject()
{
    RestoreLiveTable();
    QDialog::reject();
}
