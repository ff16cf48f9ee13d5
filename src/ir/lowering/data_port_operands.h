// Operands that the data-port messages of several kinds work out in the same way.
#pragma once

#include "ir/lowering/lowering.h"
#include "native/encoding/message_descriptor.h"

namespace TARN
{

/// The total of all lanes, which a prefix sum leaves in its last one. An immediate stands for itself.
inline CNativeOperand PrefixSumTotal(const CLowering& lower, const SIROperand& sums, NATIVE_TYPE type = NATIVE_TYPE::UD)
{
    constexpr uint32_t registerLanes = 8;
    if (sums.IsImmediate())
        return lower.Plain(sums, type);
    return lower.Base(sums, (lower.Width() - 1) / registerLanes).As(type, registerLanes - 1).Scalar();
}

/// What to pack into a descriptor for a source that holds the binding-table index.
inline uint32_t GetConstantBindingIndex(const SIROperand& bindingIndex)
{
    return bindingIndex.IsImmediate() ? bindingIndex.Immediate() : 0;
}

/// Gives the descriptor operand of the send. An index in a register is merged with the descriptor in the address register.
inline ErrorCode MergeBindingIndex(const CLowering& lower, const SIROperand& bindingIndex, SMessageDescriptor descriptor,
                                   CNativeOperand& operand)
{
    if (bindingIndex.IsImmediate())
    {
        operand = descriptor;
        return ErrorCode::Ok();
    }
    operand = AddressRegister().Scalar();
    return lower.Single().Or(AddressRegister(), lower.Plain(bindingIndex, NATIVE_TYPE::UB).Scalar(), descriptor);
}

} // namespace TARN
