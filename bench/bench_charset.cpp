// Conversion throughput of the text layer: UTF-8 both ways, and a table charset both ways.
#include <benchmark/benchmark.h>

#include <string>

#include "common/Charset.h"

namespace
{

// Mixed text: mostly ASCII with two-, three- and four-byte characters, like names and messages.
std::string SampleUtf8(std::size_t size)
{
    // One chunk is 29 bytes of UTF-8 and decodes to 23 UTF-16 units, the last symbol taking a
    // surrogate pair. The space after each run of escapes also ends the hex escape before it.
    const std::string chunk = "Sample name \xC3\xA9\xC3\xA0 \xE2\x82\xAC 12 \xF0\x9F\x8E\xB5 ";
    std::string text;
    // Whole chunks are appended, so no multi-byte character is cut, and the text can be longer
    // than asked: 32 gives 58 bytes.
    while (text.size() < size)
        text += chunk;
    return text;
}

void BM_DecodeUTF8(benchmark::State &state)
{
    const std::string text = SampleUtf8(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zik::ToWide(zik::Charset::UTF8, text));
    // Counts the real text size rather than the argument, since the text may overshoot it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeUTF8(benchmark::State &state)
{
    const zik::ustring text = zik::ToWide(zik::Charset::UTF8, SampleUtf8(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(zik::FromWide(zik::Charset::UTF8, text));
    // The input here is UTF-16, so each unit counts as two bytes: the 58-byte text is 46 units, or
    // 92 bytes. Byte rates of the two directions therefore measure different inputs.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}

void BM_DecodeCP437(benchmark::State &state)
{
    std::string text(static_cast<std::size_t>(state.range(0)), '\0');
    // Since 7 is odd, its multiples modulo 256 visit every byte value once per 256 positions. The
    // 32-byte text reaches only 0, 7, 14 and so on up to 217.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(zik::ToWide(zik::Charset::CP437, text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeCP437(benchmark::State &state)
{
    std::string bytes(static_cast<std::size_t>(state.range(0)), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The text is made by decoding, so the encoder gets characters that the charset itself
    // produced.
    const zik::ustring text = zik::ToWide(zik::Charset::CP437, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(zik::FromWide(zik::Charset::CP437, text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}

} // namespace

// The short size shows the fixed cost per call, the long one the sustained throughput.
BENCHMARK(BM_DecodeUTF8)->Arg(32)->Arg(64 << 10);
BENCHMARK(BM_EncodeUTF8)->Arg(32)->Arg(64 << 10);
BENCHMARK(BM_DecodeCP437)->Arg(32)->Arg(64 << 10);
BENCHMARK(BM_EncodeCP437)->Arg(32)->Arg(64 << 10);
