// Tells an OpenGL driver how to lay out the constants of a compiled kernel. `Record` is an OpenGL output record that has its
// inner record and is zero otherwise; the state may be null.
#pragma once

#include "frontends/opengl/shader_building.h"
#include "il/declared_numbers.h"

#include <algorithm>
#include <bit>

namespace TARN
{

/// Hands out the places of a header in turn.
class CHeaderLayout
{
public:
    static constexpr uint32_t g_cRegisterBytes = 32;

    /// The offset of an entry, or the mark of an absent one.
    uint32_t Place(bool isPresent, uint32_t bytes = g_cRegisterBytes)
    {
        // The exchange returns the old size and advances it, so the order of calls is the layout.
        // Placing a present entry, an absent one and a present one of 64 bytes gives 0, the absent
        // mark and 32, with a size of 96.
        return isPresent ? std::exchange(m_size, m_size + bytes) : g_cAbsentHeaderEntry;
    }
    /// Two planes fill a register.
    uint32_t PlaceClipPlanes(uint8_t mask)
    {
        // A mask of 0b10110 has three planes, which round up to two registers or 64 bytes.
        return Place(mask != 0, DivideRoundingUp(static_cast<uint32_t>(std::popcount(mask)), 2) * g_cRegisterBytes);
    }
    uint32_t Size() const { return m_size; }

private:
    uint32_t m_size = 0;
};

template <class Record>
void LayOutHeader(const CVertexShader& shader, const SCompilerInputStateVertexShaderOpenGL* state, Record& record,
                  CHeaderLayout& header)
{
    uint32_t* offsets = record.HeaderEntryOffset;
    // Without a state the function returns early, and this fill is what marks each entry absent.
    std::ranges::fill(record.HeaderEntryOffset, g_cAbsentHeaderEntry);
    if (!state)
        return;
    constexpr uint32_t matrixBytes = 64;
    // A byte for each input.
    const uint32_t conversionBytes = shader.GetInputDeclarations()->GetCount() > 32 ? 64 : 32;
    // Above 32 inputs a single register no longer holds a byte for each, so the entry grows to
    // two.
    offsets[Record::INPUT_CONVERSIONS] =
        header.Place(shader.Has(WORKAROUND::CONVERT_VERTEX_INPUTS) && state->VertexMasksInputs, conversionBytes);
    offsets[Record::CLIP_PLANES] = header.PlaceClipPlanes(state->OutputEntryMask);
    // Needs both the state's request and a shader that declares the vertex ID; otherwise no space
    // is spent.
    offsets[Record::VERTEX_ID_OFFSET] =
        header.Place(state->VertexOffsetsVertexId && shader.GetProgramData().vertexIdInput.isDeclared);
    offsets[Record::POSITION_MATRIX] = header.Place(state->VertexTransformsPosition, matrixBytes);
    offsets[Record::CLIP_VERTEX_MATRIX] = header.Place(state->VertexTransformsClipVertex, matrixBytes);
    offsets[Record::ADDED_TEXTURE_COORDINATE] = header.Place(state->VertexAddsTextureCoordinate);
    offsets[Record::EXTRA_PAYLOAD] = header.Place(state->VertexHasExtraPayload);
}

void LayOutHeader(const CHullShader&, const SCompilerInputStateHullShaderOpenGL* state, auto&, CHeaderLayout& header)
{
    // The offset is not recorded: as the sole entry it can only be at 0, and the header size shows
    // whether it is there.
    header.Place(state && state->HullFlags[SCompilerInputStateHullShaderOpenGL::OUTPUT_COUNT_FOLLOWS_INPUT]);
}

void LayOutHeader(const CDomainShader&, const SCompilerInputStateDomainShaderOpenGL* state, auto&, CHeaderLayout& header)
{
    if (state)
        header.PlaceClipPlanes(state->OutputEntryMask);
}

void LayOutHeader(const CGeometryShader&, const SCompilerInputStateGeometryShaderOpenGL* state, auto&, CHeaderLayout& header)
{
    if (state)
        header.PlaceClipPlanes(state->OutputEntryMask);
}

template <class Record>
void LayOutHeader(const CPixelShader& shader, const SCompilerInputStatePixelShaderOpenGL* state, Record& record,
                  CHeaderLayout& header)
{
    const SPixelShaderData& data = shader.GetPixelData();
    uint32_t* offsets = record.HeaderEntryOffset;
    // X and Y are present together and take 8 + 24 bytes, so the next entry starts on a register
    // boundary.
    offsets[Record::SAMPLE_POSITIONS_X] = header.Place(record.Inner->needsSamplePositions, 8);
    offsets[Record::SAMPLE_POSITIONS_Y] = header.Place(record.Inner->needsSamplePositions, CHeaderLayout::g_cRegisterBytes - 8);
    const bool hasFog = state && state->PixelGroupEnable;
    // The color and the four parameters add up to 16 + 4 * 4 = 32 bytes, again a whole register.
    // The loop needs the four parameter entries to be numbered consecutively.
    offsets[Record::FOG_COLOR] = header.Place(hasFog, 4 * sizeof(float));
    for (uint32_t entry = Record::FOG_PARAMETER_0; entry <= Record::FOG_PARAMETER_3; ++entry)
        offsets[entry] = header.Place(hasFog, sizeof(float));
    offsets[Record::POSITION_TRANSFORM] = header.Place(data.declaresPosition);
    // The driver knows where this one is.
    header.Place(shader.Has(WORKAROUND::CLAMP_SOURCE_ALPHA) && shader.GetRenderTargetCount() > 1);
    offsets[Record::STENCIL_OUTPUT] =
        header.Place(data.writesStencil && shader.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A);
    offsets[Record::OUTPUT_PREPARATION] = header.Place(state && state->PixelInputFlag && !state->PixelOmitsPreparationPayload);
    record.InnerFlag = record.Inner->suggestsWiderSimd;
}

template <class Record>
void LayOutHeader(const CComputeShader& shader, const SCompilerInputStateComputeShaderOpenGL* state, Record& record,
                  CHeaderLayout& header)
{
    // False for a null state, which keeps the two lines below from dereferencing it. At most one
    // of the two entries is present.
    const bool readsGroupCount = state && shader.GetComputeData().groupCountMask != SHADER_MASK::NONE;
    record.HeaderEntryOffset[Record::GROUP_COUNT] = header.Place(readsGroupCount && !state->ComputeIsIndirectDispatch);
    record.HeaderEntryOffset[Record::INDIRECT_GROUP_COUNT] = header.Place(readsGroupCount && state->ComputeIsIndirectDispatch);
}

template <class Shader, class State, class Record>
void DescribeConstants(const Shader& shader, const State* state, Record& record)
{
    CHeaderLayout header;
    LayOutHeader(shader, state, record, header);
    record.HeaderSize = header.Size();
    // Divides without remainder, because each stage's entries add up to whole registers.
    record.HeaderSize32 = header.Size() / CHeaderLayout::g_cRegisterBytes;

    using PairMask = decltype(record.OutputPairMask);
    // Counts the distinct pairs of constant registers in use, which works if the numbers arrive in
    // ascending order. Registers 0, 1, 5 and 6 fall into pairs 0, 0, 2 and 3: the count is 3, the
    // mask 0b1101 and the output size 96 bytes.
    uint32_t pairCount = 0;
    uint32_t nextPair = 0;
    for (const uint32_t number : DeclaredNumbers(shader.GetConstantRegisterDeclarations()))
    {
        const uint32_t pair = number / 2;
        pairCount += pair >= nextPair;
        nextPair = pair + 1;
        // A pair beyond the mask's width is still counted but gets no bit, as shifting that far
        // would be undefined.
        if (pair < 8 * sizeof(PairMask))
            record.OutputPairMask |= PairMask{1} << pair;
    }
    record.OutputSize = pairCount * CHeaderLayout::g_cRegisterBytes;
    record.OutputSize32Delta = pairCount - record.Inner->gather.registerCount;
}

} // namespace TARN
