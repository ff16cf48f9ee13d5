// Small pieces that the sources of the IL evaluator share: seeded values, swizzles, and the sets of opcodes and register
// types that it treats alike.
#pragma once

#include "compiler/shader/shader.h"
#include "il/opcode_properties.h"
#include "tests/support/il/evaluator/evaluator_invocation.h"
#include "tests/support/il/text/il_names.h"

namespace TARN
{

constexpr bool IsBetween(IL_OPCODE opcode, IL_OPCODE first, IL_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

/// Reads a resource, a view, memory or the state of the pipeline.
constexpr bool IsQuery(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return IsBetween(opcode, LOAD_TEXEL, SAMPLE_GRAD_CMP) || IsBetween(opcode, GATHER4_CMP, LOAD_TYPED_MS) ||
           opcode == LOAD_TYPED || opcode == LOAD_RAW || opcode == LOAD_STRUCTURED ||
           IsBetween(opcode, LOAD_RENDER_TARGET, CHECK_ACCESS_MAPPED);
}

constexpr bool IsEffect(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return IsBetween(opcode, CUT, EMIT_THEN_CUT_STREAM) || opcode == STORE_TYPED || opcode == STORE_RAW || opcode == SYNC ||
           IsBetween(opcode, STORE_STRUCTURED, ATOMIC_MIN_RETURN_U32) ||
           IsBetween(opcode, STORE_TYPED_MS, ATOMIC_EXCHANGE_RETURN_MS) ||
           IsBetween(opcode, ATOMIC_MAX_F32, ATOMIC_CMP_STORE_F32);
}

constexpr bool IsEmission(IL_OPCODE opcode)
{
    return IsBetween(opcode, IL_OPCODE::CUT, IL_OPCODE::EMIT_THEN_CUT_STREAM);
}

constexpr bool IsDerivative(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return opcode == DERIV_X || opcode == DERIV_Y || IsBetween(opcode, DERIV_X_COARSE, DERIV_Y_FINE);
}

/// The samples whose level of detail comes from the derivatives of their coordinates.
constexpr bool HasImplicitLod(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE implicit[] = {SAMPLE,          SAMPLE_CLAMP,     SAMPLE_BIAS,          SAMPLE_BIAS_CLAMP,
                                      SAMPLE_PROJ,     SAMPLE_CMP,       SAMPLE_CMP_CLAMP,     SAMPLE_CMP_BIAS,
                                      SAMPLE_PROJ_CMP, SAMPLE_PROJ_BIAS, SAMPLE_PROJ_CMP_BIAS, SAMPLE_EXTRA_RESPONSE,
                                      QUERY_LOD};
    for (const IL_OPCODE candidate : implicit)
    {
        if (candidate == opcode)
            return true;
    }
    return false;
}

constexpr bool IsBinding(IL_REGISTER_TYPE type)
{
    return type == IL_REGISTER_TYPE::SAMPLER || type == IL_REGISTER_TYPE::RESOURCE || type == IL_REGISTER_TYPE::RASTERIZER ||
           IsMemoryRegisterType(type);
}

inline bool IsVersion5(const CShader* shader)
{
    return shader && shader->GetVersion() >= SHADER_VERSION_TYPE::VERSION_5;
}

/// The opcodes that read the values of other lanes of the machine thread, or ask which of them run.
constexpr bool IsLaneOperation(IL_OPCODE opcode)
{
    return IsBetween(opcode, IL_OPCODE::LANE_BALLOT, IL_OPCODE::LANE_SHUFFLE_DOWN_U8) || opcode == IL_OPCODE::LANE_WINDOW ||
           opcode == IL_OPCODE::HALF_SHIFT_ONE || opcode == IL_OPCODE::HALF_SHIFT_TWO || opcode == IL_OPCODE::ACTIVE_LANE_MASK;
}

/// The opcodes that read the thread's payload header or the machine's state register: values that the machine gives.
constexpr bool ReadsMachineState(IL_OPCODE opcode)
{
    return IsBetween(opcode, IL_OPCODE::READ_THREAD_HEADER_ID, IL_OPCODE::READ_STATE_FIELD_D);
}

/// What an invocation waits for before it runs the instruction.
inline IL_RUN_STATE RendezvousOf(const CShaderInstruction& instruction, const CShader* shader, bool isInQuad,
                                 bool isInMachineThread = false)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    if (isInMachineThread && IsLaneOperation(opcode))
        return IL_RUN_STATE::AT_LANE_OPERATION;
    if (opcode == IL_OPCODE::SYNC && (instruction.GetHeader().control & g_cSyncThreads) != 0)
        return IL_RUN_STATE::AT_BARRIER;
    if (isInQuad && shader && shader->GetStage() == SHADER_TYPE::PIXEL && (IsDerivative(opcode) || HasImplicitLod(opcode)))
        return IL_RUN_STATE::AT_QUAD_OPERATION;
    return IL_RUN_STATE::FINISHED;
}

inline uint32_t Mix(uint32_t hash, uint32_t word)
{
    hash = (hash ^ word) * 0x9E3779B1u + 0x7F4A7C15u;
    return hash ^ hash >> 15;
}

inline uint32_t Mix(uint32_t hash, const SILRegister& name)
{
    return Mix(Mix(Mix(Mix(hash, static_cast<uint32_t>(name.type)), name.number), name.access), name.row);
}

/// Integers from 0 to 7, or multiples of 0.25 from -4 to 4; above zero, integers from 1 to 8, or multiples of 0.25 from
/// 0.25 to 4.
inline SILValue SmallValues(uint32_t hash, bool asFloats, bool isPositive = false)
{
    SILValue value;
    for (uint32_t& word : value.bits)
    {
        hash = Mix(hash, 1);
        if (isPositive)
            word = asFloats ? std::bit_cast<uint32_t>(static_cast<float>(hash % 16 + 1) / 4) : hash % 8 + 1;
        else
            word = asFloats ? std::bit_cast<uint32_t>(static_cast<float>(hash % 33) / 4 - 4) : hash % 8;
    }
    return value;
}

inline SILValue Swizzled(const SILValue& value, SShaderSwizzle swizzle)
{
    SILValue result;
    for (const SHADER_CHANNEL channel : g_cChannels)
        result.bits[ChannelIndex(channel)] = value.bits[ChannelIndex(swizzle.Select(channel))];
    return result;
}

/// The channels of a swizzled value that come from the channels of `mask`.
inline SHADER_MASK Swizzled(SHADER_MASK mask, SShaderSwizzle swizzle)
{
    SHADER_MASK result = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if (HasChannel(mask, swizzle.Select(channel)))
            result |= ChannelMask(channel);
    }
    return result;
}

inline std::string OpcodeText(IL_OPCODE opcode)
{
    return Test::OpcodeName(opcode);
}

inline std::string RegisterTypeText(IL_REGISTER_TYPE type)
{
    return Test::NameIn(Test::RegisterNames(), type);
}

} // namespace TARN
