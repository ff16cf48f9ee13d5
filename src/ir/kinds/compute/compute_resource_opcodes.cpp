/*
 * Turns an opcode into its addressing, access and atomic operation by its distance from the first
 * opcode of a run, and moves between integer atomics by the same arithmetic. Each table entry
 * pairs a first opcode with a list, so the order of the IR_OPCODE enumerators has to match these
 * lists: an opcode added or moved in one place needs the same change in the other. The predicates
 * at the end work on the description alone, which lets the lowering code branch on it without
 * knowing single opcodes. Everything is constant data, with no state between calls.
 */
#include "ir/kinds/compute/compute_resource_opcodes.h"

#include "ir/lowering/data_port_controls.h"
#include "support/status.h"

#include <algorithm>
#include <span>

namespace TARN
{

using enum RESOURCE_ACCESS;

namespace
{

using ADDRESSING = RESOURCE_ADDRESSING;
using ATOMIC_OP = DATA_PORT_ATOMIC;

// The opcodes come in runs that list the same operations in the same order.

constexpr RESOURCE_ACCESS g_cGenericAccesses[] = {SIZE, LOAD, STORE};
// There is no LOAD or STORE at 32-bit offsets, so each entry of this run is a message.
constexpr RESOURCE_ACCESS g_cOffsetAccesses[] = {SIZE, LOAD_ELEMENT, LOAD_CHANNELS, LOAD_BLOCK, STORE_ELEMENT, STORE_CHANNELS};
constexpr RESOURCE_ACCESS g_cAddressAccesses[] = {LOAD, STORE, LOAD_ELEMENT, LOAD_CHANNELS, STORE_ELEMENT, STORE_CHANNELS};
// The order differs from the list above: position 3 is STORE_ELEMENT here and LOAD_CHANNELS there,
// so the two cannot be merged.
constexpr RESOURCE_ACCESS g_cIndexedAccesses[] = {LOAD, STORE, LOAD_ELEMENT, STORE_ELEMENT, LOAD_CHANNELS, STORE_CHANNELS};

// Three runs share this list, so the distance between two operations is the same for each
// addressing.
constexpr ATOMIC_OP g_cIntegerAtomics[] = {ATOMIC_OP::ADD,          ATOMIC_OP::INCREMENT,  ATOMIC_OP::SUBTRACT,
                                           ATOMIC_OP::MAX_SIGNED,   ATOMIC_OP::MIN_SIGNED, ATOMIC_OP::MAX_UNSIGNED,
                                           ATOMIC_OP::MIN_UNSIGNED, ATOMIC_OP::AND,        ATOMIC_OP::OR,
                                           ATOMIC_OP::XOR,          ATOMIC_OP::EXCHANGE,   ATOMIC_OP::COMPARE_EXCHANGE};
constexpr ATOMIC_OP g_cFloatOffsetAtomics[] = {ATOMIC_OP::FLOAT_MIN, ATOMIC_OP::FLOAT_MAX, ATOMIC_OP::FLOAT_COMPARE_EXCHANGE};
// Starts with the maximum, whereas the list for offsets starts with the minimum.
constexpr ATOMIC_OP g_cFloatAddressAtomics[] = {ATOMIC_OP::FLOAT_MAX, ATOMIC_OP::FLOAT_MIN, ATOMIC_OP::FLOAT_COMPARE_EXCHANGE};

// Opcodes with consecutive values, starting at `first`, one for each entry of `accesses`.
struct SAccessRun
{
    IR_OPCODE first;
    ADDRESSING addressing;
    std::span<const RESOURCE_ACCESS> accesses;
};

// The first run that contains an opcode wins, so the ranges must not overlap, neither here nor
// with the atomic runs.
constexpr SAccessRun g_cAccessRuns[] = {
    {IR_OPCODE::COMPUTE_RESOURCE_SIZE, ADDRESSING::GENERIC, g_cGenericAccesses},
    {IR_OPCODE::COMPUTE_RESOURCE_SIZE_MESSAGE, ADDRESSING::OFFSET32, g_cOffsetAccesses},
    {IR_OPCODE::COMPUTE_LOAD_ADDR64, ADDRESSING::ADDRESS64, g_cAddressAccesses},
    {IR_OPCODE::COMPUTE_LOAD_INDEXED_ADDR32, ADDRESSING::INDEXED32, g_cIndexedAccesses},
    {IR_OPCODE::COMPUTE_LOAD_INDEXED_ADDR64, ADDRESSING::INDEXED64, g_cIndexedAccesses},
};

struct SAtomicRun
{
    IR_OPCODE first;
    ADDRESSING addressing;
    RESOURCE_ACCESS access;
    std::span<const ATOMIC_OP> operations;
};

constexpr SAtomicRun g_cAtomicRuns[] = {
    {IR_OPCODE::COMPUTE_ATOMIC_ADD, ADDRESSING::GENERIC, ATOMIC, g_cIntegerAtomics},
    {IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR32, ADDRESSING::OFFSET32, ATOMIC, g_cIntegerAtomics},
    {IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR64, ADDRESSING::ADDRESS64, ATOMIC, g_cIntegerAtomics},
    {IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_F32, ADDRESSING::OFFSET32, FLOAT_ATOMIC, g_cFloatOffsetAtomics},
    {IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_F32, ADDRESSING::ADDRESS64, FLOAT_ATOMIC, g_cFloatAddressAtomics},
};

/// Wraps to a large number for an opcode in front of the run.
uint32_t PositionInRun(IR_OPCODE opcode, IR_OPCODE first)
{
    return static_cast<uint32_t>(opcode) - static_cast<uint32_t>(first);
}

} // namespace

// Looks for the run that contains the opcode. COMPUTE_RESOURCE_SIZE plus 2 is at position 2 of the
// generic run and yields STORE.
SResourceOperation DescribeResourceOpcode(IR_OPCODE opcode)
{
    for (const SAccessRun& run : g_cAccessRuns)
    {
        // One comparison checks both ends, as an opcode in front of the run wraps to a position
        // far beyond its size.
        if (const uint32_t position = PositionInRun(opcode, run.first); position < run.accesses.size())
            return {run.addressing, run.accesses[position]};
    }
    for (const SAtomicRun& run : g_cAtomicRuns)
    {
        if (const uint32_t position = PositionInRun(opcode, run.first); position < run.operations.size())
            return {run.addressing, run.access, run.operations[position]};
    }
    // An opcode outside all runs gets a default description and no error.
    return {};
}

// Changes the operation and keeps the addressing. The opcode and the new operation must both be
// integer atomics, because a search that finds nothing returns the end of the list and spoils the
// distance.
IR_OPCODE WithAtomicOperation(IR_OPCODE opcode, DATA_PORT_ATOMIC operation)
{
    const auto distance = std::ranges::find(g_cIntegerAtomics, operation) -
                          std::ranges::find(g_cIntegerAtomics, DescribeResourceOpcode(opcode).atomic);
    // The distance can be negative, hence the signed arithmetic: from SUBTRACT to ADD it is -2.
    return static_cast<IR_OPCODE>(static_cast<int32_t>(opcode) + distance);
}

bool SResourceOperation::IsIndexed() const
{
    return IsAnyOf(addressing, ADDRESSING::INDEXED32, ADDRESSING::INDEXED64);
}

bool SResourceOperation::IsAtomic() const
{
    return IsAnyOf(access, ATOMIC, FLOAT_ATOMIC);
}

bool SResourceOperation::IsLaneLoad() const
{
    // Block loads and size queries are missing on purpose from the lane loads, so LoomC does not
    // split them.
    return IsAnyOf(access, LOAD, LOAD_ELEMENT, LOAD_CHANNELS);
}

bool SResourceOperation::IsLaneStore() const
{
    return IsAnyOf(access, STORE, STORE_ELEMENT, STORE_CHANNELS);
}

bool SResourceOperation::IsMessage() const
{
    // LOAD and STORE are no messages even with 64-bit or indexed addressing, since they are still
    // to be expanded. A size query at OFFSET32 is one.
    return !IsAnyOf(addressing, ADDRESSING::NONE, ADDRESSING::GENERIC) && !IsAnyOf(access, LOAD, STORE);
}

uint32_t SResourceOperation::GetAtomicOperandCount() const
{
    return CountAtomicOperands(atomic, access == FLOAT_ATOMIC);
}

} // namespace TARN
