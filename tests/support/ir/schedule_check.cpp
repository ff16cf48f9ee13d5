/*
 * Compares a block's new instruction order with its old one and reports the first pair that may
 * not have been swapped. Each instruction of the old order is reduced to a footprint of registers,
 * memory use and control flow. Pairs that now stand the other way round are then tested footprint
 * against footprint. Instructions are matched by address, so the block must hold the same objects
 * as the old order, not clones.
 */
#include "tests/support/ir/schedule_check.h"

#include "tests/support/ir/ir_printer.h"

#include <map>
#include <set>
#include <vector>

namespace TARN::Test
{
namespace
{

struct SFootprint
{
    std::set<uint32_t> reads;
    std::set<uint32_t> writes;
    bool touchesMemory = false;
    bool writesMemory = false;
    bool isOrderedMessage = false;
    bool isMessage = false;
    bool isFixed = false;
};

// Adds each register the operand spans: one starting at register 5 with a count of 2 adds 5 and 6.
// Absent and immediate operands add nothing.
void AddRange(std::set<uint32_t>& set, const SIROperand& operand)
{
    if (!operand.IsPresent() || operand.IsImmediate())
        return;
    for (uint32_t number = operand.Register(); number < operand.Register() + operand.RegisterCount(); ++number)
        set.insert(number);
}

SFootprint Describe(const CIRInstruction& instruction)
{
    SFootprint footprint;
    for (const SIROperand& source : instruction.SourceSlots())
        AddRange(footprint.reads, source);
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        AddRange(footprint.writes, destination);
        // What a predicated or partial write leaves is the old value: it is read too.
        if (instruction.IsPredicated() || instruction.HasPartialDestinationWrite())
            AddRange(footprint.reads, destination);
    }
    // A precise instruction counts as having effects, so it keeps its place among memory accesses
    // even if it touches no memory.
    const bool hasEffects = instruction.HasSideEffects() || instruction.IsPrecise();
    footprint.isMessage = instruction.IsMessage();
    footprint.touchesMemory = footprint.isMessage || hasEffects || instruction.IsScratchRead() || instruction.IsScratchWrite() ||
                              instruction.IsStatelessRead() || instruction.IsResourceAccess() || instruction.IsIndirectRead();
    footprint.writesMemory = hasEffects || instruction.IsScratchWrite() || instruction.IsResourceWrite();
    footprint.isOrderedMessage = footprint.isMessage && (hasEffects || instruction.IsOrdered() || instruction.EndsThread());
    footprint.isFixed = instruction.Kind() == IR_KIND::LABEL || instruction.IsFlowBoundary() || instruction.IsLoopInstruction() ||
                        instruction.IsCallKind() || instruction.EndsThread();
    return footprint;
}

bool Meets(const std::set<uint32_t>& first, const std::set<uint32_t>& second)
{
    for (const uint32_t number : first)
    {
        if (second.count(number))
            return true;
    }
    return false;
}

// Expects `earlier` to come first in the old order. The first matching rule names the reason, so a
// pair that breaks several is reported under the topmost; null means the two may change places.
const char* FindReason(const SFootprint& earlier, const SFootprint& later)
{
    if (Meets(earlier.writes, later.reads))
        return "a read moved above the write it reads";
    if (Meets(earlier.reads, later.writes))
        return "a write moved above a read of the value before it";
    if (Meets(earlier.writes, later.writes))
        return "two writes of a register changed places";
    if (earlier.touchesMemory && later.touchesMemory && (earlier.writesMemory || later.writesMemory))
        return "two memory accesses, one of them a write, changed places";
    // Messages also touch memory, and those with side effects count as writes, so the rule above
    // has already caught them. This one adds messages that are ordered or end the thread without
    // writing.
    if (earlier.isMessage && later.isMessage && (earlier.isOrderedMessage || later.isOrderedMessage))
        return "two messages, one of them ordered, changed places";
    if (earlier.isFixed || later.isFixed)
        return "control flow changed places";
    return nullptr;
}

} // namespace

std::string FindBrokenDependence(std::span<const CIRInstruction* const> oldOrder, const CBasicBlock& block)
{
    std::map<const CIRInstruction*, size_t> newPlace;
    // The size is read before the insertion, so places count from 0.
    for (const CIRInstruction& instruction : block.Instructions())
        newPlace.emplace(&instruction, newPlace.size());
    // With equal counts, finding every old instruction in the block below also shows that nothing
    // new came in, provided the old order has no duplicates.
    if (newPlace.size() != oldOrder.size())
        return "the block has " + std::to_string(newPlace.size()) + " instructions, before " + std::to_string(oldOrder.size());
    std::vector<SFootprint> footprints;
    for (const CIRInstruction* instruction : oldOrder)
    {
        if (!newPlace.count(instruction))
            return "an instruction left the block: " + PrintInstruction(*instruction);
        footprints.push_back(Describe(*instruction));
    }
    for (size_t earlier = 0; earlier < oldOrder.size(); ++earlier)
    {
        for (size_t later = earlier + 1; later < oldOrder.size(); ++later)
        {
            // A pair still in its old order cannot break a dependence, so only swapped pairs are
            // compared.
            if (newPlace[oldOrder[earlier]] < newPlace[oldOrder[later]])
                continue;
            if (const char* reason = FindReason(footprints[earlier], footprints[later]))
                return std::string(reason) + ": " + PrintInstruction(*oldOrder[earlier]) + " ; " +
                       PrintInstruction(*oldOrder[later]);
        }
    }
    return "";
}

} // namespace TARN::Test
