#include "optimizer/passes/read_merging/access_merging.h"

#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A read of one dword of view `view` at the address that `address` holds into `result`.
ErrorCode ReadDword(SValueProgram& program, uint32_t result, CIRSource address, uint32_t view = 7)
{
    return program.BeforeStore(0).AccessResource(COMPUTE_LOAD_CHANNELS_ADDR32, {.channelMask = 1}, {IRRegister(result)},
                                                 {IRImmediate(view), address});
}

/// A read of two dwords into r30, which a split hands to `low` and `high`.
ErrorCode ReadTwoDwords(SValueProgram& program, uint32_t low, uint32_t high, CIRSource address)
{
    const CIRBuilder ir = program.BeforeStore(0);
    TARN_TRY(ir.AccessResource(COMPUTE_LOAD_CHANNELS_ADDR32, {.channelMask = 3}, {IRRegister(30)}, {IRImmediate(7u), address}));
    return ir.Split(SPLIT, {IRRegister(low), IRRegister(high)}, IRRegister(30), 1);
}

/// The address register r2 plus `bytes` into `sum`.
ErrorCode Offset(SValueProgram& program, uint32_t sum, uint32_t bytes)
{
    return program.BeforeStore(0).Alu(ADD_I32, IRRegister(sum), IRRegister(2), IRImmediate(bytes));
}

/// An untyped read of the four dwords at `address` of raw resource `surface` into `result`, of which the readers take the
/// first alone, as Direct3D compute shaders read one component. Its payload goes to `result` + 30. LOAD_SHARED reads
/// shared memory.
ErrorCode ReadVector(SValueProgram& program, uint32_t result, CIRSource address, uint32_t surface = 3, uint32_t lanes = 8,
                     IR_OPCODE opcode = LOAD_RAW_RESOURCE)
{
    CRefPtr<CIRMemoryAccessInstructionLoomA> made;
    TARN_TRY(program.BeforeStore(0).Width(lanes).Load(opcode, {.stage = SHADER_TYPE::COMPUTE},
                                                      {IRRegister(result), IRRegister(result + 30)}, {address}, &made));
    made->SetResourceKind(opcode == LOAD_SHARED ? IL_REGISTER_TYPE::SHARED_MEMORY : IL_REGISTER_TYPE::RESOURCE);
    made->SetSurfaceIndex(surface);
    made->Destination(0).SetRegisterCount(4 * lanes / 8);
    return ErrorCode::Ok();
}

/// The same read with a split that hands its four dwords to `first` and the three registers after it, of which the
/// readers take the first two.
ErrorCode ReadSplitVector(SValueProgram& program, uint32_t first, CIRSource address)
{
    TARN_TRY(ReadVector(program, 40, address));
    return program.BeforeStore(0).Split(SPLIT, {IRRegister(first), IRRegister(first + 1), IRRegister(44), IRRegister(45)},
                                        SIROperand::MakeSource(40, 4), 1);
}

/// A write of `data` to the dword at `address` of raw view `surface`, with its payload in `payload`.
ErrorCode WriteDword(SValueProgram& program, uint32_t payload, CIRSource address, CIRSource data, uint32_t surface = 3)
{
    CRefPtr<CIRMemoryWriteInstructionLoomA> made;
    TARN_TRY(
        program.BeforeStore(0).Store(STORE_RAW, {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(payload)}, {address, data}, &made));
    made->SetResourceKind(IL_REGISTER_TYPE::UAV);
    made->SetSurfaceIndex(surface);
    made->SetChannelMask(1);
    return ErrorCode::Ok();
}

/// A read of channel `channel` alone of the four dwords at `address` of raw resource 3, straight into `result`.
ErrorCode ReadChannel(SValueProgram& program, uint32_t result, CIRSource address, uint32_t channel)
{
    CRefPtr<CIRMemoryAccessInstructionLoomA> made;
    TARN_TRY(program.BeforeStore(0).Load(LOAD_RAW_RESOURCE, {.stage = SHADER_TYPE::COMPUTE},
                                         {IRRegister(result), IRRegister(result + 30)}, {address}, &made));
    made->SetResourceKind(IL_REGISTER_TYPE::RESOURCE);
    made->SetSurfaceIndex(3);
    made->SetChannelMask(1u << channel);
    made->Destination(0).SetRegisterCount(1);
    return ErrorCode::Ok();
}

struct SMergingCase
{
    const char* name;
    CBlockBuild build;
    const char* merged; ///< worked out by hand
};

const SMergingCase g_cMergingCases[] = {
    // The read of the dword above comes first: the merged read stands there, at the lower address.
    {"NeighbouringDwordsShareARead",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadDword(program, 21, IRRegister(5)));
         return ReadDword(program, 20, IRRegister(2));
     },
     "B0: COMPUTE_LOAD_CHANNELS_ADDR32 (8) r64:x2 r65 = #0x7 r2 ; SPLIT (8) r66 r67 = r64:x2 ; ADD_I32 (8) = r66 r67 r22 r23 ; "
     "END_THREAD (8) ="},
    // The second read's two dwords take in the first one's and the one below it; the third adds the one above.
    {"OverlappingReadsWidenBothWays",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(Offset(program, 6, 8));
         TARN_TRY(ReadDword(program, 21, IRRegister(5)));
         TARN_TRY(ReadTwoDwords(program, 20, 22, IRRegister(2)));
         return ReadDword(program, 23, IRRegister(6));
     },
     "B0: COMPUTE_LOAD_CHANNELS_ADDR32 (8) r64:x3 r65 = #0x7 r2 ; SPLIT (8) r66 r67 r68 = r64:x3 ; "
     "ADD_I32 (8) = r66 r67 r67 r68 ; END_THREAD (8) ="},
    // Channels 1 and 2 of one address: one read of both at that address, which needs no new one.
    {"ChannelsOfOneAddressShareARead",
     [](SValueProgram& program) {
         TARN_TRY(ReadChannel(program, 20, IRRegister(2), 1));
         return ReadChannel(program, 21, IRRegister(2), 2);
     },
     "B0: LOAD_RAW_RESOURCE (8) r64:x2 r65 = r2 ; SPLIT (8) r66 r67 = r64:x2 ; ADD_I32 (8) = r66 r67 r22 r23 ; "
     "END_THREAD (8) ="},
    {"AStoreBetweenKeepsThemApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadDword(program, 20, IRRegister(2)));
         TARN_TRY(program.BeforeStore(0).AccessResource(COMPUTE_STORE_CHANNELS_ADDR32, {.channelMask = 1}, {},
                                                        {IRImmediate(7u), IRRegister(5), IRRegister(9)}));
         return ReadDword(program, 21, IRRegister(5));
     },
     "B0: ADD_I32 (8) r5 = r2 #0x4 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r20 r0 = #0x7 r2 ; "
     "COMPUTE_STORE_CHANNELS_ADDR32 (8) r0:x2 = #0x7 r5 r9 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r21 r0 = #0x7 r5 ; "
     "ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    {"OtherViewsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadDword(program, 20, IRRegister(2)));
         return ReadDword(program, 21, IRRegister(5), 8);
     },
     "B0: ADD_I32 (8) r5 = r2 #0x4 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r20 r0 = #0x7 r2 ; "
     "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r21 r0 = #0x8 r5 ; ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    {"MisalignedAddressesStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 2));
         TARN_TRY(ReadDword(program, 20, IRRegister(2)));
         return ReadDword(program, 21, IRRegister(5));
     },
     "B0: ADD_I32 (8) r5 = r2 #0x2 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r20 r0 = #0x7 r2 ; "
     "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r21 r0 = #0x7 r5 ; ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    {"MoreThanFourDwordsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 16));
         TARN_TRY(ReadDword(program, 20, IRRegister(2)));
         return ReadDword(program, 21, IRRegister(5));
     },
     "B0: ADD_I32 (8) r5 = r2 #0x10 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r20 r0 = #0x7 r2 ; "
     "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r21 r0 = #0x7 r5 ; ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    {"AGapBetweenThemKeepsThemApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 8));
         TARN_TRY(ReadDword(program, 20, IRRegister(2)));
         return ReadDword(program, 21, IRRegister(5));
     },
     "B0: ADD_I32 (8) r5 = r2 #0x8 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) r20 r0 = #0x7 r2 ; "
     "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r21 r0 = #0x7 r5 ; ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    // Untyped reads of whole vectors, of which one component is read: two neighbouring dwords come from one read.
    {"VectorReadsOfNeighbouringDwordsShareARead",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         return ReadVector(program, 22, IRRegister(5));
     },
     "B0: LOAD_RAW_RESOURCE (8) r64:x2 r65 = r2 ; SPLIT (8) r66 r67 = r64:x2 ; ADD_I32 (8) = r66 r21 r67 r23 ; "
     "END_THREAD (8) ="},
    // The split's two used parts and a read of the dword below them: three channels from the lower address.
    {"SplitPartsAndAReadBelowShareARead",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadSplitVector(program, 21, IRRegister(5)));
         return ReadVector(program, 20, IRRegister(2));
     },
     "B0: LOAD_RAW_RESOURCE (8) r64:x3 r65 = r2 ; SPLIT (8) r66 r67 r68 = r64:x3 ; ADD_I32 (8) = r66 r67 r68 r23 ; "
     "END_THREAD (8) ="},
    // Members of one element: index r2 times the element size, plus the offset into the element. The member that comes
    // first is the upper one; its multiply-add, which nothing else reads, now gives the lower one's address.
    {"MembersOfOneElementShareARead",
     [](SValueProgram& program) {
         const CIRBuilder ir = program.BeforeStore(0);
         TARN_TRY(ir.Alu(MAD_I32_BY_I16, IRRegister(5), IRRegister(2), IRImmediate(16u), IRImmediate(8u)));
         TARN_TRY(ir.Alu(MAD_I32_BY_I16, IRRegister(6), IRRegister(2), IRImmediate(16u), IRImmediate(4u)));
         TARN_TRY(ReadVector(program, 21, IRRegister(5)));
         return ReadVector(program, 20, IRRegister(6));
     },
     "B0: MAD_I32_BY_I16 (8) r5 = r2 #0x10 #0x4 ; LOAD_RAW_RESOURCE (8) r64:x2 r65 = r5 ; SPLIT (8) r66 r67 = r64:x2 ; "
     "ADD_I32 (8) = r66 r67 r22 r23 ; END_THREAD (8) ="},
    // The same with a second reader of the upper address: a new multiply-add.
    {"AnAddressReadElsewhereStays",
     [](SValueProgram& program) {
         const CIRBuilder ir = program.BeforeStore(0);
         TARN_TRY(ir.Alu(MAD_I32_BY_I16, IRRegister(5), IRRegister(2), IRImmediate(16u), IRImmediate(8u)));
         TARN_TRY(ir.Alu(MAD_I32_BY_I16, IRRegister(6), IRRegister(2), IRImmediate(16u), IRImmediate(4u)));
         TARN_TRY(ReadVector(program, 21, IRRegister(5)));
         TARN_TRY(ReadVector(program, 20, IRRegister(6)));
         return ir.Alu(ADD_I32, IRRegister(23), IRRegister(5), IRImmediate(1u));
     },
     "B0: MAD_I32_BY_I16 (8) r5 = r2 #0x10 #0x8 ; MAD_I32_BY_I16 (8) r66 = r2 #0x10 #0x4 ; "
     "LOAD_RAW_RESOURCE (8) r64:x2 r65 = r66 ; SPLIT (8) r67 r68 = r64:x2 ; ADD_I32 (8) r23 = r5 #0x1 ; "
     "ADD_I32 (8) = r67 r68 r22 r23 ; END_THREAD (8) ="},
    // Shared memory is no view: a write to a view between does not keep reads of it apart.
    {"SharedReadsAcrossAViewWriteShareARead",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadVector(program, 20, IRRegister(2), 3, 8, LOAD_SHARED));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(9)));
         return ReadVector(program, 22, IRRegister(5), 3, 8, LOAD_SHARED);
     },
     "B0: ADD_I32 (8) r5 = r2 #0x4 ; LOAD_SHARED (8) r64:x2 r65 = r2 ; SPLIT (8) r66 r67 = r64:x2 ; "
     "STORE_RAW (8) r30:x2 = r5 r9 ; ADD_I32 (8) = r66 r21 r67 r23 ; END_THREAD (8) ="},
    {"VectorReadsAcrossAStoreStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         TARN_TRY(program.BeforeStore(0).Store(STORE_RAW, {.stage = SHADER_TYPE::COMPUTE}, {IRRegister(30)},
                                               {IRRegister(5), IRRegister(9)}));
         return ReadVector(program, 22, IRRegister(5));
     },
     nullptr},
    {"VectorReadsOfOtherSurfacesStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         return ReadVector(program, 22, IRRegister(5), 4);
     },
     nullptr},
    {"MisalignedVectorReadsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 6));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         return ReadVector(program, 22, IRRegister(5));
     },
     nullptr},
    {"VectorReadsWithAGapStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 8));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         return ReadVector(program, 22, IRRegister(5));
     },
     nullptr},
    {"SplitPartsAndAReadWithAGapStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(Offset(program, 6, 16));
         TARN_TRY(ReadSplitVector(program, 21, IRRegister(5)));
         return ReadVector(program, 20, IRRegister(6));
     },
     nullptr},
    {"VectorReadsOfOtherWidthsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ReadVector(program, 20, IRRegister(2)));
         return ReadVector(program, 22, IRRegister(5), 3, 16);
     },
     nullptr},
};

ErrorCode Merge(SValueProgram& program, SHADER_TYPE stage = SHADER_TYPE::COMPUTE)
{
    CAccessMergingPass pass(*program.optimizer, {.isForward = true, .stage = stage});
    return pass.Run();
}

TEST(AccessMerging, MergesAsWorkedOut)
{
    for (const SMergingCase& test : g_cMergingCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build("store r20 r21 r22 r23 ; end", test.build).Succeeded());
        const std::string before = program.Print();
        ASSERT_TRUE(Merge(program).Succeeded());
        // No text: the program stays as it was.
        EXPECT_EQ(program.Print(), test.merged ? test.merged : before);
    }
}

TEST(AccessMerging, OtherStagesAreLeftAlone)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build("store r20 r21 r22 r23 ; end", g_cMergingCases[0].build).Succeeded());
    const std::string before = program.Print();
    ASSERT_TRUE(Merge(program, SHADER_TYPE::PIXEL).Succeeded());
    EXPECT_EQ(program.Print(), before);
}

// The pipeline is told of a merged resource read that runs for every lane, narrowed for good, in a 32-lane compile only.
TEST(AccessMerging, ReportsNarrowedReadsOfThirtyTwoLaneCompiles)
{
    struct SFoundCase
    {
        const char* name;
        uint32_t simdWidth;
        bool isNoMask;
        LANE_STATE state;
        bool isFound;
    };
    const SFoundCase cases[] = {
        {"NarrowedAtThirtyTwoLanes", 32, true, LANE_STATE::NARROWED, true},
        {"SixteenLanes", 16, true, LANE_STATE::NARROWED, false},
        {"UnderTheMask", 32, false, LANE_STATE::NARROWED, false},
        {"NotNarrowed", 32, true, LANE_STATE::NARROWABLE, false},
    };
    for (const SFoundCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build("store r20 r21 r22 r23 ; end", g_cMergingCases[0].build).Succeeded());
        for (CIRInstruction& instruction : program.Block(0).Instructions())
        {
            if (instruction.Opcode() == COMPUTE_LOAD_CHANNELS_ADDR32)
            {
                instruction.SetNoMask(test.isNoMask);
                instruction.MergeStateBits(test.state);
            }
        }
        CAccessMergingPass pass(*program.optimizer,
                                {.isForward = true, .stage = SHADER_TYPE::COMPUTE, .simdWidth = test.simdWidth});
        ASSERT_TRUE(pass.Run().Succeeded());
        EXPECT_EQ(pass.IsFound(), test.isFound);
        EXPECT_NE(program.Find(0, SPLIT), nullptr);
    }
}

// Reads at the thread's index along x times four plus constants, whose readers take their first channel.
struct SStridedCase
{
    const char* name;
    std::vector<uint32_t> offsets;
    bool isThreadIndex = true;
    bool isMarked = true;
    uint32_t reads;               ///< what is left of them
    std::vector<uint32_t> shifts; ///< of the lane windows made, in order
    /// Structured reads at the fourth byte of the elements: the offsets are whole elements past the thread's.
    bool isStructured = false;
};

/// A structured read of the four dwords at byte 4 of element `index` of resource 3 into `result`, whose readers take the
/// first alone.
ErrorCode ReadStructured(SValueProgram& program, uint32_t result, CIRSource index)
{
    CRefPtr<CIRMemoryAccessInstructionLoomA> made;
    TARN_TRY(program.BeforeStore(0).Load(LOAD_STRUCTURED_RESOURCE, {.stage = SHADER_TYPE::COMPUTE},
                                         {IRRegister(result), IRRegister(result + 30)}, {index, IRImmediate(4u)}, &made));
    made->SetResourceKind(IL_REGISTER_TYPE::RESOURCE);
    made->SetSurfaceIndex(3);
    made->Destination(0).SetRegisterCount(4);
    return ErrorCode::Ok();
}

ErrorCode BuildStridedReads(SValueProgram& program, const SStridedCase& test)
{
    TARN_TRY(program.Build("store r20 r21 r22 r23 ; end", nullptr));
    if (test.isThreadIndex)
    {
        CRefPtr<CIRPayloadDeclarationInstruction> declaration;
        TARN_TRY(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::LOCAL_THREAD_ID, 1, 2, 0, 0, &declaration));
        TARN_TRY(declaration->RecordDefsAndUses(program.optimizer->Chains()));
    }
    if (test.isMarked)
        program.optimizer->MarkDimension(0);
    TARN_TRY(program.BeforeStore(0).Alu(SHL, IRRegister(3), IRRegister(2), IRImmediate(2u)));
    for (uint32_t index = 0; index < test.offsets.size(); ++index)
    {
        const uint32_t base = test.isStructured ? 2 : 3;
        TARN_TRY(program.BeforeStore(0).Alu(ADD_I32, IRRegister(5 + index), IRRegister(base), IRImmediate(test.offsets[index])));
        TARN_TRY(test.isStructured ? ReadStructured(program, 20 + index, IRRegister(5 + index))
                                   : ReadVector(program, 20 + index, IRRegister(5 + index)));
    }
    CAccessMergingPass pass(*program.optimizer, {.isForward = true, .isMemoryOnly = true, .stage = SHADER_TYPE::COMPUTE});
    return pass.Run();
}

const SStridedCase g_cStridedCases[] = {
    // Eight lanes a row of 32 bytes: two rows, lanes from five and six threads further on.
    {"TwoRowsForThreeReads", {0, 20, 24}, true, true, 2, {5, 6}},
    // The reads at 0 and 32 start rows and read them as they are.
    {"ReadsAtARowStartTakeTheRow", {0, 32, 36, 40}, true, true, 3, {1, 2}},
    {"AsManyRowsAsReadsStayApart", {0, 20, 40}, true, true, 3, {}},
    {"ReadsWithinFourDwordsAreLeftToTheDwordMerge", {0, 4, 8}, true, true, 3, {}},
    {"TwoReadsStayApart", {0, 20}, true, true, 2, {}},
    {"AnotherBaseStaysApart", {0, 20, 24}, false, true, 3, {}},
    {"AnUnmarkedDimensionStaysApart", {0, 20, 24}, true, false, 3, {}},
    // Elements 0 to 2 past the thread's: two rows of eight elements, the others one and two lanes on.
    {"StructuredReadsOfNeighbouringElements", {0, 1, 2}, true, true, 2, {1, 2}, true},
    {"StructuredReadsOfFarElementsStayApart", {0, 8, 16}, true, true, 3, {}, true},
    {"StructuredReadsOfAnotherBaseStayApart", {0, 1, 2}, false, true, 3, {}, true},
};

TEST(AccessMerging, RebuildsStridedReadsRowByRow)
{
    for (const SStridedCase& test : g_cStridedCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(BuildStridedReads(program, test).Succeeded());

        uint32_t reads = 0;
        std::vector<uint32_t> shifts;
        for (const CIRInstruction& instruction : program.Block(0).Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            const IR_OPCODE read = test.isStructured ? LOAD_STRUCTURED_RESOURCE : LOAD_RAW_RESOURCE;
            reads += instruction.Opcode() == read;
            if (instruction.Opcode() == LANE_WINDOW)
                shifts.push_back(instruction.Source(2).Immediate());
            // The rows are read for every lane.
            if (instruction.Opcode() == read && !test.shifts.empty())
            {
                EXPECT_TRUE(instruction.IsNoMask());
            }
        }
        EXPECT_EQ(reads, test.reads);
        EXPECT_EQ(shifts, test.shifts);
    }
}

struct SUniformCase
{
    const char* name;
    CBlockBuild build;
    const char* merged; ///< worked out by hand; none: the program stays as it was
    bool isNarrowed = true;
};

const SUniformCase g_cUniformCases[] = {
    // Dwords 0, 1 and 10: eleven dwords, two a lane. Dword 10 is lane 5 of the first channel.
    {"ReadsOfOneBlockShareARead",
     [](SValueProgram& program) {
         TARN_TRY(ReadDword(program, 20, IRImmediate(0u)));
         TARN_TRY(ReadDword(program, 21, IRImmediate(4u)));
         return ReadDword(program, 22, IRImmediate(40u));
     },
     "B0: MOV_IMM_LANES (8) nomask r66 = #0 #0x8 #0x10 #0x18 #0x20 #0x28 #0x30 #0x38 ; ADD_U32 (8) nomask r67 = #0 r66 ; "
     "COMPUTE_LOAD_CHANNELS_ADDR32 (8) nomask r64:x2 r65 = #0x7 r67 ; SPLIT (8) nomask r68 r69 = r64:x2 ; "
     "BROADCAST (8) nomask r70 = r68.0 ; BROADCAST (8) nomask r71 = r69.0 ; BROADCAST (8) nomask r72 = r68.5 ; "
     "ADD_I32 (8) = r70 r71 r72 r23 ; END_THREAD (8) ="},
    // At an address register plus 4 and plus 8: the first member's own address is the start.
    {"ReadsAtARegisterShareARead",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(Offset(program, 6, 8));
         TARN_TRY(ReadDword(program, 20, IRRegister(5)));
         return ReadDword(program, 21, IRRegister(6));
     },
     "B0: ADD_I32 (8) nomask r5 = r2 #0x4 ; MOV_IMM_LANES (8) nomask r66 = #0 #0x4 #0x8 #0xc #0x10 #0x14 #0x18 #0x1c ; "
     "ADD_U32 (8) nomask r67 = r5 r66 ; COMPUTE_LOAD_CHANNELS_ADDR32 (8) nomask r64 r65 = #0x7 r67 ; "
     "BROADCAST (8) nomask r68 = r64.0 ; BROADCAST (8) nomask r69 = r64.1 ; ADD_I32 (8) = r68 r69 r22 r23 ; "
     "END_THREAD (8) ="},
    {"ReadsFurtherApartThanThirtyTwoDwordsStay",
     [](SValueProgram& program) {
         TARN_TRY(ReadDword(program, 20, IRImmediate(0u)));
         return ReadDword(program, 21, IRImmediate(128u));
     },
     nullptr},
    {"AStoreBetweenKeepsThemApart",
     [](SValueProgram& program) {
         TARN_TRY(ReadDword(program, 20, IRImmediate(0u)));
         TARN_TRY(program.BeforeStore(0).AccessResource(COMPUTE_STORE_CHANNELS_ADDR32, {.channelMask = 1}, {},
                                                        {IRImmediate(7u), IRImmediate(4u), IRRegister(9)}));
         return ReadDword(program, 21, IRImmediate(4u));
     },
     nullptr},
    {"ReadsThatAreNotNarrowedStay",
     [](SValueProgram& program) {
         TARN_TRY(ReadDword(program, 20, IRImmediate(0u)));
         return ReadDword(program, 21, IRImmediate(4u));
     },
     nullptr, false},
};

/// Builds the case's reads as the uniform value pass leaves them: eight lanes, run for every lane, narrowed for good
/// unless the case says otherwise, and so the additions of their addresses.
ErrorCode BuildUniformReads(SValueProgram& program, const SUniformCase& test)
{
    TARN_TRY(program.Build("store r20 r21 r22 r23 ; end", test.build));
    for (CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (!IsAnyOf(instruction.Opcode(), COMPUTE_LOAD_CHANNELS_ADDR32, ADD_I32) || instruction.GetDestinationCount() == 0)
            continue;
        instruction.SetNoMask(true);
        instruction.SetStamp(g_cStampUniform);
        if (test.isNarrowed)
            instruction.MergeStateBits(LANE_STATE::NARROWED);
    }
    return ErrorCode::Ok();
}

ErrorCode MergeUniform(SValueProgram& program)
{
    CAccessMergingPass pass(*program.optimizer, {.isForward = true, .mergesUniform = true, .stage = SHADER_TYPE::COMPUTE});
    return pass.Run();
}

TEST(AccessMerging, MergesUniformReadsIntoOneReadOfTheirBlock)
{
    for (const SUniformCase& test : g_cUniformCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(BuildUniformReads(program, test).Succeeded());
        const std::string before = program.Print();
        ASSERT_TRUE(MergeUniform(program).Succeeded());
        EXPECT_EQ(program.Print(), test.merged ? test.merged : before);
        for (const CIRInstruction& instruction : program.Block(0).Instructions())
        {
            // The merged read's lanes differ: no later pass may take it for one value.
            if (instruction.Opcode() == COMPUTE_LOAD_CHANNELS_ADDR32 && test.merged)
            {
                EXPECT_NE(instruction.Stamp(), g_cStampUniform);
            }
        }
    }
}

const SMergingCase g_cWriteCases[] = {
    // The write of the dword above comes first; the one write stands where the second stood, with an addition before it
    // that nothing needed before. An addition between them reads no memory.
    {"NeighbouringWritesBecomeOne",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(Offset(program, 6, 8));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(21)));
         TARN_TRY(program.BeforeStore(0).Alu(ADD_I32, IRRegister(23), IRRegister(20), IRImmediate(1u)));
         TARN_TRY(WriteDword(program, 31, IRRegister(6), IRImmediate(7u)));
         return WriteDword(program, 32, IRRegister(2), IRRegister(20));
     },
     "B0: ADD_I32 (8) r23 = r20 #0x1 ; STORE_RAW (8) r64:x4 = r2 r20 r21 #0x7 ; ADD_I32 (8) = r20 r21 r22 r23 ; "
     "END_THREAD (8) ="},
    // Compute resource writes carry their channels packed, one data source each.
    {"NeighbouringResourceWritesBecomeOne",
     [](SValueProgram& program) {
         const CIRBuilder ir = program.BeforeStore(0);
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(ir.AccessResource(COMPUTE_STORE_CHANNELS_ADDR32, {.channelMask = 1}, {},
                                    {IRImmediate(7u), IRRegister(5), IRRegister(21)}));
         return ir.AccessResource(COMPUTE_STORE_CHANNELS_ADDR32, {.channelMask = 1}, {},
                                  {IRImmediate(7u), IRRegister(2), IRRegister(20)});
     },
     "B0: COMPUTE_STORE_CHANNELS_ADDR32 (8) r64:x3 = #0x7 r2 r20 r21 ; ADD_I32 (8) = r20 r21 r22 r23 ; END_THREAD (8) ="},
    {"AReadBetweenKeepsWritesApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(21)));
         TARN_TRY(ReadVector(program, 22, IRRegister(2), 4));
         return WriteDword(program, 31, IRRegister(2), IRRegister(20));
     },
     nullptr},
    // A write of another view between may write what the first member writes.
    {"AWriteOfAnotherViewBetweenKeepsWritesApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(21)));
         TARN_TRY(WriteDword(program, 31, IRRegister(2), IRRegister(22), 4));
         return WriteDword(program, 32, IRRegister(2), IRRegister(20));
     },
     nullptr},
    {"WritesOfOneDwordStayApart",
     [](SValueProgram& program) {
         TARN_TRY(WriteDword(program, 30, IRRegister(2), IRRegister(21)));
         return WriteDword(program, 31, IRRegister(2), IRRegister(20));
     },
     nullptr},
    {"WritesOfOtherViewsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 4));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(21), 4));
         return WriteDword(program, 31, IRRegister(2), IRRegister(20));
     },
     nullptr},
    {"WritesWithAGapStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Offset(program, 5, 8));
         TARN_TRY(WriteDword(program, 30, IRRegister(5), IRRegister(21)));
         return WriteDword(program, 31, IRRegister(2), IRRegister(20));
     },
     nullptr},
};

ErrorCode MergeWrites(SValueProgram& program)
{
    CAccessMergingPass pass(*program.optimizer, {.isForward = false, .stage = SHADER_TYPE::COMPUTE});
    return pass.Run();
}

TEST(AccessMerging, MergesWritesAsWorkedOut)
{
    for (const SMergingCase& test : g_cWriteCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build("store r20 r21 r22 r23 ; end", test.build).Succeeded());
        const std::string before = program.Print();
        ASSERT_TRUE(MergeWrites(program).Succeeded());
        EXPECT_EQ(program.Print(), test.merged ? test.merged : before);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram failing;
            TARN_TRY(failing.Build("store r20 r21 r22 r23 ; end", test.build));
            return MergeWrites(failing);
        });
    }
}

TEST(AccessMerging, EachAllocationFailureIsReported)
{
    for (const SMergingCase& test : g_cMergingCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build("store r20 r21 r22 r23 ; end", test.build));
            return Merge(program);
        });
    }
    for (const SStridedCase& test : g_cStridedCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            return BuildStridedReads(program, test);
        });
    }
    for (const SUniformCase& test : g_cUniformCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(BuildUniformReads(program, test));
            return MergeUniform(program);
        });
    }
}

} // namespace
} // namespace TARN
