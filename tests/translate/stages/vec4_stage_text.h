// The block of a vec4 stage layer as text: the vec4 printer's lines, each followed by what the printer leaves out and
// the stage fixes: where a URB access goes (offset, per-slot offsets, the handle released, the end of the thread), the field
// that a header-field instruction writes, the vertex whose handle is taken, and the offset of an output write marker.
#pragma once

#include "ir/instruction_list.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace TARN::Test
{

/// " @offset [per-slot] [release] [end]" of a URB access, " [dDWORD:FIRST+COUNT=VALUE]" of a header field (no value for
/// a copy, " hi" when it reads the second vector), " [vertex V]" of a constant handle selection.
inline std::string DescribeVec4StageInstruction(const CIRInstruction& instruction)
{
    std::string text;
    if (instruction.Kind() == IR_KIND::VEC4_URB)
    {
        const SUrbSettings& settings = static_cast<const CIRUrbInstruction&>(instruction).Settings();
        text = " @" + std::to_string(settings.offset);
        if (settings.perSlotOffsets)
            text += " per-slot";
        if (settings.releasesHandle)
            text += " release";
    }
    else if (instruction.Kind() == IR_KIND::VEC4_HEADER_FIELD)
    {
        const SHeaderField& field = static_cast<const CIRHeaderFieldInstruction&>(instruction).Field();
        text = " [d" + std::to_string(field.dword) + ":" + std::to_string(field.firstBit) + "+" + std::to_string(field.bitCount);
        if (instruction.Opcode() == IR_OPCODE::VEC4_HEADER_FIELD_SET)
        {
            char value[16];
            std::snprintf(value, sizeof(value), "=%#x", field.value);
            text += value;
        }
        text += "]";
        if (field.fromUpperHalf)
            text += " hi";
    }
    else if (instruction.Opcode() == IR_OPCODE::VEC4_SELECT_HANDLE)
        text = " [vertex " + std::to_string(static_cast<const CIRHandleSelectInstruction&>(instruction).GetVertex()) + "]";
    else if (instruction.Opcode() == IR_OPCODE::OUTPUT_MARKER)
        text = " @" + std::to_string(static_cast<const CIROutputMarkerInstruction&>(instruction).GetUrbOffset());
    if (instruction.EndsThread())
        text += " end";
    return text;
}

inline std::string PrintVec4StageBlock(const CIRInstructionList& block, CVec4RegisterMap& map,
                                       std::map<uint32_t, std::string> names = {})
{
    const std::string lines = PrintVec4Block(block, map, std::move(names));
    std::string text;
    size_t start = 0;
    for (const CIRInstruction& instruction : block)
    {
        const size_t end = lines.find('\n', start);
        text += lines.substr(start, end - start) + DescribeVec4StageInstruction(instruction) + "\n";
        start = end + 1;
    }
    return text;
}

} // namespace TARN::Test
