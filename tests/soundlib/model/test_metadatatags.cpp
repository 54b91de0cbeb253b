/*
 * Checks that the tag record copies as an independent value and that the key table, which pairs a
 * member pointer with Vorbis and ID3 names, keeps its fixed order.
 */
#include "soundlib/model/MetadataTags.h"

#include <gtest/gtest.h>

TEST(MetadataTags, StartsEmptyAndCopiesAsValue)
{
    MetadataTags tags;
    for (const auto &key : kMetadataTagKeys)
        EXPECT_TRUE((tags.*key.field).empty());
    tags.title = u"Song";
    tags.artist = u"Somebody";
    MetadataTags copy = tags;
    tags.title.clear();
    EXPECT_EQ(copy.title, u"Song");
    EXPECT_EQ(copy.artist, u"Somebody");
}

TEST(MetadataTags, KeysFollowTheFieldOrder)
{
    const char *vorbis[] = {"ENCODER", "TITLE",       "COMMENT", "BPM",     "ARTIST",
                            "ALBUM",   "TRACKNUMBER", "DATE",    "CONTACT", "GENRE"};
    for (std::size_t i = 0; i < kMetadataTagKeys.size(); ++i)
        EXPECT_EQ(kMetadataTagKeys[i].vorbisComment, vorbis[i]);
    EXPECT_EQ(kMetadataTagKeys[1].field, &MetadataTags::title);
    // The track number has no ID3 frame name, so code that walks the table must expect an empty
    // one.
    EXPECT_TRUE(kMetadataTagKeys[6].id3Frame.empty());
    EXPECT_EQ(kMetadataTagKeys[8].id3Frame, "WXXX");
}
