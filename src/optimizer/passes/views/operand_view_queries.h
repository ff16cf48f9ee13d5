// What the steps of the operand view pass share: questions about types, positions and destinations, and its walks over
// the program.
#pragma once

#include "ir/basic_block.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/views/operand_views.h"

namespace TARN
{

/// A copy register that is not there.
inline constexpr uint32_t g_cNoCopy = 0xFFFFFFFF;

inline bool IsBetween(IR_OPCODE opcode, IR_OPCODE first, IR_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

inline bool IsIntegerType(IR_TYPE type)
{
    return IsBetween(static_cast<IR_OPCODE>(type), static_cast<IR_OPCODE>(IR_TYPE::I8), static_cast<IR_OPCODE>(IR_TYPE::U64));
}

inline bool IsFloatTypeCode(IR_TYPE type)
{
    return type == IR_TYPE::F16 || type == IR_TYPE::F32 || type == IR_TYPE::F64;
}

inline bool IsUntypedOrRaw(IR_TYPE type)
{
    return type == IR_TYPE::UNTYPED || GetDataTypeKind(type) == IR_TYPE_KIND::RAW;
}

inline bool IsWordInteger(IR_TYPE type)
{
    return type == IR_TYPE::I32 || type == IR_TYPE::U32;
}

/// The index of the instruction's destination that writes the register; the slot count when none does.
inline uint32_t FindWrittenDestination(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(number))
            return index;
    }
    return instruction.GetDestinationCount();
}

inline CIRPosition FindPosition(const CBasicBlock& block, const CIRInstruction& instruction)
{
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        if (&*position == &instruction)
            return position;
    }
    return block.end();
}

/// The position before the jump, return or other flow instruction that ends the block, or its end.
inline CIRPosition FindPositionBeforeTerminator(const CBasicBlock& block)
{
    const CIRInstruction* last = block.GetLastInstruction();
    if (last && last->IsFlowBoundary())
        return block.end().Previous();
    return block.end();
}

/// Render-target write attributes of the view pass: the source alpha leads the payload, the colour is sent, depth is sent,
/// and the colour is dual-source.
struct SRenderTargetAttributes
{
    bool hasLeadingAlpha = false;
    bool hasColor = false;
    bool hasDepth = false;
    bool isDualSource = false;
};

inline SRenderTargetAttributes GetRenderTargetAttributes(const CIRInstruction& instruction)
{
    const SRenderTargetWriteContents contents = static_cast<const CIRRenderTargetWriteInstruction&>(instruction).Contents();
    return {contents.hasSourceAlpha, contents.hasColor, contents.hasDepth, contents.IsDualSource()};
}

/// The width, channel group and no-mask bit of a copy of a destination whose lanes are a group of the thread's, from the
/// group code of its first register; false when no copy can be made.
inline bool GetDestinationElementLayout(const CIRInstruction& instruction, uint32_t index, uint32_t& width,
                                        uint32_t& channelGroup, bool& isNoMask)
{
    const uint32_t count = instruction.Destination(index).RegisterCount();
    if (count == 0)
        return false;
    const auto code = static_cast<uint32_t>(instruction.GetExecutionGroupCode(index, 0));
    isNoMask = code <= 1;
    channelGroup = 0;
    width = instruction.Width();
    auto secondHalfIs = [&](uint32_t expected) {
        return static_cast<uint32_t>(instruction.GetExecutionGroupCode(index, 1)) == expected;
    };
    // Codes 2 to 5 are the quarters, 6 to 9 the packed quarters, 10 and 11 the packed halves.
    if (code < 2 || code > 11)
        return true;
    if (count == 1)
    {
        if (code >= 10)
            return false;
        width = 8;
        channelGroup = (code - 2) % 4;
        return true;
    }
    if (count != 2)
        return false;
    width = 16;
    switch (code)
    {
    case 2: return secondHalfIs(3);
    case 4: channelGroup = 2; return secondHalfIs(5);
    case 10: return true;
    case 11: channelGroup = 2; return true;
    default: return false;
    }
}

template <class Visit>
ErrorCode COperandViewPass::ForEachDeclaration(Visit visit)
{
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        if (declaration)
            TARN_TRY(visit(*declaration));
    }
    return ErrorCode::Ok();
}

/// Every block, in array order, of every function whose program names operand selectors.
template <class Visit>
ErrorCode COperandViewPass::ForEachSelectorFunction(Visit visit)
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        if (!graph || !graph->Flags().hasOperandSelectors)
            return ErrorCode::Ok();
        for (uint32_t index = 0; index < graph->GetBlockCount(); ++index)
        {
            if (CBasicBlock* block = graph->GetBlock(index))
                TARN_TRY(visit(*block));
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
