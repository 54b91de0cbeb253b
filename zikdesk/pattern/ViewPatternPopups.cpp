// The pattern view's popups for one cell (Note Properties) and one channel (quick channel properties).

#include "zikdesk/pattern/ViewPattern.h"

bool CViewPattern::ShowEditPopup()
{
    return false;
}

void CViewPattern::ShowQuickChannelProperties(std::uint32_t, QPoint)
{
}
