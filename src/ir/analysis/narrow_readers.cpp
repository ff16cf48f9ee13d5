// Whether the readers of a value look only at its low word or byte. Every doubt answers no.
#include "ir/def_use.h"
#include "ir/instruction.h"
#include "ir/opcode_table.h"
#include "support/containers/small_stack.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// Works through a stack of values whose readers still have to agree. Run seeds it and Accepts
// judges one reader at a time; a reader that merely passes the value on has its own result queued
// by Follow instead. One objecting reader ends the walk with no.
class CNarrowReaderAnalysis
{
public:
    /// `bytes` is 1 or 2.
    CNarrowReaderAnalysis(const CIRInstruction& producer, uint32_t bytes, const CDefUseChains& chains, CSparseIndexSet& visited)
        : m_isFloat(IsFloatType(producer.Destination(0).DataType())), m_bytes(bytes), m_chains(chains), m_visited(visited)
    {
        // A number left over from an earlier query would make Follow take that value as already
        // handled and skip its readers.
        m_visited.Clear();
    }
    // Empties the caller's set on the early exits of Run as well.
    ~CNarrowReaderAnalysis() { m_visited.Clear(); }

    bool Run(uint32_t number)
    {
        // Follow fails when the set or the stack does not take the number; an incomplete walk must
        // not answer yes.
        if (!Follow(number))
            return false;
        while (!m_pending.IsEmpty())
        {
            const uint32_t value = m_pending.Pop();
            for (const CIRInstruction& reader : m_chains.BeginUses(value))
            {
                if (!Accepts(reader, value))
                    return false;
            }
        }
        // A value without readers gets here too, since nothing looks at its upper part.
        return true;
    }

private:
    bool IsWord() const { return m_bytes == 2; }

    /// Leaves the decision to the readers of a register.
    bool Follow(uint32_t number) { return m_visited.Contains(number) || (m_visited.Insert(number) && m_pending.Push(number)); }
    bool Follow(const CIRInstruction& reader) { return Follow(reader.Destination(0).Register()); }

    bool HasNarrowSelector(const SIROperand& source) const
    {
        return !source.IsPacked() &&
               (source.Selector() == OPERAND_SELECTOR::BITS8 || (IsWord() && source.Selector() == OPERAND_SELECTOR::BITS16));
    }

    bool ReadsLowPart(const SIROperand& source) const
    {
        // For a word, bytes 0 and 1 qualify; for a byte, just byte 0.
        if (source.IsByteView())
            return source.Element() < m_bytes;
        if (IsWord() && source.IsWordView())
            return source.Element() == 0;
        return HasNarrowSelector(source);
    }

    bool AcceptsSource(IR_OPCODE opcode, const SIROperand& source) const
    {
        // Such an opcode needs no narrow view to qualify. An unpacked source fails here just for
        // viewing a byte past the low part, such as byte 2 when m_bytes is 2.
        if (HasOpcodeTrait(opcode, SIROpcodeRow::BYTE_OPERANDS))
            return !source.IsPacked() && !(source.IsByteView() && source.Element() >= m_bytes);
        if (IsWord() && HasOpcodeTrait(opcode, SIROpcodeRow::WORD_OPERANDS))
            return !source.IsPacked() && !(source.IsWordView() && source.Element() != 0);
        return ReadsLowPart(source);
    }

    bool AcceptsAllSources(const CIRInstruction& reader, uint32_t value) const
    {
        for (const SIROperand& source : reader.CountedSources())
        {
            if (source.IsRegister(value) && !AcceptsSource(reader.Opcode(), source))
                return false;
        }
        return true;
    }

    /// The second half of the sources says which element of each of the first half is packed.
    static bool PacksElementsBelow(const CIRInstruction& pack, uint32_t limit)
    {
        // With eight sources, the last four hold the element numbers. They are checked for all
        // packed registers, not just the value in question, which can at worst turn a yes into a
        // no.
        for (const SIROperand& element : pack.Sources().subspan(pack.GetSourceCount() / 2))
        {
            if (element.Immediate() >= limit)
                return false;
        }
        return true;
    }

    bool AcceptsMasking(const CIRInstruction& reader, uint32_t value) const
    {
        const bool isFirst = reader.Source(0).IsRegister(value);
        if (!isFirst && !reader.Source(1).IsRegister(value))
            return false;
        const SIROperand& masked = reader.Source(isFirst ? 0 : 1);
        const SIROperand& mask = reader.Source(isFirst ? 1 : 0);
        // An immediate that fits clears whatever lies above the low part: for a word, 0xFFFF >> 16
        // is 0 and passes, while 0x10000 >> 16 is 1 and doesn't.
        if (isFirst && !masked.IsPacked() && mask.IsImmediate() && mask.Immediate() >> (8 * m_bytes) == 0)
            return true;

        const auto isNarrowView = [&](const SIROperand& source) {
            return source.IsByteView() || (IsWord() && source.IsWordView());
        };
        return isNarrowView(masked) ||
               (!mask.IsImmediate() && isNarrowView(mask) && mask.IsZeroExtended() && !mask.HasModifier());
    }

    /// A narrow store may have the value as its data, but not as its address.
    bool AcceptsStore(const CIRInstruction& store, uint32_t value) const
    {
        const uint32_t data = store.IsResourceAccess() || store.HasMessageHeader() ? 3 : 2;
        uint32_t index = 0;
        // A value that also fills a source ahead of the data is found there first and refused.
        while (index < store.GetCountedSourceCount() && !store.Source(index).IsRegister(value))
            ++index;
        // The last test is needed because a failed search leaves index at the source count, which
        // may equal data.
        return store.GetAccessSize() <= m_bytes && index == data && index < store.GetCountedSourceCount();
    }

    // Some opcodes settle the question by the bytes they touch. Those that hand the value on
    // return the result of Follow, so their yes is provisional until Run has emptied the stack.
    bool Accepts(const CIRInstruction& reader, uint32_t value)
    {
        // A 16-bit float is not the low word of the 32-bit one.
        const bool isFloatWord = IsWord() && m_isFloat;
        switch (reader.Opcode())
        {
        case COPY: return !isFloatWord && Follow(reader);
        case BITCAST: return !isFloatWord && (HasNarrowSelector(reader.Source(0)) || Follow(reader));
        case MOV: return !isFloatWord && AcceptsAllSources(reader, value);
        case EXTRACT_BYTE0: return true;
        case EXTRACT_BYTE1:
        case EXTRACT_WORD0: return IsWord() || AcceptsAllSources(reader, value);
        case PACK_U8: return PacksElementsBelow(reader, m_bytes);
        case PACK_U16: return IsWord() ? PacksElementsBelow(reader, 1) : AcceptsAllSources(reader, value);
        case AND: return AcceptsMasking(reader, value);
        // Just the first result is followed, so the second must have no readers.
        case PAIR_SPLIT: return m_chains.HasUseCount(reader.Destination(1).Register(), 0) && Follow(reader);
        case COMPUTE_STORE:
        case COMPUTE_STORE_ELEMENT_ADDR32:
        case COMPUTE_STORE_ELEMENT_ADDR64: return AcceptsStore(reader, value);
        // The phi may feed itself through a loop; m_visited keeps it from being queued twice.
        case PHI: return Follow(reader);
        default: return AcceptsAllSources(reader, value);
        }
    }

    bool m_isFloat;
    uint32_t m_bytes;
    const CDefUseChains& m_chains;
    CSparseIndexSet& m_visited;
    CSmallStack<uint32_t, 16> m_pending;
};

} // namespace

// Uses `visited` as scratch space: its former contents are lost and it comes back empty.
bool CIRInstruction::UsesReadOnlyLowWord(uint32_t destination, const CDefUseChains& chains, CSparseIndexSet& visited) const
{
    return CNarrowReaderAnalysis(*this, 2, chains, visited).Run(Destination(destination).Register());
}

bool CIRInstruction::UsesReadOnlyLowByte(uint32_t destination, const CDefUseChains& chains, CSparseIndexSet& visited) const
{
    return CNarrowReaderAnalysis(*this, 1, chains, visited).Run(Destination(destination).Register());
}

} // namespace TARN
