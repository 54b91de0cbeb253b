#pragma once

// The song information as "key=value" comments, shared by the FLAC, Ogg Vorbis and Ogg Opus writers: the same
// keys in the same order, UTF-8 values, empty ones left out.

#include "soundlib/model/MetadataTags.h"
#include "zikdesk/export/EncoderFormatSettings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::string>> CommentPairs(const MetadataTags &tags);

// The channel count and rate the render produces for these settings; writers that take them from the settings
// (rather than from a format list) must agree with it.
std::uint32_t RenderedChannels(const EncoderFormatSettings &settings);
std::uint32_t RenderedSampleRate(const EncoderFormatSettings &settings);

// Marks the stream failed, so that the render reports the file as not written. Writers call it when their
// library refuses its setup or its data.
void FailStream(std::ostream &out);

// A serial number for a new Ogg stream.
std::uint32_t NewOggSerial();
