// The registers that each native instruction of an ALU operation reads and writes.
#include "ir/kinds/alu/alu_instruction.h"

#include "ir/basic_block.h"
#include "ir/opcode_table.h"
#include "ir/register_access.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// Adds one source to the access group being built. A scalar source is reported the same way for
// each piece, because it has no separate part for each group of lanes.
void ReportSource(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t piece,
                  uint32_t pieces)
{
    if (instruction.Source(source).IsScalar())
        visitor.AddSourceRead(source);
    else
        visitor.AddSourceReadPiece(source, piece, pieces);
}

// Tells whether a tied access must be left out for this piece. The piece is clamped to the last
// register, so piece 1 of a destination with one register asks about register 0; a destination
// without registers counts as excluded.
bool IsPieceExcluded(const CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t destination,
                     uint32_t piece)
{
    const uint32_t registers = instruction.Destination(destination).RegisterCount();
    return registers == 0 || visitor.IsDestinationPartExcluded(destination, std::min(piece, registers - 1));
}

} // namespace

bool CIRAluInstruction::HasRegisterAccessReport() const
{
    return GetIROpcodeRow(Opcode()).accessReport != ACCESS_REPORT::NONE;
}

// The opcode's row in the table chooses the report. IN_HALVES and WHOLE share one routine and
// differ only in whether split mode is allowed.
void CIRAluInstruction::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    switch (GetIROpcodeRow(Opcode()).accessReport)
    {
    case ACCESS_REPORT::CARRY: ReportCarryAccesses(visitor); break;
    case ACCESS_REPORT::IN_HALVES: ReportRegisterAccessParts(visitor, true); break;
    case ACCESS_REPORT::WHOLE: ReportRegisterAccessParts(visitor, false); break;
    case ACCESS_REPORT::NONE: break;
    }
}

// Records the tied accesses first, then one group for each native piece.
void CIRAluInstruction::ReportRegisterAccessParts(CRegisterAccessVisitor& visitor, bool allowsSplitMode) const
{
    // Without a block there is no platform to ask, so the instruction counts as unsplit.
    const bool isSplit = Width() > 8 && Block() && MustSplitSimd16(Block()->Platform(), Block()->Workarounds());
    // Tied accesses are halved only at width 16 in split mode; a wider split instruction still
    // reports them as one piece.
    const uint32_t tiedPieces = isSplit && allowsSplitMode && Width() == 16 ? 2 : 1;
    visitor.SetSplitMode(isSplit && allowsSplitMode);
    RecordTiedSourceAccesses(visitor, tiedPieces);
    RecordTrailingTiedSourceAccesses(visitor, tiedPieces);

    // A split width of 16 gives 2 pieces and 32 gives 4, even where split mode isn't allowed.
    const uint32_t pieces = isSplit ? Width() / 8 : 1;
    for (uint32_t piece = 0; piece < pieces; ++piece)
    {
        // The flag write and, further down, the predicate read are repeated in each piece.
        if (GetFlagDestinationCount() != 0)
            visitor.AddExtraDestinationWrite();
        if (!WritesAccumulator())
            visitor.AddDestinationWritePiece(0, piece, pieces);
        for (uint32_t source = 0; source < GetSourceCount(); ++source)
        {
            if (!SourceTakenFromAccumulator(source))
                ReportSource(visitor, *this, source, piece, pieces);
        }
        if (IsPredicated() && GetFlagSourceCount() != 0)
            visitor.AddExtraSourceRead();
        // Closing the group here keeps the reads of one piece with its own write, apart from the
        // next piece.
        visitor.EndAccessGroup();
    }
}

// Reports two steps: the first reads both sources and writes the result, the second reads that
// result with an extra source and writes it again. The groups must stay in this order.
void CIRAluInstruction::ReportCarryAccesses(CRegisterAccessVisitor& visitor) const
{
    const uint32_t resultRegisters = Destination(0).RegisterCount();
    visitor.AddDestinationWriteRange(0, 0, resultRegisters);
    visitor.AddSourceReadRange(0, 0, Source(0).RegisterCount());
    visitor.AddSourceReadRange(1, 0, Source(1).RegisterCount());
    visitor.EndAccessGroup();

    visitor.AddExtraSourceRead();
    visitor.AddDestinationWriteRange(0, 0, resultRegisters);
    visitor.AddDestinationReadRange(0, 0, resultRegisters);
    visitor.EndAccessGroup();
}

// Pairs each destination of a predicated instruction with the source tied to it, in a group of
// their own for each piece.
void CIRAluInstruction::RecordTiedSourceAccesses(CRegisterAccessVisitor& visitor, uint32_t pieces) const
{
    if (!IsPredicated())
        return;
    for (uint32_t destination = 0; destination < GetTiedSourceCount(); ++destination)
    {
        for (uint32_t piece = 0; piece < pieces; ++piece)
        {
            if (IsPieceExcluded(visitor, *this, destination, piece))
                continue;
            visitor.AddDestinationWritePiece(destination, piece, pieces);
            ReportSource(visitor, *this, GetExtraOperandIndex(destination), piece, pieces);
            visitor.EndTiedAccessGroup();
        }
    }
}

// The implicit source is the last counted one and is tied to destination 0, so its index is the
// count less one.
void CIRAluInstruction::RecordTrailingTiedSourceAccesses(CRegisterAccessVisitor& visitor, uint32_t pieces) const
{
    if (!HasImplicitSource())
        return;
    for (uint32_t piece = 0; piece < pieces; ++piece)
    {
        if (IsPieceExcluded(visitor, *this, 0, piece))
            continue;
        visitor.AddDestinationWritePiece(0, piece, pieces);
        visitor.AddSourceReadPiece(GetCountedSourceCount() - 1, piece, pieces);
        visitor.EndTiedAccessGroup();
    }
}

} // namespace TARN
