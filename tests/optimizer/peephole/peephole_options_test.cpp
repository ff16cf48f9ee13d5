// Each rewrite's own option turns that rewrite off alone. Every rewrite has a program of the rewrite tables that it changes
// and no other rewrite touches; with every rewrite option on but one, the programs of all the other rewrites are rewritten
// as with their own options alone, and the program of the rewrite whose option is off comes out as without that option.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace TARN
{
namespace
{

using enum OPTION;

/// Each rewrite option and the case of the tables that shows its rewrite.
struct SOptionWitness
{
    OPTION option;
    const char* name;
    /// The runs in which the rewrite acts: E the early one, M the middle one, L the late one.
    const char* modes;
    /// Rewrites that would take the result further, off in every run of the case.
    std::vector<OPTION> followers = {};
};

const SOptionWitness g_cWitnesses[] = {
    {FOLD_NARROW_VIEWS, "SumReadsTheMaskedWords", "L"},
    {PACK_VEC4_CHANNELS, "TwoChannelsPack", "M"},
    {FUSE_EXP_LOG_TO_POWER, "ExpOfLogIsPower", "EM"},
    {SIMPLIFY_COMPARES, "IntegerSumEqualToZero", "EM"},
    {REUSE_CONDITION_FLAGS, "ConditionalReadsTheFlagOfAnInvertedMask", "EM"},
    {REASSOCIATE_PARALLEL_CHAINS, "ParallelChainsShareTheirProduct", "M"},
    {FACTOR_MAD_CHAINS, "MadChainSharesItsFactor", "EM"},
    {FOLD_RECIPROCAL_OF_ROOT, "ReciprocalOfRootIsReciprocalRoot", "EM"},
    {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE, "MultiplyByReciprocalIsDivide", "M"},
    {SIMPLIFY_SELECTS, "SelectOfOneValueIsTheValue", "EM"},
    {FOLD_MIN_MAX_CHAINS, "MaximumChainFolds", "EM"},
    {CANCEL_MULTIPLY_DIVIDE, "DivideOfMultiplyIsTheValue", "EM"},
    {FUSE_DOT_AND_ADD, "DotPlusFourthChannelIsFourChannelDot", "EM", {DROP_ZERO_DOT_CHANNELS}},
    {DROP_ZERO_DOT_CHANNELS, "ZeroDotIsAMoveOfZero", "EM"},
    {FUSE_MAD, "AddOfProductIsMad", "EM"},
    {COMPOSE_BIT_FIELD_EXTRACTS, "NestedExtractsCompose", "EM"},
    {FUSE_MAD_TO_LERP, "MadOfDifferenceIsLerp", "EM"},
    {SIMPLIFY_LERP, "LerpFromZeroIsAMultiplyAdd", "EM"},
    {SIMPLIFY_LERP_OF_ONE, "LerpsOfOneShareTheComplement", "EM"},
    {SHIFTED_INSERT_TO_MASK, "ShiftedInsertIsAMask", "EM"},
    {SHIFT_PAIR_TO_MASK, "ShiftPairIsMask", "EM"},
    {DISTRIBUTE_SHIFT_OVER_ADD, "ShiftMovesBeforeTheAdd", "EM"},
    {FOLD_ADD_CONSTANT_CHAINS, "AddChainFolds", "E"},
    {REMOVE_SHIFT_AMOUNT_MASK, "KeptAmountBitsDropTheAnd", "EM"},
    {FOLD_PAIR_JOINS, "OpenCLJoinOfAZeroHighHalfIsAWidening", "EM"},
    {NARROW_PAIR_OPERATIONS, "LowHalfOfSumIsNarrowSum", "EM"},
    {PROPAGATE_LANE_READS, "LaneOfAScalarIsTheScalar", "EM"},
    {FUSE_ZERO_COMPARE_SELECT, "SelectOfZeroCompareIsConditionalSelect", "EM"},
    {FOLD_BROADCAST_OF_PACKED_MOVE, "BroadcastOfAPackedMoveReadsItsSource", "EM"},
    {FUSE_HOMOGENEOUS_DOT, "AddOfADotIsTheHomogeneousProduct", "EM"},
    {SIMPLIFY_CHANNEL_COMBINES, "CombinedByteOfAnExtractKeepsTheExtractForTheOther", "EML"},
    {SUBTRACT_FRACTION_TO_FLOOR, "SubtractedFractionIsRoundDown", "EM"},
    {EXPAND_CONSTANT_POWER, "CubeIsTwoMultiplies", "EM"},
    {FOLD_ADD_OF_SCALED_SELF, "AddOfScaledSelfIsOneMultiply", "EM"},
    {REGROUP_SHARED_FACTOR, "OuterPairsShareTheProduct", "M"},
    {CONVERT_TO_RAW_MOVES, "IntegerMoveIsRawMove", "EM"},
    {FOLD_SUBREGISTER_MOVES, "LowHalfCopyFoldsIntoTheAdd", "M"},
    {TYPE_SPLIT_READ_MOVES, "SplitReadPartsAreTypedMoves", "EM"},
    {FUSE_ROUNDING_AVERAGE, "RoundingAverage", "M"},
    {SKIP_INTERMEDIATE_CONVERSION, "ByteOfWidenedWordReadsTheWord", "EM"},
    {COLLAPSE_SUBREGISTER_ROUND_TRIP, "RoundTripIsOneMove", "M"},
    {FORWARD_HALF_COMBINES, "WidenedHalfReadsItsValue", "L"},
    {NARROW_SATURATING_PRODUCER, "SumSaturatesIntoTheHalf", "EM"},
    {FORWARD_BYTE_CONVERSION_SOURCE, "ByteOfAnExtractedWord", "L"},
    {FORWARD_HALF_SOURCE, "WideningReadsTheExtractedHalf", "L"},
    {NARROW_INTEGER_RESULTS, "SumOfAByteNarrowsToAByte", "M"},
};

/// The rewrite options that the table leaves to other tests: the sample forwarding needs a short pixel shader in its own
/// binding mode (SampleForwarding compiles one with the option on and off), the half-immediate packing a shader that asks
/// for it (PeepholeHalfImmediates).
const OPTION g_cShownElsewhere[] = {FORWARD_SAMPLE_TO_TARGET, PACK_F16_IMMEDIATES};

/// The options that the pass's gates read: with every option on, in the middle run, with every liberty and in a short
/// pixel shader, each gate is open.
std::vector<OPTION> RewriteOptions()
{
    SOptionTable all;
    for (uint32_t option = 0; option < g_cOptionCount; ++option)
        all.Set(static_cast<OPTION>(option), 1);
    const CPeepholeGates gates(all, 0xF, PEEPHOLE_MODE::MIDDLE, true, {});
    std::vector<OPTION> options;
    for (uint32_t option = 0; option < g_cOptionCount; ++option)
    {
        if (gates.IsOpen(static_cast<OPTION>(option)))
            options.push_back(static_cast<OPTION>(option));
    }
    return options;
}

const SPeepholeCase& FindCase(std::string_view name)
{
    const SPeepholeCase* found = nullptr;
    for (const SPeepholeCase& test : OptionCaseRegistry())
    {
        if (name == test.name)
        {
            EXPECT_EQ(found, nullptr) << "two cases are called " << name;
            found = &test;
        }
    }
    if (!found)
    {
        ADD_FAILURE() << "no case is called " << name;
        return OptionCaseRegistry().front();
    }
    return *found;
}

/// The program after the pass (or as built, without it), every operand's bits included: some rewrites change only what
/// the printed form leaves out.
std::string RunWith(SPeepholeCase test, std::vector<OPTION> options, bool runsThePass = true)
{
    test.options = std::move(options);
    SValueProgram program(8, test.family);
    if (!(runsThePass ? BuildAndRun(test, program, nullptr) : program.Build(test.text, test.build)).Succeeded())
        return "the pass failed";
    std::string text = program.Print();
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            for (const auto& slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
            {
                for (const SIROperand& operand : slots)
                {
                    uint64_t bits = 0;
                    static_assert(sizeof(operand) == sizeof(bits));
                    std::memcpy(&bits, &operand, sizeof(bits));
                    text += " " + std::to_string(bits);
                }
            }
        }
    }
    return text;
}

std::vector<OPTION> Without(std::vector<OPTION> options, OPTION left)
{
    std::erase(options, left);
    return options;
}

TEST(PeepholeOptions, EachOptionTurnsOffItsOwnRewriteAlone)
{
    const std::vector<OPTION> all = RewriteOptions();
    for (const OPTION option : all)
    {
        const bool isListed = std::ranges::any_of(g_cWitnesses, [&](const SOptionWitness& row) { return row.option == option; });
        EXPECT_TRUE(isListed || std::ranges::find(g_cShownElsewhere, option) != std::end(g_cShownElsewhere))
            << "option " << static_cast<uint32_t>(option) << " has no program";
    }
    for (const SOptionWitness& row : g_cWitnesses)
    {
        const SPeepholeCase& test = FindCase(row.name);
        SCOPED_TRACE(row.name);
        ASSERT_EQ(test.options.back(), row.option);
        // The case's other options are those its rewrite needs beside its own.
        const std::string rewritten = RunWith(test, test.options);
        const std::string unchanged = RunWith(test, Without(test.options, row.option));
        ASSERT_NE(rewritten, unchanged) << "the rewrite does not change its program";
        std::vector<OPTION> options = all;
        for (const OPTION follower : row.followers)
            options = Without(options, follower);
        for (const OPTION off : options)
        {
            if (off != row.option && std::ranges::find(test.options, off) != test.options.end())
                continue;
            EXPECT_EQ(RunWith(test, Without(options, off)), off == row.option ? unchanged : rewritten)
                << "with option " << static_cast<uint32_t>(off) << " off";
        }
    }
}

/// The rewrites that no option of their own turns off, or that share one with another rewrite, and the runs they act in.
struct SModeWitness
{
    const char* name;
    const char* modes;
};

const SModeWitness g_cFurtherModeWitnesses[] = {
    {"FloatClampIsSaturation", "M"},          {"MaskMadIsSelect", "EM"},
    {"ProductPlusAddendIsAMultiplyAdd", "M"}, {"ShiftReadAsAByteIsAByteConversion", "EM"},
    {"MaskedShiftIsAByteConversion", "M"},    {"LaneBeyondTheRunReadsLaneZero", "EML"},
};

bool ActsIn(const char* modes, PEEPHOLE_MODE mode)
{
    constexpr char g_cModeLetters[] = {'E', 'M', 'L'};
    return std::string_view(modes).find(g_cModeLetters[static_cast<uint32_t>(mode)]) != std::string_view::npos;
}

/// The gates of each run, and the runs that some rewrites keep to: each witness is rewritten in the runs of its rewrite and
/// left as it is in the others.
TEST(PeepholeOptions, EachRewriteActsInTheRunsOfItsGateAlone)
{
    for (const PEEPHOLE_MODE mode : {PEEPHOLE_MODE::EARLY, PEEPHOLE_MODE::MIDDLE, PEEPHOLE_MODE::LATE})
    {
        SCOPED_TRACE("run " + std::to_string(static_cast<uint32_t>(mode)));
        for (const SOptionWitness& row : g_cWitnesses)
        {
            SPeepholeCase test = FindCase(row.name);
            test.mode = mode;
            EXPECT_EQ(RunWith(test, test.options) != RunWith(test, Without(test.options, row.option)), ActsIn(row.modes, mode))
                << row.name;
        }
        for (const SModeWitness& row : g_cFurtherModeWitnesses)
        {
            SPeepholeCase test = FindCase(row.name);
            test.mode = mode;
            EXPECT_EQ(RunWith(test, test.options) != RunWith(test, test.options, false), ActsIn(row.modes, mode)) << row.name;
        }
    }
}

} // namespace
} // namespace TARN
