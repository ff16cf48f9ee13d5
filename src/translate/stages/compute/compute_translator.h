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

#include "regalloc/simd_maps/simd_compute_register_map.h"
#include "support/containers/small_stack.h"
#include "translate/simd/simd_translator.h"
#include "translate/stages/stage_flow_records.h"

#include <bit>
#include <optional>
#include <span>

namespace TARN
{

class CComputeShader;
class CIRComputeResourceInstruction;
class CNativeKernel;
class CShaderResourceDecl;

/// The bytes of each element that a load or store through an address moves: fixed by the opcode, or the precision of its
/// data operand.
uint32_t AccessSizeOf(IL_OPCODE opcode, IL_PRECISION precision);
/// Whether the constant offset (source 2) of a load or store through an address keeps every address a multiple of four.
bool HasAlignedOffset(const CShaderInstruction& il);
/// The channels that a load from the memory named by source `memorySource` reads: those that the source's swizzle moves
/// into the written channels of destination 0. The others may lie past the end of the memory, at its last element.
uint32_t LoadedChannelsOf(const CShaderInstruction& il, uint32_t memorySource);
/// The registers of `result`, at the instance and row, into which a load of the channels of `mask` gives its values: one
/// for each channel, in channel order, the component of the channel's number. Returns how many.
uint32_t LoadDestinations(CTemporary& result, uint32_t instance, uint32_t row, uint32_t mask,
                          std::span<CIRDestination, g_cChannelCount> destinations);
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
    /// the channels of the mask into those components of `result`.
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

/// The highest written channel counts the values: x 1, y 2, z 3, w 4.
inline uint32_t ValueCountOf(SHADER_MASK mask)
{
    return static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(mask)));
}

/// The component of `record` that channel `channel` reads, in every channel.
inline SOperandRecord ReplicatedComponent(const SOperandRecord& record, uint32_t channel)
{
    return InitOperandRecordReplicated(record.temporary, record.ComponentOf(channel));
}

} // namespace TARN
