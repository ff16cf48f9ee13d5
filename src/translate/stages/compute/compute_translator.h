// The compute stage layer: it owns the SIMD-path translator of a compute shader, declares the thread payload, answers the
// stage questions of that translator and translates the opcodes that only a compute shader has.
//
// The family follows the generations. CComputeShaderTranslator keeps what every generation shares: the labels, counters and
// nesting records that the SIMD path asks its owner for, the declaration queries, and the handlers of the pointer registers
// (IL file POINTER), whose surface and offset parts live in two tables of the register map. The LoomA layer adds the
// dispatcher, the payload declarations, the entry and exit sequences of the program and the memory handlers; LoomB changes
// the barrier and the surface-pair queries.
//
// Instructions that a handler makes outside an emission scope run once for each instance of the register map: the second
// instance of a program of at most sixteen lanes starts at channel group 2. Each takes the IL index that the block carries.
#pragma once

#include "regalloc/simd_compute_register_map.h"
#include "support/containers/bit_vector.h"
#include "support/containers/hash_map.h"
#include "support/containers/small_stack.h"
#include "translate/simd/simd_translator.h"
#include "translate/stages/stage_flow_records.h"

#include <functional>
#include <optional>
#include <span>

namespace TARN
{

class CComputeShader;
class CIRBarrierInstructionLoomA;
class CIRBlockMessageInstructionLoomA;
class CIRComputeResourceInstruction;
class CIRSamplerInstruction;
class CNativeKernel;
class CShaderResourceDecl;
class CSimdTranslatorLoomA;

/// The bytes of each element that a load or store through an address moves: fixed by the opcode, or the precision of its
/// data operand.
uint32_t AccessSizeOf(IL_OPCODE opcode, IL_PRECISION precision);
/// Whether the constant offset (source 2) of a load or store through an address keeps every address a multiple of four.
bool HasAlignedOffset(const CShaderInstruction& il);
/// A register that a lowered message writes in place of an access's destination takes the form of the access's first
/// destination: its narrowing and its element selector.
void CarryDestinationForm(const CIRComputeResourceInstruction& wide, SIROperand& destination);

class CComputeShaderTranslator : public CStageFlowTranslator
{
public:
    /// The size of the label map.
    static constexpr uint32_t LABEL_MAP_SIZE = 53;

    ~CComputeShaderTranslator() override;

    /// Written by the compute driver right after creation: barriers take the workaround form.
    void SetBarrierWorkaround(bool enabled) { m_barrierWorkaround = enabled; }
    /// The compute driver's payload size in bytes over the threads of a group, where the payload order depends on it.
    void SetThreadGroupPayloadSize(uint32_t bytes) { m_threadGroupPayloadSize = bytes; }
    uint32_t GetThreadGroupPayloadSize() const { return m_threadGroupPayloadSize; }
    bool UsesBarrierWorkaround() const { return m_barrierWorkaround; }
    /// Set by the post-translation lowering when a resource is indexed at run time; read by the compute driver.
    bool UsesResourceIndex() const { return m_usesResourceIndex; }

    CComputeShader& GetComputeShader() const { return *m_shader; }
    CSimdRegisterMapCompute& GetComputeRegisterMap() const { return *m_computeMap; }
    CNativeKernel& GetKernel() const { return *m_kernel; }
    /// The client option word that the compute driver handed over.
    uint32_t GetComputeState() const { return m_computeState; }
    CSimdTranslator* GetSimdTranslator() const { return m_simd.Get(); }

    // ---- Life

    /// Creates the SIMD-path translator of the family, with this layer as its owner.
    [[nodiscard]] ErrorCode Initialize() override;
    CInstructionTranslator* GetPathTranslator() override { return m_simd.Get(); }
    /// Lays the declared indexed arrays out in the register map, through the SIMD-path translator.
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;
    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override;
    /// The declared group size, and the client's compute state word as its chosen layout.
    SThreadGroupShape GetThreadGroupShape() const override;

    // ---- Declarations: read-only resources, views, shared memory and the fourth set (private memory)

    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t index) const override;
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t index) const override;
    SHADER_RESOURCE_TYPE GetSharedMemoryResourceType(uint32_t index) const override;
    SHADER_RESOURCE_TYPE GetFourthSetResourceType(uint32_t index) const override;
    /// "none" for a missing set or an undeclared entry.
    SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t index) const override;
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t index) const override;
    SHADER_RESOURCE_RETURN_TYPE GetSharedMemoryReturnType(uint32_t index) const override;
    SHADER_RESOURCE_RETURN_TYPE GetFourthSetReturnType(uint32_t index) const override;
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override;
    /// The byte offset of a shared-memory block; 0 for one that isn't declared.
    uint32_t GetResourceOffset(uint32_t index) const override;
    bool IsOutputIndexed(uint32_t output) const override;
    bool TestInputElementFlag(uint32_t element) const override;

    // ---- Functions

    /// The current function is the shader's first, or there is neither.
    bool IsMainFunction() const override;
    uint32_t GetCurrentFunctionId() const override;

    // ---- Pointer registers (compute_pointers.cpp). Each handler makes its instructions for every instance.

    /// IL DIFF_PTR: the offsets of sources 0 and 1, the second negated, into destination 0.
    [[nodiscard]] virtual ErrorCode TranslatePointerDifference(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL ADD_PTR: the surface of source 0 as it is, its offset plus source 1.
    [[nodiscard]] virtual ErrorCode TranslatePointerAdd(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL MOV from one pointer register to another, predicated or not.
    [[nodiscard]] virtual ErrorCode TranslatePointerMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL SELECT between two pointer registers by the zero test of source 0.
    [[nodiscard]] virtual ErrorCode TranslatePointerSelect(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL CMP_PTR: the surfaces compared as the high part, the offsets as the low part.
    [[nodiscard]] virtual ErrorCode TranslatePointerCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// Channel `channel` of the thread id within the group into input element `element`.
    [[nodiscard]] virtual ErrorCode EmitLocalThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel);

    // ---- Resource messages (compute_resources.cpp)

    /// What a load or store through an address sends besides its operands.
    struct SResourceMessage
    {
        IL_REGISTER_TYPE resourceFile = IL_REGISTER_TYPE::NONE;
        /// The binding-table index of the surface where it is known; otherwise channel y of the address names it.
        std::optional<uint32_t> bindingIndex = {};
        uint32_t accessSize = 4; ///< bytes of each element
        uint32_t channelMask = g_cAllChannels;
        /// Every address is a multiple of four.
        bool isOffsetAligned = false;
    };
    /// In the current scope, for every instance: a store of the channels of the mask of `data`, or, without data, a load of
    /// four channels into the components of `result`.
    [[nodiscard]] ErrorCode EmitResourceAccess(const SResourceMessage& message, const SOperandRecord& address,
                                               const SOperandRecord* data, const COperandRef* result);
    /// A store of source 1 at the address in source 0, in a scope of its own: `send(address, values)` sends the message.
    template <class Send>
    [[nodiscard]] ErrorCode EmitPointerStore(const CShaderInstruction& il, CIRInstructionList& block, Send send)
    {
        CSimdTranslator& simd = *GetSimdTranslator();
        CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
        CTemporary address(scope), data(scope);
        TARN_TRY(simd.LoadSource(0, address));
        TARN_TRY(simd.LoadSource(1, data));
        const SOperandRecord values = CSimdTranslator::SourceOf(il, 1, data);
        return send(CSimdTranslator::SourceOf(il, 0, address), values);
    }

    // ---- Block messages (compute_block_messages.cpp)

    /// What a block read or write of a linear buffer sends besides its operands.
    struct SBlockMessage
    {
        /// The binding-table index of the buffer where it is known; otherwise channel y of the address names it.
        std::optional<uint32_t> bindingIndex = {};
        uint32_t valueCount = 1; ///< 1 to 8
        uint32_t elementBytes = 4;
    };
    /// In the current scope, for every instance: a write of the values of `data` (two records of four), or, without
    /// data, a read into the components of `first` and, from the fifth value on, of `second`.
    [[nodiscard]] ErrorCode EmitLinearBlockMessage(const SBlockMessage& message, const SOperandRecord& address,
                                                   const SOperandRecord* data, CTemporary* first, CTemporary* second);
    /// In the current scope: loads the values that a block write stores, source 1 into `low` and, for an eight-value
    /// write, source 2 into `high`, and gives their records as the two of `data`.
    [[nodiscard]] ErrorCode LoadBlockWriteValues(const CShaderInstruction& il, bool isWide, CTemporary& low, CTemporary& high,
                                                 SOperandRecord (&data)[2]);
    /// The largest number of values that a block message moves for each lane.
    static constexpr uint32_t MAX_BLOCK_VALUES = 16;
    /// What a block read or write of an image sends besides its operands. Either a run of rows, one value of each lane a
    /// row, that starts at the lanes' x (the linear form); or a rectangle whose elements the message spreads over the lanes.
    struct SImageBlockMessage
    {
        uint32_t bindingIndex = 0;
        OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL; ///< the size of an element
        uint32_t valueCount = 1;                            ///< of the linear form, 1 to 8
        uint32_t widthBytes = 0;                            ///< of a rectangle; 0 for the linear form
        uint32_t height = 0;                                ///< rows of a rectangle
    };
    /// In the current scope, for every instance: a write of the values of `data` (records of four), or, without data, a
    /// read into the components of `results` (value k into component k & 3 of result k >> 2).
    [[nodiscard]] ErrorCode EmitImageBlockMessage(const SImageBlockMessage& message, const SOperandRecord& address,
                                                  std::span<const SOperandRecord> data, std::span<CTemporary* const> results);
    /// The values of the block that starts at register `whole`, for the lanes of one pass of the scope: value k into
    /// component k & 3 of target k >> 2.
    [[nodiscard]] ErrorCode EmitSplitToReferences(std::span<CTemporary* const> targets, uint32_t whole, uint32_t count,
                                                  const SLanes& lanes);

    // ---- Thread ids (compute_payload.cpp)

    /// How the payload packs the thread ids, and so how they widen, 1 to 7: by the flat id, the components in use, the rows
    /// and the instances.
    uint32_t SelectThreadIdMode() const;
    /// Where the payload packs the ids of a thread as 16-bit words into the first half of their registers, widens them to
    /// the dwords that the registers are declared with.
    [[nodiscard]] ErrorCode EmitThreadIdSequence(CIRInstructionList& block);
    /// The most values of thread ids that a thread receives: the flat id and three components, for each of two instances.
    static constexpr uint32_t THREAD_ID_VALUES = 8;
    /// A value of thread ids in the payload: its declaration's usage and parameters, and its register.
    struct SThreadIdValue
    {
        PAYLOAD_USAGE usage = PAYLOAD_USAGE::FLAT_THREAD_ID;
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t number = 0;
    };
    /// The values of thread ids in the order of the payload: the flat id of each instance, then each component in use for
    /// each instance. Answers their count.
    uint32_t GetThreadIdValues(std::span<SThreadIdValue, THREAD_ID_VALUES> values);

protected:
    /// Writes the scalar in the first destination-channel registers into every channel that destination 0 writes.
    [[nodiscard]] ErrorCode WriteScalarToDestination(uint8_t& flags, const CShaderInstruction& il, CIRInstructionList& block);

    CComputeShaderTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                             CComputeShader& shader, uint32_t computeState, CSimdRegisterMapCompute& registerMap,
                             CNativeKernel& kernel);

    /// The SIMD-path translator of the family, owned by this layer.
    [[nodiscard]] virtual ErrorCode CreatePathTranslator(CRefPtr<CSimdTranslator>& made);
    void SetUsesResourceIndex() { m_usesResourceIndex = true; }
    CShaderFunction* GetCurrentFunction() const { return m_currentFunction; }
    void SetCurrentFunction(CShaderFunction* function) { m_currentFunction = function; }

    /// The lanes of an instruction of one instance made outside an emission scope.
    SLanes InstanceLanes(uint32_t instance) const;
    /// A builder that appends to the block at the lanes of the instance.
    CIRBuilder InstanceIr(CIRInstructionList& block, uint32_t instance) const;
    /// Appends an instruction made by a kind's factory at the lanes of the instance.
    [[nodiscard]] ErrorCode AppendAt(CIRInstructionList& block, uint32_t instance, CIRInstructionRef instruction) const;
    /// `target` := the thread id in `source`, at the lanes of the instance; OpenCL delivers the ids as 16-bit values,
    /// which are widened.
    [[nodiscard]] ErrorCode EmitThreadIdCopy(CIRInstructionList& block, uint32_t instance, uint32_t target,
                                             uint32_t source) const;
    /// The declarations of an IL register file; null for any other file.
    const CShaderResourceDecl* GetDeclarations(IL_REGISTER_TYPE file) const;

private:
    /// The flag registers and move temporaries of the predicated forms of the pointer moves.
    ErrorCode LoadPointerPredicate(const CShaderInstruction& il, CIRInstructionList& block);
    ErrorCode EmitPredicatedPointerWrites(const CShaderInstruction& il, CIRInstructionList& block);
    /// Both parts of the destination pointer in every instance: `writePart(part, instance, target)` emits one part into
    /// `target`, the destination's own register or, for a predicated instruction, a move temporary whose lanes the
    /// destination then takes under the predicate.
    template <class WritePart>
    ErrorCode WritePointerParts(const CShaderInstruction& il, CIRInstructionList& block, WritePart writePart);

    CComputeShader* m_shader;
    CSimdRegisterMapCompute* m_computeMap;
    CNativeKernel* m_kernel;
    uint32_t m_computeState;
    CRefPtr<CSimdTranslator> m_simd;
    CShaderFunction* m_currentFunction = nullptr;
    bool m_barrierWorkaround = false;
    bool m_usesResourceIndex = false;
    uint32_t m_threadGroupPayloadSize = 0;
};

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

/// LoomB: the barrier without the scan of the views' return types.
class CComputeShaderTranslatorLoomB : public CComputeShaderTranslatorLoomA
{
public:
    using CComputeShaderTranslatorLoomA::CComputeShaderTranslatorLoomA;

    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The query keeps the LoomA body; the other opcodes of the group have their own handlers.
    [[nodiscard]] ErrorCode TranslateSurfacePairGroup(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The header adjusted for the offsets, then, under the mask of IL source 1's z, the first pass of the query alone,
    /// and elsewhere both passes.
    [[nodiscard]] ErrorCode EmitComputeMessage(const SSurfacePairSources& sources, uint32_t& responseValues) override;

    // ---- Surface-pair checks (compute_surface_checks.cpp)

    /// What the steps of a check share: the loaded IL sources, the surfaces, and the values that one pass leaves the next.
    struct SSurfaceCheck
    {
        static constexpr uint32_t ELEMENTS = 4;
        static constexpr uint32_t TABLE_VALUES = 2 * ELEMENTS;

        SOperandRecord control; ///< IL source 0: the header's control (x) and packed words (z), the reads' origin (y, w)
        SOperandRecord first;   ///< IL source 1: the values of elements 0 to 3
        SOperandRecord fields;  ///< IL source 2: the header's two fields (x, y), the memory's offset (z) and surface (w)
        SOperandRecord second;  ///< IL source 3: the values of elements 4 to 7, or the two optional header bytes
        uint32_t firstSurface = 0;
        uint32_t secondSurface = 0;
        uint32_t readSurface = 0; ///< the binding-table index of the block reads
        bool isWide = false;
        bool isSingle = false;
        CTemporary* result = nullptr; ///< the destination, and the three further values of a response
        CTemporary* rest = nullptr;
        /// For each instance and half: the header block, and the two blocks read around the origin.
        uint32_t header[2][2] = {};
        uint32_t rowsAbove[2][2] = {};
        uint32_t columnLeft[2][2] = {};
        /// Of a pass: the element values (0 to 3) and whether each matched (4 to 7), one component each.
        CTemporary* table[TABLE_VALUES] = {};
    };
    /// IL SURFACE_PAIR_CHECK_WIDE_X8 to SURFACE_PAIR_CHECK_X4: the header, then one pass over four elements, or two.
    [[nodiscard]] virtual ErrorCode TranslateSurfacePairChecks(const CShaderInstruction& il, CIRInstructionList& block);
    /// For every instance and half: the header block of the check.
    [[nodiscard]] virtual ErrorCode EmitCheckHeader(SSurfaceCheck& check);
    /// Pass 0 or 1: elements 0 to 3 or 4 to 7; pass 0 reads the blocks around the origin first. Each element is checked
    /// under the mask of the lanes that it applies to, and the pass ends with its values stored to memory.
    [[nodiscard]] virtual ErrorCode EmitCheckElements(SSurfaceCheck& check, uint32_t pass);
    /// For one instance and half: a rectangle of `height` rows of `width` bytes at the origin into `target`.
    [[nodiscard]] virtual ErrorCode EmitBlockRectRead(const SLanes& lanes, uint32_t target, const SOperandRecord& originX,
                                                      const SOperandRecord& originY, uint32_t height, uint32_t width,
                                                      uint32_t surface);
    /// The table's odd values to memory, with `isSingle` clear the even ones 0, 2 and 4 too, each lane's at 4 bytes a
    /// lane and a value of the lanes further on for each; with `isSingle` the first value's place is left out.
    [[nodiscard]] virtual ErrorCode EmitCheckResponseStores(const SSurfaceCheck& check);

    // ---- Surface-pair queries over four or eight elements (compute_surface_queries.cpp)

    /// What the steps of a query share: the loaded IL sources, the surfaces, the work temporaries and the responses.
    struct SSurfaceQuery
    {
        static constexpr uint32_t ELEMENTS = 4;
        static constexpr uint32_t CALLS = 2;
        static constexpr uint32_t LANE_GROUPS = 4;

        SOperandRecord modes;    ///< IL source 0: the four modes of the header; w also the mode of the table
        SOperandRecord fields;   ///< IL source 1: the lane's element count (x), its refine choice (y), header fields
        SOperandRecord offsets;  ///< IL source 2: the block's move (x, y), the memory's offset (z) and surface (w)
        SOperandRecord elements; ///< IL source 3: the x offsets of elements 0 to 3, taken from the group's first lane
        uint32_t firstSurface = 0;
        uint32_t secondSurface = 0;
        /// Blocks, one component for each group of eight lanes: the header of the modes, the adjusted header, the table,
        /// the lane's candidate response and the two spreads of a call.
        CTemporary* modesHeader = nullptr;
        CTemporary* header = nullptr;
        CTemporary* table = nullptr;
        CTemporary* candidate = nullptr;
        CTemporary* spreads[2] = {};
        /// Values of the lanes.
        CTemporary* firstLane = nullptr;          ///< IL source 3 as the group's first lane has it
        CTemporary* elementOffset[ELEMENTS] = {}; ///< the x offset of each element of a call
        CTemporary* values = nullptr;             ///< the first four values of the candidate response
        CTemporary* rest = nullptr;               ///< its three further values
        CTemporary* patterns = nullptr;           ///< the two spread patterns of a call (x, y)
        CTemporary* keys = nullptr;               ///< the candidate's 64-bit key (pair x) and the best key so far (pair z)
        CTemporary* words = nullptr;              ///< the best key split into its words, and their packed halves
        /// The first-pass response of each element, for each group of eight lanes.
        uint32_t responses[CALLS * ELEMENTS][LANE_GROUPS] = {};
    };
    /// IL SURFACE_PAIR_QUERY_X8 and SURFACE_PAIR_QUERY_X4: the headers, one call over four elements or two, the lane's
    /// best candidate refined by the second pass, and its values stored to memory.
    [[nodiscard]] virtual ErrorCode TranslateSurfacePairQueries(const CShaderInstruction& il, CIRInstructionList& block);
    /// For every group of eight lanes: the header of the modes, the table, and the header adjusted by the offsets.
    [[nodiscard]] virtual ErrorCode EmitQueryHeaders(SSurfaceQuery& query);
    /// Call 0 or 1: elements 0 to 3 or 4 to 7, each queried under the mask of the lanes that reach it, then the call's
    /// candidate kept where its key is below the best so far.
    [[nodiscard]] virtual ErrorCode EmitQueryElements(SSurfaceQuery& query, uint32_t call);
    /// The best key's words packed into the candidate's first value, the candidate joined into the message register.
    [[nodiscard]] virtual ErrorCode EmitCandidateCombine(SSurfaceQuery& query);
    /// Where IL source 1's y is not 0, the second pass refines the candidate in the message register.
    [[nodiscard]] virtual ErrorCode EmitCandidateRefine(SSurfaceQuery& query);
    /// For one group of eight lanes: the response block `whole` of seven values into `first` (four) and `second` (three).
    [[nodiscard]] ErrorCode EmitResponseSplit(const SLanes& lanes, uint32_t whole, CTemporary& first, CTemporary& second);
    /// Splits the values for the halves where no mask is open, so that later reads in halves find every lane.
    static void SplitForHalves(CEmitScope& scope, std::initializer_list<CTemporary*> values);
};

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
        uint32_t channelMask = g_cAllChannels; ///< of a store; a load reads four channels
        bool isOffsetAligned = false;
        /// The 32-bit message sends the header of memory reached without a binding-table entry.
        bool hasHeader = false;
    };
    /// In the current scope, for every instance and half: a load of four channels at the 64-bit address (channel pair x
    /// of `address`) into the components of `result`, with the header in front.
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
        uint32_t channelMask = g_cAllChannels; ///< of a store; a load reads four channels
        uint32_t bindingIndex = STATELESS_BINDING_INDEX;
        IL_REGISTER_TYPE resourceFile = IL_REGISTER_TYPE::NONE;
        uint32_t elementBytes = 4;
    };
    /// In the current scope, for every instance: one message at base + index * stride + offset that the hardware
    /// computes, with the header where the memory is reached without a binding-table entry; a store of the channels of the
    /// mask of `data`, or, without data, a load of four channels into the components of `result`.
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
