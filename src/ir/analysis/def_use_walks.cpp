// Searches that follow an instruction's sources back, or its results forward.
#include "compiler/target/client.h"
#include "ir/basic_block.h"
#include "ir/opcode_groups.h"
#include "support/containers/hash_map.h"
#include "support/containers/small_stack.h"

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// Floods backwards from the root with an explicit stack, using the no-mask flag itself as the
// visited set. An instruction is flagged before it is pushed, so it enters the stack once at most
// and cycles through phis end. The root is flagged without asking the filter.
template <class Filter>
ErrorCode MarkCone(CIRInstruction& root, const CDefUseChains& chains, Filter mayMark)
{
    CSmallStack<CIRInstruction*, 16> pending;
    root.SetNoMask();
    TARN_TRY_ALLOC(pending.Push(&root));
    while (const CIRInstruction* marked = pending.Pop())
    {
        for (const SIROperand& source : marked->SourceSlots())
        {
            CIRInstruction* definition = source.IsPresent() ? chains.GetDefinition(source.Register()) : nullptr;
            // A definition that already carries the flag, even from before this walk, stops the
            // walk there, and so does one that the filter refuses.
            if (definition && !definition->IsNoMask() && mayMark(*definition))
            {
                definition->SetNoMask();
                TARN_TRY_ALLOC(pending.Push(definition));
            }
        }
    }
    return ErrorCode::Ok();
}

/// Finds the constant behind a source, through copies, carry additions and phis.
class CCommonMoveSearch
{
public:
    explicit CCommonMoveSearch(const CDefUseChains& chains) : m_chains(chains) {}

    // Walks breadth first: the queue is read by index and never popped, so entries appended during
    // the loop get their turn. An instruction that hands nothing on ends just its own way, while a
    // source without a recorded definition gives up the whole search.
    std::optional<uint32_t> Run(const SIROperand& source)
    {
        // Outside a phi the first way that ends in a constant decides.
        if (!Enqueue(source))
            return {};
        for (uint32_t next = 0; next < m_queue.Size(); ++next)
        {
            const CIRInstruction& definition = *m_queue[next];
            if (definition.IsPlainMove())
                return definition.Source(0).Immediate();
            if (IsPhiOpcode(definition.Opcode()))
            {
                // The phi needs a search of its own, since Merge reads its queue from the front
                // and would take the entries of this one for ways into the phi.
                if (const std::optional<uint32_t> value = CCommonMoveSearch(m_chains).Merge(definition))
                    return value;
            }
            else if (!EnqueueAll(PassedSources(definition)))
            {
                return {};
            }
        }
        return {};
    }

private:
    /// The sources whose value the instruction hands on.
    static std::span<const SIROperand> PassedSources(const CIRInstruction& instruction)
    {
        if (IsCopyOpcode(instruction.Opcode()))
            return instruction.SourceSlots().first(1);
        return instruction.Sources().first(HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::READS_CARRY) ? 2 : 0);
    }

    /// Behind a phi every way has to end in the same constant.
    std::optional<uint32_t> Merge(const CIRInstruction& phi)
    {
        if (!EnqueueAll(phi.SourceSlots()))
            return {};
        // For r5 = phi(r1, r6), r1 = move 7 and r6 = copy of r5, the queue starts with r1 and r6.
        // r1 sets the common value to 7, r6 leads to the phi, whose sources are both seen already,
        // and the result is 7.
        std::optional<uint32_t> common;
        for (uint32_t next = 0; next < m_queue.Size(); ++next)
        {
            const CIRInstruction& definition = *m_queue[next];
            if (definition.IsPlainMove())
            {
                if (common && *common != definition.Source(0).Immediate())
                    return {};
                common = definition.Source(0).Immediate();
                continue;
            }
            const auto sources = IsPhiOpcode(definition.Opcode()) ? definition.SourceSlots() : PassedSources(definition);
            // An instruction that hands nothing on is an unknown value here, so unlike in Run it
            // spoils the merge.
            if (sources.empty() || !EnqueueAll(sources))
                return {};
        }
        return common;
    }

    /// False for an undefined source and when out of memory.
    bool Enqueue(const SIROperand& source)
    {
        const CIRInstruction* definition = source.IsPresent() ? m_chains.GetDefinition(source.Register()) : nullptr;
        if (!definition)
            return false;
        return m_seen.Contains(source.Register()) || (m_seen.Insert(source.Register(), true) && m_queue.Push(definition));
    }

    bool EnqueueAll(std::span<const SIROperand> sources)
    {
        for (const SIROperand& source : sources)
        {
            if (!Enqueue(source))
                return false;
        }
        return true;
    }

    const CDefUseChains& m_chains;
    CSmallStack<const CIRInstruction*, 8> m_queue;
    CHashMap<uint32_t, bool> m_seen;
};

/// Whether a reader has the first opcode, a reader of that one the second, and so on.
bool HasReaders(const CIRInstruction& producer, std::span<const IR_OPCODE> opcodes, const CDefUseChains& chains)
{
    // The recursion goes one reader deeper for each opcode, so the list bounds its depth even
    // where readers form a cycle. A reader that matches but leads nowhere doesn't end the search.
    if (opcodes.empty())
        return true;
    for (const SIROperand& destination : producer.DestinationSlots())
    {
        if (!destination.IsPresent())
            continue;
        for (const CIRInstruction& reader : chains.BeginUses(destination.Register()))
        {
            if (reader.Opcode() == opcodes.front() && HasReaders(reader, opcodes.subspan(1), chains))
                return true;
        }
    }
    return false;
}

uint32_t LoopDepthOf(const CIRInstruction& instruction)
{
    // An instruction that stands in no block counts as outside every loop.
    return instruction.Block() ? instruction.Block()->Depths().loop : 0;
}

} // namespace

ErrorCode CIRInstruction::MarkDependencyCone(const CDefUseChains& chains)
{
    return MarkCone(*this, chains, [](const CIRInstruction&) { return true; });
}

ErrorCode CIRInstruction::MarkLinkedDependencyCone(const CDefUseChains& chains)
{
    const auto isStamped = [](const CIRInstruction& instruction) {
        return !IsAnyOf(instruction.Stamp(), g_cStampVarying, g_cStampUnset);
    };
    // Does nothing when this instruction is flagged already or its stamp is varying or unset;
    // otherwise the cone ends at definitions with such a stamp.
    return !IsNoMask() && isStamped(*this) ? MarkCone(*this, chains, isStamped) : ErrorCode::Ok();
}

std::optional<uint32_t> CIRInstruction::FindCommonMoveSource(const CDefUseChains& chains, uint32_t index) const
{
    return CCommonMoveSearch(chains).Run(Source(index));
}

bool CIRInstruction::HasUserChain(CLIENT client, const CDefUseChains& chains) const
{
    static constexpr IR_OPCODE direct[] = {LOAD_CONSTANT_PER_LANE};
    static constexpr IR_OPCODE throughAddress[] = {ADD_I32, U32_TO_U64, ADD_U64, LOAD_CONSTANT_PER_LANE_ADDR64};
    if (HasReaders(*this, direct, chains))
        return true;
    // The operations through which the offset of a per-lane constant read is built.
    if (client != CLIENT::D3D12 || !IsAnyOf(Opcode(), AND, SHL, MUL_WIDE_I32))
        return false;
    // The address chain may start at ADD_I32 or one link later, so a shift that U32_TO_U64 reads
    // directly matches too.
    return HasReaders(*this, throughAddress, chains) || HasReaders(*this, std::span(throughAddress).subspan(1), chains);
}

std::optional<uint32_t> CIRInstruction::FindEarlierDefinedSource(const CDefUseChains& chains) const
{
    for (uint32_t slot = 0; slot < GetSourceSlotCount(); ++slot)
    {
        const SIROperand& source = Source(slot);
        const CIRInstruction* definition = source.IsPresent() ? chains.GetDefinition(source.Register()) : nullptr;
        // The first slot that matches wins: in an instruction at loop depth 2 whose sources are
        // defined at depths 2 and 1, that is slot 1.
        if (source.IsImmediate() ||
            (definition && (definition->Opcode() == DECLARE_PAYLOAD || LoopDepthOf(*definition) < LoopDepthOf(*this))))
            return slot;
    }
    return {};
}

} // namespace TARN
