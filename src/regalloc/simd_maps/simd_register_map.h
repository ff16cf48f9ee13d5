// The register map of the SIMD path, where a register row holds one component of a value for eight lanes: a value takes
// `rows` rows for each component and each instance. Its element tables have rows within halves within components within
// elements (CRegisterMap::GetOutputRegister). The stage getters that only some stages answer are virtual here.
#pragma once

#include "regalloc/register_map.h"

#include <array>
#include <span>

namespace TARN
{

/// The width that a SIMD map numbers for.
enum class SIMD_MODE : uint32_t
{
    SIMD8 = 0,
    SIMD16 = 1,
    SIMD32 = 2, ///< two instances of sixteen lanes
};

class CSimdRegisterMap : public CRegisterMap
{
public:
    static constexpr uint32_t FIXED_REGISTERS = 64;
    static constexpr uint32_t STAGE_ARRAY_LENGTH = 4;
    /// The byte that an array's channel mask starts with: channels 1 to 3 and not channel 0.
    static constexpr uint8_t UNSET_CHANNEL_MASK = 0xFE;

    /// At most two instances.
    CSimdRegisterMap(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                     uint32_t arrayCount);

    [[nodiscard]] ErrorCode Initialize() override;
    [[nodiscard]] ErrorCode CollectUpperInstanceRegisters(CBitVector& upper) const override;

    // Stage registers; a stage without them answers unassigned.

    /// Register `index` of the stage arrays of the vertex pipeline: header, position and two clip groups.
    virtual uint32_t GetStageArrayRegister0(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister1(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister2(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetStageArrayRegister3(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullArrayRegister0(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullArrayRegister1(uint32_t /*index*/) { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullElementRegister(uint32_t /*element*/, uint32_t /*component*/, uint32_t /*half*/, uint32_t /*row*/)
    {
        return REGISTER_UNASSIGNED;
    }
    virtual uint32_t GetHullRegister0() { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullRegister1() { return REGISTER_UNASSIGNED; }
    virtual uint32_t GetHullRegister2() { return REGISTER_UNASSIGNED; }
    /// The instance whose registers answer for `instance`: the override instance while the override holds.
    virtual uint32_t GetOverrideValue(uint32_t instance) const { return m_overrides ? m_overrideInstance : instance; }

    SIMD_MODE GetSimdMode() const { return m_simdMode; }
    /// The channel of an interface's call-site slot that holds the distance to the called body. The slot keeps one word
    /// for each variant that one kernel can hold; only the pixel stage puts more than one width into a kernel.
    virtual uint32_t GetFunctionTableChannel() const { return 0; }
    bool IsRowPairMode(uint32_t value) const { return value == 2; }
    /// Makes every instance answer with the registers of one, which from then on is the only one.
    void SetOverrideFlag()
    {
        m_overrides = true;
        m_instances = 1;
    }
    void SetOverrideInstance(uint32_t instance) { m_overrideInstance = instance; }
    uint32_t GetOverrideWord() const { return m_overrideInstance; }

    /// Entry `index` of the fixed-register table, through which instructions give their destinations fixed registers.
    uint32_t GetSlotRegister(uint32_t index) { return index < FIXED_REGISTERS ? GetOrAssign(m_fixedRegisters[index]) : 0; }
    std::span<uint32_t> FixedRegisters() { return m_fixedRegisters; }
    uint32_t GetCachedRegister3() { return GetOrAssign(m_cachedRegister3); }
    /// The copy of the hardware state register that the state-field reads of the later generations mask and shift.
    uint32_t GetStateRegister() { return GetOrAssign(m_stateRegister); }

    /// Numbers a block of four components of `count` values for every instance, then one register after it.
    void ReservePerInstanceBlock(uint32_t count);
    uint32_t GetPerInstanceBlockStart() const { return m_perInstanceBlockStart; }
    uint32_t GetPerInstanceBlockCount() const { return m_perInstanceBlockCount; }
    /// The register numbered after the per-instance block.
    uint32_t GetPerInstanceBlockFollower() const { return m_perInstanceBlockFollower; }
    /// Numbers one more register; returns the count of numbers handed out.
    uint32_t AssignSingleRegister();
    uint32_t GetSingleRegister() const { return m_singleRegister; }

    // Indexed arrays held in registers.

    uint8_t GetArrayChannelMask(uint32_t array) const { return m_arrayChannelMasks.GetAt(array); }
    void SetArrayChannelMask(uint32_t array, uint8_t mask);
    /// The first register of channel `channel` of instance `instance` of an array; 0 beyond the arrays.
    uint32_t GetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance) const;
    void SetArrayBaseRegister(uint32_t array, uint32_t channel, uint32_t instance, uint32_t number);
    /// The register of one element; 0 for an element, channel or instance that the array doesn't have.
    uint32_t GetArrayElementRegister(uint32_t array, uint32_t element, uint32_t channel, uint32_t instance) const;

    // Operand channels. The SIMD translator moves each IL operand channel through these: a source is loaded into its
    // source-channel register, a result computed into its destination-channel register. Each getter numbers its entry on
    // first use; an index out of range gives 0 and numbers nothing.

    static constexpr uint32_t OPERAND_SLOTS = 9;
    static constexpr uint32_t ADDRESS_ENTRIES = 8;
    static constexpr uint32_t INDEX_BLOCKS = 2;
    static constexpr uint32_t FLAG_ENTRIES = 14;

    uint32_t GetSourceChannelRegister(uint32_t source, uint32_t channel, uint32_t instance, uint32_t row = 0)
    {
        return NumberOperandChannel(m_sourceChannels, source, channel, instance, row);
    }
    uint32_t GetDestinationChannelRegister(uint32_t destination, uint32_t channel, uint32_t instance, uint32_t row = 0)
    {
        return NumberOperandChannel(m_destinationChannels, destination, channel, instance, row);
    }
    /// Row 0 of the channel gets a fresh number the next time it is asked for.
    void InvalidateDestinationChannel(uint32_t destination, uint32_t channel, uint32_t instance);
    /// Row 0 of the channel is the given register until the next reset.
    void SetDestinationChannelRegister(uint32_t destination, uint32_t channel, uint32_t instance, uint32_t number);
    /// Row 0 of the source channel is the given register until the next renumbering or reset.
    void SetSourceChannelRegister(uint32_t source, uint32_t channel, uint32_t instance, uint32_t number);
    /// The numbers of every source channel as they stand, for RestoreSourceChannels; unnumbered entries stay so.
    using SourceChannelTable = std::array<uint32_t, OPERAND_SLOTS * 4 * 2 * 2>;
    const SourceChannelTable& GetSourceChannels() const { return m_sourceChannels; }
    /// Every source channel goes back to the numbers that GetSourceChannels gave.
    void RestoreSourceChannels(const SourceChannelTable& table) { m_sourceChannels = table; }
    /// Every channel, instance and row of a source gets a fresh number now.
    void RenumberSourceChannels(uint32_t source)
    {
        if (source >= OPERAND_SLOTS)
            return;
        for (uint32_t entry = 0; entry < 16; ++entry)
            m_sourceChannels[16 * source + entry] = NewRegister();
    }
    /// Entry 0 takes the index of a register-indirect access, entry 1 the memory base of compute shaders.
    uint32_t GetAddressRegister(uint32_t entry, uint32_t instance, uint32_t row = 0);
    /// Block copies of indexed input registers.
    uint32_t GetIndexBlockRegister(uint32_t block, uint32_t instance, uint32_t row = 0);
    /// A channel of the IL predicate register.
    uint32_t GetFile8Register(uint32_t channel, uint32_t instance);
    /// The value that a write to the predicate register copies.
    uint32_t GetFile8SourceRegister(uint32_t instance);
    /// The flag registers that compares write and predicated instructions read; entry 0 is the one that a predicate
    /// write copies.
    uint32_t GetFlagRegister(uint32_t entry, uint32_t instance);
    /// The input element whose first two components give the pixel coordinates of the pixel payload write.
    uint32_t GetPayloadWriteElement() const { return m_payloadWriteElement; }
    void SetPayloadWriteElement(uint32_t element) { m_payloadWriteElement = element; }
    /// The element offset of the first output register in the memory of indexed registers.
    uint32_t GetOutputBaseOffset() const { return m_outputBaseOffset; }
    void SetOutputBaseOffset(uint32_t offset) { m_outputBaseOffset = offset; }
    /// The register that a call of a keyed routine leaves its return address in.
    uint32_t GetReturnAddressRegister() { return GetOrAssign(m_returnAddressRegister); }
    /// A flag of its own, which nothing else writes.
    uint32_t GetProbeFlagRegister() override { return GetOrAssign(m_probeFlagRegister); }
    /// The register that the multisample load sends as its last payload operand.
    uint32_t GetMultisampleRegister() { return GetOrAssign(m_multisampleRegister); }
    /// The input coverage mask of the pixel stage, through the override instance.
    uint32_t GetFile37Register(uint32_t instance, uint32_t row);
    /// The first lane's index of an instance, and the byte offset of its lanes; 0 beyond the two instances.
    uint32_t GetInstanceBaseRegister(uint32_t instance)
    {
        return instance < 2 ? GetOrAssign(m_instanceBaseRegisters[instance]) : 0;
    }
    uint32_t GetInstanceOffsetRegister(uint32_t instance)
    {
        return instance < 2 ? GetOrAssign(m_instanceOffsetRegisters[instance]) : 0;
    }
    /// The number of an instance that the message headers of the pixel stage carry; 0 beyond the two instances.
    uint32_t GetInstanceIndexRegister(uint32_t instance)
    {
        return instance < 2 ? GetOrAssign(m_instanceIndexRegisters[instance]) : 0;
    }
    /// The pixel stage's message header of the bank that answers for an instance (GetOverrideValue), which the memory
    /// messages carry as their pixel mask; 0 for a bank beyond the two.
    uint32_t GetIndexedAuxRegister(uint32_t instance) { return BankRegister(instance, 0); }
    /// The register of the same bank that the header is made from: its element 7 holds the bank's pixel mask.
    virtual uint32_t GetIndexedAuxSourceRegister(uint32_t instance) { return BankRegister(instance, 1); }
    /// The stencil output, through the override instance.
    uint32_t GetFile38Register(uint32_t instance, uint32_t part);
    /// The register whose elements hold the texel size along each axis of one resource, for texel offsets that the
    /// sampler can't apply; and the resource whose sizes it holds, by register number and binding (none by default).
    uint32_t GetCoordinateScaleRegister() { return GetOrAssign(m_coordinateScaleRegister); }
    uint32_t GetCoordinateScaleResource() const { return m_coordinateScaleResource; }
    uint32_t GetCoordinateScaleBinding() const { return m_coordinateScaleBinding; }
    void SetCoordinateScaleResource(uint32_t number, uint32_t binding)
    {
        m_coordinateScaleResource = number;
        m_coordinateScaleBinding = binding;
    }
    /// The register that memory messages of an instance take as their extra source, and that the lane mask of a
    /// sampler's extra response is written to; 0 beyond the two instances.
    uint32_t GetMessageExtraRegister(uint32_t instance)
    {
        return instance < 2 ? GetOrAssign(m_messageExtraRegisters[instance]) : 0;
    }
    /// The block of the values that an earlier pixel phase hands on: component c of value r of an instance is register
    /// base + ((c + 4r) x instances + instance) x rows. The stage layer that lays out the block sets its first register;
    /// unassigned until then.
    uint32_t GetPhaseValueBase() const { return m_phaseValueBase; }
    void SetPhaseValueBase(uint32_t base) { m_phaseValueBase = base; }
    /// Component `component` of phase value `value` of an instance; unassigned while the block has no base.
    uint32_t GetPhaseValueRegister(uint32_t value, uint32_t component, uint32_t instance) const
    {
        if (m_phaseValueBase == REGISTER_UNASSIGNED)
            return REGISTER_UNASSIGNED;
        return m_phaseValueBase + ((component + 4 * value) * GetInstanceCount() + instance) * GetRowCount();
    }
    // Stage values that the later generations read straight from the map. Each is numbered on first use; a component or
    // index out of range gives 0.

    /// The primitive id input (IL register file 10).
    virtual uint32_t GetFile10Register() { return GetOrAssign(m_file10Register); }
    /// The id of the control point that a hull thread computes (file 15).
    uint32_t GetFile15Special() { return GetOrAssign(m_file15Register); }
    /// The instance of a hull fork or join phase (files 16 and 17).
    uint32_t GetFile16Special() { return GetOrAssign(m_file16Register); }
    /// Coordinate U, V or W of the domain point (file 18).
    uint32_t GetDomainPointRegister(uint32_t component)
    {
        return component < 3 ? GetOrAssign(m_domainPointRegisters[component]) : 0;
    }
    /// Patch-constant input `element` (file 13) of a hull join phase or a domain shader.
    static constexpr uint32_t PATCH_CONSTANT_ELEMENTS = 32;
    uint32_t GetFile13ElementRegister(uint32_t element)
    {
        return element < PATCH_CONSTANT_ELEMENTS ? GetOrAssign(m_patchConstantRegisters[element]) : 0;
    }
    /// Channel `channel` of patch output `element` (file 34) that an OpenGL control-point phase writes and reads back.
    uint32_t GetFile34Register(uint32_t element, uint32_t channel)
    {
        return element < PATCH_CONSTANT_ELEMENTS && channel < 4 ? GetOrAssign(m_patchOutputRegisters[4 * element + channel]) : 0;
    }
    /// The table that maps an output register's index to its place among the outputs that the shader uses.
    uint32_t GetAuxRegisterH() { return GetOrAssign(m_outputIndexTableRegister); }
    /// The handle of the entry that a handle-fetching stage reads its own inputs from (E), the patch handle of a domain
    /// thread of two patches (F), and the table that maps an input's index to its place among the inputs that the shader
    /// uses (G).
    uint32_t GetAuxRegisterE() { return GetOrAssign(m_inputHandleRegister); }
    uint32_t GetAuxRegisterF() { return GetOrAssign(m_patchHandleRegister); }
    uint32_t GetAuxRegisterG() { return GetOrAssign(m_inputIndexTableRegister); }
    /// The handle that an instanced hull thread of one patch reads the patch's data through; none on other maps.
    virtual uint32_t GetHullSpecialRegister() { return REGISTER_UNASSIGNED; }
    /// The handles of the input vertices, by vertex: the stage layer that lays out the payload says how many there are.
    static constexpr uint32_t SECOND_INDEX_ENTRIES = 32;
    uint32_t GetSecondIndexCount() const { return m_secondIndexCount; }
    void SetSecondIndexCount(uint32_t count) { m_secondIndexCount = count < SECOND_INDEX_ENTRIES ? count : SECOND_INDEX_ENTRIES; }
    uint32_t GetSecondIndexRegister(uint32_t index)
    {
        return index < m_secondIndexCount ? GetOrAssign(m_secondIndexRegisters[index]) : 0;
    }
    /// The response of a barrier of the vertex-pipeline stages, and that of the sampler flush after it.
    uint32_t GetBarrierRegister() { return GetOrAssign(m_barrierRegister); }
    uint32_t GetFenceRegister() { return GetOrAssign(m_fenceRegister); }
    /// The six tables of special registers that the stage layers bind temporaries to, one register per component.
    static constexpr uint32_t SPECIAL_TABLES = 6;
    uint32_t GetSpecialRegister(uint32_t table, uint32_t component)
    {
        return table < SPECIAL_TABLES && component < 4 ? GetOrAssign(m_specialRegisters[4 * table + component]) : 0;
    }

    /// The first payload register of the constants pushed through the register layout, eight to a register; the stage
    /// layer that lays out the payload sets it, unassigned until then.

protected:
    /// The registers that one table of the SIMD layout takes for `count` elements.
    uint32_t ElementTableLength(uint32_t count) const { return count * 8 * m_rows; }

private:
    uint32_t ArrayBaseIndex(uint32_t array, uint32_t channel, uint32_t instance) const
    {
        return (array * 4 + channel) * m_instances + instance;
    }

    uint32_t BankRegister(uint32_t instance, uint32_t which)
    {
        const uint32_t bank = GetOverrideValue(instance);
        return bank < 2 ? GetOrAssign(m_bankRegisters[2 * bank + which]) : 0;
    }

    static constexpr uint32_t OPERAND_CHANNEL_ENTRIES = std::tuple_size_v<SourceChannelTable>;
    uint32_t NumberOperandChannel(std::span<uint32_t> table, uint32_t operand, uint32_t channel, uint32_t instance, uint32_t row)
    {
        if (operand >= OPERAND_SLOTS || channel >= 4 || instance >= 2 || row >= 2)
            return 0;
        return GetOrAssign(table[row + 2 * instance + 4 * channel + 16 * operand]);
    }

    SIMD_MODE m_simdMode;
    SourceChannelTable m_sourceChannels;
    std::array<uint32_t, OPERAND_CHANNEL_ENTRIES> m_destinationChannels;
    std::array<uint32_t, ADDRESS_ENTRIES * 2 * 2> m_addressRegisters;
    std::array<uint32_t, INDEX_BLOCKS * 2 * 2> m_indexBlockRegisters;
    std::array<uint32_t, 4 * 2> m_file8Registers;
    std::array<uint32_t, 2> m_file8SourceRegisters;
    std::array<uint32_t, FLAG_ENTRIES * 2> m_flagRegisters;
    uint32_t m_returnAddressRegister = REGISTER_UNASSIGNED;
    uint32_t m_probeFlagRegister = REGISTER_UNASSIGNED;
    uint32_t m_multisampleRegister = REGISTER_UNASSIGNED;
    uint32_t m_outputBaseOffset = 0;
    uint32_t m_payloadWriteElement = 0;
    std::array<uint32_t, 2 * 2> m_file37Registers;
    std::array<uint32_t, 2> m_instanceBaseRegisters;
    std::array<uint32_t, 2> m_instanceOffsetRegisters;
    std::array<uint32_t, 2> m_instanceIndexRegisters;
    std::array<uint32_t, 2 * 2> m_bankRegisters;
    std::array<uint32_t, 2 * 2> m_file38Registers;
    uint32_t m_coordinateScaleRegister = REGISTER_UNASSIGNED;
    uint32_t m_coordinateScaleResource = REGISTER_UNASSIGNED;
    uint32_t m_coordinateScaleBinding = REGISTER_UNASSIGNED;
    std::array<uint32_t, 2> m_messageExtraRegisters;
    uint32_t m_file10Register = REGISTER_UNASSIGNED;
    uint32_t m_file15Register = REGISTER_UNASSIGNED;
    uint32_t m_file16Register = REGISTER_UNASSIGNED;
    std::array<uint32_t, 3> m_domainPointRegisters;
    std::array<uint32_t, PATCH_CONSTANT_ELEMENTS> m_patchConstantRegisters;
    std::array<uint32_t, PATCH_CONSTANT_ELEMENTS * 4> m_patchOutputRegisters;
    uint32_t m_outputIndexTableRegister = REGISTER_UNASSIGNED;
    uint32_t m_barrierRegister = REGISTER_UNASSIGNED;
    uint32_t m_inputHandleRegister = REGISTER_UNASSIGNED;
    uint32_t m_patchHandleRegister = REGISTER_UNASSIGNED;
    uint32_t m_inputIndexTableRegister = REGISTER_UNASSIGNED;
    uint32_t m_secondIndexCount = 0;
    std::array<uint32_t, SECOND_INDEX_ENTRIES> m_secondIndexRegisters;
    uint32_t m_fenceRegister = REGISTER_UNASSIGNED;
    std::array<uint32_t, SPECIAL_TABLES * 4> m_specialRegisters;
    uint32_t m_phaseValueBase = REGISTER_UNASSIGNED;
    uint32_t m_fixedRegisters[FIXED_REGISTERS];
    uint32_t m_cachedRegister3 = REGISTER_UNASSIGNED;
    uint32_t m_stateRegister = REGISTER_UNASSIGNED;
    bool m_overrides = false;
    uint32_t m_overrideInstance = 0;
    uint32_t m_perInstanceBlockStart = 0;
    uint32_t m_perInstanceBlockCount = 0;
    uint32_t m_perInstanceBlockFollower = REGISTER_UNASSIGNED;
    uint32_t m_singleRegister = REGISTER_UNASSIGNED;
    CArray<uint8_t> m_arrayChannelMasks;
    CWordArray m_arrayBases;
};

} // namespace TARN
