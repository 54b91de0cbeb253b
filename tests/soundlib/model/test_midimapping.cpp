// The MIDI mapping list: its order and its stored records.

#include "tests/soundlib/ExtensionBytes.h"

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using D = MidiMappingDirective;

// Event and channel keep what a fresh directive holds; tests that need others call SetEvent
// afterwards.
D Make(uint8_t controller, uint32_t parameter = 0, uint8_t slot = 1, uint8_t flags = D::Active)
{
    D d;
    d.controller = controller;
    d.parameter = parameter;
    d.pluginSlot = slot;
    d.flags = flags;
    return d;
}

// A null stream makes Serialize measure without writing, and both calls must report the same size,
// equal to the bytes written.
std::string Bytes(const MidiMapping &mapping)
{
    std::ostringstream out;
    const size_t size = mapping.Serialize(&out);
    EXPECT_EQ(size, out.str().size());
    EXPECT_EQ(size, mapping.Serialize(nullptr));
    return out.str();
}

// The song is declared first because mapping is a reference to one of its members.
class MidiMappingList : public ::testing::Test
{
protected:
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    MidiMapping &mapping = song->m_MidiMapping;
};

TEST_F(MidiMappingList, AddAndSetKeepTheControllerOrderStable)
{
    // The result is the index where the directive landed. Controller 1 goes in front of 7, and the
    // second 7 goes behind its equal, at index 2.
    EXPECT_EQ(mapping.AddDirective(Make(7, 1)), 0u);
    EXPECT_EQ(mapping.AddDirective(Make(1, 2)), 0u);
    EXPECT_EQ(mapping.AddDirective(Make(7, 3)), 2u);
    EXPECT_EQ(mapping.Count(), 3u);
    EXPECT_EQ(mapping.m_Directives[1].parameter, 1u);
    EXPECT_EQ(mapping.m_Directives[2].parameter, 3u);
    // Moving the controller-1 directive behind both controller-7 ones.
    EXPECT_EQ(mapping.SetDirective(0, Make(9, 2)), 2u);
    // The changed directive moved to the end, so the other two slid up by one place.
    EXPECT_EQ(mapping.m_Directives[0].parameter, 1u);
    // Index 5 is past the end, and the call changes nothing.
    mapping.RemoveDirective(5);
    EXPECT_EQ(mapping.Count(), 3u);
}

TEST_F(MidiMappingList, RecordWidthFollowsTheParameter)
{
    // Four fixed bytes, for flags, a two-byte word and the slot, precede a parameter of 1, 2 or 4
    // bytes. The cases sit on both sides of each change: 255 takes 5 bytes, 256 takes 6.
    const struct
    {
        uint32_t parameter;
        size_t size;
    } cases[] = {{0, 5}, {255, 5}, {256, 6}, {65535, 6}, {65536, 8}, {0xFFFFFFFF, 8}};
    for (const auto &c : cases)
    {
        mapping.m_Directives = {Make(3, c.parameter)};
        const std::string bytes = Bytes(mapping);
        EXPECT_EQ(bytes.size(), c.size) << c.parameter;
        auto cursor = CursorOver(bytes);
        MidiMapping back(*song);
        EXPECT_TRUE(back.Deserialize(cursor));
        EXPECT_EQ(back.m_Directives, mapping.m_Directives) << c.parameter;
    }
}

TEST_F(MidiMappingList, RecordLayout)
{
    D d = Make(7, 0x1234, 250, D::Active | D::Capture | D::Record | D::AnyChannel);
    d.SetEvent(D::kChannelAftertouch, 0);
    mapping.m_Directives = {d};
    // Flags with width code 1; word: any channel, event 0xD in bits 5-8, controller 7 from bit 9.
    const uint16_t word = 1 | (0xD0 << 1) | (7 << 9);
    // The word is 1 + 0x1A0 + 0xE00 = 0x0FA1. It and the parameter are stored low byte first, so
    // 0x1234 ends the record as 34 12.
    EXPECT_EQ(Bytes(mapping), std::string({char(0x63), char(word & 0xFF), char(word >> 8), char(250), 0x34, 0x12}));
}

TEST_F(MidiMappingList, ReadingHostileRecords)
{
    // Width code 3: an 8-byte parameter field of which the low 4 bytes count; channel 5 is dropped with any channel.
    const uint16_t word = 1 | (0xB5 << 1) | (1 << 9);
    // The width code sits in the top two bits of the first byte: 0xC1 is code 3 plus the active
    // flag.
    std::string bytes = {char(0xC1), char(word & 0xFF), char(word >> 8), 2, 0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9};
    // An unknown record kind (bit 3) is skipped whole.
    bytes += std::string({0x08, 1, 2, 3, 4});
    // Controller 7 on channel 3, then a record cut off.
    const uint16_t second = (0xB3 << 1) | (7 << 9);
    bytes += std::string({0x01, char(second & 0xFF), char(second >> 8), 1, 5});
    // Code 2 announces a four-byte parameter, so this record would need eight bytes and has three.
    bytes += std::string({char(0x80), 1, 2});
    auto cursor = CursorOver(bytes);
    mapping.m_Directives = {Make(100)};
    // The cut record makes the result false, yet the two complete ones before it are kept. The
    // directive for controller 100 is gone, so loading replaces the list.
    EXPECT_FALSE(mapping.Deserialize(cursor));
    ASSERT_EQ(mapping.Count(), 2u);
    D first = Make(1, 0x12345678, 2, D::Active | D::AnyChannel);
    first.SetEvent(D::kController, 0);
    EXPECT_EQ(mapping.m_Directives[0], first);
    EXPECT_EQ(mapping.m_Directives[1].controller, 7);
    EXPECT_EQ(mapping.m_Directives[1].Channel(), 3);
    EXPECT_EQ(mapping.m_Directives[1].parameter, 5u);
}

TEST_F(MidiMappingList, LoadingSortsByControllerKeepingStoredOrder)
{
    // Assigned directly, so the list is unsorted and is written that way. Sorting happens on
    // reading and must be stable: parameter 3 comes first for controller 1, then 1 and 2 in stored
    // order.
    mapping.m_Directives = {Make(7, 1), Make(7, 2), Make(1, 3)};
    const std::string bytes = Bytes(mapping);
    auto cursor = CursorOver(bytes);
    MidiMapping back(*song);
    EXPECT_TRUE(back.Deserialize(cursor));
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(back.m_Directives[0].parameter, 3u);
    EXPECT_EQ(back.m_Directives[1].parameter, 1u);
    EXPECT_EQ(back.m_Directives[2].parameter, 2u);
}

} // namespace
