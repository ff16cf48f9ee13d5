// The rewrites with which the translators of pixel versions 1.x bring operands into forms that the IL has.
#include "frontends/d3d9/pixel/pixel_translator_14.h"

#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{
namespace
{

// Only the register numbers count. Reading one constant twice with different swizzles or modifiers
// is no conflict.
bool AreDifferentConstants(const SD3D9Source& left, const SD3D9Source& right)
{
    return left.type == D3D9_REGISTER_TYPE::CONSTANT && right.type == D3D9_REGISTER_TYPE::CONSTANT && left.number != right.number;
}

// For these modifiers the cached temporary holds the value before negation, and
// ExpandSourceModifier negates it on reading.
bool NegatesResult(D3D9_SOURCE_MODIFIER modifier)
{
    using enum D3D9_SOURCE_MODIFIER;
    return modifier == BIAS_NEGATE || modifier == SIGN_NEGATE || modifier == TIMES_2_NEGATE;
}

/// The component of the scale or fraction constant that holds the factor of a shift.
SHADER_CHANNEL GetShiftFactorChannel(D3D9_RESULT_SHIFT shift)
{
    // Multiplying and dividing by the same amount share a component, because FinishDestination has
    // already chosen between the scale and the fraction constant.
    switch (shift)
    {
    case D3D9_RESULT_SHIFT::TIMES_2:
    case D3D9_RESULT_SHIFT::DIVIDE_2: return SHADER_CHANNEL::Y;
    case D3D9_RESULT_SHIFT::TIMES_4:
    case D3D9_RESULT_SHIFT::DIVIDE_4: return SHADER_CHANNEL::Z;
    default: return SHADER_CHANNEL::W;
    }
}

} // namespace

// ---- Writing plain instructions

void CD3D9PixelShader14Translator::Emit(const SInstruction& instruction)
{
    TranslateInstruction(instruction);
    // Cached values computed from the written register are now out of date. Code that writes a
    // register by another path has to report it too, as EmitSample and WriteRegister do.
    m_modifierCache.NoteWrite(instruction.destination);
}

void CD3D9PixelShader14Translator::Emit(D3D9_OPCODE opcode, const SD3D9Destination& destination,
                                        std::initializer_list<SD3D9Source> sources)
{
    Emit(MakeD3D9Instruction(opcode, destination, sources));
}

void CD3D9PixelShader14Translator::Emit(D3D9_OPCODE opcode, const SD3D9Register& destination, SHADER_MASK mask,
                                        std::initializer_list<SD3D9Source> sources)
{
    Emit(opcode, MakeDestinationFromRegister(destination, mask), sources);
}

void CD3D9PixelShader14Translator::EmitSample(D3D9_SAMPLE_CONTROL control, const SD3D9Register& result,
                                              const SD3D9Source& coordinates, uint32_t sampler)
{
    // The check guards the index into m_samplers below.
    if (!m_emit.Require(sampler < g_cD3D9SamplerCount))
        return;
    // Only the number of `result` is used: the sample lands in the temporary of that number,
    // whatever type of register was passed. The coordinates are read without their swizzle.
    SInstruction sample = MakeD3D9Instruction(
        D3DSIO_TEX, MakeDestinationFromRegister(MakeD3D9Temporary(result.number)),
        {coordinates.WithSwizzle(SShaderSwizzle::Identity()), MakeD3D9Register(D3D9_REGISTER_TYPE::SAMPLER, sampler)});
    sample.control = static_cast<uint32_t>(control);

    const bool isFlat = m_samplers[sampler].resourceType == SHADER_RESOURCE_TYPE::TEXTURE_2D;
    const SHADER_MASK dimensions = isFlat ? SHADER_MASK::XY : SHADER_MASK::XYZ;
    // A plain sample reads two coordinates for a 2D texture and three for other types. The other
    // controls may need the fourth component as well, so they read all four.
    TranslateSample(sample, control == D3D9_SAMPLE_CONTROL::PLAIN ? dimensions : SHADER_MASK::XYZW);
    m_modifierCache.NoteWrite(sample.destination);
}

// For callers that write the IL themselves. The write is reported here, before it happens, so
// cached values of the old contents must be fetched earlier.
CILOperand CD3D9PixelShader14Translator::WriteRegister(const SD3D9Register& named, SHADER_MASK mask)
{
    const SD3D9Destination destination = MakeDestinationFromRegister(named, mask);
    m_modifierCache.NoteWrite(destination);
    return TranslateDestinationRegister(destination);
}

SD3D9Source CD3D9PixelShader14Translator::TakeFreshTemporary()
{
    // The fixed co-issue temporary is noted first, so that the allocation already takes it into
    // account.
    NoteTemporary(g_cCoissueResult.number);
    return MakeD3D9Temporary(AllocateTemporary());
}

/// The result can hold an intermediate value itself, unless it is one of the two sources that are still to be read.
SD3D9Destination CD3D9PixelShader14Translator::ChooseIntermediate(const SD3D9Destination& result, const SD3D9Source& first,
                                                                  const SD3D9Source& second)
{
    if (IsSameRegister(result, first) || IsSameRegister(result, second))
        return MakeDestinationFromRegister(GetIntermediate());
    // The modifier is dropped because saturating an intermediate value would clamp it before the
    // calculation is finished.
    return WithModifier(result, D3D9_RESULT_MODIFIER::NONE);
}

// ---- Declarations and constants

IL_REGISTER_TYPE CD3D9PixelShader14Translator::GetILRegisterType(const SD3D9Register& named)
{
    // Looking up an input register declares it as a side effect, so no separate declaration step
    // is needed for it.
    if (named.type == D3D9_REGISTER_TYPE::INPUT)
        TranslateDeclaration(MakeDestinationFromRegister(named));
    return CD3D9PixelShaderTranslatorCore::GetILRegisterType(named);
}

/// An empty mask stands for all components. Each use adds those that it needs.
void CD3D9PixelShader14Translator::DeclareTexCoordInput(uint32_t stage, SHADER_MASK mask)
{
    if (!m_emit.Require(stage < g_cD3D9TextureStageCount))
        return;
    const SD3D9Destination declared = MakeDestinationFromRegister(MakeD3D9Register(D3D9_REGISTER_TYPE::TEXTURE, stage),
                                                                  mask == SHADER_MASK::NONE ? SHADER_MASK::XYZW : mask);
    TranslateDeclaration(WithModifier(declared, m_isCentroid ? D3D9_RESULT_MODIFIER::CENTROID : D3D9_RESULT_MODIFIER::NONE));
    // Masks accumulate over the uses of a stage: XY followed by Z gives XYZ.
    m_texCoords[stage].mask |= declared.writeMask;
}

void CD3D9PixelShader14Translator::DeclareSampler(uint32_t sampler, D3D9_TEXTURE_TYPE type)
{
    SetSamplerUsed(sampler, true);
    SetSamplerResourceType(sampler, ConvertD3D9TextureType(type));
}

CILOperand CD3D9PixelShader14Translator::UseBumpMatrix(uint32_t stage)
{
    if (!m_emit.Require(stage < g_cD3D9TextureStageCount))
        return {};
    m_context.clampedConstants->SetFloatConstantUnclamped(GetD3D9BumpMatrixConstant(stage), {});
    // ApplyBumpConstantLayout later reserves room for the matrix and luminance values of the
    // stages that carry this flag.
    SetBumpFlag(stage);
    return IL::Constant(g_cFirstBumpMatrixConstant + stage);
}

SD3D9Source CD3D9PixelShader14Translator::DefineInternalConstant(uint32_t number, const D3D9ConstantRecord& values)
{
    if (m_context.apiLevel < D3D9_API_LEVEL::DIRECT3D_9)
        m_context.clampedConstants->SetFloatConstantUnclamped(number, values);
    // The value is stored unclamped because an internal factor such as 2 would not survive the
    // limits on constants of versions 1.x.
    m_constants->SetFloatConstantUnclamped(number, values);
    return MakeD3D9Register(D3D9_REGISTER_TYPE::CONSTANT, number);
}

// ---- Sources

void CD3D9PixelShader14Translator::ExpandSourceModifier(SD3D9Source& source, SHADER_MASK used)
{
    using enum D3D9_SOURCE_MODIFIER;
    // A plain negation needs no extra instruction and stays on the source. Other modifiers have to
    // lie within the range that EmitModifier covers.
    if (source.modifier == NONE || source.modifier == NEGATE || !m_emit.Require(source.modifier <= TIMES_2_NEGATE))
        return;

    // Passing `used` lets a cached value serve even when components that this instruction does not
    // read have changed.
    std::optional<SD3D9Source> expanded = m_modifierCache.Find(source, used);
    if (!expanded)
    {
        expanded = m_modifierCache.Assign(source);
        EmitModifier(*expanded, source);
    }
    // The temporary already includes the swizzle and the modifier, so it replaces the source as a
    // plain register. For a SIGN_NEGATE of 0.75 it holds 2 * 0.75 - 1 = 0.5, and the instruction
    // reads -0.5.
    source = NegatesResult(source.modifier) ? Negated(*expanded) : *expanded;
}

/// Computes a modified source, apart from the final negation.
void CD3D9PixelShader14Translator::EmitModifier(const SD3D9Source& result, const SD3D9Source& source)
{
    using enum D3D9_SOURCE_MODIFIER;
    const SD3D9Destination destination = MakeDestinationFromRegister(result);
    SD3D9Source value = WithModifier(source, NONE);

    // The arithmetic below reads a constant of its own.
    if (value.type == D3D9_REGISTER_TYPE::CONSTANT)
    {
        // The move applies the swizzle, so the value is read back from the temporary without one.
        Emit(D3DSIO_MOV, destination, {value});
        value = result;
    }
    // For a value of 0.75, BIAS gives 0.25, SIGN 0.5, COMPLEMENT 0.25 and the doubling in the
    // default case 1.5.
    switch (source.modifier)
    {
    case BIAS:
    case BIAS_NEGATE: return Emit(D3DSIO_ADD, destination, {value, Negated(Half())});
    case SIGN:
    case SIGN_NEGATE: return Emit(D3DSIO_MAD, destination, {value, Two(), Negated(One())});
    case COMPLEMENT: return Emit(D3DSIO_ADD, destination, {Negated(value), One()});
    default: return Emit(D3DSIO_MUL, destination, {value, Two()});
    }
}

/// An instruction reads only one constant register. Any other goes through the temporary `copy`.
void CD3D9PixelShader14Translator::SeparateConstantSources(SD3D9Source& copied, const SD3D9Source& kept, const SD3D9Source& copy)
{
    if (!AreDifferentConstants(copied, kept))
        return;
    // The move applies the swizzle and modifier of the source, so the source becomes the bare
    // copy.
    Emit(D3DSIO_MOV, copy, SHADER_MASK::XYZW, {copied});
    copied = copy;
}

void CD3D9PixelShader14Translator::SeparateAllConstantSources(SInstruction& instruction)
{
    // With sources c0, c1 and c2, c0 goes to g_cConstantCopy and c1 to a fresh temporary, while c2
    // is read directly. The second copy needs its own register because the instruction has yet to
    // read the first.
    bool isCopyInUse = false;
    for (uint32_t first = 0; first < instruction.sourceCount; ++first)
    {
        for (const SD3D9Source& later : instruction.Sources().subspan(first + 1))
        {
            if (!AreDifferentConstants(instruction.sources[first], later))
                continue;
            SeparateConstantSources(instruction.sources[first], later, isCopyInUse ? TakeFreshTemporary() : g_cConstantCopy);
            isCopyInUse = true;
        }
    }
}

/// Makes a source name the texture coordinate that it equals or, when only some components do, writes those out.
void CD3D9PixelShader14Translator::ResolveCoordinateAlias(SD3D9Source& source, SHADER_MASK used)
{
    // Only the low temporaries have a row in m_aliases, so this test also guards the index.
    if (source.type != D3D9_REGISTER_TYPE::TEMPORARY || source.number >= g_cTrackedTemporaryCount)
        return;

    const SHADER_MASK read = source.swizzle.ReadMask(used);
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
    {
        const SHADER_MASK aliased = m_aliases[source.number][stage] & read;
        if (aliased == SHADER_MASK::NONE)
            continue;
        // All the components read come from one coordinate, so renaming the register is enough.
        // The swizzle stays valid because aliases match component by component.
        if (aliased == read)
        {
            source.type = D3D9_REGISTER_TYPE::TEXTURE;
            source.number = stage;
            return;
        }
        // If r0.xy equals t1 and the instruction reads r0.xyz, this writes r0.xy from t1 and
        // leaves z alone. The loop goes on, since other components may alias another stage.
        Emit(D3DSIO_MOV, source, aliased, {MakeD3D9Register(D3D9_REGISTER_TYPE::TEXTURE, stage)});
    }
}

// ---- Destinations

void CD3D9PixelShader14Translator::ClearCoordinateAliases(const SD3D9Destination& written)
{
    if (written.type != D3D9_REGISTER_TYPE::TEMPORARY || written.number >= g_cTrackedTemporaryCount)
        return;
    // A write to xy ends the aliases of x and y for every stage, and those of z and w remain.
    for (SHADER_MASK& aliased : m_aliases[written.number])
        aliased &= ~written.writeMask;
}

/// The destination of the instruction itself. Saturation follows the shift, which can bring a value above 1 back into range.
SD3D9Destination CD3D9PixelShader14Translator::BeforeShift(const SD3D9Destination& destination)
{
    const bool isDivided = GetD3D9ModifierNeeds(destination).fractions;
    // For 1.6 halved and saturated, clamping first would give 0.5 instead of 0.8. A shift that
    // multiplies can keep the early clamp, because a value above 1 ends at 1 either way.
    return isDivided && destination.IsSaturated() ? WithModifier(destination, D3D9_RESULT_MODIFIER::NONE) : destination;
}

/// Follows the instruction that has written `destination`, and applies the shift.
void CD3D9PixelShader14Translator::FinishDestination(const SD3D9Destination& destination)
{
    // This has to happen even without a shift, as the register no longer equals the coordinate.
    ClearCoordinateAliases(destination);

    const SD3D9ModifierNeeds needs = GetD3D9ModifierNeeds(destination);
    if (!needs.fractions && !needs.scales)
        return;
    const SD3D9Source factors = needs.scales ? DefineScaleConstants() : DefineFractionConstants();
    // The register is multiplied in place, and the saturation that BeforeShift may have held back
    // takes effect here.
    Emit(D3DSIO_MUL, destination,
         {MakeSourceFromRegister(destination), factors.Channel(GetShiftFactorChannel(destination.shift))});
}

/// Holds a result back when the instruction that is co-issued with this one has to see the old value.
void CD3D9PixelShader14Translator::CheckCoissueHazard(SD3D9Destination& destination)
{
    // The search runs on a copy of the reader, so the translator's own position does not move.
    CD3D9TokenReader ahead = m_reader;
    do
    {
        if (!ahead.Next())
            return;
    } while (ahead.GetInstruction().opcode == D3DSIO_COMMENT);

    // Only a pair can be co-issued; a third instruction simply follows.
    const SInstruction& partner = ahead.GetInstruction();
    if (!partner.isCoIssued || m_reader.GetInstruction().isCoIssued)
        return;

    // The source is taken by value because remapping changes it, and the partner must still be
    // translated from its original form.
    for (SD3D9Source source : partner.Sources())
    {
        RemapRegister(source);
        // Only an overlap of components is a hazard. If this instruction writes r0.xyz and its
        // partner reads r0.w, nothing is held back.
        const SHADER_MASK read = source.swizzle.ReadMask(GetUsedChannels(partner));
        if (IsSameRegister(source, destination) && (read & destination.writeMask) != SHADER_MASK::NONE)
        {
            // The original destination is kept with its mask and modifier, while the instruction
            // writes all components of the substitute.
            m_redirectedDestination = std::exchange(destination, MakeDestinationFromRegister(g_cCoissueResult));
            // The swap moves the shift to the substitute, where FinishDestination applies it. The
            // final move then has none, so the shift is not applied twice.
            std::swap(destination.shift, m_redirectedDestination->shift);
            return;
        }
    }
}

void CD3D9PixelShader14Translator::FlushCoissueRedirect()
{
    if (!m_redirectedDestination)
        return;
    // Runs after the partner has read the old value. The move applies the original mask and
    // saturation.
    Emit(D3DSIO_MOV, *m_redirectedDestination, {g_cCoissueResult});
    // FinishDestination saw only the substitute, so the aliases of the real destination are
    // cleared here.
    ClearCoordinateAliases(*m_redirectedDestination);
    m_redirectedDestination.reset();
}

} // namespace TARN
