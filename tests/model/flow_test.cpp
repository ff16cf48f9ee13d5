#include "ir/kinds/flow/loop_instruction.h"
#include "support/status.h"
#include "tests/model/model_bench.h"

namespace TARN
{
namespace
{

using enum NATIVE_OPCODE;

constexpr uint32_t g_cResult = 10;

/// r2 holds a number for each channel, r3 a limit.
void SetInputs(CModelThread& thread)
{
    thread.SetDwords(2, {5, static_cast<uint32_t>(-3), 0, 7, 100, static_cast<uint32_t>(-100), 4, 1});
    thread.SetDwords(3, {3, 2, 1, 0, 7, static_cast<uint32_t>(-7), 6, 1});
}

/// Labels as small numbers, which the 16-bit fields of LoomA and LoomB hold before resolution.
struct SLabels
{
    uint32_t next = 0;
    uint32_t operator()() { return ++next; }
};

/// f0.0 := r2 < r3 per channel: channels 1, 2, 5 and 6.
ErrorCode CompareLess(const CNativeEmitter& emit)
{
    return emit.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(), Grf(3).D());
}

/// if (r2 < r3) r10 = 1 else r10 = 2, with the else marked or not; or, with `isNoneOfTheGroup`, if no channel of the eight
/// has r2 < r3, as the conditional around the early-out writes asks whether no lane is left alive.
ErrorCode BuildIfElse(SModelBench& bench, bool isMarked, bool isNoneOfTheGroup = false)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t other = label(), close = label(), after = label();
    TARN_TRY(CompareLess(emit));
    TARN_TRY((isNoneOfTheGroup ? emit.Predicate(0, true, PREDICATE_CONTROL::ANY_OF_8) : emit.Predicate(0)).If(other, close));
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.ElseMark(isMarked).Else(isMarked ? after : close));
    TARN_TRY(emit.Label(other));
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(2)));
    TARN_TRY(emit.Label(close));
    TARN_TRY(emit.EndIf(after));
    TARN_TRY(emit.Label(after));
    return bench.EndThread();
}

/// r10 counts up from 0 until it reaches r3 (at least once), by a predicated break.
ErrorCode BuildCountingLoop(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t head = label(), close = label(), exit = label();
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(0)));
    TARN_TRY(emit.Label(head));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL, 0).Cmp(Null().D(), Grf(g_cResult).D(), Grf(3).D()));
    TARN_TRY(emit.Predicate(0).Branch(BREAK, {close, exit}));
    TARN_TRY(emit.Label(close));
    TARN_TRY(emit.Branch(END_LOOP, {head}));
    TARN_TRY(emit.Label(exit));
    return bench.EndThread();
}

/// Sums r11 += r10 over r10 = 1 .. 6, skipping by a continue the values below r3; the loop ends by its own predicate.
ErrorCode BuildContinueLoop(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t head = label(), close = label(), exit = label();
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(0)));
    TARN_TRY(emit.Mov(Grf(g_cResult + 1).D(), Imm(0)));
    TARN_TRY(emit.Label(head));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Condition(CONDITIONAL_MODIFIER::LESS, 2).Cmp(Null().D(), Grf(g_cResult).D(), Imm(6)));
    TARN_TRY(emit.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(g_cResult).D(), Grf(3).D()));
    TARN_TRY(emit.Predicate(0).Branch(CONTINUE, {close, close}));
    TARN_TRY(emit.Add(Grf(g_cResult + 1).D(), Grf(g_cResult + 1).D(), Grf(g_cResult).D()));
    TARN_TRY(emit.Label(close));
    TARN_TRY(emit.Predicate(2).Branch(END_LOOP, {head}));
    TARN_TRY(emit.Label(exit));
    return bench.EndThread();
}

/// The counting loop with its break inside a conditional, which also keeps the count in r11.
ErrorCode BuildBreakInConditional(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t head = label(), close = label(), exit = label(), endIf = label();
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(0)));
    TARN_TRY(emit.Label(head));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL, 0).Cmp(Null().D(), Grf(g_cResult).D(), Grf(3).D()));
    TARN_TRY(emit.Predicate(0).If(endIf, endIf));
    TARN_TRY(emit.Mov(Grf(g_cResult + 1).D(), Grf(g_cResult).D()));
    TARN_TRY(emit.Branch(BREAK, {endIf, exit}));
    TARN_TRY(emit.Label(endIf));
    TARN_TRY(emit.EndIf(close));
    TARN_TRY(emit.Label(close));
    TARN_TRY(emit.Branch(END_LOOP, {head}));
    TARN_TRY(emit.Label(exit));
    return bench.EndThread();
}

/// Channels where r2 < r3 halt until the end; the others write r10 first.
ErrorCode BuildHalt(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t end = label();
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(CompareLess(emit));
    TARN_TRY(emit.Predicate(0).Branch(HALT, {end, end}, InstructionPointer()));
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(2)));
    TARN_TRY(emit.Label(end));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(10)));
    return bench.EndThread();
}

/// A jump over a move.
ErrorCode BuildJump(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    const uint32_t over = 1;
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Jump(over));
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(2)));
    TARN_TRY(emit.Label(over));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(10)));
    return bench.EndThread();
}

/// An add into the instruction pointer over a move, by a distance in bytes from the add itself.
ErrorCode BuildLongJump(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Single().Add(InstructionPointer().D(), InstructionPointer().D(), Imm(2 * g_cNativeWordSize)));
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(2)));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(10)));
    return bench.EndThread();
}

/// A call of a subroutine after the end of thread, which adds 100 and returns through r20.
ErrorCode BuildCall(SModelBench& bench)
{
    const CNativeEmitter& emit = bench.emit;
    const uint32_t subroutine = 1;
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(emit.Width(1).NoMask().Branch(CALL, {subroutine}, Grf(20).D(), Null().D(), Imm(0)));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(10)));
    TARN_TRY(bench.EndThread());
    TARN_TRY(emit.Label(subroutine));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(100)));
    return emit.Width(1).NoMask().Op(RETURN, Null().D(), Grf(20).D().Scalar());
}

using Result = std::array<int32_t, 8>;

struct SFlowCase
{
    const char* name;
    ErrorCode (*build)(SModelBench& bench);
    Result expected;
    uint32_t resultRegister = g_cResult;
};

const SFlowCase g_cFlowCases[] = {
    {"if and else", [](SModelBench& bench) { return BuildIfElse(bench, false); }, {2, 1, 1, 2, 2, 1, 1, 2}},
    {"if and a marked else", [](SModelBench& bench) { return BuildIfElse(bench, true); }, {2, 1, 1, 2, 2, 1, 1, 2}},
    {"an if that no channel enters jumps to its else",
     [](SModelBench& bench) {
         bench.Thread().SetDwords(
             3, {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000});
         return BuildIfElse(bench, false);
     },
     {2, 2, 2, 2, 2, 2, 2, 2}},
    {"an if of the whole group when some channels pass the compare",
     [](SModelBench& bench) { return BuildIfElse(bench, false, true); },
     {2, 2, 2, 2, 2, 2, 2, 2}},
    {"an if of the whole group when none does",
     [](SModelBench& bench) {
         bench.Thread().SetDwords(
             3, {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000});
         return BuildIfElse(bench, true, true);
     },
     {1, 1, 1, 1, 1, 1, 1, 1}},
    {"a loop that each channel breaks at its own count", BuildCountingLoop, {3, 2, 1, 1, 7, 1, 6, 1}},
    {"a break inside a conditional", BuildBreakInConditional, {3, 2, 1, 1, 7, 1, 6, 1}, g_cResult + 1},
    {"a loop whose continue skips the values below the limit",
     BuildContinueLoop,
     {6 + 5 + 4 + 3, 6 + 5 + 4 + 3 + 2, 21, 21, 0, 21, 6, 21},
     g_cResult + 1},
    {"channels that halt until the end", BuildHalt, {12, 11, 11, 12, 12, 11, 11, 12}},
    {"a jump over a move", BuildJump, {11, 11, 11, 11, 11, 11, 11, 11}},
    {"an add into the instruction pointer", BuildLongJump, {11, 11, 11, 11, 11, 11, 11, 11}},
    {"a call and its return", BuildCall, {111, 111, 111, 111, 111, 111, 111, 111}},
};

TEST(ModelFlow, EveryFormMovesTheChannelsAsWorkedOutByHandOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SFlowCase& testCase : g_cFlowCases)
        {
            for (const bool compact : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ": " << testCase.name << (compact ? ", compacted" : ""));
                SModelBench bench(family);
                SetInputs(bench.Thread());
                ASSERT_TRUE(testCase.build(bench).Succeeded());
                const SModelRun run = bench.Run(compact);
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
                Result result;
                for (uint32_t channel = 0; channel < 8; ++channel)
                    result[channel] = static_cast<int32_t>(bench.Thread().Dword(testCase.resultRegister, channel));
                EXPECT_EQ(result, testCase.expected) << bench.test.Print();
            }
        }
    }
}

/// Ways in which a compile could spoil the return records of the recursion below.
enum class RECURSION_SPOIL : uint8_t
{
    NONE,
    OVERWRITTEN_RECORD, ///< The deeper call writes its return address over the outer one, which is not kept.
    OUTER_RECORD_READ,  ///< The deeper call keeps its return address apart, but the deeper return reads the outer one.
};

/// A subroutine whose channels 1, 2, 5 and 6 (r2 < r3) call it again with r3 lowered by 100, so that in the deeper
/// invocation no channel passes the if, while channels 0, 3, 4 and 7 of the outer one wait at the same end; after the end
/// every running channel adds 1 to r10. The deeper call keeps the outer return address in r22 while it runs.
ErrorCode BuildRecursionAcrossAJoin(SModelBench& bench, RECURSION_SPOIL spoil = RECURSION_SPOIL::NONE)
{
    const CNativeEmitter& emit = bench.emit;
    SLabels label;
    const uint32_t subroutine = label(), close = label(), after = label();
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(0)));
    TARN_TRY(emit.Width(1).NoMask().Branch(CALL, {subroutine}, Grf(20).D(), Null().D(), Imm(0)));
    TARN_TRY(bench.EndThread());
    TARN_TRY(emit.Label(subroutine));
    TARN_TRY(CompareLess(emit));
    TARN_TRY(emit.Predicate(0).If(close, close));
    TARN_TRY(emit.Add(Grf(3).D(), Grf(3).D(), Imm(static_cast<uint32_t>(-100))));
    if (spoil == RECURSION_SPOIL::NONE)
        TARN_TRY(emit.Width(1).NoMask().Mov(Grf(22).D(), Grf(20).D().Scalar()));
    const uint32_t deeperRecord = spoil == RECURSION_SPOIL::OUTER_RECORD_READ ? 21 : 20;
    TARN_TRY(emit.Width(1).NoMask().Branch(CALL, {subroutine}, Grf(deeperRecord).D(), Null().D(), Imm(0)));
    if (spoil == RECURSION_SPOIL::NONE)
        TARN_TRY(emit.Width(1).NoMask().Mov(Grf(20).D(), Grf(22).D().Scalar()));
    TARN_TRY(emit.Label(close));
    TARN_TRY(emit.EndIf(after));
    TARN_TRY(emit.Label(after));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
    return emit.Width(1).NoMask().Op(RETURN, Null().D(), Grf(20).D().Scalar());
}

// The deeper invocation comes to the end of the if first: only its own channels join there, and those of the outer one
// join when the outer invocation comes to it after the return, so channels 1, 2, 5 and 6 add twice and the others once.
TEST(ModelFlow, ChannelsJoinOnlyTheInvocationInWhichTheyLeftTheFlow)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool compact : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (compact ? ", compacted" : ""));
            SModelBench bench(family);
            SetInputs(bench.Thread());
            ASSERT_TRUE(BuildRecursionAcrossAJoin(bench).Succeeded());
            const SModelRun run = bench.Run(compact);
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
            Result result;
            for (uint32_t channel = 0; channel < 8; ++channel)
                result[channel] = static_cast<int32_t>(bench.Thread().Dword(g_cResult, channel));
            EXPECT_EQ(result, (Result{1, 2, 2, 1, 1, 2, 2, 1})) << bench.test.Print();
        }
    }
}

// A return that does not come back after the call that entered its invocation leaves the thread in code whose invocation,
// and so the channels that join there, the model cannot name: the run stops there rather than end with channels waiting.
TEST(ModelFlow, AReturnToAnotherPlaceThanAfterItsCallStopsTheRun)
{
    for (const RECURSION_SPOIL spoil : {RECURSION_SPOIL::OVERWRITTEN_RECORD, RECURSION_SPOIL::OUTER_RECORD_READ})
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", spoil " << static_cast<uint32_t>(spoil));
            SModelBench bench(family);
            SetInputs(bench.Thread());
            ASSERT_TRUE(BuildRecursionAcrossAJoin(bench, spoil).Succeeded());
            const SModelRun run = bench.Run();
            EXPECT_EQ(run.end, MODEL_END::STOPPED) << bench.test.Print();
            EXPECT_NE(run.message.find(", while the call that entered the invocation returns to byte"), std::string::npos)
                << run.message;
        }
    }
}

// A return inside an if whose other channels wait at its end would leave them waiting for good: the run stops there.
TEST(ModelFlow, AReturnThatLeavesChannelsOfItsInvocationWaitingStopsTheRun)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        SetInputs(bench.Thread());
        const CNativeEmitter& emit = bench.emit;
        SLabels label;
        const uint32_t subroutine = label(), close = label(), after = label();
        ExpectOk(emit.Width(1).NoMask().Branch(CALL, {subroutine}, Grf(20).D(), Null().D(), Imm(0)));
        ExpectOk(bench.EndThread());
        ExpectOk(emit.Label(subroutine));
        ExpectOk(CompareLess(emit));
        ExpectOk(emit.Predicate(0).If(close, close));
        ExpectOk(emit.Width(1).NoMask().Op(RETURN, Null().D(), Grf(20).D().Scalar()));
        ExpectOk(emit.Label(close));
        ExpectOk(emit.EndIf(after));
        ExpectOk(emit.Label(after));
        ExpectOk(emit.Width(1).NoMask().Op(RETURN, Null().D(), Grf(20).D().Scalar()));
        const SModelRun run = bench.Run();
        EXPECT_EQ(run.end, MODEL_END::STOPPED) << bench.test.Print();
        EXPECT_NE(run.message.find("returns while channel 0 of the invocation waits at byte"), std::string::npos) << run.message;
    }
}

// The else of "if and else" lowered from the IR, stamped uniform as the divergence analysis stamps it, with its label on
// the END_IF where the translators place it: it lands on the END_IF, and the lanes of the if keep their value.
TEST(ModelFlow, ALoweredUniformElseLandsOnItsEndIf)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        for (const bool compact : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (compact ? ", compacted" : ""));
            SModelBench bench(family);
            SetInputs(bench.Thread());
            CObjectPool pool;
            ASSERT_TRUE(pool.Initialize());
            const CNativeEmitter& emit = bench.emit;
            SLabels label;
            const uint32_t other = label(), close = label(), after = label();
            ExpectOk(CompareLess(emit));
            ExpectOk(emit.Predicate(0).If(other, close));
            ExpectOk(emit.Mov(Grf(g_cResult).D(), Imm(1)));
            CRefPtr<CIRLoopInstruction> branch;
            ASSERT_TRUE(CreateLoopInstruction(branch, pool, IR_OPCODE::ELSE, bench.test.target.GetPlatform(), 8).Succeeded());
            branch->SetSourceImmediate(0, close);
            branch->SetStamp(g_cStampUniform);
            ExpectOk(branch->EmitNative(bench.test.kernel));
            ExpectOk(emit.Label(other));
            ExpectOk(emit.Mov(Grf(g_cResult).D(), Imm(2)));
            ExpectOk(emit.Label(close));
            ExpectOk(emit.EndIf(after));
            ExpectOk(emit.Label(after));
            ExpectOk(bench.EndThread());

            const SModelRun run = bench.Run(compact);
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
            Result result;
            for (uint32_t channel = 0; channel < 8; ++channel)
                result[channel] = static_cast<int32_t>(bench.Thread().Dword(g_cResult, channel));
            EXPECT_EQ(result, (Result{2, 1, 1, 2, 2, 1, 1, 2})) << bench.test.Print();
        }
    }
}

TEST(ModelFlow, BranchesRelaxedForShortJumpFieldsStillMoveTheChannelsAlike)
{
    // With jump fields that reach four instructions, the resolution rewrites far branches through long jumps.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        uint32_t relaxed = 0;
        for (const SFlowCase& testCase : g_cFlowCases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << testCase.name);
            SModelBench bench(family);
            bench.test.target.Capabilities().maxJumpDistance = 8;
            bench.test.target.Capabilities().minJumpDistance = -8;
            SetInputs(bench.Thread());
            ASSERT_TRUE(testCase.build(bench).Succeeded());
            const uint32_t count = bench.test.kernel.GetInstructionCount();
            // Not every far branch has a rewrite.
            if (!bench.test.kernel.ResolveBranches().Succeeded())
                continue;
            relaxed += bench.test.kernel.GetInstructionCount() != count;
            ExpectOk(bench.test.kernel.FixupElse());
            bench.model.LoadCode(bench.test.Words());
            const SModelRun run = bench.model.Run(100'000);
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
            Result result;
            for (uint32_t channel = 0; channel < 8; ++channel)
                result[channel] = static_cast<int32_t>(bench.Thread().Dword(testCase.resultRegister, channel));
            EXPECT_EQ(result, testCase.expected) << bench.test.Print();
        }
        EXPECT_GE(relaxed, 2u) << GetGenerationName(family);
    }
}

TEST(ModelFlow, ChannelsOutsideTheDispatchMaskNeitherRunNorHoldTheBranchesBack)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        ASSERT_TRUE(BuildCountingLoop(bench).Succeeded());
        SetInputs(bench.Thread());
        bench.Thread().SetDwords(g_cResult, {50, 50, 50, 50, 50, 50, 50, 50});
        // Channel 4 would count to 7; without it the loop ends after channel 6 reaches 6.
        bench.Thread().SetDispatchMask(0xEF);
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        EXPECT_EQ(bench.Thread().Dword(g_cResult, 4), 50u);
        EXPECT_EQ(bench.Thread().Dword(g_cResult, 6), 6u);
    }
}

/// An interface call whose bodies follow its call site, as the lowering lays them out: the diverging branch at byte 16
/// takes the distance in r21 to one of the bodies, A (at byte 32: adds 1000) or B (at byte 64: adds 100), and the
/// converging branch of A goes back after B.
ErrorCode BuildInterfaceCall(SModelBench& bench, const CNativeOperand& distance)
{
    const CNativeEmitter& emit = bench.emit;
    const uint32_t after = 1;
    const RENDER_CORE_FAMILY family = bench.test.kernel.GetRenderCoreFamily();
    const CNativeEmitter branch = family < RENDER_CORE_FAMILY::LOOM_C ? emit.Width(1).ThreadSwitch() : emit;
    TARN_TRY(emit.Mov(Grf(g_cResult).D(), Imm(1)));
    TARN_TRY(branch.NoMask().Op(BRANCH_DIVERGING, InstructionPointer(), distance));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1000)));
    TARN_TRY(branch.NoMask().Branch(BRANCH_CONVERGING, {after, after}, InstructionPointer(), Imm(0),
                                    family < RENDER_CORE_FAMILY::LOOM_C ? Imm(0) : CNativeOperand()));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(100)));
    TARN_TRY(emit.Label(after));
    TARN_TRY(emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(10)));
    return bench.EndThread();
}

TEST(ModelFlow, AnInterfaceCallRunsTheBodyThatItsDistanceNamesAndComesBack)
{
    // Distances count bytes from the diverging branch itself; on LoomA units of 8 bytes.
    const struct
    {
        const char* what;
        uint32_t distanceBytes;
        int32_t expected;
    } cases[] = {{"the first body", 16, 1011}, {"the second body", 48, 111}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const uint32_t unit = family == RENDER_CORE_FAMILY::LOOM_A ? 8 : 1;
        for (const auto& entry : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << entry.what);
            SModelBench bench(family);
            ASSERT_TRUE(BuildInterfaceCall(bench, Grf(21).D().Scalar()).Succeeded());
            bench.Thread().SetDwords(21, {entry.distanceBytes / unit});
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
            for (uint32_t channel = 0; channel < 8; ++channel)
                EXPECT_EQ(static_cast<int32_t>(bench.Thread().Dword(g_cResult, channel)), entry.expected) << channel;
        }
    }

    // An immediate distance counts as a register one; on LoomB no unit is settled for it.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": an immediate distance");
        const uint32_t unit = family == RENDER_CORE_FAMILY::LOOM_A ? 8 : 1;
        SModelBench bench(family);
        ASSERT_TRUE(BuildInterfaceCall(bench, Imm(48 / unit)).Succeeded());
        const SModelRun run = bench.Run();
        if (family == RENDER_CORE_FAMILY::LOOM_B)
            EXPECT_NE(run.message.find("immediate distance"), std::string::npos) << run.message;
        else
            EXPECT_TRUE(run.Finished() && bench.Thread().Dword(g_cResult, 0) == 111) << run.message;
    }

    // From LoomC on the branch runs for every channel; channels sent to different bodies run by a rule that the model
    // does not know, and agreeing ones go on.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const bool agree : {true, false})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (agree ? ": agreeing" : ": disagreeing"));
            SModelBench bench(family);
            ASSERT_TRUE(BuildInterfaceCall(bench, Grf(21).D()).Succeeded());
            bench.Thread().SetDwords(21, {48, 48, 48, agree ? 48u : 16u, 48, 48, 48, 48});
            const SModelRun run = bench.Run();
            if (agree)
                EXPECT_TRUE(run.Finished() && bench.Thread().Dword(g_cResult, 3) == 111) << run.message;
            else
                EXPECT_NE(run.message.find("different distances"), std::string::npos) << run.message;
        }
    }
}

} // namespace
} // namespace TARN
