// The first generation of the compute stage layer: the dispatcher, the payload declarations, the entry and exit
// sequences of the program and the memory handlers.
#pragma once

#include "translate/stages/compute/compute_translator.h"

namespace TARN
{

class CIRBarrierInstructionLoomA;
class CSimdTranslatorLoomA;

/// The LoomA layer, which LoomB keeps for everything that it does not change.
class CComputeShaderTranslatorLoomA : public CComputeShaderTranslator
{
public:
    CComputeShaderTranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                                  CComputeShader& shader, uint32_t computeState, CSimdRegisterMapCompute& registerMap,
                                  CNativeKernel& kernel)
        : CComputeShaderTranslator(workarounds, platform, simdWidth, shader, computeState, registerMap, kernel)
    {
    }

    /// The thread header, then the shared memory and the thread ids.
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The entry function starts with the entry sequence and ends the thread.
    [[nodiscard]] ErrorCode BeginFunction(CShaderFunction& function, CIRInstructionList& block) override;
    /// The compute opcodes go to this layer's handlers, every other opcode to the SIMD path.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    /// IL SYNC; LoomA has no SYNC_VOTE.
    [[nodiscard]] virtual ErrorCode TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Payload and program sequences (compute_payload.cpp)

    [[nodiscard]] virtual ErrorCode DeclarePayloadRegisters();
    /// The shared-memory variables whose offsets the dispatch delivers, eight dwords to a register.
    [[nodiscard]] virtual ErrorCode DeclareSharedMemoryRegisters();
    /// The flat thread ids, then each component of the thread ids, for every instance.
    [[nodiscard]] virtual ErrorCode DeclareInstancePayloadRegisters();
    /// The declared constant registers, two to a payload register, which both members of a pair share.
    [[nodiscard]] ErrorCode DeclareConstantPairs();
    /// The set-up before the body: probes, prologue workarounds, the thread ids and the system-value inputs.
    [[nodiscard]] virtual ErrorCode EmitEntrySequence(CIRInstructionList& block);
    /// The message that ends the thread.
    [[nodiscard]] virtual ErrorCode EmitThreadEnd(CIRInstructionList& block);
    /// The input elements of the system values, a channel each.
    [[nodiscard]] virtual ErrorCode EmitGlobalThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel);
    [[nodiscard]] virtual ErrorCode EmitThreadGroupCountInput(CIRInstructionList& block, uint32_t element, uint32_t channel);
    [[nodiscard]] virtual ErrorCode EmitThreadGroupIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel);
    [[nodiscard]] virtual ErrorCode EmitFlatThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel);

    // ---- Memory through addresses (compute_resources.cpp)

    /// IL STORE_PTR_U8, STORE_PTR_U16 and STORE_PTR.
    [[nodiscard]] virtual ErrorCode TranslatePointerStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL LOAD_PTR_U8, LOAD_PTR_U16 and LOAD_PTR.
    [[nodiscard]] virtual ErrorCode TranslatePointerLoad(const CShaderInstruction& il, CIRInstructionList& block);

    /// IL ATOMIC_ADD_PTR to ATOMIC_XOR_PTR: one atomic a lane, whose old value goes to channel x of destination 0.
    [[nodiscard]] virtual ErrorCode TranslatePointerAtomic(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Block messages (compute_block_messages.cpp)

    /// IL LOAD_BLOCK_BUFFER_X4 and X8: up to eight values of each lane from a linear buffer.
    [[nodiscard]] virtual ErrorCode TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL STORE_BLOCK_BUFFER_X4 and X8.
    [[nodiscard]] virtual ErrorCode TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL LOAD_BLOCK_IMAGE_X4 and X8 (rows of an image at the lanes' x) and LOAD_BLOCK_RECT_X4 to X16 (a rectangle).
    [[nodiscard]] virtual ErrorCode TranslateImageBlockLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL STORE_BLOCK_IMAGE_X4 and X8 and STORE_BLOCK_RECT_X4 to X16.
    [[nodiscard]] virtual ErrorCode TranslateImageBlockStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Whether a rectangle of `width` elements of a kind and `height` rows fits one block message; `width` becomes bytes.
    /// `declaredCount` is the count that the declaration gives, `blockUnit` the opcode's own where that is not 1 or 2.
    [[nodiscard]] ErrorCode CheckAccessLimits(uint32_t blockUnit, IL_PRECISION elementKind, uint32_t declaredCount,
                                              uint32_t& width, uint32_t height) const;

    // ---- Register-level operations (compute_packing.cpp)

    /// IL PACK_U8 and PACK_U16: the low byte or half of each source into one 32-bit value.
    [[nodiscard]] virtual ErrorCode TranslatePack(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL UNPACK_U8 and UNPACK_U16: each byte or half of source 0 into a destination of its own.
    [[nodiscard]] virtual ErrorCode TranslateUnpack(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL NULL_PTR: the null pointer of the address space of source 0.
    [[nodiscard]] virtual ErrorCode TranslateNullPointer(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL CMP_NULL_PTR: whether the address of source 0 is, or is not, the null pointer of the address space of source 1.
    [[nodiscard]] virtual ErrorCode TranslateNullPointerCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL ADDRESS_OF: the address of a read-only resource, a constant buffer, a view, a shared-memory variable or a block
    /// of private memory.
    [[nodiscard]] virtual ErrorCode TranslateAddressOf(const CShaderInstruction& il, CIRInstructionList& block);
    /// In the current scope: each lane's byte offset of block `index` of private memory, into channel x of `offset`, whose
    /// registers are allocated.
    [[nodiscard]] ErrorCode EmitPrivateMemoryOffset(uint32_t index, CTemporary& offset);
    /// In the current scope: an address, `surface` into the channels of the surface and `offset` into those of the offset.
    [[nodiscard]] ErrorCode EmitAddressValue(const COperandRef& destination, uint32_t surface, const SOperandRecord& offset);
    /// In the current scope: the parts (four bytes or two halves) packed into the result.
    [[nodiscard]] ErrorCode EmitPack(IR_OPCODE opcode, const COperandRef& result, std::span<const SOperandRecord> parts);
    /// In the current scope: one extract of the value into each result, not predicated.
    [[nodiscard]] ErrorCode EmitExtracts(std::span<const IR_OPCODE> opcodes, std::span<const COperandRef> results,
                                         const SOperandRecord& value);

    // ---- Surface pairs (compute_surface_pairs.cpp). The messages answer whole registers of eight lanes, so they run only in
    // a program of one register a value.

    /// IL SURFACE_PAIR_QUERY to SURFACE_PAIR_CHECK_X4: LoomA sends each of them as the query of SURFACE_PAIR_QUERY.
    [[nodiscard]] virtual ErrorCode TranslateSurfacePairGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// The query: its header from the modes, the message, the first four values of the response into destination 0 and
    /// the first six to memory.
    [[nodiscard]] virtual ErrorCode EmitSurfacePairQuery(const CShaderInstruction& il, CIRInstructionList& block);
    /// What the query's message reads: the records of the loaded IL sources 0 to 2, and the two surfaces.
    struct SSurfacePairSources
    {
        SOperandRecord modes;
        SOperandRecord offsets;
        SOperandRecord extra;
        uint32_t firstSurface = 0;
        uint32_t secondSurface = 0;
    };
    /// IL sources 0, 1, ... loaded into `temporaries`, then their records into `records`, each immediate in a register:
    /// the operands of a surface-pair message.
    [[nodiscard]] ErrorCode LoadSurfacePairSources(const CShaderInstruction& il, std::initializer_list<CTemporary*> temporaries,
                                                   std::initializer_list<SOperandRecord*> records);
    /// In the current scope, for every instance: the message of the query, whose response goes to the message register;
    /// `responseValues` tells how many values of the lanes it holds.
    [[nodiscard]] virtual ErrorCode EmitComputeMessage(const SSurfacePairSources& sources, uint32_t& responseValues);

    // ---- After translation (compute_lowering.cpp)

    /// A load of several channels becomes one load a channel, unless a typed access of dwords takes them in one message.
    [[nodiscard]] ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                bool& flowChanged) override;
    [[nodiscard]] ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                 bool& flowChanged) override;
    /// Puts the message form of a generic access in front of it; a resource index known only at run time is first made
    /// one for all lanes.
    [[nodiscard]] ErrorCode LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains, CRegisterNumbering& registers,
                                                uint32_t functionId, CBasicBlock& block, bool& flowChanged,
                                                bool& needsRetry) override;

protected:
    /// The threads of the group over the lanes of a thread, when the group's size is fixed: 0 for a variable size, the
    /// number of hardware threads otherwise. Fails for an empty group or a lane count that no thread has.
    ErrorCode CountHardwareThreads(uint32_t& threads) const;
    /// The SYNC barrier of the group's barrier id, through the gateway where the instruction syncs the group's threads and
    /// the group may span more than one hardware thread; the caller adds the fences. The threads are counted, and so
    /// checked, only where the group's threads sync unless `countsThreadsAlways`.
    [[nodiscard]] ErrorCode AppendGroupBarrier(const CShaderInstruction& il, CIRInstructionList& block, bool countsThreadsAlways,
                                               CRefPtr<CIRBarrierInstructionLoomA>& barrier);

    /// Where the values of a surface-pair response go: the byte offset in x, the word above it in y, which the adds carry
    /// into, and the surface in z.
    struct SResponseAddress
    {
        CTemporary* address = nullptr;
        /// Bytes from one value of the lanes to the next.
        uint32_t step = 0;
    };
    /// In the current scope: the address of the first value of each lane, from IL source 2's offset (z) and surface (w).
    ErrorCode EmitResponseAddress(const SOperandRecord& store, const SResponseAddress& target);
    /// In the current scope: the address moves on by `addend`, carrying into its high word.
    ErrorCode EmitAddressAdvance(const SResponseAddress& target, const CIRSource& addend);
    /// For one instance: the address's offset becomes `low` + `addend`, and its high word takes the carry.
    ErrorCode EmitCarryingAdd(const CIRBuilder& ir, uint32_t instance, CTemporary& address, const CIRSource& low,
                              const CIRSource& addend);
    /// For one pass: the header block of the four modes of `modes`.
    ErrorCode EmitHeaderFromModes(const SLanes& lanes, uint32_t headerBlock, const SOperandRecord& modes);
    /// In the current scope: a store of channel `channel` of `value` at the address.
    ErrorCode EmitResponseStore(const SResponseAddress& target, CTemporary& value, uint32_t channel);
    /// The six values of a query's response, the destination's four and the first two of `rest`, to memory.
    ErrorCode EmitQueryResponseStores(const SOperandRecord& store, CTemporary& result, CTemporary& rest);
    /// Fails unless the generation has the surface unit and the program takes one register a value, as the response's
    /// registers are values of eight lanes.
    ErrorCode CheckSurfacePairSupport() const;
    /// The path translator's conditionals, which the masked parts of the surface pairs open.
    CSimdTranslatorLoomA& MaskBranches() const;
    /// The first two surfaces that a surface-pair opcode names; of an opcode of one surface, it and the resource after it.
    static void FindSurfaces(const CShaderInstruction& il, uint32_t& first, uint32_t& second);

private:
    /// The parts of an address, as the pointer files and the memory handlers take them.
    struct SAddressValue
    {
        uint32_t surface = 0;
        uint32_t offset = 0;
    };
    /// The null pointer of an address space; none for a file that is no address space.
    std::optional<SAddressValue> GetNullPointer(IL_REGISTER_TYPE file) const;
    /// The image of a block message, and of a rectangle its size in bytes and rows, checked against what one message
    /// can move; `width` and `height` are the IL sources that give the rectangle, none for the linear form.
    /// `blockUnit` is the opcode's count of values a lane, 0 for the linear form; `firstSizeSource` is the IL source of the
    /// rectangle's width, followed by its height.
    ErrorCode DescribeImageBlock(const CShaderInstruction& il, uint32_t imageNumber, uint32_t blockUnit, uint32_t firstSizeSource,
                                 IL_PRECISION precision, SImageBlockMessage& message) const;
    /// The binding-table index of an address space where the address does not carry it.
    ErrorCode ResolveSurface(IL_REGISTER_TYPE file, uint32_t number, bool isRead, std::optional<uint32_t>& bindingIndex) const;
    /// The element-table register of an input element, channel and instance; 0 out of range.
    uint32_t GetInputElementRegister(uint32_t element, uint32_t channel, uint32_t instance) const;
    /// Broadcasts dword `dword` of the map's register that `source` names into channel `channel` of an input element, in
    /// every instance; the map numbers that register on first asking.
    ErrorCode BroadcastToInputElement(CIRInstructionList& block, uint32_t element, uint32_t channel,
                                      uint32_t (CSimdRegisterMapCompute::*source)(), uint32_t dword);
    ErrorCode EmitSystemValueInputs(CIRInstructionList& block);
    ErrorCode SplitPerChannel(bool isStore, CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block);
    /// A load of dword channels at a uniform address as one read of four lanes, whose channels are then broadcast to the
    /// destinations.
    ErrorCode EmitUniformBlockRead(const CIRComputeResourceInstruction& wide, std::optional<uint32_t> address,
                                   CIRPosition position, CRegisterNumbering& registers, CBasicBlock& block);
    /// The flags with which an access takes one lane's binding index for a set of lanes.
    struct SLaneIndexChoice
    {
        uint32_t enabledLanes = 0;
        uint32_t remainingLanes = 0; ///< the lanes not served yet, at the head of the loop
        uint32_t servedLanes = 0;    ///< the lanes that the access serves
        uint32_t lanesLeft = 0;      ///< those left for the next pass
    };
    /// Puts the binding index of the last enabled lane into dword 7 of the access's header, in front of it; with `isLoop`
    /// the code opens a loop over the lanes' indices, whose pass serves the lanes that name that index.
    ErrorCode EmitLaneIndexChoice(const CIRComputeResourceInstruction& wide, bool isLoop, CIRPosition position,
                                  CRegisterNumbering& registers, CBasicBlock& block, SLaneIndexChoice& choice);
    /// Ends the loop after the access: back to its head while lanes are left.
    ErrorCode CloseLaneIndexLoop(const CIRComputeResourceInstruction& wide, CIRPosition position, const SLaneIndexChoice& choice,
                                 CBasicBlock& block);
    /// Sets the resource-index flag for a binding index known at compile time that lies outside the views.
    ErrorCode NoteConstantResourceIndex(uint32_t index);
};

} // namespace TARN
