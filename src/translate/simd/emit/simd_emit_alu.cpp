// The ALU emitters of the SIMD path beyond one and two sources: three and four sources, two results, a flag register
// written or read beside the operands, a fixed eight-lane width, and operands that have to be immediates.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "translate/simd/simd_translator.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

/// Three-source opcodes whose native form reads only registers in its second and third sources.
bool NeedsRegisterLaterSources(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    // EmitTernary consults this table for its second and third sources together: an opcode listed
    // here gets both in registers, any other keeps both as they came.
    constexpr IR_OPCODE g_cOpcodes[] = {
        MAD_F32,        MAD_I16,   MAD_U16, MAD_I8, MAD_U8, LERP_F32, MAD_F16X2, BITFIELD_EXTRACT_U32, BITFIELD_EXTRACT_I32,
        BITFIELD_MERGE, SELECT_CMP};
    return std::ranges::find(g_cOpcodes, opcode) != std::end(g_cOpcodes);
}

/// The two 32-bit operations that carry a flag from the low into the high half of a wide value.
/// The emitter's own choice: only these of its dual-destination operations are emitted by halves.
bool IsCarryPair(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, IR_OPCODE::ADD_CARRY_U32, IR_OPCODE::SUB_BORROW_U32);
}

/// The flag that an instruction writes, or reads where it writes none, takes the register.
bool AttachFlagRegister(CIRInstruction& instruction, uint32_t number)
{
    // The destination is looked at first, so an instruction that both writes and reads a flag has
    // only its written flag set here. False means that it has neither, which EmitPairWithFlag
    // records as a failure.
    if (instruction.GetFlagDestinationCount() != 0)
        instruction.SetFlagDestinationRegister(number);
    else if (instruction.GetFlagSourceCount() != 0)
        instruction.FlagSource().SetRegister(number);
    else
        return false;
    return true;
}

} // namespace

ErrorCode CSimdTranslator::EmitTernary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                       const SOperandRecord& a, const SOperandRecord& b, const SOperandRecord& c)
{
    // The first source is put in registers for every opcode; only the later two depend on the
    // table.
    TARN_TRY(MaterializeImmediate(a));
    if (NeedsRegisterLaterSources(opcode))
    {
        TARN_TRY(MaterializeImmediate(b));
        TARN_TRY(MaterializeImmediate(c));
    }
    return EmitAluLoop(opcode, result, modifiers, {a, b, c});
}

ErrorCode CSimdTranslator::EmitMultiplyAdd(const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b,
                                           const SOperandRecord& c)
{
    // a * 2^k + 0 is a shift by k.
    const uint32_t factor = b.GetCurrentImmediateValue();
    // A factor of 8 with a zero addend becomes a shift by 3, and a factor of 1 a shift by 0. Zero
    // has no single bit set, so it takes the multiply-add below, as does any case where b or c
    // isn't an immediate.
    if (b.IsImmediate() && c.IsImmediate() && c.GetCurrentImmediateValue() == 0 && std::has_single_bit(factor))
        return EmitBinary(IR_OPCODE::SHL_I32, result, {}, a,
                          SOperandRecord::InitImmediateBits(static_cast<uint32_t>(std::countr_zero(factor))));
    return EmitTernary(IR_OPCODE::MAD_I32_BY_I16, result, {}, a, b, c);
}

// Emits one instruction with two results per step. The walk follows the channels of the first
// result, and the second is written in step with it.
ErrorCode CSimdTranslator::EmitBinaryDualDestination(IR_OPCODE opcode, const COperandRef& result, const COperandRef& second,
                                                     const SEmitModifiers& modifiers, const SOperandRecord& a,
                                                     const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    // Only the first source is moved to registers; an immediate second source is passed to the
    // instruction as it is.
    TARN_TRY(MaterializeImmediate(a));
    // Carry and borrow operations are emitted half by half, while other opcodes use the full width
    // the scope allows.
    const EMISSION_WIDTH width = IsCarryPair(opcode) ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels, width))
    {
        CRefPtr<CIRAluInstruction> made;
        // Whether a predicate slot exists is fixed at creation, so the instruction has to be told
        // here, before RequirePredicateSlot is given the result and the instruction.
        scope.SetStatus(CreateAluInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows,
                                             result.predicate != nullptr));
        if (!scope.IsOk())
            break;
        RequirePredicateSlot(result, made.Get());
        made->SetSource(1, b);
        made->SetSource(0, a);
        made->SetDestination(0, result);
        made->SetDestination(1, second);
        TARN_TRY(Append(std::move(made), modifiers));
    }
    return scope.Status();
}

// Emits a select between a and b, steered by the flag. The first source must be in registers,
// while the second may remain an immediate.
ErrorCode CSimdTranslator::EmitOp381(IR_TYPE type, const COperandRef& result, const SEmitModifiers& modifiers,
                                     const SOperandRecord& flag, const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    // The select reads its own flag where a predicate would be.
    RequirePredicateSlot(result, nullptr, true);
    TARN_TRY(MaterializeImmediate(a));
    // Saturation and source modifiers are float operations.
    const bool isRaw = IsAnyOf(type, IR_TYPE::UNTYPED, IR_TYPE::RAW32);
    // An untyped select only picks bits, which leaves no format for a negation or a clamp to act
    // on. With any of these present it becomes F32; a type that already has a format is left
    // alone.
    if (isRaw && (result.saturates || a.HasModifiers() || b.HasModifiers()))
        type = IR_TYPE::F32;
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRAluInstruction> made;
            scope.SetStatus(CreateAluInstruction(made, scope.Pool(), IR_OPCODE::SELECT, GetPlatform(), lanes.width, lanes.rows));
            if (!scope.IsOk())
                break;
            made->Destination(0).SetDataType(type);
            // A flag without registers leaves the instruction's flag source as it was created.
            if (!flag.HasNoRegisters())
            {
                // The read has to be prepared before the register number is asked for, the same
                // order that EmitCompare338 uses for its mask.
                flag.PrepareCurrentRead();
                made->FlagSource().SetRegister(flag.GetCurrentSourceRegister());
            }
            made->SetSource(0, a);
            made->SetSource(1, b);
            made->SetDestination(0, result);
            TARN_TRY(Append(std::move(made), modifiers));
        }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOp678(const COperandRef& result, const SEmitModifiers* modifiers, const SOperandRecord& a,
                                     const SOperandRecord& element, const SOperandRecord& c, bool mode)
{
    CEmitScope& scope = Scope();
    if (a.IsImmediate())
        TARN_TRY(MaterializeImmediate(a));
    // The element number is written into the instruction as an immediate further down, so an
    // element known only at run time is recorded as a failure.
    scope.UpdateOkBit(!element.IsImmediate());
    // Without modifiers the insert runs on every lane, so that the lanes it keeps are copied whether enabled or not.
    SEmitModifiers applied = modifiers ? *modifiers : SEmitModifiers{.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    // Set after the caller's modifiers are copied, so it replaces any lane use they asked for.
    applied.laneUse = LANE_USE::NONE;
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels, EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRAluInstruction> made;
        // The width is fixed at eight lanes whatever the program's width, which is why the walk
        // above goes by halves: a sixteen-lane destination is covered by two inserts.
        scope.SetStatus(CreateAluInstruction(made, scope.Pool(), IR_OPCODE::INSERT_ELEMENT, GetPlatform(), 8, lanes.rows,
                                             result.predicate != nullptr));
        if (!scope.IsOk())
            break;
        RequirePredicateSlot(result, made.Get());
        // The source order is that of the instruction, not of the parameters' roles: a is the
        // vector source 0, the element number is source 1 and c is source 2.
        made->SetSourceImmediate(1, element.GetCurrentImmediateValue());
        made->SetSource(0, a);
        made->SetSource(2, c);
        made->SetDestination(0, result);
        made->SetAccessMarkFlag(mode);
        TARN_TRY(Append(std::move(made), applied));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitUnaryLegalized(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                              const SOperandRecord& a)
{
    // This is the difference from EmitUnary: the immediate goes to registers first, and MOV gets
    // no special path, so it can't turn into a copy here.
    TARN_TRY(MaterializeImmediate(a));
    return EmitAluLoop(opcode, result, modifiers, {a});
}

ErrorCode CSimdTranslator::EmitOp696(const COperandRef& result, const SOperandRecord& a)
{
    // EmitUnary leaves the operand unmaterialized, so an immediate source reaches the instruction
    // as an immediate.
    return EmitUnary(IR_OPCODE::READ_STATE_FIELD, result, {}, a);
}

ErrorCode CSimdTranslator::EmitOp695(const COperandRef& result, const SOperandRecord& a)
{
    // The id is element 5 of the header register.
    constexpr uint32_t g_cThreadIdElement = 5;
    CEmitScope& scope = Scope();
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        CRefPtr<CIRAluInstruction> made;
        scope.SetStatus(ScopeIr(lanes).Alu(IR_OPCODE::READ_THREAD_HEADER_ID, result, {a}, &made));
        // The builder places the source as an ordinary operand. Its register number is kept and
        // only the element is replaced, so that the read starts at the id whatever element the
        // operand stood at.
        if (made)
            made->SetSourceRegister(0, made->Source(0).Register(), g_cThreadIdElement);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitOp672(const COperandRef& result, const SOperandRecord& width, const SOperandRecord& offset,
                                     const SOperandRecord& value, const SOperandRecord& base)
{
    CEmitScope& scope = Scope();
    // The offset is the one source left out here, so it may stay an immediate while the other
    // three are read from registers.
    TARN_TRY(MaterializeImmediate(width));
    TARN_TRY(MaterializeImmediate(value));
    TARN_TRY(MaterializeImmediate(base));
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            // The sources go in as width, offset, value, base. There are no modifiers to apply, so
            // the instruction isn't asked back from the builder.
            scope.SetStatus(ScopeIr(lanes).Alu(IR_OPCODE::BITFIELD_INSERT, result, {width, offset, value, base}));
        }
    return scope.Status();
}

// Emits a wide operation as two narrow ones joined by a flag. Channels 0 and 1 form one low and
// high pair, channels 2 and 3 another.
ErrorCode CSimdTranslator::EmitPairWithFlag(IR_OPCODE low, IR_OPCODE high, const COperandRef& result,
                                            const SEmitModifiers& modifiers, const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    TARN_TRY(MaterializeImmediate(a));
    TARN_TRY(MaterializeImmediate(b));
    for (const SLanes lanes : scope.AllInstances())
    {
        // The flag register is chosen by instance, so one instance's carry isn't overwritten by
        // the next before its high half has read it.
        const uint32_t flag = GetSimdRegisterMap().GetFlagRegister(0, lanes.instance);
        for (const uint32_t pair : {0u, 2u})
        {
            // One channel of a pair is enough to emit both halves. The mask 0100 skips the first
            // pair but emits channels 2 and 3, since the high half can't be formed without the
            // carry.
            if ((result.channels >> pair & 3) == 0)
                continue;
            // The low half writes the carry, the high half reads it: both or neither.
            for (const auto& [opcode, channel] : {std::pair(low, pair), std::pair(high, pair + 1)})
            {
                CRefPtr<CIRAluInstruction> made;
                scope.SetStatus(CreateAluInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows));
                if (!scope.IsOk())
                    break;
                // The halves are joined by the flag; a predicate has no place beside it.
                RequirePredicateSlot(result, nullptr);
                // The channel is given explicitly because this loop walks the pairs itself and
                // doesn't use the scope's channel walk.
                made->SetSource(0, a, false, channel);
                made->SetSource(1, b, false, channel);
                made->SetDestination(0, result, false, channel);
                // Low and high halves take the same register number: the low one through its flag
                // destination, the high one through its flag source. An opcode with neither would
                // break the link, so it counts as an error.
                scope.UpdateOkBit(!AttachFlagRegister(*made, flag));
                TARN_TRY(Append(std::move(made), modifiers));
            }
        }
    }
    return scope.Status();
}

// Merges the flags of the first two instances into the register of the first. That register is
// both a source and the destination, so its earlier content is replaced by the joined flag.
ErrorCode CSimdTranslator::JoinFlagRegisters(CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    CRefPtr<CIRCombineInstruction> made;
    TARN_TRY(CreateCombineInstruction(made, block.Pool(), IR_OPCODE::COMBINE_FLAGS, GetPlatform(), 16, 1, 2));
    made->FlagSource(0).SetRegister(map.GetFlagRegister(0, 0));
    made->FlagSource(1).SetRegister(map.GetFlagRegister(0, 1));
    made->SetFlagDestinationRegister(map.GetFlagRegister(0, 0));
    // The flags travel through a general register of their own.
    made->SetDestinationRegister(0, map.NewRegister());
    // The instruction goes into the block passed in, and its memory comes from that block's pool,
    // so the current scope plays no part in where it ends up.
    return Ir(block).Insert(std::move(made));
}

ErrorCode CSimdTranslator::EmitCompare338(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    // A value with registers of its own is used directly as the mask; only other operands need
    // their immediates put in registers.
    if (!a.HasOwnRegisters())
        TARN_TRY(MaterializeImmediate(a));
    // Only a stage that keeps track of discarded lanes answers; others need not.
    (void)NoteDiscard();
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRCompareInstruction> made;
            scope.SetStatus(
                CreateCompareInstruction(made, scope.Pool(), IR_OPCODE::MOV_PIXEL_MASK, GetPlatform(), lanes.width, lanes.rows));
            if (!scope.IsOk())
                break;
            // A mask in registers of its own is the instruction's one-register mask operand.
            if (a.HasOwnRegisters())
            {
                a.PrepareCurrentRead();
                made->LastSource().SetRegister(a.GetCurrentSourceRegister());
            }
            else if (!a.HasNoRegisters())
                made->SetSource(0, a);
            made->SetDestination(0, result);
            // NONE leaves the condition the instruction was created with, rather than overwriting
            // it.
            if (modifiers.comparison != IL_COMPARISON::NONE)
                made->SetCondition(modifiers.comparison);
            TARN_TRY(Append(std::move(made), modifiers));
        }
    return scope.Status();
}

// Computes a | (a << 8): an input of 0x0F gives 0x0F0F. The shifted copy sits in a temporary of
// its own, so a is still intact for the OR.
ErrorCode CSimdTranslator::EmitSelfCombineBy8(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a)
{
    CEmitScope& scope = Scope();
    CTemporary shifted(scope, {.components = 1, .rows = 1});
    COperandRef shiftedValue = COperandRef::InitWithSwizzleByte(shifted, 0x1);
    // The write and the read of the temporary use the same selector, so the OR reads back just
    // what the shift stored.
    shiftedValue.selector = shifted.GetSelector();
    SOperandRecord shiftedRead(&shifted);
    shiftedRead.selector = shifted.GetSelector();
    // The lanes aren't read here because EmitBinary takes its lanes from the scope, which this
    // walk moves from half to half.
    for (const SLanes lanes : scope.Instances(*result.temporary, EMISSION_WIDTH::HALVES))
    {
        (void)lanes;
        TARN_TRY(EmitBinary(IR_OPCODE::SHL, shiftedValue, modifiers, a, SOperandRecord::InitImmediateBits(8)));
    }
    // All shifts are emitted before the first OR. Where the result shares registers with a, no
    // half of a is overwritten while a shift still has to read it.
    for (const SLanes lanes : scope.Instances(*result.temporary, EMISSION_WIDTH::HALVES))
    {
        (void)lanes;
        TARN_TRY(EmitBinary(IR_OPCODE::OR, result, modifiers, a, shiftedRead));
    }
    return scope.Status();
}

} // namespace TARN
