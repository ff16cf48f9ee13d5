/*
 * Carries out the data-port messages of a modelled shader thread against byte vectors that stand
 * for surfaces, shared memory and stateless memory. Handle decodes the descriptor, lets
 * DataPortMessage turn generation, port and type number into a kind of message, and passes it to
 * one method for that kind. Those methods check the message's shape before they move data, then
 * work lane by lane through Memory, Bytes or AddressedBytes. A message the model cannot give a
 * meaning is answered with Refuse and a text rather than with a guess. Structure strides, view
 * counters, typed shapes and surface addresses are state of the unit that must be in place before
 * a message that relies on it arrives.
 */
#include "tests/support/model/data_port_unit.h"
#include "tests/support/model/render_target_unit.h"

#include <bit>
#include <cstring>

namespace TARN
{

namespace
{

using enum DATA_PORT_MESSAGE;
using enum SHARED_FUNCTION;
using Register = std::array<uint8_t, g_cModelRegisterSize>;

// One meaning of a type number on a port. The number alone says nothing: type 1 is an unaligned
// block read on the memory port and, from LoomB on, an untyped read on the surface port.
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
    // The message type of these sits in a field of its own (DESCRIPTOR::SCALED_MESSAGE_TYPE).
    {RENDER_CORE_FAMILY::LOOM_D, SAMPLER_PORT, 1, SCALED_SHARED_READ},
    {RENDER_CORE_FAMILY::LOOM_D, SAMPLER_PORT, 9, SCALED_SHARED_WRITE},
    // Five bits of message type from here on.
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 17, WIDE_UNTYPED_READ},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 25, WIDE_UNTYPED_WRITE},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 18, WIDE_ATOMIC},
    {RENDER_CORE_FAMILY::LOOM_C, SURFACE_PORT, 19, WIDE_ATOMIC_PAIRS},
};
// clang-format on

/// Where a message of `lanes` channels has the 32-bit value of lane `lane` in the registers from `first`.
uint32_t LaneDword(const SModelMessage& message, uint32_t first, uint32_t lane)
{
    // A register holds eight dwords, so lane 11 of a value that starts in register 2 is read from
    // register 3 at byte 12. The registers are byte arrays, and memcpy reads a dword from them
    // without an aliasing or alignment problem.
    uint32_t value = 0;
    std::memcpy(&value, message.payload[first + lane / 8].data() + lane % 8 * 4, sizeof(value));
    return value;
}

// The counterpart of LaneDword for responses, with the same layout. It does not grow the vector,
// so the caller must have sized the response for the last lane it stores.
void SetLaneDword(std::vector<Register>& registers, uint32_t first, uint32_t lane, uint32_t value)
{
    std::memcpy(registers[first + lane / 8].data() + lane % 8 * 4, &value, sizeof(value));
}

/// The value that an atomic leaves in memory, or nothing for a code without meaning.
std::optional<uint32_t> AtomicResult(uint32_t code, uint32_t old, uint32_t data, uint32_t comparison)
{
    using enum MODEL_ATOMIC;
    // The dwords are held unsigned, so the signed comparisons need this cast. With 1 in memory and
    // 0xFFFFFFFF as data, the signed maximum keeps 1, because the data counts as -1, while the
    // unsigned maximum stores 0xFFFFFFFF.
    const auto asSigned = [](uint32_t value) { return static_cast<int32_t>(value); };
    switch (static_cast<MODEL_ATOMIC>(code))
    {
    case AND: return old & data;
    case OR: return old | data;
    case XOR: return old ^ data;
    case MOVE: return data;
    // Unsigned arithmetic wraps by definition: an increment of 0xFFFFFFFF leaves 0, and a
    // decrement of 0 leaves 0xFFFFFFFF.
    case INCREMENT: return old + 1;
    // Both decrements leave the same value in memory. They differ only in what the message
    // returns, which is decided by the caller and not here.
    case DECREMENT:
    case PRE_DECREMENT: return old - 1;
    case ADD: return old + data;
    case SUBTRACT: return old - data;
    case MAX_SIGNED: return asSigned(data) > asSigned(old) ? data : old;
    case MIN_SIGNED: return asSigned(data) < asSigned(old) ? data : old;
    case MAX_UNSIGNED: return data > old ? data : old;
    case MIN_UNSIGNED: return data < old ? data : old;
    // A failed comparison yields the old value, so the caller can write the result back in either
    // case without changing memory.
    case COMPARE_EXCHANGE: return old == comparison ? data : old;
    }
    // A code that matches no case falls out of the switch to here. The message handlers use this
    // as a test: they call with zeros before the first lane and look only at whether a value came
    // back.
    return std::nullopt;
}

/// Applies the atomic of `code` to the dword at `bytes` and gives what the message returns: the old value, or the new one
/// for the decrement that returns it. The code must have a meaning.
uint32_t ApplyAtomic(std::span<uint8_t> bytes, uint32_t code, uint32_t data, uint32_t comparison)
{
    uint32_t old = 0;
    std::memcpy(&old, bytes.data(), sizeof(old));
    // The dereference relies on that earlier test of the code; a new caller has to make it too, as
    // an empty optional here is undefined behaviour.
    const uint32_t result = *AtomicResult(code, old, data, comparison);
    std::memcpy(bytes.data(), &result, sizeof(result));
    // With 5 in memory both decrements store 4, but PRE_DECREMENT returns 4 and DECREMENT returns
    // 5.
    return code == static_cast<uint32_t>(MODEL_ATOMIC::PRE_DECREMENT) ? result : old;
}

/// Data registers that an atomic sends after its addresses: none for the counters, two for the exchange.
uint32_t AtomicOperands(uint32_t code)
{
    using enum MODEL_ATOMIC;
    switch (static_cast<MODEL_ATOMIC>(code))
    {
    case INCREMENT:
    case DECREMENT:
    case PRE_DECREMENT: return 0;
    case COMPARE_EXCHANGE: return 2;
    // This also catches codes without meaning, so the count can be trusted only after AtomicResult
    // has accepted the code.
    default: return 1;
    }
}

} // namespace

// Searches the whole table for the newest row that is not newer than the family. Sampler-port type
// 1 is thus an unaligned block read up to LoomC and a scaled shared read from LoomD on. The
// comparisons need the enumerators of RENDER_CORE_FAMILY to be in generation order.
std::optional<DATA_PORT_MESSAGE> DataPortMessage(RENDER_CORE_FAMILY family, SHARED_FUNCTION port, uint32_t messageType)
{
    std::optional<DATA_PORT_MESSAGE> found;
    // Has a meaning only once a row has been found; the condition in the loop tests `found` first.
    RENDER_CORE_FAMILY foundFrom = RENDER_CORE_FAMILY::LOOM_A;
    for (const SMessageTypeRow& row : g_cMessageTypes)
    {
        // Comparing with the generation of the best row so far makes the order of the table
        // irrelevant, which matters because the LoomD rows stand before the LoomC ones. If two
        // rows had the same port, type and generation, the later one would win.
        if (row.port == port && row.messageType == messageType && row.first <= family && (!found || row.first >= foundFrom))
            found = row.message, foundFrom = row.first;
    }
    // From LoomB on the surface port took the untyped messages of the memory port and the typed ones of the render port.
    const bool isSurfaceMessage = found && (*found == UNTYPED_READ || *found == UNTYPED_WRITE || *found == UNTYPED_ATOMIC ||
                                            *found == TYPED_READ || *found == TYPED_WRITE || *found == TYPED_ATOMIC);
    // A row ends only at a newer row of its own port and type, and the moved messages got their
    // new rows on another port. Without this test, type 5 on the memory port would still be an
    // untyped read on LoomB.
    if (isSurfaceMessage && port != SURFACE_PORT && family >= RENDER_CORE_FAMILY::LOOM_B)
        return std::nullopt;
    return found;
}

// Gives 0 when the four bytes do not lie inside the surface, so a caller cannot tell that from a
// stored zero.
uint32_t CDataPortUnit::Dword(uint32_t index, uint32_t offset)
{
    uint32_t value = 0;
    if (const auto bytes = Bytes(index, offset, sizeof(value)))
        std::memcpy(&value, bytes->data(), sizeof(value));
    return value;
}

// Stores the values and lets the surface grow to hold them; it does not shrink one that is longer.
// Two dwords at offset 8 of a 4-byte surface make it 16 bytes, with zeros in bytes 4 to 7. Growth
// may move the storage, so a span taken from this surface earlier must not be used afterwards.
void CDataPortUnit::SetDwords(uint32_t index, uint32_t offset, std::span<const uint32_t> values)
{
    std::vector<uint8_t>& bytes = Surface(index);
    if (bytes.size() < offset + values.size_bytes())
        bytes.resize(offset + values.size_bytes());
    std::memcpy(bytes.data() + offset, values.data(), values.size_bytes());
}

// Narrows what the base class accepts: a render-port message whose type is the render-target write
// is turned down here, so Handle is not the place for it.
bool CDataPortUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const
{
    return CMemoryUnit::Accepts(message, family) &&
           !(message.function == RENDER_PORT && DESCRIPTOR::MESSAGE_TYPE.Of(message.descriptor) == g_cRenderTargetWriteType);
}

// The order of the steps matters. The scaled sampler-port messages keep their type elsewhere in
// the descriptor and must leave before the common decoding, and the width of the type field must
// be known before the type is read.
SModelResponse CDataPortUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    const RENDER_CORE_FAMILY family = thread.Group().Family();
    // Types such as 17 and 25 need a fifth bit, so from LoomC on the surface port's type is read
    // from a wider field. The category check below then does not apply and is made only for the
    // narrow field.
    const bool hasWideType = family >= RENDER_CORE_FAMILY::LOOM_C && message.function == SURFACE_PORT;
    if (family >= RENDER_CORE_FAMILY::LOOM_D && message.function == SAMPLER_PORT)
        return Scaled(thread, message);
    const uint32_t messageType = (hasWideType ? DESCRIPTOR::WIDE_MESSAGE_TYPE : DESCRIPTOR::MESSAGE_TYPE).Of(message.descriptor);
    if (!hasWideType && DESCRIPTOR::CATEGORY.Of(message.descriptor) != 0)
        return Refuse(std::string("descriptor bit 18 is set on a message to ") + SharedFunctionName(message.function) +
                      ", for which the model knows no meaning: descriptor " + HexText(message.descriptor));
    const std::optional<DATA_PORT_MESSAGE> kind = DataPortMessage(family, message.function, messageType);
    // A type that the table does not know is not refused here but handed to the base class, which
    // has the last word on it.
    if (!kind)
        return CMemoryUnit::Handle(thread, message);
    switch (*kind)
    {
    case UNTYPED_READ: return Untyped(thread, message, false);
    case UNTYPED_WRITE: return Untyped(thread, message, true);
    case UNTYPED_ATOMIC:
    case COUNTER_ATOMIC: return Atomic(thread, message, *kind);
    case TYPED_READ:
    case TYPED_WRITE:
    case TYPED_ATOMIC: return Typed(message, family, *kind);
    case BLOCK_READ:
    case UNALIGNED_BLOCK_READ:
    case BLOCK_WRITE: return Block(thread, message, *kind);
    case DUAL_BLOCK_READ: return DualBlock(thread, message);
    case DWORD_SCATTERED_READ: return Scattered(thread, message, false);
    case DWORD_SCATTERED_WRITE: return Scattered(thread, message, true);
    case FENCE: return Fence(message, family);
    case WIDE_UNTYPED_READ: return WideUntyped(message, false);
    case WIDE_UNTYPED_WRITE: return WideUntyped(message, true);
    case WIDE_ATOMIC: return WideAtomic(message, false);
    case WIDE_ATOMIC_PAIRS: return WideAtomic(message, true);
    // Messages of these two kinds have already gone to Scaled through the early return for the
    // sampler port from LoomD on.
    case SCALED_SHARED_READ:
    case SCALED_SHARED_WRITE: break;
    }
    return CMemoryUnit::Handle(thread, message);
}

// Finds the bytes behind a binding-table index in one of three places: the thread's stateless
// memory, the group's shared memory, or a bound surface. The span points straight into a vector,
// and a later stateless write may resize that vector, so callers use each span before they ask for
// the next.
std::optional<std::span<uint8_t>> CDataPortUnit::Memory(CModelThread& thread, uint32_t index, uint64_t offset, uint32_t size,
                                                        bool isWrite)
{
    const bool isStateless = index == StatelessIndex(thread.Group().Family());
    // While no shared-memory index is set, the comparison with the empty optional is true for
    // every index, so an index that is not stateless then goes to the bound surfaces.
    if (index != m_sharedMemoryIndex && !isStateless)
        return Bytes(index, offset, size);
    // Stateless memory belongs to the thread and shared memory to the group, so lanes of other
    // threads in the group can see only the latter. If both had the same index, the stateless
    // meaning would win.
    std::vector<uint8_t>& memory = isStateless ? thread.StatelessMemory() : thread.Group().SharedMemory();
    // Only stateless writes extend their memory; a read past what was written, or an access past
    // the shared memory, must fail instead. A 4-byte write at offset 64 of empty memory makes it
    // 68 bytes, the first 64 of them zero.
    if (isStateless && isWrite && offset + size > memory.size())
        memory.resize(offset + size);
    // The size is compared with what remains after the offset, so no sum can wrap around, and the
    // first test keeps the subtraction from going below zero. In 64 bytes of memory, 4 bytes at
    // offset 60 fit and 8 do not.
    if (offset > memory.size() || size > memory.size() - offset)
        return std::nullopt;
    return std::span<uint8_t>(memory.data() + offset, size);
}

// Moves one dword of one lane between memory and the message: from the payload on a write, into
// the response on a read. An empty string means success. Anything else is the tail of a refusal,
// which starts with a space because the caller puts the name of the message before it.
std::string CDataPortUnit::MoveLaneDword(CModelThread& thread, const SModelMessage& message, uint32_t index,
                                         const SLaneDword& dword, bool isWrite, SModelResponse& response)
{
    const auto bytes = Memory(thread, index, dword.offset, 4, isWrite);
    if (!bytes)
        return " outside its surface: lane " + std::to_string(dword.lane) + ", " + AtText(thread, index, dword.offset);
    uint32_t value = 0;
    if (isWrite)
    {
        // The payload register is where this component's data starts for lane 0; LaneDword adds
        // the register step for lanes 8 to 15.
        value = LaneDword(message, dword.payloadRegister, dword.lane);
        std::memcpy(bytes->data(), &value, sizeof(value));
    }
    else
    {
        std::memcpy(&value, bytes->data(), sizeof(value));
        // The caller must have sized the response before the first lane, because this stores into
        // it in place.
        SetLaneDword(response.registers, dword.responseRegister, dword.lane, value);
    }
    return "";
}

// Words the place of a failed access for refusals. Stateless memory grows with writes, so an
// access that fails there lies past what has been written so far, and the text says so.
std::string CDataPortUnit::AtText(const CModelThread& thread, uint32_t index, uint64_t offset)
{
    const std::string at = "binding-table index " + std::to_string(index) + " at byte " + std::to_string(offset);
    return index == StatelessIndex(thread.Group().Family()) ? at + ", in stateless memory that the thread has not written" : at;
}

// Marks the surface at the index as structured. A stride of 0 counts as none: LaneAddress then
// refuses an element index, and UntypedPairs takes x as a plain byte address.
void CDataPortUnit::SetStructureStride(uint32_t index, uint32_t stride)
{
    m_structureStrides[index] = stride;
}

// Gives a lane's byte address, or nothing with the reason in `refusal`. For a structured access
// the element indices fill `rows` registers from `first` and the offsets the next `rows`: with
// stride 16, element 3 and offset 8 the address is 56.
std::optional<uint64_t> CDataPortUnit::LaneAddress(const SModelMessage& message, uint32_t first, uint32_t rows, bool isStructured,
                                                   uint32_t lane, std::string& refusal) const
{
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // Held in 64 bits so that the product of element index and stride does not wrap at 32 bits and
    // land inside the surface by accident.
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
        address = address * stride->second + LaneDword(message, first + rows, lane);
    }
    // The messages move whole dwords; which bytes one reaches at an address between two, the model does not know.
    if (address % sizeof(uint32_t) != 0)
    {
        refusal = "lane " + std::to_string(lane) + " at byte " + std::to_string(address) + " of binding-table index " +
                  std::to_string(index) + ", which is not a multiple of 4: which bytes it reaches the model does not know";
        return std::nullopt;
    }
    return address;
}

// Checks what is special to scaled shared-memory messages, then lets Untyped do the transfer. Only
// the way a lane's address is formed and the memory it reaches differ from an ordinary untyped
// message.
SModelResponse CDataPortUnit::Scaled(CModelThread& thread, const SModelMessage& message)
{
    const uint32_t type = DESCRIPTOR::SCALED_MESSAGE_TYPE.Of(message.descriptor);
    const std::optional<DATA_PORT_MESSAGE> kind = DataPortMessage(thread.Group().Family(), message.function, type);
    // An empty optional is unequal to both enumerators, so a type without a row is refused here
    // together with one that has another meaning.
    if (kind != SCALED_SHARED_READ && kind != SCALED_SHARED_WRITE)
        return Refuse("the model knows no shared-memory message of type " + std::to_string(type) + " to " +
                      SharedFunctionName(message.function) + ": descriptor " + HexText(message.descriptor));
    // A descriptor packed without a stride holds 0xFF in the index byte, which names no element size; nor does one without
    // the flag.
    constexpr uint32_t g_cNoStride = 0xFF;
    if (DESCRIPTOR::SCALED_FLAG.Of(message.descriptor) == 0 ||
        DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor) == g_cNoStride)
        return Refuse("a shared-memory message without a stride: descriptor " + HexText(message.descriptor));
    // Untyped dereferences the shared-memory index without a test of its own when it gets a scaled
    // address, so the index must be known to exist before the call.
    if (!m_sharedMemoryIndex)
        return Refuse("a shared-memory message in a test that gives no shared memory");
    // The field holds the stride less one: a field of 15 means 16 bytes. With offset 8, a lane
    // that sends index 2 then reaches byte 2 * 16 + 8 = 40. The offset comes from the extended
    // descriptor, not from the descriptor.
    const SScaledAddress scaled{.stride = DESCRIPTOR::SCALED_STRIDE.Of(message.descriptor) + 1,
                                .offset = DESCRIPTOR::SCALED_OFFSET.Of(message.extendedDescriptor)};
    return Untyped(thread, message, kind == SCALED_SHARED_WRITE, scaled);
}

// Reads or writes up to four dwords a lane. The payload is an optional header, the addresses, and
// for a write one group of registers for each component moved. The length tells a plain byte
// address from an element index with an offset, so the layout is worked out first and then held
// against the lengths that the message states.
SModelResponse CDataPortUnit::Untyped(CModelThread& thread, const SModelMessage& message, bool isWrite,
                                      std::optional<SScaledAddress> scaled)
{
    const char* const name = isWrite ? "an untyped write" : "an untyped read";
    const uint32_t mode = DESCRIPTOR::SIMD_MODE.Of(message.descriptor);
    // SIMD mode 0 is the vec4 path's two-lane read, on every generation: from LoomB to LoomD the vec4 raw and structured
    // reads are one and the same message (the surface port's untyped read, its control only the components it leaves out),
    // whose payload holds each vertex's address in x of its half and whose one response register gives each vertex its
    // four components in its half.
    if (mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD4X2) && !isWrite && !scaled)
        return UntypedPairs(thread, message);
    // A two-lane read has left by now, so SIMD mode 0 gets here only as a write or with a scaled
    // address, and is refused.
    if (mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8) && mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD16))
        return Refuse(std::string(name) + " with SIMD mode " + std::to_string(mode) + ", which has no meaning");
    const uint32_t lanes = mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8) ? 8 : 16;
    // The registers that one dword for each lane takes: one at SIMD8, two at SIMD16. All the
    // layout below counts in this unit.
    const uint32_t rows = lanes / 8;
    // A set bit leaves a component out, so a mask of binary 1100 moves only x and y and gives 2
    // components.
    const uint32_t components = 4 - static_cast<uint32_t>(std::popcount(DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor)));
    // The header only carries what the machine would use to address the surface; the binding table names it here.
    const uint32_t header = message.hasHeader ? 1 : 0;
    const uint32_t data = isWrite ? components * rows : 0;
    // One address a lane, or two for an element of a structured surface.
    const uint32_t addressRegisters = !scaled && message.messageLength == header + 2 * rows + data ? 2 * rows : rows;
    // Built from the form chosen just above, so a length that fits neither form fails the check
    // below. A SIMD16 write of two components with a header takes 1 + 2 + 4 = 7 registers by byte
    // address and 9 by element index.
    const uint32_t expectedLength = header + addressRegisters + data;
    const uint32_t expectedResponse = isWrite ? 0 : components * rows;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(std::string(name) + " of " + std::to_string(components) + " components at SIMD" + std::to_string(lanes) +
                      " takes " + std::to_string(header + rows + data) + " (or with an element index " +
                      std::to_string(header + 2 * rows + data) + ") payload and " + std::to_string(expectedResponse) +
                      " response registers, not " + std::to_string(message.messageLength) + " and " +
                      std::to_string(message.responseLength));
    // Channels past the lanes of the message would have no address in the payload.
    if (message.execSize > lanes)
        return Refuse(std::string(name) + " at SIMD" + std::to_string(lanes) + " sent at execution size " +
                      std::to_string(message.execSize));

    // A scaled message does not name a surface in its index field, so it goes to the index that
    // the test gave its shared memory.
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
        // A scaled address is computed here in 64 bits from the lane's index, while the others go
        // through LaneAddress, which needs to know whether a second group of registers holds
        // offsets.
        const std::optional<uint64_t> address = scaled
                                                    ? uint64_t{LaneDword(message, header, lane)} * scaled->stride + scaled->offset
                                                    : LaneAddress(message, header, rows, addressRegisters != rows, lane, refusal);
        if (!address)
            return Refuse(std::string(name) + ": " + refusal);
        // Counts the components that are moved, since a disabled one takes no registers. With y
        // disabled, z is in slot 1 of the message, though in memory it stays 8 bytes past the
        // lane's address.
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            const SLaneDword dword{.offset = *address + 4 * component,
                                   .lane = lane,
                                   .payloadRegister = header + addressRegisters + rows * slot,
                                   .responseRegister = rows * slot};
            // The first lane that misses ends the message with a refusal. What earlier lanes wrote
            // stays in memory.
            if (const std::string outside = MoveLaneDword(thread, message, index, dword, isWrite, response); !outside.empty())
                return Refuse(std::string(name) + outside);
            ++slot;
        }
    }
    return response;
}

// The read of two lanes with four channels each. Unlike in Untyped, the length cannot show whether
// the address is structured, so the stride set for the surface decides.
SModelResponse CDataPortUnit::UntypedPairs(CModelThread& thread, const SModelMessage& message)
{
    // After the header, one register whose halves hold the byte address of their lane in x; the response holds each lane's
    // components in its half, each in its own channel.
    constexpr uint32_t g_cPairLanes = 2, g_cHalfChannels = 4;
    const uint32_t header = message.hasHeader ? 1 : 0;
    if (message.messageLength != header + 1 || message.responseLength != 1)
        return Refuse("a two-lane untyped read takes " + std::to_string(header + 1) + " payload and 1 response registers, not " +
                      std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    // The read by element index and offset is the same message as the one by byte offset, with the index in x and the
    // offset in y: only the surface tells them apart, as a structured surface is read by index and offset.
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const auto stride = m_structureStrides.find(index);
    // An index without a stride, or with stride 0, is read by byte offset.
    const bool isStructured = stride != m_structureStrides.end() && stride->second != 0;
    const uint32_t disabled = DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(1, Register{});
    for (uint32_t lane = 0; lane < g_cPairLanes; ++lane)
    {
        // Lane 0 has channels 0 to 3 and lane 1 has channels 4 to 7. One enabled channel is enough
        // for the lane to be read, and it then gets all the components that the message does not
        // disable.
        if ((message.channelMask >> (lane * g_cHalfChannels) & 0xF) == 0)
            continue;
        // Both x and y are fetched, but y has a say only for a structured surface. With stride 32,
        // x = 2 and y = 4 the read starts at byte 68; without a stride it starts at byte 2.
        uint32_t address[2] = {};
        std::memcpy(address, message.payload[header].data() + lane * g_cHalfChannels * 4, sizeof(address));
        const uint64_t start = isStructured ? uint64_t{address[0]} * stride->second + address[1] : address[0];
        for (uint32_t component = 0; component < g_cHalfChannels; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            const uint64_t offset = start + 4 * component;
            const auto bytes = Memory(thread, index, offset, 4, false);
            if (!bytes)
                return Refuse("an untyped read outside its surface: lane " + std::to_string(lane) + ", " +
                              AtText(thread, index, offset));
            // Components keep their own channel here and are not packed: z of lane 1 goes to byte
            // (4 + 2) * 4 = 24, and a disabled component leaves zero in its place.
            std::memcpy(response.registers[0].data() + (lane * g_cHalfChannels + component) * 4, bytes->data(), 4);
        }
    }
    return response;
}

// Serves untyped atomics and counter atomics. A counter atomic sends no addresses: its lanes come
// from the header as well as from the channel mask, and its memory is found through the view whose
// counter it changes.
SModelResponse CDataPortUnit::Atomic(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const bool isCounter = kind == COUNTER_ATOMIC;
    const std::string name = isCounter ? "a counter atomic" : "an untyped atomic";
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    // The zeros are placeholders, as only the presence of a result counts. Once past this line,
    // AtomicOperands and ApplyAtomic can be used with the code.
    if (!AtomicResult(code, 0, 0, 0))
        return Refuse(name + " of operation code " + std::to_string(code) + ", which has no meaning");
    const uint32_t lanes = DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0 ? 8 : 16;
    const uint32_t rows = lanes / 8;
    const bool returns = DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    const uint32_t header = message.hasHeader ? 1 : 0;
    const uint32_t operands = AtomicOperands(code);
    // The header's lane mask is read from payload register 0 further down, which without a header
    // would hold something else or not exist.
    if (isCounter && !message.hasHeader)
        return Refuse("a counter atomic without the header that names its lanes");
    // One address a lane, or two for an element of a structured surface; a counter has none.
    const bool isStructured = !isCounter && message.messageLength == header + rows * (2 + operands);
    // The operand count is fixed by the code, and that keeps the two address forms apart. At SIMD8
    // without a header, three registers are an exchange at a byte address or an add at an element
    // index and offset.
    const uint32_t addressRegisters = isCounter ? 0 : isStructured ? 2 * rows : rows;
    const uint32_t expectedLength = header + addressRegisters + rows * operands;
    const uint32_t expectedResponse = returns ? rows : 0;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(
            name + " of operation code " + std::to_string(code) + " at SIMD" + std::to_string(lanes) + " takes " +
            std::to_string(expectedLength) +
            (isCounter ? std::string() : " (or with an element index " + std::to_string(header + rows * (2 + operands)) + ")") +
            " payload and " + std::to_string(expectedResponse) + " response registers, not " +
            std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    if (message.execSize > lanes)
        return Refuse(name + " at SIMD" + std::to_string(lanes) + " sent at execution size " + std::to_string(message.execSize));
    // For a counter a lane must be on in both masks: channel mask 0x0F with header mask 0x3C
    // leaves 0x0C, lanes 2 and 3.
    uint32_t laneMask = message.channelMask;
    if (isCounter)
        laneMask &= LaneDword(message, 0, g_cLaneMaskDword);

    uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // The message names the view, while the counter lies under another index; from here on `index`
    // is that one, and the counter is its first dword.
    if (isCounter)
    {
        const auto counter = m_viewCounters.find(index);
        if (counter == m_viewCounters.end())
            return Refuse("a counter atomic to binding-table index " + std::to_string(index) +
                          ", which holds no view with a counter");
        index = counter->second;
    }
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    // The lanes take their turns in channel order, each seeing what the ones before it left.
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((laneMask >> lane & 1) == 0)
            continue;
        std::string refusal;
        const std::optional<uint64_t> address = isCounter ? 0 : LaneAddress(message, header, rows, isStructured, lane, refusal);
        if (!address)
            return Refuse(name + ": " + refusal);
        // Asks as a reader although the dword is then changed through the span. Stateless memory
        // therefore does not grow for an atomic: one on bytes not yet written is refused instead
        // of starting from zero.
        const auto bytes = Memory(thread, index, *address, 4, false);
        if (!bytes)
            return Refuse(name + " outside its surface: lane " + std::to_string(lane) + ", " + AtText(thread, index, *address));
        // The data for all lanes comes first and the comparison values follow `rows` registers
        // later. Operands that the code does not use are passed as 0 and not read, because the
        // payload has no registers for them.
        const uint32_t data = operands > 0 ? LaneDword(message, header + addressRegisters, lane) : 0;
        const uint32_t comparison = operands > 1 ? LaneDword(message, header + addressRegisters + rows, lane) : 0;
        const uint32_t returned = ApplyAtomic(*bytes, code, data, comparison);
        // Without the return flag the response has no registers, so there is nowhere to store the
        // value.
        if (returns)
            SetLaneDword(response.registers, 0, lane, returned);
    }
    return response;
}

// Gives the surface a shape and fills it with zeros, so contents set before this call are lost.
// Data has to be put in after the shape.
void CDataPortUnit::SetTypedSurface(uint32_t index, STypedSurface shape)
{
    std::vector<uint8_t>& bytes = Surface(index);
    // Four bytes for each component with no padding between rows or slices: 4 by 2 by 1 texels of
    // two components take 64 bytes. The first factor is widened so that the whole product is
    // formed in size_t.
    bytes.assign(size_t{shape.width} * shape.height * shape.depth * shape.components * 4, 0);
    // A shape set again replaces the old entry, which leaves one entry for each index and makes
    // the search in Typed unambiguous.
    for (auto& [at, known] : m_typedSurfaces)
    {
        if (at == index)
        {
            known = shape;
            return;
        }
    }
    m_typedSurfaces.push_back({index, shape});
}

// The byte offset of a component, with u running fastest, then v, then r. In a surface 4 wide and
// 2 high with two components, component 1 of the texel at u = 1, v = 1, r = 0 lies at ((1 * 4 + 1)
// * 2 + 1) * 4 = 44. Nothing is checked against the shape here; the caller does that first.
uint64_t CDataPortUnit::TexelOffset(const STypedSurface& shape, uint32_t u, uint32_t v, uint32_t r, uint32_t component)
{
    return (((uint64_t{r} * shape.height + v) * shape.width + u) * shape.components + component) * 4;
}

// Handles typed reads, writes and atomics of at most eight lanes. The payload is the header, one
// register for each coordinate, then one for each component or operand. The shape from
// SetTypedSurface says how many coordinates count and where a texel lies.
SModelResponse CDataPortUnit::Typed(const SModelMessage& message, RENDER_CORE_FAMILY family, DATA_PORT_MESSAGE kind)
{
    const char* const name = kind == TYPED_READ ? "a typed read" : (kind == TYPED_WRITE ? "a typed write" : "a typed atomic");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // Points into m_typedSurfaces, which is sound as long as nothing adds a shape while the
    // message is being handled.
    const STypedSurface* shape = nullptr;
    for (const auto& [at, known] : m_typedSurfaces)
    {
        if (at == index)
            shape = &known;
    }
    if (!shape)
        return Refuse(std::string(name) + " of binding-table index " + std::to_string(index) + ", which holds no typed surface");
    if (!message.hasHeader)
        return Refuse(std::string(name) + " without the header that enables its lanes");

    // The control: the components (or the operation and its return), and which half of the header's lane mask applies.
    const bool isAtomic = kind == TYPED_ATOMIC;
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    // Atomics keep the choice of the mask's half in another bit than reads and writes do, so the
    // kind of message decides which field is read.
    bool isHighSlots = false;
    if (isAtomic)
        isHighSlots = DESCRIPTOR::TYPED_ATOMIC_HIGH_SLOTS.Of(message.descriptor) != 0;
    else
    {
        isHighSlots = DESCRIPTOR::TYPED_HIGH_SLOTS.Of(message.descriptor) != 0;
        // The bit for the low half exists from LoomB on, and both halves at once are a
        // contradiction. With neither bit set, the low half applies.
        const bool isLowSlots = DESCRIPTOR::TYPED_LOW_SLOTS.Of(message.descriptor) != 0;
        if (isLowSlots && (isHighSlots || family < RENDER_CORE_FAMILY::LOOM_B))
            return Refuse(std::string(name) + " with message control " +
                          HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", whose slot bits have no meaning");
    }
    if (isAtomic && !AtomicResult(code, 0, 0, 0))
        return Refuse("a typed atomic of operation code " + std::to_string(code) + ", which has no meaning");
    const bool returns = isAtomic && DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    // An atomic's control bits hold its operation instead of a component mask, so they must not be
    // counted as disabled components.
    const uint32_t disabled = isAtomic ? 0 : DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    const uint32_t components = isAtomic ? 0 : 4 - static_cast<uint32_t>(std::popcount(disabled));
    // One register for each value is enough, as there are no more than eight lanes.
    const uint32_t data = kind == TYPED_WRITE ? components : (isAtomic ? AtomicOperands(code) : 0);
    const uint32_t expectedResponse = kind == TYPED_READ ? components : (returns ? 1 : 0);
    // The coordinates fill what the header and the data leave; those past the surface's must be 0.
    if (message.messageLength < 1 + shape->dimensions + data || message.messageLength > 1 + 5 + data ||
        message.responseLength != expectedResponse)
        return Refuse(std::string(name) + " of a " + std::to_string(shape->dimensions) + "-dimensional surface with " +
                      std::to_string(data) + " data registers and message length " + std::to_string(message.messageLength) +
                      ", response length " + std::to_string(message.responseLength));
    // A four-component write to a two-dimensional surface may be 7 to 10 registers long. At length
    // 8, three coordinates are left after the header and four of data, and the third lies past the
    // surface's two, so it has to be 0.
    const uint32_t coordinates = message.messageLength - 1 - data;
    if (message.execSize > 8)
        return Refuse(std::string(name) + " sent at execution size " + std::to_string(message.execSize));

    uint32_t laneMask = 0;
    std::memcpy(&laneMask, message.payload[0].data() + g_cLaneMaskDword * 4, sizeof(laneMask));
    // The header covers sixteen slots and the message eight. With the high half chosen, a mask of
    // 0x0F00 becomes 0x0F and enables lanes 0 to 3.
    laneMask = (isHighSlots ? laneMask >> 8 : laneMask) & 0xFF;
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0 || (laneMask >> lane & 1) == 0)
            continue;
        // Coordinates that the surface does not have stay 0, so a one-dimensional shape must still
        // have height and depth of at least 1 to pass the bounds check. The array also limits a
        // shape to three dimensions.
        uint32_t at[3] = {0, 0, 0};
        for (uint32_t slot = 0; slot < coordinates; ++slot)
        {
            const uint32_t value = LaneDword(message, 1 + slot, lane);
            if (slot < shape->dimensions)
                at[slot] = value;
            else if (value != 0)
                return Refuse(std::string(name) + " with " + std::to_string(value) + " in payload register " +
                              std::to_string(1 + slot) +
                              " past the coordinates of its surface, whose meaning the model "
                              "does not know");
        }
        // What Bytes returns is dereferenced below without a test, so this check, and the one on
        // the component, are what keep the offsets within the storage that SetTypedSurface laid
        // out.
        if (at[0] >= shape->width || at[1] >= shape->height || at[2] >= shape->depth)
            return Refuse(std::string(name) + " outside its surface: lane " + std::to_string(lane) + " at (" +
                          std::to_string(at[0]) + ", " + std::to_string(at[1]) + ", " + std::to_string(at[2]) + ")");
        const uint32_t firstData = 1 + coordinates;
        if (isAtomic)
        {
            // An atomic works on the first component of the texel, whatever else the surface holds
            // there.
            const auto bytes = Bytes(index, TexelOffset(*shape, at[0], at[1], at[2], 0), 4);
            uint32_t old = 0;
            std::memcpy(&old, bytes->data(), sizeof(old));
            const uint32_t operand = data > 0 ? LaneDword(message, firstData, lane) : 0;
            const uint32_t comparison = data > 1 ? LaneDword(message, firstData + 1, lane) : 0;
            // The same steps as in ApplyAtomic: the code was accepted above, and only
            // PRE_DECREMENT answers with the new value.
            const uint32_t result = *AtomicResult(code, old, operand, comparison);
            std::memcpy(bytes->data(), &result, sizeof(result));
            if (returns)
                SetLaneDword(response.registers, 0, lane,
                             code == static_cast<uint32_t>(MODEL_ATOMIC::PRE_DECREMENT) ? result : old);
            continue;
        }
        // As in the untyped messages, registers are counted by moved components and memory by the
        // component's own number.
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            // Only enabled components get this far, so a message to a one-component surface has to
            // disable y, z and w.
            if (component >= shape->components)
                return Refuse(std::string(name) + " of component " + std::to_string(component) + " of a surface with " +
                              std::to_string(shape->components));
            const auto bytes = Bytes(index, TexelOffset(*shape, at[0], at[1], at[2], component), 4);
            uint32_t value = 0;
            if (kind == TYPED_WRITE)
            {
                value = LaneDword(message, firstData + slot, lane);
                std::memcpy(bytes->data(), &value, sizeof(value));
            }
            else
            {
                std::memcpy(&value, bytes->data(), sizeof(value));
                SetLaneDword(response.registers, slot, lane, value);
            }
            ++slot;
        }
    }
    return response;
}

// Moves one run of bytes that belongs to the whole message, not to its lanes. The channel mask is
// therefore not consulted, and the single offset comes from the header.
SModelResponse CDataPortUnit::Block(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const bool isWrite = kind == BLOCK_WRITE;
    const char* const name = isWrite ? "a block write" : "a block read";
    // Size codes: one 16-byte unit in the low half of a register, then two, four and eight units.
    const uint32_t code = DESCRIPTOR::BLOCK_SIZE.Of(message.descriptor);
    // Zero marks a code without meaning. The array has eight entries, so it covers a field of
    // three bits and would have to grow with a wider one.
    static constexpr uint32_t units[] = {1, 0, 2, 4, 8, 0, 0, 0};
    if (units[code] == 0 || DESCRIPTOR::BLOCK_RESERVED.Of(message.descriptor) != 0)
        return Refuse(std::string(name) + " with message control " +
                      HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", which has no meaning");
    // Code 4 is eight units, 128 bytes and four registers. Code 0 is 16 bytes, and rounding up
    // still gives it one register, of which a read fills the low half and leaves zeros in the
    // rest.
    const uint32_t bytes = units[code] * g_cBlockUnit;
    const uint32_t registers = (bytes + g_cModelRegisterSize - 1) / g_cModelRegisterSize;
    if (!message.hasHeader || message.messageLength != 1 + (isWrite ? registers : 0) ||
        message.responseLength != (isWrite ? 0 : registers))
        return Refuse(std::string(name) + " of " + std::to_string(bytes) + " bytes takes a header" +
                      (isWrite ? " and " + std::to_string(registers) + " data registers" : std::string()) +
                      (isWrite ? "" : " and answers " + std::to_string(registers) + " registers"));
    uint32_t offset = 0;
    std::memcpy(&offset, message.payload[0].data() + g_cBlockOffsetDword * 4, sizeof(offset));
    // The unaligned read counts its offset in bytes, the other two in 16-byte units: an offset of
    // 3 means byte 3 for the one and byte 48 for the others. The units are widened first so that
    // large offsets do not wrap.
    const uint64_t start = kind == UNALIGNED_BLOCK_READ ? uint64_t{offset} : uint64_t{offset} * g_cBlockUnit;
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // The whole block is asked for at once, so a block that lies partly outside is refused before
    // any of it is moved.
    const auto memory = Memory(thread, index, start, bytes, isWrite);
    if (!memory)
        return Refuse(std::string(name) + " of " + std::to_string(bytes) +
                      " bytes outside its surface: " + AtText(thread, index, start));
    SModelResponse response;
    response.registers.resize(isWrite ? 0 : registers, Register{});
    for (uint32_t at = 0; at < bytes; at += g_cBlockUnit)
    {
        // The unit at byte 48 goes to register 1 at byte 16. On a write the data registers start
        // after the header, hence the extra 1 there.
        const uint32_t reg = at / g_cModelRegisterSize, within = at % g_cModelRegisterSize;
        if (isWrite)
            std::memcpy(memory->data() + at, message.payload[1 + reg].data() + within, g_cBlockUnit);
        else
            std::memcpy(response.registers[reg].data() + within, memory->data() + at, g_cBlockUnit);
    }
    return response;
}

// Reads two separate 16-byte blocks, one into each half of a single response register, at offsets
// that the two halves supply themselves.
SModelResponse CDataPortUnit::DualBlock(CModelThread& thread, const SModelMessage& message)
{
    if (DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor) != 0)
        return Refuse("a dual block read with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which has no meaning");
    // The header is optional; the offsets follow it.
    const uint32_t offsets = message.hasHeader ? 1 : 0;
    if (message.messageLength != offsets + 1 || message.responseLength != 1)
        return Refuse("a dual block read takes its header, when it has one, and an offset register, and answers one register");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    SModelResponse response;
    // The half that reads nothing keeps these zeros.
    response.registers.resize(1, Register{});
    // Each half is four channels, and the channel that leads it holds its offset.
    constexpr uint32_t halfChannels = 0xF;
    // An entry of the table serves twice: as the dword that holds the half's offset and as the
    // first of the half's four channels in the mask.
    for (uint32_t half = 0; half < std::size(g_cDualOffsetDwords); ++half)
    {
        // A half whose channels are all off reads nothing: its offset is whatever the register held before, which a
        // branch that this half did not take may have left there.
        if ((message.channelMask >> g_cDualOffsetDwords[half] & halfChannels) == 0)
            continue;
        uint32_t offset = 0;
        std::memcpy(&offset, message.payload[offsets].data() + g_cDualOffsetDwords[half] * 4, sizeof(offset));
        // Offsets are in 16-byte units, so an offset of 5 starts at byte 80.
        const uint64_t start = uint64_t{offset} * g_cBlockUnit;
        const auto memory = Memory(thread, index, start, g_cBlockUnit, false);
        if (!memory)
            return Refuse("a dual block read outside its surface: " + AtText(thread, index, start));
        std::memcpy(response.registers[0].data() + half * g_cBlockUnit, memory->data(), g_cBlockUnit);
    }
    return response;
}

// Moves one dword for each lane at an offset of the lane's own, counted in dwords, to which the
// header may add a global offset.
SModelResponse CDataPortUnit::Scattered(CModelThread& thread, const SModelMessage& message, bool isWrite)
{
    const char* const name = isWrite ? "a dword scattered write" : "a dword scattered read";
    // Size codes 2 and 3: eight and sixteen lanes.
    const uint32_t code = DESCRIPTOR::SCATTERED_BLOCK_SIZE.Of(message.descriptor);
    if (code < 2 || DESCRIPTOR::SCATTERED_RESERVED.Of(message.descriptor) != 0)
        return Refuse(std::string(name) + " with message control " +
                      HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", which has no meaning");
    const uint32_t lanes = code == 2 ? 8 : 16;
    const uint32_t rows = lanes / 8;
    const uint32_t header = message.hasHeader ? 1 : 0;
    // One group of registers holds the offsets, and a write adds a second with the data. With a
    // header, sixteen lanes take 3 registers for a read, which answers 2, and 5 for a write, which
    // answers none.
    if (message.messageLength != header + rows * (isWrite ? 2 : 1) || message.responseLength != (isWrite ? 0 : rows) ||
        message.execSize > lanes)
        return Refuse(std::string(name) + " of " + std::to_string(lanes) + " lanes with message length " +
                      std::to_string(message.messageLength) + ", response length " + std::to_string(message.responseLength) +
                      " at execution size " + std::to_string(message.execSize));
    // Stays 0 for a message without a header, which makes the lanes' offsets absolute.
    uint32_t globalOffset = 0;
    if (message.hasHeader)
    {
        uint32_t base = 0;
        std::memcpy(&base, message.payload[0].data() + g_cScatteredBaseDword * 4, sizeof(base));
        // A base that is set would move the access in a way that the model does not reproduce, so
        // it is refused instead of ignored.
        if ((base & g_cScatteredBaseMask) != 0)
            return Refuse(std::string(name) + " whose header holds " + HexText(base & g_cScatteredBaseMask) +
                          " in the upper bits of dword 5, whose meaning the model does not know");
        std::memcpy(&globalOffset, message.payload[0].data() + g_cScatteredOffsetDword * 4, sizeof(globalOffset));
    }
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    SModelResponse response;
    response.registers.resize(isWrite ? 0 : rows, Register{});
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0)
            continue;
        // Both offsets are in dwords and are added in 64 bits before they are scaled: a global
        // offset of 4 and a lane offset of 3 give byte 28. The data registers follow the offsets,
        // after the header if there is one.
        const SLaneDword dword{.offset = 4 * (uint64_t{globalOffset} + LaneDword(message, header, lane)),
                               .lane = lane,
                               .payloadRegister = header + rows,
                               .responseRegister = 0};
        if (const std::string outside = MoveLaneDword(thread, message, index, dword, isWrite, response); !outside.empty())
            return Refuse(std::string(name) + outside);
    }
    return response;
}

// Turns a 64-bit address into bytes of a surface that has been given a base address. The first
// entry that contains the address wins. Only the first byte selects the surface; whether `size`
// bytes fit is left to Bytes.
std::optional<std::span<uint8_t>> CDataPortUnit::AddressedBytes(uint64_t address, uint32_t size)
{
    for (const auto& [index, base] : m_surfaceAddresses)
    {
        // The base is compared first so that the difference cannot wrap. For 64 bytes at base
        // 0x1000, address 0x103C gives offset 60, and 0x1040 is already outside.
        if (address >= base && HasSurface(index) && address - base < Surface(index).size())
            return Bytes(index, address - base, size);
    }
    return std::nullopt;
}

namespace
{

/// The messages at 64-bit addresses name no surface: they go through the stateless binding-table index.
constexpr uint32_t g_cAddressedIndex = 0xFF;

/// Two lanes of four channels, each half of a register one lane's: the channel mask's bits of half `half`.
constexpr uint32_t g_cPairLanes = 2, g_cHalfChannels = 4;
// For a mask of 0xF0, half 0 gives 0 and half 1 gives 0xF. Callers only ask whether the result is
// zero, which means that the lane is off.
uint32_t HalfChannels(uint32_t channelMask, uint32_t half)
{
    return channelMask >> (half * g_cHalfChannels) & 0xF;
}

/// The 64-bit address of a lane: the first two dwords of its half of the register, or its quadword of the two registers from
/// `first` for eight lanes.
uint64_t WideLaneAddress(const SModelMessage& message, uint32_t first, uint32_t lane, bool isPairs)
{
    // Four 64-bit addresses fill a register, so lane 5 of eight has its address at byte 40, which
    // is byte 8 of the second register. In a pair, lane 1 starts at byte 16 of the only one.
    const uint32_t byte = isPairs ? lane * g_cHalfChannels * 4 : lane * 8;
    uint64_t address = 0;
    std::memcpy(&address, message.payload[first + byte / g_cModelRegisterSize].data() + byte % g_cModelRegisterSize,
                sizeof(address));
    return address;
}

/// Where dword `slot` of a lane lies, in bytes from the start of its first register: channel `slot` of its half, or its dword
/// of register `slot`.
uint32_t WideLaneByte(uint32_t lane, uint32_t slot, bool isPairs)
{
    // Slot 2 of lane 1 in a pair is at byte 24 of one register. Slot 2 of lane 3 among eight is at
    // byte 76, and callers split that into register 2 and byte 12.
    return isPairs ? (lane * g_cHalfChannels + slot) * 4 : slot * g_cModelRegisterSize + lane * 4;
}

std::string AddressText(uint64_t address)
{
    return HexText(static_cast<uint32_t>(address >> 32)) + ":" + HexText(static_cast<uint32_t>(address));
}

} // namespace

// The counterpart of Untyped for lanes that carry full 64-bit addresses. The surface is found from
// the address and not from the descriptor, whose index has to be the fixed stateless one.
SModelResponse CDataPortUnit::WideUntyped(const SModelMessage& message, bool isWrite)
{
    const std::string name = isWrite ? "an untyped write at 64-bit addresses" : "an untyped read at 64-bit addresses";
    const uint32_t mode = DESCRIPTOR::SIMD_MODE.Of(message.descriptor);
    const bool isPairs = mode == static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD4X2);
    if (!isPairs && mode != static_cast<uint32_t>(UNTYPED_SIMD_MODE::SIMD8))
        return Refuse(name + " with SIMD mode " + std::to_string(mode) + ", which has no meaning");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    // With headers ruled out here, the addresses start at payload register 0 in all that follows.
    if (index != g_cAddressedIndex || message.hasHeader)
        return Refuse(name + " through binding-table index " + std::to_string(index) +
                      (message.hasHeader ? " with a header" : "") + ", for which the model knows no meaning");
    const uint32_t disabled = DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    const uint32_t components = 4 - static_cast<uint32_t>(std::popcount(disabled));
    // Two lanes: one address register, one register of data in their channels; eight lanes: two address registers and one
    // register for each component.
    const uint32_t addressRegisters = isPairs ? 1 : 2;
    // A pair uses one data register however many components it moves, because each component has a
    // channel of its own there.
    const uint32_t dataRegisters = isPairs ? 1 : components;
    const uint32_t expectedLength = addressRegisters + (isWrite ? dataRegisters : 0);
    const uint32_t expectedResponse = isWrite ? 0 : dataRegisters;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(name + " of " + std::to_string(components) + " components of " + (isPairs ? "two" : "eight") +
                      " lanes takes " + std::to_string(expectedLength) + " payload and " + std::to_string(expectedResponse) +
                      " response registers, not " + std::to_string(message.messageLength) + " and " +
                      std::to_string(message.responseLength));
    const uint32_t lanes = isPairs ? g_cPairLanes : 8;
    // For a pair the lanes are halves of the channel mask, so the execution size is not compared
    // with their number.
    if (!isPairs && message.execSize > lanes)
        return Refuse(name + " of eight lanes sent at execution size " + std::to_string(message.execSize));
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if (isPairs ? HalfChannels(message.channelMask, lane) == 0 : (message.channelMask >> lane & 1) == 0)
            continue;
        const uint64_t start = WideLaneAddress(message, 0, lane, isPairs);
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            // A lane of a pair keeps each component in its own channel; eight lanes pack the components that they move.
            const uint32_t byte = WideLaneByte(lane, isPairs ? component : slot++, isPairs);
            // In memory a component keeps its place even when others are skipped: z is at 8 bytes
            // past the start whether or not y is moved.
            const uint64_t address = start + 4 * component;
            // Each dword is looked up on its own, and an address that is not a multiple of 4 is
            // turned away before the search.
            const auto bytes = address % 4 == 0 ? AddressedBytes(address, 4) : std::nullopt;
            if (!bytes)
                return Refuse(name + " of lane " + std::to_string(lane) + " at " + AddressText(address) +
                              ", where no surface lies, or not at a multiple of 4");
            const uint32_t reg = byte / g_cModelRegisterSize, within = byte % g_cModelRegisterSize;
            if (isWrite)
                std::memcpy(bytes->data(), message.payload[addressRegisters + reg].data() + within, 4);
            else
                std::memcpy(response.registers[reg].data() + within, bytes->data(), 4);
        }
    }
    return response;
}

// Atomics at 64-bit addresses. The two forms come from two message types, so `isPairs` is given by
// the caller and not read from the control.
SModelResponse CDataPortUnit::WideAtomic(const SModelMessage& message, bool isPairs)
{
    const std::string name = std::string("an untyped atomic at 64-bit addresses of ") + (isPairs ? "two" : "eight") + " lanes";
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    // The number of lanes is already fixed by the message type, so the bit that selects SIMD8 in
    // the other atomics has to be clear.
    if (!AtomicResult(code, 0, 0, 0) || DESCRIPTOR::ATOMIC_SIMD8.Of(message.descriptor) != 0)
        return Refuse(name + " with message control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      ", which has no meaning");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    if (index != g_cAddressedIndex || message.hasHeader)
        return Refuse(name + " through binding-table index " + std::to_string(index) +
                      (message.hasHeader ? " with a header" : "") + ", for which the model knows no meaning");
    const bool returns = DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    const uint32_t operands = AtomicOperands(code);
    // Two lanes send both operands in one register, x and y of their halves; eight lanes a register for each.
    const uint32_t addressRegisters = isPairs ? 1 : 2;
    // An exchange takes 1 + 1 = 2 registers for a pair and 2 + 2 = 4 for eight lanes. An increment
    // has no operands and sends only its 1 or 2 address registers.
    const uint32_t expectedLength = addressRegisters + (isPairs ? (operands > 0 ? 1 : 0) : operands);
    const uint32_t expectedResponse = returns ? 1 : 0;
    if (message.messageLength != expectedLength || message.responseLength != expectedResponse)
        return Refuse(name + " of operation code " + std::to_string(code) + " takes " + std::to_string(expectedLength) +
                      " payload and " + std::to_string(expectedResponse) + " response registers, not " +
                      std::to_string(message.messageLength) + " and " + std::to_string(message.responseLength));
    const uint32_t lanes = isPairs ? g_cPairLanes : 8;
    if (!isPairs && message.execSize > lanes)
        return Refuse(name + " sent at execution size " + std::to_string(message.execSize));
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    // The lanes take their turns in order, each seeing what the ones before it left.
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        if (isPairs ? HalfChannels(message.channelMask, lane) == 0 : (message.channelMask >> lane & 1) == 0)
            continue;
        const uint64_t address = WideLaneAddress(message, 0, lane, isPairs);
        const auto bytes = address % 4 == 0 ? AddressedBytes(address, 4) : std::nullopt;
        if (!bytes)
            return Refuse(name + ": lane " + std::to_string(lane) + " at " + AddressText(address) +
                          ", where no surface lies, or not at a multiple of 4");
        // Fetches operand 0 (the data) or 1 (the comparison) of the current lane. One that the
        // operation does not have gives 0 without a read, as its register may lie past the
        // payload.
        const auto operand = [&](uint32_t number) {
            uint32_t value = 0;
            const uint32_t byte = WideLaneByte(lane, number, isPairs);
            if (number < operands)
                std::memcpy(&value,
                            message.payload[addressRegisters + byte / g_cModelRegisterSize].data() + byte % g_cModelRegisterSize,
                            sizeof(value));
            return value;
        };
        const uint32_t returned = ApplyAtomic(*bytes, code, operand(0), operand(1));
        // The answer takes slot 0 of the lane: byte 16 for lane 1 of a pair, byte 4 for lane 1 of
        // eight.
        if (returns)
            std::memcpy(response.registers[0].data() + WideLaneByte(lane, 0, isPairs), &returned, sizeof(returned));
    }
    return response;
}

// Changes no memory; it checks the form of the fence and answers if a commit was asked for.
SModelResponse CDataPortUnit::Fence(const SModelMessage& message, RENDER_CORE_FAMILY family)
{
    // The model completes every access at its send, so a fence has nothing to wait for, whatever caches it names.
    const bool commits = DESCRIPTOR::FENCE_COMMITS.Of(message.descriptor) != 0;
    // Scope 0 is accepted on all generations and 2 or 4 from LoomC on. A scope of 1, or one with
    // two bits such as 6, is refused.
    const uint32_t scope = DESCRIPTOR::FENCE_SCOPE.Of(message.descriptor);
    // From LoomC on one bit of 1 to 4 says which caches the fence drains; before it the control holds only the commit.
    const bool isScopeKnown = scope == 0 || (family >= RENDER_CORE_FAMILY::LOOM_C && std::has_single_bit(scope) && scope != 1);
    if (!isScopeKnown || DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor) != 0)
        return Refuse("a fence with control " + HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) +
                      " and binding-table index " + std::to_string(DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor)) +
                      ", for which the model knows no meaning");
    // The header is also what the commit answers with below, so payload register 0 has to be
    // there.
    if (!message.hasHeader || message.messageLength != 1 || message.responseLength != (commits ? 1u : 0u))
        return Refuse("a fence takes a header and nothing else, and answers one register when it commits");
    SModelResponse response;
    // What the commit register holds is not given; a kernel only waits for it, so the model answers the header.
    if (commits)
        response.registers.push_back(message.payload[0]);
    return response;
}

} // namespace TARN
