/*
 * Fills the instrument library from the settings, an ini file or a sound bank, and moves the bank
 * list between the settings and the program. Load looks in [Midi Library] first and in the older
 * patch sections only for entries that are empty there. Import wraps ImportEntries so that each
 * way out of it, early returns included, still ends in Publish for the process's library. Load
 * itself does not publish, so a caller that loads the process's library directly has to call
 * Publish afterwards.
 */
#include "zikdesk/appsettings/MidiLibrary.h"

#include "common/NumberText.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/load/LoadEnvironment.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/appsettings/ISoundBank.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingConverters.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <cstdint>

namespace
{

const zik::ustring kLibrarySection = u"Midi Library";
const zik::ustring kBankSection = u"DLS Banks";
constexpr int32_t kMaxBanks = 65535;

zik::FilePath StoredForm(const zik::FilePath &path, const ConfigPaths &paths)
{
    return paths.m_PortableMode ? path.MakeRelativeTo(paths.m_InstallFolder) : path;
}

// Joins the path to the opened bank. Open must have succeeded before the object is handed out,
// which OpenSoundBank sees to.
class LoadedSoundBank final : public ISoundBank
{
public:
    explicit LoadedSoundBank(const zik::FilePath &path) : m_Path(path) {}
    bool Open() { return m_Bank.OpenFile(m_Path.ToWide()); }
    const zik::FilePath &GetFileName() const override { return m_Path; }
    const SoundBank *GetSoundBank() const override { return &m_Bank; }

private:
    zik::FilePath m_Path;
    SoundBank m_Bank;
};

} // namespace

zik::ustring MidiLibrary::KeyName(std::size_t index)
{
    // Both halves count from 0: index 5 gives "Midi5", index 130 gives "Perc2".
    return (index < FirstPercussion ? u"Midi" : u"Perc") + zik::ToText(static_cast<uint32_t>(index % 128));
}

MidiLibrary &GetMidiLibrary()
{
    static MidiLibrary library;
    return library;
}

zik::FilePath GetPatchDir(SettingsContainer &conf, const zik::ustring &section, const zik::FilePath &defaultFolder,
                          bool forget)
{
    // Read before the keys are forgotten, as the value is still needed below.
    zik::ustring value = conf.Read<zik::FilePath>(section, u"PatchDir", defaultFolder).ToWide();
    if (forget)
    {
        conf.Forget(u"Ultrasound", u"PatchDir");
        conf.Forget(section, u"PatchDir");
    }
    if (value.empty() || value == u".\\" || value == u"./")
        value = defaultFolder.ToWide();
    if (!value.empty() && value.back() != u'\\' && value.back() != u'/')
        value += zik::FilePath::NativeSeparator;
    return zik::FilePath(value);
}

void MidiLibrary::Load(SettingsContainer &conf, const zik::FilePath &defaultFolder, bool forget,
                       const ConfigPaths &paths)
{
    // The folder of [Ultrasound] is the fallback for the four patch sections, each of which may
    // name its own "PatchDir".
    const zik::FilePath base = GetPatchDir(conf, u"Ultrasound", defaultFolder, forget);
    for (std::size_t i = 0; i < Size; i++)
    {
        const bool melodic = i < FirstPercussion;
        const zik::ustring number = zik::ToText(static_cast<uint32_t>(i % 128));
        zik::FilePath value = conf.Read<zik::FilePath>(kLibrarySection, KeyName(i), zik::FilePath());
        if (value.empty())
        {
            zik::ustring section = melodic ? u"Melodic Patches" : u"Drum Patches";
            zik::ustring patch = conf.Read<zik::ustring>(section, number, zik::ustring());
            if (forget)
                conf.Forget(section, number);
            if (patch.empty())
            {
                // The second layout is tried only when the first has no patch for this number.
                // `section` changes along with it, so that the folder below comes from the section
                // that supplied the patch.
                section = melodic ? u"Melodic Bank 0" : u"Drum Bank 0";
                patch = conf.Read<zik::ustring>(section, number, zik::ustring());
                if (forget)
                    conf.Forget(section, number);
            }
            // Patch names are stored without extension: "piano" with the folder "/gus/" gives
            // "/gus/piano.pat".
            if (!patch.empty())
                value = GetPatchDir(conf, section, base, forget) + zik::FilePath(patch + u".pat");
        }
        if (!value.empty())
            m_Entries[i] = paths.InstallRelativeToAbsolute(value);
    }
}

void MidiLibrary::Save(SettingsContainer &conf, const ConfigPaths &paths) const
{
    for (std::size_t i = 0; i < Size; i++)
    {
        if (!m_Entries[i].empty())
            conf.Write<zik::FilePath>(kLibrarySection, KeyName(i), StoredForm(m_Entries[i], paths));
    }
}

void MidiLibrary::Publish() const
{
    MidiLibraryFiles &files = GetLoadEnvironment().midiLibrary;
    // Empty entries are copied too, so that an entry that has been cleared also disappears from
    // the loader's table.
    for (std::size_t i = 0; i < Size; i++)
        files[i] = m_Entries[i].ToWide();
}

void MidiLibrary::Import(const zik::FilePath &path, bool quiet, const ConfigPaths &paths)
{
    ImportEntries(path, quiet, paths);
    if (this == &GetMidiLibrary())
        Publish();
}

void MidiLibrary::ImportEntries(const zik::FilePath &path, bool quiet, const ConfigPaths &paths)
{
    if (path.empty())
        return;
    // Anything that is not a sound bank is read as an ini file. Its entries replace existing ones
    // without a question, and `quiet` makes no difference there.
    if (!SoundBank::IsSoundBankFile(path.ToWide()))
    {
        IniFileSettingsContainer ini(path);
        Load(ini, path.FolderPart(), false, paths);
        return;
    }
    bool replaceAll = false;
    if (!quiet)
    {
        const int answer =
            MessageReport::ConfirmWithCaption(u"You are about to replace the current MIDI library:\n"
                                              u"Do you want to replace only the missing instruments? (recommended)",
                                              u"Warning", true, false);
        // Answer 2 cancels the import and 1 replaces everything; any other answer fills only the
        // missing entries, as a quiet import does.
        if (answer == 2)
            return;
        replaceAll = answer == 1;
    }
    SoundBank bank;
    // Opened only after the question, and before any entry is touched, so a bank that cannot be
    // read leaves the library as it was.
    if (!bank.OpenFile(path.ToWide()))
        return;
    for (std::size_t i = 0; i < Size; i++)
    {
        if (!m_Entries[i].empty() && !replaceAll)
            continue;
        const bool melodic = i < FirstPercussion;
        const BankInstrument *found = melodic ? bank.FindInstrument(false, 0, static_cast<uint32_t>(i), 255)
                                              : bank.FindInstrument(true, 0xFFFF, 0xFF, static_cast<uint32_t>(i - 128));
        // Only instruments the bank really has are assigned. Even when replacing everything, an
        // entry that the bank lacks keeps its old file.
        if (found != nullptr)
            m_Entries[i] = path;
    }
}

zik::FilePath SystemGeneralMidiBank()
{
    const zik::FilePath bank(u"/usr/share/sounds/sf2/default-GM.sf2");
    return bank.IsFile() ? bank : zik::FilePath();
}

void LoadSoundBanks(SettingsContainer &conf, const ConfigPaths &paths, const SoundBankListAccess &list,
                    MidiLibrary &library, const zik::FilePath &generalMidiBank)
{
    int32_t count = conf.Read<int32_t>(kBankSection, u"NumBanks", 0);
    // A count out of range is treated as no banks at all, which bounds the loop when the file is
    // damaged.
    if (count < 0 || count > kMaxBanks)
        count = 0;
    for (int32_t k = 1; k <= count; k++)
    {
        const zik::FilePath path = conf.Read<zik::FilePath>(kBankSection, u"Bank" + zik::ToText(k), zik::FilePath());
        if (!path.empty())
            list.addBank(paths.InstallRelativeToAbsolute(path));
    }
    // Comes after the stored banks, so the system bank goes behind them in the list. The quiet
    // import fills only empty entries and leaves the user's own choices in place.
    if (!generalMidiBank.empty() && list.addBank(generalMidiBank))
        library.Import(generalMidiBank, true, paths);
}

void SaveSoundBanks(SettingsContainer &conf, const ConfigPaths &paths, const SoundBankListAccess &list)
{
    int32_t k = 0;
    for (const zik::FilePath &path : list.banks())
    {
        if (path.empty())
            continue;
        // Counted only for paths that are written, so the keys have no gaps: with an empty path
        // between two banks they are still "Bank1" and "Bank2". Keys left from a longer list do no
        // harm, as loading stops at NumBanks.
        k++;
        conf.Write<zik::FilePath>(kBankSection, u"Bank" + zik::ToText(k), StoredForm(path, paths));
    }
    conf.Write<int32_t>(kBankSection, u"NumBanks", k);
}

std::unique_ptr<ISoundBank> OpenSoundBank(const zik::FilePath &path)
{
    auto bank = std::make_unique<LoadedSoundBank>(path);
    if (!bank->Open())
        return nullptr;
    return bank;
}
