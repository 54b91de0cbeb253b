#include "zikdesk/controls/PluginLists.h"

#include "soundlib/plugins/PluginSlot.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace
{

// A plug-in with a few named parameters that records which names it was asked to prepare.
class NamedParameters final : public IMixPlugin
{
public:
    explicit NamedParameters(uint32_t count) : m_Count(count) {}
    void Release() override {}
    int32_t GetUID() const override { return 0; }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return m_Count; }
    void SetParameter(uint32_t, float) override {}
    float GetParameter(uint32_t) override { return 0.0f; }
    void Process(float *, float *, uint32_t) override {}
    void Resume() override {}
    void Suspend() override {}
    void PositionChanged() override {}
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return false; }
    zik::ustring GetDefaultEffectName() override { return u"Test"; }
    void CacheParameterNames(int32_t first, int32_t last) override
    {
        cachedFirst = first;
        cachedLast = last;
    }
    zik::ustring GetParamName(uint32_t index) override { return index == 1 ? u"Cutoff" : u""; }
    zik::ustring GetParamLabel(uint32_t) override { return u""; }
    zik::ustring GetParamDisplay(uint32_t) override { return u""; }
    zik::ustring GetCurrentProgramName() override { return u""; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return u""; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }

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
    EXPECT_EQ(plugin.cachedLast, 2);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), QString::fromStdU16String(plugin.GetParameterLabel(1)));
    EXPECT_EQ(combo.itemData(2).toInt(), 2);

    NamedParameters none(0);
    QComboBox empty;
    FillPluginParameterComboBox(empty, none);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(none.cachedLast, -1);
}

} // namespace
