#pragma once

// The comment tags of Ogg Opus and Vorbis streams as MetadataTags fields: which comment fills which field, and
// the UTF-8 values as wide text. The first comment of a name counts; names are compared without case.

#include "common/Charset.h"
#include "soundlib/model/MetadataTags.h"

struct MetadataOggTagKey
{
    const char *name;
    zik::ustring MetadataTags::*field;
};

inline constexpr MetadataOggTagKey kOggTagKeys[] = {
    {"ENCODER", &MetadataTags::encoder}, {"TITLE", &MetadataTags::title},     {"DESCRIPTION", &MetadataTags::comments},
    {"BPM", &MetadataTags::bpm},         {"ARTIST", &MetadataTags::artist},   {"ALBUM", &MetadataTags::album},
    {"TRACKNUMBER", &MetadataTags::trackNumber}, {"DATE", &MetadataTags::year}, {"CONTACT", &MetadataTags::url},
    {"GENRE", &MetadataTags::genre},
};

// Empty for null.
inline zik::ustring OggTagToWide(const char *text)
{
    return text != nullptr ? zik::ToWide(std::string_view(text)) : zik::ustring();
}
