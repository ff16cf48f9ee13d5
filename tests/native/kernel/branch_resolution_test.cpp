/*
 * Checks that resolving branches, padding and compacting keep the meaning of a program, by running
 * it twice. Interpret walks a tree of statements directly, while SLowering turns the same tree
 * into a kernel whose finished code CMachine executes; the traces of statement ids must agree for
 * each channel. Both sides get their conditions from Visit, which depends on the trace so far, so
 * one wrong step changes what follows. Lowered jump limits force the rewriting of far branches in
 * short programs. The later tests compare single words and distances worked out by hand, and the
 * cases that have to fail.
 */
#include "native/compaction/compact_codec.h"
#include "support/status.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/native/test_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>

namespace TARN
{
namespace
{

using enum NATIVE_OPCODE;
using enum RENDER_CORE_FAMILY;

// Makes the jump fields of the target count as shorter than they are. The limits are in the unit
// of the field, 2 per instruction before LoomC and 16 from it on, so a reach of 20 instructions is
// 40 on LoomA and 320 on LoomC.
void LimitDistances(STestKernel& test, int32_t instructions)
{
    const int32_t perInstruction = test.target.GetRenderCoreFamily() < LOOM_C ? 2 : 16;
    test.target.Capabilities().maxJumpDistance = instructions * perInstruction;
    test.target.Capabilities().minJumpDistance = -instructions * perInstruction;
}

// Adds moves that the machine ignores, since they do not write the trace register. Each is one
// word, so tests can count distances in them.
void Fill(STestKernel& test, uint32_t count)
{
    while (count-- > 0)
        ExpectOk(test.emit.Mov(Grf(2), Grf(3)));
}

/// Every statement starts with a numbered move, which also decides the condition of the branch that follows it.
struct SStatement
{
    // LEAVE is a break and SKIP a continue, both taken when the condition of the statement holds.
    // They need a loop around them, as their labels come from it.
    enum KIND
    {
        PLAIN,
        CONDITIONAL,
        LOOP,
        LEAVE,
        SKIP,
    };

    KIND kind;
    uint32_t id;
    bool hasElse = false;
    // The body of a loop, or the part of a conditional that runs when its condition holds. The
    // second list is the else part and stays empty without one.
    std::vector<SStatement> first = {};
    std::vector<SStatement> second = {};
};

using Trace = std::vector<uint32_t>;
constexpr uint32_t g_cChannels = 3;
// The machine knows a numbered move by this destination, so no other instruction that a test emits
// may write it.
constexpr uint32_t g_cTraceRegister = 10;

// Records a step and gives its condition, true in about two cases out of five. It depends on
// nothing but id, channel and trace length, so Interpret and CMachine get the same answers as long
// as their traces agree. Once it stays false, no continue is taken either, which could otherwise
// keep a loop going.
bool Visit(Trace& trace, uint32_t id, uint32_t channel)
{
    trace.push_back(id);
    // Every loop ends once the trace is long.
    return trace.size() < 2000 && ((id * 977 + channel * 131 + static_cast<uint32_t>(trace.size())) * 2654435761u >> 20) % 5 < 2;
}

struct SGenerator
{
    // Builds a block with conditionals and loops nested at most four deep. Outside loops mayLeave
    // is false; the body of a loop gets usesLeaves instead, and a conditional hands on what it was
    // given.
    std::vector<SStatement> Block(uint32_t depth, bool mayLeave)
    {
        std::vector<SStatement> block;
        // The outermost block has at least one statement, which FinishAndCompare needs to read the
        // last block end. Inner blocks may be empty.
        for (uint32_t count = random() % 6 + (depth == 0); count > 0; --count)
        {
            SStatement statement = {SStatement::PLAIN, ++lastId};
            const uint32_t choice = random() % 10;
            if (choice < 3 && depth < 4)
                statement = {SStatement::CONDITIONAL, statement.id, choice != 0, Block(depth + 1, mayLeave)};
            else if (choice == 3 && depth < 4)
                statement = {SStatement::LOOP, statement.id, false, Block(depth + 1, usesLeaves)};
            else if (choice == 4 && mayLeave)
                statement.kind = random() % 2 ? SStatement::LEAVE : SStatement::SKIP;
            if (statement.hasElse)
                statement.second = Block(depth + 1, mayLeave);
            block.push_back(statement);
        }
        return block;
    }

    // The output of mt19937 is fixed by the standard, so a seed names the same program for each
    // family and on each run.
    std::mt19937 random;
    bool usesLeaves;
    uint32_t lastId = 0;
};

/// Returns the kind of the statement that left the block early, or PLAIN.
SStatement::KIND Interpret(const std::vector<SStatement>& block, uint32_t channel, Trace& trace)
{
    for (const SStatement& statement : block)
    {
        SStatement::KIND exit = SStatement::PLAIN;
        if (statement.kind == SStatement::LOOP)
        {
            // The loop tests at its bottom: the body runs first, and the visit of the loop's own
            // id decides on another round. A SKIP starts the next round without that visit, as its
            // channel passes the numbered move by.
            do
                exit = Interpret(statement.first, channel, trace);
            while (exit == SStatement::SKIP || (exit == SStatement::PLAIN && Visit(trace, statement.id, channel)));
            // A LEAVE ends with its loop and is not handed on to the block around it.
            continue;
        }
        const bool condition = Visit(trace, statement.id, channel);
        if (statement.kind == SStatement::CONDITIONAL)
            exit = Interpret(condition ? statement.first : statement.second, channel, trace);
        else if (condition)
            exit = statement.kind;
        if (exit != SStatement::PLAIN)
            return exit;
    }
    return SStatement::PLAIN;
}

/// Places labels the way lowering does.
struct SLowering
{
    // The labels that a block offers to the branches in it. 0 means none, as SLowering counts up
    // before it uses an id.
    struct SScope
    {
        // Where an end-if in this block goes when no channel is running. At the top level it is 0,
        // and Conditional uses a label of its own right after the end-if.
        uint32_t endForEndIf = 0;
        // Where the thread goes on when a break or continue leaves no channel running.
        uint32_t endForBreak = 0;
        uint32_t loopClose = 0;
        uint32_t loopExit = 0;
    };

    void Label(uint32_t label) { ExpectOk(test.kernel.AddLabel(label)); }

    // The extras give the passes work: ids divisible by 7 add a move from an indirect operand,
    // which may need a no-operation after a branch, and those divisible by 11 add a math
    // instruction and a 16-wide move for InsertMathNops. Other ids lower to exactly one move.
    void Mark(uint32_t id)
    {
        if (id % 7 == 0)
            ExpectOk(test.emit.Mov(Grf(4), Indirect(0, 0)));
        if (id % 11 == 0)
        {
            ExpectOk(test.emit.Math(MATH_FUNCTION::POWER, Grf(4).F(), Grf(5).F(), Grf(6).F()));
            ExpectOk(test.emit.Width(16).Mov(Grf(4), Grf(6)));
        }
        // Even ids carry an extra 0x10000 that the machine masks off again, so ids have to stay
        // below 0x10000.
        ExpectOk(test.emit.Mov(Grf(g_cTraceRegister), Imm(id % 2 ? id : id + 0x10000)));
    }

    void Conditional(const SStatement& statement, SScope outer)
    {
        const uint32_t other = ++lastLabel, close = ++lastLabel, after = ++lastLabel;
        // Channels that fail the condition wait at the start of the else part or, without one, at
        // the end-if.
        const uint32_t firstEnd = statement.hasElse ? other : close;
        ExpectOk(test.emit.If(firstEnd, close));
        Block(statement.first, {firstEnd, firstEnd, outer.loopClose, outer.loopExit});
        if (statement.hasElse)
        {
            // A marked else names the label behind the end-if in place of the end-if itself;
            // conditionals whose id is divisible by 3 take this form.
            const bool isMarked = statement.id % 3 == 0;
            ExpectOk(test.emit.ElseMark(isMarked).Else(isMarked ? after : close));
            Label(other);
            Block(statement.second, {close, close, outer.loopClose, outer.loopExit});
        }
        Label(close);
        ExpectOk(test.emit.EndIf(outer.endForEndIf ? outer.endForEndIf : after));
        Label(after);
    }

    void Loop(const SStatement& statement)
    {
        const uint32_t head = ++lastLabel, close = ++lastLabel, exit = ++lastLabel;
        Label(head);
        Block(statement.first, {close, exit, close, exit});
        Mark(statement.id);
        // The label for a continue stands behind the numbered move, so a channel that continues
        // does not record the id of the loop, just as in Interpret.
        Label(close);
        ExpectOk(test.emit.Branch(END_LOOP, {head}));
        Label(exit);
    }

    void Block(const std::vector<SStatement>& block, SScope scope)
    {
        for (const SStatement& statement : block)
        {
            // A loop has its numbered move at the bottom, so it is the one kind that is not marked
            // here.
            if (statement.kind == SStatement::LOOP)
                Loop(statement);
            else
                Mark(statement.id);
            if (statement.kind == SStatement::CONDITIONAL)
                Conditional(statement, scope);
            if (statement.kind == SStatement::LEAVE)
                ExpectOk(test.emit.Branch(BREAK, {scope.endForBreak, scope.loopExit}));
            if (statement.kind == SStatement::SKIP)
                ExpectOk(test.emit.Branch(CONTINUE, {scope.endForBreak, scope.loopClose}));
            // Records an end after each statement. Resolving branches adds and moves instructions,
            // and FinishAndCompare checks that the ends have kept up.
            ExpectOk(test.kernel.RecordBlockEnd());
        }
    }

    STestKernel& test;
    uint32_t lastLabel = 0;
};

/// Runs finished code as the hardware does: a channel that leaves waits at an offset until the thread comes by.
class CMachine
{
public:
    explicit CMachine(STestKernel& test) : m_test(test), m_isNarrow(test.target.GetRenderCoreFamily() < LOOM_C) {}

    std::array<Trace, g_cChannels> Run()
    {
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(m_test.target.GetPlatform());
        const uint8_t* code = m_test.buffer.GetContiguousData();
        // A wrong distance could make the code run for ever. The bound on the steps stops it, and
        // the check after the loop then fails, as the offset is not at the end of the buffer.
        for (uint32_t steps = 0; m_offset < m_test.buffer.Size() && steps < 200000; ++steps)
        {
            SNativeWord word;
            // Bit 29 of the first dword marks a compacted instruction, which takes 8 bytes and not
            // 16.
            const uint32_t size = code[m_offset + 3] & 0x20 ? 8 : 16;
            std::memcpy(&word, code + m_offset, size);
            // Channels wake before the instruction at their offset runs, so that an end-if or the
            // end of a loop already counts them as running.
            for (std::optional<uint32_t>& wait : m_waits)
                wait = wait == m_offset ? std::nullopt : wait;
            m_offset = Execute(codec.Uncompact(word), m_offset + size);
        }
        EXPECT_EQ(m_offset, m_test.buffer.Size());
        return m_traces;
    }

private:
    /// Parks the running channels whose condition is `condition`, and says whether any is left.
    bool Park(std::optional<bool> condition, uint32_t offset)
    {
        for (uint32_t channel = 0; channel < g_cChannels; ++channel)
        {
            // An empty condition is replaced by the channel's own, which matches itself, so every
            // running channel is parked.
            if (!m_waits[channel] && condition.value_or(m_conditions[channel]) == m_conditions[channel])
                m_waits[channel] = offset;
        }
        return IsAnyRunning();
    }

    bool IsAnyRunning() const { return std::count(m_waits.begin(), m_waits.end(), std::nullopt) != 0; }

    uint32_t Execute(const SNativeWord& word, uint32_t next)
    {
        // Before LoomC both distances are signed halves of dword 3 in units of 8 bytes: 0x00080002
        // is a jump of 16 bytes and an update of 64. From LoomC on they are bytes in dwords 3 and
        // 2, and a backward distance works through the wrap of unsigned addition.
        const uint32_t jump = m_offset + (m_isNarrow ? static_cast<int16_t>(word.dwords[3]) * 8 : word.dwords[3]);
        const uint32_t update = m_offset + (m_isNarrow ? static_cast<int16_t>(word.dwords[3] >> 16) * 8 : word.dwords[2]);
        switch (word.Opcode())
        {
        case IF: return Park(false, jump) ? next : jump;
        case ELSE:
            // The running channels are done with the first part and wait at the jump target. The
            // thread enters the else part if some channel waits inside it, and otherwise goes
            // straight to the target.
            Park({}, jump);
            return std::any_of(m_waits.begin(), m_waits.end(), [&](auto wait) { return wait >= next && wait < jump; }) ? next
                                                                                                                       : jump;
        case END_IF: return IsAnyRunning() ? next : jump;
        // A channel that came here by a continue still has the true condition that made it
        // continue, since waiting channels get no new one. It therefore goes another round, as it
        // must.
        case END_LOOP: return Park(false, next) ? jump : next;
        // The update distance of a break leads to the end of the loop itself. The channels go on
        // behind it, hence the 16 bytes of one full word.
        case BREAK: return Park(true, update + 16) ? next : jump;
        case CONTINUE: return Park(true, update) ? next : jump;
        // In these programs an add is a long jump. It counts bytes from itself and takes the whole
        // thread along, whatever the channels are doing.
        case ADD: return m_offset + word.dwords[3];
        default: break;
        }
        for (uint32_t channel = 0; channel < g_cChannels; ++channel)
        {
            // Waiting channels record nothing and keep their condition. Instructions with another
            // destination, such as no-operations and math, have no effect here.
            if (word.Get(NATIVE_FIELD::DESTINATION_REGISTER) == g_cTraceRegister && !m_waits[channel])
                m_conditions[channel] = Visit(m_traces[channel], word.dwords[3] & 0xFFFF, channel);
        }
        return next;
    }

    STestKernel& m_test;
    const bool m_isNarrow;
    uint32_t m_offset = 0;
    // Empty while the channel runs, otherwise the offset at which it starts again.
    std::array<std::optional<uint32_t>, g_cChannels> m_waits;
    std::array<bool, g_cChannels> m_conditions = {};
    std::array<Trace, g_cChannels> m_traces;
};

// Expects a kernel whose branches are resolved, runs the remaining passes and compares the traces.
// Its assertions end just this function, so a caller that loops has to look for a fatal failure
// itself.
void FinishAndCompare(STestKernel& test, const std::vector<SStatement>& program)
{
    const std::span<const uint32_t> ends = test.kernel.GetBlockEnds()->Ends();
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
    EXPECT_EQ(ends.back() + 1, test.Words().size());

    // Lifts the short reach, so that the passes below may add instructions: 16383 * 2 = 32766
    // units just fit a signed 16-bit field.
    LimitDistances(test, 16383);
    ASSERT_TRUE(test.kernel.InsertMathNops().Succeeded());
    ASSERT_TRUE(test.kernel.Compact().Succeeded());
    ASSERT_TRUE(test.kernel.FixupElse().Succeeded());
    const std::array<Trace, g_cChannels> traces = CMachine(test).Run();
    for (uint32_t channel = 0; channel < g_cChannels; ++channel)
    {
        Trace expected;
        Interpret(program, channel, expected);
        ASSERT_EQ(traces[channel], expected) << "channel " << channel;
    }
}

TEST(BranchResolution, RandomNestedProgramsRunAsWrittenAfterEveryPass)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        uint32_t relaxedPrograms[2] = {};
        for (uint32_t seed = 0; seed < 400; ++seed)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " seed " << seed);
            // Odd seeds use breaks and continues, and every third seed needs no-operations, so all
            // four combinations occur.
            const bool usesLeaves = seed % 2;
            const bool needsNops = seed % 3 == 0;
            const std::vector<SStatement> program = SGenerator{std::mt19937(seed), usesLeaves}.Block(0, false);
            STestKernel test(family);
            test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
            test.target.Set(WORKAROUND::NOP_BETWEEN_BRANCH_AND_INDIRECT, needsNops);
            // Gives a reach of 20 to 56 instructions. Families from LoomC on keep their own
            // limits.
            if (family < LOOM_C)
                LimitDistances(test, 20 + seed % 37);
            SLowering{test}.Block(program, {});

            // Not every far break has a rewrite, and a no-operation may push a resolved branch out of range.
            const uint32_t count = test.kernel.GetInstructionCount();
            if (const ErrorCode status = test.kernel.ResolveBranches(); !status.Succeeded())
            {
                // A program with neither leaves nor no-operations has to resolve in any case, and
                // from LoomC on each program has to.
                ASSERT_TRUE(status == ErrorCode::Failed() && family < LOOM_C && (usesLeaves || needsNops));
                continue;
            }
            relaxedPrograms[usesLeaves] += test.kernel.GetInstructionCount() != count;
            // Stops at the first seed that goes wrong, which SCOPED_TRACE then names.
            ASSERT_NO_FATAL_FAILURE(FinishAndCompare(test, program));
        }
        // Shows that the short reach took effect: before LoomC more than 25 programs with leaves
        // and more than 25 without must have gained instructions.
        EXPECT_EQ(std::min(relaxedPrograms[0], relaxedPrograms[1]) > 25, family < LOOM_C);
    }
}

TEST(BranchResolution, RelaxesAtTheRealLimitOfTheJumpField)
{
    std::vector<SStatement> body = {{SStatement::LEAVE, 3}};
    // Statement 5 lowers to one move, so the end of the loop lies over 17000 words behind its
    // break. That is more than 34000 units, where a signed 16-bit field ends at 32767.
    body.insert(body.end(), 17000, {SStatement::PLAIN, 5});
    const std::vector<SStatement> program = {{SStatement::CONDITIONAL, 1, true, {{SStatement::LOOP, 2, false, body}}, {body[1]}},
                                             {SStatement::LOOP, 4, false, body}};
    STestKernel test(LOOM_A);
    test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    // The ids of new labels have to fit the fields whatever ids are in use.
    ExpectOk(test.kernel.AddLabel(test.kernel.NewLabelId()));
    // The labels of the program start at 65501, close below the end of 16 bits.
    SLowering{test, 65500}.Block(program, {});
    ASSERT_TRUE(test.kernel.ResolveBranches().Succeeded());
    FinishAndCompare(test, program);
}

/// Where a far break or continue stands in a conditional of its loop.
struct SLeavePlace
{
    const char* name;
    bool isInElse;
    bool endsLongPart; ///< relaxing the conditional takes its end-if far behind the branch
};

std::vector<SStatement> LoopLeavingAConditional(SStatement::KIND leave, const SLeavePlace& place)
{
    const SStatement plain = {SStatement::PLAIN, 5};
    std::vector<SStatement> parts[2] = {{{leave, 3}}, {plain}};
    // The leave begins in the first part; the swap takes it to the else and puts the plain move
    // before it.
    if (place.isInElse)
        std::swap(parts[0], parts[1]);
    if (place.endsLongPart)
    {
        // Makes the conditional itself longer than the reach of 20, while its leave stands at the
        // end of it. In the other form the 40 moves after the conditional put the end of the loop
        // out of reach.
        parts[0].insert(parts[0].begin(), 30, plain);
        return {{SStatement::LOOP, 1, false, {{SStatement::CONDITIONAL, 2, false, parts[0]}, plain}}};
    }
    std::vector<SStatement> body = {{SStatement::CONDITIONAL, 2, true, parts[0], parts[1]}};
    body.insert(body.end(), 40, plain);
    return {{SStatement::LOOP, 1, false, body}};
}

/// A loop whose body is a leave of each given number, each followed by its count of plain statements.
std::vector<SStatement> LoopOfLeaves(SStatement::KIND leave, std::initializer_list<std::pair<uint32_t, size_t>> leaves)
{
    const SStatement plain = {SStatement::PLAIN, 5};
    std::vector<SStatement> body;
    for (const auto& [id, plainAfter] : leaves)
    {
        body.push_back({leave, id});
        body.insert(body.end(), plainAfter, plain);
    }
    return {{SStatement::LOOP, 1, false, body}};
}

/// Lowers the program into a vertex kernel whose jumps reach 20 instructions.
void LowerWithShortReach(STestKernel& test, const std::vector<SStatement>& program)
{
    test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    LimitDistances(test, 20);
    SLowering{test}.Block(program, {});
}

TEST(BranchResolution, RelaxesAFarLeaveFromAnyPartOfAConditional)
{
    constexpr SLeavePlace places[] = {
        {"before the else", false, false}, {"in the else", true, false}, {"at the end of a long conditional", false, true}};
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const SStatement::KIND leave : {SStatement::LEAVE, SStatement::SKIP})
        {
            for (const SLeavePlace& place : places)
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family)
                                                << (leave == SStatement::LEAVE ? " break " : " continue ") << place.name);
                const std::vector<SStatement> program = LoopLeavingAConditional(leave, place);
                STestKernel test(family);
                LowerWithShortReach(test, program);
                ASSERT_TRUE(test.kernel.ResolveBranches().Succeeded()) << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
                FinishAndCompare(test, program);
            }
        }
    }
}

TEST(BranchResolution, PutsTheEndOfALoopWithinReachOfEveryFarLeave)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const SStatement::KIND leave : {SStatement::LEAVE, SStatement::SKIP})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family)
                                            << (leave == SStatement::LEAVE ? " break" : " continue"));
            // Next to the first leave, the end would be out of reach of the second.
            const std::vector<SStatement> program = LoopOfLeaves(leave, {{3, 30}, {6, 40}});
            STestKernel test(family);
            LowerWithShortReach(test, program);
            ASSERT_TRUE(test.kernel.ResolveBranches().Succeeded()) << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
            FinishAndCompare(test, program);
        }
    }
}

TEST(BranchResolution, TakesTheEndOfALoopOnPastLeavesFartherApartThanTwiceTheReach)
{
    // Halfway between the first leave and the last the end would be out of reach of both; where it goes on again, a long jump
    // at its old place leads each round and the way out through every place that it had.
    const SStatement plain = {SStatement::PLAIN, 5};
    const auto inConditional = [&](SStatement::KIND leave, uint32_t id) {
        return SStatement{SStatement::CONDITIONAL, id, true, {{leave, id + 1}}, {plain}};
    };
    // Breaks and continues take turns, with 25 to 45 plain statements behind them. Parts 1 and 4,
    // a continue and a break, stand in conditionals, whose leaves take the next id; for that the
    // ids go up by two.
    std::vector<SStatement> mixed;
    for (uint32_t part = 0; part < 6; ++part)
    {
        const SStatement::KIND leave = part % 2 ? SStatement::SKIP : SStatement::LEAVE;
        mixed.push_back(part % 3 == 1 ? inConditional(leave, 10 + 2 * part) : SStatement{leave, 10 + 2 * part});
        mixed.insert(mixed.end(), 25 + 4 * part, plain);
    }
    const struct
    {
        const char* name;
        std::vector<SStatement> program;
    } cases[] = {
        {"breaks", LoopOfLeaves(SStatement::LEAVE, {{3, 30}, {6, 30}, {7, 30}, {8, 30}, {9, 0}})},
        {"continues", LoopOfLeaves(SStatement::SKIP, {{3, 30}, {6, 30}, {7, 30}, {8, 30}, {9, 0}})},
        {"breaks and continues, some in conditionals", {{SStatement::LOOP, 1, false, mixed}}},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const auto& [name, program] : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " " << name);
            STestKernel test(family);
            LowerWithShortReach(test, program);
            ASSERT_TRUE(test.kernel.ResolveBranches().Succeeded()) << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
            FinishAndCompare(test, program);
        }
    }
}

TEST(BranchResolution, JumpsAndCallsCountInTheUnitOfTheirGeneration)
{
    // Three instructions lie between the jump and its target.
    const struct
    {
        RENDER_CORE_FAMILY family;
        uint32_t jump, call, compactedJump;
    } cases[] = {{LOOM_A, 6, 2, 3}, {LOOM_B, 48, 16, 24}, {LOOM_C, 48, 16, 24}};
    for (const auto& [family, jump, call, compactedJump] : cases)
    {
        STestKernel test(family);
        ExpectOk(test.kernel.EmitJumpToLabel(70000));
        Fill(test, 3);
        ExpectOk(test.kernel.AddLabel(70000));
        Fill(test, 1);
        // The call goes in ahead of the last word, so it becomes word 4 and its target word 5.
        ExpectOk(test.kernel.EmitCallToLastWord());
        ExpectOk(test.kernel.ResolveBranches());
        EXPECT_EQ(test.Words()[0].dwords[3], jump);
        EXPECT_EQ(test.Words()[4].Opcode(), CALL);
        EXPECT_EQ(test.Words()[4].dwords[3], call);
        ExpectOk(test.kernel.Compact());
        EXPECT_EQ(CreateCompactInstructionCodec(test.target.GetPlatform())->Uncompact(test.Words()[0]).dwords[3], compactedJump);
    }
}

TEST(BranchResolution, FailsForAnUndefinedLabelOrADistanceThatNothingCanHold)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const NATIVE_OPCODE opcode : {IF, ELSE, END_IF, END_LOOP, BREAK, HALT, CALL, JUMP_CHANNELS})
        {
            STestKernel test(family);
            // Label 9 is not placed anywhere, so there is no distance to fill in.
            ExpectOk(test.emit.Branch(opcode, {9, 9}));
            EXPECT_EQ(test.kernel.ResolveBranches(), ErrorCode::Failed());
        }
        for (const NATIVE_OPCODE opcode : {ELSE, CALL})
        {
            STestKernel test(family);
            LimitDistances(test, 10);
            ExpectOk(test.emit.Branch(opcode, {9}));
            // Ten moves put the label 11 words from the branch, one past the limit.
            Fill(test, 10);
            ExpectOk(test.kernel.AddLabel(9));
            // LoomB's call holds 32 bits of bytes; LoomA's goes through a long jump (below). LoomC's fields hold every
            // distance of a kernel, so there is nothing to rewrite at a shorter limit.
            EXPECT_EQ(test.kernel.ResolveBranches().Succeeded(), opcode == CALL && family < LOOM_C);
        }

        STestKernel test(family);
        LimitDistances(test, 10);
        ExpectOk(test.emit.Else(9));
        // With nine moves the else just reaches its label, ten words on. The no-operation at byte
        // 32 goes in between and makes it eleven, which has to be reported and not stored.
        Fill(test, 9);
        ExpectOk(test.kernel.AddLabel(9));
        ExpectOk(test.kernel.ResolveBranches());
        EXPECT_EQ(test.kernel.InsertNopAt(32), ErrorCode::Failed());
    }
}

TEST(BranchResolution, AFarCallGoesThroughALongJumpThatItsReturnStepsOver)
{
    // A call of LoomA holds 16 bits of 8-byte units. Past them it calls a long jump to the subroutine two words on, and
    // returns to a long jump over that one.
    STestKernel test(LOOM_A);
    LimitDistances(test, 10);
    ExpectOk(test.emit.Branch(CALL, {9}));
    Fill(test, 12);
    ExpectOk(test.kernel.AddLabel(9));
    Fill(test, 1);
    ExpectOk(test.kernel.ResolveBranches());
    const std::span<const SNativeWord> words = test.Words();
    // One call and 13 moves, with the two long jumps added.
    ASSERT_EQ(words.size(), 16u);
    // The filling is of moves: the adds are the long jumps, which count bytes from themselves.
    const auto isLongJump = [](const SNativeWord& word) { return word.Opcode() == ADD; };
    EXPECT_EQ(words[0].Opcode(), CALL);
    EXPECT_EQ(words[0].dwords[3], 2u * 2);
    ASSERT_TRUE(isLongJump(words[1]));
    EXPECT_EQ(words[1].dwords[3], 2u * g_cNativeWordSize);
    ASSERT_TRUE(isLongJump(words[2]));
    // The subroutine moved two words on with the rest: it begins 13 words past the second long jump.
    EXPECT_EQ(words[2].dwords[3], 13u * g_cNativeWordSize);
    EXPECT_EQ(test.kernel.GetInstructionCount(), 16u);
}

TEST(BranchResolution, ACallKeepsItsOneWordUpToTheLimitOfItsFieldEitherWay)
{
    // Words between the call and its subroutine, with a reach of 10 words.
    struct SCase
    {
        const char* name;
        int32_t words;
        bool isFar;
    };
    for (const SCase& c : {SCase{"forward at the limit", 10, false}, SCase{"forward one past it", 11, true},
                           SCase{"backward at the limit", -10, false}, SCase{"backward one past it", -11, true}})
    {
        SCOPED_TRACE(c.name);
        STestKernel test(LOOM_A);
        LimitDistances(test, 10);
        const uint32_t span = static_cast<uint32_t>(std::abs(c.words));
        // Going backward, the label stands at word 0 and the call behind the moves, at word span.
        // Going forward, the call is word 0 and one move fewer leads to the label, as the call
        // itself counts.
        if (c.words < 0)
        {
            ExpectOk(test.kernel.AddLabel(9));
            Fill(test, span);
        }
        ExpectOk(test.emit.Branch(CALL, {9}));
        if (c.words > 0)
        {
            Fill(test, span - 1);
            ExpectOk(test.kernel.AddLabel(9));
            Fill(test, 1);
        }
        ExpectOk(test.kernel.ResolveBranches());
        const std::span<const SNativeWord> words = test.Words();
        const uint32_t call = c.words < 0 ? span : 0;
        ASSERT_EQ(words.size(), span + 1 + (c.isFar ? 2 : 0));
        ASSERT_EQ(words[call].Opcode(), CALL);
        // The field counts 8-byte units, two to a word.
        const auto callDistance = static_cast<int16_t>(words[call].dwords[3] & 0xFFFF);
        if (!c.isFar)
        {
            EXPECT_EQ(callDistance, 2 * c.words);
            continue;
        }
        // The call lands on the second long jump, which goes on to the subroutine; the return comes back to the first,
        // which lands on the word after the second.
        EXPECT_EQ(callDistance, 2 * 2);
        ASSERT_EQ(words[call + 1].Opcode(), ADD);
        ASSERT_EQ(words[call + 2].Opcode(), ADD);
        EXPECT_EQ(static_cast<int32_t>(words[call + 1].dwords[3]), 2 * static_cast<int32_t>(g_cNativeWordSize));
        // Going forward, the two new words push the subroutine from word 11 to 13, and the long
        // jump at word 2 spans 11 words. Going backward, it stays at 0, and the long jump at word
        // 13 spans -13.
        const int32_t subroutine = c.words < 0 ? 0 : static_cast<int32_t>(span) + 2;
        EXPECT_EQ(static_cast<int32_t>(words[call + 2].dwords[3]),
                  (subroutine - static_cast<int32_t>(call + 2)) * static_cast<int32_t>(g_cNativeWordSize));
    }
}
TEST(BranchResolution, FailsWhenTheRewriteOfAConditionalCannotReachEither)
{
    // The rewritten if with an else spans four instructions and its end-if two; shorter fields leave no form to rewrite to.
    for (const int32_t reach : {3, 1})
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " reach " << reach);
            STestKernel test(family);
            LimitDistances(test, reach);
            // The if is four words from label 1, past either reach, so a rewrite has to be tried.
            ExpectOk(test.emit.If(1, 2));
            Fill(test, 2);
            ExpectOk(test.emit.Else(2));
            ExpectOk(test.kernel.AddLabel(1));
            Fill(test, 2);
            ExpectOk(test.kernel.AddLabel(2));
            ExpectOk(test.emit.EndIf(3));
            ExpectOk(test.kernel.AddLabel(3));
            EXPECT_EQ(test.kernel.ResolveBranches(), ErrorCode::Failed());
        }
    }
}

// Emits 24 words: a halt at word 1 within a conditional, 20 moves, and a last halt at word 23
// whose label ends the code. Errors are returned and not checked here, because the allocation test
// needs them passed on.
ErrorCode EmitFarHalt(CNativeKernel& kernel)
{
    const CNativeEmitter emit(kernel);
    TARN_TRY(emit.If(1, 1));
    TARN_TRY(emit.Branch(HALT, {1, 3}));
    TARN_TRY(kernel.AddLabel(1));
    TARN_TRY(emit.EndIf(2));
    TARN_TRY(kernel.AddLabel(2));
    for (uint32_t count = 0; count < 20; ++count)
        TARN_TRY(emit.Mov(Grf(2), Grf(3)));
    TARN_TRY(emit.Branch(HALT, {3, 3}));
    TARN_TRY(kernel.AddLabel(3));
    return kernel.ResolveBranches();
}

TEST(BranchResolution, BringsTheSecondHaltUpToAFarFirstOne)
{
    STestKernel test(LOOM_A);
    LimitDistances(test, 10);
    ASSERT_TRUE(EmitFarHalt(test.kernel).Succeeded());
    const std::span<SNativeWord> code = test.Words();
    ASSERT_EQ(code.size(), 27u);
    // The far halt at word 1 updates to word 5, 8 units on, where a long jump leads to the end at
    // word 27. Normal flow skips this group by the add at word 3, which goes to word 6. The place
    // of the last halt, now word 26, holds a jump back to the halt at word 4.
    const struct
    {
        uint32_t index;
        NATIVE_OPCODE opcode;
        int32_t distances;
    } expected[] = {{1, HALT, 8 << 16 | 2}, {3, ADD, 3 * 16}, {4, HALT, 2 << 16 | 2}, {5, ADD, 22 * 16}, {26, ADD, -22 * 16}};
    for (const auto& [index, opcode, distances] : expected)
    {
        EXPECT_EQ(code[index].Opcode(), opcode) << index;
        EXPECT_EQ(static_cast<int32_t>(code[index].dwords[3]), distances) << index;
    }
}

TEST(BranchResolution, ReportsEveryAllocationFailure)
{
    TARN::Test::FailEachAllocationInTurn([] {
        // Each run builds its objects anew, so a failed allocation leaves nothing behind for the
        // next. The limit of 20 units is ten instructions on LoomA, short enough to bring in the
        // rewrite and its allocations.
        CTestTarget target(LOOM_A);
        target.Capabilities().maxJumpDistance = 20;
        CChunkBuffer buffer;
        CNativeKernel kernel(target);
        TARN_TRY(kernel.Initialize());
        kernel.SetBuffer(&buffer);
        TARN_TRY(EmitFarHalt(kernel));
        return kernel.Compact();
    });
}

TEST(BranchResolution, ConvergingBranches)
{
    for (const auto& [family, distance] : {std::pair{LOOM_A, 0x60006u}, {LOOM_B, 48}, {LOOM_D, 48}})
    {
        STestKernel test(family);
        // The immediate 5 names label 5 until the distance replaces it. The branch is word 1 and
        // the no-operation moves the label to word 4, so the distance is 48 bytes; LoomA gets it
        // as 6 units in both halves, 0x60006.
        ExpectOk(test.emit.Single().Mov(Grf(9).UD(1), Imm(5u)));
        ExpectOk(test.emit.Single().Op(BRANCH_CONVERGING, InstructionPointer(), Grf(9).D(1)));
        Fill(test, 1);
        ExpectOk(test.kernel.AddLabel(5));
        ExpectOk(test.kernel.ResolveBranches());
        ExpectOk(test.kernel.InsertNopAt(32));
        EXPECT_EQ(test.Words()[0].dwords[3], distance);
        ExpectOk(test.kernel.Compact());
        EXPECT_EQ(test.buffer.Size(), 64u) << "a distance in a register keeps the code from being compacted";
    }

    STestKernel test(LOOM_A);
    LimitDistances(test, 10);
    ExpectOk(test.emit.Single().Branch(BRANCH_CONVERGING, {5, 5}, InstructionPointer(), Imm(0)));
    Fill(test, 12);
    ExpectOk(test.kernel.AddLabel(5));
    ExpectOk(test.kernel.ResolveBranches());
    // Past the reach the branch turns into a long jump, an add to the instruction pointer of 13 *
    // 16 = 208 bytes.
    EXPECT_EQ(PrintWord(test.Words()[0], test.target.GetPlatform()), "add (1) ip:ud ip:ud 208:d {nomask}");
}

TEST(BranchResolution, SchedulingIsSwitchedOffOnlyWhenABranchNeedsANop)
{
    for (const bool isIndirect : {false, true})
    {
        STestKernel test(LOOM_B);
        test.target.Set(WORKAROUND::NOP_BETWEEN_BRANCH_AND_INDIRECT);
        ExpectOk(test.emit.EndIf(1));
        ExpectOk(test.kernel.AddLabel(1));
        ExpectOk(test.emit.Mov(isIndirect ? Indirect(0, 0) : Grf(1), Grf(2)));
        SOptionTable options;
        ExpectOk(test.kernel.ResolveBranches(0, &options));
        // The option is on in a fresh table, as the direct move shows. It goes off when a
        // no-operation had to be put between the end-if and an indirect move.
        EXPECT_EQ(options.IsOn(OPTION::SCHEDULE_NATIVE_BLOCKS), !isIndirect);
        EXPECT_EQ(test.Words()[1].Opcode(), isIndirect ? NOP : MOVE);
    }
}

} // namespace
} // namespace TARN
