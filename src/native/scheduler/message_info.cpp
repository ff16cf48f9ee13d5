#include "native/scheduler/message_info.h"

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

constexpr SBitField g_cMessageType = DwordBits(3, 14, 17);
constexpr SBitField g_cWideMessageType = DwordBits(3, 14, 18);
constexpr SBitField g_cScaledMessageType = DwordBits(3, 15, 18);
constexpr uint32_t g_cFenceType = 7;
constexpr uint32_t g_cSurfaceAtomics = TypeSet({2, 3, 6, 7, 11, 12});
constexpr uint32_t g_cWideSurfaceAtomics = g_cSurfaceAtomics | TypeSet({18, 19});

/// Every rule that applies counts.
constexpr SAccessRule g_cAccessRules[] = {
    {RENDER_CORE_FAMILY::LOOM_A, SHARED_FUNCTION::MEMORY_PORT, g_cMessageType, TypeSet({0, 1, 2, 3, 4, 5, 6, 7}),
     TypeSet({6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
    {RENDER_CORE_FAMILY::LOOM_B, SHARED_FUNCTION::SURFACE_PORT, g_cMessageType, g_cSurfaceAtomics | TypeSet({1, 4, 5}),
     g_cSurfaceAtomics | TypeSet({9, 10, 13})},
    {RENDER_CORE_FAMILY::LOOM_C, SHARED_FUNCTION::SURFACE_PORT, g_cWideMessageType,
     g_cWideSurfaceAtomics | TypeSet({1, 4, 5, 16, 17, 20}), g_cWideSurfaceAtomics | TypeSet({9, 10, 13, 21, 25, 26, 27, 29})},
    {RENDER_CORE_FAMILY::LOOM_D, SHARED_FUNCTION::SAMPLER_PORT, g_cScaledMessageType, TypeSet({1, 2, 3, 4}),
     TypeSet({9, 10, 11, 12})},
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
    message.isFence = message.targetFunction == SHARED_FUNCTION::MEMORY_PORT && send.Word().Get(g_cMessageType) == g_cFenceType;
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
