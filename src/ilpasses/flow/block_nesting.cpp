/*
 * Follows the open blocks with a stack and a count for each kind, fed with the opcodes in program
 * order. The end of a block has to match the innermost one, so it is checked against the stack. A
 * break or continue may stand inside further conditionals, so for these the counts are enough.
 */
#include "ilpasses/flow/block_nesting.h"

#include "il/opcode_properties.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CBlockNesting::Step(IL_OPCODE opcode)
{
    const auto isInside = [&](BLOCK block) { return m_openCounts[static_cast<uint32_t>(block)] != 0; };
    if (IsIfOpcode(opcode))
        return Open(BLOCK::THEN);
    if (IsLoopStartOpcode(opcode))
        return Open(BLOCK::LOOP);
    if (IsLoopEndOpcode(opcode))
        return Close(BLOCK::LOOP);
    if (IsBreakOpcode(opcode))
        return TARN_CHECK(isInside(BLOCK::LOOP) || isInside(BLOCK::SWITCH));
    if (IsContinueOpcode(opcode))
        return TARN_CHECK(isInside(BLOCK::LOOP));
    switch (opcode)
    {
    // ELSE takes the place of THEN on the stack, so a second ELSE for the same IF fails.
    case IL_OPCODE::ELSE: TARN_TRY(Close(BLOCK::THEN)); return Open(BLOCK::ELSE);
    case IL_OPCODE::END_IF: return Close(IsDirectlyIn(BLOCK::ELSE) ? BLOCK::ELSE : BLOCK::THEN);
    case IL_OPCODE::SWITCH: return Open(BLOCK::SWITCH);
    case IL_OPCODE::CASE:
    case IL_OPCODE::DEFAULT: return TARN_CHECK(IsDirectlyIn(BLOCK::SWITCH));
    case IL_OPCODE::END_SWITCH: return Close(BLOCK::SWITCH);
    default: return ErrorCode::Ok();
    }
}

ErrorCode CBlockNesting::Open(BLOCK block)
{
    ++m_openCounts[static_cast<uint32_t>(block)];
    return ErrorCode::Allocated(m_blocks.Append(block));
}

ErrorCode CBlockNesting::Close(BLOCK block)
{
    TARN_REQUIRE(IsDirectlyIn(block));
    --m_openCounts[static_cast<uint32_t>(m_blocks.PopBack())];
    return ErrorCode::Ok();
}

} // namespace TARN
