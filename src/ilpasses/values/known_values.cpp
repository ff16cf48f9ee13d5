#include "ilpasses/values/known_values.h"

#include "il/declared_numbers.h"
#include "ilpasses/passes.h"
#include "ilpasses/values/channel_evaluation.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

CILOperand ImmediateOf(const SOperandFacts& facts)
{
    return IL::Imm(facts[0].value, facts[1].value, facts[2].value, facts[3].value);
}

bool HoldSameValue(const SOperandFacts& facts)
{
    return std::ranges::all_of(facts, [&](const SChannelFact& fact) { return fact.value == facts[0].value; });
}

/// Rewrites one instruction.
class CInstructionSimplifier
{
public:
    CInstructionSimplifier(CShader& shader, CShaderInstruction& instruction, CChannelFacts& facts, bool substitutesImmediates)
        : m_shader(shader), m_instruction(instruction), m_facts(facts), m_substitutesImmediates(substitutesImmediates)
    {
    }

    ErrorCode Run(bool& changed)
    {
        changed |= ResolveDestinationIndices();
        changed |= ResolveSourceOperands();

        // All channels are evaluated before any is recorded, since a source may be the destination.
        const SInstructionFacts written = EvaluateKnownChannels(m_instruction, m_facts, m_shader.GetClient() == CLIENT::D3D9);
        m_facts.ForgetWrites(m_instruction);
        TARN_TRY(Record(written));

        if (m_instruction.GetDestinationCount() == 1)
            changed |= ReplaceWithImmediateMove(written[0]);
        return ErrorCode::Ok();
    }

private:
    /// With ranges the number of a binding names the range, and an index picks a member of it.
    bool HasRanges() const { return m_shader.GetVersion() == SHADER_VERSION_TYPE::VERSION_5; }

    bool ResolveDestinationIndices()
    {
        bool changed = false;
        for (uint32_t index = 0; index < m_instruction.GetDestinationCount(); ++index)
        {
            if (!m_instruction.GetDestinationRegister(index).hasIndirectRegister)
                continue;
            SShaderDestinationOperand destination = m_instruction.GetDestination(index);
            const SChannelFact known = m_facts.OfIndex(destination.indirectRegister);
            if (known.IsConstant() &&
                (NameBindingDirectly(destination, known.value) || MakeIndexConstant(m_shader, destination, known.value)))
            {
                m_instruction.SetDestination(index, destination);
                changed = true;
            }
        }
        return changed;
    }

    bool ResolveSourceOperands()
    {
        bool changed = false;
        for (uint32_t index = 0; index < m_instruction.GetSourceCount(); ++index)
        {
            SShaderSourceOperand source = m_instruction.GetSource(index);
            bool resolved = IsValueSource(m_instruction, index) && SubstituteValue(source);
            resolved |= ResolveIndex(source);
            resolved |= ResolveAccessIndex(source);
            resolved |= ResolveCondition(source);
            if (resolved)
                m_instruction.SetSource(index, source);
            changed |= resolved;
        }
        return changed;
    }

    bool SubstituteValue(SShaderSourceOperand& source) const
    {
        if (!IsPlainTemporary(source.token))
            return false;
        const SOperandFacts known = m_facts.Of(source.token);
        const IL_PRECISION precision = source.token.precision;

        if (m_substitutesImmediates && std::ranges::all_of(known, &SChannelFact::IsConstant))
        {
            const CILOperand immediate = HoldSameValue(known) ? IL::Imm(known[0].value) : ImmediateOf(known);
            const IL_PRECISION widest = std::ranges::min(known, {}, &SChannelFact::precision).precision;
            source = immediate.WithPrecision(std::max(precision, widest)).AsSource();
            return true;
        }
        if (std::ranges::all_of(known, &SChannelFact::IsCopy) && HoldSameValue(known))
        {
            const auto swizzle = SShaderSwizzle::Of(known[0].channel, known[1].channel, known[2].channel, known[3].channel);
            source = IL::Constant(known[0].value).WithSwizzle(swizzle).WithPrecision(precision).AsSource();
            return true;
        }
        return false;
    }

    bool ResolveIndex(SShaderSourceOperand& source)
    {
        if (!source.token.hasIndirectRegister)
            return false;
        const SChannelFact known = m_facts.OfIndex(source.indirectRegister);
        return known.IsConstant() &&
               (NameBindingDirectly(source, known.value) || MakeIndexConstant(m_shader, source, known.value));
    }

    bool ResolveAccessIndex(SShaderSourceOperand& source) const
    {
        const SChannelFact known = source.token.hasAccessRegister ? m_facts.OfIndex(source.accessRegister) : SChannelFact();
        if (!known.IsConstant())
            return false;
        if (source.token.type != IL_REGISTER_TYPE::CONSTANT_BUFFER)
            return MakeVertexIndexConstant(source, known.value);

        const uint32_t offset = source.token.hasAccessOffset ? static_cast<uint32_t>(source.accessOffset) : 0;
        const uint32_t buffer = source.token.number + known.value + offset;
        if (HasRanges() || !IsDeclaredIn(m_shader.GetConstantBufferDeclarations(), buffer))
            return false;
        RemoveAccessIndex(source);
        source.token.number = buffer;
        return true;
    }

    bool ResolveCondition(SShaderSourceOperand& source) const
    {
        if (m_instruction.GetOpcode() != IL_OPCODE::IF)
            return false;
        const SChannelFact known = m_facts.Of(source.token).front();
        const IL_PRECISION precision = source.token.precision;
        if (known.IsConstant())
            source = IL::Imm(known.value).WithPrecision(std::max(precision, known.precision)).AsSource();
        return known.IsConstant();
    }

    template <typename Operand>
    bool NameBindingDirectly(Operand& operand, uint32_t registerValue)
    {
        const uint32_t slot = operand.token.number + IndexWith(operand, registerValue);
        if (HasRanges() || !EnsureBinding(operand.token.type, slot))
            return false;
        RemoveIndex(operand);
        operand.token.number = slot;
        return true;
    }

    /// Whether the instruction may name the slot. A resource that it samples is declared on the way if need be.
    bool EnsureBinding(IL_REGISTER_TYPE type, uint32_t slot)
    {
        if (type == IL_REGISTER_TYPE::SAMPLER || type == IL_REGISTER_TYPE::UAV)
            return IsDeclaredIn(m_shader.GetDeclarationsByRegisterType(type), slot);

        const CShaderResourceDecl* resources = m_shader.GetResourceDeclarations();
        if (type != IL_REGISTER_TYPE::RESOURCE || !IsSamplerOpcode(m_instruction.GetOpcode()) ||
            !m_instruction.GetHeader().hasResourceType || !resources || slot >= resources->GetMaxRegisters())
            return false;
        if (!resources->IsDeclared(slot))
            m_shader.DeclareResource(slot, m_instruction.GetResourceType(), SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        return resources->IsDeclared(slot) && resources->GetResourceType(slot) == m_instruction.GetResourceType();
    }

    ErrorCode Record(const SInstructionFacts& written)
    {
        const SShaderDestinationRegisterToken& second = m_instruction.GetDestinationRegister(1);
        for (uint32_t index = 0; index < written.size(); ++index)
        {
            for (SHADER_CHANNEL channel : g_cChannels)
            {
                const SChannelFact& fact = written[index][ChannelIndex(channel)];
                if (fact.kind == SChannelFact::KIND::UNKNOWN)
                    continue;
                const uint32_t number = m_instruction.GetDestinationRegister(index).number;
                const bool isOverwritten = index == 0 && m_instruction.GetDestinationCount() > 1 && IsDirectTemporary(second) &&
                                           second.number == number && second.Writes(channel);
                if (!isOverwritten)
                    TARN_TRY(m_facts.Record({number, channel}, fact));
            }
        }
        return ErrorCode::Ok();
    }

    bool ReplaceWithImmediateMove(const SOperandFacts& result)
    {
        const SShaderDestinationRegisterToken& destination = m_instruction.GetDestinationRegister(0);
        if (IsMoveOpcode(m_instruction.GetOpcode()) && m_instruction.GetSourceRegister(0).IsImmediate())
            return false;

        CILOperand value;
        if (const SChannelFact& only = result[ChannelIndex(FirstChannelWritten(destination).channel)];
            WritesOneChannel(destination) && only.IsConstant())
            value = IL::Imm(only.value);
        else if (std::ranges::all_of(result, &SChannelFact::IsConstant))
            value = ImmediateOf(result);
        else
            return false;

        m_instruction.SetOpcode(GetMoveForResult(m_instruction.GetOpcode()));
        m_instruction.GetHeader().comparison = IL_COMPARISON::NONE;
        m_instruction.GetHeader().zeroTest = IL_ZERO_TEST::NONE;
        IL::SetSource(m_instruction, 0, value.WithPrecision(destination.precision));
        return true;
    }

    CShader& m_shader;
    CShaderInstruction& m_instruction;
    CChannelFacts& m_facts;
    bool m_substitutesImmediates;
};

} // namespace

ErrorCode SimplifyFunctionInstructions(CShader& shader, CShaderFunction& function, bool substitutesImmediates, bool& changed)
{
    const auto worker = [&](SRewrite& rewrite) {
        return EditWithChannelFacts(rewrite, [&](CShaderInstruction& instruction, CChannelFacts& facts) {
            return CInstructionSimplifier(shader, instruction, facts, substitutesImmediates).Run(rewrite.changed);
        });
    };
    return RewriteFunction(function, worker, &changed);
}

ErrorCode SimplifyInstructions(CShader& shader, bool substitutesImmediates, bool& changed)
{
    changed = false;
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        return SimplifyFunctionInstructions(shader, function, substitutesImmediates, changed);
    });
}

} // namespace TARN
