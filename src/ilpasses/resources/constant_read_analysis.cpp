// Weighs each constant-buffer read of a function by a guess at how often it runs and by how much loading it would save.
#include "ilpasses/resources/constant_reads.h"
#include "ilpasses/resources/constant_use_table.h"

#include "il/opcode_properties.h"
#include "ilpasses/rewrite.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Reads near the start of a function gain a little more: nothing hides their latency.
constexpr float g_cDecayPerInstruction = 0.999f;

/// What entering and leaving a block do to the execution frequency.
struct SFrequencyChange
{
    float entering;
    float leaving;
};
// Each leaving factor undoes its entering one, so the frequency after a construct is what it was
// before, apart from the decay. A read in a loop inside an if is weighed 0.5 * 10 = 5 times as
// much as a plain one.
constexpr SFrequencyChange g_cConditionalFrequency = {0.5f, 2.0f};
constexpr SFrequencyChange g_cLoopFrequency = {10.0f, 0.1f};
constexpr SFrequencyChange g_cSwitchFrequency = {0.2f, 5.0f};

/// Only Direct3D 9 drivers deliver rows from here on.
constexpr uint32_t g_cPushableRowCount = 256;

/// Each block looks at this many of the levels around it, so that deep nesting stays cheap.
constexpr uint32_t g_cConsultedLevels = 64;

bool IsLoopExit(IL_OPCODE opcode)
{
    return IsContinueOpcode(opcode) || IsBreakOpcode(opcode);
}

bool EndsBlock(IL_OPCODE opcode)
{
    // SWITCH to END_SWITCH is a range of opcode values, so whatever opcode is numbered between the
    // two ends a block as well.
    return IsIfOpcode(opcode) || opcode == ELSE || opcode == END_IF || IsLoopStartOpcode(opcode) || IsLoopEndOpcode(opcode) ||
           IsLoopExit(opcode) || (opcode >= IL_OPCODE::SWITCH && opcode <= END_SWITCH) || opcode == END;
}

std::span<CConstantUseTable> Innermost(CArray<CConstantUseTable>& levels)
{
    // Levels farther out are not consulted, so a row that only they hold counts as not loaded yet.
    return levels.Span().last(std::min(levels.Size(), g_cConsultedLevels));
}

class CConstantReadAnalysis
{
public:
    CConstantReadAnalysis(const CShader& shader, CConstantUseTable& uses) : m_shader(shader), m_uses(uses) {}

    ErrorCode Run(const CShaderInstructionList& list, float frequency)
    {
        m_frequency = frequency;
        // FinishBlock writes to the innermost level, so one has to be open before the first
        // instruction.
        TARN_TRY(OpenLevel());
        for (uint32_t position = 0; position < list.GetCount(); ++position)
        {
            const CShaderInstruction& instruction = *list.GetAt(position);
            // The decay runs on through loops and branches: over 1000 instructions it comes to a
            // factor of about 0.37.
            m_frequency *= g_cDecayPerInstruction;
            // The reads are added before the test for a block end, so the condition of an if
            // belongs to the block that the if closes and has that block's frequency.
            TARN_TRY(AddReads(instruction, position));
            if (!EndsBlock(instruction.GetOpcode()))
                continue;
            // This goes by the depth that held inside the block, so it has to run before
            // FollowFlow changes the counters and the levels.
            TARN_TRY(FinishBlock());
            TARN_TRY(FollowFlow(instruction.GetOpcode()));
            TARN_TRY(OpenLevelAfterExit());
        }
        return FinishBlock();
    }

private:
    /// What follows an exit in a loop body may be skipped, so it is a level of its own.
    struct SOpenLoop
    {
        // Both counts are those at the start of the loop; they tell later whether a place lies
        // directly in its body.
        int32_t conditionals = 0;
        int32_t switches = 0;
        bool hasExit = false;
        bool hasOwnLevel = false;
    };

    ErrorCode AddRead(const SConstantRow& row, SHADER_MASK channels, uint32_t position)
    {
        const bool isDeliverable = row.row < g_cPushableRowCount || m_shader.GetClient() == CLIENT::D3D9;
        // A gather entry names its buffer in four bits.
        const bool isGatherable = GetGatheredBufferOf(m_shader, row.buffer) < g_cPushableBufferCount;
        if (row.buffer >= g_cPushableBufferCount || !isGatherable || !isDeliverable || channels == SHADER_MASK::NONE)
            return ErrorCode::Ok();
        return m_block.AddUse({row, channels, position, m_frequency});
    }

    ErrorCode AddReads(const CShaderInstruction& instruction, uint32_t position)
    {
        if (const std::optional<SRawConstantLoad> load = GetRawConstantLoad(m_shader, instruction))
        {
            for (const SRowPart& part : {load->spill, load->first})
                TARN_TRY(AddRead(part.row, part.swizzle.ReadMask(part.written), position));
        }
        // A raw load is weighed only as a whole, above; its sources are not looked at one by one,
        // even if it was turned down there.
        for (uint32_t index = 0; index < instruction.GetSourceCount() && instruction.GetOpcode() != LOAD_RAW; ++index)
        {
            if (const std::optional<SConstantRow> row = GetConstantRowRead(m_shader, instruction, index))
                TARN_TRY(AddRead(*row, instruction.GetSourceRegister(index).Swizzle().ReadMask(), position));
        }
        return ErrorCode::Ok();
    }

    uint32_t GetBufferLimit() const
    {
        const SStageBindingInfo& bindings = m_shader.GetBindingInfo();
        return bindings.HasStageLayout() ? bindings.stageLayout.constantBuffers.Count() : g_cPushableBufferCount;
    }

    ErrorCode FinishBlock()
    {
        // Loops alone do not make a block conditional. The two kinds of block are held against
        // separate tables, so a row loaded at top level does not lower the gain of a read inside
        // an if.
        const bool isConditional = m_conditionals != 0 || m_switches != 0;
        if (isConditional)
            m_block.MergeConditionalBlock(Innermost(m_nestedLevels));
        else
            TARN_TRY(m_block.MergeTopLevelBlock(Innermost(m_topLevels), GetBufferLimit()));

        // The block joins its level only after the merge. Added earlier, its own rows would count
        // as loaded already and earn next to nothing.
        TARN_TRY(m_uses.AddTable(m_block));
        TARN_TRY((isConditional ? m_nestedLevels : m_topLevels).Back().AddTable(m_block));
        m_block.Clear();
        return ErrorCode::Ok();
    }

    ErrorCode FollowFlow(IL_OPCODE opcode)
    {
        if (IsIfOpcode(opcode))
        {
            m_frequency *= g_cConditionalFrequency.entering;
            ++m_conditionals;
            // From here on, rows loaded at top level before the if count as fresh again for
            // top-level blocks.
            ResetTopLevels();
            return OpenLevel();
        }
        if (IsLoopStartOpcode(opcode))
        {
            m_frequency *= g_cLoopFrequency.entering;
            // No level is opened: the body shares the one of the code before the loop until
            // OpenLevelAfterExit finds an exit.
            return ErrorCode::Allocated(m_loops.Append({m_conditionals, m_switches}));
        }
        if (IsLoopEndOpcode(opcode))
        {
            TARN_REQUIRE(!m_loops.IsEmpty());
            m_frequency *= g_cLoopFrequency.leaving;
            if (m_loops.PopBack().hasOwnLevel)
                CloseLevel();
        }
        // With a switch opened since the loop began, a break may leave just that switch, so it is
        // not taken for an exit of the loop.
        if (IsLoopExit(opcode) && !m_loops.IsEmpty() && m_loops.Back().switches == m_switches)
            m_loops.Back().hasExit = true;
        return FollowBranch(opcode);
    }

    ErrorCode FollowBranch(IL_OPCODE opcode)
    {
        switch (opcode)
        {
        case IL_OPCODE::SWITCH:
            m_frequency *= g_cSwitchFrequency.entering;
            ++m_switches;
            return OpenLevel();
        case CASE:
        case DEFAULT: ResetTopLevels(); [[fallthrough]];
        // Each branch gets a new level in place of its predecessor's, since what one branch loads
        // is not there in the other.
        case ELSE: CloseLevel(); return OpenLevel();
        case END_IF:
            m_frequency *= g_cConditionalFrequency.leaving;
            --m_conditionals;
            CloseLevel();
            break;
        case END_SWITCH:
            m_frequency *= g_cSwitchFrequency.leaving;
            --m_switches;
            CloseLevel();
            break;
        default: break;
        }
        return ErrorCode::Ok();
    }

    ErrorCode OpenLevelAfterExit()
    {
        SOpenLoop* loop = m_loops.IsEmpty() ? nullptr : &m_loops.Back();
        // The level must open at the loop's own depth, or an END_IF would close it in place of its
        // own. For a break inside an if, that means waiting: the break sets hasExit, and the level
        // opens once END_IF has brought the count back. One level per loop is enough, and the
        // loop's end closes it.
        if (!loop || !loop->hasExit || loop->hasOwnLevel || loop->conditionals != m_conditionals || loop->switches != m_switches)
            return ErrorCode::Ok();
        loop->hasOwnLevel = true;
        return OpenLevel();
    }

    // Both stacks grow and shrink together, so the size of one serves for both in CloseLevel.
    ErrorCode OpenLevel() { return ErrorCode::Allocated(m_topLevels.Emplace() && m_nestedLevels.Emplace()); }

    void CloseLevel()
    {
        // The outermost level stays, because FinishBlock needs a last one to add to.
        const uint32_t remaining = std::max(m_topLevels.Size() - 1, 1u);
        m_topLevels.Truncate(remaining);
        m_nestedLevels.Truncate(remaining);
    }

    void ResetTopLevels()
    {
        for (CConstantUseTable& level : Innermost(m_topLevels))
            level.Clear();
    }

    const CShader& m_shader;
    CConstantUseTable& m_uses;
    CConstantUseTable m_block{g_cPushableRowCount};
    /// For each open level, what it has loaded outside conditionals and switches, and what inside them.
    CArray<CConstantUseTable> m_topLevels;
    CArray<CConstantUseTable> m_nestedLevels;
    CArray<SOpenLoop> m_loops;
    int32_t m_conditionals = 0;
    int32_t m_switches = 0;
    float m_frequency = 0;
};

} // namespace

ErrorCode AnalyzeConstantReads(const CShader& shader, CShaderFunction& function, CConstantUseTable& uses)
{
    TARN_TRY(ExpandCompleteList(function.GetInstructionList()));
    // Nothing says how often a called function runs, so its reads earn nothing.
    const bool isEntry = function.GetKind() == FUNCTION_KIND::MAIN || function.GetKind() == FUNCTION_KIND::PHASE;
    // A frequency of 0 makes every weight 0, and AddTable skips such uses, so these reads do not
    // reach the table.
    return CConstantReadAnalysis(shader, uses).Run(function.GetInstructionList(), isEntry ? 1.0f : 0.0f);
}

} // namespace TARN
