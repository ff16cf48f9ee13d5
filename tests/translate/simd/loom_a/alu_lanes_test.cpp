/*
 * Runs single translation handlers on short IL texts at 8, 16 and 32 lanes and checks the IR
 * listing, the returned status or the emitted instructions. Each call of the fixture's helper
 * builds a new bench, so register numbers, listing and status start afresh, and the bench stays
 * readable until the next call. At 32 lanes the program is split into two instances, whose
 * listings are joined by a "second" line. Tests that must prepare the bench first, or that emit
 * without a handler, create it themselves.
 */
#include "tests/translate/simd/loom_a/alu_cases.h"

namespace TARN
{
namespace
{

/// Handlers whose IR depends on the program's lane count, and the refusals of the handlers.
class AluLanes : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    // The separator is written even when both instances are empty, so at 32 lanes "nothing
    // emitted" reads as "second\n", not as an empty string. Read the status before the next call,
    // which overwrites it.
    std::string Run(AluHandler handler, std::string_view il, const SAluSettings& settings = {})
    {
        bench = std::make_unique<SAluBench>(Width(), settings);
        status = bench->Run(handler, il);
        return bench->Instance(0) + (Width() == 32 ? "second\n" + bench->Instance(1) : "");
    }

    // Null until a test calls Run or creates a bench itself.
    std::unique_ptr<SAluBench> bench;
    ErrorCode status;
};

INSTANTIATE_TEST_SUITE_P(Widths, AluLanes, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

/// Hexadecimal, as the listing writes immediates.
std::string Hex(uint32_t value)
{
    // Lowercase and unpadded: 16 gives "#0x10". Zero would give "#0x0", while the listing writes
    // "#0", so expectations spell zero out by hand.
    std::ostringstream text;
    text << "#0x" << std::hex << value;
    return text.str();
}

TEST_P(AluLanes, CountAndNumberTheProgramsLanes)
{
    // Both instances get the whole program's count: at 32 lanes each moves 0x20, not its own 16.
    const std::string count = "MOV r0 = " + Hex(Width()) + "\n";
    EXPECT_EQ(Run(&L::TranslateLaneQuery, "LANE_COUNT r0.x"), Width() == 32 ? count + "second\n" + count : count);
    // The second instance numbers its lanes on from the first one's last.
    const std::string second = "second\nLANE_ID r0 =\nADD_I32 r0 = r0 #0x10\n";
    // Lane 0 of the second instance becomes 0 + 0x10 = 16, and its last lane 31.
    EXPECT_EQ(Run(&L::TranslateLaneQuery, "LANE_ID r0.x"), "LANE_ID r0 =\n" + (Width() == 32 ? second : ""));
}

TEST_P(AluLanes, MaskTheFlagsOfEveryLaneToTheLaneCount)
{
    // 32 needs its own case because shifting a 32-bit value by 32 is undefined. The others give
    // 0xFF for 8 lanes and 0xFFFF for 16.
    const uint32_t lanes = Width() == 32 ? 0xFFFFFFFF : (1u << Width()) - 1;
    // Four masks are expected even where the destination names one or two channels. The first
    // register number varies because the listing numbers registers by first appearance within an
    // instance.
    const auto masks = [&](uint32_t first, const char* flag) {
        std::string text;
        for (uint32_t channel = 0; channel < 4; ++channel)
            text += "FLAG_AND_IMM_TO_WORD r" + std::to_string(first + channel) + " = " + Hex(lanes) + " " + flag + "\n";
        return text;
    };
    // With 32 lanes the flags of the two instances are joined first, and both instances read the joined ones.
    const std::string expected = Width() == 32 ? "CMP_U32 r0 f0 = r1 #0\nCOMBINE_FLAGS r2 f1 = f0 f2\n" + masks(3, "f1") +
                                                     "second\nCMP_U32 r0 f0 = r1 #0\n" + masks(2, "f1")
                                               : "CMP_U32 r0 f0 = r1 #0\n" + masks(2, "f0");
    EXPECT_EQ(Run(&L::TranslateLaneBallot, "LANE_BALLOT r0.xy, r1"), expected);
    // The second instance's text holds nothing but the masks, so the joined flag is the first it
    // names and is listed there as f0, though the first instance lists it as f1.
    const std::string active = Width() == 32 ? "EXECUTION_MASK_TO_FLAG f0 =\nCOMBINE_FLAGS r0 f1 = f0 f2\n" + masks(1, "f1") +
                                                   "second\n" + masks(0, "f0")
                                             : "EXECUTION_MASK_TO_FLAG f0 =\n" + masks(0, "f0");
    EXPECT_EQ(Run(&L::TranslateActiveLaneMask, "ACTIVE_LANE_MASK r0.x"), active);
}

TEST_P(AluLanes, ReadOtherLanesWithinOneInstanceOnly)
{
    const bool isRefused = Width() == 32;
    const std::string shuffle = Run(&L::TranslateLaneShuffle, "LANE_SHUFFLE r0.x, r1, r2");
    EXPECT_EQ(status.Succeeded(), !isRefused);
    // The shift turns a lane number into a byte offset of 32-bit elements: lane 3 is read at 3 * 4
    // = 12. A refusal must leave no instruction behind.
    EXPECT_EQ(shuffle, isRefused ? "second\n" : "SHL r0 = r1 #0x2\nLANE_SHUFFLE r2 = r3 r0\n");
    const std::string down = Run(&L::TranslateLaneShuffleDown, "LANE_SHUFFLE_DOWN r0.x, r1, r2, r3");
    EXPECT_EQ(status.Succeeded(), !isRefused);
    // The distance is added to the lane's own number before scaling: lane 3 with distance 2 reads
    // offset 20.
    EXPECT_EQ(down, isRefused ? "second\n"
                              : "LANE_ID r0 =\nADD_I32 r0 = r0 r1\nSHL r0 = r0 #0x2\nCOMBINE nomask r2 = r3 r4\n"
                                "LANE_SHUFFLE_DOWN r5 = r2 r0\n");
}

TEST_P(AluLanes, CompareUnderTheInstructionsCondition)
{
    // The listing leaves the condition out, so each compare's own is read.
    const std::pair<const char*, IL_COMPARISON> conditions[] = {
        {"gt", IL_COMPARISON::GREATER}, {"eq", IL_COMPARISON::EQUAL},     {"ge", IL_COMPARISON::GREATER_EQUAL},
        {"lt", IL_COMPARISON::LESS},    {"ne", IL_COMPARISON::NOT_EQUAL}, {"le", IL_COMPARISON::LESS_EQUAL},
    };
    for (const char* opcode : {"CMP_F32", "CMP_I32", "CMP_U32"})
        for (const auto& [name, condition] : conditions)
        {
            const std::string il = std::string(opcode) + "." + name + " r0.xy, r1, r2";
            Run(&L::TranslateCompare, il);
            ASSERT_TRUE(status.Succeeded()) << il;
            uint32_t compares = 0;
            for (const CIRInstruction& instruction : bench->block)
            {
                // The source loads are moves.
                if (instruction.Opcode() == IR_OPCODE::MOV)
                    continue;
                // Whatever is not a move is taken for a compare, and the cast below is unchecked,
                // so this holds while the handler emits nothing else.
                ++compares;
                EXPECT_EQ(static_cast<const CIRCompareInstruction&>(instruction).GetCondition(), condition) << il;
            }
            // One compare for each of the two channels in each instance, so 4 at 32 lanes. Without
            // the count, a block with no compares would pass the loop unnoticed.
            EXPECT_EQ(compares, 2 * bench->map.GetInstanceCount()) << il;
        }
}

TEST_P(AluLanes, ABarrierUpToLoomBNeedsNoInstructionOfItsOwnButAVoteNeedsTheComputeStage)
{
    // The compute stage layer makes the barrier itself; in another stage a vote's result would be left unwritten.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        for (const char* il : {"SYNC control(1)", "SYNC control(8)"})
        {
            // An empty listing would also fit a refusal, so the status is checked as well.
            EXPECT_EQ(Run(&L::TranslateSync, il, {.family = family}), Width() == 32 ? "second\n" : "") << il;
            EXPECT_TRUE(status.Succeeded()) << il;
        }
        EXPECT_EQ(Run(&L::TranslateSync, "SYNC_VOTE r0.x, r1.x", {.family = family}), Width() == 32 ? "second\n" : "");
        EXPECT_FALSE(status.Succeeded());
    }
}

/// Instructions that a handler refuses: the status fails.
struct SRefusal
{
    // Printed when the expectation fails, to tell the rows apart.
    const char* name;
    AluHandler handler;
    const char* il;
};

TEST_P(AluLanes, RefuseWhatTheyDontServe)
{
    constexpr SRefusal g_cRefusals[] = {
        {"a predicated swap", &L::TranslateConditionalSwap, "(p0.x) SWAP_IF r0.x, r5.y, r1, r2, r3"},
        {"a multiply-add of another opcode", &L::TranslateMultiplyAdd, "MAD r0.x, r1, r2, r3"},
        {"an arc tangent as arc sine", &L::TranslateArcSineCosine, "ATAN r0.x, r1"},
        {"a plain move as typed move", &L::TranslateTypedMove, "MOV r0.x, r1"},
        {"a move without rounding", &L::EmitRoundingModeSet, "MOV r0.x, r1"},
        {"a move as lane query", &L::TranslateLaneQuery, "MOV r0.x, r1"},
        {"a 64-bit compare without comparison", &L::TranslateWideIntegerCompare, "CMP_I64 r0.x, r1, r2"},
        {"a predicated double add", &L::TranslateDoubleBinary, "(p0.x) ADD_F64 r0.xy, r1, r2"},
    };
    for (const SRefusal& refusal : g_cRefusals)
    {
        Run(refusal.handler, refusal.il);
        // The status alone decides; instructions emitted before the refusal are not compared.
        EXPECT_FALSE(status.Succeeded()) << refusal.name;
    }
}

TEST_P(AluLanes, AMoveOfTemporariesRenamesRegistersInstead)
{
    Run(&L::TranslateUnaryAlu, "MOV r0.xy, r1.yx");
    ASSERT_TRUE(status.Succeeded());
    EXPECT_EQ(bench->Text(), "");
    // Refers into the current bench, which the next Run destroys, so it must not be used after the
    // loop below.
    CSimdRegisterMap& map = bench->map;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The swizzle is crossed: r0.x must share the register of r1.y, and r0.y that of r1.x.
        EXPECT_EQ(map.GetFile1ElementRegister(0, 0, instance), map.GetFile1ElementRegister(1, 1, instance));
        EXPECT_EQ(map.GetFile1ElementRegister(0, 1, instance), map.GetFile1ElementRegister(1, 0, instance));
    }
    // A modifier, saturation or a predicate needs the move.
    for (const char* il : {"MOV r0.x, -r1", "MOV r0.x:sat, r1", "(p0.x) MOV r0.x, r1"})
    {
        Run(&L::TranslateUnaryAlu, il);
        EXPECT_NE(bench->Instance(0), "") << il;
    }
    // An output reached at a run-time index lives in memory, where a re-pointed register never arrives.
    bench = std::make_unique<SAluBench>(Width());
    // Set on the bench directly, since the fixture's Run would replace the bench and lose the
    // setting.
    bench->stage.indexedOutput = 1;
    ASSERT_TRUE(bench->Run(&L::TranslateUnaryAlu, "MOV o1.xy, r1.yx").Succeeded());
    const std::string stores = bench->Instance(0);
    // First and last match differ only if there are at least two stores; with none, both searches
    // return npos and the check fails.
    EXPECT_NE(stores.find("STORE_STATELESS_PER_LANE"), stores.rfind("STORE_STATELESS_PER_LANE")) << "one store a channel";
}

TEST_P(AluLanes, SplitADoubleIntoSignificandAndExponent)
{
    bench = std::make_unique<SAluBench>(Width());
    CEmitScope scope(bench->map, bench->simd, bench->block, nullptr);
    CTemporary source(scope), significand(scope), exponent(scope);
    source.AllocateRegisters();
    significand.AllocateRegisters();
    exponent.AllocateRegisters();
    // Scaling by 2^52 makes the smallest denormal normal: 2^-1074 becomes 2^-1022, so its exponent
    // field can be read like any other.
    ASSERT_TRUE(
        bench->simd.SplitDoubleOperand(COperandRef(significand), COperandRef(exponent), SOperandRecord(source)).Succeeded());
    // 2^-1022 and 2^52 by halves; the scaled operand and the exponent's reduction; for each pair: is it below 2^-1022,
    // the operand or its scaled form, the reduction or 0; then the exponent field and the significand under 1.0's
    // exponent.
    std::string opcodes;
    // Keeps each line's first word, so the sequence is checked without registers or immediates.
    std::istringstream lines(bench->Instance(0));
    for (std::string line; std::getline(lines, line);)
        opcodes += line.substr(0, line.find(' ')) + " ";
    EXPECT_EQ(opcodes, "MOV MOV MOV MOV PAIR_JOIN PAIR_JOIN MOV MOV MOV MOV PAIR_JOIN PAIR_JOIN MUL_F64 MUL_F64 MOV MOV "
                       "CMP_F64 SELECT_F64 SELECT CMP_F64 SELECT_F64 SELECT PAIR_SPLIT PAIR_SPLIT AND AND SHR SHR ADD_I32 "
                       "ADD_I32 AND AND OR OR PAIR_JOIN PAIR_JOIN ");
    // Without the magnitude, every negative operand, such as -1.0, would count as below 2^-1022
    // and be scaled.
    EXPECT_NE(bench->Instance(0).find("CMP_F64 f0 = |r"), std::string::npos) << "the magnitude is compared";
}

} // namespace
} // namespace TARN
