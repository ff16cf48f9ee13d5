// A LOOP whose body always arrives at a break, and has no other way out or back, is straight code.
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

struct SOpenLoop
{
    void Step(IL_OPCODE opcode, uint32_t position)
    {
        UpdateIlNestingDepth(opcode, depth);
        if (finalBreak)
            return;
        const bool breaksThisLoop = IsBreakOpcode(opcode) && depth.loops == 0 && depth.switches == 0;
        if (breaksThisLoop && opcode == BREAK && depth.IsTopLevel())
            finalBreak = position;
        else if (breaksThisLoop || IsContinueOpcode(opcode))
            hasOtherExit = true;
    }

    uint32_t start = 0;
    SILNestingDepth depth = {}; ///< Counted from the loop's own level.
    std::optional<uint32_t> finalBreak = {};
    bool hasOtherExit = false;
};

ErrorCode RemoveSingleIterationLoopsInList(SRewrite& rewrite)
{
    const auto code = rewrite.input.Instructions();
    CWordArray droppedCounts; // how many instructions go, starting at each position
    TARN_TRY_ALLOC(droppedCounts.Assign(rewrite.input.GetCount(), 0));
    CArray<SOpenLoop> loops;
    for (uint32_t position = 0; position < code.size(); ++position)
    {
        const IL_OPCODE opcode = code[position]->GetOpcode();
        if (opcode == LOOP)
        {
            TARN_TRY_ALLOC(loops.Append({position}));
        }
        else if (opcode == END_LOOP)
        {
            TARN_REQUIRE(!loops.IsEmpty());
            const SOpenLoop loop = loops.PopBack();
            if (!loop.finalBreak || loop.hasOtherExit)
                continue;
            droppedCounts[loop.start] = 1;
            droppedCounts[*loop.finalBreak] = position + 1 - *loop.finalBreak;
            rewrite.changed = true;
        }
        else if (!loops.IsEmpty())
        {
            loops.Back().Step(opcode, position);
        }
    }

    for (uint32_t position = 0; rewrite.changed && position < code.size();)
    {
        if (droppedCounts[position] != 0)
            position += droppedCounts[position];
        else
            rewrite.emit.Copy(*code[position++]);
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode RemoveSingleIterationLoops(CShader& shader)
{
    return RewriteFunctions(shader, [](SRewrite& rewrite) { return RemoveSingleIterationLoopsInList(rewrite); });
}

} // namespace TARN
