// The rule records of the operand view pass, and the choice of the record that an instruction follows.
#include "optimizer/passes/views/operand_view_queries.h"

#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "ir/kind.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "regalloc/register_map.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

// Without an index the reference stands for every destination, so one rule covers them all; an
// index limits the rule to that operand.
SOperandReference D(uint32_t index = SOperandReference::g_cEveryOperand)
{
    return SOperandReference::Destination(index);
}

SOperandReference S(uint32_t index = SOperandReference::g_cEveryOperand)
{
    return SOperandReference::Source(index);
}

} // namespace

// Fills the table that SelectRecord indexes into. The constructor calls it once
// m_isExtendedPlatform is set, because most of the choices below depend on that flag. Operands of
// a record are described by rules on single operands, relations between operands, and a packing
// mode for the instruction as a whole. The order matters in one place: WORD_BINARY has to be
// complete before FLOAT_SELECT takes over its rules.
void COperandViewPass::InitializeRecords()
{
    using enum VIEW_RECORD;
    using enum VIEW_PACKING_MODE;
    const SHardwareWorkarounds& workarounds = Optimizer().Workarounds();
    // Every record is rebuilt with the workarounds before a rule goes in, since the calls below
    // only add to what a record already holds.
    for (SViewRuleRecord& record : m_records)
        record = SViewRuleRecord(workarounds);
    // The comparison relies on the core families being enumerated in ascending order, so a covers
    // LOOM_C and everything after it. It mostly decides the flag of the byte source rules.
    const bool a = Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C;
    // b and e are independent: b comes from the product and core family, e from the extended
    // platform test. Several records are narrow only where both hold, others need e alone.
    const bool b = IsNarrowPlatform();
    const bool e = m_isExtendedPlatform;
    const bool w1 = workarounds.Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION);
    const bool w2 = workarounds.Has(WORKAROUND::UNPACKED_DESTINATION_FOR_WHOLE_SOURCE);
    auto at = [&](VIEW_RECORD record) -> SViewRuleRecord& { return m_records[static_cast<uint32_t>(record)]; };

    at(WHOLE).AddWholeRegisterRules();

    at(BYTE_PACKED_RESULT).AddRule(D(), BITS8, true);
    at(BYTE_PACKED_RESULT).AddRule(S(), BITS8, a);
    at(BYTE_PACKED_RESULT).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    // Held by reference because the FLOAT_SELECT record is built from it further down; a rule
    // added here reaches float selects too on extended platforms.
    SViewRuleRecord& wordBinary = at(WORD_BINARY);
    if (!e)
    {
        wordBinary.AddWholeRegisterRules();
    }
    else
    {
        wordBinary.AddRule(D(), BITS16, true);
        wordBinary.AddRule(S(), BITS16, true);
        // Narrow platforms unpack by SIMD width and leave the operand widths independent; the
        // other extended platforms use the all-narrow test and ask for one uniform width.
        wordBinary.SetPackingMode(b ? UNPACK_DESTINATIONS_SIMD16 : UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B);
        wordBinary.SetUniformWidth(!b);
    }

    at(LOGIC).AddRule(D(), BITS8, true);
    at(LOGIC).AddRule(S(), BITS8, a);
    // The rules and the packing mode equal those of BYTE_PACKED_RESULT. What sets LOGIC apart is
    // these two relations, which tie the width of both sources to the result.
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
            // Naming the same operand on both sides makes this a condition on D(0) alone instead
            // of a tie between two operands.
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
    // Four destinations are enough: ApplyInstructionRecord sends a split here only when
    // IsSamplerResultSplit accepts it, and that refuses five or more. Other splits are handled as
    // moves and don't use this record.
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
        // With whole-register rules here, the choice made by SelectRenderTargetRecord makes no
        // difference on these platforms, as both of its answers then lead to the same rules.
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

    // Float words need the extended platform, so the result stays whole elsewhere, while the
    // integer source may be as small as a byte on any platform. FROM_FLOAT mirrors this with the
    // float limit on its source.
    at(TO_FLOAT).AddRule(D(0), e ? BITS16 : FULL);
    at(TO_FLOAT).AddRule(S(0), BITS8, a);
    at(TO_FLOAT).SetPackingMode(b ? UNPACK_DESTINATIONS_SIMD16 : UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B);

    at(FROM_FLOAT).AddRule(D(0), BITS8);
    at(FROM_FLOAT).AddRule(S(0), e ? BITS16 : FULL, true);
    at(FROM_FLOAT).SetPackingMode(UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);

    at(INTEGER_BITCAST).AddRule(D(0), BITS8, true);
    at(INTEGER_BITCAST).AddRule(S(0), BITS8, true);
    at(INTEGER_BITCAST).AddRelation(RELATION_SAME_PACKING, D(0), S(0));

    // The selector and the flag both follow e: an extended platform gives BITS16 with the flag
    // set, any other gives FULL with it clear. The integer bitcast has no such split, because its
    // two sides are both limited to bytes.
    at(FLOAT_BITCAST).AddRule(D(0), e ? BITS16 : FULL, e);
    at(FLOAT_BITCAST).AddRule(S(0), BITS8, true);
    at(FLOAT_BITCAST).AddRelation(RELATION_SAME_PACKING, D(0), S(0));

    for (VIEW_RECORD record : {PLANE, MATH, UNIFORM_MATH})
    {
        SViewRuleRecord& math = at(record);
        // Narrow planes and math need both conditions. Where either fails, the three records hold
        // the same whole-register rules, so choosing UNIFORM_MATH over MATH has no effect there.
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
    // This is the only difference between UNIFORM_MATH and MATH, and it has to stay outside the
    // loop so that PLANE and MATH don't receive it.
    if (b && e)
        at(UNIFORM_MATH).SetUniformWidth();

    for (VIEW_RECORD record : {WIDE_MULTIPLY, WIDE_MULTIPLY_HIGH})
    {
        // SelectRecord picks WIDE_MULTIPLY when destination 0 is present and WIDE_MULTIPLY_HIGH
        // when it is absent. With both results wanted they stay whole; with only destination 1
        // wanted it may narrow to a byte, following the width of S(0).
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
    // D(1) has no width limit of its own; the two relations with S(1) below give it that source's
    // width and packing. S(2) appears in no relation, so its width is chosen independently of the
    // other two sources.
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
        // Narrow platforms demand packed operands outright. The others let a mad be fully packed
        // or fully unpacked, need one uniform width, and carry an extra relation for scalar
        // sources, so the loop must not run for b.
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
        // Starts from the WORD_BINARY rules, which are already the 16-bit ones here since this
        // branch also requires e. The relations that follow are added to the select's record only,
        // so ordinary binary instructions aren't bound by them.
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
        // Index of the stored data among the sources. SelectRecord picks ELEMENT_STORE_LEADING for
        // a store with a message header, where one more source comes before the data: sources 0 to
        // 2 are whole and source 3 may be a byte, against 0 to 1 and source 2 without it.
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
        // Only the raw COMBINE ties the result's width to its sources. The integer and float forms
        // tie the sources to each other but leave D(0) out, so their result may have another width
        // than the values gathered.
        if (record == COMBINE)
            combine.AddRelation(RELATION_SAME_WIDTH, D(0), S(0));
        for (uint32_t index = 1; index < 8; ++index)
        {
            // For COMBINE this yields the pairs D0-S1 to D0-S7, which join D0-S0 from above; for
            // the typed forms it yields S0-S1 to S0-S7. In both cases all eight sources end up
            // with one width.
            combine.AddRelation(RELATION_SAME_WIDTH, record == COMBINE ? D(0) : S(0), S(index));
            combine.AddRelation(RELATION_SAME_PACKING, S(0), S(index));
        }
    }

    at(LANE_SHUFFLE).AddRule(D(), BITS8, true);
    at(LANE_SHUFFLE).AddRule(S(0), BITS8);
    at(LANE_SHUFFLE).AddRule(S(1), FULL);
    at(BLOCK_LOAD).AddRule(D(), BITS8, true);
    at(BLOCK_LOAD).AddRule(S(), FULL);
    // The first three sources of a block store are kept whole; only the two after them may narrow,
    // so a change in the operand order of these stores has to be repeated here.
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
    // Tells a split of a sampler message's result from an ordinary one. ApplyInstructionRecord
    // treats the ordinary split as a move, while this kind follows the SPLIT record, which has
    // relations for four destinations and one source.
    if (instruction.Opcode() != SPLIT || instruction.GetSourceCount() != 1 || instruction.GetDestinationCount() >= 5)
        return false;
    const SIROperand& source = instruction.Source(0);
    // The chains are indexed by register number, so numbers outside their range, as well as absent
    // operands, are turned away before the lookup.
    if (!source.IsPresent() || source.Register() >= Chains().GetRegisterCount())
        return false;
    const CIRInstruction* definition = Chains().GetDefinition(source.Register());
    return definition && definition->IsSamplerMessage();
}

// Derives a type from what the defining instructions wrote, not from the type noted on the sources
// themselves. Absent and immediate sources, and registers without a known definition, don't take
// part; if nothing is left the answer is UNTYPED, which the F32 test in SelectRenderTargetRecord
// rejects.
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
        // A definition can write several registers, so the destination that wrote this one has to
        // be found first. An index at or past the destination count means that none matched, and
        // the source is then ignored.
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
    // The source walk runs only when the workaround is present, thanks to the short circuit;
    // without it any type is accepted.
    const bool isAllowedByType = !workarounds.Has(WORKAROUND::RESTRICT_NARROW_TARGET_WRITE_BY_TYPE) ||
                                 MergeSourceDefinitionTypes(instruction) == IR_TYPE::F32;
    // A narrow write needs alpha or colour data and must pass both restrictions. For example, a
    // colour write that also carries depth becomes WHOLE when the opcode workaround is present and
    // stays narrow when it isn't.
    const bool isNarrow = (attributes.hasLeadingAlpha || attributes.hasColor) && isAllowedByOpcode && isAllowedByType;
    return isNarrow ? VIEW_RECORD::RENDER_TARGET_WRITE : VIEW_RECORD::WHOLE;
}

// Decides in stages: instruction kind first, then MOV, then the opcode range from COS_F32 to
// LANE_SHUFFLE_DOWN, then the remaining opcodes. Whatever no stage recognises gets WHOLE, so an
// opcode without an entry here is never narrowed. The type consulted is that of destination 0, or
// UNTYPED when the instruction has no destination.
VIEW_RECORD COperandViewPass::SelectRecord(const CIRInstruction& instruction) const
{
    using enum VIEW_RECORD;
    const SHardwareWorkarounds& workarounds = Optimizer().Workarounds();
    const IR_OPCODE opcode = instruction.Opcode();
    const IR_TYPE type = instruction.GetDestinationCount() > 0 ? instruction.Destination(0).DataType() : IR_TYPE::UNTYPED;
    const bool isWordInteger = IsWordInteger(type);
    // Despite its name this is set by a source modifier, and only under the workaround. It forces
    // float minimum, maximum and select to whole registers.
    const bool hasHighTypeSource =
        workarounds.Has(WORKAROUND::NO_NARROW_SELECT_WITH_MODIFIERS) && instruction.HasSourceModifier();
    // Zero has the same bits at every width, so a zero immediate doesn't stand in the way of
    // PLAIN_MOVE; any other value does.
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
        // Untyped moves count as 32-bit. An untyped move of immediate 0 therefore gets PLAIN_MOVE,
        // while one of immediate 5 gets WHOLE, as does a move of any other size.
        const bool isWordSized = type == IR_TYPE::UNTYPED || GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS32;
        return isWordSized && !hasNonzeroImmediate() ? PLAIN_MOVE : WHOLE;
    }
    // The test depends on the order of the opcode enumeration. An opcode inside this range that
    // the switch doesn't list ends at its default and never reaches the second switch, so a new
    // enumerator placed between the two bounds must be handled here.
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
            // An absent destination 0 means that only the other result is wanted, which lets that
            // result narrow.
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
        // The opcode needs its qualifier because the function's using enum for VIEW_RECORD hides
        // the same name brought in at namespace scope. The plain name in the return is the record;
        // the same holds for the other qualified cases below.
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
    // The BROADCAST record itself allows narrow operands on every platform, so the float
    // restriction has to be made here.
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
    // Float results take the form capped at words, word integers the byte form, and any other type
    // the raw form, whose result must keep its sources' width.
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

} // namespace TARN
