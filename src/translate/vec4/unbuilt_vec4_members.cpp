// The operations of the vec4 translator classes that are not built yet. Each fails: an operation with a status returns
// "failed", any other gives the answer of something that it doesn't serve. Whoever builds one removes it here and
// defines it in a file of its group.
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"

namespace TARN
{

ErrorCode CVec4Translator::TranslateUnaryGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateUnaryGroup is not built");
}

ErrorCode CVec4Translator::TranslateUnaryExtraGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateUnaryExtraGroup is not built");
}

ErrorCode CVec4Translator::TranslateTernaryExtraGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateTernaryExtraGroup is not built");
}

ErrorCode CVec4Translator::TranslateSign(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateSign is not built");
}

ErrorCode CVec4Translator::TranslateClamp(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateClamp is not built");
}

ErrorCode CVec4Translator::TranslateSelectByTest(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateSelectByTest is not built");
}

ErrorCode CVec4Translator::TranslateGatherChannels(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateGatherChannels is not built");
}

ErrorCode CVec4Translator::TranslateBinaryGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateBinaryGroup is not built");
}

ErrorCode CVec4Translator::TranslateTwoResultGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateTwoResultGroup is not built");
}

ErrorCode CVec4Translator::TranslateTernaryGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateTernaryGroup is not built");
}

ErrorCode CVec4Translator::TranslateCompareSelect(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateCompareSelect is not built");
}

ErrorCode CVec4Translator::TranslateNormalize(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateNormalize is not built");
}

ErrorCode CVec4Translator::TranslateDotCrossGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateDotCrossGroup is not built");
}

ErrorCode CVec4Translator::TranslateSwitch(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateSwitch is not built");
}

ErrorCode CVec4Translator::TranslateSwitchDefault(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateSwitchDefault is not built");
}

ErrorCode CVec4Translator::TranslateResourceForward(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateResourceForward is not built");
}

ErrorCode CVec4Translator::TranslateSampleInfo(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateSampleInfo is not built");
}

ErrorCode CVec4Translator::TranslateMinMax(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateMinMax is not built");
}

ErrorCode CVec4Translator::TranslateMathGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateMathGroup is not built");
}

ErrorCode CVec4Translator::TranslateConvertGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateConvertGroup is not built");
}

ErrorCode CVec4Translator::TranslateUnsignedUnaryGroup(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::TranslateUnsignedUnaryGroup is not built");
}

ErrorCode CVec4Translator::EmitElse(CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitElse is not built");
}

ErrorCode CVec4Translator::EmitLoopStart(uint8_t, CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitLoopStart is not built");
}

ErrorCode CVec4Translator::EmitLoopEnd(CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitLoopEnd is not built");
}

ErrorCode CVec4Translator::EmitJumpToLoopExit(CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitJumpToLoopExit is not built");
}

ErrorCode CVec4Translator::EmitConditionalJumpToExit(CIRInstructionList&, uint32_t)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitConditionalJumpToExit is not built");
}

ErrorCode CVec4Translator::EmitJumpToBranchLabel(CIRInstructionList&, uint32_t, bool)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitJumpToBranchLabel is not built");
}

bool CVec4Translator::IsLoopExitLabel(uint32_t) const
{
    // UNBUILT: the first level's group handlers and flow emitters
    return false;
}

ErrorCode CVec4Translator::EmitLabelWithNop(uint32_t, CIRInstructionList&, bool)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitLabelWithNop is not built");
}

ErrorCode CVec4Translator::EmitJumpToLoopLatch(CIRInstructionList&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::EmitJumpToLoopLatch is not built");
}

ErrorCode CVec4Translator::NewVec4AluInstructionChecked(CObjectPool&, IR_OPCODE, uint32_t, uint32_t, bool,
                                                        CRefPtr<CIRVec4AluInstruction>&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::NewVec4AluInstructionChecked is not built");
}

CRefPtr<CIRVec4AluInstruction> CVec4Translator::NewVec4AluInstruction(CObjectPool&, IR_OPCODE, uint32_t, uint32_t)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return nullptr;
}

ErrorCode CVec4Translator::CreateMultiplyAddInstruction(CObjectPool&, uint32_t, uint32_t, bool, CRefPtr<CIRVec4AluInstruction>&)
{
    // UNBUILT: the first level's group handlers and flow emitters
    return TARN_FAIL("CVec4Translator::CreateMultiplyAddInstruction is not built");
}

ErrorCode CVec4TranslatorEx::TranslateSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::TranslateSample is not built");
}

ErrorCode CVec4TranslatorEx::TranslateDerivativeSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::TranslateDerivativeSample is not built");
}

ErrorCode CVec4TranslatorEx::TranslateResourceQuery(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::TranslateResourceQuery is not built");
}

ErrorCode CVec4TranslatorEx::ClampArrayIndex(SHADER_RESOURCE_TYPE, CIRInstructionList&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::ClampArrayIndex is not built");
}

ErrorCode CVec4TranslatorEx::EmitCubeFaceGradients(const SVec4CubeFace&, CIRInstructionList&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::EmitCubeFaceGradients is not built");
}

bool CVec4TranslatorEx::IsHighSamplerIndex(const CShaderInstruction&, uint32_t)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return false;
}

ErrorCode CVec4TranslatorEx::BuildSamplerHeader(CIRInstructionList&, uint32_t, uint32_t, const SRegisterReference&, bool,
                                                SSamplerHeader&)
{
    // UNBUILT: the generic vec4 resource groups and sampling support
    return TARN_FAIL("CVec4TranslatorEx::BuildSamplerHeader is not built");
}

ErrorCode CVec4Translator::TranslateSourceOperand(uint8_t, const CShaderInstruction&, uint32_t, SHADER_MASK*, CIRInstructionList&)
{
    // UNBUILT: the vec4 source loaders
    return TARN_FAIL("CVec4Translator::TranslateSourceOperand is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateValueTest(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateValueTest is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCompareTest(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCompareTest is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopBegin(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCountedLoopBegin is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopBegin(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateTestedLoopBegin is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateCountedLoopEnd is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA structured flow with tests
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateTestedLoopEnd is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSample is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDerivativeSample(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDerivativeSample is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateResourceQuery(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateResourceQuery is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSamplePosition(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA sampler message handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSamplePosition is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitProgramOptionSetup(CIRInstructionList&)
{
    // UNBUILT: the LoomA resource base register
    return TARN_FAIL("CVec4TranslatorLoomA::EmitProgramOptionSetup is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitDenormModeSetup(CShader&, CIRInstructionList&)
{
    // UNBUILT: the LoomA denormal modes
    return TARN_FAIL("CVec4TranslatorLoomA::EmitDenormModeSetup is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateInstruction(uint32_t, const CShaderInstructionList&, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 dispatcher
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateInstruction is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBufferLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA buffer loads
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBufferLoad is not built");
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlock(SShaderSwizzle, bool, CIRInstructionList&)
{
    // UNBUILT: the LoomA conditional blocks
    return TARN_FAIL("CVec4TranslatorLoomA::BeginConditionalBlock is not built");
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                                       CIRInstructionList&)
{
    // UNBUILT: the LoomA conditional blocks
    return TARN_FAIL("CVec4TranslatorLoomA::BeginConditionalBlockOnUnsignedCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::EndConditionalBlock(CIRInstructionList&)
{
    // UNBUILT: the LoomA conditional blocks
    return TARN_FAIL("CVec4TranslatorLoomA::EndConditionalBlock is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceCall(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateInterfaceCall is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateLabelledCall(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateLabelledCall is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceBodyReturn(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA interface calls
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateInterfaceBodyReturn is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateMemoryArrayLoad is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateMemoryArrayStore is not built");
}

ErrorCode CVec4TranslatorLoomA::ComputeArrayElementOffset(uint32_t, SShaderSwizzle&, uint32_t, SHADER_MASK&, uint32_t,
                                                          CIRInstructionList&)
{
    // UNBUILT: the LoomA arrays held in memory
    return TARN_FAIL("CVec4TranslatorLoomA::ComputeArrayElementOffset is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomA 64-bit division
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateDoubleDivide is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateSwap(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateSwap is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldExtract(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBitfieldExtract is not built");
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldInsert(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomA swap and bit-field handlers
    return TARN_FAIL("CVec4TranslatorLoomA::TranslateBitfieldInsert is not built");
}

ErrorCode CVec4TranslatorLoomA::LoadImmediatePair(CIRInstructionList&, const SShaderDestinationRegisterToken&, uint32_t, uint32_t)
{
    // UNBUILT: the LoomA 64-bit helpers
    return TARN_FAIL("CVec4TranslatorLoomA::LoadImmediatePair is not built");
}

ErrorCode CVec4TranslatorLoomA::SplitDoubleExponent(CIRInstructionList&, const SShaderDestinationRegisterToken&,
                                                    const SShaderDestinationRegisterToken&, const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA 64-bit helpers
    return TARN_FAIL("CVec4TranslatorLoomA::SplitDoubleExponent is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleCompare(CIRInstructionList&, uint32_t, const SShaderSourceRegisterToken&,
                                                  const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitDoubleCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAlu(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                        const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&, uint32_t)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAlu is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAluTwoSources(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                                  const SShaderSourceRegisterToken&, uint32_t, const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAluTwoSources is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAluWithImmediate(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                                     const SShaderSourceRegisterToken&, uint32_t)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAluWithImmediate is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAluImmediateOnly(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                                     uint32_t)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAluImmediateOnly is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitAluWithPredicate(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                                     const SShaderSourceRegisterToken*, const SShaderSourceRegisterToken&,
                                                     const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&,
                                                     const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitAluWithPredicate is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitCompare(CIRInstructionList&, IR_OPCODE, uint32_t, const SShaderDestinationRegisterToken&,
                                            const SShaderSourceRegisterToken&, uint32_t)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleAlu(CIRInstructionList&, IR_OPCODE, const SShaderDestinationRegisterToken&,
                                              const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&,
                                              const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitDoubleAlu is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitMoveImmediate(CIRInstructionList&, const SShaderDestinationRegisterToken&, uint32_t)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitMoveImmediate is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitPlainInstruction(IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitPlainInstruction is not built");
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnCompare(IR_OPCODE, IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                               CIRInstructionList&)
{
    // UNBUILT: the LoomA conditional blocks
    return TARN_FAIL("CVec4TranslatorLoomA::BeginConditionalBlockOnCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::BeginConditionalBlockOnSignedCompare(IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                                     CIRInstructionList&)
{
    // UNBUILT: the LoomA conditional blocks
    return TARN_FAIL("CVec4TranslatorLoomA::BeginConditionalBlockOnSignedCompare is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitTypedMove(CIRInstructionList&, IR_TYPE, const SShaderDestinationRegisterToken&,
                                              const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitTypedMove is not built");
}

ErrorCode CVec4TranslatorLoomA::EmitFlaggedSelect(CIRInstructionList&, const SShaderDestinationRegisterToken&,
                                                  const SShaderSourceRegisterToken&, const SShaderSourceRegisterToken&)
{
    // UNBUILT: the LoomA vec4 emitters
    return TARN_FAIL("CVec4TranslatorLoomA::EmitFlaggedSelect is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateInstruction(uint32_t, const CShaderInstructionList&, CIRInstructionList&)
{
    // UNBUILT: the LoomB vec4 dispatcher
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateInstruction is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateBufferLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateBufferLoad is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateTypedLoad(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateTypedLoad is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateBufferStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateBufferStore is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateTypedStore(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateTypedStore is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomic(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateAtomic is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomicWithResult(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateAtomicWithResult is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateCounter(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateCounter is not built");
}

ErrorCode CVec4TranslatorLoomB::TranslateSync(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::TranslateSync is not built");
}

ErrorCode CVec4TranslatorLoomB::BuildMultisampleAddress(const CShaderInstruction&, uint32_t, uint32_t, bool, bool, uint32_t,
                                                        uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::BuildMultisampleAddress is not built");
}

IR_OPCODE CVec4TranslatorLoomB::GetAtomicWithResultOpcode(IL_OPCODE, uint32_t, uint32_t, bool) const
{
    // UNBUILT: the LoomB view and buffer handlers
    return IR_OPCODE::NONE;
}

IR_OPCODE CVec4TranslatorLoomB::GetAtomicOpcode(IL_OPCODE, uint32_t, uint32_t, bool) const
{
    // UNBUILT: the LoomB view and buffer handlers
    return IR_OPCODE::NONE;
}

ErrorCode CVec4TranslatorLoomB::EmitMemoryAccess(const SVec4MemoryAccess&, const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::EmitMemoryAccess is not built");
}

ErrorCode CVec4TranslatorLoomB::ConvertLoadedFormat(SURFACE_FORMAT, CIRInstructionList&)
{
    // UNBUILT: the LoomB typed-load conversions
    return TARN_FAIL("CVec4TranslatorLoomB::ConvertLoadedFormat is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAddress(uint32_t, SHADER_MASK, uint32_t, SHADER_CHANNEL, const SOperandDescriptor&,
                                                 uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomB bound-resource addresses
    return TARN_FAIL("CVec4TranslatorLoomB::EmitBoundAddress is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAccessHeader(uint32_t, uint32_t, const SOperandDescriptor&, CIRInstructionList&)
{
    // UNBUILT: the LoomB bound-resource addresses
    return TARN_FAIL("CVec4TranslatorLoomB::EmitBoundAccessHeader is not built");
}

ErrorCode CVec4TranslatorLoomB::EmitFence(bool, CIRInstructionList&)
{
    // UNBUILT: the LoomB view and buffer handlers
    return TARN_FAIL("CVec4TranslatorLoomB::EmitFence is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateInstruction(uint32_t, const CShaderInstructionList&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateInstruction is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateSamplePosition(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateSamplePosition is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleSquareRoot(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateDoubleSquareRoot is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitResourceBarrier(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitResourceBarrier is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateAluMacro(const CShaderInstruction&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateAluMacro is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitDenormModeSetup(CShader&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitDenormModeSetup is not built");
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::TranslateDoubleDivide is not built");
}

IR_OPCODE CVec4TranslatorLoomC::GetAtomicWithResultOpcode(IL_OPCODE, uint32_t, uint32_t, bool) const
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return IR_OPCODE::NONE;
}

IR_OPCODE CVec4TranslatorLoomC::GetAtomicOpcode(IL_OPCODE, uint32_t, uint32_t, bool) const
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return IR_OPCODE::NONE;
}

ErrorCode CVec4TranslatorLoomC::EmitBoundAddress(uint32_t, SHADER_MASK, uint32_t, SHADER_CHANNEL, const SOperandDescriptor&,
                                                 uint32_t, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitBoundAddress is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitAluMacro(CIRInstructionList&, IR_OPCODE, const SVec4MacroOperand&, const SVec4MacroOperand&,
                                             const SVec4MacroOperand&, bool)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitAluMacro is not built");
}

ErrorCode CVec4TranslatorLoomC::EmitFp64Macro(CIRInstructionList&, IR_OPCODE, uint32_t, const SVec4MacroOperand&, uint32_t,
                                              uint32_t, uint32_t, uint32_t)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomC::EmitFp64Macro is not built");
}

ErrorCode CVec4TranslatorLoomD::EmitDenormModeSetup(CShader&, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomD::EmitDenormModeSetup is not built");
}

ErrorCode CVec4TranslatorLoomD::ConvertLoadedFormat(SURFACE_FORMAT, CIRInstructionList&)
{
    // UNBUILT: the LoomC and LoomD vec4 classes
    return TARN_FAIL("CVec4TranslatorLoomD::ConvertLoadedFormat is not built");
}

} // namespace TARN
