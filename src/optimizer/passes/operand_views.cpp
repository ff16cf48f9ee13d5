/*
 * Chooses at what width, and how closely packed, each operand of an instruction reads or writes
 * its registers, and keeps producers and readers in agreement. The full run gives each declaration
 * and instruction the views of its record, may repack pixel payloads, propagates the views and
 * finally halves the register counts of packed operands. That order matters: repacking finds its
 * readers by the packed word view that selection left on them, and the halving relies on settled
 * packing flags. The direct run is a lighter alternative that only brings the selectors of each
 * value and its readers into line. Both do nothing on the vec4 path, and both rest on the
 * definition and use chains, which each register rename must keep current.
 */
#include "optimizer/passes/operand_view_queries.h"

#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "ir/basic_block.h"
#include "ir/kind.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

} // namespace

// ---- Views

uint32_t ViewClassIndex(SOperandView view)
{
    // Classes run from 0 to 4. A word view that is not packed gives 3, and ViewFromClass(3) gives
    // the same view back. Any selector other than the byte and the word falls into class 4, packed
    // or not, and the dense flag is dropped, so such views do not survive the round trip.
    switch (view.selector)
    {
    case BITS8: return view.isPacked ? 0 : 1;
    case BITS16: return view.isPacked ? 2 : 3;
    default: return 4;
    }
}

// The position in the table is the class number, so the order of its entries must match the cases
// of ViewClassIndex. An index above 4 is clamped and gives the whole view.
SOperandView ViewFromClass(uint32_t index)
{
    constexpr SOperandView views[] = {{BITS8, true}, {BITS8, false}, {BITS16, true}, {BITS16, false}, {FULL, false}};
    return views[std::min(index, 4u)];
}

// Tells whether a value produced in the view `available` can be read in the view `wanted` without
// a conversion. The relation runs one way: a narrower read of a wider value may pass, a wider read
// of a narrower value does not.
bool IsViewReadableAs(SOperandView wanted, SOperandView available, IR_TYPE type)
{
    if (wanted == available)
        return true;
    // The low bits of an integer are that integer cut short, but the low half of a float is not
    // the same number as a half float. Hence only equal views pass for types outside the integer
    // test, and for dense views.
    if (!IsWordInteger(type) || wanted.isDense || available.isDense)
        return false;
    const SOperandView whole = {FULL, false};
    if (wanted == SOperandView{BITS16, false})
        return available == whole;
    // An unpacked byte can be taken from a whole element or from an unpacked word. A packed byte
    // needs a packed word, so {BITS8, true} from {BITS16, false} falls through to false.
    if (wanted == SOperandView{BITS8, false})
        return available == whole || available == SOperandView{BITS16, false};
    if (wanted == SOperandView{BITS8, true})
        return available == SOperandView{BITS16, true};
    return false;
}

// Tells whether an immediate keeps its value when it is encoded at the selector's width.
// Signedness decides at the edges: 65535 fits a word as U32 but not as I32, while 0xFFFFFFFF is -1
// as I32 and fits even a byte, yet fails as U32. FULL and types without a case give false.
bool ImmediateFitsView(uint32_t value, IR_TYPE type, OPERAND_SELECTOR selector)
{
    const auto signedValue = static_cast<int32_t>(value);
    switch (type)
    {
    case IR_TYPE::F32: {
        // Floats have a half form but no byte form here.
        if (selector != BITS16)
            return false;
        switch (ClassifyFloatBits(value))
        {
        // Normal and denormal values must survive the trip to half and back bit for bit. 1.0
        // (0x3F800000) becomes 0x3C00 and returns unchanged, so it fits; 0.1 (0x3DCCCCCD) loses
        // mantissa bits and does not. The classes left to the default are accepted without the
        // trip.
        case FLOAT_CLASS::NEGATIVE_NORMAL:
        case FLOAT_CLASS::NEGATIVE_DENORMAL:
        case FLOAT_CLASS::POSITIVE_DENORMAL:
        case FLOAT_CLASS::POSITIVE_NORMAL: return HalfToFloatBits(FloatToHalfBits(value)) == value;
        default: return true;
        }
    }
    case IR_TYPE::I32:
        return selector == BITS16 ? signedValue >= -32768 && signedValue <= 32767
                                  : selector == BITS8 && signedValue >= -128 && signedValue <= 127;
    case IR_TYPE::U32: return selector == BITS16 ? value < 65536 : selector == BITS8 && value < 256;
    default: return false;
    }
}

// Instructions that pass values on without computing. ApplyMoveViews gives all their operands a
// single view, and UnifyDestinationWithUses does not let their reads influence the selector it
// picks.
bool IsMoveLike(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), COPY, SPLIT, SPLIT_HALVES, COMBINE, PHI, UNDEF);
}

// ---- The object

COperandViewPass::COperandViewPass(COptimizer& optimizer, bool repacksPayload)
    : CPass(optimizer), m_isExtendedPlatform(IsExtendedPlatform()), m_repacksPayload(repacksPayload)
{
    InitializeRecords();
}

// Gates the payload repacking and the narrowing of immediate moves. The core test compares
// enumerators by order, so a family added after LOOM_D counts as narrow.
bool COperandViewPass::IsNarrowPlatform() const
{
    const RENDER_CORE_FAMILY core = Platform().renderCoreFamily;
    return Platform().productFamily == PRODUCT_FAMILY::ZUL || core >= RENDER_CORE_FAMILY::LOOM_D;
}

// ---- Applying a record

void COperandViewPass::ApplyMoveViews(CIRInstruction& instruction) const
{
    // Only destinations marked as narrowed have a say in the view; it then overwrites the view of
    // each destination and counted source. One destination narrowed to BITS16 turns them all into
    // packed words. With none narrowed the view stays {ANY, false}, which leaves the width open.
    OPERAND_SELECTOR narrowest = ANY;
    bool hasFixed = false;
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (destination.IsNarrowed())
        {
            narrowest = std::min(narrowest, destination.Selector());
            hasFixed = true;
        }
    }
    // A whole view is not marked packed, even when a narrowed destination asked for it.
    const SOperandView view = {narrowest, hasFixed && narrowest != FULL};
    for (SIROperand& destination : instruction.Destinations())
        destination.SetView(view);
    for (SIROperand& source : instruction.CountedSources())
        source.SetView(view);
}

// Sets the operand views in one of three ways: moves share one view, payload declarations go by
// their usage, and the rest take the record that SelectRecord picks. It may change the selector of
// a destination that has to keep its width, which SelectInstructionViews repairs afterwards.
void COperandViewPass::ApplyInstructionRecord(CIRInstruction& instruction) const
{
    // A split of a sampler result is excepted from the shared view and gets its view from a record
    // like ordinary instructions.
    if (IsMoveLike(instruction) && !IsSamplerResultSplit(instruction))
    {
        ApplyMoveViews(instruction);
        return;
    }
    if (instruction.Opcode() == DECLARE_PAYLOAD)
    {
        const auto* declaration = static_cast<CIRPayloadDeclarationInstruction*>(instruction.AsPayloadDeclaration());
        // A declaration without a payload item counts as usage 0, which is no input, and so gets
        // the WHOLE record.
        const auto usage = declaration ? static_cast<uint32_t>(declaration->Item().usage) : 0;
        // The range is tested on the numeric values of PAYLOAD_USAGE, so reordering that
        // enumeration changes which declarations keep their own view. For inputs the layout is
        // already given: only a word destination is touched, and merely to mark it packed.
        const bool isInput = (usage >= 2 && usage <= 7) || usage == static_cast<uint32_t>(PAYLOAD_USAGE::ATTRIBUTE_INPUT);
        if (!isInput)
            Record(VIEW_RECORD::WHOLE).Apply(instruction);
        else if (instruction.GetDestinationCount() > 0 && instruction.Destination(0).Selector() == BITS16)
            instruction.Destination(0).SetPacked();
        return;
    }
    // The first two sources follow the view of the result. This happens ahead of SelectRecord,
    // which therefore gets the instruction with these views already in place.
    if (m_repacksPayload && instruction.Opcode() == PLANE && instruction.GetDestinationCount() > 0 &&
        instruction.GetSourceCount() >= 2)
    {
        const SOperandView view = instruction.Destination(0).View();
        instruction.Source(0).SetView(view);
        instruction.Source(1).SetView(view);
    }
    Record(SelectRecord(instruction)).Apply(instruction);
}

// ---- Walks

CBasicBlock* COperandViewPass::EntryBlock() const
{
    // Null when the program has no function or the first one has no flow graph; callers check the
    // result before they insert into it.
    const CFunctionRecord* first = Optimizer().GetFirstFunctionRecord();
    const CFlowGraph* graph = first ? first->GetFlowGraph() : nullptr;
    return graph ? graph->GetBlock(0) : nullptr;
}

// Returns the first of `count` new registers. Callers reach the others by adding an index, so this
// depends on NewAddedRegister handing out consecutive numbers. A count of 0 still takes one
// register.
uint32_t COperandViewPass::NewRegister(uint32_t count)
{
    const uint32_t first = RegisterMap().NewAddedRegister();
    for (uint32_t index = 1; index < count; ++index)
        static_cast<void>(RegisterMap().NewAddedRegister());
    return first;
}

// ---- View selection

void COperandViewPass::NarrowImmediateSources(CIRInstruction& instruction)
{
    // Walks the sources up to the first one that takes no registers, and lets the widths of those
    // passed decide how far that operand may be narrowed if it is an immediate. Operands behind it
    // are not considered. Afterwards a wide multiply loses the destinations that nothing reads.
    const IR_OPCODE opcode = instruction.Opcode();
    const bool keepsWideMultiply = Optimizer().Workarounds().Has(WORKAROUND::NO_NARROW_I32_MULTIPLY);
    const bool isWideMultiply = IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32);
    // An absent destination does not count as unread, so one that was emptied before is not taken
    // off the chains again.
    auto isUnread = [&](uint32_t index) {
        const SIROperand& destination = instruction.Destination(index);
        return destination.IsPresent() && !Chains().HasMoreUsesThan(destination.Register(), 0);
    };

    // BITS8 is the most hopeful limit, and each source can only weaken it. FULL rules out
    // narrowing altogether and also keeps the loop below from starting, as for a float result or a
    // wide multiply whose destination 0 is read.
    OPERAND_SELECTOR limit = BITS8;
    if (isWideMultiply && !keepsWideMultiply && instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent() &&
        !isUnread(0))
        limit = FULL;
    if (instruction.CountOrdinaryDestinations() > 0 && instruction.GetDestinationCount() > 0 &&
        instruction.Destination(0).IsPresent() && IsFloatType(instruction.Destination(0).DataType()))
        limit = FULL;

    const SIROperand* stop = nullptr;
    bool isRefused = false;
    for (uint32_t index = 0; index < instruction.GetSourceCount() && limit != FULL; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        // The walk also ends at an operand that is simply absent, which is why the narrowing below
        // asks once more for an immediate.
        if (source.RegisterCount() == 0)
        {
            stop = &source;
            break;
        }
        if (source.IsByteView())
            continue;
        if (source.IsWordView())
        {
            limit = std::min(limit, BITS16);
            continue;
        }
        if (IsFloatType(instruction.GetSourceDataType(index)))
        {
            isRefused = true;
            break;
        }
        if (source.Selector() != FULL && source.Selector() < limit)
        {
            limit = source.Selector();
            continue;
        }
        // A whole register source is acceptable only when its definition shows that the value fits
        // in a word. The number is checked against the chains first, since a register may lie
        // beyond those they cover, and a source without a known definition refuses the narrowing.
        const CIRInstruction* definition =
            source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
        const uint32_t written = definition ? FindWrittenDestination(*definition, source.Register()) : 0;
        if (!definition || written >= definition->GetDestinationCount() ||
            !definition->StartValueFitsInWord(written, instruction.ReadsUnsignedOperands(), Chains(), m_visited))
        {
            isRefused = true;
            break;
        }
        // The test above proves no more than a word, so the limit drops to BITS16 even where the
        // value would fit in a byte.
        limit = std::min(limit, BITS16);
    }

    if (!isRefused && limit != FULL && stop && stop->IsImmediate())
    {
        auto& immediate = const_cast<SIROperand&>(*stop);
        const auto value = static_cast<int32_t>(immediate.Immediate());
        // A signed immediate gets exactly the width of the limit or stays as it is: with limit
        // BITS16 the value 5 becomes a word, and with limit BITS8 the value 200 is left alone. For
        // unsigned reads the size of the value alone picks the width, so 200 becomes a byte and
        // 300 a word.
        if (instruction.ReadsSignedOperands())
        {
            if (limit == BITS8 && value >= -128 && value <= 127)
                immediate.SetSelector(BITS8);
            else if (limit == BITS16 && value >= -32768 && value <= 32767)
                immediate.SetSelector(BITS16);
        }
        else if (instruction.ReadsUnsignedOperands())
        {
            if (immediate.Immediate() < 256)
                immediate.SetSelector(BITS8);
            else if (immediate.Immediate() < 65536)
                immediate.SetSelector(BITS16);
        }
    }

    if (isWideMultiply && !keepsWideMultiply && instruction.GetDestinationCount() >= 3)
    {
        for (uint32_t index : {0u, 2u})
        {
            if (!isUnread(index))
                continue;
            // The chains find the definition by its register, so it has to be cleared before the
            // register number is wiped.
            static_cast<void>(instruction.ClearDestinationDefinition(index, Chains()));
            instruction.Destination(index).SetRegister(0);
            instruction.Destination(index).SetRegisterCount(0);
        }
        // Folds over all destinations, such as the one in AdjustImmediateViews, also read the
        // absent ones. The emptied destinations therefore take over the selector of the remaining
        // result, or their old one would take part in the choice.
        const SIROperand& high = instruction.Destination(1);
        if (high.Selector() != FULL && !instruction.Destination(0).IsPresent() && !instruction.Destination(2).IsPresent())
        {
            for (uint32_t index : {0u, 2u})
            {
                instruction.Destination(index).SetSelector(high.Selector());
                instruction.Destination(index).SetNarrowed(high.IsNarrowed());
            }
        }
    }
}

void COperandViewPass::AdjustImmediateViews(CIRInstruction& instruction) const
{
    // Compares the immediates with the other operands: the destinations and the sources that are
    // not immediates are folded into one selector, in the order of the enumeration and starting
    // from ANY. Immediates are left out of the fold because they are what is being adjusted.
    OPERAND_SELECTOR narrowest = ANY;
    for (const SIROperand& destination : instruction.Destinations())
        narrowest = std::min(narrowest, destination.Selector());
    bool hasImmediate = false;
    for (const SIROperand& source : instruction.Sources())
    {
        hasImmediate = hasImmediate || source.IsImmediate();
        if (!source.IsImmediate())
            narrowest = std::min(narrowest, source.Selector());
    }
    if (!hasImmediate)
        return;
    const bool keepsSecondWhole = Optimizer().Workarounds().Has(WORKAROUND::WHOLE_IMMEDIATE_SECOND_SOURCE);
    const bool isMad = IsAnyOf(instruction.Opcode(), MAD_I32, MAD_U32);
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        SIROperand& source = instruction.Source(index);
        if (!source.IsImmediate())
            continue;
        // Under this workaround source 1, and source 2 of a multiply-add as well, is forced to
        // FULL whatever its value, which also undoes what NarrowImmediateSources may have set.
        if (keepsSecondWhole && (index == 1 || (isMad && index == 2)))
        {
            source.SetSelector(FULL);
            continue;
        }
        // The I32 value 1000 at FULL beside narrow operands becomes a word; 100000 does not fit
        // and stays whole. In the other direction, a narrowed immediate beside a FULL result of
        // the fold returns to FULL only if its value does not fit a word.
        const bool fits = ImmediateFitsView(source.Immediate(), instruction.GetSourceDataType(index), BITS16);
        if (source.Selector() == FULL && narrowest != FULL && fits)
            source.SetSelector(BITS16);
        else if (source.Selector() != FULL && narrowest == FULL && !fits)
            source.SetSelector(FULL);
    }
}

void COperandViewPass::WidenUnusedCompareResult(CIRInstruction& instruction) const
{
    // Despite its name, this sets the destination to BITS16. It applies when the destination is
    // FULL, one of the first two sources has a selector and no instruction reads the result
    // register. The range test relies on the order of the compare opcodes, and CMP_F64 lies
    // outside it.
    const IR_OPCODE opcode = instruction.Opcode();
    if (!IsBetween(opcode, CMP_F32, CMP_U8) && opcode != CMP_F64)
        return;
    const bool hasNarrowSource = (instruction.GetSourceCount() > 0 && instruction.Source(0).HasSelector()) ||
                                 (instruction.GetSourceCount() > 1 && instruction.Source(1).HasSelector());
    if (!hasNarrowSource || instruction.GetDestinationCount() == 0)
        return;
    SIROperand& destination = instruction.Destination(0);
    if (destination.IsPresent() && destination.Selector() == FULL && !Chains().HasMoreUsesThan(destination.Register(), 0))
        destination.SetSelector(BITS16);
}

// Lets the instruction write in the view its record demands while readers still find the value in
// the view `saved`. If the record turned a word in register 10 into FULL, the instruction now
// writes a fresh register at FULL, and a MOV behind it writes register 10 as a word. The readers
// of register 10 need no change.
ErrorCode COperandViewPass::InsertViewConversion(CIRInstruction& instruction, uint32_t index, IR_TYPE type, SOperandView saved)
{
    // A declaration belongs to no block, so its move goes to the very start of the entry block.
    CBasicBlock* block = instruction.Block() ? instruction.Block() : EntryBlock();
    TARN_REQUIRE(block);
    const CIRPosition position = instruction.Block() ? FindPosition(*block, instruction) : block->begin();
    SIROperand& destination = instruction.Destination(index);
    const SOperandView current = destination.View();
    // F32 has no byte form, so a move with a byte on either side is typed as U32.
    const IR_TYPE moveType = type == IR_TYPE::F32 && (current.selector == BITS8 || saved.selector == BITS8) ? IR_TYPE::U32 : type;
    // Where no width is recorded it is taken as eight lanes a register, so two registers give 16.
    const uint32_t width = instruction.Width() != 0 ? instruction.Width() : 8 * destination.RegisterCount();

    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(CreateAluInstruction(move, Pool(), MOV, Platform(), width, destination.RegisterCount()));
    // The chains still know the instruction by its old register, so it is taken off them before
    // the rename and recorded again after it. Otherwise the move and the instruction would both
    // stand as definitions of the same register.
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    const SIROperand original = destination;
    if (destination.IsPresent())
    {
        const uint32_t written = destination.Register();
        const uint32_t fresh = NewRegister(destination.RegisterCount());
        destination.SetRegister(fresh);
        move->Source(0).SetRegister(fresh);
        move->Source(0).SetView(current);
        move->Destination(0).SetRegister(written);
        move->Destination(0).SetView(saved);
    }
    // The mark that fixes the width moves to the MOV, which now writes the register that readers
    // see. The instruction's own destination becomes free to keep the record's view.
    if (destination.IsNarrowed())
    {
        destination.SetNarrowed(false);
        move->Destination(0).SetNarrowed();
        move->Destination(0).SetSaturated(destination.IsSaturated());
    }
    move->Destination(0).SetDataType(moveType);
    move->SetOrigin(instruction.Origin());
    move->SetChannelGroup(instruction.ChannelGroup());
    move->SetNoMask(instruction.IsNoMask());
    const ErrorCode inserted =
        instruction.Block() ? block->InsertInstructionAfter(position, move) : block->InsertInstructionBefore(position, move);
    // Without its move the instruction writes its own register again.
    if (!inserted.Succeeded())
        destination = original;
    // This runs before the insertion's status is returned, so that the chains match the
    // instruction also when the insertion failed.
    TARN_TRY(instruction.RecordDefsAndUses(Chains()));
    TARN_TRY(inserted);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::SelectInstructionViews(CIRInstruction& instruction)
{
    const PRODUCT_FAMILY product = Platform().productFamily;
    if (IsAnyOf(instruction.Kind(), IR_KIND::ALU, IR_KIND::COMPARE) &&
        IsAnyOf(product, PRODUCT_FAMILY::RIQ, PRODUCT_FAMILY::WYN) && Optimizer().GetClient() == CLIENT::OPENCL)
        NarrowImmediateSources(instruction);

    // The selectors are saved after NarrowImmediateSources, which may change those of emptied
    // destinations, and before the record overwrites them.
    m_savedSelectors.Clear();
    for (const SIROperand& destination : instruction.Destinations())
        TARN_TRY_ALLOC(m_savedSelectors.Append(static_cast<uint32_t>(destination.Selector())));

    AdjustImmediateViews(instruction);
    if (instruction.IsCompare())
        WidenUnusedCompareResult(instruction);
    ApplyInstructionRecord(instruction);

    for (uint32_t index = 0; index < instruction.GetDestinationCount() && index < m_savedSelectors.Size(); ++index)
    {
        SIROperand& destination = instruction.Destination(index);
        const auto saved = static_cast<OPERAND_SELECTOR>(m_savedSelectors[index]);
        // Only a destination fixed to its width needs repair, and only when the record gave it
        // another selector.
        if (!destination.IsPresent() || !destination.IsNarrowed() || destination.Selector() == saved)
            continue;
        const IR_TYPE type = destination.DataType();
        // Where no conversion is made, the mark is dropped and the destination keeps the record's
        // selector. Only the selector was saved, not the packing, so the conversion writes an
        // unpacked view.
        if ((IsFloatTypeCode(type) && m_isExtendedPlatform) || IsIntegerType(type))
            TARN_TRY(InsertViewConversion(instruction, index, type, {saved, false}));
        else
            destination.SetNarrowed(false);
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::SelectViews()
{
    TARN_TRY(ForEachDeclaration([&](CIRInstruction& declaration) { return SelectInstructionViews(declaration); }));
    const ErrorCode status = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        // The conversion moves that an instruction gets are not visited.
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRPosition next = position.Next();
            TARN_TRY(SelectInstructionViews(*position));
            position = next;
        }
        return ErrorCode::Ok();
    });
    // The status is held back so that the scratch list is released also when a block failed.
    m_savedSelectors.FreeStorage();
    return status;
}

// ---- Pixel payload repacking

namespace
{

// Depends on the barycentric usages standing side by side in the enumeration.
bool IsPairPayloadUsage(PAYLOAD_USAGE usage)
{
    return usage >= PAYLOAD_USAGE::FIRST_BARYCENTRICS && usage <= PAYLOAD_USAGE::LAST_BARYCENTRICS;
}

// The view by which both repacks pick the readers to redirect, and in which they write the new
// register.
const SOperandView g_cPackedWord = {BITS16, true};

// Yields g_cNoCopy in place of a register number when the declaration has no present destination;
// callers test for it before they use the chains.
uint32_t DeclaredRegister(const CIRInstruction& declaration)
{
    return declaration.GetDestinationCount() > 0 && declaration.Destination(0).IsPresent() ? declaration.Destination(0).Register()
                                                                                           : g_cNoCopy;
}

} // namespace

bool COperandViewPass::HasSamplerUser(uint32_t number) const
{
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        if (user.IsSamplerMessage())
            return true;
    }
    return false;
}

// Weighs the extra instructions against what packed PLANE readers of the barycentrics gain. Each
// such reader brings 2. Three readers with the same first source give a benefit of 6 against a
// cost of 5, which pays; two give 4 against 5, which does not. If one of the three results goes to
// a sampler, the cost is 7 and it no longer pays.
bool COperandViewPass::IsPayloadRepackProfitable() const
{
    uint32_t cost = 4;
    uint32_t benefit = 0;
    uint32_t last = g_cNoCopy;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        const uint32_t number = declaration ? DeclaredRegister(*declaration) : g_cNoCopy;
        if (number == g_cNoCopy || !IsPairPayloadUsage(declaration->Item().usage))
            continue;
        for (CIRInstruction& user : Chains().BeginUses(number))
        {
            if (user.Opcode() != PLANE || !user.UsesPackedOperands())
                continue;
            benefit += 2;
            const uint32_t first = user.GetSourceCount() > 0 ? user.Source(0).Register() : g_cNoCopy;
            // Only the previous reader's register is remembered, also from one declaration to the
            // next, so readers that alternate between two registers add to the cost each time.
            if (first != last)
            {
                ++cost;
                last = first;
            }
            if (user.GetDestinationCount() > 0 && user.Destination(0).IsPresent() &&
                HasSamplerUser(user.Destination(0).Register()))
                cost += 2;
        }
    }
    return cost < benefit;
}

bool COperandViewPass::HasSeveralPackedUsers(const CIRInstruction& declaration, bool isProfitable) const
{
    const uint32_t number = DeclaredRegister(declaration);
    if (number == g_cNoCopy)
        return false;
    uint32_t total = 0;
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        // A packed PLANE counts double when the repack pays, so a single one is enough to pass the
        // threshold, and counts nothing otherwise. Of other packed readers it takes two.
        if (user.UsesPackedOperands())
            total += user.Opcode() == PLANE ? (isProfitable ? 2 : 0) : 1;
    }
    return total > 1;
}

// Moves the readers of `from` that use exactly this view over to `to`. Sources of the same
// instruction that read `from` in another view stay where they are.
ErrorCode COperandViewPass::RedirectViewUses(uint32_t from, uint32_t to, SOperandView view)
{
    for (bool isRewritten = true; isRewritten;)
    {
        isRewritten = false;
        for (CIRInstruction& user : Chains().BeginUses(from))
        {
            bool hasMatch = false;
            for (const SIROperand& source : user.CountedSources())
                hasMatch = hasMatch || (source.IsRegister(from) && source.View() == view);
            if (!hasMatch)
                continue;
            // Taking the reader off the chains alters the very list being walked, so the walk
            // starts over after each rewrite. It comes to an end because a rewritten reader has no
            // matching source left, provided that `to` differs from `from`.
            TARN_TRY(user.RemoveFromDefUse(Chains()));
            for (SIROperand& source : user.CountedSources())
            {
                if (source.IsRegister(from) && source.View() == view)
                    source.SetRegister(to);
            }
            TARN_TRY(user.RecordDefsAndUses(Chains()));
            isRewritten = true;
            break;
        }
    }
    return ErrorCode::Ok();
}

// Splits a barycentric payload into four parts and joins them again, interleaved, as packed words,
// then points the packed readers at the result. Readers in other views keep the payload as
// delivered. Platforms that are not narrow, or that have the workaround, are passed over without
// an error.
ErrorCode COperandViewPass::RepackPairPayload(const CIRInstruction& declaration, bool& changed)
{
    if (!IsNarrowPlatform() || Optimizer().Workarounds().Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION))
        return ErrorCode::Ok();
    CBasicBlock* entry = EntryBlock();
    const uint32_t number = DeclaredRegister(declaration);
    TARN_REQUIRE(entry && number != g_cNoCopy);
    const uint32_t parts = NewRegister(4);
    const uint32_t packed = NewRegister(4);

    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), 16, 4, 1));
    // Both new instructions write regardless of the lane mask, so the repacked payload is complete
    // for lanes that are disabled at the entry too.
    split->SetNoMask();
    for (uint32_t index = 0; index < 4; ++index)
        split->Destination(index).SetRegister(parts + index);
    split->Source(0).SetRegister(number);
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_PACKED, Platform(), 16, 1, 4));
    combine->SetNoMask();
    combine->Destination(0).SetRegister(packed);
    combine->Destination(0).SetDataType(IR_TYPE::F32);
    combine->Destination(0).SetView(g_cPackedWord);
    // The halves of the two barycentric registers interleave: each packed register takes one half of each.
    constexpr uint32_t g_cInterleave[] = {0, 2, 1, 3};
    for (uint32_t index = 0; index < 4; ++index)
    {
        combine->Source(index).SetRegister(parts + g_cInterleave[index]);
        combine->Source(index).SetView({FULL, false});
    }
    // Both instructions go in front of the same position, so the one inserted first, the split,
    // precedes the combine that reads its parts.
    const CIRPosition position = entry->FindFirstInsertionPoint(true);
    TARN_TRY(entry->InsertInstructionBefore(position, split));
    TARN_TRY(entry->InsertInstructionBefore(position, combine));
    TARN_TRY(RedirectViewUses(number, packed, g_cPackedWord));
    changed = true;
    CountChange();
    return ErrorCode::Ok();
}

// The one-register counterpart of RepackPairPayload: a single combine at eight lanes packs the
// register, with no parts to interleave.
ErrorCode COperandViewPass::RepackHalfPayload(const CIRInstruction& declaration, bool& changed)
{
    if (!IsNarrowPlatform())
        return ErrorCode::Ok();
    CBasicBlock* entry = EntryBlock();
    const uint32_t number = DeclaredRegister(declaration);
    TARN_REQUIRE(entry && number != g_cNoCopy);
    const uint32_t packed = NewRegister();
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_PACKED, Platform(), 8, 1, 1));
    combine->SetNoMask();
    combine->Destination(0).SetRegister(packed);
    combine->Destination(0).SetDataType(IR_TYPE::F32);
    combine->Destination(0).SetView(g_cPackedWord);
    combine->Source(0).SetRegister(number);
    // The combine has to read the original register as a whole. RedirectViewUses looks for the
    // packed word view, so this source is left alone instead of being pointed at the combine's own
    // result.
    combine->Source(0).SetView({FULL, false});
    TARN_TRY(entry->InsertInstructionBefore(entry->FindFirstInsertionPoint(true), combine));
    TARN_TRY(RedirectViewUses(number, packed, g_cPackedWord));
    changed = true;
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::RepackPixelPayload(bool& changed)
{
    changed = false;
    // Repacking is limited to programs for which the register map holds exactly two instances.
    if (RegisterMap().GetInstanceCount() != 2)
        return ErrorCode::Ok();
    // Decided once, ahead of all rewriting: the redirects change the first sources of the PLANE
    // readers, from which the estimate is made.
    const bool isProfitable = IsPayloadRepackProfitable();
    return ForEachDeclaration([&](CIRPayloadDeclarationInstruction& declaration) -> ErrorCode {
        if (declaration.Opcode() != DECLARE_PAYLOAD)
            return ErrorCode::Ok();
        const PAYLOAD_USAGE usage = declaration.Item().usage;
        if (IsPairPayloadUsage(usage) && isProfitable)
            return RepackPairPayload(declaration, changed);
        // The estimate is no precondition here, as two packed readers other than PLANE justify the
        // repack by themselves.
        if (usage == PAYLOAD_USAGE::ATTRIBUTE_INPUT && HasSeveralPackedUsers(declaration, isProfitable))
            return RepackHalfPayload(declaration, changed);
        return ErrorCode::Ok();
    });
}

// ---- Packed register counts

void COperandViewPass::HalveInstructionPackedCounts(CIRInstruction& instruction) const
{
    const bool isRenderTargetWrite = instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE;
    for (SIROperand& destination : instruction.Destinations())
    {
        const uint32_t count = destination.RegisterCount();
        // A count of 1 is kept, since half of it would be no register at all.
        if (!destination.IsPacked() || count <= 1)
            continue;
        if (!isRenderTargetWrite)
        {
            destination.SetRegisterCount(count / 2);
            continue;
        }
        // A packed payload saves one register of the source alpha at 16 lanes, and four of the colour at 16 lanes or
        // for two colours.
        const SRenderTargetAttributes attributes = GetRenderTargetAttributes(instruction);
        // With source alpha and colour at 16 lanes, a count of 10 becomes 10 - 1 - 4 = 5. With two
        // colours at 8 lanes, a count of 8 becomes 4.
        uint32_t halved = count;
        if (attributes.hasLeadingAlpha && instruction.Width() == 16)
            --halved;
        if (attributes.hasColor && (attributes.isDualSource || instruction.Width() == 16))
            halved -= 4;
        destination.SetRegisterCount(halved);
    }
    for (SIROperand& source : instruction.CountedSources())
    {
        if (source.IsPacked() && source.RegisterCount() > 1)
            source.SetRegisterCount(source.RegisterCount() / 2);
    }
}

// Must run once only, after the views are final: a second run would halve the packed counts again,
// from 4 to 2 and then to 1.
ErrorCode COperandViewPass::HalvePackedRegisterCounts()
{
    TARN_TRY(ForEachDeclaration([&](CIRInstruction& declaration) {
        HalveInstructionPackedCounts(declaration);
        return ErrorCode::Ok();
    }));
    return ForEachSelectorFunction([&](CBasicBlock& block) {
        for (CIRInstruction& instruction : block.Instructions())
        {
            const bool isDualTargetWrite =
                instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE && GetRenderTargetAttributes(instruction).isDualSource;
            // Instructions of eight lanes keep their counts, except writes of two colours, PLANE
            // and COMBINE_PACKED.
            if (instruction.Width() != 8 || isDualTargetWrite || IsAnyOf(instruction.Opcode(), PLANE, COMBINE_PACKED))
                HalveInstructionPackedCounts(instruction);
        }
        return ErrorCode::Ok();
    });
}

// ---- Direct unification

void COperandViewPass::NarrowImmediateMove(CIRInstruction& instruction) const
{
    // Narrows the immediate and the destination together, so that the move itself needs no
    // conversion. Readers may still have the old selector at this point; UnifyBlockViews settles
    // them right afterwards, because it unifies each destination that is not FULL. Destinations
    // fixed in width and byte operands are left out.
    if (instruction.GetDestinationCount() == 0 || instruction.GetSourceCount() == 0)
        return;
    SIROperand& destination = instruction.Destination(0);
    SIROperand& source = instruction.Source(0);
    if (destination.IsNarrowed() || source.Selector() == BITS8 || destination.Selector() == BITS8 || !source.IsImmediate())
        return;
    if (ImmediateFitsView(source.Immediate(), destination.DataType(), BITS16))
    {
        destination.SetSelector(BITS16);
        source.SetSelector(BITS16);
    }
}

void COperandViewPass::EqualizeSplitViews(CIRInstruction& instruction) const
{
    // The sources are only read: their selectors are folded into one, which all the destinations
    // then take. With no sources the result is ANY.
    OPERAND_SELECTOR widest = ANY;
    for (const SIROperand& source : instruction.Sources())
        widest = std::min(widest, source.Selector());
    for (SIROperand& destination : instruction.Destinations())
        destination.SetSelector(widest);
}

// Gives one source of a reader its own typed copy of a raw value. The copy keeps the selector of
// the value and takes the type the reader expects. Where no copy can be made the method still
// succeeds and the reader goes on reading the value directly.
ErrorCode COperandViewPass::InsertUseConversion(CIRInstruction& instruction, uint32_t index, CIRInstruction& user,
                                                uint32_t source)
{
    const IR_TYPE type = user.GetSourceDataType(source);
    if (!IsAnyOf(type, IR_TYPE::I32, IR_TYPE::U32, IR_TYPE::F32))
        return ErrorCode::Ok();
    uint32_t width = 0;
    uint32_t channelGroup = 0;
    bool isNoMask = false;
    if (!GetDestinationElementLayout(instruction, index, width, channelGroup, isNoMask))
        return ErrorCode::Ok();
    // An undefined value has no lanes of its own that matter, so the copy is as wide as its
    // reader.
    if (instruction.Opcode() == UNDEF)
        width = user.Width();

    CBasicBlock* block = user.Block();
    if (!block)
        return ErrorCode::Ok();
    CIRPosition position;
    // A phi reads its source on the edge from the predecessor of the same index, so the copy must
    // stand at the end of that block; in the phi's own block it would come too late. If that block
    // ends with one of the two loop ends, no copy is made.
    if (IsPhiOpcode(user.Opcode()))
    {
        CBasicBlock* predecessor = block->GetPredecessor(source);
        if (!predecessor)
            return ErrorCode::Ok();
        const CIRInstruction* last = predecessor->GetLastInstruction();
        if (last && IsAnyOf(last->Opcode(), END_LOOP, END_LOOP_IF))
            return ErrorCode::Ok();
        block = predecessor;
        position = FindPositionBeforeTerminator(*predecessor);
    }
    else
    {
        position = FindPosition(*block, user);
    }

    const SIROperand& destination = instruction.Destination(index);
    CIRDataMovementRef conversion;
    TARN_TRY(CreateDataMovementInstruction(conversion, Pool(), BITCAST, Platform(), width, user.Source(source).RegisterCount()));
    const uint32_t fresh = NewRegister(user.Source(source).RegisterCount());
    conversion->Destination(0).SetRegister(fresh);
    conversion->Destination(0).SetSelector(destination.Selector());
    // Marking the copy as narrowed fixes its width: a later unification adapts its readers and
    // leaves the copy itself alone.
    conversion->Destination(0).SetNarrowed();
    conversion->Destination(0).SetDataType(type);
    conversion->Source(0).SetRegister(destination.Register());
    conversion->Source(0).SetSelector(destination.Selector());
    conversion->SetOrigin(user.Origin());
    conversion->SetChannelGroup(0);
    TARN_TRY(block->InsertInstructionBefore(position, conversion));
    return ReplaceSourceRegister(user, source, fresh);
}

// Settles on one selector for a value and all its readers. A fixed destination keeps its own and
// the readers follow; otherwise the reads can move the producer as well.
ErrorCode COperandViewPass::UnifyDestinationWithUses(uint32_t index, CIRInstruction& instruction)
{
    SIROperand& destination = instruction.Destination(index);
    if (!destination.IsPresent())
        return ErrorCode::Ok();
    const uint32_t number = destination.Register();
    OPERAND_SELECTOR selector = destination.Selector();
    const IR_TYPE type = destination.DataType();
    const bool isFixed = destination.IsNarrowed() || instruction.Opcode() == DECLARE_PAYLOAD;

    bool sawFloat = false;
    bool sawInteger = false;
    bool isMismatched = false;
    OPERAND_SELECTOR narrowestRead = ANY;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        for (uint32_t source = 0; source < user.CountedSources().size(); ++source)
        {
            const SIROperand& operand = user.Source(source);
            if (!operand.IsRegister(number))
                continue;
            const IR_TYPE read = user.GetSourceDataType(source);
            sawFloat = sawFloat || IsFloatTypeCode(read);
            sawInteger = sawInteger || IsIntegerType(read);
            // Move-like readers can take any width and so do not influence the choice, but they
            // still count as mismatched below and are rewritten with the others.
            if (!IsMoveLike(user))
                narrowestRead = std::min(narrowestRead, operand.Selector());
            isMismatched = isMismatched || operand.Selector() != selector;
        }
    }
    // Only selectors and packing change here, not registers, so the chain can be walked while its
    // readers are edited.
    auto rewriteReaders = [&](OPERAND_SELECTOR to) -> ErrorCode {
        for (CIRInstruction& user : Chains().BeginUses(number))
        {
            for (SIROperand& operand : user.CountedSources())
            {
                if (operand.IsRegister(number) && operand.Selector() != to)
                {
                    operand.SetSelector(to);
                    if (to == FULL)
                        operand.SetPacked(false);
                    CountChange();
                }
            }
        }
        return ErrorCode::Ok();
    };

    // A raw value of fixed narrow width that is read both as integer and as float has no single
    // type that suits all its readers, so each matching source gets a typed copy.
    if (IsUntypedOrRaw(type) && selector != FULL && isFixed && sawInteger && sawFloat)
    {
        // Each conversion reads the value and takes its reader off the chain, so the readers are listed first.
        CArray<CIRInstruction*> users;
        for (CIRInstruction& user : Chains().BeginUses(number))
            TARN_TRY_ALLOC(users.Append(&user));
        // A reader that occurs twice in the list does no harm: sources converted the first time no
        // longer name this register.
        for (CIRInstruction* user : users)
        {
            for (uint32_t source = static_cast<uint32_t>(user->CountedSources().size()); source-- > 0;)
            {
                if (user->Source(source).IsRegister(number))
                    TARN_TRY(InsertUseConversion(instruction, index, *user, source));
            }
        }
        return ErrorCode::Ok();
    }
    if (isFixed)
        return isMismatched ? rewriteReaders(selector) : ErrorCode::Ok();
    if (narrowestRead != ANY && selector < narrowestRead)
    {
        selector = narrowestRead;
        isMismatched = true;
    }
    // Without a fixed width, mixed integer and float reads are settled at FULL instead of by
    // copies. A word value read as F32 by one instruction and as I32 by another becomes whole in
    // its producer and in both readers, with the packing cleared.
    if (sawInteger && sawFloat && selector != FULL)
    {
        selector = FULL;
        isMismatched = true;
    }
    if (!isMismatched)
        return ErrorCode::Ok();
    if (destination.Selector() != selector)
    {
        destination.SetSelector(selector);
        if (selector == FULL)
            destination.SetPacked(false);
        CountChange();
    }
    return rewriteReaders(selector);
}

ErrorCode COperandViewPass::UnifyBlockViews(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        CIRInstruction& instruction = *position;
        if (IsNarrowPlatform() && instruction.Opcode() == MOV && !instruction.IsPredicated())
            NarrowImmediateMove(instruction);
        if (IsAnyOf(instruction.Opcode(), PHI, SPLIT_HALVES))
            EqualizeSplitViews(instruction);
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            if (instruction.Destination(index).IsPresent() && instruction.Destination(index).Selector() != FULL)
                TARN_TRY(UnifyDestinationWithUses(index, instruction));
        }
        // The loop above passes over destinations that are FULL. Starting from the sources also
        // catches a narrow read of such a value, and unifies it from the side of its definition.
        for (uint32_t index = 0; index < instruction.CountedSources().size(); ++index)
        {
            SIROperand& source = instruction.Source(index);
            if (!source.IsPresent() || source.Selector() == FULL)
                continue;
            CIRInstruction* definition =
                source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
            // With no definition there is no producer to agree with, so the register is read
            // whole.
            if (!definition)
            {
                source.SetView({FULL, false});
                continue;
            }
            const uint32_t written = FindWrittenDestination(*definition, source.Register());
            if (written < definition->GetDestinationCount() && definition->Destination(written).Selector() != source.Selector())
                TARN_TRY(UnifyDestinationWithUses(written, *definition));
        }
        position = next;
    }
    return ErrorCode::Ok();
}

// ---- Runs

ErrorCode COperandViewPass::RunDirect()
{
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    return ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        // Functions whose graph records no operand selectors have nothing to unify and are
        // skipped.
        if (!graph || !graph->Flags().hasOperandSelectors)
            return ErrorCode::Ok();
        // The reverse order tends to reach readers before the definitions that dominate them. A
        // block missing from the graph is reported as an error, not skipped.
        return graph->ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return UnifyBlockViews(block); },
                                                          CFlowGraph::MISSING_BLOCK::FAILS);
    });
}

ErrorCode COperandViewPass::Run()
{
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    TARN_TRY(SelectViews());
    // The repack sits between selection and propagation, so that its new combines and redirected
    // readers are in place when the views are propagated. Whether anything changed is not needed
    // here, since the following steps run in any case.
    if (m_repacksPayload)
    {
        bool changed = false;
        TARN_TRY(RepackPixelPayload(changed));
    }
    TARN_TRY(PropagateViews());
    return HalvePackedRegisterCounts();
}

} // namespace TARN
