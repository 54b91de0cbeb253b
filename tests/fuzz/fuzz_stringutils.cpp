// Settings values and stored texts reach these helpers unchecked: none may read out of bounds,
// loop forever or break its own invariants on any input.
#include "common/HexText.h"
#include "common/PaddedCharBuf.h"
#include "common/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // First byte: separator length and field size; the rest is the text.
    const std::size_t control = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string separator = text.substr(0, control % 4);

    const auto parts = zik::Split(text, separator);
    if (!separator.empty() && zik::Join(parts, separator) != text)
        std::abort();
    (void)zik::ReplaceAll(text, separator, "<>");
    (void)zik::Trim(text, separator);

    std::u16string wide(text.begin(), text.end());
    const auto bytes = zik::DecodeHex(wide);
    if (bytes.size() > wide.size() / 2)
        std::abort();
    if (zik::DecodeHex(zik::EncodeHex(bytes)) != bytes)
        std::abort();

    char field[16];
    const std::size_t fieldSize = control % sizeof(field);
    for (int mode = 0; mode <= 5; ++mode)
        zik::PaddedCharBufRef(field, fieldSize, static_cast<zik::PaddingMode>(mode)).Assign(text);
    char16_t buffer[16];
    zik::WCharBufRef ref(buffer, fieldSize);
    ref.Assign(wide);
    if (ref.Read().size() >= sizeof(buffer) / sizeof(buffer[0]))
        std::abort();
    return 0;
}
