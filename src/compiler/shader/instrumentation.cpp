// Putting marker instructions at the IL positions that a client wants measured.
#include "compiler/shader/shader.h"

#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// NONE for the modes that have no markers in the IL.
IL_OPCODE TimeMarkerOf(INSTRUMENTATION_MODE mode)
{
    // Only the two register modes have a time marker. For the others, NONE makes AppendMarkerIfDue
    // and InsertInstrumentation do nothing.
    switch (mode)
    {
    case INSTRUMENTATION_MODE::TWO_REGISTERS: return IL_OPCODE::PROBE_STORE_TIME;
    case INSTRUMENTATION_MODE::THREE_REGISTERS: return IL_OPCODE::PROBE_ACCUMULATE_TIME;
    default: return IL_OPCODE::NONE;
    }
}

// Only a TIME point depends on the mode; the other kinds have a fixed marker.
// InsertInstrumentation skips a point whose kind gives NONE.
IL_OPCODE MarkerOf(INSTRUMENTATION_POINT_KIND kind, INSTRUMENTATION_MODE mode)
{
    switch (kind)
    {
    case INSTRUMENTATION_POINT_KIND::TIME: return TimeMarkerOf(mode);
    case INSTRUMENTATION_POINT_KIND::AUX_TIME: return IL_OPCODE::PROBE_AUX_TIME;
    case INSTRUMENTATION_POINT_KIND::LANE_MASK: return IL_OPCODE::PROBE_STORE_LANE_MASK;
    case INSTRUMENTATION_POINT_KIND::INCREMENT: return IL_OPCODE::PROBE_INCREMENT;
    default: return IL_OPCODE::NONE;
    }
}

// An index that is already set is kept. Time markers stay without one, since they do not come from
// a client instruction.
bool NeedsILIndex(const CShaderInstruction& instruction)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    return instruction.GetILInstructionIndex() == g_cNoILInstructionIndex && opcode != IL_OPCODE::PROBE_STORE_TIME &&
           opcode != IL_OPCODE::PROBE_ACCUMULATE_TIME;
}

} // namespace

// Tests only the point under the cursor, so the points must be in strictly rising order. With
// points at 3 and 7, the cursor waits for counter 3 and then for 7. A point whose number has
// already passed would hold back all those after it.
ErrorCode CShader::AppendMarkerIfDue(IL_OPCODE marker, uint32_t profileIndex)
{
    if (marker == IL_OPCODE::NONE || m_instrumentationCursor >= m_instrumentation.GetPointCount() ||
        m_instrumentation.pointInstructions[m_instrumentationCursor] != m_instructionCounter)
        return ErrorCode::Ok();
    // The cursor moves before the marker is emitted, so a failed emission does not bring the same
    // point up again.
    ++m_instrumentationCursor;
    CILEmitter emit(*this);
    emit(IL::Op(marker).ProfileIndex(profileIndex));
    return emit.Status();
}

ErrorCode CShader::InstrumentNextInstruction()
{
    return AdvanceInstrumentation(&GetMainList(), true);
}

// Numbers the instructions of the previous step, appends a marker if one is due, then moves the
// counter on. A null `list` skips the numbering but still advances the counter.
ErrorCode CShader::AdvanceInstrumentation(CShaderInstructionList* list, bool mayInsertMarker)
{
    // What has been appended since the last call came from the client's previous instruction. Whatever precedes the
    // first goes with the first.
    if (list && GetInstrumentationMode() != INSTRUMENTATION_MODE::OFF && m_instructionCounter != 0)
    {
        TARN_TRY(list->Expand());
        // The count of numbered instructions belongs to one list, so a switch to another list
        // starts again from its first instruction.
        if (m_numberedList != list)
        {
            m_numberedList = list;
            m_numberedCount = 0;
        }
        for (; m_numberedCount < list->GetCount(); ++m_numberedCount)
        {
            CShaderInstruction* instruction = list->GetAt(m_numberedCount);
            // The counter already stands at the next client instruction, hence the step back. With
            // the counter at 5, the instructions added since the last call get index 4. One client
            // instruction may have produced several, and they share the index.
            if (instruction && NeedsILIndex(*instruction))
                instruction->SetILInstructionIndex(m_instructionCounter - 1);
        }
    }
    const IL_OPCODE marker = mayInsertMarker ? TimeMarkerOf(GetInstrumentationMode()) : IL_OPCODE::NONE;
    const ErrorCode status = AppendMarkerIfDue(marker, m_instrumentationCursor);
    // The counter moves on even if no marker was due or appending it failed, so later points keep
    // their numbers.
    ++m_instructionCounter;
    return status;
}

// In the two-register mode a loop point uses up a number of the instruction counter, so the
// numbers of the points must allow for it. In other modes it uses none.
ErrorCode CShader::InstrumentLoopPoint()
{
    if (GetInstrumentationMode() != INSTRUMENTATION_MODE::TWO_REGISTERS)
        return ErrorCode::Ok();
    const ErrorCode status = AppendMarkerIfDue(IL_OPCODE::PROBE_AUX_TIME, 0);
    ++m_instructionCounter;
    return status;
}

// Places markers in a list that is already complete, where AdvanceInstrumentation places them
// while the list grows. Here a point's number is a position in the main list, not a counter value.
ErrorCode CShader::InsertInstrumentation()
{
    const INSTRUMENTATION_MODE mode = GetInstrumentationMode();
    uint32_t pointCount = m_instrumentation.GetPointCount();
    // Points past this limit get no marker in the three-register mode.
    if (mode == INSTRUMENTATION_MODE::THREE_REGISTERS)
        pointCount = std::min(pointCount, SInstrumentationBlock::g_cMaxWidePoints);
    if (TimeMarkerOf(mode) == IL_OPCODE::NONE || pointCount == 0)
        return ErrorCode::Ok();

    // A separate list is filled, because inserting into the main list would shift the positions
    // that the points refer to.
    const CRefPtr<CShaderInstructionList> marked = CShaderInstructionList::Create(m_version);
    TARN_TRY_ALLOC(marked);
    CILEmitter emit(*marked);
    for (uint32_t index = 0; index < GetInstructionCount(); ++index)
    {
        // Each position is compared with all points, so they need no order and several may share a
        // position. Their markers then come in point order, ahead of the instruction. A point past
        // the last instruction adds nothing.
        for (uint32_t point = 0; point < pointCount; ++point)
        {
            const IL_OPCODE marker = MarkerOf(m_instrumentation.pointKinds[point], mode);
            if (m_instrumentation.pointInstructions[point] == index && marker != IL_OPCODE::NONE)
                emit(IL::Op(marker).ProfileIndex(point));
        }
        TARN_TRY(emit.Status());
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(GetInstruction(index, instruction));
        TARN_TRY(marked->Append(*instruction));
    }
    // Every instruction has been appended, so a larger count means at least one marker. Otherwise
    // the new list is dropped and the main list stays.
    if (marked->GetCount() > GetInstructionCount())
        SetMainList(*marked);
    return ErrorCode::Ok();
}

} // namespace TARN
