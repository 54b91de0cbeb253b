#pragma once

// The wait cursor for the length of a long document operation; nothing without a running application (tests).

#include <QApplication>
#include <QCursor>

class WaitCursor
{
public:
    WaitCursor()
    {
        if (qApp)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (qApp)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
