#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

#include <algorithm>

namespace TARN
{

namespace
{

// ---- The prologue

TEST(GeometrySimdPrologue, ARunTimeCountClearsItsCountersAndTiesTheControlData)
{
    for (const auto& [limit, dwords] : {std::pair{32u, 1u}, std::pair{96u, 3u}})
    {
        SCOPED_TRACE(dwords);
        SGeometryBench bench;
        bench.shader->DeclareMaxOutputVertexCount(limit);
        bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
        ASSERT_TRUE(bench.Layer().EmitGeometryPrologue(bench.block).Succeeded());
        uint32_t zeroedDwords = 0;
        bool isOffsetSet = false;
        for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
        {
            for (uint32_t dword = 0; dword < 8; ++dword)
                zeroedDwords += mov->Destination(0).Register() == bench.map.GetControlDataRegister(dword);
            // The vertices start behind the count and the control data.
            isOffsetSet |= mov->Destination(0).Register() == bench.map.GetWriteOffsetRegister() && mov->Source(0).IsImmediate() &&
                           mov->Source(0).Register() == 4;
        }
        EXPECT_EQ(zeroedDwords, dwords);
        EXPECT_TRUE(isOffsetSet);
        const std::vector<const CIRInstruction*> combines = Select(bench.block, IR_OPCODE::COMBINE);
        ASSERT_EQ(combines.size(), dwords > 1 ? 1u : 0u);
        if (dwords > 1)
        {
            EXPECT_EQ(combines[0]->GetSourceCount(), dwords);
            EXPECT_EQ(combines[0]->Destination(0).Register(), bench.map.GetControlDataRegister(0));
        }
        // Each lane's offset within a control-data register, which the updates address their dwords with.
        uint32_t laneOffsets = 0;
        for (const CIRInstruction* lane : Select(bench.block, IR_OPCODE::LANE_ID))
            laneOffsets += lane->Destination(0).Register() == bench.map.GetControlDataHelperRegister();
        EXPECT_EQ(laneOffsets, 1u);
    }

    SGeometryBench fixed;
    ASSERT_TRUE(fixed.Layer().EmitGeometryPrologue(fixed.block).Succeeded());
    EXPECT_TRUE(Select(fixed.block, IR_OPCODE::COMBINE).empty());
    for (const CIRInstruction* mov : Select(fixed.block, IR_OPCODE::MOV))
        EXPECT_NE(mov->Destination(0).Register(), fixed.map.GetVertexCountRegister()) << "a count known when compiling";
}

// The prologue clears element 2 of the header in every lane: the header is one value of the thread, which a subroutine's
// array accesses take whole even where only some lanes make the call, and which the call hands over only in the lanes
// that its value was written in.
TEST(GeometrySimdPrologue, TheHeaderIsClearedRegardlessOfTheMask)
{
    SGeometryBench bench;
    ASSERT_TRUE(bench.Layer().EmitGeometryPrologue(bench.block).Succeeded());
    const uint32_t header = bench.map.GetPayloadHeaderRegister();
    const std::vector<const CIRInstruction*> inserts = Select(bench.block, IR_OPCODE::INSERT_ELEMENT);
    const auto clear = std::find_if(inserts.begin(), inserts.end(),
                                    [&](const CIRInstruction* insert) { return insert->Destination(0).Register() == header; });
    ASSERT_NE(clear, inserts.end());
    EXPECT_EQ((*clear)->Source(1).Register(), 2u);
    EXPECT_TRUE((*clear)->IsNoMask());
}

TEST(GeometrySimdPrologue, TheRankTableOfIndexedInputsLeavesOutUndeclaredGroups)
{
    // Inputs 0, 1 and 3 indexed: the layer counts 4 inputs up to number 4 (the padding), so the table is built.
    SGeometryBench bench;
    for (const uint32_t number : {0u, 1u, 3u})
        bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetInputDeclarations()->SetIndexed(0, true);
    ASSERT_TRUE(bench.Layer().EmitGeometryPrologue(bench.block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    for (const CIRInstruction* insert : Select(bench.block, IR_OPCODE::INSERT_ELEMENT))
    {
        if (insert->Destination(0).Register() == bench.map.GetAuxRegisterG())
            groups.emplace_back(insert->Source(1).Register(), insert->Source(2).Register());
    }
    EXPECT_EQ(groups, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x02FF0100}}));
}

TEST(GeometrySimdPrologue, OddOpenGLTrianglesTakeTheVerticesOnePlaceOn)
{
    // Two inputs of a triangle: eight registers a vertex. In an odd primitive vertex 0 takes vertex 2's registers, 1 takes 0's
    // and 2 takes 1's.
    for (const bool hasAdjacency : {false, true})
    {
        SCOPED_TRACE(hasAdjacency);
        SGeometryBench bench(CLIENT::OPENGL);
        bench.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
        bench.shader->DeclareInputPrimitive(hasAdjacency ? GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY
                                                         : GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer.EmitGeometryPrologue(bench.block).Succeeded());
        const uint32_t vertices = hasAdjacency ? 6 : 3;
        const uint32_t step = hasAdjacency ? 2 : 1;
        std::map<uint32_t, uint32_t> vertexOf;
        for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        {
            for (uint32_t element = 0; element < 2; ++element)
                for (uint32_t channel = 0; channel < 4; ++channel)
                    vertexOf[bench.map.GetInputVertexRegister(2 * vertex + element, channel)] = vertex;
        }
        // The copies inside the conditional, followed through the saved registers.
        std::map<uint32_t, uint32_t> holds;
        for (const auto& [number, vertex] : vertexOf)
            holds[number] = vertex;
        for (const CIRInstruction* copy : Select(bench.block, IR_OPCODE::COPY))
        {
            if (!holds.contains(copy->Source(0).Register()))
                continue;
            holds[copy->Destination(0).Register()] = holds[copy->Source(0).Register()];
        }
        for (const auto& [number, vertex] : vertexOf)
            EXPECT_EQ(holds[number], (vertex + vertices - step) % vertices) << "register " << number;
        const std::vector<const CIRInstruction*> compares = Select(bench.block, IR_OPCODE::CMP_U32);
        ASSERT_EQ(compares.size(), 1u);
        EXPECT_EQ(compares[0]->Source(1).Register(), hasAdjacency ? 0xC0001u : 0x50001u);
        // Every lane tests the topology in dword 2 of the header, not the dword of its own place in a group of four.
        const std::vector<const CIRInstruction*> masks = Select(bench.block, IR_OPCODE::AND);
        const auto header = std::find_if(masks.begin(), masks.end(), [](const CIRInstruction* mask) {
            return mask->Source(1).IsImmediate() && mask->Source(1).Immediate() == 0x50000u;
        });
        const auto adjacentHeader = std::find_if(masks.begin(), masks.end(), [](const CIRInstruction* mask) {
            return mask->Source(1).IsImmediate() && mask->Source(1).Immediate() == 0xC0000u;
        });
        const auto found = hasAdjacency ? adjacentHeader : header;
        ASSERT_NE(found, masks.end());
        EXPECT_TRUE((*found)->Source(0).IsScalar());
        EXPECT_EQ((*found)->Source(0).Element(), 2u);
    }
}

} // namespace
} // namespace TARN
