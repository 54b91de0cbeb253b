// Decode speed of the sample codec per stored layout, in frames per second, for a sample of one million
// frames read from memory as a module reader reads it (allocation and zero-fill included).
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/codec/SampleCodecDetail.h"

#include "common/FileCursor.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace
{

// 1 << 20 is 1,048,576 frames. The input size, m_Length before each read and the throughput
// figures all derive from it, so they stay in step when it changes.
constexpr uint32_t Frames = 1 << 20;

// Builds the input for one layout. The generator has a fixed seed, so every run, and both
// benchmarks that call this with the same descriptor, decode identical bytes.
std::vector<uint8_t> StoredData(const SampleCodec &codec)
{
    std::vector<uint8_t> bytes(codec.CalculateEncodedSize(Frames));
    std::mt19937 random(42);
    for (auto &b : bytes)
        b = static_cast<uint8_t>(random());
    // Random bytes serve integer layouts as they are, but read as floats they would include NaNs,
    // infinities and huge magnitudes, so float layouts have them overwritten here.
    if (codec.m_Encoding == SampleCodec::FloatPCM || codec.m_Encoding == SampleCodec::FloatPCMNormalize)
    {
        // Floats within full scale, so that the clamping does not decide the speed.
        const std::size_t width = codec.m_BitDepth / 8;
        // Only whole values are written; a tail shorter than width would keep its random bytes.
        for (std::size_t i = 0; i + width <= bytes.size(); i += width)
        {
            // The quotient runs from 0 to 1 with both ends included, so v lies in [-1, 1].
            const double v = (static_cast<double>(random()) / random.max()) * 2.0 - 1.0;
            if (width == 4)
            {
                // Taking the bytes by shifts makes the stored order independent of the host. 1.0f
                // has the bits 0x3F800000 and is stored as 00 00 80 3F in little-endian, or as 3F
                // 80 00 00 when m_Endianness is set.
                const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(v));
                for (std::size_t k = 0; k < 4; k++)
                    bytes[i + k] = static_cast<uint8_t>(bits >> (8 * (codec.m_Endianness ? 3 - k : k)));
            }
            else
            {
                // This branch writes 8 bytes per value, so it fits 64-bit floats only; the float
                // layouts registered below are 32 or 64 bits deep.
                const uint64_t bits = std::bit_cast<uint64_t>(v);
                for (std::size_t k = 0; k < 8; k++)
                    bytes[i + k] = static_cast<uint8_t>(bits >> (8 * (codec.m_Endianness ? 7 - k : k)));
            }
        }
    }
    return bytes;
}

// Call this after the timing loop: the rate uses state.iterations(), which reaches its full count
// only then.
void Label(benchmark::State &state, const SampleCodec &codec)
{
    // Indexed by the numeric value of the encoding, so the order of the entries matters. There are
    // 19 of them, matching the modulus below; a new name means changing both.
    static const char *const encodings[] = {"signed",
                                            "unsigned",
                                            "delta",
                                            "float",
                                            "IT2.14",
                                            "IT2.15",
                                            "AMS",
                                            "DMF",
                                            "MDL",
                                            "PTM",
                                            "7-bit",
                                            "ADPCM",
                                            "MT2",
                                            "float/2^15",
                                            "float/2^23",
                                            "float normalised",
                                            "int normalised",
                                            "mu-law",
                                            "A-law"};
    static const char *const layouts[] = {"", "mono", "interleaved", "split"};
    state.SetLabel(std::to_string(codec.m_BitDepth) + "-bit " + layouts[codec.m_Channels & 3] +
                   (codec.m_Endianness ? " BE " : " LE ") + encodings[codec.m_Encoding % 19]);
    // kIsRate divides the total by the elapsed time: 100 iterations in 0.5 s give 209,715,200
    // frames/s.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(Frames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State &state)
{
    // The benchmark argument is a whole codec packed into 32 bits by Layout; FromU32 unpacks it.
    const SampleCodec codec = SampleCodec::FromU32(static_cast<uint32_t>(state.range(0)));
    const std::vector<uint8_t> bytes = StoredData(codec);
    Sample sample;
    for (auto _ : state)
    {
        // A new cursor starts at the first byte, so each iteration reads the same input from the
        // beginning.
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        // Set before every read, so that each iteration asks for the full count whatever the
        // previous read left in the sample.
        sample.m_Length = Frames;
        benchmark::DoNotOptimize(codec.ReadSample(sample, file));
        benchmark::ClobberMemory();
    }
    Label(state, codec);
}

// The conversion loops alone, into a buffer that stays allocated.
void BM_DecodeOnly(benchmark::State &state)
{
    const SampleCodec codec = SampleCodec::FromU32(static_cast<uint32_t>(state.range(0)));
    const std::vector<uint8_t> bytes = StoredData(codec);
    // Two 16-bit values per frame, 4 MiB in all: enough for stereo, and mono layouts get the same
    // buffer.
    std::vector<int16_t> frames(std::size_t(Frames) * 2);
    uint16_t globalVolume = 64;
    for (auto _ : state)
    {
        // Works on raw pointers, without a cursor or a Sample. For the same descriptor, the gap to
        // BM_Decode is the cost of what surrounds the conversion.
        benchmark::DoNotOptimize(
            SampleCodecDetail::DecodeViewed(codec, bytes.data(), bytes.size(), frames.data(), Frames, globalVolume));
        benchmark::ClobberMemory();
    }
    Label(state, codec);
}

// Packs a layout into the integer form that a benchmark argument can carry.
constexpr int64_t Layout(uint8_t depth, uint8_t channels, uint8_t endian, uint8_t encoding)
{
    return SampleCodec(depth, channels, endian, encoding).ToU32();
}

// One list for both decode benchmarks, so their results pair up. An encoding listed here has to
// make do with what StoredData produces; the packed AMS and DMF forms need a structured stream and
// build their own input below.
void Layouts(benchmark::internal::Benchmark *b)
{
    b->ArgName("descriptor")
        ->Arg(Layout(8, SampleCodec::Mono, 0, SampleCodec::SignedPCM))
        ->Arg(Layout(8, SampleCodec::Mono, 0, SampleCodec::UnsignedPCM))
        ->Arg(Layout(8, SampleCodec::Mono, 0, SampleCodec::DeltaPCM))
        ->Arg(Layout(8, SampleCodec::StereoSplit, 0, SampleCodec::DeltaPCM))
        ->Arg(Layout(8, SampleCodec::Mono, 0, SampleCodec::PCM7Bit))
        ->Arg(Layout(8, SampleCodec::Mono, 0, SampleCodec::ADPCM4))
        ->Arg(Layout(16, SampleCodec::Mono, 0, SampleCodec::SignedPCM))
        ->Arg(Layout(16, SampleCodec::Mono, 1, SampleCodec::SignedPCM))
        ->Arg(Layout(16, SampleCodec::StereoInterleaved, 0, SampleCodec::SignedPCM))
        ->Arg(Layout(16, SampleCodec::StereoSplit, 0, SampleCodec::DeltaPCM))
        ->Arg(Layout(16, SampleCodec::StereoSplit, 0, SampleCodec::MT2Delta))
        ->Arg(Layout(16, SampleCodec::Mono, 0, SampleCodec::PTMDelta16))
        ->Arg(Layout(16, SampleCodec::Mono, 0, SampleCodec::MuLaw))
        ->Arg(Layout(24, SampleCodec::StereoInterleaved, 0, SampleCodec::SignedPCM))
        ->Arg(Layout(24, SampleCodec::Mono, 0, SampleCodec::IntPCMNormalize))
        ->Arg(Layout(32, SampleCodec::Mono, 0, SampleCodec::FloatPCM))
        ->Arg(Layout(32, SampleCodec::StereoInterleaved, 1, SampleCodec::FloatPCM))
        ->Arg(Layout(32, SampleCodec::Mono, 1, SampleCodec::FloatPCM))
        ->Arg(Layout(32, SampleCodec::StereoInterleaved, 0, SampleCodec::FloatPCM))
        ->Arg(Layout(32, SampleCodec::Mono, 0, SampleCodec::FloatPCMNormalize))
        ->Arg(Layout(64, SampleCodec::Mono, 0, SampleCodec::FloatPCM))
        ->Unit(benchmark::kMicrosecond);
}

// The AMS packed form: a block of random packed bytes (with runs wherever the pack character happens to come
// up) decoding to one million 8-bit frames. The goal is at least 50 MB of output per second on one core.
void BM_DecodeAMSPacked(benchmark::State &state)
{
    std::mt19937 random(7);
    // Nine header bytes, then one payload byte for each output frame.
    std::vector<uint8_t> block(9 + Frames);
    for (std::size_t i = 9; i < block.size(); i++)
        block[i] = static_cast<uint8_t>(random());
    // The payload length goes into bytes 4 to 7, lowest byte first: 0x00100000 becomes 00 00 10
    // 00.
    const uint32_t packed = Frames;
    for (int i = 0; i < 4; i++)
        block[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
    block[8] = 0xE5;
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::AMSPacked);
    Sample sample;
    for (auto _ : state)
    {
        zik::FileCursor file(block.data(), block.data() + block.size());
        sample.m_Length = Frames;
        benchmark::DoNotOptimize(codec.ReadSample(sample, file));
        benchmark::ClobberMemory();
    }
    // In 8-bit mono a frame is one byte, so the frame count is also the number of output bytes
    // that the goal is stated in.
    state.SetBytesProcessed(static_cast<int64_t>(Frames) * state.iterations());
    Label(state, codec);
}
BENCHMARK(BM_DecodeAMSPacked)->Unit(benchmark::kMicrosecond);

// The DMF Huffman form: a full tree of depth 7 (255 nodes, the most the form holds), then random codes, decoding to
// one million 8-bit frames. The goal is at least 20 MB of output per second on one core.
void BM_DecodeDMFHuffman(benchmark::State &state)
{
    std::vector<uint8_t> stream;
    std::size_t bitCount = 0;
    const auto put = [&](uint32_t value, unsigned width)
    {
        // Bits go in lowest first, and bitCount runs on across calls, so a field may straddle two
        // bytes. The root writes seven 0 bits and two 1 bits; its left child, with value 1,
        // follows at once, which makes the first two bytes 80 03.
        for (unsigned i = 0; i < width; i++, bitCount++)
        {
            // A zero byte is added before the first bit that falls into it, so back() is valid
            // even on the first call.
            if (bitCount % 8 == 0)
                stream.push_back(0);
            if ((value >> i) & 1)
                stream.back() |= static_cast<uint8_t>(1u << (bitCount % 8));
        }
    };
    // Node, then its left subtree, then its right subtree.
    const auto tree = [&](auto &&self, unsigned depth, uint32_t value) -> void
    {
        // Depths 0 to 6 have two children each and depth 7 holds the 128 leaves, which gives 255
        // nodes.
        const bool inner = depth < 7;
        // Children are numbered 2n + 1 and 2n + 2, up to 254; the mask keeps the 7 bits that fit,
        // so 128 is stored as 0.
        put(value & 0x7F, 7);
        put(inner, 1);
        put(inner, 1);
        if (inner)
        {
            // A lambda cannot name itself, so it receives itself as the first argument. The left
            // subtree must be complete before the right one starts.
            self(self, depth + 1, value * 2 + 1);
            self(self, depth + 1, value * 2 + 2);
        }
    };
    tree(tree, 0, 0);
    std::mt19937 random(11);
    // The tree takes 255 x 9 = 2295 bits, so 287 bytes with the last bit left at 0. Whole bytes
    // are appended from here without updating bitCount, so put must not be used afterwards.
    while (stream.size() < Frames + 64)
        stream.push_back(static_cast<uint8_t>(random()));
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::DMFHuffman);
    Sample sample;
    for (auto _ : state)
    {
        zik::FileCursor file(stream.data(), stream.data() + stream.size());
        sample.m_Length = Frames;
        benchmark::DoNotOptimize(codec.ReadSample(sample, file));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(Frames) * state.iterations());
    Label(state, codec);
}
BENCHMARK(BM_DecodeDMFHuffman)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Decode)->Apply(Layouts);
BENCHMARK(BM_DecodeOnly)->Apply(Layouts);

} // namespace
