/*
 * Collects the registers an instruction reads and writes, and turns a recorded access into a
 * register number. An access names an operand slot and a part within it, not a register. The
 * visitor's adding methods all end in Add, which sorts the access into one of four sets, by write
 * or read and by flag or ordinary operand. A set that refuses an entry clears m_isOk, so the sets
 * are complete only while that flag holds.
 */
#include "ir/register_access.h"

#include "ir/instruction.h"
#include "ir/register_numbering.h"

#include <algorithm>

namespace TARN
{

namespace
{

SRegisterAccess DestinationRead(uint32_t destination, uint32_t part = 0)
{
    return {destination, part, true, false};
}

SRegisterAccess DestinationWrite(uint32_t destination, uint32_t part = 0)
{
    return {destination, part, true, true};
}

SRegisterAccess SourceRead(uint32_t source, uint32_t part = 0)
{
    return {source, part, false, false};
}

const SIROperand& OperandOf(const CIRInstruction& instruction, const SRegisterAccess& access)
{
    // The first member of the key is true for a source, hence the negation.
    return instruction.Operand({!access.isDestination, access.operand});
}

} // namespace

uint32_t GetLayoutRegister(const CIRInstruction& instruction, const SRegisterAccess& access)
{
    // An operand at register 40 gives 42 for part 2.
    return OperandOf(instruction, access).Register() + access.part;
}

uint32_t GetLayoutRegisterRoot(const CIRInstruction& instruction, const SRegisterAccess& access, CRegisterResolver& resolver)
{
    // The part is added before resolving, so each register of an operand is resolved by itself.
    return resolver.Resolve(GetLayoutRegister(instruction, access));
}

void CRegisterAccessVisitor::Add(SRegisterAccess access)
{
    // Flag slots follow the ordinary ones: with two destinations, slot 2 is the first flag.
    const uint32_t firstFlag = access.isDestination ? m_instruction.GetDestinationCount() : m_instruction.GetCountedSourceCount();
    const bool isFlag = access.operand >= firstFlag;
    CAccessSet& set = access.isWrite ? (isFlag ? m_flagWrites : m_writes) : (isFlag ? m_flagReads : m_reads);
    // After one refused entry m_isOk stays false, whatever is added afterwards.
    m_isOk &= set.Push(access);
}

void CRegisterAccessVisitor::AddAll(SRegisterAccess access)
{
    // Runs from the given part to the operand's register count, so an operand without registers
    // adds nothing.
    for (const uint32_t count = OperandOf(m_instruction, access).RegisterCount(); access.part < count; ++access.part)
        Add(access);
}

void CRegisterAccessVisitor::AddRange(SRegisterAccess first, uint32_t count)
{
    // Adds the highest part first: part 4 with a count of 3 records 6, 5 and 4.
    while (count-- > 0)
        Add({first.operand, first.part + count, first.isDestination, first.isWrite});
}

void CRegisterAccessVisitor::AddPiece(SRegisterAccess access, uint32_t piece, uint32_t pieces)
{
    const uint32_t count = OperandOf(m_instruction, access).RegisterCount();
    access.part = std::min(piece, count - 1);
    AddRange(access, DivideRoundingUp(count, pieces));
}

void CRegisterAccessVisitor::AddDestinationRead(uint32_t destination)
{
    AddAll(DestinationRead(destination));
}

void CRegisterAccessVisitor::AddDestinationWrite(uint32_t destination)
{
    AddAll(DestinationWrite(destination));
}

void CRegisterAccessVisitor::AddSourceRead(uint32_t source)
{
    AddAll(SourceRead(source));
}

void CRegisterAccessVisitor::AddExtraDestinationRead()
{
    AddDestinationRead(m_instruction.GetDestinationCount());
}

void CRegisterAccessVisitor::AddExtraDestinationWrite(uint32_t flag)
{
    AddDestinationWrite(m_instruction.GetDestinationCount() + flag);
}

// With three counted sources, flag 1 is source slot 4.
void CRegisterAccessVisitor::AddExtraSourceRead(uint32_t flag)
{
    AddSourceRead(m_instruction.GetCountedSourceCount() + flag);
}

void CRegisterAccessVisitor::AddDestinationReadRange(uint32_t destination, uint32_t first, uint32_t count)
{
    AddRange(DestinationRead(destination, first), count);
}

void CRegisterAccessVisitor::AddDestinationWriteRange(uint32_t destination, uint32_t first, uint32_t count)
{
    AddRange(DestinationWrite(destination, first), count);
}

void CRegisterAccessVisitor::AddSourceReadRange(uint32_t source, uint32_t first, uint32_t count)
{
    AddRange(SourceRead(source, first), count);
}

void CRegisterAccessVisitor::AddDestinationWritePiece(uint32_t destination, uint32_t piece, uint32_t pieces)
{
    AddPiece(DestinationWrite(destination), piece, pieces);
}

void CRegisterAccessVisitor::AddSourceReadPiece(uint32_t source, uint32_t piece, uint32_t pieces)
{
    AddPiece(SourceRead(source), piece, pieces);
}

// Leaves m_isOk as it is, so an earlier refusal still shows after the sets are emptied.
void CRegisterAccessVisitor::ClearAccesses()
{
    for (CAccessSet* set : {&m_writes, &m_reads, &m_flagWrites, &m_flagReads})
        set->Clear();
}

} // namespace TARN
