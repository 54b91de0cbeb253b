/*
 * Serves the program's clipboard calls from the desktop's clipboard through Qt. Writing is
 * collected in m_Pending: Empty or the first SetData starts a new set of data, and Close hands it
 * to the desktop in one piece. Reading goes straight to the desktop, so GetData does not see data
 * set since Open until Close has run.
 */
#include "zikdesk/pattern/QtClipboardBackend.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <mutex>

namespace
{
bool IsText(const zik::ClipboardFormat &format)
{
    return format == zik::ClipboardFormat::Text() || format == zik::ClipboardFormat::UnicodeText();
}
} // namespace

QtClipboardBackend::QtClipboardBackend() = default;
QtClipboardBackend::~QtClipboardBackend() = default;

void QtClipboardBackend::InstallOnce()
{
    static std::once_flag installed;
    // The first call decides: the GUI application object must exist by then, because later calls
    // skip the check.
    std::call_once(installed,
                   []
                   {
                       if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                           zik::SetClipboardBackend(std::make_shared<QtClipboardBackend>());
                   });
}

bool QtClipboardBackend::Open()
{
    // A second Open before Close fails, so two users cannot mix their data in m_Pending.
    if (m_Open || !QGuiApplication::clipboard())
        return false;
    m_Open = true;
    return true;
}

void QtClipboardBackend::Close()
{
    // The clipboard takes ownership of the released data. Without Empty or SetData since the last
    // Close, m_Pending is null and the desktop's content stays.
    if (m_Pending)
        QGuiApplication::clipboard()->setMimeData(m_Pending.release());
    m_Open = false;
}

void QtClipboardBackend::Empty()
{
    m_Pending = std::make_unique<QMimeData>();
}

std::optional<std::vector<std::byte>> QtClipboardBackend::GetData(const zik::ClipboardFormat &format)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QString name = QString::fromStdString(format.Name());
    if (!data || !data->hasFormat(name))
        return std::nullopt;
    const QByteArray bytes = data->data(name);
    std::vector<std::byte> result(reinterpret_cast<const std::byte *>(bytes.constData()),
                                  reinterpret_cast<const std::byte *>(bytes.constData()) + bytes.size());
    if (IsText(format))
    {
        // The program's text ends in a terminator, the desktop's does not.
        result.push_back(std::byte{0});
        if (format == zik::ClipboardFormat::UnicodeText())
            result.push_back(std::byte{0});
    }
    return result;
}

void QtClipboardBackend::SetData(const zik::ClipboardFormat &format, std::vector<std::byte> data)
{
    if (!m_Pending)
        m_Pending = std::make_unique<QMimeData>();
    if (IsText(format))
    {
        while (!data.empty() && data.back() == std::byte{0})
            data.pop_back();
    }
    m_Pending->setData(QString::fromStdString(format.Name()),
                       QByteArray(reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size())));
}
