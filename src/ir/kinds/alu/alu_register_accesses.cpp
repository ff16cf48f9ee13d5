// The registers that each native instruction of an ALU operation reads and writes.
#include "ir/kinds/alu/alu_instruction.h"

#include "ir/basic_block.h"
#include "ir/opcode_set.h"
#include "ir/register_access.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

/// These split the copy of the old value along with the operation.
constexpr COpcodeSet g_cReportedInHalves{MOV_IMM, Run(COUNT_LEADING_ZEROS, MOV), FRACT_F32, FLOOR_F32, NOT};
constexpr COpcodeSet g_cReportedWhole{COS_F32,
                                      EXP2_F32,
                                      Run(LOG2_F32, ROUND_EVEN_F32),
                                      Run(CEIL_F32, SQRT_F32),
                                      AND,
                                      Run(OR, SCALE_INDEX),
                                      Run(DIV_I32, REM_U32),
                                      Run(DIV_F32, MIN_U8)};
constexpr COpcodeSet g_cReadsCarry{ADD_CARRY_IN, SUB_BORROW_IN};

void ReportSource(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t piece,
                  uint32_t pieces)
{
    if (instruction.Source(source).IsScalar())
        visitor.AddSourceRead(source);
    else
        visitor.AddSourceReadPiece(source, piece, pieces);
}

bool IsPieceExcluded(const CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t destination,
                     uint32_t piece)
{
    const uint32_t registers = instruction.Destination(destination).RegisterCount();
    return registers == 0 || visitor.IsDestinationPartExcluded(destination, std::min(piece, registers - 1));
}

} // namespace

bool CIRAluInstruction::HasRegisterAccessReport() const
{
    return g_cReportedInHalves.Contains(Opcode()) || g_cReportedWhole.Contains(Opcode()) || g_cReadsCarry.Contains(Opcode());
}

void CIRAluInstruction::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    if (g_cReadsCarry.Contains(Opcode()))
        ReportCarryAccesses(visitor);
    else if (g_cReportedInHalves.Contains(Opcode()) || g_cReportedWhole.Contains(Opcode()))
        ReportRegisterAccessParts(visitor, g_cReportedInHalves.Contains(Opcode()));
}

void CIRAluInstruction::ReportRegisterAccessParts(CRegisterAccessVisitor& visitor, bool allowsSplitMode) const
{
    const bool isSplit = Width() > 8 && Block() && MustSplitSimd16(Block()->Platform(), Block()->Workarounds());
    const uint32_t tiedPieces = isSplit && allowsSplitMode && Width() == 16 ? 2 : 1;
    visitor.SetSplitMode(isSplit && allowsSplitMode);
    RecordTiedSourceAccesses(visitor, tiedPieces);
    RecordTrailingTiedSourceAccesses(visitor, tiedPieces);

    const uint32_t pieces = isSplit ? Width() / 8 : 1;
    for (uint32_t piece = 0; piece < pieces; ++piece)
    {
        if (GetFlagDestinationCount() != 0)
            visitor.AddExtraDestinationWrite();
        if (!m_writesAccumulator)
            visitor.AddDestinationWritePiece(0, piece, pieces);
        for (uint32_t source = 0; source < GetSourceCount(); ++source)
        {
            if (!SourceTakenFromAccumulator(source))
                ReportSource(visitor, *this, source, piece, pieces);
        }
        if (m_isPredicated && GetFlagSourceCount() != 0)
            visitor.AddExtraSourceRead();
        visitor.EndAccessGroup();
    }
}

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

void CIRAluInstruction::RecordTiedSourceAccesses(CRegisterAccessVisitor& visitor, uint32_t pieces) const
{
    if (!m_isPredicated)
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
