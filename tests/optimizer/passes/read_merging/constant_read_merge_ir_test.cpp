// The constant-offset read merge on IR programs: which reads merge into one read of a row, which stay, and which wide
// reads are read at eight lanes.
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "optimizer/passes/read_merging/constant_read_merge.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SRead
{
    uint32_t block = 0;
    uint32_t result = 0;
    uint32_t address = 0;
    uint32_t mask = 1;
    uint32_t surface = 3;
    IR_OPCODE opcode = LOAD_RAW_RESOURCE;
    /// A copy also reads the whole result of a read of several channels, which can't be handed out by channel then.
    bool isReadWhole = false;
};

/// A read of the channels of `mask` at an immediate address into `read.result`, its payload into `read.result` + 30; a
/// read of several channels reads into `read.result` + 100 and hands them out through a split into `read.result` and the
/// registers after it.
ErrorCode Read(SValueProgram& program, uint32_t lanes, const SRead& read)
{
    const CIRBuilder ir = program.BeforeStore(read.block).Width(lanes);
    CRefPtr<CIRMemoryAccessInstructionLoomA> made;
    const bool isView = read.opcode == LOAD_RAW;
    const uint32_t channels = static_cast<uint32_t>(std::popcount(read.mask));
    const uint32_t result = channels == 1 ? read.result : read.result + 100;
    TARN_TRY(ir.Load(read.opcode, {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(result), IRRegister(read.result + 30)},
                     {IRImmediate(read.address)}, &made));
    made->SetResourceKind(isView ? IL_REGISTER_TYPE::UAV : IL_REGISTER_TYPE::RESOURCE);
    made->SetSurfaceIndex(read.surface);
    made->SetChannelMask(read.mask);
    made->Destination(0).SetRegisterCount(channels * lanes / 8);
    if (channels == 1)
        return ErrorCode::Ok();
    CArray<CIRDestination> parts;
    for (uint32_t channel = 0; channel < channels; ++channel)
        TARN_TRY_ALLOC(parts.Append(CIRDestination(IRRegister(read.result + channel))));
    TARN_TRY(ir.Rows(lanes / 8).SplitFrom(SPLIT, parts, SIROperand::MakeSource(result, channels * lanes / 8), 1));
    if (!read.isReadWhole)
        return ErrorCode::Ok();
    return ir.Rows(channels * lanes / 8)
        .Copy(CIRDestination(SIROperand::MakeDestination(read.result + 200, channels * lanes / 8)),
              SIROperand::MakeSource(result, channels * lanes / 8));
}

struct SMergeCase
{
    const char* name;
    std::vector<SRead> reads;
    const char* merged; ///< worked out by hand; none: the program stays as it was
    uint32_t lanes = 8;
    bool writesBetween = false; ///< a store to the view after the first read
    const char* text = "store r20 r21 r22 r23 ; end";
};

constexpr const char* g_cIfThen = "if L1 r9 ; store r20 r21 ; L1: ; endif ; store r22 r23 ; end";

const SMergeCase g_cMergeCases[] = {
    // Dwords 0 and 4 of one row: lanes 0 and 4 of a read of one channel, in which lane l reads dword l.
    {"OneChannelOfARow",
     {{.result = 20, .address = 0}, {.result = 21, .address = 16}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 #0x4 #0x8 #0xc #0x10 #0x14 #0x18 #0x1c ; "
     "LOAD_RAW_RESOURCE (8) nomask r65 r66 = r64 ; BROADCAST (8) r68 = r65.0 ; BROADCAST (8) r69 = r65.4 ; "
     "ADD_I32 (8) = r68 r69 r22 r23 ; END_THREAD (8) ="},
    // Quarters 1 and 3 touched: the quarter below goes, and three channels from dword 8 on hold quarters 1 to 3. Dword 26
    // is lane 6 of channel 0; dwords 10 and 11 are lane 0 of channel 2 and lane 1 of channel 0.
    {"QuartersOneAndThree",
     {{.result = 20, .address = 104}, {.result = 21, .address = 40, .mask = 3}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0x20 #0x2c #0x38 #0x44 #0x50 #0x5c #0x68 #0x74 ; "
     "LOAD_RAW_RESOURCE (8) nomask r65:x3 r66 = r64 ; SPLIT (8) nomask r67 r68 r69 = r65:x3 ; "
     "BROADCAST (8) r70 = r67.6 ; BROADCAST (8) r71 = r69.0 ; BROADCAST (8) r72 = r67.1 ; "
     "ADD_I32 (8) = r70 r71 r72 r23 ; END_THREAD (8) ="},
    // Sixteen lanes: two registers a channel, lanes 8 to 15 in the second; dword 12 is lane 12.
    {"SixteenLanes",
     {{.result = 20, .address = 0}, {.result = 21, .address = 48}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 #0x4 #0x8 #0xc #0x10 #0x14 #0x18 #0x1c ; "
     "MOV_IMM_LANES (8) nomask r65 = #0x20 #0x24 #0x28 #0x2c #0x30 #0x34 #0x38 #0x3c ; "
     "COMBINE_HALVES (16) nomask r66:x2 = r64 r65 ; LOAD_RAW_RESOURCE (16) nomask r67:x2 r68:x2 = r66:x2 ; "
     "SPLIT (16) nomask r69 r70 = r67:x2 ; BROADCAST (16) r71:x2 = r69.0 ; BROADCAST (16) r72:x2 = r70.4 ; "
     "ADD_I32 (8) = r71 r72 r22 r23 ; END_THREAD (8) =",
     16},
    // Every lane of a wide read at a constant address reads the same dwords: eight lanes read them, and lane 0 serves all.
    {"AWideReadIsReadAtEightLanes",
     {{.result = 20, .address = 4}},
     "B0: LOAD_RAW_RESOURCE (8) nomask r64 r65 = #0x4 ; BROADCAST (16) r67:x2 = r64.0 ; ADD_I32 (8) = r67 r21 r22 r23 ; "
     "END_THREAD (8) =",
     16},
    {"OtherRowsStayApart", {{.result = 20, .address = 0}, {.result = 21, .address = 128}}, nullptr},
    {"OtherSurfacesStayApart", {{.result = 20, .address = 0}, {.result = 21, .address = 4, .surface = 4}}, nullptr},
    {"AReadAloneStays", {{.result = 20, .address = 4}}, nullptr},
    {"AMisalignedAddressStays", {{.result = 20, .address = 0}, {.result = 21, .address = 6}}, nullptr},
    // The first and the last quarter: four channels, lane l reading dwords 4l to 4l + 3.
    {"FirstAndLastQuarters",
     {{.result = 20, .address = 0}, {.result = 21, .address = 120, .mask = 3}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 #0x10 #0x20 #0x30 #0x40 #0x50 #0x60 #0x70 ; "
     "LOAD_RAW_RESOURCE (8) nomask r65:x4 r66 = r64 ; SPLIT (8) nomask r67 r68 r69 r70 = r65:x4 ; "
     "BROADCAST (8) r71 = r67.0 ; BROADCAST (8) r72 = r69.7 ; BROADCAST (8) r73 = r70.7 ; "
     "ADD_I32 (8) = r71 r72 r73 r23 ; END_THREAD (8) ="},
    // Dwords 31 and 32 lie in two rows: that read is no candidate, and the other stays alone.
    {"ChannelsAcrossRowsStay", {{.result = 20, .address = 0}, {.result = 21, .address = 124, .mask = 3}}, nullptr},
    // View reads merge with no write between them, and stay apart across one.
    {"ViewReads",
     {{.result = 20, .address = 0, .opcode = LOAD_RAW}, {.result = 21, .address = 4, .opcode = LOAD_RAW}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 #0x4 #0x8 #0xc #0x10 #0x14 #0x18 #0x1c ; "
     "LOAD_RAW (8) nomask r65 r66 = r64 ; BROADCAST (8) r68 = r65.0 ; BROADCAST (8) r69 = r65.1 ; "
     "ADD_I32 (8) = r68 r69 r22 r23 ; END_THREAD (8) ="},
    {"ViewReadsAcrossAStoreStay",
     {{.result = 20, .address = 0, .opcode = LOAD_RAW}, {.result = 21, .address = 4, .opcode = LOAD_RAW}},
     nullptr,
     8,
     true},
    // A read in the arm does not dominate the one after the branch, which opens a group of its own.
    {"ReadsOfAnArmAndTheJoinStayApart",
     {{.block = 1, .result = 20, .address = 0}, {.block = 2, .result = 22, .address = 4}},
     nullptr,
     8,
     false,
     g_cIfThen},
    // The read above the branch can't hand out its channels; the arms' reads, which it dominates, don't dominate each
    // other, and stay.
    {"ReadsOfTwoArmsStayApart",
     {{.block = 0, .result = 30, .address = 0, .mask = 3, .isReadWhole = true},
      {.block = 1, .result = 20, .address = 8},
      {.block = 2, .result = 21, .address = 12}},
     nullptr,
     8,
     false,
     "if L1 r9 ; store r20 ; else L2 ; L1: ; store r21 ; L2: ; endif ; store r22 r23 ; end"},
    // The read above the branch dominates the arm's: the arm's read takes its lane of the merged read.
    {"ADominatingReadServesTheArm",
     {{.block = 0, .result = 30, .address = 0}, {.block = 1, .result = 20, .address = 8}},
     "B0: MOV_IMM_LANES (8) nomask r64 = #0 #0x4 #0x8 #0xc #0x10 #0x14 #0x18 #0x1c ; "
     "LOAD_RAW_RESOURCE (8) nomask r65 r66 = r64 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: BROADCAST (8) r69 = r65.2 ; ADD_I32 (8) = r69 r21\n"
     "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; ADD_I32 (8) = r22 r23 ; END_THREAD (8) =",
     8,
     false,
     g_cIfThen},
};

TEST(ConstantReadMerge, MergesAsWorkedOut)
{
    for (const SMergeCase& test : g_cMergeCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program(test.lanes);
        ASSERT_TRUE(program
                        .Build(test.text,
                               [&](SValueProgram& built) {
                                   for (const SRead& read : test.reads)
                                   {
                                       TARN_TRY(Read(built, test.lanes, read));
                                       if (test.writesBetween && &read == &test.reads.front())
                                       {
                                           CRefPtr<CIRMemoryWriteInstructionLoomA> store;
                                           TARN_TRY(built.BeforeStore(0).Store(STORE_RAW, {.stage = SHADER_TYPE::COMPUTE},
                                                                               {IRRegister(50)}, {IRImmediate(4u), IRRegister(9)},
                                                                               &store));
                                           store->SetResourceKind(IL_REGISTER_TYPE::UAV);
                                           store->SetSurfaceIndex(read.surface);
                                           store->SetChannelMask(1);
                                       }
                                   }
                                   return ErrorCode::Ok();
                               })
                        .Succeeded());
        const std::string before = program.Print();
        CConstantReadMergePass pass(*program.optimizer);
        ASSERT_TRUE(pass.Run().Succeeded());
        EXPECT_EQ(program.Print(), test.merged ? test.merged : before);
    }
}

} // namespace
} // namespace TARN
