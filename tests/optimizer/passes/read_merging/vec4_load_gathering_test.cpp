#include "optimizer/passes/read_merging/vec4_load_gathering.h"

#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint8_t g_cXxxx = 0x00, g_cYyyy = 0x55, g_cXyzw = 0xE4;
constexpr uint32_t g_cHeader = 1;
/// The shader declares resource 3 and 4 buffers, 5 a texture.
constexpr uint32_t g_cTexture = 5;

struct SLoad
{
    uint32_t response;
    uint32_t coordinate;
    uint8_t swizzle = g_cXxxx;
    uint32_t resource = 3;
    uint32_t header = g_cHeader;
    bool isView = false;
    uint32_t block = 0;
};

/// A texel load of the vec4 path; its payload takes the register after the response.
ErrorCode Load(SValueProgram& program, const SLoad& load)
{
    CRefPtr<CIRVec4SamplerInstructionCommon> made;
    TARN_TRY(CreateVec4SamplerInstruction(made, program.optimizer->Pool(), VEC4_LOAD_TEXEL, program.optimizer->Platform(), 2,
                                          false, 4, 1, false, false));
    made->SetResource(load.resource, 0);
    made->SetUsesViewBinding(load.isView);
    made->Source(0).SetRegister(load.coordinate);
    made->Source(0).SetSwizzle(load.swizzle);
    made->Source(1).SetRegister(load.header);
    made->SetDestinationRegister(0, load.response);
    made->SetDestinationRegister(1, load.response + 100);
    return program.Ir(load.block).Insert(std::move(made));
}

ErrorCode AddImmediate(SValueProgram& program, uint32_t result, uint32_t value, uint32_t immediate)
{
    return program.Ir(0).Vec4Alu(VEC4_ADD_IMM_U32, IRRegister(result).Typed(IR_TYPE::U32),
                                 {IRRegister(value).Channels(g_cXxxx), IRImmediate(immediate)});
}

/// The merged load at coordinate register `origin` with the members' offsets, and the split after it into the four
/// registers from `parts` on. The printed text shows registers only; swizzles and masks are checked apart.
std::string Merged(uint32_t result, uint32_t origin, const std::string& offsets, uint32_t parts)
{
    std::string text = "VEC4_LOAD_TEXEL_MERGED (4) r" + std::to_string(result) + ":x4 = r" + std::to_string(origin) + " r1 " +
                       offsets + " ; SPLIT (4) ";
    for (uint32_t part = 0; part < 4; ++part)
        text += "r" + std::to_string(parts + part) + " ";
    return text + "= r" + std::to_string(result) + ":x4";
}

/// A member's response rebuilt one channel at a time out of the split registers, through three registers from `chain` on.
std::string Member(uint32_t response, uint32_t parts, uint32_t chain)
{
    std::string text;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        const uint32_t written = channel == 3 ? response : chain + channel;
        text += " ; VEC4_MOV (4) r" + std::to_string(written) + " = r" + std::to_string(parts + channel);
        if (channel != 0)
            text += " r" + std::to_string(chain + channel - 1);
    }
    return text;
}

struct SGatherCase
{
    const char* name;
    CBlockBuild build;
    const char* text;
    std::string expected; ///< the block after the pass, by hand; empty where nothing changes
};

ErrorCode TwoLoadsAtOneCoordinate(SValueProgram& program)
{
    TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
    return Load(program, {.response = 11, .coordinate = 2});
}

const SGatherCase g_cGatherCases[] = {
    {"TwoLoadsAtOneCoordinateShareAMessage", TwoLoadsAtOneCoordinate, "store r10 r11 ; end",
     "B0: ADD_I32 (8) = r10 r11 ; " + Merged(64, 2, "#0 #0 none none", 65) + Member(10, 65, 69) + Member(11, 65, 72) +
         " ; END_THREAD (8) ="},
    {"AnImmediateAddIsTheMembersOffset",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         TARN_TRY(AddImmediate(program, 3, 2, 16));
         return Load(program, {.response = 11, .coordinate = 3});
     },
     "store r10 r11 ; end",
     "B0: ADD_I32 (8) = r10 r11 ; " + Merged(64, 2, "#0 #0x10 none none", 65) + Member(10, 65, 69) +
         " ; VEC4_ADD_IMM_U32 (4) r3 = r2 #0x10" + Member(11, 65, 72) + " ; END_THREAD (8) ="},
    // Four members a message; a fifth would be one alone, and stays a load.
    {"AFifthLoadStays",
     [](SValueProgram& program) {
         for (uint32_t response = 10; response < 15; ++response)
             TARN_TRY(Load(program, {.response = response, .coordinate = 2}));
         return ErrorCode::Ok();
     },
     "store r10 r11 r12 r13 r14 ; end",
     "B0: ADD_I32 (8) = r10 r11 r12 r13 r14 ; " + Merged(64, 2, "#0 #0 #0 #0", 65) + Member(10, 65, 69) + Member(11, 65, 72) +
         Member(12, 65, 75) + Member(13, 65, 78) + " ; VEC4_LOAD_TEXEL (4) r14 r114:x4 = r2 r1 ; " + "END_THREAD (8) ="},
    {"LoadsOfViewsStay",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2, .isView = true}));
         return Load(program, {.response = 11, .coordinate = 2, .isView = true});
     },
     "store r10 r11 ; end", ""},
    {"OtherResourcesStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2, .resource = 3}));
         return Load(program, {.response = 11, .coordinate = 2, .resource = 4});
     },
     "store r10 r11 ; end", ""},
    // The merged load takes the message's other operands from its first member.
    {"OtherHeadersStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         return Load(program, {.response = 11, .coordinate = 2, .header = 5});
     },
     "store r10 r11 ; end", ""},
    // A buffer is addressed by x alone: a coordinate of several channels is read at x.
    {"CoordinatesOfSeveralChannelsAreReadAtX",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2, .swizzle = g_cXyzw}));
         return Load(program, {.response = 11, .coordinate = 2, .swizzle = g_cXxxx});
     },
     "store r10 r11 ; end",
     "B0: ADD_I32 (8) = r10 r11 ; " + Merged(64, 2, "#0 #0 none none", 65) + Member(10, 65, 69) + Member(11, 65, 72) +
         " ; END_THREAD (8) ="},
    {"LoadsOfTexturesStay",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2, .resource = g_cTexture}));
         return Load(program, {.response = 11, .coordinate = 2, .resource = g_cTexture});
     },
     "store r10 r11 ; end", ""},
    {"LoadsOfTwoBlocksStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         return Load(program, {.response = 11, .coordinate = 2, .block = 1});
     },
     "r1 = ; if L1 r1 ; store r10 ; L1: ; endif ; store r11 ; end", ""},
    {"OtherCoordinatesStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         return Load(program, {.response = 11, .coordinate = 3});
     },
     "store r10 r11 ; end", ""},
    // A copy of the coordinate, and a move of its channel to another, read the value that the first load reads.
    {"CopiesAndChannelMovesLeadBackToTheCoordinate",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         TARN_TRY(program.Ir(0).Copy(IRRegister(3), IRRegister(2)));
         TARN_TRY(program.Ir(0).Vec4Alu(VEC4_MOV, IRRegister(4).Typed(IR_TYPE::I32), {IRRegister(3).Channels(g_cXxxx)}));
         return Load(program, {.response = 11, .coordinate = 4, .swizzle = g_cYyyy});
     },
     "store r10 r11 ; end",
     "B0: ADD_I32 (8) = r10 r11 ; " + Merged(64, 2, "#0 #0 none none", 65) + Member(10, 65, 69) +
         " ; COPY (4) r3 = r2 ; VEC4_MOV (4) r4 = r3" + Member(11, 65, 72) + " ; END_THREAD (8) ="},
    {"OtherChannelsStayApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2, .swizzle = g_cXxxx}));
         return Load(program, {.response = 11, .coordinate = 2, .swizzle = g_cYyyy});
     },
     "store r10 r11 ; end", ""},
    // Outside the single-definition form the coordinate register may be written again between the loads.
    {"ARewrittenCoordinateStaysApart",
     [](SValueProgram& program) {
         TARN_TRY(Load(program, {.response = 10, .coordinate = 2}));
         TARN_TRY(AddImmediate(program, 2, 4, 1));
         return Load(program, {.response = 11, .coordinate = 2});
     },
     "store r10 r11 ; end", ""},
};

class Vec4LoadGathering : public testing::TestWithParam<SGatherCase>
{
};

TEST_P(Vec4LoadGathering, MergesOnlyLoadsOfOneValue)
{
    const SGatherCase& test = GetParam();
    SValueProgram program(4, RENDER_CORE_FAMILY::LOOM_B, true);
    program.translator.resourceTypes = {
        {3, SHADER_RESOURCE_TYPE::BUFFER}, {4, SHADER_RESOURCE_TYPE::BUFFER}, {g_cTexture, SHADER_RESOURCE_TYPE::TEXTURE_2D}};
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    const std::string before = program.Print();
    bool hasChanged = false;
    ASSERT_TRUE(RunPass<CVec4LoadGatheringPass>(*program.optimizer, [&](CVec4LoadGatheringPass& pass) {
                    const ErrorCode status = pass.Run();
                    hasChanged = pass.HasChanged();
                    return status;
                }).Succeeded());
    EXPECT_EQ(hasChanged, !test.expected.empty());
    EXPECT_EQ(program.Print(), test.expected.empty() ? before : test.expected);

    // Member k takes component k of each split register, and channel c of its response from register c.
    uint32_t move = 0;
    for (const CIRInstruction& instruction : program.Graph().GetBlock(0)->Instructions())
    {
        // The moves that rebuild a response are float moves; the program's own channel moves are not.
        if (instruction.IsRemoved() || instruction.Opcode() != VEC4_MOV || instruction.Destination(0).DataType() != IR_TYPE::F32)
            continue;
        const uint32_t member = move / 4 % 4, channel = move % 4;
        EXPECT_EQ(instruction.Source(0).Swizzle(), member * 0x55) << "move " << move;
        EXPECT_EQ(instruction.Destination(0).WriteMask(), 1u << channel) << "move " << move;
        ++move;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Vec4LoadGathering, testing::ValuesIn(g_cGatherCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
