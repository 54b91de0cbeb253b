#include "common/Clipboard.h"

#include <mutex>
#include <new>

namespace zik
{

bool MemoryClipboard::Open()
{
    if (m_Open)
        return false;
    m_Open = true;
    return true;
}

void MemoryClipboard::Close()
{
    m_Open = false;
}

void MemoryClipboard::Empty()
{
    m_Data.clear();
}

std::optional<std::vector<std::byte>> MemoryClipboard::GetData(const ClipboardFormat &format)
{
    const auto it = m_Data.find(format);
    if (it == m_Data.end())
        return std::nullopt;
    return it->second;
}

void MemoryClipboard::SetData(const ClipboardFormat &format, std::vector<std::byte> data)
{
    m_Data[format] = std::move(data);
}

namespace
{

// Access is from the GUI thread, but installing a backend may happen during start-up on
// another one; the lock keeps the swap itself clean.
std::mutex g_BackendMutex;

std::shared_ptr<IClipboardBackend> &InstalledBackend()
{
    static std::shared_ptr<IClipboardBackend> backend = std::make_shared<MemoryClipboard>();
    return backend;
}

} // namespace

void SetClipboardBackend(std::shared_ptr<IClipboardBackend> backend)
{
    std::lock_guard lock(g_BackendMutex);
    InstalledBackend() = backend ? std::move(backend) : std::make_shared<MemoryClipboard>();
}

std::shared_ptr<IClipboardBackend> GetClipboardBackend()
{
    std::lock_guard lock(g_BackendMutex);
    return InstalledBackend();
}

ClipboardAccess::ClipboardAccess(ClipboardFormat format, std::size_t size)
    : m_Backend(GetClipboardBackend()), m_Format(std::move(format))
{
    try
    {
        m_Opened = m_Backend->Open();
        if (!m_Opened)
            return;
        if (size == 0)
        {
            if (auto data = m_Backend->GetData(m_Format))
                m_Block = std::move(*data);
        }
        else
        {
            m_Block.resize(size);
            m_Backend->Empty();
            m_Writing = true;
        }
        m_Span = m_Block;
    }
    catch (const std::exception &)
    {
        // Out of memory or a failing desktop clipboard: the caller sees an empty span.
        m_Block.clear();
        m_Span = {};
        m_Writing = false;
    }
}

ClipboardAccess::~ClipboardAccess()
{
    try
    {
        if (m_Writing)
            m_Backend->SetData(m_Format, std::move(m_Block));
    }
    catch (const std::exception &)
    {
        // The copy is lost, as when the system refuses the data; the clipboard must still close.
    }
    if (m_Opened)
        m_Backend->Close();
}

} // namespace zik
