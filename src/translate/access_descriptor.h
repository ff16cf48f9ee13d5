// A data movement that a translator hands to the path translator: a constant-buffer read at per-lane offsets into the
// source-channel registers of one IL source channel, or, without a block, one instruction built on registers that the caller
// names and handed back.
#pragma once

#include "compiler/target/binding_descriptor.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/operand.h"
#include "ir/register_numbering.h"

namespace TARN
{

class CIRInstructionList;
class CObjectPool;

struct SAccessDescriptor
{
    /// Where the instructions go, one set for each instance; null builds one instruction into `result`.
    CIRInstructionList* block = nullptr;
    /// Without a block: where the instruction is made.
    CObjectPool* pool = nullptr;
    uint8_t flags = 0; ///< INSTRUCTION_FLAG bits of every instruction made

    // What the read names, copied into the instruction.
    uint32_t bufferRegister = 0; ///< the IL register number of the buffer
    uint32_t bindingIndex = 0;   ///< the index of the buffer's binding
    uint32_t component = 0;      ///< the component of the element that the channel reads

    uint32_t rows = 1; ///< register rows of the instruction
    OPERAND_SELECTOR precision = OPERAND_SELECTOR::FULL;
    /// The IL source and channel whose source-channel registers take the value, with a block.
    uint32_t source = 0;
    uint32_t channel = 0;
    /// The address register entry that holds each lane's element index, with a block.
    uint32_t addressEntry = 0;

    /// Without a block: the registers of the destination and of the per-lane offsets.
    uint32_t destinationRegister = REGISTER_UNASSIGNED;
    uint32_t sourceRegister = REGISTER_UNASSIGNED;
    /// The buffer's base, for an instruction that takes a message header.
    uint32_t leadingSourceRegister = REGISTER_UNASSIGNED;
    uint32_t immediate = 0; ///< the element offset added to the per-lane offsets

    /// How the buffer is bound; an address in a register (INLINE_DESCRIPTOR, FIRST_INLINE_REGION) adds that register as a
    /// source.
    BINDING_KIND bindingKind = BINDING_KIND::FIXED;
    uint32_t extraSourceRegister = REGISTER_UNASSIGNED;
    uint32_t extraSourceElement = 0;
    /// The binding-table index is added at run time from the last source.
    bool hasDynamicBindingIndex = false;
    uint32_t lastSourceRegister = REGISTER_UNASSIGNED;
    uint32_t lastSourceElement = 0;

    /// Without a block: the instruction built.
    CIRDataMovementRef result;

    /// Whether the buffer's address comes from a register of the payload.
    constexpr bool HasAddressSource() const
    {
        return bindingKind == BINDING_KIND::INLINE_DESCRIPTOR || bindingKind == BINDING_KIND::FIRST_INLINE_REGION;
    }
};

} // namespace TARN
