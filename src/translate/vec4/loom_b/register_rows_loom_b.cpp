// The regrouping of scratch registers around a memory message where the register map has more than one row: the rows are
// combined before the message, which reads one wide register an operand, and split again after it.
#include "ir/builder.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <vector>

namespace TARN
{

namespace
{

/// The register of each of the first `rows` rows.
template <class RowRegister>
std::vector<uint32_t> RowRegisters(uint32_t rows, RowRegister rowRegister)
{
    // Sized up front and filled by index, so element n belongs to row n; the regroupings use that
    // position as the operand number.
    std::vector<uint32_t> registers(rows);
    for (uint32_t row = 0; row < rows; ++row)
        registers[row] = rowRegister(row);
    return registers;
}

// One source, the wide register, and one destination for each part, in row order. The callers pass
// the first part's register as the whole too, so the wide value and its first part share a
// register number.
ErrorCode SplitRows(CVec4TranslatorLoomB& translator, uint32_t whole, const std::vector<uint32_t>& parts,
                    CIRInstructionList& block)
{
    if (parts.size() < 2)
        return TARN_FAIL("a regrouping of fewer than two rows");
    CRefPtr<CIRSplitInstruction> split;
    // The last two arguments are the numbers of destinations and sources. They mirror those of the
    // combine, which has one destination and many sources.
    TARN_TRY(CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT_HALVES, translator.GetPlatform(),
                                    translator.GetExecutionWidth(), static_cast<uint32_t>(parts.size()), 1));
    TARN_TRY(CIRSource(IRRegister(whole)).Fill(*split, 0));
    for (uint32_t part = 0; part < parts.size(); ++part)
        TARN_TRY(CIRDestination(IRRegister(parts[part])).Fill(*split, part));
    return block.AppendInstruction(std::move(split));
}

// The inverse of SplitRows: part n becomes source n, so the same list of parts must be used in
// both for each row to get its own data back.
ErrorCode CombineRows(CVec4TranslatorLoomB& translator, uint32_t whole, const std::vector<uint32_t>& parts,
                      CIRInstructionList& block)
{
    // A map with one row has nothing to regroup, so callers test the row count before they call,
    // as EmitMemoryAccess does.
    if (parts.size() < 2)
        return TARN_FAIL("a regrouping of fewer than two rows");
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, block.Pool(), IR_OPCODE::COMBINE_HALVES, translator.GetPlatform(),
                                      translator.GetExecutionWidth(), 1, static_cast<uint32_t>(parts.size())));
    TARN_TRY(CIRDestination(IRRegister(whole)).Fill(*combine, 0));
    for (uint32_t part = 0; part < parts.size(); ++part)
        TARN_TRY(CIRSource(IRRegister(parts[part])).Fill(*combine, part));
    return block.AppendInstruction(std::move(combine));
}

} // namespace

// The parts are entry 0 of each bank: for two rows, registers (0, 0) and (1, 0), with (0, 0) also
// standing for the whole. Other entries are left as they are.
ErrorCode CVec4TranslatorLoomB::SplitSourceBanks(uint32_t rows, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    return SplitRows(*this, map.GetBankRegister(0, 0),
                     RowRegisters(rows, [&](uint32_t row) { return map.GetBankRegister(row, 0); }), block);
}

// Undoes SplitSourceBanks when given the same row count.
ErrorCode CVec4TranslatorLoomB::CombineSourceBanks(uint32_t rows, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    return CombineRows(*this, map.GetBankRegister(0, 0),
                       RowRegisters(rows, [&](uint32_t row) { return map.GetBankRegister(row, 0); }), block);
}

// In the grid the row stays fixed and the column counts the parts, whereas the banks vary the
// first index. For row 1 and two parts the registers are (1, 0) and (1, 1), and (1, 0) is the
// whole.
ErrorCode CVec4TranslatorLoomB::SplitDestinationRows(uint32_t row, uint32_t rows, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    return SplitRows(*this, map.GetGridRegister(row, 0),
                     RowRegisters(rows, [&](uint32_t column) { return map.GetGridRegister(row, column); }), block);
}

// Must be called with the same row and count as the split that follows the message, or the parts
// would not line up.
ErrorCode CVec4TranslatorLoomB::CombineDestinationRows(uint32_t row, uint32_t rows, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    return CombineRows(*this, map.GetGridRegister(row, 0),
                       RowRegisters(rows, [&](uint32_t column) { return map.GetGridRegister(row, column); }), block);
}

} // namespace TARN
