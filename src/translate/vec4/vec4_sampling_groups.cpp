// The second vec4 level's bodies of the three resource groups: samples at a level, loads and gathers; samples with
// explicit derivatives; resource sizes. Each loads its sources, builds one vec4 sampler message whose result goes to the
// second temporary, and moves that result into the destination temporary through the resource's swizzle.
//
// The generation classes replace all three; a second-level object alone serves them as written here.
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/translator_support.h"
#include "translate/vec4/vec4_operand_layer.h"
#include "translate/vec4/vec4_translator_ex.h"

#include <algorithm>
#include <array>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// What a resource type gives a sample: its coordinates (without the array index), the texel offsets it keeps and whether
/// it has an array index after the coordinates.
struct SResourceShape
{
    SHADER_RESOURCE_TYPE type;
    uint32_t coordinates;
    uint32_t keptOffsets;
    bool isArray;
};

constexpr SResourceShape g_cResourceShapes[] = {
    {SHADER_RESOURCE_TYPE::BUFFER, 1, 0, false},          {SHADER_RESOURCE_TYPE::TEXTURE_1D, 1, 1, false},
    {SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY, 1, 1, true}, {SHADER_RESOURCE_TYPE::TEXTURE_2D, 2, 2, false},
    {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, 2, 2, true}, {SHADER_RESOURCE_TYPE::TEXTURE_3D, 3, 3, false},
    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE, 3, 0, false},    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY, 3, 0, true},
};

std::optional<SResourceShape> FindShape(SHADER_RESOURCE_TYPE type)
{
    const auto* row = std::ranges::find(g_cResourceShapes, type, &SResourceShape::type);
    return row == std::end(g_cResourceShapes) ? std::nullopt : std::optional(*row);
}

/// The channels that hold the coordinates of a type without its array index: x, xy or xyz.
std::optional<uint8_t> CoordinateMask(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: return 0x1;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY: return 0x3;
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: return 0x7;
    default: return std::nullopt;
    }
}

constexpr uint32_t NoSource = 0xFFFFFFFF;

/// The sampling opcodes of the first group: the message, the IL sources of its two further operands and how it is built.
struct SSampleForm
{
    IL_OPCODE il;
    IR_OPCODE message;
    uint32_t extraA = NoSource;
    uint32_t extraB = NoSource;
    bool isProjective = false;
    /// The level of detail is read from channel w of the coordinates.
    bool takesLevelFromW = false;
    /// A load of one sample: a first message fetches its control word, and the sample index goes with the second.
    bool isMultisampleLoad = false;
    /// The message reads no sampler state.
    bool usesNoSampler = false;
    /// The resource is a view, whose type the view declarations give.
    bool readsView = false;
    /// Cube resources are loaded as 2D arrays.
    bool loadsCubeAsArray = false;
};

constexpr SSampleForm g_cSampleForms[] = {
    {.il = IL_OPCODE::LOAD_TEXEL, .message = VEC4_LOAD_TEXEL, .usesNoSampler = true, .loadsCubeAsArray = true},
    {.il = IL_OPCODE::LOAD_TYPED_VIA_SAMPLER,
     .message = VEC4_LOAD_TEXEL,
     .usesNoSampler = true,
     .readsView = true,
     .loadsCubeAsArray = true},
    {.il = IL_OPCODE::SAMPLE_LOD, .message = VEC4_SAMPLE_LOD, .extraA = 3},
    {.il = IL_OPCODE::SAMPLE_CMP_LOD_ZERO, .message = VEC4_SAMPLE_CMP_LOD_ZERO, .extraB = 3},
    {.il = IL_OPCODE::SAMPLE_CMP_LOD, .message = VEC4_SAMPLE_CMP_LOD, .extraB = 3, .takesLevelFromW = true},
    {.il = IL_OPCODE::SAMPLE_PROJ_LOD, .message = VEC4_SAMPLE_PROJ_LOD, .extraA = 3, .isProjective = true},
    {.il = IL_OPCODE::SAMPLE_PROJ_CMP_LOD, .message = VEC4_SAMPLE_PROJ_CMP_LOD, .extraA = 3, .extraB = 4, .isProjective = true},
    {.il = IL_OPCODE::LOAD_TEXEL_MS, .message = VEC4_LOAD_TEXEL_MS, .isMultisampleLoad = true, .usesNoSampler = true},
    {.il = IL_OPCODE::GATHER4, .message = VEC4_GATHER4},
};

} // namespace

/// The registers and steps that the three groups share.
class CVec4SampleSequence
{
public:
    CVec4SampleSequence(CVec4TranslatorEx& translator, const CShaderInstruction& il, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_il(il), m_block(block),
          m_ir(CIRBuilder(block, translator.GetPlatform(), &translator.GetWorkarounds())
                   .Width(translator.GetExecutionWidth())
                   .Rows(m_map.GetRowCount()))
    {
    }

    uint32_t Rows() const { return m_map.GetRowCount(); }
    uint32_t Source(uint32_t source) { return m_map.GetBankRegister(0, source); }
    uint32_t Result() { return m_map.GetGridRegister(1, 0); }
    uint32_t Destination() { return m_map.GetGridRegister(0, 0); }
    const CIRBuilder& IR() const { return m_ir; }
    bool IsPartialOrPredicated() const
    {
        return m_il.IsPredicated() || m_il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW;
    }

    ErrorCode Load(uint32_t source)
    {
        SHADER_MASK mask = SHADER_MASK::XYZW;
        return m_translator.TranslateSourceOperand(0, m_il, source, &mask, m_block);
    }
    /// A source register read through the IL swizzle of its source.
    SIRRegister Swizzled(uint32_t source)
    {
        return IRRegister(Source(source)).Channels(static_cast<uint8_t>(m_il.GetSourceRegister(source).Swizzle().value));
    }
    /// The rows of the result joined into one value, and split again.
    ErrorCode JoinResult() { return JoinOrSplit(true); }
    ErrorCode SplitResult() { return JoinOrSplit(false); }

    /// Creates a message of `coordinates` coordinates whose resource and sampler may be picked at run time.
    ErrorCode NewMessage(IR_OPCODE opcode, uint32_t coordinates, bool isArray, bool isSamplerRelative,
                         CRefPtr<CIRVec4SamplerInstructionCommon>& made)
    {
        TARN_TRY(CreateVec4SamplerInstruction(made, m_block.Pool(), opcode, m_translator.GetPlatform(), coordinates, isArray,
                                              m_translator.GetExecutionWidth(), Rows(),
                                              m_il.GetSourceRegister(1).hasIndirectRegister, isSamplerRelative));
        CVec4Translator::CopyOpcodeFlags(m_il, *made);
        return ErrorCode::Ok();
    }
    /// The resource index of a message that takes it at run time: source register 1, one value for every lane.
    ErrorCode FillResourceIndex(CIRVec4SamplerInstructionCommon& message)
    {
        if (!message.HasDynamicResourceIndex())
            return ErrorCode::Ok();
        SIROperand index = SIROperand::MakeSource(Source(1));
        index.SetReplicated();
        index.SetElement(0);
        return CIRSource(index).Fill(message, message.GetResourceSourceIndex());
    }

    /// Steps shared by the end of every group: the result into the destination temporary through the resource's swizzle
    /// (under the predicate where there is one), then into the IL destination.
    ErrorCode StoreResult(bool takesPredicate)
    {
        const SShaderDestinationRegisterToken& destination = m_il.GetDestinationRegister(0);
        const bool isPredicated = takesPredicate && m_il.IsPredicated();
        const SShaderSwizzle channels = m_il.GetSourceRegister(1).Swizzle();
        if (!destination.saturate && destination.writeMask == SHADER_MASK::XYZW && !isPredicated &&
            channels.value == g_cIdentitySwizzle)
        {
            TARN_TRY(m_ir.Rows(1).Move(COPY, {IRRegister(Destination())}, {IRRegister(Result())}));
        }
        else
        {
            CIRBuilder move = m_ir.Rows(1).Saturate(destination.saturate != 0);
            if (isPredicated)
            {
                const uint32_t flag = m_map.GetFlagRegister(0);
                TARN_TRY(m_translator.LoadPredicate(0, m_il, 0, m_block));
                move = move.Predicate(IRFlag(flag), m_il.GetPredicateRegister().negate != 0);
            }
            CRefPtr<CIRVec4AluInstruction> made;
            TARN_TRY(move.Vec4Alu(
                VEC4_MOV, IRRegister(Destination()).Channels(static_cast<uint8_t>(destination.writeMask)).Typed(IR_TYPE::F32),
                {IRRegister(Result()).Channels(static_cast<uint8_t>(channels.value))}, &made));
            // The predicate is read through its swizzle: (p0.x) takes channel x of the flag for every channel.
            if (isPredicated)
                made->FlagSource().SetSwizzle(static_cast<uint8_t>(m_il.GetPredicateRegister().swizzle));
        }
        return m_translator.TranslateDestinationOperand(0, m_il, 0, m_block, SHADER_MASK::XYZW);
    }

    /// The sampler header of the message, and the sampler number and index that its fields take.
    struct SSamplerChoice
    {
        uint32_t header = 0;
        uint32_t number = 0;
        uint32_t index = 0;
        bool isBuilt = false;
    };
    ErrorCode ChooseSampler(bool isHigh, bool isRelative, uint32_t headerSlot, const SRegisterReference& sampler,
                            SSamplerChoice& choice)
    {
        const uint32_t ilNumber = m_il.GetSourceRegister(2).number;
        if (!isHigh)
        {
            const CShader* shader = m_translator.GetShader();
            const bool isExtended = shader && shader->UsesExtendedSamplerRange();
            choice = {m_map.GetCachedRegister1(), ilNumber, isExtended ? 2 * sampler.number : sampler.number, false};
            return ErrorCode::Ok();
        }
        SSamplerHeader header;
        TARN_TRY(m_translator.BuildSamplerHeader(m_block, headerSlot, Source(2), sampler, isRelative, header));
        choice = {header.headerRegister, isRelative ? header.samplerIndex : ilNumber, header.samplerIndex, true};
        return ErrorCode::Ok();
    }
    /// The sampler index of a message that takes it at run time, then the header.
    ErrorCode FillSamplerAndHeader(CIRVec4SamplerInstructionCommon& message, uint32_t header)
    {
        if (message.HasDynamicSamplerIndex())
        {
            SIROperand index = SIROperand::MakeSource(Source(2));
            index.SetReplicated();
            index.SetElement(0);
            TARN_TRY(CIRSource(index).Fill(message, message.GetSamplerSourceIndex()));
        }
        return CIRSource(IRRegister(header)).Fill(message, message.GetHeaderSourceIndex());
    }
    /// After the message: a built header is marked as defined again, so that it does not live on.
    ErrorCode EndMessage(const SSamplerChoice& choice)
    {
        if (Rows() <= 1)
            return ErrorCode::Ok();
        TARN_TRY(SplitResult());
        if (choice.isBuilt)
            TARN_TRY(m_ir.Rows(1).Undefined(UNDEF, IRRegister(choice.header)));
        return ErrorCode::Ok();
    }

    STexelOffsets Offsets(uint32_t kept, bool mayDrop) const
    {
        if (mayDrop && m_translator.GetWorkarounds().Has(WORKAROUND::DROP_VEC4_TEXEL_OFFSETS))
            return {};
        return {kept >= 1 ? m_il.GetSourceAddressOffsetU() : 0, kept >= 2 ? m_il.GetSourceAddressOffsetV() : 0,
                kept >= 3 ? m_il.GetSourceAddressOffsetW() : 0};
    }
    SParameterModifiers Modifiers(uint32_t source) const
    {
        const SShaderSourceRegisterToken& token = m_il.GetSourceRegister(source);
        return {token.negate != 0, token.absolute != 0};
    }

private:
    ErrorCode JoinOrSplit(bool isJoin)
    {
        std::array<CIRSource, 2> rows = {IRRegister(m_map.GetGridRegister(1, 0)), IRRegister(m_map.GetGridRegister(1, 1))};
        const CIRBuilder one = m_ir.Rows(1);
        if (isJoin)
            return one.Combine(COMBINE, IRRegister(Result()), {rows[0], rows[1]}, 1);
        return one.Split(SPLIT_HALVES, {IRRegister(m_map.GetGridRegister(1, 0)), IRRegister(m_map.GetGridRegister(1, 1))},
                         IRRegister(Result()), 1);
    }

    CVec4TranslatorEx& m_translator;
    CVec4RegisterMap& m_map;
    const CShaderInstruction& m_il;
    CIRInstructionList& m_block;
    CIRBuilder m_ir;
};

namespace
{

/// The sources that the message reads, in the order in which the sample loads them; the old destination where the
/// write keeps part of it (for a multisample load, later: see TranslateSample).
ErrorCode LoadSampleSources(CVec4TranslatorEx& translator, CVec4SampleSequence& sequence, const SSampleForm& form,
                            const CShaderInstruction& il, bool keepsOldDestination, bool isSamplerRelative,
                            CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);
    TARN_TRY(sequence.Load(0));
    if (form.extraB != NoSource)
        TARN_TRY(sequence.Load(form.extraB));
    if (form.extraA != NoSource)
        TARN_TRY(sequence.Load(form.extraA));
    if (form.isMultisampleLoad)
        TARN_TRY(sequence.Load(2));
    if (keepsOldDestination && !form.isMultisampleLoad)
        TARN_TRY(translator.LoadDestinationOperand(0, il, 0, block));
    if (resource.hasIndirectRegister)
        TARN_TRY(sequence.Load(1));
    if (isSamplerRelative)
        TARN_TRY(sequence.Load(2));
    return ErrorCode::Ok();
}

/// The coordinates divided by their w (`w` is the channel that it reads), and on OpenGL the comparison reference too.
ErrorCode DivideProjectiveCoordinates(CVec4TranslatorEx& translator, CVec4SampleSequence& sequence, const SSampleForm& form,
                                      const CShaderInstruction& il, SHADER_RESOURCE_TYPE type, uint32_t w)
{
    const CIRBuilder& ir = sequence.IR();
    if (sequence.Rows() > 1)
        TARN_TRY(sequence.JoinResult());
    TARN_TRY(ir.Vec4Alu(VEC4_RCP_F32, IRRegister(sequence.Result()).Channels(static_cast<uint8_t>(1u << w)),
                        {IRRegister(sequence.Source(0))}));
    if (sequence.Rows() > 1)
        TARN_TRY(sequence.SplitResult());
    const std::optional<uint8_t> mask = CoordinateMask(type);
    if (!mask)
        return TARN_FAIL("a projective sample of a resource without coordinates to divide");
    const SIRRegister divisor = IRRegister(sequence.Result()).Channels(ReplicatedSwizzle(w));
    TARN_TRY(ir.Rows(1).Vec4Alu(VEC4_MUL_F32, IRRegister(sequence.Source(0)).Channels(*mask), {sequence.Swizzled(0), divisor}));
    // OpenGL divides the comparison reference too, by the same reciprocal.
    const CShader* shader = translator.GetShader();
    if (shader && shader->GetClient() == CLIENT::OPENGL && form.extraB != NoSource)
    {
        const auto reference = static_cast<uint32_t>(il.GetSourceRegister(form.extraB).Select(SHADER_CHANNEL::X));
        TARN_TRY(ir.Rows(1).Vec4Alu(VEC4_MUL_F32,
                                    IRRegister(sequence.Source(form.extraB)).Channels(static_cast<uint8_t>(1u << reference)),
                                    {sequence.Swizzled(form.extraB), divisor}));
    }
    return ErrorCode::Ok();
}

/// The control word of the sample's texel, which a multisample load reads first, into the destination temporary.
ErrorCode LoadMultisampleControl(CVec4TranslatorEx& translator, CVec4SampleSequence& sequence, SHADER_RESOURCE_TYPE type,
                                 uint32_t coordinateCount, const SShaderSourceRegisterToken& resource,
                                 const SRegisterReference& resourceReference, CIRInstructionList& block)
{
    CRefPtr<CIRVec4SamplerInstructionCommon> control;
    TARN_TRY(sequence.NewMessage(VEC4_LOAD_MS_CONTROL, coordinateCount, false, false, control));
    TARN_TRY(CIRDestination(IRRegister(sequence.Destination())).Fill(*control, 0));
    TARN_TRY(CIRSource(IsCubeResource(type) ? IRRegister(sequence.Source(0)) : sequence.Swizzled(0)).Fill(*control, 0));
    TARN_TRY(sequence.FillResourceIndex(*control));
    TARN_TRY(CIRSource(IRRegister(translator.GetVec4RegisterMap().GetCachedRegister1()))
                 .Fill(*control, control->GetHeaderSourceIndex()));
    control->SetCoordinateModifiers(sequence.Modifiers(0));
    control->SetResource(resource.number, resourceReference.number);
    control->SetSampler(0, 0);
    TARN_TRY(block.AppendInstruction(std::move(control)));
    return ErrorCode::Ok();
}

/// A 1D, 2D or cube coordinate gets a 0 in the channel after it; its swizzle is applied then, unless the cube
/// normalization or the projective division has applied it already (`isSwizzleApplied`).
ErrorCode PadCoordinates(CVec4SampleSequence& sequence, SHADER_RESOURCE_TYPE type, const SShaderSourceRegisterToken& coordinates,
                         bool& isSwizzleApplied)
{
    const CIRBuilder& ir = sequence.IR();
    const std::optional<SHADER_CHANNEL> padding = type == SHADER_RESOURCE_TYPE::TEXTURE_1D     ? std::optional(SHADER_CHANNEL::Y)
                                                  : type == SHADER_RESOURCE_TYPE::TEXTURE_2D   ? std::optional(SHADER_CHANNEL::Z)
                                                  : type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE ? std::optional(SHADER_CHANNEL::W)
                                                                                               : std::nullopt;
    if (padding)
    {
        // The coordinates are one value, as the projective division writes them, also where the map has two rows.
        const CIRBuilder one = ir.Rows(1);
        if (coordinates.swizzle != g_cIdentitySwizzle && !isSwizzleApplied)
            TARN_TRY(one.Vec4Alu(VEC4_MOV, IRRegister(sequence.Source(0)).Typed(IR_TYPE::F32), {sequence.Swizzled(0)}));
        TARN_TRY(one.Vec4Alu(VEC4_MOV, IRRegister(sequence.Source(0)).Channels(static_cast<uint8_t>(ChannelMask(*padding))),
                             {IRImmediate(0u)}));
        isSwizzleApplied = true;
    }
    return ErrorCode::Ok();
}

/// The message's sources in order: the coordinates, then the reference, the level, and the sample index and control
/// word, each where the form has it. `w` is the channel that the w position of the coordinates reads.
ErrorCode FillSampleSources(CVec4SampleSequence& sequence, const SSampleForm& form, CIRVec4SamplerInstructionCommon& message,
                            bool isSwizzleApplied, uint32_t w)
{
    uint32_t slot = 0;
    TARN_TRY(CIRSource(isSwizzleApplied ? IRRegister(sequence.Source(0)) : sequence.Swizzled(0)).Fill(message, slot++));
    if (form.extraB != NoSource)
    {
        TARN_TRY(CIRSource(sequence.Swizzled(form.extraB)).Fill(message, slot++));
        message.SetReferenceModifiers(sequence.Modifiers(form.extraB));
    }
    if (form.extraA != NoSource)
        TARN_TRY(CIRSource(sequence.Swizzled(form.extraA)).Fill(message, slot++));
    else if (form.takesLevelFromW)
        TARN_TRY(CIRSource(IRRegister(sequence.Source(0)).Channels(ReplicatedSwizzle(isSwizzleApplied ? 3 : w)))
                     .Fill(message, slot++));
    if (form.isMultisampleLoad)
    {
        // The sample index, then the control word that the first message fetched.
        TARN_TRY(CIRSource(sequence.Swizzled(2)).Fill(message, slot++));
        TARN_TRY(CIRSource(IRRegister(sequence.Destination())).Fill(message, slot++));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CVec4TranslatorEx::TranslateSample(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto* form = std::ranges::find(g_cSampleForms, il.GetOpcode(), &SSampleForm::il);
    if (form == std::end(g_cSampleForms))
        return TARN_FAIL("a sampling opcode of another group");
    CVec4SampleSequence sequence(*this, il, block);
    const SShaderSourceRegisterToken& coordinates = il.GetSourceRegister(0);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);
    const SShaderSourceRegisterToken& sampler = il.GetSourceRegister(2);

    SRegisterReference resourceReference;
    SRegisterReference samplerReference;
    TARN_TRY(ResolveSourceOperand(il, 1, resourceReference));
    if (sampler.type == IL_REGISTER_TYPE::SAMPLER)
        TARN_TRY(ResolveSourceOperand(il, 2, samplerReference));
    TARN_TRY(RefusePayloadDescriptor(resourceReference, "a resource whose descriptor lies in the payload"));

    SHADER_RESOURCE_TYPE type = il.GetResourceType();
    if (form->readsView)
        type = GetViewResourceType(resource.number);
    else if (!resource.hasIndirectRegister)
        type = GetResourceDeclType(resource.number);
    if (form->loadsCubeAsArray && IsCubeResource(type))
        type = SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
    const std::optional<SResourceShape> shape = FindShape(type);
    if (!shape)
        return TARN_FAIL("a resource type that cannot be sampled");
    const uint32_t coordinateCount = shape->coordinates + (shape->isArray ? 1 : 0);
    const bool isSamplerRelative = sampler.hasIndirectRegister && !form->usesNoSampler;

    // The control word of a multisample load passes through the destination temporary, so the old value that a partial
    // or predicated write keeps is loaded there only once the second message has read the control word.
    const bool keepsOldDestination = sequence.IsPartialOrPredicated();
    TARN_TRY(LoadSampleSources(*this, sequence, *form, il, keepsOldDestination, isSamplerRelative, block));

    // The channel that the w position of the coordinates reads: the projective divisor, or the level.
    const auto w = static_cast<uint32_t>(coordinates.Select(SHADER_CHANNEL::W));
    if (IsCubeResource(type))
        TARN_TRY(NormalizeCubeCoordinates(il, form->isProjective, block));
    else if (form->isProjective)
        TARN_TRY(DivideProjectiveCoordinates(*this, sequence, *form, il, type, w));
    if (sequence.Rows() > 1 && sequence.IsPartialOrPredicated())
        TARN_TRY(sequence.JoinResult());
    if (GetWorkarounds().Has(WORKAROUND::CLAMP_ARRAY_INDEX) && shape->isArray)
        TARN_TRY(ClampArrayIndex(type, block));

    if (form->isMultisampleLoad)
        TARN_TRY(LoadMultisampleControl(*this, sequence, type, coordinateCount, resource, resourceReference, block));

    bool isSwizzleApplied = IsCubeResource(type) || form->isProjective;
    TARN_TRY(PadCoordinates(sequence, type, coordinates, isSwizzleApplied));

    const bool usesSamplerHeader = !form->usesNoSampler && IsHighSamplerIndex(il, 2);
    const CShader* shader = GetShader();
    const bool isExtended = shader && shader->UsesExtendedSamplerRange();
    CVec4SampleSequence::SSamplerChoice choice;
    if (!form->usesNoSampler)
        TARN_TRY(sequence.ChooseSampler(usesSamplerHeader, isSamplerRelative, 5, samplerReference, choice));
    else
        choice.header = GetVec4RegisterMap().GetCachedRegister1();

    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(sequence.NewMessage(form->message, coordinateCount, shape->isArray,
                                 isSamplerRelative && !isExtended && !usesSamplerHeader, message));
    TARN_TRY(CIRDestination(IRRegister(sequence.Result())).Fill(*message, 0));
    TARN_TRY(FillSampleSources(sequence, *form, *message, isSwizzleApplied, w));
    TARN_TRY(sequence.FillResourceIndex(*message));
    TARN_TRY(sequence.FillSamplerAndHeader(*message, choice.header));
    message->SetTexelOffsets(sequence.Offsets(shape->keptOffsets, !form->isMultisampleLoad));
    message->SetCoordinateModifiers(sequence.Modifiers(0));
    message->SetResource(resource.number, resourceReference.number);
    if (form->usesNoSampler)
        message->SetSampler(0, 0);
    else
        message->SetSampler(choice.number, choice.index);
    TARN_TRY(block.AppendInstruction(std::move(message)));
    TARN_TRY(sequence.EndMessage(choice));
    if (keepsOldDestination && form->isMultisampleLoad)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    return sequence.StoreResult(true);
}

ErrorCode CVec4TranslatorEx::TranslateDerivativeSample(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4SampleSequence sequence(*this, il, block);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);
    const SShaderSourceRegisterToken& sampler = il.GetSourceRegister(2);
    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resource);
    const std::optional<SResourceShape> shape = FindShape(type);
    if (!shape || type == SHADER_RESOURCE_TYPE::BUFFER)
        return TARN_FAIL("a resource type without derivatives");

    SRegisterReference resourceReference;
    SRegisterReference samplerReference;
    TARN_TRY(ResolveSourceOperand(il, 1, resourceReference));
    TARN_TRY(ResolveSourceOperand(il, 2, samplerReference));
    TARN_TRY(sequence.Load(0));
    if (resource.hasIndirectRegister)
        TARN_TRY(sequence.Load(1));
    if (sampler.hasIndirectRegister)
        TARN_TRY(sequence.Load(2));
    TARN_TRY(sequence.Load(3));
    TARN_TRY(sequence.Load(4));
    if (sequence.IsPartialOrPredicated())
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const CIRBuilder& ir = sequence.IR();
    if (IsCubeResource(type))
    {
        // Source register 5 holds the face of each lane; the derivatives are projected onto the face that it names.
        for (uint32_t face = 0; face < std::size(g_cCubeFaces); ++face)
        {
            CRefPtr<CIRVec4SelectInstruction> compare;
            TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), VEC4_CMP_U32, GetPlatform(), GetExecutionWidth()));
            TARN_TRY(CIRSource(IRRegister(sequence.Source(5)).Channels(ReplicatedSwizzle(0))).Fill(*compare, 0));
            TARN_TRY(CIRSource(IRImmediate(face)).Fill(*compare, 1));
            compare->SetFlagDestinationRegister(map.GetFlagRegister(0));
            compare->SetCondition(IL_COMPARISON::EQUAL);
            TARN_TRY(block.AppendInstruction(std::move(compare)));
            TARN_TRY(BeginConditionalBlock(SShaderSwizzle{g_cIdentitySwizzle}, false, block));
            TARN_TRY(EmitCubeFaceGradients(g_cCubeFaces[face], block));
            TARN_TRY(EndConditionalBlock(block));
        }
        TARN_TRY(ir.Vec4Alu(VEC4_I32_TO_F32, IRRegister(sequence.Source(8)).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                            {IRRegister(sequence.Source(5)).Channels(ReplicatedSwizzle(0))}));
    }
    if (sequence.Rows() > 1 && sequence.IsPartialOrPredicated())
        TARN_TRY(sequence.JoinResult());
    if (GetWorkarounds().Has(WORKAROUND::CLAMP_ARRAY_INDEX) && shape->isArray)
        TARN_TRY(ClampArrayIndex(type, block));
    if (il.GetOpcode() != IL_OPCODE::SAMPLE_GRAD)
        return TARN_FAIL("a derivative sample that this level does not serve");

    const bool usesSamplerHeader = IsHighSamplerIndex(il, 2);
    const CShader* shader = GetShader();
    const bool isExtended = shader && shader->UsesExtendedSamplerRange();
    CVec4SampleSequence::SSamplerChoice choice;
    TARN_TRY(sequence.ChooseSampler(usesSamplerHeader, sampler.hasIndirectRegister != 0, 9, samplerReference, choice));

    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(sequence.NewMessage(VEC4_SAMPLE_GRAD, shape->coordinates + (shape->isArray ? 1 : 0), shape->isArray,
                                 sampler.hasIndirectRegister && !isExtended && !usesSamplerHeader, message));
    TARN_TRY(CIRDestination(IRRegister(sequence.Result())).Fill(*message, 0));
    if (IsCubeResource(type))
    {
        TARN_TRY(CIRSource(IRRegister(sequence.Source(8))).Fill(*message, 0));
        TARN_TRY(CIRSource(IRRegister(sequence.Source(6))).Fill(*message, 1));
        TARN_TRY(CIRSource(IRRegister(sequence.Source(7))).Fill(*message, 2));
    }
    else
    {
        TARN_TRY(CIRSource(sequence.Swizzled(0)).Fill(*message, 0));
        TARN_TRY(CIRSource(sequence.Swizzled(3)).Fill(*message, 1));
        TARN_TRY(CIRSource(sequence.Swizzled(4)).Fill(*message, 2));
    }
    // A resource picked at run time goes in as its register, without the replication of the other groups.
    if (message->HasDynamicResourceIndex())
        TARN_TRY(CIRSource(IRRegister(sequence.Source(1))).Fill(*message, message->GetResourceSourceIndex()));
    TARN_TRY(sequence.FillSamplerAndHeader(*message, choice.header));
    message->SetTexelOffsets(sequence.Offsets(shape->keptOffsets, true));
    message->SetCoordinateModifiers(sequence.Modifiers(0));
    message->SetResource(resource.number, resourceReference.number);
    message->SetSampler(choice.number, choice.index);
    TARN_TRY(block.AppendInstruction(std::move(message)));
    TARN_TRY(sequence.EndMessage(choice));
    return sequence.StoreResult(true);
}

ErrorCode CVec4TranslatorEx::TranslateResourceQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::RESOURCE_SIZE_F32 && opcode != IL_OPCODE::RESOURCE_SIZE_U32 &&
        opcode != IL_OPCODE::RESOURCE_SIZE_RCP_F32)
        return TARN_FAIL("a resource query that this level does not serve");
    CVec4SampleSequence sequence(*this, il, block);
    const SShaderSourceRegisterToken& level = il.GetSourceRegister(0);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);

    SRegisterReference resourceReference;
    TARN_TRY(ResolveSourceOperand(il, 1, resourceReference));
    TARN_TRY(sequence.Load(0));
    SHADER_RESOURCE_TYPE type = il.GetResourceType();
    if (!resource.hasIndirectRegister)
        type = GetResourceDeclType(resource.number);
    else
        TARN_TRY(sequence.Load(1));
    // Predication is not looked at: every lane gets the sizes.
    if (il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW)
    {
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
        if (sequence.Rows() > 1)
            TARN_TRY(sequence.JoinResult());
    }
    const CIRBuilder& ir = sequence.IR();
    if (level.type != IL_REGISTER_TYPE::IMMEDIATE && level.Select(SHADER_CHANNEL::X) != SHADER_CHANNEL::X)
        TARN_TRY(ir.Vec4Alu(VEC4_MOV,
                            IRRegister(sequence.Source(0)).Channels(static_cast<uint8_t>(SHADER_MASK::X)).Typed(IR_TYPE::F32),
                            {sequence.Swizzled(0)}));

    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(sequence.NewMessage(VEC4_RESOURCE_SIZE, 0, false, false, message));
    TARN_TRY(CIRDestination(IRRegister(sequence.Result())).Fill(*message, 0));
    TARN_TRY(CIRSource(IRRegister(sequence.Source(0))).Fill(*message, 0));
    TARN_TRY(sequence.FillResourceIndex(*message));
    TARN_TRY(sequence.FillSamplerAndHeader(*message, GetVec4RegisterMap().GetCachedRegister1()));
    message->SetCoordinateModifiers(sequence.Modifiers(0));
    message->SetResource(resource.number, resourceReference.number);
    TARN_TRY(block.AppendInstruction(std::move(message)));
    if (sequence.Rows() > 1)
        TARN_TRY(sequence.SplitResult());

    if (opcode != IL_OPCODE::RESOURCE_SIZE_U32)
        TARN_TRY(ir.Vec4Alu(VEC4_U32_TO_F32, IRRegister(sequence.Result()), {IRRegister(sequence.Result())}));
    if (opcode == IL_OPCODE::RESOURCE_SIZE_RCP_F32)
    {
        const std::optional<uint8_t> mask = CoordinateMask(type);
        if (!mask)
            return TARN_FAIL("reciprocal sizes of a resource without coordinates");
        if (sequence.Rows() > 1)
            TARN_TRY(sequence.JoinResult());
        TARN_TRY(ir.Vec4Alu(VEC4_RCP_F32, IRRegister(sequence.Result()).Channels(*mask), {IRRegister(sequence.Result())}));
        if (sequence.Rows() > 1)
            TARN_TRY(sequence.SplitResult());
    }
    return sequence.StoreResult(false);
}

} // namespace TARN
