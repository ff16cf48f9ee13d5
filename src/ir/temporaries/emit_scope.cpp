/*
 * Walks the instances, register halves and channels that an operation is emitted for, and keeps
 * the register numbers of temporaries in the translator's slots. A range opens an instance loop,
 * then a channel loop within each instance pass, and every step goes through the scope's Begin,
 * Continue and Next methods. All loops share one position in the scope, so only the outermost loop
 * of a kind moves the instance or the channel; a nested one works where the outer one stands. Each
 * Begin has to be followed by Continue calls until one returns false, because that call lowers the
 * depth again.
 */
#include "ir/temporaries/emit_scope.h"

#include "ir/temporaries/temporary.h"

#include <algorithm>
#include <bit>

namespace TARN
{

CEmitScope::CEmitScope(CRegisterNumbering& registers, CEmitHost& translator, CIRInstructionList& block,
                       const CShaderInstruction* instruction)
    : m_registers(registers), m_translator(translator), m_block(block), m_instruction(instruction)
{
    // A scope opened while another is current leaves that one in place.
    if (!translator.m_currentScope)
        translator.m_currentScope = this;
}

void CEmitScope::AppendInstruction(CIRInstructionRef instruction)
{
    // After a failure further instructions are dropped, so a later append cannot overwrite the
    // first status.
    if (IsOk())
        m_status = m_block.AppendInstruction(std::move(instruction));
}

uint32_t CEmitScope::AllocateTemporarySlot()
{
    // The count rises on failure too, because the temporary's destructor lowers it.
    const uint32_t slot = m_slotsUsed++;
    UpdateOkBit(slot >= CEmitHost::TEMPORARY_SLOTS);
    // Slot 0 is also a valid result, so a caller can tell failure only by IsOk().
    if (!IsOk())
        return 0;
    // Slots are reused, so the numbers of the previous holder have to go.
    m_translator.m_temporaries[slot].numbers.fill(STemporaryRegisters::UNNUMBERED);
    return slot;
}

uint32_t CEmitScope::GetTemporaryRegister(TEMPORARY_REGION region, uint32_t slot, uint32_t instance, uint32_t component,
                                          uint32_t row) const
{
    // A position that Find does not know reads the same as one without a number yet.
    const uint32_t* number = m_translator.m_temporaries[slot].Find(region, instance, component, row);
    return number ? *number : STemporaryRegisters::UNNUMBERED;
}

void CEmitScope::SetTemporaryRegister(TEMPORARY_REGION region, uint32_t slot, uint32_t instance, uint32_t component, uint32_t row,
                                      uint32_t number)
{
    if (uint32_t* stored = m_translator.m_temporaries[slot].Find(region, instance, component, row))
        *stored = number;
}

// Counts the enabled channels up to the current one, less one. With mask 0b1010 at channel 3,
// upToCurrent is 0b1111, two bits remain and the ordinal is 1. At least one enabled channel must
// lie at or below the current one, or the subtraction wraps.
uint32_t CEmitScope::GetChannelOrdinal() const
{
    const uint32_t upToCurrent = (2u << std::min(m_channel, g_cChannelCount - 1)) - 1;
    return static_cast<uint32_t>(std::popcount(m_channelMask & upToCurrent)) - 1;
}

// A loop nested in a split one raises the level even if it asks for no split, which balances the
// decrement in ContinueInstanceLoop(). With one row there are no halves to step through, so the
// request has no effect.
void CEmitScope::EnterHalfSplit(bool split)
{
    if ((IsSplit() || split) && m_registers.GetRowCount() > 1)
        ++m_splitLevel;
}

void CEmitScope::BeginFullInstanceLoop(bool split)
{
    if (m_instanceDepth++ == 0)
    {
        m_instance = m_half = m_splitLevel = 0;
        m_instanceMask = 0b11;
    }
    EnterHalfSplit(split);
    m_skipsChannel = false;
}

void CEmitScope::BeginInstanceLoop(const CTemporary& destination, bool split)
{
    // Only an outermost loop may narrow to instance 0. A nested one must keep the instance of the
    // loop around it.
    if (destination.GetInstanceCount() == 1 && m_instanceDepth == 0)
        BeginSingleInstance(0, split);
    else
        BeginFullInstanceLoop(split);
}

void CEmitScope::BeginSingleInstance(uint32_t instance, bool split)
{
    m_isNestedPassDone = false;
    if (m_instanceDepth++ == 0)
    {
        // A nested call ignores `instance` and stays where the outer loop stands.
        m_instance = instance;
        m_instanceMask = 1u << instance;
    }
    EnterHalfSplit(split);
}

bool CEmitScope::ContinueInstanceLoop()
{
    // Both flags are consumed here, and each exchange comes first in its expression so that
    // short-circuiting cannot skip it. A flag left set would end a pass of the enclosing loop.
    const bool areHalvesDone = std::exchange(m_isHalfPairDone, false) || !IsSplit();
    const bool isLoopDone = std::exchange(m_isNestedPassDone, false) && areHalvesDone;
    if (IsOk() && !isLoopDone && m_instance < m_registers.GetInstanceCount())
        return true;

    --m_instanceDepth;
    if (areHalvesDone && IsSplit())
        --m_splitLevel;
    return false;
}

void CEmitScope::NextInstance()
{
    // Only the loop that entered the split steps through the halves.
    if (m_splitLevel == 1)
        m_half = 1 - m_half;
    // Halves run 0, 1 and back to 0, so the return to 0 marks the pair as done. At a deeper level
    // the half belongs to an outer loop, and one pass is enough.
    m_isHalfPairDone = m_splitLevel > 1 || (m_splitLevel == 1 && m_half == 0);

    if (m_instanceDepth > 1)
    {
        // A nested loop ends after this pass, or after both halves if it entered the split itself.
        m_isNestedPassDone = true;
    }
    else if (m_splitLevel != 1 || m_isHalfPairDone)
    {
        // Passes over instances outside the mask. For instance 0 alone of two, the mask is 0b01,
        // so the index runs on to 2 and the loop ends.
        do
            ++m_instance;
        while (m_instance < m_registers.GetInstanceCount() && !(m_instanceMask >> m_instance & 1));
    }
}

void CEmitScope::SkipDisabledChannels()
{
    while (m_channel < g_cChannelCount && !(m_channelMask >> m_channel & 1))
        ++m_channel;
}

void CEmitScope::BeginChannelLoop(uint32_t mask)
{
    m_isPairLoop = false;
    // A nested loop runs once, at the outer channel, or not at all if its own mask lacks that
    // channel.
    m_skipsChannel = m_channelDepth != 0 && !(mask >> m_channel & 1);
    if (m_channelDepth++ == 0)
    {
        m_channelMask = mask;
        m_channel = 0;
        SkipDisabledChannels();
    }
}

void CEmitScope::BeginChannelPairLoop(uint32_t mask)
{
    // Keeps the lower channel of each pair, xy or zw, whose two channels are both enabled. Mask
    // 0b1101 gives 0b0100: zw is visited, while x is left out because y is disabled.
    BeginChannelLoop(mask & mask >> 1 & 0b0101);
    // Has to follow BeginChannelLoop(), which clears the flag.
    m_isPairLoop = true;
}

bool CEmitScope::ContinueChannelLoop()
{
    if (!std::exchange(m_skipsChannel, false) && IsOk() && m_channel < g_cChannelCount)
        return true;
    --m_channelDepth;
    return false;
}

void CEmitScope::NextChannel()
{
    // A nested loop leaves the channel alone and makes the next ContinueChannelLoop() return
    // false.
    m_skipsChannel = m_channelDepth > 1;
    if (!m_skipsChannel)
    {
        ++m_channel;
        SkipDisabledChannels();
    }
}

SLanes CEmitScope::CurrentLanes() const
{
    return {.instance = m_instance,
            .half = m_half,
            .channel = m_channelDepth != 0 ? m_channel : SLanes::NO_CHANNEL,
            .width = GetExecutionWidth(),
            .rows = GetRegisterRows()};
}

CLaneRange CEmitScope::Lanes(const CTemporary& destination, uint32_t mask, EMISSION_WIDTH width)
{
    using enum CLaneRange::INSTANCES;
    // The range holds only the address of the temporary and reads it in begin(), so the temporary
    // must still exist then.
    return {*this,
            {.instances = OF_DESTINATION,
             .destination = &destination,
             .width = width,
             .channels = CLaneRange::CHANNELS::EACH,
             .mask = mask}};
}

CLaneRange CEmitScope::LanePairs(const CTemporary& destination, uint32_t mask, EMISSION_WIDTH width)
{
    using enum CLaneRange::INSTANCES;
    return {*this,
            {.instances = OF_DESTINATION,
             .destination = &destination,
             .width = width,
             .channels = CLaneRange::CHANNELS::PAIRS,
             .mask = mask}};
}

CLaneRange CEmitScope::Instances(const CTemporary& destination, EMISSION_WIDTH width)
{
    return {*this, {.instances = CLaneRange::INSTANCES::OF_DESTINATION, .destination = &destination, .width = width}};
}

CLaneRange CEmitScope::AllInstances(EMISSION_WIDTH width)
{
    return {*this, {.instances = CLaneRange::INSTANCES::ALL, .width = width}};
}

CLaneRange CEmitScope::Instance(uint32_t instance, EMISSION_WIDTH width)
{
    return {*this, {.instances = CLaneRange::INSTANCES::ONE, .instance = instance, .width = width}};
}

CLaneRange CEmitScope::Channels(uint32_t mask)
{
    return {*this, {.channels = CLaneRange::CHANNELS::EACH, .mask = mask}};
}

CLaneRange CEmitScope::ChannelPairs(uint32_t mask)
{
    return {*this, {.channels = CLaneRange::CHANNELS::PAIRS, .mask = mask}};
}

// ---- Ranges

SLanes CLaneRange::CIterator::operator*() const
{
    return m_range->m_scope.CurrentLanes();
}

CLaneRange::CIterator& CLaneRange::CIterator::operator++()
{
    m_range->Advance();
    return *this;
}

CLaneRange::CIterator CLaneRange::begin()
{
    OpenInstances();
    FindChannel();
    return CIterator(*this);
}

// Leaving a range-based for early, by break or return, leaves its loops open. Stepping them to
// their end, channels before instances, restores the depths and the split level that enclosing
// loops rely on.
CLaneRange::~CLaneRange()
{
    while (m_isChannelOpen)
    {
        m_scope.NextChannel();
        m_isChannelOpen = m_scope.ContinueChannelLoop();
    }
    while (m_isInstanceOpen)
        NextInstancePass();
}

void CLaneRange::OpenInstances()
{
    const bool split = m_loops.width == EMISSION_WIDTH::HALVES;
    switch (m_loops.instances)
    {
    case INSTANCES::NONE: m_isInstanceOpen = true; return;
    case INSTANCES::OF_DESTINATION: m_scope.BeginInstanceLoop(*m_loops.destination, split); break;
    case INSTANCES::ALL: m_scope.BeginFullInstanceLoop(split); break;
    case INSTANCES::ONE: m_scope.BeginSingleInstance(m_loops.instance, split); break;
    }
    m_isInstanceOpen = m_scope.ContinueInstanceLoop();
}

void CLaneRange::NextInstancePass()
{
    // Without an instance loop of its own the range makes one pass, at the instance where the scope stands.
    if (m_loops.instances == INSTANCES::NONE)
    {
        m_isInstanceOpen = false;
        return;
    }
    m_scope.NextInstance();
    m_isInstanceOpen = m_scope.ContinueInstanceLoop();
}

// Opens a new channel loop for each instance pass and stops at the first pass that has a channel.
// A loop without any, as with mask 0, has already closed itself in ContinueChannelLoop(), so the
// search simply goes on to the next instance.
void CLaneRange::FindChannel()
{
    while (m_isInstanceOpen)
    {
        if (m_loops.channels == CHANNELS::NONE)
        {
            m_isRunning = true;
            return;
        }
        if (m_loops.channels == CHANNELS::PAIRS)
            m_scope.BeginChannelPairLoop(m_loops.mask);
        else
            m_scope.BeginChannelLoop(m_loops.mask);
        m_isChannelOpen = m_scope.ContinueChannelLoop();
        if (m_isChannelOpen)
        {
            m_isRunning = true;
            return;
        }
        NextInstancePass();
    }
    m_isRunning = false;
}

void CLaneRange::Advance()
{
    if (m_isChannelOpen)
    {
        m_scope.NextChannel();
        m_isChannelOpen = m_scope.ContinueChannelLoop();
        if (m_isChannelOpen)
            return;
    }
    // The channels of this pass are used up, or the range has no channel loop.
    NextInstancePass();
    FindChannel();
}

} // namespace TARN
