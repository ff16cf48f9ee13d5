// The data-port unit of the model: untyped surface reads, writes and atomics on the surfaces of the binding table, the
// atomics on the hidden counters of views, the shared-memory reads and writes of LoomD that carry their element stride and
// offset, and the memory fences of the data and render caches.
//
// The model reads the message type and control of the descriptor by its own table: which type names which message on
// each generation and port. A message type that the table lacks stops the run with its port and number.
#pragma once

#include "tests/support/model/messages/message_units.h"

#include <map>
#include <set>

namespace TARN
{

/// The messages that the data-port unit tells apart.
enum class DATA_PORT_MESSAGE : uint8_t
{
    UNTYPED_READ,
    UNTYPED_WRITE,
    UNTYPED_ATOMIC,
    TYPED_READ,
    TYPED_WRITE,
    TYPED_ATOMIC,
    BLOCK_READ,           ///< Of 16-byte units at an offset in them that the header gives.
    UNALIGNED_BLOCK_READ, ///< The same at a byte offset.
    BLOCK_WRITE,
    DUAL_BLOCK_READ,      ///< One 16-byte unit into each half of a register, at the two unit offsets of the second register.
    DUAL_BLOCK_WRITE,     ///< Each half of the third register to one 16-byte unit, at the two unit offsets of the second.
    DWORD_SCATTERED_READ, ///< One dword for each lane, at dword offsets from a global one in the header.
    DWORD_SCATTERED_WRITE,
    FENCE,
    /// LoomB on: an atomic on the hidden counter of the view that the binding-table index names, sent without addresses;
    /// the lanes that take part are those of the lane mask in the header that are enabled too.
    COUNTER_ATOMIC,
    /// LoomB on: the atomics of two lanes of four channels that the vec4 path sends, each lane's address or coordinates in
    /// its half of one register and its operands in x and y of its half of the next; what they return goes to x of the
    /// lane's half. The counter atomic sends its header alone, and the lanes that take part are those enabled.
    UNTYPED_ATOMIC_PAIRS,
    TYPED_ATOMIC_PAIRS,
    COUNTER_ATOMIC_PAIRS,
    /// LoomD: untyped reads and writes of shared memory whose address is an element index. The descriptor carries the
    /// element's stride, the extended descriptor a byte offset that every lane adds.
    SCALED_SHARED_READ,
    SCALED_SHARED_WRITE,
    /// LoomC on: untyped reads, writes and atomics at 64-bit addresses, sent through the stateless binding-table index. The
    /// reads and writes take the SIMD mode of the untyped ones: two lanes of four channels, as the vec4 path sends them, or
    /// eight lanes. The atomics have a message of each form.
    WIDE_UNTYPED_READ,
    WIDE_UNTYPED_WRITE,
    WIDE_ATOMIC,       ///< Of eight lanes.
    WIDE_ATOMIC_PAIRS, ///< Of two lanes, each its address in x of its half and its operands in x and y.
    /// LoomC on: one dword for each of eight lanes, at the 64-bit address that the lane gives.
    WIDE_SCATTERED_READ,
    /// LoomC on: a block of 16-byte units, of the sizes of the block reads, at the 64-bit byte address in the first two
    /// dwords of the header.
    WIDE_BLOCK_READ,
};

namespace DESCRIPTOR
{
// Message control of the untyped reads and writes
inline constexpr SDescriptorField DISABLED_COMPONENTS = {8, 4}; ///< A set bit leaves out one of x, y, z and w.
inline constexpr SDescriptorField SIMD_MODE = {12, 2};

// Message control of the untyped atomics
inline constexpr SDescriptorField ATOMIC_OPERATION = {8, 4};
inline constexpr SDescriptorField ATOMIC_SIMD8 = {12, 1};
inline constexpr SDescriptorField ATOMIC_RETURNS = {13, 1};

// Message control of the typed messages: the disabled components as above, or the atomic operation and its return bit
inline constexpr SDescriptorField TYPED_LOW_SLOTS = {12, 1};  ///< LoomB on, where neither bit names the two-lane form.
inline constexpr SDescriptorField TYPED_HIGH_SLOTS = {13, 1}; ///< The header's lane mask bits 8-15 enable the lanes.
inline constexpr SDescriptorField TYPED_ATOMIC_HIGH_SLOTS = {12, 1};

// Message control of the block messages
inline constexpr SDescriptorField BLOCK_SIZE = {8, 3};
inline constexpr SDescriptorField BLOCK_RESERVED = {11, 3}; ///< No meaning is known for these bits.

// Message control of the dword scattered messages
inline constexpr SDescriptorField SCATTERED_BLOCK_SIZE = {8, 2};
inline constexpr SDescriptorField SCATTERED_RESERVED = {10, 4};

// The shared-memory messages of LoomD, on the port that the sampler's data port was before: a message type one bit higher
// up, and in place of the binding-table index the stride less one, flagged by the top bit.
inline constexpr SDescriptorField SCALED_MESSAGE_TYPE = {15, 4};
inline constexpr SDescriptorField SCALED_STRIDE = {0, 7};
inline constexpr SDescriptorField SCALED_FLAG = {7, 1};
/// The part of the extended descriptor that holds the byte offset.
inline constexpr SDescriptorField SCALED_OFFSET = {0, 16};

// Message control of the fences
inline constexpr SDescriptorField FENCE_SCOPE = {8, 5}; ///< LoomC on: which caches the fence drains.
inline constexpr SDescriptorField FENCE_COMMITS = {13, 1};
} // namespace DESCRIPTOR

/// The SIMD modes of the untyped reads and writes.
enum class UNTYPED_SIMD_MODE : uint8_t
{
    SIMD4X2 = 0, ///< Two lanes of four channels in one register, as the vec4 path sends them.
    SIMD16 = 1,
    SIMD8 = 2,
};

/// The operations of the atomic messages, by their code in the message control.
enum class MODEL_ATOMIC : uint8_t
{
    AND = 1,
    OR = 2,
    XOR = 3,
    MOVE = 4,
    INCREMENT = 5,
    DECREMENT = 6,
    ADD = 7,
    SUBTRACT = 8,
    MAX_SIGNED = 10,
    MIN_SIGNED = 11,
    MAX_UNSIGNED = 12,
    MIN_UNSIGNED = 13,
    COMPARE_EXCHANGE = 14,
    PRE_DECREMENT = 15,
};

/// Dword 2 of the header of a block message: its offset, in 16-byte units or, unaligned, in bytes.
inline constexpr uint32_t g_cBlockOffsetDword = 2;
inline constexpr uint32_t g_cBlockUnit = 16;
/// The dwords of a dual block read's offset register that hold the offsets of the low and the high half.
inline constexpr uint32_t g_cDualOffsetDwords[] = {0, 4};

/// Dword 2 of the header of a dword scattered message: the global offset, in dwords.
inline constexpr uint32_t g_cScatteredOffsetDword = 2;
/// The bits above the first ten of dword 5 of the header of a message to the stateless index: the address from which its
/// offsets count, where a LoomB kernel reaches a buffer whose address a Direct3D 12 client pushed. A message whose base is
/// not 0 finds the surface that SetSurfaceAddress placed there, unless it is the base of the thread's own memory
/// (SetThreadMemoryBase).
inline constexpr uint32_t g_cStatelessBaseDword = 5;
inline constexpr uint32_t g_cStatelessBaseMask = ~1023u;

/// The binding-table index of the messages that address memory without an entry of the table: 0xFF, and 0xFD from LoomC on.
constexpr uint32_t StatelessIndex(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C ? 0xFD : 0xFF;
}

/// Dword 7 of the header of a typed message or a counter atomic enables lanes, a bit each; a typed message takes bits 0-7
/// for the low slot group and 8-15 for the high one. From LoomB on a typed read or write whose control names neither slot
/// group is one of two lanes of four channels, as the vec4 path sends it, whose lanes the channel mask alone enables.
inline constexpr uint32_t g_cLaneMaskDword = 7;

/// A typed surface: texels of 32-bit components in rows, then slices, without padding.
struct STypedSurface
{
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t components = 4;
    uint32_t dimensions = 1; ///< Coordinates that address it: 1, 2 or 3.
};

/// The message that a port and message type name on a generation, or nothing.
std::optional<DATA_PORT_MESSAGE> DataPortMessage(RENDER_CORE_FAMILY family, SHARED_FUNCTION port, uint32_t messageType);

/// Where the lanes of a scaled message point: element index x `stride` + `offset`.
struct SScaledAddress
{
    uint32_t stride = 0;
    uint32_t offset = 0;
};

/// The surfaces are byte arrays by binding-table index (see CMemoryUnit). Addresses of the untyped messages are byte
/// offsets into the surface, or, on a structured surface, an element index and a byte offset within the element, which the
/// message sends as two address registers. A surface's bounds check drops each dword that a write puts outside it, typed
/// or untyped, as a view's writes outside its buffer do nothing; a read or an atomic outside it stops the run. At the
/// stateless index the messages reach the thread's stateless memory, where a read past what the thread wrote stops the run;
/// shared memory has no bounds check, so any access outside it stops the run, and so does any access at a 64-bit address
/// that is not wholly inside a surface placed there.
class CDataPortUnit final : public CMemoryUnit
{
public:
    /// Every data-port message but the render-target writes, which belong to the render-target unit.
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// An untyped read, write or atomic, a dword scattered message or a shared-memory one whose header is known, with
    /// unknown dwords only in the lanes that the send leaves out.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;

    /// The 32-bit value at a byte offset of a surface, for a test to read results.
    uint32_t Dword(uint32_t index, uint32_t offset);
    void SetDwords(uint32_t index, uint32_t offset, std::span<const uint32_t> values);

    /// Makes the surface at `index` a structured one of elements of `stride` bytes.
    void SetStructureStride(uint32_t index, uint32_t stride);
    /// The view at binding-table index `view` keeps its counter in the first dword of the surface at `counter`, where a
    /// counter atomic to the view finds it.
    void SetViewCounter(uint32_t view, uint32_t counter) { m_viewCounters[view] = counter; }

    /// The surface at `index` lies at 64-bit address `base`, where the messages at 64-bit addresses reach it.
    void SetSurfaceAddress(uint32_t index, uint64_t base) { m_surfaceAddresses[index] = base; }

    /// A read or an atomic outside the surface at `index` answers, in place of 0, the mark that the IL evaluator gives the
    /// word or texel channel that it reaches outside (`OutsideWord`, `OutsideTexelChannel`), so that a kernel that reaches
    /// outside where its IL reaches inside, or elsewhere outside, shows in what it computes.
    void MarkReadsOutside(uint32_t index) { m_marksOutside.insert(index); }

    /// The binding-table index at which the untyped messages reach the shared memory of the thread group.
    void SetSharedMemoryIndex(uint32_t index) { m_sharedMemoryIndex = index; }

    /// The base that the threads' payload headers give their own stateless memory, which a message must carry in its header
    /// to reach that memory; 0, where the headers hold none, for a header of 0 there.
    void SetThreadMemoryBase(uint32_t base) { m_threadMemoryBase = base & g_cStatelessBaseMask; }

    /// Makes the surface at `index` a typed one of that shape, its texels zero.
    void SetTypedSurface(uint32_t index, STypedSurface shape);
    /// The byte offset of component `component` of a texel.
    static uint64_t TexelOffset(const STypedSurface& shape, uint32_t u, uint32_t v, uint32_t r, uint32_t component);

private:
    /// Bytes of a surface, of the group's shared memory at its index, or of the thread's stateless memory, which a write makes
    /// longer; nothing outside them.
    std::optional<std::span<uint8_t>> Memory(CModelThread& thread, uint32_t index, uint64_t offset, uint32_t size, bool isWrite);
    /// Whether the index names a surface of the binding table, whose bounds check drops what a write puts outside it and
    /// answers 0 for what a read takes from there: neither the group's shared memory nor the thread's stateless memory.
    bool IsBoundsChecked(const CModelThread& thread, uint32_t index) const;
    /// Writes `bytes` at `offset` of the surface at `index`, a dword at a time; the bounds check drops each dword outside the
    /// surface. Where the memory has no bounds check, only a write that falls wholly inside takes place: false otherwise.
    bool WriteDwords(CModelThread& thread, uint32_t index, uint64_t offset, std::span<const uint8_t> bytes);
    /// Reads `bytes` from `offset` of the surface at `index`, a dword at a time; the bounds check gives 0 for each dword
    /// outside the surface. Where the memory has no bounds check, only a read that falls wholly inside takes place: false
    /// otherwise.
    bool ReadDwords(CModelThread& thread, uint32_t index, uint64_t offset, std::span<uint8_t> bytes);
    /// Names the place of a refused access.
    std::string AtText(const CModelThread& thread, uint32_t index, uint64_t offset) const;
    /// One lane's dword of a message that moves dwords between memory and its registers.
    struct SLaneDword
    {
        uint64_t offset = 0; ///< In the surface.
        uint32_t lane = 0;
        uint32_t payloadRegister = 0;  ///< The first of the registers that a write takes the dword from.
        uint32_t responseRegister = 0; ///< The first of the registers that a read gives it back in.
    };
    /// Writes the lane's dword from the payload to memory, or reads it into the response. Empty, or where the access falls
    /// outside the surface: a write that the surface's bounds check drops, or a read that it answers with 0, is no refusal.
    std::string MoveLaneDword(CModelThread& thread, const SModelMessage& message, uint32_t index, const SLaneDword& dword,
                              bool isWrite, SModelResponse& response);
    /// Where lane `lane` of an untyped message points, from its address registers from `first` (`rows` of them for each
    /// address): one byte offset, or an element index and a byte offset within the element; nothing, with the reason, when a
    /// structured address reaches a surface without elements.
    std::optional<uint64_t> LaneAddress(const SModelMessage& message, uint32_t first, uint32_t rows, bool isStructured,
                                        uint32_t lane, std::string& refusal) const;
    /// An untyped read or write; with `scaled` one of shared memory at element indices.
    SModelResponse Untyped(CModelThread& thread, const SModelMessage& message, bool isWrite,
                           std::optional<SScaledAddress> scaled = std::nullopt);
    /// The scaled shared-memory messages of LoomD, which take their type and stride from fields of their own.
    SModelResponse Scaled(CModelThread& thread, const SModelMessage& message);
    SModelResponse Atomic(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind);
    SModelResponse Typed(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind);
    SModelResponse Block(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind);
    SModelResponse DualBlock(CModelThread& thread, const SModelMessage& message, bool isWrite);
    /// The typed surface at a binding-table index, or null.
    const STypedSurface* TypedSurface(uint32_t index) const;
    /// The messages of two lanes of four channels: an untyped or typed read or write, an atomic.
    SModelResponse PairDwords(CModelThread& thread, const SModelMessage& message, bool isWrite, bool isTyped);
    SModelResponse AtomicPairs(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind);
    /// Where the lane of a pair points with the address or coordinates in its half of the register after the header: on a
    /// typed surface of `shape` at a texel, else at a byte offset or, on a structured surface, an element index in x and a
    /// byte offset within the element in y; nothing, with the reason, outside the typed surface or between two dwords.
    std::optional<uint64_t> PairAddress(const SModelMessage& message, const STypedSurface* shape, uint32_t lane,
                                        std::string& refusal) const;
    /// The coordinates of the texel that a lane of a two-lane message reaches.
    static void PairTexelAt(const STypedSurface& shape, const std::array<uint8_t, g_cModelRegisterSize>& from, uint32_t lane,
                            uint32_t (&at)[3]);
    /// Whether lane `lane` of a two-lane typed message addresses a texel past the surface's size.
    static bool IsPairTexelOutside(const STypedSurface& shape, const std::array<uint8_t, g_cModelRegisterSize>& from,
                                   uint32_t lane);
    /// The byte offset of the first component of the texel at the coordinates in the lane's half of `from`; nothing, with
    /// the reason, outside the surface.
    static std::optional<uint64_t> PairTexel(const STypedSurface& shape, const std::array<uint8_t, g_cModelRegisterSize>& from,
                                             uint32_t lane, std::string& refusal);
    SModelResponse Scattered(CModelThread& thread, const SModelMessage& message, bool isWrite);
    SModelResponse Fence(const SModelMessage& message, RENDER_CORE_FAMILY family);
    /// The bytes at a 64-bit address, within one surface that SetSurfaceAddress placed; nothing elsewhere, and nothing for
    /// an access that starts in a surface and runs past its end: no bounds check guards such an address, and the memory
    /// past a surface may not be there at all.
    std::optional<std::span<uint8_t>> AddressedBytes(uint64_t address, uint32_t size);
    SModelResponse WideUntyped(const SModelMessage& message, bool isWrite);
    SModelResponse WideAtomic(const SModelMessage& message, bool isPairs);
    SModelResponse WideScatteredRead(const SModelMessage& message);
    SModelResponse WideBlockRead(const SModelMessage& message);

    /// What a read outside the surface at `index` answers for the dword at byte `offset`, and for a component of the texel
    /// at `at`: 0, or the mark of the place.
    uint32_t OutsideDword(uint32_t index, uint64_t offset) const;
    uint32_t OutsideTexelComponent(uint32_t index, const uint32_t (&at)[3], uint32_t component) const;

    std::vector<std::pair<uint32_t, STypedSurface>> m_typedSurfaces;
    std::set<uint32_t> m_marksOutside;
    std::optional<uint32_t> m_sharedMemoryIndex;
    /// By binding-table index: the element size of each structured surface.
    std::map<uint32_t, uint32_t> m_structureStrides;
    /// By the binding-table index of a view: the index of the surface whose first dword holds the view's counter.
    std::map<uint32_t, uint32_t> m_viewCounters;
    /// By binding-table index: the 64-bit address of each surface that the messages at such addresses reach.
    std::map<uint32_t, uint64_t> m_surfaceAddresses;
    /// The base address that the header of the message in hand gives its stateless offsets; 0 for the thread's own stateless
    /// memory.
    uint32_t m_statelessBase = 0;
    uint32_t m_threadMemoryBase = 0;
};

} // namespace TARN
