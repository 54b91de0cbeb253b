// The editor windows of plug-ins: the title, the presets menu in banks, the program arrows, the parameter rows of
// the default editor and the own-interface editor's window, which follows the size the plug-in asks for.

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/keys/KeyTestSupport.h"

#include "pluginabi/VstDefinitions.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/plugins/DefaultVstEditor.h"
#include "zikdesk/plugins/OwnerVstEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "zikdesk/plugins/PluginEditorMenus.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

namespace
{

// Stands in for a loaded plug-in. Its program number and parameter values are plain public
// members, so a test can set what the plug-in answers and read back what the editor sent. Values
// are stored as given, not held to 0..1, which lets a test put NaN or infinity in.
struct EditedPlugin final : TestPluginBase
{
    EditedPlugin(CSoundFile &song, MixPluginSlot &slot, int32_t programs, uint32_t parameters)
        : TestPluginBase(nullptr, &song, &slot), programs(programs), values(parameters, 0.0f)
    {
    }
    int32_t GetNumPrograms() const override { return programs; }
    int32_t GetCurrentProgram() override { return current; }
    // Takes the number unchecked, so a program number that the editor wrongly let through would
    // show up in current.
    void SetCurrentProgram(int32_t program) override { current = program; }
    // Only program 0 has a name. The others answer with an empty one, so the editor has to make up
    // a text such as "Program 137".
    zik::ustring GetProgramName(int32_t program) override { return program == 0 ? u"Drums & Bass" : u""; }
    uint32_t GetNumParameters() const override { return static_cast<uint32_t>(values.size()); }
    void SetParameter(uint32_t index, float value) override
    {
        // With 0 parameters the vector is empty, and every index falls under this check.
        if (index < values.size())
            values[index] = value;
    }
    float GetParameter(uint32_t index) override { return index < values.size() ? values[index] : 0.0f; }

    int32_t programs;
    int32_t current = 0;
    std::vector<float> values;
};

class PluginEditorWindows : public ::testing::Test
{
protected:
    void SetUp() override { song->InitializeForType(MOD_TYPE_IT); }
    void TearDown() override
    {
        // The slots hold the plug-ins as raw pointers, so the instances are released here while
        // the song and its slots still exist.
        for (MixPluginSlot &slot : song->m_MixPlugins)
            slot.ReleaseInstance();
    }

    // The plug-in in slot index 2 with its editor open.
    template <typename Editor>
    Editor &Open(int32_t programs, uint32_t parameters)
    {
        // Titles count slots from 1, so index 2 is shown as "FX 03". The names are written before
        // the editor is made, so that the title it builds can contain them.
        MixPluginSlot &slot = song->m_MixPlugins[2];
        std::strcpy(slot.info.name, "Bass");
        std::strcpy(slot.info.libraryName, "MySynth");
        // The slot holds the instance from here on and plugin is only a second pointer to it: it
        // dangles after ReleaseInstance until the next Open sets it again.
        plugin = new EditedPlugin(*song, slot, programs, parameters);
        slot.instance = plugin;
        auto *editor = new Editor(*plugin);
        // PluginEditing::OpenOrCloseEditor gets only the plug-in, so the editor has to be known
        // there for a test to close it that way.
        plugin->m_EditorWindow = editor;
        editor->OpenEditor();
        return *editor;
    }

    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    EditedPlugin *plugin = nullptr;
};

// Reads a menu as the user would find it. The menus are filled when they are about to show, so the
// signal is emitted by hand; without it a bank's submenu would be read before its programs are in
// it.
QStringList Texts(QMenu &menu)
{
    emit menu.aboutToShow();
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

} // namespace

TEST_F(PluginEditorWindows, TitleAndPresetBanks)
{
    // 129 programs are one more than a bank of 128 holds, so the second bank has a single program,
    // "129-129".
    CDefaultVstEditor &editor = Open<CDefaultVstEditor>(129, 2);
    EXPECT_EQ(editor.Window()->windowTitle(), QStringLiteral("FX 03: Bass (MySynth)"));
    // With the slot's name equal to the library's name, the title gives it once and leaves out the
    // part in brackets.
    std::strcpy(song->m_MixPlugins[2].info.name, "MySynth");
    editor.SetTitle();
    EXPECT_EQ(editor.Window()->windowTitle(), QStringLiteral("FX 03: MySynth"));
    // The slot follows the window wherever it is moved.
    editor.Window()->move(123, 45);
    // The move may reach the window only through the event loop, so the test waits for it instead
    // of reading the slot at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return song->m_MixPlugins[2].editorX == 123; }));
    EXPECT_EQ(song->m_MixPlugins[2].editorY, 45);

    EXPECT_TRUE(editor.PresetsMenu()->menuAction()->isEnabled());
    EXPECT_EQ(Texts(*editor.PresetsMenu()), (QStringList{"Bank 1 (1-128)", "Bank 2 (129-129)"}));
    // A bank's programs are filled when it opens; "&" in a name shows as it stands.
    QMenu *first = editor.PresetsMenu()->actions().front()->menu();
    ASSERT_NE(first, nullptr);
    const QStringList programs = Texts(*first);
    ASSERT_EQ(programs.size(), 128);
    // Programs are numbered from 1 in the menu but from 0 in the plug-in. Qt takes a single "&" in
    // an action's text as a shortcut mark, so a literal one has to be doubled.
    EXPECT_EQ(programs.front(), QStringLiteral("01 - Drums && Bass"));
    first->actions().at(5)->trigger();
    EXPECT_EQ(plugin->current, 5);
}

TEST_F(PluginEditorWindows, ProgramArrowsStepAndJump)
{
    // 300 programs make the banks 1-128, 129-256 and 257-300. Program 127, counted from 0, is the
    // last of the first bank, so that bank has the check mark; an error of one would mark the
    // second.
    CDefaultVstEditor &editor = Open<CDefaultVstEditor>(300, 2);
    plugin->current = 127;
    const std::vector<PluginEditorMenus::MenuItem> banks = PluginEditorMenus::PresetBanks(300, 127);
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_TRUE(banks[0].checked);
    EXPECT_FALSE(banks[1].checked);
    EXPECT_EQ(banks[2].text, u"Bank 3 (257-300)");

    ASSERT_NE(editor.ProgramAction(0), nullptr);
    EXPECT_EQ(editor.ProgramAction(0)->text(), QStringLiteral("<<"));
    // The actions follow each other from 127: "<" gives 126, then ">>" adds 10 and gives 136. The
    // label counts from 1 and so reads 137.
    editor.ProgramAction(1)->trigger(); // "<"
    EXPECT_EQ(plugin->current, 126);
    editor.ProgramAction(3)->trigger(); // ">>"
    EXPECT_EQ(plugin->current, 136);
    EXPECT_EQ(editor.ProgramAction(4)->text(), QStringLiteral("137 - Program 137"));

    // The jumps of 10 are held at the ends: 299 + 10 stays at 299, 5 - 10 becomes 0, and 11 - 10
    // is an ordinary 1. A single step is not held, so Next from 299 gives 300.
    struct Case
    {
        PluginEditorMenus::ProgramStep step;
        int32_t from, to;
    } cases[] = {
        {PluginEditorMenus::ProgramStep::JumpAhead, 299, 299},
        {PluginEditorMenus::ProgramStep::JumpBack, 5, 0},
        {PluginEditorMenus::ProgramStep::JumpBack, 11, 1},
        {PluginEditorMenus::ProgramStep::Next, 299, 300}, // beyond the last: selects nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(PluginEditorMenus::StepProgram(c.step, c.from, 300), c.to);
    // Valid programs are 0 to 299. SetPreset has to refuse the 300 that StepProgram can return,
    // because the test plug-in would store it.
    plugin->current = 299;
    editor.SetPreset(300);
    EXPECT_EQ(plugin->current, 299);
}

TEST_F(PluginEditorWindows, WithoutProgramsThePresetsAreGreyAndNoArrowsShow)
{
    CDefaultVstEditor &editor = Open<CDefaultVstEditor>(0, 0);
    EXPECT_FALSE(editor.PresetsMenu()->menuAction()->isEnabled());
    // Without programs the arrow actions don't exist at all, so code that asks for one must expect
    // null.
    EXPECT_EQ(editor.ProgramAction(0), nullptr);
    EXPECT_EQ(editor.MenuBar()->actions().size(), 4);
    // No parameters: every row empty and disabled.
    EXPECT_FALSE(editor.GetRow(0).slider->isEnabled());
    EXPECT_FALSE(editor.ScrollBar()->isEnabled());
}

TEST_F(PluginEditorWindows, ParameterRowsScrollShowAndTakeValues)
{
    {
        // The editor shows eight rows at a time: eight parameters leave nothing to scroll, and
        // nine give a maximum of 1. The block keeps this editor's reference from being used after
        // the editor is closed.
        CDefaultVstEditor &editor = Open<CDefaultVstEditor>(1, 8);
        EXPECT_EQ(editor.ScrollBar()->maximum(), 0);
        EXPECT_FALSE(editor.ScrollBar()->isEnabled());
        // The editor is open, so this call closes it and clears the plug-in's pointer to it. The
        // slot is then released before the second Open puts a new instance into it.
        PluginEditing::OpenOrCloseEditor(*plugin);
        EXPECT_EQ(plugin->m_EditorWindow, nullptr);
        song->m_MixPlugins[2].ReleaseInstance();
    }
    CDefaultVstEditor &editor = Open<CDefaultVstEditor>(1, 9);
    EXPECT_EQ(editor.ScrollBar()->maximum(), 1);
    EXPECT_TRUE(editor.ScrollBar()->isEnabled());
    EXPECT_EQ(editor.GetRow(0).name->text(), QStringLiteral("00: Parameter 00"));

    // Sliders work in thousandths and round to the nearest: 0.9996 is 999.6 and shows as 1000,
    // 0.0004 is 0.4 and shows as 0. The values are written behind the editor's back, so the
    // displays need the explicit update.
    plugin->values[1] = 0.9996f;
    plugin->values[2] = 0.0004f;
    editor.UpdateParamDisplays();
    EXPECT_EQ(editor.GetRow(1).slider->value(), 1000);
    EXPECT_EQ(editor.GetRow(1).field->text(), QStringLiteral("1000"));
    EXPECT_EQ(editor.GetRow(2).slider->value(), 0);

    // Changing the text sets the parameter at once. 1500 is held to 1000 and arrives as 1.0, and
    // an empty field counts as 0.
    editor.GetRow(3).field->setText(QStringLiteral("1500"));
    EXPECT_FLOAT_EQ(plugin->values[3], 1.0f);
    editor.GetRow(3).field->setText(QString());
    EXPECT_FLOAT_EQ(plugin->values[3], 0.0f);
    editor.GetRow(4).slider->setValue(250);
    EXPECT_FLOAT_EQ(plugin->values[4], 0.25f);

    // Scrolled by one, the first row shows parameter 1; further than the last page stays there.
    editor.ScrollTo(5);
    EXPECT_EQ(editor.FirstParameter(), 1);
    EXPECT_EQ(editor.GetRow(0).name->text(), QStringLiteral("01: Parameter 01"));
    EXPECT_EQ(editor.GetRow(0).slider->value(), 1000);
    // Row 3 now stands for parameter 4, which the slider set to 0.25 above. This shows that the
    // values move along with the names.
    EXPECT_EQ(editor.GetRow(3).slider->value(), 250);

    // Text that is no number gives 0, a leading zero is still read as decimal, and a negative
    // number is held at 0 rather than losing its sign.
    struct Typed
    {
        const char *text;
        int perMille;
    } typed[] = {{"1500", 1000}, {"", 0}, {"abc", 0}, {"0999", 999}, {"-5", 0}};
    for (const Typed &t : typed)
        EXPECT_EQ(CDefaultVstEditor::TypedPerMille(QString::fromLatin1(t.text)), t.perMille) << t.text;
}

// A plug-in may answer anything for a parameter: what no slider can show is shown as 0 or held at the ends.
TEST_F(PluginEditorWindows, ParameterValuesNoSliderCanShowAreHeld)
{
    CDefaultVstEditor &editor = Open<CDefaultVstEditor>(1, 4);
    // NaN needs a case of its own: each comparison with it is false, so holding a value between
    // two bounds may let it through, and converting it to an integer is undefined. The infinite
    // and the huge negative value end at 1000 and 0.
    plugin->values = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f,
                      0.5f};
    editor.UpdateParamDisplays();
    EXPECT_EQ(editor.GetRow(0).slider->value(), 0);
    EXPECT_EQ(editor.GetRow(0).field->text(), QStringLiteral("0"));
    EXPECT_EQ(editor.GetRow(1).slider->value(), 1000);
    EXPECT_EQ(editor.GetRow(2).slider->value(), 0);
    EXPECT_EQ(editor.GetRow(3).slider->value(), 500);
}

TEST_F(PluginEditorWindows, RandomizingByNothingChangesNothingByAllStaysInRange)
{
    Open<CDefaultVstEditor>(1, 16);
    for (float &value : plugin->values)
        value = 0.5f;
    // An amount of 0 must leave the values exactly as they are, hence the comparison without a
    // tolerance.
    PluginEditorMenus::RandomizeParameters(*plugin, 0.0);
    for (float value : plugin->values)
        EXPECT_EQ(value, 0.5f);
    // The results are random, so only their range can be checked. Starting from 0, a change
    // downwards would leave the range if it weren't held.
    std::fill(plugin->values.begin(), plugin->values.end(), 0.0f);
    PluginEditorMenus::RandomizeParameters(*plugin, 100.0);
    for (float value : plugin->values)
    {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    // A note is key + 12 * octave + 1: key 0 in octave 9 gives 109 and key 11 gives 120. One key
    // further gives 0 instead of 121. Octave -1 is taken as octave 4, so key 0 gives 49.
    EXPECT_EQ(PluginEditorMenus::NoteForKey(0, 9), 109);
    EXPECT_EQ(PluginEditorMenus::NoteForKey(11, 9), 120);
    EXPECT_EQ(PluginEditorMenus::NoteForKey(12, 9), 0);
    EXPECT_EQ(PluginEditorMenus::NoteForKey(0, -1), 49);
}

TEST_F(PluginEditorWindows, TheOwnInterfaceFollowsThePluginsSize)
{
    MixPluginSlot &slot = song->m_MixPlugins[2];
    plugin = new EditedPlugin(*song, slot, 0, 0);
    slot.instance = plugin;
    auto *editor = new COwnerVstEditor(*plugin);
    plugin->m_EditorWindow = editor;

    std::vector<int32_t> opcodes;
    void *opened = nullptr;
    // Empty at first, so the size query before effEditOpen gets no answer and the editor has to
    // ask again afterwards.
    Vst::ERect rect{0, 0, 0, 0};
    // Set before OpenEditor, so that the opening itself is recorded. The function refers to locals
    // of this test, which must therefore live until the editor is closed.
    editor->SetDispatcher(
        [&](int32_t opcode, int32_t, intptr_t, void *ptr, float) -> intptr_t
        {
            opcodes.push_back(opcode);
            if (opcode == Vst::effEditOpen)
            {
                opened = ptr;
                // The order is top, left, bottom, right: the width is 320 - 20 = 300 and the
                // height 210 - 10 = 200.
                rect = {10, 20, 210, 320}; // a plug-in that knows its size only once open
            }
            if (opcode == Vst::effEditGetRect && rect.right > rect.left)
            {
                *static_cast<Vst::ERect **>(ptr) = &rect;
                return 1;
            }
            return 0;
        });
    editor->OpenEditor();
    EXPECT_NE(opened, nullptr);
    // The whole sequence is compared, so an added, missing or reordered call to the plug-in fails
    // here.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{Vst::effEditGetRect, Vst::effEditOpen, Vst::effEditGetRect,
                                             Vst::effEditTop, Vst::effEditIdle, Vst::effSetEditKnobMode}));
    EXPECT_EQ(editor->HostWidget()->size(), QSize(300, 200));
    EXPECT_TRUE(editor->IsResizable());

    EXPECT_TRUE(editor->SetSize(400, 250));
    EXPECT_EQ(editor->HostWidget()->size(), QSize(400, 250));
    // A negative size is refused and changes nothing: the last width stays at the 400 set before.
    EXPECT_FALSE(editor->SetSize(-1, 250));
    EXPECT_EQ(editor->LastWidth(), 400);

    // Cleared so that the list holds only what closing sends.
    opcodes.clear();
    PluginEditing::OpenOrCloseEditor(*plugin);
    EXPECT_EQ(opcodes, (std::vector<int32_t>{Vst::effEditClose}));
    EXPECT_EQ(plugin->m_EditorWindow, nullptr);
}

TEST_F(PluginEditorWindows, APluginThatResizesItsWindowIsFollowedWhenTheWindowIsDrawn)
{
    for (const bool bridged : {false, true})
    {
        SCOPED_TRACE(bridged ? "bridged" : "in this process");
        MixPluginSlot &slot = song->m_MixPlugins[2];
        plugin = new EditedPlugin(*song, slot, 0, 0);
        slot.instance = plugin;
        auto *editor = new COwnerVstEditor(*plugin);
        plugin->m_EditorWindow = editor;
        // The size reported stays at 300 by 200 throughout, so a new size can only have been read
        // from the host window itself.
        Vst::ERect rect{0, 0, 200, 300};
        editor->SetDispatcher(
            [&](int32_t opcode, int32_t, intptr_t, void *ptr, float) -> intptr_t
            {
                if (opcode != Vst::effEditGetRect)
                    return 0;
                *static_cast<Vst::ERect **>(ptr) = &rect;
                return 1;
            },
            bridged);
        editor->OpenEditor();
        // The size is compared when the window is drawn, and a window that isn't exposed gets no
        // drawing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Window()));
        ASSERT_EQ(editor->HostWidget()->size(), QSize(300, 200));
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->LastWidth(), 300) << "drawing alone changes nothing";

        // The plug-in gives our window a size of its own, as a plug-in that knows only its parent window does.
        editor->HostWindow()->resize(360, 240);
        editor->Window()->update();
        // For the bridged plug-in nothing is expected to happen, so this wait runs its full 500
        // ms; the short limit keeps that round quick.
        const bool followed = QTest::qWaitFor([&] { return editor->HostWidget()->size() == QSize(360, 240); }, 500);
        EXPECT_EQ(followed, !bridged);
        EXPECT_EQ(editor->LastWidth(), bridged ? 300 : 360);
        // A bridged plug-in that asks for its size is followed, as any other.
        EXPECT_TRUE(editor->SetSize(320, 180));
        EXPECT_EQ(editor->HostWidget()->size(), QSize(320, 180));
        // Closed before the round ends, because the dispatcher refers to this round's rect. The
        // slot is then free for the next round's plug-in.
        PluginEditing::OpenOrCloseEditor(*plugin);
        slot.ReleaseInstance();
    }
}

TEST_F(PluginEditorWindows, KeysABridgedPluginPassesOnAreTheWindowsKeyCommands)
{
    ScopedKeyEnvironment keys;
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zik_forwardedkeys_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    // The handler isn't passed to the editor, but it has to exist while the messages are sent, as
    // it brings the built-in keys.
    auto handler = std::make_unique<InputHandler>(nullptr, settings);

    COwnerVstEditor &editor = Open<COwnerVstEditor>(300, 0);
    plugin->current = 5;
    // In a Windows key message, bit 30 says that the key was already down and bit 31 that it is
    // being released.
    constexpr uint32_t down = 0, held = 1u << 30, up = 0xC0000000u;
    constexpr uint32_t right = 0x27, left = 0x25, f11 = 0x7A;
    struct Case
    {
        const char *what;
        uint32_t message, key, data;
        bool handled;
        int32_t program;
    };
    // By the built-in keys, Right and Left step through the presets, also while held.
    const Case cases[] = {
        {"key down", 5024, right, down, true, 6},
        {"held", 5024, right, held, true, 7},
        {"key up", 5025, right, up, false, 7},
        {"system key down", 5028, left, down, true, 6},
        {"system key up", 5029, left, up, false, 6},
        {"a character", 5026, right, down, false, 6},
        {"a key message not passed on", 0x100, right, down, false, 6},
        {"an unbound key", 5024, f11, down, false, 6},
        {"an unbound key held is swallowed", 5024, f11, held, true, 6},
        {"a virtual key out of range", 5024, 0x127, down, false, 6},
    };
    // The cases build on each other, starting from program 5: each expected program is the one
    // left by the rows before. 0x127 would become Right if it were cut to its low byte, so it must
    // be refused as it is.
    for (const Case &c : cases)
    {
        EXPECT_EQ(editor.OnForwardedKeyMessage(c.message, c.key, c.data), c.handled) << c.what;
        EXPECT_EQ(plugin->current, c.program) << c.what;
    }
    // Keys meant for the plug-in stay with it.
    plugin->m_PassKeysToPlugin = true;
    // The same message was handled in the first case; only the flag makes the difference.
    EXPECT_FALSE(editor.OnForwardedKeyMessage(5024, right, down));
    EXPECT_EQ(plugin->current, 6);

    PluginEditing::OpenOrCloseEditor(*plugin);
    // The folder is deleted last, since the handler was given it as its configuration folder.
    handler.reset();
    std::filesystem::remove_all(folder);
}
