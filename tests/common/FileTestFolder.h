#pragma once

// A private folder for one file test, which is also where temporary files go
// while the test runs, so that the test sees exactly what was left behind.

#include "common/FilePath.h"
#include "common/PathUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zik::test
{

class FileTestFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = ScopedTempDir::Create(u"filetest");
        ASSERT_FALSE(m_Dir.Path().empty());
        m_OldTmpDir = Env("TMPDIR");
        ::setenv("TMPDIR", m_Dir.Path().ToNative().c_str(), 1);
    }
    void TearDown() override { Restore("TMPDIR", m_OldTmpDir); }

    // An environment variable's value (none when unset), and putting one back as it was.
    static std::optional<std::string> Env(const char *name)
    {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char *name, const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path Folder() const { return m_Dir.Path().ToStdPath(); }
    FilePath PathOf(const std::string &name) const { return FilePath::FromStdPath(Folder() / name); }

    void WriteFile(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(Folder() / name, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::filesystem::path> Entries() const
    {
        std::vector<std::filesystem::path> entries;
        for (const auto &entry : std::filesystem::directory_iterator(Folder()))
            entries.push_back(entry.path());
        return entries;
    }

private:
    ScopedTempDir m_Dir;
    std::optional<std::string> m_OldTmpDir;
};

} // namespace zik::test
