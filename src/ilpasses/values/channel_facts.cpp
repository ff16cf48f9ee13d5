/*
 * Stores facts by temporary register, together with a log of the channels that were recorded.
 * Opening a block notes the length of the log, and closing it pops the log back to that length and
 * forgets those channels. For one instruction the order is Reach, then reading operands with Of,
 * then ForgetWrites, then Record; a ForgetWrites after Record would erase the new fact.
 */
#include "ilpasses/values/channel_facts.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Jumps, calls, labels, returns, and the edges of all loops but the start of a LOOP.
bool LeavesBlockStructure(IL_OPCODE opcode)
{
    return opcode == GOTO || opcode == END_LOOP || (opcode >= CALL && opcode <= RETURN_IF) ||
           (opcode >= WHILE && opcode <= RETURN_ROUTINE);
}

} // namespace

SOperandFacts CChannelFacts::Of(const SShaderSourceRegisterToken& source) const
{
    SOperandFacts supplied;
    if (const SOperandFacts* stored = IsDirectTemporary(source) ? m_registers.Find(source.number) : nullptr)
    {
        // Facts come out already swizzled: a source that selects y everywhere gets the fact for y
        // in all slots.
        for (SHADER_CHANNEL channel : g_cChannels)
            supplied[ChannelIndex(channel)] = (*stored)[ChannelIndex(source.Select(channel))];
    }
    return supplied;
}

SChannelFact CChannelFacts::OfIndex(const SShaderSourceRegisterToken& index) const
{
    return IsScalarTemporary(index) ? Of(index).front() : SChannelFact();
}

void CChannelFacts::ForgetWrites(const CShaderInstruction& instruction)
{
    ForEachChannelWritten(instruction, [this](STemporaryChannel channel) { Forget(channel); });
}

ErrorCode CChannelFacts::Record(STemporaryChannel channel, const SChannelFact& fact)
{
    TARN_TRY_ALLOC(m_registers.Contains(channel.number) || m_registers.Insert(channel.number, SOperandFacts()));
    // The log entry comes before the fact, so a failed append cannot leave a fact that no block
    // end would forget.
    TARN_TRY_ALLOC(m_recorded.Append(channel));
    (*m_registers.Find(channel.number))[ChannelIndex(channel.channel)] = fact;
    return ErrorCode::Ok();
}

ErrorCode CChannelFacts::Reach(const CShaderInstructionList& list, uint32_t position)
{
    const IL_OPCODE opcode = list.GetAt(position)->GetOpcode();
    if (IsIfOpcode(opcode) || opcode == IL_OPCODE::SWITCH)
        return OpenBlock();
    if (opcode == ELSE || opcode == CASE || opcode == DEFAULT)
    {
        // The branch before did not run if this one does, so its facts must go before the new
        // block opens.
        CloseBlock();
        return OpenBlock();
    }

    if (opcode == END_IF || opcode == END_SWITCH)
        CloseBlock();
    else if (opcode == LOOP)
        ForgetLoopWrites(list, position + 1);
    else if (LeavesBlockStructure(opcode) || IsMatrixOpcode(opcode))
        ForgetEverything();
    return ErrorCode::Ok();
}

void CChannelFacts::Forget(STemporaryChannel channel)
{
    if (SOperandFacts* stored = m_registers.Find(channel.number))
        (*stored)[ChannelIndex(channel.channel)] = SChannelFact();
}

// A channel recorded both before and inside a block ends up unknown; the older fact is not
// restored, since the block may or may not have run.
void CChannelFacts::ForgetSince(uint32_t count)
{
    while (m_recorded.Size() > count)
        Forget(m_recorded.PopBack());
}

void CChannelFacts::ForgetEverything()
{
    ForgetSince(0);
    m_blockStarts.Clear();
}

void CChannelFacts::ForgetLoopWrites(const CShaderInstructionList& list, uint32_t bodyStart)
{
    for (const CShaderInstruction* instruction : list.Instructions().subspan(bodyStart))
    {
        const IL_OPCODE opcode = instruction->GetOpcode();
        if (opcode == END_LOOP)
            return;
        // Giving up at a nested LOOP also keeps these scans from overlapping.
        if (opcode == LOOP || (LeavesBlockStructure(opcode) && opcode != COUNTED_LOOP && opcode != END_COUNTED_LOOP))
            return ForgetEverything();
        // A write further down the body reaches the top again on the next iteration.
        ForgetWrites(*instruction);
    }
}

ErrorCode CChannelFacts::OpenBlock()
{
    return ErrorCode::Allocated(m_blockStarts.Append(m_recorded.Size()));
}

void CChannelFacts::CloseBlock()
{
    // ForgetEverything may have dropped the start of this block. Falling back to 0 then forgets
    // all that was recorded since.
    ForgetSince(m_blockStarts.IsEmpty() ? 0 : m_blockStarts.PopBack());
}

} // namespace TARN
