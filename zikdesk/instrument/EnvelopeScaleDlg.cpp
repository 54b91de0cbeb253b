/*
 * Builds a small form of three number edits and hands their contents back as doubles. The
 * constructor fills the edits from the caller's present factors, and GetFactors parses them afresh
 * at each call, so the edits themselves are the only state.
 */
#include "zikdesk/instrument/EnvelopeScaleDlg.h"

#include "zikdesk/controls/NumberEdit.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLocale>

namespace
{

// The parent owns the edit. The length limit is set before the text, so it holds for the starting
// value as well.
CNumberEdit *MakeEdit(QWidget *parent, double value, bool negative)
{
    auto *edit = new CNumberEdit(parent);
    edit->setMaxLength(CNumberEdit::MaxLength);
    edit->AllowNegative(negative);
    // The shortest text that reads back as the same number.
    edit->setText(QString::number(value, 'g', QLocale::FloatingPointShortest));
    return edit;
}

double LeadingNumber(const CNumberEdit &edit)
{
    double value = 0;
    edit.GetDecimalValue(value);
    return value;
}

} // namespace

CScaleEnvPointsDlg::CScaleEnvPointsDlg(double ticks, double values, double offset, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Scale Envelope Points"));
    auto *layout = new QFormLayout(this);
    // Only the tick factor refuses a minus sign: a negative value factor mirrors the envelope, and
    // a negative offset moves its values down.
    m_Ticks = MakeEdit(this, ticks, false);
    m_Values = MakeEdit(this, values, true);
    m_Offset = MakeEdit(this, offset, true);
    m_Ticks->setObjectName(QStringLiteral("edit2256"));
    m_Values->setObjectName(QStringLiteral("edit2257"));
    m_Offset->setObjectName(QStringLiteral("edit1103"));
    layout->addRow(QStringLiteral("Scale envelope points (x axis) by:"), m_Ticks);
    layout->addRow(QStringLiteral("Scale envelope values (y axis) by:"), m_Values);
    layout->addRow(QStringLiteral("Offset envelope values (y axis) by:"), m_Offset);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CScaleEnvPointsDlg::GetFactors(double &ticks, double &values, double &offset) const
{
    ticks = LeadingNumber(*m_Ticks);
    values = LeadingNumber(*m_Values);
    offset = LeadingNumber(*m_Offset);
}
