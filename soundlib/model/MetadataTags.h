#pragma once

// The descriptive tags of an audio file, carried between the song and the formats that store them: importers
// fill them from the files they read, the audio export hands them to its encoders and writers. Every field is
// free Unicode text of any length; an empty field means the tag is absent.

#include "common/Types.h"

#include <array>
#include <string_view>

struct MetadataTags
{
    zik::ustring encoder; // program and version that wrote the file
    zik::ustring title;
    zik::ustring comments;
    zik::ustring bpm; // tempo in beats per minute, as text
    zik::ustring artist;
    zik::ustring album;
    zik::ustring trackNumber; // as text
    zik::ustring year;        // release date or year, as text
    zik::ustring url;         // contact address
    zik::ustring genre;

    // The encoder tag of every file we write: "Quaviro " and the program's dotted version.
    void SetEncoder();
};

// Where each field goes in the two tag families the writers know. An empty ID3 frame: the field has none.
struct MetadataTagKey
{
    zik::ustring MetadataTags::*field;
    std::string_view vorbisComment;
    std::string_view id3Frame;
};

inline constexpr std::array<MetadataTagKey, 10> kMetadataTagKeys{{
    {&MetadataTags::encoder, "ENCODER", "TENC"},
    {&MetadataTags::title, "TITLE", "TIT2"},
    {&MetadataTags::comments, "COMMENT", "COMM"},
    {&MetadataTags::bpm, "BPM", "TBPM"},
    {&MetadataTags::artist, "ARTIST", "TPE1"},
    {&MetadataTags::album, "ALBUM", "TALB"},
    {&MetadataTags::trackNumber, "TRACKNUMBER", ""},
    {&MetadataTags::year, "DATE", "TDRC"},
    {&MetadataTags::url, "CONTACT", "WXXX"},
    {&MetadataTags::genre, "GENRE", "TCON"},
}};

// The FLAC writer adds this key with this text beside the fields.
inline constexpr std::string_view kMetadataSourceMediaKey = "SOURCEMEDIA";
inline constexpr std::string_view kMetadataSourceMediaText = "tracked music file";
