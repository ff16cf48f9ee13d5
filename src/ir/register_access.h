// How an instruction tells liveness and allocation which registers each of its native instructions reads and writes.
#pragma once

#include "support/containers/small_stack.h"

namespace TARN
{

class CIRInstruction;
class CRegisterResolver;

/// One register of one operand.
struct SRegisterAccess
{
    uint32_t operand = 0; ///< slot index
    uint32_t part = 0;    ///< register within the operand
    bool isDestination = false;
    bool isWrite = false;
    /// A write of the group that copies a tied source into its destination, before the instruction proper writes it.
    bool copiesTiedSource = false;

    friend constexpr bool operator==(const SRegisterAccess&, const SRegisterAccess&) = default;
};

/// The register that an access of `instruction` names, and the value of its set.
uint32_t GetLayoutRegister(const CIRInstruction& instruction, const SRegisterAccess& access);
uint32_t GetLayoutRegisterRoot(const CIRInstruction& instruction, const SRegisterAccess& access, CRegisterResolver& resolver);

/// The instruction adds the accesses of one native instruction and ends the group; the derived class evaluates the sets
/// there, and clears them if it wants to.
class CRegisterAccessVisitor
{
public:
    using CAccessSet = CSmallStack<SRegisterAccess>;

    explicit CRegisterAccessVisitor(const CIRInstruction& instruction) : m_instruction(instruction) {}
    virtual ~CRegisterAccessVisitor() = default;

    virtual void EndAccessGroup() = 0;
    /// Ends a group that copies a tied source into its destination.
    virtual void EndTiedAccessGroup() = 0;
    virtual bool IsDestinationPartExcluded(uint32_t /*destination*/, uint32_t /*part*/) const { return false; }

    // Whole operands, from the first register up.
    void AddDestinationRead(uint32_t destination);
    void AddDestinationWrite(uint32_t destination);
    void AddSourceRead(uint32_t source);
    // Flag operands, counted from the first of them.
    void AddExtraDestinationRead();
    void AddExtraDestinationWrite(uint32_t flag = 0);
    void AddExtraSourceRead(uint32_t flag = 0);
    // Some registers of an operand, from the last of them down.
    void AddDestinationReadRange(uint32_t destination, uint32_t first, uint32_t count);
    void AddDestinationWriteRange(uint32_t destination, uint32_t first, uint32_t count);
    void AddSourceReadRange(uint32_t source, uint32_t first, uint32_t count);
    // The share of an operand that falls to one of several equal pieces of the instruction.
    void AddDestinationWritePiece(uint32_t destination, uint32_t piece, uint32_t pieces);
    void AddSourceReadPiece(uint32_t source, uint32_t piece, uint32_t pieces);

    /// Whether the groups that follow are the halves of a split instruction.
    void SetSplitMode(bool isSplit) { m_isSplit = isSplit; }
    bool IsSplitMode() const { return m_isSplit; }
    /// False once an access has been lost for lack of memory.
    bool IsOk() const { return m_isOk; }

protected:
    void ClearAccesses();

    const CIRInstruction& m_instruction;
    CAccessSet m_writes;
    CAccessSet m_reads;
    CAccessSet m_flagWrites;
    CAccessSet m_flagReads;
    bool m_isOk = true;

private:
    void Add(SRegisterAccess access);
    void AddAll(SRegisterAccess access);
    void AddRange(SRegisterAccess first, uint32_t count);
    void AddPiece(SRegisterAccess access, uint32_t piece, uint32_t pieces);

    bool m_isSplit = false;
};

} // namespace TARN
