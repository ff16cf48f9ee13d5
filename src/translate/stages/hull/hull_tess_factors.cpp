// The checks of the staged tessellation factors that some generations need before the patch header leaves the thread: the
// factors are rounded as the partitioning rounds them, and header word 0 gets a flag bit for each test that a rounded
// factor fails.
#include "compiler/target/workarounds.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "support/status.h"
#include "translate/stages/hull/hull_simd_translator.h"

namespace TARN
{
namespace
{

/// Header word 0 collects the flags.
constexpr uint32_t g_cFlagWord = 0;
/// The largest factor of a triangle whose edges may still be checked, and the inside factor that needs no check.
constexpr uint32_t g_cTriangleEdgeLimit = 11;
constexpr uint32_t g_cSmallestInsideFactor = 2;

/// Whether the rounded inside factor decides between the small-factor test and the edge test.
bool HasSmallFactorTest(TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    return partitioning != TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_ODD;
}

} // namespace

ErrorCode CHullShaderSimdTranslator::BeginConditional(CIRInstructionList& block, uint32_t flag)
{
    TARN_TRY(PushBranchLabel());
    const uint32_t label = GetBranchLabel();
    return Ir(block).Predicate(IRFlag(flag)).If(label, label);
}

ErrorCode CHullShaderSimdTranslator::EmitElse(CIRInstructionList& block)
{
    const uint32_t ending = GetBranchLabel();
    TARN_TRY(PopBranchLabel());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(Ir(block).Else(GetBranchLabel()));
    return EmitLabel(ending, block);
}

ErrorCode CHullShaderSimdTranslator::EndConditional(CIRInstructionList& block)
{
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(PopBranchLabel());
    // The outermost conditional's end jumps to a label of its own, placed right after it.
    const bool isOutermost = IsBranchLabelStackEmpty();
    if (isOutermost)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(Ir(block).EndIf(GetBranchLabel()));
    if (!isOutermost)
        return ErrorCode::Ok();
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    return PopBranchLabel();
}

ErrorCode CHullShaderSimdTranslator::EmitPartitionRounding(CIRInstructionList& block, const SRegisterVector& destination,
                                                           const SRegisterVector& source,
                                                           TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    const CIRBuilder ir = Ir(block);
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
    {
        const SIRRegister value = IRRegister(destination[component]);
        TARN_TRY(ir.Alu(IR_OPCODE::CEIL_F32, value, IRRegister(source[component])));
        TARN_TRY(ir.Alu(IR_OPCODE::F32_TO_U32, value, value));
        // Even partitioning rounds up to an even count, odd partitioning to an odd one.
        if (partitioning == TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN)
        {
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, value, value, IRImmediate(1u)));
            TARN_TRY(ir.Alu(IR_OPCODE::AND, value, value, IRImmediate(0xFFFFFFFEu)));
        }
        else if (partitioning == TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_ODD)
            TARN_TRY(ir.Alu(IR_OPCODE::OR, value, value, IRImmediate(1u)));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdTranslator::EmitChannelFlags(CIRInstructionList& block, const SRegisterVector& flags,
                                                      uint32_t accumulator, uint32_t mask)
{
    const CIRBuilder ir = Ir(block);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        const SIRRegister lanes = IRRegister(map.NewRegister());
        const SIRRegister isSet = IRFlag(map.GetFlagRegister(0, 0));
        TARN_TRY(ir.Move(IR_OPCODE::FLAG_TO_LANES, {lanes}, {IRFlag(flags[channel])}));
        // The flag is the move's flag destination; its first destination is a scratch register of the lowering.
        CIRDataMovementRef toFlag;
        TARN_TRY(ir.Move(IR_OPCODE::LANES_TO_FLAG, {}, {lanes}, &toFlag));
        toFlag->SetFlagDestinationRegister(isSet.number);
        TARN_TRY(ir.Predicate(isSet).Alu(IR_OPCODE::OR, IRRegister(accumulator), IRRegister(accumulator), IRImmediate(1u)));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdTranslator::EmitTriangleTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                                      const SRegisterVector& roundedRow1, uint32_t accumulator)
{
    // The sum of the three rounded edges above the limit.
    const CIRBuilder ir = Ir(block);
    const SIRRegister sum = IRRegister(roundedRow0[0]);
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, sum, IRRegister(roundedRow1[1]), IRRegister(roundedRow1[2])));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, sum, sum, IRRegister(roundedRow1[3])));
    SRegisterVector flags;
    flags[0] = GetSimdRegisterMap().GetFlagRegister(2, 0);
    TARN_TRY(ir.Condition(IL_COMPARISON::GREATER)
                 .Compare(IR_OPCODE::CMP_U32, IRFlag(flags[0]), sum, IRImmediate(g_cTriangleEdgeLimit)));
    return EmitChannelFlags(block, flags, accumulator, 1);
}

ErrorCode CHullShaderSimdTranslator::EmitQuadTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                                  const SRegisterVector& roundedRow1, uint32_t accumulator)
{
    const CIRBuilder ir = Ir(block);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SIRRegister sameInside = IRFlag(map.GetFlagRegister(3, 0));
    TARN_TRY(ir.Condition(IL_COMPARISON::EQUAL)
                 .Compare(IR_OPCODE::CMP_U32, sameInside, IRRegister(roundedRow0[2]), IRRegister(roundedRow0[3])));
    // With equal inside factors the edges are counted as even partitioning counts them.
    for (const uint32_t edge : roundedRow1)
    {
        TARN_TRY(ir.Predicate(sameInside).Alu(IR_OPCODE::ADD_U32, IRRegister(edge), IRRegister(edge), IRImmediate(1u)));
        TARN_TRY(ir.Predicate(sameInside).Alu(IR_OPCODE::AND, IRRegister(edge), IRRegister(edge), IRImmediate(0xFFFFFFFEu)));
    }
    // x, y := max and sum of the opposite edges; x := the two together.
    for (uint32_t pair = 0; pair < 2; ++pair)
    {
        TARN_TRY(ir.Alu(IR_OPCODE::MAX_U32, IRRegister(roundedRow0[pair]), IRRegister(roundedRow1[pair]),
                        IRRegister(roundedRow1[pair + 2])));
    }
    for (uint32_t pair = 0; pair < 2; ++pair)
    {
        TARN_TRY(ir.Predicate(sameInside)
                     .Alu(IR_OPCODE::ADD_U32, IRRegister(roundedRow0[pair]), IRRegister(roundedRow1[pair]),
                          IRRegister(roundedRow1[pair + 2])));
    }
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, IRRegister(roundedRow0[0]), IRRegister(roundedRow0[0]), IRRegister(roundedRow0[1])));
    SRegisterVector flags;
    flags[0] = map.GetFlagRegister(2, 0);
    TARN_TRY(ir.Condition(IL_COMPARISON::GREATER)
                 .Compare(IR_OPCODE::CMP_U32, IRFlag(flags[0]), IRRegister(roundedRow0[0]), IRImmediate(g_cTriangleEdgeLimit)));
    return EmitChannelFlags(block, flags, accumulator, 1);
}

ErrorCode CHullShaderSimdTranslator::EmitEdgeInsideTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                                        const SRegisterVector& roundedRow1, uint32_t accumulator,
                                                        TESSELLATOR_DOMAIN_TYPE domain)
{
    const CIRBuilder ir = Ir(block);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool isQuad = domain == TESSELLATOR_DOMAIN_TYPE::QUAD;
    const uint32_t edgeMask = isQuad ? 0xF : 0x7;
    // The values derived from the inside factors: two for a quad (from words 3 and 2), one for a triangle (word 4).
    const uint32_t derivedCount = isQuad ? 2 : 1;
    const auto insideSource = [&](uint32_t index) {
        return isQuad ? IRRegister(roundedRow0[2 + index]) : IRRegister(roundedRow1[0]);
    };
    // The edge that channel c of the test compares, and the derived value that it meets.
    const auto edge = [&](uint32_t channel) { return IRRegister(roundedRow1[isQuad ? channel : channel + 1]); };
    const auto derivedFor = [&](uint32_t channel) { return IRRegister(roundedRow0[isQuad ? (channel & 1) ^ 1 : 0]); };
    const auto deriveInside = [&](uint32_t addend, uint32_t factor) -> ErrorCode {
        for (uint32_t index = 0; index < derivedCount; ++index)
        {
            const SIRRegister derived = IRRegister(roundedRow0[index]);
            const SIRRegister high = IRRegister(map.NewRegister());
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, derived, insideSource(index), IRImmediate(addend)));
            if (factor == 1)
                continue;
            CRefPtr<CIRAluInstruction> wide;
            TARN_TRY(ir.Alu(IR_OPCODE::MUL_WIDE_I32, high, derived, IRImmediate(factor), &wide));
            wide->SetDestinationRegister(1, derived.number);
        }
        return ErrorCode::Ok();
    };
    const auto compareEdges = [&](bool isEdgeFirst, uint32_t firstFlag) -> ErrorCode {
        SRegisterVector flags = {};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((edgeMask >> channel & 1) == 0)
                continue;
            flags[channel] = map.GetFlagRegister(firstFlag + channel, 0);
            const SIRRegister a = isEdgeFirst ? edge(channel) : derivedFor(channel);
            const SIRRegister b = isEdgeFirst ? derivedFor(channel) : edge(channel);
            TARN_TRY(ir.Condition(IL_COMPARISON::GREATER).Compare(IR_OPCODE::CMP_I32, IRFlag(flags[channel]), a, b));
        }
        return EmitChannelFlags(block, flags, accumulator, edgeMask);
    };

    // An edge above three times the inside factor less one (four times, for a triangle) is flagged.
    TARN_TRY(deriveInside(0xFFFFFFFFu, isQuad ? 3 : 4));
    TARN_TRY(compareEdges(true, 2));
    // Without a flag so far: an edge whose count, less one, times four stays below the inside factor less two.
    const uint32_t unflagged = map.GetFlagRegister(1, 0);
    TARN_TRY(ir.Condition(IL_COMPARISON::EQUAL)
                 .Compare(IR_OPCODE::CMP_U32, IRFlag(unflagged), IRRegister(accumulator), IRImmediate(0u)));
    TARN_TRY(BeginConditional(block, unflagged));
    TARN_TRY(deriveInside(0xFFFFFFFEu, 1));
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((edgeMask >> channel & 1) == 0)
            continue;
        const SIRRegister value = edge(channel);
        const SIRRegister high = IRRegister(map.NewRegister());
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, value, value, IRImmediate(1u)));
        CRefPtr<CIRAluInstruction> wide;
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_WIDE_I32, high, value, IRImmediate(4u), &wide));
        wide->SetDestinationRegister(1, value.number);
    }
    TARN_TRY(compareEdges(false, 6));
    return EndConditional(block);
}

ErrorCode CHullShaderSimdTranslator::EmitTessFactorProcessing(CIRInstructionList& block, TESSELLATOR_DOMAIN_TYPE domain,
                                                              TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    if (!ChecksTessFactors(GetWorkarounds(), domain, partitioning))
        return ErrorCode::Ok();
    const SRegisterVector row0 = GetHeaderRow(0);
    const SRegisterVector row1 = GetHeaderRow(1);
    m_patchHeaderMask.low |= 1u << g_cFlagWord;
    CSimdRegisterMap& map = GetSimdRegisterMap();
    SRegisterVector rounded0;
    SRegisterVector rounded1;
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
    {
        rounded0[component] = map.NewRegister();
        rounded1[component] = map.NewRegister();
    }
    const CIRBuilder ir = Ir(block);
    const uint32_t smallest = partitioning == TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_ODD ? 3 : 2;
    const uint32_t accumulator = row0[g_cFlagWord];
    const uint32_t isSmall = map.GetFlagRegister(1, 0);
    const bool hasSmallTest = HasSmallFactorTest(partitioning);
    if (domain == TESSELLATOR_DOMAIN_TYPE::TRIANGLE)
    {
        TARN_TRY(EmitPartitionRounding(block, rounded1, row1, partitioning));
        if (partitioning != TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN)
            TARN_TRY(ir.Alu(IR_OPCODE::MAX_U32, IRRegister(rounded1[0]), IRRegister(rounded1[0]), IRImmediate(smallest)));
        if (hasSmallTest)
        {
            TARN_TRY(
                ir.Condition(IL_COMPARISON::EQUAL)
                    .Compare(IR_OPCODE::CMP_U32, IRFlag(isSmall), IRRegister(rounded1[0]), IRImmediate(g_cSmallestInsideFactor)));
            TARN_TRY(BeginConditional(block, isSmall));
            TARN_TRY(EmitTriangleTest(block, rounded0, rounded1, accumulator));
            TARN_TRY(EmitElse(block));
        }
    }
    else
    {
        TARN_TRY(EmitPartitionRounding(block, rounded0, row0, partitioning));
        TARN_TRY(EmitPartitionRounding(block, rounded1, row1, partitioning));
        if (partitioning == TESSELLATOR_PARTITIONING_TYPE::INTEGER)
        {
            for (const uint32_t inside : {rounded0[2], rounded0[3]})
                TARN_TRY(ir.Alu(IR_OPCODE::MAX_U32, IRRegister(inside), IRRegister(inside), IRImmediate(smallest)));
        }
        if (hasSmallTest)
        {
            TARN_TRY(ir.Alu(IR_OPCODE::MIN_U32, IRRegister(rounded0[0]), IRRegister(rounded0[2]), IRRegister(rounded0[3])));
            TARN_TRY(
                ir.Condition(IL_COMPARISON::EQUAL)
                    .Compare(IR_OPCODE::CMP_U32, IRFlag(isSmall), IRRegister(rounded0[0]), IRImmediate(g_cSmallestInsideFactor)));
            TARN_TRY(BeginConditional(block, isSmall));
            TARN_TRY(EmitQuadTest(block, rounded0, rounded1, accumulator));
            TARN_TRY(EmitElse(block));
        }
    }
    TARN_TRY(EmitEdgeInsideTest(block, rounded0, rounded1, accumulator, domain));
    if (hasSmallTest)
        TARN_TRY(EndConditional(block));
    return ErrorCode::Ok();
}

} // namespace TARN
