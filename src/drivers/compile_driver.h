// A stage driver runs one compile, from translation to the finished kernel, and then holds the results for the compile entry.
//
// The steps that every stage shares are here: the payload entries that a layout records in the register map, the table
// of subroutine addresses, the client's constant payload, the channel masks of the inputs and the binding-table results.
// The register allocators reach the driver through the register map, whose owner it is, to have the payload laid out.
#pragma once

#include "drivers/register_set.h"
#include "ir/kinds/markers/payload_usage.h"
#include "regalloc/register_map.h"
#include "support/containers/chunk_buffer.h"
#include "support/ref_counted.h"
#include "support/status.h"
#include "translate/initialized_object.h"

#include <tarn/error_code.h>

#include <array>
#include <utility>

namespace TARN
{

class CNativeKernel;
class COptimizer;
enum class PROGRAM_PART : uint32_t;
class CShader;
class CShaderDecl;
class CShaderFunction;
class CTarget;

/// For each of the channels x, y, z and w, a bit for each input register.
using ComponentMasks = std::array<uint32_t, 4>;
/// The input registers that the component masks describe.
constexpr uint32_t g_cMaskedRegisters = 32;

/// Marks input register `number` in the mask of every channel; a register past the masks marks nothing.
void MarkInputRegister(ComponentMasks& masks, uint32_t number);
/// The payload registers of the enabled user clip planes: two planes share a register.
uint32_t CountClipPlaneRegisters(uint32_t clipPlaneMask);
/// The registers of a vertex's output entry in front of its outputs: the vertex header and the position, and with clip or
/// cull distances (`extended`) the two clip groups as well.
uint32_t CountOutputHeaderRegisters(bool extended);

/// The client's constant payload: the first entry of each of its first four groups, and the entries in all.
struct SClientConstantCounts
{
    uint32_t groupStarts[4] = {};
    uint32_t total = 0;

    bool operator==(const SClientConstantCounts&) const = default;
};

class CShaderCompileDriver : public CRefCounted, public CRegisterMapOwner
{
public:
    /// `shader` is null for the system routine.
    CShaderCompileDriver(const CTarget& target, CShader* shader) : m_target(target), m_shader(shader) {}

    /// Runs the whole compile. The factory calls it, once.
    virtual ErrorCode Initialize() = 0;

    const CTarget& GetTarget() const { return m_target; }
    CShader* GetShader() const { return m_shader; }
    /// Null in a selector.
    virtual CNativeKernel* GetNativeKernel() const { return nullptr; }

    /// The finished kernels, each with its padding.
    CChunkBuffer& GetKernelBuffer() { return m_kernelBuffer; }
    /// Appends an uninstrumented kernel to an instrumented one, and points the threads that are not measured at it.
    ErrorCode AppendKernel(CChunkBuffer& destination, CChunkBuffer& source);

    /// Lays out the thread payload of the stage in the register map and binds the translator's declarations to it. A stage
    /// without a payload layout fails, and so does the allocation that asked for it.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;
    bool ClampsInputIndex() const override { return false; }

    /// The input channels that the payload delivers.
    const ComponentMasks& GetComponentMasks() const { return m_componentMasks; }
    /// Those of them that the register map has flagged as used.
    const ComponentMasks& GetSecondComponentMasks() const { return m_secondComponentMasks; }

    /// Whether the program is one basic block.
    virtual bool GetStageOutputFlag() const { return false; }
    bool GetStageFlag() const { return m_stageFlag; }
    void SetStageFlag(bool flag) { m_stageFlag = flag; }
    bool GetKernelFlag() const { return m_kernelFlag; }
    uint64_t GetKernelInfo() const { return m_kernelInfo; }
    uint32_t GetBindingTableEntryCount() const { return m_bindingTableEntryCount; }
    /// A bit for each block of 32 entries in use; 0 on LoomA.
    uint32_t GetBindingTableBlockMask() const { return m_bindingTableBlockMask; }
    /// In bytes for each thread.
    uint32_t GetScratchSize() const { return m_scratchSize; }
    /// The first register behind the payload header.
    uint32_t GetDispatchStartRegister() const { return m_dispatchStartRegister; }
    uint32_t GetInputReadOffset() const { return m_inputReadOffset; }
    // In pairs of registers.
    uint32_t GetInputReadLength() const { return m_inputReadLength; }
    uint32_t GetOutputEntryLength() const { return m_outputEntryLength; }
    /// In groups of four registers.
    uint32_t GetOutputEntrySize() const { return m_outputEntrySize; }
    /// The optional one-register entries that the payload layout placed, and the bit of each.
    uint32_t GetPayloadRegisterCount() const { return m_payloadRegisterCount; }
    uint32_t GetPayloadFlags() const { return m_payloadFlags; }
    /// Constant register pairs pushed into the payload, plus one when the payload was padded to an even length.
    uint32_t GetPayloadPaddingCount() const { return m_payloadPaddingCount; }

    /// A base index of the binding table plus `index`.
    virtual uint32_t GetBindingTableIndexA(uint32_t /*index*/) const { return 0; }
    virtual uint32_t GetBindingTableIndexB(uint32_t /*index*/) const { return 0; }
    /// The index of the instrumentation buffer, or of its counter, in the shader's binding layout, plus `index`.
    uint32_t GetInstrumentationBindingIndex(bool isCounter, uint32_t index) const;

    /// Highest binding-table entry that the shader uses, plus one; 0 without a stage layout.
    virtual uint32_t CountBindingTableEntries() const;
    /// The 32-entry blocks of the binding table that the shader uses.
    virtual uint32_t CollectBindingTableBlocks() const;
    /// Fills the binding-table results at the end of the finishing steps.
    virtual void ComputeBindingTableInfo();

    /// Records an entry of `count` registers at the map's base register, which moves past them. A count of 0 shares the
    /// register with the next entry.
    static ErrorCode AddPayloadEntry(CRegisterMap& map, uint32_t count, PAYLOAD_USAGE usage, uint32_t first = 0,
                                     uint32_t second = 0);

    // Every output record carries these two.
    static constexpr uint32_t g_cOutputWord = 255;
    static constexpr bool g_cOutputFlag = false;

protected:
    /// Gives the placeholder jumps in front of `offset` the kernel that starts there as their target. Drivers without a
    /// native kernel patch nothing.
    virtual ErrorCode PatchAppendedKernelJumps(uint32_t offset, CChunkBuffer& buffer);

    /// Lowers the optimized program into `kernel` and resolves its branches; notes the surfaces and the memory port that
    /// the kernel uses, and gives in `spillRegisterCount` the registers that its spills take.
    [[nodiscard]] ErrorCode EmitOptimizedKernel(COptimizer& optimizer, CNativeKernel& kernel, CRegisterMap& map,
                                                uint32_t& spillRegisterCount);

    /// Begins a payload layout from register 0, forgetting what an earlier allocation of a retried compile laid out.
    ErrorCode StartPayloadLayout(CRegisterMap& map);
    /// The table of subroutine addresses, when the shader calls subroutines.
    ErrorCode ReserveSubroutinePayload(const CShaderFunction* main, uint32_t instances, CRegisterMap& map);
    /// A register map made with `sizes` and owned by this driver, with the subroutine payload of the shader's main function
    /// reserved for one instance.
    template <class Map, class... Sizes>
    ErrorCode CreateOwnedRegisterMap(CRefPtr<Map>& map, const Sizes&... sizes)
    {
        TARN_TRY(CreateRegisterMap(map, sizes...));
        return AdoptRegisterMap(*map);
    }
    /// Makes this driver the owner of `map` and reserves the subroutine payload of the main function in it.
    ErrorCode AdoptRegisterMap(CRegisterMap& map);
    /// The same for one program of a shader that is compiled in parts, such as a hull phase.
    ErrorCode ReserveSubroutinePayload(const CShader& program, const CShaderFunction* main, uint32_t instances,
                                       CRegisterMap& map);
    /// One register for each entry of the constants, descriptors and constant regions that a client register layout puts
    /// into the payload. `split` gives each item two registers, for the two halves of a wide thread.
    ErrorCode ReserveClientConstantPayload(CRegisterMap& map, bool split, SClientConstantCounts& counts);
    /// An entry of one register for each pair of constant registers that the shader declares (one of the pair is enough),
    /// and then, with `withPooledRange`, for each pair of the map's pooled constants that the declared ones leave out.
    /// Counts the pairs and adds them to the payload input set. With `keysBothMembers` the register is recorded under both
    /// constants of the pair; with `splitsMembers` as well each constant takes a register of its own.
    ErrorCode AddConstantPairPayload(CRegisterMap& map, PAYLOAD_USAGE usage, bool withPooledRange, bool keysBothMembers = false,
                                     bool splitsMembers = false);
    /// One past the highest number of a declaration, which the register maps are made for; 1 for one without entries.
    static uint32_t CountDeclared(const CShaderDecl* declaration);
    /// Both mask groups from the map's payload declarations.
    void ComputeComponentMasks(const CRegisterMap& map);
    /// `spill` in registers for each thread.
    void SetScratchSizeFromSpill(uint32_t spill, bool takesKilobyteSteps);
    /// The binding-table count in the form that caps it, for the stages whose records have no block mask.
    void ComputeCappedBindingTableInfo();
    /// Ends a compile that makes one kernel of one width for `part`: after a translation that succeeded, the binding-table
    /// and scratch records, the finishing passes, the linkage and the padding. The kernel hands its buffer back in any case.
    ErrorCode FinishSingleKernel(ErrorCode translation, CNativeKernel& kernel, PROGRAM_PART part, uint32_t spillRegisterCount);

    const CTarget& m_target;
    CShader* m_shader;
    CChunkBuffer m_kernelBuffer;
    ComponentMasks m_componentMasks = {};
    ComponentMasks m_secondComponentMasks = {};
    bool m_kernelFlag = false;
    uint64_t m_kernelInfo = 0;
    uint32_t m_bindingTableEntryCount = 0;
    uint32_t m_bindingTableBlockMask = 0;
    uint32_t m_payloadFlags = 0;
    uint32_t m_payloadRegisterCount = 0;
    uint32_t m_payloadPaddingCount = 0;
    CRegisterSet m_payloadInputSet;
    uint32_t m_scratchSize = 0;
    uint32_t m_dispatchStartRegister = 0;
    uint32_t m_inputReadOffset = 0;
    uint32_t m_inputReadLength = 0;
    uint32_t m_outputEntryLength = 0;
    uint32_t m_outputEntrySize = 0;
    bool m_stageFlag = false;
};

/// Makes and initializes a `Selector` from `arguments`, lets it choose and compile for `key`, and hands it out through
/// `driver` whatever became of its inner drivers: without a kept one the compile entry fails.
template <class Selector, class Base, class Key, class... Arguments>
[[nodiscard]] ErrorCode MakeSelectingDriver(CRefPtr<Base>& driver, const Key& key, Arguments&&... arguments)
{
    driver = nullptr;
    CRefPtr<Selector> made = MakeRef<Selector>(std::forward<Arguments>(arguments)...);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    const ErrorCode status = made->SelectAndCompile(key);
    driver = std::move(made);
    return status;
}

} // namespace TARN
