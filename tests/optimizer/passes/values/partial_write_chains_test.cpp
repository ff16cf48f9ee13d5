#include "optimizer/passes/values/partial_write_chains.h"

#include "ir/def_use.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint8_t g_cX = 0x1, g_cY = 0x2;
constexpr uint8_t g_cYyyy = 0x55, g_cXxxx = 0x00;

struct SChainCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t mode;
    const char* shortened; ///< worked out by hand
};

/// The printed programs show registers, not channels: which register each operand names tells the rewrites apart.
/// `written` takes the channels of `mask` from a move of 1.0 and keeps the others of `kept`, as the single-assignment form
/// has it.
ErrorCode WritePartOf(SValueProgram& program, uint32_t written, uint8_t mask, uint32_t kept)
{
    CRefPtr<CIRVec4AluInstruction> move;
    TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(written).Typed(IR_TYPE::F32).Channels(mask), {IRImmediate(1.0f)}, &move));
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(move->RemoveFromDefUse(chains));
    move->AppendImplicitDestinationReads();
    move->SetExtraSourceRegister(0, kept);
    return move->RecordDefsAndUses(chains);
}

ErrorCode AddChannelOf(SValueProgram& program, uint32_t result, uint32_t read, uint8_t swizzle)
{
    return program.Ir(0).Vec4Alu(VEC4_ADD_F32, IRRegister(result).Typed(IR_TYPE::F32),
                                 {IRRegister(read).Channels(swizzle), IRRegister(1)});
}

ErrorCode WholeCopyOfR1(SValueProgram& program)
{
    return program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(2).Typed(IR_TYPE::F32), {IRRegister(1)});
}

const SChainCase g_cChainCases[] = {
    {"ReaderOfKeptChannelsReadsTheKeptRegister", "store r3 r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return AddChannelOf(program, 4, 3, g_cYyyy);
     },
     0,
     "B0: ADD_I32 (8) = r3 r4 ; VEC4_MOV (8) r2 = r1 ; VEC4_MOV (8) r3 = #0x3f800000 r2 ; "
     "VEC4_ADD_F32 (8) r4 = r2 r1 ; END_THREAD (8) ="},
    {"ReaderOfTheWrittenChannelKeepsItsSource", "store r3 r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return AddChannelOf(program, 4, 3, g_cXxxx);
     },
     0,
     "B0: ADD_I32 (8) = r3 r4 ; VEC4_MOV (8) r2 = r1 ; VEC4_MOV (8) r3 = #0x3f800000 r2 ; "
     "VEC4_ADD_F32 (8) r4 = r3 r1 ; END_THREAD (8) ="},
    {"UndefinedKeptValueGoes", "store r3 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Undefined(UNDEF, IRRegister(2)));
         return WritePartOf(program, 3, g_cX, 2);
     },
     0, "B0: ADD_I32 (8) = r3 ; UNDEF (0) r2 = ; VEC4_MOV (8) r3 = #0x3f800000 none ; END_THREAD (8) ="},
    // r5 keeps y, z and w of r3, which r3's writer kept from r2: r5 keeps them from r2.
    {"WriterThatKeepsTheChannelsIsSkipped", "store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return WritePartOf(program, 5, g_cX, 3);
     },
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r2 = r1 ; VEC4_MOV (8) r3 = #0x3f800000 r2 ; "
     "VEC4_MOV (8) r5 = #0x3f800000 r2 ; END_THREAD (8) ="},
    // r5 keeps x of r3, which r3's writer wrote: nothing to skip.
    {"WriterOfAKeptChannelStays", "store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return WritePartOf(program, 5, g_cY, 3);
     },
     0,
     "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r2 = r1 ; VEC4_MOV (8) r3 = #0x3f800000 r2 ; "
     "VEC4_MOV (8) r5 = #0x3f800000 r3 ; END_THREAD (8) ="},
    // A reader of r2's kept channels after r3 is written reads r3, so that r2 ends at the write; the one before keeps r2.
    {"LaterReaderReadsTheNewValue", "store r3 r4 r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(AddChannelOf(program, 6, 2, g_cYyyy));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return AddChannelOf(program, 4, 2, g_cYyyy);
     },
     1,
     "B0: ADD_I32 (8) = r3 r4 r6 ; VEC4_MOV (8) r2 = r1 ; VEC4_ADD_F32 (8) r6 = r2 r1 ; "
     "VEC4_MOV (8) r3 = #0x3f800000 r2 ; VEC4_ADD_F32 (8) r4 = r3 r1 ; END_THREAD (8) ="},
    {"LaterReaderOfTheWrittenChannelStays", "store r3 r4 ; end",
     [](SValueProgram& program) {
         TARN_TRY(WholeCopyOfR1(program));
         TARN_TRY(WritePartOf(program, 3, g_cX, 2));
         return AddChannelOf(program, 4, 2, g_cXxxx);
     },
     1,
     "B0: ADD_I32 (8) = r3 r4 ; VEC4_MOV (8) r2 = r1 ; VEC4_MOV (8) r3 = #0x3f800000 r2 ; "
     "VEC4_ADD_F32 (8) r4 = r2 r1 ; END_THREAD (8) ="},
};

class PartialWriteChains : public testing::TestWithParam<SChainCase>
{
};

TEST_P(PartialWriteChains, ShortenWhatTheKeptChannelsAllow)
{
    const SChainCase& test = GetParam();
    SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_A);
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CPartialWriteChainPass>(*program.optimizer, [&](CPartialWriteChainPass& pass) {
                    return pass.Run(test.mode);
                }).Succeeded());
    EXPECT_EQ(program.Print(), test.shortened);
}

INSTANTIATE_TEST_SUITE_P(Programs, PartialWriteChains, testing::ValuesIn(g_cChainCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
