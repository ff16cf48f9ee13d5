/*
 * Finds the register pairs that three-source instructions read together and turns them into one
 * partner list per register, for bank assignment. A table of opcodes names the paired source
 * slots, and FindCountedPair reduces an instruction to two register numbers or rejects it. Build
 * gathers those numbers in a backward walk and hands them to BuildFromPairs, which a caller with a
 * ready pair list can also use directly. That step counts, orders the entries, reserves a slice of
 * one shared array for each and then fills the slices.
 */
#include "regalloc/banks/register_pair_lists.h"

#include "ir/basic_block.h"

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// One table row: an instruction matches on both kind and opcode, and its pair is source `first`
// and the one after it. BITFIELD_INSERT with 2 thus pairs sources 2 and 3.
struct SPairedSources
{
    IR_KIND kind;
    IR_OPCODE opcode;
    uint32_t first;
};

/// The pairs are always two neighbouring sources.
constexpr SPairedSources g_cPairedSources[] = {
    {IR_KIND::VEC4_ALU, VEC4_MAD_F32, 0},
    {IR_KIND::VEC4_ALU, VEC4_MAD_F64, 0},
    {IR_KIND::VEC4_ALU, VEC4_LERP_F32, 1},
    {IR_KIND::VEC4_ALU, VEC4_BITFIELD_EXTRACT_U32, 1},
    {IR_KIND::VEC4_ALU, VEC4_BITFIELD_EXTRACT_I32, 1},
    {IR_KIND::VEC4_ALU, VEC4_BITFIELD_MERGE, 1},
    {IR_KIND::VEC4_ALU, VEC4_BITFIELD_INSERT, 2},
    {IR_KIND::ALU, MAD_F32, 0},
    {IR_KIND::ALU, LERP_F32, 0},
    {IR_KIND::ALU, MAD_F64, 0},
    {IR_KIND::ALU, MAD_MACRO_STEP, 0},
    {IR_KIND::ALU, BITFIELD_EXTRACT_U32, 1},
    {IR_KIND::ALU, BITFIELD_EXTRACT_I32, 1},
    {IR_KIND::ALU, BITFIELD_MERGE, 1},
    {IR_KIND::ALU, SELECT_CMP, 1},
    {IR_KIND::ALU, BITFIELD_INSERT, 2},
};

/// Calls `visit(a, b)` for every pair of the blocks that counts, from the last instruction of the last block.
template <class Visit>
void ForEachPair(std::span<CBasicBlock* const> blocks, uint32_t base, uint32_t registerCount, Visit visit)
{
    for (uint32_t blockIndex = static_cast<uint32_t>(blocks.size()); blockIndex-- > 0;)
    {
        const CBasicBlock& block = *blocks[blockIndex];
        for (CIRPosition position = block.end(); position != block.begin();)
        {
            uint32_t a = 0;
            uint32_t b = 0;
            // The iterator starts one past the last instruction, so it steps back before it is
            // read.
            if (FindCountedPair(*--position, base, registerCount, a, b))
                visit(a, b);
        }
    }
}

} // namespace

bool GetPairedSources(const CIRInstruction& instruction, uint32_t& first, uint32_t& second)
{
    for (const SPairedSources& pair : g_cPairedSources)
    {
        // An instruction with too few source slots for the second source has no pair, which keeps
        // the later Source() calls in range.
        if (pair.kind == instruction.Kind() && pair.opcode == instruction.Opcode() &&
            pair.first + 1 < instruction.GetSourceSlotCount())
        {
            first = pair.first;
            second = pair.first + 1;
            return true;
        }
    }
    return false;
}

bool FindCountedPair(const CIRInstruction& instruction, uint32_t base, uint32_t registerCount, uint32_t& a, uint32_t& b)
{
    uint32_t first = 0;
    uint32_t second = 0;
    if (!GetPairedSources(instruction, first, second))
        return false;
    const SIROperand& firstSource = instruction.Source(first);
    const SIROperand& secondSource = instruction.Source(second);
    if (!firstSource.IsPresent() || !secondSource.IsPresent() || firstSource.IsImmediate() || secondSource.IsImmediate())
        return false;
    a = firstSource.Register();
    b = secondSource.Register();
    // `a` and `b` are already written when this test fails, so they mean something only when the
    // result is true. With base 10, registers 3 and 12 count, but 3 and 5 do not.
    return a != b && (a >= base || b >= base) && a < registerCount && b < registerCount;
}

ErrorCode CRegisterPairLists::Build(std::span<CBasicBlock* const> blocks, uint32_t base, uint32_t registerCount)
{
    // The pairs in the order of the walk, two registers each, so that the partners are filled in without a second walk
    // of the program.
    CWordArray pairs;
    bool isListed = true;
    // The visitor cannot stop the walk, so the first failed append is latched and blocks every
    // later one; the error is returned after the walk.
    ForEachPair(blocks, base, registerCount,
                [&](uint32_t a, uint32_t b) { isListed = isListed && pairs.Append(a) && pairs.Append(b); });
    TARN_TRY_ALLOC(isListed);
    return BuildFromPairs(pairs.Span(), registerCount);
}

// Every number in `pairs` must be below `registerCount`, since it indexes the per-register arrays
// unchecked. A pair that occurs twice counts twice and is listed twice.
ErrorCode CRegisterPairLists::BuildFromPairs(std::span<const uint32_t> pairs, uint32_t registerCount)
{
    // Cleared first, so a function without pairs leaves empty lists even when the object held
    // others.
    m_registers.Clear();
    m_partnerCounts.Clear();
    m_partnerStarts.Clear();
    m_partners.Clear();

    // A register in one to three pairs is small, one in four or more large.
    constexpr uint32_t LARGE = 4;
    CWordArray pairCounts;
    TARN_TRY_ALLOC(pairCounts.Assign(registerCount, 0));
    uint32_t smallCount = 0;
    uint32_t largeCount = 0;
    for (const uint32_t number : pairs)
    {
        const uint32_t count = ++pairCounts[number];
        // A register is counted once, as small, when first met, and moves to the large group on
        // its fourth occurrence; later ones change neither total.
        smallCount += count == 1;
        if (count == LARGE)
        {
            --smallCount;
            ++largeCount;
        }
    }
    if (smallCount + largeCount == 0)
        return ErrorCode::Ok();
    const auto partnerTotal = static_cast<uint32_t>(pairs.size());

    const uint32_t entryTotal = smallCount + largeCount;
    TARN_TRY_ALLOC(m_registers.Resize(entryTotal) && m_partnerCounts.Resize(entryTotal) && m_partnerStarts.Resize(entryTotal));
    TARN_TRY_ALLOC(m_partners.Resize(partnerTotal));
    // Both groups fill from their ends while the registers are visited upwards.
    uint32_t smallEnd = smallCount;
    // Filling downwards gives falling numbers within each group. For pairs (7,5) three times and
    // (7,9) once, register 5 takes entry 1, 7 takes entry 2 and 9 takes entry 0.
    uint32_t largeEnd = entryTotal;
    CWordArray entryOf;
    TARN_TRY_ALLOC(entryOf.Assign(registerCount, 0));
    for (uint32_t number = 0; number < registerCount; ++number)
    {
        if (pairCounts[number] == 0)
            continue;
        const uint32_t entry = pairCounts[number] >= LARGE ? --largeEnd : --smallEnd;
        m_registers[entry] = number;
        m_partnerCounts[entry] = pairCounts[number];
        entryOf[number] = entry;
    }
    // Running sum of the counts: in that example counts 1, 3, 4 give starts 0, 1, 4, and the eight
    // partners fill the array exactly.
    uint32_t start = 0;
    for (uint32_t entry = 0; entry < entryTotal; ++entry)
    {
        m_partnerStarts[entry] = start;
        start += m_partnerCounts[entry];
    }

    // The next free place in each entry's slice; the earlier counts guarantee that no slice runs
    // into its neighbour.
    CWordArray filled;
    TARN_TRY_ALLOC(filled.Assign(entryTotal, 0));
    for (size_t index = 0; index + 1 < pairs.size(); index += 2)
    {
        const uint32_t a = pairs[index];
        const uint32_t b = pairs[index + 1];
        const uint32_t entryOfA = entryOf[a];
        const uint32_t entryOfB = entryOf[b];
        m_partners[m_partnerStarts[entryOfA] + filled[entryOfA]++] = b;
        m_partners[m_partnerStarts[entryOfB] + filled[entryOfB]++] = a;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
