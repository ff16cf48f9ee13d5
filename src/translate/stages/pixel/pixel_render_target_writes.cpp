// The sends that end a pixel thread. The writes walk the output elements, pick those that are render targets, let fog and
// blending finish each colour, gather the values that the message carries into the colour working table, and send one
// write for each target and instance. What a write carries (source-0 alpha, sample mask, colour, depth, stencil) and its
// width decide its opcode.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{

namespace
{

/// The clear shaders that write one colour for all pixels: replicated from a register, or straight from an attribute.
constexpr CLEAR_PS g_cReplicatedClear = CLEAR_PS{1};
constexpr CLEAR_PS g_cDirectClear = CLEAR_PS{2};

// The two one-sided usages count as depth wherever depth is looked for, but GatherWritePayload
// sends them through EmitOutputValueOp before it loads the value, which plain DEPTH doesn't need.
bool IsDepthUsage(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::DEPTH || usage == SHADER_USAGE::DEPTH_GREATER_EQUAL || usage == SHADER_USAGE::DEPTH_LESS_EQUAL;
}

// Workarounds that ask for a header on writes that carry depth, on writes of shaders that discard, and on dual-source
// writes. No platform sets them.
bool NeedsHeaderForDepth()
{
    return false;
}
bool NeedsHeaderForDiscard()
{
    return false;
}
bool NeedsHeaderForDualSource()
{
    return false;
}

/// Whether output `element` is one of the colour outputs that the client names.
bool IsClientTarget(const SPixelShaderData& pixel, uint32_t element)
{
    for (const uint32_t number : pixel.colorOutputs)
        if (number == element)
            return true;
    return false;
}

/// OpenGL: the targets of the target mask that no colour output of the client names.
uint32_t CountExtraTargets(const SPixelShaderData& pixel, bool isOpenGl, uint8_t targetMask)
{
    // With a target mask of 0b0101 and a client that names only output 0, target 0 is skipped and
    // target 2 counts, so the result is 1. For other clients the loop condition fails at once and
    // the result is 0.
    uint32_t extraTargets = 0;
    for (uint32_t target = 0; isOpenGl && target < g_cRenderTargetCount; ++target)
        extraTargets += (targetMask >> target & 1) && !IsClientTarget(pixel, target);
    return extraTargets;
}

using SOutputElements = SRegisterList<CShaderOutputDecl::MaxStageOutputs + CShaderOutputDecl::MaxColorOutputs>;

/// The outputs that may be colours, depth or sample mask: on OpenGL those of the target mask, otherwise every declared one.
SOutputElements ListOutputElements(const CShaderOutputDecl* outputs, bool isOpenGl, uint8_t targetMask)
{
    SOutputElements elements;
    // A missing declaration takes the else branch on OpenGL too, where the loop condition tests
    // the pointer again, so the list comes back empty instead of reading through null.
    if (isOpenGl && outputs)
        elements = outputs->CollectIndicesWithMask(targetMask);
    else
        for (uint32_t element = 0; outputs && element <= outputs->GetMaxNumber(); ++element)
            if (outputs->IsDeclared(element))
                (void)elements.Add(element);
    return elements;
}

/// The elements that the writes walk: on OpenGL the listed outputs (element 0 where there is none), otherwise every number.
SOutputElements ListWalkedElements(const CShaderOutputDecl* outputs, bool isOpenGl, const SOutputElements& elements)
{
    SOutputElements walk;
    // The walk is never empty. A shader without outputs still yields element 0, and
    // EmitRenderTargetWrites relies on that to reach the colourless write that ends the thread.
    // Numbers between declared outputs are walked as well, and it is the loop there that passes
    // over them.
    if (isOpenGl)
        walk = elements.count != 0 ? elements : decltype(walk){{0}, 1};
    else
        for (uint32_t element = 0; element <= (outputs ? outputs->GetMaxNumber() : 0); ++element)
            (void)walk.Add(element);
    return walk;
}

} // namespace

/// What the usage scan finds among the outputs.
struct CPixelShaderTranslator::SOutputRoles
{
    // Empty until a PRIMARY_COLOR output is met. Code that dereferences it depends on
    // hasSourceAlpha or isDualSource, both of which require it to be set.
    std::optional<uint32_t> firstColor;
    std::optional<uint32_t> secondColor;
    bool hasDepth = false;
    // Stays 0 when hasDepth is false, so it must not be read as "depth is in element 0" without
    // testing the flag. EmitFogFactor receives it either way and tests writesDepth for itself.
    uint32_t depthElement = 0;
    uint32_t depthChannel = 0;
    SHADER_USAGE depthUsage = SHADER_USAGE::DEPTH;
    // False also when the state ignores the coverage output, even though maskElement and
    // maskChannel are then still filled in.
    bool hasSampleMask = false;
    uint32_t maskElement = 0;
    uint32_t maskChannel = 0;
};

/// The slots of the working table that one write reads.
struct CPixelShaderTranslator::SWriteSlots
{
    // Source-0 alpha has no field here because it sits in slot 0 whenever it is carried. A field
    // whose value isn't carried has no meaning: the opcode decides which of them are read.
    uint32_t mask = 0;
    // The first of two neighbouring slots in a dual-source write: the second colour is in color +
    // 1.
    uint32_t color = 0;
    uint32_t depth = 0;
    uint32_t stencil = 0;
};

/// What the writes of one target carry and how they go out, as EmitRenderTargetWrites decides it for the target.
struct CPixelShaderTranslator::STargetWrite
{
    uint32_t element = 0;
    SWriteSlots slots;
    /// None for a dual-source write: each of its rows finds its own.
    std::optional<IR_OPCODE> opcode;
    bool isDualSource = false;
    bool hasSourceAlpha = false;
    bool mayDiscard = false;
    bool hasHeader = false;
    // The number that goes into the message. It differs from element when a write carries depth
    // only: that one goes to target 0 whichever element holds the depth.
    uint32_t targetIndex = 0;
    bool isLastTarget = false;
    bool isEarlyOut = false;
    bool clampsColor = false;
    bool clampsDepth = false;
};

// Answers for the function being translated, m_functionIndex, not for the shader as a whole. In a
// shader with phases each function therefore sends just the targets that it writes itself.
bool CPixelShaderTranslator::WritesTarget(uint32_t target) const
{
    return m_shader->IsRenderTargetWritten(m_functionIndex, target);
}

// Copies one component of an input, output or stencil value into one component of a working slot,
// for every instance. The payload is gathered here so that a write reads its operands from the
// working table and not from the place where the shader left them.
ErrorCode CPixelShaderTranslator::LoadElementToWorkingTable(CIRInstructionList& block, WORKING_SOURCE source, uint32_t element,
                                                            uint32_t component, uint32_t slot, uint32_t slotComponent)
{
    // The switch below treats whatever is neither INPUT nor OUTPUT as the stencil register, so
    // another source has to be refused here or it would silently load stencil.
    TARN_REQUIRE(source == WORKING_SOURCE::INPUT || source == WORKING_SOURCE::OUTPUT || source == WORKING_SOURCE::STENCIL);
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const auto from = [&](uint32_t instance) {
        switch (source)
        {
        case WORKING_SOURCE::INPUT: return map.GetOutputRegister(element, component, instance, 0);
        case WORKING_SOURCE::OUTPUT: return map.GetThirdTableElementRegister(element, component, instance, 0);
        default: return map.GetFile38Register(instance, 0);
        }
    };
    if (source != WORKING_SOURCE::OUTPUT || !KeepsOutputInMemory(element))
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            TARN_TRY(InstanceIr(block, instance)
                         .Copy(IRRegister(map.GetWorkingRegister(slot, slotComponent, instance)), IRRegister(from(instance))));
        return ErrorCode::Ok();
    }

    // An indexed output is read back from its memory copy, at per-lane offsets from the lane numbers.
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    // The working register serves twice: it first receives the lane numbers, which are the
    // per-lane address of the load below, and the load then overwrites it with the value. The lane
    // numbers must therefore be written before the load of the same instance.
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::LANE_ID, {IRRegister(map.GetWorkingRegister(slot, slotComponent, instance))}, {}));
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        const uint32_t working = map.GetWorkingRegister(slot, slotComponent, instance);
        // Components lie one after another, each taking rows * instances registers. For element 1,
        // component 2 with one row and two instances, instance 1 reads at (2 + 4) * 1 * 2 + 1 * 1
        // = 13 registers past registerBase. This has to match the layout that the stores to the
        // memory copy use.
        const uint32_t offset = (component + 4 * element) * rows * instances + instance * rows + map.MemoryLayout().registerBase;
        CRefPtr<CIRDataMovementInstructionLoomA> load;
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(working)},
                           {IRRegister(map.GetHeaderRegister()), IRRegister(working), IRImmediate(offset)}, &load));
        // Records how many indexed writes and scratch accesses had been emitted when this load was
        // made, which places the load relative to those memory writes.
        load->AccessCounters() = {GetIndexedTemporaryWriteCount(), GetIndexedOutputWriteCount(), GetScratchAccessCount()};
    }
    return ErrorCode::Ok();
}

// Clamps all channels of one working slot to [0, 1] in place, by a saturating move of each
// register onto itself: 1.5 becomes 1 and -0.2 becomes 0. The destination is typed as a float
// because the clamp is meant in float terms.
ErrorCode CPixelShaderTranslator::EmitTargetSlotSaturate(uint32_t slot, CIRInstructionList& block)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        for (uint32_t component = 0; component < g_cChannelCount; ++component)
        {
            const SIRRegister value = IRRegister(map.GetWorkingRegister(slot, component, instance));
            TARN_TRY(InstanceIr(block, instance).Saturate().Mov(value.Typed(IR_TYPE::F32), value));
        }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::EmitAlphaToUsage16(CIRInstructionList& block, uint32_t instance, uint32_t output)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SIRRegister alpha = IRRegister(map.GetThirdTableElementRegister(output, 3, GetPayloadHalf(instance), 0));
    const SIROperand bound = IRElement(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_ALPHA_BOUND), 0);
    return InstanceIr(block, instance).Alu(IR_OPCODE::MAX_F32, alpha, bound, alpha);
}

// Computes the fog factor once per instance, ahead of the walk over the targets, and leaves it in
// the fog value register for EmitFogBlend. The element and component name the depth output and
// matter only for fog by POSITION_Z in a shader that writes depth.
ErrorCode CPixelShaderTranslator::EmitFogFactor(CIRInstructionList& block, uint32_t element, uint32_t component)
{
    const SPixelFogState& fog = m_inputState->fog;
    // With FROM_INPUT nothing is computed, yet EmitFogBlend still reads the fog value register, so
    // the factor must already be there.
    if (!fog.isEnabled || fog.formula == FOG_FORMULA::FROM_INPUT)
        return ErrorCode::Ok();
    // A formula that is neither of the exponential ones is treated as linear.
    const IR_OPCODE opcode = fog.formula == FOG_FORMULA::EXPONENTIAL           ? IR_OPCODE::FOG_EXP
                             : fog.formula == FOG_FORMULA::EXPONENTIAL_SQUARED ? IR_OPCODE::FOG_EXP_SQUARED
                                                                               : IR_OPCODE::FOG_LINEAR;
    CSimdRegisterMapPixel& map = *m_pixelMap;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        uint32_t distance = 0;
        switch (fog.source)
        {
        case FOG_SOURCE::POSITION_Z:
            // A shader that writes its own depth is fogged by that depth, not by the one in the
            // PIXEL_DEPTH table. The output table is read directly here, without
            // LoadElementToWorkingTable.
            distance = PixelData().writesDepth && component < g_cChannelCount
                           ? map.GetThirdTableElementRegister(element, component, instance, 0)
                           : map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PIXEL_DEPTH, half);
            break;
        case FOG_SOURCE::POSITION_W: distance = map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::POSITION_W, half); break;
        // Here the distance lies in the same register that receives the factor, so the instruction
        // replaces one with the other. Running this function twice would take the first factor for
        // a distance.
        case FOG_SOURCE::INPUT_REGISTER: distance = map.GetFogValueRegister(half); break;
        default: return TARN_FAIL("a fog source without a value");
        }
        CRefPtr<CIRInterpolationInstruction> factor;
        TARN_TRY(
            CreateInterpolationInstruction(factor, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), map.GetRowCount()));
        factor->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
        TARN_TRY(CIRDestination(IRRegister(map.GetFogValueRegister(half))).Fill(*factor, 0));
        TARN_TRY(CIRSource(IRRegister(distance)).Fill(*factor, 0));
        TARN_TRY(CIRSource(IRRegister(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS))).Fill(*factor, 1));
        TARN_TRY(block.AppendInstruction(factor));
    }
    return ErrorCode::Ok();
}

// Blends the fog colour into the first three components of one target and leaves alpha alone. It
// uses slot 0 of the working table as scratch space, so it has to run before GatherWritePayload
// fills that slot for the same target.
ErrorCode CPixelShaderTranslator::EmitFogBlend(CIRInstructionList& block, uint32_t target)
{
    if (!m_inputState->fog.isEnabled)
        return ErrorCode::Ok();
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const uint32_t instances = map.GetInstanceCount();
    // The factor, clamped to [0, 1], in the second interpolated value.
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Saturate()
                     .Mov(IRRegister(map.GetInterpolatedValueRegister(1, instance)).Typed(IR_TYPE::F32),
                          IRRegister(map.GetFogValueRegister(GetPayloadHalf(instance)))));
    // A target that is saturated by its move must be clamped before the blend, because the lerp
    // would otherwise mix in a value outside [0, 1]. The range test comes first as it guards the
    // array index.
    const bool clampsTarget = target < g_cPixelOutputCount && PixelData().isSaturatedByMove[target];
    const uint32_t parameters = map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS);
    // A factor of 1 keeps the shader's colour and 0 gives pure fog. With a colour of 0.8, fog of
    // 0.4 and a factor of 0.25 the result is 0.4 + 0.25 * (0.8 - 0.4) = 0.5. One component at a
    // time goes through the same scratch registers, so each is stored before the next is loaded.
    for (uint32_t component = 0; component < 3; ++component)
    {
        TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, target, component, 0, 0));
        for (uint32_t instance = 0; instance < instances && clampsTarget; ++instance)
        {
            const SIRRegister value = IRRegister(map.GetWorkingRegister(0, 0, instance));
            TARN_TRY(InstanceIr(block, instance).Saturate().Mov(value.Typed(IR_TYPE::F32), value));
        }
        // colour = lerp(fog colour component, colour, factor)
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(InstanceIr(block, instance)
                         .Alu(IR_OPCODE::LERP_F32, IRRegister(map.GetInterpolatedValueRegister(0, instance)),
                              IRRegister(map.GetInterpolatedValueRegister(1, instance)),
                              IRRegister(map.GetWorkingRegister(0, 0, instance)), IRElement(parameters, component)));
        TARN_TRY(StoreElementComponent(block, 0, 0, ELEMENT_FILE::OUTPUT, target, component));
    }
    return ErrorCode::Ok();
}

// Emits the whole tail of a pixel thread or of one phase function: output preparation, discard
// split, fog factor, probe end, then the writes. With isEarlyOut it sends as few writes as it can,
// and each of them is marked to end the thread.
ErrorCode CPixelShaderTranslator::EmitRenderTargetWrites(CIRInstructionList& block, bool isEarlyOut)
{
    const SPixelShaderInputState& state = *m_inputState;
    const SPixelShaderData& pixel = PixelData();
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const CLIENT client = m_shader->GetClient();
    const bool isOpenGl = client == CLIENT::OPENGL;
    const uint8_t targetMask = state.renderTargetMask;
    const uint32_t extraTargets = CountExtraTargets(pixel, isOpenGl, targetMask);
    const CLEAR_PS writeMode = pixel.clearShaderType;

    if (state.preparesOutputs)
        TARN_TRY(EmitOutputPreparation(block));
    const bool mayDiscard = MayDiscardPixels();
    if (mayDiscard)
        TARN_TRY(GetSimdTranslator().EmitPixelInstanceSplit(block));
    // The extra OpenGL targets count as full targets, since this total decides which write is the
    // last, when source-0 alpha is needed and whether dual source is possible. One declared target
    // and one extra make 2.
    const uint32_t targetCount = m_shader->GetRenderTargetCount() + extraTargets;
    // In the forced mode the colour outputs that the front end added go out through the SIMD path's payload write.
    if (state.isForcedMode && outputs && outputs->AddedColorOutputs().count != 0)
        TARN_TRY(GetSimdTranslator().EmitPixelPayloadWrite(block));

    // Which outputs are colours, depth and sample mask.
    const SOutputElements elements = ListOutputElements(outputs, isOpenGl, targetMask);
    // The roles hold for the whole shader and not for one element, so the same mask and depth are
    // gathered again for each write that follows.
    const SOutputRoles roles = FindOutputRoles({elements.begin(), elements.end()});
    TARN_TRY(EmitFogFactor(block, roles.depthElement, roles.depthChannel));
    // A measured shader closes its record before the writes that end the thread.
    TARN_TRY(EmitProbeEnd(*m_shader, PROBE_PATH::SIMD, block));

    // The elements to walk.
    const SOutputElements walk = ListWalkedElements(outputs, isOpenGl, elements);

    const bool hasPhases = m_shader->GetFunctionCount(FUNCTION_LIST::PHASES) != 0;
    // The number of outputs that this phase function writes: a mask of 0b0110 gives 2. It is 0 for
    // a function beyond the phases, which has no entry in the mask array.
    const uint32_t functionTargets =
        m_functionIndex < g_cShadingPhaseCount ? std::popcount(pixel.phaseOutputMasks[m_functionIndex]) : 0;
    // Three counts that drift apart. targetsMet counts the shader's targets seen in the walk, also
    // those of other functions; targetCounter counts the elements that this function handled,
    // written or skipped; written counts only those that were sent.
    uint32_t targetsMet = 0;
    uint32_t targetCounter = 0;
    uint32_t written = 0;
    bool hasCopiedExtraTargets = false;
    for (const uint32_t element : walk)
    {
        bool isTarget = false;
        // OpenGL tests membership, by client name or by mask bit. The other clients compare with
        // the next entry of renderTargets, so that list has to ascend as the walk does: with
        // registers 0 and 2, element 0 matches entry 0, element 1 matches nothing, element 2
        // matches entry 1. Testing targetsMet first keeps the index inside the list.
        if (isOpenGl)
            isTarget = targetsMet < targetCount &&
                       (IsClientTarget(pixel, element) || (extraTargets != 0 && element < 8 && (targetMask >> element & 1)));
        else
            isTarget = targetsMet < targetCount && pixel.renderTargets[targetsMet].registerNumber == element;
        // Has to advance before the phase test below. A target that belongs to another function
        // must still use up its entry, or the later elements would be compared with the wrong one.
        targetsMet += isTarget;
        if (hasPhases && !WritesTarget(element))
            continue;
        // An element that is no target gets a write only in a shader without targets: the one that
        // declares depth, or element 0 if there is no depth. That colourless write still has to go
        // out because it is the one that ends the thread.
        if (!isTarget)
        {
            bool declaresDepth = false;
            for (uint32_t channel = 0; outputs && outputs->IsDeclared(element) && channel < g_cChannelCount; ++channel)
                declaresDepth = declaresDepth || IsDepthUsage(outputs->GetUsage(element, static_cast<SHADER_CHANNEL>(channel)));
            if (targetCount != 0 || !((element == 0 && !roles.hasDepth) || declaresDepth))
                continue;
        }
        else
        {
            TARN_TRY(EmitFogBlend(block, element));
            TARN_TRY(EmitOutputSequence(block, element));
        }

        const bool writesTargetZero =
            !hasPhases || (m_functionIndex == 0 ? targetCount >= 1 : WritesTarget(0) && WritesTarget(1));
        // Both colours travel in a single message, sent when the walk is at element 0, so this
        // needs exactly two targets with colours in elements 0 and 1. The later gather
        // dereferences both colour roles on the strength of this test.
        const bool isDualSource = client != CLIENT::D3D9 && writeMode != g_cReplicatedClear && targetCount == 2 &&
                                  roles.firstColor == 0u && roles.secondColor == 1u && element == 0 && writesTargetZero;
        // With several targets, the alpha of the first colour goes along with the writes to the
        // others. For colours in elements 0, 1 and 2 the writes to 1 and 2 carry the alpha of 0,
        // while the write to 0 has it in its own colour. With phases this works only in a function
        // that writes the first colour itself.
        const bool hasSourceAlpha = !state.omitsSourceAlpha && !isDualSource && writeMode != g_cReplicatedClear &&
                                    targetCount >= 2 && roles.firstColor && element != *roles.firstColor &&
                                    (!hasPhases || WritesTarget(*roles.firstColor));
        // An early out needs just the final write. With three targets the counters 0 and 1 are
        // passed over and 2 is sent. In the later phase functions the limit is also the function's
        // own number of outputs, so that each of them keeps one write.
        if (isEarlyOut && !isDualSource && targetCount != 0 && targetCounter + 1 < targetCount &&
            (!hasPhases || m_functionIndex == 0 || targetCounter + 1 < functionTargets))
        {
            // A skipped element still counts, otherwise the counter would never reach the last
            // target and no write would go out.
            ++targetCounter;
            continue;
        }

        // Gather the payload in the working table, slot by slot.
        SWriteSlots slots;
        TARN_TRY(GatherWritePayload(block, element, roles, hasSourceAlpha, isDualSource, targetCount, extraTargets, isEarlyOut,
                                    hasCopiedExtraTargets, slots));
        // Remains empty for a dual-source write, and EmitTargetWrites must then not dereference
        // it.
        std::optional<IR_OPCODE> opcode;
        TARN_TRY(FindTargetWriteOpcode(roles, hasSourceAlpha, isDualSource, targetCount, isEarlyOut, opcode));

        if (state.clampsColors)
            for (uint32_t output = 0; outputs && output <= outputs->GetMaxNumber() && output < 8; ++output)
                if (state.colorClampMask >> output & 1)
                    TARN_TRY(EmitTargetSlotSaturate(targetCounter, block));

        // With phases no write is marked as the last one, and the end is left to the calls after
        // the loop. Without targets the colourless write counts as the last.
        const bool isLastTarget = !hasPhases && (targetCounter + 1 == targetCount || targetCount == 0);
        // If depth is in element 1 and there is no colour target, the message must name target 0,
        // not 1.
        const uint32_t targetIndex = roles.hasDepth && element == roles.depthElement && !isTarget ? 0 : element;
        // Target 0 can go without a header; another target needs one unless its bit is set in
        // headerlessTargetMask. A mask of 0b0010 frees target 1, while target 2 keeps its header.
        // The third phase function always sends one.
        bool hasHeader = (roles.hasDepth && NeedsHeaderForDepth()) || (mayDiscard && NeedsHeaderForDiscard()) ||
                         (targetIndex != 0 && !(targetIndex < 8 && (state.headerlessTargetMask >> targetIndex & 1))) ||
                         (hasPhases && m_functionIndex == 2);
        // Source-0 alpha forces a header, even for a target that headerlessTargetMask would free.
        hasHeader = hasHeader || (isDualSource ? NeedsHeaderForDualSource() : hasSourceAlpha);
        const bool clampsColor = element < g_cPixelOutputCount && pixel.isSaturatedByMove[element];
        const bool clampsDepth =
            pixel.writesDepth && roles.depthElement < g_cPixelOutputCount && pixel.isSaturatedByMove[roles.depthElement];

        TARN_TRY(EmitTargetWrites(block, roles,
                                  {.element = element,
                                   .slots = slots,
                                   .opcode = opcode,
                                   .isDualSource = isDualSource,
                                   .hasSourceAlpha = hasSourceAlpha,
                                   .mayDiscard = mayDiscard,
                                   .hasHeader = hasHeader,
                                   .targetIndex = targetIndex,
                                   .isLastTarget = isLastTarget,
                                   .isEarlyOut = isEarlyOut,
                                   .clampsColor = clampsColor,
                                   .clampsDepth = clampsDepth}));
        ++targetCounter;
        ++written;
    }
    if (hasPhases)
        TARN_TRY(IsMainFunction() ? EndMainFunction(block) : EndPhaseFunction(block));
    // EmitRenderTargetWrite tags each message with this sequence number. It moves on here, after
    // the walk, by the elements that were written and not by those that were skipped.
    m_writeSequence += written;
    return ErrorCode::Ok();
}

// Scans channel by channel and classes each by its usage. Colours keep the first two distinct
// elements found, so several PRIMARY_COLOR channels of one element count once; for depth and
// sample mask a later element replaces an earlier one.
auto CPixelShaderTranslator::FindOutputRoles(std::span<const uint32_t> elements) const -> SOutputRoles
{
    const SPixelShaderInputState& state = *m_inputState;
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    SOutputRoles roles;
    for (const uint32_t element : elements)
        for (uint32_t channel = 0; outputs && channel < g_cChannelCount; ++channel)
        {
            const SHADER_USAGE usage = outputs->GetUsage(element, static_cast<SHADER_CHANNEL>(channel));
            // Within one element the first depth channel wins, so depth in both x and y of an
            // element is recorded as x. The aggregate is rebuilt in member order and has to pass
            // the colour and mask roles through unchanged, so a new field in SOutputRoles must be
            // added here too.
            if (IsDepthUsage(usage) && !(roles.hasDepth && roles.depthElement == element))
                roles = {roles.firstColor,  roles.secondColor, true, element, channel, usage, roles.hasSampleMask,
                         roles.maskElement, roles.maskChannel};
            else if (usage == SHADER_USAGE::PRIMARY_COLOR && !roles.firstColor)
                roles.firstColor = element;
            else if (usage == SHADER_USAGE::PRIMARY_COLOR && roles.firstColor != element && !roles.secondColor)
                roles.secondColor = element;
            else if (usage == SHADER_USAGE::OUTPUT_COVERAGE_MASK)
            {
                roles.hasSampleMask = !state.ignoresCoverageOutput;
                roles.maskElement = element;
                roles.maskChannel = channel;
            }
        }
    return roles;
}

// Hands out working slots in a fixed order: source-0 alpha, sample mask, colour or two colours,
// depth, stencil. A write with alpha, mask, colour and depth uses slots 0, 1, 2 and 3; without
// alpha and mask the colour moves to 0 and depth to 1. The positions go back to the caller in
// slots.
ErrorCode CPixelShaderTranslator::GatherWritePayload(CIRInstructionList& block, uint32_t element, const SOutputRoles& roles,
                                                     bool hasSourceAlpha, bool isDualSource, uint32_t targetCount,
                                                     uint32_t extraTargets, bool isEarlyOut, bool& hasCopiedExtraTargets,
                                                     SWriteSlots& slots)
{
    const SPixelShaderData& pixel = PixelData();
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const bool isOpenGl = m_shader->GetClient() == CLIENT::OPENGL;
    const uint8_t targetMask = m_inputState->renderTargetMask;
    const CLEAR_PS writeMode = pixel.clearShaderType;
    const bool hasStencil = pixel.writesStencil;
    uint32_t slot = 0;
    // Must stay the first load: EmitRenderTargetWrite reads the alpha from slot 0 without asking
    // for its position.
    if (hasSourceAlpha)
        TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, *roles.firstColor, 3, slot++, 0));
    if (roles.hasSampleMask)
    {
        slots.mask = slot;
        TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, roles.maskElement, roles.maskChannel, slot++, 0));
    }
    bool carriesPrimary = false;
    for (uint32_t channel = 0; outputs && channel < g_cChannelCount; ++channel)
        carriesPrimary =
            carriesPrimary || outputs->GetUsage(element, static_cast<SHADER_CHANNEL>(channel)) == SHADER_USAGE::PRIMARY_COLOR;
    if (isOpenGl && extraTargets != 0 && carriesPrimary && !hasCopiedExtraTargets && roles.firstColor)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, *roles.firstColor, channel, slot, channel));
        for (uint32_t target = 0; target < g_cRenderTargetCount; ++target)
            if ((targetMask >> target & 1) && target != slot)
                map.RenumberSourceChannels(target);
        // The flag belongs to EmitRenderTargetWrites and outlives this call, so the copy is made
        // for the first element that carries a primary colour and not again for the others.
        hasCopiedExtraTargets = true;
    }
    // An ordinary early out sends no colour, in line with hasColor in FindTargetWriteOpcode. The
    // clear shaders still load theirs, because their opcodes are chosen without regard to the
    // early out.
    const bool carriesColor = targetCount != 0 && (writeMode != CLEAR_PS::NONE || !isEarlyOut);
    slots.color = slot;
    if (targetCount != 0 && isDualSource)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, *roles.firstColor, channel, slot, channel));
            TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, *roles.secondColor, channel, slot + 1, channel));
        }
        slot += 2;
    }
    else if (carriesColor)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, element, channel, slot, channel));
        ++slot;
    }
    if (roles.hasDepth)
    {
        // The operation on a one-sided depth has to come before the load, which copies the output
        // as it is at that moment.
        if (roles.depthUsage != SHADER_USAGE::DEPTH)
            TARN_TRY(EmitOutputValueOp(block, roles.depthElement, roles.depthChannel, roles.depthUsage));
        slots.depth = slot;
        TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::OUTPUT, roles.depthElement, roles.depthChannel, slot++, 0));
    }
    if (hasStencil)
    {
        slots.stencil = slot;
        // The element and component are zeros that nobody reads: the stencil value has a single
        // register per instance.
        TARN_TRY(LoadElementToWorkingTable(block, WORKING_SOURCE::STENCIL, 0, 0, slot++, 0));
    }
    return ErrorCode::Ok();
}

// Turns the contents of a write into its opcode. The result must agree with what
// GatherWritePayload loaded, because the opcode later decides which slots are read.
ErrorCode CPixelShaderTranslator::FindTargetWriteOpcode(const SOutputRoles& roles, bool hasSourceAlpha, bool isDualSource,
                                                        uint32_t targetCount, bool isEarlyOut,
                                                        std::optional<IR_OPCODE>& opcode) const
{
    const SPixelShaderData& pixel = PixelData();
    const CSimdRegisterMapPixel& map = *m_pixelMap;
    const CLEAR_PS writeMode = pixel.clearShaderType;
    const bool hasStencil = pixel.writesStencil;
    const bool hasTwoRows = map.GetRowCount() > 1;
    SRenderTargetWriteContents contents{.form = hasTwoRows ? RT_WRITE_FORM::SIMD16 : RT_WRITE_FORM::SIMD8,
                                        .hasSourceAlpha = hasSourceAlpha,
                                        .hasSampleMask = roles.hasSampleMask,
                                        .hasColor = targetCount != 0 && !isEarlyOut,
                                        .hasDepth = roles.hasDepth,
                                        .hasStencil = hasStencil};
    // The replicated clear looks up its own form and passes on neither source alpha, depth nor
    // stencil, even if the shader has them. The direct clear has one fixed opcode and skips the
    // lookup.
    if (writeMode == g_cReplicatedClear)
        opcode = FindRenderTargetWriteOpcode(
            {.form = RT_WRITE_FORM::REPLICATED, .hasSampleMask = roles.hasSampleMask, .hasColor = targetCount != 0});
    else if (writeMode == g_cDirectClear)
        opcode = IR_OPCODE::RT_WRITE_REPLICATED_DIRECT;
    else if (!isDualSource)
        opcode = FindRenderTargetWriteOpcode(contents);
    // A stencil output in a write of two rows has no message.
    TARN_TRY(TARN_CHECK(isDualSource || opcode));
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::EmitTargetWrites(CIRInstructionList& block, const SOutputRoles& roles, const STargetWrite& plan)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const bool isOpenGl = m_shader->GetClient() == CLIENT::OPENGL;
    const CLEAR_PS writeMode = PixelData().clearShaderType;
    const uint32_t element = plan.element;
    const SWriteSlots& slots = plan.slots;
    const bool isDualSource = plan.isDualSource;
    const bool hasSourceAlpha = plan.hasSourceAlpha;
    const std::optional<IR_OPCODE>& opcode = plan.opcode;
    // Each instance sends its own message, or one for each row if it is dual-source, and they go
    // out in ascending order. The end-of-thread test in EmitRenderTargetWrite depends on the
    // highest instance coming last.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        if (isOpenGl && hasSourceAlpha && GetWorkarounds().Has(WORKAROUND::CLAMP_SOURCE_ALPHA))
            TARN_TRY(EmitAlphaToUsage16(block, instance, outputs->GetUsageIndex(element, SHADER_CHANNEL::W)));
        if (isDualSource)
        {
            TARN_TRY(EmitDualSourceWrites(block, roles, plan, instance));
            continue;
        }
        uint32_t colors[4];
        uint32_t colorCount = 0;
        if (writeMode == g_cDirectClear)
        {
            // If several declared inputs have a primary colour in x, the one with the highest
            // number wins; if none has, attribute 0 is taken.
            uint32_t lastColorInput = 0;
            const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
            for (uint32_t input = 0; inputs && input < CSimdRegisterMapPixel::ATTRIBUTE_INPUTS; ++input)
                if (inputs->IsDeclared(input) && inputs->GetUsage(input, SHADER_CHANNEL::X) == SHADER_USAGE::PRIMARY_COLOR)
                    lastColorInput = input;
            // The direct clear hands over the attribute register itself and so bypasses the colour
            // slot of the working table.
            colors[colorCount++] = map.GetAttributeRegister(lastColorInput, 0);
            (void)map.GetAttributeRegister(lastColorInput, 1);
        }
        else
            for (uint32_t component = 0; component < (writeMode == g_cReplicatedClear ? 1u : 4u); ++component)
                colors[colorCount++] = map.GetWorkingRegister(slots.color, component, instance);
        // A single write covers the full width of the instance, so it is also the last one of that
        // instance.
        TARN_TRY(EmitRenderTargetWrite(block, plan, instance, *opcode, GetExecutionWidth(), map.GetRowCount(),
                                       std::span(colors, colorCount), true));
    }
    return ErrorCode::Ok();
}

// Sends both colours together in messages of eight lanes. An instance of one row needs one message
// and an instance of two rows needs two, so the working registers, which span the whole instance,
// are first cut into rows.
ErrorCode CPixelShaderTranslator::EmitDualSourceWrites(CIRInstructionList& block, const SOutputRoles& roles,
                                                       const STargetWrite& plan, uint32_t instance)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const bool hasStencil = PixelData().writesStencil;
    const SWriteSlots& slots = plan.slots;
    // The two colours row by row, and one write of eight lanes for each row.
    uint32_t rowColors[2][8];
    for (uint32_t component = 0; component < 8; ++component)
    {
        // Components 0 to 3 are the first colour and 4 to 7 the second: component 5 is channel 1
        // of slot slots.color + 1.
        const uint32_t whole = map.GetWorkingRegister(slots.color + component / 4, component % 4, instance);
        // A single row uses the working register as it stands. Two rows get a fresh register each,
        // which the split below fills, and the working register keeps its value.
        for (uint32_t row = 0; row < map.GetRowCount(); ++row)
            rowColors[row][component] = map.GetRowCount() == 1 ? whole : map.NewRegister();
        if (map.GetRowCount() > 1)
            TARN_TRY(InstanceIr(block, instance)
                         .Split(IR_OPCODE::SPLIT_HALVES,
                                {IRRegister(rowColors[0][component]), IRRegister(rowColors[1][component])}, IRRegister(whole),
                                1));
    }
    for (uint32_t row = 0; row < map.GetRowCount(); ++row)
    {
        const auto dual = FindRenderTargetWriteOpcode({.form = row == 0 ? RT_WRITE_FORM::DUAL_LOW : RT_WRITE_FORM::DUAL_HIGH,
                                                       .hasSampleMask = roles.hasSampleMask,
                                                       .hasColor = true,
                                                       .hasDepth = roles.hasDepth,
                                                       .hasStencil = hasStencil});
        // Nothing before this point has checked the combination, as FindTargetWriteOpcode lets
        // dual-source writes pass without an opcode.
        TARN_TRY(TARN_CHECK(dual));
        // Only the write of the last row counts as the last of its instance. Otherwise the thread
        // could end with the low row and the high one would never be sent.
        TARN_TRY(EmitRenderTargetWrite(block, plan, instance, *dual, 8, 1, rowColors[row], row + 1 == map.GetRowCount()));
    }
    return ErrorCode::Ok();
}

// Builds one message: it collects the operand registers, creates the instruction, fills the
// operands by index and sets the marks for slot group, clamps, last target and end of thread.
// Width and rows are parameters because a dual-source write is narrower than its instance.
ErrorCode CPixelShaderTranslator::EmitRenderTargetWrite(CIRInstructionList& block, const STargetWrite& plan, uint32_t instance,
                                                        IR_OPCODE writeOpcode, uint32_t width, uint32_t rows,
                                                        std::span<const uint32_t> colors, bool isLastOfInstance)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SWriteSlots& slots = plan.slots;
    const bool mayDiscard = plan.mayDiscard;
    const bool hasHeader = plan.hasHeader;
    const uint32_t targetIndex = plan.targetIndex;
    const bool isLastTarget = plan.isLastTarget;
    const bool isEarlyOut = plan.isEarlyOut;
    const bool clampsColor = plan.clampsColor;
    const bool clampsDepth = plan.clampsDepth;
    CIRBuilder ir = InstanceIr(block, instance).Width(width).Rows(rows);
    const uint32_t half = GetPayloadHalf(instance);
    // The live pixels: the write's predicate, or with a header the header's pixel mask.
    if (mayDiscard)
        ir = ir.Predicate(IRFlag(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, half)));
    // What is packed follows from the opcode and not from the plan. The colours that the caller
    // passes are therefore dropped without a trace when the opcode carries none, as in an early
    // out.
    const SRenderTargetWriteContents carried = *GetRenderTargetWriteContents(writeOpcode);
    uint32_t sources[11] = {};
    uint32_t count = 0;
    // The order of these tests is the operand order of the message: alpha, mask, colour, depth,
    // stencil. An absent value leaves no gap, so mask, four colours and depth take the operands 0,
    // 1 to 4 and 5.
    if (carried.hasSourceAlpha)
        sources[count++] = map.GetWorkingRegister(0, 0, instance);
    if (carried.hasSampleMask)
        sources[count++] = map.GetWorkingRegister(slots.mask, 0, instance);
    if (carried.hasColor)
        for (const uint32_t color : colors)
            sources[count++] = color;
    if (carried.hasDepth)
        sources[count++] = map.GetWorkingRegister(slots.depth, 0, instance);
    if (carried.hasStencil)
        sources[count++] = map.GetWorkingRegister(slots.stencil, 0, instance);
    // The header registers come after all values, so adding a header doesn't shift the operands
    // before it.
    if (hasHeader)
    {
        sources[count++] = map.GetHeaderRegister();
        sources[count++] = map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, half);
    }
    CRefPtr<CIRRenderTargetWriteInstruction> write;
    TARN_TRY(ir.WriteRenderTarget(writeOpcode, targetIndex, hasHeader, {}, &write));
    for (uint32_t source = 0; source < count; ++source)
        TARN_TRY(CIRSource(IRRegister(sources[source])).Fill(*write, source));
    write->SetGroupTag(m_writeSequence);
    // Instance 1 at a width of 16 holds the upper sixteen lanes of a thread of 32, and the message
    // has to say so or its pixels would be taken for the lower ones. At a width of 8 the mark is
    // not set.
    if (instance == 1 && GetExecutionWidth() == 16)
        write->SetUpperSlotGroup();
    write->SetColorClamp(clampsColor);
    write->SetDepthClamp(clampsDepth);
    TARN_TRY(PrepareRenderTargetWrite(*write, block));
    if (isLastTarget)
        write->SetLastRenderTarget();
    // The thread ends with the last write of its last instance to the last target: nothing else ends a pixel thread.
    if (isEarlyOut)
        write->SetEarlyOut(true);
    // With two targets and two instances there are four ordinary writes, and only the fourth,
    // target counter 1 and instance 1, ends the thread. An earlier mark would cut off the writes
    // still to come.
    if (isEarlyOut || (isLastTarget && isLastOfInstance && instance + 1 == map.GetInstanceCount()))
        write->SetEndOfThread();
    return ErrorCode::Ok();
}

} // namespace TARN
