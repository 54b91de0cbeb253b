/*
 * Asks for one value in a modal box and hands it back in three public results. The constructors
 * store the range and default, then call Build, which sets up plain or numeric editing according
 * to GetMode. While the box is open, the text in the edit is the only copy of the value: the
 * arrows and the Up and Down keys both go through Step, which parses that text, changes it and
 * writes it back. On OK, accept parses it once more and clamps it, so a number out of range may
 * stand until then. Cancel leaves the results as the constructor set them.
 */
#include "zikdesk/dialogs/InputDlg.h"

#include "zikdesk/UserInteraction.h"
#include "zikdesk/controls/NumberEdit.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// The leading signed whole number of the text, as a C reader of integers takes it: blanks, an optional sign, then
// digits; anything after them is ignored and no digits read as 0. Saturates instead of overflowing.
std::int64_t LeadingInteger(const QString &text)
{
    int pos = 0;
    while (pos < text.size() && text[pos].isSpace())
        pos++;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+' || text[pos] == QChar(0x2212)))
    {
        // The Unicode minus U+2212 counts as negative just as the hyphen does.
        negative = text[pos] != u'+';
        pos++;
    }
    constexpr std::int64_t limit = std::int64_t(1) << 40; // far beyond any 32-bit range, still safe to multiply
    std::int64_t value = 0;
    // The cap is applied after each digit, so the product stays below 2^44 however many digits
    // follow. "-12 dB" stops at the blank with 12 and returns -12.
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; pos++)
        value = std::min(limit, value * 10 + (text[pos].unicode() - u'0'));
    return negative ? -value : value;
}

} // namespace

CInputDlg::CInputDlg(QWidget *parent, const QString &description, const QString &defaultText, int maxLength)
    : QDialog(parent), m_DescriptionText(description), m_MaxLength(maxLength)
{
    // The default must be in place before Build, which copies it into the edit; the other two
    // constructors keep the same order.
    resultAsString = defaultText;
    Build();
}

CInputDlg::CInputDlg(QWidget *parent, const QString &description, double minValue, double maxValue,
                     double defaultValue)
    : QDialog(parent), m_DescriptionText(description), m_MinDouble(minValue), m_MaxDouble(maxValue)
{
    resultAsDouble = defaultValue;
    Build();
}

CInputDlg::CInputDlg(QWidget *parent, const QString &description, std::int32_t minValue, std::int32_t maxValue,
                     std::int32_t defaultValue)
    : QDialog(parent), m_DescriptionText(description), m_MinInt(minValue), m_MaxInt(maxValue)
{
    resultAsInt = defaultValue;
    Build();
}

CInputDlg::Mode CInputDlg::GetMode() const
{
    // Equal ends count as no range, which is how the untouched 0 and 0 lead to text. A caller who
    // wants a number must therefore pass two different ends.
    if (m_MinInt != m_MaxInt)
        return Mode::Integer;
    if (m_MinDouble != m_MaxDouble)
        return Mode::Decimal;
    return Mode::Text;
}

void CInputDlg::Build()
{
    setWindowTitle(QStringLiteral("Quaviro"));
    setObjectName(QStringLiteral("CInputDlg"));

    m_Description = new QLabel(m_DescriptionText, this);
    m_Description->setObjectName(QStringLiteral("description"));
    m_Description->setTextFormat(Qt::PlainText);
    // The description sets the width, never below the minimum, and as many lines as it holds push the rest down.
    const QRect measured = m_Description->fontMetrics().boundingRect(QRect(0, 0, 1 << 15, 1 << 15),
                                                                     Qt::TextExpandTabs, m_DescriptionText);
    const int width = std::max(MinimumTextWidth, measured.width());
    // An empty description still takes the height of one line.
    m_Description->setFixedSize(width, std::max(measured.height(), m_Description->fontMetrics().height()));

    const Mode mode = GetMode();
    if (mode == Mode::Text)
    {
        m_Edit = new QLineEdit(this);
        if (m_MaxLength > 0)
            m_Edit->setMaxLength(m_MaxLength);
        m_Edit->setText(resultAsString);
    } else
    {
        m_NumberEdit = new CNumberEdit(this);
        // Both pointers name the same widget. Code shared by the modes uses m_Edit; m_NumberEdit
        // stays null in text mode, and accept tests for that.
        m_Edit = m_NumberEdit;
        // Set before the default is written, because the decimal text below takes its separator
        // and minus from here.
        m_NumberEdit->Decimal() = DecimalSupport::FromLocale();
        if (mode == Mode::Integer)
        {
            m_NumberEdit->AllowFractions(false);
            m_NumberEdit->AllowNegative(m_MinInt < 0);
            m_Edit->setText(QString::number(resultAsInt));
        } else
        {
            m_NumberEdit->AllowFractions(true);
            m_NumberEdit->AllowNegative(m_MinDouble < 0.0);
            // The shortest text that reads back as the same value, in the user's separator and minus sign.
            QString text = QLocale::c().toString(resultAsDouble, 'g', QLocale::FloatingPointShortest);
            // The C locale writes a point and a hyphen, so there are two known characters to
            // replace: with a comma as separator, 0.5 is shown as 0,5.
            text.replace(u'.', m_NumberEdit->Decimal().separator);
            text.replace(u'-', m_NumberEdit->Decimal().minus);
            m_Edit->setText(text);
        }
        // Text mode gets no filter, so Up and Down are not turned into steps there.
        m_Edit->installEventFilter(this);
    }
    m_Edit->setObjectName(QStringLiteral("edit"));
    m_Edit->setFixedWidth(width);
    m_Edit->selectAll();

    m_Spin = new QWidget(this);
    m_Spin->setObjectName(QStringLiteral("spin"));
    auto *spinLayout = new QVBoxLayout(m_Spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    for (const int direction : {1, -1})
    {
        auto *arrow = new QToolButton(m_Spin);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        // Holding an arrow down repeats clicked, and with it Step.
        arrow->setAutoRepeat(true);
        // The arrows never take the focus, so the user can go on typing after a click.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setFixedSize(16, std::max(8, m_Edit->sizeHint().height() / 2));
        connect(arrow, &QToolButton::clicked, this, [this, direction] { Step(direction); });
        spinLayout->addWidget(arrow);
    }
    // The arrows are built in text mode too and merely hidden, so that Spin() has a widget to
    // refer to.
    m_Spin->setVisible(mode != Mode::Text);

    auto *editRow = new QHBoxLayout;
    editRow->setSpacing(0);
    editRow->addWidget(m_Edit);
    editRow->addWidget(m_Spin);
    editRow->addStretch();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CInputDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInputDlg::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_Description);
    layout->addLayout(editRow);
    layout->addWidget(buttons);
    // The layout keeps the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_Edit->setFocus();
}

void CInputDlg::Step(int direction)
{
    if (GetMode() == Mode::Integer)
    {
        // The sum is made in 64 bits: one step up from 2147483647 does not overflow and is clamped
        // back below.
        const std::int64_t value = LeadingInteger(m_Edit->text()) + direction;
        // std::clamp needs its lower bound first, so the ends are sorted in case they were given
        // in reverse.
        const auto low = std::min(m_MinInt, m_MaxInt), high = std::max(m_MinInt, m_MaxInt);
        m_Edit->setText(QString::number(std::clamp<std::int64_t>(value, low, high)));
    } else if (GetMode() == Mode::Decimal)
    {
        double value = 0.0;
        m_NumberEdit->GetDecimalValue(value);
        // The arrows step whole numbers inside the range cut to whole numbers.
        const double low = std::ceil(std::min(m_MinDouble, m_MaxDouble));
        const double high = std::floor(std::max(m_MinDouble, m_MaxDouble));
        // With a range of 0.5 to 3.7 the bounds are 1 and 3, so a step up from 2.25 gives 3.25 and
        // ends at 3. A range holding no whole number, such as 0.2 to 0.8, gives 1 and 0; the inner
        // max lifts the upper bound to 1 to keep the clamp valid, and accept later brings the
        // value down to 0.8.
        value = std::clamp(value + direction, low, std::max(low, high));
        QString text = QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
        text.replace(u'.', m_NumberEdit->Decimal().separator);
        text.replace(u'-', m_NumberEdit->Decimal().minus);
        m_Edit->setText(text);
    }
    // With everything selected, the next typed digit replaces the stepped value.
    m_Edit->selectAll();
}

bool CInputDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Up and Down in a number edit step it, as the arrows beside it do.
    if (watched == m_Edit && event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
        {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key is used up here, so the edit does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CInputDlg::accept()
{
    QDialog::accept();
    resultAsString = m_Edit->text();

    const std::int64_t typed = LeadingInteger(resultAsString);
    // A minimum above the maximum is not a valid pair for std::clamp, so such a range falls back
    // to the 32-bit limits. For a kind of number that was not asked for, both ends are 0 and its
    // result is 0.
    if (m_MinInt <= m_MaxInt)
        resultAsInt = static_cast<std::int32_t>(std::clamp<std::int64_t>(typed, m_MinInt, m_MaxInt));
    else
        resultAsInt = static_cast<std::int32_t>(std::clamp<std::int64_t>(typed, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));

    // Text mode has no number edit to supply the separator and minus, so they come from the
    // locale.
    const DecimalSupport decimal = m_NumberEdit ? m_NumberEdit->Decimal() : DecimalSupport::FromLocale();
    double value = 0.0;
    decimal.GetDecimalValue(resultAsString, value);
    if (m_MinDouble <= m_MaxDouble)
        value = std::clamp(value, m_MinDouble, m_MaxDouble);
    resultAsDouble = value;
}

int CInputDlg::DoModal()
{
    // Keys typed into the box must not start the program's commands behind it.
    const auto bypass = UserInteraction::EnterInputBypass();
    // The bypass is held by a named local so that it lasts until exec has returned; an unnamed
    // temporary would end before the box opened.
    return exec();
}
