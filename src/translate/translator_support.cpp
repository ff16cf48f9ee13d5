/*
 * Supplies helpers for translating shader instructions: sign thresholds, color conversion
 * coefficients, offset scaling, stage state bits, scratch access insertion and null-tolerant
 * shader lookups. The stage state queries share one record lookup and one mask width. Both scratch
 * insertions run through a single template that creates, numbers and places the instruction,
 * differing only in the callback that builds it.
 */
#include "translate/translator_support.h"

#include "compiler/shader/shader.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/basic_block.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "support/float_formats.h"
#include "translate/translator.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_instruction.h>
#include <tarn/stage_keys.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

using Matrix = std::array<uint32_t, 9>;

// The bit patterns of each standard's forward and inverse matrix.
constexpr Matrix g_cForwardMatrices[] = {
    {0x3E8379B7, 0x3F010E99, 0x3DC882F1, 0xBE17C7C5, 0xBE94FD09, 0x3EE0E0EB, 0x3EE0E0EB, 0xBEBC4EB5, 0xBD924852},
    {0x3E991687, 0x3F1645A2, 0x3DE978D5, 0xBE2CCA2E, 0xBEA99AE9, 0x3F000000, 0x3F000000, 0xBED65E89, 0xBDA685DB},
    {0x3E3AFB7F, 0x3F1D3C36, 0x3D7DF3B6, 0xBDCE1C58, 0xBEAD5CFB, 0x3EE0DED3, 0x3EE0DED3, 0xBECC3C9F, 0xBD23D70A},
};
// Rows pair by index with the forward table, whose size alone bounds the lookup, so a standard
// must be added to both tables at the same position.
constexpr Matrix g_cInverseMatrices[] = {
    {0x3F950A81, 0, 0x3FCC4A9D, 0x3F950A81, 0xBEC89507, 0xBF501EAC, 0x3F950A81, 0x40011A54, 0},
    {0x3F800000, 0, 0x3FB374BC, 0x3F800000, 0xBEB020C5, 0xBF36D1E1, 0x3F800000, 0x3FE2D0E5, 0},
    {0x3F950A67, 0, 0x3FE58106, 0x3F950A67, 0xBE5A1CAC, 0xBF0872B0, 0x3F950A67, 0x40072B02, 0},
};

/// Mode 2, the finest, counts single units.
constexpr uint32_t g_cFinestMode = 2;
constexpr uint32_t g_cStageStateBits = 5;

} // namespace

// Without denormals the thresholds move from zero out to the least normal of either sign and
// become inclusive, so a denormal matches neither side, just as zero does.
std::array<SSignSide, 2> GetSignSides(bool keepsDenormals)
{
    if (keepsDenormals)
        return {{{IL_COMPARISON::LESS, 0, g_cFloatMinusOne}, {IL_COMPARISON::GREATER, 0, g_cFloatOne}}};
    return {{{IL_COMPARISON::LESS_EQUAL, g_cFloatSignBit | g_cFloatLeastNormal, g_cFloatMinusOne},
             {IL_COMPARISON::GREATER_EQUAL, g_cFloatLeastNormal, g_cFloatOne}}};
}

// The standard comes from the X immediate of operand 1 and is returned even when out of range. In
// that case matrix is left untouched, so a caller must check the result before using the
// coefficients.
uint32_t FillColorConversionMatrix(std::span<float, 9> matrix, const CShaderInstruction& instruction, bool inverse)
{
    const uint32_t standard = instruction.GetImmediateForChannel(1, SHADER_CHANNEL::X);
    if (standard >= std::size(g_cForwardMatrices))
        return standard;
    const Matrix& bits = inverse ? g_cInverseMatrices[standard] : g_cForwardMatrices[standard];
    // The words are float encodings, so they are reinterpreted, not converted: 0x3F800000 becomes
    // 1.0.
    std::transform(bits.begin(), bits.end(), matrix.begin(), [](uint32_t word) { return std::bit_cast<float>(word); });
    return standard;
}

uint32_t CInstructionTranslator::ComputeScaledOffset(uint32_t a, uint32_t b) const
{
    // Scaled by the units of modes 0 and 1 over those of the finest mode; 32 and 8 where the family has no modes.
    const uint32_t units = GetModeUnitCount(g_cFinestMode);
    // A count of 4 gives logarithm 2 and the factors 4 and 1. A nonzero count may have at most two
    // trailing zero bits, or the shift for b would be negative.
    const int32_t logarithm = units == 0 ? -1 : std::countr_zero(units);
    return a * (1u << (4 - logarithm)) + b * (1u << (2 - logarithm));
}

uint32_t CInstructionTranslator::GetStageStateMask() const
{
    const SStageKey* record = GetStageStateRecord();
    // Bits above the low five are dropped: a unitMask of 0x65 yields 0x05. No record reads as no
    // bits set.
    return record ? record->unitMask & ((1u << g_cStageStateBits) - 1) : 0;
}

bool CInstructionTranslator::StageStateMaskHasBit(uint32_t bit) const
{
    // The range test must come first, since shifting a 32-bit value by 32 or more is undefined.
    return bit < 32 && (GetStageStateMask() >> bit & 1) != 0;
}

namespace
{

template <class Create>
ErrorCode InsertScratchInstruction(CIRPosition position, CBasicBlock& block, CRegisterNumbering& registers, Create create)
{
    CRefPtr<CIRScratchInstructionLoomA> made;
    TARN_TRY(create(block.Pool(), made));
    made->AssignDestinationRegistersFromCounter(registers);
    // The end position holds no instruction to take an origin from, so an appended instruction
    // gets none here.
    if (position != block.end())
        made->SetOrigin(position->Origin());
    return block.InsertInstructionBefore(position, CIRInstructionRef(made));
}

} // namespace

ErrorCode CInstructionTranslator::InsertScratchMoveBefore(const SScratchAccess& access, CIRPosition position, CBasicBlock& block,
                                                          CRegisterNumbering& registers)
{
    return InsertScratchInstruction(
        position, block, registers,
        [&](CObjectPool& pool, CRefPtr<CIRScratchInstructionLoomA>& made) { return CreateScratchWrite(pool, access, made); });
}

ErrorCode CInstructionTranslator::InsertScratchBlockReadBefore(const SScratchAccess& access, CIRPosition position,
                                                               CBasicBlock& block, CRegisterNumbering& registers)
{
    return InsertScratchInstruction(
        position, block, registers,
        [&](CObjectPool& pool, CRefPtr<CIRScratchInstructionLoomA>& made) { return CreateScratchRead(pool, access, made); });
}

SURFACE_FORMAT GetViewSurfaceFormat(const CShader* shader, uint32_t view)
{
    const CShaderResourceDecl* views = shader ? shader->GetViewDeclarations() : nullptr;
    return views ? views->GetSurfaceFormat(view) : SURFACE_FORMAT::UNKNOWN;
}

const CShaderRegisterLayout* GetSamplerLayout(const CShader* shader)
{
    // Null results both from a missing shader and from a binding that pushes no inline data. The
    // layout stays owned elsewhere.
    if (!shader)
        return nullptr;
    const SStageBindingInfo& binding = shader->GetBindingInfo();
    return binding.PushesInlineData() ? binding.registerLayout : nullptr;
}

} // namespace TARN
