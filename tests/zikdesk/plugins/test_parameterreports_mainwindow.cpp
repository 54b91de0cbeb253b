// A plug-in that changes a parameter by itself (a knob turned in its own editor, which reports the change through
// the host callback) in the running program: the General page that shows the parameter follows. The real editors
// that report so are tried on an X server (test_plugineditors_xserver.cpp); this one runs everywhere.

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/MainWindowFixture.h"

#include "plugins/PluginHost.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Two parameters whose value texts are their values in per cent.
struct ReportingPlugin final : TestPluginBase
{
    ReportingPlugin(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
    uint32_t GetNumParameters() const override { return 2; }
    float GetParameter(uint32_t index) override { return index < 2 ? values[index] : 0.0f; }
    void SetParameter(uint32_t index, float value) override
    {
        if (index < 2)
            values[index] = value;
    }
    zik::ustring GetParamName(uint32_t index) override { return index == 0 ? u"Tone" : u"Depth"; }
    zik::ustring GetParamDisplay(uint32_t index) override
    {
        const std::string text = std::to_string(static_cast<int>(GetParameter(index) * 100.0f + 0.5f));
        return zik::ustring(text.begin(), text.end());
    }
    zik::ustring GetParamLabel(uint32_t) override { return u"%"; }
    // What the plug-in's own editor does when the user turns a knob in it.
    void TurnOwnKnob(uint32_t index, float value)
    {
        values[index] = value;
        PluginEditing::ReportParameterChange(*this, index);
    }

    float values[2] = {0.25f, 0.5f};
};

class ParameterReportsTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        PluginChoice::SetChooser(
            [this](QWidget *, CModDoc &doc, std::uint16_t index)
            {
                MixPluginSlot &slot = doc.GetSoundFile().m_MixPlugins[index];
                AudioCriticalSection lock;
                slot.Destroy();
                slot.info.pluginId1 = 0x54657374;
                slot.info.pluginId2 = 1;
                std::strncpy(slot.info.name, "Reporter", sizeof(slot.info.name) - 1);
                std::strncpy(slot.info.libraryName, "Reporter", sizeof(slot.info.libraryName) - 1);
                plugin = new ReportingPlugin(doc.GetSoundFile(), slot);
                slot.instance = plugin;
                return true;
            });
    }
    void TearDown() override
    {
        PluginChoice::SetChooser(nullptr);
        MainWindowTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }

    ReportingPlugin *plugin = nullptr;
};

TEST_F(ParameterReportsTest, TheGeneralPageFollowsAParameterThePluginChangesItself)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CViewGlobals *view = ShowGeneralPage();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();
    c.select->click();
    Settle();
    ASSERT_NE(plugin, nullptr);

    // The user shows "Depth": the list of parameters fills as it takes the focus.
    c.parameter->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.parameter->count() == 2; }));
    const int depth = c.parameter->findData(1);
    ASSERT_GE(depth, 0);
    c.parameter->setCurrentIndex(depth);
    emit c.parameter->activated(depth);
    Settle();
    ASSERT_EQ(c.value->text(), QString::fromStdU16String(plugin->GetParameterValueText(1)));
    ASSERT_EQ(c.value->text(), "50 %");
    c.select->setFocus(Qt::TabFocusReason);

    plugin->TurnOwnKnob(1, 0.75f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.value->text() == "75 %"; })) << c.value->text().toStdString();
    EXPECT_EQ(c.parameterSlider->value(), general::ParameterSliderPosition(0.75f));

    // A parameter the page does not show leaves it as it is.
    plugin->TurnOwnKnob(0, 1.0f);
    plugin->TurnOwnKnob(1, 0.125f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.value->text() == "13 %"; })) << c.value->text().toStdString();
    ActiveDocument()->SetModified(false);
}

} // namespace
