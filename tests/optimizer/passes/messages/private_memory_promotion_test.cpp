#include "optimizer/passes/messages/private_memory_promotion.h"

#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Blocks of the program text: B0 branches around B1, B2 joins.
constexpr const char* g_cProgram = "r1 = ; if L1 r1 ; store r10 ; L1: ; endif ; store r11 ; end";
constexpr uint32_t g_cBudget = 128;

/// Masks the thread id into element 6 of r3, at the start of `block`.
ErrorCode MaskThreadId(SValueProgram& program, uint32_t block)
{
    CRefPtr<CIRComputeAluInstruction> mask;
    TARN_TRY(
        CreateComputeAluInstruction(mask, program.optimizer->Pool(), MASK_THREAD_HEADER_ID, program.optimizer->Platform(), 1, 1));
    mask->SetNoMask();
    mask->Source(0) = IRElement(2, 5);
    mask->Source(1) = IRElement(3, 6);
    CBasicBlock& at = program.Block(block);
    return at.InsertInstructionBefore(at.FindFirstInsertionPoint(true), std::move(mask));
}

/// An access of private memory in front of the block's store, at the offsets in r4: a read into r20 and up, or a write of
/// r30 and up.
ErrorCode Access(SValueProgram& program, uint32_t block, IR_OPCODE opcode, uint32_t channelMask,
                 IL_REGISTER_TYPE file = IL_REGISTER_TYPE::PRIVATE_MEMORY, bool isPredicated = false)
{
    static uint32_t next = 0;
    const SComputeResourceForm form = {.isPredicated = isPredicated, .resourceFile = file, .channelMask = channelMask};
    const CIRBuilder ir = program.BeforeStore(block);
    const uint32_t result = 20 + 10 * (next++ % 4);
    switch (opcode)
    {
    case COMPUTE_STORE_ELEMENT_ADDR32:
        return ir.AccessResource(opcode, form, {}, {IRImmediate(0u), IRRegister(4), IRRegister(30)});
    case COMPUTE_STORE_CHANNELS_ADDR32:
        return ir.AccessResource(
            opcode, form, {}, {IRImmediate(0u), IRRegister(4), IRRegister(30), IRRegister(31), IRRegister(32), IRRegister(33)});
    case COMPUTE_ATOMIC_ADD_ADDR32:
        return ir.AccessResource(opcode, form, {IRRegister(result), IRRegister(result + 100)},
                                 {IRImmediate(0u), IRRegister(4), IRRegister(30)});
    default:
        return ir.AccessResource(opcode, form, {IRRegister(result), IRRegister(result + 100)}, {IRImmediate(0u), IRRegister(4)});
    }
}

struct SEstimateCase
{
    const char* name;
    uint32_t privateBytes; ///< of each lane
    CBlockBuild build;
    bool relocates;
    bool lacksRoom = false;
    uint32_t loopDepth = 0; ///< of B1
    bool usesGenericAddresses = false;
};

const SEstimateCase g_cEstimateCases[] = {
    {"ReadsOfFourChannels", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF);
     },
     true},
    {"ReadsOfOneElement", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_LOAD_ELEMENT_ADDR32, 0x1);
     },
     false},
    // A write of channels counts once for each channel, as its reads would.
    {"WritesOfChannels", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_STORE_CHANNELS_ADDR32, 0xF);
     },
     false},
    // Three channels in two accesses: exactly the share that pays.
    {"ARatioOfOneAndAHalf", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 2, COMPUTE_LOAD_CHANNELS_ADDR32, 0x3));
         return Access(program, 2, COMPUTE_LOAD_ELEMENT_ADDR32, 0x1);
     },
     true},
    // The same in the branch, whose accesses weigh half, is not enough.
    {"ARatioBelowIt", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0x3));
         return Access(program, 2, COMPUTE_LOAD_ELEMENT_ADDR32, 0x1);
     },
     false},
    // Four channels in three accesses fall short, unless the two-channel read is in a loop, where it weighs eight times:
    // (2 x 4 + 1 + 1) / (4 + 1 + 1), the branch halving the loop's weight.
    {"ShortOutsideALoop", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0x3));
         TARN_TRY(Access(program, 2, COMPUTE_LOAD_ELEMENT_ADDR32, 0x1));
         return Access(program, 2, COMPUTE_STORE_ELEMENT_ADDR32, 0x1);
     },
     false},
    {"EnoughInALoop", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0x3));
         TARN_TRY(Access(program, 2, COMPUTE_LOAD_ELEMENT_ADDR32, 0x1));
         return Access(program, 2, COMPUTE_STORE_ELEMENT_ADDR32, 0x1);
     },
     true, false, 1},
    // A block read takes a uniform address that the array has no form for.
    {"ABlockReadAnywhere", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF));
         return Access(program, 2, COMPUTE_LOAD_BLOCK_ADDR32, 0x1);
     },
     false},
    // Without the thread's id there is no start of its region.
    {"AnAccessBeforeTheThreadId", 16,
     [](SValueProgram& program) {
         TARN_TRY(Access(program, 0, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF));
         return MaskThreadId(program, 2);
     },
     false},
    {"NoAccess", 16, [](SValueProgram& program) { return MaskThreadId(program, 0); }, false},
    // An atomic has no form in the array, and a generic address may point into private memory, which then has to stay.
    {"AnAtomicOfPrivateMemory", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF));
         return Access(program, 2, COMPUTE_ATOMIC_ADD_ADDR32, 0x1);
     },
     false},
    {"AGenericAccess", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF));
         return Access(program, 2, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF, IL_REGISTER_TYPE::GENERIC_MEMORY);
     },
     false},
    {"APredicatedAccess", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         TARN_TRY(Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF));
         return Access(program, 2, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF, IL_REGISTER_TYPE::PRIVATE_MEMORY, true);
     },
     false},
    // Private memory reached through the address windows has global addresses.
    {"AddressWindows", 16,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF);
     },
     false, false, 0, true},
    // Eight lanes of 256 bytes take 64 registers, half the budget; 260 bytes take 65.
    {"HalfTheBudgetIsRoom", 256,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF);
     },
     true},
    {"MoreThanHalfIsNot", 260,
     [](SValueProgram& program) {
         TARN_TRY(MaskThreadId(program, 0));
         return Access(program, 1, COMPUTE_LOAD_CHANNELS_ADDR32, 0xF);
     },
     true, true},
};

struct SComputeProgram
{
    explicit SComputeProgram(uint32_t lanes = 8) : program(lanes), shader(MakeTestShader<CComputeShader>(program.target))
    {
        program.translator.shader = shader.Get();
    }

    SValueProgram program;
    CRefPtr<CComputeShader> shader;
};

class PrivateMemoryPromotion : public testing::TestWithParam<SEstimateCase>
{
};

TEST_P(PrivateMemoryPromotion, RelocatesWhereChannelsOutweighAccessesAndTheRegionFits)
{
    const SEstimateCase& test = GetParam();
    SComputeProgram compute;
    SValueProgram& program = compute.program;
    compute.shader->GetComputeData().privateMemorySize = test.privateBytes;
    compute.shader->GetComputeData().usesGenericAddresses = test.usesGenericAddresses;
    ASSERT_TRUE(program.Build(g_cProgram, test.build).Succeeded());
    program.Block(1).Depths().loop = test.loopDepth;
    const std::string before = program.Print();

    CPrivateMemoryPromotionPass::SOutcome outcome;
    CPrivateMemoryPromotionPass::SEstimate estimate;
    ASSERT_SUCCEEDS(RunPass<CPrivateMemoryPromotionPass>(
        *program.optimizer,
        [&](CPrivateMemoryPromotionPass& pass) {
            estimate = pass.Estimate();
            return pass.Run(outcome);
        },
        g_cBudget, 8u));
    EXPECT_EQ(estimate.relocates, test.relocates);
    EXPECT_EQ(estimate.lacksRoom, test.lacksRoom);
    EXPECT_EQ(outcome.isRelocated, test.relocates && !test.lacksRoom);
    EXPECT_EQ(outcome.isWantedWithoutRoom, test.relocates && test.lacksRoom);
    if (!outcome.isRelocated)
    {
        EXPECT_EQ(program.Print(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PrivateMemoryPromotion, testing::ValuesIn(g_cEstimateCases),
                         [](const auto& test) { return test.param.name; });

struct SRewriteCase
{
    const char* name;
    uint32_t lanes;
    IR_OPCODE opcode;
    uint32_t channelMask;
    uint32_t accessSize;
    const char* expected; ///< the block after the pass, by hand
    /// The element sizes and byte offsets of the array reads and writes, in block order.
    std::vector<std::pair<uint32_t, uint32_t>> elements;
};

// Eight lanes of 16 bytes are a region of four registers, r64 (sixteen lanes eight); the thread's start, the id times -128
// (-256 at sixteen lanes), is r66, and the offsets within the region come first among the registers after it. Accesses that
// would not pay by themselves are followed by a read of four channels into r40.
const SRewriteCase g_cRewriteCases[] = {
    {"AReadOfChannelsIsAReadOfTheArrayForEachAndACombine",
     8,
     COMPUTE_LOAD_CHANNELS_ADDR32,
     0xB,
     4,
     "B0: UNDEF_AT_BLOCK_ENTRY (0) r64:x4 = ; MASK_THREAD_HEADER_ID (1) nomask = r2.5 r3.6 ; "
     "MUL_WIDE_I32 (8) nomask r65 r66 r0 = r3.6 #0xffffff80 ; ADD_I32 (8) r67 = r4 r66.0 ; "
     "ARRAY_READ (8) r68 = r67 r64:x4 ; ARRAY_READ (8) r69 = r67 r64:x4 ; ARRAY_READ (8) r70 = r67 r64:x4 ; "
     "COMBINE (8) r20:x3 = r68 r69 r70 ; ADD_I32 (8) = r20 ; END_THREAD (8) =",
     {{4, 0}, {4, 4}, {4, 12}}},
    {"AReadOfOneElementReadsItIntoTheResult",
     8,
     COMPUTE_LOAD_ELEMENT_ADDR32,
     0x1,
     2,
     "B0: UNDEF_AT_BLOCK_ENTRY (0) r64:x4 = ; MASK_THREAD_HEADER_ID (1) nomask = r2.5 r3.6 ; "
     "MUL_WIDE_I32 (8) nomask r65 r66 r0 = r3.6 #0xffffff80 ; ADD_I32 (8) r67 = r4 r66.0 ; "
     "ARRAY_READ (8) r20 = r67 r64:x4 ; "
     "ADD_I32 (8) r68 = r4 r66.0 ; ARRAY_READ (8) r69 = r68 r64:x4 ; ARRAY_READ (8) r70 = r68 r64:x4 ; "
     "ARRAY_READ (8) r71 = r68 r64:x4 ; ARRAY_READ (8) r72 = r68 r64:x4 ; COMBINE (8) r40:x4 = r69 r70 r71 r72 ; "
     "ADD_I32 (8) = r20 ; END_THREAD (8) =",
     {{2, 0}, {4, 0}, {4, 4}, {4, 8}, {4, 12}}},
    // The disabled lanes of each write go to a register of their own.
    {"AWriteOfChannelsWritesEach",
     8,
     COMPUTE_STORE_CHANNELS_ADDR32,
     0x5,
     4,
     "B0: UNDEF_AT_BLOCK_ENTRY (0) r64:x4 = ; MASK_THREAD_HEADER_ID (1) nomask = r2.5 r3.6 ; "
     "MUL_WIDE_I32 (8) nomask r65 r66 r0 = r3.6 #0xffffff80 ; ADD_I32 (8) r67 = r4 r66.0 ; "
     "ARRAY_WRITE (8) r68 = r64:x4 r67 r30 ; ARRAY_WRITE (8) r69 = r64:x4 r67 r31 ; "
     "ADD_I32 (8) r70 = r4 r66.0 ; ARRAY_READ (8) r71 = r70 r64:x4 ; ARRAY_READ (8) r72 = r70 r64:x4 ; "
     "ARRAY_READ (8) r73 = r70 r64:x4 ; ARRAY_READ (8) r74 = r70 r64:x4 ; COMBINE (8) r40:x4 = r71 r72 r73 r74 ; "
     "ADD_I32 (8) = r20 ; END_THREAD (8) =",
     {{4, 0}, {4, 8}, {4, 0}, {4, 4}, {4, 8}, {4, 12}}},
    // A write takes eight lanes: the offsets and the value of sixteen come apart in halves.
    {"WritesOfSixteenLanesGoByHalves",
     16,
     COMPUTE_STORE_ELEMENT_ADDR32,
     0x1,
     4,
     "B0: UNDEF_AT_BLOCK_ENTRY (0) r64:x8 = ; MASK_THREAD_HEADER_ID (1) nomask = r2.5 r3.6 ; "
     "MUL_WIDE_I32 (8) nomask r65 r66 r0 = r3.6 #0xffffff00 ; ADD_I32 (16) r67:x2 = r4:x2 r66.0 ; "
     "SPLIT_HALVES (16) r68 r69 = r67:x2 ; SPLIT_HALVES (16) r70 r71 = r30:x2 ; ARRAY_WRITE (8) r72 = r64:x8 r68 r70 ; "
     "ARRAY_WRITE (8) g1 r73 = r64:x8 r69 r71 ; ADD_I32 (16) r74:x2 = r4:x2 r66.0 ; ARRAY_READ (16) r75:x2 = r74:x2 r64:x8 ; "
     "ARRAY_READ (16) r76:x2 = r74:x2 r64:x8 ; ARRAY_READ (16) r77:x2 = r74:x2 r64:x8 ; "
     "ARRAY_READ (16) r78:x2 = r74:x2 r64:x8 ; COMBINE (16) r40:x8 = r75:x2 r76:x2 r77:x2 r78:x2 ; "
     "ADD_I32 (8) = r20 ; END_THREAD (8) =",
     {{4, 0}, {4, 0}, {4, 0}, {4, 4}, {4, 8}, {4, 12}}},
};

class PrivateMemoryRewrite : public testing::TestWithParam<SRewriteCase>
{
};

TEST_P(PrivateMemoryRewrite, TurnsAccessesIntoArrayReadsAndWritesAtOffsetsWithinTheThreadsRegion)
{
    const SRewriteCase& test = GetParam();
    SComputeProgram compute(test.lanes);
    SValueProgram& program = compute.program;
    compute.shader->GetComputeData().privateMemorySize = 16;
    const uint32_t rows = test.lanes / 8;
    ASSERT_TRUE(
        program
            .Build("store r20 ; end",
                   [&](SValueProgram& built) {
                       TARN_TRY(MaskThreadId(built, 0));
                       const SComputeResourceForm form = {.resourceFile = IL_REGISTER_TYPE::PRIVATE_MEMORY,
                                                          .channelMask = test.channelMask};
                       const CIRBuilder ir = built.BeforeStore(0).Rows(rows);
                       const auto channels = static_cast<uint32_t>(std::popcount(test.channelMask));
                       const CIRDestination results[] = {IRRegister(20), IRRegister(120)};
                       std::vector<CIRSource> sources = {IRImmediate(0u), IRRegister(4)};
                       const RESOURCE_ACCESS access = DescribeResourceOpcode(test.opcode).access;
                       const bool isWrite = IsAnyOf(access, RESOURCE_ACCESS::STORE_CHANNELS, RESOURCE_ACCESS::STORE_ELEMENT);
                       for (uint32_t channel = 0; isWrite && channel < channels; ++channel)
                           sources.emplace_back(IRRegister(30 + channel));
                       CRefPtr<CIRComputeResourceInstruction> made;
                       TARN_TRY(ir.AccessResourceFrom(
                           test.opcode, form, std::span(results).subspan(isWrite ? 1 : 0, isWrite ? 1 : 2), sources, &made));
                       made->SetAccessSize(test.accessSize);
                       // A read of four channels after an access that would not pay by itself.
                       if (test.channelMask == 0x1 || isWrite)
                       {
                           const CIRDestination read[] = {IRRegister(40), IRRegister(140)};
                           const CIRSource at[] = {IRImmediate(0u), IRRegister(4)};
                           TARN_TRY(ir.AccessResourceFrom(COMPUTE_LOAD_CHANNELS_ADDR32,
                                                          {.resourceFile = IL_REGISTER_TYPE::PRIVATE_MEMORY, .channelMask = 0xF},
                                                          read, at));
                       }
                       return ErrorCode::Ok();
                   })
            .Succeeded());

    CPrivateMemoryPromotionPass::SOutcome outcome;
    ASSERT_SUCCEEDS(RunPass<CPrivateMemoryPromotionPass>(
        *program.optimizer, [&](CPrivateMemoryPromotionPass& pass) { return pass.Run(outcome); }, g_cBudget, test.lanes));
    EXPECT_TRUE(outcome.isRelocated);
    EXPECT_EQ(program.Print(), test.expected);

    std::vector<std::pair<uint32_t, uint32_t>> elements;
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (!instruction.IsRemoved() && IsAnyOf(instruction.Opcode(), ARRAY_READ, ARRAY_WRITE))
        {
            const SArrayElement element = static_cast<const CIRDataMovementInstructionLoomA&>(instruction).GetElement();
            elements.emplace_back(element.size, element.byteOffset);
        }
    }
    EXPECT_EQ(elements, test.elements);
}

INSTANTIATE_TEST_SUITE_P(Programs, PrivateMemoryRewrite, testing::ValuesIn(g_cRewriteCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
