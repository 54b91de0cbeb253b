/*
 * Checks how each typed setting is turned into a SettingValue and back. To chooses the stored
 * kind, such as text, integer or binary, and for some types adds a type tag; From accepts
 * hand-edited content and gives a fixed fallback for what it cannot use. A value of the wrong kind
 * is different: it throws std::bad_variant_access. Most tests call the converters directly, and
 * the last goes through a container to show that the converted form is what gets registered.
 */
#include "zikdesk/settings/SettingConverters.h"

#include "tests/settings/MemoryBackend.h"

#include <gtest/gtest.h>

#include <variant>

namespace
{

// Passes the text without a type tag, so these reads also show that From does not need one.
template <typename T>
T FromText(const zik::ustring &text)
{
    return SettingConverter<T>::From(SettingValue(text));
}

template <typename T>
zik::ustring ToText(const T &value)
{
    return SettingConverter<T>::To(value).AsString();
}

TEST(SettingConverters, ModuleTypesAndSampleFormatsAsText)
{
    // One leading dot is dropped, case is ignored and the rest must match in full: \"..it\" still
    // has a dot left, and \"xmx\" only starts like a known name.
    const struct
    {
        const char16_t *text;
        MODTYPE type;
    } reads[] = {{u".IT", MOD_TYPE_IT},      {u"xm", MOD_TYPE_XM},    {u"S3M", MOD_TYPE_S3M}, {u"mod", MOD_TYPE_MOD},
                 {u"zikm", MOD_TYPE_NATIVE}, {u"umx", MOD_TYPE_NONE}, {u"", MOD_TYPE_NONE},   {u"..it", MOD_TYPE_NONE},
                 {u".XM", MOD_TYPE_XM},      {u"Xm", MOD_TYPE_XM},    {u"xmx", MOD_TYPE_NONE}};
    for (const auto &r : reads)
        EXPECT_EQ(FromText<ModTypeSetting>(r.text).type, r.type);
    EXPECT_EQ(ToText(ModTypeSetting{MOD_TYPE_NATIVE}), u"zikm");
    // A type without a text is written as mod, so it does not survive a round trip.
    EXPECT_EQ(ToText(ModTypeSetting{0x1000}), u"mod");
    EXPECT_EQ(ToText(ModTypeSetting{0x8}), u"mod") << "MED has no text of its own";
    EXPECT_EQ(FromText<ModTypeSetting>(ToText(ModTypeSetting{MOD_TYPE_NATIVE})).type, MOD_TYPE_NATIVE);
    EXPECT_THROW(SettingConverter<ModTypeSetting>::From(SettingValue(std::int32_t(4))), std::bad_variant_access);
    EXPECT_EQ(SettingConverter<ModTypeSetting>::To({MOD_TYPE_IT}).GetTypeTag(), "MODTYPE");

    EXPECT_EQ(FromText<DefaultSampleFormat>(u"WAV"), DefaultSampleFormat::WAV);
    // Unknown text falls back to FLAC.
    EXPECT_EQ(FromText<DefaultSampleFormat>(u"ogg"), DefaultSampleFormat::FLAC);
    EXPECT_EQ(ToText(DefaultSampleFormat::S3I), u"s3i");
}

TEST(SettingConverters, Fonts)
{
    EXPECT_EQ(ToText(FontSetting{u"Courier New", 120, 1}), u"Courier New,120|1");
    // The last comma ends the name, so \"A,B,90\" is the font \"A,B\" with 90, and '|' starts the
    // flags. 120 is used only when there is no comma at all; after a comma, missing or unreadable
    // digits give 0.
    const struct
    {
        const char16_t *text;
        FontSetting font;
    } reads[] = {
        {u"Arial", {u"Arial", 120, 0}},
        {u"A,B,90", {u"A,B", 90, 0}},
        {u"A,B,90|1", {u"A,B", 90, 1}},
        {u"Arial,100", {u"Arial", 100, 0}},
        {u"X,big|2", {u"X", 0, 2}},
        {u"Y,", {u"Y", 0, 0}},
    };
    for (const auto &r : reads)
        EXPECT_EQ(FromText<FontSetting>(r.text), r.font);
}

TEST(SettingConverters, ListsAndBitSets)
{
    using List = std::vector<std::uint32_t>;
    // An empty item counts as 0, also after a trailing comma, but an empty text gives no items.
    EXPECT_EQ(FromText<List>(u"1,,3"), (List{1, 0, 3}));
    EXPECT_EQ(FromText<List>(u"5,"), (List{5, 0}));
    EXPECT_EQ(FromText<List>(u""), List{});
    EXPECT_EQ(FromText<List>(u"7"), List{7});
    EXPECT_EQ(ToText(List{1, 4294967295u}), u"1,4294967295");

    // 200 lies outside the 128 bits and is ignored, while x reads as 0 and sets bit 0. With 1 and
    // 2 that makes three.
    const std::bitset<128> bits = FromText<std::bitset<128>>(u"1, 2,200,x");
    EXPECT_EQ(bits.count(), 3u);
    EXPECT_TRUE(bits[0] && bits[1] && bits[2]);
    std::bitset<128> set;
    set.set(3).set(64).set(127);
    EXPECT_EQ(ToText(set), u"3,64,127");
    EXPECT_EQ(SettingConverter<std::bitset<128>>::To(set).GetTypeTag(), "IgnoredCCs");
}

TEST(SettingConverters, IntegersKeepTheirBits)
{
    EXPECT_EQ(SettingConverter<std::uint32_t>::To(0xFFFFFFFFu).AsInteger(), -1);
    EXPECT_EQ(SettingConverter<std::uint32_t>::From(SettingValue(std::int32_t(-1))), 0xFFFFFFFFu);
    EXPECT_EQ(SettingConverter<std::uint8_t>::To(200).AsInteger(), 200);
    // Narrowing keeps the low bits: 0x1FF becomes 0xFF, with no clamping or error.
    EXPECT_EQ(SettingConverter<std::uint8_t>::From(SettingValue(std::int32_t(0x1FF))), 0xFF);
    EXPECT_EQ(SettingConverter<std::uint16_t>::From(SettingValue(std::int32_t(-1))), 0xFFFF);
    EXPECT_FLOAT_EQ(SettingConverter<float>::From(SettingValue(0.25)), 0.25f);
    // -8 and 248 share the low byte 0xF8 and mean the same format. 0xA0 is 128 + 32 and 0xC0 is
    // 128 + 64, the two float formats. 9 matches no format and falls back to Unsigned8.
    const std::pair<std::int32_t, SampleFormat> formats[] = {
        {-8, SampleFormat::Unsigned8}, {248, SampleFormat::Unsigned8}, {16, SampleFormat::Int16},
        {9, SampleFormat::Unsigned8},  {0xA0, SampleFormat::Float32},  {0xC0, SampleFormat::Float64}};
    for (const auto &[stored, format] : formats)
        EXPECT_EQ(SettingConverter<SampleFormat>::From(SettingValue(stored)), format) << stored;
    EXPECT_EQ(SettingConverter<SampleFormat>::To(SampleFormat::Int24).AsInteger(), 24);
    EXPECT_EQ(SettingConverter<PlugVolumeHandling>::From(SettingValue(std::int32_t(5))), PLUGIN_VOLUMEHANDLING_IGNORE);
    // 4 is the highest number accepted; 5 and -1 on either side of the range fall back to IGNORE.
    EXPECT_EQ(SettingConverter<PlugVolumeHandling>::From(SettingValue(std::int32_t(4))), PLUGIN_VOLUMEHANDLING_MAX);
    EXPECT_EQ(SettingConverter<PlugVolumeHandling>::From(SettingValue(std::int32_t(-1))), PLUGIN_VOLUMEHANDLING_IGNORE);
    EXPECT_EQ(SettingConverter<PlugVolumeHandling>::To(PLUGIN_VOLUMEHANDLING_MIDI).GetTypeTag(), "PlugVolumeHandling");
    // A kind that does not match is a programming error, not a value.
    EXPECT_THROW(SettingConverter<std::int32_t>::From(SettingValue(u"1")), std::bad_variant_access);
}

TEST(SettingConverters, TimesGuidsAndUndoSizes)
{
    EXPECT_EQ(ToText(UTCTime{0}), u"1970-01-01 00:00");
    // One day, one hour and two minutes after the epoch.
    EXPECT_EQ(ToText(UTCTime{86400 + 3600 + 120}), u"1970-01-02 01:02");
    EXPECT_EQ(FromText<UTCTime>(u"2024-02-29 13:45").seconds, 1709214300);
    // A time before the epoch gives 0 and not -60. Unreadable text gives 0 too, so the result
    // cannot be told from the epoch itself.
    EXPECT_EQ(FromText<UTCTime>(u"1969-12-31 23:59").seconds, 0);
    EXPECT_EQ(FromText<UTCTime>(u"2024-02").seconds, 0);
    EXPECT_EQ(FromText<UTCTime>(u"soon").seconds, 0);

    const zik::UUID id = zik::Guid::Generate();
    EXPECT_EQ(FromText<zik::UUID>(ToText(id)), id);
    EXPECT_TRUE(FromText<zik::UUID>(u"not a guid").IsNil());

    EXPECT_EQ(UndoBufferSetting::SizeFor(0, 1u << 30), 0u);
    EXPECT_EQ(UndoBufferSetting::SizeFor(-5, 1u << 30), 0u);
    // One percent of 1048576 would be 10485, so a small non-zero share is raised to 1048576.
    EXPECT_EQ(UndoBufferSetting::SizeFor(1, 1u << 20), 1048576u);
    EXPECT_EQ(UndoBufferSetting::SizeFor(10, 1000000000u), 100000000u);
    // Twice the memory does not fit in 32 bits; the result stops at the top instead of wrapping.
    EXPECT_EQ(UndoBufferSetting::SizeFor(200, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(SettingConverter<UndoBufferSetting>::From(SettingValue(std::int32_t(-3))).percent, 0);
}

TEST(SettingConverters, EqualiserPresetsAreSixtyBytes)
{
    EQPreset preset = EQPreset::User2();
    const SettingValue stored = SettingConverter<EQPreset>::To(preset);
    // The layout is 12 bytes of name, six gains from byte 12 and six frequencies from byte 36,
    // four bytes each with the lowest first: 12 + 24 + 24 = 60. An ASSERT, because the lines below
    // index into the record.
    ASSERT_EQ(stored.AsBinary().size(), 60u);
    EXPECT_EQ(stored.AsBinary()[12], static_cast<std::uint8_t>(preset.gains[0]));
    EXPECT_EQ(stored.AsBinary()[36], static_cast<std::uint8_t>(preset.freqs[0] & 0xFF));
    const EQPreset back = SettingConverter<EQPreset>::From(stored);
    EXPECT_EQ(back.gains, preset.gains);
    EXPECT_EQ(back.freqs, preset.freqs);
    EXPECT_EQ(back.name, preset.name);
    // One byte short, so the whole record is refused: none of the 0xFF bytes reach the preset.
    const EQPreset shortRecord = SettingConverter<EQPreset>::From(SettingValue(SettingValue::Bytes(59, 0xFF)));
    EXPECT_EQ(shortRecord.gains[0], 0u);
    EXPECT_EQ(shortRecord.freqs[5], 0u);
}

TEST(SettingConverters, ChannelMappings)
{
    using SoundDevice::ChannelMapping;
    // Four channels counted up from 2.
    const SettingValue stored = SettingConverter<ChannelMapping>::To(ChannelMapping::Consecutive(4, 2));
    EXPECT_EQ(stored, SettingValue(u"2,3,4,5", "ChannelMapping"));
    EXPECT_EQ(FromText<ChannelMapping>(u"0,1"), ChannelMapping::Identity(2));
    // A channel used twice makes the whole mapping empty, the same result as for no text.
    EXPECT_TRUE(FromText<ChannelMapping>(u"1,1").empty());
    EXPECT_TRUE(FromText<ChannelMapping>(u"").empty());
}

TEST(SettingConverters, TypedContainerCallsRegisterTheConvertedDefault)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read<ModTypeSetting>(u"Misc", u"DefaultModType", {MOD_TYPE_IT}).type, MOD_TYPE_IT);
    const SettingState *state = conf.Find(SettingPath(u"Misc", u"DefaultModType"));
    // Must stop the test here, as the pointer is dereferenced next.
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->defaultValue, SettingValue(u"it", "MODTYPE"));
    conf.Write<ModTypeSetting>(u"Misc", u"DefaultModType", {MOD_TYPE_XM});
    EXPECT_EQ(conf.Read<ModTypeSetting>(u"Misc", u"DefaultModType", {MOD_TYPE_IT}).type, MOD_TYPE_XM);
    // The path is a String now: reading it as a number is refused.
    EXPECT_THROW(conf.Read<std::int32_t>(u"Misc", u"DefaultModType", 0), std::bad_variant_access);
}

} // namespace
