// An instruction of any kind, opcode and shape, for tests of what the base classes do by themselves.
#pragma once

#include "ir/factory.h"
#include "ir/message_instruction.h"

namespace TARN
{

// Lets a test set by hand the answers that an instruction class would otherwise work out for
// itself. The public fields feed the overridden queries, while opcode, kind and width are fixed at
// construction. Construction leaves the operands unallocated, so `Initialize` must succeed before
// they are used; `MakeTestInstruction` does both steps.
template <class Base>
class CTestInstructionOf : public Base
{
public:
    CTestInstructionOf(CObjectPool& pool, IR_OPCODE opcode, IR_KIND kind, uint32_t width) : Base(pool, kind, width, opcode) {}
    // The second argument is the width in groups of eight lanes, rounded up: width 16 gives 2,
    // width 1 gives 1.
    ErrorCode Initialize(SOperandCounts counts) { return this->AllocateOperands(counts, DivideRoundingUp(this->Width(), 8)); }

    CIRInstructionRef Clone() const override { return this->CloneOf(*this); }
    bool IsPredicated() const override { return isPredicated; }
    bool IsPredicateInverted() const override { return isInverted; }
    void SetPredicateInverted(bool isOn) override { isInverted = isOn; }
    // Bit n stands for destination n, so a mask of 2 marks destination 1 alone; the index must
    // stay below 32.
    bool IsDedicatedDestination(uint32_t destination) const override { return dedicatedMask >> destination & 1; }
    IR_TYPE GetSourceDataType(uint32_t) const override { return sourceType; }
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return destinationType; }
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool IsPlainMove() const override { return this->Opcode() == IR_OPCODE::MOV_IMM; }
    /// A phi keeps the flag that marks it as written regardless of the mask, as the merge markers do.
    void SetMarkerFlag(bool isOn) override { isMarkerFlagged = isOn; }
    bool GetMarkerFlag() const override { return isMarkerFlagged; }
    bool IsConstantLoad() const override
    {
        // The count is tested first, so `Source(0)` is read only when there is exactly one counted
        // source.
        return this->Opcode() == IR_OPCODE::MOV_IMM && this->GetCountedSourceCount() == 1 && this->Source(0).IsImmediate();
    }

    bool isPredicated = false;
    bool isInverted = false;
    bool isMarkerFlagged = false;
    uint32_t dedicatedMask = 0;
    IR_TYPE sourceType = IR_TYPE::UNTYPED;
    IR_TYPE destinationType = IR_TYPE::UNTYPED;
};

using CTestInstruction = CTestInstructionOf<CIRInstruction>;

// Gives null when creation or operand allocation fails, so callers must check before using the
// result.
inline CRefPtr<CTestInstruction> MakeTestInstruction(CObjectPool& pool, IR_OPCODE opcode, SOperandCounts counts,
                                                     uint32_t width = 8, IR_KIND kind = IR_KIND::ALU)
{
    CRefPtr<CTestInstruction> made;
    if (!Initialized(made, NewInstruction<CTestInstruction>(pool, opcode, kind, width), counts).Succeeded())
        return nullptr;
    return made;
}

} // namespace TARN
