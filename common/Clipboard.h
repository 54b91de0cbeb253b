#pragma once
// Scoped access to the system clipboard for copy and paste.
//
// The clipboard itself sits behind IClipboardBackend: the GUI installs one that talks to the
// desktop's clipboard; until then (and in tests) a process-local MemoryClipboard serves.
// Access happens on the GUI thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zik
{

// One kind of clipboard data. The two text formats are the desktop's plain text; any other name
// is a private format of the program ("VST Preset Data") that only instances of it understand.
class ClipboardFormat
{
public:
    // 8-bit text in the locale charset, ending in NUL.
    static ClipboardFormat Text() { return ClipboardFormat("text/plain"); }
    // UTF-16 text, ending in NUL.
    static ClipboardFormat UnicodeText() { return ClipboardFormat("text/plain;charset=utf-16"); }
    static ClipboardFormat Private(std::string name) { return ClipboardFormat(std::move(name)); }

    const std::string &Name() const { return m_Name; }
    friend bool operator==(const ClipboardFormat &, const ClipboardFormat &) = default;
    friend auto operator<=>(const ClipboardFormat &, const ClipboardFormat &) = default;

private:
    explicit ClipboardFormat(std::string name) : m_Name(std::move(name)) {}
    std::string m_Name;
};

// The clipboard as the program sees it: opened by one user at a time, emptied before writing,
// holding one block of bytes per format.
class IClipboardBackend
{
public:
    virtual ~IClipboardBackend() = default;
    // False when the clipboard cannot be had now (another access holds it).
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Removes the data of every format, so a new copy replaces the old one as a whole.
    virtual void Empty() = 0;
    // A copy of the data of the format, none when there is none.
    virtual std::optional<std::vector<std::byte>> GetData(const ClipboardFormat &format) = 0;
    // Hands the data over; the clipboard owns it from now on.
    virtual void SetData(const ClipboardFormat &format, std::vector<std::byte> data) = 0;
};

// A clipboard inside the process: the default before the GUI installs the desktop's one.
class MemoryClipboard final : public IClipboardBackend
{
public:
    bool Open() override;
    void Close() override;
    void Empty() override;
    std::optional<std::vector<std::byte>> GetData(const ClipboardFormat &format) override;
    void SetData(const ClipboardFormat &format, std::vector<std::byte> data) override;

private:
    bool m_Open = false;
    std::map<ClipboardFormat, std::vector<std::byte>> m_Data;
};

// Installs the clipboard that ClipboardAccess uses; null puts back the process-local default.
void SetClipboardBackend(std::shared_ptr<IClipboardBackend> backend);
std::shared_ptr<IClipboardBackend> GetClipboardBackend();

// Scoped access for one format. With a size of 0 it reads: the span covers the data of the
// format, empty when there is none. With a size above 0 it writes: the span is a block of that
// size that the caller fills and that goes to the clipboard under the format when the access
// ends (replacing everything the clipboard held). Never throws; a failure (clipboard busy, no
// memory) leaves the span empty, which the caller checks.
class ClipboardAccess
{
public:
    ClipboardAccess(ClipboardFormat format, std::size_t size);
    ~ClipboardAccess();
    ClipboardAccess(const ClipboardAccess &) = delete;
    ClipboardAccess &operator=(const ClipboardAccess &) = delete;

    bool IsOpen() const { return m_Opened; }
    std::span<std::byte> Data() { return m_Span; }
    std::byte *begin() { return m_Span.data(); }
    std::byte *end() { return m_Span.data() + m_Span.size(); }
    std::size_t size() const { return m_Span.size(); }
    bool empty() const { return m_Span.empty(); }

private:
    std::shared_ptr<IClipboardBackend> m_Backend;
    ClipboardFormat m_Format;
    std::vector<std::byte> m_Block;
    std::span<std::byte> m_Span;
    bool m_Opened = false;
    bool m_Writing = false;
};

} // namespace zik
