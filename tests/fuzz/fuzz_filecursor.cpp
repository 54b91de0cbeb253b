// Drives FileCursor reads over arbitrary bytes through every kind of container.
// Input: byte 0 picks the container, byte 1 the number of operations, then three
// bytes per operation (code, two arguments); the rest is the data being read.
// The data sits in an allocation of exactly its size, so reading past it is a
// sanitizer report; the invariants below catch positions and views that escape it.

#include "common/FileCursor.h"
#include "common/FileDataSeekable.h"
#include "common/FileDataUnseekable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Splits the input into a container choice, a list of operations and the remaining bytes, then
// replays the operations on one cursor over those bytes. RunOps loops over the list and Run
// carries out one operation; both report a broken rule through Check, whose abort makes the fuzzer
// keep the input. The cursor's position carries over from one operation to the next, so what an
// operation meets depends on those before it. Run may also call itself on a sub-chunk, with depth
// as the limit.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Op
{
    std::uint8_t code, a, b;
};

void Run(zik::FileCursor &f, const Op &op, int depth);

void RunOps(zik::FileCursor &f, const std::vector<Op> &ops, std::size_t first, int depth)
{
    for (std::size_t i = first; i < ops.size(); i++)
    {
        Run(f, ops[i], depth);
        Check(f.Tell() <= f.GetLength());
    }
}

void Run(zik::FileCursor &f, const Op &op, int depth)
{
    // The two arguments form a big-endian number reduced to 0..4999: a = 1, b = 2 gives 258, and a
    // = b = 255 gives 65535 % 5000 = 535.
    const std::size_t n = (static_cast<std::size_t>(op.a) << 8 | op.b) % 5000;
    const std::size_t before = f.Tell();
    const std::size_t length = f.GetLength();
    switch (op.code % 20)
    {
    case 0:
        f.ReadUint8();
        break;
    case 1:
        f.ReadUint16LE();
        break;
    case 2:
        f.ReadUint32BE();
        break;
    case 3:
        f.ReadDoubleLE();
        break;
    case 4:
    {
        char record[80];
        const bool ok = f.ReadStruct80(record);
        // The read is all or nothing: success moves exactly 80 bytes, and failure must leave the
        // position where it was.
        Check(ok ? f.Tell() == before + 80 : f.Tell() == before);
        break;
    }
    case 5:
    {
        std::uint32_t v;
        f.ReadVarInt(v);
        break;
    }
    case 6:
    {
        std::uint16_t v;
        f.ReadVarInt16(v);
        break;
    }
    case 7:
    {
        std::string s;
        f.ReadFixedString(s, n);
        Check(s.size() <= n);
        break;
    }
    case 8:
    {
        std::string s;
        f.ReadSpacePaddedString(s, n);
        break;
    }
    case 9:
    {
        std::string s;
        // A zero first argument asks for no length limit at all, instead of a limit of b.
        f.ReadNullString(s, op.a ? n : std::string::npos);
        break;
    }
    case 10:
    {
        char name[32];
        f.ReadFixedStringToBuffer(name, n);
        // n may be far larger than the 32-byte buffer, so the last byte must still be a
        // terminator.
        Check(name[31] == '\0');
        break;
    }
    case 11:
    {
        const zik::FileCursor::DataView view = f.ReadDataView(n);
        // The subtraction relies on the position never passing the length, which RunOps checks
        // after each operation.
        Check(view.size() <= n && view.size() <= length - before);
        // Being volatile keeps the loop from being optimised away, so each byte of the view is
        // really read and a bad view is noticed.
        volatile std::uint8_t sum = 0;
        for (std::byte b : view)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(b));
        break;
    }
    case 12:
    {
        zik::FileCursor chunk = f.GetChunkAt(op.a * 16u, n);
        Check(chunk.GetLength() <= n);
        // The nested operation takes b as its code and keeps both arguments, so b = 12 asks for a
        // chunk of the chunk again. Depth starts at 0, which ends this after three nested calls.
        if (depth < 3 && chunk.GetLength())
            Run(chunk, Op{static_cast<std::uint8_t>(op.b), op.a, op.b}, depth + 1);
        break;
    }
    case 13:
    {
        zik::FileCursor chunk = f.ReadChunk(n);
        Check(chunk.GetLength() <= n);
        break;
    }
    case 14:
        f.Seek(n);
        break;
    case 15:
        f.Advance(n);
        break;
    case 16:
        // The length runs from 0 to 18, the bytes written out in the literal. It has to be passed
        // because the first byte is zero.
        f.MatchMagic("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11", op.a % 19);
        break;
    case 17:
    {
        std::vector<std::uint32_t> values;
        f.ReadUint32Vector(values, n);
        break;
    }
    case 18:
    {
        std::uint8_t buf[256];
        Check(f.ReadBytes(buf, op.a) <= op.a);
        break;
    }
    case 19:
    {
        const zik::FileCursor::DataView rest = f.RemainingDataView();
        Check(rest.size() == length - before && f.Tell() == before);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t backend = input[0] % 4;
    // Limited to the whole operations present: with 10 bytes and a count of 200, (10 - 2) / 3
    // gives 2 operations, and the data is the last 2 bytes.
    const std::size_t opCount = std::min<std::size_t>(input[1], (size - 2) / 3);
    std::vector<Op> ops;
    for (std::size_t i = 0; i < opCount; i++)
        ops.push_back(Op{input[2 + 3 * i], input[3 + 3 * i], input[4 + 3 * i]});
    const std::size_t dataStart = 2 + 3 * opCount;
    const std::size_t dataSize = size - dataStart;
    auto data = std::make_unique<std::byte[]>(dataSize);
    std::memcpy(data.get(), input + dataStart, dataSize);

    // The stream and the data block are declared before the cursor, so they are destroyed after
    // it.
    std::istringstream stream(std::string(reinterpret_cast<const char *>(input + dataStart), dataSize));
    zik::FileCursor f;
    switch (backend)
    {
    case 0:
        f = zik::FileCursor(data.get(), data.get() + dataSize);
        break;
    case 1:
        f = zik::FileCursor(std::make_shared<zik::FileDataContainerStdStreamSeekable>(stream));
        break;
    case 2:
        f = zik::FileCursor(std::make_shared<zik::FileDataContainerStdStream>(stream, 3000));
        break;
    case 3:
        // The chunk skips the first byte but still asks for the full size, one byte more than is
        // left after the offset.
        f = zik::FileCursor(data.get(), data.get() + dataSize).GetChunkAt(1, dataSize);
        break;
    }
    RunOps(f, ops, 0, 0);
    return 0;
}
