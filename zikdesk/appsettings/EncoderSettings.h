/*
 * Binds each encoder option to its key and default value in the section that the caller names.
 */
#pragma once

// The stream encoders' options, kept in one settings section ("Export").

#include "zikdesk/settings/Setting.h"

struct EncoderSettings
{
    // The defaults given here apply while a key has no stored value. Key names match the member
    // names, so renaming a key string would lose what users have stored under the old one.
    EncoderSettings(SettingsContainer &conf, const zik::ustring &section)
        : FLACCompressionLevel(conf, section, u"FLACCompressionLevel", 5),
          AUPaddingAlignHint(conf, section, u"AUPaddingAlignHint", 4096),
          MP3ID3v2MinPadding(conf, section, u"MP3ID3v2MinPadding", 1024),
          MP3ID3v2PaddingAlignHint(conf, section, u"MP3ID3v2PaddingAlignHint", 4096),
          MP3ID3v2WriteReplayGainTXXX(conf, section, u"MP3ID3v2WriteReplayGainTXXX", true),
          MP3LameQuality(conf, section, u"MP3LameQuality", 3),
          MP3LameID3v2UseLame(conf, section, u"MP3LameID3v2UseLame", false),
          MP3LameCalculateReplayGain(conf, section, u"MP3LameCalculateReplayGain", true),
          MP3LameCalculatePeakSample(conf, section, u"MP3LameCalculatePeakSample", true),
          OpusComplexity(conf, section, u"OpusComplexity", -1)
    {
    }

    // FLAC levels run from 0 (fastest) to 8 (smallest file).
    Setting<std::int32_t> FLACCompressionLevel;
    Setting<std::int32_t> AUPaddingAlignHint;
    Setting<std::int32_t> MP3ID3v2MinPadding;
    Setting<std::int32_t> MP3ID3v2PaddingAlignHint;
    Setting<bool> MP3ID3v2WriteReplayGainTXXX;
    // LAME counts downwards: 0 is the slowest and best, 9 the fastest.
    Setting<std::int32_t> MP3LameQuality;
    Setting<bool> MP3LameID3v2UseLame;
    Setting<bool> MP3LameCalculateReplayGain;
    Setting<bool> MP3LameCalculatePeakSample;
    // Opus itself takes 0 to 10, so the default of -1 is not a complexity but a value apart from
    // all of them.
    Setting<std::int32_t> OpusComplexity;
};
