#include "optimizer/passes/lanes/simd16_legalization.h"

#include "ir/builder.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The programs name registers below this; the pass numbers its own from here, in this order: the two halves of
/// each split source, then each halved destination's two runs, then for each half its flag and its own registers.
constexpr uint32_t g_cFirstNewRegister = 64;

using BuildProgram = ErrorCode (*)(CIRInstructionList& list, const PLATFORM_STR& platform);

CIRBuilder Wide(CIRInstructionList& list, const PLATFORM_STR& platform)
{
    return CIRBuilder(list, platform).Width(16).Rows(4);
}

/// The square root sequence: one result, four registers of its own and a flag.
ErrorCode SquareRoot(const CIRBuilder& ir, uint32_t result, uint32_t first, uint32_t second = 14)
{
    return ir.Alu64(
        SQRT_MACRO_F64,
        {IRRegister(result), IRRegister(22), IRRegister(24), IRRegister(26), IRRegister(28), IRRegister(40), IRFlag(2)},
        {IRRegister(first), IRRegister(second), IRRegister(16), IRRegister(18)});
}

struct SHalvingCase
{
    const char* name;
    RENDER_CORE_FAMILY family;
    BuildProgram build;
    /// Worked out by hand from the rules of the pass.
    const char* halved;
};

/// A 16-lane write and a read of two channels at 64-bit addresses, and a split of what the read returns.
ErrorCode AccessesAtWideAddresses(CIRInstructionList& list, const PLATFORM_STR& platform)
{
    const CIRBuilder ir = CIRBuilder(list, platform).Width(16);
    TARN_TRY(ir.AccessResource(COMPUTE_STORE_ELEMENT_ADDR64, {.resourceFile = IL_REGISTER_TYPE::UAV}, {},
                               {IRRegister(2), IRRegister(6), IRRegister(12)}));
    TARN_TRY(ir.AccessResource(COMPUTE_LOAD_CHANNELS_ADDR64, {.resourceFile = IL_REGISTER_TYPE::UAV, .channelMask = 3},
                               {IRRegister(10)}, {IRRegister(2), IRRegister(14)}));
    return ir.Split(SPLIT, {IRRegister(30), IRRegister(32)}, IRRegister(10), 2);
}

const SHalvingCase g_cHalvingCases[] = {
    {"SimdEightAndOtherOpcodesStayWhole", RENDER_CORE_FAMILY::LOOM_C,
     [](CIRInstructionList& list, const PLATFORM_STR& platform) {
         TARN_TRY(Wide(list, platform).Alu64(ADD_I64, {IRRegister(10)}, {IRRegister(2), IRRegister(6)}));
         return SquareRoot(CIRBuilder(list, platform).Width(8).Rows(2), 20, 10);
     },
     "ADD_I64 (16) r10:x4 = r2:x4 r6:x4\n"
     "SQRT_MACRO_F64 (8) r20:x2 r22:x2 r24:x2 r26:x2 r28:x2 r40 f2 = r10:x2 r14:x2 r16:x2 r18:x2\n"},
    // The add's result reaches the halves only through a split, so the add is halved too and the halves read its halves.
    {"AddThatFeedsOnlyHalvesIsHalvedToo", RENDER_CORE_FAMILY::LOOM_C,
     [](CIRInstructionList& list, const PLATFORM_STR& platform) {
         TARN_TRY(Wide(list, platform).Alu64(ADD_I64, {IRRegister(10)}, {IRRegister(2), IRRegister(6)}));
         return SquareRoot(Wide(list, platform), 20, 10);
     },
     "SPLIT_HALVES (16) r88:x2 r89:x2 = r2:x4\n"
     "SPLIT_HALVES (16) r90:x2 r91:x2 = r6:x4\n"
     "ADD_I64 (8) r92:x2 = r88:x2 r90:x2\n"
     "ADD_I64 (8) g1 r94:x2 = r89:x2 r91:x2\n"
     "SPLIT_HALVES (16) r66:x2 r67:x2 = r14:x4\n"
     "SPLIT_HALVES (16) r68:x2 r69:x2 = r16:x4\n"
     "SPLIT_HALVES (16) r70:x2 r71:x2 = r18:x4\n"
     "SQRT_MACRO_F64 (8) r72:x2 r77:x2 r78:x2 r79:x2 r80:x2 r81 f76 = r92:x2 r66:x2 r68:x2 r70:x2\n"
     "SQRT_MACRO_F64 (8) g1 r74:x2 r83:x2 r84:x2 r85:x2 r86:x2 r87 f82 = r94:x2 r67:x2 r69:x2 r71:x2\n"
     "COMBINE_HALVES (16) r20:x4 = r72:x2 r74:x2\n"},
    {"ProducerWithAnotherReaderStays", RENDER_CORE_FAMILY::LOOM_C,
     [](CIRInstructionList& list, const PLATFORM_STR& platform) {
         TARN_TRY(Wide(list, platform).Alu64(ADD_I64, {IRRegister(10)}, {IRRegister(2), IRRegister(6)}));
         TARN_TRY(SquareRoot(Wide(list, platform), 20, 10));
         return Wide(list, platform).Alu64(ADD_I64, {IRRegister(50)}, {IRRegister(10), IRRegister(10)});
     },
     "ADD_I64 (16) r10:x4 = r2:x4 r6:x4\n"
     "SPLIT_HALVES (16) r64:x2 r65:x2 = r10:x4\n"
     "SPLIT_HALVES (16) r66:x2 r67:x2 = r14:x4\n"
     "SPLIT_HALVES (16) r68:x2 r69:x2 = r16:x4\n"
     "SPLIT_HALVES (16) r70:x2 r71:x2 = r18:x4\n"
     "SQRT_MACRO_F64 (8) r72:x2 r77:x2 r78:x2 r79:x2 r80:x2 r81 f76 = r64:x2 r66:x2 r68:x2 r70:x2\n"
     "SQRT_MACRO_F64 (8) g1 r74:x2 r83:x2 r84:x2 r85:x2 r86:x2 r87 f82 = r65:x2 r67:x2 r69:x2 r71:x2\n"
     "COMBINE_HALVES (16) r20:x4 = r72:x2 r74:x2\n"
     "ADD_I64 (16) r50:x4 = r10:x4 r10:x4\n"},
    // The first sequence's combine is split again for the second: both go, and the second reads the first's halves.
    {"CombineThatIsSplitAgainVanishes", RENDER_CORE_FAMILY::LOOM_C,
     [](CIRInstructionList& list, const PLATFORM_STR& platform) {
         TARN_TRY(SquareRoot(Wide(list, platform), 20, 10));
         return SquareRoot(Wide(list, platform), 30, 20);
     },
     "SPLIT_HALVES (16) r64:x2 r65:x2 = r10:x4\n"
     "SPLIT_HALVES (16) r66:x2 r67:x2 = r14:x4\n"
     "SPLIT_HALVES (16) r68:x2 r69:x2 = r16:x4\n"
     "SPLIT_HALVES (16) r70:x2 r71:x2 = r18:x4\n"
     "SQRT_MACRO_F64 (8) r72:x2 r77:x2 r78:x2 r79:x2 r80:x2 r81 f76 = r64:x2 r66:x2 r68:x2 r70:x2\n"
     "SQRT_MACRO_F64 (8) g1 r74:x2 r83:x2 r84:x2 r85:x2 r86:x2 r87 f82 = r65:x2 r67:x2 r69:x2 r71:x2\n"
     "SPLIT_HALVES (16) r90:x2 r91:x2 = r14:x4\n"
     "SPLIT_HALVES (16) r92:x2 r93:x2 = r16:x4\n"
     "SPLIT_HALVES (16) r94:x2 r95:x2 = r18:x4\n"
     "SQRT_MACRO_F64 (8) r96:x2 r101:x2 r102:x2 r103:x2 r104:x2 r105 f100 = r72:x2 r90:x2 r92:x2 r94:x2\n"
     "SQRT_MACRO_F64 (8) g1 r98:x2 r107:x2 r108:x2 r109:x2 r110:x2 r111 f106 = r74:x2 r91:x2 r93:x2 r95:x2\n"
     "COMBINE_HALVES (16) r30:x4 = r96:x2 r98:x2\n"},
    // Lanes 16 to 31 are halved into groups 2 and 3; an immediate is no register and goes to both halves as it is.
    {"UpperLanesAndImmediates", RENDER_CORE_FAMILY::LOOM_C,
     [](CIRInstructionList& list, const PLATFORM_STR& platform) {
         return Wide(list, platform)
             .ChannelGroup(2)
             .Alu64(SQRT_MACRO_F64,
                    {IRRegister(20), IRRegister(22), IRRegister(24), IRRegister(26), IRRegister(28), IRRegister(40), IRFlag(2)},
                    {IRRegister(10), IRImmediate(1u), IRRegister(16), IRRegister(18)});
     },
     "SPLIT_HALVES (16) g2 r64:x2 r65:x2 = r10:x4\n"
     "SPLIT_HALVES (16) g2 r66:x2 r67:x2 = r16:x4\n"
     "SPLIT_HALVES (16) g2 r68:x2 r69:x2 = r18:x4\n"
     "SQRT_MACRO_F64 (8) g2 r70:x2 r75:x2 r76:x2 r77:x2 r78:x2 r79 f74 = r64:x2 #0x1 r66:x2 r68:x2\n"
     "SQRT_MACRO_F64 (8) g3 r72:x2 r81:x2 r82:x2 r83:x2 r84:x2 r85 f80 = r65:x2 #0x1 r67:x2 r69:x2\n"
     "COMBINE_HALVES (16) g2 r20:x4 = r70:x2 r72:x2\n"},
    // Before LoomD a write at 64-bit addresses is halved, with its payload; a read is halved because a split reads its
    // result, and then the split is halved in its place and only the split's parts are joined.
    {"AccessesAtWideAddressesBeforeLoomD", RENDER_CORE_FAMILY::LOOM_C, AccessesAtWideAddresses,
     "SPLIT_HALVES (16) r64 r65 = r2:x2\n"
     "SPLIT_HALVES (16) r66:x2 r67:x2 = r6:x4\n"
     "SPLIT_HALVES (16) r68 r69 = r12:x2\n"
     "COMPUTE_STORE_ELEMENT_ADDR64 (8) r70:x3 = r64 r66:x2 r68\n"
     "COMPUTE_STORE_ELEMENT_ADDR64 (8) g1 r71:x3 = r65 r67:x2 r69\n"
     "SPLIT_HALVES (16) r72 r73 = r2:x2\n"
     "SPLIT_HALVES (16) r74:x2 r75:x2 = r14:x4\n"
     "COMPUTE_LOAD_CHANNELS_ADDR64 (8) r76:x2 r80:x2 = r72 r74:x2\n"
     "COMPUTE_LOAD_CHANNELS_ADDR64 (8) g1 r78:x2 r81:x2 = r73 r75:x2\n"
     "SPLIT (8) r82 r84 = r76:x2\n"
     "SPLIT (8) g1 r83 r85 = r78:x2\n"
     "COMBINE_HALVES (16) r30:x2 = r82 r83\n"
     "COMBINE_HALVES (16) r32:x2 = r84 r85\n"},
    {"AccessesAtWideAddressesStayWholeOnLoomD", RENDER_CORE_FAMILY::LOOM_D, AccessesAtWideAddresses,
     "COMPUTE_STORE_ELEMENT_ADDR64 (16) r0:x6 = r2:x2 r6:x4 r12:x2\n"
     "COMPUTE_LOAD_CHANNELS_ADDR64 (16) r10:x4 r0:x4 = r2:x2 r14:x4\n"
     "SPLIT (16) r30:x2 r32:x2 = r10:x4\n"},
};

struct SHalvingProgram
{
    SHalvingProgram(BuildProgram build, RENDER_CORE_FAMILY family) : target(family) { translator.build = build; }
    ErrorCode Create()
    {
        TARN_TRY(CreatePassOptimizer(target.GetPlatform(), translator, g_cFirstNewRegister, map, optimizer));
        return TrackAllInstructions(*optimizer);
    }
    ErrorCode Run() { return CSimd16LegalizationPass(*optimizer).Run(); }
    std::string Text() const
    {
        return PrintInstructions(optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0)->Instructions());
    }

    CTestTarget target;
    CTestTranslator translator{target, 16, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
};

class Simd16Legalization : public testing::TestWithParam<SHalvingCase>
{
};

TEST_P(Simd16Legalization, HalvesWhatCannotBeIssuedWhole)
{
    SHalvingProgram program(GetParam().build, GetParam().family);
    ASSERT_TRUE(program.Create().Succeeded());
    ASSERT_TRUE(program.Run().Succeeded());
    EXPECT_EQ(program.Text(), GetParam().halved);
    EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

INSTANTIATE_TEST_SUITE_P(Programs, Simd16Legalization, testing::ValuesIn(g_cHalvingCases),
                         [](const auto& test) { return test.param.name; });

TEST(Simd16LegalizationChains, HalvesAreDefinedAndReadWhereTheTextSays)
{
    SHalvingProgram program(g_cHalvingCases[1].build, RENDER_CORE_FAMILY::LOOM_C);
    ASSERT_TRUE(program.Create().Succeeded());
    ASSERT_TRUE(program.Run().Succeeded());
    const CDefUseChains& chains = program.optimizer->Chains();
    // The add's halves define what the square root's halves read; the whole add and the split between them are gone.
    ASSERT_NE(chains.GetDefinition(92), nullptr);
    EXPECT_EQ(chains.GetDefinition(92)->Opcode(), ADD_I64);
    EXPECT_EQ(chains.CountUses(92), 1u);
    EXPECT_EQ(chains.GetDefinition(10), nullptr);
    EXPECT_EQ(chains.CountUses(10), 0u);
    EXPECT_EQ(chains.GetDefinition(64), nullptr);
    ASSERT_NE(chains.GetDefinition(20), nullptr);
    EXPECT_EQ(chains.GetDefinition(20)->Opcode(), COMBINE_HALVES);
}

TEST(Simd16LegalizationTypes, HalvesOfASourceTakeTheTypeInWhichTheInstructionReadsIt)
{
    SHalvingProgram program(g_cHalvingCases[5].build, RENDER_CORE_FAMILY::LOOM_C);
    ASSERT_TRUE(program.Create().Succeeded());
    // The write reads its address, r6, as 64-bit values and r2 as it is; that r2 is negated says nothing of a type.
    program.optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0)->GetFirstInstruction()->Source(0).SetNegated();
    ASSERT_TRUE(program.Run().Succeeded());
    const CDefUseChains& chains = program.optimizer->Chains();
    for (const auto& [half, type] :
         {std::pair{64u, IR_TYPE::UNTYPED}, {65u, IR_TYPE::UNTYPED}, {66u, IR_TYPE::RAW64}, {67u, IR_TYPE::RAW64}})
    {
        const CIRInstruction* split = chains.GetDefinition(half);
        ASSERT_NE(split, nullptr) << half;
        EXPECT_EQ(split->Destination(split->FindDestinationByRegister(half)).DataType(), type) << half;
    }
}

TEST(Simd16LegalizationUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SHalvingCase& test : g_cHalvingCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SHalvingProgram program(test.build, test.family);
                TARN_TRY(program.Create());
                return program.Run();
            },
            1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

} // namespace
} // namespace TARN
