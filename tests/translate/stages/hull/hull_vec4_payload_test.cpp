#include "translate/stages/hull/hull_vec4_translator.h"

#include "tests/translate/stages/hull/hull_vec4_bench.h"

namespace TARN
{

namespace
{

TEST(HullVec4Layers, TheControlPointPayloadPairsTheInputsOfEachControlPoint)
{
    SHullVec4Bench bench;
    bench.BeginControlPoints();
    for (const uint32_t number : {0u, 1u, 2u, 3u, 4u})
        bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.hull->DeclareConstantRegister(3);
    ASSERT_TRUE(bench.ControlPoints().BuildPayloadDeclarations().Succeeded());
    // The header, the constant pair 2/3 under both members, then pairs 0 to 2 of each of three control points, counted on
    // across them, and the block of all nine.
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 71(2,0) 71(3,0) 72(0,0) 72(0,1) 72(0,2) 72(1,3) 72(1,4) 72(1,5) 72(2,6) "
                                         "72(2,7) 72(2,8) 72(0,0)x9 ");
    EXPECT_EQ(bench.map->GetInputBlockCount(), 9u);
}

TEST(HullVec4Layers, PulledInputsDeclareOneHandleRegisterForEachEightControlPoints)
{
    SHullVec4Bench bench;
    bench.hull->DeclareInputControlPointCount(9);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.ControlPoints(2, true).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 69(0,0)x2 ");
    EXPECT_EQ(bench.map->GetInputHandleCount(), 2u);
}

TEST(HullVec4Layers, ThePatchConstantPayloadKeepsEachControlPointOnAWholeRegister)
{
    for (const bool isOpenGL : {false, true})
    {
        SHullVec4Bench bench(isOpenGL ? CLIENT::OPENGL : CLIENT::D3D10);
        bench.hull->DeclareInputControlPointCount(4);
        bench.BeginControlPoints();
        for (const uint32_t number : {0u, 1u, 2u})
            bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.BeginFork();
        ASSERT_TRUE(bench.Fork(true).BuildPayloadDeclarations().Succeeded());
        // Twelve inputs, a pad after each control point but the last: a block of 15 rows. The header goes back through
        // the payload of a Direct3D thread that runs the whole patch.
        const std::string inputs = "0(0,0)x2 67(0,0) 67(0,1) 67(0,2) 67(1,3) 67(1,4) 67(1,5) 67(2,6) 67(2,7) 67(2,8) 67(3,9) "
                                   "67(3,10) 67(3,11) 67(0,0)x15 ";
        EXPECT_EQ(bench.PrintDeclarations(), inputs + (isOpenGL ? "" : "68(0,0) 68(1,0) ")) << isOpenGL;
    }
}

TEST(HullVec4Layers, AGapInTheInputSignatureKeepsItsPlaceInTheRunTimeBlock)
{
    // Inputs 0 and 3 of three control points. The thread is sent registers 0 to 3 of each, so the block of run-time reads
    // spans them all from the first control point's register 0, and an input's place in it is its own number: the indexed
    // reads take four registers a control point and no remap.
    SHullVec4Bench bench;
    bench.BeginControlPoints();
    for (const uint32_t number : {0u, 3u})
        bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.BeginFork();
    CHullControlPointVec4Translator& controlPoints = bench.ControlPoints();
    ASSERT_TRUE(controlPoints.BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 72(0,0) 72(0,1) 72(1,2) 72(1,3) 72(2,4) 72(2,5) 72(0,0)x6 ");
    EXPECT_EQ(controlPoints.GetInputCount(), 4u);

    bench.declarations.Clear();
    ASSERT_TRUE(bench.Fork(true).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0)x2 67(0,0) 67(0,3) 67(1,4) 67(1,7) 67(2,8) 67(2,11) 67(0,0)x12 68(0,0) 68(1,0) ");
}

} // namespace
} // namespace TARN
