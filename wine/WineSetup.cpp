/*
 * Builds the native support library and the Wine wrapper library on the host when the program runs
 * under Wine, and reuses an earlier build when it still fits. Setup first checks the Wine version
 * and the host, then derives the build folders from the Wine build and a checksum of the program
 * version, support archive and audio settings. If that folder holds no success marker, the archive
 * is unpacked into memory, a shell script is generated from the settings, and the caller's run
 * hook executes it. The two libraries come back in the result's file tree and are stored, and the
 * marker is written last, so its presence stands for a finished build.
 */
#include "wine/WineSetup.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/LibraryHandle.h"
#include "common/OSInfo.h"
#include "common/Random.h"
#include "common/Version.h"
#include "wine/ComponentWineWrapper.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zik::Wine
{

namespace
{

namespace fs = std::filesystem;

// What the archive may claim: deflate packs at most about 1:1032, and the whole support tree is small.
constexpr std::uint64_t MaxDeflateRatio = 1032;
// 256 MiB, applied to the claimed size of a single entry as well as to the running total, before
// memory is set aside for the entry.
constexpr std::uint64_t MaxArchiveBytes = 256u << 20;

std::string Utf8(const ustring &text)
{
    return EncodeUTF8(text);
}

// Either separator at the end of the left part is kept as it is, so "C:\cfg\" and "Wine" give
// "C:\cfg\Wine", while "C:\cfg" gives "C:\cfg/Wine". An empty left part yields a path that starts
// with "/".
ustring Join(const ustring &left, const ustring &right)
{
    if (!left.empty() && (left.back() == u'/' || left.back() == u'\\'))
        return left + right;
    return left + u"/" + right;
}

// At least one character stays, so a lone "/" is still the root and does not become an empty path.
ustring StripTrailingSeparators(ustring path)
{
    while (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\'))
        path.pop_back();
    return path;
}

// The search goes on behind the inserted text, so a replacement is never scanned again: "\r\r\n"
// with "\r\n" to "\n" gives "\r\n". The search text must not be empty, as an empty one matches at
// every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// Always 16 digits with leading zeros, so 255 becomes "00000000000000ff"; the 17th character of
// the buffer holds the terminator.
std::string Hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A host folder reaches the script as one quoted word and make through the environment only; a "$", a control
// character, a quote or a backslash could still change what the compiler's command line or the generated C text
// means, so such folders are refused.
const std::string &SafeHostFolder(const std::string &path)
{
    // Read as unsigned, the bytes of non-ASCII UTF-8 characters lie above 0x7F and pass; as signed
    // values they would count as below 0x20. Spaces and single quotes pass too, since
    // EscapePosixShell deals with them.
    for (const unsigned char c : path)
    {
        if (c < 0x20 || c == 0x7F || c == '$' || c == '"' || c == '\\' || c == '`')
            throw Exception("Host folder cannot be used for building: " + path);
    }
    // This is the caller's own string, not a copy: when a temporary was passed, the result has to
    // be copied within the same statement, as BuildScript does.
    return path;
}

// The result goes next to its place first, so a failed write never leaves a half library where the old one was.
// The temporary name is unique: two starts of the program that store the same library at once each write their
// own file, and the last rename wins with a whole one.
void StoreFile(const ustring &path, const std::vector<char> &bytes, const char *failure)
{
    const fs::path target = FilePath(path).ToStdPath();
    // The temporary file sits in the target's own folder because a rename replaces a file in one
    // step only within one file system. mkstemp fills in the six X characters in place.
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw Exception(failure);
    // mkstemp creates the file for its owner alone; the stored library is to be readable by others
    // as well.
    bool written = ::fchmod(fd, 0644) == 0;
    // write may take fewer bytes than asked, so the loop continues from what was taken. An
    // interrupted call is repeated, and a return of zero counts as failure, which keeps the loop
    // from spinning. Empty input skips the loop and stores an empty file.
    for (std::size_t done = 0; written && done < bytes.size();)
    {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written)
            done += static_cast<std::size_t>(put);
    }
    // close stands on the left of the "&&" so that it runs after a failed write too; its own
    // failure also prevents the rename.
    written = ::close(fd) == 0 && written;
    std::error_code ec;
    if (written)
        fs::rename(temporary, target, ec);
    if (!written || ec)
    {
        fs::remove(temporary, ec);
        throw Exception(failure);
    }
}

// An empty file counts as missing. The returned reference points into the tree, which therefore
// has to outlive it.
const std::vector<char> &RequiredOutput(const FileTree &tree, const std::string &name)
{
    const auto it = tree.find(name);
    if (it == tree.end() || it->second.empty())
        throw Exception("The Wine integration build script left no " + name + ".");
    return it->second;
}

// Falls back to the type name when the exception carries no text, so the user's message does not
// end in a blank. The reference is polymorphic, so typeid gives the thrown type and not
// std::exception.
std::string DescribeException(const std::exception &e)
{
    const std::string text = e.what();
    return text.empty() ? typeid(e).name() : text;
}

// The emulated Wine has no Wine compiler: these stand-ins hand the Winelib build to the host's C++ compiler,
// leaving out what only winegcc understands (the export list and its Windows switches).
std::vector<char> CompilerShim()
{
    // The loop walks the original arguments while the list itself rotates: each round drops the
    // first one and appends it again if it is kept. "a.def -O2 x.o" thus ends as "-O2 x.o", in the
    // old order and with spaces inside arguments intact. Through exec the caller sees the
    // compiler's own exit code.
    const std::string text = "#!/bin/sh\n"
                             "for arg in \"$@\" ; do\n"
                             " shift\n"
                             " case \"$arg\" in\n"
                             "  *.def|-mno-cygwin|-mwindows|-mconsole) ;;\n"
                             "  *) set -- \"$@\" \"$arg\" ;;\n"
                             " esac\n"
                             "done\n"
                             "exec c++ -fPIC \"$@\"\n";
    return {text.begin(), text.end()};
}

} // namespace

// Works byte by byte, so a non-ASCII character turns into several underscores. A "/" is replaced
// as well, which keeps the result a single path component: "a/b" becomes "a_b". Different inputs
// can give the same name.
std::string WineIntegrationPaths::SanitizeFolderName(std::string name)
{
    for (char &c : name)
    {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
                          c == '+' || c == '-' || c == '.' || c == '~';
        if (!keep)
            c = '_';
    }
    return name;
}

// The readable version goes in front and a CRC-64 behind it. The checksum covers the longer
// version text, the source state, the bytes of the support archive and two audio settings, so a
// change in one of these leads to another folder and with it to a new build. Feeding the parts in
// another order would change the name and orphan existing builds.
std::string WineIntegrationPaths::BuildFolderName(const SetupSettings &settings, const ustring &programFolder)
{
    using namespace BuildText;
    const std::string build = ReplaceAll(Utf8(Describe(ShowVersion | ShowRevision | ShowBitness)), " ", "_");
    Crc64 crc;
    const BuildSource &source = BuildSource::Current();
    const std::string buildText = Utf8(Describe(ShowVersion | ShowRevision | ShowBitness | ShowTestMarker |
                                                ShowUnicode)) +
                                  " " + Utf8(source.UrlWithRevision()) + " " + Utf8(source.StateText());
    crc.Process(buildText.data(), buildText.size());
    // The archive name is appended directly, without Join, so the program folder has to bring its
    // own trailing separator.
    const std::vector<std::byte> archive =
        BinaryIO::ReadFileBytes(FilePath(programFolder + ToWide(Charset::UTF8, SupportArchiveName)));
    crc.Process(archive.data(), archive.size());
    // With the values 1 and 0 this reads "-c-1-0".
    const std::string buildSettings =
        "-c-" + std::to_string(settings.enablePulseAudio) + "-" + std::to_string(settings.enablePortAudio);
    crc.Process(buildSettings.data(), buildSettings.size());
    return build + "-" + Hex16(crc.Result());
}

// Constructing the object touches the disk: the configuration, Wine, Wine build and program build
// folders exist afterwards, or an exception has been thrown.
WineIntegrationPaths::WineIntegrationPaths(const Context &context, const SetupSettings &settings,
                                           const SetupHost &host)
{
    const std::string buildId = SanitizeFolderName(context.BuildIdText());
    const std::string name = BuildFolderName(settings, host.programFolder);
    m_Root = StripTrailingSeparators(host.configFolder);
    m_WineFolder = Join(m_Root, u"Wine");
    m_WineBuildFolder = Join(m_WineFolder, ToWide(Charset::UTF8, buildId));
    m_BuildFolder = Join(m_WineBuildFolder, ToWide(Charset::UTF8, name));
    // Parents come before children, because CreateFolder makes a single level; the parent of the
    // configuration folder has to exist already.
    for (const ustring *folder : {&m_Root, &m_WineFolder, &m_WineBuildFolder, &m_BuildFolder})
        CreateFolder(*folder);
    m_HostRoot = context.ResolvePosixPath(m_Root);
    m_HostWineFolder = context.ResolvePosixPath(m_WineFolder);
    m_HostWineBuildFolder = context.ResolvePosixPath(m_WineBuildFolder);
    m_HostBuildFolder = context.ResolvePosixPath(m_BuildFolder);
    // Only the text is composed here. This folder is made later by the build script, and again by
    // the setup before it stores the library.
    m_NativeFolder = context.XdgDataHome() + "/Quaviro/Wine/" + buildId + "/" + name;
}

// An empty build ID is refused first, since the build folder name rests on it. Allowing unknown
// hosts lifts only the Linux or FreeBSD condition; the version must be valid in either case.
bool IsSupportedWineVersion(const VersionContext &version, const SetupSettings &settings)
{
    if (version.RawBuildID().empty())
        return false;
    if (!settings.allowUnknownHost)
    {
        const bool onLinux = version.HostClass() == OsClass::Linux;
        const bool freeBSD = version.HostClass() == OsClass::BSD && version.RawHostSysName() == "FreeBSD";
        if (!onLinux && !freeBSD)
            return false;
    }
    return version.GetVersion().m_Valid;
}

// Asks for the conversions the setup relies on before anything is created: program and
// configuration folder to host paths, and the host root to a Windows path, which storing the
// native library needs later. An empty answer to one of them means the setup is not supported.
bool IsSupportedContext(const Context &context, const SetupSettings &settings, const SetupHost &host)
{
    if (host.programFolder.empty() || context.PathToPosix(host.programFolder).empty())
        return false;
    if (context.PathToPosix(host.configFolder).empty())
        return false;
    if (context.PathToWindows("/").empty())
        return false;
    if (context.HomeDir().empty())
        return false;
    // The wrapper is built for the program's own architecture: the host must be of it, or run it when the program
    // is declared foreign to the host.
    const Windows::Architecture hostArch = Windows::ArchFromMachineName(context.MachineName());
    const Windows::Architecture programArch = Windows::ArchOfProcess();
    if (hostArch == programArch)
        return true;
    // An unknown host architecture is refused even when the program is declared foreign.
    return settings.foreignQuaviro && hostArch != Windows::Architecture::unknown &&
           Windows::HostRunsArch(hostArch, programArch);
}

// An existing folder is accepted with the permissions it has; a new one is open to its owner
// alone. If a regular file holds the name, mkdir fails and the exception follows.
void CreateFolder(const ustring &path)
{
    const std::string native = FilePath(path).ToNative();
    struct stat st{};
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    if (::mkdir(native.c_str(), 0700) != 0)
        throw Exception("Failed to create directory: " + Utf8(path));
}

// Returns the archive's files keyed by relative path with "/", the form the runner expects for
// input. An archive without entries gives an empty tree; damage in one entry discards the whole
// result by exception.
FileTree ExtractSupportArchive(const ustring &path)
{
    const std::string native = FilePath(path).ToNative();
    unzFile zip = unzOpen64(native.c_str());
    if (!zip)
        throw Exception("Archive is not a zip file");
    // Closes the archive on every way out, including the exceptions below.
    struct Closer
    {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};
    std::error_code ec;
    const std::uint64_t archiveBytes = fs::file_size(FilePath(path).ToStdPath(), ec);
    FileTree tree;
    std::uint64_t total = 0;
    int rc = unzGoToFirstFile(zip);
    if (rc == UNZ_END_OF_LIST_OF_FILE)
        return tree;
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip))
    {
        // One byte less than the buffer is offered for the name, so the zero-filled array stays
        // terminated even for a name that is cut off.
        char name[1024] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw Exception("Archive is corrupted.");
        const std::uint64_t size = info.uncompressed_size;
        total += size;
        // The claims are tested before memory is allocated for them. The single size is checked
        // beside the total because a huge value could wrap the sum around. Dividing avoids
        // overflow, and the "+ 1" leaves room for rounding: 10485760 bytes from 1000 compressed
        // ones give 10160 > 1001 and are refused. A stored entry cannot be larger than the
        // archive.
        if (size > MaxArchiveBytes || total > MaxArchiveBytes ||
            (info.compression_method != 0 && size / MaxDeflateRatio > info.compressed_size + 1) ||
            (info.compression_method == 0 && size > archiveBytes))
            throw Exception("Archive is corrupted.");
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            throw Exception("Archive is corrupted.");
        std::string bytes(size, '\0');
        std::uint64_t done = 0;
        int got = 0;
        // Reads at most 1 MiB per call. Zero (early end) and a negative value (error) both leave
        // the loop and are told apart from success by the check after closing.
        while (done < size &&
               (got = unzReadCurrentFile(zip, bytes.data() + done,
                                         static_cast<unsigned>(std::min<std::uint64_t>(size - done, 1u << 20)))) > 0)
            done += static_cast<std::uint64_t>(got);
        // A short entry or a wrong checksum shows here: closing checks the CRC of what was read whole.
        const int closed = unzCloseCurrentFile(zip);
        if (done != size || got < 0 || closed != UNZ_OK)
            throw Exception("Archive is corrupted.");
        std::string key = ReplaceAll(Utf8(ToWideFromCodePage(437, name)), "\\", "/");
        // Folders come from the files' own keys.
        if (!key.empty() && key.back() == '/' && size == 0)
            continue;
        // This applies to every entry, so the archive has to hold text only. A carriage return
        // left in would become part of the last word on a shell or make line. If a name occurs
        // twice, the later entry replaces the earlier one.
        bytes = ReplaceAll(std::move(bytes), "\r\n", "\n");
        tree[key] = std::vector<char>(bytes.begin(), bytes.end());
    }
    // The loop also ends on a read error; only the end-of-list code means that all entries were
    // seen.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        throw Exception("Archive is corrupted.");
    return tree;
}

// From 1 upwards the script runs in a terminal, where its dialogs can be seen but output is not
// captured. At 0 it runs silently with the program's progress window, and below 0 without that
// window.
ExecFlags BuildRunFlags(std::int32_t v)
{
    if (v >= 1)
        return ExecFlagProgressWindow | ExecFlagInteractive;
    if (v == 0)
        return ExecFlagProgressWindow | ExecFlagSilent;
    return ExecFlagSilent;
}

// Composes the whole script as text and runs nothing. Paths and captions are quoted for the shell
// as they are inserted. The script exits with 1 at the first failed stage and leaves its libraries
// in the working folder, where the setup looks for them by name.
std::string BuildScript(const Context &context, const SetupSettings &settings, const WineIntegrationPaths &paths)
{
    const std::int32_t v = settings.compileVerbosity;
    // Verbosity may be negative for a silent run, but make receives a value from 0 to 6.
    const std::string vc = std::to_string(std::clamp(v, 0, 6));
    const bool bsd = context.GetVersionContext().HostClass() == OsClass::BSD;
    const std::string make = bsd ? "gmake" : "make";
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one job.
    const std::string jobs = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    const std::string lang = bsd ? "C" : "CPLUSPLUS";
    const std::string prefix = v < 6 ? "./build/wine/dialog.sh tui" : "./build/wine/dialog.sh gui";
    // Both texts are single-quoted, so a "\\n" in the literals below reaches the dialog script as
    // a backslash and an "n", not as a line feed.
    const auto dialog = [&](const char *op, const std::string &text)
    { return prefix + " " + op + " " + EscapePosixShell(SetupCaption) + " " + EscapePosixShell(text); };
    const auto status = [&](const std::string &t) { return dialog("--infobox", t); };
    const auto message = [&](const std::string &t) { return dialog("--msgbox", t); };
    const auto textbox = [&](const std::string &t) { return dialog("--textbox", t); };
    const auto progress = [&](const std::string &t) { return dialog("--gauge", t); };
    const std::string dataHome = SafeHostFolder(context.XdgDataHome());
    const std::string cacheHome = SafeHostFolder(context.XdgCacheHome());
    const std::string configHome = SafeHostFolder(context.XdgConfigHome());
    // Already a quoted word, to be inserted as it stands. The three folders above are raw and get
    // quoted only after their suffix has been added, so that the whole path is one word.
    const std::string native = EscapePosixShell(SafeHostFolder(paths.m_NativeFolder));

    std::string vars;
    if (settings.foreignQuaviro)
        vars += " ZIK_ARCH_BITS=32 ZIK_TARGET=i686-linux-gnu-";
    vars += " ZIK_TRY_PORTAUDIO=" + std::to_string(settings.enablePortAudio) +
            " ZIK_TRY_PULSEAUDIO=" + std::to_string(settings.enablePulseAudio) +
            " ZIK_TRY_RTAUDIO=" + std::to_string(settings.enableRtAudio);

    // Continues an "if" that the caller has opened: it supplies the failure branch with its "exit
    // 1" and the closing "fi". The second test is reached only after success and shows what a
    // successful step wrote to stderr.txt, if that file exists and is not empty.
    std::string failed;
    if (v >= 1)
        failed += " " + message("Quaviro Wine integration failed to compile.") + "\n " + textbox("stderr.txt") + "\n";
    failed += " exit 1\nfi\nif [ -s stderr.txt ] ; then\n " + textbox("stderr.txt") + "\nfi\n";

    // message.txt starts out empty; after a failed run the setup shows its content, or a general
    // message if nothing was written to it.
    std::string s = "#!/usr/bin/env sh\n\ntouch message.txt\n\nchmod u+x ./build/wine/dialog.sh\n";
    if (v >= 6)
        s += "echo Working directory:\npwd\n";
    s += "\n";
    if (v >= 3)
        s += "echo " + EscapePosixShell(SetupCaption) + "\n";
    else if (v == 2)
        s += "{\n echo 0\n echo 100\n} | " +
             progress("[>>] Prepare Quaviro Wine Integration\\n[  ] Compile native support\\n[  ] Compile Wine "
                      "wrapper\\n\\n[1/3] Preparing Quaviro Wine Integration ...") +
             "\n";
    else
        s += status("Preparing Quaviro Wine Integration.") + "\n";
    s += "\n";

    // The version macros are data: each line goes to printf as one quoted argument.
    const BuildSource &source = BuildSource::Current();
    // For the name X and the value 1 the script line is: printf '%s\n' '#define X 1' >>
    // common/svn_version.h. The text is an argument and not the format, so a "%" in it has no
    // effect.
    const auto define = [&](const std::string &name, const std::string &value)
    { return "printf '%s\\n' " + EscapePosixShell("#define " + name + " " + value) + " >> common/svn_version.h\n"; };
    // Makes a C string literal: a"b becomes "a\"b". Control characters are dropped, since a line
    // feed would end the macro in the middle of the string.
    const auto cString = [](const std::string &text)
    {
        std::string out = "\"";
        for (const char c : text)
        {
            if (c == '"' || c == '\\')
                out += '\\';
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c;
        }
        return out + "\"";
    };
    s += "printf '%s\\n' '#pragma once' >> common/svn_version.h\n";
    s += define("QUAVIRO_VERSION_URL", cString(source.Url));
    s += define("QUAVIRO_VERSION_DATE", cString(source.Date));
    s += define("QUAVIRO_VERSION_REVISION", std::to_string(source.Revision));
    s += define("QUAVIRO_VERSION_DIRTY", source.Dirty ? "1" : "0");
    s += define("QUAVIRO_VERSION_MIXEDREVISIONS", source.Mixed ? "1" : "0");
    s += define("QUAVIRO_VERSION_IS_PACKAGE", source.Packaged ? "1" : "0");

    // The names are collected first and reported together, so the user learns of all missing
    // commands in one run.
    s += "\nmissing=\n\n";
    for (const std::string &c : {make, std::string("pkg-config"), std::string("cpp"), std::string("cc"),
                                 std::string("c++"), std::string("ld"), std::string("ccache")})
        s += "command -v " + c + " 2>/dev/null 1>/dev/null\nif [ \"$?\" -ne \"0\" ] ; then\n missing=\"$missing " + c +
             "\"\nfi\n";
    s += "if [ \"x$missing\" = \"x\" ] ; then\n printf \"\"\nelse\n";
    // The message is in double quotes rather than passed through EscapePosixShell, because
    // $missing has to be expanded by the shell.
    if (v >= 1)
        s += " " + prefix + " --msgbox " + EscapePosixShell(SetupCaption) +
             " \"The following commands are missing:\\n\\n$missing\\n\\nPlease install them with your system "
             "package installer.\"\n";
    s += " exit 1\nfi\n";

    s += "\nmkdir -p " + EscapePosixShell(dataHome + "/Quaviro/Wine") + "\n";
    s += "mkdir -p " + EscapePosixShell(cacheHome + "/Quaviro/Wine") + "\n";
    s += "mkdir -p " + EscapePosixShell(configHome + "/Quaviro/Wine") + "\n";
    s += "mkdir -p " + native + "\n";
    s += "\nCCACHE_DIR=" + EscapePosixShell(cacheHome + "/Quaviro/Wine/ccache") +
         "\nCCACHE_COMPRESS=1 \nexport CCACHE_DIR \nexport CCACHE_COMPRESS \n\n";

    // Under the emulated Wine the compiler stand-ins, when the tree has them, come first on the path.
    if (IsEmulated())
        s += "if [ -d ./build/wine/shim ] ; then\n chmod u+x ./build/wine/shim/winegcc ./build/wine/shim/wineg++\n"
             " PATH=\"`pwd`/build/wine/shim:$PATH\"\n export PATH\nfi\n\n";

    // Order is preference, lowest first: the script tests every name and each hit overwrites the
    // one before. With winegcc-development and winegcc both installed, winegcc is used. The
    // wineg++ names are left out on BSD, matching the choice of C as the wrapper's language there.
    std::vector<std::string> compilers{"winegcc32-development"};
    const auto add = [&](bool condition, const char *name)
    {
        if (condition)
            compilers.emplace_back(name);
    };
    add(settings.foreignQuaviro, "winegcc64-development");
    add(true, "winegcc-development");
    add(!bsd, "wineg++32-development");
    add(!bsd && settings.foreignQuaviro, "wineg++64-development");
    add(!bsd, "wineg++-development");
    add(true, "winegcc32");
    add(settings.foreignQuaviro, "winegcc64");
    add(true, "winegcc");
    add(!bsd, "wineg++32");
    add(!bsd && settings.foreignQuaviro, "wineg++64");
    add(!bsd, "wineg++");
    for (const std::string &w : compilers)
        s += "if command -v " + w + " 2>/dev/null 1>/dev/null ; then\n ZIK_WINEGXX=" + w + "\nfi\n";
    // With the variable empty the unquoted test shrinks to "[ -z ]", which is true, so the branch
    // is taken as intended.
    s += "if [ -z $ZIK_WINEGXX ] ; then\n";
    if (v >= 1)
        s += " " + message("WineGCC not found.\\nPlease install it with your system package installer.") + "\n";
    s += " exit 1\nfi\n";
    std::vector<std::string> fallbacks;
    if (settings.foreignQuaviro)
        fallbacks.emplace_back("/usr/lib/x86_64-linux-gnu/wine/bin");
    fallbacks.emplace_back("/usr/lib/i386-linux-gnu/wine/bin");
    // 127 is the shell's code for a command that was not found. It can come up although "command
    // -v" succeeded, when the command found is itself a script whose real tool is missing. The
    // test is repeated for each folder, so a later one is tried only while the compiler still does
    // not start.
    for (const std::string &f : fallbacks)
        s += "if [ `$ZIK_WINEGXX > /dev/null 2>&1 ; echo $?` -eq 127 ] ; then\n if command -v " + f +
             "/winegcc 2>/dev/null 1>/dev/null ; then\n  ZIK_WINEGXX=" + f + "/winegcc\n  PATH=" + f +
             ":\"${PATH}\"\n  export PATH\n fi\nfi\n";

    // The host folder reaches make only through the environment; the make files never expand it.
    s += "ZIK_WINE_SEARCHPATH=" + native + "\nexport ZIK_WINE_SEARCHPATH\n";
    const std::string nativeStep = make + " -j " + jobs + " -f build/wine/native_support.mk V=" + vc + vars;
    const std::string wrapperStep = make + " -j " + jobs + " -f build/wine/wine_wrapper.mk V=" + vc +
                                    " WINEGXX=$ZIK_WINEGXX ZIK_WINEGCC_LANG=" + lang;
    const auto step = [&](const std::string &command, const std::string &text)
    {
        if (v != 2)
            return command + " all\nif [ \"$?\" -ne \"0\" ] ; then\n" + failed;
        // In a pipeline "$?" would be the dialog's status, so make's own is saved in stdexit.txt
        // and read back. The order of redirections matters: descriptor 4 is tied to the pipe
        // first, and only then does standard output go to its file, which leaves 4 as the way for
        // progress values to reach the gauge.
        return "{\n echo 0\n " + command +
               " all ZIK_PROGRESS_FILE=\"&4\" 4>&1 1>stdout.txt 2>stderr.txt\n echo -n $? > stdexit.txt\n echo "
               "100\n} | " +
               progress(text) +
               "\nZIK_EXITCODE=`cat stdexit.txt`\nif [ \"$ZIK_EXITCODE\" -ne \"0\" ] ; then\n" + failed;
    };
    // The native library is built first; a failure exits the script, so the wrapper step runs only
    // after a successful one.
    s += step(nativeStep, "[OK] Prepare Quaviro Wine Integration\\n[>>] Compile native support\\n[  ] Compile Wine "
                          "wrapper\\n\\n[2/3] Compiling native support ...");
    s += step(wrapperStep, "[OK] Prepare Quaviro Wine Integration\\n[OK] Compile native support\\n[>>] Compile Wine "
                           "wrapper\\n\\n[3/3] Compiling Wine wrapper ...");
    s += "\n";
    if (v >= 6)
        s += message("Quaviro Wine integration compiled successfully.") + "\n";
    // Stated outright so that the status of a closing dialog cannot turn a finished build into a
    // failure.
    s += "\nexit 0\n";
    return s;
}

// Problems are reported through the host's hooks and the function returns without a result: an
// unsupported setup as a notice, a failed detection or build as an error. The wrapper path is set
// only when a usable build exists.
void WineIntegrationSetup(const SetupSettings &settings, const SetupHost &host)
{
    if (!Windows::IsWine() || !settings.enabled)
        return;
    const VersionContext version;
    const std::string unsupported = "Quaviro does not support Wine integration on your current Wine setup.\n";
    if (!IsSupportedWineVersion(version, settings))
    {
        host.notify(unsupported);
        return;
    }
    std::shared_ptr<const Context> context;
    try
    {
        auto built = std::make_shared<const Context>(version);
        if (!IsSupportedContext(*built, settings, host))
        {
            host.notify(unsupported);
            return;
        }
        // Set before the build, so the context remains available even if the user declines or
        // compilation fails.
        SetCurrentContext(built);
        context = std::move(built);
    }
    catch (const std::exception &e)
    {
        host.error("Quaviro was not able to determine Wine configuration details on your current Wine setup:\n" +
                   DescribeException(e) + "\nQuaviro native Wine Integration will not be available.\n");
        return;
    }
    try
    {
        const WineIntegrationPaths paths(*context, settings, host);
        const ustring wrapperPath = Join(paths.m_BuildFolder, u"quaviro_wine_wrapper.dll");
        const ustring successPath = Join(paths.m_BuildFolder, u"success.txt");
        // The marker is written after both libraries, so an interrupted build has none and is
        // repeated at the next start.
        if (!settings.alwaysRecompile && fs::is_regular_file(FilePath(successPath).ToStdPath()))
        {
            SetWineWrapperDllPath(wrapperPath);
            return;
        }
        if (settings.askCompile &&
            !host.confirm("Quaviro Wine integration requires recompilation and will not work otherwise.\n"
                          "Recompile now?\n"))
            return;
        FileTree tree = ExtractSupportArchive(host.programFolder + ToWide(Charset::UTF8, SupportArchiveName));
        if (IsEmulated())
        {
            tree["build/wine/shim/winegcc"] = CompilerShim();
            tree["build/wine/shim/wineg++"] = CompilerShim();
        }
        const std::string script = BuildScript(*context, settings, paths);
        ExecResult result;
        host.enableMainWindow(false);
        try
        {
            // The tree is moved into the run and must not be used afterwards; the files the script
            // left are in result.filetree.
            result = host.run(*context, script, BuildRunFlags(settings.compileVerbosity), std::move(tree),
                              SetupCaption, "Compiling Wine support ...");
        }
        catch (const Exception &)
        {
            host.enableMainWindow(true);
            throw;
        }
        host.enableMainWindow(true);
        if (result.exitcode != 0)
        {
            const auto it = result.filetree.find("message.txt");
            if (it == result.filetree.end() || it->second.empty())
                throw Exception("Executing Wine integration build script failed.");
            throw Exception(std::string(it->second.begin(), it->second.end()));
        }
        // An exit code of 0 proves nothing by itself: without both libraries the build has not happened.
        const std::vector<char> &native = RequiredOutput(result.filetree, "libquaviro_native_support.so");
        const std::vector<char> &wrapper = RequiredOutput(result.filetree, "quaviro_wine_wrapper.dll");
        // The native folder is a host path, while FilePath and Join are used here on the program's
        // own paths, so it is converted first.
        const ustring nativeFolder = context->PathToWindows(paths.m_NativeFolder);
        // The script makes this folder; one that is gone again is made anew rather than failing the build.
        std::error_code ec;
        fs::create_directories(FilePath(nativeFolder).ToStdPath(), ec);
        StoreFile(Join(nativeFolder, u"libquaviro_native_support.so"), native,
                  "Writing libquaviro_native_support.so failed.");
        StoreFile(wrapperPath, wrapper, "Writing quaviro_wine_wrapper.dll failed.");
        // The program's loader takes a Windows library name to its native form (X.dll is X.so): the library is
        // there under both names.
        const std::string loaded = NativeLibraryName(FilePath(wrapperPath).ToNative());
        // When the loader's name equals the one just written, a second copy would be the same file
        // and is skipped.
        if (loaded != FilePath(wrapperPath).ToNative())
            StoreFile(FilePath::FromNative(loaded).ToWide(), wrapper, "Writing quaviro_wine_wrapper.dll failed.");
        // Has to stay behind all the library writes: an exception from one of them then leaves no
        // new marker.
        StoreFile(successPath, {'1'}, "Writing success.txt failed.");
        SetWineWrapperDllPath(wrapperPath);
    }
    catch (const Exception &e)
    {
        host.error("Setting up Quaviro Wine integration failed: " + DescribeException(e));
    }
}

} // namespace zik::Wine
