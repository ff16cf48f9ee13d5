// The thread and payload layouts of LoomD hull shaders that serve two or eight patches a thread, worked out by hand.
#include "drivers/hull/hull_payload_loom_d.h"

#include "il/instruction_builder.h"
#include "native/kernel/native_kernel.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"
#include "support/containers/chunk_buffer.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;
using USAGE = PAYLOAD_USAGE;

struct SHullLayoutBench
{
    explicit SHullLayoutBench(CLIENT client = CLIENT::D3D10)
        : target(RENDER_CORE_FAMILY::LOOM_D, client), shader(MakeTestShader<CHullShader>(target))
    {
        EXPECT_TRUE(shader->BeginControlPointPhase().Succeeded());
    }

    /// A control-point program too long to count as short.
    void MakeControlPointPhaseLong()
    {
        CHullControlPointPhase& phase = *shader->GetControlPointPhase();
        phase.DeclareTemporaryRegister(0);
        CILEmitter emit(phase);
        for (uint32_t instruction = 0; instruction < 80; ++instruction)
            emit.Mov(IL::Temp(0), IL::Temp(0));
        EXPECT_TRUE(emit.Status().Succeeded());
    }

    void DeclareInputs(std::initializer_list<std::pair<uint32_t, SHADER_MASK>> inputs)
    {
        for (const auto& [number, mask] : inputs)
            shader->DeclareInputSignature(number, SHADER_USAGE::NONE, mask);
    }

    SHullThreadLayoutLoomD Layout(HULL_DISPATCH_MODE mode, SHullControlPointCounts counts)
    {
        return ComputeHullThreadLayoutLoomD(target, *shader, key, mode, counts, constantPairs);
    }

    CTestTarget target;
    CRefPtr<CHullShader> shader;
    SHullShaderKey key = {};
    CRegisterSet constantPairs;
};

TEST(HullThreadLayoutLoomD, CountsThreadsHandlesAndPushedRegisters)
{
    struct SCase
    {
        const char* name;
        HULL_DISPATCH_MODE mode;
        bool isLong;
        bool synchronizesPatch;
        SHullThreadLayoutLoomD expected;
    };
    // Four input control points of three registers, four output control points, three patch-constant threads, constants
    // 0 to 3 in two pairs.
    const SCase cases[] = {
        {"two patches", DUAL_PATCH, true, false, {1, true, false, 1, 3, 2, 4 * 3 + 1 + 1 + 2}},
        // The pushed registers count each channel once.
        {"eight patches", EIGHT_PATCH, true, false, {4, false, false, 2, 12, 2, 4 * 12 + 2 + 2}},
        {"eight patches, short", EIGHT_PATCH, false, false, {1, true, false, 2, 12, 2, 4 * 12 + 1 + 2 + 2}},
        // A patch whose threads meet reads its inputs through one handle for each input control point.
        {"eight patches, handles", EIGHT_PATCH, true, true, {4, false, true, 2 + 4, 0, 2, 6 + 2}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SHullLayoutBench bench;
        bench.shader->GetHullData().synchronizesPatch = test.synchronizesPatch;
        if (test.isLong)
            bench.MakeControlPointPhaseLong();
        bench.DeclareInputs({{0, SHADER_MASK::XYZW}, {1, SHADER_MASK::XYZW}, {2, SHADER_MASK::XYZW}});
        bench.shader->GetHullData().patchConstantThreadCount = 3;
        bench.shader->GetHullData().inputControlPointCount = 4;
        for (uint32_t number = 0; number < 4; ++number)
            bench.shader->DeclareConstantRegister(number);
        const SHullThreadLayoutLoomD layout = bench.Layout(test.mode, {4, 4});
        EXPECT_EQ(layout.threadCount, test.expected.threadCount);
        EXPECT_EQ(layout.isSingleThread, test.expected.isSingleThread);
        EXPECT_EQ(layout.pullsInputs, test.expected.pullsInputs);
        EXPECT_EQ(layout.headerRegisters, test.expected.headerRegisters);
        EXPECT_EQ(layout.pushedInputRegisters, test.expected.pushedInputRegisters);
        EXPECT_EQ(layout.constantPairs, test.expected.constantPairs);
        EXPECT_EQ(layout.payloadRegisters, test.expected.payloadRegisters);
        EXPECT_EQ(bench.constantPairs.GetCount(), 4u);
    }

    // An OpenGL key of 32 input control points of five registers, six when even: 192 registers are too many to push.
    SHullLayoutBench openGL(CLIENT::OPENGL);
    openGL.DeclareInputs({{0, SHADER_MASK::XYZW}, {4, SHADER_MASK::X}});
    openGL.key.inputControlPointCount = 32;
    openGL.shader->DeclarePrimitiveID();
    const SHullThreadLayoutLoomD large = openGL.Layout(DUAL_PATCH, {32, 32});
    EXPECT_TRUE(large.pullsInputs);
    EXPECT_EQ(large.headerRegisters, 1u + 1 + 1);
    // One thread a patch writes no header register of its own for OpenGL.
    EXPECT_EQ(large.payloadRegisters, 3u);
}

/// The registers of the entries, from the map's first.
struct SEntry
{
    USAGE usage;
    uint32_t index = 0;
    uint32_t channel = 0;
};

void ExpectEntries(const CRegisterMap& map, const std::vector<std::pair<SEntry, uint32_t>>& entries)
{
    for (const auto& [entry, expected] : entries)
    {
        uint32_t number = UINT32_MAX;
        EXPECT_TRUE(map.FindBoundRegister({entry.usage, {entry.index, entry.channel, 0}}, number))
            << static_cast<uint32_t>(entry.usage) << "(" << entry.index << "," << entry.channel << ")";
        EXPECT_EQ(number, expected) << static_cast<uint32_t>(entry.usage) << "(" << entry.index << "," << entry.channel << ")";
    }
}

CRefPtr<CSimdRegisterMapHullLoomD> MakeMap(uint32_t handles)
{
    CRefPtr<CSimdRegisterMapHullLoomD> map;
    EXPECT_TRUE(CreateRegisterMap(map, 4u, 32u, 4u, 4u, 1u, 1u, 0u, handles).Succeeded());
    EXPECT_TRUE(map && map->ResetUnionFind().Succeeded());
    return map;
}

TEST(HullPayloadMapLoomD, PushesOnlyTheDeclaredChannelsOfTheControlPointPhase)
{
    SHullLayoutBench bench;
    bench.DeclareInputs({{0, SHADER_MASK::XZ}, {2, SHADER_MASK::XYZW}});
    bench.shader->DeclareOutput(0, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::X);
    bench.shader->DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(2, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    const CRefPtr<CSimdRegisterMapHullLoomD> map = MakeMap(0);
    SHullThreadLayoutLoomD layout;
    SHullPayloadResultsLoomD results;
    ASSERT_TRUE(BuildHullPayloadMapLoomD(*map, *bench.shader, bench.key, EIGHT_PATCH, layout, 2, true, results).Succeeded());
    // Each register up to the highest input takes four registers, padded to an even count of registers; only the declared
    // channels of the declared ones have entries. The second control point starts at element 4.
    ExpectEntries(*map, {{{USAGE::THREAD_HEADER}, 0},
                         {{USAGE::HULL_OUTPUT_HANDLES}, 1},
                         {{USAGE::HULL_PUSHED_INPUT, 0, 0}, 2},
                         {{USAGE::HULL_PUSHED_INPUT, 0, 2}, 4},
                         {{USAGE::HULL_PUSHED_INPUT, 2, 0}, 10},
                         {{USAGE::HULL_PUSHED_INPUT, 2, 3}, 13},
                         {{USAGE::HULL_PUSHED_INPUT, 4, 0}, 18},
                         {{USAGE::HULL_PUSHED_INPUT, 6, 1}, 27}});
    uint32_t unused = 0;
    EXPECT_FALSE(map->FindBoundRegister({USAGE::HULL_PUSHED_INPUT, {0, 1, 0}}, unused));
    EXPECT_FALSE(map->FindBoundRegister({USAGE::HULL_PUSHED_INPUT, {3, 0, 0}}, unused));
    EXPECT_EQ(map->GetBase(), 2u + 2 * 16);
    EXPECT_EQ(results.inputMasks[0], 0b101u);
    EXPECT_EQ(results.attributeMode, 2u);
    EXPECT_EQ(results.controlPointOutputPairs, 2u);
    EXPECT_EQ(results.pushedInputPairs, 2u);
}

TEST(HullPayloadMapLoomD, PadsEachControlPointOfThePatchConstantPhaseToAnEvenCount)
{
    SHullLayoutBench bench;
    bench.DeclareInputs({{0, SHADER_MASK::XYZW}, {1, SHADER_MASK::X}, {2, SHADER_MASK::X}});
    bench.shader->DeclarePrimitiveID();
    bench.shader->DeclareConstantRegister(5);
    const CRefPtr<CSimdRegisterMapHullLoomD> map = MakeMap(0);
    SHullThreadLayoutLoomD layout;
    layout.isSingleThread = true;
    SHullPayloadResultsLoomD results;
    ASSERT_TRUE(BuildHullPayloadMapLoomD(*map, *bench.shader, bench.key, DUAL_PATCH, layout, 2, false, results).Succeeded());
    ExpectEntries(*map, {{{USAGE::THREAD_HEADER}, 0},
                         {{USAGE::HULL_PATCH_PRIMITIVE_ID}, 1},
                         {{USAGE::HULL_ALTERNATE_CONSTANT_PAIR, 4}, 2},
                         {{USAGE::HULL_PATCH_PUSHED_INPUT, 0}, 3},
                         {{USAGE::HULL_PATCH_PUSHED_INPUT, 2}, 5},
                         {{USAGE::HULL_PATCH_PUSHED_INPUT, 4}, 7},
                         {{USAGE::HULL_PATCH_PUSHED_INPUT, 6}, 9},
                         {{USAGE::HULL_PATCH_HEADER}, 11}});
    EXPECT_EQ(results.inputMasks[3], 0b111u);
    EXPECT_EQ(results.pushedInputPairs, 2u);
}

TEST(HullPayloadMapLoomD, PushesEveryRegisterUpToTheHighestInputWhereTheSignatureHasAGap)
{
    // Inputs 0 and 3 of three input control points: each control point is sent its registers 0 to 3, two pairs, so input 3
    // of a control point lies three registers (twelve, eight patches a thread) past its input 0, and the next control point
    // follows on. Inputs 0 and 2 are sent as 0 to 3 as well: the padding goes by the highest input, not by the declared
    // count, as the elements that the kernel reads are numbered.
    struct SCase
    {
        const char* name;
        HULL_DISPATCH_MODE mode;
        uint32_t secondInput;
        uint32_t header;
        std::vector<std::pair<SEntry, uint32_t>> entries;
    };
    const SCase cases[] = {
        {"two patches, inputs 0 and 3",
         DUAL_PATCH,
         3,
         1,
         {{{USAGE::HULL_PATCH_PUSHED_INPUT, 0}, 1},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 3}, 4},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 4}, 5},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 7}, 8},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 11}, 12}}},
        {"two patches, inputs 0 and 2",
         DUAL_PATCH,
         2,
         1,
         {{{USAGE::HULL_PATCH_PUSHED_INPUT, 0}, 1},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 2}, 3},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 4}, 5},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 10}, 11}}},
        {"eight patches, inputs 0 and 3",
         EIGHT_PATCH,
         3,
         2,
         {{{USAGE::HULL_PATCH_PUSHED_INPUT, 0, 0}, 2},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 3, 0}, 14},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 3, 3}, 17},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 4, 0}, 18},
          {{USAGE::HULL_PATCH_PUSHED_INPUT, 11, 3}, 49}}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SHullLayoutBench bench;
        bench.MakeControlPointPhaseLong();
        bench.DeclareInputs({{0, SHADER_MASK::XYZW}, {test.secondInput, SHADER_MASK::XYZW}});
        bench.shader->GetHullData().inputControlPointCount = 3;
        const uint32_t registersPerInput = test.mode == EIGHT_PATCH ? 4 : 1;
        const SHullThreadLayoutLoomD layout = bench.Layout(test.mode, {3, 3});
        ASSERT_FALSE(layout.pullsInputs);
        EXPECT_EQ(layout.pushedInputRegisters, (test.secondInput + 1) * registersPerInput);

        const CRefPtr<CSimdRegisterMapHullLoomD> map = MakeMap(0);
        SHullPayloadResultsLoomD results;
        ASSERT_TRUE(BuildHullPayloadMapLoomD(*map, *bench.shader, bench.key, test.mode, layout, 3, false, results).Succeeded());
        ExpectEntries(*map, test.entries);
        // Nothing names a register that the signature leaves out.
        uint32_t unused = 0;
        EXPECT_FALSE(map->FindBoundRegister({USAGE::HULL_PATCH_PUSHED_INPUT, {1, 0, 0}}, unused));
        EXPECT_EQ(results.pushedInputPairs, 2u) << "the read length of a control point";
        // One thread for both patches ends with the patch header.
        EXPECT_EQ(map->GetBase(), test.header + 3 * 4 * registersPerInput + (layout.isSingleThread ? 1 : 0));
    }
}

TEST(HullPayloadMapLoomD, GivesEachInputHandleAnEntry)
{
    SHullLayoutBench bench;
    const CRefPtr<CSimdRegisterMapHullLoomD> map = MakeMap(3);
    SHullThreadLayoutLoomD layout;
    layout.pullsInputs = true;
    SHullPayloadResultsLoomD results;
    ASSERT_TRUE(BuildHullPayloadMapLoomD(*map, *bench.shader, bench.key, EIGHT_PATCH, layout, 3, false, results).Succeeded());
    ExpectEntries(*map, {{{USAGE::HULL_PATCH_OUTPUT_HANDLES}, 1},
                         {{USAGE::HULL_PATCH_INPUT_HANDLES, 0}, 2},
                         {{USAGE::HULL_PATCH_INPUT_HANDLES, 2}, 4}});
    EXPECT_EQ(map->GetBase(), 5u);
}

TEST(HullPatchLanesLoomD, FlagsTheLanesOfThePatchesThatAThreadServes)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    const CRefPtr<CNativeKernel> kernel = CreateNativeKernel(target);
    ASSERT_TRUE(kernel);
    CChunkBuffer buffer;
    ASSERT_TRUE(AppendHullPatchLanes(*kernel, buffer, DUAL_PATCH).Succeeded());
    ASSERT_TRUE(AppendHullPatchLanes(*kernel, buffer, EIGHT_PATCH).Succeeded());
    EXPECT_EQ(AppendHullPatchLanes(*kernel, buffer, SINGLE_PATCH), ErrorCode::Failed());
    EXPECT_EQ(PrintCode({buffer.GetContiguousData(), buffer.Size()}, target.GetPlatform()),
              Listing({"mov (1) f0:ud 0x11:ud {nomask}", "mov (1) f0:ud 0xff:ud {nomask}"}));
    // The words go to the buffer as they stand; the kernel counts none of them.
    EXPECT_EQ(kernel->GetInstructionCount(), 0u);
}

} // namespace
} // namespace TARN
