// The pixel shader builder: shading phases, render targets and interpolation.
#include <tarn/shader_builders.h>

#include "il/builders/shader_record.h"
#include "support/status.h"

namespace TARN
{
namespace
{

using enum SHADER_USAGE;

// Bounds the numbers that GetRenderTargetActive looks up: 0 to 9 can be active, 10 and above are
// reported as inactive.
constexpr uint32_t g_cMaxRenderTargetRegisters = 10;

// Searches from the newest phase to the oldest, so when two phases have the same rate the later
// one wins. The decrement sits in the loop condition because the index is unsigned: with two
// phases it visits 1, then 0, and with none the body is not entered.
s_shader* FindShadingPhase(const SPixelBuilderState& pixel, TARN_SHADING_RATE rate)
{
    for (uint32_t index = pixel.shadingPhases.Size(); index-- > 0;)
    {
        if (pixel.shadingPhases[index]->pixel.shadingRate == rate)
            return pixel.shadingPhases[index].Get();
    }
    return nullptr;
}

bool IsRenderTarget(const SChannelRecord& channel)
{
    return channel.usage == PRIMARY_COLOR;
}

/// Whether the channel has one of `Usages` and leaves its interpolation to the pipeline state.
template <SHADER_USAGE... Usages>
bool HasDefaultMode(const SChannelRecord& channel)
{
    return channel.interpolationMode == SHADER_INTERPOLATION_MODE::DEFAULT && ((channel.usage == Usages) || ...);
}

constexpr auto IsDefaultSecondaryColor = HasDefaultMode<SECONDARY_COLOR, BACK_SECONDARY_COLOR>;

/// A bit for each attribute, set when `holds` accepts its channel x. After 32 attributes the bits start over.
uint32_t AttributeMask(const CRegisterArray& inputs, bool (*holds)(const SChannelRecord&))
{
    uint32_t mask = 0;
    uint32_t bit = 1;
    // The bits count attributes, not registers: empty slots and the inputs skipped below use none.
    // With a position in register 0, a colour in 1, nothing in 2 and a texture coordinate in 3,
    // the colour gets bit 0 and the coordinate bit 1, so a mask that accepts just the coordinate
    // is 2.
    for (const COwnedPtr<SRegisterRecord>& input : inputs.Slots())
    {
        if (!input)
            continue;
        const SChannelRecord& x = input->channels[0];
        if (!x.declared || x.usage == POSITION || x.usage == SAMPLE_INDEX)
            continue;
        if (holds(x))
            mask |= bit;
        // The bit moves on whether or not `holds` accepted the input, so masks made with different
        // predicates share one numbering. A rotation keeps the bit alive where a shift would drop
        // it after the 32nd attribute.
        bit = std::rotl(bit, 1);
    }
    return mask;
}

} // namespace

ErrorCode CPixelShaderIfc::Create(SHADER_VERSION_TYPE version, CPixelShaderIfc*& builder)
{
    return CreateBuilder(version, SHADER_TYPE::PIXEL, builder);
}

void CPixelShaderIfc::SetIsPositionCenter(bool isCenter)
{
    RecordOf(this).pixel.isPositionCenter = isCenter;
}

void CPixelShaderIfc::SetIsYPositionInverted(bool isInverted)
{
    RecordOf(this).pixel.isYPositionInverted = isInverted;
}

void CPixelShaderIfc::SetClearShaderType(CLEAR_PS type)
{
    RecordOf(this).pixel.clearShaderType = type;
}

void CPixelShaderIfc::SetShadingRate(TARN_SHADING_RATE rate)
{
    RecordOf(this).pixel.shadingRate = rate;
}

ErrorCode CPixelShaderIfc::SetIsMultiRateShader()
{
    SPixelBuilderState& pixel = RecordOf(this).pixel;
    // A phase cannot hold phases itself, so nesting stops at one level.
    TARN_REQUIRE(!pixel.isShadingPhase);
    pixel.isMultiRate = true;
    return ErrorCode::Ok();
}

bool CPixelShaderIfc::IsMultiRateShader() const
{
    return RecordOf(this).pixel.isMultiRate;
}

ErrorCode CPixelShaderIfc::CreateShadingPhase(TARN_SHADING_RATE rate, CPixelShaderIfc*& phase)
{
    s_shader& record = RecordOf(this);
    TARN_REQUIRE(record.pixel.isMultiRate);
    // Cleared after the check: a failed allocation leaves null, while a builder that is not
    // multi-rate leaves the caller's pointer alone.
    phase = nullptr;

    COwnedPtr<s_shader> created = MakeOwned<s_shader>(record.version, SHADER_TYPE::PIXEL);
    TARN_TRY_ALLOC(created);
    // These settings are copied once, so they have to be set on the parent before it creates its
    // phases; later changes do not reach an existing phase.
    created->pixel.isPositionCenter = record.pixel.isPositionCenter;
    created->pixel.isYPositionInverted = record.pixel.isYPositionInverted;
    created->pixel.clearShaderType = record.pixel.clearShaderType;
    created->pixel.isShadingPhase = true;
    created->pixel.shadingRate = rate;
    // The parent owns the phase and the caller gets a borrowed pointer. The array holds owning
    // pointers, so growing it does not move the phases themselves. A rate that is already present
    // is not refused.
    TARN_TRY_ALLOC(record.pixel.shadingPhases.Append(std::move(created)));
    phase = BuilderOf<CPixelShaderIfc>(record.pixel.shadingPhases.Back().Get());
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderIfc::GetShadingPhase(TARN_SHADING_RATE rate, CPixelShaderIfc*& phase) const
{
    TARN_REQUIRE(IsMultiRateShader());
    phase = BuilderOf<CPixelShaderIfc>(FindShadingPhase(RecordOf(this).pixel, rate));
    return TARN_CHECK(phase != nullptr);
}

bool CPixelShaderIfc::HasShadingPhase(TARN_SHADING_RATE rate) const
{
    return FindShadingPhase(RecordOf(this).pixel, rate) != nullptr;
}

uint32_t CPixelShaderIfc::GetNumShadingPhases() const
{
    return RecordOf(this).pixel.shadingPhases.Size();
}

void CPixelShaderIfc::DeclarePixelToSampleRegisters(uint32_t count)
{
    s_shader& record = RecordOf(this);
    // On a plain pixel shader the call does nothing and notes no error.
    if (record.pixel.isMultiRate || record.pixel.isShadingPhase)
        record.NoteStore(s_shader::SetRegisterBytes(record.pixelToSampleRegisters, count));
}

bool CPixelShaderIfc::GetRenderTargetActive(uint32_t target) const
{
    const SRegisterRecord* output = target < g_cMaxRenderTargetRegisters ? RecordOf(this).outputs.Get(target) : nullptr;
    return output && output->channels[0].declared && output->AnyChannel(IsRenderTarget);
}

uint32_t CPixelShaderIfc::GetRenderTargetCount() const
{
    uint32_t count = 0;
    for (const COwnedPtr<SRegisterRecord>& output : RecordOf(this).outputs.Slots())
        count += output && output->AnyChannel(IsRenderTarget);
    return count;
}

uint32_t CPixelShaderIfc::GetMaxRenderTargetIndex() const
{
    return RecordOf(this).outputs.HighestIndex();
}

bool CPixelShaderIfc::DeclaresInputPosition() const
{
    return AnyChannel(RecordOf(this).inputs, [](const SChannelRecord& channel) { return channel.usage == POSITION; });
}

bool CPixelShaderIfc::UsesDefaultColorInterpolation() const
{
    const CRegisterArray& inputs = RecordOf(this).inputs;
    // Secondary colours count here by x, y and z alone, since UsesDefaultFogInterpolation handles
    // their channel w. A secondary colour with just w in the default mode thus affects fog, not
    // colour.
    return AnyChannel(inputs, HasDefaultMode<PRIMARY_COLOR, BACK_PRIMARY_COLOR>) ||
           AnyChannel(inputs, IsDefaultSecondaryColor, SHADER_MASK::XYZ);
}

bool CPixelShaderIfc::UsesDefaultFogInterpolation() const
{
    // Channel w of a secondary colour counts as fog.
    const CRegisterArray& inputs = RecordOf(this).inputs;
    return AnyChannel(inputs, IsDefaultSecondaryColor, SHADER_MASK::W) || AnyChannel(inputs, HasDefaultMode<FOG_FACTOR>);
}

bool CPixelShaderIfc::UsesDefaultTextureCoordinateInterpolation() const
{
    return AnyChannel(RecordOf(this).inputs, HasDefaultMode<TEXTURE_COORDINATE>);
}

uint32_t CPixelShaderIfc::GetConstantInterpolationMask() const
{
    // The lambda must capture nothing, because AttributeMask takes a plain function pointer.
    return AttributeMask(RecordOf(this).inputs, [](const SChannelRecord& channel) {
        return channel.interpolationMode == SHADER_INTERPOLATION_MODE::CONSTANT;
    });
}

uint32_t CPixelShaderIfc::GetDefaultColorInterpolationMask() const
{
    // A secondary colour is judged by its channel x here, since AttributeMask passes no other
    // channel. Back colours, which UsesDefaultColorInterpolation accepts, do not set a bit but
    // still take up a position in the mask.
    return AttributeMask(RecordOf(this).inputs, HasDefaultMode<PRIMARY_COLOR, SECONDARY_COLOR>);
}

uint32_t CPixelShaderIfc::GetDefaultTextureInterpolationMask() const
{
    return AttributeMask(RecordOf(this).inputs, HasDefaultMode<TEXTURE_COORDINATE>);
}

uint32_t CPixelShaderIfc::GetDefaultFogInterpolationMask() const
{
    return AttributeMask(RecordOf(this).inputs, HasDefaultMode<FOG_COORDINATE, FOG_FACTOR>);
}

} // namespace TARN
