/*
 * Runs one small pixel program through three register allocators and checks that its payload
 * declarations follow their values into physical registers. `SDeclaredRun` builds the program, and
 * its `Allocate` sets up the register map, creates the two declarations, records definitions and
 * uses and then hands the same request to the chosen allocator. The test afterwards compares the
 * declarations' destinations, and a source of the final store, with the layout's registers. A run
 * serves for one allocation, since the allocator rewrites the program in place.
 */
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/single_block/single_block_register_allocator.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

using enum PAYLOAD_USAGE;

// Selects the allocator that `SDeclaredRun::Allocate` creates; the set-up before it is the same
// for the three.
enum class ALLOCATOR
{
    GENERAL,
    SINGLE_BLOCK,
    PRESSURE_DRIVEN,
};

/// A one-block program that reads the thread header and a pair of barycentrics from the payload under the names r20 and
/// r22, with their declarations; the layout binds the header to r0 and the pair to r1 and r2.
struct SDeclaredRun
{
    explicit SDeclaredRun(std::string_view text) : function(ir.AddFunction(text)) {}

    ErrorCode Allocate(ALLOCATOR which)
    {
        // The constructor cannot return an error, so a failure to build the program from its text
        // comes out here, before anything relies on the flow graph.
        TARN_TRY(ir.status);
        TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
        map->SetDeclarationContext(ir.pool, declarations);
        TARN_TRY(map->ResetUnionFind());
        // The order of these two calls gives the layout: one register for the header takes r0,
        // then two for the pair take r1 and r2. Swapped, they would no longer match the registers
        // that the test expects.
        TARN_TRY(map->AllocateBoundRegisters(1, {THREAD_HEADER}));
        TARN_TRY(map->AllocateBoundRegisters(2, {FIRST_BARYCENTRICS, {1}}));
        // 20 and 22 are the names under which the program's text reads the two values, and the
        // counts 1 and 2 repeat those bound above. The declaration is thus the definition that the
        // reads of r20 or r22 find.
        TARN_TRY(map->CreateRegisterDeclaration(THREAD_HEADER, 1, 20, 0, 0, &header));
        TARN_TRY(map->CreateRegisterDeclaration(FIRST_BARYCENTRICS, 2, 22, 1, 0, &barycentrics));
        map->SetAddedRegisterCount(32);
        // The declarations stand in a list of their own, apart from the block's instructions that
        // the loop below walks, so their definitions are recorded here.
        TARN_TRY(header->RecordDefsAndUses(*ir.chains));
        TARN_TRY(barycentrics->RecordDefsAndUses(*ir.chains));
        CFlowGraph& graph = *function.GetFlowGraph();
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                TARN_TRY(instruction.RecordDefsAndUses(*ir.chains));
        }
        const SAllocationRequest request = {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2};
        SAllocationOutcome outcome;
        switch (which)
        {
        case ALLOCATOR::GENERAL: {
            CRefPtr<CGeneralRegisterAllocator> allocator;
            TARN_TRY(
                CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
            return allocator->Allocate(request, *ir.chains, outcome);
        }
        case ALLOCATOR::SINGLE_BLOCK: {
            CRefPtr<CSingleBlockRegisterAllocator> allocator;
            TARN_TRY(
                CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator));
            return allocator->Allocate(request, *ir.chains, outcome);
        }
        case ALLOCATOR::PRESSURE_DRIVEN: {
            CRefPtr<CPressureDrivenAllocator> allocator;
            TARN_TRY(CPressureDrivenAllocator::Create(ir.program, *map, *ir.chains, graph.Platform(), 8, request.budget,
                                                      request.secondLimit, false, allocator));
            return allocator->Run({}, request, outcome);
        }
        }
        // Reached only with a value that is none of the enumerators, as each case returns.
        return ErrorCode::Failed();
    }

    ~SDeclaredRun()
    {
        // The map is null if `Allocate` failed before creating it or was not called. Otherwise it
        // is detached from `declarations` here, while both members still exist.
        if (map)
            map->ClearDeclarationContext(declarations);
    }

    // Stays ahead of `function`: members are initialised in the order of their declaration, and
    // `function` refers to a record that `ir` creates.
    CIRProgram ir;
    CFunctionRecord& function;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapVertex> map;
    CRefPtr<CIRPayloadDeclarationInstruction> header;
    CRefPtr<CIRPayloadDeclarationInstruction> barycentrics;
};

// Once allocation has written physical registers into the program, its payload declarations name the registers where their
// values lie, the layout's, whichever allocator ran; before, they named the values' virtual registers.
TEST(DeclarationRewrite, EveryAllocatorLeavesEachDeclarationInTheRegisterOfItsValue)
{
    struct SCase
    {
        const char* what;
        ALLOCATOR allocator;
        const char* program;
    };
    // Each allocator gets the program twice. Without a read of r22 the pair has a definition but
    // no use, and its declaration must still end up at r1 with two registers.
    const SCase cases[] = {
        {"general, both read", ALLOCATOR::GENERAL, "r30 = r20 r22 ; store r30 r20"},
        {"general, the pair read by nothing", ALLOCATOR::GENERAL, "r30 = r20 ; store r30 r20"},
        {"single-block, both read", ALLOCATOR::SINGLE_BLOCK, "r30 = r20 r22 ; store r30 r20"},
        {"single-block, the pair read by nothing", ALLOCATOR::SINGLE_BLOCK, "r30 = r20 ; store r30 r20"},
        {"pressure-driven, both read", ALLOCATOR::PRESSURE_DRIVEN, "r30 = r20 r22 ; store r30 r20"},
        {"pressure-driven, the pair read by nothing", ALLOCATOR::PRESSURE_DRIVEN, "r30 = r20 ; store r30 r20"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SDeclaredRun run(test.program);
        ASSERT_TRUE(run.Allocate(test.allocator).Succeeded());
        EXPECT_TRUE(run.header->Destination(0).IsRegister(0));
        EXPECT_TRUE(run.barycentrics->Destination(0).IsRegister(1));
        EXPECT_EQ(run.barycentrics->Destination(0).RegisterCount(), 2u);
        // The program reads the header where the declaration now says it is.
        const CIRInstruction& store = *run.function.GetFlowGraph()->GetEntry()->end().Previous();
        // The store is the block's last instruction and reads r30 and then r20, so source 1 is the
        // header: r20 before allocation, r0 after it.
        EXPECT_TRUE(store.Source(1).IsRegister(0)) << CIRProgram::Instructions(*run.function.GetFlowGraph()->GetEntry());
    }
}

} // namespace
} // namespace TARN::Test
