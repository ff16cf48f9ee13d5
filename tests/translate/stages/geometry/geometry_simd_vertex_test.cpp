/*
 * Checks how one vertex is laid out and written, and how the values of its header are computed.
 * EmitVertexWrite() turns a vertex into messages of up to two slots and moves the write offset on,
 * either in the layer or, for a run-time count, in a register. PrepareVertexHeader() fills the
 * header and clip registers, which the tests read back from the instructions in the block.
 * Registers are looked up through the map of the bench, so the expectations do not depend on how
 * it numbers them.
 */
#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

namespace TARN
{

namespace
{

// ---- Vertices

TEST(GeometrySimdVertex, WritesTheHeaderClipGroupsAndOutputsTwoSlotsAMessage)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, SHADER_USAGE>> outputs;
        // Clip groups take the two slots behind the header and push the outputs from slot 2 to
        // slot 4.
        bool hasClipGroups;
        bool isRunTime;
        std::vector<std::string> writes;
        // Slots are counted in pairs, including those that no message writes. Outputs 0, 1 and 3
        // need three slots behind the two of the header, and the odd one is rounded up: 2 + 4 = 6.
        // Without header values the first pair is skipped but still counted.
        uint32_t vertexSlots;
    };
    const SCase cases[] = {
        {"position only", {{0, SHADER_USAGE::POSITION}}, false, false, {"@0 hdr pos", "@2 o0"}, 4},
        {"no header values",
         {{0, SHADER_USAGE::NONE}, {1, SHADER_USAGE::NONE}, {3, SHADER_USAGE::NONE}},
         false,
         false,
         {"@2 o0 o1", "@4 o3"},
         6},
        {"clip groups",
         {{0, SHADER_USAGE::POSITION}, {1, SHADER_USAGE::CLIP_DISTANCE}},
         true,
         false,
         {"@0 hdr pos", "@2 clip0 clip1", "@4 o0 o1"},
         6},
        {"a run-time count", {{0, SHADER_USAGE::POSITION}}, false, true, {"@0 +wo hdr pos", "@0 +wo o0"}, 4},
    };
    // LoomD and the newest core take the LoomC class and write as LoomC does.
    std::vector<std::pair<RENDER_CORE_FAMILY, const SCase*>> runs;
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
            runs.emplace_back(family, &test);
    }
    // The runs hold pointers into the table of cases, which has to outlive them.
    for (const auto& [family, run] : runs)
    {
        const SCase& test = *run;
        SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
        SGeometryBench bench(CLIENT::D3D10, 0, family);
        for (const auto& [number, usage] : test.outputs)
            bench.shader->DeclareOutput(number, usage, 0, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = test.hasClipGroups;
        bench.settings.countsVerticesAtRunTime = test.isRunTime;
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        ASSERT_TRUE(layer.EmitVertexWrite(bench.block, false).Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
        EXPECT_EQ(layer.GetVertexSlotCount(), test.vertexSlots);
        if (test.isRunTime)
        {
            // Each message moves the offset on by two slots.
            std::vector<uint32_t> steps;
            // Only additions into the write offset register count as steps; others in the block
            // are passed over.
            for (const CIRInstruction* add : Select(bench.block, IR_OPCODE::ADD_I32))
            {
                if (add->Destination(0).Register() == bench.map.GetWriteOffsetRegister())
                    steps.push_back(add->Source(1).Register());
            }
            EXPECT_EQ(steps, (std::vector<uint32_t>{2, 2}));
        }
        // The second vertex follows the first.
        bench.block.Clear();
        ASSERT_TRUE(layer.EmitVertexWrite(bench.block, false).Succeeded());
        EXPECT_EQ(layer.GetVertexSlotCount(), test.vertexSlots) << "counted by the first vertex";
        if (!test.isRunTime)
        {
            // The offset of the layer has moved by two whole vertices: for the position alone,
            // from 0 to 4 and then to 8. A run-time count keeps its offset in a register, so there
            // is nothing to compare here.
            EXPECT_EQ(layer.GetEntryWriteOffset(), 2 * test.vertexSlots);
        }
    }
}

TEST(GeometrySimdVertex, TheRenderTargetIndexIsClampedIntoTheHeader)
{
    SGeometryBench bench;
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Z);
    ASSERT_TRUE(bench.Layer().PrepareVertexHeader(bench.block).Succeeded());
    CSimdRegisterMapGeometry& map = bench.map;
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    // The value is copied to a scratch register first, and the clamp works on that copy, so the
    // output register of the program keeps its value.
    const std::string value = r(map.GetScratchRegister(0, 2));
    const std::string low = r(map.GetSelectScratchRegister(2));
    // At least 0, then at most 2047, into channel y of the header.
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (8) " + value + " = " + r(map.GetThirdTableElementRegister(1, 2, 0, 0)) +
                                                  "\nCMP_I32 (8) f3 = " + value + " #0\nSELECT (8) " + low + " = " + value +
                                                  " #0 f3\nCMP_I32 (8) f3 = " + low + " #0x7ff\nSELECT (8) " +
                                                  r(map.GetHeaderRegister(1)) + " = " + low + " #0x7ff f3\n");
    // The printed text does not show the condition of a comparison, so the two are checked apart.
    // With them, an index of 5000 passes the first test and becomes 2047 at the second, and an
    // index of -1 becomes 0.
    std::vector<IL_COMPARISON> conditions;
    for (const CIRInstruction* compare : Select(bench.block, IR_OPCODE::CMP_I32))
        conditions.push_back(static_cast<const CIRCompareInstruction*>(compare)->GetCondition());
    EXPECT_EQ(conditions, (std::vector<IL_COMPARISON>{IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::LESS_EQUAL}));
}

TEST(GeometrySimdVertex, UserClipPlanesAreReadByTheRankOfTheirEnabledBit)
{
    // Planes 0 and 2 of mask 0b101 are ranks 0 and 1: the two halves of plane register 0; they give distances 0 and 2.
    SGeometryBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.clipPlaneMask = 0b101;
    ASSERT_TRUE(bench.Layer().PrepareVertexHeader(bench.block).Succeeded());
    // Four elements make one plane. Rank 0 reads elements 0 to 3 and rank 1 reads 4 to 7, all from
    // the same register, so the disabled plane 1 leaves no hole.
    std::vector<uint32_t> elements;
    for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
    {
        EXPECT_EQ(broadcast->Source(0).Register(), bench.map.GetClipPlaneRegister(0));
        elements.push_back(broadcast->Source(0).Element());
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The distances go by the number of the bit, not by its rank: plane 2 is read as rank 1 but
    // lands in channel 2.
    std::vector<uint32_t> distances;
    for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
    {
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if (mov->Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                distances.push_back(channel);
        }
    }
    EXPECT_EQ(distances, (std::vector<uint32_t>{0, 2}));

    // Without a clip vector or a position the distances keep their 0.
    SGeometryBench none;
    none.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    // A plane is enabled, but no output has a position to multiply it with.
    none.key.clipPlaneMask = 0b1;
    ASSERT_TRUE(none.Layer().PrepareVertexHeader(none.block).Succeeded());
    EXPECT_TRUE(Select(none.block, IR_OPCODE::MUL_F32).empty());
}

} // namespace
} // namespace TARN
