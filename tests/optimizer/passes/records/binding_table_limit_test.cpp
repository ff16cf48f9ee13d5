/*
 * Runs small hand-built pixel programs through the pass that lowers the register map's binding
 * table limit, and checks the limit it leaves. A case row lists messages; SLimitProgram turns each
 * into an instruction in one block, the test seeds the limit, runs the pass and reads the limit
 * back from the map. The result is the highest table index in use, not a count of entries, and it
 * never rises above the seed. Two further tests make a resource impossible to map and expect the
 * pass to fail with the limit as it was.
 */
#include "optimizer/passes/records/binding_table_limit.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "regalloc/register_map.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
constexpr IL_REGISTER_TYPE RESOURCE = IL_REGISTER_TYPE::RESOURCE;
constexpr IL_REGISTER_TYPE UAV = IL_REGISTER_TYPE::UAV;
constexpr IL_REGISTER_TYPE SHARED_MEMORY = IL_REGISTER_TYPE::SHARED_MEMORY;
constexpr IL_REGISTER_TYPE NO_RESOURCE = IL_REGISTER_TYPE::NONE;

/// A message of the test program. The binding layout of the test target puts render targets at 0 to 7, the null target at 8,
/// constant buffers from 16, views from 32 and resources from 96.
struct SMessage
{
    enum class FORM
    {
        CONSTANT_READ,
        MEMORY_READ,
        MEMORY_WRITE,
        TARGET_WRITE,
    };
    FORM form;
    IL_REGISTER_TYPE resourceKind = NO_RESOURCE; ///< of the memory forms
    uint32_t index = 0;                          ///< the declaration, or the render target
    bool skipsBindingTable = false;
    bool usesDedicatedEntry = false; ///< of a render-target write
};

using enum SMessage::FORM;

struct SLimitCase
{
    // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<SMessage> messages;
    uint32_t renderTargets = 1; ///< the shader declares this many
    uint32_t limitBefore = UINT32_MAX;
    uint32_t limitAfter;
};

// An expected limit is the base of the range plus the index. In HighestOfSeveralKinds the constant
// read gives 16 + 2 = 18, the resource 96 + 5 = 101, the view 32 + 7 = 39 and the target 2, so 101
// wins. TheLimitNeverGrows also finds 101, but starts at 40 and stays there. A target write gives
// its own number, or 8 with a dedicated entry or in a shader without targets.
const SLimitCase g_cLimitCases[] = {
    {"NoMessagesLowersTheLimitToZero", {}, 1, UINT32_MAX, 0},
    {"ConstantBufferRead", {{CONSTANT_READ, NO_RESOURCE, 3}}, 1, UINT32_MAX, 19},
    {"HighestOfSeveralKinds",
     {{CONSTANT_READ, NO_RESOURCE, 2}, {MEMORY_READ, RESOURCE, 5}, {MEMORY_WRITE, UAV, 7}, {TARGET_WRITE, NO_RESOURCE, 2}},
     1,
     UINT32_MAX,
     101},
    {"ViewWrite", {{MEMORY_WRITE, UAV, 4}, {TARGET_WRITE, NO_RESOURCE, 3}}, 1, UINT32_MAX, 36},
    {"MessagesThatSkipTheTableCountNothing",
     {{CONSTANT_READ, NO_RESOURCE, 3, true}, {MEMORY_READ, RESOURCE, 5, true}, {MEMORY_WRITE, UAV, 7, true}},
     1,
     UINT32_MAX,
     0},
    {"SharedMemoryIsNotLookedUp", {{MEMORY_READ, SHARED_MEMORY, 0}, {MEMORY_WRITE, SHARED_MEMORY, 0}}, 1, UINT32_MAX, 0},
    {"TheLimitNeverGrows", {{MEMORY_READ, RESOURCE, 5}}, 1, 40, 40},
    {"TargetWriteTakesItsTarget", {{TARGET_WRITE, NO_RESOURCE, 5}}, 6, UINT32_MAX, 5},
    {"DedicatedEntryTakesTheNullTarget", {{TARGET_WRITE, NO_RESOURCE, 5, false, true}}, 6, UINT32_MAX, 8},
    {"WithoutTargetsTheNullTargetCounts", {{TARGET_WRITE, NO_RESOURCE, 2}}, 0, UINT32_MAX, 8},
};

struct SLimitProgram
{
    // The version decides how a resource is mapped: index 5 gives 101 under the default, while the
    // same read fails under VERSION_5.
    explicit SLimitProgram(SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4)
    {
        shader = MakeTestShader<CPixelShader>(target, version);
        translator.shader = shader.Get();
        translator.text = "r1 = ; end";
        EXPECT_TRUE(CreatePassOptimizer(target.GetPlatform(), translator, 64, map, optimizer).Succeeded());
        block = optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    }

    // Each message goes in at the front of the block, so the instructions stand in the reverse of
    // the order in which they were added. If a creation fails, nothing is inserted and the error
    // goes back to the caller.
    ErrorCode Add(const SMessage& message)
    {
        CObjectPool& pool = optimizer->Pool();
        const PLATFORM_STR& platform = target.GetPlatform();
        CIRInstructionRef made;
        switch (message.form)
        {
        case CONSTANT_READ: {
            CIRDataMovementRef read;
            TARN_TRY(CreateDataMovementInstruction(read, pool, LOAD_CONSTANT_PER_LANE, platform, 8, 1));
            read->SetResourceIndex(message.index);
            made = std::move(read);
            break;
        }
        case MEMORY_READ: {
            CRefPtr<CIRMemoryAccessInstructionLoomA> read;
            TARN_TRY(CreateMemoryAccessInstruction(read, pool, LOAD_RAW, platform, 8, 1, false, SHADER_TYPE::PIXEL, false));
            read->SetResourceKind(message.resourceKind);
            (void)read->SetSurfaceIndex(message.index);
            made = std::move(read);
            break;
        }
        case MEMORY_WRITE: {
            CRefPtr<CIRMemoryWriteInstructionLoomA> write;
            TARN_TRY(CreateMemoryWriteInstruction(write, pool, STORE_RAW, platform, 8, 1, false, SHADER_TYPE::PIXEL, 1, false));
            write->SetResourceKind(message.resourceKind);
            (void)write->SetSurfaceIndex(message.index);
            made = std::move(write);
            break;
        }
        case TARGET_WRITE: {
            CRefPtr<CIRRenderTargetWriteInstruction> write;
            TARN_TRY(
                CreateRenderTargetWriteInstruction(write, pool, RT_WRITE_SIMD8, platform, 8, 1, message.index, false, false));
            if (message.usesDedicatedEntry)
                write->SetDedicatedEntry();
            made = std::move(write);
            break;
        }
        }
        // Set after the switch, on the message part that the forms share, so one flag serves them
        // all.
        if (message.skipsBindingTable)
            made->AsMessage()->SetSkipsBindingTable(true);
        return block->InsertInstructionBefore(block->begin(), std::move(made));
    }

    // The order matters: the translator is built from the target, and on destruction the optimizer
    // goes before the map, the shader and the target.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CPixelShader> shader;
    CTestTranslator translator{target, 8, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    CBasicBlock* block = nullptr;
};

class BindingTableLimit : public testing::TestWithParam<SLimitCase>
{
};

TEST_P(BindingTableLimit, LowersTheLimitToTheHighestIndexUsed)
{
    const SLimitCase& test = GetParam();
    SLimitProgram program;
    program.shader->GetPixelData().renderTargetCount = test.renderTargets;
    for (const SMessage& message : test.messages)
        ASSERT_TRUE(program.Add(message).Succeeded());
    // A fresh map already holds UINT32_MAX, so seeding with that value changes nothing.
    program.map->LowerBindingTableLimit(test.limitBefore);

    EXPECT_TRUE(CBindingTableLimitPass(*program.optimizer).Run().Succeeded());
    EXPECT_EQ(program.map->GetBindingTableLimit(), test.limitAfter);
    EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

INSTANTIATE_TEST_SUITE_P(Programs, BindingTableLimit, testing::ValuesIn(g_cLimitCases),
                         [](const auto& test) { return test.param.name; });

TEST(BindingTableLimitFailure, AnUndeclaredResourceStopsTheWalkAndKeepsTheLimit)
{
    // A shader that declares ranges, but not the one that the read names.
    SLimitProgram program(SHADER_VERSION_TYPE::VERSION_5);
    ASSERT_TRUE(program.Add({MEMORY_READ, RESOURCE, 5}).Succeeded());
    // Inserted at the front, this write stands ahead of the read. A forward walk has therefore
    // already met index 2 when the read fails, and even so the limit may not move.
    ASSERT_TRUE(program.Add({TARGET_WRITE, NO_RESOURCE, 2}).Succeeded());
    // 150 lies above both 2 and 101, so a limit stored from either message would show.
    program.map->LowerBindingTableLimit(150);
    EXPECT_EQ(CBindingTableLimitPass(*program.optimizer).Run(), ErrorCode::Failed());
    EXPECT_EQ(program.map->GetBindingTableLimit(), 150u);
}

TEST(BindingTableLimitFailure, WithoutAShaderObjectAResourceCannotBeMapped)
{
    SLimitProgram program;
    // Cleared only after the constructor has built the optimizer. The same read maps to 101 while
    // the shader is set, so the failure comes from its absence alone.
    program.translator.shader = nullptr;
    ASSERT_TRUE(program.Add({MEMORY_READ, RESOURCE, 5}).Succeeded());
    EXPECT_EQ(CBindingTableLimitPass(*program.optimizer).Run(), ErrorCode::Failed());
    EXPECT_EQ(program.map->GetBindingTableLimit(), UINT32_MAX);
}

} // namespace
} // namespace TARN
