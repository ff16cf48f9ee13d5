// Random nested conditionals, loops and breaks, lowered as the IR lowers them, resolved and compacted by the library, and run
// on the model against a C++ interpretation of the same program for each channel.
#include "support/status.h"
#include "tests/model/model_bench.h"

#include <random>
#include <vector>

namespace TARN
{
namespace
{

using enum NATIVE_OPCODE;

// Registers of sixteen channels each.
constexpr uint32_t g_cTrace = 20; ///< Each statement folds its id into these.
constexpr uint32_t g_cState = 22; ///< Each condition draws the next number of a per-channel generator from these.
constexpr uint32_t g_cScratch = 24;
// Both the interpreter and the emitted instructions step the generator with these two constants,
// modulo 2^32, so the two sides draw the same conditions in the same order.
constexpr uint32_t g_cMultiplier = 1103515245;
constexpr uint32_t g_cIncrement = 12345;

// A node of the generated program. `first` is the body of a loop or the taken side of a
// conditional, and `second` stays empty unless `hasElse` is set.
struct SStatement
{
    enum KIND
    {
        PLAIN,
        CONDITIONAL,
        LOOP,
        // Like SKIP, this draws a condition of its own: a channel leaves only where the condition
        // holds.
        LEAVE,
        SKIP,
    };

    KIND kind;
    uint32_t id;
    bool hasElse = false;
    std::vector<SStatement> first = {};
    std::vector<SStatement> second = {};
};

// Builds one to four statements and recurses for their bodies. Ids count up from 1, a parent
// before its children, so no two statements share one. Conditionals and loops stop at depth 3, and
// a choice that its place does not allow, such as 3 outside a loop, leaves a plain statement.
std::vector<SStatement> Generate(std::mt19937& random, uint32_t depth, bool isInLoop, uint32_t& lastId)
{
    std::vector<SStatement> block;
    for (uint32_t count = random() % 4 + 1; count > 0; --count)
    {
        SStatement statement = {SStatement::PLAIN, ++lastId};
        const uint32_t choice = random() % 8;
        if (choice < 2 && depth < 3)
        {
            statement.kind = SStatement::CONDITIONAL;
            statement.hasElse = choice == 1;
            // A conditional hands on `isInLoop`, so a break or continue may sit several
            // conditionals deep inside its loop.
            statement.first = Generate(random, depth + 1, isInLoop, lastId);
            if (statement.hasElse)
                statement.second = Generate(random, depth + 1, isInLoop, lastId);
        }
        else if (choice == 2 && depth < 3)
        {
            statement.kind = SStatement::LOOP;
            statement.first = Generate(random, depth + 1, true, lastId);
        }
        else if (choice == 3 && isInLoop)
            statement.kind = random() % 2 ? SStatement::LEAVE : SStatement::SKIP;
        block.push_back(statement);
    }
    return block;
}

/// One channel of the program in C++.
struct SInterpreter
{
    /// How a block ended.
    enum EXIT
    {
        FINISHED,
        BROKE,
        CONTINUED,
    };

    // Steps the state first and then tests its bit 16. Channel 0 of seed 0 starts at 0 and steps
    // to 12345; 12345 >> 16 is 0, so its first condition fails.
    bool Condition()
    {
        state = state * g_cMultiplier + g_cIncrement;
        return (state >> 16 & 1) != 0;
    }

    EXIT Block(const std::vector<SStatement>& block)
    {
        for (const SStatement& statement : block)
        {
            // Multiplying before adding makes the trace depend on the order of the statements as
            // well as on their ids: 1 then 2 gives 5, 2 then 1 gives 7.
            trace = trace * 3 + statement.id;
            switch (statement.kind)
            {
            case SStatement::CONDITIONAL:
                // An exit other than FINISHED passes up through the conditional to the nearest
                // loop. Without an else the second block is empty and finishes at once.
                if (const EXIT exit = Block(Condition() ? statement.first : statement.second); exit != FINISHED)
                    return exit;
                break;
            case SStatement::LOOP:
                // A continue goes round again without drawing the loop's condition: its own held.
                for (EXIT exit = Block(statement.first); exit == CONTINUED || (exit == FINISHED && Condition());
                     exit = Block(statement.first))
                {
                }
                break;
            case SStatement::LEAVE:
                if (Condition())
                    return BROKE;
                break;
            case SStatement::SKIP:
                if (Condition())
                    return CONTINUED;
                break;
            default: break;
            }
        }
        return FINISHED;
    }

    // The first member, so that the test's braces fill it with the channel's start value.
    uint32_t state;
    uint32_t trace = 0;
};

/// Emits the program with labels placed the way lowering places them.
struct SLowering
{
    // The labels that a block's jumps need from the code around it. Labels count from 1, so 0 says
    // that there is none, as at the top level.
    struct SScope
    {
        uint32_t endForEndIf = 0;
        uint32_t endForBreak = 0;
        // This label stands at the END_LOOP itself and `loopExit` just past it: continues name the
        // one, breaks the other.
        uint32_t loopClose = 0;
        uint32_t loopExit = 0;
    };

    void Ok(ErrorCode status) { ExpectOk(status); }

    // Emits the interpreter's Condition for all channels at once and leaves the result in flag 0
    // for the predicated instruction that follows. It is emitted without NoMask, so only enabled
    // channels draw a number, as in the interpreter.
    void Condition()
    {
        Ok(emit.Mul(Grf(g_cState).UD(), Grf(g_cState).UD(), Imm(g_cMultiplier)));
        Ok(emit.Add(Grf(g_cState).UD(), Grf(g_cState).UD(), Imm(g_cIncrement)));
        Ok(emit.Shr(Grf(g_cScratch).UD(), Grf(g_cState).UD(), Imm(16u)));
        Ok(emit.And(Grf(g_cScratch).UD(), Grf(g_cScratch).UD(), Imm(1u)));
        Ok(emit.Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, 0).Cmp(Null().UD(), Grf(g_cScratch).UD(), Imm(0u)));
    }

    void Block(const std::vector<SStatement>& block, SScope scope)
    {
        for (const SStatement& statement : block)
        {
            Ok(emit.Mul(Grf(g_cTrace).UD(), Grf(g_cTrace).UD(), Imm(3u)));
            Ok(emit.Add(Grf(g_cTrace).UD(), Grf(g_cTrace).UD(), Imm(statement.id)));
            if (statement.kind == SStatement::CONDITIONAL)
                Conditional(statement, scope);
            else if (statement.kind == SStatement::LOOP)
                Loop(statement);
            else if (statement.kind == SStatement::LEAVE)
            {
                Condition();
                Ok(emit.Predicate(0).Branch(BREAK, {scope.endForBreak, scope.loopExit}));
            }
            else if (statement.kind == SStatement::SKIP)
            {
                // The flag stays set for the channels that continue, so the loop end takes them round again.
                Condition();
                Ok(emit.Predicate(0).Branch(CONTINUE, {scope.endForBreak, scope.loopClose}));
            }
        }
    }

    void Conditional(const SStatement& statement, SScope outer)
    {
        // `other` starts the else block, `close` marks the ENDIF and `after` the instruction past
        // it. Without an else nothing uses `other`, and the first block ends at `close`.
        const uint32_t other = ++lastLabel, close = ++lastLabel, after = ++lastLabel;
        const uint32_t firstEnd = statement.hasElse ? other : close;
        Condition();
        Ok(emit.Predicate(0).If(firstEnd, close));
        Block(statement.first, {firstEnd, firstEnd, outer.loopClose, outer.loopExit});
        if (statement.hasElse)
        {
            // Even ids take the marked form of ELSE with a target past the ENDIF, odd ids the
            // plain form with the ENDIF as target, so the programs exercise both.
            const bool isMarked = statement.id % 2 == 0;
            Ok(emit.ElseMark(isMarked).Else(isMarked ? after : close));
            // The label follows the ELSE, so channels that failed the IF begin with the else
            // block's own first instruction.
            Ok(emit.Label(other));
            Block(statement.second, {close, close, outer.loopClose, outer.loopExit});
        }
        Ok(emit.Label(close));
        // A nested ENDIF names the end of the block around it; at the top level, where the scope
        // holds 0, it names the instruction right after itself.
        Ok(emit.EndIf(outer.endForEndIf ? outer.endForEndIf : after));
        Ok(emit.Label(after));
    }

    void Loop(const SStatement& statement)
    {
        const uint32_t head = ++lastLabel, close = ++lastLabel, exit = ++lastLabel;
        Ok(emit.Label(head));
        Block(statement.first, {close, close, close, exit});
        // The draw lies before `close`, so a channel that continued skips it and its generator
        // stays in step with the interpreter, which draws nothing after a continue.
        Condition();
        Ok(emit.Label(close));
        Ok(emit.Predicate(0).Branch(END_LOOP, {head}));
        Ok(emit.Label(exit));
    }

    const CNativeEmitter emit;
    uint32_t lastLabel = 0;
};

TEST(ModelFlow, RandomNestedProgramsRunAsTheirInterpretationOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        uint32_t relaxedPrograms = 0;
        for (uint32_t seed = 0; seed < 200; ++seed)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " seed " << seed);
            // The program depends on the seed alone, so each generation runs the same 200
            // programs.
            std::mt19937 random(seed);
            uint32_t lastId = 0;
            const std::vector<SStatement> program = Generate(random, 0, false, lastId);

            // Every fourth program runs sixteen channels.
            const uint32_t channels = seed % 4 == 2 ? 16 : 8;
            SModelBench bench(family);
            SLowering{bench.emit.Width(channels)}.Block(program, {});
            ExpectOk(bench.EndThread());
            // Eight channels fill one register: channel 9 starts in dword 1 of r23. The
            // interpreter below must start from the same expression.
            for (uint32_t channel = 0; channel < channels; ++channel)
                bench.Thread().SetDword(g_cState + channel / 8, channel % 8, seed * 7919 + channel * 104729);
            // Every third program on LoomA and LoomB gets short jump fields, so that far branches are rewritten.
            const bool isLimited = family < RENDER_CORE_FAMILY::LOOM_C && seed % 3 == 0;
            if (isLimited)
            {
                // The limits are set before Finish, which has to see them. They run from 16 at
                // seed 0 to 48 at seed 33, and the backward limit mirrors the forward one.
                bench.test.target.Capabilities().maxJumpDistance = static_cast<int32_t>(2 * (8 + seed % 17));
                bench.test.target.Capabilities().minJumpDistance = -static_cast<int32_t>(2 * (8 + seed % 17));
            }
            // Counted before Finish, so that a larger count afterwards shows that a branch was
            // rewritten into more instructions.
            const uint32_t count = bench.test.kernel.GetInstructionCount();
            if (const ErrorCode status = bench.Finish(seed % 2 == 1); !status.Succeeded())
            {
                // Not every far branch has a rewrite.
                ASSERT_TRUE(isLimited);
                continue;
            }
            relaxedPrograms += bench.test.kernel.GetInstructionCount() != count;
            const SModelRun run = bench.RunFinished(1'000'000);
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
            for (uint32_t channel = 0; channel < channels; ++channel)
            {
                SInterpreter interpreter{seed * 7919 + channel * 104729};
                interpreter.Block(program);
                EXPECT_EQ(bench.Thread().Dword(g_cTrace + channel / 8, channel % 8), interpreter.trace) << "channel " << channel;
            }
        }
        // The check works both ways: the limited generations must have rewritten more than ten
        // programs, or the rewrite would go untested, and the others must not.
        EXPECT_EQ(relaxedPrograms > 10, family < RENDER_CORE_FAMILY::LOOM_C) << relaxedPrograms;
    }
}

} // namespace
} // namespace TARN
