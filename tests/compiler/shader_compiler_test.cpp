/*
 * Creates shader compilers for chosen platforms and clients, then checks creation, refusal and a
 * few passes run on small hand-made shaders. The creation tests cover unknown platforms, failing
 * allocations and bad binding layouts, and some count live memory blocks to catch leaks. The other
 * tests build a shader, set its declarations or compute data directly, and call one compiler
 * method on it. The register budget tests compare exact numbers, so they change whenever the
 * budget arithmetic does.
 */
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"

#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

TEST(ShaderCompiler, ExistsForEveryClientAndGeneration)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST})
    {
        for (const CLIENT client : {CLIENT::D3D9, CLIENT::D3D10, CLIENT::D3D12, CLIENT::OPENGL, CLIENT::OPENCL})
        {
            // Detach gives up the smart pointer's ownership, so ReleaseShaderCompiler has to free
            // the object. It also sets the caller's pointer to null, which the last check relies
            // on.
            CShaderCompiler* compiler = MakeTestCompiler(family, client).Detach();
            ASSERT_TRUE(compiler);
            EXPECT_EQ(compiler->GetClient(), client);
            EXPECT_EQ(compiler->GetCapabilities().generalRegisterCount, 128u);
            ReleaseShaderCompiler(compiler);
            EXPECT_EQ(compiler, nullptr);
        }
    }
}

TEST(ShaderCompiler, RefusesUnknownPlatformsWithoutLeaking)
{
    // Must exist before the first compiler is made, so that blocks left behind by a refused
    // creation show up in the final count.
    const TARN::Test::CAllocationWatch watch;
    for (const PLATFORM_STR& platform :
         {MakePlatform(RENDER_CORE_FAMILY{8}, PRODUCT_FAMILY::QOR, 0), MakePlatform(RESERVED_13, PRODUCT_FAMILY::WYN, 0),
          MakePlatform(LOOM_A, PRODUCT_FAMILY::RIQ, 0), MakePlatform(LOOM_C, PRODUCT_FAMILY::QOR, 0),
          MakePlatform(LOOM_D, PRODUCT_FAMILY::RESERVED_20, 0)})
        EXPECT_FALSE(MakeTestCompiler(platform, {}));

    // The same product is accepted with a zeroed adapter and refused once the flag is set, so the
    // refusal depends on platform and adapter together.
    const PLATFORM_STR smallProduct = MakePlatform(LOOM_A, PRODUCT_FAMILY::RESERVED_15, 0);
    _STarnAdapterInfo adapter = {};
    EXPECT_TRUE(MakeTestCompiler(smallProduct, adapter));
    adapter.flags = static_cast<uint32_t>(ADAPTER_FLAG::ALTERNATE_RULE_SETS);
    EXPECT_FALSE(MakeTestCompiler(smallProduct, adapter));
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(ShaderCompiler, ReportsLackOfMemory)
{
    // The result is reduced to a bool inside the callable, which destroys the compiler before
    // returning, so no run leaves one alive for the next.
    TARN::Test::FailEachAllocationInTurn([] { return static_cast<bool>(MakeTestCompiler()); });
}

TEST(ShaderCompiler, ChecksTheBindingLayoutsOnlyWhenPresent)
{
    const TARN::Test::CAllocationWatch watch;
    SBindingTableLayoutRecord layouts = MakeLayoutRecord();
    SStageBindingTableLayout& last = layouts.layout.stages[5];
    // Captures by reference, so each call sees the latest edits made through last.
    const auto isAccepted = [&] {
        return static_cast<bool>(MakeTestCompiler(MakePlatform(LOOM_B), {}, CLIENT::OPENGL, layouts));
    };

    // Offsets must stay below the buffer count: Count() - 1 is the highest accepted value and
    // Count() itself is refused.
    last.immediateConstantBufferOffset = last.constantBuffers.Count() - 1;
    EXPECT_TRUE(isAccepted());
    ++last.immediateConstantBufferOffset;
    EXPECT_FALSE(isAccepted());
    // Restores a good stage layout, so that the next refusal has a single cause.
    last = MakeStageLayout();
    last.interfaceConstantBufferOffset = last.constantBuffers.Count();
    EXPECT_FALSE(isAccepted());
    last = MakeStageLayout();
    last.views = {5, 4};
    EXPECT_FALSE(isAccepted());
    // The refused views are left in place on purpose: acceptance now shows that an absent layout
    // is not checked at all.
    layouts.isPresent = false;
    EXPECT_TRUE(isAccepted());
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(ShaderCompiler, MissingILIndicesContinueFromTheirPredecessor)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    CILEmitter emit(shader->GetMainList());
    // A missing index is its predecessor's plus one, counting indices just assigned: 7 gives 8,
    // then 8 gives 9. The explicit 3 is kept although it is lower, so indices need not rise.
    for (const uint32_t index : {7u, g_cNoILInstructionIndex, g_cNoILInstructionIndex, 3u})
        emit(IL::Op(IL_OPCODE::RETURN).ILIndex(index));

    ASSERT_TRUE(compiler->AssignMissingILIndices(*shader).Succeeded());
    std::vector<uint32_t> indices;
    for (const CShaderInstruction* instruction : shader->GetMainList().Instructions())
        indices.push_back(instruction->GetILInstructionIndex());
    EXPECT_EQ(indices, (std::vector<uint32_t>{7, 8, 9, 3}));
}

TEST(ShaderCompiler, ValidationRehashesOnlyCertainDirect3DGeometryShaders)
{
    const auto isRehashed = [](CLIENT client, uint32_t length) {
        const auto compiler = MakeTestCompiler(LOOM_C, client);
        const auto shader = MakeTestShader<CGeometryShader>(*compiler);
        CILEmitter emit(shader->GetMainList());
        for (uint32_t count = 0; count < length; ++count)
            emit(IL_OPCODE::RETURN);
        shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        // The value 1 is a marker; any other hash after validation means the shader was rehashed.
        shader->SetHash(1);
        // The fix-ups apply whether or not the shader is valid.
        static_cast<void>(compiler->ValidateShader(*shader));
        EXPECT_EQ(shader->GetFrontEndFlag(), client == CLIENT::OPENGL);
        return shader->GetHash() != 1;
    };
    // Length matters exactly: 91 instructions trigger the rehash for D3D10 and 92 do not. OpenGL
    // is left alone even at 91.
    EXPECT_TRUE(isRehashed(CLIENT::D3D10, 91));
    EXPECT_TRUE(isRehashed(CLIENT::D3D12, 284));
    EXPECT_FALSE(isRehashed(CLIENT::D3D10, 92));
    EXPECT_FALSE(isRehashed(CLIENT::OPENGL, 91));
}

/// The rows, as bits, in which channel x of the array is promoted.
uint32_t PromotedRows(const CShader& shader, uint32_t array)
{
    // Row r goes to bit r, so promotion in rows 0 and 3 reads as 0b1001.
    uint32_t rows = 0;
    for (uint32_t row = 0; row < g_cPromotionRowCount; ++row)
        rows |= uint32_t{shader.GetIndexedTemporaryArrayDeclarations()->IsChannelMarked(array, row, SHADER_CHANNEL::X)} << row;
    return rows;
}

TEST(RegisterBudget, ArraysArePromotedInOrderWhileTheyFit)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_B, LOOM_C})
    {
        const auto compiler = MakeTestCompiler(family);
        const auto shader = MakeTestShader<CVertexShader>(*compiler);
        // Arrays 0 and 1 have equal sizes, but the first uses up the room the second would need.
        // Array 2 is still promoted, so one that does not fit does not end the walk. The last size
        // times 4 is 2^32, which wraps to 0 in 32 bits and must not pass for a small array.
        const uint32_t sizes[] = {24, 24, 2, 2, 0x40000000};
        for (uint32_t array = 0; array < std::size(sizes); ++array)
        {
            shader->DeclareIndexedTemporaryArray(array, sizes[array]);
            // Only channel X is marked as used, the one PromotedRows reads.
            shader->AddIndexedTemporaryArrayMask(array, SHADER_MASK::X);
        }
        // Array 2 is promoted in all four rows on LOOM_C but only in row 3 on LOOM_B. Array 3 has
        // the same size and is never promoted, because it is kept in memory.
        shader->MarkIndexedTemporaryArrayWrittenThroughRegister(2);
        shader->KeepIndexedTemporaryArrayInMemory(3);

        compiler->PromoteIndexedTemporaryArrays(*shader);
        EXPECT_EQ(PromotedRows(*shader, 0), 0b1001u);
        EXPECT_EQ(PromotedRows(*shader, 1), 0u);
        EXPECT_EQ(PromotedRows(*shader, 2), family == LOOM_C ? 0b1111u : 0b1000u);
        EXPECT_EQ(PromotedRows(*shader, 3), 0u);
        EXPECT_EQ(PromotedRows(*shader, 4), 0u);
    }
}

TEST(RegisterBudget, FollowsTheThreadGroupOfAComputeShader)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        uint32_t groupSize;
        bool synchronizes;
        SHADER_MASK ids;
        uint32_t expected;
    } cases[] = {
        {LOOM_C, 1024, true, SHADER_MASK::NONE, 256},
        {LOOM_C, 1024, false, SHADER_MASK::X, (1984 / 129 - 1) * 2},
        {LOOM_C, 1024, true, SHADER_MASK::X, (1984 / 33 - 4) * 2},
        {LOOM_C, 512, true, SHADER_MASK::XYZ, (1984 / 33 - 6) * 2},
        {LOOM_D, 512, true, SHADER_MASK::XYZ, 96},
    };
    for (const auto& test : cases)
    {
        const auto compiler = MakeTestCompiler(test.family);
        const auto shader = MakeTestShader<CComputeShader>(*compiler);
        shader->DeclareThreadGroupSize(test.groupSize, 1, 1);
        shader->GetComputeData().synchronizesThreads = test.synchronizes;
        shader->GetComputeData().threadIdMask = test.ids;
        // The loop variable refers into the array, so the subtraction yields the row number.
        EXPECT_EQ(compiler->GetFreeRegisterBudget(*shader), test.expected) << "case " << &test - cases;
        // A vertex shader gets 96 on the same compiler, whatever the compute case.
        EXPECT_EQ(compiler->GetFreeRegisterBudget(*MakeTestShader<CVertexShader>(*compiler)), 96u);
    }
}

TEST(RegisterBudget, AKernelPaysForItsIdsSharedMemoryAndTemporaries)
{
    const auto compiler = MakeTestCompiler(LOOM_C, CLIENT::OPENCL);
    const auto kernel = MakeTestShader<CComputeShader>(*compiler);
    kernel->GetComputeData().threadIdMask = SHADER_MASK::XY;
    kernel->DeclareTGSMVariable(0, 4);
    kernel->DeclareTemporaryRegisters(5);
    // Comes to 115 * 2 = 230. The ids X and Y cost four registers each, and the five temporaries
    // cost three, half their number rounded up.
    EXPECT_EQ(compiler->GetFreeRegisterBudget(*kernel), (128u - 1 - 2 * 4 - 1 - 3) * 2);
}

} // namespace
} // namespace TARN
