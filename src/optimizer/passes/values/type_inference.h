// Gives a data type to the destinations that the translator left untyped, on the instructions that only move or regroup
// values: such a destination takes the type of the values that flow into it or, failing that, the type that its readers
// require. The walk repeats while a sweep types something, at most eight times, so a type travels at most that far along a
// chain of moves. Only programs of the SIMD path are typed; the change flag is left as it was.
#pragma once

#include "ir/data_types.h"
#include "optimizer/pass.h"

namespace TARN
{

class CTypeInferencePass final : public CPass
{
public:
    using CPass::CPass;

    static constexpr uint32_t g_cMaxSweeps = 8;

    [[nodiscard]] ErrorCode Run();
    /// One block; `typed` is set when a destination got a type.
    void TypeBlock(CBasicBlock& block, bool& typed) const;
    /// A type for destination 0 of a move or merge; untyped when none is found or the values disagree.
    IR_TYPE InferType(const CIRInstruction& instruction) const;
    /// The type that the readers of the register require of it; untyped when none requires one or they disagree.
    IR_TYPE InferTypeFromUses(uint32_t number, bool& hasConflict) const;

private:
    /// Types what the instruction leaves untyped where it can; whether a destination that it would type is still untyped.
    bool TypeInstruction(CIRInstruction& instruction, bool& typed) const;
    /// Types the destination from its readers where it is untyped.
    bool TypeFromUses(SIROperand& destination) const;
};

} // namespace TARN
