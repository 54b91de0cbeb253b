/*
 * Checks the registry read from text files in a list of folders: keys are merged across the files,
 * names match without regard to case, and a value set twice comes from the earlier folder. Each
 * test writes its files under a temporary folder named after the process id, then queries a Store
 * built over it.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The registry stand-in over two folders of the test's own: the machine's, then the user's.
TEST(Registry, KeysValuesAndSubkeysAcrossFiles)
{
    const fs::path root = fs::temp_directory_path() / ("zik_registry_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "machine");
    fs::create_directories(root / "user");
    std::ofstream(root / "machine" / zik::Registry::kFileName)
        << "; comment\r\n[HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver B]\r\n@=B by machine\r\nCLSID = {B}\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver A\\Deep]\nnot a value line\n";
    std::ofstream(root / "user" / zik::Registry::kFileName)
        << "[HKEY_LOCAL_MACHINE\\software\\asio\\driver b]\n@=B by user\nExtra=1\n"
           "[HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver C]\n@=C\n";
    const zik::Registry::Store store({root / "machine", root / "user", root / "missing"});

    // Subkeys come in order of first appearance, and Driver A is listed although only its subkey
    // Deep has a header.
    EXPECT_EQ(store.SubKeys("HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO"),
              (std::vector<std::string>{"Driver B", "Driver A", "Driver C"}));
    EXPECT_EQ(store.ReadValue("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver B", "@"), "B by machine");
    // The empty name and "@" both read a key's default value.
    EXPECT_EQ(store.ReadValue("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver B", ""), "B by machine");
    EXPECT_EQ(store.ReadValue("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver B", "clsid"), "{B}");
    EXPECT_EQ(store.ReadValue("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver B", "Extra"), "1");
    EXPECT_FALSE(store.ReadValue("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver A", "@"));
    EXPECT_TRUE(store.HasKey("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver A"));
    // A key must match by whole path parts, not by a prefix.
    EXPECT_FALSE(store.HasKey("HKEY_LOCAL_MACHINE\\Software\\ASIO\\Driver"));
    fs::remove_all(root);
}

TEST(Registry, OversizedFileIsIgnored)
{
    const fs::path root = fs::temp_directory_path() / ("zik_registry_big_" + std::to_string(::getpid()));
    fs::create_directories(root);
    {
        std::ofstream out(root / zik::Registry::kFileName);
        out << "[HKEY_LOCAL_MACHINE\\Big]\n@=x\n";
        // The filler alone equals the limit, so the two lines before it push the file over.
        out << std::string(zik::Registry::kMaxFileBytes, ';');
    }
    const zik::Registry::Store store({root});
    EXPECT_FALSE(store.HasKey("HKEY_LOCAL_MACHINE\\Big"));
    fs::remove_all(root);
}
