// The rewrites for branches that cannot reach their targets. Each leaves its branch labelled, with targets that are in range.
#include "native/kernel/branch_resolver.h"
#include "native/kernel/branch_words.h"
#include "native/kernel/code_rewrite.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_OPCODE;

namespace
{

constexpr uint32_t Next(uint32_t offset, uint32_t words = 1)
{
    return offset + words * g_cNativeWordSize;
}

constexpr uint32_t Previous(uint32_t offset)
{
    return offset - g_cNativeWordSize;
}

} // namespace

ErrorCode CBranchResolver::Relax()
{
    SBranchOffsets targets;
    TARN_TRY(AnchorLabels());
    TARN_TRY(FindTargets(m_offset, targets));
    switch (OpcodeAt(m_offset))
    {
    case IF:
        if (targets.jump == targets.update && OpcodeAt(Previous(targets.jump)) != ELSE)
            return RelaxSingleTargetIf(targets.update);
        return RelaxConditionals();
    case END_IF: return RelaxConditionals();
    case END_LOOP:
    case CALL: return RelaxThroughLongJump(targets);
    case BREAK:
    case CONTINUE: return RelaxBreakContinue(targets);
    case HALT: return RelaxHalt(targets);
    // The else of a conditional that cannot be rewritten and the other branches have no rewrite: out of reach they cannot
    // be compiled.
    default: return TARN_FAIL("a branch of this kind cannot reach its target and has no longer form");
    }
}

ErrorCode CBranchResolver::Commit(CCodeRewrite& rewrite)
{
    TARN_TRY(rewrite.Commit(m_offset));
    return m_kernel.GetWords(m_code);
}

bool CBranchResolver::FollowsIf(uint32_t offset) const
{
    const auto before = m_code.first(offset / g_cNativeWordSize);
    return std::any_of(before.rbegin(), before.rend(), [](const SNativeWord& word) { return word.Opcode() == IF; });
}

ErrorCode CBranchResolver::RelaxConvergingBranch()
{
    SNativeWord& word = WordAt(m_offset);
    word = MakeLongJump(m_kernel, word.Get(m_layout.updateDistance));
    return ResolveLongJump(m_kernel, word, m_offset);
}

/// The branch goes to a long jump to its old target, over which the code that follows the branch steps. A call returns to the
/// word after it, so it comes back to the step over as the channels that leave a loop do:
///
///         end_loop again              call     again
///         jump     exit               jump     back
/// again:  jump     head       again:  jump     subroutine
/// exit:                       back:
ErrorCode CBranchResolver::RelaxThroughLongJump(SBranchOffsets targets)
{
    CCodeRewrite rewrite(m_kernel, m_code);
    WordAt(m_offset).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(m_offset, 2)));
    rewrite.Copy(0, Next(m_offset));
    rewrite.AddLongJump(Next(m_offset));
    rewrite.AddLongJump(targets.jump);
    rewrite.CopyRest(Next(m_offset));
    return Commit(rewrite);
}

/// Brings the end of the loop up to the branch, or to the end of the part of the conditional that the branch stands in: its
/// else, or its end-if. An earlier rewrite may have put that end far behind the branch, in the header of a relaxed conditional;
/// the branch then lands on a long jump to it, since channels wait only at the end of the loop. When a later break or continue
/// of the loop could not reach back to the branch, the end goes halfway to the last of them instead, or as far as the branch
/// reaches; the later ones that it cannot reach take the end farther again (RelayLoopEnd).
///
///         break    part, close
///         jump     tail
/// close:  end_loop head
///         jump     exit
/// part:   jump     the end of the part, when it lies behind the branch and out of reach
/// tail:   ...
///         jump     close
/// exit:
ErrorCode CBranchResolver::RelaxBreakContinue(SBranchOffsets targets)
{
    const uint32_t close = targets.update;
    const uint32_t partEnd = targets.jump;
    TARN_REQUIRE(OpcodeAt(close) == END_LOOP);
    // A branch that leaves for the end of the loop through a long jump to it has no part of its own.
    const bool leavesThroughJump = partEnd != close && IsLongJumpAt(partEnd);
    const bool leavesPart = partEnd != close && !leavesThroughJump;
    if (leavesPart)
        TARN_REQUIRE((OpcodeAt(partEnd) == ELSE || OpcodeAt(partEnd) == END_IF) && FollowsIf(m_offset));

    const bool movesClose = !m_branches.Reaches(m_offset, close);
    if (movesClose && close < m_offset)
        return RelayLoopEnd(targets);
    const bool needsPartJump = partEnd != close && partEnd < m_offset && !m_branches.Reaches(m_offset, partEnd);
    TARN_REQUIRE(movesClose || needsPartJump);
    uint32_t tail = Next(m_offset);
    if (movesClose)
    {
        if (leavesPart && partEnd > m_offset)
        {
            TARN_REQUIRE(partEnd < close);
            tail = Next(partEnd);
        }
        // Every later break and continue of the loop has to reach back to its end.
        uint32_t lastLeave = m_offset;
        TARN_TRY(FindLastLeave(close, lastLeave));
        TARN_TRY(PlaceLoopEnd(tail, lastLeave, needsPartJump ? 3 : 1, tail));
    }

    CCodeRewrite rewrite(m_kernel, m_code);
    if (needsPartJump)
        WordAt(m_offset).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(tail, movesClose ? 3 : 1)));
    rewrite.Copy(0, tail);
    rewrite.AddLongJump(tail);
    if (movesClose)
    {
        rewrite.Copy(close, Next(close));
        rewrite.AddLongJump(Next(close));
    }
    if (needsPartJump)
        rewrite.AddLongJump(partEnd);
    if (!movesClose)
    {
        rewrite.CopyRest(tail);
        return Commit(rewrite);
    }
    rewrite.Copy(tail, close);
    rewrite.AddLongJump(close);
    rewrite.CopyRest(Next(close));
    return Commit(rewrite);
}

/// Where the words that a rewrite puts in for the end of the loop go: right after `minTail`, or halfway to the last leave when
/// that one could not reach back so far, but not so far that the branch that the walk stands on cannot reach the word
/// `farthestWord` words after the returned tail.
ErrorCode CBranchResolver::PlaceLoopEnd(uint32_t minTail, uint32_t lastLeave, uint32_t farthestWord, uint32_t& tail) const
{
    tail = minTail;
    if (!m_branches.Reaches(lastLeave, tail))
        tail = std::max(tail, Next(m_offset + (lastLeave - m_offset) / 2 / g_cNativeWordSize * g_cNativeWordSize));
    // Rewrites between the branch and the end, which the walk has yet to come to, may still push the two apart.
    const uint32_t reach = m_branches.ForwardReach();
    const uint32_t reached = m_offset + (reach - reach / 8) / g_cNativeWordSize * g_cNativeWordSize;
    if (!m_branches.Reaches(m_offset, Next(tail, farthestWord)) && reached >= Next(minTail, farthestWord))
        tail = reached - farthestWord * g_cNativeWordSize;
    return m_branches.Reaches(m_offset, Next(tail, farthestWord))
               ? ErrorCode::Ok()
               : TARN_FAIL("the branch cannot reach past the end of the part of the conditional that it leaves");
}

/// Whether the word at the offset adds to the instruction pointer, resolved or not.
bool CBranchResolver::IsLongJumpAt(uint32_t offset) const
{
    return offset < CodeSize() &&
           (IsUnresolvedLongJump(m_kernel, WordAt(offset)) || m_branches.AddsToInstructionPointer(WordAt(offset)));
}

ErrorCode CBranchResolver::FindLongJumpTarget(uint32_t offset, uint32_t& target) const
{
    const SNativeWord& word = WordAt(offset);
    std::optional<uint32_t> found;
    if (IsUnresolvedLongJump(m_kernel, word))
        found = m_kernel.FindLabelOffset(word.Get(NATIVE_FIELD::IMMEDIATE));
    else if (const std::optional<SBranchOffsets> targets = m_branches.ReadTargets(word, offset))
        found = targets->jump;
    TARN_REQUIRE(found);
    target = *found;
    return ErrorCode::Ok();
}

/// The end of the loop lies behind the branch and out of its reach, where an earlier rewrite has put it within reach of the
/// leaves before. It goes ahead once more, and a long jump takes its old place: the channels that the branches behind send
/// there still join on their way to it at the end of each round, or on the way out after the last one.
///
/// old:    jump     end            each round comes here first, and then to the end
/// after:  jump     exit           the way out, through the word after every earlier end of the loop
///         ...
///         break    entry, end
///         jump     tail
/// entry:  jump     the first of the jumps at the old ends, for the branches that leave the round
/// end:    end_loop head
///         jump     after
/// part:   jump     the end of the part, when it lies behind the branch and out of reach
/// tail:
///
/// The breaks and continues ahead that left for the old end leave for the new one; those that it does not reach take it
/// farther when the walk comes to them.
ErrorCode CBranchResolver::RelayLoopEnd(SBranchOffsets targets)
{
    const uint32_t close = targets.update;
    const uint32_t partEnd = targets.jump;
    const bool leavesPart = partEnd != close && !IsLongJumpAt(partEnd);

    // The first of the jumps at the old ends leads along all of them; a branch that leaves the round has to go there.
    struct SLeave
    {
        uint32_t offset;
        bool leavesRound;
    };
    CArray<SLeave> leaves;
    std::optional<uint32_t> roundEnd;
    uint32_t lastLeave = m_offset;
    for (uint32_t offset = m_offset; offset < CodeSize(); offset = Next(offset))
    {
        if (OpcodeAt(offset) != BREAK && OpcodeAt(offset) != CONTINUE)
            continue;
        SBranchOffsets leaveTargets;
        TARN_TRY(FindTargets(offset, leaveTargets));
        if (leaveTargets.update != close)
            continue;
        const bool leavesRound = leaveTargets.jump == close || IsLongJumpAt(leaveTargets.jump);
        if (leavesRound && !roundEnd)
        {
            roundEnd = leaveTargets.jump;
            if (leaveTargets.jump != close)
                TARN_TRY(FindLongJumpTarget(leaveTargets.jump, *roundEnd));
        }
        TARN_TRY_ALLOC(leaves.Append({offset, leavesRound}));
        lastLeave = offset;
    }

    const uint32_t wordsBeforeEnd = roundEnd ? 2 : 1;
    const bool needsPartJump = leavesPart && partEnd < m_offset && !m_branches.Reaches(m_offset, partEnd);
    uint32_t tail = Next(m_offset);
    if (leavesPart && partEnd > m_offset)
        tail = Next(partEnd);
    TARN_TRY(PlaceLoopEnd(tail, lastLeave, wordsBeforeEnd + (needsPartJump ? 2 : 0), tail));

    const std::optional<SBranchOffsets> closeTargets = m_branches.ReadTargets(WordAt(close), close);
    TARN_REQUIRE(closeTargets);
    CCodeRewrite rewrite(m_kernel, m_code);
    SNativeWord end = WordAt(close);
    end.Set(m_layout.jumpDistance, rewrite.NewLabelAt(closeTargets->jump));
    const uint32_t endLabel = rewrite.NewLabelAt(Next(tail, wordsBeforeEnd));
    const uint32_t entryLabel = roundEnd ? rewrite.NewLabelAt(Next(tail)) : 0;
    for (const SLeave& leave : leaves)
    {
        WordAt(leave.offset).Set(m_layout.updateDistance, endLabel);
        if (leave.leavesRound)
            WordAt(leave.offset).Set(m_layout.jumpDistance, entryLabel);
    }
    if (needsPartJump)
        WordAt(m_offset).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(tail, wordsBeforeEnd + 2)));

    rewrite.Copy(0, close);
    rewrite.Replace(close);
    rewrite.AddLongJumpToLabel(endLabel);
    rewrite.Copy(Next(close), tail);
    rewrite.AddLongJump(tail);
    if (roundEnd)
        rewrite.AddLongJump(*roundEnd);
    rewrite.Add(end);
    rewrite.AddLongJump(Next(close));
    if (needsPartJump)
        rewrite.AddLongJump(partEnd);
    rewrite.CopyRest(tail);
    TARN_TRY(Commit(rewrite));

    // The old end stood behind the walk, so its distance was brought into line as that of a loop end: the jump is made anew.
    SNativeWord& relay = WordAt(close);
    relay = MakeLongJump(m_kernel, endLabel);
    return ResolveLongJump(m_kernel, relay, close);
}

/// The last break or continue ahead of the walk that leaves for the loop end at `close`.
ErrorCode CBranchResolver::FindLastLeave(uint32_t close, uint32_t& last) const
{
    for (uint32_t offset = Next(m_offset); offset < close; offset = Next(offset))
    {
        if (OpcodeAt(offset) != BREAK && OpcodeAt(offset) != CONTINUE)
            continue;
        SBranchOffsets targets;
        TARN_TRY(FindTargets(offset, targets));
        if (targets.update == close)
            last = offset;
    }
    return ErrorCode::Ok();
}

/// A program that halts channels has one halt in a conditional and a second just before the point where they resume. The second
/// moves up behind the conditional.
///
///         halt     resume
///         end_if
///         jump     tail
/// second: halt     resume
/// resume: jump     end
/// tail:   ...
///         jump     second
/// end:
ErrorCode CBranchResolver::RelaxHalt(SBranchOffsets targets)
{
    const uint32_t tail = Next(targets.jump);
    const uint32_t second = Previous(targets.update);
    TARN_REQUIRE(std::count_if(m_code.begin(), m_code.end(), [](const SNativeWord& word) { return word.Opcode() == HALT; }) == 2);
    TARN_REQUIRE(OpcodeAt(targets.jump) == END_IF && targets.jump > m_offset && FollowsIf(m_offset));
    TARN_REQUIRE(OpcodeAt(second) == HALT && second >= tail);

    CCodeRewrite rewrite(m_kernel, m_code);
    const uint32_t resume = rewrite.NewLabelAt(Next(tail, 2));
    WordAt(m_offset).Set(m_layout.updateDistance, resume);
    SNativeWord movedHalt = WordAt(m_offset);
    movedHalt.Set(m_layout.jumpDistance, resume);

    rewrite.Copy(0, tail);
    rewrite.AddLongJump(tail);
    const uint32_t movedHaltLabel = rewrite.NewLabelAt(rewrite.Offset());
    rewrite.Add(movedHalt);
    rewrite.AddLongJump(targets.update);
    rewrite.Copy(tail, second);
    rewrite.Replace(second);
    rewrite.AddLongJumpToLabel(movedHaltLabel);
    rewrite.CopyRest(targets.update);
    return Commit(rewrite);
}

///         if       close
///         jump     body
/// close:  end_if
///         jump     rest
/// body:   ...
///         jump     close
/// rest:
ErrorCode CBranchResolver::RelaxSingleTargetIf(uint32_t close)
{
    SBranchOffsets closeTargets;
    TARN_REQUIRE(OpcodeAt(close) == END_IF && close > m_offset);
    TARN_TRY(FindTargets(close, closeTargets));

    CCodeRewrite rewrite(m_kernel, m_code);
    if (closeTargets.jump == Next(close))
        WordAt(close).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(m_offset, 3)));
    rewrite.Copy(0, Next(m_offset));
    rewrite.AddLongJump(Next(m_offset));
    rewrite.Copy(close, Next(close));
    rewrite.AddLongJump(Next(close));
    rewrite.Copy(Next(m_offset), close);
    rewrite.AddLongJump(close);
    rewrite.CopyRest(Next(close));
    return Commit(rewrite);
}

/// Relaxes every if and end-if ahead of the walk, until the growth of the code has put no further one out of range.
ErrorCode CBranchResolver::RelaxConditionals()
{
    for (bool isChanged = true; isChanged;)
    {
        isChanged = false;
        for (uint32_t offset = m_offset; offset < CodeSize(); offset = Next(offset))
        {
            if (OpcodeAt(offset) != IF)
                continue;
            SBranchOffsets targets;
            TARN_TRY(FindTargets(offset, targets));
            if (m_branches.Reaches(offset, targets.jump) && m_branches.Reaches(offset, targets.update))
                continue;
            TARN_TRY(RelaxIf(offset, targets));
            isChanged = true;
        }
        TARN_TRY(RelaxEndIfs(isChanged));
    }
    return ErrorCode::Ok();
}

/// The parts that mention an else are left out for a conditional that has none.
///
///         if       other, close
///         jump     first
/// middle: else     close
/// other:  jump     second
/// close:  end_if   onward
///         jump     rest
/// onward: jump     the end-if's target, unless that is the rest or still in range
/// first:  ...
///         jump     middle
/// second: ...
///         jump     close
/// rest:
ErrorCode CBranchResolver::RelaxIf(uint32_t open, SBranchOffsets targets)
{
    const uint32_t close = targets.update;
    const uint32_t middle = Previous(targets.jump);
    const bool hasElse = OpcodeAt(middle) == ELSE;
    TARN_REQUIRE(OpcodeAt(close) == END_IF && targets.jump > open && (hasElse ? middle < close : targets.jump == close));
    SBranchOffsets closeTargets;
    TARN_TRY(FindTargets(close, closeTargets));

    CCodeRewrite rewrite(m_kernel, m_code);
    const uint32_t newClose = Next(open, hasElse ? 4 : 2);
    // The rewritten conditional has to be in range itself, or every pass would rewrite it again.
    TARN_REQUIRE(m_branches.Reaches(open, newClose) && m_branches.Reaches(newClose, Next(newClose, 2)));
    const bool closeFallsThrough = closeTargets.jump == Next(close);
    const bool closeNeedsLongJump =
        !closeFallsThrough && !(closeTargets.jump < open && m_branches.Reaches(newClose, closeTargets.jump));
    if (closeFallsThrough || closeNeedsLongJump)
        WordAt(close).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(newClose, closeFallsThrough ? 1 : 2)));
    if (hasElse)
    {
        WordAt(open).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Previous(newClose)));
        WordAt(middle).Set(m_layout.jumpDistance, WordAt(open).Get(m_layout.updateDistance));
    }

    rewrite.Copy(0, Next(open));
    rewrite.AddLongJump(Next(open));
    if (hasElse)
    {
        rewrite.Copy(middle, Next(middle));
        rewrite.AddLongJump(Next(middle));
    }
    rewrite.Copy(close, Next(close));
    rewrite.AddLongJump(Next(close));
    if (closeNeedsLongJump)
        rewrite.AddLongJump(closeTargets.jump);
    if (hasElse)
    {
        rewrite.Copy(Next(open), middle);
        rewrite.AddLongJump(middle);
    }
    rewrite.Copy(Next(hasElse ? middle : open), close);
    rewrite.AddLongJump(close);
    rewrite.CopyRest(Next(close));
    return Commit(rewrite);
}

/// A long block may hold very many end-ifs that lead to its end, so one rewrite takes them all.
///
///         end_if   onward
///         jump     rest
/// onward: jump     the end-if's target
/// rest:
ErrorCode CBranchResolver::RelaxEndIfs(bool& isChanged)
{
    CCodeRewrite rewrite(m_kernel, m_code);
    uint32_t copied = 0;
    for (uint32_t offset = m_offset; offset < CodeSize(); offset = Next(offset))
    {
        if (OpcodeAt(offset) != END_IF)
            continue;
        SBranchOffsets targets;
        TARN_TRY(FindTargets(offset, targets));
        if (m_branches.Reaches(offset, targets.jump))
            continue;

        const uint32_t rest = Next(offset);
        if (rest < CodeSize() && IsUnresolvedLongJump(m_kernel, WordAt(rest)) &&
            m_kernel.FindLabelOffset(WordAt(rest).Get(NATIVE_FIELD::IMMEDIATE)) == targets.jump)
        {
            TARN_TRY(PointField(offset, m_layout.jumpDistance, rest));
            continue;
        }
        // The end-if has to reach the long jump after the next one, or every pass would rewrite it again.
        TARN_REQUIRE(m_branches.Reaches(offset, Next(rest)));
        WordAt(offset).Set(m_layout.jumpDistance, rewrite.NewLabelAt(Next(rewrite.Offset() + rest - copied)));
        rewrite.Copy(std::exchange(copied, rest), rest);
        rewrite.AddLongJump(rest);
        rewrite.AddLongJump(targets.jump);
    }
    if (copied == 0)
        return ErrorCode::Ok();

    isChanged = true;
    rewrite.CopyRest(copied);
    return Commit(rewrite);
}

} // namespace TARN
