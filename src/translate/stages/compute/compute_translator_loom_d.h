// The LoomD compute stage layer: the vote barrier and the indexed loads and stores over the LoomC layer.
#pragma once

#include "translate/stages/compute/compute_translator_loom_c.h"

namespace TARN
{

/// LoomD: the vote barrier and the operand registers given up after every instruction that succeeds; everything else as on
/// LoomC.
class CComputeShaderTranslatorLoomD : public CComputeShaderTranslatorLoomC
{
public:
    using CComputeShaderTranslatorLoomC::CComputeShaderTranslatorLoomC;

    /// The float atomics through an address and the indexed loads and stores, then LoomC's dispatcher.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// IL SYNC_VOTE: a gateway barrier that counts the lanes of the condition over the group; SYNC as on LoomC.
    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL LOAD_INDEXED_U8, LOAD_INDEXED_U16 and LOAD_INDEXED: a load from base + index * stride + offset.
    [[nodiscard]] virtual ErrorCode TranslateIndexedLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL STORE_INDEXED_U8, STORE_INDEXED_U16 and STORE_INDEXED: a store at base + index * stride + offset.
    [[nodiscard]] virtual ErrorCode TranslateIndexedStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// The indexed accesses become one message of all channels where they are typed with a stride of four bytes, else one
    /// message a channel; the others as on LoomC.
    [[nodiscard]] ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                bool& flowChanged) override;
    [[nodiscard]] ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                 bool& flowChanged) override;

    /// What an indexed message sends besides its operands.
    struct SIndexedMessage
    {
        IR_OPCODE opcode = IR_OPCODE::NONE;
        uint32_t channelMask = g_cAllChannels; ///< the channels that a store writes or a load reads
        uint32_t bindingIndex = STATELESS_BINDING_INDEX;
        IL_REGISTER_TYPE resourceFile = IL_REGISTER_TYPE::NONE;
        uint32_t elementBytes = 4;
    };
    /// In the current scope, for every instance: one message at base + index * stride + offset that the hardware
    /// computes, with the header where the memory is reached without a binding-table entry; a store of the channels of the
    /// mask of `data`, or, without data, a load of the channels of the mask into those components of `result`.
    [[nodiscard]] ErrorCode EmitIndexedMessages(const SIndexedMessage& message, const SOperandRecord& base,
                                                const SOperandRecord& index, const SOperandRecord& stride,
                                                const SOperandRecord& offset, const SOperandRecord* data, CTemporary* result);

private:
    ErrorCode TranslateIndexedAccess(bool isStore, const CShaderInstruction& il, CIRInstructionList& block);
    /// The split of an indexed load or store, which it takes out.
    ErrorCode SplitIndexedAccess(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);
    /// In the current scope, for every instance, half and channel of `mask`: one vote (SYNC_VOTE) of the flag of
    /// `condition` with the barrier word in register `barrierWord`, its answer into `result`.
    ErrorCode EmitGatewayMessagePerChannel(CTemporary& result, uint32_t mask, CTemporary& condition, uint32_t barrierWord);
};

} // namespace TARN
