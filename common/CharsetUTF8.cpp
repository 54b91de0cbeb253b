// The own UTF-8 codec. Overlong forms and encoded surrogates are kept as the values they carry, so that
// UTF-16 -> UTF-8 -> UTF-16 is lossless for any units, broken pairs included.
//
// Both directions write into a buffer sized for the worst case and cut it afterwards: every UTF-16 unit the
// decoder emits is paid for by at least one input byte, and the encoder writes at most three bytes per unit.
#include "common/Charset.h"

namespace zik
{

namespace
{

char16_t *PutValue(char16_t *out, uint32 v)
{
    if (v <= 0xFFFF)
    {
        *out++ = static_cast<char16_t>(v);
        return out;
    }
    // A four-byte lead carries at most 21 bits; values above U+10FFFF fold into a pair as the formula gives.
    *out++ = static_cast<char16_t>(0xD800 | (((v - 0x10000) >> 10) & 0x3FF));
    *out++ = static_cast<char16_t>(0xDC00 | ((v - 0x10000) & 0x3FF));
    return out;
}

} // namespace

// After a broken sequence the offending byte is decoded afresh, so a lead byte right after a truncated
// character still starts its own character.
ustring DecodeUTF8(std::string_view text)
{
    ustring result(text.size(), u'\0');
    char16_t *const begin = result.data();
    char16_t *out = begin;
    uint32 pending = 0;
    int expected = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (expected > 0)
        {
            if ((c & 0xC0) == 0x80)
            {
                pending = (pending << 6) | (c & 0x3F);
                if (--expected == 0)
                    out = PutValue(out, pending);
                continue;
            }
            *out++ = 0xFFFD;
            expected = 0;
        }
        if (c < 0x80)
        {
            *out++ = c;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            pending = c & 0x1F;
            expected = 1;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            pending = c & 0x0F;
            expected = 2;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            pending = c & 0x07;
            expected = 3;
        }
        else
        {
            *out++ = 0xFFFD;
        }
    }
    if (expected > 0)
        *out++ = 0xFFFD;
    result.resize(static_cast<std::size_t>(out - begin));
    return result;
}

std::string EncodeUTF8(ustring_view text)
{
    std::string result(text.size() * 3, '\0');
    char *const begin = result.data();
    char *out = begin;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        uint32 cp = text[i];
        if ((cp & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00)
        {
            cp = 0x10000 + ((cp & 0x3FF) << 10) + (text[i + 1] & 0x3FF);
            ++i;
        }
        if (cp < 0x80)
        {
            *out++ = static_cast<char>(cp);
        }
        else if (cp < 0x800)
        {
            *out++ = static_cast<char>(0xC0 | (cp >> 6));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            *out++ = static_cast<char>(0xE0 | (cp >> 12));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            *out++ = static_cast<char>(0xF0 | (cp >> 18));
            *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    result.resize(static_cast<std::size_t>(out - begin));
    return result;
}

} // namespace zik
