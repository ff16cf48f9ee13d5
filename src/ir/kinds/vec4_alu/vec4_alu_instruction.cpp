/*
 * Implements the generation-independent part of vec4 ALU instructions: operand layout, in-place
 * opcode rewrites, and the answers that passes ask for. Initialize sorts opcodes by their table
 * row and passes them to one of the Allocate helpers, which size the operands. Most answers are
 * worked out from the current opcode on each call, so they follow a rewrite, while the arity group
 * is stored and has to be updated by hand.
 */
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"

#include "compiler/target/workarounds.h"
#include "ir/lowering/native_codes.h"
#include "ir/opcode_table.h"

namespace TARN
{

using enum IR_OPCODE;

CIRVec4AluInstruction::CIRVec4AluInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                                             bool isPredicated)
    : CIRInstruction(pool, IR_KIND::VEC4_ALU, width, opcode), m_platform(platform),
      m_opcodeGroup(GetOpcodeArity(opcode, IR_KIND::VEC4_ALU))
{
    // This has to be stored before Initialize runs, since AllocatePredicable looks at it to decide
    // on a flag source.
    StorePredicated(isPredicated);
}

ErrorCode CIRVec4AluInstruction::AllocatePredicable(uint32_t registerCount, uint32_t destinations)
{
    // A select needs the flag as its condition, so it gets the slot even when the instruction
    // isn't predicated.
    const bool readsFlag = IsPredicated() || IsVec4SelectOpcode(Opcode());
    return AllocateOperands({.sources = Operation().sources, .flagSources = readsFlag, .destinations = destinations},
                            registerCount);
}

ErrorCode CIRVec4AluInstruction::AllocateUnpredicable(uint32_t registerCount, uint32_t destinations)
{
    return AllocateOperands({.sources = Operation().sources, .destinations = destinations}, registerCount);
}

ErrorCode CIRVec4AluInstruction::AllocateTwoResults(uint32_t registerCount, bool isPredicable)
{
    // The bool adds one: three destinations at width 4, otherwise two.
    const uint32_t destinations = 2 + NeedsHalfScratch();
    TARN_TRY(isPredicable ? AllocatePredicable(registerCount, destinations) : AllocateUnpredicable(registerCount, destinations));
    // The allocation gives all operands the same count, so the scratch, which is last, is widened
    // to its two registers afterwards.
    if (NeedsHalfScratch())
        LastDestination().SetRegisterCount(2);
    return ErrorCode::Ok();
}

ErrorCode CIRVec4AluInstruction::Initialize(uint32_t registerCount)
{
    // The order of the tests matters: the two plain layouts leave first, and what reaches the end
    // must use the math unit or be VEC4_FRACT_F32.
    const VEC4_SOURCES sources = GetIROpcodeRow(Opcode()).vec4Sources;
    if (sources == VEC4_SOURCES::ANY_LENGTH)
        return AllocatePredicable(registerCount);
    if (sources == VEC4_SOURCES::ONE_REGISTER)
        return AllocatePredicable(1);
    if (IsVec4WideningOpcode(Opcode()))
        return AllocateUnpredicable(registerCount);
    // Wide multiplies always get one register, whatever the caller asked for.
    if (IsVec4WideMultiplyOpcode(Opcode()))
        return AllocateTwoResults(1, true);
    if (sources == VEC4_SOURCES::ENDS_IN_IMMEDIATE)
    {
        TARN_TRY(AllocatePredicable(Opcode() == VEC4_MOV_PACKED_IMM_F32 ? registerCount : 1));
        // The trailing immediate is part of the instruction and takes up no register.
        LastSource().SetRegisterCount(0);
        return ErrorCode::Ok();
    }

    TARN_REQUIRE(UsesMathUnit() || Opcode() == VEC4_FRACT_F32);
    TARN_TRY(AllocatePredicable(registerCount));
    // Here only the destination and a possible flag keep the caller's layout; each source is cut
    // back to one register.
    for (SIROperand& source : Sources())
        source.SetRegisterCount(1);
    return ErrorCode::Ok();
}

ErrorCode CIRVec4AluInstruction::InsertSourceAndRemapOpcode()
{
    TARN_TRY(InsertSourceSlot());
    // The opcode must be one of the two adds, as everything but VEC4_ADD_F32 turns into
    // VEC4_MAD_F64. The slot is inserted first, so a failure there leaves the opcode unchanged.
    SetOpcode(Opcode() == VEC4_ADD_F32 ? VEC4_MAD_F32 : VEC4_MAD_F64);
    // Without this the folding rules would still be those of a two-source operation.
    m_opcodeGroup = OPCODE_ARITY::THREE_SOURCES;
    return ErrorCode::Ok();
}

void CIRVec4AluInstruction::ConvertToHomogeneousDotProduct()
{
    SetOpcode(VEC4_DOT_HOMOGENEOUS_F32);
    m_opcodeGroup = OPCODE_ARITY::OTHER;
}

bool CIRVec4AluInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    return IsPredicated() == other.IsPredicated() && m_predicateInverted == other.IsPredicateInverted();
}

bool CIRVec4AluInstruction::AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const
{
    if (UsesMathUnit())
    {
        return m_platform.renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_B &&
               !(HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::INTEGER_DIVISION) &&
                 workarounds.Has(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE));
    }
    // Moves and selects have no type of their own and take that of the destination, so the answer
    // depends on the operand and not on the opcode.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVE_OR_SELECT))
        return IsAnyOf(Destination(0).DataType(), IR_TYPE::F32, IR_TYPE::I32);
    return HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::SOURCE_MODIFIERS);
}

bool CIRVec4AluInstruction::AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const
{
    return (includesDedicated || !IsDedicatedDestination(destination)) && !IsVec4WideningOpcode(Opcode());
}

IR_TYPE CIRVec4AluInstruction::GetSourceDataType(uint32_t) const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVE_OR_SELECT) ? Destination(0).DataType() : Operation().sourceType;
}

NATIVE_TYPE CIRVec4AluInstruction::SourceType() const
{
    // A packed immediate expands to floats, so the native type is fixed here and the IR type isn't
    // consulted.
    return HasPackedImmediate(Opcode()) ? NATIVE_TYPE::F : DataTypeToHardwareType(GetSourceDataType(0));
}

NATIVE_TYPE CIRVec4AluInstruction::ResultType() const
{
    // A move or select must not convert, so its result has the type of its source.
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVE_OR_SELECT) ? SourceType() : DataTypeToHardwareType(Operation().resultType);
}

LANE_GROUP CIRVec4AluInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    // Dedicated destinations are reported for all lanes because scratch writes may ignore the
    // execution mask.
    return IsNoMask() || IsDedicatedDestination(destination) ? LANE_GROUP::ALL : QuarterLanes(0);
}

bool CIRVec4AluInstruction::IsConstantLoad() const
{
    return Opcode() == VEC4_MOV_PACKED_IMM_F32 || (Opcode() == VEC4_MOV && Source(0).IsImmediate());
}

bool CIRVec4AluInstruction::IsCommutative() const
{
    return HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::COMMUTATIVE);
}

bool CIRVec4AluInstruction::IsDotProduct() const
{
    return HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::DOT_PRODUCT);
}

} // namespace TARN
