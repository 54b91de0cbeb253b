/*
 * Turns a library request into a name for dlopen and keeps the loaded module for the life of the
 * handle. The name is resolved first, and an empty result means refusal, so the loader is not
 * called. The constructor records failures as text rather than throwing, so callers check the
 * handle before use. Symbol addresses must not be used after the handle is destroyed, because its
 * destructor closes the module.
 */
#include "common/LibraryHandle.h"

#include "common/Charset.h"
#include "common/PathUtils.h"

#include <dlfcn.h>

namespace zik
{

namespace
{

bool EndsWithDllIgnoreCase(const std::string &name)
{
    if (name.size() < 4)
        return false;
    const std::string ext = name.substr(name.size() - 4);
    // Setting bit 0x20 folds ASCII capitals to lower case: 'D' (0x44) becomes 'd' (0x64).
    return ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'l' && (ext[3] | 0x20) == 'l';
}

bool HasFolderPart(const std::string &name)
{
    return name.find_first_of("/\\") != std::string::npos;
}

// The program's folder with a trailing separator; empty when it cannot be determined, so nothing is loaded.
std::string ProgramFolder()
{
    const FilePath folder = ExecutableFolder();
    if (folder.empty() || !folder.IsAbsolute() || !folder.IsDirectory())
        return {};
    std::string native = folder.ToNative();
    if (native.back() != '/')
        native += '/';
    return native;
}

} // namespace

std::string NativeLibraryName(const std::string &name)
{
    if (!EndsWithDllIgnoreCase(name))
        return name;
    std::string result = name.substr(0, name.size() - 4);
    // The prefix goes on bare names only, since in "/opt/foo.dll" it would land before the path;
    // that name becomes "/opt/foo.so".
    if (!HasFolderPart(result) && result.compare(0, 3, "lib") != 0)
        result.insert(0, "lib");
    return result + ".so";
}

std::string ResolveLibraryPath(const LibrarySpec &libSpec)
{
    if (libSpec.m_SearchKind == LibrarySpec::SearchNone || libSpec.m_FileName.empty())
        return {};
    const std::string name = NativeLibraryName(EncodeUTF8(libSpec.m_FileName));
    // dlopen reads a C string, so an embedded NUL would make it load a shorter name than the one
    // checked here.
    if (name.find('\0') != std::string::npos)
        return {};
    switch (libSpec.m_SearchKind)
    {
    case LibrarySpec::SearchDefault:
    case LibrarySpec::SearchSystem:
    case LibrarySpec::SearchFullPath:
        // A soname goes to the loader's search of the system directories, which never looks in the working folder;
        // an absolute path is used as it is.
        if (name.front() == '/' || !HasFolderPart(name))
            return name;
        return {};
    case LibrarySpec::SearchApplication:
        // A name such as "../x.so" would lead out of the program's folder once joined to it.
        if (HasFolderPart(name))
            return {};
        if (const std::string folder = ProgramFolder(); !folder.empty())
            return folder + name;
        return {};
    default:
        return {};
    }
}

LibraryHandle::LibraryHandle(const LibrarySpec &libSpec)
{
    const std::string path = ResolveLibraryPath(libSpec);
    if (path.empty())
    {
        m_Error = "library name refused: only sonames, absolute paths and files of the program's folder are loaded";
        return;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookup for libraries loaded later.
    m_Module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Module)
    {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char *err = dlerror();
        m_Error = err ? err : "cannot load " + path;
    }
}

LibraryHandle::~LibraryHandle()
{
    if (m_Module)
        dlclose(m_Module);
}

void *LibraryHandle::GetProcAddress(const char *symbol) const
{
    if (!m_Module || !symbol)
        return nullptr;
    return dlsym(m_Module, symbol);
}

std::shared_ptr<LibraryHandle> DynamicLibrary(const LibrarySpec &libSpec)
{
    // Callers get a null pointer for these two cases, but a handle with an error text for every
    // other refusal.
    if (libSpec.m_SearchKind == LibrarySpec::SearchNone || libSpec.m_FileName.empty())
        return nullptr;
    return std::make_shared<LibraryHandle>(libSpec);
}

} // namespace zik
