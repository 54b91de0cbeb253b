/*
 * Registers two resources through namespace-scope objects, whose constructors run before the
 * tests, and looks them up by name or number together with a type.
 */
#include "common/Resources.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{

constexpr std::string_view KeyMap = "version 1\n";
const std::byte ImageBytes[] = {std::byte{0x89}, std::byte{'P'}, std::byte{'N'}, std::byte{'G'}};

// The view's length excludes the literal's NUL, so 10 bytes are registered.
const zik::ResourceRegistration KeyMapResource{"KEYBINDINGS", "KEYBINDINGS", std::as_bytes(std::span(KeyMap))};
const zik::ResourceRegistration ImageResource{std::uint16_t{435}, "PNG", ImageBytes};

TEST(Resources, RegisteredDataIsFoundByNameOrNumber)
{
    const auto keys = zik::LoadModuleResource("KEYBINDINGS", "KEYBINDINGS");
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(keys.data()), keys.size()), KeyMap);

    const auto image = zik::LoadModuleResource(std::uint16_t{435}, "png");
    // Equal addresses show that the lookup returns a view of the registered bytes, and "png"
    // finding "PNG" that the type ignores case.
    EXPECT_EQ(image.data(), ImageBytes);
    EXPECT_EQ(image.size(), sizeof(ImageBytes));
    EXPECT_EQ(zik::LoadModuleResource("#435", "PNG").data(), ImageBytes);
}

TEST(Resources, MissingResourceIsAnEmptySpan)
{
    EXPECT_TRUE(zik::LoadModuleResource(std::uint16_t{436}, "PNG").empty());
    EXPECT_TRUE(zik::LoadModuleResource("KEYBINDINGS", "PNG").empty());
    EXPECT_TRUE(zik::LoadModuleResource("", "").empty());
}

} // namespace
