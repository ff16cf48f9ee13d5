/*
 * Checks how many general registers a piece of native code needs, which is its highest register
 * touched plus one, or zero if it touches none. The fixture appends words through the test
 * kernel's emitter, and Code turns them into the byte stream that the counting functions read,
 * with chosen words compacted. The tests run once for each generation and cover operand shapes,
 * messages, mixed word sizes and the second payload of a split send.
 */
#include "native/compaction/compact_codec.h"
#include "tests/support/native/test_kernel.h"

#include <algorithm>
#include <functional>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

class RegistersUsed : public testing::TestWithParam<RENDER_CORE_FAMILY>, protected STestKernel
{
protected:
    RegistersUsed() : STestKernel(GetParam()) {}

    /// The kernel's words as bytes, those at `compacted` in their compact form.
    std::vector<uint8_t> Code(std::initializer_list<size_t> compacted = {})
    {
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(kernel.GetPlatform());
        std::vector<uint8_t> code;
        const std::span<SNativeWord> words = Words();
        for (size_t index = 0; index < words.size(); ++index)
        {
            SNativeWord word = words[index];
            size_t size = g_cNativeWordSize;
            if (std::ranges::find(compacted, index) != compacted.end())
            {
                // Not every word has a compact form. If this one has none, the expectation prints
                // it and the full word goes into the stream with its full size, so word and size
                // still agree.
                const std::optional<SNativeWord> compact = codec.Compact(word);
                EXPECT_TRUE(compact) << PrintWord(word, kernel.GetPlatform());
                word = compact.value_or(word);
                size = compact ? g_cCompactWordSize : size;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
            code.insert(code.end(), bytes, bytes + size);
        }
        return code;
    }
};

INSTANTIATE_TEST_SUITE_P(, RegistersUsed, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return GetGenerationName(test.param); });

TEST_P(RegistersUsed, EachOperandCountsToItsLastRegister)
{
    const SMessageDescriptor sample = emit.Descriptors().PackSamplerDescriptor({4, 8, true}, {.simdMode = 2, .bindingIndex = 3});
    struct SCase
    {
        const char* what;
        std::function<ErrorCode()> emits;
        uint32_t expected;
    };
    // Expected values are the last register plus one. The response covers r20 to r27 and gives 28;
    // eight dwords from r30.4 spill into r31 and give 32. An indirect destination adds nothing, so
    // r3 and r4 decide. A null move from r127 counts unless it also asks for a thread switch.
    const SCase cases[] = {
        {"a response of eight registers",
         [&] { return emit.Width(16).Send(SHARED_FUNCTION::SAMPLER, Grf(20).UW(), Grf(2), sample); }, 28},
        {"a payload of four registers",
         [&] { return emit.Width(16).Send(SHARED_FUNCTION::SAMPLER, Grf(2).UW(), Grf(40), sample); }, 44},
        {"a destination that starts inside a register", [&] { return emit.Mov(Grf(30, 4), Grf(2)); }, 32},
        {"a source whose rows reach the next register", [&] { return emit.Mov(Grf(2), Grf(30, 6).W().Stride(2)); }, 32},
        {"a scalar", [&] { return emit.Width(16).Mov(Grf(2), Grf(30, 7).Scalar()); }, 31},
        {"a replicated source of a three-source word",
         [&] { return emit.Width(16).Mad(Grf(10).F(), Grf(40).F().Scalar(), Grf(2).F(), Grf(4).F()); }, 41},
        {"sixteen dwords", [&] { return emit.Width(16).Add(Grf(10).F(), Grf(2).F(), Grf(4).F()); }, 12},
        {"an indirect destination", [&] { return emit.Add(Indirect(1).F(), Grf(3).F(), Grf(4).F()); }, 5},
        {"an immediate", [&] { return emit.Mov(Grf(6), Imm(1u)); }, 7},
        {"nothing but architecture registers", [&] { return emit.Mov(Null(), Acc()); }, 0},
        {"a move that only lets another thread run", [&] { return emit.NoMask().ThreadSwitch().Mov(Null(), Grf(127)); }, 0},
        {"a move into the null register", [&] { return emit.NoMask().Mov(Null(), Grf(127)); }, 128},
    };
    for (const SCase& test : cases)
    {
        // Emission is deferred to this loop so that each case is counted alone in an empty buffer.
        buffer.Reset();
        ExpectOk(test.emits());
        EXPECT_EQ(CountRegistersUsed(Code(), kernel.GetPlatform()), test.expected) << test.what << ": " << Print();
    }
}

TEST_P(RegistersUsed, ACompactedWordCountsInItsFullForm)
{
    ExpectOk(emit.Mov(Grf(3), Grf(4)));
    // The word to be compacted holds the highest register, 51, so the count of 52 is reached only
    // if it is expanded before its operands are read.
    ExpectOk(emit.Mov(Grf(50), Grf(51)));
    ExpectOk(emit.Mov(Grf(5), Grf(6)));
    const std::vector<uint8_t> code = Code({1});
    ASSERT_EQ(code.size(), 2 * g_cNativeWordSize + g_cCompactWordSize);
    EXPECT_EQ(CountRegistersUsed(code, kernel.GetPlatform()), 52u);
    EXPECT_EQ(CountInstructions(code), 3u);
}

TEST_P(RegistersUsed, ASplitSendCountsBothPayloads)
{
    if (GetParam() != LOOM_D)
        GTEST_SKIP() << "no split sends before LoomD";
    const SMessageDescriptor write = PackDescriptor({.length = 1}, 0x26E05);
    // The second payload is r60 and r61, hence 62; the first alone would give 13.
    ExpectOk(emit.Send(DATA_PORT::SURFACE, Null(), Grf(12), write, {60, 2}));
    EXPECT_EQ(CountRegistersUsed(Code(), kernel.GetPlatform()), 62u) << Print();
}

} // namespace
} // namespace TARN
