// The control data of a geometry thread (the cut bits or stream ids of its vertices), the vertex count, and the end of the
// thread, which exactly one message carries.
//
// A thread that counts at compile time collects the bits here and writes them as immediates when it ends; one that counts at
// run time ORs them into the control-data registers, which the prologue ties into one value, at the index of the vertex
// emitted last. In the output entry the control data starts at slot 0, or behind the vertex count in slots 0 and 1.
#include "compiler/shader/stages/geometry_shader.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/stage/control_data_instructions.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/stages/geometry/geometry_simd_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDwordsPerGroup = 4;
constexpr uint32_t g_cDwordsPerRow = 2 * g_cDwordsPerGroup;
constexpr uint32_t g_cCutBitsPerDword = 32;
constexpr uint32_t g_cStreamIdsPerDword = 16;

/// Room for the four sources of a data group, which the messages take as far as they are bound.
std::array<CIRSource, 4> EmptyGroup()
{
    return {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
}

} // namespace

// ---- Cuts, stream ids and the vertex count

ErrorCode CGeometryShaderSimdTranslator::EmitCut(CIRInstructionList& block)
{
    // Stream ids hold no cut: the emit named the stream of its vertex, and ORing the stream of a later cut into that id
    // would send the vertex to another stream.
    if (m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::CUT_BITS && !GeometryData().omitsCutBits)
        return SetCutBit(block);
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::IncrementVertexCount(CIRInstructionList& block)
{
    if (m_hasStaticVertexCount)
    {
        // Vertices past the declared limit never reach the hardware.
        if (m_emittedVertexCount < MaxOutputVertexCount())
            ++m_emittedVertexCount;
        return ErrorCode::Ok();
    }
    const SIRRegister count = IRRegister(m_geometryMap->GetVertexCountRegister());
    return Ir(block).Alu(IR_OPCODE::ADD_I32, count, count, IRImmediate(1u));
}

ErrorCode CGeometryShaderSimdTranslator::SetCutBit(CIRInstructionList& block)
{
    if (!m_hasStaticVertexCount)
        return EmitControlDataUpdate(IR_OPCODE::SET_CUT_BIT, 1, block);
    if (m_emittedVertexCount == 0)
        return ErrorCode::Ok();
    const uint32_t vertex = m_emittedVertexCount - 1;
    m_staticControlData[vertex / g_cCutBitsPerDword] |= 1u << (vertex % g_cCutBitsPerDword);
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::SetStreamId(uint32_t stream, CIRInstructionList& block)
{
    if (!m_hasStaticVertexCount)
        return EmitControlDataUpdate(IR_OPCODE::SET_STREAM_ID, stream, block);
    if (m_emittedVertexCount == 0)
        return ErrorCode::Ok();
    const uint32_t vertex = m_emittedVertexCount - 1;
    m_staticControlData[vertex / g_cStreamIdsPerDword] |= stream << (2 * (vertex % g_cStreamIdsPerDword));
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::EmitControlDataUpdate(IR_OPCODE opcode, uint32_t value, CIRInstructionList& block)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    auto& loomC = static_cast<CSimdTranslatorLoomC&>(GetSimdTranslator());
    // Both updates describe the vertex emitted last: before the first one there is none, for a stream id as for a cut.
    const SIRRegister count = IRRegister(map.GetVertexCountRegister());
    TARN_TRY(loomC.EmitCompareToSpecialRegister(IL_COMPARISON::NOT_EQUAL, count, IRImmediate(0u), block));
    const CIRBuilder ir = Ir(block);
    const SIRRegister vertex = IRRegister(map.GetVertexIndexRegister());
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, vertex, count, IRImmediate(UINT32_MAX)));

    CRefPtr<CIRControlDataInstruction> update;
    TARN_TRY(CreateControlDataInstruction(update, block.Pool(), opcode, m_controlDataDwords, GetExecutionWidth()));
    const uint32_t fields = map.GetControlDataRegister(0);
    update->SetDestinationRegister(0, fields);
    update->SetDestinationRegister(1, map.NewRegister());
    update->SetDestinationRegisterCount(1, 1);
    update->SetDestinationRegister(2, map.NewRegister());
    update->SetDestinationRegisterCount(2, 1);
    update->Source(0).SetRegister(fields);
    update->Source(1).SetRegister(vertex.number);
    update->Source(1).SetRegisterCount(1);
    update->Source(2).SetRegister(map.GetControlDataHelperRegister());
    update->Source(2).SetRegisterCount(1);
    update->SetSourceImmediate(3, value);
    TARN_TRY(ir.Insert(CIRInstructionRef(update)));
    return loomC.EmitEndIf(block);
}

ErrorCode CGeometryShaderSimdTranslator::WriteControlData(CIRInstructionList& block, uint32_t offset, bool endsThread)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    const uint32_t dwords = m_controlDataDwords;
    const auto registersOf = [&](uint32_t first, uint32_t count, std::array<CIRSource, 4>& group) {
        for (uint32_t index = 0; index < count; ++index)
            group[index] = IRRegister(map.GetControlDataRegister(first + index));
        return std::span<const CIRSource>(group.data(), count);
    };

    if (!m_hasStaticVertexCount)
    {
        // The prologue tied the registers into one value: untie them for the messages.
        const uint32_t rows = map.GetRowCount();
        if (dwords > 1)
        {
            CRefPtr<CIRSplitInstruction> split;
            TARN_TRY(CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT, GetPlatform(), GetExecutionWidth(),
                                            dwords * rows, rows));
            split->Source(0).SetRegister(map.GetControlDataRegister(0));
            for (uint32_t dword = 0; dword < dwords; ++dword)
                split->SetDestinationRegister(dword, map.GetControlDataRegister(dword));
            TARN_TRY(Ir(block).Insert(CIRInstructionRef(split)));
        }
        // Rows of eight dwords, a group of four a half; the last message carries what remains.
        std::array<CIRSource, 4> first = EmptyGroup();
        std::array<CIRSource, 4> second = EmptyGroup();
        std::span<const CIRSource> groups[2];
        for (uint32_t dword = 0; dword < dwords; ++dword)
        {
            const uint32_t inRow = dword % g_cDwordsPerRow;
            const bool isLast = dword + 1 == dwords;
            if (inRow % g_cDwordsPerGroup == g_cDwordsPerGroup - 1)
                groups[inRow / g_cDwordsPerGroup] =
                    registersOf(dword + 1 - g_cDwordsPerGroup, g_cDwordsPerGroup, inRow < g_cDwordsPerGroup ? first : second);
            else if (isLast)
                groups[inRow / g_cDwordsPerGroup] = registersOf(dword - dword % g_cDwordsPerGroup, dword % g_cDwordsPerGroup + 1,
                                                                inRow < g_cDwordsPerGroup ? first : second);
            if (inRow != g_cDwordsPerRow - 1 && !isLast)
                continue;
            const bool endsHere = endsThread && isLast;
            if (endsHere)
                TARN_TRY(PrepareThreadEndMessage(block));
            TARN_TRY(SendOutputMessage(block, offset, false, endsHere, groups[0], groups[1]));
            offset += g_cSlotsPerMessage;
            groups[0] = {};
            groups[1] = {};
        }
        return ErrorCode::Ok();
    }

    // The bits collected while translating, as immediates. A count that fills its last dword exactly has no dword behind
    // it to write: the dwords stop at the control data's size.
    const uint32_t perDword =
        m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS ? g_cStreamIdsPerDword : g_cCutBitsPerDword;
    const uint32_t count = std::min(m_emittedVertexCount / perDword + 1, dwords);
    const CIRBuilder ir = Ir(block);
    for (uint32_t row = 0; row < m_controlDataRows && row * g_cDwordsPerRow < count; ++row)
    {
        std::array<std::array<CIRSource, 4>, 2> groups = {EmptyGroup(), EmptyGroup()};
        std::span<const CIRSource> bound[2];
        for (uint32_t group = 0; group < 2; ++group)
        {
            const uint32_t firstDword = row * g_cDwordsPerRow + group * g_cDwordsPerGroup;
            const uint32_t filled = firstDword < count ? std::min(count - firstDword, g_cDwordsPerGroup) : 0;
            for (uint32_t index = 0; index < filled; ++index)
            {
                TARN_TRY(ir.Mov(IRRegister(map.GetControlDataRegister(firstDword + index)),
                                IRImmediate(m_staticControlData[firstDword + index])));
            }
            bound[group] = registersOf(firstDword, filled, groups[group]);
        }
        const bool endsHere = endsThread && (row + 1) * g_cDwordsPerRow >= count;
        if (endsHere)
            TARN_TRY(PrepareThreadEndMessage(block));
        TARN_TRY(SendOutputMessage(block, offset, false, endsHere, bound[0], bound[1]));
        offset += g_cSlotsPerMessage;
    }
    return ErrorCode::Ok();
}

// ---- The thread end

ErrorCode CGeometryShaderSimdTranslator::EmitJumpToLabel(CIRInstructionList& block, uint32_t label, bool isSameLabel)
{
    return Ir(block).Halt(isSameLabel ? label : GetBranchLabel(), label);
}

ErrorCode CGeometryShaderSimdTranslator::EndThreadAfterLastVertex(CIRInstructionList& block)
{
    if (m_hasStaticVertexCount)
    {
        if (m_emittedVertexCount != MaxOutputVertexCount() || EndsThreadLate())
            return ErrorCode::Ok();
        TARN_TRY(EmitThreadEnd(block));
        m_threadEnded = true;
        return ErrorCode::Ok();
    }
    if (!m_useThreadEndLabel)
        return ErrorCode::Ok();
    // Lanes that have emitted their last vertex wait at the end of the program.
    auto& loomC = static_cast<CSimdTranslatorLoomC&>(GetSimdTranslator());
    TARN_TRY(loomC.EmitCompareToSpecialRegister(IL_COMPARISON::GREATER_EQUAL, IRRegister(m_geometryMap->GetVertexCountRegister()),
                                                IRImmediate(MaxOutputVertexCount()), block));
    TARN_TRY(EmitJumpToLabel(block, m_threadEndLabel, false));
    return loomC.EmitEndIf(block);
}

ErrorCode CGeometryShaderSimdTranslator::EmitThreadEnd(CIRInstructionList& block)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    auto& loomC = static_cast<CSimdTranslatorLoomC&>(GetSimdTranslator());
    if (!m_hasStaticVertexCount && m_useThreadEndLabel)
    {
        TARN_TRY(EmitJumpToLabel(block, m_threadEndLabel, true));
        TARN_TRY(loomC.PlaceLabel(m_threadEndLabel, block));
    }
    const PRIMITIVE_TOPOLOGY_TYPE topology = GeometryData().outputTopology;
    const bool isPointOutput = topology == PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_1;
    if (GetWorkarounds().Has(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD) &&
        m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::CUT_BITS && !m_hasStaticVertexCount && m_controlDataRows > 0 &&
        !isPointOutput)
    {
        // A thread that emitted nothing still writes one vertex.
        TARN_TRY(loomC.EmitCompareToSpecialRegister(IL_COMPARISON::EQUAL, IRRegister(map.GetVertexCountRegister()),
                                                    IRImmediate(0u), block));
        TARN_TRY(PrepareVertexHeader(block));
        TARN_TRY(EmitVertexWrite(block, false));
        TARN_TRY(IncrementVertexCount(block));
        TARN_TRY(loomC.EmitEndIf(block));
    }
    if (m_controlDataFormat != GEOMETRY_CONTROL_DATA_FORMAT::NONE || !m_hasStaticVertexCount)
        TARN_TRY(WriteControlDataAndEnd(block));
    if (m_threadEndWritten)
        return ErrorCode::Ok();

    // Nothing else carried the end of thread: a message that writes no channel.
    const uint32_t mask = map.NewRegister();
    TARN_TRY(Ir(block).Mov(IRRegister(mask), IRImmediate(0u)));
    TARN_TRY(PrepareThreadEndMessage(block));
    return GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = 0, .endsThread = true},
                                                      {.header = IRRegister(map.GetOutputHandleRegister()),
                                                       .channelMask = IRRegister(mask),
                                                       .slotOffsets = {},
                                                       .firstGroup = {},
                                                       .secondGroup = {}});
}

ErrorCode CGeometryShaderSimdTranslator::WriteControlDataAndEnd(CIRInstructionList& block)
{
    uint32_t offset = 0;
    const bool hasControlData = m_controlDataFormat != GEOMETRY_CONTROL_DATA_FORMAT::NONE;
    if (!m_hasStaticVertexCount)
    {
        // The vertex count in dword 0 of slot 0.
        const CIRSource count[] = {IRRegister(m_geometryMap->GetVertexCountRegister())};
        if (!hasControlData)
            TARN_TRY(PrepareThreadEndMessage(block));
        TARN_TRY(SendOutputMessage(block, 0, false, !hasControlData, count, {}));
        offset = g_cSlotsPerMessage;
    }
    if (!hasControlData)
        return ErrorCode::Ok();
    return WriteControlData(block, offset, true);
}

} // namespace TARN
