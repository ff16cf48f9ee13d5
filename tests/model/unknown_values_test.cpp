#include "support/status.h"
#include "tests/model/model_bench.h"
#include "tests/support/compiler/test_target.h"

#include <functional>
#include <string>

namespace TARN
{
namespace
{

constexpr uint32_t g_cResult = 20;

struct SUnknownCase
{
    const char* name;
    std::function<ErrorCode(const CNativeEmitter&)> emit;
    /// The dwords of r20 and r21 that end unknown, bit d for dword d of r20 and bit 8 + d of r21; or, where `stop` is given,
    /// the run stops with a message that holds it.
    uint32_t unknownDwords = 0;
    const char* stop = nullptr;
};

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
    {"a flag computed from an unknown value stops the select that it steers",
     [](const CNativeEmitter& e) {
         TARN_TRY(e.Width(8).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(), Grf(3).D()));
         return e.Width(8).Predicate(0).Sel(Grf(g_cResult).D(), Grf(3).D(), Imm(0));
     },
     0, "computed from a value that the model does not know"},
    {"a flag computed from known lanes alone steers nothing unknown",
     [](const CNativeEmitter& e) {
         TARN_TRY(e.Width(4).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(4), Grf(3).D()));
         return e.Width(4).Predicate(0).Sel(Grf(g_cResult).D(), Grf(3).D(), Imm(0));
     }},
    {"an unknown value stops where it reaches the address register",
     [](const CNativeEmitter& e) { return e.Width(1).Mov(AddressRegister().UW(), Grf(2).UW()); }, 0,
     "reaches the address register"},
    {"an unknown payload stops a message whose unit reads no unknown data",
     [](const CNativeEmitter& e) {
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
            SModelBench bench(family);
            CModelThread& thread = bench.Thread();
            thread.SetDwords(2, {5, 6, 7, 8, 1, 2, 3, 4});
            thread.SetDwords(3, {9, 9, 9, 9, 9, 9, 9, 9});
            // Lanes 0 to 3 of r2 hold values that the model does not know.
            ASSERT_TRUE(thread.MarkUnknown(thread.Register(2).data(), 16, true));
            ExpectOk(test.emit(bench.emit));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            if (test.stop)
            {
                EXPECT_FALSE(run.Finished());
                EXPECT_NE(run.message.find(test.stop), std::string::npos) << run.message;
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(thread.UnknownDwords(g_cResult) | uint32_t{thread.UnknownDwords(g_cResult + 1)} << 8, test.unknownDwords);
        }
    }
}

} // namespace
} // namespace TARN
