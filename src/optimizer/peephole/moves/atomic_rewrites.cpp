// An atomic whose returned value nothing reads becomes the same atomic without a response, on both paths.
#include "ir/def_use.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A run of atomics with a response and the first of the same run without one.
struct SAtomicRun
{
    IR_OPCODE firstReturning;
    IR_OPCODE lastReturning;
    // Only the start of the silent run is stored. Its members must follow the same order as the
    // returning run, because an opcode is mapped by its distance from the start.
    IR_OPCODE firstSilent;
};

// The bounds of a row are enum positions, so an opcode added inside a returning run needs its
// silent twin at the same place in the silent run, or each later member of that row maps to the
// wrong operation.
constexpr SAtomicRun g_cAtomicRuns[] = {
    {ATOMIC_ADD_RETURN_RAW, ATOMIC_ADD_RETURN_TYPED_3D, ATOMIC_ADD_RAW},
    {ATOMIC_MAX_RETURN_RAW_I32, ATOMIC_MIN_RETURN_TYPED_3D_U32, ATOMIC_MAX_RAW_I32},
    {ATOMIC_AND_RETURN_RAW, ATOMIC_XOR_RETURN_TYPED_3D, ATOMIC_AND_RAW},
    {VEC4_ATOMIC_ADD_RETURN_RAW, VEC4_ATOMIC_ADD_RETURN_TYPED_3D, VEC4_ATOMIC_ADD_RAW},
    {VEC4_ATOMIC_MAX_RETURN_RAW_I32, VEC4_ATOMIC_MIN_RETURN_TYPED_3D_U32, VEC4_ATOMIC_MAX_RAW_I32},
    {VEC4_ATOMIC_AND_RETURN_RAW, VEC4_ATOMIC_XOR_RETURN_TYPED_3D, VEC4_ATOMIC_AND_RAW},
};

} // namespace

// An opcode outside the table gives no value, which the caller takes as a reason to leave the
// instruction alone.
std::optional<IR_OPCODE> GetAtomicNoReturnOpcode(IR_OPCODE opcode)
{
    const auto number = static_cast<uint32_t>(opcode);
    for (const SAtomicRun& run : g_cAtomicRuns)
    {
        // Both ends are inclusive. An opcode two places after ATOMIC_ADD_RETURN_RAW, if still
        // inside the run, becomes the one two places after ATOMIC_ADD_RAW.
        if (number >= static_cast<uint32_t>(run.firstReturning) && number <= static_cast<uint32_t>(run.lastReturning))
            return static_cast<IR_OPCODE>(static_cast<uint32_t>(run.firstSilent) + number -
                                          static_cast<uint32_t>(run.firstReturning));
    }
    return std::nullopt;
}

// Builds the silent instruction beside the atomic and retires the atomic only once the new one is
// in the block. Each early return of Ok leaves the atomic as it was.
ErrorCode CPeepholePass::DropUnusedAtomicResult(CBasicBlock& block, CIRPosition cursor)
{
    CIRInstruction& atomic = *cursor;
    const std::optional<IR_OPCODE> silent = GetAtomicNoReturnOpcode(atomic.Opcode());
    // Destination 0 is the response and must have no readers; destination 1 is carried over to the
    // replacement. The count is tested first, so both exist when they are read.
    if (!silent || atomic.IsRemoved() || atomic.GetDestinationCount() != 2 || !atomic.Destination(0).IsPresent() ||
        Chains().HasMoreUsesThan(atomic.Destination(0).Register(), 0))
        return ErrorCode::Ok();
    CIRInstructionRef made;
    if (atomic.Kind() == IR_KIND::MEMORY_ACCESS)
    {
        const auto& access = static_cast<const CIRMemoryAccessInstructionLoomA&>(atomic);
        // An access of the view's hidden counter has no counterpart that writes the counter.
        if (access.GetResourceFlag() || access.KeepsResult())
            return ErrorCode::Ok();
        CRefPtr<CIRMemoryWriteInstructionLoomA> write;
        // A generation without the counterpart keeps the atomic.
        const ErrorCode created =
            CreateMemoryWriteInstruction(write, Pool(), *silent, Platform(), atomic.Width(), access.GetOperandRegisterCount(),
                                         access.GetDynamicIndexFlag(), access.GetShaderStage(), 1, access.HasHeaderSource());
        // Only running out of memory reaches the caller; another failure, or success with no
        // instruction, just ends the rewrite.
        if (!created.Succeeded() || !write)
            return created.IsOutOfMemory() ? created : ErrorCode::Ok();
        write->CopySurfaceAccess(access);
        write->SetAlternateSendFlag(access.GetAlternateSendFlag());
        write->SetSingleChannelFlag(access.IsSingleChannel());
        // The move empties the typed reference, so the setters that need the concrete type come
        // before it.
        made = std::move(write);
    }
    else if (atomic.Kind() == IR_KIND::VEC4_MEMORY_ACCESS)
    {
        const auto& access = static_cast<const CIRVec4MemoryAccessInstruction&>(atomic);
        if (access.AccessesCounter() || access.KeepsResult())
            return ErrorCode::Ok();
        CRefPtr<CIRVec4MemoryWriteInstruction> write;
        const ErrorCode created =
            CreateVec4MemoryWriteInstruction(write, Pool(), *silent, Platform(), atomic.Width(), access.GetOperandRegisterCount(),
                                             access.IsSendPredicated(), access.GetDynamicIndexFlag(), access.HasHeaderSource());
        if (!created.Succeeded() || !write)
            return created.IsOutOfMemory() ? created : ErrorCode::Ok();
        write->CopySurfaceAccess(access);
        made = std::move(write);
    }
    else
        return ErrorCode::Ok();
    // The counterpart has the access's operands, less the response.
    if (made->GetSourceSlotCount() != atomic.GetSourceSlotCount() || made->GetDestinationCount() != 1)
        return ErrorCode::Ok();
    for (uint32_t source = 0; source < atomic.GetSourceSlotCount(); ++source)
        made->Source(source) = atomic.Source(source);
    // With the response gone, what was destination 1 moves down to index 0.
    made->SetDestinationOperand(0, atomic.Destination(1));
    CopyInstructionHeader(*made, atomic);
    // Inserting gives the reference away, so operands and header are filled in beforehand. A
    // failed insert returns before the atomic is retired.
    TARN_TRY(BuilderLike(block, cursor, atomic).Insert(std::move(made)));
    RetireInstruction(atomic);
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
