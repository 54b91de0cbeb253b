/*
 * Four linked number fields choose where to jump, and the public members hold the answer once OK
 * is accepted. Editing the pattern looks up an order, editing the order looks up its pattern, and
 * m_ControlLock keeps the two handlers from answering each other. Row and channel are read only in
 * accept(), which also limits them.
 */
#include "zikdesk/patternpane/PatternGotoDialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QHBoxLayout>

#include "zikdesk/patternpane/PaneControls.h"

#include <algorithm>

namespace
{

// Text that is not a number, such as an empty field, reads as 0. Larger values stop at 0xFFFFFFFF
// instead of losing their high bits.
std::uint32_t ReadNumber(const QLineEdit &edit)
{
    bool ok = false;
    const qulonglong value = edit.text().toULongLong(&ok);
    return ok ? static_cast<std::uint32_t>(std::min<qulonglong>(value, 0xFFFFFFFFu)) : 0;
}

// 70000 becomes 65535 here; a bare cast would wrap it to 4464.
std::uint16_t Clamp16(std::uint32_t value)
{
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
}

} // namespace

CPatternGotoDialog::CPatternGotoDialog(const CSoundFile &song, std::uint32_t row, std::uint32_t channel,
                                       PATTERNINDEX pattern, ORDERINDEX order, QWidget *parent)
    : QDialog(parent), m_nRow(row), m_nChannel(channel), m_nPattern(pattern), m_nOrder(order), m_nActiveOrder(order),
      m_Song(song)
{
    setWindowTitle(QStringLiteral("Go to..."));
    auto *layout = new QFormLayout(this);
    layout->setLabelAlignment(Qt::AlignRight);
    const int maxima[4] = {1023, 127, LastPattern(), LastOrder()};
    const int minima[4] = {0, 1, 0, 0};
    const char *labels[4] = {"Row:", "Channel:", "Pattern:", "Order:"};
    // The signed casts make a 16-bit 0xFFFF show as -1.
    const std::int64_t values[4] = {static_cast<std::int32_t>(row), static_cast<std::int32_t>(channel),
                                    static_cast<std::int16_t>(pattern), static_cast<std::int16_t>(order)};
    for (int i = 0; i < 4; i++)
    {
        // The field and its arrows: the arrows step within the limits, the field takes any number typed.
        auto *row = new QHBoxLayout;
        m_Edits[i] = new QLineEdit(this);
        m_Edits[i]->setAlignment(Qt::AlignRight);
        m_Edits[i]->setText(QString::number(values[i]));
        auto *spin = new CPaneSpinButton(this);
        spin->SetRange(minima[i], maxima[i]);
        // SetPos clamps without calling m_OnChanged, so row 2000 stays in the field while its
        // arrows start from 1023.
        spin->SetPos(static_cast<int>(values[i]));
        spin->m_OnChanged = [this, i](int value) { m_Edits[i]->setText(QString::number(value)); };
        row->addWidget(m_Edits[i], 1);
        row->addWidget(spin);
        layout->addRow(QString::fromLatin1(labels[i]), row);
    }
    // Connected only after the fields are filled, so the opening texts do not run the handlers and
    // replace the given position.
    connect(m_Edits[2], &QLineEdit::textChanged, this, [this] { OnPatternChanged(); });
    connect(m_Edits[3], &QLineEdit::textChanged, this, [this] { OnOrderChanged(); });
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CPatternGotoDialog::accept);
    layout->addRow(ok);
    m_Beep = [] { QApplication::beep(); };
}

PATTERNINDEX CPatternGotoDialog::LastPattern() const
{
    // Index 0 is not tested, because it is the answer anyway when no higher pattern is valid.
    for (int p = m_Song.m_Patterns.Size() - 1; p > 0; p--)
    {
        if (m_Song.m_Patterns.IsValidPat(static_cast<PATTERNINDEX>(p)))
            return static_cast<PATTERNINDEX>(p);
    }
    return 0;
}

ORDERINDEX CPatternGotoDialog::LastOrder() const
{
    const ORDERINDEX used = m_Song.m_Sequences().GetLengthTailTrimmed();
    return used > 0 ? static_cast<ORDERINDEX>(used - 1) : 0;
}

void CPatternGotoDialog::OnPatternChanged()
{
    if (m_ControlLock)
        return;
    m_nPattern = Clamp16(ReadNumber(PatternField()));
    const Sequence &sequence = m_Song.m_Sequences();
    ORDERINDEX found = kOrderIndexInvalid;
    // The search starts at the order the dialog opened at, or at 0 when that lies past the end of
    // the sequence.
    if (!sequence.empty())
        found = sequence.SearchPattern(m_nPattern, m_nActiveOrder < sequence.size() ? m_nActiveOrder : 0, true);
    m_nOrder = found == kOrderIndexInvalid ? 0 : found;
    // setText emits textChanged at once. Without the lock, typing a pattern that no order uses
    // would be overwritten by the pattern at order 0.
    m_ControlLock = true;
    OrderField().setText(QString::number(m_nOrder));
    m_ControlLock = false;
}

void CPatternGotoDialog::OnOrderChanged()
{
    if (m_ControlLock)
        return;
    m_nOrder = Clamp16(ReadNumber(OrderField()));
    const Sequence &sequence = m_Song.m_Sequences();
    // An order past the end, or one without a valid pattern, leaves m_nPattern as it was; accept()
    // decides about the pair.
    if (m_nOrder < sequence.size() && m_Song.m_Patterns.IsValidPat(sequence[m_nOrder]))
        m_nPattern = sequence[m_nOrder];
    m_ControlLock = true;
    PatternField().setText(QString::number(m_nPattern));
    m_ControlLock = false;
}

void CPatternGotoDialog::accept()
{
    m_nRow = ReadNumber(RowField());
    m_nChannel = Clamp16(ReadNumber(ChannelField()));
    const Sequence &sequence = m_Song.m_Sequences();
    const bool inside = m_nOrder < sequence.size();
    if (inside && sequence[m_nOrder] == m_nPattern && m_Song.m_Patterns.IsValidPat(m_nPattern))
    {
        // Rows count from 0 and channels from 1: with 64 rows and 4 channels, row 100 becomes 63,
        // channel 9 becomes 4 and channel 0 becomes 1.
        m_nRow = std::min(m_nRow, m_Song.m_Patterns[m_nPattern].GetNumRows() - 1);
        if (const CHANNELINDEX channels = m_Song.GetNumChannels())
            m_nChannel = std::clamp<std::uint32_t>(m_nChannel, 1, channels);
        QDialog::accept();
        return;
    }
    // QDialog::accept() is not reached, so the dialog stays open with the focus on the field to
    // correct: the pattern when the order exists, otherwise the order.
    if (m_Beep)
        m_Beep();
    (inside ? PatternField() : OrderField()).setFocus(Qt::OtherFocusReason);
}
