#include "optimizer/analysis/flow_graph/rounding_brackets.h"

#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SStartRoundingCase
{
    const char* name;
    CBlockBuild build;
    FLOAT_ROUNDING expected; ///< from the rounding that each block ends under, by hand
};

// The program is an if with an else; block 2 is the else arm, which the join follows.
const SStartRoundingCase g_cStartRoundingCases[] = {
    {"NoBracketKeepsTheDefault", nullptr, FLOAT_ROUNDING::NEAREST_EVEN},
    // The else arm ends toward zero, so the join may start under either rounding.
    {"ModeSetInALaterBlock", [](SValueProgram& program) { return program.Ir(2).Move(SET_ROUNDING_RTZ, {}, {}); },
     FLOAT_ROUNDING::UNKNOWN},
    // An instruction turned into a write of the mode after it was made counts as much as one made as one.
    {"InstructionGivenTheModeLater",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(2).Mov(IRRegister(20), IRImmediate(0u)));
         program.Find(2, MOV)->SetOpcode(SET_ROUNDING_RTP);
         return ErrorCode::Ok();
     },
     FLOAT_ROUNDING::UNKNOWN},
    // Set and restored inside the block: every block still ends under the default.
    {"BracketClosedInItsBlock",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(2).Move(SET_ROUNDING_RTN, {}, {}));
         return program.Ir(2).Move(SET_ROUNDING_RTE, {}, {});
     },
     FLOAT_ROUNDING::NEAREST_EVEN},
};

class BlockStartRounding : public testing::TestWithParam<SStartRoundingCase>
{
};

TEST_P(BlockStartRounding, FollowsTheModeThatEachBlockEndsUnder)
{
    const SStartRoundingCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(g_cStoringIfThenElse, test.build).Succeeded());
    EXPECT_EQ(GetBlockStartRounding(program.Graph()), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, BlockStartRounding, testing::ValuesIn(g_cStartRoundingCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
