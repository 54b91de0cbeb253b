// Unreal sound packages (uax): a song made only of the package's sound objects, each a sample file of its own.

#include "soundlib/Sndfile.h"
#include "soundlib/unpackers/UnrealPackage.h"

#include <vector>

namespace
{
constexpr uint32_t kContainerUnrealSounds = 8;
constexpr std::size_t kMaxNameChars = kMaxSampleNameLength - 1;
} // namespace

bool CSoundFile::ReadUAX(zik::FileCursor &file, LoadFlags flags)
{
    UMXFileHeader header;
    if (!ProbeUnrealPackage(file, header, "sound"))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    std::vector<UMXObject> sounds;
    if (!FindUnrealObjects(file, header, "sound", sounds))
        return false;

    InitializeForType(MOD_TYPE_NONE);
    m_FormatDetails.formatName =
        u"Unreal Package v" + zik::ToWide(zik::Charset::ASCII, std::to_string(header.packageVersion));
    m_FormatDetails.type = u"uax";
    m_FormatDetails.charset = zik::Charset::Windows1252;

    // A payload that no sample reader takes is passed over.
    for (UMXObject &sound : sounds)
    {
        if (m_NumSamples >= kMaxSamples - 1)
            break;
        const SAMPLEINDEX slot = m_NumSamples + 1;
        if (ImportSampleFile(slot, sound.payload, true, true) && !sound.name.empty())
            SetSampleName(slot, std::string_view(sound.name).substr(0, kMaxNameChars));
    }
    if (m_NumSamples == 0)
        return false;

    for (CHANNELINDEX channel = 0; channel < kMaxPatternChannels; channel++)
        ResetChannel(channel);
    SetModuleType(MOD_TYPE_NATIVE);
    m_ContainerType = kContainerUnrealSounds;
    m_NumChannels = 4;
    m_Patterns.CreateAt(0, 64);
    m_Sequences().Initialize();
    return true;
}
