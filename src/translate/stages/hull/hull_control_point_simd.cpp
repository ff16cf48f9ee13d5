/*
 * Translates the control-point phase of a hull shader for the SIMD path: payload declarations
 * first, then the body one instruction at a time. TranslateBodyInstruction wraps
 * TranslateInstruction, which keeps barriers and probe opcodes for itself and forwards the rest.
 * For OpenGL programs the wrapper also tracks patch-constant writes, which stay in registers until
 * something needs them in the patch. TrackPatchConstantWrites and FlushPatchConstantWrites share a
 * channel mask per register and one pending flag, so the order track, translate, final flush
 * matters. The factory at the end checks the core family before it builds the translator.
 */
#include "translate/stages/hull/hull_control_point_simd.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "support/status.h"
#include "translate/stages/hull/hull_output_flush.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

#include <span>

namespace TARN
{
namespace
{

/// The barrier form of SYNC that orders only the global views goes to the SIMD path in every client.
constexpr uint32_t g_cForwardedSync = g_cSyncGlobalViews;
/// A message of one register or of two, written whole, needs no channel mask.
constexpr uint32_t g_cFullRegisterMask = 0x0F;
// The low four bits are the channels of the first register, the high four those of the second.
constexpr uint32_t g_cFullPairMask = 0xFF;
// Moves the channel bits into bits 16 to 23 of the mask operand: channels 0xF3 become 0x00F30000.
constexpr uint32_t g_cChannelMaskShift = 16;

} // namespace

CHullControlPointSimdTranslator::CHullControlPointSimdTranslator(const SHardwareWorkarounds& workarounds,
                                                                 const PLATFORM_STR& platform, CHullControlPointPhase& phase,
                                                                 CSimdRegisterMapHull& registerMap, uint32_t instanceCount,
                                                                 uint32_t stageDriverWord, bool singleInstance,
                                                                 const SHullShaderKey& key)
    : CHullShaderSimdTranslator(workarounds, platform, phase, &key, registerMap, stageDriverWord), m_instanceCount(instanceCount),
      m_singleInstance(singleInstance)
{
}

CHullControlPointPhase& CHullControlPointSimdTranslator::ControlPointPhase() const
{
    // The cast has no run-time check. It relies on the constructor, which accepts nothing but a
    // CHullControlPointPhase to hand to the base class.
    return static_cast<CHullControlPointPhase&>(Phase());
}

bool CHullControlPointSimdTranslator::SkipsOutputs() const
{
    return ControlPointPhase().GetPhaseData().isPayloadPassThrough;
}

// ---- Declarations of the phase

uint32_t CHullControlPointSimdTranslator::GetInputControlPointCount() const
{
    // A zero count in the key means it gives none, and the count the shader declares is used
    // instead.
    if (IsOpenGL() && HullKey()->inputControlPointCount != 0)
        return HullKey()->inputControlPointCount;
    return HullShader().GetHullData().inputControlPointCount;
}

uint32_t CHullControlPointSimdTranslator::GetStageInstanceCount() const
{
    return GetInputControlPointCount();
}

uint32_t CHullControlPointSimdTranslator::GetOutputControlPointCount() const
{
    // The input count used here is itself subject to the key: with a key count of 3 and a declared
    // output count of 4, the patch gets 3 output control points.
    if (HullKey()->outputCountFollowsInput)
        return GetInputControlPointCount();
    return HullShader().GetHullData().outputControlPointCount;
}

// ---- The payload

ErrorCode CHullControlPointSimdTranslator::BuildPayloadDeclarations()
{
    CSimdRegisterMapHull& map = HullMap();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    // The driver word selects how the input control points arrive. With 1 their handles are
    // declared here, with 0 their data is declared as pushed inputs at the end, and with any other
    // value this method declares neither.
    if (GetStageDriverWord() == 1)
    {
        map.SetSecondIndexCount(map.GetInputHandleCount());
        for (uint32_t index = 0; index < map.GetInputHandleCount(); ++index)
            TARN_TRY(
                map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_INPUT_HANDLES, 1, map.GetInputHandleRegister(index), index, 0));
    }
    if (IsOpenGL() && HullKey()->outputCountFollowsInput)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_TESS_FACTORS, 1, map.GetTessFactorPayloadRegister(), 0, 0));

    TARN_TRY(DeclareConstantPairs(PAYLOAD_USAGE::HULL_CONSTANT_PAIR));
    TARN_TRY(DeclareLayoutPayloadRegisters(&HullShader()));
    // Pushed inputs are declared last, behind the constants and layout registers, and only for
    // driver word 0.
    if (GetStageDriverWord() != 0)
        return ErrorCode::Ok();
    return DeclarePushedInputs(PAYLOAD_USAGE::HULL_PUSHED_INPUT, GetInputControlPointCount());
}

// ---- Translation

ErrorCode CHullControlPointSimdTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                                CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY_ALLOC(list.GetInstructionAt(index, il).Succeeded());
    block.SetId(il->GetProfileInstructionIndex());
    const SShaderOpcodeToken header = il->GetHeader();
    switch (header.opcode)
    {
    case IL_OPCODE::SYNC:
        // The control value must match exactly. A SYNC with any further bit set is treated as the
        // output barrier in an OpenGL program and fails in any other.
        if (header.control == g_cForwardedSync)
            TARN_TRY(GetSimdTranslator().TranslateInstruction(index, list, block));
        else if (IsOpenGL())
            TARN_TRY(TranslateOutputOpcode(*il, block));
        else
            return TARN_FAIL("a barrier of the control points that only OpenGL programs make");
        break;
    case IL_OPCODE::PROBE_STORE_TIME:
    case IL_OPCODE::PROBE_AUX_TIME:
        TARN_TRY(TranslateProbeInstruction(*il, 0, 1, il->GetProfileInstructionIndex(), block));
        break;
    default: TARN_TRY(GetSimdTranslator().TranslateInstruction(index, list, block)); break;
    }
    // Reached by the cases handled above as well as by the forwarded ones, so a new case should
    // leave the switch with break instead of returning success itself.
    GetSimdTranslator().InvalidateOperandRegisters(*il);
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointSimdTranslator::TranslateOutputOpcode(const CShaderInstruction&, CIRInstructionList& block)
{
    // The outputs are complete at the barrier: they are written, and the threads of the patch meet.
    if (!IsMainFunction() || SkipsOutputs())
        return ErrorCode::Ok();
    TARN_TRY(EmitControlPointOutputs(block, Shader().GetOutputDeclarations()));
    // One thread runs all output control points here, so there is no other thread to wait for.
    if (m_singleInstance)
        return ErrorCode::Ok();
    return EmitInstanceBarrier(block);
}

ErrorCode CHullControlPointSimdTranslator::TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list,
                                                                    CIRInstructionList& block)
{
    // A null entry only skips the tracking; TranslateInstruction looks the instruction up again
    // and reports the failure.
    const CShaderInstruction* il = list.GetAt(index);
    if (IsOpenGL() && il)
        TARN_TRY(TrackPatchConstantWrites(*il, block));
    // Tracking comes first so that the messages of a flush stand in the block ahead of the code of
    // the instruction that depends on them.
    TARN_TRY(TranslateInstruction(index, list, block));
    // The last instruction may have recorded a write of its own. Its registers hold the value only
    // after its translation, so this flush cannot move into the tracking step.
    if (IsOpenGL() && index + 1 == list.GetCount() && m_pendingOutputs)
        return FlushPatchConstantWrites(block);
    return ErrorCode::Ok();
}

// ---- Pending patch-constant writes of an OpenGL program

ErrorCode CHullControlPointSimdTranslator::TrackPatchConstantWrites(const CShaderInstruction& instruction,
                                                                    CIRInstructionList& block)
{
    // A flush opcode is judged by its opcode alone: its operands are not inspected, and it never
    // records a write.
    const bool isFlushOpcode = IsPatchOutputFlushOpcode(instruction.GetHeader().opcode);
    const bool hasDestination = !isFlushOpcode && instruction.GetDestinationCount() != 0;
    const SShaderDestinationRegisterToken* destination = hasDestination ? &instruction.GetDestinationRegister(0) : nullptr;
    const bool writesPatchConstant = destination && destination->type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT;
    if (m_pendingOutputs)
    {
        // The program's reads come from the patch, and a write at a run-time index goes there at once: what is pending
        // reaches the patch first, or it would be read stale or land over the later write.
        bool needsPatch = writesPatchConstant && destination->hasIndirectRegister;
        for (uint32_t source = 0; !isFlushOpcode && source < instruction.GetSourceCount(); ++source)
            needsPatch = needsPatch || instruction.GetSourceRegister(source).type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT;
        if (isFlushOpcode || needsPatch)
            TARN_TRY(FlushPatchConstantWrites(block));
    }
    // A write at a run-time index is not recorded, since its register number is unknown here.
    if (!writesPatchConstant || destination->hasIndirectRegister)
        return ErrorCode::Ok();
    // A write is recorded before it is translated, at the register that its constant offset reaches.
    const uint32_t number = ReachedDestinationRegister(instruction, 0);
    // Only declared registers below the size of the mask array are recorded, which keeps the index
    // below in range.
    const CShaderOutputDecl* patchConstants = ControlPointPhase().GetPhaseData().patchConstantOutputs.Get();
    if (!patchConstants || number >= g_cPendingOutputRegisters || !patchConstants->IsDeclared(number))
        return ErrorCode::Ok();
    // Masks accumulate until the next flush: writes with masks 0x1 and 0xA to one register leave
    // 0xB, and one message then carries both.
    m_pendingOutputMask[number] |= static_cast<uint8_t>(destination->writeMask);
    m_pendingOutputs = true;
    return ErrorCode::Ok();
}

// Walks the patch constants in ascending order and sends each pending register, together with its
// successor if that is pending too. Registers 0, 1, 2 and 5 give three messages: 0 with 1 at slot
// 2, 2 alone at slot 4, and 5 alone at slot 7.
ErrorCode CHullControlPointSimdTranslator::FlushPatchConstantWrites(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const CShaderOutputDecl* patchConstants = ControlPointPhase().GetPhaseData().patchConstantOutputs.Get();
    const auto isPending = [&](uint32_t number) {
        // The range test must stay first: the caller also asks about number + 1, which can lie one
        // past the end of the mask array.
        return number < g_cPendingOutputRegisters && patchConstants->IsDeclared(number) && m_pendingOutputMask[number] != 0;
    };
    const auto group = [&](uint32_t number) {
        std::array<CIRSource, g_cChannelCount> registers = {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            registers[channel] = IRRegister(map.GetFile34Register(number, channel));
        return registers;
    };
    // The status is kept in a variable instead of returning at the first failure, so the pending
    // state is cleared on every path.
    ErrorCode status = ErrorCode::Ok();
    for (uint32_t number = 0; patchConstants && status.Succeeded() && number <= patchConstants->GetMaxNumber();)
    {
        if (!isPending(number))
        {
            ++number;
            continue;
        }
        const bool hasSecond = isPending(number + 1);
        uint32_t channels = m_pendingOutputMask[number];
        if (hasSecond)
            channels |= static_cast<uint32_t>(m_pendingOutputMask[number + 1]) << g_cChannelCount;
        // The message carries the next register only when it waits too: a register that does not would land over what the
        // patch holds there, another thread's write or, past the last patch constant, the first output control point. A
        // message of one register at an even slot still carries the rows of the next, which the mask then leaves out.
        const bool isPadded = !hasSecond && (number + g_cFirstPatchConstantSlot) % 2 == 0;
        std::optional<CIRSource> channelMask;
        // A lone register with all channels pending needs no mask at an odd slot, but does at an
        // even one: there 0x0F is compared with 0xFF and differs. Register 1 (slot 3) goes without
        // a mask, register 0 (slot 2) gets 0x000F0000.
        if (channels != (hasSecond || isPadded ? g_cFullPairMask : g_cFullRegisterMask))
        {
            const SIRRegister mask = IRRegister(map.NewRegister());
            status = ir.Mov(mask, IRImmediate(channels << g_cChannelMaskShift));
            channelMask = mask;
        }
        const std::array<CIRSource, g_cChannelCount> first = group(number);
        const std::array<CIRSource, g_cChannelCount> second = group(number + 1);
        // An empty span makes this a message of one register. The span refers to the local array,
        // which must outlive the call below.
        const std::span<const CIRSource> secondGroup =
            hasSecond ? std::span<const CIRSource>(second) : std::span<const CIRSource>();
        if (status.Succeeded())
        {
            status = GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = number + g_cFirstPatchConstantSlot},
                                                                {.header = IRRegister(map.GetOutputHandleRegister()),
                                                                 .channelMask = channelMask,
                                                                 .slotOffsets = {},
                                                                 .firstGroup = first,
                                                                 .secondGroup = secondGroup});
        }
        // Stepping by two is right for a lone register as well, because its successor was just
        // found not to be pending.
        number += 2;
    }
    // Mask and flag are cleared together; a mask left behind would send its channels again at the
    // next flush.
    m_pendingOutputMask.fill(0);
    m_pendingOutputs = false;
    return status;
}

ErrorCode CreateHullControlPointSimdTranslator(CRefPtr<CHullControlPointSimdTranslator>& made,
                                               const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                               CHullControlPointPhase& phase, CSimdRegisterMapHull& registerMap,
                                               uint32_t instanceCount, uint32_t stageDriverWord, bool singleInstance,
                                               const SHullShaderKey& key)
{
    // Emptied before the family check, so a rejected family leaves the caller with no translator
    // instead of an earlier one.
    made.Reset();
    if (!IsSimdStageFamily(platform.renderCoreFamily))
        return TARN_FAIL("the SIMD hull layers serve LoomC, LoomD and the newest core");
    return MakeInitialized<CHullControlPointSimdTranslator>(made, workarounds, platform, phase, registerMap, instanceCount,
                                                            stageDriverWord, singleInstance, key);
}

} // namespace TARN
