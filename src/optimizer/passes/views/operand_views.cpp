/*
 * Carries out the late run of the operand view pass: instructions get their views from rule
 * records, views are then reconciled between definitions and readers, and last the register counts
 * of packed operands are cut. Moves bypass the records and give all of their operands one common
 * view, while payload declarations are handled by their usage. The small functions at the top
 * define how views are numbered, when one view can be read as another and when an immediate
 * survives narrowing. Each step relies on the views left by the one before it, so the order in Run
 * is fixed.
 */
#include "optimizer/passes/views/operand_view_queries.h"

#include "ir/basic_block.h"
#include "ir/kind.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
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
    // Numbers follow VIEW_CLASS. Every selector other than BITS8 and BITS16 becomes the whole
    // view, with its packing dropped, and isDense isn't considered.
    switch (view.selector)
    {
    case BITS8: return view.isPacked ? 0 : 1;
    case BITS16: return view.isPacked ? 2 : 3;
    default: return 4;
    }
}

SOperandView ViewFromClass(uint32_t index)
{
    // The order must mirror ViewClassIndex, since the two are used as inverses; an index past the
    // end is clamped to the whole view.
    constexpr SOperandView views[] = {{BITS8, true}, {BITS8, false}, {BITS16, true}, {BITS16, false}, {FULL, false}};
    return views[std::min(index, 4u)];
}

bool IsViewReadableAs(SOperandView wanted, SOperandView available, IR_TYPE type)
{
    if (wanted == available)
        return true;
    // Reading through a smaller view keeps only the low part of an element, which is meaningful
    // for integers but not for floats. Dense views match nothing except an equal view.
    if (!IsWordInteger(type) || wanted.isDense || available.isDense)
        return false;
    const SOperandView whole = {FULL, false};
    // The low word of a 32-bit element sits at its start, so a word reader with the same element
    // spacing finds it in place: 0x00000045 reads as 0x0045, and as 0x45 through a byte. The
    // reverse fails, because a wider reader would pick up bits that the narrow value never wrote.
    if (wanted == SOperandView{BITS16, false})
        return available == whole;
    if (wanted == SOperandView{BITS8, false})
        return available == whole || available == SOperandView{BITS16, false};
    // Packed words and packed bytes share their spacing of two values to a 32-bit element, so each
    // byte is the low half of its word.
    if (wanted == SOperandView{BITS8, true})
        return available == SOperandView{BITS16, true};
    return false;
}

bool ImmediateFitsView(uint32_t value, IR_TYPE type, OPERAND_SELECTOR selector)
{
    const auto signedValue = static_cast<int32_t>(value);
    switch (type)
    {
    case IR_TYPE::F32: {
        if (selector != BITS16)
            return false;
        switch (ClassifyFloatBits(value))
        {
        case FLOAT_CLASS::NEGATIVE_NORMAL:
        case FLOAT_CLASS::NEGATIVE_DENORMAL:
        case FLOAT_CLASS::POSITIVE_DENORMAL:
        // A finite nonzero float fits only if converting to half and back returns the same bits.
        // 1.0 (0x3F800000) goes to 0x3C00 and back unchanged; 0.1 (0x3DCCCCCD) comes back as
        // 0x3DCCC000 and is refused.
        case FLOAT_CLASS::POSITIVE_NORMAL: return HalfToFloatBits(FloatToHalfBits(value)) == value;
        default: return true;
        }
    }
    case IR_TYPE::I32:
        // The type decides the range: 200 as I32 fits a word but not a byte, as U32 it fits both.
        // The bits 0xFFFFFFFF are -1 and fit a byte as I32, yet fit neither as U32.
        return selector == BITS16 ? signedValue >= -32768 && signedValue <= 32767
                                  : selector == BITS8 && signedValue >= -128 && signedValue <= 127;
    case IR_TYPE::U32: return selector == BITS16 ? value < 65536 : selector == BITS8 && value < 256;
    default: return false;
    }
}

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

bool COperandViewPass::IsNarrowPlatform() const
{
    const RENDER_CORE_FAMILY core = Platform().renderCoreFamily;
    return Platform().productFamily == PRODUCT_FAMILY::ZUL || core >= RENDER_CORE_FAMILY::LOOM_D;
}

// ---- Applying a record

void COperandViewPass::ApplyMoveViews(CIRInstruction& instruction) const
{
    // A move carries its value unchanged, so all operands must share one view. The narrowest
    // selector among the destinations already marked narrow wins; with a word and a byte marked,
    // everything becomes packed bytes. With none marked, all operands are set to ANY, unpacked.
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
    const SOperandView view = {narrowest, hasFixed && narrowest != FULL};
    for (SIROperand& destination : instruction.Destinations())
        destination.SetView(view);
    for (SIROperand& source : instruction.CountedSources())
        source.SetView(view);
}

void COperandViewPass::ApplyInstructionRecord(CIRInstruction& instruction) const
{
    if (IsMoveLike(instruction) && !IsSamplerResultSplit(instruction))
    {
        ApplyMoveViews(instruction);
        return;
    }
    if (instruction.Opcode() == DECLARE_PAYLOAD)
    {
        const auto* declaration = static_cast<CIRPayloadDeclarationInstruction*>(instruction.AsPayloadDeclaration());
        const auto usage = declaration ? static_cast<uint32_t>(declaration->Item().usage) : 0;
        const bool isInput = (usage >= 2 && usage <= 7) || usage == static_cast<uint32_t>(PAYLOAD_USAGE::ATTRIBUTE_INPUT);
        // A declaration that isn't an input, including one with no declaration data (usage 0),
        // takes the whole-register record. An input keeps the selector it came with, and only a
        // word one is marked packed.
        if (!isInput)
            Record(VIEW_RECORD::WHOLE).Apply(instruction);
        else if (instruction.GetDestinationCount() > 0 && instruction.Destination(0).Selector() == BITS16)
            instruction.Destination(0).SetPacked();
        return;
    }
    if (m_repacksPayload && instruction.Opcode() == PLANE && instruction.GetDestinationCount() > 0 &&
        instruction.GetSourceCount() >= 2)
    {
        // Done before the record is applied, so that its rules and relations see the sources
        // already in the result's view.
        const SOperandView view = instruction.Destination(0).View();
        instruction.Source(0).SetView(view);
        instruction.Source(1).SetView(view);
    }
    Record(SelectRecord(instruction)).Apply(instruction);
}

// ---- Walks

CBasicBlock* COperandViewPass::EntryBlock() const
{
    const CFunctionRecord* first = Optimizer().GetFirstFunctionRecord();
    const CFlowGraph* graph = first ? first->GetFlowGraph() : nullptr;
    return graph ? graph->GetBlock(0) : nullptr;
}

uint32_t COperandViewPass::NewRegister(uint32_t count)
{
    // Only the first number is returned, so a caller asking for several depends on the map handing
    // them out consecutively.
    const uint32_t first = RegisterMap().NewAddedRegister();
    for (uint32_t index = 1; index < count; ++index)
        static_cast<void>(RegisterMap().NewAddedRegister());
    return first;
}

// ---- Packed register counts

void COperandViewPass::HalveInstructionPackedCounts(CIRInstruction& instruction) const
{
    const bool isRenderTargetWrite = instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE;
    for (SIROperand& destination : instruction.Destinations())
    {
        const uint32_t count = destination.RegisterCount();
        // A single register can't be split, so a packed operand that already fits in one keeps its
        // count.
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
        // With alpha and colour at 16 lanes, a count of 10 becomes 9 and then 5. The four colour
        // registers are subtracted once even when the write is both dual source and 16 lanes wide.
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

// Must run once, after the views are final: it reads the packed marks but leaves them set, so a
// second run would cut the same counts again, 4 to 2 and then to 1.
ErrorCode COperandViewPass::HalvePackedRegisterCounts()
{
    TARN_TRY(ForEachDeclaration([&](CIRInstruction& declaration) {
        HalveInstructionPackedCounts(declaration);
        return ErrorCode::Ok();
    }));
    return ForEachSelectorFunction([&](CBasicBlock& block) {
        for (CIRInstruction& instruction : block.Instructions())
        {
            // Instructions of 8 lanes keep their counts, apart from dual source target writes,
            // PLANE and COMBINE_PACKED. The kind is tested first so that the attributes are only
            // read from a target write.
            const bool isDualTargetWrite =
                instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE && GetRenderTargetAttributes(instruction).isDualSource;
            if (instruction.Width() != 8 || isDualTargetWrite || IsAnyOf(instruction.Opcode(), PLANE, COMBINE_PACKED))
                HalveInstructionPackedCounts(instruction);
        }
        return ErrorCode::Ok();
    });
}

// ---- Runs

ErrorCode COperandViewPass::Run()
{
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    TARN_TRY(SelectViews());
    if (m_repacksPayload)
    {
        // The flag is required by the call but not used afterwards, as propagation follows whether
        // or not a payload register was repacked.
        bool changed = false;
        TARN_TRY(RepackPixelPayload(changed));
    }
    TARN_TRY(PropagateViews());
    return HalvePackedRegisterCounts();
}

} // namespace TARN
