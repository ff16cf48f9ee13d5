/*
 * Lowers the moves that arrange headers and per-patch values: masked vector moves, the hull
 * stage's header edits and the copies for two patches in one thread. Initialize sets the operand
 * counts by opcode, and the emitter of the same opcode relies on them, so the two must change
 * together. A destination written only in part may have a tied old value in another register.
 * EmitMaskedMove then fills in the channels outside its mask afterwards, while EmitHeaderOffsets
 * copies the whole old header before it changes channels.
 */
#include "ir/kinds/stage/stage_moves.h"

#include "ir/factory.h"
#include "ir/kinds/stage/vec4_registers.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Align16 is the mode in which operands take swizzles and channel masks. NoMask makes the write
// happen whichever lanes are running.
CNativeEmitter VectorEmitter(const CLowering& lower, uint32_t width = g_cVectorChannels)
{
    return lower.Emit().Align16().NoMask().Width(width);
}

CNativeOperand Swizzled(const CLowering& lower, uint32_t source)
{
    return lower.SourceBase(source).Swizzle(lower.Instruction().Source(source).Swizzle());
}

/// One half of the native register that holds the operand.
CNativeOperand HalfOf(const CNativeOperand& operand, uint32_t half)
{
    return operand.Element(half * g_cVectorChannels);
}

/// The old value of destination 0, if allocation has left it in another register.
const SIROperand* FindOldValue(const CIRInstruction& instruction)
{
    // Null covers three cases: the instruction has no tied source, the tied source is absent, or
    // it already shares the destination's register. In none of them is there anything to copy.
    if (instruction.GetTiedSourceCount() == 0)
        return nullptr;
    const SIROperand& old = instruction.TiedSource(0);
    return old.IsPresent() && old.Register() != instruction.Destination(0).Register() ? &old : nullptr;
}

// Channels outside the write mask don't count, as the move wouldn't write them. With mask xy in
// one shared register, swizzle xyxx moves nothing, while yxzw swaps two channels and has to be
// emitted.
bool MovesNothing(const SIROperand& destination, const SIROperand& source)
{
    for (uint32_t channel = 0; channel < g_cVectorChannels; ++channel)
    {
        if ((destination.WriteMask() >> channel & 1) != 0 && source.SwizzleOf(channel) != channel)
            return false;
    }
    return destination.Register() == source.Register();
}

ErrorCode EmitMaskedMove(const CLowering& lower)
{
    const CIRInstruction& move = lower.Instruction();
    TARN_REQUIRE(move.Source(0).IsPresent());
    const uint32_t mask = move.Destination(0).WriteMask();
    const CNativeOperand result = lower.DestinationBase(0);
    // The value goes first because it may lie in the result's own register. With mask xy and
    // swizzle zwzw, filling z and w from the old value first would destroy what this move reads.
    if (!MovesNothing(move.Destination(0), move.Source(0)))
        TARN_TRY(VectorEmitter(lower, move.Width()).Mov(result.Mask(mask), Swizzled(lower, 0)));
    // The old value supplies exactly the channels that the mask leaves out: mask 0b0011 becomes
    // 0b1100. The width follows its register count, 4 channels for a count of 1 and 8 for 2.
    if (const SIROperand* old = FindOldValue(move))
        return VectorEmitter(lower, g_cVectorChannels * old->RegisterCount())
            .Mov(result.Mask(~mask & g_cAllChannels), lower.Base(*old));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CreateMaskedMoveInstruction(CRefPtr<CIRMaskedMoveInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform)
{
    return Initialized(made, SEveryGeneration<CIRMaskedMoveInstruction>::New(pool, platform));
}

ErrorCode CIRMaskedMoveInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == VEC4_MOV_MASKED);
    return EmitMaskedMove(CLowering(*this, kernel));
}

// ---- The vec4 hull stage

ErrorCode CreateHullMoveInstruction(CRefPtr<CIRHullMoveInstruction>& made, CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
{
    return Initialized(made, NewInstruction<CIRHullMoveInstruction>(pool, opcode, width));
}

ErrorCode CIRHullMoveInstruction::Initialize()
{
    switch (Opcode())
    {
    case VEC4_HULL_FLAG_TO_REGISTER: return AllocateOperands({.flagSources = 1, .destinations = 1}, 1);
    case VEC4_HULL_MOV_MASKED: return AllocateOperands({.sources = 1, .destinations = 1}, 1);
    // The register to write is source 0, so this opcode has no destination. Its effect is visible
    // only through HasSideEffects, without which it would look like an instruction with no result.
    case VEC4_HULL_WRITE_FIXED_REGISTER: return AllocateOperands({.sources = 3}, 1);
    case VEC4_HULL_ADD_TO_SECOND_HALF:
    case VEC4_HULL_SET_HEADER_CHANNELS: return AllocateOperands({.sources = 2, .destinations = 1}, 1);
    case VEC4_HULL_SET_HEADER_OFFSETS: return AllocateOperands({.sources = 4, .destinations = 1}, 1);
    default: return TARN_FAIL("no case for this opcode");
    }
}

bool CIRHullMoveInstruction::AcceptsDestinationWriteMask(uint32_t, bool) const
{
    // The fixed register write has a mask too, but carries it as an immediate in source 2.
    return WritesMaskedVector();
}

bool CIRHullMoveInstruction::WritesMaskedVector() const
{
    // These two write a flag or a fixed register rather than a masked vector.
    return !IsAnyOf(Opcode(), VEC4_HULL_FLAG_TO_REGISTER, VEC4_HULL_WRITE_FIXED_REGISTER);
}

ErrorCode CIRHullMoveInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    // The flag goes to the low word of the destination's dword; this move doesn't write the upper
    // word.
    case VEC4_HULL_FLAG_TO_REGISTER: return lower.Single().Mov(WordOf(lower.DestinationBase(0)), lower.FlagSource());
    case VEC4_HULL_MOV_MASKED: return EmitMaskedMove(lower);
    case VEC4_HULL_WRITE_FIXED_REGISTER: return EmitFixedRegisterWrite(lower);
    case VEC4_HULL_ADD_TO_SECOND_HALF: return EmitAddToSecondHalf(lower);
    case VEC4_HULL_SET_HEADER_CHANNELS: return EmitHeaderChannels(lower);
    case VEC4_HULL_SET_HEADER_OFFSETS: return EmitHeaderOffsets(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRHullMoveInstruction::EmitFixedRegisterWrite(const CLowering& lower) const
{
    const CNativeOperand target = lower.SourceBase(0).Mask(Source(2).Immediate() & g_cAllChannels);
    const CNativeOperand value = lower.Register(Source(1).Register(), Source(0).Element());
    lower.Kernel().SetFixedRegisterWrite(target.Number());
    // Masking with 4 keeps just the choice of half, because an Align16 operand starts at a whole
    // vector: subregister 6 becomes 4 and subregister 3 becomes 0.
    return lower.Lanes(Width()).Align16().Mov(target, value.Element(value.Subregister() & g_cVectorChannels));
}

// Puts the value in the first half and the value plus the immediate in the second: 5 with
// immediate 16 gives 5 and 21.
ErrorCode CIRHullMoveInstruction::EmitAddToSecondHalf(const CLowering& lower) const
{
    const CNativeOperand result = lower.Vec4Destination(0, NATIVE_TYPE::UD);
    const CNativeOperand value = Swizzled(lower, 0).Scalar();
    TARN_TRY(VectorEmitter(lower).Add(HalfOf(result, 1), value, Imm(Source(1).Immediate())));
    return VectorEmitter(lower).Mov(HalfOf(result, 0), value);
}

ErrorCode CIRHullMoveInstruction::EmitHeaderChannels(const CLowering& lower) const
{
    const CNativeEmitter emit = VectorEmitter(lower);
    const CNativeOperand result = lower.DestinationBase(0);
    const CNativeOperand header = Swizzled(lower, 0).Scalar();
    TARN_TRY(emit.Mov(HalfOf(result, 0), HalfOf(header, 0)));
    // Must follow the copy of the first half, which would otherwise overwrite the immediate. The
    // write mask is applied to this move alone; everything outside it comes from the header in
    // source 0.
    TARN_TRY(emit.Mov(HalfOf(result, 0).Mask(Destination(0).WriteMask()), Imm(Source(1).Immediate())));
    return emit.Mov(HalfOf(result, 1), HalfOf(header, 1));
}

ErrorCode CIRHullMoveInstruction::EmitHeaderOffsets(const CLowering& lower) const
{
    const CNativeOperand header = lower.DestinationBase(0);
    // The moves below write only single channels, so the rest of the header has to be in place
    // before them. Copying later would undo them.
    if (const SIROperand* old = FindOldValue(*this))
        TARN_TRY(VectorEmitter(lower, 8).Mov(header, lower.Base(*old)));

    const CNativeEmitter emit = VectorEmitter(lower, Width());
    const CNativeOperand offsets = lower.SourceBase(1).Swizzle(Source(0).Swizzle());
    const CNativeOperand enables = Source(3).IsImmediate() ? Imm(Source(3).Immediate()) : HalfOf(Swizzled(lower, 3), 0);
    // The handles fill dwords 0 and 1 of the header, the two offsets dwords 3 and 4, on either
    // side of the boundary between the halves, and the channel enables dword 5.
    TARN_TRY(emit.Mov(header.Mask("xy"), Swizzled(lower, 0)));
    TARN_TRY(emit.Mov(HalfOf(header, 0).Mask("w"), HalfOf(offsets, 0)));
    TARN_TRY(emit.Mov(HalfOf(header, 1).Mask("x"), HalfOf(offsets, 1)));
    return emit.Mov(HalfOf(header, 1).Mask("y"), enables);
}

// ---- Two patches to a thread

ErrorCode CreateDualPatchCopyInstruction(CRefPtr<CIRDualPatchCopyInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         uint32_t width, uint32_t registerCount)
{
    return Initialized(made, NewInstruction<CIRDualPatchCopyInstruction>(pool, opcode, width), registerCount);
}

ErrorCode CIRDualPatchCopyInstruction::Initialize(uint32_t registerCount)
{
    // The dual-patch moves of this class; the factory offers it no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), DUAL_PATCH_SPREAD_HANDLES, DUAL_PATCH_BROADCAST, DUAL_PATCH_OFFSET_SECOND_HALF));
    // The three opcodes share one operand shape; only the number of registers varies, and the
    // creator supplies it.
    return AllocateOperands({.sources = 1, .destinations = 1}, registerCount);
}

ErrorCode CIRDualPatchCopyInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Source(0).IsPresent());
    const CLowering lower(*this, kernel);
    const CNativeEmitter patch = lower.Single().Width(g_cVectorChannels);
    const CNativeOperand result = lower.DestinationBase(0);
    const CNativeOperand value = lower.SourceBase(0);
    switch (Opcode())
    {
    case DUAL_PATCH_SPREAD_HANDLES:
        // Each patch owns four lanes, so its handle is repeated over one half: handles A and B
        // become A A A A B B B B.
        TARN_TRY(patch.Mov(HalfOf(result, 0), value.Element(0).Scalar()));
        return patch.Mov(HalfOf(result, 1), value.Element(1).Scalar());
    case DUAL_PATCH_BROADCAST:
        TARN_REQUIRE(lower.IsSimd8Or16());
        // The region steps four elements from row to row and none within a row. The first four
        // lanes all read element 0 and the next four all read element 4, counted from where the
        // source starts.
        return lower.Lanes(8, Width() == 8 ? IsSecondHalf() : 2)
            .Mov(result, lower.Register(Source(0).Register(), Source(0).Element()).Region(4, 4, 0));
    case DUAL_PATCH_OFFSET_SECOND_HALF:
        // Copies both halves at once; the Add then replaces the second with the source's second
        // half plus 16. In the opposite order the copy would wipe out the sum. Offsets 0 4 8 12 in
        // the second half become 16 20 24 28.
        TARN_TRY(patch.Width(8).Mov(HalfOf(result, 0), HalfOf(value, 0)));
        return patch.Add(HalfOf(result, 1), HalfOf(value, 1), ImmWord(g_cVectorBytes));
    default: return TARN_FAIL("no case for this opcode");
    }
}

} // namespace TARN
