#pragma once

// The byte sources under every FileCursor: an immutable, shared container that
// answers "how long are you" and "copy n bytes from position p". Back ends with
// caches keep them in mutable members, so every operation is const; a container
// and all cursors over it belong to one thread at a time.

#include <cstddef>
#include <memory>

namespace zik
{

class IFileDataContainer
{
public:
    virtual ~IFileDataContainer() = default;

    virtual bool IsValid() const = 0;
    // GetLength is answered without reading the whole source.
    virtual bool HasKnownLength() const = 0;
    // GetDirectData is the preferred access: the data is (or will on request be)
    // held wholly in memory.
    virtual bool HasDirectData() const = 0;
    // All the data; the pointer stays valid for the container's life.
    virtual const std::byte *GetDirectData() const = 0;
    virtual std::size_t GetLength() const = 0;

    virtual std::size_t ReadSpan(std::size_t pos, std::byte *dstBegin, std::byte *dstEnd) const
    {
        return ReadAt(dstBegin, pos, static_cast<std::size_t>(dstEnd - dstBegin));
    }
    // Copies up to n bytes starting at pos; returns the number copied.
    virtual std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const = 0;
    // At the end only n = 0 is readable; before it, n bytes must follow pos.
    virtual bool CanReadAt(std::size_t pos, std::size_t n) const { return CanReadWithin(GetLength(), pos, n); }
    virtual std::size_t ClampReadLength(std::size_t pos, std::size_t n) const
    {
        return ClampWithin(GetLength(), pos, n);
    }

protected:
    static bool CanReadWithin(std::size_t length, std::size_t pos, std::size_t n)
    {
        return pos <= length && length - pos >= n;
    }
    static std::size_t ClampWithin(std::size_t length, std::size_t pos, std::size_t n)
    {
        if (pos >= length)
            return 0;
        return (length - pos < n) ? length - pos : n;
    }
};

using FileDataContainerPtr = std::shared_ptr<const IFileDataContainer>;

// A block of memory that somebody else keeps alive for the container's life.
class FileDataContainerMemory final : public IFileDataContainer
{
public:
    FileDataContainerMemory(const std::byte *data, std::size_t length) : m_Data(data), m_Length(data ? length : 0) {}

    bool IsValid() const override { return m_Data != nullptr; }
    bool HasKnownLength() const override { return true; }
    bool HasDirectData() const override { return true; }
    const std::byte *GetDirectData() const override { return m_Data; }
    std::size_t GetLength() const override { return m_Length; }
    std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const override;
    bool CanReadAt(std::size_t pos, std::size_t n) const override { return CanReadWithin(m_Length, pos, n); }
    std::size_t ClampReadLength(std::size_t pos, std::size_t n) const override { return ClampWithin(m_Length, pos, n); }

private:
    const std::byte *m_Data;
    std::size_t m_Length;
};

// What an empty cursor reads from: no data, not valid.
class FileDataContainerDummy final : public IFileDataContainer
{
public:
    bool IsValid() const override { return false; }
    bool HasKnownLength() const override { return true; }
    bool HasDirectData() const override { return true; }
    const std::byte *GetDirectData() const override { return nullptr; }
    std::size_t GetLength() const override { return 0; }
    std::size_t ReadAt(std::byte *, std::size_t, std::size_t) const override { return 0; }

    // Stateless, so all empty cursors can share one.
    static const FileDataContainerPtr &Shared();
};

// A range of another container, read from position 0; keeps its parent alive.
// Chunks, archive members and embedded files are windows.
class FileDataContainerWindow final : public IFileDataContainer
{
public:
    // The caller clamps the range to the parent's data.
    FileDataContainerWindow(FileDataContainerPtr parent, std::size_t offset, std::size_t length)
        : m_Parent(std::move(parent)), m_Offset(offset), m_Length(length)
    {
    }

    bool IsValid() const override { return m_Parent->IsValid(); }
    bool HasKnownLength() const override { return m_Parent->HasKnownLength(); }
    bool HasDirectData() const override { return m_Parent->HasDirectData(); }
    const std::byte *GetDirectData() const override;
    std::size_t GetLength() const override { return m_Length; }
    std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const override;
    bool CanReadAt(std::size_t pos, std::size_t n) const override { return CanReadWithin(m_Length, pos, n); }
    std::size_t ClampReadLength(std::size_t pos, std::size_t n) const override { return ClampWithin(m_Length, pos, n); }

private:
    FileDataContainerPtr m_Parent;
    std::size_t m_Offset;
    std::size_t m_Length;
};

} // namespace zik
