/*
 * Checks how a library description becomes the string handed to the system loader, and what a
 * handle reports after loading worked or failed. ResolveLibraryPath is tested first without
 * loading, an empty result meaning refusal. The loading tests then use the math library, by bare
 * name and by the absolute path that LibmPath finds. The last groups try names that depend on the
 * working folder and libraries that do not exist. InFolder changes the folder of the whole
 * process, so no other thread may rely on it meanwhile.
 */
#include "common/LibraryHandle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <unistd.h>

using namespace zik;

namespace
{

using CosFunction = double (*)(double);

// Copies unit by unit, which is right for ASCII text only.
ustring Wide(const std::string &ascii)
{
    return ustring(ascii.begin(), ascii.end());
}

// The absolute path of the math library this process already uses.
std::string LibmPath()
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, and that handle counts as
    // a reference too. Whichever call succeeds, the one dlclose below balances it.
    void *lib = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        lib = dlopen("libm.so.6", RTLD_NOW);
    Dl_info info{};
    void *cos = lib ? dlsym(lib, "cos") : nullptr;
    // dladdr names the file that contains the address of cos. The name belongs to the loader, so
    // it is copied into the string before dlclose. A failure at any step gives an empty path.
    std::string path = (cos && dladdr(cos, &info) && info.dli_fname) ? info.dli_fname : "";
    if (lib)
        dlclose(lib);
    return path;
}

// Runs a body with the working folder changed, and changes it back.
class InFolder
{
public:
    explicit InFolder(const std::string &folder)
    {
        char buf[4096];
        // The old folder has to be read before chdir, and it falls back to the root if it can't be
        // read.
        m_Old = getcwd(buf, sizeof(buf)) ? buf : "/";
        m_Ok = chdir(folder.c_str()) == 0;
    }
    // Nested objects are destroyed in reverse order, so each returns to the folder it found.
    ~InFolder() { (void)chdir(m_Old.c_str()); }
    bool Ok() const { return m_Ok; }

private:
    std::string m_Old;
    // A constructor has no result, so callers must ask Ok() before relying on the new folder.
    bool m_Ok = false;
};

} // namespace

TEST(LibraryHandle, NativeNamesOfWindowsLibraryNames)
{
    // The ending .dll is matched in any case and only at the very end, then becomes .so. The
    // prefix "lib" is added to bare names that lack it: mf.dll gains one, libmpg123-0.dll keeps
    // its own, and a name with a folder gets none.
    const std::pair<const char *, const char *> cases[] = {
        {"mf.dll", "libmf.so"},
        {"MFPlat.DLL", "libMFPlat.so"},
        {"libmpg123-0.dll", "libmpg123-0.so"},
        {"/opt/vst/Synth.dll", "/opt/vst/Synth.so"},
        {"libm.so.6", "libm.so.6"},
        {"dll", "dll"},
        {"plugin.dll.bak", "plugin.dll.bak"},
    };
    for (const auto &[name, native] : cases)
        EXPECT_EQ(NativeLibraryName(name), native) << name;
    const LibrarySpec libSpec = LibrarySpec::InSystemDir(u"propsys");
    EXPECT_EQ(libSpec.m_SearchKind, LibrarySpec::SearchSystem);
    EXPECT_EQ(libSpec.m_FileName, u"propsys.dll");
    EXPECT_EQ(ResolveLibraryPath(libSpec), "libpropsys.so");
}

TEST(LibraryHandle, OnlySonamesAbsolutePathsAndProgramFolderFilesReachTheLoader)
{
    // A bare name or a path from the root passes, while other names with a slash or backslash are
    // refused. SearchNone and the kind 7 refuse even a good name.
    const struct
    {
        uint32_t kind;
        const char16_t *name;
        const char *resolved; // empty: refused
    } cases[] = {
        {LibrarySpec::SearchNone, u"libm.so.6", ""},
        {LibrarySpec::SearchDefault, u"", ""},
        {LibrarySpec::SearchDefault, u"libm.so.6", "libm.so.6"},
        {LibrarySpec::SearchSystem, u"libm.so.6", "libm.so.6"},
        {LibrarySpec::SearchFullPath, u"libm.so.6", "libm.so.6"},
        {LibrarySpec::SearchFullPath, u"/usr/lib/libx.so", "/usr/lib/libx.so"},
        {LibrarySpec::SearchDefault, u"/usr/lib/libx.so", "/usr/lib/libx.so"},
        {LibrarySpec::SearchFullPath, u"./libm.so.6", ""},
        {LibrarySpec::SearchFullPath, u"../lib/libm.so.6", ""},
        {LibrarySpec::SearchDefault, u"x86_64-linux-gnu/libm.so.6", ""},
        {LibrarySpec::SearchSystem, u"sub\\mf.dll", ""},
        {LibrarySpec::SearchFullPath, u"C:\\Windows\\System32\\ntdll.dll", ""},
        {LibrarySpec::SearchApplication, u"sub/libx.so", ""},
        {LibrarySpec::SearchApplication, u"..\\libx.so", ""},
        {7, u"libm.so.6", ""},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(ResolveLibraryPath(LibrarySpec(c.kind, c.name)), c.resolved)
            << c.kind << " " << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    // The explicit length keeps the zero unit and the "x" behind it. A C string would end at the
    // zero and load libm.so.6 under a name that was never checked whole.
    EXPECT_EQ(ResolveLibraryPath(LibrarySpec(LibrarySpec::SearchDefault, ustring(u"libm.so.6\0x", 11))), "");

    // A file of the program's folder is looked for there and nowhere else.
    const std::string inProgramFolder = ResolveLibraryPath(LibrarySpec(LibrarySpec::SearchApplication, u"mf.dll"));
    // Guards the substr below: 9 is the length of "/libmf.so", and subtracting it from a shorter
    // size would wrap around.
    ASSERT_GT(inProgramFolder.size(), 10u);
    EXPECT_EQ(inProgramFolder.front(), '/');
    EXPECT_EQ(inProgramFolder.substr(inProgramFolder.size() - 9), "/libmf.so");
}

TEST(LibraryHandle, LoadsBySonameAndResolvesSymbols)
{
    const auto lib = DynamicLibrary(LibrarySpec(LibrarySpec::SearchDefault, u"libm.so.6"));
    // The result can be empty, so it is tested before the handle inside is used.
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->IsValid()) << lib->GetError();
    EXPECT_TRUE(lib->GetError().empty());
    // The address comes without a type, and nothing checks that the cast matches the real
    // signature.
    const auto cosine = reinterpret_cast<CosFunction>(lib->GetProcAddress("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(lib->GetProcAddress("zik_no_such_symbol"), nullptr);
    EXPECT_EQ(lib->GetProcAddress(nullptr), nullptr);

    const auto zlib = DynamicLibrary(LibrarySpec(LibrarySpec::SearchSystem, u"libz.so.1"));
    // The message tests the pointer again because it is also built when there is no handle to ask.
    ASSERT_TRUE(zlib && zlib->IsValid()) << (zlib ? zlib->GetError() : "");
    EXPECT_NE(zlib->GetProcAddress("zlibVersion"), nullptr);
}

TEST(LibraryHandle, LoadsByAbsolutePath)
{
    const std::string path = LibmPath();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path.front(), '/');
    const LibraryHandle lib(LibrarySpec(LibrarySpec::SearchFullPath, Wide(path)));
    ASSERT_TRUE(lib.IsValid()) << lib.GetError();
    EXPECT_NE(lib.GetProcAddress("cos"), nullptr);
}

TEST(LibraryHandle, RefusesNamesRelativeToTheWorkingFolder)
{
    const std::string path = LibmPath();
    const std::size_t slash = path.rfind('/');
    ASSERT_NE(slash, std::string::npos);
    const std::string folder = path.substr(0, slash);
    const std::string file = path.substr(slash + 1);

    InFolder inLibFolder(folder);
    ASSERT_TRUE(inLibFolder.Ok());
    // The system loader itself would take this name from the working folder.
    void *direct = dlopen(("./" + file).c_str(), RTLD_NOW);
    ASSERT_NE(direct, nullptr);
    dlclose(direct);

    for (uint32_t kind : {LibrarySpec::SearchDefault, LibrarySpec::SearchApplication, LibrarySpec::SearchSystem,
                          LibrarySpec::SearchFullPath})
    {
        const LibraryHandle lib(LibrarySpec(kind, Wide("./" + file)));
        EXPECT_FALSE(lib.IsValid()) << kind;
        EXPECT_FALSE(lib.GetError().empty()) << kind;
        // A lookup on an empty handle must return null instead of reaching the loader.
        EXPECT_EQ(lib.GetProcAddress("cos"), nullptr);
    }
    // The last folder name makes a relative path without a leading dot: for /usr/lib it is "lib/"
    // plus the file, tried from /usr.
    const std::string parent = folder.substr(folder.rfind('/') + 1);
    InFolder above(folder + "/..");
    ASSERT_TRUE(above.Ok());
    EXPECT_FALSE(LibraryHandle(LibrarySpec(LibrarySpec::SearchFullPath, Wide(parent + "/" + file))).IsValid());
}

TEST(LibraryHandle, MissingLibrariesLeaveAnEmptyHandle)
{
    // There are two kinds of failure. A description with no search kind or no name gives no handle
    // at all, while a library that can't be loaded gives a handle with a null module and an error
    // text.
    EXPECT_FALSE(DynamicLibrary(LibrarySpec(LibrarySpec::SearchNone, u"libm.so.6")));
    EXPECT_FALSE(DynamicLibrary(LibrarySpec(LibrarySpec::SearchDefault, u"")));

    for (const LibrarySpec &libSpec :
         {LibrarySpec(LibrarySpec::SearchDefault, u"libzik-no-such-library.so.3"),
          LibrarySpec(LibrarySpec::SearchApplication, u"libzik-no-such-library.so"),
          LibrarySpec(LibrarySpec::SearchFullPath, u"/nonexistent/libzik.so"), LibrarySpec::InSystemDir(u"mfplat")})
    {
        const auto lib = DynamicLibrary(libSpec);
        ASSERT_TRUE(lib);
        EXPECT_FALSE(lib->IsValid());
        EXPECT_EQ(lib->GetModule(), nullptr);
        EXPECT_FALSE(lib->GetError().empty());
    }
}
