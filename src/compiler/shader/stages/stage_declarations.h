// Walking, copying and completing the register declarations of the stages.
#pragma once

#include "compiler/shader/shader.h"
#include "il/declared_numbers.h"
#include "il/output_decl.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

/// The channels of a register that have `usage`.
template <class Declaration>
SHADER_MASK ChannelsWithUsage(const Declaration& declaration, uint32_t number, SHADER_USAGE usage)
{
    SHADER_MASK channels = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if (declaration.GetUsage(number, channel) == usage)
            channels |= ChannelMask(channel);
    }
    return channels;
}

/// Channels of one register that were, or could have been, declared together.
struct SUsageGroup
{
    uint32_t number;
    SHADER_USAGE usage;
    uint32_t usageIndex;
    SHADER_MASK mask;
};

template <class Declaration, class Visitor>
void ForEachUsageGroup(const Declaration& declaration, Visitor visit)
{
    for (const uint32_t number : DeclaredNumbers(&declaration))
    {
        for (SHADER_MASK left = declaration.GetMask(number); left != SHADER_MASK::NONE;)
        {
            const SHADER_CHANNEL first = *ChannelsOf(left);
            SUsageGroup group = {number, declaration.GetUsage(number, first), declaration.GetUsageIndex(number, first),
                                 SHADER_MASK::NONE};
            for (const SHADER_CHANNEL channel : ChannelsOf(left & ChannelsWithUsage(declaration, number, group.usage)))
            {
                if (declaration.GetUsageIndex(number, channel) == group.usageIndex)
                    group.mask |= ChannelMask(channel);
            }
            visit(group);
            left &= ~group.mask;
        }
    }
}

/// Copies usages, masks and the indexed range, but neither usage indices nor interpolation.
void CopyInputDeclarations(const CShader& source, CShader& target);
void CopyIndexedInputRange(const CShader& source, CShader& target);
void CopyOutputDeclarations(const CShader& source, CShader& target);

/// The tessellation stages address their registers as dense arrays: these declare what is missing below `end`.
void FillInputGaps(CShaderInputDecl& inputs, uint32_t end);
void FillOutputGaps(CShaderOutputDecl& outputs, uint32_t end);

/// Whether a register selects the vertex of some input operand.
bool SelectsInputByRegister(const CShaderInstruction& instruction);

} // namespace TARN
