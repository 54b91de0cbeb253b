#pragma once

// Shared libraries loaded with an explicit search policy.
//
// Callers name libraries the way the program always has ("mf.dll", "libmpg123.so.0", a full path). A name ending in
// ".dll" stands for the shared object of the same library ("mf.dll" is "libmf.so"). Only three kinds of name ever
// reach the system loader: a bare soname, which the loader looks up in the system's library directories; an absolute
// path; or a file name joined to the program's own folder. A relative name with a folder part is refused: the loader
// would resolve it against the working folder, which anyone who hands us a file can choose.

#include "common/Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zik
{

struct LibrarySpec
{
    enum SearchKind : uint32_t
    {
        SearchNone = 0,
        // The system's library directories (the loader's own search for a soname).
        SearchDefault = 1,
        // The program's own folder.
        SearchApplication = 2,
        // The system's library directories; on this system the same search as SearchDefault.
        SearchSystem = 3,
        // The name is used as given: an absolute path or a soname.
        SearchFullPath = 4,
    };

    uint32_t m_SearchKind = SearchNone;
    ustring m_FileName;

    LibrarySpec() = default;
    LibrarySpec(uint32_t searchKind, ustring fileName) : m_SearchKind(searchKind), m_FileName(std::move(fileName)) {}

    // A system library by its Windows base name: kind SearchSystem and the name with ".dll" appended.
    static LibrarySpec InSystemDir(const ustring &name) { return LibrarySpec(SearchSystem, name + u".dll"); }
};

// The shared-object name for a library name (UTF-8): a final ".dll" (any case) becomes ".so", and a bare name
// without the "lib" prefix gets it ("mf.dll" gives "libmf.so"). Other names are returned unchanged.
std::string NativeLibraryName(const std::string &name);

// What the loader is given for a library request, or empty when it is refused (kind 0, an empty name, an unknown kind,
// a relative name with a folder part, a program folder that cannot be determined).
std::string ResolveLibraryPath(const LibrarySpec &libSpec);

class LibraryHandle
{
public:
    explicit LibraryHandle(const LibrarySpec &libSpec);
    ~LibraryHandle();
    LibraryHandle(const LibraryHandle &) = delete;
    LibraryHandle &operator=(const LibraryHandle &) = delete;

    bool IsValid() const { return m_Module != nullptr; }
    // The system's module handle, null when loading failed.
    void *GetModule() const { return m_Module; }
    // The address of an exported symbol; null when the library or the symbol is missing.
    void *GetProcAddress(const char *symbol) const;
    // Why loading failed (the loader's message, or why the name was refused); empty after success.
    const std::string &GetError() const { return m_Error; }

private:
    void *m_Module = nullptr;
    std::string m_Error;
};

// Empty for kind 0 or an empty name, without asking the system; otherwise a new handle, which holds no module when
// loading failed.
std::shared_ptr<LibraryHandle> DynamicLibrary(const LibrarySpec &libSpec);

} // namespace zik
