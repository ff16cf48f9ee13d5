// The descriptors of memory messages: each generation's message types, and the packing forms of LoomD.
#include "native/encoding/data_port_fields.h"
#include "native/encoding/message_descriptor.h"

#include <span>

namespace TARN
{
namespace
{

using READ = DATA_PORT_READ;
using WRITE = DATA_PORT_WRITE;
using enum DATA_PORT;
using namespace DATA_PORT_FIELD;

// LoomA to LoomC

/// Fills the type field with ones: the generation knows the operation, but not at this port.
constexpr uint8_t g_cInvalid = 0xFF;

/// The message types of one operation on LoomA, LoomB and LoomC.
struct SReadTypes
{
    DATA_PORT port;
    READ operation;
    // One entry each for LoomA, LoomB and LoomC, picked by Column.
    uint8_t types[3];
};

// Operations move between ports: the untyped read has type 5 at the memory port on LoomA, but type
// 1 at the surface port on LoomB and LoomC. A row holds g_cInvalid where its port does not serve
// the operation in that generation, and 0 where the operation itself came later.
constexpr SReadTypes g_cReadTypes[] = {
    {MEMORY, READ::BLOCK, {0, 0, 0}},
    {MEMORY, READ::DUAL_BLOCK, {2, 2, 2}},
    {MEMORY, READ::DWORD_SCATTERED, {3, 3, 3}},
    {MEMORY, READ::UNALIGNED_BLOCK, {1, 1, 1}},
    {MEMORY, READ::BYTE_SCATTERED, {4, 4, 4}},
    {MEMORY, READ::UNTYPED, {5, g_cInvalid, g_cInvalid}},
    {RENDER, READ::RECTANGLE, {4, 4, g_cInvalid}},
    {RENDER, READ::TYPED, {5, g_cInvalid, g_cInvalid}},
    {SAMPLER, READ::RECTANGLE, {4, 4, 4}},
    {SAMPLER, READ::UNALIGNED_BLOCK, {1, 1, 1}},
    {SAMPLER, READ::SURFACE_INFO, {0, 0, 0}},
    {CONSTANT, READ::BLOCK, {0, 0, 0}},
    {CONSTANT, READ::DUAL_BLOCK, {2, 2, 2}},
    {CONSTANT, READ::DWORD_SCATTERED, {3, 3, 3}},
    {CONSTANT, READ::UNALIGNED_BLOCK, {1, 1, 1}},
    {SURFACE, READ::RECTANGLE, {g_cInvalid, g_cInvalid, 4}},
    {SURFACE, READ::UNTYPED, {g_cInvalid, 1, 1}},
    {SURFACE, READ::TYPED, {g_cInvalid, 5, 5}},
    {SURFACE, READ::WIDE_UNTYPED, {0, 0, 17}},
    {SURFACE, READ::WIDE_SCATTERED, {0, 0, 16}},
    {SURFACE, READ::WIDE_BLOCK, {0, 0, 20}},
};

/// Operations after a generation's last one have type 0.
constexpr READ g_cLastRead[] = {READ::TYPED, READ::SURFACE_INFO, READ::WIDE_BLOCK};

// Has no port, because before LoomD the type of a write depends on the operation alone.
struct SWriteTypes
{
    WRITE operation;
    uint8_t types[3];
};

// Types repeat, as 10 does for the dual block and the rectangle, so a type alone does not identify
// its operation.
constexpr SWriteTypes g_cWriteTypes[] = {
    {WRITE::BLOCK, {8, 8, 8}},
    {WRITE::DUAL_BLOCK, {10, 10, 10}},
    {WRITE::RECTANGLE, {10, 10, 10}},
    {WRITE::DWORD_SCATTERED, {11, 11, 11}},
    {WRITE::RENDER_TARGET, {12, 12, 12}},
    {WRITE::BYTE_SCATTERED, {12, 12, 12}},
    {WRITE::UNTYPED, {13, 9, 9}},
    {WRITE::TYPED, {13, 13, 13}},
    {WRITE::UNTYPED_ATOMIC, {6, 2, 2}},
    {WRITE::TYPED_ATOMIC, {6, 6, 6}},
    {WRITE::FENCE, {7, 7, 7}},
    {WRITE::COUNTER_ATOMIC, {0, 11, 11}},
    {WRITE::COUNTER_ATOMIC_VEC4, {0, 12, 12}},
    {WRITE::UNTYPED_ATOMIC_VEC4, {0, 3, 3}},
    {WRITE::TYPED_ATOMIC_VEC4, {0, 7, 7}},
    {WRITE::WIDE_UNTYPED, {0, 0, 25}},
    {WRITE::WIDE_SCATTERED, {0, 0, 26}},
    {WRITE::WIDE_ATOMIC, {0, 0, 18}},
    {WRITE::WIDE_ATOMIC_VEC4, {0, 0, 19}},
    {WRITE::WIDE_BLOCK, {0, 0, 21}},
};

// LoomA is column 0. The rows have three entries, so callers must branch off LoomD before they get
// here, or the index runs past the end.
uint32_t Column(RENDER_CORE_FAMILY family)
{
    return static_cast<uint32_t>(family) - static_cast<uint32_t>(RENDER_CORE_FAMILY::LOOM_A);
}

// A listed pair gives its type for the generation. Without a row the order of the enumeration
// decides: an operation up to the generation's last one gives g_cInvalid, a later one 0. A typed
// read at the memory port of LoomA has no row and is itself the last operation, so it gives 0xFF.
// A result of 0 does not prove the operation unknown, because a block read has type 0 too.
uint32_t ReadType(RENDER_CORE_FAMILY family, DATA_PORT port, READ operation)
{
    for (const SReadTypes& row : g_cReadTypes)
    {
        if (row.port == port && row.operation == operation)
            return row.types[Column(family)];
    }
    return operation <= g_cLastRead[Column(family)] ? g_cInvalid : 0;
}

uint32_t WriteType(RENDER_CORE_FAMILY family, WRITE operation)
{
    for (const SWriteTypes& row : g_cWriteTypes)
    {
        if (row.operation == operation)
            return row.types[Column(family)];
    }
    // One limit serves all three generations, because the rows themselves hold 0 for operations
    // newer than a generation.
    return operation <= WRITE::WIDE_BLOCK ? g_cInvalid : 0;
}

// LoomD

/// How a message departs from having the control bits in place and a binding index below them.
enum class FORM : uint8_t
{
    PLAIN,
    FLAGGED,            ///< Has the read flag.
    NO_SURFACE,         ///< Has no binding index.
    FLOAT_ATOMIC,       ///< Control bit 2 moves up by one.
    RENDER_TARGET_READ, ///< Three control bits are spread out.
};

template <typename TOperation>
struct SMessage
{
    DATA_PORT port;
    TOperation operation;
    uint8_t type;
    // The control bits this message takes; the others are cleared before the form moves any.
    uint8_t controlMask;
    FORM form = FORM::PLAIN;
};

// The flagged rows have masks within the low five bits, because the read flag lies where the sixth
// control bit would go. A new flagged row must keep to that, or flag and control merge.
constexpr SMessage<READ> g_cReadsLoomD[] = {
    {MEMORY, READ::BLOCK, 0, 0x07, FORM::FLAGGED},
    {MEMORY, READ::DUAL_BLOCK, 2, 0x03, FORM::FLAGGED},
    {MEMORY, READ::DWORD_SCATTERED, 3, 0x03, FORM::FLAGGED},
    {MEMORY, READ::UNALIGNED_BLOCK, 1, 0x07},
    {MEMORY, READ::BYTE_SCATTERED, 4, 0x0D},
    {RENDER, READ::RENDER_TARGET, 13, 0x07, FORM::RENDER_TARGET_READ},
    {SAMPLER, READ::RECTANGLE, 5, 0x07},
    {SAMPLER, READ::UNALIGNED_BLOCK, 5, 0x07},
    {SAMPLER, READ::SURFACE_INFO, 0, 0x07},
    {CONSTANT, READ::BLOCK, 0, 0x07, FORM::FLAGGED},
    {CONSTANT, READ::DUAL_BLOCK, 2, 0x07, FORM::FLAGGED},
    {CONSTANT, READ::DWORD_SCATTERED, 3, 0x03, FORM::FLAGGED},
    {CONSTANT, READ::UNALIGNED_BLOCK, 1, 0x07},
    {SURFACE, READ::RECTANGLE, 4, 0x3F},
    {SURFACE, READ::UNTYPED, 1, 0x3F},
    {SURFACE, READ::TYPED, 5, 0x3F},
    {SURFACE, READ::WIDE_UNTYPED, 17, 0x3F},
    {SURFACE, READ::WIDE_SCATTERED, 16, 0x1F, FORM::FLAGGED},
    {SURFACE, READ::WIDE_BLOCK, 20, 0x1F, FORM::FLAGGED},
    {SURFACE, READ::TRANSPOSED, 0, 0x00},
    {SCALED, READ::BYTE_SCATTERED, 4, 0x0D},
    {SCALED, READ::UNTYPED, 1, 0x3F},
    {SCALED, READ::WIDE_UNTYPED, 3, 0x3F},
    {SCALED, READ::WIDE_SCATTERED, 2, 0x1F, FORM::FLAGGED},
};

// The float atomics leave bit 3 out of their mask 0x37, which frees the place that control bit 2
// moves to.
constexpr SMessage<WRITE> g_cWritesLoomD[] = {
    {MEMORY, WRITE::BLOCK, 8, 0x07},
    {MEMORY, WRITE::DUAL_BLOCK, 10, 0x03},
    {MEMORY, WRITE::DWORD_SCATTERED, 11, 0x03},
    {MEMORY, WRITE::BYTE_SCATTERED, 12, 0x0D},
    {MEMORY, WRITE::FENCE, 7, 0x3E, FORM::NO_SURFACE},
    {RENDER, WRITE::RENDER_TARGET, 12, 0x3F},
    {SURFACE, WRITE::RECTANGLE, 10, 0x07},
    {SURFACE, WRITE::UNTYPED, 9, 0x3F},
    {SURFACE, WRITE::TYPED, 13, 0x3F},
    {SURFACE, WRITE::UNTYPED_ATOMIC, 2, 0x3F},
    {SURFACE, WRITE::TYPED_ATOMIC, 6, 0x3F},
    {SURFACE, WRITE::COUNTER_ATOMIC, 11, 0x3F},
    {SURFACE, WRITE::COUNTER_ATOMIC_VEC4, 12, 0x3F},
    {SURFACE, WRITE::UNTYPED_ATOMIC_VEC4, 3, 0x3F},
    {SURFACE, WRITE::TYPED_ATOMIC_VEC4, 7, 0x3F},
    {SURFACE, WRITE::WIDE_UNTYPED, 25, 0x3F},
    {SURFACE, WRITE::WIDE_SCATTERED, 26, 0x1F},
    {SURFACE, WRITE::WIDE_ATOMIC, 18, 0x3F},
    {SURFACE, WRITE::WIDE_ATOMIC_VEC4, 19, 0x3F},
    {SURFACE, WRITE::WIDE_BLOCK, 21, 0x1F},
    {SURFACE, WRITE::FLOAT_ATOMIC, 27, 0x37, FORM::FLOAT_ATOMIC},
    {SURFACE, WRITE::FLOAT_ATOMIC_VEC4, 28, 0x37, FORM::FLOAT_ATOMIC},
    {SURFACE, WRITE::WIDE_FLOAT_ATOMIC, 29, 0x37, FORM::FLOAT_ATOMIC},
    {SURFACE, WRITE::WIDE_FLOAT_ATOMIC_VEC4, 30, 0x37, FORM::FLOAT_ATOMIC},
    {SCALED, WRITE::BYTE_SCATTERED, 12, 0x0D},
    {SCALED, WRITE::UNTYPED, 9, 0x3F},
    {SCALED, WRITE::WIDE_UNTYPED, 10, 0x3F},
    {SCALED, WRITE::WIDE_SCATTERED, 11, 0x1F},
};

// Expects a control already cut to the message's mask. For a float atomic 0x07 becomes 0x0B: bits
// 0 and 1 stay and bit 2 lands on bit 3. For a render-target read bits 1 and 2 go to bits 3 and 5,
// so 0x07 becomes 0x29.
uint32_t ArrangeControl(FORM form, uint32_t control)
{
    switch (form)
    {
    case FORM::FLOAT_ATOMIC: return (control & ~4u) | (control & 4) << 1;
    case FORM::RENDER_TARGET_READ: return (control & 1) | (control & 2) << 2 | (control & 4) << 3;
    default: return control;
    }
}

// Packs the first row that matches both port and operation. Without a match the result is a
// value-initialised descriptor, which does not carry over the shape either; the older generations
// instead pack a type of ones or 0.
template <typename TOperation>
SMessageDescriptor PackLoomD(std::span<const SMessage<TOperation>> messages, SMessageShape shape, DATA_PORT port,
                             TOperation operation, uint32_t control, uint32_t bindingIndex, bool flag)
{
    for (const SMessage<TOperation>& message : messages)
    {
        if (message.port != port || message.operation != operation)
            continue;

        // The count is what lies above the control bits.
        if (port == SCALED)
            bindingIndex = SCALED_MARKER.Place(true) | SCALED_COUNT.Place((control >> MESSAGE_CONTROL.width) - 1);
        else if (message.form == FORM::NO_SURFACE)
            bindingIndex = 0;
        // At the scaled port a control of 0x20D means control bits 0x0D with a count of 8 above
        // them: the binding-index byte becomes 0x80 | 7 = 0x87 and the caller's index is not used.
        // The count must be at least 1, since 0 less one wraps around. The flag is dropped unless
        // the row is a flagged one.
        return PackDescriptor(shape, (port == SCALED ? SCALED_TYPE : LONG_TYPE).Place(message.type) |
                                         MESSAGE_CONTROL.Place(ArrangeControl(message.form, control & message.controlMask)) |
                                         READ_FLAG.Place(flag && message.form == FORM::FLAGGED) |
                                         BINDING_INDEX.Place(bindingIndex));
    }
    return {};
}

} // namespace

SMessageDescriptor CMessageDescriptorEncoder::PackDataPortReadDescriptor(SMessageShape shape, DATA_PORT port,
                                                                         DATA_PORT_READ operation, uint32_t control,
                                                                         uint32_t bindingIndex, bool flag) const
{
    // A read does not end the thread, whatever the shape asks for; a write keeps the caller's
    // choice.
    shape.endOfThread = false;
    if (IsAtLeast(RENDER_CORE_FAMILY::LOOM_D))
        return PackLoomD<READ>(g_cReadsLoomD, shape, port, operation, control, bindingIndex, flag);

    // Types above 15, such as 17 for the wide untyped read, need the fifth bit of the long field.
    const SBitField type = IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) ? LONG_TYPE : SHORT_TYPE;
    // Nothing is masked by operation on this path. Control bit 5 and the flag share descriptor bit
    // 13, so either one sets it.
    return PackDescriptor(shape, type.Place(ReadType(m_family, port, operation)) | MESSAGE_CONTROL.Place(control) |
                                     READ_FLAG.Place(flag) | BINDING_INDEX.Place(bindingIndex));
}

SMessageDescriptor CMessageDescriptorEncoder::PackDataPortWriteDescriptor(SMessageShape shape, DATA_PORT port,
                                                                          DATA_PORT_WRITE operation, uint32_t control,
                                                                          uint32_t bindingIndex, bool category) const
{
    // LoomD takes no category from the caller; the types in its table already fill all five bits.
    if (IsAtLeast(RENDER_CORE_FAMILY::LOOM_D))
        return PackLoomD<WRITE>(g_cWritesLoomD, shape, port, operation, control, bindingIndex, false);

    const SBitField type = IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) ? LONG_TYPE : SHORT_TYPE;
    // On LoomC the category is the top bit of the long type: type 9 with the category set reads as
    // 25, the wide untyped write. On LoomA and LoomB it is a separate bit above the four-bit type.
    // The port plays no part here.
    return PackDescriptor(shape, type.Place(WriteType(m_family, operation)) | CATEGORY.Place(category) |
                                     MESSAGE_CONTROL.Place(control) | BINDING_INDEX.Place(bindingIndex));
}

} // namespace TARN
