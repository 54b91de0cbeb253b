// The MIDI instrument library and the sound-bank list in the settings: keys, legacy patch layouts, imports from
// banks and ini files, and the bank list through the program's own bank loader.

#include "zikdesk/appsettings/MidiLibrary.h"

#include "tests/soundlib/banks/BankBuilder.h"
#include "tests/zikdesk/app/AppFolderFixture.h"
#include "zikdesk/app/DocumentCommands.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Stands in for the open documents that AppDocumentCommands asks for; it refuses every request to
// open or create one, as the bank list needs none.
struct NoDocuments final : IAppDocuments
{
    bool OpenDocumentFile(const zik::FilePath &) override { return false; }
    bool NewDocument(MODTYPE) override { return false; }
    bool OpenFromTemplate(const zik::FilePath &) override { return false; }
    std::optional<MODTYPE> ActiveDocumentSaveType() const override { return std::nullopt; }
    std::vector<std::uint32_t> OpenDocuments() const override { return {}; }
    void CloseDocument(std::uint32_t) override {}
};

// A General MIDI-like SoundFont: melodic programs 0..15 and one kit covering key 36.
FileBytes SmallGeneralMidiBank()
{
    using namespace BankBuilder;
    // Generator 41 of a SoundFont preset selects the instrument: the sixteen programs share
    // instrument 0, and the kit takes instrument 1. Bank 128 is where SoundFont keeps percussion.
    std::vector<Sf2Preset> presets;
    for (uint16_t program = 0; program < 16; program++)
        presets.push_back({"P" + std::to_string(program), program, 0, {{{41, 0}}}});
    presets.push_back({"Kit", 0, 128, {{{41, 1}}}});
    // Generator 43 is the key range with the low key in the low byte and the high key in the high
    // byte: 0x2424 is 36 to 36. Generator 53 names the sample and has to close its zone.
    const std::vector<Sf2Instrument> instruments = {{"lead", {{{53, 0}}}}, {"kick", {{{43, 0x2424}, {53, 0}}}}};
    return Sf2(presets, instruments, {{"s", std::vector<int16_t>(100, 1000)}});
}

class MidiLibraryTest : public AppFolderFixture
{
protected:
    // Connects the settings code to the program's real bank list, so a test goes through the same
    // loading and duplicate checks as the program. Both callbacks hold the commands object by
    // reference and must not outlive it.
    SoundBankListAccess Access(AppDocumentCommands &commands)
    {
        SoundBankListAccess access;
        access.addBank = [&commands](const zik::FilePath &path) { return commands.AddSoundBank(path); };
        access.banks = [&commands]
        {
            // Built anew at each call, so it shows the banks loaded by then, in list order.
            std::vector<zik::FilePath> paths;
            for (const auto &bank : commands.SoundBanks())
                paths.push_back(bank->GetFileName());
            return paths;
        };
        return access;
    }
    void WriteBank(const std::string &name) { WriteFile(name, SmallGeneralMidiBank().Str()); }

    ScriptedUserInteraction m_Boxes;
};

} // namespace

TEST_F(MidiLibraryTest, PatchFolders)
{
    const zik::FilePath fallback = PathOf("patches/");
    // An empty entry and the two spellings of the current folder give the fallback. Another path
    // is kept and ends in exactly one slash, added only where it is missing.
    const struct
    {
        const char *stored;
        zik::ustring expected;
    } cases[] = {
        {".\\", fallback.ToWide()},
        {"./", fallback.ToWide()},
        {"", fallback.ToWide()},
        {"/opt/ultrasnd/midi", u"/opt/ultrasnd/midi/"},
        {"/opt/ultrasnd/", u"/opt/ultrasnd/"},
    };
    for (const auto &c : cases)
    {
        // The file is rewritten for each case and opened by a new container, so no value of the
        // case before is left over.
        WriteFile("ultrasnd.ini", std::string("[Ultrasound]\nPatchDir=") + c.stored + "\n");
        IniFileSettingsContainer ini(PathOf("ultrasnd.ini"));
        EXPECT_EQ(GetPatchDir(ini, u"Ultrasound", fallback, false).ToWide(), c.expected) << c.stored;
    }
}

TEST_F(MidiLibraryTest, KeysAndLegacyLayouts)
{
    EXPECT_EQ(MidiLibrary::KeyName(0), u"Midi0");
    EXPECT_EQ(MidiLibrary::KeyName(127), u"Midi127");
    // Entries from 128 on are the percussion keys: 163 is 128 + 35.
    EXPECT_EQ(MidiLibrary::KeyName(163), u"Perc35");

    // Three layouts in one file. Melodic patches take their folder from [Ultrasound], the drum
    // bank has a PatchDir of its own that wins over it, and [Midi Library] holds whole paths,
    // where a leading ./ means the install folder.
    WriteFile("gus.ini", "[Ultrasound]\nPatchDir=/opt/ultrasnd/midi\n"
                         "[Melodic Patches]\n0=acpiano\n"
                         "[Drum Bank 0]\n35=kick\nPatchDir=/opt/drums\n"
                         "[Midi Library]\nMidi1=./lib/brite.pat\n");
    MidiLibrary library;
    library[2] = PathOf("kept.pat");
    library.Import(PathOf("gus.ini"), true, m_Paths);
    // The entry 0=acpiano becomes the folder, a slash, the name and the extension .pat.
    EXPECT_EQ(library[0].ToWide(), u"/opt/ultrasnd/midi/acpiano.pat");
    EXPECT_EQ(library[1], m_Paths.m_InstallFolder + zik::FilePath(u"lib/brite.pat"));
    EXPECT_EQ(library[2], PathOf("kept.pat")) << "entries the file leaves empty stay";
    EXPECT_EQ(library[163].ToWide(), u"/opt/drums/kick.pat");

    library.Save(*m_Conf, m_Paths);
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"Midi Library", u"Perc35", {}).ToWide(), u"/opt/drums/kick.pat");
    // Read into an empty library, so that what it holds afterwards can only have come from the
    // settings.
    MidiLibrary reread;
    reread.Load(*m_Conf, {}, true, m_Paths);
    EXPECT_EQ(reread[163].ToWide(), u"/opt/drums/kick.pat");
    EXPECT_TRUE(reread[3].empty());
}

TEST_F(MidiLibraryTest, ImportFromABank)
{
    WriteBank("gm.sf2");
    const zik::FilePath bank = PathOf("gm.sf2");

    MidiLibrary quiet;
    // An entry set beforehand, within the programs 0 to 15 that the bank offers, shows whether the
    // import overwrites.
    quiet[10] = PathOf("own.pat");
    quiet.Import(bank, true, m_Paths);
    EXPECT_EQ(quiet[0], bank);
    EXPECT_EQ(quiet[15], bank);
    EXPECT_TRUE(quiet[16].empty()) << "the bank has no program 16";
    EXPECT_EQ(quiet[10], PathOf("own.pat")) << "a quiet import only fills what is missing";
    // Percussion entry 128 + 36 is served because the kit's range is 36 to 36; key 40 lies outside
    // it.
    EXPECT_EQ(quiet[128 + 36], bank);
    EXPECT_TRUE(quiet[128 + 40].empty()) << "no kit covers key 40";
    EXPECT_EQ(quiet[128], bank) << "key 0 takes any kit";
    EXPECT_TRUE(m_Boxes.boxes.empty());

    MidiLibrary asked;
    asked[10] = PathOf("own.pat");
    // The import that is not quiet asks once, and No means not keeping the present entries.
    m_Boxes.boxAnswers = {MessageBoxResult::No};
    asked.Import(bank, false, m_Paths);
    ASSERT_EQ(m_Boxes.boxes.size(), 1u);
    EXPECT_EQ(asked[10], bank) << "No replaces every entry the bank can serve";
    // Cancel gives up the whole import, so even an empty entry that the bank could fill stays
    // empty.
    m_Boxes.boxAnswers = {MessageBoxResult::Cancel};
    MidiLibrary cancelled;
    cancelled.Import(bank, false, m_Paths);
    EXPECT_TRUE(cancelled[0].empty());
}

TEST_F(MidiLibraryTest, SoundBankList)
{
    WriteBank("one.sf2");
    WriteBank("two.sf2");
    WriteFile("not a bank.sf2", std::string(400, 'x'));
    // Four numbered entries of which two survive: Bank3 repeats Bank1, and Bank2 names a file of
    // 400 letters that no bank loader accepts.
    m_Conf->Write<int32_t>(u"DLS Banks", u"NumBanks", 4);
    m_Conf->Write<zik::FilePath>(u"DLS Banks", u"Bank1", PathOf("one.sf2"));
    m_Conf->Write<zik::FilePath>(u"DLS Banks", u"Bank2", PathOf("not a bank.sf2"));
    m_Conf->Write<zik::FilePath>(u"DLS Banks", u"Bank3", PathOf("one.sf2"));
    m_Conf->Write<zik::FilePath>(u"DLS Banks", u"Bank4", PathOf("two.sf2"));
    NoDocuments documents;
    AppDocumentCommands commands(*m_Settings, m_Paths, documents);
    MidiLibrary library;
    // The last argument names the bank that fills the library: entry 0 gets two.sf2 although
    // one.sf2 stands first in the list.
    LoadSoundBanks(*m_Conf, m_Paths, Access(commands), library, PathOf("two.sf2"));
    ASSERT_EQ(commands.SoundBanks().size(), 2u) << "a bank stored twice loads once; a file that is no bank not at all";
    EXPECT_EQ(library[0], PathOf("two.sf2")) << "the General MIDI bank fills the library";

    // Saving numbers the loaded banks from 1 without gaps, so two.sf2 moves from Bank4 to Bank2.
    SaveSoundBanks(*m_Conf, m_Paths, Access(commands));
    EXPECT_EQ(m_Conf->Read<int32_t>(u"DLS Banks", u"NumBanks", 0), 2);
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"DLS Banks", u"Bank1", {}), PathOf("one.sf2"));
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"DLS Banks", u"Bank2", {}), PathOf("two.sf2"));

    // A count out of range is refused as a whole and not clamped: nothing loads, although Bank1
    // and Bank2 still name good files.
    for (const int32_t count : {-1, 65536})
    {
        m_Conf->Write<int32_t>(u"DLS Banks", u"NumBanks", count);
        // A new commands object starts with an empty list, so the banks loaded above do not hide a
        // wrong result.
        AppDocumentCommands none(*m_Settings, m_Paths, documents);
        LoadSoundBanks(*m_Conf, m_Paths, Access(none), library, {});
        EXPECT_TRUE(none.SoundBanks().empty()) << count;
    }
}

TEST_F(MidiLibraryTest, PortablePathsAreRelativeToTheInstallFolder)
{
    // Set before anything is saved, because the mode decides how paths are written. The bank lies
    // below the install folder, which is what allows the ./ form.
    m_Paths.m_PortableMode = true;
    std::filesystem::create_directories(Folder() / "app" / "banks");
    WriteFile("app/banks/gm.sf2", SmallGeneralMidiBank().Str());
    const zik::FilePath bank = m_Paths.m_InstallFolder + zik::FilePath(u"banks/gm.sf2");
    NoDocuments documents;
    AppDocumentCommands commands(*m_Settings, m_Paths, documents);
    ASSERT_TRUE(commands.AddSoundBank(bank));
    SaveSoundBanks(*m_Conf, m_Paths, Access(commands));
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"DLS Banks", u"Bank1", {}).ToWide(), u"./banks/gm.sf2");
    MidiLibrary library;
    library[5] = bank;
    library.Save(*m_Conf, m_Paths);
    EXPECT_EQ(m_Conf->Read<zik::FilePath>(u"Midi Library", u"Midi5", {}).ToWide(), u"./banks/gm.sf2");
    MidiLibrary reread;
    // Loading turns ./banks/gm.sf2 back into the full path, so the relative form exists only in
    // the settings file.
    reread.Load(*m_Conf, {}, false, m_Paths);
    EXPECT_EQ(reread[5], bank);
}
