/*
 * Turns short calls such as Mov, Compare or EndIf into finished IR instructions inside a basic
 * block or a bare instruction list. A building call creates an instruction of the right kind,
 * writes its operands and the builder's controls into it, then places it; the first failure ends
 * that path. Operands are variants that know how to write themselves into a slot, whether they
 * hold a plain operand, a register or a temporary. The controls, such as width, predicate and
 * origin, live in the builder, and the building methods are const, so one builder can emit many
 * instructions under the same settings. Filling must come before placing, because a block records
 * definitions and uses as the instruction enters it.
 */
#include "ir/builder.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/nop_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/temporaries/temporary.h"
#include "support/memory.h"

#include <algorithm>

namespace TARN
{

namespace
{

// Joins several lambdas into one overload set for std::visit. The using-declaration is needed
// because call operators inherited from different bases would otherwise be ambiguous. A variant
// alternative that no handler takes does not compile, so a new operand form has to be dealt with
// in both Fill methods below.
template <class... Handlers>
struct SVisitor : Handlers...
{
    using Handlers::operator()...;
};
// Not every compiler deduces the handlers of an aggregate yet.
template <class... Handlers>
SVisitor(Handlers...) -> SVisitor<Handlers...>;

/// A register in a slot whose register count stays as the kind laid it out; an absent slot gets one register. Only a
/// destination keeps a data type: a source reads as its instruction's type, and its slot keeps the modifiers where a
/// destination keeps the type.
void FillRegister(SIROperand& operand, const SIRRegister& reference, bool isSource)
{
    if (isSource)
    {
        // The modifiers are written even when the reference has none, so that nothing the slot
        // held before survives: a plain register 7 leaves the source neither negated, nor
        // absolute, nor an immediate.
        operand.ClearImmediate();
        operand.SetNegated(reference.isNegated);
        operand.SetAbsolute(reference.isAbsolute);
    }
    operand.SetRegister(reference.number);
    operand.SetRegisterCount(std::max(operand.RegisterCount(), 1u));
    // Type and swizzle are optional. Without them the slot keeps what it has, which for
    // destination 0 may be the result type that CIRBuilder::Fill set just before.
    if (reference.type && !isSource)
        operand.SetDataType(*reference.type);
    if (reference.channels)
        operand.SetSwizzle(*reference.channels);
}

/// The status of the scope that a temporary emits through, which its splits and joins may have failed.
ErrorCode ScopeStatus(const CTemporary* temporary)
{
    // A null temporary stands for a plain operand or register, which has no scope that could have
    // failed.
    return temporary ? temporary->Scope().Status() : ErrorCode::Ok();
}

} // namespace

// A source that reads a single element: IRElement(5, 3) names register 5, selects element 3 and
// marks the operand scalar.
SIROperand IRElement(uint32_t number, uint32_t element)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetElement(element);
    operand.SetScalar();
    return operand;
}

// ---- Operands

CIRSource CIRSource::Pair(const SOperandRecord& record)
{
    // The wrapper type is the only difference from a plain record: it makes Fill call
    // SetSourceFromTemp where a bare record goes to SetSource.
    return CIRSource(SPair{record});
}

// Null for plain operands and registers, and for a record that names no temporary. Fill uses it to
// find the scope whose status it must report.
CTemporary* CIRSource::Temporary() const
{
    if (const auto* record = std::get_if<SOperandRecord>(&m_value))
        return record->temporary;
    if (const auto* pair = std::get_if<SPair>(&m_value))
        return pair->record.temporary;
    return nullptr;
}

// Writes the held value into one source slot, choosing the setter by the form of the value. The
// slot is checked first, so a call with more sources than the kind laid out fails before anything
// is written out of range.
ErrorCode CIRSource::Fill(CIRInstruction& instruction, uint32_t slot) const
{
    TARN_REQUIRE(slot < instruction.GetSourceSlotCount());
    std::visit(SVisitor{
                   [&](const SIROperand& operand) { instruction.Source(slot) = operand; },
                   [&](const SIRRegister& reference) { FillRegister(instruction.Source(slot), reference, true); },
                   [&](const SOperandRecord& record) { instruction.SetSource(slot, record); },
                   [&](const SPair& pair) { instruction.SetSourceFromTemp(slot, pair.record); },
               },
               m_value);
    // The handlers return nothing, so a split or join that failed while the temporary was being
    // read shows only in its scope. Without this check the instruction would be placed with an
    // incomplete operand.
    return ScopeStatus(Temporary());
}

// As with sources, the wrapper selects the setter: SetDestinationFromTemp, which takes no slot.
// That is why Fill accepts this form for slot 0 alone.
CIRDestination CIRDestination::Pair(const COperandRef& reference)
{
    return CIRDestination(SPair{reference});
}

CTemporary* CIRDestination::Temporary() const
{
    if (const auto* reference = std::get_if<COperandRef>(&m_value))
        return reference->temporary;
    if (const auto* pair = std::get_if<SPair>(&m_value))
        return pair->reference.temporary;
    return nullptr;
}

// Only a reference to a temporary can carry a predicate of its own; a plain operand or register
// answers false. The builder asks before it creates the instruction, since several kinds must be
// told at creation that they will be predicated.
bool CIRDestination::IsPredicated() const
{
    if (const auto* reference = std::get_if<COperandRef>(&m_value))
        return reference->predicate != nullptr;
    if (const auto* pair = std::get_if<SPair>(&m_value))
        return pair->reference.predicate != nullptr;
    return false;
}

ErrorCode CIRDestination::Fill(CIRInstruction& instruction, uint32_t slot) const
{
    TARN_REQUIRE(slot < instruction.GetDestinationSlotCount());
    // A temporary needs an instance of its own for each scope pass, and a pair fills destination 0 only.
    TARN_REQUIRE(!std::holds_alternative<SPair>(m_value) || slot == 0);
    // A temporary without components has nothing to write to, so it is refused before the
    // instruction is touched. Plain operands and registers pass, as they have no temporary.
    TARN_REQUIRE(!Temporary() || Temporary()->GetComponentCount() != 0);
    std::visit(SVisitor{
                   [&](const SIROperand& operand) { instruction.SetDestinationOperand(slot, operand); },
                   [&](const SIRRegister& reference) { FillRegister(instruction.Destination(slot), reference, false); },
                   [&](const COperandRef& reference) { instruction.SetDestination(slot, reference); },
                   [&](const SPair& pair) { instruction.SetDestinationFromTemp(pair.reference); },
               },
               m_value);
    return ScopeStatus(Temporary());
}

// ---- The builder

CIRBuilder::CIRBuilder(CIRInstructionList& list, const PLATFORM_STR& platform, const SHardwareWorkarounds* workarounds)
    : m_list(&list), m_platform(platform), m_workarounds(workarounds)
{
}

// A builder made from a block inserts through that block, so the instruction gets its block
// pointer, its feature flags and its entries in the def-use chains. One made from a list alone
// links the instruction and does none of this. The block also supplies the workarounds, which a
// builder on a list may lack.
CIRBuilder::CIRBuilder(CBasicBlock& block)
    : m_list(&block.Instructions()), m_block(&block), m_platform(block.Platform()), m_workarounds(&block.Workarounds())
{
}

// Returns a builder with the predicate set and leaves this one as it was, so a predicate can be
// given for a single call. The flag is kept as a register number here and as a pointer to a
// temporary in the other overload; Fill tells them apart by the type.
CIRBuilder CIRBuilder::Predicate(const SIRRegister& flag, bool inverted) const
{
    return With(&SIRControls::predicate, std::optional<SIRControls::SPredicate>({flag.number, inverted}));
}

CIRBuilder CIRBuilder::Predicate(CTemporary& predicate) const
{
    // The inversion is read now, not when an instruction is built, so a later change to the
    // temporary's inversion is not seen. Only the pointer is kept: the temporary must outlive
    // every use of the returned builder.
    return With(&SIRControls::predicate, std::optional<SIRControls::SPredicate>({&predicate, predicate.IsInverted()}));
}

uint32_t CIRBuilder::RowCount() const
{
    // An explicit row count wins. Otherwise there is one row for each 8 lanes, rounded up and
    // never 0: width 16 gives 2, width 8 gives 1, and width 1 gives 1 as well.
    return m_controls.rows.value_or(std::max(DivideRoundingUp(m_controls.width, 8), 1u));
}

// True when the builder has a predicate or when a result brings its own. Creation calls take this
// answer so that the instruction is laid out with a place for the flag.
bool CIRBuilder::IsPredicated(std::span<const CIRDestination> results) const
{
    return m_controls.predicate.has_value() ||
           std::ranges::any_of(results, [](const CIRDestination& result) { return result.IsPredicated(); });
}

// Applies controls and operands in an order that matters. The result type goes in before the
// results, so that a register that names its own type overrides it; saturation and the predicate
// follow the results, so that filling a destination cannot undo them.
ErrorCode CIRBuilder::Fill(CIRInstruction& instruction, std::span<const CIRDestination> results,
                           std::span<const CIRSource> sources) const
{
    instruction.SetChannelGroup(m_controls.channelGroup);
    if (m_controls.noMask)
        instruction.SetNoMask();
    if (m_controls.resultType)
    {
        // A builder that carries a result type or saturation cannot build a kind without
        // destinations: the call fails instead of dropping the control.
        TARN_REQUIRE(instruction.GetDestinationCount() != 0);
        instruction.Destination(0).SetDataType(*m_controls.resultType);
    }
    // Operands go to slots by their place in the list. The slots beyond the last operand given are
    // left as the kind laid them out, while one operand too many makes its Fill fail.
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
        TARN_TRY(sources[slot].Fill(instruction, slot));
    for (uint32_t slot = 0; slot < results.size(); ++slot)
        TARN_TRY(results[slot].Fill(instruction, slot));

    if (m_controls.saturate)
    {
        TARN_REQUIRE(instruction.GetDestinationCount() != 0);
        instruction.Destination(0).SetSaturated();
    }
    if (const std::optional<SIRControls::SPredicate>& predicate = m_controls.predicate)
    {
        // The builder's predicate needs a flag slot. Some creation calls, such as those for splits
        // and samplers, are not told of a predicate; if the kind then has no flag source, the call
        // fails here and no unpredicated instruction slips into the program.
        TARN_REQUIRE(instruction.GetFlagSourceCount() != 0);
        TARN_REQUIRE(!predicate->isInverted || instruction.AcceptsInvertedFlag());
        if (const uint32_t* flag = std::get_if<uint32_t>(&predicate->flag))
            instruction.FlagSource().SetRegister(*flag);
        else
            instruction.SetTrailingFromTemp(*std::get<CTemporary*>(predicate->flag));
        // Written for both kinds of flag and also when false, so that the instruction ends up with
        // exactly the sense that the builder recorded.
        instruction.SetPredicateInverted(predicate->isInverted);
    }
    return ErrorCode::Ok();
}

// Puts a filled instruction before the chosen position, or at the end if none was chosen. The end
// is looked up on each call, so appends keep their order; a fixed position does too, since A and
// then B placed before P give A, B, P.
ErrorCode CIRBuilder::Place(CIRInstructionRef instruction) const
{
    TARN_TRY_ALLOC(instruction);
    // The reference is taken before the smart pointer is moved into the list, because the origin
    // may still have to be set afterwards. The list keeps the instruction alive by then.
    CIRInstruction& placed = *instruction;
    const CIRPosition before = m_position.value_or(m_list->end());
    if (m_block)
    {
        // The block reads the operands as the instruction enters, so they must be final here; a
        // register changed later would not match what the chains recorded.
        TARN_TRY(m_block->InsertInstructionBefore(before, std::move(instruction)));
    }
    else
    {
        // Without a block the list's id serves as the origin.
        placed.SetOrigin(m_list->Id());
        TARN_TRY(m_list->Link(before, std::move(instruction)));
    }
    // Comes last so that an origin set on the builder overrides the one from the list or the
    // block.
    if (m_controls.origin)
        placed.SetOrigin(*m_controls.origin);
    return ErrorCode::Ok();
}

// Places an instruction that was made elsewhere. Only the position and the origin of the builder
// apply; its width, predicate, saturation and other controls do not, as Fill is not run.
ErrorCode CIRBuilder::Insert(CIRInstructionRef instruction) const
{
    return Place(std::move(instruction));
}

// The common tail of the building methods. It takes the status of the creation, so that callers
// can pass it on unchecked; the instruction is used only if that status is a success.
template <class Class>
ErrorCode CIRBuilder::Finish(ErrorCode created, CRefPtr<Class>& instruction, std::span<const CIRDestination> results,
                             std::span<const CIRSource> sources, Made<Class> made) const
{
    // Cleared before anything can fail, so that after an error the caller holds null and not an
    // instruction from an earlier call.
    if (made)
        made->Reset();
    TARN_TRY(created);
    TARN_TRY(Fill(*instruction, results, sources));
    // The list gets a copy of the reference, because the caller may want one too. If filling
    // failed, this point is not reached, and the half-filled instruction never joins the list.
    TARN_TRY(Place(instruction));
    if (made)
        *made = std::move(instruction);
    return ErrorCode::Ok();
}

// ---- Arithmetic

ErrorCode CIRBuilder::BuildAlu(IR_OPCODE opcode, Destination result, std::span<const CIRSource> sources, bool isMath,
                               Made<CIRAluInstruction> made) const
{
    const CIRDestination results[] = {result};
    CRefPtr<CIRAluInstruction> alu;
    ErrorCode created =
        CreateAluInstruction(alu, Pool(), opcode, m_platform, m_controls.width, RowCount(), IsPredicated(results));
    // Whether the operation belongs to the math unit is asked of the made instruction, so creation
    // comes first. The failure is stored in the status and not returned at once, so that Finish
    // still clears the caller's reference.
    if (created.Succeeded() && isMath && !alu->UsesMathUnit())
        created = TARN_FAIL("not an operation of the math unit");
    // NONE means that the builder sets no condition. Any other must be one that this operation
    // accepts, or the call fails and places nothing.
    if (created.Succeeded() && m_controls.condition != IL_COMPARISON::NONE)
    {
        if (alu->AcceptsConditionCode(m_controls.condition))
            alu->SetCondition(m_controls.condition);
        else
            created = TARN_FAIL("a condition that the operation cannot set");
    }
    return Finish(created, alu, results, sources, made);
}

ErrorCode CIRBuilder::Alu(IR_OPCODE opcode, Destination result, std::initializer_list<CIRSource> sources,
                          Made<CIRAluInstruction> made) const
{
    return BuildAlu(opcode, result, sources, false, made);
}

ErrorCode CIRBuilder::Alu(IR_OPCODE opcode, Destination result, Source a, Made<CIRAluInstruction> made) const
{
    // The braces matter: they select the overload that takes an initializer list. Passing `a` bare
    // would pick this same overload again and recurse without end.
    return Alu(opcode, result, {a}, made);
}

ErrorCode CIRBuilder::Alu(IR_OPCODE opcode, Destination result, Source a, Source b, Made<CIRAluInstruction> made) const
{
    return Alu(opcode, result, {a, b}, made);
}

ErrorCode CIRBuilder::Alu(IR_OPCODE opcode, Destination result, Source a, Source b, Source c, Made<CIRAluInstruction> made) const
{
    return Alu(opcode, result, {a, b, c}, made);
}

ErrorCode CIRBuilder::Mov(Destination result, Source a, Made<CIRAluInstruction> made) const
{
    return Alu(IR_OPCODE::MOV, result, {a}, made);
}

ErrorCode CIRBuilder::Sel(Destination result, Source a, Source b, Made<CIRAluInstruction> made) const
{
    // A select needs a flag to choose by, and it has to be the builder's own: a predicate that
    // comes with the result does not satisfy this check.
    TARN_REQUIRE(m_controls.predicate.has_value());
    return Alu(IR_OPCODE::SELECT, result, {a, b}, made);
}

// Same path as Alu, but an opcode that does not run on the math unit is refused.
ErrorCode CIRBuilder::Math(IR_OPCODE opcode, Destination result, Source a, Made<CIRAluInstruction> made) const
{
    const CIRSource sources[] = {a};
    return BuildAlu(opcode, result, sources, true, made);
}

ErrorCode CIRBuilder::Math(IR_OPCODE opcode, Destination result, Source a, Source b, Made<CIRAluInstruction> made) const
{
    const CIRSource sources[] = {a, b};
    return BuildAlu(opcode, result, sources, true, made);
}

// Takes several results, unlike Alu. The builder's condition is not read here, and creation is not
// told of a predicate, so one is accepted only if the kind has a flag source anyway.
ErrorCode CIRBuilder::Alu64(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                            std::initializer_list<CIRSource> sources, Made<CIRAlu64InstructionLoomA> made) const
{
    CRefPtr<CIRAlu64InstructionLoomA> alu;
    const ErrorCode created = CreateAlu64Instruction(alu, Pool(), opcode, m_platform, m_controls.width, RowCount());
    return Finish(created, alu, results, sources, made);
}

ErrorCode CIRBuilder::Vec4Alu(IR_OPCODE opcode, Destination result, std::initializer_list<CIRSource> sources,
                              Made<CIRVec4AluInstruction> made) const
{
    const CIRDestination results[] = {result};
    CRefPtr<CIRVec4AluInstruction> alu;
    const ErrorCode created =
        CreateVec4AluInstruction(alu, Pool(), opcode, m_platform, m_controls.width, RowCount(), IsPredicated(results));
    return Finish(created, alu, results, sources, made);
}

// ---- Comparisons

ErrorCode CIRBuilder::BuildCompare(IR_OPCODE opcode, const CIRDestination* result, std::span<const CIRDestination> flags,
                                   Source a, Source b, Made<CIRCompareInstruction> made) const
{
    const CIRSource sources[] = {a, b};
    // No result gives an empty span, so the same code serves compares that write flags alone.
    const std::span<const CIRDestination> results(result, result ? 1 : 0);
    CRefPtr<CIRCompareInstruction> compare;
    const ErrorCode created = CreateCompareInstruction(compare, Pool(), opcode, m_platform, m_controls.width, RowCount(),
                                                       result != nullptr, IsPredicated(results));
    // Finish clears this too, but the checks below can return before Finish is reached.
    if (made)
        made->Reset();
    TARN_TRY(created);
    if (m_controls.condition != IL_COMPARISON::NONE)
        compare->SetCondition(m_controls.condition);
    // Every flag that the compare writes is given, so that none is left without a register.
    TARN_REQUIRE(compare->GetFlagDestinationCount() == flags.size());
    // Flags take the slots after the ordinary destinations. With one result and two flags they go
    // to slots 1 and 2; without a result a single flag goes to slot 0. A flag given as a pair
    // therefore fits only when there is no result.
    for (uint32_t index = 0; const CIRDestination& flag : flags)
        TARN_TRY(flag.Fill(*compare, compare->GetDestinationCount() + index++));
    // Creation has been checked above, so a success is passed on and only the result and the
    // sources remain to be filled.
    return Finish(ErrorCode::Ok(), compare, results, sources, made);
}

ErrorCode CIRBuilder::Compare(IR_OPCODE opcode, Destination flag, Source a, Source b, Made<CIRCompareInstruction> made) const
{
    return BuildCompare(opcode, nullptr, std::span(&flag, 1), a, b, made);
}

ErrorCode CIRBuilder::Compare(IR_OPCODE opcode, Destination result, Destination flag, Source a, Source b,
                              Made<CIRCompareInstruction> made) const
{
    return BuildCompare(opcode, &result, std::span(&flag, 1), a, b, made);
}

ErrorCode CIRBuilder::Compare(IR_OPCODE opcode, Destination result, std::initializer_list<CIRDestination> flags, Source a,
                              Source b, Made<CIRCompareInstruction> made) const
{
    return BuildCompare(opcode, &result, std::span(flags.begin(), flags.size()), a, b, made);
}

// ---- Data movement

ErrorCode CIRBuilder::Move(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                           std::initializer_list<CIRSource> sources, Made<CIRDataMovementInstructionLoomA> made) const
{
    CIRDataMovementRef movement;
    // A predicated move is made by a different call from a plain one. The choice has to fall
    // before the operands are filled, because Fill needs the flag source to exist.
    const ErrorCode created =
        IsPredicated(results)
            ? CreatePredicatedDataMovementInstruction(movement, Pool(), opcode, m_platform, m_controls.width, RowCount(), true)
            : CreateDataMovementInstruction(movement, Pool(), opcode, m_platform, m_controls.width, RowCount());
    return Finish(created, movement, results, sources, made);
}

ErrorCode CIRBuilder::Copy(Destination result, Source a, Made<CIRDataMovementInstructionLoomA> made) const
{
    return Move(IR_OPCODE::COPY, {result}, {a}, made);
}

ErrorCode CIRBuilder::Split(IR_OPCODE opcode, std::initializer_list<CIRDestination> parts, Source whole, uint32_t partRows,
                            Made<CIRSplitInstruction> made) const
{
    return SplitFrom(opcode, std::span(parts.begin(), parts.size()), whole, partRows, made);
}

ErrorCode CIRBuilder::SplitFrom(IR_OPCODE opcode, std::span<const CIRDestination> parts, Source whole, uint32_t partRows,
                                Made<CIRSplitInstruction> made) const
{
    const CIRSource sources[] = {whole};
    // The size follows from the parts, not from the builder's rows: three parts of 2 rows make a
    // whole of 6.
    const auto totalRows = static_cast<uint32_t>(parts.size()) * partRows;
    CRefPtr<CIRSplitInstruction> split;
    const ErrorCode created = CreateSplitInstruction(split, Pool(), opcode, m_platform, m_controls.width, totalRows, partRows);
    return Finish(created, split, parts, sources, made);
}

ErrorCode CIRBuilder::Combine(IR_OPCODE opcode, Destination whole, std::initializer_list<CIRSource> parts, uint32_t partRows,
                              Made<CIRCombineInstruction> made) const
{
    const CIRDestination results[] = {whole};
    const auto totalRows = static_cast<uint32_t>(parts.size()) * partRows;
    CRefPtr<CIRCombineInstruction> combine;
    // Here the rows of a part come before the total, the reverse of CreateSplitInstruction. Both
    // are plain integers, so the compiler would not notice a swap.
    const ErrorCode created =
        CreateCombineInstruction(combine, Pool(), opcode, m_platform, m_controls.width, partRows, totalRows);
    return Finish(created, combine, results, parts, made);
}

// ---- Messages

ErrorCode CIRBuilder::Sample(const SSamplerRequest& request, std::initializer_list<CIRDestination> results,
                             std::initializer_list<CIRSource> sources, Made<CIRSamplerInstruction> made) const
{
    // A builder on a bare list may have been made without workarounds, and creation dereferences
    // the pointer.
    TARN_REQUIRE(m_workarounds != nullptr);
    // The request is copied so that the caller's stays unchanged. Its width and register count are
    // replaced by the builder's, whatever the caller put there: width 16 without explicit rows
    // gives 2 registers.
    SSamplerRequest controlled = request;
    controlled.width = m_controls.width;
    controlled.registerCount = RowCount();
    CRefPtr<CIRSamplerInstruction> sampler;
    const ErrorCode created = CreateSamplerInstruction(sampler, Pool(), *m_workarounds, m_platform, controlled);
    return Finish(created, sampler, results, sources, made);
}

ErrorCode CIRBuilder::Load(IR_OPCODE opcode, const SMemoryMessage& message, std::initializer_list<CIRDestination> results,
                           std::initializer_list<CIRSource> sources, Made<CIRMemoryAccessInstructionLoomA> made) const
{
    CRefPtr<CIRMemoryAccessInstructionLoomA> load;
    const ErrorCode created = CreateMemoryAccessInstruction(load, Pool(), opcode, m_platform, m_controls.width, RowCount(),
                                                            message.hasDynamicIndex, message.stage, message.hasHeaderRequest);
    return Finish(created, load, results, sources, made);
}

ErrorCode CIRBuilder::Store(IR_OPCODE opcode, const SMemoryMessage& message, std::initializer_list<CIRDestination> results,
                            std::initializer_list<CIRSource> sources, Made<CIRMemoryWriteInstructionLoomA> made) const
{
    CRefPtr<CIRMemoryWriteInstructionLoomA> store;
    // Beyond what a load passes on, a store hands over the message's data count.
    const ErrorCode created =
        CreateMemoryWriteInstruction(store, Pool(), opcode, m_platform, m_controls.width, RowCount(), message.hasDynamicIndex,
                                     message.stage, message.dataCount, message.hasHeaderRequest);
    return Finish(created, store, results, sources, made);
}

ErrorCode CIRBuilder::AccessResource(IR_OPCODE opcode, const SComputeResourceForm& form,
                                     std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                                     Made<CIRComputeResourceInstruction> made) const
{
    return AccessResourceFrom(opcode, form, results, sources, made);
}

ErrorCode CIRBuilder::AccessResourceFrom(IR_OPCODE opcode, const SComputeResourceForm& form,
                                         std::span<const CIRDestination> results, std::span<const CIRSource> sources,
                                         Made<CIRComputeResourceInstruction> made) const
{
    SComputeResourceForm controlled = form;
    // The form's own wish for a predicate is kept; the builder or a result can add one but not
    // take it away.
    controlled.isPredicated = controlled.isPredicated || IsPredicated(results);
    CRefPtr<CIRComputeResourceInstruction> access;
    const ErrorCode created =
        CreateComputeResourceInstruction(access, Pool(), opcode, m_platform, m_controls.width, RowCount(), controlled);
    return Finish(created, access, results, sources, made);
}

ErrorCode CIRBuilder::WriteRenderTarget(IR_OPCODE opcode, uint32_t renderTarget, bool hasHeader,
                                        std::initializer_list<CIRSource> sources,
                                        Made<CIRRenderTargetWriteInstruction> made) const
{
    CRefPtr<CIRRenderTargetWriteInstruction> write;
    // There are no results that could bring a predicate, so the builder's alone decides.
    const ErrorCode created = CreateRenderTargetWriteInstruction(write, Pool(), opcode, m_platform, m_controls.width, RowCount(),
                                                                 renderTarget, m_controls.predicate.has_value(), hasHeader);
    return Finish(created, write, {}, sources, made);
}

ErrorCode CIRBuilder::AccessUrb(IR_OPCODE opcode, const SUrbSettings& settings, std::initializer_list<CIRDestination> results,
                                std::initializer_list<CIRSource> sources, Made<CIRUrbInstruction> made) const
{
    CRefPtr<CIRUrbInstruction> urb;
    // The slot counts come from the lists themselves: three sources and one result make an
    // instruction with 3 and 1. The builder's rows play no part.
    const ErrorCode created =
        CreateUrbInstruction(urb, Pool(), opcode, m_platform, m_controls.width, static_cast<uint32_t>(sources.size()),
                             static_cast<uint32_t>(results.size()), settings);
    return Finish(created, urb, results, sources, made);
}

ErrorCode CIRBuilder::AccessOutput(IR_OPCODE opcode, const SOutputMessageSettings& settings, uint32_t responseRows,
                                   std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                                   Made<CIROutputWriteInstruction> made) const
{
    CRefPtr<CIROutputWriteInstruction> output;
    // The response is sized by the caller in rows, not by the number of results. Each result must
    // still find a destination slot, or Fill refuses it.
    const ErrorCode created = CreateOutputWriteInstruction(output, Pool(), opcode, m_platform, m_controls.width,
                                                           static_cast<uint32_t>(sources.size()), responseRows, settings);
    return Finish(created, output, results, sources, made);
}

ErrorCode CIRBuilder::Barrier(IR_OPCODE opcode, std::initializer_list<CIRSource> sources,
                              Made<CIRBarrierInstructionLoomA> made) const
{
    return BarrierWithResults(opcode, {}, sources, made);
}

ErrorCode CIRBuilder::BarrierWithResults(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                                         std::initializer_list<CIRSource> sources, Made<CIRBarrierInstructionLoomA> made) const
{
    // As for samplers, a builder without workarounds cannot make a barrier.
    TARN_REQUIRE(m_workarounds != nullptr);
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    const ErrorCode created = CreateBarrierInstruction(barrier, *m_workarounds, Pool(), m_platform, opcode, m_controls.width);
    return Finish(created, barrier, results, sources, made);
}

// ---- Flow

ErrorCode CIRBuilder::Label(uint32_t id, Made<CIRLabelInstruction> made) const
{
    // The id is stored as an immediate source, the same form in which Branch stores its targets.
    const CIRSource sources[] = {IRImmediate(id)};
    CRefPtr<CIRLabelInstruction> label;
    const ErrorCode created = CreateLabelInstruction(label, Pool(), m_platform);
    return Finish(created, label, {}, sources, made);
}

ErrorCode CIRBuilder::Branch(IR_OPCODE opcode, std::initializer_list<uint32_t> targets, Made<CIRLoopInstruction> made) const
{
    // There is room for three labels, so a caller may pass at most three targets. The zeros are
    // only initial values: the span given to Finish covers just the targets that were passed.
    CIRSource sources[3] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
    std::ranges::transform(targets, sources, [](uint32_t label) { return CIRSource(IRImmediate(label)); });
    CRefPtr<CIRLoopInstruction> branch;
    const ErrorCode created = m_controls.isVec4 ? CreateLoopInstructionVec4(branch, Pool(), opcode, m_platform, m_controls.width)
                                                : CreateLoopInstruction(branch, Pool(), opcode, m_platform, m_controls.width);
    // Unlike in BuildAlu, the instruction is not asked whether it accepts the condition.
    if (created.Succeeded() && m_controls.condition != IL_COMPARISON::NONE)
        branch->SetCondition(m_controls.condition);
    return Finish(created, branch, {}, std::span(sources, targets.size()), made);
}

ErrorCode CIRBuilder::If(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made) const
{
    // Checked here so that an IF without a flag fails before anything is created.
    TARN_REQUIRE(m_controls.predicate.has_value());
    return Branch(IR_OPCODE::IF, {jump, update}, made);
}

ErrorCode CIRBuilder::Else(uint32_t jump, Made<CIRLoopInstruction> made) const
{
    return Branch(IR_OPCODE::ELSE, {jump}, made);
}

ErrorCode CIRBuilder::EndIf(uint32_t jump, Made<CIRLoopInstruction> made) const
{
    return Branch(IR_OPCODE::END_IF, {jump}, made);
}

ErrorCode CIRBuilder::Loop(Made<CIRLoopInstruction> made) const
{
    return Branch(IR_OPCODE::LOOP, {}, made);
}

ErrorCode CIRBuilder::EndLoop(uint32_t jump, Made<CIRLoopInstruction> made) const
{
    // The builder's predicate selects the conditional opcode, and Fill then attaches the flag.
    // Break, Continue and Goto follow the same pattern, so a caller never names the conditional
    // form.
    return Branch(m_controls.predicate ? IR_OPCODE::END_LOOP_IF : IR_OPCODE::END_LOOP, {jump}, made);
}

ErrorCode CIRBuilder::Break(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made) const
{
    return Branch(m_controls.predicate ? IR_OPCODE::BREAK_IF : IR_OPCODE::BREAK, {jump, update}, made);
}

ErrorCode CIRBuilder::Continue(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made) const
{
    return Branch(m_controls.predicate ? IR_OPCODE::CONTINUE_IF : IR_OPCODE::CONTINUE, {jump, update}, made);
}

ErrorCode CIRBuilder::Halt(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made) const
{
    // One opcode serves with and without a predicate; Fill adds the flag if there is one.
    return Branch(IR_OPCODE::HALT, {jump, update}, made);
}

ErrorCode CIRBuilder::Goto(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made) const
{
    return Branch(m_controls.predicate ? IR_OPCODE::GOTO_IF : IR_OPCODE::GOTO, {jump, update}, made);
}

ErrorCode CIRBuilder::Join(uint32_t jump, Made<CIRLoopInstruction> made) const
{
    return Branch(IR_OPCODE::JOIN, {jump}, made);
}

// ---- Markers

ErrorCode CIRBuilder::Nop(Made<CIRNopInstruction> made) const
{
    CRefPtr<CIRNopInstruction> nop;
    const ErrorCode created = CreateNopInstruction(nop, Pool(), m_platform);
    // Finish runs even without operands, so the channel group, the origin and the position still
    // apply.
    return Finish(created, nop, {}, {}, made);
}

ErrorCode CIRBuilder::Undefined(IR_OPCODE opcode, Destination result, Made<CIRRegisterMarkerInstruction> made) const
{
    const CIRDestination results[] = {result};
    CRefPtr<CIRRegisterMarkerInstruction> marker;
    // The marker covers as many registers as the builder has rows, so at width 16 without explicit
    // rows it stands for 2.
    const ErrorCode created = CreateRegisterMarkerInstruction(marker, Pool(), opcode, RowCount());
    return Finish(created, marker, results, {}, made);
}

} // namespace TARN
