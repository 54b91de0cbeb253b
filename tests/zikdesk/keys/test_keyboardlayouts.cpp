/*
 * Checks how keyboard layouts translate between scan codes, virtual keys and characters, first
 * with the fixed US table and then with layouts created from XKB names. Lookups towards a virtual
 * key answer nullopt when nothing fits. The second test skips itself if the French layout cannot
 * be created; past that point the other layouts must load.
 */
#include "zikdesk/keys/UsKeyboardLayout.h"
#include "zikdesk/keys/VirtualKeys.h"
#include "zikdesk/keys/XkbKeyboardLayouts.h"

#include <gtest/gtest.h>

TEST(KeyboardLayouts, UsTableWithoutAKeymap)
{
    const UsKeyboardLayout us;
    EXPECT_EQ(us.ScanCodeToVirtualKey(16), std::optional<std::uint8_t>('Q'));
    EXPECT_EQ(us.ScanCodeToVirtualKey(43), std::optional<std::uint8_t>(VirtualKeys::Oem5));
    EXPECT_EQ(us.ScanCodeToVirtualKey(0), std::nullopt);
    EXPECT_EQ(us.ScanCodeToVirtualKey(500), std::nullopt);
    EXPECT_EQ(us.VirtualKeyToScanCode(VirtualKeys::Oem2), 53);
    EXPECT_EQ(us.VirtualKeyToScanCode(VirtualKeys::Shift), 42);
    // The virtual key of a letter is its capital, so 'e' gives 'E'. A US keyboard types '#' only
    // with Shift, and the lookup finds no key for it.
    EXPECT_EQ(us.CharToVirtualKey(u'e'), std::optional<std::uint8_t>('E'));
    EXPECT_EQ(us.CharToVirtualKey(u'#'), std::nullopt);
}

TEST(KeyboardLayouts, LayoutsDecideWhereLettersAreAndTheFirstOneWins)
{
    const auto french = XkbKeyboardLayouts::Create("fr");
    if (!french)
        GTEST_SKIP() << "no keyboard data installed";
    // The key at the US "Q" types "a" on a French keyboard; the digit row still gives the digits' keys.
    EXPECT_EQ(french->ScanCodeToVirtualKey(16), std::optional<std::uint8_t>('A'));
    EXPECT_EQ(french->ScanCodeToVirtualKey(30), std::optional<std::uint8_t>('Q'));
    EXPECT_EQ(french->ScanCodeToVirtualKey(2), std::optional<std::uint8_t>('1'));
    EXPECT_EQ(french->VirtualKeyToScanCode('A'), 16);
    EXPECT_EQ(french->CharToVirtualKey(u'a'), std::optional<std::uint8_t>('A'));
    EXPECT_EQ(french->CharToVirtualKey(u'1'), std::optional<std::uint8_t>('1'));

    const auto both = XkbKeyboardLayouts::Create("us,de");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->NumLayouts(), 2u);
    // Scan code 21 is Y in the US layout and Z in the German one; "us,de" answers Y, so the order
    // of the names matters.
    EXPECT_EQ(both->ScanCodeToVirtualKey(21), std::optional<std::uint8_t>('Y'));
    const auto german = XkbKeyboardLayouts::Create("de");
    ASSERT_TRUE(german);
    EXPECT_EQ(german->ScanCodeToVirtualKey(21), std::optional<std::uint8_t>('Z'));
    // A character that only the second layout types is found there.
    EXPECT_EQ(both->CharToVirtualKey(u'\u00FC').has_value(), true);

    // Letters of another script keep their keys by position.
    const auto russian = XkbKeyboardLayouts::Create("ru");
    ASSERT_TRUE(russian);
    EXPECT_EQ(russian->ScanCodeToVirtualKey(16), std::optional<std::uint8_t>('Q'));
    // Position gives scan code 16 the key Q, but no key of this layout types a Latin 'q', so the
    // search by character stays empty.
    EXPECT_EQ(russian->CharToVirtualKey(u'q'), std::nullopt);
}
