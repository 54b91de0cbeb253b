// The tunings folder of the configuration folder: its sub-folders, the built-in tunings and the old collection of
// local tunings, exported once as files of their own.
#include "zikdesk/appsettings/AppSettings.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningFile.h"

#include <filesystem>
#include <fstream>

namespace
{

void CreateFolder(const zik::FilePath &folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.ToStdPath(), ec))
        std::filesystem::create_directory(folder.ToStdPath(), ec);
}

// Written only where no file is: a tuning the user edited or replaced stays as it is.
void WriteBuiltInTuning(const zik::FilePath &path, const zik::ustring &name)
{
    std::error_code ec;
    if (std::filesystem::exists(path.ToStdPath(), ec))
        return;
    if (const auto tuning = Tuning::Create12TET(name))
        SaveTuningFile(*tuning, path, TuningFileMode::CreateNew);
}

} // namespace

void AppSettings::SetupTunings()
{
    const zik::FilePath folder = m_TuningsFolder.GetDefault();
    // Without a configuration folder (a relative one cannot be meant) there is no place for tunings.
    if (!folder.ToStdPath().is_absolute())
    {
        m_LocalTunings = std::make_unique<TuningCollection>();
        return;
    }
    CreateFolder(folder);
    const zik::FilePath builtIn = folder + zik::FilePath(u"Built-in/");
    const zik::FilePath local = folder + zik::FilePath(u"Local/");
    CreateFolder(builtIn);
    CreateFolder(local);
    WriteBuiltInTuning(builtIn + zik::FilePath(u"12TET.tun"), u"12TET");
    WriteBuiltInTuning(builtIn + zik::FilePath(u"12TET [[fs15 1.17.02.49]].tun"), u"12TET [[fs15 1.17.02.49]]");
    m_LocalTunings = LoadLocalTunings();
    if (m_PreviousVersion < 0x01270056)
        m_LocalTunings->ExportTunings(local);
}

std::unique_ptr<TuningCollection> AppSettings::LoadLocalTunings() const
{
    auto collection = std::make_unique<TuningCollection>();
    const zik::FilePath path = m_TuningsFolder.GetDefault() + zik::FilePath(u"local_tunings.tc");
    std::ifstream stream(path.ToStdPath(), std::ios::binary);
    if (!stream)
        return collection;
    // A damaged file gives what could be read of it.
    zik::ustring name;
    collection->Deserialize(stream, name, zik::Charset::Locale);
    return collection;
}
