// The plug-in selection dialog over a plug-in manager of two built-in effects: the chosen one lands in the slot,
// OK on the plug-in the slot already holds ends as Cancel, and the filter finds a library by its tags.

#include "tests/plugins/PluginTestSupport.h"
#include "tests/zikdesk/doc/DocTestSupport.h"

#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/plugins/SelectPluginDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

const BuiltInPlugin kEffects[] = {
    {&FactoryEffect::Create, "", "Chorus Line", 0x4F525651, 0x11223344, CategoryEffect, false, true},
    {&FactoryEffect::Create, "", "Delay Pro", 0x4F525651, 0x55667788, CategoryEffect, false, true},
};

} // namespace

TEST(SelectPluginDialog, ChoosesIntoTheSlotAndTheSlotsOwnPluginChangesNothing)
{
    MemorySettings settings, cache;
    zik::RegistryHive registry;
    PluginManagerEnvironment environment;
    environment.settings = &settings;
    environment.cache = &cache;
    environment.registry = &registry;
    environment.builtIns = kEffects;
    PluginManager manager(environment);
    ASSERT_EQ(manager.Libraries().size(), 2u);
    PluginLibraryInfo *chorus = manager.Libraries()[0].get();
    PluginLibraryInfo *delay = manager.Libraries()[1].get();

    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    host.plugins = &manager;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    MixPluginSlot &slot = doc.GetSoundFile().m_MixPlugins[4];

    {
        CSelectPluginDlg dialog(manager, &doc, 4, nullptr);
        EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("&Put in FX05"));
        EXPECT_EQ(dialog.SelectedLibrary(), nullptr) << "an empty slot starts on the empty-slot item";
        ASSERT_TRUE(dialog.SelectLibrary(delay));
        EXPECT_EQ(dialog.PathField()->text(), QStringLiteral("Built-in plugin"));
        EXPECT_FALSE(dialog.RemoveButton()->isEnabled());
        EXPECT_FALSE(dialog.BridgeBox()->isEnabled());

        // "delay eq" is not in any name, but "eq" is one of Chorus Line's tags.
        dialog.Tree()->setCurrentItem(nullptr);
        chorus->tags = u"EQ Modulation";
        dialog.FilterEdit()->setText(QStringLiteral("delay eq"));
        EXPECT_EQ(dialog.SelectedLibrary(), chorus);
        dialog.FilterEdit()->setText(QStringLiteral("delay"));
        EXPECT_EQ(dialog.SelectedLibrary(), delay);

        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_EQ(slot.instance->GetLibraryInfo(), delay);
    EXPECT_STREQ(slot.info.libraryName, "Delay Pro");
    IMixPlugin *instance = slot.instance;

    {
        CSelectPluginDlg dialog(manager, &doc, 4, nullptr);
        EXPECT_EQ(dialog.SelectedLibrary(), delay) << "the slot's own plug-in is selected";
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(slot.instance, instance);

    // The empty-slot item empties it.
    {
        CSelectPluginDlg dialog(manager, &doc, 4, nullptr);
        dialog.Tree()->setCurrentItem(dialog.Tree()->topLevelItem(0));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(slot.instance, nullptr);
    EXPECT_FALSE(slot.IsUsed());
}
