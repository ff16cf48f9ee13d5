/*
 * Checks how CFixedRegisterVersions numbers the states of views, shared memory, output entries and
 * the thread end, and how it stamps each access with the number it sees. A case writes its
 * accesses as `store r<code>`; PlaceAccesses swaps each store for a CFixedRegisterUser that
 * DecodeAccess describes, and only then does Create go over the flow graph and set the stamps. The
 * stamps are read back in block order and compared as one string. Two further tests cover the
 * layout of the slots and the refusal of each allocation in turn.
 */
#include "optimizer/passes/scheduling/fixed_register_versions.h"

#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"

#include <tarn/il_register_type.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// An instruction that uses a fixed register as a test says.
class CFixedRegisterUser final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    // The answers come from public fields, so one class can play a read, a write, a barrier or the
    // thread end. PlaceAccesses fills the fields after the instruction is made and before the
    // versions are computed.
    IL_REGISTER_TYPE GetResourceKind() const override { return resourceKind; }
    uint32_t GetResourceIndex() const override { return position; }
    bool HasSideEffects() const override { return isWrite; }
    bool EndsThread() const override { return endsThread; }
    uint32_t GetFixedRegisterVersion() const override { return version; }
    void SetFixedRegisterVersion(uint32_t value) override { version = value; }

    IL_REGISTER_TYPE resourceKind = IL_REGISTER_TYPE{};
    uint32_t position = 0;
    bool isWrite = false;
    bool endsThread = false;
    // Stands in `version` until SetFixedRegisterVersion is called, which tells an access without a
    // version from one that sees version 0. A case must therefore stay below 99 versions.
    static constexpr uint32_t UNSTAMPED = 99;
    uint32_t version = UNSTAMPED;
};

/// In the programs, `store r<code>` stands for an access. Codes: 10k + n reads (k = 1) or writes (k = 2) view n, 30 a
/// barrier, 40 a store through a pointer, 5n and 6n read and write shared memory n, 70 the write that ends the thread, 80
/// a write to an output entry.
struct SAccess
{
    // The defaults describe an ALU instruction that writes nothing, so DecodeAccess names only
    // what differs.
    IR_OPCODE opcode = IR_OPCODE::MOV;
    IR_KIND kind = IR_KIND::ALU;
    IL_REGISTER_TYPE resourceKind = IL_REGISTER_TYPE{};
    uint32_t position = 0;
    bool isWrite = false;
    bool endsThread = false;
};

SAccess DecodeAccess(uint32_t code)
{
    // The tens choose the sort of access and the units its position: 27 is a write to view 7, 50 a
    // read of shared memory 0. Codes 30, 40, 70 and 80 drop the units.
    const uint32_t position = code % 10;
    switch (code / 10)
    {
    case 1: return {.resourceKind = IL_REGISTER_TYPE::UAV, .position = position};
    case 2: return {.resourceKind = IL_REGISTER_TYPE::UAV, .position = position, .isWrite = true};
    case 3: return {.kind = IR_KIND::BARRIER, .isWrite = true};
    case 4: return {.resourceKind = IL_REGISTER_TYPE::POINTER, .isWrite = true};
    case 5: return {.resourceKind = IL_REGISTER_TYPE::SHARED_MEMORY, .position = position};
    case 6: return {.resourceKind = IL_REGISTER_TYPE::SHARED_MEMORY, .position = position, .isWrite = true};
    // The thread end names no resource; `endsThread` sets it apart from the output write below,
    // which is known by its opcode.
    case 7: return {.isWrite = true, .endsThread = true};
    default: return {.opcode = IR_OPCODE::OUTPUT_WRITE, .isWrite = true};
    }
}

struct SVersionCase
{
    const char* name;
    const char* program;
    // What the stage has. A kind that is missing here gets no version: with empty sets a view
    // read, a view write and the thread end all stay "-".
    SFixedRegisterSets sets;
    /// The version that each access gets, in block order; "-" for none.
    const char* versions;
};

constexpr SFixedRegisterSets g_cTwoViews = {.viewCount = 2};
constexpr SFixedRegisterSets g_cPixel = {.viewCount = 2, .hasThreadEnd = true};
// With one view and one shared memory, codes 10 and 50 both mean position 0, so the case that uses
// this shows that equal positions of different kinds keep separate versions.
constexpr SFixedRegisterSets g_cCompute = {.viewCount = 1, .sharedMemoryCount = 1, .hasPointerRegisters = true};

// Worked out by hand.
const SVersionCase g_cVersionCases[] = {
    {"without writes every access sees version 0", "store r10 ; store r11 ; store r10", g_cTwoViews, "0 0 0"},
    {"a write starts a version of its view alone", "store r10 ; store r20 ; store r10 ; store r11 ; store r20 ; store r10",
     g_cTwoViews, "0 1 1 0 2 2"},
    {"a barrier starts a version of every view", "store r10 ; store r11 ; store r30 ; store r10 ; store r11", g_cTwoViews,
     "0 0 - 1 1"},
    {"a position beyond the views shares the last version", "store r15 ; store r27 ; store r13 ; store r11", g_cTwoViews,
     "0 1 1 0"},
    {"the way in with the write decides at the join",
     "r1 = ; if L1 r1 ; store r20 ; store r10 ; else L2 ; L1: ; store r10 ; L2: ; endif ; store r10", g_cTwoViews, "1 1 0 1"},
    {"a loop's write reaches its head on the second sweep",
     "store r10 ; r1 = ; loop ; L1: ; store r10 ; store r20 ; break_if L2 r1 ; endloop L1 ; L2: ; store r10", g_cTwoViews,
     "0 1 2 2"},
    {"without views nothing is stamped", "store r10 ; store r20 ; store r70", {}, "- - -"},
    {"the thread end has its own version, which a barrier leaves", "store r70 ; store r30 ; store r20 ; store r70", g_cPixel,
     "1 - 2 2"},
    {"shared memory and views are apart; a store through a pointer changes both",
     "store r50 ; store r60 ; store r10 ; store r50 ; store r40 ; store r10 ; store r50", g_cCompute, "0 1 0 1 2 1 2"},
    {"output entries version only in a stage that has them", "store r80 ; store r80", {.hasOutputEntries = true}, "1 2"},
};

/// Puts an access before every `store` that names one, and takes the stores out.
std::vector<CFixedRegisterUser*> PlaceAccesses(CIRProgram& ir, CFunctionRecord& function)
{
    std::vector<CFixedRegisterUser*> accesses;
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
    {
        CIRInstructionList& instructions = block->Instructions();
        // The header does not advance: an instruction that is kept is stepped over by hand, and
        // after a replacement RemoveInstruction gives the position to go on from.
        for (CIRPosition position = instructions.begin(); position != instructions.end();)
        {
            // A store is known by its shape, one source and no destination. The kind has to be
            // tested too, because a label or an ELSE can have the same operand counts.
            if (position->GetDestinationCount() != 0 || position->GetSourceCount() != 1 || position->Kind() != IR_KIND::ALU)
            {
                ++position;
                continue;
            }
            // The register number is the access code, so it has to be read before the store is
            // removed.
            const SAccess access = DecodeAccess(position->Source(0).Register());
            CRefPtr<CFixedRegisterUser> user;
            EXPECT_TRUE(
                Initialized(user, NewInstruction<CFixedRegisterUser>(ir.pool, access.opcode, access.kind, 8u), SOperandCounts{})
                    .Succeeded());
            user->resourceKind = access.resourceKind;
            user->position = access.position;
            user->isWrite = access.isWrite;
            user->endsThread = access.endsThread;
            // These are plain pointers: the block keeps the instruction alive once `user` goes out
            // of scope, so `ir` must outlive the list.
            accesses.push_back(user.Get());
            EXPECT_TRUE(block->InsertInstructionBefore(position, user).Succeeded());
            position = block->RemoveInstruction(position);
        }
    }
    return accesses;
}

TEST(FixedRegisterVersions, StampEachAccessWithTheVersionItSees)
{
    for (const SVersionCase& test : g_cVersionCases)
    {
        SCOPED_TRACE(test.name);
        CIRProgram ir;
        CFunctionRecord& function = ir.AddFunction(test.program);
        ASSERT_TRUE(ir.status.Succeeded());
        const std::vector<CFixedRegisterUser*> accesses = PlaceAccesses(ir, function);
        CRefPtr<CFixedRegisterVersions> versions;
        // A write is stamped with the version that it starts. In the loop case the first sweep
        // enters the head with 0 and the write makes 1; the back edge carries 1 to the head, so
        // the second sweep stamps the read 1 and the write 2, and the read after the loop sees 2.
        ASSERT_TRUE(CFixedRegisterVersions::Create(function, test.sets, versions).Succeeded());
        std::string stamped;
        for (const CFixedRegisterUser* access : accesses)
        {
            stamped += stamped.empty() ? "" : " ";
            stamped += access->version == CFixedRegisterUser::UNSTAMPED ? "-" : std::to_string(access->version);
        }
        // In the join case one arm ends at version 1 and the other at 0; the read after the join
        // expects 1.
        EXPECT_EQ(stamped, test.versions);
    }
}

TEST(FixedRegisterVersions, SlotsFollowTheSetsInOrder)
{
    CIRProgram ir;
    CFunctionRecord& function = ir.AddFunction("store r1");
    CRefPtr<CFixedRegisterVersions> versions;
    const SFixedRegisterSets all = {
        .viewCount = 3, .sharedMemoryCount = 2, .hasPointerRegisters = true, .hasOutputEntries = true, .hasThreadEnd = true};
    ASSERT_TRUE(CFixedRegisterVersions::Create(function, all, versions).Succeeded());
    using enum FIXED_REGISTER_SLOT;
    // Views and shared memory each take one slot more than their count, for the positions beyond
    // it: three views fill slots 0 to 3 and two shared memories 4 to 6. The other kinds take one
    // slot each, 7, 8 and 9, which makes ten.
    EXPECT_EQ(versions->GetSlotBase(VIEW), 0u);
    EXPECT_EQ(versions->GetSlotBase(SHARED_MEMORY), 4u);
    EXPECT_EQ(versions->GetSlotBase(POINTER), 7u);
    EXPECT_EQ(versions->GetSlotBase(OUTPUT_ENTRY), 8u);
    EXPECT_EQ(versions->GetSlotBase(THREAD_END), 9u);
    EXPECT_EQ(versions->GetVersionCount(), 10u);
    // The stages keep only their own: a vertex shader has at most the views.
    const SFixedRegisterSets vertex = DescribeFixedRegisters(nullptr, SHADER_TYPE::VERTEX);
    EXPECT_FALSE(vertex.hasThreadEnd || vertex.hasOutputEntries || vertex.hasPointerRegisters);
    EXPECT_TRUE(DescribeFixedRegisters(nullptr, SHADER_TYPE::PIXEL).hasThreadEnd);
    EXPECT_TRUE(DescribeFixedRegisters(nullptr, SHADER_TYPE::HULL).hasOutputEntries);
}

TEST(FixedRegisterVersions, ReportRefusedAllocationsAndLeakNothing)
{
    // Built outside the callback, so that only the allocations of Create are refused; each attempt
    // works on the same function.
    CIRProgram ir;
    CFunctionRecord& function = ir.AddFunction("r1 = ; if L1 r1 ; store r1 ; else L2 ; L1: ; L2: ; endif ; store r1");
    ASSERT_TRUE(ir.status.Succeeded());
    TARN::Test::FailEachAllocationInTurn([&] {
        CRefPtr<CFixedRegisterVersions> versions;
        return CFixedRegisterVersions::Create(function, g_cPixel, versions);
    });
}

} // namespace
} // namespace TARN
