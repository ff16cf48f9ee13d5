// Removes the writes of output channels that nothing after this stage reads. A shader that reads its outputs back keeps the
// writes, but into temporaries, where dead-code removal can judge them.
#include "il/declared_numbers.h"
#include "il/output_decl.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr IL_REGISTER_TYPE g_cOutput = IL_REGISTER_TYPE::OUTPUT;
constexpr uint32_t g_cFirstReplacementTemporary = 2;

struct SOutputUses
{
    bool isReadBack = false;
    bool isIndexed = false;
};

/// Outputs are shared by all functions, so one function's reads matter to the writes of the others.
ErrorCode FindOutputUses(const CShader& shader, SOutputUses& uses)
{
    return ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        ForEachRegisterRead(instruction, [&](const SShaderSourceRegisterToken& token) {
            uses.isReadBack |= token.type == g_cOutput;
            uses.isIndexed |= token.type == g_cOutput && token.IsIndirect();
        });
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(index);
            uses.isIndexed |= token.type == g_cOutput && token.IsIndirect();
        }
        return ErrorCode::Ok();
    });
}

ErrorCode RedirectOutputs(CShader& shader)
{
    uint32_t temporaries[g_cOutputSlotCount] = {}; // 0 for an output that stays
    for (uint32_t number : DeclaredNumbers(shader.GetOutputDeclarations()))
    {
        if (number >= g_cOutputSlotCount || shader.GetNeededOutputChannels(number) != SHADER_MASK::NONE)
            continue;
        temporaries[number] = std::max(shader.GetTemporaryDeclarations()->GetMaxNumber() + 1, g_cFirstReplacementTemporary);
        shader.DeclareTemporaryRegister(temporaries[number]);
    }

    const auto redirect = [&](auto& token) {
        if (token.type != g_cOutput || token.number >= g_cOutputSlotCount || temporaries[token.number] == 0)
            return;
        token.type = IL_REGISTER_TYPE::TEMPORARY;
        token.number = temporaries[token.number];
    };
    return ForEachInstruction(shader, [&](CShaderInstruction& instruction) {
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            redirect(instruction.GetDestinationRegister(index));
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
            redirect(instruction.GetSourceRegister(index));
        return ErrorCode::Ok();
    });
}

/// Whether the instruction does something besides writing its destinations.
bool HasSideEffect(IL_OPCODE opcode)
{
    return IsFlowControlOpcode(opcode) || opcode == IL_OPCODE::SYNC_VOTE ||
           (opcode >= IL_OPCODE::ATOMIC_ADD_PTR && opcode <= IL_OPCODE::ATOMIC_CMP_EXCHANGE_PTR_F32);
}

/// Takes the unneeded channels out of the instruction's output masks; false when nothing is left for it to do.
bool MaskOutputs(const CShader& shader, CShaderInstruction& instruction)
{
    bool writesOutput = false;
    bool isKept = false;
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(index);
        if (token.type == g_cOutput && !token.IsIndirect())
            token.writeMask = token.writeMask & shader.GetNeededOutputChannels(token.number);
        writesOutput |= token.type == g_cOutput;
        isKept |= token.type == g_cOutput ? token.writeMask != SHADER_MASK::NONE : token.type != IL_REGISTER_TYPE::NONE;
    }
    return isKept || !writesOutput;
}

ErrorCode DropUnneededWrites(const CShader& shader, SRewrite& rewrite)
{
    rewrite.installsAlways = true;
    for (const CShaderInstruction* instruction : rewrite.input.Instructions())
    {
        CShaderInstruction copy;
        TARN_TRY(copy.CopyInstruction(*instruction));
        if (HasSideEffect(copy.GetOpcode()) || MaskOutputs(shader, copy))
            TARN_TRY(rewrite.Output().Append(copy));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode RemoveUnusedOutputs(CShader& shader)
{
    const auto holdsAll = [](uint32_t registers) { return registers == UINT32_MAX; };
    if (!shader.GetOutputDeclarations() || std::ranges::all_of(shader.GetProgramData().consumedOutputs.channels, holdsAll))
        return ErrorCode::Ok();

    SOutputUses uses;
    TARN_TRY(FindOutputUses(shader, uses));
    if (!uses.isReadBack)
        return RewriteFunctions(shader, [&](SRewrite& rewrite) { return DropUnneededWrites(shader, rewrite); });
    // An indexed access may mean any output, so then none can be moved.
    return uses.isIndexed ? ErrorCode::Ok() : RedirectOutputs(shader);
}

} // namespace TARN
