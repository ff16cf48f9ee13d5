// The IR opcodes with which the LoomA SIMD translator reaches memory: buffer loads and stores, atomics with and without a
// result, and typed view accesses. The translator's virtual answers read these tables, so that a later generation replaces
// an answer without copying the handlers that ask for it.
#pragma once

#include "ir/opcode.h"

#include <tarn/il_opcode.h>
#include <tarn/il_register_type.h>
#include <tarn/shader_enums.h>
#include <tarn/shader_instruction.h>

#include <cstdint>

namespace TARN
{

/// What an atomic reaches, which picks the variant of its IR opcode.
enum class MEMORY_ACCESS_CLASS : uint32_t
{
    NONE = 0,
    RAW = 1,               ///< a raw view, or a structured view addressed linearly
    STRUCTURED = 2,        ///< a structured view, by index and offset
    TYPED = 3,             ///< a typed view, by one to three coordinates
    SHARED_RAW = 4,        ///< shared memory declared raw
    SHARED_STRUCTURED = 5, ///< shared memory declared structured; the same opcodes as raw
};

/// The buffer load or store of `opcode` (LOAD_RAW, LOAD_STRUCTURED, STORE_RAW, STORE_STRUCTURED) on register file `file`;
/// `isLinear` when a structured access is addressed by one computed byte address. NONE where the combination has none.
IR_OPCODE GetBufferAccessOpcodeLoomA(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isLinear);

/// The atomic without result of `opcode` on an access of `accessClass`; `coordinates` counts only for typed views. NONE
/// where the opcode has no such variant.
IR_OPCODE GetAtomicOpcodeLoomA(IL_OPCODE opcode, MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates);
/// The same for the atomics that return the memory's old value.
IR_OPCODE GetAtomicWithResultOpcodeLoomA(IL_OPCODE opcode, MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates);

/// The read that an atomic compare-exchange becomes when its comparand and value are the same immediate.
IR_OPCODE GetPlainReadOpcode(MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates, bool isLinear);

/// The coordinates of a typed view of `type` that an atomic addresses; 0 for cubes, which take no atomics, and for no type.
uint32_t GetAtomicCoordinateCount(SHADER_RESOURCE_TYPE type);

/// How a typed load or store addresses a view of one resource type.
struct STypedAccessForm
{
    uint32_t coordinates = 0; ///< 0: the type has no typed access
    IR_OPCODE load = IR_OPCODE::NONE;
    IR_OPCODE store = IR_OPCODE::NONE;
    IR_OPCODE storeExtra = IR_OPCODE::NONE; ///< the store that sends an extra operand after the coordinates
};
STypedAccessForm GetTypedAccessForm(SHADER_RESOURCE_TYPE type);

/// Whether views of this return type hold typed elements (FLOAT to SINT).
constexpr bool IsTypedReturnType(SHADER_RESOURCE_RETURN_TYPE type)
{
    return type >= SHADER_RESOURCE_RETURN_TYPE::FLOAT && type <= SHADER_RESOURCE_RETURN_TYPE::SINT;
}

/// The data components of a buffer store: the set channels of the write mask counted from x up to the first clear one.
constexpr uint32_t GetStoreComponentCount(uint32_t writeMask)
{
    uint32_t count = 0;
    while (count < 4 && (writeMask >> count & 1) != 0)
        ++count;
    return count;
}

/// The mark that a pixel-stage pass leaves on a view access that keeps rasterizer order; the message carries it on.
inline bool HasOrderedAccessMark(const CShaderInstruction& il)
{
    return il.GetHeader().control == g_cOrderedAccess;
}

/// Whether a source names its register through a relative index: an indexed register, or a range of bindings.
constexpr bool IsRelativeSource(const SShaderSourceRegisterToken& token)
{
    return token.hasIndirectRegister != 0 || token.hasAccessRegister != 0;
}

} // namespace TARN
