// Removes empty branches, from the inside out. Where only the else branch has code, the condition is turned round.
#include "il/comparison.h"
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

struct SKeptInstruction
{
    const CShaderInstruction* instruction = nullptr;
    bool isNegated = false;
};

/// With a NaN, neither an ordering of floats nor its opposite holds.
bool CanNegate(const SShaderOpcodeToken& condition)
{
    return condition.opcode != IF_CMP_F32 || condition.comparison == IL_COMPARISON::EQUAL ||
           condition.comparison == IL_COMPARISON::NOT_EQUAL;
}

void Negate(SShaderOpcodeToken& condition)
{
    if (RequiresConditionTest(condition.opcode))
        condition.zeroTest = condition.zeroTest == IL_ZERO_TEST::ZERO ? IL_ZERO_TEST::NON_ZERO : IL_ZERO_TEST::ZERO;
    else
        condition.comparison = InvertCondition(condition.comparison);
}

ErrorCode RemoveEmptyBranches(SRewrite& rewrite)
{
    CArray<SKeptInstruction> kept;
    const auto lastKept = [&] { return kept.IsEmpty() ? NONE : kept.Back().instruction->GetOpcode(); };
    for (const CShaderInstruction* instruction : rewrite.input.Instructions())
    {
        const IL_OPCODE opcode = instruction->GetOpcode();
        if (opcode == END_IF && lastKept() == ELSE)
            kept.PopBack();

        if (opcode == END_IF && IsIfOpcode(lastKept()))
            kept.PopBack();
        else if (opcode == ELSE && IsIfOpcode(lastKept()) && CanNegate(kept.Back().instruction->GetHeader()))
            kept.Back().isNegated = true;
        else
            TARN_TRY_ALLOC(kept.Append({instruction}));
    }

    rewrite.changed = kept.Size() != rewrite.input.GetCount();
    for (uint32_t index = 0; rewrite.changed && index < kept.Size(); ++index)
    {
        CShaderInstruction* copy = nullptr;
        TARN_TRY(rewrite.Output().AppendAndGetLast(*kept[index].instruction, copy));
        if (kept[index].isNegated)
            Negate(copy->GetHeader());
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode RemoveEmptyIfElse(CShader& shader)
{
    return RewriteFunctions(shader, [](SRewrite& rewrite) { return RemoveEmptyBranches(rewrite); });
}

} // namespace TARN
