/*
 * Lays out the thread payload of a patch-constant phase, answers for its signature and
 * control-point counts, and emits single-channel copies into outputs or staged destinations. The
 * stage driver word steers the payload: 1 declares handles through which the inputs are pulled, 0
 * declares the pushed inputs themselves, and any other value declares neither. The registers come
 * from the hull register map, which the payload code also updates. The factory at the end checks
 * the core family before it builds the layer.
 */
#include "translate/stages/hull/hull_patch_constant_simd.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "support/status.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

CHullPatchConstantSimdTranslator::CHullPatchConstantSimdTranslator(const SHardwareWorkarounds& workarounds,
                                                                   const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
                                                                   CSimdRegisterMapHull& registerMap, uint32_t stageDriverWord,
                                                                   bool singleInstance)
    : CHullShaderSimdTranslator(workarounds, platform, phase, nullptr, registerMap, stageDriverWord),
      m_singleInstance(singleInstance)
{
}

CHullPatchConstantPhase& CHullPatchConstantSimdTranslator::PatchConstantPhase() const
{
    // The cast is unchecked. It holds because the constructor takes no other kind of phase and
    // hands that one to the base class.
    return static_cast<CHullPatchConstantPhase&>(Phase());
}

// ---- Declarations of the phase

uint32_t CHullPatchConstantSimdTranslator::GetMaxOutputSignatureNumber() const
{
    // A missing signature gives 0, the same result as a signature whose highest register is 0, so
    // the number alone does not tell a caller that outputs exist.
    const CShaderOutputDecl* signature = Shader().GetOutputSignature();
    return signature ? signature->GetMaxNumber() : 0;
}

uint32_t CHullPatchConstantSimdTranslator::GetStageInstanceCount() const
{
    // This counts control points, not threads; the LoomD layer passes the same number on to its
    // payload declarations.
    return HullShader().GetHullData().inputControlPointCount;
}

// ---- The payload

ErrorCode CHullPatchConstantSimdTranslator::BuildPayloadDeclarations()
{
    CSimdRegisterMapHull& map = HullMap();
    const uint32_t controlPoints = HullShader().GetHullData().inputControlPointCount;
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));

    // One handle register for each eight input control points, as many as the driver placed, each a payload register of
    // its own as the driver places them: a declaration of several rows would overlap the next ones and move the table.
    if (GetStageDriverWord() == 1)
    {
        map.SetSecondIndexCount(map.GetInputHandleCount());
        for (uint32_t index = 0; index < map.GetInputHandleCount(); ++index)
        {
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_PATCH_INPUT_HANDLES, 1, map.GetInputHandleRegister(index),
                                                   index, 0));
        }
    }

    // Constants and layout registers are declared whatever the driver word is, between the pulled
    // handles and the pushed inputs.
    TARN_TRY(DeclareConstantPairs(PAYLOAD_USAGE::HULL_ALTERNATE_CONSTANT_PAIR));
    TARN_TRY(DeclareLayoutPayloadRegisters(&HullShader()));
    if (GetStageDriverWord() == 0)
        TARN_TRY(DeclarePushedInputs(PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT, controlPoints));
    // The header register is part of the payload under these two conditions together; the LoomD
    // layer sets hasPatchHeaderPayload by the same test.
    if (m_singleInstance && !IsOpenGL())
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::HULL_PATCH_HEADER, 1, map.GetPatchHeaderPayloadRegister(), 0, 0));
    return ErrorCode::Ok();
}

// ---- Moves into outputs

ErrorCode CHullPatchConstantSimdTranslator::CopyRegisterToOutput(CIRInstructionList& block, IL_REGISTER_TYPE file,
                                                                 uint32_t number, uint32_t channel, uint32_t outputRegister,
                                                                 uint32_t outputChannel, bool toOutput)
{
    CSimdRegisterMapHull& map = HullMap();
    // Stays 0 when a staged slot or channel is out of range; the copy below is still called, with
    // that 0 as its destination. The toOutput path has no such range test.
    uint32_t destination = 0;
    if (toOutput)
        destination = map.GetThirdTableElementRegister(outputRegister, outputChannel, 0, 0);
    else if (outputRegister < CSimdRegisterMap::OPERAND_SLOTS && outputChannel < g_cChannelCount)
        destination = map.GetDestinationChannelRegister(outputRegister, outputChannel, 0);
    return EmitRegisterChannelCopy(block, file, number, channel, destination);
}

ErrorCode CreateHullPatchConstantSimdTranslator(CRefPtr<CHullPatchConstantSimdTranslator>& made,
                                                const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                CHullPatchConstantPhase& phase, CSimdRegisterMapHull& registerMap,
                                                uint32_t stageDriverWord, bool singleInstance)
{
    // Cleared before the family check, so a refused family leaves the caller with an empty pointer
    // and not an earlier layer.
    made.Reset();
    if (!IsSimdStageFamily(platform.renderCoreFamily))
        return TARN_FAIL("the SIMD hull layers serve LoomC, LoomD and the newest core");
    return MakeInitialized<CHullPatchConstantSimdTranslator>(made, workarounds, platform, phase, registerMap, stageDriverWord,
                                                             singleInstance);
}

} // namespace TARN
