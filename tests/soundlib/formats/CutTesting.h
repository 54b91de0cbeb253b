#pragma once

// Opening a file that was cut short, the way the program opens any file: a cut is either refused or opened with
// the notice that the file is truncated, and never opened as if nothing were missing. The whole file opens without
// the notice. Each cut is copied into a buffer of its own, so that a read past its end lands outside it (the
// sanitizer builds catch it).

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline const zik::ustring kTruncatedNotice = u"The file is truncated: some of its data is missing.";

struct OpenedFile
{
    bool loaded = false;
    bool saidTruncated = false;
    MODTYPE type = MOD_TYPE_NONE;
};

// Each file opens into a song of its own, as a document does.
inline OpenedFile OpenLikeTheProgram(const std::vector<uint8_t> &bytes)
{
    auto owned = std::make_unique<CSoundFile>();
    CSoundFile &song = *owned;
    struct NoticeLog final : ILog
    {
        bool truncated = false;
        void AddToLog(int, const zik::ustring &text) override { truncated |= text == kTruncatedNotice; }
    } log;
    song.m_CustomLog = &log;
    OpenedFile opened;
    opened.loaded =
        song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete, nullptr);
    song.m_CustomLog = nullptr;
    opened.saidTruncated = log.truncated;
    opened.type = song.GetType();
    return opened;
}

// A named place to cut the file: the bytes kept.
struct Cut
{
    std::string where;
    std::size_t kept;
};

// Every length from 0 to the file's size less one, named by the length alone.
inline std::vector<Cut> EveryCut(std::size_t size)
{
    std::vector<Cut> cuts;
    for (std::size_t kept = 0; kept < size; kept++)
        cuts.push_back({"", kept});
    return cuts;
}

// The whole file opens as `type` and says nothing about truncation; each cut is refused, or opens as the same type
// with the notice. The failures name the cuts that opened silently or as something else.
inline void ExpectCutsRefusedOrReported(const std::vector<uint8_t> &whole, MODTYPE type, const std::vector<Cut> &cuts)
{
    const OpenedFile opened = OpenLikeTheProgram(whole);
    ASSERT_TRUE(opened.loaded);
    EXPECT_EQ(opened.type, type);
    EXPECT_FALSE(opened.saidTruncated) << "the whole file";
    std::string silent, other;
    for (const Cut &cut : cuts)
    {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.kept));
        const OpenedFile result = OpenLikeTheProgram(bytes);
        if (!result.loaded)
            continue;
        const std::string name =
            cut.where.empty() ? std::to_string(cut.kept) : cut.where + " (" + std::to_string(cut.kept) + ")";
        if (result.type != type)
            other += " " + name;
        else if (!result.saidTruncated)
            silent += " " + name;
    }
    EXPECT_TRUE(silent.empty()) << "opened without the notice:" << silent;
    EXPECT_TRUE(other.empty()) << "opened as another format:" << other;
}

// The whole file opens and says nothing about truncation, and so does each of these shorter forms of it: they end
// where the format lets a file end.
inline void ExpectOpensSilently(const std::vector<uint8_t> &whole, const std::vector<Cut> &ends = {})
{
    OpenedFile opened = OpenLikeTheProgram(whole);
    ASSERT_TRUE(opened.loaded);
    EXPECT_FALSE(opened.saidTruncated) << "the whole file";
    for (const Cut &end : ends)
    {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(end.kept));
        opened = OpenLikeTheProgram(bytes);
        EXPECT_TRUE(opened.loaded) << end.where;
        EXPECT_FALSE(opened.saidTruncated) << end.where;
    }
}

// The cuts without those that keep exactly one of the given lengths.
inline std::vector<Cut> CutsExcept(std::vector<Cut> cuts, const std::vector<std::size_t> &kept)
{
    std::erase_if(cuts,
                  [&kept](const Cut &cut) { return std::find(kept.begin(), kept.end(), cut.kept) != kept.end(); });
    return cuts;
}

// Where each chunk of a plain chunk list (four-byte id, 32-bit little-endian length, body) ends, from `first` on.
inline std::vector<std::size_t> ChunkEnds(const std::vector<uint8_t> &bytes, std::size_t first)
{
    std::vector<std::size_t> ends;
    for (std::size_t at = first; at + 8 <= bytes.size();)
    {
        const std::size_t length =
            bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (std::size_t(bytes[at + 7]) << 24);
        at += 8 + length;
        ends.push_back(at);
    }
    return ends;
}
