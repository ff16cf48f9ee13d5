/*
 * Compiles a pass-through triangle geometry shader with the SIMD driver for two render core
 * families, then checks the output record and the printed kernel code. A test declares the
 * shader's inputs and outputs first, then hands the program text to the fixture, which assembles
 * it into the same shader and compiles it. The record that comes back belongs to the fixture, so
 * references into it are good only until the next compile or the fixture's end.
 */
#include "drivers/geometry_simd_driver.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/native/kernel_printer.h"

#include <string>

namespace TARN
{
namespace
{

// Resumes one character past each match, so overlapping matches count too: "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

/// A geometry shader of LoomC that the test declares and writes, compiled through the compile entry with the SIMD driver.
struct SGeometryCompile
{
    explicit SGeometryCompile(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CGeometryShader>(target))
    {
    }

    // On an assembly error it returns before touching `record`, which then still holds the result
    // of any earlier compile.
    ErrorCode Compile(std::string_view program, OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_1)
    {
        const ErrorCode assembled = Test::AssembleInto(*shader, program);
        if (!assembled.Succeeded())
            return assembled;
        // Frees the previous result so that one fixture can compile repeatedly; on the first call
        // `record` is still null.
        DeleteCompilerOutput(record);
        return CompileGeometryShader(*shader, level, state, CreateGeometryShaderSimdCompileDriver, record);
    }

    ~SGeometryCompile() { DeleteCompilerOutput(record); }

    // Must stay declared before `shader`: members are initialised in declaration order, and the
    // shader is made from this target.
    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    SGeometryShaderInputState state = {};
    SCompilerOutputGeometryShader_LoomC* record = nullptr;
};

TEST(GeometrySimdDriver, CompilesATriangleThatPassesItsVerticesOn)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryCompile compile(family);
        CGeometryShader& shader = *compile.shader;
        shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader.DeclareMaxOutputVertexCount(3);
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        // One MOV and EMIT pair per input vertex, in order, which uses up the declared maximum of
        // 3 output vertices.
        ASSERT_TRUE(compile.Compile("MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT\nMOV o0, v0{2}\nEMIT\nEND").Succeeded());
        ASSERT_TRUE(compile.record);
        EXPECT_EQ(compile.record->dispatchMode, 3u);
        // Counted at compile time, no control data; a vertex is its header and position, then o0: four slots.
        const SCompilerOutputGeometryShader_LoomC& record = *compile.record;
        EXPECT_EQ(record.hasStaticVertexCount, 1u);
        EXPECT_EQ(record.staticVertexCount, 3u);
        EXPECT_EQ(record.outputVertexSize, 4u);
        EXPECT_EQ(record.vertexHeaderLength, 1u);
        EXPECT_EQ(record.outputLength, 1u);
        EXPECT_EQ(record.controlDataSize, 0u);
        EXPECT_EQ(record.dispatchStartRegister, 2u) << "the header and the output handle";
        EXPECT_EQ(record.inputReadLength, 1u);
        EXPECT_EQ(record.verticesPerPrimitive, 3u);
        // Each vertex in two messages at slots 4v and 4v + 2; only the very last ends the thread.
        const std::string code =
            PrintCode({static_cast<const uint8_t*>(record.kernel.code), record.kernel.size}, compile.target.GetPlatform());
        // 3 vertices times 2 messages gives 6; vertex 2, for example, writes at slots 8 and 10.
        EXPECT_EQ(Count(code, "send.urb"), 6u);
        EXPECT_EQ(Count(code, " eot "), 1u);
        EXPECT_NE(code.find("eot 0xa7"), std::string::npos) << code;
    }
}

} // namespace
} // namespace TARN
