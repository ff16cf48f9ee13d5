// An instruction that picks a binding by a register becomes a binary search over the binding's range, with a copy of the
// instruction for each register of the range at the leaves.
#include "compiler/target/register_layout.h"
#include "il/opcode_properties.h"
#include "ilpasses/flow/relative_operand.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_REGISTER_TYPE;

/// An unbounded range would otherwise grow the program until memory runs out.
constexpr uint32_t g_cMaxRangeSize = 0x10000;
/// So would instructions that index several ranges, whose sizes multiply. The limit is on all the copies in a shader.
constexpr uint64_t g_cMaxLeaves = g_cMaxRangeSize;

ErrorCode FindLastBoundRegister(const CShaderRegisterLayout& layout, const SRegisterReference& reference, uint32_t& last)
{
    switch (reference.type)
    {
    case SAMPLER: return layout.FindConstantLastRegister(reference, last);
    case RESOURCE: return layout.FindResourceLastRegister(reference, last);
    case CONSTANT_BUFFER: return layout.FindConstantBufferLastRegister(reference, last);
    default: return layout.FindViewLastRegister(reference, last);
    }
}

/// The part of the declared range that is really bound.
ErrorCode GetIndexRange(const CShader& shader, IL_REGISTER_TYPE type, uint32_t number, uint32_t& first, uint32_t& last)
{
    const CShaderResourceBaseDecl* ranges = shader.GetDeclarationsByRegisterType(type);
    TARN_REQUIRE(ranges && ranges->IsDeclared(number));
    TARN_REQUIRE(type != CONSTANT_BUFFER || number != shader.GetImmediateConstantBufferSlot());
    first = last = ranges->GetLBound(number);
    // Only a register layout says which registers of a range are bound. Without one, an index into a range of several
    // registers cannot be kept, and dropping it would read or write the first register whatever the index.
    if (!shader.GetBindingInfo().HasRegisterLayout())
        return TARN_CHECK(ranges->GetUBound(number) == first);

    const SRegisterReference reference = SRegisterReference::Of(type, first, ranges->GetSpace(number));
    TARN_TRY(FindLastBoundRegister(*shader.GetBindingInfo().registerLayout, reference, last));
    last = std::min(last, ranges->GetUBound(number));
    return TARN_CHECK(first <= last && last - first < g_cMaxRangeSize);
}

/// How many copies of the instruction there will be once all its operands are expanded. Fails above the limit.
ErrorCode CountLeaves(const CShader& shader, const CShaderInstruction& instruction, uint64_t& leaves)
{
    CShaderInstruction rest;
    TARN_TRY(rest.CopyInstruction(instruction));
    leaves = 1;
    while (const std::optional<SRelativeOperand> operand = FindRelativeOperand(shader, rest))
    {
        uint32_t first = 0;
        uint32_t last = 0;
        if (operand->isDestination)
        {
            SShaderDestinationRegisterToken& token = rest.GetDestinationRegister(operand->index);
            TARN_TRY(GetIndexRange(shader, token.type, token.number, first, last));
            token.hasIndirectRegister = false;
        }
        else
        {
            SShaderSourceRegisterToken& token = rest.GetSourceRegister(operand->index);
            TARN_TRY(GetIndexRange(shader, token.type, token.number, first, last));
            token.hasAccessRegister = false;
        }
        leaves *= last - first + 1;
        TARN_REQUIRE(leaves <= g_cMaxLeaves);
    }
    return ErrorCode::Ok();
}

ErrorCode CheckGrowth(CShader& shader)
{
    uint64_t totalLeaves = 0;
    return ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        uint64_t leaves = 0;
        if (FindRelativeOperand(shader, instruction))
            TARN_TRY(CountLeaves(shader, instruction, leaves));
        totalLeaves += leaves;
        return TARN_CHECK(totalLeaves <= g_cMaxLeaves);
    });
}

/// A branch cannot stand at the leaves of a tree, where it would open a block in each. It tests a copy of the constant instead.
ErrorCode LoadBranchOperand(CShader& shader, CILEmitter& emit, const CShaderInstruction& instruction, uint32_t index)
{
    SShaderSourceOperand constant = instruction.GetSource(index);
    const CILOperand temporary = IL::Temp(DeclareFreshTemporary(shader)).WithPrecision(constant.token.precision);
    SShaderSourceOperand tested = temporary.AsSource();
    tested.token.negate = constant.token.negate;
    tested.token.absolute = constant.token.absolute;
    constant.token.negate = constant.token.absolute = false;

    CShaderInstruction branch;
    TARN_TRY(branch.CopyInstruction(instruction));
    branch.SetSource(index, tested);
    emit.Mov(temporary, constant);
    emit.Copy(branch);
    return emit.Status();
}

class CIndexTree
{
public:
    CIndexTree(CILEmitter& emit, SRelativeOperand operand) : m_emit(emit), m_operand(operand) {}

    ErrorCode Emit(const CShader& shader, const CShaderInstruction& instruction)
    {
        TARN_TRY(m_leaf.CopyInstruction(instruction));
        const CILOperand binding = m_operand.isDestination ? DetachDestinationIndex() : DetachSourceIndex();
        uint32_t first = 0;
        uint32_t last = 0;
        TARN_TRY(GetIndexRange(shader, binding.Type(), binding.Number(), first, last));
        // With a base inside the range, a negative index reaches the registers below it.
        m_compare = int64_t{m_base} > first ? IL_OPCODE::IF_CMP_I32 : IL_OPCODE::IF_CMP_U32;
        EmitIndexTree(first, last);
        return m_emit.Status();
    }

private:
    CILOperand DetachDestinationIndex()
    {
        SShaderDestinationOperand destination = m_leaf.GetDestination(m_operand.index);
        m_index = SShaderSourceOperand{.token = std::exchange(destination.indirectRegister, SShaderSourceRegisterToken()),
                                       .indirectOffset = std::exchange(destination.indirectRegisterOffset, 0)};
        m_base = destination.token.hasIndirectOffset ? destination.indirectOffset : 0;
        destination.token.hasIndirectRegister = destination.token.nonUniform = false;
        destination.token.hasIndirectOffset = true;
        m_leaf.SetDestination(m_operand.index, destination);
        return destination;
    }

    CILOperand DetachSourceIndex()
    {
        SShaderSourceOperand source = m_leaf.GetSource(m_operand.index);
        m_index = SShaderSourceOperand{.token = std::exchange(source.accessRegister, SShaderSourceRegisterToken()),
                                       .indirectOffset = std::exchange(source.accessRegisterOffset, 0)};
        m_base = source.token.hasAccessOffset ? source.accessOffset : 0;
        source.token.hasAccessRegister = source.token.nonUniform = false;
        source.token.hasAccessOffset = true;
        m_leaf.SetSource(m_operand.index, source);
        return source;
    }

    void EmitIndexTree(uint32_t first, uint32_t last)
    {
        if (first == last)
        {
            if (m_operand.isDestination)
                m_leaf.SetDestinationIndirectOffset(m_operand.index, static_cast<int32_t>(first));
            else
                m_leaf.SetSourceAccessOffset(m_operand.index, static_cast<int32_t>(first));
            return m_emit.Copy(m_leaf);
        }
        const uint32_t middle = first + (last - first) / 2;
        const uint32_t bound = middle - static_cast<uint32_t>(m_base);
        m_emit(IL::Op(m_compare).Compare(middle == first ? IL_COMPARISON::EQUAL : IL_COMPARISON::LESS_EQUAL), m_index,
               IL::Imm(bound, bound, bound, bound));
        EmitIndexTree(first, middle);
        m_emit.Else();
        EmitIndexTree(middle + 1, last);
        m_emit.EndIf();
    }

    CILEmitter& m_emit;
    const SRelativeOperand m_operand;
    CShaderInstruction m_leaf;
    CILOperand m_index;
    int32_t m_base = 0; ///< The constant that is added to the index.
    IL_OPCODE m_compare = IL_OPCODE::IF_CMP_U32;
};

} // namespace

std::optional<SRelativeOperand> FindRelativeOperand(const CShader& shader, const CShaderInstruction& instruction)
{
    for (uint32_t index = 0, count = instruction.GetDestinationCount(); index < count; ++index)
    {
        const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(index);
        if (token.type == UAV && token.hasIndirectRegister)
            return SRelativeOperand{true, index};
    }
    for (uint32_t index = 0, count = instruction.GetSourceCount(); index < count; ++index)
    {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(index);
        // Pixel and compute shaders can index resources themselves, as long as all lanes agree.
        const bool needsTree = token.type == RESOURCE
                                   ? token.nonUniform || !shader.IsPixelOrCompute()
                                   : token.type == SAMPLER || token.type == CONSTANT_BUFFER || token.type == UAV;
        if (token.hasAccessRegister && needsTree)
            return SRelativeOperand{false, index};
    }
    return std::nullopt;
}

ErrorCode ExpandRelativeIndices(CShader& shader)
{
    TARN_TRY(CheckGrowth(shader));

    // Each sweep takes one operand of every instruction.
    return RewriteFunctionsUntilStable(shader, [&](SRewrite& rewrite) {
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            const std::optional<SRelativeOperand> operand = FindRelativeOperand(shader, *instruction);
            if (!operand)
            {
                rewrite.emit.Copy(*instruction);
                continue;
            }
            if (IsFlowControlOpcode(instruction->GetOpcode()))
                TARN_TRY(LoadBranchOperand(shader, rewrite.emit, *instruction, operand->index));
            else
                TARN_TRY(CIndexTree(rewrite.emit, *operand).Emit(shader, *instruction));
            rewrite.changed = shader.GetProgramData().hasExpandedCode = true;
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
