/*
 * Walks a Direct3D 9 token stream to find out which constants and samplers it involves, without
 * translating it. CheckD3D9Tokens holds constant numbers against given ranges, while
 * AnalyzeD3D9Tokens counts the definitions, adds the constants that modifiers and pixel 1.x
 * opcodes call for, and can fill a store on the way. CountD3D9Constants runs that analysis without
 * a store and turns the counts into slot limits. Each walk makes its own reader, so the functions
 * share no state and can be called in any order.
 */
#include "frontends/d3d9/token_analysis.h"

#include "frontends/d3d9/tokens/token_reader.h"
#include "support/status.h"

#include <tarn/d3d9.h>

namespace TARN
{
namespace
{

/// What a vertex shader of Direct3D 8 is given room for, whatever it defines.
constexpr uint32_t g_cDirect3D8VertexDefinitions = 12;
/// What a pixel translator without a stream is given room for.
constexpr uint32_t g_cDefaultPixelDefinitions = 32;

bool IsSourceInRange(const SD3D9Source& source, uint32_t rowCount, const SD3D9ConstantRanges& ranges)
{
    // A relative index is known only at run time, so such a source passes with any number.
    // Otherwise all rows must fit: with 32 constants, 3 rows from number 29 end at 32 and pass,
    // while from number 30 they would need 33.
    if (source.IsFloatConstant())
        return source.isRelative || source.number + rowCount <= ranges.floatCount;
    switch (source.type)
    {
    case D3D9_REGISTER_TYPE::INT_CONSTANT: return source.number + rowCount <= ranges.intCount;
    case D3D9_REGISTER_TYPE::BOOL_CONSTANT: return source.number + rowCount <= ranges.boolCount;
    default: return true;
    }
}

bool AreConstantsInRange(const SD3D9DecodedInstruction& instruction, const SD3D9ConstantRanges& ranges)
{
    switch (instruction.opcode)
    {
    case D3DSIO_DEF: return instruction.destination.number < ranges.floatCount;
    case D3DSIO_DEFI: return instruction.destination.number < ranges.intCount;
    case D3DSIO_DEFB: return instruction.destination.number < ranges.boolCount;
    default: break;
    }
    for (uint32_t index = 0; index < instruction.sourceCount; ++index)
    {
        // Only the second source of a matrix instruction spans several registers. M4x4 with c4
        // reads c4 to c7, so it needs a floatCount of at least 8.
        const uint32_t rowCount = index == 1 ? GetD3D9MatrixRowCount(instruction.opcode) : 1;
        if (!IsSourceInRange(instruction.sources[index], rowCount, ranges))
            return false;
    }
    return true;
}

/// The constants that a pixel 1.x translator adds to those of the shader.
struct SAddedConstants : SD3D9ModifierNeeds
{
    bool bumpMatrix = false;
    bool bumpLuminance = false;

    void Add(SD3D9ModifierNeeds needs)
    {
        fractions |= needs.fractions;
        scales |= needs.scales;
    }

    void AddForPixelOpcode(D3D9_OPCODE opcode, D3D9_VERSION version)
    {
        bumpMatrix |= IsD3D9BumpOpcode(opcode);
        bumpLuminance |= opcode == D3DSIO_TEXBEML || (IsD3D9BumpOpcode(opcode) && version == D3D9_VERSION::PS_1_3);
        fractions |= opcode == D3DSIO_CND;
        // Version 1.4 leaves here, so the opcodes tested below add nothing for it.
        if (version == D3D9_VERSION::PS_1_4)
        {
            fractions |= opcode == D3DSIO_BEM;
            return;
        }
        fractions |= opcode == D3DSIO_TEXM3x2DEPTH;
        scales |= opcode == D3DSIO_TEXCOORD || opcode == D3DSIO_TEXM3x3SPEC || opcode == D3DSIO_TEXM3x3VSPEC ||
                  opcode == D3DSIO_TEXM3x3 || opcode == D3DSIO_TEXM3x2DEPTH;
    }

    // Each flag stands for one constant, however many instructions asked for it. TEXBEM in version
    // 1.3 sets both bump flags and so counts as 2.
    uint32_t Count() const { return uint32_t{fractions} + scales + bumpMatrix + bumpLuminance; }
};

// Counts definitions, not the highest number: a lone DEF of c10 adds 1, and defining one register
// twice adds 2. Without a store it only counts.
void NoteDefinition(const SD3D9DecodedInstruction& instruction, SD3D9ConstantRanges& counts, CD3D9ConstantStore* store)
{
    const uint32_t number = instruction.destination.number;
    switch (instruction.opcode)
    {
    case D3DSIO_DEF:
        ++counts.floatCount;
        if (store)
            store->SetFloatConstant(number, instruction.values);
        break;
    case D3DSIO_DEFI:
        ++counts.intCount;
        if (store)
            store->SetIntConstant(number, instruction.values);
        break;
    case D3DSIO_DEFB:
        ++counts.boolCount;
        if (store)
            store->SetBoolConstant(number, instruction.values.front());
        break;
    default: break;
    }
}

/// Up to version 1.4 an instruction samples the stage of its destination.
bool SamplesDestinationStage(D3D9_OPCODE opcode)
{
    switch (opcode)
    {
    case D3DSIO_TEX:
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXDP3TEX: return true;
    default: return false;
    }
}

constexpr uint32_t RegisterBit(const SD3D9Register& operand)
{
    // The remainder is taken before the shift and keeps it below 32, beyond which it would be
    // undefined. Register 33 therefore shares bit 1 with register 1.
    return 1u << operand.number % 32;
}

} // namespace

ErrorCode CheckD3D9Tokens(D3D9Tokens tokens, const SD3D9ConstantRanges& ranges)
{
    CD3D9TokenReader reader(tokens);
    while (reader.Next())
    {
        const SD3D9DecodedInstruction& instruction = reader.GetInstruction();
        TARN_REQUIRE(AreConstantsInRange(instruction, ranges));
        if (IsPixel1xVersion(reader.GetVersion()) && IsD3D9BumpOpcode(instruction.opcode))
            TARN_REQUIRE(instruction.destination.number < g_cD3D9TextureStageCount);
    }
    // Next also returns false when it can't go on, so the walk counts as complete only if it
    // stopped at the end token.
    return TARN_CHECK(reader.IsAtEndToken());
}

SD3D9ModifierNeeds GetD3D9ModifierNeeds(const SD3D9Source& source)
{
    using enum D3D9_SOURCE_MODIFIER;
    // The range test relies on the order of the enumerators: a modifier placed between SIGN and
    // TIMES_2_NEGATE would count as needing the scales.
    return {.fractions = source.modifier == BIAS || source.modifier == BIAS_NEGATE,
            .scales = source.modifier >= SIGN && source.modifier <= TIMES_2_NEGATE};
}

SD3D9ModifierNeeds GetD3D9ModifierNeeds(const SD3D9Destination& destination)
{
    using enum D3D9_RESULT_SHIFT;
    // Here too the order matters: DIVIDE_8 has to be the lowest of the divisions and TIMES_2 the
    // lowest of the multiplications.
    return {.fractions = destination.shift >= DIVIDE_8 && destination.shift <= DIVIDE_2,
            .scales = destination.shift >= TIMES_2 && destination.shift <= TIMES_8};
}

SD3D9ConstantRanges AnalyzeD3D9Tokens(D3D9_API_LEVEL apiLevel, D3D9Tokens tokens, CD3D9ConstantStore* store)
{
    CD3D9TokenReader reader(tokens);
    const D3D9_VERSION version = reader.GetVersion();
    // Returns a fixed count without reading any instruction, so a store that was passed in gets
    // nothing.
    if (apiLevel == D3D9_API_LEVEL::DIRECT3D_8 && version < D3D9_VERSION::VS_2_0)
        return {.floatCount = g_cDirect3D8VertexDefinitions};

    SD3D9ConstantRanges counts;
    SAddedConstants added;
    while (reader.Next())
    {
        const SD3D9DecodedInstruction& instruction = reader.GetInstruction();
        NoteDefinition(instruction, counts, store);
        // Modifiers count in every version, but opcodes only in pixel 1.x.
        if (instruction.hasDestination && instruction.destination.hasParameterMark)
        {
            added.Add(GetD3D9ModifierNeeds(instruction.destination));
            if (IsPixel1xVersion(version))
                added.AddForPixelOpcode(instruction.opcode, version);
        }
        for (const SD3D9Source& source : instruction.Sources())
            added.Add(GetD3D9ModifierNeeds(source));
    }

    // Added once, after the walk has gathered all flags. In a 1.1 pixel shader, three DEFs, a BIAS
    // source and a TEXBEM give 3 + 2 = 5. The bump constants are only counted; just the fractions
    // and scales have values to store here.
    counts.floatCount += added.Count();
    if (store && added.fractions)
        store->SetFloatConstant(g_cD3D9FractionConstant, g_cD3D9FractionValues);
    if (store && added.scales)
        store->SetFloatConstant(g_cD3D9ScaleConstant, g_cD3D9ScaleValues);
    return counts;
}

SD3D9ConstantSlots CountD3D9Constants(D3D9_API_LEVEL apiLevel, D3D9Tokens tokens, SHADER_TYPE stage)
{
    // These counts stand only for an empty stream. Otherwise the analysis replaces them, and bools
    // are placed directly after floats: 3 floats and 2 bools give a floatEnd of 3 and a boolEnd of
    // 5.
    SD3D9ConstantRanges counts = {.floatCount = stage == SHADER_TYPE::PIXEL ? g_cDefaultPixelDefinitions : 0};
    if (!tokens.empty())
        counts = AnalyzeD3D9Tokens(apiLevel, tokens, nullptr);
    return {.floatEnd = counts.floatCount, .boolEnd = counts.floatCount + counts.boolCount, .total = counts.Total()};
}

uint32_t FindSampledRegisters(D3D9Tokens tokens)
{
    uint32_t mask = 0;
    // For a stream that isn't a pixel shader the condition fails at once and the mask stays 0.
    for (CD3D9TokenReader reader(tokens); IsPixelVersion(reader.GetVersion()) && reader.Next();)
    {
        const SD3D9DecodedInstruction& instruction = reader.GetInstruction();
        const D3D9_OPCODE opcode = instruction.opcode;
        if (IsPixel1xVersion(reader.GetVersion()))
        {
            // In these versions the destination number is also the stage, so TEX to t2 sets bit 2.
            if (SamplesDestinationStage(opcode) && instruction.destination.hasParameterMark)
                mask |= RegisterBit(instruction.destination);
        }
        else if (opcode == D3DSIO_TEX || opcode == D3DSIO_TEXLDD || opcode == D3DSIO_TEXLDL)
        {
            for (const SD3D9Source& source : instruction.Sources())
                mask |= source.IsTextureOrSampler() ? RegisterBit(source) : 0;
        }
    }
    return mask;
}

} // namespace TARN
