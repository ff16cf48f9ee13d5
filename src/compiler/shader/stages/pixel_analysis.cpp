// What a pixel shader's instructions and finished declarations say about it.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// Both ends belong to the range. The result rests on the numeric order of IL_OPCODE, so an opcode
// inserted between two ends joins the ranges that span it without any change here.
constexpr bool IsBetween(IL_OPCODE opcode, IL_OPCODE first, IL_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

/// Leaves out the counter operations.
constexpr bool IsStoreOrAtomic(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::STORE_TYPED || opcode == IL_OPCODE::STORE_RAW || opcode == IL_OPCODE::STORE_TYPED_EXTRA ||
           IsBetween(opcode, IL_OPCODE::STORE_STRUCTURED, IL_OPCODE::ATOMIC_MIN_U32) ||
           IsBetween(opcode, IL_OPCODE::ATOMIC_ADD_RETURN, IL_OPCODE::ATOMIC_MIN_RETURN_U32) ||
           IsBetween(opcode, IL_OPCODE::ATOMIC_AND_RETURN_MS, IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS) ||
           IsBetween(opcode, IL_OPCODE::ATOMIC_MAX_F32, IL_OPCODE::ATOMIC_CMP_STORE_F32);
}

/// Whether the opcode compares a value with those of the neighbouring pixels.
constexpr bool TakesDerivatives(IL_OPCODE opcode)
{
    switch (opcode)
    {
    case IL_OPCODE::DERIV_X:
    case IL_OPCODE::DERIV_Y:
    case IL_OPCODE::SAMPLE_CMP_BIAS:
    case IL_OPCODE::SAMPLE_PROJ_CMP:
    case IL_OPCODE::SAMPLE_PROJ_BIAS:
    case IL_OPCODE::SAMPLE_PROJ_CMP_BIAS:
    case IL_OPCODE::QUERY_LOD: return true;
    default:
        return IsBetween(opcode, IL_OPCODE::SAMPLE, IL_OPCODE::SAMPLE_BIAS_CLAMP) ||
               IsBetween(opcode, IL_OPCODE::SAMPLE_PROJ, IL_OPCODE::SAMPLE_CMP_CLAMP) ||
               IsBetween(opcode, IL_OPCODE::DERIV_X_COARSE, IL_OPCODE::DERIV_Y_FINE);
    }
}

void NoteOpcode(IL_OPCODE opcode, SPixelShaderData& data)
{
    // The flags in this function are ORed in or set to true, never cleared, so one matching
    // instruction is enough and the order of the instructions does not matter.
    data.usesDerivatives |= TakesDerivatives(opcode);
    data.writesViews |= IsStoreOrAtomic(opcode);
    data.discardsPixels |= IsBetween(opcode, IL_OPCODE::DISCARD_CMP_F32, IL_OPCODE::DISCARD_CMP_ANY_F32);
    data.evaluatesAttributes |= IsBetween(opcode, IL_OPCODE::EVAL_AT_OFFSET, IL_OPCODE::EVAL_AT_CENTROID);
    switch (opcode)
    {
    case IL_OPCODE::COUNTER_INCREMENT:
    // A counter operation also writes its view. IsStoreOrAtomic does not report it, so writesViews
    // has to be set here by hand.
    case IL_OPCODE::COUNTER_DECREMENT: data.usesViewCounters = data.writesViews = true; break;
    case IL_OPCODE::SAMPLE_GRAD:
    case IL_OPCODE::SAMPLE_GRAD_CLAMP:
    case IL_OPCODE::SAMPLE_GRAD_CMP: data.usesExplicitGradients = true; break;
    case IL_OPCODE::LOAD_RENDER_TARGET:
    case IL_OPCODE::LOAD_RENDER_TARGET_MS: data.readsRenderTargets = true; break;
    case IL_OPCODE::SAMPLE_POSITION: data.queriesSamplePosition = true; break;
    case IL_OPCODE::CHECK_ACCESS_MAPPED: data.checksAccessMapped = true; break;
    case IL_OPCODE::RESERVED_426: data.usesReserved426 = true; break;
    default: break;
    }
}

/// The view of a load that keeps rasterizer order; null for any other instruction.
const SShaderSourceRegisterToken* FindOrderedViewOperand(const CShaderInstruction& instruction)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isStructured = opcode == IL_OPCODE::LOAD_STRUCTURED;
    const bool isLoad =
        isStructured || opcode == IL_OPCODE::LOAD_TYPED || opcode == IL_OPCODE::LOAD_RAW || opcode == IL_OPCODE::LOAD_TYPED_MS;
    if (!isLoad || !instruction.GetHeader().IsOrderedAccess())
        return nullptr;
    // A structured load has one more operand ahead of its view than the other three loads, which
    // moves the view from source 1 to source 2.
    const SShaderSourceRegisterToken& view = instruction.GetSourceRegister(isStructured ? 2 : 1);
    // The same opcodes can name something other than a UAV, and such a load yields null even when
    // its header asks for ordered access.
    return view.type == IL_REGISTER_TYPE::UAV ? &view : nullptr;
}

// The visitor returns nothing, so it can neither stop the walk nor report an error. The walk
// itself ends at the first failure, after earlier instructions have already been visited.
template <class Visitor>
ErrorCode VisitInstructions(const CShaderFunction& function, Visitor visit)
{
    // The list has to be expanded before its instructions are walked. A failure here returns
    // before the visitor has seen anything.
    TARN_TRY(function.GetInstructionList().Expand());
    for (const CShaderInstruction* instruction : function.GetInstructionList().Instructions())
    {
        TARN_REQUIRE(instruction);
        visit(*instruction);
    }
    return ErrorCode::Ok();
}

} // namespace

// Adds what one instruction says to m_data, then hands it to the base class. If NoteAddressOffsets
// fails, the base class does not get to see the instruction.
ErrorCode CPixelShader::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    SPixelShaderData& data = *m_data;
    NoteOpcode(instruction.GetOpcode(), data);
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        data.readsCoverageMask |= instruction.GetSourceRegister(index).type == IL_REGISTER_TYPE::INPUT_COVERAGE_MASK;

    switch (instruction.GetOpcode())
    {
    case IL_OPCODE::MOV:
        // This assigns instead of ORing, so a later move overrides an earlier one: a saturated
        // move to all channels of output 1, then a move to its x alone, leaves entry 1 false.
        if (const auto& target = instruction.GetDestinationRegister(0);
            target.type == IL_REGISTER_TYPE::OUTPUT && target.number < g_cPixelOutputCount)
            data.isSaturatedByMove[target.number] = target.saturate && target.writeMask == SHADER_MASK::XYZW;
        break;
    case IL_OPCODE::SAMPLE_CMP_LOD_ZERO:
    case IL_OPCODE::GATHER4:
    case IL_OPCODE::GATHER4_CMP:
        // These opcodes count as offset uses when at least one immediate offset is nonzero, and
        // name their resource in source 1. The two OFFSET gathers below count without that test
        // and name it in source 2.
        if (instruction.GetSourceAddressOffsetU() || instruction.GetSourceAddressOffsetV() ||
            instruction.GetSourceAddressOffsetW())
            TARN_TRY(NoteAddressOffsets(instruction, 1));
        break;
    case IL_OPCODE::GATHER4_OFFSET:
    case IL_OPCODE::GATHER4_OFFSET_CMP: TARN_TRY(NoteAddressOffsets(instruction, 2)); break;
    case IL_OPCODE::EVAL_AT_CENTROID:
        // The evaluation reads the centroid coordinates that the prologue repairs from the coverage, so the payload must
        // carry them, for a pixel that its samples cover whole, even where no input is declared at the centroid.
        if (Has(WORKAROUND::CENTROID_FROM_COVERAGE) && IsD3D10OrLater(GetClient()))
            data.computesCentroidFromCoverage = data.readsCoverageMask = data.hasCentroidInterpolation =
                data.requestsLinearCentroidCoordinates = true;
        break;
    default: break;
    }
    return CShader::AnalyzeInstruction(instruction);
}

ErrorCode CPixelShader::NoteAddressOffsets(const CShaderInstruction& instruction, uint32_t resourceSource)
{
    m_data->usesAddressOffsets = true;
    const SShaderSourceRegisterToken& resource = instruction.GetSourceRegister(resourceSource);
    SRegisterReference resolved;
    // The register is resolved before the capacity test, so a failed resolution ends the analysis
    // even for a resource number that has no entry in offsetUses.
    TARN_TRY(ResolveResourceRange(resource.type, resource.number, resource.hasAccessRegister, resource.hasAccessOffset,
                                  static_cast<uint32_t>(instruction.GetSourceAccessOffset(resourceSource)), resolved));
    // Uses are counted by the number in the instruction, not by the resolved one. Two gathers from
    // resource 3 that resolve to registers 3 and 5 leave {2, 5} in entry 3. A number past the
    // table sets just usesAddressOffsets.
    if (resource.number < g_cResourceCapacity)
    {
        SOffsetUse& use = m_data->offsetUses[resource.number];
        use = {use.count + 1, resolved.number};
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShader::FinishValidation()
{
    return TARN_CHECK(GetVersion() <= SHADER_VERSION_TYPE::VERSION_5);
}

ErrorCode CPixelShader::FinalizeDeclarations()
{
    // The base class goes first, and a failure there leaves the results below ungathered.
    TARN_TRY(CShader::FinalizeDeclarations());
    GatherRenderTargets();
    // AnalyzeInstruction records moves in program order. With branches or loops the last move in
    // that order need not be the one that runs, so no output can be claimed as saturated.
    if (GetProgramData().hasFlowControl)
        std::fill_n(m_data->isSaturatedByMove, g_cPixelOutputCount, false);
    CountInputAttributes();
    // Views may have been declared since the mode was.
    DeclareEarlyDepthStencilTestMode(m_data->earlyDepthStencilMode);
    // This can replace the writesViews that AnalyzeInstruction gathered, so code that needs the
    // final value must run after it.
    TARN_TRY(ScanFunctions());
    return m_data->shadingRate != TARN_SHADING_RATE::DEFAULT ? GatherPhaseOutputs() : ErrorCode::Ok();
}

void CPixelShader::GatherRenderTargets()
{
    SPixelShaderData& data = *m_data;
    const CShaderOutputDecl& outputs = *GetOutputDeclarations();
    data.renderTargetCount = 0;
    for (const uint32_t number : DeclaredNumbers(&outputs))
    {
        // The count itself stands for "no colour in this register", as valid targets lie below it.
        // A register without a primary colour channel, such as a depth output, keeps it and is
        // skipped.
        uint32_t target = g_cRenderTargetCount;
        for (const SHADER_CHANNEL channel :
             ChannelsOf(outputs.GetMask(number) & ChannelsWithUsage(outputs, number, SHADER_USAGE::PRIMARY_COLOR)))
            target = outputs.GetUsageIndex(number, channel);
        if (target >= g_cRenderTargetCount || data.renderTargetCount == g_cPixelOutputCount)
            continue;
        // Entries are packed in the order of the walk, while the mask goes by target. If register
        // 0 holds depth and register 1 holds colour 2, entry 0 becomes {2, 1} and bit 2 of the
        // mask is set.
        data.renderTargets[data.renderTargetCount++] = {target, number};
        data.renderTargetMask |= 1u << target;
    }
}

void CPixelShader::CountInputAttributes()
{
    SPixelShaderData& data = *m_data;
    const CShaderInputDecl& inputs = *GetInputDeclarations();
    data.inputAttributeCount = 0;
    data.constantInterpolationMask = 0;
    data.hasPrimitiveIdInput = false;

    uint32_t position = 0;
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_USAGE usage = inputs.GetUsage(number, SHADER_CHANNEL::X);
        if (IsSampleRateUsage(usage))
            continue;
        data.hasPrimitiveIdInput |= ChannelsWithUsage(inputs, number, SHADER_USAGE::PRIMITIVE_ID) != SHADER_MASK::NONE;
        // The bool adds 0 or 1. A front face input adds nothing unless a primitive id was met in
        // this register or earlier in the walk; inputs of other usages add 1.
        data.inputAttributeCount += usage != SHADER_USAGE::FRONT_FACE || data.hasPrimitiveIdInput;
        // The bit stands for the place among the inputs not skipped above, not for the register
        // number. With a linear register 0, a sample index in 1 and a constant register 2, the
        // constant input marks position 1.
        if (inputs.GetInterpolationMode(number) == SHADER_INTERPOLATION_MODE::CONSTANT)
            data.constantInterpolationMask |= WrappedBit(position);
        ++position;
    }
}

ErrorCode CPixelShader::ScanFunctions()
{
    SPixelShaderData& data = *m_data;
    bool writesViews = false;
    for (const CShaderFunction& function : Functions())
    {
        TARN_TRY(VisitInstructions(function, [&](const CShaderInstruction& instruction) {
            writesViews |= IsStoreOrAtomic(instruction.GetOpcode());
            // Once a load is found the search is switched off, so the opcode and register stay
            // those of the first one, while the walk goes on for the sake of writesViews.
            const SShaderSourceRegisterToken* view = data.hasOrderedViewLoad ? nullptr : FindOrderedViewOperand(instruction);
            if (!view)
                return;
            data.hasOrderedViewLoad = true;
            data.orderedViewLoadOpcode = instruction.GetOpcode();
            data.orderedViewLoadRegister = view->number;
        }));
    }
    // The preparation may have added stores, or taken away those that only carried commands.
    if (GetProgramData().hasExpandedCode)
        data.writesViews = writesViews;
    return ErrorCode::Ok();
}

ErrorCode CPixelShader::GatherPhaseOutputs()
{
    for (const CShaderFunction& function : Functions())
    {
        const uint32_t phaseIndex = GetPhaseIndex(&function);
        // GetPhaseIndex gives 0 for a function that is no phase, and 0 passes the range test
        // below. Without this flag the outputs of such a function would land in the mask of phase
        // 0.
        const bool isPhase = &function == GetFirstFunction() || function.GetKind() == FUNCTION_KIND::PHASE;
        if (!isPhase || phaseIndex >= g_cShadingPhaseCount)
            continue;
        TARN_TRY(VisitInstructions(function, [&](const CShaderInstruction& instruction) {
            // The number is read from destination 0 alone, and the destination count is tested
            // first because some instructions have no destination.
            if (instruction.GetDestinationCount() != 0 && instruction.GetDestinationRegister(0).type == IL_REGISTER_TYPE::OUTPUT)
                m_data->phaseOutputMasks[phaseIndex] |= WrappedBit(instruction.GetDestinationRegister(0).number);
        }));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
