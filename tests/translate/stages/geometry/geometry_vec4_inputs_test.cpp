#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "tests/translate/stages/geometry/geometry_vec4_bench.h"

namespace TARN
{

namespace
{

// ---- Input vertices from the URB

TEST(GeometryVec4Inputs, AReadSkipsTheVertexHeaderAndAddsARunTimeIndex)
{
    // The input vertex header is the one that the driver's input read offset skips for the pushed inputs: a second pair of
    // rows when an OpenGL program reads clip distances. The stage's own clip-distance outputs say nothing about it.
    struct SCase
    {
        const char* name;
        const char* source;
        CLIENT client;
        SHADER_USAGE clipInput;
        SHADER_USAGE clipOutput;
        uint32_t offset;
        bool isPerSlot;
        /// Inputs 2 and 5 declared besides: an entry holds the declared inputs alone, in order.
        bool hasGaps = false;
    };
    constexpr SHADER_USAGE none = SHADER_USAGE::NONE;
    constexpr SHADER_USAGE clip = SHADER_USAGE::CLIP_DISTANCE;
    constexpr SHADER_USAGE cull = SHADER_USAGE::CULL_DISTANCE;
    const SCase cases[] = {
        {"register 3 of vertex 1", "v3{1}", CLIENT::D3D10, none, none, 5, false},
        {"an OpenGL program reading clip distances", "v3{1}", CLIENT::OPENGL, clip, none, 7, false},
        {"an OpenGL program reading cull distances", "v3{1}", CLIENT::OPENGL, cull, none, 7, false},
        {"an OpenGL program writing clip distances only", "v3{1}", CLIENT::OPENGL, none, clip, 5, false},
        {"a Direct3D program writing clip distances", "v3{1}", CLIENT::D3D10, none, clip, 5, false},
        // Register 1 at a run-time index: the index goes into the header with 1 + 2 header rows added, and the message
        // itself has no offset.
        {"a run-time register index", "v1[r1.x]{1}", CLIENT::D3D10, none, none, 0, true},
        {"register 5 of vertex 1 behind two gaps", "v5{1}", CLIENT::D3D10, none, none, 4, false, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(LOOM_A, test.client);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        if (test.clipInput != none)
            bench.shader->DeclareInput(4, test.clipInput, SHADER_MASK::XYZW);
        for (const uint32_t number : {2u, 5u})
        {
            if (test.hasGaps)
                bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        if (test.clipOutput != none)
            bench.shader->DeclareOutput(1, test.clipOutput, 0, SHADER_MASK::XYZW);
        bench.modes.instancingMode = 2;
        bench.list = TARN::Test::Assemble((std::string("MOV r0, ") + test.source).c_str());
        ASSERT_TRUE(bench.Layer().TranslateIndexedInputSource(0, *bench.list->GetAt(0), 0, bench.block).Succeeded());
        const CIRUrbInstruction* read = nullptr;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_READ)
                read = static_cast<const CIRUrbInstruction*>(&instruction);
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Settings().offset, test.offset);
        EXPECT_EQ(read->Settings().perSlotOffsets, test.isPerSlot);
        EXPECT_FALSE(read->Settings().releasesHandle);
        if (test.isPerSlot)
        {
            // Both halves take the index plus the register and the two header rows from dword 3 and dword 4.
            EXPECT_NE(bench.Text().find("VEC4_SELECT_HANDLE rh = rh hnd [vertex 1]\nVEC4_ADD_I32 rr = rr.xxxx #0x3\n"
                                        "VEC4_HEADER_FIELD_COPY rh = rh rr.xxxx [d3:0+32]\n"
                                        "VEC4_HEADER_FIELD_COPY rh = rh rr.xxxx [d4:0+32] hi\n"
                                        "VEC4_URB_READ rr %1 = rh @0 per-slot\nCOPY b0 = rr\n"),
                      std::string::npos)
                << bench.Text();
        }
    }
}

TEST(GeometryVec4Inputs, EachInputReadFromTheUrbLandsInTheSlotOfItsOwnSource)
{
    // Inputs read through their handles: each read value must reach the slot register that the instruction reads for
    // that source, or a second source takes a register that nothing wrote.
    SGeometryVec4Bench bench;
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.modes.instancingMode = 1;
    ASSERT_TRUE(bench.Translate("ADD r0, v0{0}, v1{2}").Succeeded());
    const std::string text = bench.Text();
    std::vector<uint32_t> copied;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::COPY && instruction.GetSourceCount() == 1 &&
            instruction.Source(0).Register() == bench.Map().GetReadResultRegister())
            copied.push_back(instruction.Destination(0).Register());
    }
    ASSERT_EQ(copied.size(), 2u) << text;
    EXPECT_EQ(copied[0], bench.Map().GetBankRegister(0, 0)) << text;
    EXPECT_EQ(copied[1], bench.Map().GetBankRegister(0, 1)) << text;
}

TEST(GeometryVec4Inputs, OnlyTheLastInvocationReleasesTheInputVertices)
{
    for (const uint32_t invocations : {1u, 4u})
    {
        SCOPED_TRACE(invocations);
        SGeometryVec4Bench bench;
        bench.shader->DeclareInvocationCount(invocations);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.instancingMode = 1;
        bench.modes.dispatchMode = VEC4_DISPATCH::DUAL_INSTANCE;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        uint32_t releases = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_READ)
                releases += static_cast<const CIRUrbInstruction&>(instruction).Settings().releasesHandle ? 1 : 0;
        }
        EXPECT_EQ(releases, 3u) << "each vertex of the triangle";
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_URB_ATOMIC_RETURN), invocations > 1 ? 1u : 0u);
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_URB_ATOMIC), invocations > 1 ? 1u : 0u);
        const std::string text = bench.Text();
        if (invocations > 1)
        {
            EXPECT_NE(text.find("VEC4_URB_ATOMIC_RETURN rr %1 = ah n.yyyy @0\nVEC4_CMP_U32.ge f = rr.xxxx #0x3\n"),
                      std::string::npos)
                << text;
        }
    }
}

} // namespace
} // namespace TARN
