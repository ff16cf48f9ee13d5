// The core emitters of the SIMD path. Each repeats its IR instruction over the instances, halves and channels of its
// destination that the current scope hands out, and records its status in the scope.
#include "compiler/shader/shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/opcode_groups.h"
#include "translate/simd/simd_translator.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <array>
#include <bit>

namespace TARN
{

namespace
{

/// Opcodes whose second source the instruction can't take as an immediate.
bool NeedsRegisterSecondSource(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    // A linear search over a fixed table. EmitBinary asks this before it emits and moves a second
    // source held as an immediate into registers for the opcodes named here, so an opcode missing
    // from the table keeps its immediate.
    constexpr IR_OPCODE g_cOpcodes[] = {POW_F32, SUB_U32, SUB_U16, ADD_I8,  ADD_U8,  SUB_U8,    MUL_I8,   MUL_U8,
                                        DIV_I32, REM_I32, DIV_U32, REM_U32, DIV_F32, ADD_F16X2, MUL_F16X2};
    return std::ranges::find(g_cOpcodes, opcode) != std::end(g_cOpcodes);
}

/// Opcodes whose second source, when it names a temporary, is put in registers even if it holds immediates.
/// The emitter's own rule for these float forms, not a fact of the opcode.
bool NeedsRegisterSecondTemporary(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    // Unlike the table above, this answer counts only together with a second source that names a
    // temporary. A literal without a temporary, such as the bounds in ApplyUnitRangeBounds, stays
    // an immediate.
    return IsAnyOf(opcode, ADD_F32, MUL_F32, ADD_F64, MUL_F64);
}

// Only immediates are ruled out: a temporary that has been given neither registers nor immediates
// still counts as a register value. Callers that need real registers have to ask HasNoRegisters as
// well, as EmitMovDirect does.
bool IsRegisterValue(const SOperandRecord& record)
{
    return record.temporary && !record.temporary->IsImmediate();
}

// Finish walks this table to carry modifier bits over to an instruction. A flag that isn't listed
// here is dropped without an error, so a new modifier flag has to be added here too.
constexpr INSTRUCTION_FLAG g_cInstructionFlags[] = {
    INSTRUCTION_FLAG::PARTIAL_PRECISION, INSTRUCTION_FLAG::SIDE_EFFECTS, INSTRUCTION_FLAG::PINNED,
    INSTRUCTION_FLAG::PRE_MARKED,        INSTRUCTION_FLAG::SECOND_HALF,  INSTRUCTION_FLAG::NO_MASK,
};

} // namespace

// Derives the modifiers from the opcode token's header alone. Comparison and lane use keep their
// defaults, and a caller that needs them sets them afterwards.
SEmitModifiers SEmitModifiers::Of(const CShaderInstruction& il)
{
    const SShaderOpcodeToken& header = il.GetHeader();
    uint8_t flags = header.partialPrecision ? static_cast<uint8_t>(INSTRUCTION_FLAG::PARTIAL_PRECISION) : 0;
    // A precise instruction gets two flags at once. SIDE_EFFECTS is also one of the flags that
    // make EmitMov refuse the plain copy, so a precise move is emitted as a real MOV.
    if (header.precise)
        flags |= static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS) | static_cast<uint8_t>(INSTRUCTION_FLAG::PINNED);
    return {.flags = flags};
}

// Integers of 8 and 16 bits move as the 32-bit type of the same signedness, so I8 gives I32 and
// U16 gives U32. Anything not listed moves untyped, which EmitMov may still turn into F32.
IR_TYPE GetMoveDataType(IL_OPERAND_TYPE type)
{
    using enum IL_OPERAND_TYPE;
    switch (type)
    {
    case F32: return IR_TYPE::F32;
    case I32:
    case I16:
    case I8: return IR_TYPE::I32;
    case U32:
    case U16:
    case U8: return IR_TYPE::U32;
    default: return IR_TYPE::UNTYPED;
    }
}

CIRBuilder CSimdTranslator::ScopeIr(const SLanes& lanes) const
{
    return Ir(Scope().Block()).At(lanes);
}

// Moves the predicate from the destination to the builder, so that it isn't applied a second time
// through the destination. The reference passed in is changed, so callers that need the predicate
// again hand over a copy.
CIRBuilder CSimdTranslator::TakePredicate(CIRBuilder ir, COperandRef& result)
{
    // A predicate without registers has nothing to read; it is dropped and the instruction runs
    // unpredicated.
    if (result.predicate && !result.predicate->HasNoRegisters())
        ir = ir.Predicate(*result.predicate);
    result.predicate = nullptr;
    return ir;
}

SLanes CSimdTranslator::InstanceLanes(uint32_t instance) const
{
    const uint32_t width = GetSimdWidth();
    // Above sixteen lanes one instruction covers the program, so the instance number collapses to
    // 0. With width 16, instance 1 stays 1; with width 32, instance 1 becomes 0.
    return {.instance = width <= 16 ? instance : 0, .width = width, .rows = m_simdRegisterMap->GetRowCount()};
}

// Returns the scope's status after the update rather than the argument, so that callers using
// TARN_TRY act on what the scope holds.
ErrorCode CSimdTranslator::Record(ErrorCode status) const
{
    Scope().SetStatus(status);
    return Scope().Status();
}

void CSimdTranslator::Finish(CIRInstruction* instruction, const SEmitModifiers& modifiers) const
{
    // Creation may have failed and left no instruction. Accepting null here lets the loops pass on
    // whatever they got, while the failure itself is kept in the scope's status.
    if (!instruction)
        return;
    // Flags are only ever set, never cleared, so anything the instruction was created with
    // survives modifiers that don't mention it.
    for (const INSTRUCTION_FLAG flag : g_cInstructionFlags)
        if (modifiers.flags & static_cast<uint8_t>(flag))
            instruction->SetFlag(flag);
    if (modifiers.laneUse)
        instruction->SetLaneUse(*modifiers.laneUse);
}

// The common loop behind the unary, binary, ternary and move emitters. It takes the sources as
// they are, so any immediate that the opcode can't read must have been put in registers by the
// caller, and the result must name a temporary, since that decides the lanes.
ErrorCode CSimdTranslator::EmitAluLoop(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                       std::initializer_list<CIRSource> sources, std::optional<IR_TYPE> type)
{
    CEmitScope& scope = Scope();
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        CIRBuilder ir = ScopeIr(lanes).Saturate(result.saturates);
        // Without a type the builder's own choice stands. Moves and MaterializeImmediate pass one
        // because MOV itself doesn't say how its bits are to be read.
        if (type)
            ir = ir.ResultType(*type);
        CRefPtr<CIRAluInstruction> made;
        scope.SetStatus(ir.Alu(opcode, result, sources, &made));
        Finish(made.Get(), modifiers);
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitMov(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a,
                                   IR_TYPE type)
{
    const bool hasModifiers = a.isNegated || a.isAbsolute;
    // Saturation, negation and absolute value need a number format to work on, so an untyped move
    // with any of them becomes a float move. A type named by the caller is kept.
    if (type == IR_TYPE::UNTYPED && (result.saturates || hasModifiers))
        type = IR_TYPE::F32;
    constexpr uint8_t g_cTransformingFlags = static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS) |
                                             static_cast<uint8_t>(INSTRUCTION_FLAG::SECOND_HALF) |
                                             static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK);
    // A copy can only carry bits across unchanged. Modifiers, saturation, a predicate, an
    // immediate source, differing selectors or one of the flags above each force a real MOV
    // through EmitAluLoop.
    const bool isPlainCopy = !hasModifiers && !result.saturates && IsRegisterValue(a) && !result.predicate &&
                             a.selector == result.selector && (modifiers.flags & g_cTransformingFlags) == 0;
    if (isPlainCopy)
        return EmitMovDirect(result, modifiers, a, type);
    return EmitAluLoop(IR_OPCODE::MOV, result, modifiers, {a}, type);
}

ErrorCode CSimdTranslator::EmitMovDirect(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a,
                                         IR_TYPE type)
{
    CEmitScope& scope = Scope();
    // EmitMov has checked most of this already, but not that the source really has registers. The
    // test is repeated in full because the method can also be entered without going through
    // EmitMov.
    const bool isMovable = !result.saturates && !a.isAbsolute && !a.isNegated && a.temporary && !a.temporary->HasNoRegisters() &&
                           !a.temporary->IsImmediate();
    // UpdateOkBit takes the condition that means failure, hence the negation here and in its other
    // uses.
    scope.UpdateOkBit(!isMovable);
    // A copy covers every instance, whatever the destination has.
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            scope.SetStatus(ScopeIr(lanes).Copy(result, a, &made));
            // Copy takes no type, so the destination is typed afterwards, and only if an
            // instruction was made.
            if (made)
                made->Destination(0).SetDataType(type);
            Finish(made.Get(), modifiers);
        }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitUnary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                     const SOperandRecord& a)
{
    // Moves go to EmitMov, which may choose a copy. For other opcodes the source is passed on
    // untouched, even when it is an immediate; EmitUnaryLegalized is the variant that puts it in
    // registers first.
    if (opcode == IR_OPCODE::MOV)
        return EmitMov(result, modifiers, a);
    return EmitAluLoop(opcode, result, modifiers, {a});
}

ErrorCode CSimdTranslator::EmitBinary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                      const SOperandRecord& a, const SOperandRecord& b)
{
    // An immediate goes second where the operation allows it.
    const bool swaps = !IsRegisterValue(a) && IsRegisterValue(b) && IsCommutativeOpcode(opcode);
    const SOperandRecord& first = swaps ? b : a;
    const SOperandRecord& second = swaps ? a : b;
    // This does nothing for registers and for literals without a temporary. It matters for an
    // immediate temporary that couldn't be moved to the second place.
    TARN_TRY(MaterializeImmediate(first));
    if (NeedsRegisterSecondSource(opcode) || (NeedsRegisterSecondTemporary(opcode) && second.temporary))
        TARN_TRY(MaterializeImmediate(second));
    return EmitAluLoop(opcode, result, modifiers, {first, second});
}

// Works in two forms. If the result's temporary is bound as SHARED, its registers receive the
// comparison and a scratch flag is written beside them; otherwise the result's temporary is itself
// the flag.
ErrorCode CSimdTranslator::EmitCompare(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                       const SOperandRecord& a, const SOperandRecord& b)
{
    CEmitScope& scope = Scope();
    TARN_TRY(MaterializeImmediate(a));
    if (opcode == IR_OPCODE::CMP_F16X2)
        TARN_TRY(MaterializeImmediate(b));

    CTemporary& value = *result.temporary;
    const bool writesOperand = value.GetBinding() == TEMPORARY_BINDING::SHARED;
    const bool needsDestination = GetWorkarounds().Has(WORKAROUND::COMPARE_NEEDS_DESTINATION);
    // The flag is allocated once, before the loops, so that every instance and channel writes into
    // the same allocation.
    if (!writesOperand && value.HasNoRegisters())
        value.AllocateRegisters();
    for (const SLanes instance : scope.AllInstances())
        for (const SLanes lanes : scope.Channels(result.channels))
        {
            (void)instance;
            CIRBuilder ir = ScopeIr(lanes).Condition(modifiers.comparison);
            CRefPtr<CIRCompareInstruction> made;
            if (writesOperand)
            {
                // The IL destination's registers take the result; the flag is only scratch. Packed halves fill a flag
                // with each row of eight lanes.
                CTemporary flag(scope, {.components = 1, .rows = 1}), secondRowFlag(scope, {.components = 1, .rows = 1});
                flag.AllocateRegisters();
                // At sixteen lanes the packed compare has two rows of eight and so needs both
                // flags; at eight lanes or fewer the single flag of the other branch is enough.
                if (opcode == IR_OPCODE::CMP_F16X2 && lanes.width > 8)
                {
                    secondRowFlag.AllocateRegisters();
                    scope.SetStatus(ir.Compare(opcode, result, {COperandRef(flag), COperandRef(secondRowFlag)}, a, b, &made));
                }
                else
                    scope.SetStatus(ir.Compare(opcode, result, COperandRef(flag), a, b, &made));
            }
            else
            {
                // A fresh copy for each instruction: TakePredicate clears the predicate of what it
                // is given, and the next channel or instance needs it again.
                COperandRef flag = result;
                ir = TakePredicate(ir, flag);
                // Under this workaround the compare is given a general destination as well as the
                // flag. Nothing reads the scratch value, so it lives only for this one
                // instruction.
                if (needsDestination)
                {
                    CTemporary scratch(scope);
                    scratch.AllocateRegisters();
                    scope.SetStatus(ir.Compare(opcode, COperandRef(scratch), flag, a, b, &made));
                }
                else
                    scope.SetStatus(ir.Compare(opcode, flag, a, b, &made));
            }
            Finish(made.Get(), modifiers);
        }
    return scope.Status();
}

// Turns an immediate temporary into a register one in place. The record is const but the temporary
// it names is changed, so every later use of that temporary reads registers, and a second call
// returns early.
ErrorCode CSimdTranslator::MaterializeImmediate(const SOperandRecord& value)
{
    CEmitScope& scope = Scope();
    CTemporary* temporary = value.temporary;
    // A temporary that holds neither registers nor immediates is an operand left out; it stays out.
    if (!temporary || !temporary->IsImmediate() || !temporary->HasNoRegisters() || !scope.IsOk())
        return scope.Status();

    // A channel that repeats the value of an earlier one shares its register.
    uint8_t swizzle = g_cIdentitySwizzle;
    uint32_t mask = g_cAllChannels;
    // For the values 1, 1, 2, 1 the channels y and w point back to x, so the swizzle reads x, x,
    // z, x and the mask keeps only x and z. The search stops at the lowest equal channel, which
    // never has an earlier equal itself, so each reference ends at a channel that is really
    // written.
    for (uint32_t channel = 1; channel < g_cChannelCount; ++channel)
        for (uint32_t earlier = 0; earlier < channel; ++earlier)
            if (temporary->GetImmediate(earlier) == temporary->GetImmediate(channel))
            {
                swizzle = static_cast<uint8_t>((swizzle & ~(3u << 2 * channel)) | earlier << 2 * channel);
                mask &= ~(1u << channel);
                break;
            }
    temporary->AllocateBySwizzle(swizzle);

    COperandRef registers(*temporary);
    // Only channels with a register of their own are written; the others would repeat a move into
    // a register already filled.
    registers.channels = static_cast<uint8_t>(registers.channels & mask);
    SOperandRecord immediates(temporary);
    immediates.selector = temporary->GetSelector();
    registers.selector = temporary->GetSelector();
    TARN_TRY(EmitAluLoop(IR_OPCODE::MOV, registers, {}, {immediates}, temporary->GetDataType()));
    // The immediates must stay until the moves are emitted, because the source record reads them
    // from this same temporary.
    temporary->ClearImmediate();
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitLabelInstruction(const SOperandRecord& label)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(!label.IsImmediate());
    if (!scope.IsOk())
        return scope.Status();
    // A label held by a temporary is read from its current component; one given as a literal is
    // the record's own value.
    const uint32_t number = label.temporary ? label.GetImmediateComponent(label.temporary->GetCurrentComponent()) : label.value;
    return Record(Ir(scope.Block()).Label(number));
}

ErrorCode CSimdTranslator::EmitGatherComponents(const COperandRef& result, const SOperandRecord& block, uint32_t channels)
{
    CEmitScope& scope = Scope();
    CTemporary& value = *result.temporary;
    // The destination has to have all four components, since each value is placed by its channel
    // number and not by its rank in the mask.
    scope.UpdateOkBit(value.GetComponentCount() != 4 || !block.temporary);
    if (!scope.IsOk())
        return scope.Status();
    for (const SLanes lanes : scope.Instances(value))
    {
        CRefPtr<CIRSplitInstruction> made;
        // The split is sized by the channels asked for: the mask 1011 gives three parts, and with
        // two rows a size of 6.
        const auto count = static_cast<uint32_t>(std::popcount(channels & g_cAllChannels));
        scope.SetStatus(CreateSplitInstruction(made, scope.Pool(), IR_OPCODE::SPLIT, GetPlatform(), lanes.width,
                                               count * lanes.rows, lanes.rows));
        if (!scope.IsOk())
            break;
        SOperandRecord first = InitOperandRecordReplicated(block.temporary, block.ComponentOf(0));
        first.selector = block.temporary->GetSelector();
        made->SetSource(0, first);
        // Each value of the block into the component of its channel, whatever channel the scope stands at.
        uint32_t position = 0;
        for (uint32_t component = 0; component < g_cChannelCount; ++component)
        {
            if (!(channels >> component & 1))
                continue;
            // Position counts the packed parts while component names the channel. With the mask
            // 1011, parts 0, 1 and 2 go to components 0, 1 and 3.
            COperandRef part = COperandRef::InitWithSwizzle(value, component);
            part.selector = value.GetSelector();
            made->SetDestination(position++, part, false, component);
        }
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitWithScalarSource(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                                const SOperandRecord& a, const SOperandRecord& b)
{
    // Without shared registers the result can serve as its own flag, so the same reference is
    // passed in both places.
    if (!result.HasSharedRegisters())
        return EmitCompare64(opcode, result, result, modifiers, a, b);
    // The result's registers take the selected value; the flag goes to a uniform scalar of its own.
    CTemporary flag(Scope(), {.components = 1, .rows = 1});
    return EmitCompare64(opcode, result, COperandRef(flag), modifiers, a, b);
}

ErrorCode CSimdTranslator::ApplyUnitRangeBounds(CTemporary& value, uint32_t mask)
{
    CEmitScope& scope = Scope();
    const bool isOpenGl = GetShader() && GetShader()->GetClient() == CLIENT::OPENGL;
    // Every other client and core leaves the value as it is, as does a translator without a
    // shader, because a missing shader counts as not OpenGL.
    if (!isOpenGl || GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_C)
        return scope.Status();
    CTemporary bounded(scope);
    bounded.AllocateBySwizzle(g_cIdentitySwizzle);
    COperandRef boundedChannels = COperandRef::InitWithSwizzleByte(bounded, mask);
    // Raises to -1 first and then lowers to 1: 1.5 passes the first step and ends as 1, while -3
    // becomes -1 and stays there. The mask limits both steps, so channels outside it keep their
    // value.
    TARN_TRY(EmitBinary(IR_OPCODE::MAX_F32, boundedChannels, {}, SOperandRecord(value),
                        SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, -1.0f)));
    return EmitBinary(IR_OPCODE::MIN_F32, COperandRef::InitWithSwizzleByte(value, mask), {}, SOperandRecord(bounded),
                      SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, 1.0f));
}

} // namespace TARN
