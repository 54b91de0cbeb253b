/*
 * Lets the user pick one of the given empty slots and returns the pick as a position in that list,
 * not as a slot number. The constructor prepares texts and widgets, DoModal has OnInitDialog fill
 * them before the dialog runs, and accept stores the result. Moving and cloning differ in the
 * texts only.
 */
#include "zikdesk/plugins/MoveFXSlotDialog.h"

#include "zikdesk/MessageReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
// Slots count from 0 inside and from 1 on screen: slot 4 is shown as 5.
zik::ustring SlotText(const char16_t *format, std::uint8_t slot)
{
    return QString::fromStdU16String(format).arg(int(slot) + 1).toStdU16String();
}
} // namespace

CMoveFXSlotDialog::CMoveFXSlotDialog(QWidget *parent, std::uint8_t sourceSlot,
                                     const std::vector<std::uint8_t> &emptySlots, std::uint8_t defaultTarget,
                                     bool clone, bool chainOption)
    : QDialog(parent), m_EmptySlots(emptySlots), m_DefaultTarget(defaultTarget), m_MoveChain(chainOption)
{
    if (clone)
    {
        m_QuestionText = SlotText(u"Clone plugin in slot %1 to the following empty slot:", sourceSlot);
        m_Title = u"Clone To Slot...";
        m_ChainText = u"&Clone follow-up plugin chain if possible";
    }
    else
    {
        m_QuestionText = SlotText(u"Move plugin in slot %1 to the following empty slot:", sourceSlot);
        m_Title = u"Move To Slot...";
        m_ChainText = u"&Move follow-up plugin chain if possible";
    }
    auto *layout = new QVBoxLayout(this);
    m_Question = new QLabel(this);
    m_Slots = new QComboBox(this);
    m_Chain = new QCheckBox(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_Question);
    layout->addWidget(m_Slots);
    layout->addWidget(m_Chain);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CMoveFXSlotDialog::OnInitDialog()
{
    m_Question->setText(QString::fromStdU16String(m_QuestionText));
    m_Chain->setText(QString::fromStdU16String(m_ChainText));
    setWindowTitle(QString::fromStdU16String(m_Title));
    // Nothing to choose from: DoModal returns Rejected without running the dialog.
    if (m_EmptySlots.empty())
    {
        MessageReport::Error(u"No empty plugin slots are availabe.", this);
        return false;
    }
    m_Slots->clear();
    int selection = 0;
    bool found = false;
    for (std::size_t i = 0; i < m_EmptySlots.size(); ++i)
    {
        m_Slots->addItem(QStringLiteral("FX%1").arg(int(m_EmptySlots[i]) + 1), QVariant::fromValue<qulonglong>(i));
        // Takes the first slot at or after the default, which relies on the ascending order. With
        // slots 2, 5 and 9 and a default of 4, position 1 ("FX6") is selected; a default of 10
        // matches none and leaves position 0.
        if (!found && m_EmptySlots[i] >= m_DefaultTarget)
        {
            selection = static_cast<int>(i);
            found = true;
        }
    }
    m_Slots->setCurrentIndex(selection);
    // Until accept, m_MoveChain says whether the option is offered; accept overwrites it with the
    // user's answer.
    m_Chain->setEnabled(m_MoveChain);
    m_Chain->setChecked(m_MoveChain);
    return true;
}

int CMoveFXSlotDialog::DoModal()
{
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

// Reads the widgets before the base class ends the dialog. After Cancel this does not run, so the
// getters are meaningful only when DoModal returned Accepted.
void CMoveFXSlotDialog::accept()
{
    m_SlotIndex = static_cast<std::size_t>(m_Slots->currentData().toULongLong());
    m_MoveChain = m_Chain->isChecked();
    QDialog::accept();
}
