#include "soundlib/model/FormatSpecification.h"

#include "soundlib/model/ModType.h"

namespace
{
constexpr bool no = false;
constexpr bool yes = true;
} // namespace

bool FormatSpecification::SupportsEffect(EffectCommand command) const
{
    return GetEffectLetter(command) != '?';
}

bool FormatSpecification::SupportsVolumeEffect(VolumeCommand command) const
{
    return GetVolumeEffectLetter(command) != '?';
}

char FormatSpecification::GetEffectLetter(EffectCommand command) const
{
    const auto index = static_cast<unsigned>(command);
    return index < kEffectCommandCount ? effectLetters[index] : '?';
}

char FormatSpecification::GetVolumeEffectLetter(VolumeCommand command) const
{
    const auto index = static_cast<unsigned>(command);
    return index < kVolumeCommandCount ? volumeLetters[index] : '?';
}

namespace ModSpecs
{
// clang-format off
const FormatSpecification mod = {
    MOD_TYPE_MOD, "mod", 25, 108, 128, 128, 1, 1, 99, 32, 255, 1, 31, 64, 64,
    20, 22, 0, 0, 0, 0, 31, 0, 4, 0xA10000, 0, 0,
    no, no, no, no, no, no, no, yes, no, no, no, no, no, no,
    " 0123456789ABCD?FF?E???????????????????????",
    " ???????????????",
};

const FormatSpecification xm = {
    MOD_TYPE_XM, "xm", 13, 108, 256, 255, 1, 1, 32, 32, 1000, 1, 31, 1, 256,
    20, 22, 0, 22, 0, 0, 2048, 128, 5, 0x10, 0, 12,
    no, yes, no, no, no, no, no, yes, no, no, no, no, no, no,
    " 0123456789ABCDRFFTE???GHK??XPL????????????",
    " vpcdabuhlrg????",
};

const FormatSpecification xmEx = {
    MOD_TYPE_XM, "xm", 13, 108, 256, 255, 1, 1, 127, 32, 1000, 1, 31, 1, 1024,
    20, 22, 0, 22, 0, 0, 3999, 255, 5, 0x8010, 200, 12,
    no, yes, no, no, yes, no, no, yes, yes, no, yes, yes, no, no,
    " 0123456789ABCDRFFTE???GHK?YXPLZ\\?#????????",
    " vpcdabuhlrg????",
};

const FormatSpecification s3m = {
    MOD_TYPE_S3M, "s3m", 13, 108, 100, 255, 1, 1, 32, 33, 255, 1, 255, 64, 64,
    27, 27, 12, 0, 0, 0, 99, 0, 4, 0x30002, 0, 0,
    yes, no, no, no, no, yes, yes, no, no, no, no, no, no, no,
    " JFEGHLKRXODB?CQATI?SMNVW?U??????????????? ",
    " vp?????????????",
};

const FormatSpecification s3mEx = {
    MOD_TYPE_S3M, "s3m", 13, 108, 100, 255, 1, 1, 32, 33, 255, 1, 255, 64, 64,
    27, 27, 12, 0, 0, 0, 99, 0, 4, 0x10002, 0, 0,
    yes, no, no, no, no, yes, yes, no, no, no, no, no, no, no,
    " JFEGHLKRXODB?CQATI?SMNVW?UY?P?Z?????????? ",
    " vp?????????????",
};

const FormatSpecification it = {
    MOD_TYPE_IT, "it", 1, 120, 200, 256, 1, 1, 64, 32, 255, 1, 255, 1, 200,
    25, 25, 12, 25, 12, 75, 99, 99, 4, 0x1C, 0, 25,
    yes, yes, yes, no, yes, yes, yes, no, no, no, no, no, no, no,
    " JFEGHLKRXODB?CQATI?SMNVW?UY?P?Z?????????? ",
    " vpcdab?h??gfe??",
};

const FormatSpecification itEx = {
    MOD_TYPE_IT, "it", 1, 120, 240, 256, 1, 1, 127, 32, 512, 1, 255, 1, 1024,
    25, 25, 12, 25, 12, 75, 3999, 255, 4, 0x801C, 200, 25,
    yes, yes, yes, no, yes, yes, yes, no, yes, no, yes, yes, no, no,
    " JFEGHLKRXODB?CQATI?SMNVW?UY?P?Z\\?#??????? ",
    " vpcdab?h??gfe??",
};

const FormatSpecification native = {
    MOD_TYPE_NATIVE, "zikm", 1, 120, 4000, 4000, 50, 1, 127, 32, 1000, 1, 255, 1, 1024,
    25, 25, 12, 25, 12, 0, 3999, 255, 3, 0x801C, 200, 240,
    yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, yes,
    " JFEGHLKRXODB?CQATI?SMNVW?UY?P?Z\\:#????????",
    " vpcdabuh??gfe?o",
};
// clang-format on

const FormatSpecification &ForType(uint32_t modType)
{
    switch (modType)
    {
    case MOD_TYPE_IT:
        return itEx;
    case MOD_TYPE_XM:
        return xmEx;
    case MOD_TYPE_S3M:
        return s3mEx;
    case MOD_TYPE_NATIVE:
        return native;
    default:
        return mod;
    }
}
} // namespace ModSpecs
