/*
 * Checks how a plug-in's parameters are put into a combo box. A stub plug-in records the range of
 * names it is asked to prepare, and the tests compare that range, the item texts and the item data
 * with the parameter count.
 */
#include "zikdesk/controls/PluginLists.h"

#include "soundlib/plugins/PluginSlot.h"
#include "tests/soundlib/TestPlugin.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace
{

// A plug-in with a few named parameters that records which names it was asked to prepare.
class NamedParameters final : public TestPluginBase
{
public:
    void Release() override {} // held by the test, not by its slot
    explicit NamedParameters(uint32_t count) : m_Count(count) {}
    uint32_t GetNumParameters() const override { return m_Count; }
    void CacheParameterNames(int32_t first, int32_t last) override
    {
        cachedFirst = first;
        cachedLast = last;
    }
    zik::ustring GetParamName(uint32_t index) override { return index == 1 ? u"Cutoff" : u""; }

    // The value -1 marks that no names were asked for.
    int32_t cachedFirst = -1, cachedLast = -1;

private:
    uint32_t m_Count;
};

TEST(PluginLists, ParametersAreListedAndOnlyExistingNamesAreAskedFor)
{
    NamedParameters plugin(3);
    QComboBox combo;
    FillPluginParameterComboBox(combo, plugin);
    EXPECT_EQ(plugin.cachedFirst, 0);
    // The range includes its last index, so three parameters are asked for as 0 to 2.
    EXPECT_EQ(plugin.cachedLast, 2);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), QString::fromStdU16String(plugin.GetParameterLabel(1)));
    // The item data is the parameter's index counted from 0.
    EXPECT_EQ(combo.itemData(2).toInt(), 2);

    NamedParameters none(0);
    QComboBox empty;
    FillPluginParameterComboBox(empty, none);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(none.cachedLast, -1);
}

} // namespace
