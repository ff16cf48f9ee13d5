#include "optimizer/passes/removal/dead_channels.h"

#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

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
    multiply->SetDestinationRegister(1, 21);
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
        multiplyAdd->SetDestinationRegister(1, 31);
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
    add->SetFlagDestinationRegister(3);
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

// ---- Message responses: samples late in the second half, data-port reads early in the first

struct SResponseCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t mode;
    RENDER_CORE_FAMILY family;
    uint32_t lanes;
    const char* trimmed; ///< worked out by hand
    uint32_t channels;   ///< the message's channel mask after the pass
    bool hasHeader = false;
};

/// Gives destination 0 of `message` the registers of four channels of `lanes` lanes.
ErrorCode ResizeResponse(SValueProgram& program, CIRInstruction& message, uint32_t lanes)
{
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(message.RemoveFromDefUse(chains));
    message.Destination(0).SetRegisterCount(4 * lanes / 8);
    return message.RecordDefsAndUses(chains);
}

/// A split of the four channels of r60 into r61 to r64.
ErrorCode SplitFourChannels(SValueProgram& program, uint32_t lanes)
{
    return program.Ir(0).Split(SPLIT, {IRRegister(61), IRRegister(62), IRRegister(63), IRRegister(64)},
                               SIROperand::MakeSource(60, 4 * lanes / 8), lanes / 8);
}

/// A sample at the coordinates r1 and r2, with the thread's header in r3, into r60, which a split hands to r61 to r64; its
/// payload is r70.
CBlockBuild SampleFourChannels(uint32_t lanes, IR_OPCODE opcode = SAMPLE)
{
    return [lanes, opcode](SValueProgram& program) {
        CRefPtr<CIRSamplerInstruction> sample;
        TARN_TRY(program.Ir(0).Sample({.opcode = opcode, .coordinateCount = 2}, {IRRegister(60), IRRegister(70)},
                                      {IRRegister(1), IRRegister(2), IRRegister(3)}, &sample));
        TARN_TRY(ResizeResponse(program, *sample, lanes));
        return SplitFourChannels(program, lanes);
    };
}

/// A raw read at the address r1 into r60, which a split hands to r61 to r64; its payload is r70.
CBlockBuild ReadRawFourChannels(uint32_t lanes)
{
    return [lanes](SValueProgram& program) {
        CRefPtr<CIRMemoryAccessInstructionLoomA> read;
        TARN_TRY(program.Ir(0).Load(LOAD_RAW, {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(60), IRRegister(70)}, {IRRegister(1)},
                                    &read));
        read->SetResourceKind(IL_REGISTER_TYPE::UAV);
        TARN_TRY(ResizeResponse(program, *read, lanes));
        return SplitFourChannels(program, lanes);
    };
}

using enum RENDER_CORE_FAMILY;

const SResponseCase g_cResponseCases[] = {
    // Sixteen lanes, two channels read: the response keeps them, with the header that asks for them.
    {"SampleKeepsTheChannelsRead", "store r61 r62 ; end", SampleFourChannels(16), 2, LOOM_C, 16,
     "B0: ADD_I32 (8) = r61 r62 ; SAMPLE (16) r60:x4 r70:x5 = r1:x2 r2:x2 r3 ; SPLIT (16) r61:x2 r62:x2 none none = r60:x4 ; "
     "END_THREAD (8) =",
     0b0011, true},
    {"SampleOnLoomDKeepsTheHeaderOfItsChannels", "store r61 r62 ; end", SampleFourChannels(16), 2, LOOM_D, 16,
     "B0: ADD_I32 (8) = r61 r62 ; SAMPLE (16) r60:x4 r70:x5 = r1:x2 r2:x2 r3 ; SPLIT (16) r61:x2 r62:x2 none none = r60:x4 ; "
     "END_THREAD (8) =",
     0b0011, true},
    {"SixteenLaneSampleOnLoomA", "store r61 r63 ; end", SampleFourChannels(16), 2, LOOM_A, 16,
     "B0: ADD_I32 (8) = r61 r63 ; SAMPLE (16) r60:x4 r70:x5 = r1:x2 r2:x2 r3 ; SPLIT (16) r61:x2 none r63:x2 none = r60:x4 ; "
     "END_THREAD (8) =",
     0b0101, true},
    // Three channels read: dropping the header is worth more than one channel.
    {"SampleOfThreeChannelsLosesOnlyItsHeader", "store r61 r62 r64 ; end", SampleFourChannels(16), 2, LOOM_C, 16,
     "B0: ADD_I32 (8) = r61 r62 r64 ; SAMPLE (16) r60:x8 r70:x4 = r1:x2 r2:x2 none ; "
     "SPLIT (16) r61:x2 r62:x2 r63:x2 r64:x2 = r60:x8 ; END_THREAD (8) =",
     0xF, false},
    // Eight lanes keep their channels: only the header goes.
    {"EightLaneSampleLosesOnlyItsHeader", "store r61 r62 ; end", SampleFourChannels(8), 2, LOOM_C, 8,
     "B0: ADD_I32 (8) = r61 r62 ; SAMPLE (8) r60:x4 r70:x2 = r1 r2 none ; SPLIT (8) r61 r62 r63 r64 = r60:x4 ; END_THREAD (8) =",
     0xF, false},
    {"EightLaneSampleOnLoomAKeepsItsChannels", "store r61 ; end", SampleFourChannels(8), 2, LOOM_A, 8,
     "B0: ADD_I32 (8) = r61 ; SAMPLE (8) r60:x4 r70:x2 = r1 r2 none ; SPLIT (8) r61 r62 r63 r64 = r60:x4 ; END_THREAD (8) =", 0xF,
     false},
    {"GatherKeepsItsChannels", "store r61 ; end", SampleFourChannels(16, GATHER4), 2, LOOM_C, 16,
     "B0: ADD_I32 (8) = r61 ; GATHER4 (16) r60:x8 r70:x4 = r1:x2 r2:x2 none ; SPLIT (16) r61:x2 r62:x2 r63:x2 r64:x2 = r60:x8 ; "
     "END_THREAD (8) =",
     0xF, false},
    {"SampleIsLeftAloneBeforeTheLastRun", "store r61 ; end", SampleFourChannels(16), 1, LOOM_C, 16,
     "B0: ADD_I32 (8) = r61 ; SAMPLE (16) r60:x8 r70:x5 = r1:x2 r2:x2 r3 ; SPLIT (16) r61:x2 r62:x2 r63:x2 r64:x2 = r60:x8 ; "
     "END_THREAD (8) =",
     0xF, true},
    {"SampleReadWholeLosesOnlyItsHeader", "store r60 ; end",
     [](SValueProgram& program) {
         CRefPtr<CIRSamplerInstruction> sample;
         TARN_TRY(program.Ir(0).Sample({.opcode = SAMPLE, .coordinateCount = 2}, {IRRegister(60), IRRegister(70)},
                                       {IRRegister(1), IRRegister(2), IRRegister(3)}, &sample));
         return ResizeResponse(program, *sample, 16);
     },
     2, LOOM_C, 16, "B0: ADD_I32 (8) = r60 ; SAMPLE (16) r60:x8 r70:x4 = r1:x2 r2:x2 none ; END_THREAD (8) =", 0xF, false},
    {"RawReadKeepsTheChannelsRead", "store r61 r63 ; end", ReadRawFourChannels(8), 0, LOOM_C, 8,
     "B0: ADD_I32 (8) = r61 r63 ; LOAD_RAW (8) r60:x2 r70 = r1 ; SPLIT (8) r61 none r63 none = r60:x2 ; END_THREAD (8) =",
     0b0101},
    // One register left: the read writes the split's part itself.
    {"RawReadOfOneChannelWritesItsReader", "store r63 ; end", ReadRawFourChannels(8), 0, LOOM_C, 8,
     "B0: ADD_I32 (8) = r63 ; LOAD_RAW (8) r63 r70 = r1 ; END_THREAD (8) =", 0b0100},
    {"RawReadIsLeftAloneAfterTheFirstRun", "store r61 ; end", ReadRawFourChannels(8), 1, LOOM_C, 8,
     "B0: ADD_I32 (8) = r61 ; LOAD_RAW (8) r60:x4 r70 = r1 ; SPLIT (8) r61 r62 r63 r64 = r60:x4 ; END_THREAD (8) =", 0xF},
};

class DeadResponseChannels : public testing::TestWithParam<SResponseCase>
{
};

TEST_P(DeadResponseChannels, ShrinkToWhatIsRead)
{
    const SResponseCase& test = GetParam();
    SValueProgram program(test.lanes, test.family);
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(
        RunPass<CDeadChannelPass>(*program.optimizer, [&](CDeadChannelPass& pass) { return pass.Run(test.mode); }).Succeeded());
    EXPECT_EQ(program.Print(), test.trimmed);
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        if (instruction.Kind() == IR_KIND::SAMPLER)
        {
            const auto& sample = static_cast<const CIRSamplerInstruction&>(instruction);
            EXPECT_EQ(sample.GetChannelMask(), test.channels);
            EXPECT_EQ(sample.HasMessageHeader(), test.hasHeader);
            EXPECT_FALSE(sample.NeedsMessageHeader() && !sample.HasMessageHeader());
        }
        else if (instruction.Kind() == IR_KIND::MEMORY_ACCESS)
        {
            EXPECT_EQ(static_cast<const CIRSurfaceAccessInstruction&>(instruction).GetChannelMask(), test.channels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DeadResponseChannels, testing::ValuesIn(g_cResponseCases),
                         [](const auto& test) { return test.param.name; });

// ---- The vec4 path: write masks

constexpr uint8_t g_cX = 0x1, g_cXxxx = 0x00, g_cYyyy = 0x55;

struct SVec4Case
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* narrowed; ///< worked out by hand
    uint32_t writeMask;   ///< of the instruction that defines `written`, where it stays
    uint32_t keptMask;    ///< of its old value
    uint32_t written = 2;
};

/// r2 = r1 + r1 in every channel.
ErrorCode AddR1(SValueProgram& program)
{
    return program.Ir(0).Vec4Alu(VEC4_ADD_F32, IRRegister(2).Typed(IR_TYPE::F32), {IRRegister(1), IRRegister(1)});
}

/// `result` = one channel of `read` (by `swizzle`) plus r1, in every channel.
ErrorCode AddChannelOf(SValueProgram& program, uint32_t result, uint32_t read, uint8_t swizzle)
{
    return program.Ir(0).Vec4Alu(VEC4_ADD_F32, IRRegister(result).Typed(IR_TYPE::F32),
                                 {IRRegister(read).Channels(swizzle), IRRegister(1)});
}

/// `written` takes channel x from a move of 1.0 and keeps the others of `kept`.
ErrorCode WriteXOf(SValueProgram& program, uint32_t written, uint32_t kept)
{
    CRefPtr<CIRVec4AluInstruction> move;
    TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(written).Typed(IR_TYPE::F32).Channels(g_cX), {IRImmediate(1.0f)}, &move));
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(move->RemoveFromDefUse(chains));
    move->AppendImplicitDestinationReads();
    move->SetExtraSourceRegister(0, kept);
    return move->RecordDefsAndUses(chains);
}

/// A loop's merge r11 of the undefined r10 and r5, which takes x and keeps the rest of r11.
ErrorCode MergeUndefinedWithPartialWrite(SValueProgram& program)
{
    TARN_TRY(program.Ir(0).Undefined(UNDEF, IRRegister(10)));
    CRefPtr<CIRSubroutineMarkerInstruction> phi;
    TARN_TRY(CreateSubroutineMarkerInstruction(phi, program.optimizer->Pool(), PHI, program.target.GetPlatform(), 2, 11));
    phi->SetDestinationRegister(0, 11);
    phi->Source(0) = SIROperand::MakeSource(10);
    phi->Source(1) = SIROperand::MakeSource(5);
    CBasicBlock& block = program.Block(0);
    CIRInstruction& merge = *phi;
    TARN_TRY(block.InsertInstructionBefore(block.end().Previous(), phi));
    TARN_TRY(merge.RecordDefsAndUses(program.optimizer->Chains()));
    return WriteXOf(program, 5, 11);
}

const SVec4Case g_cVec4Cases[] = {
    {"UnreadChannelsLeaveTheWriteMask", "store r3 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddR1(program));
         return AddChannelOf(program, 3, 2, g_cYyyy);
     },
     "B0: ADD_I32 (8) = r3 ; VEC4_ADD_F32 (8) r2 = r1 r1 ; VEC4_ADD_F32 (8) r3 = r2 r1 ; END_THREAD (8) =", 0x2, 0},
    // The store reads every channel.
    {"ChannelsReadByAStoreStay", "store r2 r3 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddR1(program));
         return AddChannelOf(program, 3, 2, g_cYyyy);
     },
     "B0: ADD_I32 (8) = r2 r3 ; VEC4_ADD_F32 (8) r2 = r1 r1 ; VEC4_ADD_F32 (8) r3 = r2 r1 ; END_THREAD (8) =", 0xF, 0},
    {"UnreadResultGoes", "store r1 ; end", AddR1, "B0: ADD_I32 (8) = r1 ; END_THREAD (8) =", 0, 0},
    // Only x of r3 is read: the channels kept of r2 need not be.
    {"UnreadKeptChannelsAreNotKept", "store r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddR1(program));
         TARN_TRY(WriteXOf(program, 3, 2));
         return AddChannelOf(program, 4, 3, g_cXxxx);
     },
     "B0: ADD_I32 (8) = r4 ; VEC4_MOV (8) r3 = #0x3f800000 none ; VEC4_ADD_F32 (8) r4 = r3 r1 ; END_THREAD (8) =", g_cX, 0, 3},
    // Only y of r3 is read, which r3 keeps of r2: its reader reads r2, and the write goes.
    {"ReadOfAKeptChannelReadsTheOldValue", "store r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(AddR1(program));
         TARN_TRY(WriteXOf(program, 3, 2));
         return AddChannelOf(program, 4, 3, g_cYyyy);
     },
     "B0: ADD_I32 (8) = r4 ; VEC4_ADD_F32 (8) r2 = r1 r1 ; VEC4_ADD_F32 (8) r4 = r2 r1 ; END_THREAD (8) =", 0x2, 0},
    {"UndefinedValueRoundALoopIsNotKept", "store r5 ; end", MergeUndefinedWithPartialWrite,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r5 = #0x3f800000 none ; END_THREAD (8) =", g_cX, 0, 5},
};

class DeadVec4Channels : public testing::TestWithParam<SVec4Case>
{
};

TEST_P(DeadVec4Channels, NarrowWriteMasksToWhatIsRead)
{
    const SVec4Case& test = GetParam();
    SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_A, true);
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CDeadChannelPass>(*program.optimizer, [](CDeadChannelPass& pass) { return pass.Run(1); }).Succeeded());
    EXPECT_EQ(program.Print(), test.narrowed);
    const CIRInstruction* writer = program.optimizer->Chains().GetDefinition(test.written);
    if (test.writeMask == 0)
    {
        EXPECT_TRUE(!writer || writer->IsRemoved());
        return;
    }
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Destination(0).WriteMask(), test.writeMask);
    if (writer->GetTiedSourceCount() != 0)
    {
        EXPECT_EQ(writer->TiedSource(0).WriteMask(), test.keptMask);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DeadVec4Channels, testing::ValuesIn(g_cVec4Cases),
                         [](const auto& test) { return test.param.name; });

TEST(DeadChannelsUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SResponseCase& test : g_cResponseCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SValueProgram program(test.lanes, test.family);
                TARN_TRY(program.Build(test.text, test.build));
                return RunPass<CDeadChannelPass>(*program.optimizer, [&](CDeadChannelPass& pass) { return pass.Run(test.mode); });
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
    for (const SVec4Case& test : g_cVec4Cases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_A, true);
                TARN_TRY(program.Build(test.text, test.build));
                return RunPass<CDeadChannelPass>(*program.optimizer, [](CDeadChannelPass& pass) { return pass.Run(1); });
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

} // namespace
} // namespace TARN
