#include "optimizer/passes/values/immediate_pooling.h"

#include "compiler/shader/program_data.h"
#include "compiler/shader/shader.h"
#include "compiler/target/options.h"
#include "il/declared_numbers.h"
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <iterator>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The opcodes whose immediate operands are pooled on request.
constexpr IR_OPCODE g_cOperandOpcodes[] = {CMP_F32, CMP_I32, CMP_U32, ADD_F32, MUL_F32, MAD_F32};

/// The comparisons among them, whose comparison with zero compare folding takes into the instruction that computes the
/// compared value.
constexpr IR_OPCODE g_cComparisonOpcodes[] = {CMP_F32, CMP_I32, CMP_U32};

/// The immediate constant buffers that the hardware can push from.
constexpr uint32_t g_cLastPushableBufferSlot = 15;
/// The values that pushed constants hold at most, four for each constant register that the program pushes already, and the
/// immediate constant words that the push can reach.
constexpr uint32_t g_cPushedValueLimit = 254;
constexpr uint32_t g_cImmediateWordLimit = 256;

/// Whether a constant-buffer range of the program spans the register of the immediate constants' slot, bound through the
/// driver's stage table, which keys its entries by register alone: the range then takes the entry that they would be
/// gathered from, whatever its space and its number. The number of the slot itself is the immediate constants, which are
/// declared there without a range of the program's.
bool IsImmediateEntryTaken(const CShader& shader)
{
    if (shader.GetVersion() != SHADER_VERSION_TYPE::VERSION_5 || !shader.GetBindingInfo().HasStageLayout())
        return false;
    const uint32_t immediates = shader.GetImmediateConstantBufferSlot();
    const CShaderResourceBaseDecl* ranges = shader.GetConstantBufferDeclarations();
    for (const uint32_t slot : DeclaredNumbers(ranges))
    {
        if (slot != immediates && ranges->GetLBound(slot) <= immediates && immediates <= ranges->GetUBound(slot))
            return true;
    }
    return false;
}

/// A load of one 32-bit immediate into every lane of a whole value, which a read of a pooled element can stand for.
bool IsPoolableLoad(const CIRInstruction& instruction)
{
    if (!instruction.IsConstantLoad() || !IsAnyOf(instruction.Opcode(), MOV_IMM, MOV) || instruction.IsPredicated() ||
        instruction.IsSixtyFourBit() || instruction.GetSourceCount() != 1 || instruction.GetTiedSourceCount() != 0 ||
        instruction.HasImplicitSource() || instruction.GetFlagSourceCount() != 0 || instruction.GetDestinationCount() != 1)
        return false;
    const SIROperand& source = instruction.Source(0);
    const SIROperand& destination = instruction.Destination(0);
    return source.IsImmediate() && !source.HasModifier() && !source.HasNarrowView() && !source.HasSelector() &&
           destination.IsPresent() && !destination.IsSaturated() && !destination.HasNarrowView() && !destination.HasSelector() &&
           !destination.WritesSubElement();
}

bool IsNegationOf(uint32_t value, uint32_t other)
{
    return (value ^ g_cFloatSignBit) == other;
}

template <size_t N>
bool IsListed(const IR_OPCODE (&list)[N], IR_OPCODE opcode)
{
    return std::ranges::find(list, opcode) != std::end(list);
}

} // namespace

bool CImmediatePoolingPass::MayPoolOperand(const CIRInstruction& instruction, uint32_t slot, bool& matchNegated) const
{
    const SIROperand& source = instruction.Source(slot);
    if (!source.IsImmediate() || source.HasModifier() || source.HasNarrowView() || source.HasSelector() ||
        !instruction.AcceptsScalarSources() || instruction.GetDestinationCount() != 1 || instruction.IsSixtyFourBit())
        return false;
    // Where compares are folded a comparison with zero keeps its zero, which folding looks for: the instruction that computes
    // the compared value then sets the flag itself, and the comparison goes. A read of the pool would keep it.
    if (m_foldsCompares && source.Immediate() == 0 && IsListed(g_cComparisonOpcodes, instruction.Opcode()))
        return false;
    matchNegated =
        instruction.AcceptsSourceModifiers(Optimizer().Workarounds()) && instruction.GetSourceDataType(slot) == IR_TYPE::F32;
    return true;
}

ErrorCode CImmediatePoolingPass::CountValue(uint32_t value, bool matchNegated)
{
    uint32_t index = 0;
    for (; index < m_counts.Size(); ++index)
    {
        SValueCount& record = m_counts[index];
        if (record.value != value && !(matchNegated && IsNegationOf(value, record.value)))
            continue;
        ++record.count;
        // Forward past every record that now counts fewer; equal counts keep their order.
        for (; index > 0 && m_counts[index - 1].count < m_counts[index].count; --index)
            std::swap(m_counts[index - 1], m_counts[index]);
        return ErrorCode::Ok();
    }
    TARN_TRY_ALLOC(m_counts.Append({value, 1}));
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::CountBlockImmediates(const CBasicBlock& block, bool poolOperands)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        if (IsPoolableLoad(instruction))
        {
            TARN_TRY(CountValue(instruction.Source(0).Immediate(), false));
            continue;
        }
        if (!poolOperands || !IsListed(g_cOperandOpcodes, instruction.Opcode()))
            continue;
        for (uint32_t slot = 0; slot < instruction.GetSourceCount(); ++slot)
        {
            bool matchNegated = false;
            if (MayPoolOperand(instruction, slot, matchNegated))
                TARN_TRY(CountValue(instruction.Source(slot).Immediate(), matchNegated));
        }
    }
    return ErrorCode::Ok();
}

template <class Visit>
ErrorCode CImmediatePoolingPass::ForEachPoolingBlock(Visit visit)
{
    return ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        return graph->ForEachBlockInReverseDominatorOrder(visit, CFlowGraph::MISSING_BLOCK::FAILS);
    });
}

ErrorCode CImmediatePoolingPass::CollectImmediates(bool poolOperands)
{
    TARN_TRY(ForEachPoolingBlock([&](CBasicBlock& block) { return CountBlockImmediates(block, poolOperands); }));
    for (const SValueCount& record : m_counts)
    {
        if (record.count < m_threshold || m_values.Size() >= m_tableLimit)
            break;
        TARN_TRY_ALLOC(m_values.Append(record.value));
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::AssignTableRegisters()
{
    uint32_t number = 0;
    for (uint32_t index = 0; index < m_values.Size(); ++index)
    {
        const uint32_t element = index % m_channelsPerRegister;
        if (element == 0)
            number = RegisterMap().NewAddedRegister();
        TARN_TRY_ALLOC(m_elements.Append({number, element}));
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::DeclarePooledConstant(const CShader& shader, uint32_t constant, uint32_t& number)
{
    number = RegisterMap().NewAddedRegister();
    CRefPtr<CIRPayloadDeclarationInstruction> declaration;
    // One declaration serves each pair of constant registers, named by its even member. A hull shader's pool would be
    // declared for its control-point program.
    constexpr bool g_cIsAlternateProgram = false;
    TARN_TRY(
        RegisterMap().DeclarePairedSlotRegister(shader.GetStage(), g_cIsAlternateProgram, number, constant & ~1u, &declaration));
    TARN_REQUIRE(declaration);
    return declaration->RecordDefsAndUses(Chains());
}

ErrorCode CImmediatePoolingPass::MapToImmediates(const CShader& shader, uint32_t constant, uint32_t position,
                                                 std::span<const uint32_t> values)
{
    // The values of one register may straddle two rows of the buffer when the immediates end within a row: each channel
    // goes to the place at which its value is appended.
    CConstantPushTable* table = shader.GetConstantBufferLayouts();
    TARN_REQUIRE(table);
    for (uint32_t channel = 0; channel < values.size();)
    {
        const uint32_t row = (position + channel) / g_cChannelCount;
        const uint32_t firstInRow = (position + channel) % g_cChannelCount;
        const auto count = std::min(static_cast<uint32_t>(values.size()) - channel, g_cChannelCount - firstInRow);
        TARN_TRY(table->AddMapping({shader.GetImmediateConstantBufferSlot(), row, 0}, firstInRow, constant, channel, count));
        channel += count;
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::AssignConstantRegisters(CShader& shader, SPooledImmediates& pool)
{
    const bool isFirstCompile = !pool.isAppended;
    const auto first = static_cast<uint32_t>(pool.lastConstantBefore + 1);
    const uint32_t appendedAt = shader.GetImmediateConstantCount();
    // A register of eight channels holds two constant registers, the even one first.
    uint32_t channel = first % 2 * g_cChannelCount % m_channelsPerRegister;
    uint32_t count = 0;
    uint32_t number = 0;
    for (uint32_t index = 0; index < m_values.Size(); ++index)
    {
        if (index % g_cChannelCount == 0)
        {
            const uint32_t constant = first + count++;
            if (!RegisterMap().FindDeclaredSlotRegister(constant, number))
                TARN_TRY(DeclarePooledConstant(shader, constant, number));
            if (isFirstCompile)
            {
                const uint32_t values = std::min(g_cChannelCount, m_values.Size() - index);
                TARN_TRY(MapToImmediates(shader, constant, appendedAt + index, m_values.Span().subspan(index, values)));
            }
        }
        TARN_TRY_ALLOC(m_elements.Append({number, channel}));
        channel = (channel + 1) % m_channelsPerRegister;
    }

    // The pushed constants end on a pair.
    uint32_t lastNumber = 0;
    const int32_t last = RegisterMap().FindLastDeclaredSlot(lastNumber);
    if (last >= 0 && last % 2 == 0)
    {
        TARN_TRY(DeclarePooledConstant(shader, static_cast<uint32_t>(last) + 1, lastNumber));
        ++count;
    }
    RegisterMap().PooledConstants() = {first, count};
    if (isFirstCompile)
    {
        pool.firstConstant = first;
        pool.constantCount = count;
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::RunInConstants(CShader& shader, bool poolOperands)
{
    SPooledImmediates& pool = shader.GetProgramData().pooledImmediates;
    // A vec4 read of one channel of a constant for both vertices of the thread takes a broadcast and a move where the
    // immediate took one move: the vec4 path keeps its immediates, and pools nothing for the other compiles of the
    // program either, so that every kernel of it is pushed the same constants.
    if (m_isVec4Form)
    {
        pool.isAppended = true;
        return ErrorCode::Ok();
    }
    if (!pool.isAppended)
    {
        // Behind the constants that the program pushes already; without any, behind the temporaries, on an even number.
        int32_t last = -1;
        const std::span<const SPushEntry> entries = shader.GetConstantBufferLayouts()->Entries();
        for (uint32_t index = 0; index < entries.size(); ++index)
            last = entries[index].isUsed ? static_cast<int32_t>(index) : last;
        const uint32_t inUse = static_cast<uint32_t>(last + 1);
        const CShaderDecl* temporaries = shader.GetTemporaryDeclarations();
        if (last < 0 && temporaries && temporaries->GetCount() != 0)
            last = static_cast<int32_t>(temporaries->GetCount() | 1);
        pool.lastConstantBefore = last;

        // The pool's registers and its values share the room that the push has. Behind many temporaries the constant
        // registers may run out, and the pool is smaller or empty rather than the compile failing.
        const uint32_t valueRoom = 4 * inUse < g_cPushedValueLimit ? g_cPushedValueLimit - 4 * inUse : 0;
        const uint32_t words = shader.GetImmediateConstantCount();
        const uint32_t wordRoom = words <= g_cImmediateWordLimit ? g_cImmediateWordLimit - words : 0;
        const auto first = static_cast<uint32_t>(last + 1);
        const uint32_t registerRoom = first < g_cConstantRegisterCount ? g_cChannelCount * (g_cConstantRegisterCount - first) : 0;
        m_tableLimit = std::min({g_cTableLimit, valueRoom, wordRoom, registerRoom});
        TARN_TRY(CollectImmediates(poolOperands));
        TARN_TRY_ALLOC(pool.values.AppendRange(m_values.Span()));
    }
    else
    {
        TARN_TRY_ALLOC(m_values.AppendRange(pool.values.Span()));
    }
    if (!m_values.IsEmpty())
    {
        TARN_TRY(AssignConstantRegisters(shader, pool));
        TARN_TRY(ForEachPoolingBlock([&](CBasicBlock& block) { return RewriteBlockImmediates(block, poolOperands); }));
        if (!pool.isAppended)
            TARN_TRY_ALLOC(shader.AppendImmediateConstants(m_values.Span()));
    }
    pool.isAppended = true;
    return ErrorCode::Ok();
}

int32_t CImmediatePoolingPass::FindTableValue(uint32_t value, bool matchNegated, bool& isNegated) const
{
    // The value itself first: a float zero also equals its own negation, which would read as the other zero.
    isNegated = false;
    for (uint32_t index = 0; index < m_values.Size(); ++index)
    {
        if (m_values[index] == value)
            return static_cast<int32_t>(index);
    }
    if (!matchNegated)
        return -1;
    for (uint32_t index = 0; index < m_values.Size(); ++index)
    {
        if (IsNegationOf(value, m_values[index]))
        {
            isNegated = true;
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

ErrorCode CImmediatePoolingPass::RewriteConstantLoad(CBasicBlock& block, CIRPosition position, uint32_t entry)
{
    CIRInstruction& load = *position;
    const SPooledElement pooled = m_elements[entry];
    CountChange();
    bool isComplete = false;
    TARN_TRY(PropagateOperandToUses(load.Destination(0), pooled.number, pooled.element, isComplete));
    if (!isComplete)
    {
        // A broadcast of the element serves the readers that cannot read it themselves.
        CIRDataMovementRef broadcast;
        TARN_TRY(CreateDataMovementInstruction(broadcast, Pool(), BROADCAST, Platform(), load.Width(),
                                               load.Destination(0).RegisterCount()));
        broadcast->SetSourceRegister(0, pooled.number, pooled.element);
        TARN_TRY(broadcast->CopyDestination(load, 0, 0));
        broadcast->SetOrigin(load.Origin());
        broadcast->CopyFlagsFrom(load);
        broadcast->MergeStateBits(load.LaneState());
        broadcast->SetChannelGroup(load.ChannelGroup());
        broadcast->SetStamp(g_cStampUniform);
        TARN_TRY(load.RemoveFromDefUse(Chains()));
        TARN_TRY(broadcast->RecordDefsAndUses(Chains()));
        TARN_TRY(block.InsertInstructionBefore(position, std::move(broadcast)));
        CountReport();
    }
    load.MarkRemoved();
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::RewriteOperands(CIRInstruction& instruction)
{
    for (uint32_t slot = 0; slot < instruction.GetSourceCount(); ++slot)
    {
        bool matchNegated = false;
        if (!MayPoolOperand(instruction, slot, matchNegated))
            continue;
        bool isNegated = false;
        const int32_t entry = FindTableValue(instruction.Source(slot).Immediate(), matchNegated, isNegated);
        if (entry < 0)
            continue;
        const SPooledElement pooled = m_elements[static_cast<uint32_t>(entry)];
        CountChange();
        instruction.SetSourceRegister(slot, pooled.number, pooled.element);
        instruction.Source(slot).SetNegated(isNegated);
        TARN_TRY(Chains().AddUse(pooled.number, instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::RewriteBlockImmediates(CBasicBlock& block, bool poolOperands)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        CIRInstruction& instruction = *position;
        if (!instruction.IsRemoved())
        {
            bool isNegated = false;
            const int32_t entry =
                IsPoolableLoad(instruction) ? FindTableValue(instruction.Source(0).Immediate(), false, isNegated) : -1;
            if (entry >= 0)
                TARN_TRY(RewriteConstantLoad(block, position, static_cast<uint32_t>(entry)));
            else if (poolOperands && IsListed(g_cOperandOpcodes, instruction.Opcode()))
                TARN_TRY(RewriteOperands(instruction));
        }
        if (!position->IsRemoved())
            ++position;
        while (position != block.end() && position->IsRemoved())
            position = block.RemoveInstruction(position);
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::EmitTableLoads()
{
    const CFunctionRecord* first = Optimizer().GetFirstFunctionRecord();
    const CFlowGraph* graph = first ? first->GetFlowGraph() : nullptr;
    CBasicBlock* entry = graph ? graph->GetBlock(0) : nullptr;
    TARN_REQUIRE(entry);
    CIRPosition before = entry->begin();
    while (before != entry->end() && IsThreadSetupOpcode(before->Opcode()))
        ++before;
    const uint32_t origin = entry->begin() != entry->end() ? entry->begin()->Origin() : 0;
    for (uint32_t group = 0; group < m_values.Size(); group += m_channelsPerRegister)
    {
        const uint32_t count = std::min(m_channelsPerRegister, m_values.Size() - group);
        CRefPtr<CIRAluInstruction> loads;
        TARN_TRY(CreateAluInstruction(loads, Pool(), MOV_IMM_LANES, Platform(), m_channelsPerRegister, count));
        for (uint32_t element = 0; element < count; ++element)
            loads->SetSourceImmediate(element, m_values[group + element]);
        loads->SetDestinationRegister(0, m_elements[group].number);
        loads->SetDestinationRegisterCount(0, 1);
        loads->Destination(0).SetDataType(IR_TYPE::U32);
        loads->SetOrigin(origin);
        loads->SetNoMask();
        loads->SetStamp(g_cStampVarying);
        TARN_TRY(loads->RecordDefsAndUses(Chains()));
        TARN_TRY(entry->InsertInstructionBefore(before, std::move(loads)));
    }
    return ErrorCode::Ok();
}

ErrorCode CImmediatePoolingPass::Run(bool constantMode, bool poolOperands)
{
    CShader* shader = Optimizer().Shader();
    m_isVec4Form = Translator().IsVec4Path();
    m_channelsPerRegister = Translator().GetExecutionWidth() == 4 ? 4 : g_cTableLimit;
    m_threshold = Optimizer().Options().Value(OPTION::IMMEDIATE_POOL_THRESHOLD);
    m_foldsCompares = Optimizer().Options().IsOn(OPTION::FOLD_COMPARES);
    // Pooled constants are gathered from the immediate constants' binding-table entry, which a range of the program may
    // take already; they then stay in registers.
    const bool takesConstants = constantMode && shader && shader->GetImmediateConstantBufferSlot() <= g_cLastPushableBufferSlot &&
                                !IsImmediateEntryTaken(*shader);
    if (takesConstants)
        return RunInConstants(*shader, poolOperands);
    // In registers the vec4 path keeps its immediates.
    if (m_isVec4Form)
        return ErrorCode::Ok();
    TARN_TRY(CollectImmediates(poolOperands));
    if (m_values.IsEmpty())
        return ErrorCode::Ok();
    TARN_TRY(AssignTableRegisters());
    TARN_TRY(ForEachPoolingBlock([&](CBasicBlock& block) { return RewriteBlockImmediates(block, poolOperands); }));
    return EmitTableLoads();
}

} // namespace TARN
