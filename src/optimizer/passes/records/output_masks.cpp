#include "optimizer/passes/records/output_masks.h"

#include "ir/basic_block.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cColorChannels = 4;

} // namespace

bool COutputMaskPass::HoldsValue(const SIROperand& source) const
{
    if (source.IsImmediate())
        return true;
    if (!source.IsPresent())
        return false;
    // A register without a recorded definition arrives with the thread, so it holds a value.
    const CIRInstruction* definition = Chains().GetDefinition(source.Register());
    return !definition || !IsUndefOpcode(definition->Opcode());
}

ErrorCode COutputMaskPass::Run()
{
    return ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (uint32_t block = graph->GetBlockCount(); block-- > 0;)
            for (const CIRInstruction& instruction : graph->GetBlock(block)->Instructions())
            {
                if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
                    TARN_TRY(RecordWrite(instruction));
                // A sampler that sends its result straight to the render target writes all of target 0.
                else if (instruction.Kind() == IR_KIND::SAMPLER &&
                         static_cast<const CIRSamplerInstruction&>(instruction).GetNoResponse())
                {
                    TARN_REQUIRE(!m_masks.empty());
                    m_masks[0] = g_cAllChannels;
                }
            }
        return ErrorCode::Ok();
    });
}

ErrorCode COutputMaskPass::RecordWrite(const CIRInstruction& instruction)
{
    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
    const SRenderTargetWriteContents contents = write.Contents();
    if (!contents.hasColor)
        return ErrorCode::Ok();
    TARN_REQUIRE(write.GetRenderTargetIndex() < m_masks.size());
    uint32_t& mask = m_masks[write.GetRenderTargetIndex()];
    if (contents.IsReplicated())
    {
        // One source holds the four components of the colour that every pixel gets.
        if (HoldsValue(write.Source(contents.FirstColorSource())))
            mask |= g_cAllChannels;
        return ErrorCode::Ok();
    }
    // A dual-source write counts the channels of its first colour.
    for (uint32_t channel = 0; channel < g_cColorChannels; ++channel)
        if (HoldsValue(write.Source(contents.FirstColorSource() + channel)))
            mask |= 1u << channel;
    return ErrorCode::Ok();
}

} // namespace TARN
