// What the emit and cut analysis of both geometry drivers shares. While it walks one IL instruction list it keeps the
// flow-control state: the depths of conditionals, loops and switches, and the flags of code behind a break, a call or a
// continue and of a labelled body. An emit or a cut while any of them holds lies under flow control.
#pragma once

#include <tarn/il_opcode.h>
#include <tarn/shader_enums.h>

#include <cstdint>

namespace TARN
{

/// The output topologies in which emits to different streams are told apart: points, lines and strips.
inline bool IsStreamTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    using enum PRIMITIVE_TOPOLOGY_TYPE;
    return topology == POINT_LIST || topology == RESERVED_1 || topology == LINE_STRIP || topology == RESERVED_6 ||
           topology == TRIANGLE_STRIP || topology == RESERVED_14;
}

struct SGeometryEmitNesting
{
    /// Whether a closing opcode at depth 0 leaves the depth at 0 (the SIMD driver); otherwise the depth goes below 0 and
    /// as many openings again only bring it back to 0 (the vec4 driver).
    bool floorsDepthsAtZero = false;
    int32_t conditionals = 0;
    int32_t loops = 0;
    int32_t switches = 0;
    bool inBreakable = false; ///< behind a break, until its loop or switch ends
    bool afterCall = false;
    bool afterContinue = false; ///< until the loop ends
    bool inLabelledBody = false;

    bool IsUnderFlowControl() const
    {
        return conditionals > 0 || loops > 0 || switches > 0 || inBreakable || afterCall || afterContinue || inLabelledBody;
    }

    void Step(IL_OPCODE opcode)
    {
        using enum IL_OPCODE;
        switch (opcode)
        {
        case IF_CMP_F32:
        case IF_CMP_I32:
        case IF_CMP_U32:
        case IF: ++conditionals; break;
        case END_IF: Close(conditionals); break;
        case LOOP:
        case WHILE:
        case DO:
        case COUNTED_LOOP: ++loops; break;
        case END_LOOP:
        case END_WHILE:
        case UNTIL:
        case END_COUNTED_LOOP:
            Close(loops);
            inBreakable = false;
            afterContinue = false;
            break;
        case SWITCH: ++switches; break;
        case END_SWITCH:
            Close(switches);
            inBreakable = false;
            break;
        case BREAK:
        case BREAK_IF:
        case BREAK_CMP_F32: inBreakable = true; break;
        case CALL:
        case CALL_IF: afterCall = true; break;
        case CONTINUE:
        case CONTINUE_IF: afterContinue = true; break;
        case LABEL:
        case LABEL_BODY: inLabelledBody = true; break;
        case RETURN:
        case RETURN_IF:
        case RETURN_BODY:
        case RETURN_BODY_IF: inLabelledBody = false; break;
        default: break;
        }
    }

private:
    void Close(int32_t& depth) const
    {
        if (!floorsDepthsAtZero || depth > 0)
            --depth;
    }
};

} // namespace TARN
