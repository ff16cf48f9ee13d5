/*
 * Ties a pass to its optimizer and answers small questions about the program for it. The
 * constructor copies out references to the optimizer's parts, so the optimizer must outlive the
 * pass. All passes share one change flag, so its value has to be read before the next pass is
 * built, which clears it.
 */
#include "optimizer/pass.h"

#include "compiler/target/target.h"
#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/program_walk.h"
#include "optimizer/analysis/regions/region_node.h"

namespace TARN
{

CPass::CPass(COptimizer& optimizer)
    : m_optimizer(optimizer), m_chains(optimizer.Chains()), m_translator(optimizer.Translator()),
      m_registerMap(optimizer.RegisterMap()), m_pool(optimizer.Pool()), m_platform(optimizer.Platform())
{
    m_optimizer.Features().Clear(PROGRAM_FEATURE::LAST_PASS_CHANGED);
}

CPass::~CPass()
{
    PublishChanged();
}

void CPass::PublishChanged()
{
    // Without a change the flag is left as it stands, so publishing early and again from the
    // destructor gives the same result.
    if (HasChanged())
        m_optimizer.Features().Set(PROGRAM_FEATURE::LAST_PASS_CHANGED);
}

CIRPosition CPass::FindInstructionPosition(const CBasicBlock& block, const CIRInstruction& instruction)
{
    CIRPosition position = block.begin();
    // Compares addresses, so an equal copy of the instruction doesn't match.
    while (position != block.end() && &*position != &instruction)
        ++position;
    return position;
}

uint32_t CPass::GetLoopDepth(const CBasicBlock& block) const
{
    if (!m_optimizer.GetProgramFeatures().Has(PROGRAM_FEATURE::HAS_UNSTRUCTURED_JUMPS))
        return block.Depths().loop;
    // A block without a region node counts as outside any loop.
    const CRegionNode* node = block.Links().regionNode;
    return node ? node->loopDepth : 0;
}

ErrorCode CPass::CountRegisterDefinitions(CArray<uint32_t>& counts) const
{
    TARN_TRY_ALLOC(counts.Assign(Chains().GetRegisterCount(), 0u));
    // The visitor returns no status, so a failed growth is remembered here and reported after the
    // walk.
    bool isCounted = true;
    ForEachProgramInstruction(m_optimizer, [&](const CIRInstruction& instruction) {
        if (instruction.IsRemoved())
            return;
        for (const SIROperand& destination : instruction.Destinations())
        {
            if (!destination.IsPresent())
                continue;
            const uint32_t number = destination.Register();
            // With 10 entries, register 12 grows the array to 13.
            if (number >= counts.Size() && !counts.Resize(number + 1))
            {
                isCounted = false;
                continue;
            }
            ++counts[number];
        }
    });
    TARN_TRY_ALLOC(isCounted);
    return ErrorCode::Ok();
}

bool CPass::IsExtendedPlatform() const
{
    return IsLaterCoreFamily(m_optimizer.GetClient(), m_platform);
}

ErrorCode CPass::ReplaceAllUses(uint32_t from, uint32_t to)
{
    return m_chains.ReplaceAllUses(from, to);
}

} // namespace TARN
