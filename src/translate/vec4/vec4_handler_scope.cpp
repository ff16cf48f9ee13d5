/*
 * Carries one IL instruction through its translation: operands are loaded into registers, IR
 * instructions are built and filled, and the result is stored back. The loads have to come before
 * the operation and Store after it, an order that RunSkeleton shows for the plain case. Operation
 * creates an instruction, Finish fills and appends it, and Fill does the shared work on slots,
 * saturation and flags. When an opcode can't take the IL predicate, Operation computes into work
 * registers and moves the results under the predicate. Everything is appended to the one block
 * that the scope holds.
 */
#include "translate/vec4/vec4_handler_scope.h"

#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

namespace TARN
{

// ---- Operand steps

ErrorCode CVec4HandlerScope::LoadSource(uint32_t source, SHADER_MASK mask)
{
    // The callee takes a pointer to the mask; whatever it may write there is dropped.
    SHADER_MASK needed = mask;
    return m_translator.TranslateSourceOperand(0, m_il, source, &needed, m_block);
}

ErrorCode CVec4HandlerScope::LoadSources(uint32_t count, SHADER_MASK mask)
{
    for (uint32_t source = 0; source < count; ++source)
        TARN_TRY(LoadSource(source, mask));
    return ErrorCode::Ok();
}

// Under a predicate or a partial mask, some channels of the result stay unwritten and must hold
// the old value before Store. A write of x and y only loads it, while an unpredicated write of
// xyzw emits nothing.
ErrorCode CVec4HandlerScope::LoadOldValue(uint32_t destination)
{
    if (!IsPredicated() && IsFullMask(destination))
        return ErrorCode::Ok();
    return LoadDestination(destination);
}

// Loads whatever the mask and predicate are, unlike LoadOldValue.
ErrorCode CVec4HandlerScope::LoadDestination(uint32_t destination)
{
    return m_translator.LoadDestinationOperand(0, m_il, destination, m_block);
}

ErrorCode CVec4HandlerScope::LoadPredicate()
{
    return IsPredicated() ? m_translator.LoadPredicate(0, m_il, 0, m_block) : ErrorCode::Ok();
}

ErrorCode CVec4HandlerScope::Store(uint32_t destination, SHADER_MASK mask)
{
    return m_translator.TranslateDestinationOperand(0, m_il, destination, m_block, mask);
}

// Takes one or two row registers; a single row still goes through a combine with one input.
ErrorCode CVec4HandlerScope::JoinRows(uint32_t whole, std::span<const uint32_t> rows) const
{
    TARN_REQUIRE(rows.size() == 1 || rows.size() == 2);
    if (rows.size() == 1)
        return IR().Combine(IR_OPCODE::COMBINE, IRRegister(whole), {IRRegister(rows[0])}, 1);
    return IR().Combine(IR_OPCODE::COMBINE, IRRegister(whole), {IRRegister(rows[0]), IRRegister(rows[1])}, 1);
}

ErrorCode CVec4HandlerScope::SplitRows(uint32_t whole, std::span<const uint32_t> rows) const
{
    TARN_REQUIRE(rows.size() == 1 || rows.size() == 2);
    if (rows.size() == 1)
        return IR().Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(rows[0])}, IRRegister(whole), 1);
    return IR().Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(rows[0]), IRRegister(rows[1])}, IRRegister(whole), 1);
}

// ---- Instructions

std::span<const CIRSource> CVec4HandlerScope::ILSources(uint32_t count)
{
    // The span returned views m_sources, so a later call overwrites what an earlier span shows.
    // The count must not exceed the size of that array.
    for (uint32_t source = 0; source < count; ++source)
        m_sources[source] = ILSource(source);
    return std::span<const CIRSource>(m_sources).first(count);
}

// A ready-made instruction goes straight to Finish and misses the fallback in Operation, so for a
// predicated IL instruction it must already have a flag source. A null one lets Operation create
// it from the row's opcode.
ErrorCode CVec4HandlerScope::RunSkeleton(const SVec4OpcodeRow& row, uint32_t sourceCount,
                                         CRefPtr<CIRVec4AluInstruction> instruction)
{
    TARN_TRY(LoadSources(sourceCount));
    TARN_TRY(LoadOldValue());
    TARN_TRY(LoadPredicate());
    const SVec4Step operation{.opcode = row.ir, .isPredicated = IsPredicated(), .saturates = Saturates()};
    const SIRRegister result = row.type ? Result().Typed(*row.type) : Result();
    if (instruction)
        TARN_TRY(Finish(std::move(instruction), operation, std::span(&result, 1), ILSources(sourceCount)));
    else
        TARN_TRY(Operation(operation, std::span(&result, 1), ILSources(sourceCount)));
    return Store();
}

// Steps that clear copiesOpcodeFlags skip this. The predicated moves do so, which leaves the marks
// of a precise opcode on the operation itself and not on its moves.
void CVec4Translator::CopyOpcodeFlags(const CShaderInstruction& il, CIRInstruction& instruction)
{
    const SShaderOpcodeToken& header = il.GetHeader();
    if (header.partialPrecision)
        instruction.SetFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION);
    if (header.precise)
    {
        instruction.SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
        instruction.SetFlag(INSTRUCTION_FLAG::PINNED);
    }
}

void CVec4HandlerScope::ApplyPredicate(CIRInstruction& instruction) const
{
    const SShaderSourceRegisterToken& predicate = m_il.GetPredicateRegister();
    instruction.SetPredicateInverted(predicate.negate != 0);
    instruction.FlagSource().SetRegister(Flag(0));
    instruction.FlagSource().SetSwizzle(static_cast<uint8_t>(predicate.swizzle));
}

ErrorCode CVec4HandlerScope::Fill(CIRVec4AluInstruction& instruction, const SVec4Step& operation,
                                  std::span<const SIRRegister> results, std::span<const CIRSource> sources) const
{
    TARN_REQUIRE(results.size() <= instruction.GetDestinationCount());
    // There may be fewer results than destination slots. With one result and two slots, slot 1
    // gets new registers if it is dedicated and is otherwise left as created.
    for (uint32_t slot = 0; slot < results.size(); ++slot)
        TARN_TRY(CIRDestination(results[slot]).Fill(instruction, slot));
    // The scratch destinations that a generation's form of the operation needs get registers of their own.
    for (uint32_t slot = static_cast<uint32_t>(results.size()); slot < instruction.GetDestinationCount(); ++slot)
        if (instruction.IsDedicatedDestination(slot))
            instruction.SetDestinationRegister(slot, m_map.NewRegisters(instruction.Destination(slot).RegisterCount()));
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
        TARN_TRY(sources[slot].Fill(instruction, slot));
    // Saturation reaches only the first destination.
    if (operation.saturates && !results.empty())
        instruction.Destination(0).SetSaturated();
    // The IL predicate comes first: a step's own flag is read only when the step isn't predicated.
    if (operation.isPredicated)
        ApplyPredicate(instruction);
    else if (operation.flag)
    {
        TARN_REQUIRE(instruction.GetFlagSourceCount() != 0);
        instruction.FlagSource().SetRegister(*operation.flag);
        instruction.SetPredicateInverted(operation.isFlagInverted);
    }
    if (operation.copiesOpcodeFlags)
        CVec4Translator::CopyOpcodeFlags(m_il, instruction);
    return ErrorCode::Ok();
}

ErrorCode CVec4HandlerScope::Finish(CRefPtr<CIRVec4AluInstruction> instruction, const SVec4Step& operation,
                                    std::span<const SIRRegister> results, std::span<const CIRSource> sources)
{
    TARN_TRY_ALLOC(instruction);
    TARN_TRY(Fill(*instruction, operation, results, sources));
    return m_block.AppendInstruction(std::move(instruction));
}

ErrorCode CVec4HandlerScope::Operation(const SVec4Step& operation, std::span<const SIRRegister> results,
                                       std::span<const CIRSource> sources, CRefPtr<CIRVec4AluInstruction>* made)
{
    // Select opcodes don't ask for a flag slot here, though Fill still requires one when the step
    // names a flag.
    const bool readsFlag = operation.isPredicated || (operation.flag && !IsVec4SelectOpcode(operation.opcode));
    CRefPtr<CIRVec4AluInstruction> instruction;
    TARN_TRY(CreateVec4AluInstruction(instruction, Pool(), operation.opcode, m_translator.GetPlatform(), Width(), operation.rows,
                                      readsFlag));
    // An instruction that was created without a flag source despite the predicate is dropped here,
    // never appended.
    if (!operation.isPredicated || instruction->GetFlagSourceCount() != 0)
    {
        // The caller shares the instruction with the block. In the fallback below it gets the
        // unpredicated operation, not the moves.
        if (made)
            *made = instruction;
        return Finish(std::move(instruction), operation, results, sources);
    }

    // The opcode has no predicate slot: it computes into work registers, and moves under the predicate write each result
    // in the channels of its destination, which keeps its other channels.
    TARN_REQUIRE(results.size() <= 2);
    CRefPtr<CIRVec4AluInstruction> plain;
    TARN_TRY(
        CreateVec4AluInstruction(plain, Pool(), operation.opcode, m_translator.GetPlatform(), Width(), operation.rows, false));
    SVec4Step unpredicated = operation;
    unpredicated.isPredicated = false;
    SIRRegister work[2];
    for (uint32_t index = 0; index < results.size(); ++index)
    {
        // Only the number changes, so the type and channels carry over: a result in y is computed
        // into y of its work register. Saturation also stays on this operation, and the moves copy
        // values already clamped. Anything a caller kept in these work registers is lost.
        work[index] = results[index];
        work[index].number = Work(index);
    }
    TARN_TRY(Fill(*plain, unpredicated, std::span<const SIRRegister>(work, results.size()), sources));
    if (made)
        *made = plain;
    TARN_TRY(m_block.AppendInstruction(std::move(plain)));
    for (uint32_t index = 0; index < results.size(); ++index)
    {
        SIRRegister result = results[index];
        if (!result.type)
            result = result.Typed(IR_TYPE::I32);
        // This recursion ends after one level because the move takes the predicate itself; a move
        // without a flag source would come back here again.
        TARN_TRY(Operation({.opcode = IR_OPCODE::VEC4_MOV, .isPredicated = true, .copiesOpcodeFlags = false}, {result},
                           {IRRegister(Work(index))}));
    }
    return ErrorCode::Ok();
}

// Serves handlers whose macro can't be predicated and has left its result in a work register.
// Channels where the predicate is off keep what Result() held, so LoadOldValue must have run
// first.
ErrorCode CVec4HandlerScope::PredicatedMove(uint32_t value, std::optional<IR_TYPE> type, uint8_t swizzle)
{
    SIRRegister result = Result();
    if (type)
        result = result.Typed(*type);
    return Operation({.opcode = IR_OPCODE::VEC4_MOV, .isPredicated = true, .copiesOpcodeFlags = false}, {result},
                     {IRRegister(value).Channels(swizzle)});
}

// Without a result register the comparison writes only its flag. The IL predicate isn't applied
// here, so the flag is written in every channel.
ErrorCode CVec4HandlerScope::Compare(const SVec4CompareStep& comparison, std::optional<SIRRegister> result, const CIRSource& a,
                                     const CIRSource& b)
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(
        CreateVec4SelectInstruction(compare, Pool(), comparison.opcode, m_translator.GetPlatform(), Width(), result.has_value()));
    TARN_TRY(a.Fill(*compare, 0));
    TARN_TRY(b.Fill(*compare, 1));
    if (result)
        TARN_TRY(CIRDestination(*result).Fill(*compare, 0));
    TARN_REQUIRE(compare->GetFlagDestinationCount() != 0);
    compare->SetFlagDestinationRegister(comparison.flag);
    compare->FlagDestination().SetWriteMask(g_cAllChannels);
    // With NONE, the condition stays as the instruction was created.
    if (comparison.condition != IL_COMPARISON::NONE)
        compare->SetCondition(comparison.condition);
    if (comparison.copiesOpcodeFlags)
        CVec4Translator::CopyOpcodeFlags(m_il, *compare);
    return m_block.AppendInstruction(std::move(compare));
}

} // namespace TARN
