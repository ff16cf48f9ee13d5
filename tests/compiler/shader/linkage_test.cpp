/*
 * Exercises shader interfaces from declaration to binding. SetUp declares function bodies, tables
 * of bodies and interface instances that may take certain tables; the tests then query slots and
 * body copies, or call BuildTable to get the linkage table. That table fills a call buffer once
 * each instance has been given a table number. Refused declarations and large inputs are covered
 * too.
 */
#include "il/linkage_decl.h"
#include "tests/compiler/shader/bare_shader.h"
#include "tests/support/allocation_failure.h"

namespace TARN
{
namespace
{

/// Instances 0 and 1 have three call sites and take table 4; instance 2 has two and takes table 4 or 7.
class Linkage : public BareShaderTest
{
protected:
    void SetUp() override
    {
        for (uint32_t body : {0, 1, 2, 3})
            shader->DeclareFunctionBody(body);
        ASSERT_TRUE(shader->DeclareFunctionTable(4, Words{0, 1, 2}).Succeeded() &&
                    shader->DeclareFunctionTable(7, Words{1, 1}).Succeeded());
        ASSERT_TRUE(shader->DeclareInterface(0, 2, 3, Words{4}).Succeeded() &&
                    shader->DeclareInterface(2, 1, 2, Words{4, 7}).Succeeded());
    }

    /// Entry e of table t gets the words 100 t + 10 e + 1, 2, 3 and 4.
    CRefPtr<CLinkageTable> BuildTable()
    {
        for (uint32_t number : {4, 7})
        {
            SShaderFunctionTableDeclType table;
            shader->GetFunctionTableDeclarations()->GetElement(number, table);
            // Writing through the local record reaches the shader's own entries, and it happens
            // before the declarations are finalized. Entry 1 of table 7, for example, gets 711,
            // 712, 713 and 714.
            for (uint32_t word = 0; word < table.entryCount * 4; ++word)
                table.entries[word / 4].words[word % 4] = 100 * number + 10 * (word / 4) + word % 4 + 1;
        }
        EXPECT_TRUE(shader->FinalizeDeclarations().Succeeded());
        return shader->GetLinkageTable();
    }
};

TEST_F(Linkage, CallSiteSlotsFollowTheInstanceSlots)
{
    uint32_t slot = 0;
    // Slots 0 to 2 belong to the three instances. Instances 0 and 1 were declared together and
    // alternate after that, so call site 2 of instance 1 is at 3 + 2 * 2 + 1 = 8. Instance 2
    // follows with 9 and 10.
    EXPECT_TRUE(shader->GetInterfaceSlot(1, 2, slot) && slot == 8);
    EXPECT_TRUE(shader->GetInterfaceSlot(2, 1, slot) && slot == 10);
    EXPECT_FALSE(shader->GetInterfaceSlot(2, 2, slot));
    EXPECT_FALSE(shader->GetInterfaceSlot(3, 0, slot));
    EXPECT_EQ(shader->GetInterfaceSlotCount(), 11u);
}

TEST_F(Linkage, RepeatedBodiesGetCopiesUnderFreeNumbers)
{
    std::span<const uint32_t> bodies;
    ASSERT_TRUE(shader->GetInterfaceStrideAndOffset(2, 1, bodies).Succeeded());
    // One body for each table that instance 2 can take, both at entry 1. Body 1 keeps its number
    // in table 4, and its last repetition, in table 7, is body 5.
    EXPECT_EQ(Words(bodies.begin(), bodies.end()), (Words{1, 5}));
    EXPECT_EQ(shader->GetInterfaceStrideAndOffset(2, 2, bodies), ErrorCode::Failed());

    CArray<CRefPtr<CShaderFunction>> functions;
    // The count has to match the uses of the body: once in table 4 and twice in table 7 makes
    // three.
    EXPECT_EQ(shader->CreateBodyFunctions(1, 2, functions), ErrorCode::Failed());
    ASSERT_TRUE(shader->CreateBodyFunctions(1, 3, functions).Succeeded());
    ASSERT_EQ(functions.Size(), 3u);
    // The copies get the numbers 4 and 5, which no declared body uses, but keep the label of the
    // original.
    EXPECT_EQ((Words{functions[0]->GetId(), functions[1]->GetId(), functions[2]->GetId(), functions[2]->GetLabel()}),
              (Words{1, 4, 5, 1}));
}

TEST_F(Linkage, InterfacesNeedDeclaredTablesThatAreLongEnough)
{
    // Three call sites need three entries, and table 7 has only two.
    EXPECT_FALSE(shader->DeclareInterface(3, 1, 3, Words{7}).Succeeded());
    EXPECT_FALSE(shader->DeclareInterface(4, 1, 1, Words{9}).Succeeded());
    // Table 4 is declared and long enough for one call site, so it is the instance number that is
    // refused.
    EXPECT_FALSE(shader->DeclareInterface(253, 1, 1, Words{4}).Succeeded());
    EXPECT_EQ(shader->GetInterfaceSlotCount(), 11u) << "a refused interface takes no slots";

    // Neither of these gets as far as its matrix.
    ASSERT_TRUE(shader->DeclareFunctionTable(8, Words(4096, 3)).Succeeded() && shader->MakeFunctionBodiesUnique().Succeeded());
    const TARN::Test::CAllocationWatch watch;
    EXPECT_FALSE(shader->DeclareInterface(5, 1, 65535, Words(16, 4)).Succeeded());
    // Table 8 is long enough for 4096 call sites, so the size is what stops this one: 4096 sites
    // times 4096 tables would be 16777216 elements.
    EXPECT_FALSE(shader->DeclareInterface(5, 1, 4096, Words(4096, 8)).Succeeded());
    EXPECT_EQ(watch.Attempts(), 0u);
}

TEST_F(Linkage, ManyTablesAndCopiesTakeLinearTime)
{
    // No clock is read. Work that grows with the square of 40000 would take 1.6 billion steps and
    // show up as a very slow test.
    constexpr uint32_t first = 10, count = 40000;
    Words tables;
    for (uint32_t number = first; number < first + count; ++number)
    {
        shader->DeclareFunctionBody(number);
        ASSERT_TRUE(shader->DeclareFunctionTable(number, Words{number, number}).Succeeded());
        tables.push_back(number);
    }
    tables.push_back(first);
    ASSERT_TRUE(shader->DeclareInterface(3, 1, 2, tables).Succeeded());

    CArray<CRefPtr<CShaderFunction>> functions;
    for (uint32_t body = first; body < first + count; ++body)
    {
        ASSERT_TRUE(shader->CreateBodyFunctions(body, 2, functions).Succeeded());
        // Each of these bodies is in its table twice and so needs one copy, numbered 40000 above
        // it: body 10 gets 40010.
        ASSERT_EQ(functions.Back()->GetId(), body + count);
    }
    const CRefPtr<CLinkageTable> table = BuildTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Records()[2].instances.Size(), 1u) << "although the table is listed twice";
}

TEST_F(Linkage, BindingWritesThreeWordsOfEachCallSiteSlot)
{
    ASSERT_TRUE(shader->DeclareFunctionTable(8, {}).Succeeded());
    const CRefPtr<CLinkageTable> table = BuildTable();
    ASSERT_TRUE(table);
    // The empty table has a record as well, next to those of tables 4 and 7.
    EXPECT_EQ(table->Records().size(), 3u);

    Words buffer(11 * 4);
    // Table 99 does not exist. The call still succeeds, and the call site slots of instance 0,
    // which are 3, 5 and 7, stay zero.
    ASSERT_TRUE(table->UpdateCallBuffer(buffer.data(), Words{99, 4, 7}).Succeeded());
    Words expected(11 * 4);
    // Instance 1 takes the three entries of table 4 in slots 4, 6 and 8, and instance 2 takes the
    // two of table 7 in slots 9 and 10. The fourth word of a slot is not written.
    for (const auto& [slot, base] : {std::pair{4u, 400u}, {6, 410}, {8, 420}, {9, 700}, {10, 710}})
    {
        for (uint32_t word = 0; word < 3; ++word)
            expected[slot * 4 + word] = base + word + 1;
    }
    EXPECT_EQ(buffer, expected);

    // Instance 0 may take only table 4, so giving it table 7 fails at the first instance.
    EXPECT_EQ(table->UpdateCallBuffer(buffer.data(), Words{7, 4, 4}), ErrorCode::Failed());
    EXPECT_EQ(buffer, expected) << "nothing is written after a table that its instance cannot take";
    TARN::Test::FailEachAllocationInTurn([&] { return shader->GetLinkageTable() != nullptr; });
}

} // namespace
} // namespace TARN
