/*
 * Shows message boxes through an installed presenter or, when there is none, through Qt's modal
 * message box. CustomMessageBox picks one of the two for each call and hands text, caption, flags
 * and owner on unchanged.
 */
#include "zikdesk/mainwnd/MessageReport.h"

#include <QMessageBox>
#include <QString>

#include <atomic>

namespace
{

class QtMessageBoxes final : public IMessageBoxPresenter
{
public:
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                          QWidget *owner) override
    {
        QMessageBox box(owner);
        box.setText(QString::fromStdU16String(text));
        box.setWindowTitle(QString::fromStdU16String(caption));
        // Bits 4 to 7 of the flags choose the icon and bits 0 to 3 the button set. An icon value
        // outside the four cases leaves the box without one, and an unlisted button set falls back
        // to a single OK.
        switch (flags & 0xF0)
        {
        case MessageBoxFlags::IconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageBoxFlags::IconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageBoxFlags::IconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageBoxFlags::IconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        switch (flags & 0x0F)
        {
        case MessageBoxFlags::OKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageBoxFlags::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MessageBoxFlags::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        // The second button is Cancel in the OK/Cancel box and No in the two boxes that ask Yes or
        // No.
        if (flags & MessageBoxFlags::DefaultButton2)
            box.setDefaultButton((flags & 0x0F) == MessageBoxFlags::OKCancel ? QMessageBox::Cancel : QMessageBox::No);
        switch (box.exec())
        {
        case QMessageBox::Cancel:
            return MessageBoxResult::Cancel;
        case QMessageBox::Yes:
            return MessageBoxResult::Yes;
        case QMessageBox::No:
            return MessageBoxResult::No;
        default:
            return MessageBoxResult::OK;
        }
    }
};

// Not owned: whoever installs a presenter keeps it alive for as long as boxes may be shown.
// Storing null brings the Qt boxes back.
std::atomic<IMessageBoxPresenter *> g_Presenter{nullptr};

} // namespace

MessageBoxResult MessageReport::CustomMessageBox(const zik::ustring &text, const zik::ustring &caption,
                                                 std::uint32_t flags, QWidget *owner)
{
    // Loaded once into a local, so that the null test and the call use the same presenter even if
    // another thread replaces it in between.
    if (IMessageBoxPresenter *presenter = g_Presenter.load())
        return presenter->Show(text, caption, flags, owner);
    QtMessageBoxes boxes;
    return boxes.Show(text, caption, flags, owner);
}

void MessageReport::SetPresenter(IMessageBoxPresenter *presenter)
{
    g_Presenter.store(presenter);
}
