#include "tests/drivers/hull/hull_driver_bench.h"

namespace TARN
{

namespace
{

TEST(HullSelector, TheControlPointPhaseDecidesWhetherTheSimdPathIsTried)
{
    struct SCase
    {
        const char* name;
        std::string controlPoints;
        bool prefersSimd;
    };
    std::string nineOutputs;
    for (uint32_t number = 0; number < 9; ++number)
        nineOutputs += "dcl_output o" + std::to_string(number) + "; ";
    const SCase cases[] = {
        {"plain outputs", "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret", true},
        {"eight indexed outputs stay in registers",
         "hs_control_point_phase; dcl_output o0; dcl_output o7; dcl_index_range o0, 8; mov o0, l(0.0); ret", true},
        {"nine indexed outputs live in memory",
         "hs_control_point_phase; " + nineOutputs + "dcl_index_range o0, 9; mov o0, l(0.0); ret", false},
        {"no control-point phase", "hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret", false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TARN::Test::CTranslatedShader translated(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n" +
            test.controlPoints);
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        const CHullShaderCompileDriverSelector selector(target, translated.Get<CHullShader>());
        EXPECT_EQ(selector.PrefersSimdPath(), test.prefersSimd);
    }
}

TEST(HullSimdAssembly, ForkPhasesShareThePatchSectionThroughADispatchTable)
{
    // Three fork phases of 1, 2 and 1 instances among four threads: a thread below 1 runs fork 0, below 3 fork 1, below 4
    // fork 2, and the guard in front of the section lets the four instances in. Code in bytes: the control points 32, the
    // forks 32, 16 and 48.
    const TARN::Test::CTranslatedShader translated(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret
        hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret
        hs_fork_phase; dcl_fork_instance_count 2; dcl_output o1.x; mov o1.x, l(1.0); ret
        hs_fork_phase; dcl_output o2.x; mov o2.x, l(1.0); ret)");
    ASSERT_TRUE(translated.Succeeded());
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
    target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE, false);
    const SHullShaderKey key = {};
    // As the preparation of the phases counts them.
    translated.Get<CHullShader>().GetHullData().forks.totalInstances = 4;
    CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
    bench.Lay(4, 9, 2, {2, 1, 3});
    // The fork section: the index, three pairs (at 32, 64, 96), fork 0 at 128, its jump at 160 to the end at 256, fork 1 at
    // 176, its jump at 192, fork 2 at 208. The if covers the fork guard (64 bytes) and the section (256) and lands on the
    // endif: 16 + 64 + 256.
    EXPECT_EQ(bench.Assemble(), Listing({
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.ge.f0.0 (8) null:ud r9:ud 0x1:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x30:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "mov (1) f0:ud 0x1:ud {nomask}",
                                    "(+f0.0) if (8) jump=336 update=336",
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.ge.f0.0 (8) null:ud r9:ud 0x4:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x110:ud {nomask}",
                                    "and (8) r9:ud r0.2<0>:ud 0xfe0000:ud {nomask}",
                                    "shr (8) r9:ud r9:ud 0x11:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x1:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x50:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x3:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "cmp.lt.f0.0 (8) null:ud r9:ud 0x4:ud {nomask}",
                                    "(+f0.0) add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "add (1) ip:ud ip:ud 0x60:ud {nomask}",
                                    "nop (8)",
                                    "add (1) ip:ud ip:ud 0x40:ud {nomask}",
                                    "nop (8)",
                                    "nop (8)",
                                    "nop (8)",
                                    "endif (8) jump=16",
                                    "mov (8) r118:ud r0:ud {nomask}",
                                    "mov (8) r119:ud 0x0:ud {nomask}",
                                    "send.urb (8) null:ud r118:ud m10 r0 h eot 0x8007 {nomask}",
                                }));
}

TEST(HullSimdAssembly, AThreadOfOnePatchSendsHeaderWordZeroWhereTheFactorChecksFlagIt)
{
    // The factor checks of quad and triangle patches of integer, odd and even partitioning leave their flag in header word
    // 0, which the end of a thread of one patch must then send with the factors in words 1 to 7; elsewhere word 0 holds
    // nothing that the phases wrote. Threads of several for each patch end with the empty masked write.
    struct SCase
    {
        const char* name;
        uint32_t domain;       // 1 isoline, 2 triangle, 3 quad
        uint32_t partitioning; // 1 integer, 2 power of two, 3 odd, 4 even
        bool checks;
        uint32_t instances;
        uint32_t channels; // the header words that the thread's end writes, or 0 for the empty masked write
    };
    const SCase cases[] = {
        {"checked quad of integer partitioning", 3, 1, true, 1, 0xFF00},
        {"checked triangle of odd partitioning", 2, 3, true, 1, 0xFF00},
        {"checked triangle of even partitioning", 2, 4, true, 1, 0xFF00},
        {"quad of power-of-two partitioning", 3, 2, true, 1, 0xFE00},
        {"isoline", 1, 1, true, 1, 0xFE00},
        {"quad without the checks", 3, 1, false, 1, 0xFE00},
        {"checked quad of two threads a patch", 3, 1, true, 2, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TARN::Test::CTranslatedShader translated(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
            "dcl_tess_domain.mode(" +
            std::to_string(test.domain) + "); dcl_tess_partitioning.mode(" + std::to_string(test.partitioning) +
            "); dcl_tess_output_primitive.mode(1)\n"
            "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret\n"
            "hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret");
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.checks);
        const SHullShaderKey key = {};
        CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
        bench.Lay(test.instances, 9, 2, {2});
        const std::string listing = bench.Assemble();
        std::ostringstream channels;
        channels << "mov (1) r118.5:ud 0x" << std::hex << test.channels << ":ud {nomask}";
        const std::string expected =
            test.channels != 0
                ? Listing({"mov (8) r118:ud r0:ud {nomask}", "mov (1) r118.3:ud 0x0:ud {nomask}", channels.str(),
                           "mov (8) r119:ud r0:ud {nomask}", "send.urb (8) null:ud r118:ud m2 r0 h eot 0x0 {nomask}"})
                : Listing({"mov (8) r118:ud r0:ud {nomask}", "mov (8) r119:ud 0x0:ud {nomask}",
                           "send.urb (8) null:ud r118:ud m10 r0 h eot 0x8007 {nomask}"});
        EXPECT_EQ(listing.substr(listing.rfind("mov (8) r118:ud r0:ud")), expected);
    }
}

} // namespace
} // namespace TARN
