#include "optimizer/passes/dead_channels.h"

#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SDeadChannelCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* trimmed;       ///< worked out by hand
    uint32_t loadChannels = 0; ///< the compute load's channel mask after the pass, where there is one
};

/// r10, r11 and r12 take channels x, y and w of a compute load.
ErrorCode LoadXyw(SValueProgram& program)
{
    return program.Ir(0).AccessResource(COMPUTE_LOAD, {.channelMask = 0b1011}, {IRRegister(10), IRRegister(11), IRRegister(12)},
                                        {IRRegister(1), IRImmediate(7u), IRRegister(2)});
}

/// r20 takes the high half of r1 times r2, r21 the low half; the third destination is the lowering's own.
ErrorCode MultiplyWide(SValueProgram& program)
{
    CRefPtr<CIRAluInstruction> multiply;
    TARN_TRY(program.Ir(0).Alu(MUL_WIDE_I32, IRRegister(20), IRRegister(1), IRRegister(2), &multiply));
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(multiply->RemoveFromDefUse(chains));
    multiply->Destination(1).SetRegister(21);
    multiply->Destination(1).SetRegisterCount(multiply->Destination(0).RegisterCount());
    return multiply->RecordDefsAndUses(chains);
}

/// r30 = r1 times the factor plus r2, with a scratch register r31.
CBlockBuild MultiplyAdd(CIRSource factor)
{
    return [factor](SValueProgram& program) {
        CRefPtr<CIRAluInstruction> multiplyAdd;
        TARN_TRY(program.Ir(0).Alu(MAD_I32, IRRegister(30), IRRegister(1), factor, IRRegister(2), &multiplyAdd));
        CDefUseChains& chains = program.optimizer->Chains();
        TARN_TRY(multiplyAdd->RemoveFromDefUse(chains));
        multiplyAdd->Destination(1).SetRegister(31);
        multiplyAdd->Destination(1).SetRegisterCount(1);
        return multiplyAdd->RecordDefsAndUses(chains);
    };
}

/// r40 takes the four channels of a channel-masked read, which a split hands to r41 to r44.
ErrorCode ReadFourChannels(SValueProgram& program)
{
    TARN_TRY(program.Ir(0).AccessResource(COMPUTE_LOAD_CHANNELS_ADDR32, {.channelMask = 0xF}, {IRRegister(40)},
                                          {IRImmediate(7u), IRRegister(2)}));
    CIRInstruction* read = program.Find(0, COMPUTE_LOAD_CHANNELS_ADDR32);
    TARN_REQUIRE(read);
    TARN_TRY(read->RemoveFromDefUse(program.optimizer->Chains()));
    read->Destination(0).SetRegisterCount(4);
    TARN_TRY(read->RecordDefsAndUses(program.optimizer->Chains()));
    return program.Ir(0).Split(SPLIT, {IRRegister(41), IRRegister(42), IRRegister(43), IRRegister(44)}, IRRegister(40), 1);
}

/// r50 = r1 + r2 with its carry in f3.
ErrorCode AddWithCarry(SValueProgram& program)
{
    CRefPtr<CIRAluInstruction> add;
    TARN_TRY(program.Ir(0).Alu(ADD_CARRY_OUT, IRRegister(50), IRRegister(1), IRRegister(2), &add));
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(add->RemoveFromDefUse(chains));
    add->FlagDestination().SetRegister(3);
    return add->RecordDefsAndUses(chains);
}

const SDeadChannelCase g_cDeadChannelCases[] = {
    // Channel y goes: w's destination moves into its place.
    {"UnreadChannelOfALoadGoes", "store r10 r12 ; end", LoadXyw,
     "B0: ADD_I32 (8) = r10 r12 ; COMPUTE_LOAD (8) r10 r12 none = r1 #0x7 r2 ; END_THREAD (8) =", 0b1001},
    {"LoadReadInEveryChannelStays", "store r10 r11 r12 ; end", LoadXyw,
     "B0: ADD_I32 (8) = r10 r11 r12 ; COMPUTE_LOAD (8) r10 r11 r12 = r1 #0x7 r2 ; END_THREAD (8) =", 0b1011},
    // Nothing read: the mask never becomes empty; the clean-up removes such a load.
    {"UnreadLoadKeepsItsChannels", "end", LoadXyw, "B0: COMPUTE_LOAD (8) r10 r11 r12 = r1 #0x7 r2 ; END_THREAD (8) =", 0b1011},
    {"UnreadHighHalfGoes", "store r21 ; end", MultiplyWide,
     "B0: ADD_I32 (8) = r21 ; MUL_WIDE_I32 (8) none r21 r0 = r1 r2 ; END_THREAD (8) ="},
    {"UnreadLowHalfGoes", "store r20 ; end", MultiplyWide,
     "B0: ADD_I32 (8) = r20 ; MUL_WIDE_I32 (8) r20 none r0 = r1 r2 ; END_THREAD (8) ="},
    {"ScratchOfAMultiplyAddByAWordGoes", "store r30 ; end", MultiplyAdd(IRImmediate(300u)),
     "B0: ADD_I32 (8) = r30 ; MAD_I32 (8) r30 none = r1 #0x12c r2 ; END_THREAD (8) ="},
    {"ScratchOfAFullMultiplyAddStays", "store r30 ; end", MultiplyAdd(IRImmediate(0x12345u)),
     "B0: ADD_I32 (8) = r30 ; MAD_I32 (8) r30 r31 = r1 #0x12345 r2 ; END_THREAD (8) ="},
    // The response keeps x and z, one after the other: the split's parts for y and w go and z's takes the second register.
    {"UnreadChannelsOfAMaskedReadGo", "store r41 r43 ; end", ReadFourChannels,
     "B0: ADD_I32 (8) = r41 r43 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r40:x2 r0 = #0x7 r2 ; SPLIT (8) r41 none r43 none = r40:x2 ; "
     "END_THREAD (8) =",
     0b0101},
    {"MaskedReadReadInEveryChannelStays", "store r41 r42 r43 r44 ; end", ReadFourChannels,
     "B0: ADD_I32 (8) = r41 r42 r43 r44 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r40:x4 r0 = #0x7 r2 ; "
     "SPLIT (8) r41 r42 r43 r44 = r40:x4 ; END_THREAD (8) =",
     0xF},
    {"UnreadMaskedReadStays", "end", ReadFourChannels,
     "B0: COMPUTE_LOAD_CHANNELS_ADDR32 (8) r40:x4 r0 = #0x7 r2 ; SPLIT (8) r41 r42 r43 r44 = r40:x4 ; END_THREAD (8) =", 0xF},
    {"UnreadCarryGoes", "store r50 ; end", AddWithCarry,
     "B0: ADD_I32 (8) = r50 ; ADD_CARRY_OUT (8) r50 none = r1 r2 ; END_THREAD (8) ="},
    {"ReadCarryStays", "store r50 r3 ; end", AddWithCarry,
     "B0: ADD_I32 (8) = r50 r3 ; ADD_CARRY_OUT (8) r50 f3 = r1 r2 ; END_THREAD (8) ="},
};

class DeadChannels : public testing::TestWithParam<SDeadChannelCase>
{
};

TEST_P(DeadChannels, DropWhatNothingReads)
{
    const SDeadChannelCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CDeadChannelPass>(*program.optimizer, [](CDeadChannelPass& pass) { return pass.Run(1); }).Succeeded());
    EXPECT_EQ(program.Print(), test.trimmed);
    for (const IR_OPCODE opcode : {COMPUTE_LOAD, COMPUTE_LOAD_CHANNELS_ADDR32})
    {
        if (const auto* load = static_cast<const CIRComputeResourceInstruction*>(program.Find(0, opcode)))
        {
            EXPECT_EQ(load->GetChannelMask(), test.loadChannels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DeadChannels, testing::ValuesIn(g_cDeadChannelCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
