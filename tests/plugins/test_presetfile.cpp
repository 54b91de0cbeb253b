/*
 * Builds preset files byte by byte or through Save, loads them into fresh or altered plug-ins and
 * checks both the error code and the state that results. The helpers BE, Header and Name put
 * together a file in the order the format needs: header, count, then names and data. Offsets used
 * in the tests follow from that: kind at 8, version at 12, count at 24, and in program files the
 * name at 28.
 */
#include "plugins/PluginPresetFile.h"
#include "plugins/dmo/ParamEq.h"
#include "tests/plugins/VstTestSupport.h"
#include "tests/soundlib/TestPlugin.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <unistd.h>
#include <cstring>
#include <sstream>

// Program and bank files through the test VST plug-in (with and without chunks) and a built-in effect: what they
// keep, and how hostile or foreign files are turned down.

using namespace vsttest;

namespace
{

// Numbers in the file are big-endian. The braces build the string from four characters, so zero
// bytes are kept, where a C string would stop.
std::string BE(uint32_t x)
{
    return {char(x >> 24), char(x >> 16), char(x >> 8), char(x)};
}

// Gives 24 bytes. The size field is left at 0, and loading has to work without relying on it.
std::string Header(const char *kind, uint32_t id, uint32_t version = 1)
{
    return std::string("CcnK") + BE(0) + kind + BE(version) + BE(id) + BE(7);
}

std::string Name(const std::string &name)
{
    std::string bytes = name;
    // The field is 28 bytes wide: shorter names are filled with zeros, longer ones lose their end.
    bytes.resize(28, '\0');
    return bytes;
}

PluginPresetFile::Error Load(const std::string &bytes, IMixPlugin &plugin)
{
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    return PluginPresetFile::Load(file, plugin);
}

std::string Save(IMixPlugin &plugin, bool bank)
{
    std::stringstream stream;
    EXPECT_TRUE(PluginPresetFile::Save(stream, plugin, bank));
    return stream.str();
}

TestVst::Setup WithChunks(bool chunks)
{
    TestVst::Setup setup;
    if (chunks)
        setup.flags |= Vst::effFlagsProgramChunks;
    return setup;
}

const uint32_t kGain = uint32_t(Vst::FourCC("QGai"));

} // namespace

TEST(PresetFile, ForeignAndHostileFilesAreTurnedDown)
{
    Instance i;
    i.plugin->SetParameter(0, 0.3f);
    struct Case
    {
        const char *what;
        std::string bytes;
        PluginPresetFile::Error expected;
    };
    const Case cases[] = {
        {"empty", "", PluginPresetFile::InvalidFile},
        {"short header", std::string("CcnK") + BE(0) + "FxCk", PluginPresetFile::InvalidFile},
        {"other magic", std::string("KncC") + Header("FxCk", kGain).substr(4), PluginPresetFile::InvalidFile},
        {"other plug-in", Header("FxCk", 0x12345678) + BE(2) + Name("x"), PluginPresetFile::WrongPlugin},
        {"other parameter count", Header("FxCk", kGain) + BE(3) + Name("Renamed"), PluginPresetFile::WrongParameterCount},
        {"negative chunk", Header("FPCh", kGain) + BE(2) + Name("Renamed") + BE(0xFFFFFFF0), PluginPresetFile::InvalidFile},
        {"huge chunk", Header("FPCh", kGain) + BE(2) + Name("Renamed") + BE(0x10000001), PluginPresetFile::OutOfMemory},
        {"unknown kind", Header("XxXx", kGain), PluginPresetFile::NoError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.bytes, *i.plugin), c.expected) << c.what;
    // The count was wrong, but the name had been set by then; no parameter changed.
    EXPECT_EQ(i.plugin->GetCurrentProgramName(), u"Renamed");
    EXPECT_FLOAT_EQ(i.plugin->GetParameter(0), 0.3f);
    EXPECT_EQ(PluginPresetFile::ErrorMessage(PluginPresetFile::WrongPlugin),
              u"This file appears to be for a different plugin.");
}

TEST(PresetFile, ProgramsAndBanksRoundTrip)
{
    for (const bool chunks : {false, true})
    {
        Instance a(WithChunks(chunks));
        a.plugin->SetCurrentProgram(1);
        a.plugin->SetParameter(0, 0.125f);
        a.plugin->SetParameter(1, 0.875f);
        a.plugin->SetCurrentProgramName(u"Second");
        const std::string program = Save(*a.plugin, false);
        EXPECT_EQ(program.substr(8, 4), chunks ? "FPCh" : "FxCk");
        // The size counts what follows the size field, so the magic and the field itself, 8 bytes,
        // are left out.
        EXPECT_EQ(program.substr(4, 4), BE(uint32_t(program.size() - 8)));
        // Program 2 becomes current before the bank is saved, so the bank holds changes in two
        // programs and a selection other than the default 0.
        a.plugin->SetCurrentProgram(2);
        a.plugin->SetParameter(0, 0.25f);
        const std::string bank = Save(*a.plugin, true);
        EXPECT_EQ(bank.substr(8, 4), chunks ? "FBCh" : "FxBk");

        Instance b(WithChunks(chunks));
        ASSERT_EQ(Load(program, *b.plugin), PluginPresetFile::NoError) << chunks;
        EXPECT_FLOAT_EQ(b.plugin->GetParameter(0), 0.125f) << chunks;
        EXPECT_FLOAT_EQ(b.plugin->GetParameter(1), 0.875f) << chunks;
        EXPECT_EQ(b.plugin->GetCurrentProgramName(), u"Second");

        Instance c(WithChunks(chunks));
        ASSERT_EQ(Load(bank, *c.plugin), PluginPresetFile::NoError) << chunks;
        // A bank of format 2 selects the program that was current when it was saved.
        EXPECT_EQ(c.plugin->GetCurrentProgram(), 2);
        EXPECT_FLOAT_EQ(c.plugin->GetParameter(0), 0.25f);
        // Reading program 1 as well shows that the bank carries every changed program and not just
        // the current one.
        c.plugin->SetCurrentProgram(1);
        EXPECT_FLOAT_EQ(c.plugin->GetParameter(1), 0.875f) << chunks;

        // Format 1 keeps the program that was current before.
        std::string old = bank;
        // Only the version field changes, so the rest of the file is still the bank of format 2.
        old.replace(12, 4, BE(1));
        Instance d(WithChunks(chunks));
        ASSERT_EQ(Load(old, *d.plugin), PluginPresetFile::NoError);
        EXPECT_EQ(d.plugin->GetCurrentProgram(), 0);
    }
}

TEST(PresetFile, NamesChunksAndNesting)
{
    // A plug-in that keeps long program names (a VST plug-in's host cuts them to 24 characters).
    struct Named final : TestPluginBase
    {
        zik::ustring name = u"Exactly twenty-eight chars!!";
        int32_t GetUID() const override { return Vst::FourCC("QNam"); }
        zik::ustring GetCurrentProgramName() override { return name; }
        void SetCurrentProgramName(const zik::ustring &n) override { name = n; }
    };
    Named a;
    // The file has room for 28 bytes and no zero after them; reading keeps 27.
    const std::string program = Save(a, false);
    EXPECT_EQ(program.substr(28, 28), "Exactly twenty-eight chars!!");
    Named b;
    // Emptied first, because both objects start with the same name and the check would pass
    // without any loading.
    b.name.clear();
    ASSERT_EQ(Load(program, b), PluginPresetFile::NoError);
    EXPECT_EQ(b.name, u"Exactly twenty-eight chars!");

    // A chunk that states more than the file holds arrives at its stated size, padded with zeros.
    Instance c(WithChunks(true));
    // Any value but zero will do; it has to be overwritten by the padding below.
    c.plugin->SetParameter(1, 0.9f);
    std::string chunk = "PROG";
    const float first = 0.625f;
    // The chunk belongs to the plug-in, so its floats are in the machine's own byte order, unlike
    // the numbers around it.
    chunk.append(reinterpret_cast<const char *>(&first), 4);
    // Twelve bytes are stated and eight are present: the mark and the first parameter. The four
    // zeros added at the end read as 0.0 for the second parameter.
    ASSERT_EQ(Load(Header("FPCh", kGain) + BE(2) + Name("Short") + BE(12) + chunk, *c.plugin),
              PluginPresetFile::NoError);
    EXPECT_FLOAT_EQ(c.plugin->GetParameter(0), 0.625f);
    EXPECT_FLOAT_EQ(c.plugin->GetParameter(1), 0.0f);

    // A bank met inside a bank is skipped.
    const std::string nested = Header("FxBk", kGain, 2) + BE(1) + BE(0) + std::string(124, '\0') +
                               Header("FxBk", kGain, 2) + BE(1) + BE(2) + std::string(124, '\0');
    Instance d;
    EXPECT_EQ(Load(nested, *d.plugin), PluginPresetFile::NoError);
    EXPECT_EQ(d.plugin->GetCurrentProgram(), 0);
}

TEST(PresetFile, BuiltInEffectsAndSaving)
{
    RecordingHost host;
    PluginLibraryInfo library(&DMO::ParamEq::Create, true, {}, u"ParamEq");
    auto song = std::make_unique<CSoundFile>();
    IMixPlugin *eq = DMO::ParamEq::Create(library, *song, song->m_MixPlugins[0]);
    eq->SetParameter(DMO::ParamEq::Gain, 0.8f);
    // Without programs a bank holds one program.
    const std::string bank = Save(*eq, true);
    // The count follows the 24 bytes of the header.
    EXPECT_EQ(bank.substr(24, 4), BE(1));
    const std::string program = Save(*eq, false);
    // Moved away from 0.8 so that only a successful load can bring it back.
    eq->SetParameter(DMO::ParamEq::Gain, 0.1f);
    ASSERT_EQ(Load(program, *eq), PluginPresetFile::NoError);
    EXPECT_FLOAT_EQ(eq->GetParameter(DMO::ParamEq::Gain), 0.8f);

    ScratchFolder scratch;
    const zik::FilePath folder(Path(scratch.path.c_str()));
    const zik::FilePath file = folder + zik::FilePath(u"/eq.fxp");
    ASSERT_TRUE(PluginPresetFile::SavePreset(file, *eq, false));
    eq->SetParameter(DMO::ParamEq::Gain, 0.1f);
    EXPECT_TRUE(PluginPresetFile::ImportPreset(file, *eq));
    EXPECT_FLOAT_EQ(eq->GetParameter(DMO::ParamEq::Gain), 0.8f);
    EXPECT_FALSE(PluginPresetFile::SavePreset(folder + zik::FilePath(u"/missing/eq.fxp"), *eq, false));
    // One message in all: the failed save reports itself, and the successful save and import
    // before it stay silent.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], u"Error saving preset.");
    // The song owns the effect, so it ends while the library record and the host still exist.
    song.reset();
}
