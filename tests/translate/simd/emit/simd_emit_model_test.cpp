// Emitters whose results can be computed, lowered and run on the model of the machine at eight lanes: the instructions that
// an emitter makes get physical registers in place of their virtual ones (the emitter's source in r2, its result in r10,
// anything else from r12 on), and the result lanes are held against plain C++.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/translate/simd/simd_emitted_on_model.h"
#include "tests/translate/simd/simd_test_translator.h"

#include <functional>
#include <map>

namespace TARN
{
namespace
{

using TARN::Test::CEmittedOnModel;
using TARN::Test::SSimdBench;

constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cInputs[g_cLanes] = {0, 1, 0x7F, 0x80, 0x12345678, 0xFFFFFFFF, 0x80000000, 0x00FF00FF};

/// Emits through `emit` into a program of eight lanes, runs it with `g_cInputs` in the value and returns the result's lanes.
std::vector<uint32_t> RunEmitted(RENDER_CORE_FAMILY family,
                                 const std::function<ErrorCode(CSimdTranslator&, CTemporary&, CTemporary&)>& emit)
{
    SSimdBench simd(8, family);
    std::map<uint32_t, uint32_t> names;
    {
        CEmitScope scope(simd.map, simd.simd, simd.block, nullptr);
        CTemporary value(scope, {.components = 1}), result(scope, {.components = 1});
        value.AllocateRegisters();
        result.AllocateRegisters();
        EXPECT_TRUE(emit(simd.simd, value, result).Succeeded());
        names[value.GetRegister(0, 0, 0)] = 2;
        names[result.GetRegister(0, 0, 0)] = 10;
    }
    CEmittedOnModel kernel(family, simd.block, names, {.first = 12, .step = 2});
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        kernel.Thread().SetDword(2, lane, g_cInputs[lane]);
    kernel.Run();
    std::vector<uint32_t> lanes;
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        lanes.push_back(kernel.Thread().Dword(10, lane));
    return lanes;
}

TEST(SimdEmitOnTheModel, ComputedEmittersGiveWhatTheyStandFor)
{
    const struct
    {
        const char* name;
        std::function<ErrorCode(CSimdTranslator&, CTemporary&, CTemporary&)> emit;
        std::function<uint32_t(uint32_t)> reference;
    } cases[] = {
        {"a | a << 8",
         [](CSimdTranslator& simd, CTemporary& value, CTemporary& result) {
             return simd.EmitSelfCombineBy8(COperandRef(result), {}, SOperandRecord(value));
         },
         [](uint32_t a) { return a | a << 8; }},
        {"a * 8 + 0, as a shift",
         [](CSimdTranslator& simd, CTemporary& value, CTemporary& result) {
             return simd.EmitMultiplyAdd(COperandRef(result), SOperandRecord(value), SOperandRecord::InitImmediateBits(8),
                                         SOperandRecord::InitImmediateBits(0));
         },
         [](uint32_t a) { return a * 8; }},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            const std::vector<uint32_t> lanes = RunEmitted(family, test.emit);
            for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                EXPECT_EQ(lanes[lane], test.reference(g_cInputs[lane])) << "lane " << lane;
        }
}

} // namespace
} // namespace TARN
