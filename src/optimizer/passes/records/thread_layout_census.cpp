/*
 * Finds out whether the first or the second component of the thread id is read more often,
 * separately for thread-id consumers and for typed writes, and stores the two answers as program
 * features. CountInstruction traces each source back to a global thread id and from there to the
 * payload item holding the local id, whose component selects the counter. The counters are members
 * that nothing here clears, so they add up over all functions, and a second Run on the same object
 * would count on top of the first.
 */
#include "optimizer/passes/records/thread_layout_census.h"

#include "compiler/target/client.h"
#include "ir/basic_block.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_opcodes.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cComponentX = 0;
constexpr uint32_t g_cComponentY = 1;
/// The global thread id's second source is the local id that it adds.
constexpr uint32_t g_cLocalIdSource = 1;

/// The typed stores of two or three coordinates, with or without their extra operand, are the writes whose addresses the
/// layout of a thread group decides.
bool IsCountedWrite(IR_OPCODE opcode)
{
    const SMemoryOperation& operation = DescribeMemoryOpcode(opcode);
    return operation.kind == IR_KIND::MEMORY_WRITE && operation.action == MEMORY_ACTION::STORE &&
           (operation.addressing == MEMORY_ADDRESSING::TYPED || operation.addressing == MEMORY_ADDRESSING::TYPED_EXTRA) &&
           operation.coordinates >= 2;
}

} // namespace

const CIRInstruction* CThreadLayoutCensusPass::FindDefinition(const SIROperand& source) const
{
    // Null stands for an absent source, an immediate or a register without a recorded definition,
    // so callers must test the result.
    if (!source.IsPresent() || source.IsImmediate())
        return nullptr;
    return Chains().GetDefinition(source.Register());
}

std::optional<uint32_t> CThreadLayoutCensusPass::FindThreadIdComponent(const CIRInstruction* definition) const
{
    // The source count is checked before the local id source is read below.
    if (!definition || definition->Opcode() != IR_OPCODE::GLOBAL_THREAD_ID || definition->GetSourceCount() <= g_cLocalIdSource)
        return std::nullopt;
    const CIRInstruction* local = FindDefinition(definition->Source(g_cLocalIdSource));
    // The local id must come directly from its payload declaration; a copy in between ends the
    // search without a result.
    if (!local || local->Opcode() != IR_OPCODE::DECLARE_PAYLOAD)
        return std::nullopt;
    const SPayloadItem& item = static_cast<const CIRPayloadDeclarationInstruction*>(local)->Item();
    const uint32_t component = item.parameters[0];
    // Only 0 and 1 leave this function, which is what lets the caller use the component as an
    // index into its counters. A third component, 2, is not counted.
    if (item.usage != PAYLOAD_USAGE::LOCAL_THREAD_ID || (component != g_cComponentX && component != g_cComponentY))
        return std::nullopt;
    return component;
}

void CThreadLayoutCensusPass::CountInstruction(const CIRInstruction& instruction)
{
    uint32_t* counts = nullptr;
    bool looksThroughSplits = false;
    if (instruction.Kind() == IR_KIND::THREAD_ID_CONSUMER)
        counts = m_consumerReads;
    else if (IsCountedWrite(instruction.Opcode()))
    {
        // A write takes its coordinates one register at a time, split out of the thread id.
        counts = m_writeReads;
        looksThroughSplits = true;
    }
    else
        return;

    // Each source counts by itself, so an instruction that reads the same component through two
    // sources adds 2.
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const CIRInstruction* definition = FindDefinition(instruction.Source(index));
        // Looks through one split only. A write whose source is a split of a thread id built on
        // payload component 1 adds 1 to m_writeReads[1].
        if (looksThroughSplits && definition && definition->Kind() == IR_KIND::SPLIT && definition->GetSourceCount() > 0)
            definition = FindDefinition(definition->Source(0));
        if (const std::optional<uint32_t> component = FindThreadIdComponent(definition))
            ++counts[*component];
    }
}

ErrorCode CThreadLayoutCensusPass::Run()
{
    // For other clients nothing is counted, but the features below are still set from the counters
    // as they stand.
    if (Optimizer().GetClient() == CLIENT::D3D10)
    {
        for (const CRefPtr<CFunctionRecord>& function : Optimizer().FunctionRecords())
        {
            const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
            if (!graph)
                continue;
            for (uint32_t id = 0; id < graph->GetBlockCount(); ++id)
            {
                // An id may have no block; such gaps are passed over.
                if (const CBasicBlock* block = graph->FindBlockById(id))
                    for (const CIRInstruction& instruction : block->Instructions())
                        CountInstruction(instruction);
            }
        }
    }
    CProgramFeatures& features = Optimizer().Features();
    // The comparison is strict: 3 reads of the first component against 2 of the second give true,
    // 3 against 3 false.
    features.Set(PROGRAM_FEATURE::READS_FAVOUR_FIRST_DIMENSION, m_consumerReads[g_cComponentY] < m_consumerReads[g_cComponentX]);
    features.Set(PROGRAM_FEATURE::WRITES_FAVOUR_FIRST_DIMENSION, m_writeReads[g_cComponentY] < m_writeReads[g_cComponentX]);
    return ErrorCode::Ok();
}

} // namespace TARN
