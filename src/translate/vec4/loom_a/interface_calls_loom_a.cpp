// Calls through interface tables on the LoomA vec4 path, and the bodies that they reach. A call reads its call-site
// index from one channel of source 0 and branches to the body that each table gives that call site; a fresh label after
// the call is where the bodies come back to.
#include "compiler/shader/shader.h"
#include "il/linkage_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

constexpr uint8_t g_cNoMask = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK);
constexpr uint32_t g_cCallChannels = 3;

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceCall(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t channel = map.GetCallChannel();
    if (channel >= g_cCallChannels)
        return TARN_FAIL("a call-site index in no channel that a call reads");
    SHADER_MASK mask = static_cast<SHADER_MASK>(1u << channel);
    TARN_TRY(TranslateSourceOperand(g_cNoMask, il, 0, &mask, block));

    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::CALL_INTERFACE_ALT, GetPlatform(), GetExecutionWidth(), 1, 0));
    made->SetNoMask();
    made->Source(0).SetRegister(map.GetBankRegister(0, 0));
    made->Source(0).SetSwizzle(SShaderSwizzle::Replicate(static_cast<SHADER_CHANNEL>(channel)).value);
    const uint32_t callSite = il.GetImmediateForChannel(1, SHADER_CHANNEL::X);
    made->SetSourceImmediate(1, il.GetLabel());
    made->SetSourceImmediate(2, callSite);

    // The interface that the label names gives, for each of its tables, the body of this call site.
    const CShader* shader = GetShader();
    const CShaderInterfaceDecl* interfaces = shader ? shader->GetInterfaceDeclarations() : nullptr;
    SShaderInterfaceDeclType element;
    if (!interfaces || !interfaces->GetElement(il.GetLabel(), element))
        return TARN_FAIL("a call through an interface that is not declared");
    if (callSite >= element.callSiteCount || !element.callSiteMatrix)
        return TARN_FAIL("a call site that the interface does not have");
    TARN_TRY(made->SetBranchTargets(element.Row(callSite)));
    TARN_TRY(block.AppendInstruction(std::move(made)));

    uint32_t label = 0;
    TARN_TRY(GetOwner()->AllocateLabel(label));
    return EmitLabel(label, block);
}

ErrorCode CVec4TranslatorLoomA::TranslateLabelledCall(const CShaderInstruction& il, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::LABEL_BODY, GetPlatform(), GetExecutionWidth(),
                                   GetVec4RegisterMap().GetRowCount(), il.GetLabel()));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::TranslateInterfaceBodyReturn(const CShaderInstruction& /*il*/, CIRInstructionList& block)
{
    CRefPtr<CIRCallInstructionBranching> made;
    TARN_TRY(CreateCallInstruction(made, block.Pool(), IR_OPCODE::RETURN_BODY, GetPlatform(), GetExecutionWidth(),
                                   GetVec4RegisterMap().GetRowCount(), 0));
    // Only LoomB branches through a register that holds the distance to the body's end.
    if (GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::LOOM_B && made->GetDestinationCount() != 0)
        made->RemoveDestination(0);
    NumberScratchDestinations(*made);
    made->SetSourceImmediate(0, 0);
    made->SetNoMask();
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
