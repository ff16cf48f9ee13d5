// The declarations of a pixel shader, its copies and its shading phases.
#include "compiler/shader/stages/pixel_shader.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "compiler/shader/streams/shader_stream.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

// GetMostOffsetResource needs at least this many counted uses of one resource to return true; with
// three it returns false.
constexpr uint32_t g_cMinOffsetUses = 4;

template <uint32_t Capacity>
void SetListEntry(SRegisterList<Capacity>& list, uint32_t index, uint32_t number)
{
    // Writing an entry does not raise the count. The caller sets entries and count separately, in
    // either order.
    if (index < Capacity)
        list.registers[index] = number;
}

template <uint32_t Capacity>
void SetListCount(SRegisterList<Capacity>& list, uint32_t count)
{
    list.count = std::min(count, Capacity);
}

// Adds to the target the constant buffers, resources and samplers that it lacks. A slot that the
// target already declares keeps the target's own declaration, even where the source declares it
// differently.
void MergeBindings(const CShader& source, CShader& target)
{
    for (const uint32_t slot : DeclaredNumbers(source.GetConstantBufferDeclarations()))
    {
        if (!target.GetConstantBufferDeclarations()->IsDeclared(slot))
            target.DeclareConstantBufferUsed(slot);
    }
    CShaderResourceDecl& resources = *target.GetResourceDeclarations();
    for (const uint32_t slot : DeclaredNumbers(source.GetResourceDeclarations()))
    {
        if (resources.IsDeclared(slot))
            continue;
        resources.Declare(slot);
        resources.SetResourceDeclElement(slot, source.GetResourceDeclarations()->GetResourceDeclElement(slot));
    }
    for (const uint32_t slot : DeclaredNumbers(source.GetSamplerDeclarations()))
    {
        if (!target.GetSamplerDeclarations()->IsDeclared(slot))
            target.DeclareSampler(slot, source.GetSamplerDeclarations()->GetSamplerType(slot));
    }
}

} // namespace

SPixelShaderData::SPixelShaderData() = default;
SPixelShaderData::~SPixelShaderData() = default;

ErrorCode CPixelShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    TARN_TRY(CreateStageDeclarations(
        {.inputs = g_cPixelInputCount, .outputs = g_cPixelOutputCount, .inputSignature = g_cPixelInputCount}));
    // A repeated call keeps the data gathered so far, though the base class and the stage
    // declarations are set up again.
    if (m_data)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_data = MakeRef<SPixelShaderData>());
    // Direct3D 10 and later and OpenGL put pixel centres at half-integer positions, while earlier
    // Direct3D puts them at whole numbers.
    m_data->isPositionAtPixelCentre = IsD3D10OrLater(GetClient()) || GetClient() == CLIENT::OPENGL;
    // IsPixelToSampleRegister and MergeShadingPhaseDeclarations use this declaration without a
    // null test, so Initialize has to succeed before either is called.
    return CreateDeclaration(m_data->pixelToSampleRegisters);
}

/// False for a usage that no pixel input can have.
bool CPixelShader::NoteInputUsage(SHADER_USAGE usage, SHADER_MASK mask, bool hasDefaultInterpolation)
{
    SPixelShaderData& data = *m_data;
    switch (usage)
    {
    case SHADER_USAGE::POSITION: data.declaresPosition = true; break;
    case SHADER_USAGE::TEXTURE_COORDINATE: data.hasDefaultTextureInterpolation |= hasDefaultInterpolation; break;
    case SHADER_USAGE::PRIMARY_COLOR:
    case SHADER_USAGE::BACK_PRIMARY_COLOR: data.hasDefaultColorInterpolation |= hasDefaultInterpolation; break;
    case SHADER_USAGE::SECONDARY_COLOR:
    case SHADER_USAGE::BACK_SECONDARY_COLOR:
        // The w channel of a secondary colour counts as fog and the other three as colour. A mask
        // of xyzw can therefore set both flags, and a mask of w alone sets just the fog flag.
        data.hasDefaultColorInterpolation |= hasDefaultInterpolation && (mask & SHADER_MASK::XYZ) != SHADER_MASK::NONE;
        data.hasDefaultFogInterpolation |= hasDefaultInterpolation && HasChannel(mask, SHADER_CHANNEL::W);
        break;
    case SHADER_USAGE::FOG_FACTOR: data.hasDefaultFogInterpolation |= hasDefaultInterpolation; break;
    case SHADER_USAGE::FRONT_FACE: data.declaresFrontFace = true; break;
    case SHADER_USAGE::PRIMITIVE_ID: GetProgramData().declaresPrimitiveId = true; break;
    case SHADER_USAGE::SAMPLE_INDEX:
    // These inputs also set hasSampleInterpolation, which DemoteSampleInterpolation clears again;
    // declaresSampleRateInput stays set.
    case SHADER_USAGE::SAMPLE_POSITION: data.declaresSampleRateInput = data.hasSampleInterpolation = true; break;
    case SHADER_USAGE::DEPTH_GREATER_EQUAL:
    case SHADER_USAGE::DEPTH_LESS_EQUAL:
    case SHADER_USAGE::HELPER_INVOCATION: break;
    case SHADER_USAGE::CLIP_VERTEX: return false;
    // Usages without a case are accepted up to VIEWPORT_INDEX, so this line depends on the order
    // of SHADER_USAGE. A usage added after that value is refused until it gets a case.
    default: return usage <= SHADER_USAGE::VIEWPORT_INDEX;
    }
    return true;
}

void CPixelShader::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // The default mode is what lets NoteInputUsage set the flags for default colour, fog and
    // texture interpolation.
    DeclareInput(number, usage, 0, mask, SHADER_INTERPOLATION_MODE::DEFAULT);
}

void CPixelShader::DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask,
                                SHADER_INTERPOLATION_MODE interpolation)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    m_data->hasCentroidInterpolation |= interpolation == MODE::LINEAR_CENTROID;
    m_data->hasNoPerspectiveCentroidInterpolation |= interpolation == MODE::LINEAR_NO_PERSPECTIVE_CENTROID;
    m_data->hasSampleInterpolation |= interpolation == MODE::LINEAR_SAMPLE || interpolation == MODE::LINEAR_NO_PERSPECTIVE_SAMPLE;
    if (!NoteInputUsage(usage, mask, interpolation == MODE::DEFAULT))
        return;

    CShader::DeclareInput(number, usage, mask);
    // The mode belongs to the whole register, while usage indices are kept by channel. If two
    // usages share a register, the mode declared last holds for both, and the index loop touches
    // just the channels in the mask.
    GetInputDeclarations()->SetInterpolationMode(number, interpolation);
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
        GetInputDeclarations()->SetUsageIndex(number, channel, usageIndex);
}

void CPixelShader::DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    switch (usage)
    {
    case SHADER_USAGE::DEPTH: m_data->writesDepth = true; break;
    case SHADER_USAGE::DEPTH_GREATER_EQUAL:
    case SHADER_USAGE::DEPTH_LESS_EQUAL:
        // A conservative depth output is still a depth output, so both flags are set; a plain
        // DEPTH output sets the first alone.
        m_data->writesDepth = m_data->hasConservativeDepth = true;
        m_data->conservativeDepthComparison =
            usage == SHADER_USAGE::DEPTH_GREATER_EQUAL ? IL_COMPARISON::GREATER_EQUAL : IL_COMPARISON::LESS_EQUAL;
        break;
    case SHADER_USAGE::OUTPUT_COVERAGE_MASK: m_data->writesCoverageMask = true; break;
    // The stencil value has a register type of its own.
    case SHADER_USAGE::OUTPUT_STENCIL: m_data->writesStencil = true; return;
    default: break;
    }
    CShader::DeclareOutput(number, usage, usageIndex, mask);
}

void CPixelShader::DeclareEarlyDepthStencilTestMode(TARN_EARLY_DEPTH_STENCIL_TEST_MODE mode)
{
    using MODE = TARN_EARLY_DEPTH_STENCIL_TEST_MODE;
    // The forced setting wins over the argument. Otherwise EARLY is kept, and any other mode
    // becomes LATE once a view is declared, since pixels that fail the depth test must still
    // perform their view writes. The result depends on the views declared so far.
    if (m_data->isEarlyDepthStencilForced)
        mode = MODE::EARLY;
    else if (mode != MODE::EARLY && GetViewDeclarations()->GetCount() != 0)
        mode = MODE::LATE;
    m_data->earlyDepthStencilMode = mode;
}

void CPixelShader::SetOutputRegister(uint32_t index, uint32_t number)
{
    SetListEntry(GetOutputDeclarations()->StageOutputs(), index, number);
}

void CPixelShader::SetOutputRegisterCount(uint32_t count)
{
    SetListCount(GetOutputDeclarations()->StageOutputs(), count);
}

void CPixelShader::SetColourOutput(uint32_t index, uint32_t number)
{
    SetListEntry(m_data->colorOutputs, index, number);
}

void CPixelShader::SetColourOutputCount(uint32_t count)
{
    SetListCount(m_data->colorOutputs, count);
}

void CPixelShader::SetAddedColourOutput(uint32_t index, uint32_t number)
{
    SetListEntry(GetOutputDeclarations()->AddedColorOutputs(), index, number);
}

void CPixelShader::SetAddedColourOutputCount(uint32_t count)
{
    SetListCount(GetOutputDeclarations()->AddedColorOutputs(), count);
}

uint32_t CPixelShader::GetRenderTargetCount() const
{
    // The OpenGL count comes from the list that the front end fills. For other clients it is
    // counted by GatherRenderTargets and stays 0 until the declarations are final.
    return GetClient() == CLIENT::OPENGL ? m_data->colorOutputs.count : m_data->renderTargetCount;
}

bool CPixelShader::IsRenderTargetWritten(uint32_t phaseIndex, uint32_t target) const
{
    if (phaseIndex == 0)
        return target <= GetRenderTargetCount();
    // GatherPhaseOutputs fills these masks, and it runs for a shading rate other than the default.
    // A phase index past the table gives false.
    return phaseIndex < g_cShadingPhaseCount && (m_data->phaseOutputMasks[phaseIndex] & WrappedBit(target)) != 0;
}

bool CPixelShader::GetMostOffsetResource(uint32_t& resource, uint32_t& resolvedRegister) const
{
    // This return leaves both results untouched. Further down they are filled even when the count
    // is too small, so callers must go by the return value.
    if (!m_data->usesAddressOffsets)
        return false;
    const SOffsetUse* uses = m_data->offsetUses;
    // On a tie std::max_element gives the first entry: if resources 2 and 7 both have five uses, 2
    // is chosen.
    const SOffsetUse* most =
        std::max_element(uses, uses + g_cResourceCapacity,
                         [](const SOffsetUse& left, const SOffsetUse& right) { return left.count < right.count; });
    resource = static_cast<uint32_t>(most - uses);
    resolvedRegister = most->resolvedRegister;
    return most->count >= g_cMinOffsetUses;
}

bool CPixelShader::HasSampleRateInputs() const
{
    // From LOOM_C on the answer is false whatever the shader declares. The comparison relies on
    // the families being numbered in order.
    if (GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C)
        return false;
    // An OpenGL shader that reads its coverage while it runs per sample narrows the coverage to the lane's sample, which
    // it works out from the sample table.
    return m_data->declaresSampleRateInput ||
           (GetClient() == CLIENT::OPENGL && m_data->readsCoverageMask && UsesPerSampleShading());
}

bool CPixelShader::UsesPerSampleShading() const
{
    return m_data->declaresSampleRateInput || m_data->hasSampleInterpolation || m_data->readsRenderTargets;
}

bool CPixelShader::UsesCentroidWithPerSample() const
{
    return m_data->hasSampleInterpolation && (m_data->hasCentroidInterpolation || m_data->hasNoPerspectiveCentroidInterpolation);
}

ErrorCode CPixelShader::CopyFrom(const CPixelShader& source, bool withInstructions)
{
    // The copy goes through the normal declaration calls, so the target must still be open for
    // them.
    TARN_REQUIRE(!IsFinal());
    const CShaderInputDecl& inputs = *source.GetInputDeclarations();
    ForEachUsageGroup(inputs, [&](const SUsageGroup& group) {
        // Declaring the inputs anew also derives the input flags in m_data, which is why those are
        // not copied one by one below.
        DeclareInput(group.number, group.usage, group.usageIndex, group.mask, inputs.GetInterpolationMode(group.number));
    });
    CopyIndexedInputRange(source, *this);
    CopyOutputDeclarations(source, *this);
    GetOutputDeclarations()->StageOutputs() = source.GetOutputDeclarations()->StageOutputs();

    const SPixelShaderData& original = *source.m_data;
    // ORed, because declarations or instructions already noted in the target may have set it; the
    // fields after it are overwritten.
    m_data->readsCoverageMask |= original.readsCoverageMask;
    // DeclareOutput returns before it declares a register for the stencil output, so the copied
    // output declarations cannot carry this flag.
    m_data->writesStencil = original.writesStencil;
    m_data->earlyDepthStencilMode = original.earlyDepthStencilMode;
    if (GetClient() == CLIENT::OPENGL)
    {
        GetOutputDeclarations()->AddedColorOutputs() = source.GetOutputDeclarations()->AddedColorOutputs();
        m_data->colorOutputs = original.colorOutputs;
        m_data->clearShaderType = original.clearShaderType;
        m_data->isYPositionInverted = original.isYPositionInverted;
        m_data->isPositionAtPixelCentre = original.isPositionAtPixelCentre;
    }
    return CopyProgramFrom(source, withInstructions);
}

void CPixelShader::TransferStageRecord(CShaderStream& stream)
{
    // The order and types of these transfers are the layout of the record. The same code serves
    // both directions, so a field moved, added or removed here changes how existing records are
    // read.
    SPixelShaderData& data = *m_data;
    stream.Transfer(data.clearShaderType, data.isPositionAtPixelCentre, data.isYPositionInverted, data.declaresSampleRateInput);
    stream.Transfer(data.hasDefaultFogInterpolation, data.hasDefaultTextureInterpolation, data.hasSampleInterpolation,
                    data.hasDefaultColorInterpolation);
    stream.Transfer(data.hasCentroidInterpolation, data.hasNoPerspectiveCentroidInterpolation, data.usesReserved426,
                    data.computesCentroidFromCoverage);
    // This flag takes a whole 32-bit word in the record, and any nonzero word read back counts as
    // true.
    data.readsCoverageMask = stream.Exchange<uint32_t>(data.readsCoverageMask) != 0;
    stream.Transfer(data.usesViewCounters, data.writesDepth, data.hasConservativeDepth, data.conservativeDepthComparison,
                    data.writesStencil);

    auto& allOutputs = GetOutputDeclarations()->StageOutputs();
    auto& addedOutputs = GetOutputDeclarations()->AddedColorOutputs();
    stream.TransferListCount(allOutputs);
    stream.TransferListCount(data.colorOutputs);
    stream.TransferListCount(addedOutputs);
    // The register arrays follow in another order than their counts: added, stage, colour here,
    // but stage, colour, added above. Both orders are part of the record.
    stream.Transfer(addedOutputs.registers, allOutputs.registers, data.colorOutputs.registers);
}

uint32_t CPixelShader::GetPhaseIndex(const CShaderFunction* function) const
{
    const auto rate = static_cast<uint32_t>(m_data->shadingRate);
    if (function == GetFirstFunction())
        return rate;
    // Phase n runs n + 1 steps above the rate of the main program: at rate 1 the main program has
    // index 1 and phase 0 has index 2. Null and functions of other kinds give 0.
    return function && function->GetKind() == FUNCTION_KIND::PHASE ? rate + function->GetPhaseNumber() + 1 : 0;
}

uint32_t CPixelShader::GetPhaseOutputCount(uint32_t phaseIndex) const
{
    return phaseIndex < g_cShadingPhaseCount ? static_cast<uint32_t>(std::popcount(m_data->phaseOutputMasks[phaseIndex])) : 0;
}

ErrorCode CPixelShader::AddShadingPhase(CPixelShader& phase)
{
    // This changes the phase object itself, and does so before the checks below, so it holds even
    // if they fail.
    phase.DemoteSampleInterpolation();
    const auto rate = static_cast<uint32_t>(phase.m_data->shadingRate);
    const uint32_t ratesAhead = rate - static_cast<uint32_t>(m_data->shadingRate);
    const uint32_t phaseNumber = GetFunctionCount(FUNCTION_LIST::PHASES);
    // Each phase already added uses up one step of the rate. With this shader at rate 1 and a
    // phase at rate 2, one step is ahead: the first phase passes with 1 > 0, a second one fails
    // with 1 > 1.
    TARN_REQUIRE(ratesAhead > phaseNumber);

    const CRefPtr<CShaderFunction> function =
        CShaderFunction::CreatePhase(phaseNumber, rate, phase.GetDebugLocationInfo(), GetVersion());
    TARN_TRY_ALLOC(function);
    function->SetInstructions(phase.GetMainList());
    MergeShadingPhaseDeclarations(phase);
    // The function joins the list last, after its declarations have been merged. Its number was
    // taken from the list's length before that, so phases are numbered from 0 in the order they
    // are added.
    return AddFunction(*function);
}

void CPixelShader::MergeShadingPhaseDeclarations(const CPixelShader& phase)
{
    m_data->discardsPixels |= phase.m_data->discardsPixels;
    // Just the lowest and highest registers are carried over. An empty declaration has neither,
    // hence the test of its count.
    if (const CShaderDecl& carried = *phase.m_data->pixelToSampleRegisters; carried.GetCount() != 0)
    {
        m_data->pixelToSampleRegisters->Declare(carried.GetMinNumber());
        m_data->pixelToSampleRegisters->Declare(carried.GetMaxNumber());
    }

    // The phase had its sample modes demoted in AddShadingPhase. Doing the same here first keeps
    // LINEAR_SAMPLE on this side from counting as different from LINEAR on the other.
    DemoteSampleInterpolation();
    const CShaderInputDecl& inputs = *GetInputDeclarations();
    ForEachUsageGroup(*phase.GetInputDeclarations(), [&](const SUsageGroup& group) {
        const SHADER_INTERPOLATION_MODE interpolation = phase.GetInputDeclarations()->GetInterpolationMode(group.number);
        // An input is declared again if channels are missing or the mode differs. With xy here and
        // xyz in the phase it is redeclared; where the modes differ, that of the phase replaces
        // this shader's.
        if ((inputs.GetMask(group.number) & group.mask) != group.mask ||
            inputs.GetInterpolationMode(group.number) != interpolation)
            DeclareInput(group.number, group.usage, group.usageIndex, group.mask, interpolation);
    });

    const CShaderOutputDecl& outputs = *phase.GetOutputDeclarations();
    for (const uint32_t number : DeclaredNumbers(&outputs))
    {
        // An output register that already has channels here keeps its usage, index and mask; the
        // phase adds just the registers that are new.
        if (GetOutputDeclarations()->GetMask(number) == SHADER_MASK::NONE)
            DeclareOutput(number, outputs.GetUsage(number, SHADER_CHANNEL::X), outputs.GetUsageIndex(number, SHADER_CHANNEL::X),
                          outputs.GetMask(number));
    }

    MergeBindings(phase, *this);
    // The highest register number plus one is the count needed by both programs, which share the
    // numbering: with highest numbers 5 and 9, ten registers are declared.
    DeclareTemporaryRegisters(
        std::max(GetTemporaryDeclarations()->GetMaxNumber(), phase.GetTemporaryDeclarations()->GetMaxNumber()) + 1);
}

void CPixelShader::DemoteSampleInterpolation()
{
    using MODE = SHADER_INTERPOLATION_MODE;
    // UsesPerSampleShading can still be true afterwards, through a declared sample index or
    // position or through render target reads.
    m_data->hasSampleInterpolation = false;
    CShaderInputDecl& inputs = *GetInputDeclarations();
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        if (inputs.GetMask(number) == SHADER_MASK::NONE)
            continue;
        // Each sample mode goes to its per-pixel partner, so the choice of perspective correction
        // is kept. Centroid and constant modes stay as they are.
        if (inputs.GetInterpolationMode(number) == MODE::LINEAR_SAMPLE)
            inputs.SetInterpolationMode(number, MODE::LINEAR);
        else if (inputs.GetInterpolationMode(number) == MODE::LINEAR_NO_PERSPECTIVE_SAMPLE)
            inputs.SetInterpolationMode(number, MODE::LINEAR_NO_PERSPECTIVE);
    }
}

} // namespace TARN
