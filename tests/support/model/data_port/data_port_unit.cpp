/*
 * Decodes data port messages and carries out the untyped, shared-memory and fence ones, handing
 * the other kinds to their own methods. Handle turns the descriptor into a message kind through a
 * table keyed by generation, port and type, and fixes the stateless base for the message before it
 * dispatches. Untyped then computes an address for each lane and moves single dwords through
 * MoveLaneDword, which reaches storage by way of ReadDwords, WriteDwords and Memory. Binding-table
 * surfaces tolerate accesses outside them, while shared and stateless memory report them as a
 * refusal.
 */
#include "tests/support/model/data_port/data_port_unit.h"

#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/model/data_port/data_port_lanes.h"
#include "tests/support/model/messages/render_target_unit.h"

#include <bit>
#include <cstring>

namespace TARN
{

namespace
{

/// The most memory that a thread's writes without a binding-table entry grow.
constexpr uint64_t g_cMostStatelessBytes = uint64_t{64} << 20;

// Type numbers repeat between ports and generations, so a row is found by all three of port, type
// and generation; type 1 alone means four different messages in the table below.
struct SMessageTypeRow
{
    RENDER_CORE_FAMILY first; ///< The first generation that has the row; it holds up to the next row of the same port and type.
    SHARED_FUNCTION port;
    uint32_t messageType;
    DATA_PORT_MESSAGE message;
};

/// LoomA serves untyped accesses on the memory port; LoomB moved them to the surface port with new type numbers.
// clang-format off
constexpr SMessageTypeRow g_cMessageTypes[] = {
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 0, BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, CONSTANT_PORT, 0, BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 1, UNALIGNED_BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, CONSTANT_PORT, 1, UNALIGNED_BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, SAMPLER_PORT, 1, UNALIGNED_BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 2, DUAL_BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, CONSTANT_PORT, 2, DUAL_BLOCK_READ},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 8, BLOCK_WRITE},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 10, DUAL_BLOCK_WRITE},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 3, DWORD_SCATTERED_READ},
    {RENDER_CORE_FAMILY::LOOM_A, CONSTANT_PORT, 3, DWORD_SCATTERED_READ},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 11, DWORD_SCATTERED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 5, UNTYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 13, UNTYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 6, UNTYPED_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_A, RENDER_PORT, 5, TYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_A, RENDER_PORT, 13, TYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_A, RENDER_PORT, 6, TYPED_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_A, MEMORY_PORT, 7, FENCE},
    {RENDER_CORE_FAMILY::LOOM_A, RENDER_PORT, 7, FENCE},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 1, UNTYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 9, UNTYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 2, UNTYPED_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 5, TYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 13, TYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 6, TYPED_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 11, COUNTER_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 3, UNTYPED_ATOMIC_PAIRS},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 7, TYPED_ATOMIC_PAIRS},
    {RENDER_CORE_FAMILY::LOOM_B, SURFACE_PORT, 12, COUNTER_ATOMIC_PAIRS},
    // The message type of these sits in a field of its own (DESCRIPTOR::SCALED_MESSAGE_TYPE).
    {RENDER_CORE_FAMILY::LOOM_D, SAMPLER_PORT, 1, SCALED_SHARED_READ},
    {RENDER_CORE_FAMILY::LOOM_D, SAMPLER_PORT, 9, SCALED_SHARED_WRITE},
    // Five bits of message type from here on.
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 17, WIDE_UNTYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 25, WIDE_UNTYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 18, WIDE_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 19, WIDE_ATOMIC_PAIRS},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 16, WIDE_SCATTERED_READ},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 20, WIDE_BLOCK_READ},
};
// clang-format on

/// LoomD's shared-memory messages, which go to the sampler's port and carry their type in a field of their own.
bool IsScaledMessage(const SModelMessage& message, RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_D && message.function == SAMPLER_PORT;
}

/// The field of the descriptor that holds the type of any other message: five bits on LoomC's surface port on.
SDescriptorField MessageTypeField(const SModelMessage& message, RENDER_CORE_FAMILY family)
{
    // The fifth bit must be read where it exists: type 17, the wide untyped read, cut to its low
    // four bits would be 1, the plain untyped read.
    return family >= RENDER_CORE_FAMILY::LOOM_C && message.function == SURFACE_PORT ? DESCRIPTOR::WIDE_MESSAGE_TYPE
                                                                                    : DESCRIPTOR::MESSAGE_TYPE;
}

} // namespace

// Among the rows that match port and type, the newest one not later than the family wins, which
// relies on the family values being in order of generation. Sampler-port type 1 is an unaligned
// block read up to LoomC and a scaled shared read from LoomD on. Without a match the result is
// empty.
std::optional<DATA_PORT_MESSAGE> DataPortMessage(RENDER_CORE_FAMILY family, SHARED_FUNCTION port, uint32_t messageType)
{
    std::optional<DATA_PORT_MESSAGE> found;
    RENDER_CORE_FAMILY foundFrom = RENDER_CORE_FAMILY::LOOM_A;
    for (const SMessageTypeRow& row : g_cMessageTypes)
    {
        // Comparing with foundFrom makes the choice independent of the order of the rows, so the
        // LoomD rows may stand before the LoomC ones.
        if (row.port == port && row.messageType == messageType && row.first <= family && (!found || row.first >= foundFrom))
            found = row.message, foundFrom = row.first;
    }
    // From LoomB on the surface port took the untyped messages of the memory port and the typed ones of the render port.
    const bool isSurfaceMessage = found && (*found == UNTYPED_READ || *found == UNTYPED_WRITE || *found == UNTYPED_ATOMIC ||
                                            *found == TYPED_READ || *found == TYPED_WRITE || *found == TYPED_ATOMIC);
    // The LoomA rows go on matching later families, so the moved messages have to be withdrawn
    // here: memory-port type 5 is an untyped read on LoomA and nothing from LoomB on. Block,
    // scattered and fence messages stay on their old ports.
    if (isSurfaceMessage && port != SURFACE_PORT && family >= RENDER_CORE_FAMILY::LOOM_B)
        return std::nullopt;
    return found;
}

// Answers 0 when the dword does not lie in the surface, which a caller cannot tell from a stored
// 0.
uint32_t CDataPortUnit::Dword(uint32_t index, uint32_t offset)
{
    uint32_t value = 0;
    if (const auto bytes = Bytes(index, offset, sizeof(value)))
        std::memcpy(&value, bytes->data(), sizeof(value));
    return value;
}

// The surface grows as needed and never shrinks, and any gap is filled with zeros: two values at
// offset 8 of an empty surface make it 16 bytes long, the first 8 of them 0.
void CDataPortUnit::SetDwords(uint32_t index, uint32_t offset, std::span<const uint32_t> values)
{
    std::vector<uint8_t>& bytes = Surface(index);
    if (bytes.size() < offset + values.size_bytes())
        bytes.resize(offset + values.size_bytes());
    std::memcpy(bytes.data() + offset, values.data(), values.size_bytes());
}

// Render-target writes share the render port with the typed messages and the fence, so this unit
// has to turn them down by their type.
bool CDataPortUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    return CMemoryUnit::Accepts(message, family) &&
           !(message.function == RENDER_PORT && DESCRIPTOR::MESSAGE_TYPE.Of(message.descriptor) == g_cRenderTargetWriteType);
}

// Tells whether a message can run although some of its payload is unknown, which holds only if the
// unknown parts belong to lanes that are off. The type must be read from the same field that
// Handle uses, or the two would disagree about the message. Any kind without a known lane layout
// answers false.
bool CDataPortUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    // The header steers the message: its offsets, its lane mask and its stateless base.
    const uint32_t header = message.hasHeader ? 1 : 0;
    if (message.HasUnknownIn(0, header))
        return false;
    const bool isScaled = IsScaledMessage(message, family);
    const std::optional<DATA_PORT_MESSAGE> kind =
        DataPortMessage(family, message.function,
                        (isScaled ? DESCRIPTOR::SCALED_MESSAGE_TYPE : MessageTypeField(message, family)).Of(message.descriptor));
    if (!kind)
        return false;
    // Registers of the lanes for each operand: one for eight lanes, two for sixteen.
    uint32_t rows = 0;
    switch (*kind)
    {
    case UNTYPED_READ:
    case UNTYPED_WRITE:
    case SCALED_SHARED_READ:
    case SCALED_SHARED_WRITE: {
        // The two-lane mode leaves rows at 0, because its payload does not hold one dword for each
        // of eight lanes in a register.
        const auto mode = static_cast<UNTYPED_SIMD_MODE>(DESCRIPTOR::SIMD_MODE.Of(message.descriptor));
        rows = mode == UNTYPED_SIMD_MODE::SIMD16 ? 2 : mode == UNTYPED_SIMD_MODE::SIMD8 ? 1 : 0;
        break;
    }
    case UNTYPED_ATOMIC:
    case COUNTER_ATOMIC: rows = DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0 ? 1 : 2; break;
    case DWORD_SCATTERED_READ:
    // Size code 2 for eight lanes, 3 for sixteen.
    case DWORD_SCATTERED_WRITE: rows = DESCRIPTOR::SCATTERED_BLOCK_SIZE.Of(message.descriptor) == 2 ? 1 : 2; break;
    default: break;
    }
    // Zero rows stands for every kind that the switch does not list, the typed and block messages
    // among them, and for SIMD modes other than 8 and 16.
    if (rows == 0)
        return false;
    // A lane that is off reads neither its address nor its data.
    return !message.HasUnknownInRunningLanes(header, rows);
}

// The order of the steps counts. Scaled messages leave first, since their type lies in another
// field and the ordinary one would misread them. The stateless base must be settled before the
// dispatch, because Memory and AtText read it from the unit. Types that the table lacks go to
// CMemoryUnit.
SModelResponse CDataPortUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const RENDER_CORE_FAMILY family = thread.Group().Family();
    const bool hasWideType = family >= RENDER_CORE_FAMILY::LOOM_C && message.function == SURFACE_PORT;
    if (IsScaledMessage(message, family))
        return Scaled(thread, message);
    const uint32_t messageType = MessageTypeField(message, family).Of(message.descriptor);
    if (!hasWideType && DESCRIPTOR::CATEGORY.Of(message.descriptor) != 0)
        return Refuse(std::string("descriptor bit 18 is set on a message to ") + SharedFunctionName(message.function) +
                      ", for which the model knows no meaning: descriptor " + HexText(message.descriptor));
    const std::optional<DATA_PORT_MESSAGE> kind = DataPortMessage(family, message.function, messageType);
    if (!kind)
        return CMemoryUnit::Handle(thread, message);
    // Reset for each message that gets here, so that a base taken from one header does not leak
    // into the next message. Memory treats a base equal to m_threadMemoryBase as the thread's own
    // memory.
    m_statelessBase = m_threadMemoryBase;
    // Only a stateless message takes its base from the header; for a surface the header's dword
    // has no say in the address.
    if (message.hasHeader && DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor) == StatelessIndex(family))
    {
        std::memcpy(&m_statelessBase, message.payload[0].data() + g_cStatelessBaseDword * sizeof(uint32_t),
                    sizeof(m_statelessBase));
        m_statelessBase &= g_cStatelessBaseMask;
    }
    switch (*kind)
    {
    case UNTYPED_READ: return Untyped(thread, message, false);
    case UNTYPED_WRITE: return Untyped(thread, message, true);
    case UNTYPED_ATOMIC:
    case COUNTER_ATOMIC: return Atomic(thread, message, *kind);
    case UNTYPED_ATOMIC_PAIRS:
    case TYPED_ATOMIC_PAIRS:
    case COUNTER_ATOMIC_PAIRS: return AtomicPairs(thread, message, *kind);
    case TYPED_READ:
    case TYPED_WRITE:
    case TYPED_ATOMIC: return Typed(thread, message, *kind);
    case BLOCK_READ:
    case UNALIGNED_BLOCK_READ:
    case BLOCK_WRITE: return Block(thread, message, *kind);
    case DUAL_BLOCK_READ: return DualBlock(thread, message, false);
    case DUAL_BLOCK_WRITE: return DualBlock(thread, message, true);
    case DWORD_SCATTERED_READ: return Scattered(thread, message, false);
    case DWORD_SCATTERED_WRITE: return Scattered(thread, message, true);
    case FENCE: return Fence(message, family);
    case WIDE_UNTYPED_READ: return WideUntyped(message, false);
    case WIDE_UNTYPED_WRITE: return WideUntyped(message, true);
    case WIDE_ATOMIC: return WideAtomic(message, false);
    case WIDE_ATOMIC_PAIRS: return WideAtomic(message, true);
    case WIDE_SCATTERED_READ: return WideScatteredRead(message);
    case WIDE_BLOCK_READ: return WideBlockRead(message);
    // Both kinds exist only on the sampler port from LoomD on, and those messages have already
    // left through Scaled at the top.
    case SCALED_SHARED_READ:
    case SCALED_SHARED_WRITE: break;
    }
    return CMemoryUnit::Handle(thread, message);
}

// Finds the bytes behind an index in one of four places: a bound surface, a region at the header's
// base address, the thread's stateless memory or the group's shared memory. The result is empty if
// the range does not fit. The span points into storage that can move when it grows, so use it at
// once and do not keep it across another write.
std::optional<std::span<uint8_t>> CDataPortUnit::Memory(CModelThread& thread, uint32_t index, uint64_t offset, uint32_t size,
                                                        bool isWrite)
{
    const bool isStateless = index == StatelessIndex(thread.Group().Family());
    // While no shared memory is set, m_sharedMemoryIndex is empty and compares unequal to every
    // index, so no surface is mistaken for it.
    if (index != m_sharedMemoryIndex && !isStateless)
        return Bytes(index, offset, size);
    // A base other than the thread's own addresses memory outside the thread, so the offset counts
    // from that base and nothing grows.
    if (isStateless && m_statelessBase != m_threadMemoryBase)
        return AddressedBytes(m_statelessBase + offset, size);
    // Stateless memory belongs to one thread, shared memory to the whole group, so shared writes
    // are visible to the group's other threads.
    std::vector<uint8_t>& memory = isStateless ? thread.StatelessMemory() : thread.Group().SharedMemory();
    // A thread's arrays take far less than the bound; a write beyond it went astray, and reaches no memory.
    if (isStateless && isWrite && offset + size > memory.size() && offset + size <= g_cMostStatelessBytes)
        thread.GrowMemory(memory, offset + size);
    // Subtracting after the first test avoids a sum that could wrap. With 16 bytes of memory, a
    // 4-byte access at 14 fails because only 2 bytes remain, and one at 12 just fits.
    if (offset > memory.size() || size > memory.size() - offset)
        return std::nullopt;
    return std::span<uint8_t>(memory.data() + offset, size);
}

// Shared and stateless memory are not surfaces with a size of their own, so an access outside them
// is an error in the test's kernel rather than something to drop or answer.
bool CDataPortUnit::IsBoundsChecked(const CModelThread& thread, uint32_t index) const
{
    return index != m_sharedMemoryIndex && index != StatelessIndex(thread.Group().Family());
}

// False means that shared or stateless memory does not hold the whole range, and then nothing is
// written. For a bound surface the result is always true, and each dword is judged alone: 8 bytes
// written at offset 12 of a 16-byte surface store the first dword and drop the second. The length
// should be a whole number of dwords, since the loop copies four bytes at a time.
bool CDataPortUnit::WriteDwords(CModelThread& thread, uint32_t index, uint64_t offset, std::span<const uint8_t> bytes)
{
    if (!IsBoundsChecked(thread, index))
    {
        const auto memory = Memory(thread, index, offset, static_cast<uint32_t>(bytes.size()), true);
        if (memory)
            std::memcpy(memory->data(), bytes.data(), bytes.size());
        return memory.has_value();
    }
    for (size_t at = 0; at < bytes.size(); at += sizeof(uint32_t))
    {
        if (const auto memory = Bytes(index, offset + at, sizeof(uint32_t)))
            std::memcpy(memory->data(), bytes.data() + at, sizeof(uint32_t));
    }
    return true;
}

// The mirror of WriteDwords: a range outside shared or stateless memory fails as a whole and
// leaves the output untouched, while a bound surface always succeeds and fills the dwords outside
// it with OutsideDword.
bool CDataPortUnit::ReadDwords(CModelThread& thread, uint32_t index, uint64_t offset, std::span<uint8_t> bytes)
{
    if (!IsBoundsChecked(thread, index))
    {
        const auto memory = Memory(thread, index, offset, static_cast<uint32_t>(bytes.size()), false);
        if (memory)
            std::memcpy(bytes.data(), memory->data(), bytes.size());
        return memory.has_value();
    }
    for (size_t at = 0; at < bytes.size(); at += sizeof(uint32_t))
    {
        // The last piece may be shorter than a dword: 6 bytes are read as 4 and then 2, so the
        // output span is not overrun.
        const size_t size = std::min(bytes.size() - at, sizeof(uint32_t));
        if (const auto memory = Bytes(index, offset + at, static_cast<uint32_t>(size)))
            std::memcpy(bytes.data() + at, memory->data(), size);
        else
        {
            const uint32_t answer = OutsideDword(index, offset + at);
            std::memcpy(bytes.data() + at, &answer, size);
        }
    }
    return true;
}

// Zero is the ordinary answer outside a surface. A surface listed in m_marksOutside answers a mark
// that depends on the dword's number instead, so bytes 20 to 23 all share the mark of dword 5.
uint32_t CDataPortUnit::OutsideDword(uint32_t index, uint64_t offset) const
{
    return m_marksOutside.contains(index) ? OutsideWord(offset / sizeof(uint32_t)) : 0;
}

// The typed counterpart of OutsideDword: the mark depends on all three coordinates and on the
// component, so coordinates that a surface does not use have to be 0 here.
uint32_t CDataPortUnit::OutsideTexelComponent(uint32_t index, const uint32_t (&at)[3], uint32_t component) const
{
    return m_marksOutside.contains(index) ? OutsideTexelChannel(at[0], at[1], at[2], component) : 0;
}

// Returns an empty string on success and otherwise the tail of a refusal. The tail starts with a
// space because the caller puts the message's name in front of it. Only shared and stateless
// memory can fail here, as ReadDwords and WriteDwords accept every offset of a bound surface.
// After a failed read the response keeps the zero it was filled with.
std::string CDataPortUnit::MoveLaneDword(CModelThread& thread, const SModelMessage& message, uint32_t index,
                                         const SLaneDword& dword, bool isWrite, SModelResponse& response)
{
    if (isWrite)
    {
        const uint32_t value = LaneDword(message, dword.payloadRegister, dword.lane);
        uint8_t bytes[sizeof(value)] = {};
        std::memcpy(bytes, &value, sizeof(value));
        if (WriteDwords(thread, index, dword.offset, bytes))
            return "";
    }
    else
    {
        uint8_t bytes[sizeof(uint32_t)] = {};
        if (ReadDwords(thread, index, dword.offset, bytes))
        {
            uint32_t value = 0;
            std::memcpy(&value, bytes, sizeof(value));
            SetLaneDword(response.registers, dword.responseRegister, dword.lane, value);
            return "";
        }
    }
    return " outside its surface: lane " + std::to_string(dword.lane) + ", " + AtText(thread, index, dword.offset);
}

// The wording follows m_statelessBase, so the text is right only while the message that set the
// base is still being handled.
std::string CDataPortUnit::AtText(const CModelThread& thread, uint32_t index, uint64_t offset) const
{
    const std::string at = "binding-table index " + std::to_string(index) + " at byte " + std::to_string(offset);
    if (index != StatelessIndex(thread.Group().Family()))
        return at;
    if (m_statelessBase != m_threadMemoryBase)
        return at + " from the base address " + HexText(m_statelessBase) + " of its header, where no surface lies";
    return at + ", in stateless memory that the thread has not written";
}

// A second call for the same index replaces the stride. A stride of 0 amounts to no structure,
// since LaneAddress refuses it like a missing one.
void CDataPortUnit::SetStructureStride(uint32_t index, uint32_t stride)
{
    m_structureStrides[index] = stride;
}

// The registers from first on hold the lanes' addresses or, for a structured surface, their
// element indices, with the byte offsets rows registers further on. With stride 16, element 3 and
// offset 4 the address is 3 * 16 + 4 = 52. DwordAddress has the last word on it, so an empty
// result can come from there as well.
std::optional<uint64_t> CDataPortUnit::LaneAddress(const SModelMessage& message, uint32_t first, uint32_t rows, bool isStructured,
                                                   uint32_t lane, std::string& refusal) const
{
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    uint64_t address = LaneDword(message, first, lane);
    if (isStructured)
    {
        // The element index, then the byte offset within the element.
        const auto stride = m_structureStrides.find(index);
        if (stride == m_structureStrides.end() || stride->second == 0)
        {
            refusal = "an element index and offset to binding-table index " + std::to_string(index) +
                      ", which holds no structured surface";
            return std::nullopt;
        }
        // The address has 64 bits, so a large element index times the stride does not wrap back
        // into the surface.
        address = address * stride->second + LaneDword(message, first + rows, lane);
    }
    return DwordAddress(index, lane, address, refusal);
}

// Checks what is special to shared-memory messages and leaves the rest to Untyped, whose payload
// and component layout they share.
SModelResponse CDataPortUnit::Scaled(CModelThread& thread, const SModelMessage& message)
{
    const uint32_t type = DESCRIPTOR::SCALED_MESSAGE_TYPE.Of(message.descriptor);
    const std::optional<DATA_PORT_MESSAGE> kind = DataPortMessage(thread.Group().Family(), message.function, type);
    if (kind != SCALED_SHARED_READ && kind != SCALED_SHARED_WRITE)
        return Refuse("the model knows no shared-memory message of type " + std::to_string(type) + " to " +
                      SharedFunctionName(message.function) + ": descriptor " + HexText(message.descriptor));
    // A descriptor packed without a stride holds 0xFF in the index byte, which names no element size; nor does one without
    // the flag.
    constexpr uint32_t g_cNoStride = 0xFF;
    if (DESCRIPTOR::SCALED_FLAG.Of(message.descriptor) == 0 ||
        DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor) == g_cNoStride)
        return Refuse("a shared-memory message without a stride: descriptor " + HexText(message.descriptor));
    // Untyped dereferences m_sharedMemoryIndex whenever it gets a scaled address, so an unset
    // index has to be stopped here.
    if (!m_sharedMemoryIndex)
        return Refuse("a shared-memory message in a test that gives no shared memory");
    // The descriptor stores the stride less one: a field of 3 means 4. With an offset of 8, a lane
    // that sends 5 then reaches byte 5 * 4 + 8 = 28.
    const SScaledAddress scaled{.stride = DESCRIPTOR::SCALED_STRIDE.Of(message.descriptor) + 1,
                                .offset = DESCRIPTOR::SCALED_OFFSET.Of(message.extendedDescriptor)};
    return Untyped(thread, message, kind == SCALED_SHARED_WRITE, scaled);
}

// Serves both surface messages and scaled shared-memory ones. All register counts are checked
// before the lane loop, so the loop can index payload and response without further tests. An
// access refused inside the loop leaves the writes of earlier lanes and components in place.
SModelResponse CDataPortUnit::Untyped(CModelThread& thread, const SModelMessage& message, bool isWrite,
                                      std::optional<SScaledAddress> scaled)
{
    const char* const name = isWrite ? "an untyped write" : "an untyped read";
    const uint32_t mode = DESCRIPTOR::SIMD_MODE.Of(message.descriptor);
    // SIMD mode 0 is the vec4 path's two-lane read and write, on every generation.
    if (mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD4X2) && !scaled)
        return PairDwords(thread, message, isWrite, false);
    if (mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8) && mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD16))
        return Refuse(std::string(name) + " with SIMD mode " + std::to_string(mode) + ", which has no meaning");
    const uint32_t lanes = mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8) ? 8 : 16;
    // A register holds eight lanes, so each operand takes one register at SIMD8 and two at SIMD16.
    const uint32_t rows = lanes / 8;
    const uint32_t components = 4 - static_cast<uint32_t>(std::popcount(DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor)));
    // The header only carries what the machine would use to address the surface; the binding table names it here.
    const uint32_t header = message.hasHeader ? 1 : 0;
    const uint32_t data = isWrite ? components * rows : 0;
    // One address a lane, or two for an element of a structured surface.
    const uint32_t addressRegisters = !scaled && message.messageLength == header + 2 * rows + data ? 2 * rows : rows;
    const uint32_t expectedLength = header + addressRegisters + data;
    const uint32_t expectedResponse = isWrite ? 0 : components * rows;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(std::string(name) + " of " + std::to_string(components) + " components at SIMD" + std::to_string(lanes) +
                      " takes " + std::to_string(header + rows + data) + " (or with an element index " +
                      std::to_string(header + 2 * rows + data) + ") payload and " + std::to_string(expectedResponse) +
                      " response registers, not " + std::to_string(message.messageLength) + " and " +
                      std::to_string(message.responseLength));
    if (message.execSize > lanes)
        return Refuse(std::string(name) + " at SIMD" + std::to_string(lanes) + " sent at execution size " +
                      std::to_string(message.execSize));

    // In a scaled message the index byte belongs to the stride, so the index must come from the
    // test's setup instead.
    const uint32_t index = scaled ? *m_sharedMemoryIndex : DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const uint32_t disabled = DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    SModelResponse response;
    // Lanes that are not enabled get no value from the machine; the model leaves zeros in them.
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        std::string refusal;
        // A scaled address is always present and skips the checks of LaneAddress, so refusal is
        // filled only for surface messages.
        const std::optional<uint64_t> address = scaled
                                                    ? uint64_t{LaneDword(message, header, lane)} * scaled->stride + scaled->offset
                                                    : LaneAddress(message, header, rows, addressRegisters != rows, lane, refusal);
        if (!address)
            return Refuse(std::string(name) + ": " + refusal);
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            // Memory is addressed by component, but registers are packed by slot. At SIMD16
            // without a header, with plain addresses and component 0 disabled, component 1 moves
            // byte 4 past the address through payload register 0 + 2 + 2 * 0 = 2, and component 2
            // uses register 4.
            const SLaneDword dword{.offset = *address + 4 * component,
                                   .lane = lane,
                                   .payloadRegister = header + addressRegisters + rows * slot,
                                   .responseRegister = rows * slot};
            if (const std::string outside = MoveLaneDword(thread, message, index, dword, isWrite, response); !outside.empty())
                return Refuse(std::string(name) + outside);
            ++slot;
        }
    }
    return response;
}

// Touches no memory; it only checks that the message is well formed, so that a kernel with a
// malformed fence is still caught.
SModelResponse CDataPortUnit::Fence(const SModelMessage& message, RENDER_CORE_FAMILY family)
{
    // The model completes every access at its send, so a fence has nothing to wait for, whatever caches it names.
    const bool commits = DESCRIPTOR::FENCE_COMMITS.Of(message.descriptor) != 0;
    const uint32_t scope = DESCRIPTOR::FENCE_SCOPE.Of(message.descriptor);
    // From LoomC on one bit of 1 to 4 says which caches the fence drains; before it the control holds only the commit.
    const bool isScopeKnown = scope == 0 || (family >= RENDER_CORE_FAMILY::LOOM_C && std::has_single_bit(scope) && scope != 1);
    if (!isScopeKnown || DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor) != 0)
        return Refuse("a fence with control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      " and binding-table index " + std::to_string(DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor)) +
                      ", for which the model knows no meaning");
    // The response length has to agree with the commit bit in both directions: a register expected
    // without a commit is refused just like a commit without one.
    if (!message.hasHeader || message.messageLength != 1 || message.responseLength != (commits ? 1u : 0u))
        return Refuse("a fence takes a header and nothing else, and answers one register when it commits");
    SModelResponse response;
    // What the commit register holds is not given; a kernel only waits for it, so the model answers the header.
    if (commits)
        response.registers.push_back(message.payload[0]);
    return response;
}

} // namespace TARN
