// What a memory handler of the SIMD path tells the memory emitters about one access, besides its operands: which register
// file it reaches, whether it is typed and by how many coordinates, and which parts of the address the handler has already
// formed.
#pragma once

#include <tarn/il_register_type.h>
#include <tarn/shader_enums.h>

#include <cstdint>

namespace TARN
{

/// What the read, typed-read and returning-atomic handlers ask of EmitMemoryRead.
struct SMemoryReadRequest
{
    /// INSTRUCTION_FLAG bits of the memory instruction.
    uint8_t flags = 0;
    /// The file of the accessed operand: a resource, a constant buffer, a view or shared memory.
    IL_REGISTER_TYPE file = IL_REGISTER_TYPE::NONE;
    bool isTyped = false;
    /// The address components that go into the payload: 1, or a typed view's 1 to 3.
    uint32_t coordinateCount = 1;
    /// The pixel-stage mark of the view access in the IL opcode token, which the instruction carries on.
    bool hasAccessMark = false;
    /// The handler has formed the complete byte address; the emitter adds no separate offset.
    bool isAddressFinal = false;
    /// The emitter puts the sample operand first in the payload; while clear, the handler folds it into coordinate z.
    bool sendsSampleOperand = false;
    /// Of a typed access or a returning atomic: the return type of the view or shared-memory block.
    SHADER_RESOURCE_RETURN_TYPE returnType = SHADER_RESOURCE_RETURN_TYPE::NONE;
    /// The emitter keeps an immediate offset as it is.
    bool keepsOffset = false;
    /// The surface index is never taken from a register.
    bool hasImmediateSurface = false;
    /// The accessed operand's register number when its index is relative, else 0: the emitter takes it as the binding of a
    /// view or constant buffer whose surface index is held in a register.
    uint32_t relativeNumber = 0;
};

/// What the store, typed-store and atomic handlers ask of EmitMemoryWrite.
struct SMemoryWriteRequest
{
    uint8_t flags = 0;
    /// A view or shared memory.
    IL_REGISTER_TYPE file = IL_REGISTER_TYPE::NONE;
    /// Of a typed store or an atomic: the return type of the target, which the instruction keeps when it is typed.
    SHADER_RESOURCE_RETURN_TYPE returnType = SHADER_RESOURCE_RETURN_TYPE::NONE;
    bool isTyped = false;
    uint32_t coordinateCount = 1;
    bool hasAccessMark = false;
    bool isAddressFinal = false;
    bool sendsSampleOperand = false;
    /// The data components that go into the payload.
    uint32_t dataComponentCount = 1;
    /// The sources that the memory-write instruction is made with.
    uint32_t sourceCount = 1;
    /// The written channels: a store's write mask, else all four; the emitter accepts x, xy, xyz and xyzw.
    uint8_t writeMask = 0x0F;
    /// The target's register number when its index is relative, else 0.
    uint32_t relativeNumber = 0;
};

} // namespace TARN
