#include "optimizer/passes/operand_views.h"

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

constexpr uint32_t g_cNoCopy = 0xFFFFFFFF;

SOperandReference D(uint32_t index = SOperandReference::g_cEveryOperand)
{
    return SOperandReference::Destination(index);
}

SOperandReference S(uint32_t index = SOperandReference::g_cEveryOperand)
{
    return SOperandReference::Source(index);
}

bool IsBetween(IR_OPCODE opcode, IR_OPCODE first, IR_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

bool IsIntegerType(IR_TYPE type)
{
    return IsBetween(static_cast<IR_OPCODE>(type), static_cast<IR_OPCODE>(IR_TYPE::I8), static_cast<IR_OPCODE>(IR_TYPE::U64));
}

bool IsFloatTypeCode(IR_TYPE type)
{
    return type == IR_TYPE::F16 || type == IR_TYPE::F32 || type == IR_TYPE::F64;
}

bool IsUntypedOrRaw(IR_TYPE type)
{
    return type == IR_TYPE::UNTYPED || GetDataTypeKind(type) == IR_TYPE_KIND::RAW;
}

bool IsWordInteger(IR_TYPE type)
{
    return type == IR_TYPE::I32 || type == IR_TYPE::U32;
}

/// The index of the instruction's destination that writes the register; the slot count when none does.
uint32_t FindWrittenDestination(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(number))
            return index;
    }
    return instruction.GetDestinationCount();
}

CIRPosition FindPosition(const CBasicBlock& block, const CIRInstruction& instruction)
{
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        if (&*position == &instruction)
            return position;
    }
    return block.end();
}

/// The position before the jump, return or other flow instruction that ends the block, or its end.
CIRPosition FindPositionBeforeTerminator(const CBasicBlock& block)
{
    const CIRInstruction* last = block.GetLastInstruction();
    if (last && last->IsFlowBoundary())
        return block.end().Previous();
    return block.end();
}

/// Render-target write attributes of the view pass: the source alpha leads the payload, the colour is sent, depth is sent,
/// and the colour is dual-source.
struct SRenderTargetAttributes
{
    bool hasLeadingAlpha = false;
    bool hasColor = false;
    bool hasDepth = false;
    bool isDualSource = false;
};

SRenderTargetAttributes GetRenderTargetAttributes(const CIRInstruction& instruction)
{
    const SRenderTargetWriteContents contents = static_cast<const CIRRenderTargetWriteInstruction&>(instruction).Contents();
    return {contents.hasSourceAlpha, contents.hasColor, contents.hasDepth, contents.IsDualSource()};
}

} // namespace

// ---- Views

uint32_t ViewClassIndex(SOperandView view)
{
    switch (view.selector)
    {
    case BITS8: return view.isPacked ? 0 : 1;
    case BITS16: return view.isPacked ? 2 : 3;
    default: return 4;
    }
}

SOperandView ViewFromClass(uint32_t index)
{
    constexpr SOperandView views[] = {{BITS8, true}, {BITS8, false}, {BITS16, true}, {BITS16, false}, {FULL, false}};
    return views[std::min(index, 4u)];
}

bool IsViewReadableAs(SOperandView wanted, SOperandView available, IR_TYPE type)
{
    if (wanted == available)
        return true;
    if (!IsWordInteger(type) || wanted.isDense || available.isDense)
        return false;
    const SOperandView whole = {FULL, false};
    if (wanted == SOperandView{BITS16, false})
        return available == whole;
    if (wanted == SOperandView{BITS8, false})
        return available == whole || available == SOperandView{BITS16, false};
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

void COperandViewPass::InitializeRecords()
{
    using enum VIEW_RECORD;
    using enum VIEW_PACKING_MODE;
    const SHardwareWorkarounds& workarounds = Optimizer().Workarounds();
    for (SViewRuleRecord& record : m_records)
        record = SViewRuleRecord(workarounds);
    const bool a = Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C;
    const bool b = IsNarrowPlatform();
    const bool e = m_isExtendedPlatform;
    const bool w1 = workarounds.Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION);
    const bool w2 = workarounds.Has(WORKAROUND::UNPACKED_DESTINATION_FOR_WHOLE_SOURCE);
    auto at = [&](VIEW_RECORD record) -> SViewRuleRecord& { return m_records[static_cast<uint32_t>(record)]; };

    at(WHOLE).AddWholeRegisterRules();

    at(BYTE_PACKED_RESULT).AddRule(D(), BITS8, true);
    at(BYTE_PACKED_RESULT).AddRule(S(), BITS8, a);
    at(BYTE_PACKED_RESULT).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    SViewRuleRecord& wordBinary = at(WORD_BINARY);
    if (!e)
    {
        wordBinary.AddWholeRegisterRules();
    }
    else
    {
        wordBinary.AddRule(D(), BITS16, true);
        wordBinary.AddRule(S(), BITS16, true);
        wordBinary.SetPackingMode(b ? UNPACK_DESTINATIONS_SIMD16 : UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B);
        wordBinary.SetUniformWidth(!b);
    }

    at(LOGIC).AddRule(D(), BITS8, true);
    at(LOGIC).AddRule(S(), BITS8, a);
    at(LOGIC).AddRelation(RELATION_FOLLOW_WIDTH, S(0), D(0));
    at(LOGIC).AddRelation(RELATION_FOLLOW_WIDTH, S(1), D(0));
    at(LOGIC).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    for (VIEW_RECORD record : {SAMPLER, SAMPLER_CONSTANT_LOAD})
    {
        if (b && e)
        {
            at(record).AddRule(D(0), BITS16, true);
            at(record).AddRule(D(1), FULL);
            at(record).AddRule(S(), FULL);
            at(record).AddRequirePackedRelation(D(0), D(0));
        }
        else
        {
            at(record).AddWholeRegisterRules();
        }
    }

    at(RESULT_LANE_WORDS).AddRule(D(0), BITS16, true);

    SViewRuleRecord& split = at(SPLIT);
    split.AddRule(D(), BITS16, true);
    split.AddRule(S(0), BITS16, true);
    split.AddRequirePackedRelation(S(0), S(0));
    for (uint32_t index = 0; index < 4; ++index)
        split.AddSameWidthAndPackingRelations(D(index), S(0));

    if (b && e)
    {
        at(RENDER_TARGET_WRITE).AddRule(D(0), ANY, true);
        at(RENDER_TARGET_WRITE).AddRule(S(), BITS16, true);
        at(RENDER_TARGET_WRITE).SetPackingMode(RENDER_TARGET_BLOCKS);
    }
    else
    {
        at(RENDER_TARGET_WRITE).AddWholeRegisterRules();
    }

    if (!e)
    {
        at(FLOAT_MOVE).AddWholeRegisterRules();
    }
    else
    {
        at(FLOAT_MOVE).AddRule(D(0), BITS16, true);
        at(FLOAT_MOVE).AddRule(S(0), BITS16, true);
        at(FLOAT_MOVE).SetPackingMode(b ? UNPACK_DESTINATIONS_SIMD16 : UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B);
    }

    at(TO_FLOAT).AddRule(D(0), e ? BITS16 : FULL);
    at(TO_FLOAT).AddRule(S(0), BITS8, a);
    at(TO_FLOAT).SetPackingMode(b ? UNPACK_DESTINATIONS_SIMD16 : UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B);

    at(FROM_FLOAT).AddRule(D(0), BITS8);
    at(FROM_FLOAT).AddRule(S(0), e ? BITS16 : FULL, true);
    at(FROM_FLOAT).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    at(INTEGER_BITCAST).AddRule(D(0), BITS8, true);
    at(INTEGER_BITCAST).AddRule(S(0), BITS8, true);
    at(INTEGER_BITCAST).AddRelation(RELATION_SAME_PACKING, D(0), S(0));

    at(FLOAT_BITCAST).AddRule(D(0), e ? BITS16 : FULL, e);
    at(FLOAT_BITCAST).AddRule(S(0), BITS8, true);
    at(FLOAT_BITCAST).AddRelation(RELATION_SAME_PACKING, D(0), S(0));

    for (VIEW_RECORD record : {PLANE, MATH, UNIFORM_MATH})
    {
        SViewRuleRecord& math = at(record);
        if (!(b && e))
        {
            math.AddWholeRegisterRules();
            continue;
        }
        math.AddRule(D(0), BITS16, true);
        math.AddRule(S(0), BITS16, true);
        math.AddRule(S(1), BITS16, true);
        math.AddRequirePackedRelation(D(0), D(0));
        math.AddRequirePackedRelation(S(0), S(0));
        math.AddRequirePackedRelation(S(1), S(1));
        if (w1)
            math.AddRelation(RELATION_WHOLE_IF_SIMD16, D(0), D(0));
    }
    if (b && e)
        at(UNIFORM_MATH).SetUniformWidth();

    for (VIEW_RECORD record : {WIDE_MULTIPLY, WIDE_MULTIPLY_HIGH})
    {
        const OPERAND_SELECTOR cap = record == WIDE_MULTIPLY ? FULL : BITS8;
        at(record).AddRule(D(0), cap);
        at(record).AddRule(D(1), cap, a);
        at(record).AddRule(S(0), BITS8);
        at(record).AddRule(S(1), BITS8, a);
        at(record).AddRelation(RELATION_SAME_WIDTH, S(0), S(1));
        at(record).AddRelation(RELATION_FOLLOW_WIDTH, D(1), S(0));
        at(record).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);
    }

    SViewRuleRecord& integerMad = at(INTEGER_MAD);
    integerMad.AddRule(D(0), BITS8);
    integerMad.AddRule(D(1), ANY, a);
    for (uint32_t index = 0; index < 3; ++index)
        integerMad.AddRule(S(index), BITS8, a);
    integerMad.AddRelation(RELATION_SAME_WIDTH, S(0), S(1));
    integerMad.AddRelation(RELATION_FOLLOW_WIDTH, D(0), S(0));
    integerMad.AddRelation(RELATION_SAME_WIDTH, D(1), S(1));
    integerMad.AddRelation(RELATION_SAME_PACKING, D(1), S(1));
    integerMad.SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    SViewRuleRecord& floatMad = at(FLOAT_MAD);
    if (!e)
    {
        floatMad.AddWholeRegisterRules();
    }
    else
    {
        floatMad.AddRule(D(0), BITS16, true);
        for (uint32_t index = 0; index < 3; ++index)
            floatMad.AddRule(S(index), BITS16, true);
        if (!b)
        {
            for (uint32_t index = 0; index < 3; ++index)
                floatMad.AddRelation(RELATION_WHOLE_IF_SCALAR, S(index), S(index));
        }
        floatMad.SetPackingMode(b ? REQUIRE_PACKED_OPERANDS : ALL_OR_NONE_PACKED);
        floatMad.SetUniformWidth(!b);
    }

    at(COUNT_BITS).AddRule(D(0), FULL);
    at(COUNT_BITS).AddRule(S(0), BITS8, a);

    at(PLAIN_MOVE).AddRule(D(), BITS8, true);
    at(PLAIN_MOVE).AddRule(S(), BITS8, true);
    at(PLAIN_MOVE).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);
    at(PLAIN_MOVE).SetUniformWidth();

    if (!e)
    {
        at(PIXEL_POSITION).AddWholeRegisterRules();
    }
    else
    {
        at(PIXEL_POSITION).AddRule(D(0), BITS16);
        at(PIXEL_POSITION).AddRule(S(0), FULL);
        if (w1)
            at(PIXEL_POSITION).AddRelation(RELATION_WHOLE_IF_SIMD16, D(0), D(0));
    }

    at(INTEGER_DISCARD_COMPARE).AddRule(D(0), FULL);
    at(INTEGER_DISCARD_COMPARE).AddRule(S(0), BITS8, true);
    at(INTEGER_DISCARD_COMPARE).AddRule(S(1), BITS8, true);
    at(INTEGER_DISCARD_COMPARE).AddRule(S(2), FULL);

    if (!e)
    {
        at(FLOAT_DISCARD_COMPARE).AddWholeRegisterRules();
    }
    else
    {
        at(FLOAT_DISCARD_COMPARE).AddRule(D(0), FULL);
        at(FLOAT_DISCARD_COMPARE).AddRule(S(0), BITS16, true);
        at(FLOAT_DISCARD_COMPARE).AddRule(S(1), BITS16, true);
        at(FLOAT_DISCARD_COMPARE).AddRule(S(2), FULL);
    }

    at(BROADCAST).AddRule(D(0), BITS8, true);
    at(BROADCAST).AddRule(S(0), BITS8, true);
    at(BROADCAST).AddRelation(RELATION_SAME_WIDTH, D(0), S(0));

    if (!e)
    {
        at(FLOAT_SELECT).AddWholeRegisterRules();
    }
    else
    {
        at(FLOAT_SELECT).Assign(wordBinary);
        if (w2)
        {
            at(FLOAT_SELECT).AddRelation(RELATION_UNPACK_IF_WHOLE, D(0), S(0));
            at(FLOAT_SELECT).AddRelation(RELATION_UNPACK_IF_WHOLE, D(0), S(1));
        }
    }

    at(EXTRACT).AddRule(D(), BITS8, true);
    at(EXTRACT).AddRule(S(), BITS8);
    at(PACK).AddRule(D(), BITS8);
    at(PACK).AddRule(S(), BITS8, true);
    at(ELEMENT_LOAD).AddRule(D(), BITS8);
    at(ELEMENT_LOAD).AddRule(S(), FULL);
    for (VIEW_RECORD record : {ELEMENT_STORE, ELEMENT_STORE_LEADING})
    {
        const uint32_t data = record == ELEMENT_STORE ? 2 : 3;
        at(record).AddRule(D(), FULL);
        for (uint32_t index = 0; index < data; ++index)
            at(record).AddRule(S(index), FULL);
        at(record).AddRule(S(data), BITS8);
    }

    at(IMMEDIATE_BITS).AddRule(D(0), BITS16, true);
    at(IMMEDIATE_BITS).AddRule(S(0), FULL);
    at(IMMEDIATE_BITS).AddRequirePackedRelation(D(0), D(0));

    for (VIEW_RECORD record : {COMBINE, INTEGER_COMBINE, FLOAT_COMBINE})
    {
        SViewRuleRecord& combine = at(record);
        if (record == FLOAT_COMBINE && !e)
        {
            combine.AddWholeRegisterRules();
            continue;
        }
        const OPERAND_SELECTOR cap = record == FLOAT_COMBINE ? BITS16 : BITS8;
        combine.AddRule(D(0), cap, true);
        for (uint32_t index = 0; index < 8; ++index)
            combine.AddRule(S(index), cap, true);
        if (record == COMBINE)
            combine.AddRelation(RELATION_SAME_WIDTH, D(0), S(0));
        for (uint32_t index = 1; index < 8; ++index)
        {
            combine.AddRelation(RELATION_SAME_WIDTH, record == COMBINE ? D(0) : S(0), S(index));
            combine.AddRelation(RELATION_SAME_PACKING, S(0), S(index));
        }
    }

    at(LANE_SHUFFLE).AddRule(D(), BITS8, true);
    at(LANE_SHUFFLE).AddRule(S(0), BITS8);
    at(LANE_SHUFFLE).AddRule(S(1), FULL);
    at(BLOCK_LOAD).AddRule(D(), BITS8, true);
    at(BLOCK_LOAD).AddRule(S(), FULL);
    for (uint32_t index = 0; index < 3; ++index)
        at(BLOCK_STORE).AddRule(S(index), FULL);
    at(BLOCK_STORE).AddRule(S(3), BITS8, true);
    at(BLOCK_STORE).AddRule(S(4), BITS8, true);
    at(SAMPLER_ROW).AddRule(D(0), BITS16, true);
    at(SAMPLER_SPLIT_ROW).AddRule(D(0), BITS8);
}

// ---- Record selection

bool COperandViewPass::IsSamplerResultSplit(const CIRInstruction& instruction) const
{
    if (instruction.Opcode() != SPLIT || instruction.GetSourceCount() != 1 || instruction.GetDestinationCount() >= 5)
        return false;
    const SIROperand& source = instruction.Source(0);
    if (!source.IsPresent() || source.Register() >= Chains().GetRegisterCount())
        return false;
    const CIRInstruction* definition = Chains().GetDefinition(source.Register());
    return definition && definition->IsSamplerMessage();
}

IR_TYPE COperandViewPass::MergeSourceDefinitionTypes(const CIRInstruction& instruction) const
{
    IR_TYPE type = IR_TYPE::UNTYPED;
    bool hasConflict = false;
    for (const SIROperand& source : instruction.Sources())
    {
        if (hasConflict)
            break;
        if (!source.IsPresent() || source.IsImmediate() || source.Register() >= Chains().GetRegisterCount())
            continue;
        const CIRInstruction* definition = Chains().GetDefinition(source.Register());
        if (!definition)
            continue;
        const uint32_t written = FindWrittenDestination(*definition, source.Register());
        if (written < definition->GetDestinationCount())
            MergeDataType(type, hasConflict, definition->Destination(written).DataType());
    }
    return type;
}

VIEW_RECORD COperandViewPass::SelectRenderTargetRecord(const CIRInstruction& instruction) const
{
    const SHardwareWorkarounds& workarounds = Optimizer().Workarounds();
    const SRenderTargetAttributes attributes = GetRenderTargetAttributes(instruction);
    const bool isAllowedByOpcode = !workarounds.Has(WORKAROUND::RESTRICT_NARROW_TARGET_WRITE_BY_OPCODE) || !attributes.hasDepth;
    const bool isAllowedByType = !workarounds.Has(WORKAROUND::RESTRICT_NARROW_TARGET_WRITE_BY_TYPE) ||
                                 MergeSourceDefinitionTypes(instruction) == IR_TYPE::F32;
    const bool isNarrow = (attributes.hasLeadingAlpha || attributes.hasColor) && isAllowedByOpcode && isAllowedByType;
    return isNarrow ? VIEW_RECORD::RENDER_TARGET_WRITE : VIEW_RECORD::WHOLE;
}

VIEW_RECORD COperandViewPass::SelectRecord(const CIRInstruction& instruction) const
{
    using enum VIEW_RECORD;
    const SHardwareWorkarounds& workarounds = Optimizer().Workarounds();
    const IR_OPCODE opcode = instruction.Opcode();
    const IR_TYPE type = instruction.GetDestinationCount() > 0 ? instruction.Destination(0).DataType() : IR_TYPE::UNTYPED;
    const bool isWordInteger = IsWordInteger(type);
    const bool hasHighTypeSource =
        workarounds.Has(WORKAROUND::NO_NARROW_SELECT_WITH_MODIFIERS) && instruction.HasSourceModifier();
    auto hasNonzeroImmediate = [&] {
        return std::ranges::any_of(instruction.CountedSources(),
                                   [](const SIROperand& source) { return source.IsImmediate() && source.Immediate() != 0; });
    };

    if (instruction.Kind() == IR_KIND::SAMPLER)
    {
        if (IsAnyOf(opcode, SAMPLER_FUNC_A_ROW, SAMPLER_FUNC_A_BLOCK))
            return SAMPLER_ROW;
        return IsBetween(opcode, SAMPLER_FUNC_C_LOW_ROW, SAMPLER_FUNC_C_HIGH_BLOCK) ? SAMPLER_SPLIT_ROW : SAMPLER;
    }
    if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
        return SelectRenderTargetRecord(instruction);
    if (opcode == MOV)
    {
        if (type == IR_TYPE::F32)
            return FLOAT_MOVE;
        if (isWordInteger)
            return BYTE_PACKED_RESULT;
        const bool isWordSized = type == IR_TYPE::UNTYPED || GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS32;
        return isWordSized && !hasNonzeroImmediate() ? PLAIN_MOVE : WHOLE;
    }
    if (IsBetween(opcode, COS_F32, LANE_SHUFFLE_DOWN))
    {
        switch (opcode)
        {
        case COS_F32:
        case EXP2_F32:
        case RCP_F32:
        case RSQ_F32:
        case SIN_F32:
        case SQRT_F32: return MATH;
        case LOG2_F32: return workarounds.Has(WORKAROUND::UNIFORM_WIDTH_LOG2) ? UNIFORM_MATH : MATH;
        case POW_F32: return workarounds.Has(WORKAROUND::UNIFORM_WIDTH_POWER) ? UNIFORM_MATH : MATH;
        case DIV_F32: return workarounds.Has(WORKAROUND::UNIFORM_WIDTH_DIVIDE) ? UNIFORM_MATH : MATH;
        case NOT:
        case AND:
        case OR:
        case ASR:
        case SHL:
        case SHR:
        case XOR: return LOGIC;
        case CMP_F32:
        case CMP_NAN_F32:
        case ADD_F32:
        case MUL_F32: return WORD_BINARY;
        case MAX_F32:
        case MIN_F32: return hasHighTypeSource ? WHOLE : WORD_BINARY;
        case CMP_I32:
        case CMP_U32:
        case AVG_I32:
        case AVG_U32:
        case ADD_I32:
        case ADD_U32:
        case SUB_U32:
        case SCALE_INDEX:
        case MAX_I32:
        case MAX_U32:
        case MIN_I32:
        case MIN_U32: return BYTE_PACKED_RESULT;
        case DISCARD_CMP_F32: return FLOAT_DISCARD_COMPARE;
        case DISCARD_CMP_I32:
        case DISCARD_CMP_U32: return INTEGER_DISCARD_COMPARE;
        case MUL_WIDE_I32:
        case MUL_WIDE_U32:
            return instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent() ? WIDE_MULTIPLY
                                                                                                   : WIDE_MULTIPLY_HIGH;
        case MAD_F32: return FLOAT_MAD;
        case MAD_I32:
        case MAD_U32: return INTEGER_MAD;
        case SELECT:
            if (type == IR_TYPE::F32)
                return hasHighTypeSource ? WHOLE : FLOAT_SELECT;
            if (isWordInteger)
                return BYTE_PACKED_RESULT;
            return hasNonzeroImmediate() ? WHOLE : PLAIN_MOVE;
        case LOAD_BLOCK:
        case LOAD_BLOCK_RECT:
        case LOAD_BLOCK_ADDR64: return BLOCK_LOAD;
        case STORE_BLOCK:
        case STORE_BLOCK_RECT:
        case STORE_BLOCK_ADDR64: return BLOCK_STORE;
        case IR_OPCODE::LANE_SHUFFLE:
        case LANE_SHUFFLE_DOWN: return LANE_SHUFFLE;
        default: return WHOLE;
        }
    }
    switch (opcode)
    {
    case IR_OPCODE::COUNT_BITS: return COUNT_BITS;
    case IR_OPCODE::PLANE: return PLANE;
    case PIXEL_X:
    case PIXEL_Y: return PIXEL_POSITION;
    case COMPUTE_LOAD_ELEMENT_ADDR32:
    case COMPUTE_LOAD_ELEMENT_ADDR64: return ELEMENT_LOAD;
    case COMPUTE_STORE_ELEMENT_ADDR32:
    case COMPUTE_STORE_ELEMENT_ADDR64: return instruction.HasMessageHeader() ? ELEMENT_STORE_LEADING : ELEMENT_STORE;
    case IR_OPCODE::RESULT_LANE_WORDS: return RESULT_LANE_WORDS;
    case BROADCAST_ALT:
    case IR_OPCODE::BROADCAST: return m_isExtendedPlatform || type != IR_TYPE::F32 ? BROADCAST : WHOLE;
    case EXTRACT_BYTE0:
    case EXTRACT_BYTE1:
    case EXTRACT_BYTE2:
    case EXTRACT_BYTE3:
    case EXTRACT_WORD0:
    case EXTRACT_WORD1: return EXTRACT;
    case PACK_U8:
    case PACK_U16: return PACK;
    case IR_OPCODE::SPLIT: return SPLIT;
    case LOAD_CONSTANT_VIA_SAMPLER_PER_LANE: return SAMPLER_CONSTANT_LOAD;
    case MOV_IMM_BITS: return IMMEDIATE_BITS;
    case BITCAST: return type == IR_TYPE::F32 ? FLOAT_BITCAST : isWordInteger ? INTEGER_BITCAST : WHOLE;
    case COMBINE_PACKED: return type == IR_TYPE::F32 ? FLOAT_COMBINE : isWordInteger ? INTEGER_COMBINE : COMBINE;
    case F32_TO_I32:
    case F32_TO_U32: return FROM_FLOAT;
    case I32_TO_F32:
    case I32_TO_F32_RTN:
    case I32_TO_F32_RTP:
    case I32_TO_F32_RTZ:
    case U32_TO_F32:
    case U32_TO_F32_RTP:
    case U32_TO_F32_RTN:
    case U32_TO_F32_RTZ: return TO_FLOAT;
    case U32_TO_I32:
    case I32_TO_U32: return BYTE_PACKED_RESULT;
    default: return WHOLE;
    }
}

// ---- Applying a record

void COperandViewPass::ApplyMoveViews(CIRInstruction& instruction) const
{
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
        if (!isInput)
            Record(VIEW_RECORD::WHOLE).Apply(instruction);
        else if (instruction.GetDestinationCount() > 0 && instruction.Destination(0).Selector() == BITS16)
            instruction.Destination(0).SetPacked();
        return;
    }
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

template <class Visit>
ErrorCode COperandViewPass::ForEachDeclaration(Visit visit)
{
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        if (declaration)
            TARN_TRY(visit(*declaration));
    }
    return ErrorCode::Ok();
}

/// Every block, in array order, of every function whose program names operand selectors.
template <class Visit>
ErrorCode COperandViewPass::ForEachSelectorFunction(Visit visit)
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        if (!graph || !graph->Flags().hasOperandSelectors)
            return ErrorCode::Ok();
        for (uint32_t index = 0; index < graph->GetBlockCount(); ++index)
        {
            if (CBasicBlock* block = graph->GetBlock(index))
                TARN_TRY(visit(*block));
        }
        return ErrorCode::Ok();
    });
}

CBasicBlock* COperandViewPass::EntryBlock() const
{
    const CFunctionRecord* first = Optimizer().GetFirstFunctionRecord();
    const CFlowGraph* graph = first ? first->GetFlowGraph() : nullptr;
    return graph ? graph->GetBlock(0) : nullptr;
}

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
    const IR_OPCODE opcode = instruction.Opcode();
    const bool keepsWideMultiply = Optimizer().Workarounds().Has(WORKAROUND::NO_NARROW_I32_MULTIPLY);
    const bool isWideMultiply = IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32);
    auto isUnread = [&](uint32_t index) {
        const SIROperand& destination = instruction.Destination(index);
        return destination.IsPresent() && !Chains().HasMoreUsesThan(destination.Register(), 0);
    };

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
        const CIRInstruction* definition =
            source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
        const uint32_t written = definition ? FindWrittenDestination(*definition, source.Register()) : 0;
        if (!definition || written >= definition->GetDestinationCount() ||
            !definition->StartValueFitsInWord(written, instruction.ReadsUnsignedOperands(), Chains(), m_visited))
        {
            isRefused = true;
            break;
        }
        limit = std::min(limit, BITS16);
    }

    if (!isRefused && limit != FULL && stop && stop->IsImmediate())
    {
        auto& immediate = const_cast<SIROperand&>(*stop);
        const auto value = static_cast<int32_t>(immediate.Immediate());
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
            static_cast<void>(instruction.ClearDestinationDefinition(index, Chains()));
            instruction.Destination(index).SetRegister(0);
            instruction.Destination(index).SetRegisterCount(0);
        }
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
        if (keepsSecondWhole && (index == 1 || (isMad && index == 2)))
        {
            source.SetSelector(FULL);
            continue;
        }
        const bool fits = ImmediateFitsView(source.Immediate(), instruction.GetSourceDataType(index), BITS16);
        if (source.Selector() == FULL && narrowest != FULL && fits)
            source.SetSelector(BITS16);
        else if (source.Selector() != FULL && narrowest == FULL && !fits)
            source.SetSelector(FULL);
    }
}

void COperandViewPass::WidenUnusedCompareResult(CIRInstruction& instruction) const
{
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

ErrorCode COperandViewPass::InsertViewConversion(CIRInstruction& instruction, uint32_t index, IR_TYPE type, SOperandView saved)
{
    CBasicBlock* block = instruction.Block() ? instruction.Block() : EntryBlock();
    TARN_REQUIRE(block);
    const CIRPosition position = instruction.Block() ? FindPosition(*block, instruction) : block->begin();
    SIROperand& destination = instruction.Destination(index);
    const SOperandView current = destination.View();
    const IR_TYPE moveType = type == IR_TYPE::F32 && (current.selector == BITS8 || saved.selector == BITS8) ? IR_TYPE::U32 : type;
    const uint32_t width = instruction.Width() != 0 ? instruction.Width() : 8 * destination.RegisterCount();

    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(CreateAluInstruction(move, Pool(), MOV, Platform(), width, destination.RegisterCount()));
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
        if (!destination.IsPresent() || !destination.IsNarrowed() || destination.Selector() == saved)
            continue;
        const IR_TYPE type = destination.DataType();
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
    m_savedSelectors.FreeStorage();
    return status;
}

// ---- Pixel payload repacking

namespace
{

bool IsPairPayloadUsage(PAYLOAD_USAGE usage)
{
    return usage >= PAYLOAD_USAGE::FIRST_BARYCENTRICS && usage <= PAYLOAD_USAGE::LAST_BARYCENTRICS;
}

const SOperandView g_cPackedWord = {BITS16, true};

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
        if (user.UsesPackedOperands())
            total += user.Opcode() == PLANE ? (isProfitable ? 2 : 0) : 1;
    }
    return total > 1;
}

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
    const CIRPosition position = entry->FindFirstInsertionPoint(true);
    TARN_TRY(entry->InsertInstructionBefore(position, split));
    TARN_TRY(entry->InsertInstructionBefore(position, combine));
    TARN_TRY(RedirectViewUses(number, packed, g_cPackedWord));
    changed = true;
    CountChange();
    return ErrorCode::Ok();
}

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
    if (RegisterMap().GetInstanceCount() != 2)
        return ErrorCode::Ok();
    const bool isProfitable = IsPayloadRepackProfitable();
    return ForEachDeclaration([&](CIRPayloadDeclarationInstruction& declaration) -> ErrorCode {
        if (declaration.Opcode() != DECLARE_PAYLOAD)
            return ErrorCode::Ok();
        const PAYLOAD_USAGE usage = declaration.Item().usage;
        if (IsPairPayloadUsage(usage) && isProfitable)
            return RepackPairPayload(declaration, changed);
        if (usage == PAYLOAD_USAGE::ATTRIBUTE_INPUT && HasSeveralPackedUsers(declaration, isProfitable))
            return RepackHalfPayload(declaration, changed);
        return ErrorCode::Ok();
    });
}

// ---- View propagation

/// Where and how the copies of one register are made.
struct COperandViewPass::SCopySettings
{
    CBasicBlock* block = nullptr;
    CIRPosition position;
    IR_TYPE type = IR_TYPE::UNTYPED;
    uint32_t width = 0;
    uint32_t registerCount = 0;
    uint32_t channelGroup = 0;
    bool isNoMask = false;
    uint32_t origin = 0;
};

namespace
{

/// The width, channel group and no-mask bit of a copy of a destination whose lanes are a group of the thread's, from the
/// group code of its first register; false when no copy can be made.
bool GetDestinationElementLayout(const CIRInstruction& instruction, uint32_t index, uint32_t& width, uint32_t& channelGroup,
                                 bool& isNoMask)
{
    const uint32_t count = instruction.Destination(index).RegisterCount();
    if (count == 0)
        return false;
    const auto code = static_cast<uint32_t>(instruction.GetExecutionGroupCode(index, 0));
    isNoMask = code <= 1;
    channelGroup = 0;
    width = instruction.Width();
    auto secondHalfIs = [&](uint32_t expected) {
        return static_cast<uint32_t>(instruction.GetExecutionGroupCode(index, 1)) == expected;
    };
    // Codes 2 to 5 are the quarters, 6 to 9 the packed quarters, 10 and 11 the packed halves.
    if (code < 2 || code > 11)
        return true;
    if (count == 1)
    {
        if (code >= 10)
            return false;
        width = 8;
        channelGroup = (code - 2) % 4;
        return true;
    }
    if (count != 2)
        return false;
    width = 16;
    switch (code)
    {
    case 2: return secondHalfIs(3);
    case 4: channelGroup = 2; return secondHalfIs(5);
    case 10: return true;
    case 11: channelGroup = 2; return true;
    default: return false;
    }
}

} // namespace

bool COperandViewPass::GetCommonUseView(uint32_t number, SOperandView& view) const
{
    bool isFound = false;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        for (const SIROperand& source : user.CountedSources())
        {
            if (!source.IsRegister(number))
                continue;
            if (!isFound)
            {
                view = source.View();
                isFound = true;
            }
            else if (source.View() != view)
            {
                return false;
            }
        }
    }
    return true;
}

ErrorCode COperandViewPass::ApplyViewToMove(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                            CKeyFlagTree& worklist, bool& isDone) const
{
    isDone = false;
    const SOperandView current = instruction.Operand(operand).View();
    if (current == view)
    {
        isDone = true;
        return ErrorCode::Ok();
    }
    if (current.selector != ANY)
    {
        if (current.selector < view.selector || (!current.isPacked && view.isPacked))
            return ErrorCode::Ok();
        const bool hasFixed = std::ranges::any_of(instruction.Destinations(), &SIROperand::IsNarrowed);
        if (current.selector != view.selector && hasFixed)
            return ErrorCode::Ok();
    }
    for (uint32_t side = 0; side < 2; ++side)
    {
        const bool isSource = side == 1;
        const uint32_t count =
            isSource ? static_cast<uint32_t>(instruction.CountedSources().size()) : instruction.GetDestinationCount();
        for (uint32_t index = 0; index < count; ++index)
        {
            SIROperand& other = instruction.Operand({isSource, index});
            const bool isForced = operand.isSource == isSource && operand.index == index;
            if (other.IsPresent() && !isForced)
                TARN_TRY_ALLOC(worklist.Insert(other.Register()));
            other.SetView(view);
        }
    }
    isDone = true;
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::ForceOperandView(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                             CKeyFlagTree& worklist, bool& isDone)
{
    if (IsMoveLike(instruction) && !IsSamplerResultSplit(instruction))
        return ApplyViewToMove(instruction, operand, view, worklist, isDone);
    TARN_TRY(Record(SelectRecord(instruction)).ApplyWithForcedOperand(instruction, operand, view, &worklist, isDone));
    if (isDone)
        CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::PullUseViewIntoDefinition(CIRInstruction& instruction, uint32_t index)
{
    const SIROperand& destination = instruction.Destination(index);
    if (!destination.IsPresent() || IsAnyOf(instruction.Kind(), IR_KIND::COMBINE, IR_KIND::SPLIT) || destination.IsNarrowed() ||
        !Chains().HasMoreUsesThan(destination.Register(), 0))
        return ErrorCode::Ok();
    SOperandView common;
    if (!GetCommonUseView(destination.Register(), common) || common == destination.View() || common.selector == ANY)
        return ErrorCode::Ok();
    CKeyFlagTree scratch;
    bool isDone = false;
    return ForceOperandView(instruction, {false, index}, common, scratch, isDone);
}

ErrorCode COperandViewPass::PushMoveNeighbours(const CIRInstruction& instruction, uint32_t number)
{
    if (!IsMoveLike(instruction))
        return ErrorCode::Ok();
    const bool flag = IsAnyOf(instruction.Opcode(), BROADCAST_ALT, IR_OPCODE::BROADCAST, BROADCAST_QUAD, COPY, PHI);
    const bool hasFreeDestination =
        !std::ranges::all_of(instruction.Destinations(), [](const SIROperand& d) { return d.IsNarrowed(); });
    if (!hasFreeDestination)
        return ErrorCode::Ok();
    for (const std::span<const SIROperand> operands : {instruction.Destinations(), instruction.CountedSources()})
    {
        for (const SIROperand& operand : operands)
        {
            if (operand.IsPresent() && operand.Register() != number)
            {
                TARN_TRY_ALLOC(m_registerStack.Append(operand.Register()));
                TARN_TRY_ALLOC(m_flagStack.Append(flag));
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::CollectMoveWeb(uint32_t number, CKeyFlagTree& web, bool& hasConflict, IR_TYPE& type,
                                           SOperandView& common)
{
    auto fold = [&](SOperandView view) {
        if (view.selector == ANY)
            return;
        common.selector = std::min(common.selector, view.selector);
        common.isPacked = common.isPacked && view.isPacked;
    };
    m_registerStack.Clear();
    m_flagStack.Clear();
    TARN_TRY_ALLOC(m_registerStack.Append(number));
    TARN_TRY_ALLOC(m_flagStack.Append(1));
    while (!m_registerStack.IsEmpty())
    {
        const uint32_t member = m_registerStack.PopBack();
        const bool flag = m_flagStack.PopBack() != 0;
        if (web.Contains(member))
            continue;
        TARN_TRY_ALLOC(web.Insert(member));
        if (const CIRInstruction* definition = Chains().GetDefinition(member))
        {
            const uint32_t written = FindWrittenDestination(*definition, member);
            if (written < definition->GetDestinationCount())
            {
                fold(definition->Destination(written).View());
                if (flag)
                    MergeDataType(type, hasConflict, definition->Destination(written).DataType());
            }
            TARN_TRY(PushMoveNeighbours(*definition, member));
        }
        if (Chains().HasMoreUsesThan(member, 2))
            continue;
        for (const CIRInstruction& user : Chains().BeginUses(member))
        {
            for (uint32_t index = 0; index < static_cast<uint32_t>(user.CountedSources().size()); ++index)
            {
                if (!user.Source(index).IsRegister(member))
                    continue;
                fold(user.Source(index).View());
                if (flag)
                    MergeDataType(type, hasConflict, user.GetSourceDataType(index));
            }
            TARN_TRY(PushMoveNeighbours(user, member));
        }
    }
    return ErrorCode::Ok();
}

bool COperandViewPass::HasFewConvertibleUses(uint32_t number, SOperandView view) const
{
    if (view.selector != FULL && view.isPacked)
        return true;
    uint32_t breaking = 0;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        // A packed reader loses its packing when it has to read the value in an unpacked view.
        const bool breaks = std::ranges::any_of(user.CountedSources(), [&](const SIROperand& source) {
            return source.IsRegister(number) && source.IsPacked() && !view.isPacked;
        });
        if (breaks && ++breaking > 2)
            return false;
    }
    return true;
}

ErrorCode COperandViewPass::ReplaceSourceRegister(CIRInstruction& instruction, uint32_t source, uint32_t number)
{
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    instruction.Source(source).SetRegister(number);
    TARN_TRY(instruction.RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::CreateViewCopy(uint32_t (&copies)[5], const SCopySettings& settings, SOperandView wanted)
{
    const uint32_t wantedClass = ViewClassIndex(wanted);
    if (copies[wantedClass] != g_cNoCopy)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < 5; ++index)
    {
        if (copies[index] != g_cNoCopy && IsViewReadableAs(wanted, ViewFromClass(index), settings.type))
        {
            copies[wantedClass] = copies[index];
            return ErrorCode::Ok();
        }
    }
    uint32_t sourceClass = 0;
    while (sourceClass < 5 && copies[sourceClass] == g_cNoCopy)
        ++sourceClass;
    TARN_REQUIRE(sourceClass < 5);
    const SOperandView sourceView = ViewFromClass(sourceClass);
    const IR_TYPE moveType = settings.type == IR_TYPE::F32 && (wanted.selector == BITS8 || sourceView.selector == BITS8)
                                 ? IR_TYPE::U32
                                 : settings.type;
    const bool isW1 = Optimizer().Workarounds().Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION);
    if (wanted.isPacked && sourceView.selector == FULL &&
        (settings.type != IR_TYPE::F32 || !IsNarrowPlatform() || (settings.width == 16 && isW1)))
    {
        // Packing goes through the unpacked view of the same width.
        TARN_TRY(CreateViewCopy(copies, settings, {wanted.selector, false}));
        return CreateViewCopy(copies, settings, wanted);
    }
    TARN_REQUIRE(settings.registerCount != 0);
    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(CreateAluInstruction(move, Pool(), MOV, Platform(), settings.width, settings.registerCount));
    const uint32_t fresh = NewRegister(settings.registerCount);
    move->Source(0).SetRegister(copies[sourceClass]);
    move->Source(0).SetView(sourceView);
    move->Destination(0).SetRegister(fresh);
    move->Destination(0).SetView(wanted);
    move->Destination(0).SetDataType(moveType);
    move->SetOrigin(settings.origin);
    move->SetChannelGroup(settings.channelGroup);
    move->SetNoMask(settings.isNoMask);
    TARN_TRY(settings.block->InsertInstructionBefore(settings.position, move));
    copies[wantedClass] = fresh;
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::UnifyRegisterViews(uint32_t number, CKeyFlagTree& worklist)
{
    worklist.Remove(number);
    const CIRInstruction* definition = Chains().GetDefinition(number);
    TARN_REQUIRE(definition);
    const uint32_t written = FindWrittenDestination(*definition, number);
    TARN_REQUIRE(written < definition->GetDestinationCount());
    SOperandView common;
    if (!Chains().HasMoreUsesThan(number, 0) ||
        (GetCommonUseView(number, common) && common == definition->Destination(written).View()))
        return ErrorCode::Ok();

    CKeyFlagTree web;
    bool hasConflict = false;
    IR_TYPE type = IR_TYPE::UNTYPED;
    common = {ANY, true};
    TARN_TRY(CollectMoveWeb(number, web, hasConflict, type, common));
    if (common.selector == FULL)
        common.isPacked = false;
    const bool allowsUnpack = IsUntypedOrRaw(type) || hasConflict;

    uint32_t member = 0;
    for (bool hasMember = web.FindSmallest(member); hasMember; hasMember = web.FindNext(member))
    {
        CIRInstruction* producer = Chains().GetDefinition(member);
        TARN_REQUIRE(producer);
        const uint32_t index = FindWrittenDestination(*producer, member);
        TARN_REQUIRE(index < producer->GetDestinationCount());
        SCopySettings settings;
        settings.block = producer->Block();
        if (settings.block)
        {
            settings.position = IsPhiOpcode(producer->Opcode()) ? settings.block->FindFirstInsertionPoint(true)
                                                                : FindPosition(*settings.block, *producer).Next();
        }
        else
        {
            settings.block = EntryBlock();
            TARN_REQUIRE(settings.block);
            settings.position = settings.block->FindFirstInsertionPoint(true);
        }

        SOperandView available = producer->Destination(index).View();
        if (available.selector == ANY)
        {
            bool isDone = false;
            TARN_TRY(ForceOperandView(*producer, {false, index}, common, worklist, isDone));
            available = common;
        }
        else if (available != common)
        {
            bool isDone = false;
            TARN_TRY(ForceOperandView(*producer, {false, index}, common, worklist, isDone));
            if (isDone)
                available = common;
        }

        const SIROperand& destination = producer->Destination(index);
        bool canCopy = true;
        if (producer->GetExecutionGroupCode(index, 0) == LANE_GROUP::NONE)
        {
            settings.width = producer->Width();
            settings.channelGroup = producer->ChannelGroup();
            settings.isNoMask = producer->IsNoMask();
        }
        else
        {
            canCopy = GetDestinationElementLayout(*producer, index, settings.width, settings.channelGroup, settings.isNoMask);
        }
        if (settings.width == 0)
            settings.width = 8 * destination.RegisterCount();
        settings.type = type;
        settings.registerCount = destination.RegisterCount();

        uint32_t copies[5] = {g_cNoCopy, g_cNoCopy, g_cNoCopy, g_cNoCopy, g_cNoCopy};
        copies[ViewClassIndex(available)] = member;
        const bool allowsRetry = allowsUnpack || !canCopy || HasFewConvertibleUses(member, available);

        for (bool isRestarted = true; isRestarted;)
        {
            isRestarted = false;
            for (CUseIterator link = Chains().BeginUses(member); CIRInstruction* user = link.GetInstruction(); ++link)
            {
                for (uint32_t source = 0; source < static_cast<uint32_t>(user->CountedSources().size()) && !isRestarted; ++source)
                {
                    if (!user->Source(source).IsRegister(member))
                        continue;
                    SOperandView wanted = user->Source(source).View();
                    const SOperandSlot slot = {true, source};
                    bool isDone = false;
                    if (wanted.selector == ANY)
                    {
                        TARN_TRY(ForceOperandView(*user, slot, available, worklist, isDone));
                        // A reader that its record cannot settle still reads the value as it is kept.
                        if (!isDone)
                            user->Source(source).SetView(available);
                        continue;
                    }
                    if (IsViewReadableAs(wanted, available, type))
                        continue;
                    uint32_t copy = copies[ViewClassIndex(wanted)];
                    if (copy == g_cNoCopy && allowsRetry)
                    {
                        TARN_TRY(ForceOperandView(*user, slot, available, worklist, isDone));
                        if (isDone)
                            continue;
                        const bool isWordType = type == IR_TYPE::I32 || type == IR_TYPE::U32;
                        if (available.selector == FULL && wanted.isPacked && (!IsNarrowPlatform() || isWordType))
                        {
                            const SOperandView unpacked = {wanted.selector, false};
                            TARN_TRY(ForceOperandView(*user, slot, unpacked, worklist, isDone));
                            if (isDone)
                            {
                                wanted = unpacked;
                                if (IsViewReadableAs(wanted, available, type))
                                    continue;
                                copy = copies[ViewClassIndex(wanted)];
                            }
                        }
                    }
                    if (copy == g_cNoCopy)
                    {
                        if (!canCopy)
                            return TARN_FAIL("a reader needs a view of a value that cannot be copied");
                        TARN_TRY(CreateViewCopy(copies, settings, wanted));
                        copy = copies[ViewClassIndex(wanted)];
                    }
                    if (copy != member)
                    {
                        TARN_TRY(ReplaceSourceRegister(*user, source, copy));
                        isRestarted = true;
                    }
                }
                if (isRestarted)
                    break;
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::PropagateViews()
{
    const ErrorCode pulled = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        for (CIRInstruction& instruction : block.Instructions())
        {
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                TARN_TRY(PullUseViewIntoDefinition(instruction, index));
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(pulled);

    CKeyFlagTree worklist;
    const ErrorCode unified = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            // The copies made for an instruction's values are not visited again.
            const CIRPosition next = position.Next();
            CIRInstruction& instruction = *position;
            for (uint32_t index = 0; index < static_cast<uint32_t>(instruction.CountedSources().size()); ++index)
            {
                const SIROperand& source = instruction.Source(index);
                const CIRInstruction* definition = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
                if (definition && definition->Opcode() == DECLARE_PAYLOAD)
                    TARN_TRY(UnifyRegisterViews(source.Register(), worklist));
            }
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            {
                if (instruction.Destination(index).IsPresent())
                    TARN_TRY(UnifyRegisterViews(instruction.Destination(index).Register(), worklist));
            }
            position = next;
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(unified);
    for (uint32_t number = 0; worklist.FindSmallest(number);)
        TARN_TRY(UnifyRegisterViews(number, worklist));
    return ErrorCode::Ok();
}

// ---- Packed register counts

void COperandViewPass::HalveInstructionPackedCounts(CIRInstruction& instruction) const
{
    const bool isRenderTargetWrite = instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE;
    for (SIROperand& destination : instruction.Destinations())
    {
        const uint32_t count = destination.RegisterCount();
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
            if (instruction.Width() != 8 || isDualTargetWrite || IsAnyOf(instruction.Opcode(), PLANE, COMBINE_PACKED))
                HalveInstructionPackedCounts(instruction);
        }
        return ErrorCode::Ok();
    });
}

// ---- Direct unification

void COperandViewPass::NarrowImmediateMove(CIRInstruction& instruction) const
{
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
    OPERAND_SELECTOR widest = ANY;
    for (const SIROperand& source : instruction.Sources())
        widest = std::min(widest, source.Selector());
    for (SIROperand& destination : instruction.Destinations())
        destination.SetSelector(widest);
}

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
    if (instruction.Opcode() == UNDEF)
        width = user.Width();

    CBasicBlock* block = user.Block();
    if (!block)
        return ErrorCode::Ok();
    CIRPosition position;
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
    conversion->Destination(0).SetNarrowed();
    conversion->Destination(0).SetDataType(type);
    conversion->Source(0).SetRegister(destination.Register());
    conversion->Source(0).SetSelector(destination.Selector());
    conversion->SetOrigin(user.Origin());
    conversion->SetChannelGroup(0);
    TARN_TRY(block->InsertInstructionBefore(position, conversion));
    return ReplaceSourceRegister(user, source, fresh);
}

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
            if (!IsMoveLike(user))
                narrowestRead = std::min(narrowestRead, operand.Selector());
            isMismatched = isMismatched || operand.Selector() != selector;
        }
    }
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

    if (IsUntypedOrRaw(type) && selector != FULL && isFixed && sawInteger && sawFloat)
    {
        // Each conversion reads the value and takes its reader off the chain, so the readers are listed first.
        CArray<CIRInstruction*> users;
        for (CIRInstruction& user : Chains().BeginUses(number))
            TARN_TRY_ALLOC(users.Append(&user));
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
        for (uint32_t index = 0; index < instruction.CountedSources().size(); ++index)
        {
            SIROperand& source = instruction.Source(index);
            if (!source.IsPresent() || source.Selector() == FULL)
                continue;
            CIRInstruction* definition =
                source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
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
        if (!graph || !graph->Flags().hasOperandSelectors)
            return ErrorCode::Ok();
        const CArray<uint32_t>& order = graph->DominatorOrder();
        for (uint32_t entry = order.Size(); entry-- > 0;)
        {
            CBasicBlock* block = graph->FindBlockById(order[entry]);
            TARN_REQUIRE(block);
            TARN_TRY(UnifyBlockViews(*block));
        }
        return ErrorCode::Ok();
    });
}

ErrorCode COperandViewPass::Run()
{
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    TARN_TRY(SelectViews());
    if (m_repacksPayload)
    {
        bool changed = false;
        TARN_TRY(RepackPixelPayload(changed));
    }
    TARN_TRY(PropagateViews());
    return HalvePackedRegisterCounts();
}

} // namespace TARN
