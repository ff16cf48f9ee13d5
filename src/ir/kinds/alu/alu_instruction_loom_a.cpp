/*
 * Lays out, describes and lowers the SIMD ALU opcodes of one generation, and hands what it does
 * not treat itself to CIRAluInstructionCommon. Operands come from a table of layouts, followed by
 * a correction for opcodes with uneven register counts. The lowering relies on that layout: it
 * finds results and work registers by destination index, so table, dedicated destinations and
 * sequences have to change together. EmitNative wraps the instruction and the kernel in a
 * CLowering and passes it to the sequence for the opcode. The split rules must agree with the
 * sequences too, because register allocation depends on their answers.
 */
#include "ir/kinds/alu/alu_instruction_loom_a.h"

#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/kinds/alu/sequences/sequences.h"
#include "ir/kinds/alu/split_rules.h"
#include "ir/opcode_set.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

// One row gives the operand counts for a set of opcodes. Initialize takes the first row that
// contains the opcode, so a second row with the same opcode would have no effect.
struct SOpcodeLayout
{
    COpcodeSet opcodes;
    uint32_t sources;
    uint32_t destinations;
    // If false, no flag source is allocated, even for an instruction that was created as
    // predicated.
    bool isPredicable;
};

/// The opcodes whose operands all, or all but a few, have the instruction's register count.
constexpr SOpcodeLayout g_cLayouts[] = {
    {{MUL_WIDE_I32, MUL_WIDE_U32}, 2, 3, true},
    {{MAD_I32, MAD_U32}, 3, 2, true},
    {{Run(F32_TO_F16_RTZ, FIRST_BIT_HIGH_I32), COUNT_BITS, REVERSE_BITS}, 1, 1, true},
    {{BITFIELD_EXTRACT_U32, BITFIELD_EXTRACT_I32, BITFIELD_MERGE}, 3, 1, true},
    {{BITFIELD_INSERT}, 4, 1, true},
    {{WIDEN_WORDS, RESCALE_THREAD_OFFSET, Run(READ_NUMBERED_REGISTER, READ_STATE_FIELD)}, 1, 1, false},
    {{LANE_SHUFFLE, LANE_SHUFFLE_DOWN, SHL_I32, ASR_I32, BITFIELD_MASK}, 2, 1, false},
    {{LANE_WINDOW, INSERT_ELEMENT, PREFIX_RECOMBINE}, 3, 1, false},
    {{ADD_CARRY_U32, SUB_BORROW_U32}, 2, 2, true},
    {{PREFIX_SUM, PREFIX_COUNT}, 1, 2, false},
    {{PREFIX_SUM_MASKED, PREFIX_COUNT_MASKED}, 3, 3, false},
    {{PREFIX_RECOMBINE_MASKED, PREFIX_COUNT_RECOMBINE_MASKED}, 4, 2, false},
    {{TILED_QUAD_OFFSETS}, 2, 7, false},
};

// Overwrites the counts that AllocateOperands has just set, so it must run after it. Opcodes
// without a case keep the common count.
void SetIrregularRegisterCounts(CIRInstruction& instruction, uint32_t registerCount)
{
    // The list covers the leading sources, and those after it keep the common count. Of the
    // destinations only the first is changed; the six others of TILED_QUAD_OFFSETS keep
    // `registerCount`.
    const auto setCounts = [&](std::initializer_list<uint32_t> sources, uint32_t destination) {
        // The pointer walks the source slots from the first one, so a list must not be longer than
        // the number of sources in the opcode's row.
        SIROperand* source = instruction.Sources().data();
        for (const uint32_t count : sources)
            (source++)->SetRegisterCount(count);
        instruction.SetDestinationRegisterCount(0, destination);
    };
    switch (instruction.Opcode())
    {
    // With a `registerCount` of 2, source 0 spans four registers while source 1 and the
    // destination keep two.
    case LANE_SHUFFLE_DOWN: return setCounts({2 * registerCount}, registerCount);
    // Source 1 gets no registers; sources 0 and 2 and the destination have one, whatever the
    // instruction's count.
    case INSERT_ELEMENT: return setCounts({1, 0, 1}, 1);
    // Widening doubles the size of the data, so one register of words fills two of dwords.
    case WIDEN_WORDS: return setCounts({1}, 2);
    case RESCALE_THREAD_OFFSET: return setCounts({1}, 1);
    case PREFIX_SUM_MASKED: return setCounts({registerCount, registerCount, 1}, registerCount);
    // The source takes no register, while the destinations are as wide as the instruction.
    case PREFIX_COUNT: return setCounts({0}, registerCount);
    case PREFIX_COUNT_MASKED: return setCounts({registerCount, 1}, registerCount);
    case READ_THREAD_HEADER_ID: return setCounts({1}, registerCount);
    case TILED_QUAD_OFFSETS: return setCounts({1, 1}, 1);
    default: return;
    }
}

} // namespace

ErrorCode CIRAluInstructionLoomA::Initialize(uint32_t registerCount)
{
    // Here the count is that of the immediates.
    if (Opcode() == MOV_IMM_LANES)
        return AllocateOperands({.sources = registerCount, .destinations = 1});

    // The table is searched before the shared layouts because it overrides some of them:
    // MUL_WIDE_I32 has two destinations in the base class but three here, the last of which is
    // dedicated.
    for (const SOpcodeLayout& layout : g_cLayouts)
    {
        if (!layout.opcodes.Contains(Opcode()))
            continue;
        // A predicated MAD_I32, for example, gets three sources, one flag source and two
        // destinations.
        const SOperandCounts counts = {.sources = layout.sources,
                                       .flagSources = layout.isPredicable && IsPredicated(),
                                       .destinations = layout.destinations,
                                       .flagDestinations = Opcode() == TILED_QUAD_OFFSETS};
        TARN_TRY(AllocateOperands(counts, registerCount));
        SetIrregularRegisterCounts(*this, registerCount);
        return ErrorCode::Ok();
    }
    return CIRAluInstructionCommon::Initialize(registerCount);
}

bool CIRAluInstructionLoomA::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    // Integer division always splits, and so does a math opcode with an operand selector. For the
    // rest the answer depends on how the operands spread over registers.
    if (UsesMathUnit())
    {
        return IsIntegerDivideOpcode(Opcode()) || HasOperandSelector() ||
               CSplitRules(*this, 1, platform, workarounds).SpreadsOneRegister();
    }
    switch (Opcode())
    {
    // Splits only if the values lie in registers and the index may differ from lane to lane. An
    // immediate value, or an index that is scalar or immediate, needs no halves.
    case LANE_SHUFFLE: return !Source(0).IsImmediate() && !Source(1).IsScalar() && !Source(1).IsImmediate();
    case LANE_SHUFFLE_DOWN:
    case BITFIELD_EXTRACT_U32:
    case BITFIELD_EXTRACT_I32: return true;
    case BITFIELD_INSERT: return workarounds.Has(WORKAROUND::SPLIT_BITFIELD_MASK);
    // The lowering runs these in two halves of eight lanes on this generation; the allocators must know, so that the first
    // half overwrites no scalar source that the second still reads.
    case MAD_F32:
    case LERP_F32: return true;
    default: return CIRAluInstructionCommon::MustSplitSimd16(platform, workarounds);
    }
}

bool CIRAluInstructionLoomA::UsesImplicitDerivatives() const
{
    // The base class counts the coarse derivatives alone; the fine ones, which are lowered here,
    // join them.
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::FINE_DERIVATIVE) || CIRAluInstructionCommon::UsesImplicitDerivatives();
}

bool CIRAluInstructionLoomA::ReadsArchitectureRegister() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_ARCHITECTURE_REGISTER);
}

bool CIRAluInstructionLoomA::IsPlainInstruction() const
{
    // A scan lowers to a whole sequence, as EmitLaneScan shows, so it can't be handled as one
    // plain instruction.
    return !HasOpcodeTrait(Opcode(), SIROpcodeRow::PREFIX_SCAN) && CIRAluInstructionCommon::IsPlainInstruction();
}

bool CIRAluInstructionLoomA::IsPlainTransfer() const
{
    return !HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::HALF_CONVERSION) &&
           !HasOpcodeTrait(Opcode(), SIROpcodeRow::PREFIX_SCAN) && !ReadsArchitectureRegister() &&
           CIRAluInstructionCommon::IsPlainTransfer();
}

bool CIRAluInstructionLoomA::IsHoistable() const
{
    // What reads other lanes' values depends on which lanes run, so passes keep it in its loop.
    return !IsCrossLaneOpcode() && CIRAluInstructionCommon::IsHoistable();
}

bool CIRAluInstructionLoomA::AcceptsScalarSources() const
{
    // CIRAluInstructionCommon refuses scalar sources for any math opcode, so those that can take
    // them must be answered before the call below. Integer divisions pass on to it and are
    // refused.
    if (UsesMathUnit() && !IsIntegerDivideOpcode(Opcode()))
        return !HasOperandSelector();
    return !HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::REFUSES_SCALAR_SOURCES) &&
           CIRAluInstructionCommon::AcceptsScalarSources();
}

// Names the destinations that follow the results proper. The indices must match the counts in
// g_cLayouts: MUL_WIDE_I32 has three destinations, and index 2 is the dedicated one.
// UsesPackedOperands skips these, so they need not be packed.
bool CIRAluInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    switch (Opcode())
    {
    case MUL_WIDE_I32:
    case MUL_WIDE_U32: return destination == 2;
    case MAD_I32:
    case MAD_U32:
    case PREFIX_RECOMBINE_MASKED:
    case PREFIX_COUNT_RECOMBINE_MASKED: return destination == 1;
    case PREFIX_SUM_MASKED:
    case PREFIX_COUNT_MASKED:
    // Index 0 holds the result and the rest are dedicated: two for the masked scans and six for
    // TILED_QUAD_OFFSETS.
    case TILED_QUAD_OFFSETS: return destination != 0;
    default: return false;
    }
}

SOperandTie CIRAluInstructionLoomA::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // The result is the old vector with an element replaced, hence the tie to source 0. An
    // immediate or replicated source 0 has no register with matching offsets, so it is left to the
    // general rule.
    if (Opcode() == INSERT_ELEMENT && destination == 0 && !Source(0).IsImmediate() && !Source(0).IsReplicated())
        return {HasAccessMarkFlag() ? OPERAND_TIE::COPIED_CHANGED : OPERAND_TIE::COPIED, 0, offset};
    return CIRAluInstructionCommon::ClassifyOperandAccess(destination, offset);
}

ErrorCode CIRAluInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    // The indexed reads are told to handle eight lanes at a time.
    constexpr uint32_t addressLanes = 8;
    const CLowering lower(*this, kernel);
    // Half conversions are recognised by their trait, so they need no case in the switch.
    if (HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::HALF_CONVERSION))
        return EmitUnaryConversion(lower);

    switch (Opcode())
    {
    // Signed and unsigned forms share a sequence and differ in the native type alone, which has to
    // match the opcode's signedness.
    case MUL_WIDE_I32: return EmitWideMultiply(lower, D);
    case MUL_WIDE_U32: return EmitWideMultiply(lower, UD);
    case MAD_I32: return EmitIntegerMultiplyAdd(lower, D);
    case MAD_U32: return EmitIntegerMultiplyAdd(lower, UD);
    case MAD_I32_BY_I16: return EmitTypedMultiplyAdd(lower, D);
    case MAD_I16: return EmitTypedMultiplyAdd(lower, W);
    case MAD_U16: return EmitTypedMultiplyAdd(lower, UW);
    case MAD_I8: return EmitTypedMultiplyAdd(lower, B);
    case MAD_U8: return EmitTypedMultiplyAdd(lower, UB);
    case ADD_CARRY_U32: return EmitTwoResultOperation(lower, NATIVE_OPCODE::ADD_WITH_CARRY);
    case SUB_BORROW_U32: return EmitTwoResultOperation(lower, NATIVE_OPCODE::SUBTRACT_WITH_BORROW);

    case FIRST_BIT_HIGH_U32: return EmitOneSource(kernel, NATIVE_OPCODE::FIRST_BIT_HIGH, UD);
    case FIRST_BIT_HIGH_I32: return EmitOneSource(kernel, NATIVE_OPCODE::FIRST_BIT_HIGH, D);
    case FIRST_BIT_LOW: return EmitOneSource(kernel, NATIVE_OPCODE::FIRST_BIT_LOW, UD);
    case COUNT_BITS: return EmitOneSource(kernel, NATIVE_OPCODE::COUNT_BITS, UD);
    case REVERSE_BITS: return EmitOneSource(kernel, NATIVE_OPCODE::REVERSE_BITS, UD);
    case SHL_I32: return EmitTwoSource(kernel, NATIVE_OPCODE::SHIFT_LEFT, D);
    case ASR_I32: return EmitTwoSource(kernel, NATIVE_OPCODE::SHIFT_RIGHT_ARITHMETIC, D);
    case BITFIELD_EXTRACT_U32: return EmitBitFieldExtract(lower, UD);
    case BITFIELD_EXTRACT_I32: return EmitBitFieldExtract(lower, D);
    // One sequence serves three opcodes whose layouts differ: four sources for the insert, two for
    // the mask and three for the merge. A change to it has to hold for each of them.
    case BITFIELD_INSERT:
    case BITFIELD_MASK:
    case BITFIELD_MERGE: return EmitBitFieldInsert(lower);

    case DERIV_X_FINE: return EmitLanePairDifference(lower);
    case DERIV_Y_FINE: return EmitLaneQuadDifference(lower);
    case LANE_WINDOW: return EmitConcatenatedWindow(lower);
    case LANE_SHUFFLE: return EmitIndexedRegisterRead(lower, addressLanes);
    case LANE_SHUFFLE_DOWN: return EmitPerLaneIndexedRegisterRead(lower, addressLanes);
    // Plain and masked scans share a sequence, though the masked ones have three sources and a
    // third destination.
    case PREFIX_SUM:
    case PREFIX_SUM_MASKED:
    case PREFIX_COUNT:
    case PREFIX_COUNT_MASKED: return EmitLaneScan(lower);
    case PREFIX_RECOMBINE:
    case PREFIX_RECOMBINE_MASKED:
    case PREFIX_COUNT_RECOMBINE_MASKED: return EmitSumDifference(lower);

    case INSERT_ELEMENT: return EmitElementInsert(lower);
    case MOV_IMM_LANES: return EmitImmediateElements(lower);
    case WIDEN_WORDS: return EmitWordsToDwordsMove(lower);
    case READ_NUMBERED_REGISTER: return EmitNumberedRegisterRead(lower);
    case READ_FLAG_ELEMENT: return EmitFlagElementRead(lower);
    case READ_CONTROL_ELEMENT: return EmitControlElementRead(lower);
    case READ_THREAD_HEADER_ID: return EmitThreadHeaderIdRead(lower);
    case READ_STATE_FIELD: return EmitStateFieldRead(lower);
    case RESCALE_THREAD_OFFSET: return EmitThreadOffsetRescale(lower);
    // The variant flag matters to this sequence alone; the other cases do not pass it on.
    case TILED_QUAD_OFFSETS: return EmitTiledGroupOffsets(lower, HasVariantFlag());
    default: return CIRAluInstructionCommon::EmitNative(kernel);
    }
}

ErrorCode CIRAluInstructionLoomA::EmitMathFunction(CNativeKernel& kernel, MATH_FUNCTION function) const
{
    // One-source functions always work on floats. The last argument separates this form from the
    // two-source one, which also lets the caller choose the type.
    return EmitFunctionInstruction(CLowering(*this, kernel), function, F, false);
}

ErrorCode CIRAluInstructionLoomA::EmitMathFunction2(CNativeKernel& kernel, MATH_FUNCTION function, NATIVE_TYPE type) const
{
    return EmitFunctionInstruction(CLowering(*this, kernel), function, type, true);
}

ErrorCode CIRAluInstructionLoomA::EmitUnaryConversion(const CLowering& lower) const
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    // These moves bring the old value into the destination, so they have to precede the operation
    // that writes over it.
    TARN_TRY(EmitDestinationMoves(lower.Kernel()));
    // This is the one conversion that reads halves, taken as words; the others read floats and
    // write halves.
    if (Opcode() == F16_TO_F32)
        return lower.Operation().FromHalf(lower.DestinationBase(0).F(), lower.Source(0, W));
    return lower.Operation().ToHalf(lower.DestinationBase(0), lower.Source(0, F));
}

// Builds running sums in place in `valueDestination`, with `workDestination` as room for the
// shifted copies. The values must already be there. For 16 lanes the sums are not complete until
// EmitLaneScan adds its last pass.
ErrorCode CIRAluInstructionLoomA::EmitLanePrefixSum(const CLowering& lower, uint32_t workDestination,
                                                    uint32_t valueDestination) const
{
    return EmitShiftAndAddPasses(lower, lower.DestinationBase(workDestination), lower.DestinationBase(valueDestination), false);
}

ErrorCode CIRAluInstructionLoomA::EmitConcatenatedWindow(const CLowering& lower) const
{
    return EmitRegisterWindow(lower, false);
}

ErrorCode CIRAluInstructionLoomA::EmitLaneScan(const CLowering& lower) const
{
    // The passes work on what this leaves in the destinations, so it has to run first.
    TARN_TRY(EmitScanValues(lower));
    // Destination 1 is the work register and destination 0 gets the sums, which is why the layouts
    // give scans at least two destinations.
    TARN_TRY(EmitLanePrefixSum(lower, 1, 0));
    // The last pass, a shift by eight lanes, is a whole register.
    const CNativeOperand sum = lower.DestinationBase(0);
    // After shifts of one, two and four, a lane holds the sum of at most eight lanes ending with
    // itself. With a 1 in all lanes the first register holds 1 to 8 and the second 8 throughout;
    // adding them gives 9 to 16. NoMask lets the add run in disabled lanes too. Eight lanes are
    // complete without it.
    return Width() == 16 ? lower.Emit().NoMask().Add(sum + 1, sum, sum + 1) : ErrorCode::Ok();
}

} // namespace TARN
