/*
 * Copies the functions of the main list one instruction at a time and shows each to a tracker that
 * follows the outermost block. When the tracker hands back that block's conditional, an END_IF and
 * a second copy of the conditional are written, so the rest of the block runs under a repeated
 * test. That keeps the meaning only while both tests come out the same, so the tracker gives up a
 * block as soon as an instruction may change what the condition reads.
 */
#include "ilpasses/calls/split_long_conditionals.h"

#include "il/opcode_properties.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// Counted in instructions from the block's IF, which is itself number 1. The cut comes at the
// first suitable place from there on, so the first part can be longer.
constexpr uint32_t g_cLongBlockLength = 24574;

/// Whether `condition` may come out differently after `instruction`.
bool MayChangeCondition(const CShaderInstruction& instruction, const CShaderInstruction& condition)
{
    // The writes of the called function are not looked at, so a call counts as a change.
    if (IsCallOpcode(instruction.GetOpcode()))
        return true;
    for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
    {
        const SShaderDestinationRegisterToken& written = instruction.GetDestinationRegister(destination);
        for (uint32_t source = 0; source < condition.GetSourceCount(); ++source)
        {
            const SShaderSourceRegisterToken& read = condition.GetSourceRegister(source);
            // An indexed operand may read a register that is not known here, so anything with a
            // destination counts as a change. Otherwise only the channel that is tested matters:
            // if the condition reads Y of a register, a write to X of it does no harm.
            if (read.hasIndirectRegister || read.hasAccessRegister ||
                (read.Is(written.type, written.number) && written.Writes(read.Select(SHADER_CHANNEL::X))))
                return true;
        }
    }
    return false;
}

/// Follows the outermost block. Switches and bottom-tested loops are not blocks here, but no cut may fall inside one that
/// lies in the block.
class CLongBlockTracker
{
public:
    /// The conditional that should be closed and reopened after `instruction`, if any.
    const CShaderInstruction* Step(const CShaderInstruction& instruction)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        m_otherDepth += (opcode == DO || opcode == SWITCH) - (opcode == UNTIL || opcode == END_SWITCH);
        const bool closes = opcode == END_IF || (IsLoopEndOpcode(opcode) && opcode != UNTIL);
        // The depth grows for each block that opens, but the steps below run just for the
        // outermost one. If that is a loop, it gets no condition and is never cut.
        if ((IsIfOpcode(opcode) || (IsLoopStartOpcode(opcode) && opcode != DO)) && m_depth++ == 0)
        {
            m_condition = IsIfOpcode(opcode) ? &instruction : nullptr;
            m_otherDepthOutside = m_otherDepth;
            m_length = 0;
        }
        m_depth -= closes;
        ++m_length;

        // Behind the outermost ELSE, the reopened conditional would run the code for the opposite
        // outcome, so the chance to cut ends there.
        if (m_condition && (m_depth == 0 || (opcode == ELSE && m_depth == 1) || MayChangeCondition(instruction, *m_condition)))
            m_condition = nullptr;
        // A cut comes right behind a nested block, where the depth has dropped from 2 to 1. The
        // block may itself lie in a switch or DO loop, so the other depth is compared with its
        // value at the opening and not with 0.
        const bool isCutPoint = closes && m_depth == 1 && m_otherDepth == m_otherDepthOutside && m_length >= g_cLongBlockLength;
        return isCutPoint ? m_condition : nullptr;
    }

    /// A block is cut only once.
    void NoteCut() { m_condition = nullptr; }

private:
    const CShaderInstruction* m_condition = nullptr; ///< Null when the outermost block cannot be cut.
    int32_t m_depth = 0;
    int32_t m_otherDepth = 0;
    int32_t m_otherDepthOutside = 0;
    uint32_t m_length = 0;
};

ErrorCode SplitInFunction(SRewrite& rewrite)
{
    CLongBlockTracker tracker;
    const auto code = rewrite.input.Instructions();
    for (size_t position = 0; position < code.size(); ++position)
    {
        rewrite.SetOrigin(*code[position]);
        rewrite.emit.Copy(*code[position]);
        const CShaderInstruction* condition = tracker.Step(*code[position]);
        if (!condition)
            continue;
        TARN_REQUIRE(position + 1 < code.size());
        // The second part would be empty.
        if (code[position + 1]->GetOpcode() == END_IF)
            continue;
        rewrite.emit.EndIf();
        rewrite.emit.Copy(*condition);
        rewrite.changed = true;
        // The tracker never sees the reopened conditional. To it the block is still the same one,
        // and the END_IF of the input closes the copy.
        tracker.NoteCut();
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode SplitLongConditionals(CShader& shader)
{
    for (CShaderFunction& function : shader.Functions(FUNCTION_LIST::MAIN))
        TARN_TRY(RewriteFunction(function, [](SRewrite& rewrite) { return SplitInFunction(rewrite); }));
    return ErrorCode::Ok();
}

} // namespace TARN
