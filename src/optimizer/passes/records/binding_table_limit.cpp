/*
 * Keeps the largest table index found over all functions and hands it to the register map once,
 * after the last lookup has succeeded. GetBindingTableIndex sorts instructions by kind: resource
 * messages go through their binding record and the translator's map, while render-target writes
 * compute their entry from the shader's layout. Whatever uses no entry answers g_cNoBindingIndex,
 * which the walk leaves out of the maximum.
 */
#include "optimizer/passes/records/binding_table_limit.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/message_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/register_map.h"

#include <algorithm>

namespace TARN
{

ErrorCode CBindingTableLimitPass::Run()
{
    // A program in which no message uses an entry ends with 0, the same answer as one whose only
    // entry is number 0.
    uint32_t highest = 0;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        const std::span<const CRefPtr<CBasicBlock>> blocks = graph.Blocks();
        for (size_t block = blocks.size(); block-- > 0;)
        {
            if (!blocks[block])
                continue;
            for (const CIRInstruction& instruction : blocks[block]->Instructions())
            {
                if (!instruction.IsMessage())
                    continue;
                uint32_t index = g_cNoBindingIndex;
                TARN_TRY(GetBindingTableIndex(instruction, index));
                // The marker is 255 and would beat real indices in the maximum, so it is dropped
                // first: answers of 3, 255 and 7 give 7.
                if (index != g_cNoBindingIndex)
                    highest = std::max(highest, index);
            }
        }
    }
    RegisterMap().LowerBindingTableLimit(highest);
    return ErrorCode::Ok();
}

ErrorCode CBindingTableLimitPass::GetBindingTableIndex(const CIRInstruction& instruction, uint32_t& index) const
{
    // LookupResourceIndex writes the index only when it finds one, so its early returns rely on
    // this value being in place.
    index = g_cNoBindingIndex;
    switch (instruction.Kind())
    {
    case IR_KIND::DATA_MOVEMENT: {
        const auto& movement = static_cast<const CIRDataMovementInstruction&>(instruction);
        if (movement.SkipsBindingTable() || !movement.IsDataPortMessage())
            return ErrorCode::Ok();
        return LookupResourceIndex(movement, index);
    }
    case IR_KIND::VEC4_SAMPLER:
    case IR_KIND::SAMPLER:
    case IR_KIND::MEMORY_ACCESS:
    case IR_KIND::MEMORY_WRITE:
    case IR_KIND::VEC4_MEMORY_ACCESS:
    case IR_KIND::VEC4_MEMORY_WRITE: {
        const CIRMessageInstruction* message = instruction.AsMessage();
        TARN_REQUIRE(message != nullptr);
        if (message->SkipsBindingTable())
            return ErrorCode::Ok();
        return LookupResourceIndex(*message, index);
    }
    case IR_KIND::RENDER_TARGET_WRITE: index = GetRenderTargetIndex(instruction); return ErrorCode::Ok();
    default: return ErrorCode::Ok();
    }
}

ErrorCode CBindingTableLimitPass::LookupResourceIndex(const CIRMessageInstruction& message, uint32_t& index) const
{
    using enum IL_REGISTER_TYPE;
    const IL_REGISTER_TYPE kind = message.GetResourceKind();
    if (!IsAnyOf(kind, RESOURCE, CONSTANT_BUFFER, UAV))
        return ErrorCode::Ok();

    const CShader* shader = Translator().GetShader();
    SRegisterReference record;
    if (message.UsesBindingRecordPair())
    {
        // The pair form yields two records; only the last one, `record`, decides the index.
        SRegisterReference second;
        TARN_TRY(message.GetBindingRecordPair(shader, kind, second, record));
    }
    else
    {
        TARN_TRY(message.GetBindingRecord(shader, kind, record));
    }
    // A message may name a resource kind and still have no record; it must not reach the map.
    if (record.number == g_cNoBindingRecord)
        return ErrorCode::Ok();

    SBindingDescriptor mapped;
    TARN_TRY(Translator().MapBindingRecord(record, mapped));
    index = mapped.tableIndex;
    return ErrorCode::Ok();
}

/// A write to a target of its own takes that target's entry; one to the dedicated entry, or from a shader that declares no
/// targets, takes the null target's.
uint32_t CBindingTableLimitPass::GetRenderTargetIndex(const CIRInstruction& instruction) const
{
    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
    const CShader* shader = Translator().GetShader();
    if (!shader)
        return g_cNoBindingIndex;
    const SStageBindingInfo& layout = shader->GetBindingInfo();
    // The stage is tested first because the cast to CPixelShader is valid only for a pixel shader;
    // a shader of another stage counts as having no targets.
    const bool hasTargets =
        shader->GetStage() == SHADER_TYPE::PIXEL && static_cast<const CPixelShader&>(*shader).GetRenderTargetCount() != 0;
    if (hasTargets && !write.UsesDedicatedEntry())
        return layout.GetRenderTargetIndex(write.GetRenderTargetIndex());
    return layout.GetNullRenderTargetIndex();
}

} // namespace TARN
