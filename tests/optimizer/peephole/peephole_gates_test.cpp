/*
 * Checks which peephole rewrites are permitted for a given run, before any program is rewritten.
 * Each test builds gates from an option table, a mask of float liberties, a run mode, a
 * short-shader flag and the hardware workarounds, then asks which options are open. The tests
 * start from a table with every option on and vary the other inputs, so a shut gate points to the
 * input under test and not to a missing option.
 */
#include "compiler/target/workarounds.h"
#include "optimizer/peephole/peephole_pass.h"

#include <gtest/gtest.h>

#include <set>

namespace TARN
{
namespace
{

using enum OPTION;

/// The options of the rewrites that ask for one of the float liberties.
const std::set<OPTION> g_cLibertyOptions = {FUSE_EXP_LOG_TO_POWER,
                                            REASSOCIATE_PARALLEL_CHAINS,
                                            FOLD_RECIPROCAL_OF_ROOT,
                                            MULTIPLY_BY_RECIPROCAL_TO_DIVIDE,
                                            FUSE_MAD,
                                            SIMPLIFY_LERP_OF_ONE,
                                            SUBTRACT_FRACTION_TO_FLOOR,
                                            EXPAND_CONSTANT_POWER,
                                            FOLD_ADD_OF_SCALED_SELF,
                                            REGROUP_SHARED_FACTOR};
// The late run is compared with this set in both directions, so an option whose gate opens there
// must be listed here, and a listed one must open.
const std::set<OPTION> g_cLateOptions = {FOLD_NARROW_VIEWS, SIMPLIFY_CHANNEL_COMBINES, FORWARD_HALF_COMBINES,
                                         FORWARD_BYTE_CONVERSION_SOURCE, FORWARD_HALF_SOURCE};
// These are all liberty options too, so a test of the run mode has to grant the liberties or the
// gates would be shut for that reason instead.
const std::set<OPTION> g_cMiddleOnlyOptions = {REASSOCIATE_PARALLEL_CHAINS, MULTIPLY_BY_RECIPROCAL_TO_DIVIDE,
                                               REGROUP_SHARED_FACTOR};

SOptionTable AllOn()
{
    SOptionTable options;
    for (uint32_t option = 0; option < g_cOptionCount; ++option)
        options.Set(static_cast<OPTION>(option), 1);
    return options;
}

TEST(PeepholeGates, LateRunKeepsOnlyItsOwnGates)
{
    const SHardwareWorkarounds workarounds = {};
    const CPeepholeGates gates(AllOn(), 0xF, PEEPHOLE_MODE::LATE, true, workarounds);
    for (uint32_t option = 0; option < g_cOptionCount; ++option)
        EXPECT_EQ(gates.IsOpen(static_cast<OPTION>(option)), g_cLateOptions.contains(static_cast<OPTION>(option))) << option;
}

TEST(PeepholeGates, LibertyGatesNeedTheirBits)
{
    const SHardwareWorkarounds workarounds = {};
    const CPeepholeGates without(AllOn(), 0, PEEPHOLE_MODE::MIDDLE, true, workarounds);
    const CPeepholeGates with(AllOn(), 0xF, PEEPHOLE_MODE::MIDDLE, true, workarounds);
    for (const OPTION option : g_cLibertyOptions)
    {
        EXPECT_FALSE(without.IsOpen(option)) << static_cast<uint32_t>(option);
        EXPECT_TRUE(with.IsOpen(option)) << static_cast<uint32_t>(option);
    }
    // A rewrite that needs no liberty stays open with an empty mask.
    EXPECT_TRUE(without.IsOpen(SIMPLIFY_SELECTS));
}

TEST(PeepholeGates, MiddleRunGatesAreShutInTheEarlyRun)
{
    const SHardwareWorkarounds workarounds = {};
    const CPeepholeGates early(AllOn(), 0xF, PEEPHOLE_MODE::EARLY, true, workarounds);
    for (const OPTION option : g_cMiddleOnlyOptions)
        EXPECT_FALSE(early.IsOpen(option)) << static_cast<uint32_t>(option);
    EXPECT_TRUE(early.IsOpen(FUSE_MAD));
    // The option's own gate is open in the early run, while this separate query also depends on
    // the run.
    EXPECT_FALSE(early.IsChannelPackingInMiddleRunOpen());
    EXPECT_TRUE(early.IsOpen(PACK_VEC4_CHANNELS));
}

TEST(PeepholeGates, PowerExpansionAndSmallShadersGate)
{
    SHardwareWorkarounds expands = {};
    expands.Set(WORKAROUND::EXPAND_POWER);
    // Two causes are tested at once: the workaround shuts the power fusion, and the false flag
    // shuts the sample forwarding.
    const CPeepholeGates gates(AllOn(), 0xF, PEEPHOLE_MODE::MIDDLE, false, expands);
    EXPECT_FALSE(gates.IsOpen(FUSE_EXP_LOG_TO_POWER));
    EXPECT_FALSE(gates.IsOpen(FORWARD_SAMPLE_TO_TARGET));
    const SOptionTable none;
    EXPECT_FALSE(CPeepholeGates(none, 0xF, PEEPHOLE_MODE::MIDDLE, true, {}).IsOpen(SIMPLIFY_SELECTS));
}

} // namespace
} // namespace TARN
