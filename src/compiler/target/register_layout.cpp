/*
 * Answers which binding-table entry or payload location stands behind a shader register, by linear
 * search through the ranges and records that were appended to the layout. The resource, view and
 * ordinary constant-buffer queries share one pair of helpers, one for the last register of a range
 * and one for the descriptor, while samplers have their own search because their offsets can build
 * on one another. Payload positions come from the settings, through the region sizes and the
 * packing of slots into registers. A lookup that finds nothing yields an empty descriptor, a null
 * pointer or a failure code, so callers have to test the result.
 */
#include "compiler/target/register_layout.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

// The lower bound is tested first so that the subtraction cannot wrap. Comparing the distance with
// the count also avoids computing an end register, which would overflow for an unbounded range
// that starts above 0.
template <class Range>
bool Holds(const Range& range, const SRegisterReference& reference)
{
    return range.space == reference.space && reference.number >= range.firstRegister &&
           reference.number - range.firstRegister < range.count;
}

/// An unbounded range ends with the last register there is.
template <class Range>
uint32_t LastRegisterOf(const Range& range)
{
    // The sum is formed in 64 bits and then capped: first register 5 with a count of 4294967295
    // gives 4294967299, which becomes UINT32_MAX. The count must not be 0, which holds here
    // because callers ask after Holds has succeeded.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{range.firstRegister} + range.count - 1, UINT32_MAX));
}

bool IsInlineDescriptorOf(const SRegisterRange& range, const SRegisterReference& reference)
{
    // The count is left out on purpose: for an inline descriptor it is an ordinal, so Holds would
    // match registers that the descriptor does not cover.
    return range.kind == BINDING_KIND::INLINE_DESCRIPTOR && range.space == reference.space &&
           range.firstRegister == reference.number;
}

template <class Record>
const Record* FindRecord(const CArray<Record>& records, const SRegisterReference& reference)
{
    for (const Record& record : records)
    {
        if (record.registerNumber == reference.number && record.space == reference.space)
            return &record;
    }
    return nullptr;
}

ErrorCode FindLastRegister(std::span<const SRegisterRange> ranges, const SRegisterReference& reference, uint32_t& lastRegister)
{
    // Set before the search, so that an inline descriptor, which covers one register, and a failed
    // search both leave the register itself as the result.
    lastRegister = reference.number;
    for (const SRegisterRange& range : ranges)
    {
        if (IsInlineDescriptorOf(range, reference))
            return ErrorCode::Ok();
        if (range.kind == BINDING_KIND::TABLE_ENTRY && Holds(range, reference))
        {
            lastRegister = LastRegisterOf(range);
            return ErrorCode::Ok();
        }
    }
    return TARN_FAIL("no table entry holds this binding");
}

// The index arrives in 64 bits so that a large offset plus a position cannot wrap round to a
// small, wrong entry. Index 249 is the last one accepted.
SBindingDescriptor TableEntryIfAddressable(uint64_t index, uint32_t count)
{
    if (index >= CShaderRegisterLayout::g_cTableIndexLimit)
        return {};
    return SBindingDescriptor::TableEntry(static_cast<uint32_t>(index), count);
}

/// A size that the front end never set counts as a whole register.
uint32_t ItemsPerRegister(uint32_t itemWords)
{
    // The clamp keeps the divisor between 1 and the register size. An unset size of UINT32_MAX
    // thus gives one item per register, and 0 is treated as one word.
    return SPayloadLocation::g_cRegisterWords / std::clamp(itemWords, 1u, SPayloadLocation::g_cRegisterWords);
}

} // namespace

ErrorCode CShaderRegisterLayout::FindConstantBufferLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const
{
    return FindLastRegister(ConstantBufferRanges(), reference, lastRegister);
}

ErrorCode CShaderRegisterLayout::FindResourceLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const
{
    return FindLastRegister(ResourceRanges(), reference, lastRegister);
}

ErrorCode CShaderRegisterLayout::FindViewLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const
{
    return FindLastRegister(ViewRanges(), reference, lastRegister);
}

ErrorCode CShaderRegisterLayout::FindConstantLastRegister(const SRegisterReference& reference, uint32_t& lastRegister) const
{
    lastRegister = reference.number;
    for (const SConstantRange& range : m_constantRanges)
    {
        if (Holds(range, reference))
        {
            lastRegister = LastRegisterOf(range);
            return ErrorCode::Ok();
        }
    }
    // A static sampler occupies a single register, so the value stored on entry is already right
    // and the record only has to exist.
    return TARN_CHECK(FindRecord(m_constantRecords, reference) != nullptr);
}

// The first usable match in append order wins. Success from FindLastRegister does not promise a
// descriptor here, since that search ignores the table index limit.
SBindingDescriptor CShaderRegisterLayout::Resolve(std::span<const SRegisterRange> ranges,
                                                  const SRegisterReference& reference) const
{
    for (const SRegisterRange& range : ranges)
    {
        if (IsInlineDescriptorOf(range, reference))
        {
            // The count is the descriptor's ordinal, so this is its byte offset: ordinal 3 with
            // two-word descriptors lies at byte 24.
            const SPayloadLocation location = SPayloadLocation::AtByte(GetDescriptorBytes() * range.count);
            return SBindingDescriptor::InPayload(BINDING_KIND::INLINE_DESCRIPTOR, location);
        }
        if (range.kind != BINDING_KIND::TABLE_ENTRY || !Holds(range, reference))
            continue;
        const uint32_t position = reference.number - range.firstRegister;
        // The second argument is the number of registers left in the range after this one. For a
        // range of 3 registers from 4 at offset 10, register 5 has position 1, index 11 and 1
        // register left.
        const SBindingDescriptor entry = TableEntryIfAddressable(uint64_t{range.offset} + position, range.count - 1 - position);
        // An entry beyond the index limit does not end the search, because a later range may hold
        // the same register at a usable index.
        if (entry.IsValid())
            return entry;
    }
    return {};
}

SBindingDescriptor CShaderRegisterLayout::ResolveImmediateConstantBuffer() const
{
    if (m_settings.pushesInlineData)
    {
        const SPayloadLocation location = SPayloadLocation::AtByte(GetConstantUsage().first.offset);
        return SBindingDescriptor::InPayload(BINDING_KIND::FIRST_INLINE_REGION, location);
    }
    // The start value already exceeds the table index limit, so without a table entry in space 0
    // the result is empty. With entries at offsets 12 and 8 and slot 3, the index is 11. An unset
    // slot also ends up empty, since the sum is taken in 64 bits.
    uint32_t lowestOffset = 256;
    for (const SRegisterRange& range : m_constantBufferRanges)
    {
        if (range.kind == BINDING_KIND::TABLE_ENTRY && range.space == 0)
            lowestOffset = std::min(lowestOffset, range.offset);
    }
    return TableEntryIfAddressable(uint64_t{m_settings.immediateConstantBufferSlot} + lowestOffset, 0);
}

SBindingDescriptor CShaderRegisterLayout::ResolveConstantBufferBinding(const SRegisterReference& reference) const
{
    if (reference.IsImmediateConstantBuffer())
        return ResolveImmediateConstantBuffer();
    return reference.registerClass == REGISTER_CLASS::ORDINARY ? Resolve(ConstantBufferRanges(), reference)
                                                               : SBindingDescriptor();
}

SBindingDescriptor CShaderRegisterLayout::ResolveResourceBinding(const SRegisterReference& reference) const
{
    return Resolve(ResourceRanges(), reference);
}

SBindingDescriptor CShaderRegisterLayout::ResolveViewBinding(const SRegisterReference& reference) const
{
    return Resolve(ViewRanges(), reference);
}

// Ranges must be walked from the start in append order, because an offset may depend on the ranges
// before it. The static samplers' slot number is the number of ranges, so appending another range
// moves it.
SBindingDescriptor CShaderRegisterLayout::FindConstantRange(const SRegisterReference& reference) const
{
    uint32_t offset = 0;
    const SConstantRange* previous = nullptr;
    for (const SConstantRange& range : m_constantRanges)
    {
        // A range that follows its predecessor in the same slot starts where that one ended:
        // offset 4 and count 3 give 7. The first range of a different slot starts at 0.
        if (range.offset != SConstantRange::g_cFollowsPrevious)
            offset = range.offset;
        else
            offset = previous && previous->slot == range.slot ? offset + previous->count : 0;
        if (Holds(range, reference))
        {
            return SBindingDescriptor::InPayload(BINDING_KIND::INLINE_CONSTANT, LocateConstantSlot(range.slot),
                                                 reference.number - range.firstRegister + offset);
        }
        previous = &range;
    }

    // The static samplers share the slot behind those of the ranges.
    if (const SConstantRecord* record = FindRecord(m_constantRecords, reference))
        return SBindingDescriptor::InPayload(BINDING_KIND::INLINE_CONSTANT, LocateConstantSlot(m_constantRanges.Size()),
                                             record->offset);
    return {};
}

// The result points into the layout's own array and is not owned by the caller.
const SRootConstantRecord* CShaderRegisterLayout::FindRegisterRange(const SRegisterReference& reference) const
{
    return reference.registerClass == REGISTER_CLASS::ORDINARY ? FindRecord(m_registerRecords, reference) : nullptr;
}

SConstantUsage CShaderRegisterLayout::GetConstantUsage() const
{
    constexpr uint32_t registerBytes = SPayloadLocation::g_cRegisterBytes;
    constexpr uint32_t graphicsStageCount = 5;

    SConstantUsage usage;
    if (m_settings.stage == SHADER_TYPE::COMPUTE)
    {
        // Compute gets one register at offset 0 whatever the first-region settings say.
        usage.first = {0, registerBytes};
    }
    else if (m_settings.hasFirstRegion)
    {
        // Room is reserved for all five graphics stages, not just the current one. With two
        // descriptors per register, five stages round up to 3 registers.
        const uint32_t registers = DivideRoundingUp(graphicsStageCount, ItemsPerRegister(m_settings.descriptorWords));
        usage.first = {m_settings.firstRegionOffset, registers * registerBytes};
    }
    if (m_settings.hasSecondRegion)
        usage.second = {m_settings.secondRegionOffset, registerBytes};
    // The third region has no offset setting and begins where the second ends. Without a second
    // region that is 0, so the second must be filled in first.
    if (m_settings.hasThirdRegion)
        usage.third = {usage.second.offset + usage.second.size, registerBytes};
    return usage;
}

uint32_t CShaderRegisterLayout::CountInlineDescriptors() const
{
    uint32_t count = 0;
    for (const std::span<const SRegisterRange> ranges : {ConstantBufferRanges(), ResourceRanges(), ViewRanges()})
    {
        for (const SRegisterRange& range : ranges)
            count += range.kind == BINDING_KIND::INLINE_DESCRIPTOR;
    }
    return count;
}

bool CShaderRegisterLayout::HasConstantData() const
{
    // This test comes first because the settings and ranges may be filled even when nothing
    // travels in the payload.
    if (!m_settings.pushesInlineData)
        return false;
    const SConstantUsage usage = GetConstantUsage();
    return m_settings.rootConstantRegisters != 0 || CountInlineDescriptors() != 0 || !m_constantRanges.IsEmpty() ||
           !m_constantRecords.IsEmpty() || usage.first.size != 0 || usage.second.size != 0 || usage.third.size != 0;
}

SPayloadLocation CShaderRegisterLayout::LocateConstantSlot(uint32_t slot) const
{
    // With four slots per register, slot 5 is place 1 of register 1.
    const uint32_t slotsPerRegister = ItemsPerRegister(m_settings.constantSlotWords);
    return {slot / slotsPerRegister, slot % slotsPerRegister};
}

} // namespace TARN
