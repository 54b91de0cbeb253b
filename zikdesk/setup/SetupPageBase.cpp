/*
 * Shared behaviour of the option pages: remembering the current page, tracking changes, scaling
 * lengths and refusing values.
 */
#include "zikdesk/setup/SetupPageBase.h"

#include "zikdesk/MessageReport.h"

#include <QPushButton>

CSetupPageBase::CSetupPageBase(int pageIndex, QWidget *parent) : QWidget(parent), m_PageIndex(pageIndex) {}

void CSetupPageBase::OnSetActive()
{
    SetupPage::SetLastActive(m_PageIndex);
}

void CSetupPageBase::SetModified(bool modified)
{
    if (!IsFilling())
        m_Modified = modified;
}

int CSetupPageBase::Scaled(int pixels) const
{
    // Multiplies before dividing to keep the fraction: 60 at 144 dpi gives 8640 / 96 = 90, whereas
    // 144 / 96 first would round down to 1.
    return pixels * logicalDpiX() / 96;
}

bool CSetupPageBase::Refuse(const zik::ustring &message, QWidget *focus)
{
    MessageReport::Error(message, this);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    return false;
}

void CSetupPageBase::EnableSheetOK(bool enable)
{
    if (CSetupSheet *sheet = CSetupSheet::Of(this); sheet && sheet->OkButton())
        sheet->OkButton()->setEnabled(enable);
}
