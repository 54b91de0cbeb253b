/*
 * Works out which processor a library file is built for and holds the reference that keeps a
 * loaded library in the process. An architecture query goes from the record's stored code to the
 * file's header, where ELF and PE layouts are picked apart byte by byte; a file that cannot be
 * read or recognised ends as Unknown. The handle taken by KeepLoaded belongs to the record and is
 * given back when the record is destroyed.
 */
#include "plugins/PluginLibraryInfo.h"

#include "common/FilePath.h"
#include "common/OSInfo.h"

#include <array>
#include <dlfcn.h>
#include <fstream>

PluginLibraryInfo::PluginLibraryInfo(PluginFactory factory_, bool builtIn_, const zik::ustring &path_,
                                     const zik::ustring &name, const zik::ustring &tags_, const std::string &vendor_)
    : factory(factory_), libraryName(name), path(path_), tags(tags_), vendor(vendor_), builtIn(builtIn_)
{
}

PluginLibraryInfo::Resident::~Resident()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

void PluginLibraryInfo::KeepLoaded()
{
    // A handle already held is kept, so the destructor's single dlclose balances a single dlopen.
    // If the library is not loaded at the time, the handle stays null and a later call tries
    // again.
    if (m_Resident.handle != nullptr || path.empty())
        return;
    // Only a reference to what is loaded already: nothing is loaded (nor initialised) here.
    m_Resident.handle = ::dlopen(zik::FilePath(path).ToStdPath().string().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

PluginArchitecture PluginLibraryInfo::HostArchitecture()
{
    switch (zik::Windows::ArchOfProcess())
    {
    case zik::Windows::Architecture::x86: return PluginArchitecture::X86;
    case zik::Windows::Architecture::amd64: return PluginArchitecture::Amd64;
    case zik::Windows::Architecture::arm: return PluginArchitecture::Arm;
    case zik::Windows::Architecture::arm64: return PluginArchitecture::Arm64;
    default: return PluginArchitecture::Unknown;
    }
}

PluginArchitecture PluginLibraryInfo::GetDllArchitecture(bool useCached)
{
    if (path.empty())
        return HostArchitecture();
    // Unknown doubles as the mark for "not read yet", so a file whose header gave no answer is
    // read again on each call.
    if (useCached && architecture != PluginArchitecture::Unknown)
        return architecture;
    architecture = ReadDllArchitecture(path);
    return architecture;
}

zik::ustring PluginLibraryInfo::ArchitectureName(PluginArchitecture architecture)
{
    switch (architecture)
    {
    case PluginArchitecture::X86:
    case PluginArchitecture::Arm: return u"32-Bit";
    case PluginArchitecture::Amd64:
    case PluginArchitecture::Arm64: return u"64-Bit";
    default: return {};
    }
}

namespace
{

uint16_t Le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ReadAt(std::ifstream &in, uint64_t offset, uint8_t *out, std::size_t size)
{
    // A read past the end leaves the stream in a failed state in which seekg does nothing, so the
    // state is cleared first.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(size));
    // A short read counts as failure, which keeps callers from parsing a half-filled buffer.
    return in.gcount() == static_cast<std::streamsize>(size);
}

PluginArchitecture FromElfMachine(uint16_t machine)
{
    switch (machine)
    {
    case 3: return PluginArchitecture::X86;
    case 40: return PluginArchitecture::Arm;
    case 62: return PluginArchitecture::Amd64;
    case 183: return PluginArchitecture::Arm64;
    default: return PluginArchitecture::Unknown;
    }
}

} // namespace

PluginArchitecture ReadDllArchitecture(const zik::ustring &path)
{
    if (path.empty() || path.front() == u'{')
        return PluginArchitecture::Unknown; // a class id, not a file
    std::ifstream in(zik::FilePath(path).ToStdPath(), std::ios::binary);
    if (!in)
        return PluginArchitecture::Unknown;
    std::array<uint8_t, 64> header{};
    if (!ReadAt(in, 0, header.data(), header.size()))
        return PluginArchitecture::Unknown;
    if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
    {
        // e_machine sits after the 16-byte identification and e_type; byte 5 gives the byte order.
        const uint16_t machine =
            header[5] == 2 ? static_cast<uint16_t>((header[18] << 8) | header[19]) : Le16(header.data() + 18);
        // Bytes 3E 00 at offset 18 of a little-endian file give 62, hence Amd64; a big-endian file
        // stores the same number as 00 3E.
        return FromElfMachine(machine);
    }
    if (header[0] == 'M' && header[1] == 'Z')
    {
        // The DOS header keeps the position of the PE signature at 0x3C. An offset beyond the end
        // of the file makes the next read fail and ends as Unknown.
        const uint32_t peOffset = Le32(header.data() + 0x3C);
        std::array<uint8_t, 6> pe{};
        if (!ReadAt(in, peOffset, pe.data(), pe.size()) || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
            return PluginArchitecture::Unknown;
        // The machine code follows the four signature bytes: 64 86 reads as 0x8664.
        switch (Le16(pe.data() + 4))
        {
        case 0x14C: return PluginArchitecture::X86;
        case 0x8664: return PluginArchitecture::Amd64;
        default: return PluginArchitecture::Unknown;
        }
    }
    return PluginArchitecture::Unknown;
}
