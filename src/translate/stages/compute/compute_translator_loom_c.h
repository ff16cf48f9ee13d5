// The LoomC compute stage layer, which the newest core builds on: memory through address spaces, the thread payload in
// the platform's order and its own labels.
#pragma once

#include "support/containers/bit_vector.h"
#include "support/containers/hash_map.h"
#include "translate/stages/compute/compute_translator_loom_b.h"

#include <functional>

namespace TARN
{

class CIRBlockMessageInstructionLoomA;
class CIRSamplerInstruction;

/// LoomC and the newest core: the barrier's own flags, the thread payload in the order that the platform asks for, with
/// the packed constants of OpenCL kernels, and its own label ids by IL label number.
class CComputeShaderTranslatorLoomC : public CComputeShaderTranslatorLoomB
{
public:
    using CComputeShaderTranslatorLoomB::CComputeShaderTranslatorLoomB;

    /// The binding-table index of memory reached by its address rather than through a binding-table entry.
    static constexpr uint32_t STATELESS_BINDING_INDEX = 255;
    /// The payload size above which the constants go first, where the platform asks for it.
    static constexpr uint32_t LARGE_PAYLOAD_BYTES = 4032;

    /// Opcodes of this level's own handlers, else the LoomA dispatcher.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// IL SYNC; SYNC_VOTE is refused.
    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL NULL_PTR: 0 in the address spaces reached by a plain address; shared and private memory keep the LoomA form.
    [[nodiscard]] ErrorCode TranslateNullPointer(const CShaderInstruction& il, CIRInstructionList& block) override;

    /// The thread header, then the thread payload.
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The thread ids and the constants, in the order of the platform and the payload's size.
    [[nodiscard]] virtual ErrorCode DeclareThreadPayload();
    /// OpenCL's packed constants, OpenGL's group count and the pairs of temporaries that the payload fills.
    [[nodiscard]] virtual ErrorCode DeclareConstantPayload();
    /// The flat thread ids, then each component of the thread ids, for every instance.
    [[nodiscard]] virtual ErrorCode DeclareThreadIdPayload() { return DeclareInstancePayloadRegisters(); }

    // ---- Memory through the address spaces (compute_address_spaces.cpp). Each first hands the instruction to the LoomA form
    // when the shader asks for the base address lowering.

    /// IL STORE_PTR_U8, STORE_PTR_U16 and STORE_PTR through global, shared, private or generic memory.
    [[nodiscard]] ErrorCode TranslatePointerStore(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL LOAD_PTR_U8, LOAD_PTR_U16 and LOAD_PTR through global, shared, private or generic memory.
    [[nodiscard]] ErrorCode TranslatePointerLoad(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL ATOMIC_ADD_PTR to ATOMIC_XOR_PTR: through TranslateAtomicOperation, never the LoomA form.
    [[nodiscard]] ErrorCode TranslatePointerAtomic(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The pointer atomics, the float ones of LoomD among them: one message a lane, to global memory, shared memory, or,
    /// for a generic address, to whichever the lane's address lies in.
    [[nodiscard]] virtual ErrorCode TranslateAtomicOperation(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL LOAD_BLOCK_BUFFER_X4 and X8 from a resource, a constant buffer or a view; 64-bit addresses take the address form.
    [[nodiscard]] ErrorCode TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL STORE_BLOCK_BUFFER_X4 and X8 to global memory.
    [[nodiscard]] ErrorCode TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL ADDRESS_OF: the address of a buffer, of a block of shared memory or of a lane's block of private memory.
    [[nodiscard]] ErrorCode TranslateAddressOf(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL CMP_NULL_PTR: the address of source 0 compared with 0 where the address space is reached by a plain address.
    [[nodiscard]] virtual ErrorCode TranslateAddressCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL IS_GLOBAL_PTR, IS_SHARED_PTR and IS_PRIVATE_PTR: whether an address lies in the shared or the private window.
    [[nodiscard]] virtual ErrorCode TranslateAddressWindowQuery(const CShaderInstruction& il, CIRInstructionList& block);
    /// After the barrier of a SYNC over the sampler's writes: the message that waits for the sampler.
    [[nodiscard]] virtual ErrorCode EmitSyncSamplerMessage(const CShaderInstruction& il, CIRInstructionList& block);

    /// The IR atomic of an IL pointer atomic for 64-bit or 32-bit addresses; `isSubtraction` takes the subtract of an add.
    [[nodiscard]] static ErrorCode SelectAtomicOpcode(IL_OPCODE opcode, bool isWide, bool isSubtraction, IR_OPCODE& selected);

    /// A register of the payload and the dword of it that holds a value.
    using SPayloadDword = CSimdRegisterMapCompute::SPayloadDword;
    /// An address window: the payload dwords of its base and its size.
    struct SAddressWindow
    {
        SPayloadDword base;
        SPayloadDword size;
    };
    /// The shared-memory window, or the private-memory window, as the payload declares it; fails where it does not.
    [[nodiscard]] ErrorCode FindAddressWindow(bool isShared, SAddressWindow& window) const;
    /// In the current scope: whether each lane's address lies in [base, base + size) of the window, a 32-bit boolean
    /// into component x of `result`.
    [[nodiscard]] ErrorCode EmitOffsetArithmetic(const SOperandRecord& address, const SAddressWindow& window,
                                                 const COperandRef& result);

    /// What a message at a 64-bit or 32-bit address sends besides its operands.
    struct SAddressMessage
    {
        IL_REGISTER_TYPE resourceFile = IL_REGISTER_TYPE::NONE;
        uint32_t bindingIndex = STATELESS_BINDING_INDEX;
        uint32_t accessSize = 4;
        uint32_t channelMask = g_cAllChannels; ///< the channels that a store writes or a load reads
        bool isOffsetAligned = false;
        /// The 32-bit message sends the header of memory reached without a binding-table entry.
        bool hasHeader = false;
    };
    /// In the current scope, for every instance and half: a load of the channels of the message's mask at the 64-bit address
    /// (channel pair x of `address`) into those components of `result`, with the header in front.
    [[nodiscard]] ErrorCode EmitLoad64(CTemporary& result, const SAddressMessage& message, const SOperandRecord& address);
    /// The same for a store of the channels of the message's mask of `data`.
    [[nodiscard]] ErrorCode EmitStore64(const SAddressMessage& message, const SOperandRecord& address,
                                        const SOperandRecord& data);
    /// In the current scope, for every instance and half: one atomic at the 64-bit address, its old value into channel x
    /// of `result`; `comparison` only for a compare and exchange.
    [[nodiscard]] ErrorCode EmitAtomic64(IR_OPCODE opcode, const SAddressMessage& message, const SOperandRecord& address,
                                         const SOperandRecord& data, const SOperandRecord* comparison, CTemporary& result);
    /// The same at a 32-bit address, one message for each instance at the program's width even where the scope splits.
    [[nodiscard]] ErrorCode EmitAtomic32(IR_OPCODE opcode, const SAddressMessage& message, const SOperandRecord& address,
                                         const SOperandRecord& data, const SOperandRecord* comparison, CTemporary& result);
    /// In the current scope, for every instance and half: a block write of `valueCount` values at the 64-bit address,
    /// value k from component k of `data[0]` and, from the fifth on, of `data[1]`; each step starts one step's data on.
    [[nodiscard]] ErrorCode EmitBlockWrite(uint32_t valueCount, const SOperandRecord& address, const SOperandRecord* data);
    /// The same for a read into `first` and `second`.
    [[nodiscard]] ErrorCode EmitBlockRead(uint32_t valueCount, const SOperandRecord& address, CTemporary& first,
                                          CTemporary* second);
    /// What a block message of `EmitBlockSteps` takes besides its address: its values or destination, and what follows it.
    struct SBlockStepFill
    {
        using AfterAppend = std::function<ErrorCode(const SLanes&)>;
        std::function<void(CIRBlockMessageInstructionLoomA&, const SLanes&)> beforeAppend;
        AfterAppend afterAppend;
    };
    /// One block message of `opcode` for every instance and half of the current scope, each step's at the 64-bit address
    /// plus the data of the steps before it, in values of the selector's size; fails the scope for another size.
    [[nodiscard]] ErrorCode EmitBlockSteps(IR_OPCODE opcode, uint32_t valueCount, OPERAND_SELECTOR selector,
                                           const SOperandRecord& address, const SBlockStepFill& fill);

    // ---- Surface-message blocks and messages (compute_surface_operations.cpp)

    /// Whether the opcode builds or reads a surface-message block, or sends such a message.
    static bool IsSurfaceOperation(IL_OPCODE opcode);
    [[nodiscard]] virtual ErrorCode TranslateSurfaceOperation(const CShaderInstruction& il, CIRInstructionList& block);
    /// An operation on a parameter or result block: one instruction of its own opcode.
    [[nodiscard]] virtual ErrorCode TranslateBlockOperation(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL HALF_SHIFT_ONE and HALF_SHIFT_TWO: halves of eight lanes of two values joined.
    [[nodiscard]] virtual ErrorCode TranslateHalfShift(const CShaderInstruction& il, CIRInstructionList& block);
    /// A surface message, whose response is split into the destinations.
    [[nodiscard]] virtual ErrorCode TranslateSurfaceMessage(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- The sampler's filter functions (compute_sampler_messages.cpp)

    static bool IsSamplerFilterMessage(IL_OPCODE opcode);
    /// Checks the resource and sampler operands, then sends the message.
    [[nodiscard]] virtual ErrorCode TranslateSamplerFilterMessage(const CShaderInstruction& il, CIRInstructionList& block);
    /// One message of eight lanes, whose response is written to shared memory from the address in channel x of
    /// destination 0.
    [[nodiscard]] virtual ErrorCode TranslateSamplerMessageToMemory(const CShaderInstruction& il, CIRInstructionList& block);
    /// One message of sixteen lanes for each instance, into channel x of destination 0; or, spread over its four
    /// channels, for the first instance.
    [[nodiscard]] virtual ErrorCode TranslateSamplerMessageToRegister(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- After translation (compute_lowering_loom_c.cpp)

    /// A load of several channels becomes one message of them all where it is typed with a stride of four bytes, else one
    /// message a channel; a 32-bit load without a binding-table entry may be widened to 64-bit addresses.
    [[nodiscard]] ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                bool& flowChanged) override;
    [[nodiscard]] ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                 bool& flowChanged) override;
    /// The LoomA expansion, for a generic access that the splits have not rewritten.
    [[nodiscard]] ErrorCode LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains, CRegisterNumbering& registers,
                                                uint32_t functionId, CBasicBlock& block, bool& flowChanged,
                                                bool& needsRetry) override;
    /// In front of a 32-bit load or store through binding index 255: one 64-bit message a channel, at the channel's address
    /// widened; the caller takes the access out.
    [[nodiscard]] virtual ErrorCode LowerStatelessLoad(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);
    [[nodiscard]] virtual ErrorCode LowerStatelessStore(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);

    /// The id of an IL label, a new one the first time; with `define` the label is placed here, and placing it twice fails.
    [[nodiscard]] ErrorCode GetLabelId(uint32_t number, bool define, uint32_t& id);
    bool IsLabelDefined(uint32_t number) const { return m_definedLabels.Test(number); }
    /// The SIMD path's per-lane jumps keep their labels here.
    [[nodiscard]] ErrorCode MapStageLabelKey(uint32_t number, bool define, uint32_t& id) override
    {
        return GetLabelId(number, define, id);
    }
    bool IsStageLabelKeyDefined(uint32_t number) const override { return IsLabelDefined(number); }
    /// Nothing in this layer sets it.
    bool IsAuxiliaryFlagSet() const { return m_auxiliaryFlag != 0; }
    /// Whether the kernel's addresses take 8 bytes.
    bool UsesWideAddresses() const;
    uint32_t GetStatelessBindingIndex() const { return STATELESS_BINDING_INDEX; }
    /// Whether the shader hands the address-space instructions, and their splits, to the LoomA forms.
    bool UsesBaseAddressLowering() const;

protected:
    /// The conditional of a generic access: the lanes whose address lies outside the shared-memory window first, then the
    /// others.
    [[nodiscard]] ErrorCode BeginOutsideWindow(const SOperandRecord& address, CIRInstructionList& block);
    [[nodiscard]] ErrorCode BeginInsideWindow(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EndWindowConditional(CIRInstructionList& block);
    /// A value that a message at 64-bit addresses read, and its channels that it read.
    struct SReadValue
    {
        const SOperandRecord* value = nullptr;
        uint32_t channels = 0;
    };
    /// After such a message in the outside branch of a generic access: a direct copy of each value that the message read,
    /// other than an immediate, into the 64-bit copy of the address, which nothing reads afterwards.
    [[nodiscard]] ErrorCode EmitCopiesIntoWideAddress(CTemporary& wideAddress, std::span<const SReadValue> values);

public:
private:
    /// The address space of a load, store or atomic through an address.
    struct SAddressSpace
    {
        SAddressMessage message;
        bool isWide = false;    ///< addresses of 64 bits
        bool isGeneric = false; ///< each lane's address is tested against the shared-memory window
    };
    /// Loads also read resources and constant buffers, as global memory.
    ErrorCode ResolveAddressSpace(IL_REGISTER_TYPE file, bool isRead, SAddressSpace& space) const;
    /// The space of a load or store through an address of the memory in `file`, with the message of the channels of
    /// `channelMask`, whose elements the data operand's `precision` sizes.
    ErrorCode ResolvePointerAccess(const CShaderInstruction& il, IL_REGISTER_TYPE file, bool isRead, IL_PRECISION precision,
                                   uint32_t channelMask, SAddressSpace& space) const;
    /// A load or store through an address: `data` for a store, `result` for a load.
    ErrorCode EmitAddressSpaceAccess(const SAddressSpace& space, const SOperandRecord& address, const SOperandRecord* data,
                                     CTemporary* result);
    CIRBuilder FlowIr(CIRInstructionList& block) const;
    /// A filter-function message of the resource and sampler of the IL instruction, with the payload registers, not yet
    /// appended; its response goes to a new register.
    ErrorCode EmitSamplerFilter(const CShaderInstruction& il, CIRInstructionList& block, std::span<const uint32_t> payload,
                                uint32_t width, uint32_t channelGroup, CRefPtr<CIRSamplerInstruction>& made);
    /// The blocks are values of sixteen lanes, of which only the first instance is computed.
    ErrorCode CheckSurfaceOperationWidth() const;
    /// The LoomC split of a load or store of the generic or 64-bit form, which it takes out.
    ErrorCode SplitAddressAccess(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);
    ErrorCode LowerStatelessAccess(bool isStore, CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);
    /// In the current scope: a 64-bit compare of `a` and `b` as 0 or ~0 in component x of `words`.
    ErrorCode EmitWideCompare(IR_OPCODE opcode, IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b,
                              CTemporary& words);

    /// Where the next packed constant goes: the dwords left in the current register and the registers opened so far.
    struct SConstantPacking
    {
        uint32_t freeDwords = 0;
        uint32_t registers = 0;
        uint32_t current = 0;
    };
    /// Places an item of `dwords` dwords; a new register is `opened` and declared with `usage`. `opensOnlyWhenFull` keeps
    /// a one-dword item from opening a register while any dword of the current one is free.
    ErrorCode PackConstant(SConstantPacking& packing, uint32_t dwords, PAYLOAD_USAGE usage, uint32_t opened,
                           bool opensOnlyWhenFull, CSimdRegisterMapCompute::SPayloadDword& place);
    /// Raw buffers of a view or resource declaration, or every constant buffer.
    ErrorCode PackAddressItems(SConstantPacking& packing, CSimdRegisterMapCompute::PACKED_CONSTANT kind);

    CHashMap<uint32_t, uint32_t> m_labelIds{LABEL_MAP_SIZE};
    CBitVector m_definedLabels;
    uint32_t m_auxiliaryFlag = 0;
    /// The number of the next filter-function message.
    uint32_t m_samplerMessages = 0;
};

} // namespace TARN
