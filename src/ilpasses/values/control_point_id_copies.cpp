// Replaces reads of temporaries that hold the output control point id by reads of the id itself, so that the hull translators
// can see which accesses stay within the invocation's own control point.
#include "ilpasses/passes.h"
#include "ilpasses/values/channel_facts.h"

#include <algorithm>

namespace TARN
{
namespace
{

bool IsControlPointId(const SShaderSourceRegisterToken& token)
{
    return token.Is(IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID, 0) && token.IsPlain() &&
           token.Swizzle() == SShaderSwizzle::Replicate(SHADER_CHANNEL::X);
}

bool ReplaceCopy(SShaderSourceRegisterToken& token, const CChannelFacts& facts)
{
    if (!token.IsPlain() || !std::ranges::all_of(facts.Of(token), &SChannelFact::IsCopy))
        return false;
    token.type = IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID;
    token.number = 0;
    token.SetSwizzle(SShaderSwizzle::Replicate(SHADER_CHANNEL::X));
    return true;
}

bool ReplaceCopies(CShaderInstruction& instruction, const CChannelFacts& facts)
{
    bool changed = false;
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.GetDestinationRegister(index).hasIndirectRegister)
            changed |= ReplaceCopy(instruction.GetDestinationIndirectRegister(index), facts);
    }
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        if (IsValueSource(instruction, index))
            changed |= ReplaceCopy(source, facts);
        if (source.hasIndirectRegister)
            changed |= ReplaceCopy(instruction.GetSourceIndirectRegister(index), facts);
        if (source.hasAccessRegister)
            changed |= ReplaceCopy(instruction.GetSourceAccessRegister(index), facts);
    }
    return changed;
}

ErrorCode RecordMove(const CShaderInstruction& instruction, CChannelFacts& facts)
{
    const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
    if (!IsMoveOpcode(instruction.GetOpcode()) || instruction.IsPredicated() || !IsPlainTemporary(destination) ||
        !IsControlPointId(instruction.GetSourceRegister(0)))
        return ErrorCode::Ok();

    for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
        TARN_TRY(facts.Record({destination.number, channel}, SChannelFact::CopyOf(0, SHADER_CHANNEL::X)));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode RewriteHullShaderOpcodes(CShader& shader, bool& changed)
{
    const auto worker = [](SRewrite& rewrite) {
        return EditWithChannelFacts(rewrite, [&](CShaderInstruction& instruction, CChannelFacts& facts) {
            rewrite.changed |= ReplaceCopies(instruction, facts);
            facts.ForgetWrites(instruction);
            return RecordMove(instruction, facts);
        });
    };
    return RewriteFunctions(shader, worker, &changed);
}

} // namespace TARN
