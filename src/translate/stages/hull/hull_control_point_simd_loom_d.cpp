#include "translate/stages/hull/hull_control_point_simd_loom_d.h"

#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "support/status.h"
#include "translate/stages/hull/hull_payload_loom_d.h"

#include <tarn/shader_input_decl.h>

#include <array>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

/// Output control points of one patch where a thread serves two.
constexpr uint32_t g_cDualPatchLanes = 4;
/// Header element 2 holds the thread's first output control point in bits 17 to 23.
constexpr uint32_t g_cInstanceElement = 2;
constexpr uint32_t g_cInstanceShift = 17;
constexpr uint32_t g_cInstanceMask = 0x7F;
/// A pass-through message carries two input registers: two slots.
constexpr uint32_t g_cSlotsPerMessage = 2;
constexpr uint32_t g_cMessageRegisters = 2;

} // namespace

ErrorCode EmitDualPatchCopy(CIRInstructionList& block, const CSimdStageTranslator& layer, IR_OPCODE opcode, uint32_t destination,
                            const CIRSource& source, bool noMask)
{
    CRefPtr<CIRDualPatchCopyInstruction> made;
    TARN_TRY(CreateDualPatchCopyInstruction(made, block.Pool(), opcode, layer.GetSimdTranslator().GetSimdWidth(),
                                            layer.GetSimdRegisterMap().GetRowCount()));
    made->SetDestinationRegister(0, destination);
    TARN_TRY(source.Fill(*made, 0));
    made->SetNoMask(noMask);
    return block.AppendInstruction(CIRInstructionRef(made));
}

CHullControlPointSimdTranslatorLoomD::CHullControlPointSimdTranslatorLoomD(
    const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CHullControlPointPhase& phase,
    CSimdRegisterMapHullLoomD& registerMap, uint32_t instanceCount, uint32_t stageDriverWord, bool singleInstance,
    const SHullShaderKey& key, HULL_DISPATCH_MODE dispatchMode)
    : CHullControlPointSimdTranslator(workarounds, platform, phase, registerMap, instanceCount, stageDriverWord, singleInstance,
                                      key),
      m_loomDMap(registerMap), m_dispatchMode(dispatchMode)
{
}

ErrorCode CHullControlPointSimdTranslatorLoomD::BuildPayloadDeclarations()
{
    const CHullShader& hull = HullShader();
    return DeclareHullPayloadLoomD(m_loomDMap, hull, true,
                                   {.dispatchMode = m_dispatchMode,
                                    .pullsInputs = GetInputFetchMode() == 1,
                                    .usesPrimitiveId = hull.AnyPhaseUsesPrimitiveId(),
                                    .hasTessFactorPayload = IsOpenGL() && HullKey()->outputCountFollowsInput,
                                    .inputControlPointCount = GetInputControlPointCount(),
                                    .controlPointInputs = hull.GetInputSignature()});
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitPhasePrologue(CIRInstructionList& block)
{
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    if (IsOpenGL())
        CollectTessFactorOutputs();
    TARN_TRY(EmitProbeBegin(Shader(), PROBE_PATH::SIMD, 0, block));
    TARN_TRY(EmitRegisterSetup(block));
    TARN_TRY(EmitCallStackSetup(block));
    // With eight patches the ids arrive a lane each.
    if (Shader().GetProgramData().declaresPrimitiveId && m_dispatchMode == DUAL_PATCH)
    {
        TARN_TRY(EmitDualPatchCopy(block, *this, IR_OPCODE::DUAL_PATCH_BROADCAST, map.GetFile10Register(),
                                   IRRegister(map.GetPrimitiveIdPayloadRegister())));
    }
    TARN_TRY(EmitOutputControlPointId(block));
    TARN_TRY(Ir(block).NoMask().Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(map.GetPayloadHeaderRegister())));
    TARN_TRY(EmitHeaderCopy(block));
    if (IsOpenGL() && HullKey()->outputCountFollowsInput)
        TARN_TRY(EmitPayloadTessFactors(block));
    if (SkipsOutputs())
        return ErrorCode::Ok();

    // Two patches: the lanes past the output control points of each patch wait. Eight: one thread loops over them.
    const uint32_t controlPoints = GetOutputControlPointCount();
    if (m_dispatchMode == DUAL_PATCH && controlPoints % g_cDualPatchLanes != 0)
        return BeginControlPointPredicate(block, IL_COMPARISON::LESS, controlPoints);
    if (m_dispatchMode == EIGHT_PATCH && IsSingleInstance() && controlPoints > 1)
        return EmitInstanceLoopStart(block);
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitOutputControlPointId(CIRInstructionList& block)
{
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    const CIRBuilder ir = Ir(block);
    const SIRRegister id = IRRegister(map.GetOutputControlPointIdRegister());
    switch (m_dispatchMode)
    {
    case DUAL_PATCH:
        // 0, 1, 2, 3 in each half.
        TARN_TRY(ir.Mov(id, IRImmediate(0u)));
        for (uint32_t lane = 1; lane < g_cDualPatchLanes; ++lane)
        {
            for (const uint32_t half : {0u, g_cDualPatchLanes})
            {
                TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, id, id, IRImmediate(lane + half), IRImmediate(lane)));
            }
        }
        return ErrorCode::Ok();
    case EIGHT_PATCH:
        TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {id}, {IRElement(map.GetPayloadHeaderRegister(), g_cInstanceElement)}));
        TARN_TRY(ir.Alu(IR_OPCODE::SHR, id, id, IRImmediate(g_cInstanceShift)));
        return ir.Alu(IR_OPCODE::AND, id, id, IRImmediate(g_cInstanceMask));
    default: return ErrorCode::Ok();
    }
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitHeaderCopy(CIRInstructionList& block)
{
    if (m_dispatchMode != DUAL_PATCH)
        return ErrorCode::Ok();
    return EmitDualPatchCopy(block, *this, IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES, m_loomDMap.GetOutputHandleRegister(),
                             IRRegister(m_loomDMap.GetPayloadHeaderRegister()));
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitInstanceLoopEnd(CIRInstructionList& block)
{
    return CloseInstanceLoop(block, 1);
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitPhaseEpilogue(CIRInstructionList& block)
{
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    const CIRBuilder ir = Ir(block);
    if (SkipsOutputs())
    {
        TARN_TRY(EmitPassThroughControlPoints(block));
    }
    else
    {
        TARN_TRY(EmitControlPointOutputs(block, Shader().GetOutputDeclarations()));
        const uint32_t controlPoints = GetOutputControlPointCount();
        if (m_dispatchMode == DUAL_PATCH && controlPoints % g_cDualPatchLanes != 0)
            TARN_TRY(EndConditional(block));
        if (m_dispatchMode == EIGHT_PATCH && IsSingleInstance() && controlPoints > 1)
            TARN_TRY(EmitInstanceLoopEnd(block));
    }
    if (IsOpenGL())
    {
        // The first lane of each patch writes its patch constants once the patch's threads have written their outputs.
        if (!IsSingleInstance())
            TARN_TRY(EmitInstanceBarrier(block));
        if (m_dispatchMode == DUAL_PATCH)
            TARN_TRY(BeginControlPointPredicate(block, IL_COMPARISON::EQUAL, 0));
        TARN_TRY(EmitPatchConstantOutputs(block));
        if (m_dispatchMode == DUAL_PATCH)
            TARN_TRY(EndConditional(block));
    }
    // The uses come before the header is given back. The control-point phase never writes the header, so its first value,
    // which the payload puts where the code after the phase reads it, must reach the end; a use of the value given back
    // would let that first value die at its last read and its register go to another value.
    TARN_TRY(EmitPayloadUses(block));
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetSavedHeaderRegister())));
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointSimdTranslatorLoomD::EmitPassThroughControlPoints(CIRInstructionList& block)
{
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    const CIRBuilder ir = Ir(block);
    // The output control points follow the patch header and the patch constants, rounded up to an even slot; without patch
    // constants they follow the header, where the control-point writes and the record put them.
    const SIRRegister offsets = IRRegister(map.GetSlotOffsetRegister());
    TARN_TRY(ir.NoMask().Mov(offsets, IRImmediate(GetFirstControlPointSlot())));

    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    uint32_t registers = CountDeclarations(inputs);
    if (m_dispatchMode == SINGLE_PATCH)
        registers = (registers + 1) / 2;
    const uint32_t controlPoints = GetInputControlPointCount();
    std::array<CIRSource, 4> rows[g_cMessageRegisters] = {{IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)},
                                                          {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)}};
    const auto staging = [&](uint32_t row, uint32_t component) {
        return map.GetMessageRowRegister(row * g_cChannelCount + component);
    };
    for (uint32_t row = 0; row < g_cMessageRegisters; ++row)
    {
        for (uint32_t component = 0; component < g_cChannelCount; ++component)
            rows[row][component] = IRRegister(staging(row, component));
    }

    uint32_t element = 0;
    uint32_t offset = 0;
    for (uint32_t point = 0; point < controlPoints; ++point)
    {
        for (uint32_t handled = 0; handled < registers;)
        {
            if (m_dispatchMode == DUAL_PATCH)
            {
                // Each half of the lanes takes one register's element, a component a lane; an odd count leaves the
                // second half stale and skips the padding element.
                for (uint32_t lane = 0; lane < 2 * g_cDualPatchLanes; ++lane)
                {
                    if (lane == g_cDualPatchLanes && (++element, ++handled) >= registers)
                        break;
                    const uint32_t component = lane % g_cDualPatchLanes;
                    TARN_TRY(EmitDualPatchCopy(block, *this, IR_OPCODE::DUAL_PATCH_BROADCAST,
                                               staging(lane / g_cDualPatchLanes, component),
                                               IRElement(map.GetFile2ElementRegisterClamped(element, 0, 0, 0), component)));
                }
                ++element;
                ++handled;
            }
            else
            {
                // Two registers a message; the payload pads each control point to an even count.
                for (uint32_t row = 0; row < g_cMessageRegisters; ++row, ++element)
                {
                    for (uint32_t component = 0; component < g_cChannelCount; ++component)
                    {
                        TARN_TRY(ir.Copy(IRRegister(staging(row, component)),
                                         IRRegister(map.GetFile2ElementRegisterClamped(element, component, 0, 0))));
                    }
                }
                handled += g_cMessageRegisters;
            }
            // The last message of the last control point ends the phase. The element count would say so a message early
            // where the payload pads an odd count of registers.
            const bool isLast = point + 1 == controlPoints && handled >= registers;
            TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = offset, .endsPhase = isLast},
                                                                {.header = IRRegister(map.GetOutputHandleRegister()),
                                                                 .channelMask = {},
                                                                 .slotOffsets = offsets,
                                                                 .firstGroup = rows[0],
                                                                 .secondGroup = rows[1]}));
            offset += g_cSlotsPerMessage;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CreateHullControlPointSimdTranslatorLoomD(CRefPtr<CHullControlPointSimdTranslator>& made,
                                                    const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                    CHullControlPointPhase& phase, CSimdRegisterMapHullLoomD& registerMap,
                                                    uint32_t instanceCount, uint32_t stageDriverWord, bool singleInstance,
                                                    const SHullShaderKey& key, HULL_DISPATCH_MODE dispatchMode)
{
    made.Reset();
    TARN_REQUIRE(platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_D);
    return MakeInitialized<CHullControlPointSimdTranslatorLoomD>(made, workarounds, platform, phase, registerMap, instanceCount,
                                                                 stageDriverWord, singleInstance, key, dispatchMode);
}

} // namespace TARN
