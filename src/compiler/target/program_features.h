// What a translated program is known to contain. The optimizer skips the passes that would find nothing to do.
#pragma once

#include <cstdint>

namespace TARN
{

enum class PROGRAM_FEATURE : uint32_t
{
    /// The pass that just ran changed the program.
    LAST_PASS_CHANGED = 0,
    /// A vec4 ALU instruction exists.
    HAS_VEC4_ALU = 1,
    /// An add that reads a carry exists.
    HAS_CARRY_INPUT = 2,
    /// An unpredicated, unsaturated float add or multiply exists; gates accumulator chaining.
    HAS_PLAIN_FLOAT_ADD_MUL = 3,
    /// A typed move exists; gates move folding.
    HAS_TYPED_MOVES = 4,
    /// A SIMD or vec4 ALU instruction exists; gates constant propagation.
    HAS_ALU = 5,
    /// A raw move exists; gates move folding.
    HAS_RAW_MOVES = 6,
    /// A memory read or write, or a compute atomic, exists; gates access expansion.
    HAS_EXPANDABLE_ACCESS = 7,
    /// A broadcast or lane-repeat move exists; gates a copy propagation run.
    HAS_BROADCAST_MOVES = 8,
    /// A memory read or compute load exists.
    HAS_MEMORY_READS = 9,
    /// A memory write or compute access other than a load exists.
    HAS_MEMORY_WRITES = 10,
    /// A vec4 sampler load exists; gates load gathering.
    HAS_VEC4_LOADS = 11,
    /// An instruction of execution width 8 exists.
    HAS_NARROW_INSTRUCTIONS = 12,
    /// An unpredicated SIMD16 ALU instruction without flag operands exists.
    HAS_HALVABLE_ALU = 13,
    /// A sampler message or render-target write exists; gates send grouping.
    HAS_GROUPABLE_SENDS = 14,
    /// A constant block read exists; gates read coalescing.
    HAS_CONSTANT_BLOCK_READS = 15,
    /// A bound per-channel-offset constant read exists.
    HAS_INDIRECT_CONSTANT_READS = 16,
    /// A plane evaluation exists; gates interpolation sinking.
    HAS_PLANE_EVALUATION = 17,
    /// A flow-control instruction exists; gates the allocators' register type history.
    HAS_FLOW_CONTROL = 18,
    /// Some block begins a loop.
    HAS_LOOPS = 19,
    /// A goto or join exists; loop depth then comes from region nodes.
    HAS_UNSTRUCTURED_JUMPS = 20,
    /// An instruction that writes a message response exists; gates sampler hoisting.
    HAS_HOISTABLE_MESSAGES = 21,
    /// A per-channel-offset constant read exists; gates read combining.
    HAS_COMBINABLE_READS = 22,
    /// Some block dominates another; gates instruction sinking.
    HAS_DOMINATOR_CHILDREN = 23,
    /// An ALU, data-movement, compute access or phi instruction exists; gates the uniform pass.
    HAS_UNIFORM_CANDIDATES = 24,
    /// A memory read without side effects exists.
    HAS_PURE_MEMORY_READS = 25,
    /// Some operand has a non-zero sub-register selector.
    HAS_NARROW_SELECTORS = 26,
    /// A sampler message or render-target write exists; raised together with HAS_GROUPABLE_SENDS.
    HAS_SAMPLER_OR_TARGET_WRITE = 27,
    /// An instruction whose unused result channels can be dropped exists; always on the vec4 path.
    HAS_TRIMMABLE_RESULTS = 28,
    /// A barrier, a fence or an access through a view, shared memory or a pointer exists.
    HAS_BARRIER_OR_SHARED_ACCESS = 29,
    /// Some function has more than one block.
    HAS_MULTIPLE_BLOCKS = 30,
    /// A compute access to per-thread private memory exists.
    HAS_PRIVATE_MEMORY_ACCESS = 31,
    /// A compute access awaiting target expansion exists; gates alignment marking.
    HAS_UNEXPANDED_COMPUTE_ACCESS = 32,
    /// A compare that also produces a mask value exists.
    HAS_COMPARE_AND_MASK = 33,
    /// An end-of-thread message lies in a block that has a post-dominator.
    HAS_EARLY_THREAD_END = 34,
    /// An end-of-thread render-target write with its write flag exists.
    HAS_FLAGGED_FINAL_TARGET_WRITE = 35,
    /// Memory writes are addressed by thread dimension 0 more often than by dimension 1.
    WRITES_FAVOUR_FIRST_DIMENSION = 36,
    /// A header-block build or adjust instruction exists; switches off loop hoisting and pressure scheduling.
    BLOCKS_CODE_MOTION = 37,
    /// Reads are addressed by thread dimension 0 more often than by dimension 1.
    READS_FAVOUR_FIRST_DIMENSION = 38,
    /// A local subroutine call exists; switches off the operand view pass.
    HAS_LOCAL_CALLS = 39,
};

class CProgramFeatures
{
public:
    constexpr bool Has(PROGRAM_FEATURE feature) const { return (m_bits & Bit(feature)) != 0; }
    constexpr void Set(PROGRAM_FEATURE feature, bool isOn = true)
    {
        m_bits = isOn ? m_bits | Bit(feature) : m_bits & ~Bit(feature);
    }
    constexpr void Clear(PROGRAM_FEATURE feature) { Set(feature, false); }
    constexpr void ClearAll() { m_bits = 0; }
    constexpr void Merge(const CProgramFeatures& other) { m_bits |= other.m_bits; }
    constexpr bool operator==(const CProgramFeatures&) const = default;

private:
    static constexpr uint64_t Bit(PROGRAM_FEATURE feature) { return uint64_t{1} << static_cast<uint32_t>(feature); }

    uint64_t m_bits = 0;
};

} // namespace TARN
