// A short conditional block costs less as predicated instructions than as branches.
#include "ilpasses/flow/short_conditional.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// A single instruction that fails here keeps its whole block as branches.
bool CanBePredicated(const CShaderInstruction& instruction)
{
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        if (source.HasAddressing() || source.type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT)
            return false;
    }
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(index);
        if (destination.IsIndirect() || destination.type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT)
            return false;
    }
    return instruction.SupportsPredicate();
}

/// The length of the block that `code` starts with, from its IF to its END_IF; 0 unless it can be converted.
size_t MeasureShortBlock(InstructionRun code, uint32_t blockLimit)
{
    if (!IsPredicationCandidate(*code.front()))
        return 0;
    // The limit applies to the position of END_IF. With a blockLimit of 4, at most 3 instructions
    // fit between IF and END_IF, and an ELSE is one of them.
    for (size_t position = 1; position < code.size() && position <= blockLimit; ++position)
    {
        if (code[position]->GetOpcode() == END_IF)
            return position + 1;
        if (code[position]->GetOpcode() != ELSE && !CanBePredicated(*code[position]))
            break;
    }
    return 0;
}

ErrorCode Predicate(SRewrite& rewrite, const CShaderInstruction& condition, InstructionRun body)
{
    // An empty block disappears together with its test.
    if (body.empty())
        return ErrorCode::Ok();
    const CILOperand isZero = IL::Predicate(0).X();
    // The condition is compared once, ahead of the body, so the body may overwrite the register it
    // came from without changing which instructions run.
    rewrite.emit(IL::Op(CMP_I32).Compare(IL_COMPARISON::EQUAL), isZero, IL::SourceOf(condition, 0),
                 IL::Imm(0).WithPrecision(condition.GetSourceRegister(0).precision));

    // The register holds whether the condition is zero. For a NON_ZERO test and a condition of 3
    // it is false, and negated it lets the first part run; the second part, negated once more, is
    // skipped.
    CILOperand predicate = isZero.Negated(condition.GetHeader().zeroTest == IL_ZERO_TEST::NON_ZERO);
    for (const CShaderInstruction* instruction : body)
    {
        if (instruction->GetOpcode() == ELSE)
        {
            // ELSE leaves no instruction behind; it only flips the predicate for those that
            // follow.
            predicate = predicate.Negated();
            continue;
        }
        CShaderInstruction copy;
        TARN_TRY(copy.CopyInstruction(*instruction));
        copy.GetHeader().predicated = true;
        copy.SetPredicateRegister(predicate.AsSource().token);
        rewrite.emit.Copy(copy);
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode ConvertShortIfElse(CShader& shader, uint32_t blockLimit)
{
    // There is only one predicate register, and a program can also use it to branch on.
    bool isPredicateTaken = shader.GetProgramData().hasPredication;
    // A write to a predicate register anywhere in the shader rules out the conversion for all its
    // functions, since the comparison would overwrite the value.
    TARN_TRY(ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            isPredicateTaken |= instruction.GetDestinationRegister(index).type == IL_REGISTER_TYPE::PREDICATE;
        return ErrorCode::Ok();
    }));
    if (isPredicateTaken)
        return ErrorCode::Ok();

    return RewriteFunctions(shader, [&](SRewrite& rewrite) {
        for (InstructionRun rest = rewrite.input.Instructions(); !rest.empty();)
        {
            rewrite.SetOrigin(*rest.front());
            const size_t length = MeasureShortBlock(rest, blockLimit);
            // Only the first instruction is copied when a block cannot be converted, so a shorter
            // block inside it is still measured when its own IF comes up.
            if (length == 0)
                rewrite.emit.Copy(*rest.front());
            else
                TARN_TRY(Predicate(rewrite, *rest.front(), rest.subspan(1, length - 2)));
            rewrite.changed |= length != 0;
            // A converted block is skipped with its END_IF. For a length of 5, Predicate gets the
            // 3 instructions in between and the next round starts behind the block, so converted
            // blocks never overlap and can share one predicate register.
            rest = rest.subspan(length == 0 ? 1 : length);
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
