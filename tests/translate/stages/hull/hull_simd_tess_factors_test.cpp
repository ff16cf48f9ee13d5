#include "translate/stages/hull/hull_control_point_simd.h"

#include "tests/translate/stages/hull/hull_simd_bench.h"

namespace TARN
{

namespace
{

TEST(HullTessFactors, UsagesFindTheirHeaderPositions)
{
    // Quad factors go to positions 7 to 2 (system values 11 to 16: edges U0, V0, U1, V1, then inside U and V); the
    // triangle's first edge (17) shares position 7 and wins, being met later; the isoline fills 7 and 6 alone.
    SHullBench quad(HullShader("hs_fork_phase; dcl_output_siv o0.x, 11; dcl_output_siv o0.y, 12; dcl_output_siv o0.z, 13;"
                               "dcl_output_siv o0.w, 14; dcl_output_siv o1.x, 15; dcl_output_siv o1.y, 16;"
                               "dcl_output_siv o2.x, 17; ret"));
    CHullPatchConstantSimdTranslator& quadLayer = quad.ForkLayer(0);
    quadLayer.CollectTessFactorOutputs();
    EXPECT_EQ(quadLayer.GetTessFactorRegisters(), (std::array<uint32_t, 8>{UINT32_MAX, UINT32_MAX, 1, 1, 0, 0, 0, 2}));
    EXPECT_EQ(quadLayer.GetTessFactorChannels(), (std::array<uint32_t, 8>{0, 0, 1, 0, 3, 2, 1, 0}));
    EXPECT_EQ(quadLayer.GetPatchHeaderMask().high, 0xFu);
    EXPECT_EQ(quadLayer.GetPatchHeaderMask().low, 0xCu);

    SHullBench line(HullShader("hs_fork_phase; dcl_output_siv o0.x, 21; dcl_output_siv o0.y, 22; ret"));
    CHullPatchConstantSimdTranslator& lineLayer = line.ForkLayer(0);
    lineLayer.CollectTessFactorOutputs();
    EXPECT_EQ(lineLayer.GetTessFactorRegisters(),
              (std::array<uint32_t, 8>{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0, 0}));
    EXPECT_EQ(lineLayer.GetTessFactorChannels()[7], 0u) << "the line detail, system value 21";
    EXPECT_EQ(lineLayer.GetTessFactorChannels()[6], 1u) << "the line density, system value 22";
}

TEST(HullTessFactors, TheChecksRunForTheDomainsAndPartitioningsThatNeedThem)
{
    using enum TESSELLATOR_DOMAIN_TYPE;
    using enum TESSELLATOR_PARTITIONING_TYPE;
    struct SCase
    {
        bool workaround;
        TESSELLATOR_DOMAIN_TYPE domain;
        TESSELLATOR_PARTITIONING_TYPE partitioning;
        uint32_t ifs; ///< 0: nothing is emitted at all
    };
    // The test of small inside factors opens a region of its own, except with odd partitioning; the edge test opens one.
    const SCase cases[] = {
        {false, QUAD, INTEGER, 0},    {true, QUAD, POWER_OF_TWO, 0},       {true, ISOLINE, INTEGER, 0},
        {true, QUAD, INTEGER, 2},     {true, QUAD, FRACTIONAL_EVEN, 2},    {true, QUAD, FRACTIONAL_ODD, 1},
        {true, TRIANGLE, INTEGER, 2}, {true, TRIANGLE, FRACTIONAL_ODD, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.domain) * 10 + static_cast<uint32_t>(test.partitioning));
        SHullBench bench(HullShader("hs_fork_phase; dcl_output o0.x; ret"));
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.workaround);
        CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
        ASSERT_TRUE(layer.EmitTessFactorProcessing(bench.block, test.domain, test.partitioning).Succeeded());
        uint32_t ifs = 0, endIfs = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            ifs += instruction.Opcode() == IR_OPCODE::IF;
            endIfs += instruction.Opcode() == IR_OPCODE::END_IF;
        }
        EXPECT_EQ(ifs, test.ifs);
        EXPECT_EQ(endIfs, test.ifs);
        EXPECT_EQ(bench.block.IsEmpty(), test.ifs == 0);
        EXPECT_EQ(layer.GetPatchHeaderMask().low, test.ifs == 0 ? 0u : 1u) << "the flags of header word 0";
    }
}

TEST(HullPatchHeader, APatchConstantPhaseRaisesInsideFactorsOfOneUnlessEveryFactorIsOne)
{
    // Quad factors in o0.x to o5.x: the edges U0, V0, U1 and V1 at header positions 7, 6, 5 and 4, inside U and V at 3 and 2.
    // Each factor is staged in the destination of its position. Under the workaround, for a quad of integer partitioning, the six
    // are ORed together (their bits are those of 1.0 only when all are 1.0); where they are not all 1.0 an inside factor of 1.0
    // becomes 2.0 in header words 2 and 3. Otherwise the inside factors go to those words as they are.
    using enum TESSELLATOR_DOMAIN_TYPE;
    using enum TESSELLATOR_PARTITIONING_TYPE;
    struct SCase
    {
        bool workaround;
        TESSELLATOR_DOMAIN_TYPE domain;
        TESSELLATOR_PARTITIONING_TYPE partitioning;
        bool adjusts;
    };
    const SCase cases[] = {
        {true, QUAD, INTEGER, true},
        {false, QUAD, INTEGER, false},
        {true, TRIANGLE, INTEGER, false},
        {true, QUAD, FRACTIONAL_ODD, false},
    };
    const std::string staged = "COPY (8) d2.x = o5.x\n"
                               "COPY (8) d3.x = o4.x\n"
                               "COPY (8) d4.x = o3.x\n"
                               "COPY (8) d5.x = o2.x\n"
                               "COPY (8) d6.x = o1.x\n"
                               "COPY (8) d7.x = o0.x\n";
    const std::string adjusted = "OR (8) s = d7.x d5.x\n"
                                 "OR (8) t = d6.x d4.x\n"
                                 "OR (8) s = s t\n"
                                 "OR (8) t = d2.x d3.x\n"
                                 "OR (8) s = s t\n"
                                 "CMP_F32 (8) flag = s #0x3f800000\n"
                                 "CMP_F32 (8) flag1 = d2.x #0x3f800000\n"
                                 "SELECT (8) a2 = d2.x #0x40000000 flag1\n"
                                 "SELECT (8) hdr0.z = d2.x a2 flag\n"
                                 "CMP_F32 (8) flag1 = d3.x #0x3f800000\n"
                                 "SELECT (8) a3 = d3.x #0x40000000 flag1\n"
                                 "SELECT (8) hdr0.w = d3.x a3 flag\n";
    const std::string inside = "MOV (8) hdr0.z = d2.x\n"
                               "MOV (8) hdr0.w = d3.x\n";
    const std::string edges = "MOV (8) hdr1.x = d4.x\n"
                              "MOV (8) hdr1.y = d5.x\n"
                              "MOV (8) hdr1.z = d6.x\n"
                              "MOV (8) hdr1.w = d7.x\n";
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.domain) * 10 + static_cast<uint32_t>(test.partitioning) + test.workaround * 100);
        SHullBench bench(HullShader("hs_fork_phase; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13;"
                                    "dcl_output_siv o3.x, 14; dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16; ret"));
        (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
        bench.target.Set(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS, test.workaround);
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, false);
        bench.Hull().GetHullData().domain = test.domain;
        bench.Hull().GetHullData().partitioning = test.partitioning;
        CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
        layer.CollectTessFactorOutputs();
        ASSERT_TRUE(layer.StagePatchHeader(bench.block).Succeeded());
        std::map<uint32_t, std::string> names = TARN::Test::NameHullRegisters(bench.map);
        names.emplace(bench.map.GetFlagRegister(1, 0), "flag1");
        for (const uint32_t number : {4u, 5u})
            names.emplace(bench.map.GetThirdTableElementRegister(number, 0, 0, 0), "o" + std::to_string(number) + ".x");
        // The adjustment's own temporaries: the running OR, its second term, and each inside factor raised.
        std::vector<const char*> temporaries = {"s", "t", "a2", "a3"};
        for (const CIRInstruction& instruction : bench.block)
        {
            const bool isOwn = instruction.Opcode() == IR_OPCODE::OR ||
                               (instruction.Opcode() == IR_OPCODE::SELECT && instruction.Source(1).IsImmediate());
            if (isOwn && names.emplace(instruction.Destination(0).Register(), temporaries.front()).second)
                temporaries.erase(temporaries.begin());
        }
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, names), staged + (test.adjusts ? adjusted : inside) + edges);
    }
}

TEST(HullPatchHeader, AnOpenGLControlPointProgramReadsEachFactorRegisterBackOnceAndSendsTheHeaderWhole)
{
    // Quad factors in patch constants 0 (the edges, positions 7 to 4) and 1 (inside U and V, positions 3 and 2). Other
    // threads of the patch may have written them: each register is read back once, from its slot behind the two of the
    // header. The header goes out at slot 0 without mask or offsets. The key can give edge V1 (position 4) the first
    // inside factor and swap the edges of positions 6 and 7.
    using USAGE = SHADER_USAGE;
    const std::array<std::pair<SHADER_CHANNEL, USAGE>, 4> edges = {{{SHADER_CHANNEL::X, USAGE::TESS_QUAD_EDGE_U_ZERO},
                                                                    {SHADER_CHANNEL::Y, USAGE::TESS_QUAD_EDGE_V_ZERO},
                                                                    {SHADER_CHANNEL::Z, USAGE::TESS_QUAD_EDGE_U_ONE},
                                                                    {SHADER_CHANNEL::W, USAGE::TESS_QUAD_EDGE_V_ONE}}};
    for (const bool overrides : {false, true})
    {
        SCOPED_TRACE(overrides);
        SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
        bench.target.Set(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS, false);
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, false);
        bench.key.sharesInsideFactor = overrides;
        bench.key.swapsEdgeFactors = overrides;
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        CShaderOutputDecl* patchConstants = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, patchConstants).Succeeded());
        for (uint32_t number = 0; number < 2; ++number)
        {
            patchConstants->Declare(number);
            patchConstants->SetMask(number, SHADER_MASK::XYZW);
        }
        for (const auto& [channel, usage] : edges)
            patchConstants->SetUsage(0, channel, usage, 0);
        patchConstants->SetUsage(1, SHADER_CHANNEL::X, USAGE::TESS_QUAD_INSIDE_U, 0);
        patchConstants->SetUsage(1, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_INSIDE_V, 0);
        bench.Hull().GetControlPointPhase()->GetPhaseData().patchConstantOutputs = COwnedPtr<CShaderOutputDecl>(patchConstants);
        layer.CollectTessFactorOutputs();
        ASSERT_TRUE(layer.EmitPatchConstantOutputs(bench.block).Succeeded());

        std::vector<uint32_t> readBack;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::OUTPUT_READ)
                readBack.push_back(static_cast<const CIROutputWriteInstruction&>(instruction).Settings().offset);
        }
        EXPECT_EQ(readBack, (std::vector<uint32_t>{3, 2})) << "inside V's register first, as the positions run";
        EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 nomask"}));

        // Each header word of positions 2 to 7 and the patch constant whose factor it takes, as (register, channel).
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> sources;
        for (uint32_t number = 0; number < 2; ++number)
            for (uint32_t channel = 0; channel < 4; ++channel)
                sources[bench.map.GetFile34Register(number, channel)] = {number, channel};
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> header;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() != IR_OPCODE::MOV || !sources.contains(instruction.Source(0).Register()))
                continue;
            for (uint32_t position = 2; position < 8; ++position)
            {
                if (instruction.Destination(0).Register() == bench.map.GetHeaderRowRegister(position / 4, position % 4))
                    header[position] = sources[instruction.Source(0).Register()];
            }
        }
        using P = std::pair<uint32_t, uint32_t>;
        const std::map<uint32_t, P> plain = {{2, P{1, 1}}, {3, P{1, 0}}, {4, P{0, 3}}, {5, P{0, 2}}, {6, P{0, 1}}, {7, P{0, 0}}};
        const std::map<uint32_t, P> overridden = {{2, P{1, 1}}, {3, P{1, 0}}, {4, P{1, 0}},
                                                  {5, P{0, 2}}, {6, P{0, 0}}, {7, P{0, 1}}};
        EXPECT_EQ(header, overrides ? overridden : plain);
    }
}

TEST(HullPayloadTessFactors, EachFactorOfThePayloadGoesToItsPatchConstantAndWaitsToBeSent)
{
    // Quad factors in patch constants 0 (the edges, header positions 7 to 4) and 1 (inside U and V, positions 3 and 2):
    // element p of the factor payload register goes to the channel that holds position p, which then waits to go out with
    // the program's own patch-constant writes. Without the inside factors position 2 has no register, and nothing is moved.
    using USAGE = SHADER_USAGE;
    for (const bool hasInside : {true, false})
    {
        SCOPED_TRACE(hasInside);
        SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
        (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        CShaderOutputDecl* patchConstants = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, patchConstants).Succeeded());
        patchConstants->Declare(0);
        patchConstants->SetMask(0, SHADER_MASK::XYZW);
        patchConstants->SetUsage(0, SHADER_CHANNEL::X, USAGE::TESS_QUAD_EDGE_U_ZERO, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_EDGE_V_ZERO, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::Z, USAGE::TESS_QUAD_EDGE_U_ONE, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::W, USAGE::TESS_QUAD_EDGE_V_ONE, 0);
        if (hasInside)
        {
            patchConstants->Declare(1);
            patchConstants->SetMask(1, SHADER_MASK::XY);
            patchConstants->SetUsage(1, SHADER_CHANNEL::X, USAGE::TESS_QUAD_INSIDE_U, 0);
            patchConstants->SetUsage(1, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_INSIDE_V, 0);
        }
        bench.Hull().GetControlPointPhase()->GetPhaseData().patchConstantOutputs = COwnedPtr<CShaderOutputDecl>(patchConstants);
        layer.CollectTessFactorOutputs();
        const ErrorCode status = layer.EmitPayloadTessFactors(bench.block);
        EXPECT_EQ(status.Succeeded(), hasInside);
        std::map<uint32_t, std::string> names = TARN::Test::NameHullRegisters(bench.map);
        names.emplace(bench.map.GetTessFactorPayloadRegister(), "tf");
        const char* const channels = "xyzw";
        for (uint32_t number = 0; number < 2; ++number)
            for (uint32_t channel = 0; channel < 4; ++channel)
                names.emplace(bench.map.GetFile34Register(number, channel),
                              "pc" + std::to_string(number) + "." + channels[channel]);
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, names), hasInside ? "MOV (8) pc1.y = tf.2\n"
                                                                                   "MOV (8) pc1.x = tf.3\n"
                                                                                   "MOV (8) pc0.w = tf.4\n"
                                                                                   "MOV (8) pc0.z = tf.5\n"
                                                                                   "MOV (8) pc0.y = tf.6\n"
                                                                                   "MOV (8) pc0.x = tf.7\n"
                                                                                 : "");
        EXPECT_EQ(layer.HasPendingOutputs(), hasInside);
        EXPECT_EQ(layer.GetPendingOutputMask()[0], hasInside ? 0xFu : 0u);
        EXPECT_EQ(layer.GetPendingOutputMask()[1], hasInside ? 0x3u : 0u);
    }
}

} // namespace
} // namespace TARN
