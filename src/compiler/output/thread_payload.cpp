/*
 * Computes the local ids of a compute group and writes them, thread after thread, into one aligned
 * buffer. The client, a workaround and the SIMD width select a layout, which places each value
 * within a thread's block; one walk supplies the ids and runs on from thread to thread, while a
 * writer keeps the byte position. The buffer is sized from the lengths in the record and not from
 * the layout, so the two have to agree for all ids to fit.
 */
#include "compiler/output/thread_payload.h"

#include "compiler/target/target.h"
#include "support/memory.h"
#include "support/status.h"

#include <bit>
#include <cstring>
#include <span>

namespace TARN
{
namespace
{

constexpr uint32_t g_cPayloadAlignment = 16;
constexpr uint32_t g_cAxisCount = 3;
constexpr uint32_t g_cAllAxes = 7;

/// The local id of one lane after another.
class CThreadIdWalk
{
public:
    CThreadIdWalk(THREAD_WALK_ORDER order, const std::array<uint32_t, 3>& groupSize) : m_order(order), m_size(groupSize) {}

    uint32_t Component(uint32_t axis) const { return m_id[axis]; }
    // x counts fastest here whatever the walk order is: in a group of 4 x 2 x 1 the id (1, 1, 0)
    // gives (0 * 2 + 1) * 4 + 1 = 5.
    uint32_t FlatIndex() const { return (m_id[2] * m_size[1] + m_id[1]) * m_size[0] + m_id[0]; }

    // Counts like an odometer: an axis that reaches its size returns to zero and carries into the
    // next. With size {2, 2, 1} and the first order the ids are (0,0,0), (1,0,0), (0,1,0), (1,1,0)
    // and then (0,0,0) again, so lanes beyond the end of the group repeat ids from its start.
    void Advance()
    {
        static constexpr uint32_t fastestAxisFirst[][g_cAxisCount] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};
        // Such an order has no row in the table; the walk then stays at (0, 0, 0) for all lanes.
        if (m_order > THREAD_WALK_ORDER::Z_FIRST)
            return;
        for (const uint32_t axis : fastestAxisFirst[static_cast<uint32_t>(m_order)])
        {
            if (++m_id[axis] < m_size[axis])
                return;
            m_id[axis] = 0;
        }
    }

private:
    THREAD_WALK_ORDER m_order;
    std::array<uint32_t, 3> m_size;
    std::array<uint32_t, 3> m_id = {};
};

/// Where the lanes of a thread find one value, counted in values.
struct SValueBlock
{
    bool isPresent = false;
    uint32_t start = 0;
    // Lane n finds its value at `start` + n * `laneStride`, counted from the beginning of the
    // thread's ids.
    uint32_t laneStride = 1;
};

struct SThreadLayout
{
    uint32_t valueBytes = sizeof(uint16_t);
    SValueBlock flatIndex;
    SValueBlock components[g_cAxisCount];
    // The end of the blocks added so far, padding included. The order of the Add calls is
    // therefore the order in memory, and the final count sets the distance to the next thread.
    uint32_t valueCount = 0;

    void Add(SValueBlock& block, uint32_t blockValues, uint32_t laneStride = 1)
    {
        block = {true, valueCount, laneStride};
        valueCount += blockValues;
    }
};

bool Wants(const SLocalIdRequest& request, uint32_t axis)
{
    return request.componentMask >> axis & 1;
}

/// One block of equal size for each wanted value. The blocks follow one another with no room for an unwanted component: the
/// payload is sized for the wanted ones, so a gap would push the last block into the next thread's.
SThreadLayout LayOutBlocks(const SLocalIdRequest& request, uint32_t valueBytes, uint32_t blockValues)
{
    SThreadLayout layout;
    layout.valueBytes = valueBytes;
    if (request.wantsFlatIndex)
        layout.Add(layout.flatIndex, blockValues);
    for (uint32_t axis = 0; axis < g_cAxisCount; ++axis)
    {
        if (Wants(request, axis))
            layout.Add(layout.components[axis], blockValues);
    }
    return layout;
}

/// 16-bit values. Eight lanes fill half a register, so a value without a partner is spread over a whole one.
SThreadLayout LayOutPacked(const SLocalIdRequest& request, uint32_t width)
{
    const uint32_t axes = request.componentMask & g_cAllAxes;
    const int axisCount = std::popcount(axes);
    const uint32_t loneStride = width == 8 ? 2 : 1;

    SThreadLayout layout;
    if (request.wantsFlatIndex)
    {
        // With all three components the flat index shares with x, and y with z, so nothing is
        // spread. Otherwise the flat index stands alone.
        const uint32_t stride = axes == g_cAllAxes ? 1 : loneStride;
        layout.Add(layout.flatIndex, stride * width, stride);
        if (axisCount <= 1)
            return layout;
    }
    // Of three components without a flat index, the first stands alone and the other two share.
    // For eight lanes x takes values 0 to 15 with a stride of 2, y starts at 16 and z at 24, which
    // makes 32 values or 64 bytes.
    bool isLone = axisCount == 1 || (axes == g_cAllAxes && !request.wantsFlatIndex);
    for (uint32_t axis = 0; axis < g_cAxisCount; ++axis)
    {
        if (!Wants(request, axis))
            continue;
        const uint32_t stride = isLone ? loneStride : 1;
        layout.Add(layout.components[axis], stride * width, stride);
        isLone = false;
    }
    return layout;
}

SThreadLayout ChooseLayout(const CTarget& target, const SLocalIdRequest& request, uint32_t width)
{
    // At SIMD8 the lanes fill only the first 8 of the 16 values in each block.
    if (target.GetClient() == CLIENT::OPENCL)
        return LayOutBlocks(request, sizeof(uint16_t), RoundUp(width, 16));
    return target.Has(WORKAROUND::PACKED_LOCAL_IDS) ? LayOutPacked(request, width)
                                                    : LayOutBlocks(request, sizeof(uint32_t), width);
}

/// The driver's payload length decides the size of the buffer, so every store is checked against it.
class CPayloadWriter
{
public:
    explicit CPayloadWriter(std::span<uint8_t> buffer) : m_buffer(buffer) {}

    void Skip(uint64_t bytes) { m_position += bytes; }

    // Writes relative to the current position without moving it. A value that does not fit
    // entirely is dropped without an error.
    void Store(uint32_t index, uint32_t valueBytes, uint32_t value)
    {
        // The copy takes the first `valueBytes` bytes of a 32-bit value, which are its low-order
        // ones only on a little-endian host.
        static_assert(std::endian::native == std::endian::little);
        const uint64_t offset = m_position + uint64_t{index} * valueBytes;
        if (offset + valueBytes <= m_buffer.size())
            std::memcpy(m_buffer.data() + offset, &value, valueBytes);
    }

private:
    std::span<uint8_t> m_buffer;
    uint64_t m_position = 0;
};

void WriteOpenCLHeader(const SLocalIdRequest& request, uint32_t threadCount, CPayloadWriter& writer)
{
    const uint32_t header[] = {0, 0, 0, request.groupSize[0], request.groupSize[1], request.groupSize[2], 0, threadCount};
    for (const uint32_t word : header)
    {
        writer.Store(0, sizeof(word), word);
        writer.Skip(sizeof(word));
    }
}

void WriteThread(const SThreadLayout& layout, uint32_t width, CThreadIdWalk& walk, CPayloadWriter& writer)
{
    // The walk advances for each lane even if the layout stores nothing, so the next thread starts
    // at the right id.
    for (uint32_t lane = 0; lane < width; ++lane, walk.Advance())
    {
        const auto store = [&](const SValueBlock& block, uint32_t value) {
            if (block.isPresent)
                writer.Store(block.start + lane * block.laneStride, layout.valueBytes, value);
        };
        store(layout.flatIndex, walk.FlatIndex());
        for (uint32_t axis = 0; axis < g_cAxisCount; ++axis)
            store(layout.components[axis], walk.Component(axis));
    }
    writer.Skip(layout.valueCount * layout.valueBytes);
}

uint64_t ComputePayloadSize(const CTarget& target, const SCompilerOutputComputeShader_LoomA& record)
{
    const RENDER_CORE_FAMILY family = target.GetRenderCoreFamily();
    // The product is formed in 64 bits, so that the caller's limit check sees the true size. For
    // two registers per thread, four threads and three shared constant registers the sum is 2 * 4
    // + 3 = 11 registers. Below LoomB the constants are not added, so the length per thread has to
    // include them.
    uint64_t registers = uint64_t{record.perThreadPayloadLength} * record.threadsPerGroup;
    if (family >= RENDER_CORE_FAMILY::LOOM_B)
        registers += record.constantLength;
    if (target.GetClient() == CLIENT::OPENCL && family <= RENDER_CORE_FAMILY::LOOM_B)
        ++registers;
    return registers * target.GetCapabilities().registerBytes;
}

} // namespace

ErrorCode BuildThreadPayload(const CTarget& target, const SLocalIdRequest& request, SCompilerOutputComputeShader_LoomA& record)
{
    // The client lays out the ids of a group whose size it learns only at dispatch.
    const bool isGroupKnown = record.threadsPerGroup != g_cUnknownThreadsPerGroup;
    // An unknown thread count is no obstacle when the threads receive nothing: the product in
    // ComputePayloadSize is zero, and the loop over the threads below is skipped.
    if (!isGroupKnown && record.perThreadPayloadLength > 0)
        return ErrorCode::Ok();

    const uint64_t size = ComputePayloadSize(target, record);
    if (size == 0)
        return ErrorCode::Ok();
    // Has to precede the narrowing to 32 bits, which would otherwise cut off the upper part of a
    // large size.
    TARN_REQUIRE(size <= INT32_MAX);
    record.threadPayloadSize = static_cast<uint32_t>(size);
    record.threadPayload = AllocateAligned(record.threadPayloadSize, g_cPayloadAlignment);
    TARN_TRY_ALLOC(record.threadPayload);

    const RENDER_CORE_FAMILY family = target.GetRenderCoreFamily();
    const uint32_t registerBytes = target.GetCapabilities().registerBytes;
    const uint64_t constantBytes = uint64_t{registerBytes} * record.constantLength;
    const bool isOpenCL = target.GetClient() == CLIENT::OPENCL;

    // LoomA repeats the constants for every thread; later generations share one copy.
    CPayloadWriter writer({static_cast<uint8_t*>(record.threadPayload), record.threadPayloadSize});
    if (isOpenCL)
        WriteOpenCLHeader(request, record.threadsPerGroup, writer);
    if (isOpenCL && family > RENDER_CORE_FAMILY::LOOM_B)
        writer.Skip(registerBytes);
    else if (family >= RENDER_CORE_FAMILY::LOOM_B)
        writer.Skip(constantBytes);

    // The enumerator's value is the shift: 0 gives 8 lanes, 1 gives 16 and 2 gives 32.
    const uint32_t width = 8u << static_cast<uint32_t>(record.simdSize);
    const SThreadLayout layout = ChooseLayout(target, request, width);
    CThreadIdWalk walk(record.walkOrder, request.groupSize);
    for (uint32_t thread = 0; isGroupKnown && thread < record.threadsPerGroup; ++thread)
    {
        if (family < RENDER_CORE_FAMILY::LOOM_B)
            writer.Skip(constantBytes);
        WriteThread(layout, width, walk, writer);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
