#include "native/scheduler/message_info.h"

#include "native/encoding/data_port_fields.h"

#include <initializer_list>

namespace TARN
{
namespace
{

constexpr uint32_t TypeSet(std::initializer_list<uint32_t> types)
{
    uint32_t set = 0;
    for (const uint32_t type : types)
        set |= 1u << type;
    return set;
}

/// The message types of a port that read memory and those that write it. Atomics are in both sets.
struct SAccessRule
{
    RENDER_CORE_FAMILY since;
    SHARED_FUNCTION port;
    SBitField type;
    uint32_t reads;
    uint32_t writes;
};

using DATA_PORT_FIELD::LONG_TYPE;
using DATA_PORT_FIELD::SCALED_TYPE;
using DATA_PORT_FIELD::SHORT_TYPE;

/// The message types from `first` to `last`.
constexpr uint32_t TypeRange(uint32_t first, uint32_t last)
{
    return (2u << last) - (1u << first);
}

// The memory port has its reads first, then the two types that do both, then its writes.
constexpr uint32_t g_cMemoryAtomicType = 6;
constexpr uint32_t g_cFenceType = 7;
constexpr uint32_t g_cMemoryReads = TypeRange(0, g_cFenceType);
constexpr uint32_t g_cMemoryWrites = TypeRange(g_cMemoryAtomicType, SHORT_TYPE.ValueMask());

// The surface port: untyped, rectangle and typed accesses, and the untyped, typed and counter atomics in both their forms.
constexpr uint32_t g_cSurfaceAtomics = TypeSet({2, 3, 6, 7, 11, 12});
constexpr uint32_t g_cSurfaceReads = g_cSurfaceAtomics | TypeSet({1, 4, 5});
constexpr uint32_t g_cSurfaceWrites = g_cSurfaceAtomics | TypeSet({9, 10, 13});

// What the long type field adds: accesses by 64-bit address, and the float atomics among the writes.
constexpr uint32_t g_cWideAtomics = TypeSet({18, 19});
constexpr uint32_t g_cWideReads = g_cWideAtomics | TypeSet({16, 17, 20});
constexpr uint32_t g_cWideWrites = g_cWideAtomics | TypeSet({21, 25, 26, 27, 29});

constexpr uint32_t g_cScaledReads = TypeRange(1, 4);
constexpr uint32_t g_cScaledWrites = TypeRange(9, 12);

/// Every rule that applies counts.
constexpr SAccessRule g_cAccessRules[] = {
    {RENDER_CORE_FAMILY::LOOM_A, SHARED_FUNCTION::MEMORY_PORT, SHORT_TYPE, g_cMemoryReads, g_cMemoryWrites},
    {RENDER_CORE_FAMILY::LOOM_B, SHARED_FUNCTION::SURFACE_PORT, SHORT_TYPE, g_cSurfaceReads, g_cSurfaceWrites},
    {RENDER_CORE_FAMILY::LOOM_C, SHARED_FUNCTION::SURFACE_PORT, LONG_TYPE, g_cWideReads, g_cWideWrites},
    {RENDER_CORE_FAMILY::LOOM_D, SHARED_FUNCTION::SAMPLER_PORT, SCALED_TYPE, g_cScaledReads, g_cScaledWrites},
};

} // namespace

CMessageInfo CMessageInfo::Create(const CNativeDecoder& send)
{
    CMessageInfo message;
    const bool isImmediate =
        send.IsSplitSend() ? !send.GetSplitSendFlag(0) : send.GetSourceRegisterFile(1) == NATIVE_FILE::IMMEDIATE;
    if (!isImmediate || send.GetImmediate() == 0)
        return message;

    message.isValid = true;
    message.targetFunction = send.GetSharedFunction();
    message.isEndOfThread = send.IsEndOfThread();
    message.isUrb = message.targetFunction == SHARED_FUNCTION::URB;
    message.isGateway = message.targetFunction == SHARED_FUNCTION::GATEWAY;
    message.isFence = message.targetFunction == SHARED_FUNCTION::MEMORY_PORT && send.Word().Get(SHORT_TYPE) == g_cFenceType;
    message.ClassifyMemoryAccess(send.Word(), send.Layout().family);
    return message;
}

void CMessageInfo::ClassifyMemoryAccess(const SNativeWord& word, RENDER_CORE_FAMILY family)
{
    readsMemory = targetFunction == SHARED_FUNCTION::SAMPLER_PORT && family < RENDER_CORE_FAMILY::LOOM_D;
    writesMemory = targetFunction == SHARED_FUNCTION::RENDER_PORT;
    for (const SAccessRule& rule : g_cAccessRules)
    {
        if (family < rule.since || targetFunction != rule.port)
            continue;
        readsMemory |= (rule.reads >> word.Get(rule.type) & 1) != 0;
        writesMemory |= (rule.writes >> word.Get(rule.type) & 1) != 0;
    }
}

} // namespace TARN
