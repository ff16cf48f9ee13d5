// Whether a value is known to fit in a word or a byte, judging by how it is computed. Every doubt answers no.
#include "ir/def_use.h"
#include "ir/instruction.h"
#include "ir/opcode_table.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// Walks backwards from a result through the instructions that define its sources. Fits judges one
// instruction, OperationFits and PhiFits hand the question on to DefinitionFits, and that calls
// Fits again. The class does not clear m_visited itself, so whoever starts a new question has to.
class CNarrowValueAnalysis
{
public:
    /// `bytes` is 1 or 2.
    CNarrowValueAnalysis(uint32_t bytes, bool isReadUnsigned, const CDefUseChains& chains, CSparseIndexSet& visited)
        : m_bytes(bytes), m_narrowResultFits(!isReadUnsigned), m_chains(chains), m_visited(visited)
    {
    }

    bool Fits(const CIRInstruction& instruction, uint32_t destination)
    {
        const SIROperand& result = instruction.Destination(destination);
        const IR_OPCODE opcode = instruction.Opcode();
        if (result.IsPacked())
            return false;
        if (HasOpcodeTrait(opcode, IsWord() ? SIROpcodeRow::RESULT_FITS_WORD : SIROpcodeRow::RESULT_FITS_BYTE))
            return m_narrowResultFits;

        switch (opcode)
        {
        case EXTRACT_WORD0:
        case EXTRACT_WORD1:
            // A word extract can give up to 0xFFFF, too much for a byte, so there the
            // destination's selector decides after the switch.
            if (!IsWord())
                break;
            [[fallthrough]];
        case EXTRACT_BYTE0:
        case EXTRACT_BYTE1:
        case EXTRACT_BYTE2:
        case EXTRACT_BYTE3: return !IsFloatWord(instruction) && SurvivesSelector(result);
        case U16_TO_I32:
        case U16_TO_U32:
            if (!IsWord())
                break;
            [[fallthrough]];
        case U8_TO_I32:
        // Widening an unsigned source leaves the upper bits clear unless a modifier interferes:
        // negating 1 gives 0xFFFFFFFF.
        case U8_TO_U32: return ReadsPlainly(instruction) && !instruction.Destination(0).IsSaturated() && SurvivesSelector(result);
        case U8_TO_I16:
        case I8_TO_U16:
        case U8_TO_U16: return !instruction.HasSourceModifier() && m_narrowResultFits;
        case BITCAST:
        case U32_TO_I32:
        case MOV:
            if (result.HasSelector() && IsFloatWord(instruction))
                return false;
            [[fallthrough]];
        case AND:
        case ASR:
        case SHR:
            if (result.Selector() == OPERAND_SELECTOR::ANY)
                return false;
            // With a narrow destination selector the operation itself doesn't matter; what counts
            // is whether the undefined rest of the lane is acceptable.
            return HasNarrowSelector(result) ? m_narrowResultFits : OperationFits(instruction) && SurvivesSelector(result);
        case COMPUTE_LOAD:
        case COMPUTE_LOAD_ELEMENT_ADDR32:
        case COMPUTE_LOAD_ELEMENT_ADDR64:
            // Size 0 has to be excluded separately, since it would pass the comparison with
            // m_bytes.
            return m_narrowResultFits && instruction.GetAccessSize() != 0 && instruction.GetAccessSize() <= m_bytes;
        case PHI: return PhiFits(instruction);
        default: break;
        }
        return instruction.CountOrdinaryDestinations() == 1 && !IsFloatWord(instruction) &&
               HasNarrowSelector(instruction.Destination(0)) && m_narrowResultFits;
    }

private:
    /// Bounds the recursion; a longer chain of definitions counts as unknown.
    static constexpr uint32_t MAX_DEPTH = 256;

    bool IsWord() const { return m_bytes == 2; }
    // 65535 for a word and 255 for a byte; the multiplication binds before the shift.
    uint32_t Largest() const { return (1u << 8 * m_bytes) - 1; }
    /// A 16-bit float is not the low word of the 32-bit one.
    bool IsFloatWord(const CIRInstruction& instruction) const
    {
        return IsWord() && IsFloatType(instruction.Destination(0).DataType());
    }
    /// A destination with a selector leaves the rest of each lane undefined.
    bool SurvivesSelector(const SIROperand& result) const { return !result.HasSelector() || m_narrowResultFits; }

    bool HasNarrowSelector(const SIROperand& operand) const
    {
        return operand.Selector() == OPERAND_SELECTOR::BITS8 || (IsWord() && operand.Selector() == OPERAND_SELECTOR::BITS16);
    }
    bool IsUnsignedView(const SIROperand& source) const
    {
        // The element number plays no part: whichever byte is picked, its zero-extended value is
        // at most 255.
        return (source.IsByteView() || (IsWord() && source.IsWordView())) && !source.IsSignExtended();
    }
    bool IsSmallImmediate(const SIROperand& source) const { return source.IsImmediate() && source.Immediate() <= Largest(); }
    static bool ReadsPlainly(const CIRInstruction& instruction)
    {
        return !instruction.HasSourceModifier() && !instruction.Source(0).IsPacked();
    }

    bool DefinitionFits(const SIROperand& source)
    {
        const CIRInstruction* definition = source.IsPresent() ? m_chains.GetDefinition(source.Register()) : nullptr;
        // Fits is asked about destination 0 below, so a register defined as a later destination
        // has to be refused here.
        if (!definition || definition->Opcode() == DECLARE_PAYLOAD || !definition->Destination(0).IsRegister(source.Register()) ||
            m_depth == MAX_DEPTH)
            return false;
        ++m_depth;
        const bool fits = Fits(*definition, 0);
        --m_depth;
        return fits;
    }

    /// For the operations whose result is no larger than a source.
    bool OperationFits(const CIRInstruction& instruction)
    {
        const SIROperand& source = instruction.Source(0);
        const bool isUnsigned = GetDataTypeKind(instruction.Destination(0).DataType()) == IR_TYPE_KIND::UNSIGNED;
        switch (instruction.Opcode())
        {
        case MOV:
            // For a signed result the sign bit of the narrow type must be clear as well, so the
            // limits drop to 32767 and 127.
            if (source.IsImmediate() && !HasNarrowSelector(source))
                return source.Immediate() <= (isUnsigned ? Largest() : Largest() / 2);
            return isUnsigned && (HasNarrowSelector(source) || IsUnsignedView(source) || DefinitionFits(source));
        case AND:
            // The result of an AND is no larger than its mask, so modifiers on the first source
            // don't matter: anything & 0xFF is at most 255.
            if (IsSmallImmediate(instruction.Source(1)))
                return true;
            // Just the first source is traced to its definition; a second register that fits is
            // noticed through its view alone.
            return ReadsPlainly(instruction) &&
                   (IsUnsignedView(source) || (!instruction.Source(1).IsImmediate() && IsUnsignedView(instruction.Source(1))) ||
                    (IsWord() && IsSmallImmediate(source)) || DefinitionFits(source));
        case ASR:
            if (!ReadsPlainly(instruction))
                return false;
            // A zero-extended source has its sign bit clear, so the arithmetic shift brings in
            // zeros and the value can't grow.
            if (IsWord())
                return (source.HasNarrowView() && source.IsZeroExtended()) || DefinitionFits(source);
            return source.HasNarrowView() ? source.IsByteView() && source.IsZeroExtended() : DefinitionFits(source);
        case SHR:
            // A logical right shift can't enlarge the value: 0x1234 >> 4 is 0x123.
            return ReadsPlainly(instruction) && (IsUnsignedView(source) || IsSmallImmediate(source) ||
                                                 ((IsWord() || !source.HasNarrowView()) && DefinitionFits(source)));
        default: return HasNarrowSelector(source) || IsUnsignedView(source) || IsSmallImmediate(source) || DefinitionFits(source);
        }
    }

    bool PhiFits(const CIRInstruction& phi)
    {
        // A phi met again lies on a cycle, where its other sources decide.
        const SIROperand& result = phi.Destination(0);
        // In i = phi(a, i >> 1), judging the shift leads back to the phi; the yes given here
        // leaves the answer to a.
        if (m_visited.Contains(result.Register()))
            return true;
        // A phi refused here or below stays in the set and would be taken as fitting if met again.
        // Within one query its no carries through to the top, so that doesn't matter, but an
        // unrelated query needs an emptied set.
        if (!m_visited.Insert(result.Register()) || IsFloatWord(phi))
            return false;
        for (const SIROperand& source : phi.CountedSources())
        {
            if (!DefinitionFits(source) || !SurvivesSelector(result))
                return false;
        }
        return true;
    }

    uint32_t m_bytes;
    // False when the value will be read as unsigned. Results that owe their fit to a narrow
    // destination then don't count, as the rest of the lane is undefined.
    bool m_narrowResultFits;
    const CDefUseChains& m_chains;
    CSparseIndexSet& m_visited;
    // Definitions open on the current path, not the total visited; the sources of one phi start
    // from the same depth.
    uint32_t m_depth = 0;
};

} // namespace

// Takes `visited` as it is: a phi already in it counts as fitting. For an unrelated question,
// StartValueFitsInWord empties the set first.
bool CIRInstruction::ValueFitsInWord(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                                     CSparseIndexSet& visited) const
{
    return CNarrowValueAnalysis(2, isReadUnsigned, chains, visited).Fits(*this, destination);
}

bool CIRInstruction::ValueFitsInByte(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                                     CSparseIndexSet& visited) const
{
    return CNarrowValueAnalysis(1, isReadUnsigned, chains, visited).Fits(*this, destination);
}

// Clears the set beforehand so that no phi from another query passes unchecked, and afterwards so
// that the next user finds it empty.
bool CIRInstruction::StartValueFitsInWord(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                                          CSparseIndexSet& visited) const
{
    visited.Clear();
    const bool fits = ValueFitsInWord(destination, isReadUnsigned, chains, visited);
    visited.Clear();
    return fits;
}

bool CIRInstruction::StartValueFitsInByte(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                                          CSparseIndexSet& visited) const
{
    visited.Clear();
    const bool fits = ValueFitsInByte(destination, isReadUnsigned, chains, visited);
    visited.Clear();
    return fits;
}

} // namespace TARN
