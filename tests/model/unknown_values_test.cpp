/*
 * Runs short instruction sequences on a modelled thread whose r2 is partly unknown, and checks how
 * far the unknown state spreads. A table pairs each sequence with either the dwords of two result
 * registers that must end unknown or a piece of the message that must stop the run. The test loop
 * goes through the table for each generation: it fills r2 and r3, marks the unknown bytes, emits
 * the sequence and the end of the thread, runs it, then compares.
 */
#include "support/status.h"
#include "tests/model/model_bench.h"
#include "tests/support/compiler/test_target.h"

#include <functional>
#include <string>

namespace TARN
{
namespace
{

// Sixteen dword lanes written from here run on into r21. The sixteen-lane add from r2 takes lanes
// 8 to 15 from r3, which is known, so it expects 0x0F and not 0x0F0F.
constexpr uint32_t g_cResult = 20;

struct SUnknownCase
{
    const char* name;
    // Emits only the sequence under test; the loop appends the end of the thread after it.
    std::function<ErrorCode(const CNativeEmitter&)> emit;
    /// The dwords of r20 and r21 that end unknown, bit d for dword d of r20 and bit 8 + d of r21; or, where `stop` is given,
    /// the run stops with a message that holds it.
    uint32_t unknownDwords = 0;
    // Null means that the run must finish and `unknownDwords` is compared. Otherwise
    // `unknownDwords` is not looked at.
    const char* stop = nullptr;
};

/// f0.0 := r2 < r3, unknown in lanes 0 to 3.
ErrorCode CompareUnknownLanes(const CNativeEmitter& e)
{
    // The destination is null, so the answer goes to the flags alone. Lanes 4 to 7 compare 1 to 4
    // with 9 and are known to be true.
    return e.Width(8).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(), Grf(3).D());
}

// A case that gives no mask keeps the default 0: both result registers must end wholly known.
const SUnknownCase g_cUnknownCases[] = {
    {"a move carries the unknown lanes", [](const CNativeEmitter& e) { return e.Width(8).Mov(Grf(g_cResult).D(), Grf(2).D()); },
     0x0F},
    {"an add of a known and an unknown source is unknown where either is",
     [](const CNativeEmitter& e) { return e.Width(8).Add(Grf(g_cResult).D(), Grf(3).D(), Grf(2).D()); }, 0x0F},
    {"sixteen lanes read their own halves",
     [](const CNativeEmitter& e) { return e.Width(16).Add(Grf(g_cResult).D(), Grf(2).D(), Imm(1)); }, 0x0F},
    {"a known value written over an unknown one is known",
     [](const CNativeEmitter& e) {
         TARN_TRY(e.Width(8).Mov(Grf(2).D(), Imm(7)));
         return e.Width(8).Mov(Grf(g_cResult).D(), Grf(2).D());
     }},
    {"a compare writes an unknown result where a source is unknown",
     [](const CNativeEmitter& e) {
         return e.Width(8).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D());
     },
     0x0F},
    // An integer compare of a register with itself answers the same whatever the register holds: kernels clear and set
    // the flags of their enabled lanes so.
    {"a compare of an unknown register with itself is known",
     [](const CNativeEmitter& e) {
         // Nothing is below or above itself, so flag 0 ends known and clear. The next compare
         // writes flag 1, which leaves flag 0 for the select. The select then puts 5 in r21, so
         // r20 shows that the compare's result is known and r21 that its flags are.
         TARN_TRY(e.Width(8).NoMask().Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, 0).Cmp(Null().UD(), Grf(2).UD(), Grf(2).UD()));
         TARN_TRY(e.Width(8).Condition(CONDITIONAL_MODIFIER::EQUAL, 1).Cmp(Grf(g_cResult).UD(), Grf(2).UD(), Grf(2).UD()));
         return e.Width(8).Predicate(0).Sel(Grf(g_cResult + 1).D(), Grf(3).D(), Imm(5));
     }},
    {"but not a float compare, which a NaN would answer otherwise",
     [](const CNativeEmitter& e) {
         return e.Width(8).Condition(CONDITIONAL_MODIFIER::EQUAL, 0).Cmp(Grf(g_cResult).F(), Grf(2).F(), Grf(2).F());
     },
     0x0F},
    // A flag computed from an unknown value makes unknown what it selects or lets a channel write, and stops what it steers.
    {"a select by such a flag is unknown where the flag is",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         // Both sources are known, so the unknown lanes can come from the flag alone.
         return e.Width(8).Predicate(0).Sel(Grf(g_cResult).D(), Grf(3).D(), Imm(0));
     },
     0x0F},
    {"a move predicated on it may have written or not",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         // Gives all sixteen lanes a known 4 first. What ends unknown in r20 then comes from not
         // knowing whether the predicated move replaced it with 1.
         TARN_TRY(e.Width(16).Mov(Grf(g_cResult).D(), Imm(4)));
         return e.Width(8).Predicate(0, true).Mov(Grf(g_cResult).D(), Imm(1));
     },
     0x0F},
    {"the flags of a compare predicated on it are unknown too",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         // The sources are known, 9 against 9, but in lanes 0 to 3 it is unknown whether the
         // compare writes its flag at all. The select after it makes that visible in r20.
         TARN_TRY(e.Width(8).Predicate(0).Condition(CONDITIONAL_MODIFIER::EQUAL, 0).Cmp(Null().D(), Grf(3).D(), Imm(9)));
         return e.Width(8).Predicate(0).Sel(Grf(g_cResult).D(), Grf(3).D(), Imm(0));
     },
     0x0F},
    {"an any of four over it is unknown in the group it reaches",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         // Lanes 0 to 3 form one group with no known flag. Lanes 4 to 7 form the other, where the
         // flags are known to be true, so its dwords stay known.
         return e.Width(8).Predicate(0, false, PREDICATE_CONTROL::ANY_OF_4).Mov(Grf(g_cResult).D(), Imm(1));
     },
     0x0F},
    {"an if on it stops the run",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         TARN_TRY(e.Width(8).Predicate(0).If(1, 1));
         TARN_TRY(e.Label(1));
         TARN_TRY(e.EndIf(2));
         return e.Label(2);
     },
     0, "IF: channel 0 is steered by its bit of flag subregister f0.0, computed from a value that the model does not know"},
    {"a message predicated on it stops the run",
     [](const CNativeEmitter& e) {
         TARN_TRY(CompareUnknownLanes(e));
         // The payload r3 is known, which leaves the predicate as the only cause of the stop.
         return e.Predicate(0).Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(3), Imm(g_cEndOfThreadDescriptor));
     },
     0, "SEND: channel 0 is steered by its bit of flag subregister f0.0, computed from a value"},
    {"a flag computed from known lanes alone steers nothing unknown",
     [](const CNativeEmitter& e) {
         // Four lanes starting at dword 4 of r2 read 1 to 4, past the unknown half, so the flags
         // are known.
         TARN_TRY(e.Width(4).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(4), Grf(3).D()));
         return e.Width(4).Predicate(0).Sel(Grf(g_cResult).D(), Grf(3).D(), Imm(0));
     }},
    {"what an indirect source reads at an unknown address is unknown",
     [](const CNativeEmitter& e) {
         // The word read lies in dword 0 of r2, which is unknown.
         TARN_TRY(e.Width(1).Mov(AddressRegister().UW(), Grf(2).UW()));
         // The offset alone would lead to r3, whose contents are known. All eight lanes share the
         // one unknown address, hence 0xFF instead of 0x0F.
         return e.Width(8).Mov(Grf(g_cResult).D(), Indirect(0, 3 * g_cModelRegisterSize).D());
     },
     0xFF},
    {"an indirect destination at an unknown address stops the run",
     [](const CNativeEmitter& e) {
         TARN_TRY(e.Width(1).Mov(AddressRegister().UW(), Grf(2).UW()));
         // A write to an unknown address could change any register it can reach, so there is no
         // definite set of bytes to mark unknown.
         return e.Width(8).Mov(Indirect(0, 3 * g_cModelRegisterSize).D(), Imm(1));
     },
     0, "MOVE: an indirect destination whose address the model does not know"},
    {"an unknown value stops where it reaches another architecture register",
     [](const CNativeEmitter& e) { return e.Width(1).Mov(Arf(ARCHITECTURE_REGISTER::CONTROL).D(), Grf(2).D()); }, 0,
     "reaches the control register"},
    // A chain of adds keeps its partial sums in the accumulator, unknown where a term is.
    {"the accumulator carries the unknown lanes, both of its registers",
     [](const CNativeEmitter& e) {
         // Lanes 8 to 15 pass r3 through the accumulator's second register, so r21 must end known.
         TARN_TRY(e.Width(16).Mov(Acc().D(), Grf(2).D()));
         return e.Width(16).Add(Grf(g_cResult).D(), Acc().D(), Imm(1));
     },
     0x0F},
    {"a known value written over the accumulator's unknown one is known",
     [](const CNativeEmitter& e) {
         TARN_TRY(e.Width(8).Mov(Acc().D(), Grf(2).D()));
         // Covers the same eight lanes as the move before it; a narrower one would leave some of
         // them unknown.
         TARN_TRY(e.Width(8).Mov(Acc().D(), Imm(3)));
         return e.Width(8).Mov(Grf(g_cResult).D(), Acc().D());
     }},
    {"an unknown payload stops a message whose unit reads no unknown data",
     [](const CNativeEmitter& e) {
         // No predicate is involved here, unlike the other send, so the stop comes from the
         // contents of r2.
         return e.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(2), Imm(g_cEndOfThreadDescriptor));
     },
     0, "payload register 0 holds a value that the model does not know"},
};

TEST(ModelUnknownValues, UnknownBytesReachWhatReadsThemAndStopWhatTheySteer)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SUnknownCase& test : g_cUnknownCases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << test.name);
            // A new bench for each case keeps registers, flags and unknown marks from reaching the
            // next one. `thread` refers into it.
            SModelBench bench(family);
            CModelThread& thread = bench.Thread();
            // The first four values are the ones marked below: 16 bytes are four dwords. The last
            // four, 1 to 4, stay known and are all below the 9s of r3.
            thread.SetDwords(2, {5, 6, 7, 8, 1, 2, 3, 4});
            thread.SetDwords(3, {9, 9, 9, 9, 9, 9, 9, 9});
            // Lanes 0 to 3 of r2 hold values that the model does not know.
            ASSERT_TRUE(thread.MarkUnknown(thread.Register(2).data(), 16, true));
            ExpectOk(test.emit(bench.emit));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            if (test.stop)
            {
                // The message need only contain the text, so the table can hold fragments. The
                // result registers are not checked after a stop.
                EXPECT_FALSE(run.Finished());
                EXPECT_NE(run.message.find(test.stop), std::string::npos) << run.message;
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            // Bits 0 to 7 come from r20 and bits 8 to 15 from r21: an unknown dword 0 of r21 would
            // add 0x100. The comparison is exact, so a dword that is unknown without need fails as
            // well as one wrongly known.
            EXPECT_EQ(thread.UnknownDwords(g_cResult) | uint32_t{thread.UnknownDwords(g_cResult + 1)} << 8, test.unknownDwords);
        }
    }
}

} // namespace
} // namespace TARN
