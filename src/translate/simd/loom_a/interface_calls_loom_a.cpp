// Calls through an interface's function table, and the bodies that they reach: the record of where a body starts, and
// the branch that ends it.
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include "compiler/shader/shader.h"
#include "il/linkage_decl.h"
#include "ir/kinds/flow/call_instruction.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

/// The bodies that the function tables of an interface give one call site, one for each table; empty for an interface
/// that is not declared or a call site that it does not have.
std::span<const uint32_t> FindCallSiteBodies(const CShader* shader, uint32_t interfaceNumber, uint32_t callSite)
{
    const CShaderInterfaceDecl* interfaces = shader ? shader->GetInterfaceDeclarations() : nullptr;
    SShaderInterfaceDeclType element;
    if (!interfaces || !interfaces->GetElement(interfaceNumber, element) || !element.callSiteMatrix ||
        callSite >= element.callSiteCount)
        return {};
    return element.Row(callSite);
}

} // namespace

ErrorCode CSimdTranslatorLoomA::TranslateInterfaceCall(const CShaderInstruction& il, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t channel = map.GetFunctionTableChannel();
    TARN_REQUIRE(channel <= ChannelIndex(SHADER_CHANNEL::Z));

    // The distance is one value for the whole thread, so it is read as outside any conditional.
    uint8_t flags = 0;
    TARN_TRY(OutsideConditionals([&] { return LoadSourceChannel(flags, il, 0, channel, block); }));

    const uint32_t rows = map.GetRowCount();
    CRefPtr<CIRCallInstructionBranching> call;
    TARN_TRY(CreateCallInstruction(call, block.Pool(), IR_OPCODE::CALL_INTERFACE, GetPlatform(), GetSimdWidth(), rows, 0));
    call->SetNoMask();
    for (uint32_t row = 1; row < rows; ++row)
        map.GetSourceChannelRegister(0, channel, 0, row);
    call->SetSourceRegisterRun(0, rows, map.GetSourceChannelRegister(0, channel, 0, 0));
    const uint32_t callSite = il.GetSourceImmediateValue(1, SHADER_CHANNEL::X);
    call->SetSourceImmediate(1, il.GetLabel());
    call->SetSourceImmediate(2, callSite);

    const std::span<const uint32_t> bodies = FindCallSiteBodies(GetShader(), il.GetLabel(), callSite);
    if (bodies.empty())
        return TARN_FAIL("the interface of the call, or its call site, is not declared");
    TARN_TRY(call->SetBranchTargets(bodies));

    const CIRCallInstructionBranching& appended = *call;
    TARN_TRY(block.AppendInstruction(std::move(call)));
    uint32_t returnLabel = 0;
    TARN_TRY(RegisterInterfaceCall(appended, returnLabel));
    return EmitLabel(returnLabel, block);
}

ErrorCode CSimdTranslatorLoomA::TranslateLabelBranch(const CShaderInstruction& il, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::LABEL_BODY, GetPlatform(), GetSimdWidth(),
                                   GetSimdRegisterMap().GetRowCount(), il.GetLabel()));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CSimdTranslatorLoomA::TranslateUnlabelledBranch(const CShaderInstruction& /*il*/, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::RETURN_BODY, GetPlatform(), GetSimdWidth(), 0, 0));
    // Only LoomB branches through a register that holds the distance to the body's end.
    if (GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_B && made->GetDestinationCount() != 0)
        made->RemoveDestination(0);
    made->SetSourceImmediate(0, 0);
    made->SetNoMask();
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
