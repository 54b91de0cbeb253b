/*
 * Reads and writes values in INI-style files through parsed documents. Reading calls go through
 * LoadForReading, which serves a cached document while the file's identity is unchanged, and an
 * empty one when the file cannot be read. Edits are checked first; then Modify opens a
 * WriteSession, parses the locked file, applies the edit and has ReplaceFile swap in a new file by
 * rename. The cache and the path locks are shared by all threads, each map under its own mutex. A
 * thread must not open a second session on a path it has locked, as the path lock is not
 * recursive.
 */
#include "platform/PrivateProfile.h"

#include "platform/ProfileDocument.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zik
{

namespace
{

// Later calls may overwrite errno, so this has to come right after the call that failed.
std::error_code LastError()
{
    return std::error_code(errno, std::generic_category());
}

// What tells one state of a file from another without reading it.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // The change time also catches a rewrite that kept the size and put the old modification time
    // back.
    long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

    explicit FileIdentity(const struct stat &st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), mtimeSec(st.st_mtim.tv_sec),
          mtimeNsec(st.st_mtim.tv_nsec), ctimeSec(st.st_ctim.tv_sec), ctimeNsec(st.st_ctim.tv_nsec)
    {
    }
    bool operator==(const FileIdentity &) const = default;
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_Fd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return m_Fd; }
    // Gives up ownership without closing; ReplaceFile uses it to close by hand and see the result.
    void Release() { m_Fd = -1; }
    void Reset(int fd = -1)
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = fd;
    }

private:
    int m_Fd;
};

// Reads a whole regular file through its descriptor, refusing one that is (or grows) larger than we accept.
std::error_code ReadAll(int fd, std::string &out)
{
    out.clear();
    char chunk[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (n == 0)
            return {};
        // Checked before appending, so out never exceeds the limit, even when the file grows after
        // its size was looked up.
        if (out.size() + static_cast<std::size_t>(n) > MaxProfileFileSize)
            return std::make_error_code(std::errc::file_too_large);
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

std::error_code WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        // write may take only a part: of 10000 bytes 4096 may go first, and the loop goes on with
        // the other 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Parsed files, keyed by path, valid while the file keeps its identity.
struct CachedDocument
{
    FileIdentity identity;
    // Shared and const: a reader keeps its document even after the entry is dropped or replaced.
    std::shared_ptr<const ProfileDocument> document;
};

constexpr std::size_t MaxCachedDocuments = 32;

std::mutex g_CacheMutex;
std::unordered_map<std::string, CachedDocument> g_Cache;

std::mutex g_PathLocksMutex;
// Entries are never removed, so a path keeps one mutex for the life of the process. Removing one
// in use would let a second writer make another mutex for the same path.
std::unordered_map<std::string, std::shared_ptr<std::mutex>> g_PathLocks;

std::atomic<void (*)()> g_BeforeReplaceHook{nullptr};
std::atomic<unsigned> g_TempCounter{0};

std::string CacheKey(const std::filesystem::path &file)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    // Gives ./a.ini and b/../a.ini the same key. Links are not resolved, so a link and its target
    // have separate entries, each checked against the file's identity.
    return (ec ? file : absolute).lexically_normal().string();
}

void StoreInCache(const std::string &key, const FileIdentity &identity, std::shared_ptr<const ProfileDocument> document)
{
    std::lock_guard lock(g_CacheMutex);
    // Drops whichever entry comes first in the map, not the oldest; replacing a known key needs no
    // room.
    if (g_Cache.size() >= MaxCachedDocuments && !g_Cache.contains(key))
        g_Cache.erase(g_Cache.begin());
    g_Cache.insert_or_assign(key, CachedDocument{identity, std::move(document)});
}

std::shared_ptr<const ProfileDocument> FromCache(const std::string &key, const FileIdentity &identity)
{
    std::lock_guard lock(g_CacheMutex);
    const auto it = g_Cache.find(key);
    if (it != g_Cache.end() && it->second.identity == identity)
        return it->second.document;
    return nullptr;
}

void DropFromCache(const std::string &key)
{
    std::lock_guard lock(g_CacheMutex);
    g_Cache.erase(key);
}

const std::shared_ptr<const ProfileDocument> &EmptyDocument()
{
    static const auto empty = std::make_shared<const ProfileDocument>();
    return empty;
}

// The file as the reading calls see it; an empty document for anything that cannot be read.
std::shared_ptr<const ProfileDocument> LoadForReading(const std::filesystem::path &file)
{
    // Non-blocking, so that a FIFO put in the file's place cannot stall us; only regular files are read.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // fstat asks the open descriptor, so the checks, the identity and the bytes belong to one file
    // even if the path is replaced meanwhile.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > MaxProfileFileSize)
        return EmptyDocument();
    const std::string key = CacheKey(file);
    // Taken before the bytes are read: a change during the read that alters the identity makes the
    // next call read again.
    const FileIdentity identity(st);
    if (auto cached = FromCache(key, identity))
        return cached;
    std::string bytes;
    if (ReadAll(fd.Get(), bytes))
        return EmptyDocument();
    auto document = std::make_shared<const ProfileDocument>(ProfileDocument::Parse(bytes));
    StoreInCache(key, identity, document);
    return document;
}

// Where a write goes: the file a symbolic link names (followed a bounded number of times), else the path itself.
std::filesystem::path WriteTarget(const std::filesystem::path &file)
{
    std::filesystem::path target = file;
    // Renaming over a link would replace the link itself, so the file behind it is looked up
    // first. The bound ends a circle of links.
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code ec;
        if (!std::filesystem::is_symlink(target, ec))
            break;
        const auto link = std::filesystem::read_symlink(target, ec);
        if (ec)
            break;
        // A relative link counts from the link's own folder: /a/x.ini pointing to ../b/y.ini gives
        // /a/../b/y.ini.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

// Writes bytes to a new file beside `target` and renames it over `target`.
std::error_code ReplaceFile(const std::filesystem::path &target, std::string_view bytes, mode_t mode)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The temporary file sits in the same folder because rename works only within one file system.
    // In process 4321 the first one for app.ini is app.ini.4321-0.tmp, and the counter keeps later
    // names apart.
    std::filesystem::path temp = target;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) + ".tmp";
    // O_EXCL refuses to reuse an existing file, and 0600 keeps the content from other users until
    // fchmod sets the final mode.
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        return LastError();
    std::error_code error = WriteAll(fd.Get(), bytes);
    if (!error && ::fchmod(fd.Get(), mode) != 0)
        error = LastError();
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    if (!error && ::fsync(fd.Get()) != 0)
        error = LastError();
    // A failed close can be the first report of a failed write (network file systems): it counts.
    const int raw = fd.Get();
    // Released first, or the destructor would close the same number again, which may be another
    // file by then.
    fd.Release();
    if (::close(raw) != 0 && !error)
        error = LastError();
    if (!error)
    {
        if (auto hook = g_BeforeReplaceHook.load())
            hook();
        // rename is atomic: a reader that opens the target gets the whole old file or the whole
        // new one.
        if (::rename(temp.c_str(), target.c_str()) != 0)
            error = LastError();
    }
    if (error)
    {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself must reach the disk too, or a crash could bring the old file back.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return {};
}

std::shared_ptr<std::mutex> PathLock(const std::string &key)
{
    std::lock_guard lock(g_PathLocksMutex);
    auto &slot = g_PathLocks[key];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

// One locked writer of one file: holds the process's path lock and an advisory lock on the file as it is now.
class WriteSession
{
public:
    // The initialisers rely on the order in which the members are declared: target, key, lock,
    // guard. Destruction runs backwards, so closing m_Fd drops the file lock before m_Guard lets
    // the next thread in.
    explicit WriteSession(const std::filesystem::path &file)
        : m_Target(WriteTarget(file)), m_Key(CacheKey(m_Target)), m_PathLock(PathLock(m_Key)), m_Guard(*m_PathLock)
    {
    }

    ~WriteSession()
    {
        // A file we created only to lock it, and then did not write, would be left empty: take it away again.
        if (m_Created && !m_Replaced && m_Fd.Get() >= 0)
        {
            struct stat now;
            // Removed only if the path still names our file and it is still empty, since another
            // writer may have put something there. The file lock is still held here, as m_Fd
            // closes after this body.
            if (::stat(m_Target.c_str(), &now) == 0 && now.st_ino == m_Stat.st_ino && now.st_size == 0)
                ::unlink(m_Target.c_str());
        }
    }

    std::error_code Open()
    {
        // Another writer may replace the file while we wait for its lock: then lock the new one.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            m_Created = false;
            m_Fd.Reset(::open(m_Target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (m_Fd.Get() < 0 && errno == ENOENT)
            {
                // O_EXCL tells whether we made the file; if another process was quicker, EEXIST
                // starts the loop over and opens theirs.
                m_Fd.Reset(::open(m_Target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666));
                m_Created = m_Fd.Get() >= 0;
                if (m_Fd.Get() < 0 && errno == EEXIST)
                    continue;
            }
            if (m_Fd.Get() < 0)
                return LastError();
            if (::fstat(m_Fd.Get(), &m_Stat) != 0)
                return LastError();
            if (!S_ISREG(m_Stat.st_mode))
                return std::make_error_code(std::errc::operation_not_supported);
            if (auto error = Lock())
                return error;
            struct stat now;
            // The lock belongs to the inode, not to the name: if a writer renamed a new file over
            // this one while we waited, the numbers differ and the lock guards the wrong file.
            if (::stat(m_Target.c_str(), &now) == 0 && now.st_dev == m_Stat.st_dev && now.st_ino == m_Stat.st_ino)
            {
                // Asked again under the lock, as size and mode may have changed during the wait.
                if (::fstat(m_Fd.Get(), &m_Stat) != 0)
                    return LastError();
                if (static_cast<std::uintmax_t>(m_Stat.st_size) > MaxProfileFileSize)
                    return std::make_error_code(std::errc::file_too_large);
                return {};
            }
        }
        return std::make_error_code(std::errc::device_or_resource_busy);
    }

    // Reads from the descriptor's current position, so it gives the content once per Open; a
    // second call would find the end of the file.
    std::error_code Read(std::string &bytes) { return ReadAll(m_Fd.Get(), bytes); }

    std::error_code Replace(const ProfileDocument &document)
    {
        const std::string bytes = document.Serialize();
        if (bytes.size() > MaxProfileFileSize)
            return std::make_error_code(std::errc::file_too_large);
        // The lock stays on the old file; whoever waits for it then finds another inode at the
        // path and tries again in Open.
        if (auto error = ReplaceFile(m_Target, bytes, Mode()))
            return error;
        m_Replaced = true;
        struct stat now;
        if (::stat(m_Target.c_str(), &now) == 0)
            // What the file now holds, read back from its bytes: text the code page could not encode reads as
            // the file has it, not as it was asked to be written.
            StoreInCache(m_Key, FileIdentity(now),
                         std::make_shared<const ProfileDocument>(ProfileDocument::Parse(bytes)));
        else
            DropFromCache(m_Key);
        return {};
    }

    // Permission bits without the file type: 0100644 gives 0644.
    mode_t Mode() const { return m_Stat.st_mode & 07777; }

private:
    std::error_code Lock()
    {
        // Writers hold the lock only while they rewrite one file; a lock held far longer belongs to someone stuck.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Tried every 5 ms without blocking, so that the wait can end at the deadline; a blocking
        // flock has no time-out.
        while (::flock(m_Fd.Get(), LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return LastError();
            if (std::chrono::steady_clock::now() > deadline)
                return std::make_error_code(std::errc::device_or_resource_busy);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

    std::filesystem::path m_Target;
    std::string m_Key;
    std::shared_ptr<std::mutex> m_PathLock;
    std::lock_guard<std::mutex> m_Guard;
    FileDescriptor m_Fd;
    struct stat m_Stat
    {
    };
    bool m_Created = false;
    bool m_Replaced = false;
};

// Applies an edit to the file; the file is rewritten only when the edit changed something.
std::error_code Modify(const std::filesystem::path &file, const std::function<bool(ProfileDocument &)> &edit)
{
    // An edit that changes nothing in a missing file must not create one.
    std::error_code ec;
    // The trial runs on an empty document, so edit may be called twice and must not rely on
    // running once. If the existence check itself fails, the session reports the error.
    if (!std::filesystem::exists(WriteTarget(file), ec) && !ec)
    {
        ProfileDocument empty;
        if (!edit(empty))
            return {};
    }
    WriteSession session(file);
    if (auto error = session.Open())
        return error;
    // Read and edited under the lock, so what another session wrote just before is kept.
    std::string bytes;
    if (auto error = session.Read(bytes))
        return error;
    ProfileDocument document = ProfileDocument::Parse(bytes);
    if (!edit(document))
        return {};
    return session.Replace(document);
}

std::optional<std::u16string> ReadValue(const std::filesystem::path &file, std::u16string_view section,
                                        std::u16string_view key)
{
    return LoadForReading(file)->Get(section, key);
}

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

std::uint32_t GetPrivateProfileString(const std::filesystem::path &file, std::u16string_view section,
                                      std::u16string_view key, std::u16string_view defaultValue, char16_t *buffer,
                                      std::uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    const auto value = ReadValue(file, section, key);
    const std::u16string_view text = value ? std::u16string_view(*value) : defaultValue;
    // size counts the closing zero: Hello with a buffer of 4 stores Hel and returns 3.
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<std::uint32_t>(count);
}

std::int32_t GetPrivateProfileInt(const std::filesystem::path &file, std::u16string_view section,
                                  std::u16string_view key, std::int32_t defaultValue)
{
    const auto value = ReadValue(file, section, key);
    // The default covers a missing value only; an empty or non-numeric one gives 0.
    if (!value)
        return defaultValue;
    std::size_t i = 0;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == u'-' || (*value)[i] == u'+'))
        negative = (*value)[i++] == u'-';
    std::uint32_t result = 0;
    // Stops at the first other character, so 12abc gives 12. Unsigned arithmetic wraps without
    // undefined behaviour: 4294967295 comes back as -1.
    for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i)
        result = result * 10u + static_cast<std::uint32_t>((*value)[i] - u'0');
    if (negative)
        result = 0u - result;
    return static_cast<std::int32_t>(result);
}

bool GetPrivateProfileStruct(const std::filesystem::path &file, std::u16string_view section, std::u16string_view key,
                             void *buffer, std::size_t size)
{
    const auto value = ReadValue(file, section, key);
    // Two hex digits for each byte and two for the checksum: 4 bytes need exactly 10 characters.
    if (!value || !buffer || size > MaxProfileFileSize || value->size() != 2 * (size + 1))
        return false;
    std::string bytes(size + 1, '\0');
    for (std::size_t i = 0; i <= size; ++i)
    {
        const int high = HexValue((*value)[2 * i]), low = HexValue((*value)[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    unsigned char sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(bytes[i]));
    // The last byte must equal the sum of the others modulo 256: 01 FF is followed by 00.
    if (sum != static_cast<unsigned char>(bytes[size]))
        return false;
    // Written only after the checks have passed, so a failure leaves the caller's buffer as it
    // was.
    std::memcpy(buffer, bytes.data(), size);
    return true;
}

std::error_code WritePrivateProfileString(const std::filesystem::path &file, std::u16string_view section,
                                          std::u16string_view key, std::optional<std::u16string_view> value)
{
    if (!ProfileDocument::IsValidSectionName(section) || !ProfileDocument::IsValidKeyName(key) ||
        (value && !ProfileDocument::IsValidValue(*value)))
        return std::make_error_code(std::errc::invalid_argument);
    // A missing value removes the key, while an empty one is set like any other.
    return Modify(file, [&](ProfileDocument &document)
                  { return value ? document.Set(section, key, *value) : document.Remove(section, key); });
}

std::u16string ProfileStructText(const void *data, std::size_t size)
{
    std::u16string text;
    text.reserve(2 * (size + 1));
    unsigned char sum = 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i <= size; ++i)
    {
        // The extra round appends the checksum: 10 20 gives 102030, and 80 81 gives 808101, as the
        // sum 0x101 keeps only its low byte.
        const unsigned char b = i < size ? bytes[i] : sum;
        sum = static_cast<unsigned char>(sum + b);
        text.push_back(static_cast<char16_t>(HexDigits[b >> 4]));
        text.push_back(static_cast<char16_t>(HexDigits[b & 0x0F]));
    }
    return text;
}

std::error_code WritePrivateProfileStruct(const std::filesystem::path &file, std::u16string_view section,
                                          std::u16string_view key, const void *data, std::size_t size)
{
    // Null data is accepted with size 0 and stored as the checksum 00 alone.
    if (!data && size)
        return std::make_error_code(std::errc::invalid_argument);
    if (size > MaxProfileFileSize / 2)
        return std::make_error_code(std::errc::file_too_large);
    const std::u16string text = ProfileStructText(data, size);
    return WritePrivateProfileString(file, section, key, std::u16string_view(text));
}

std::error_code WritePrivateProfileBatch(const std::filesystem::path &file, const std::vector<ProfileEdit> &edits)
{
    for (const ProfileEdit &edit : edits)
    {
        // The edits are all checked before the first is applied, so one bad edit leaves the file
        // untouched.
        if (!ProfileDocument::IsValidSectionName(edit.section) || !ProfileDocument::IsValidKeyName(edit.key) ||
            (edit.value && !ProfileDocument::IsValidValue(*edit.value)))
            return std::make_error_code(std::errc::invalid_argument);
    }
    return Modify(file,
                  [&](ProfileDocument &document)
                  {
                      bool changed = false;
                      for (const ProfileEdit &edit : edits)
                      {
                          // The |= runs each edit even after an earlier one changed something,
                          // where || would skip it. They apply in list order.
                          changed |= edit.value ? document.Set(edit.section, edit.key, *edit.value)
                                                : document.Remove(edit.section, edit.key);
                      }
                      return changed;
                  });
}

std::error_code WritePrivateProfileSection(const std::filesystem::path &file, std::u16string_view section,
                                           const std::vector<std::u16string> &lines)
{
    if (!ProfileDocument::IsValidSectionName(section))
        return std::make_error_code(std::errc::invalid_argument);
    for (const auto &line : lines)
    {
        const auto eq = line.find(u'=');
        // A line needs an equals sign, and what stands before the first one is checked as the key
        // name: a=b=c has the key a.
        if (eq == std::u16string::npos || !ProfileDocument::IsValidKeyName(line.substr(0, eq)) ||
            !ProfileDocument::IsValidValue(line))
            return std::make_error_code(std::errc::invalid_argument);
    }
    return Modify(file, [&](ProfileDocument &document) { return document.ReplaceSection(section, lines); });
}

bool IsProfileFileUnicode(const std::filesystem::path &file)
{
    return LoadForReading(file)->GetEncoding() == ProfileDocument::Encoding::UTF16LE;
}

std::error_code ConvertProfileToUnicode(const std::filesystem::path &file, const std::filesystem::path &backup)
{
    // Held over both the backup and the replacement, so no other session can change the file
    // between the two.
    WriteSession session(file);
    if (auto error = session.Open())
        return error;
    std::string bytes;
    if (auto error = session.Read(bytes))
        return error;
    ProfileDocument document = ProfileDocument::Parse(bytes);
    if (document.GetEncoding() == ProfileDocument::Encoding::UTF16LE)
        return {};
    // The backup keeps the bytes exactly, also those the code page could not decode; without it we convert nothing.
    if (!bytes.empty())
    {
        // The backup gets the permissions of the original, and it replaces an earlier backup of
        // that name.
        if (auto error = ReplaceFile(WriteTarget(backup), bytes, session.Mode()))
            return error;
    }
    document.ConvertToUTF16();
    return session.Replace(document);
}

void SetProfileBeforeReplaceHookForTesting(void (*hook)())
{
    g_BeforeReplaceHook.store(hook);
}

} // namespace zik
