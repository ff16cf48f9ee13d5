// Versions of the fixed registers of one function: the places that certain instructions need at a fixed position (the
// views, the compute stage's shared memory and pointer registers, the hull stage's output entries, the pixel thread's
// end), numbered through the blocks so that two instructions with equal versions of one register see the same
// contents. A write starts a new version of its register, a barrier or a store through a pointer starts a new version
// of every register; each instruction that uses one is stamped with the version that it sees.
//
//     CRefPtr<CFixedRegisterVersions> versions;
//     TARN_TRY(CFixedRegisterVersions::Create(function, DescribeFixedRegisters(shader, stage), versions));
//
// The pipeline keeps one object a function for the passes that compare the stamps.
#pragma once

#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/shader_type.h>

#include <array>
#include <span>

namespace TARN
{

class CIRInstruction;
class CShader;

/// Which fixed registers a shader has, each a slot of versions.
enum class FIXED_REGISTER_SLOT : uint32_t
{
    VIEW,          ///< one version a view, and one for a view beyond the declared ones
    SHARED_MEMORY, ///< compute: one a shared memory declaration, and one more
    POINTER,       ///< compute: the pointer registers, one version for all
    OUTPUT_ENTRY,  ///< hull: the output entries that the URB messages write
    THREAD_END,    ///< pixel: the render target write that ends the thread
    COUNT,
};

struct SFixedRegisterSets
{
    uint32_t viewCount = 0;
    uint32_t sharedMemoryCount = 0;
    bool hasPointerRegisters = false;
    bool hasOutputEntries = false;
    bool hasThreadEnd = false;
};

/// The sets of the shader as the stage makes use of them: shared memory and pointers only for compute, output entries
/// only for hull, the thread end only for pixel. No shader: no views, shared memory or pointers.
SFixedRegisterSets DescribeFixedRegisters(const CShader* shader, SHADER_TYPE stage);

class CFixedRegisterVersions;

/// The versions of `function`, which `versions` holds at the function's index among `functions`; null when it has none.
const CFixedRegisterVersions* FindFunctionVersions(std::span<const CRefPtr<CFixedRegisterVersions>> versions,
                                                   const CArray<CRefPtr<CFunctionRecord>>& functions,
                                                   const CFunctionRecord& function);

class CFixedRegisterVersions final : public CRefCounted
{
public:
    static constexpr uint32_t NO_SLOT = 0xFEFEFEFE;

    /// Makes the object and numbers the function's versions; fails (2) without a flow graph, (4) without memory.
    [[nodiscard]] static ErrorCode Create(CFunctionRecord& function, const SFixedRegisterSets& sets,
                                          CRefPtr<CFixedRegisterVersions>& versions);

    /// The first version index of a slot, NO_SLOT when the shader lacks it.
    uint32_t GetSlotBase(FIXED_REGISTER_SLOT slot) const { return m_slotBases[static_cast<uint32_t>(slot)]; }
    uint32_t GetVersionCount() const { return m_versionCount; }
    /// The version index of the fixed register that the instruction uses; false when it uses none that the shader has.
    bool FindVersionIndex(const CIRInstruction& instruction, uint32_t& index) const;
    /// The versions on entry to and on exit from a block, by version index; empty for a block not numbered.
    std::span<const uint32_t> GetEntryVersions(const CBasicBlock& block) const;
    std::span<const uint32_t> GetExitVersions(const CBasicBlock& block) const;

    /// Use Create.
    CFixedRegisterVersions(CFunctionRecord& function, const SFixedRegisterSets& sets);

private:
    [[nodiscard]] ErrorCode Run();
    /// Makes the block's record when it has none; its versions start at 0.
    [[nodiscard]] ErrorCode EnsureRecord(const CBasicBlock& block);
    /// Numbers the block from the versions that its predecessors left; the first sweep takes stock of its events.
    [[nodiscard]] ErrorCode NumberBlock(CBasicBlock& block, bool isFirstSweep);
    /// Appends the block's events, in order, and records where they lie.
    [[nodiscard]] ErrorCode CollectEvents(const CBasicBlock& block);
    /// Where the block's versions start in the tables, or UINT32_MAX without a record.
    uint32_t FindRecord(const CBasicBlock& block) const;
    std::span<const uint32_t> Versions(const CArray<uint32_t>& table, const CBasicBlock& block) const;

    CFunctionRecord& m_function;
    std::array<uint32_t, static_cast<uint32_t>(FIXED_REGISTER_SLOT::COUNT)> m_slotBases;
    /// The versions of each slot; a set position beyond them counts as the slot's last.
    std::array<uint32_t, static_cast<uint32_t>(FIXED_REGISTER_SLOT::COUNT)> m_slotSizes = {};
    uint32_t m_versionCount = 0;
    /// By block id, the start of its record in the tables below, or UINT32_MAX.
    CArray<uint32_t> m_records;
    /// The versions on entry, those that the block's own writes and barriers made (0 where none), and those on exit.
    CArray<uint32_t> m_entry;
    CArray<uint32_t> m_produced;
    CArray<uint32_t> m_exit;

    /// What of an instruction the numbering reads: whether it starts a new version of every fixed register, and the version
    /// index that it uses, if any. Instructions that do neither are left out, so that the second sweep reads no others.
    struct SVersionEvent
    {
        CIRInstruction* instruction = nullptr;
        uint32_t index = 0;
        bool startsEveryVersion = false;
        bool usesVersion = false;
        bool isWrite = false;
    };
    CArray<SVersionEvent> m_events;
    /// By block id, where its events lie.
    struct SEventRange
    {
        uint32_t first = 0;
        uint32_t end = 0;
    };
    CArray<SEventRange> m_eventRanges;
};

} // namespace TARN
