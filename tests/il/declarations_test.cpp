/*
 * Exercises the declaration containers directly, without a compiler around them. Make creates a
 * container and takes ownership of it; the tests then store by register number, often call
 * Compress, and read back what is left. The same boundaries return throughout: numbers at or past
 * the capacity, duplicates, sets that are empty when compressed, and allocations that fail. Some
 * tests pin exact words or virtual table slots, so reordering fields or virtual members breaks
 * them even if every getter still works.
 */
#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include "il/indexed_temporary_decl.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "tests/support/allocation_failure.h"

#include <array>
#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum SHADER_CHANNEL;
using CNumbers = std::vector<uint32_t>;

// Copies a container's view into a vector, so that it can be compared with a literal list and
// outlives later changes to the container.
CNumbers Numbers(const auto& range)
{
    return {range.begin(), range.end()};
}

/// Empty when out of memory.
template <typename Declaration>
std::unique_ptr<Declaration> Make(auto... capacity)
{
    Declaration* declaration = nullptr;
    const ErrorCode status = Declaration::Create(capacity..., declaration);
    // The status and the pointer must agree: success comes with an object, failure with null. A
    // test that expects refusal can therefore just check the returned pointer.
    EXPECT_EQ(status, ErrorCode::Allocated(declaration != nullptr));
    return std::unique_ptr<Declaration>(declaration);
}

/// A pointer to a virtual member starts with its byte offset in the virtual table, plus 1.
size_t VirtualSlotOf(auto member)
{
    // The division also drops the added 1: with 8-byte pointers, slot 4 is stored as 33, and 33 /
    // 8 is 4. The cast relies on a member pointer being exactly two words.
    return std::bit_cast<std::array<size_t, 2>>(member)[0] / sizeof(void*);
}

TEST(Declaration, VirtualOperationsKeepTheOrderThatClientsWereBuiltWith)
{
    // The using-declarations make both members nameable as public members of SAll, so that their
    // addresses can be taken below.
    struct SAll : CShaderResourceBaseDecl
    {
        using CShaderFiniteDecl::Initialize;
        using CShaderFiniteDecl::Resize;
    };
    const auto slots = [](auto... members) { return std::vector{VirtualSlotOf(members)...}; };

    // The destructor has the two entries after Compress.
    EXPECT_EQ(slots(&SAll::Declare, &SAll::IsDeclared, &SAll::UnDeclare, &SAll::GetCount, &SAll::Compress, &SAll::Initialize,
                    &SAll::Resize, &SAll::SetBounds, &SAll::SetSpace, &SAll::GetLBound, &SAll::GetUBound, &SAll::GetSpace),
              (std::vector<size_t>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13}));
}

// Only the two ends count: declaring 5 and then 2 yields 2 to 5, four numbers. Undeclaring 3,
// which lies inside, changes nothing, so the next free number from 3 on is 6.
TEST(Declaration, ARangeHoldsEverythingBetweenItsEnds)
{
    const auto range = Make<CShaderDecl>();
    EXPECT_EQ(range->GetCount(), 0u);
    range->Declare(5);
    range->Declare(2);
    range->UnDeclare(3);
    EXPECT_EQ(range->GetCount(), 4u);
    EXPECT_TRUE(range->IsDeclared(3));
    EXPECT_EQ(range->GetNextUndeclared(3), 6u);
}

TEST(Declaration, CompressTurnsDeclarationOrderIntoRank)
{
    const auto set = Make<CShaderFiniteDecl>(16u);
    // The second 3 is a duplicate and 16 is one past the capacity of 16, so the set ends up as 7,
    // 3, 5 in order of declaration.
    for (uint32_t number : {7, 3, 5, 3, 16})
        set->Declare(number);
    EXPECT_EQ(set->GetPosition(7), 0u);
    EXPECT_TRUE(set->ListOfDeclared().empty());
    set->Compress();
    // Before Compress, 7 had position 0 as the first one declared; now it has its rank in 3, 5, 7.
    // The register limit shrinks from 16 to the highest number plus 1, which is 8.
    EXPECT_EQ(set->GetPosition(7), 2u);
    EXPECT_EQ(set->GetMaxRegisters(), 8u);

    // The list is not kept up afterwards, and its reported length must not outgrow it.
    set->Declare(0);
    EXPECT_EQ(Numbers(set->ListOfDeclared()), (CNumbers{3, 5, 7}));
    set->UnDeclare(0);
    set->UnDeclare(7);
    EXPECT_EQ(std::pair(set->GetMinNumber(), set->GetMaxNumber()), std::pair(3u, 5u));
    set->UnDeclare(3);
    set->UnDeclare(5);
    // An empty set reports a minimum equal to its register limit, 8, and a maximum of 0. The
    // minimum thus exceeds the maximum, and a loop from one to the other does not run.
    EXPECT_EQ(std::pair(set->GetMinNumber(), set->GetMaxNumber()), std::pair(8u, 0u));
}

TEST(Declaration, GrowsOnlyWhereAllowedAndPossible)
{
    const auto bodies = Make<CShaderFunctionBodyDecl>();
    bodies->Declare(0);
    bodies->UnDeclare(0);
    // 1024 makes the container grow to 2048 registers. The three huge numbers must be dropped
    // without disturbing it, which is why the count stays 1.
    for (uint32_t number : {1024u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        bodies->Declare(number);
    EXPECT_EQ(bodies->GetMaxRegisters(), 2048u);
    EXPECT_EQ(bodies->GetCount(), 1u);
    EXPECT_EQ(bodies->GetMinNumber(), 1024u);

    uint32_t next = 77;
    const auto fixed = Make<CShaderFiniteDecl>(1u);
    fixed->Declare(0);
    // The capacity is 1 and number 0 is taken, so there is no free number to give, and this kind
    // does not grow to make one.
    EXPECT_FALSE(fixed->GetNextUndeclared(0, next));
    const auto arrays = Make<CShaderIndexedTemporaryArrayDecl>();
    EXPECT_TRUE(arrays->DeclareArray(0, 1) && arrays->DeclareArray(1, 1) && arrays->GetNextUndeclared(0, next));
    EXPECT_EQ(std::pair(next, arrays->GetMaxRegisters()), std::pair(2u, 4u));
    EXPECT_FALSE(arrays->DeclareArray(0x10000000, 1));
    // A capacity that cannot be had must come back as a failed creation with a null pointer.
    EXPECT_FALSE(Make<CShaderInputDecl>(0xFFFFFFFFu));
}

// Compressing fixes the capacity at what was declared, here nothing. Number 1 would have fitted
// the original capacity of 4, yet it is ignored afterwards by both Declare and SetMask.
TEST(Declaration, CompressedEmptyItIgnoresEverything)
{
    const auto inputs = Make<CShaderInputDecl>(4u);
    inputs->Compress();
    inputs->Declare(1);
    inputs->SetMask(1, SHADER_MASK::X);
    EXPECT_FALSE(inputs->IsValid() || inputs->IsDeclared(1));
    EXPECT_EQ(inputs->GetMask(1), SHADER_MASK::NONE);
}

TEST(InputDeclaration, KeepsItsStoredLayout)
{
    const auto inputs = Make<CShaderInputDecl>(8u);
    inputs->SetMask(5, SHADER_MASK::XY);
    inputs->SetMask(5, SHADER_MASK::Z);
    inputs->SetInterpolationMode(5, SHADER_INTERPOLATION_MODE::LINEAR);
    inputs->SetIndexed(5, true);
    inputs->SetUsage(5, Y, SHADER_USAGE::PRIMITIVE_ID);
    inputs->SetUsage(5, Z, SHADER_USAGE::INSTANCE_ID);
    inputs->SetUsageIndex(5, X, 0x1FF);
    inputs->AddUse(5, SShaderSwizzle::Named("xxww"), false);
    inputs->AddUse(5, SShaderSwizzle::Named("yyyy"), true);
    using CWords = std::array<uint32_t, 6>;
    // Usages take one byte per channel: Y and Z fill 0x1A and 0x1B of the third word. Usage index
    // 0x1FF is cut to 0xFF instead of spilling into Y's byte. A swizzle marks each channel it
    // names once: xxww gives 0x01000001, and yyyy, passed with true, goes to the last word as
    // 0x100.
    EXPECT_EQ(std::bit_cast<CWords>(inputs->GetInputDeclElement(5)), (CWords{0x137, 2, 0x1B1A00, 0xFF, 0x01000001, 0x100}));
    EXPECT_EQ(inputs->GetInstanceIDRegisterNum(), 5u);
    EXPECT_EQ(inputs->GetVertexIDRegisterNum(), g_cUndeclared);

    inputs->SetMask(5, SHADER_MASK::NONE);
    // Register 8 is one past the capacity, so the usage is dropped and must not turn on the fog
    // factor flag either.
    inputs->SetUsage(8, X, SHADER_USAGE::FOG_FACTOR);
    EXPECT_EQ(inputs->GetMask(5), SHADER_MASK::NONE);
    EXPECT_FALSE(inputs->HasFogFactor());
}

TEST(OutputDeclaration, TracksIndexingAndSpecialRegisters)
{
    const auto outputs = Make<CShaderOutputDecl>(8u);
    for (uint32_t number : {2, 3})
    {
        outputs->Declare(number);
        outputs->SetIndexed(number, true);
        outputs->SetUsage(number, X, SHADER_USAGE::FOG_COORDINATE, 0);
        outputs->SetUsage(number, Y, SHADER_USAGE::TEXTURE_COORDINATE, 13 + number);
    }
    // Registers 2 and 3 both claim the fog coordinate, and 2 keeps it. Their texture coordinate
    // indices are 15 and 16; 15 is still tracked, 16 is not.
    EXPECT_EQ(outputs->GetFogRegister(), 2u);
    EXPECT_EQ(outputs->GetTextureCoordinateRegister(15), 2u);
    EXPECT_EQ(outputs->GetTextureCoordinateRegister(16), g_cUndeclared);
    // The summary must follow all registers: clearing 3 leaves it true because 2 is still indexed.
    outputs->SetIndexed(3, false);
    EXPECT_TRUE(outputs->HasIndexing());
    outputs->SetIndexed(2, false);
    EXPECT_FALSE(outputs->HasIndexing());

    outputs->Compress();
    EXPECT_EQ(outputs->GetElementCount(), 4u);
    outputs->StageOutputs().Add(2);
    // 0x85 has bits 0, 2 and 7. Index 2 comes first because it was added to the stage outputs; the
    // others follow in ascending order, and 2 is not repeated.
    EXPECT_EQ(Numbers(outputs->CollectIndicesWithMask(0x85)), (CNumbers{2, 0, 7}));
}

TEST(ResourceDeclaration, FieldsAreCutToTheirWidthsAndKeptApart)
{
    const auto resources = Make<CShaderResourceDecl>(4u);
    resources->SetSurfaceFormat(3, SURFACE_FORMAT{0x40});
    resources->SetResourceType(3, SHADER_RESOURCE_TYPE{0x12});
    resources->SetUAVAccessMode(3, SHADER_UAV_ACCESS_MODE{3});
    resources->SetReturnType(3, SHADER_RESOURCE_RETURN_TYPE::UINT);
    resources->SetRasterizerOrdered(3, true);
    resources->SetTGSMVariable(3);
    // The variable mark does not last: by the end of the setters below, the same register reads as
    // fixed again.
    EXPECT_FALSE(resources->IsTGSMFixed(3));
    resources->SetStride(3, 1);
    resources->SetByteOrStructCount(3, 2);
    resources->SetOffset(3, 3);
    resources->SetAlignment(3, 4);
    resources->SetBounds(3, 5, 6);
    resources->SetSpace(3, 7);
    using CWords = std::array<uint32_t, 8>;
    // The first word packs the narrow fields. The other seven got the distinct values 1 to 7, so
    // two swapped fields would show.
    EXPECT_EQ(std::bit_cast<CWords>(resources->GetResourceDeclElement(3)), (CWords{0x53402, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(resources->IsTGSMFixed(3));

    EXPECT_EQ(resources->GetReturnType(4), SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    EXPECT_FALSE(resources->IsTGSMFixed(4));
}

// Runs random stores against a plain zeroed array as the reference, before and after Compress.
// Words 1 and 7 are the stride and the space; the other words must stay 0.
TEST(ResourceDeclaration, ElementsStoredInAnyOrderReadAsAPlainArrayOfThemDoes)
{
    using CWords = std::array<uint32_t, 8>;
    constexpr uint32_t CAPACITY = 3000;
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        std::mt19937 random(seed);
        const auto resources = Make<CShaderResourceDecl>(CAPACITY);
        std::vector<CWords> expected(CAPACITY, CWords{});
        // Some seeds store only near the bottom, so that compressing keeps fewer elements than were once written.
        const uint32_t reach = seed % 4 == 0 ? 40 : CAPACITY;
        for (uint32_t step = 0; step < 60; ++step)
        {
            const uint32_t number = random() % reach;
            const uint32_t value = random();
            resources->SetStride(number, value);
            resources->SetSpace(number, value >> 3);
            expected[number][1] = value;
            expected[number][7] = value >> 3;
            // Only about a third of the steps declare their number, so many elements are stored
            // without being declared. Those below the highest declared number must survive
            // compressing, those above it must read 0.
            if (random() % 3 == 0)
                resources->Declare(number);
        }
        const auto check = [&](const char* when) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << when);
            const uint32_t size = resources->GetResourceDeclSize();
            // Runs two numbers past the capacity, to cover reads that no element can back.
            for (uint32_t number = 0; number < CAPACITY + 2; ++number)
            {
                const CWords stored = std::bit_cast<CWords>(resources->GetResourceDeclElement(number));
                ASSERT_EQ(stored, number < size ? expected[number] : CWords{}) << "number " << number;
            }
        };
        EXPECT_EQ(resources->GetResourceDeclSize(), CAPACITY);
        check("as stored");
        resources->Compress();
        // With nothing declared the list is empty and has no last element to read.
        if (resources->GetCount() != 0)
        {
            EXPECT_EQ(resources->GetResourceDeclSize(), resources->ListOfDeclared().back() + 1);
        }
        check("compressed");
    }
}

// The fixture is empty; it only carries the type parameter, so that one test body runs for each of
// the three declaration kinds listed below.
template <typename Declaration>
class RangeDeclaration : public testing::Test
{
};
using CRangeDeclarations = testing::Types<CShaderResourceDecl, CShaderSamplerDecl, CShaderConstantBufferDecl>;
TYPED_TEST_SUITE(RangeDeclaration, CRangeDeclarations);

TYPED_TEST(RangeDeclaration, KeepsBoundsAndSpaceWithinItsCapacity)
{
    const auto declaration = Make<TypeParam>(4u);
    declaration->SetBounds(1, 5, 6);
    declaration->SetSpace(1, 7);
    declaration->SetBounds(4, 8, 9);
    declaration->SetSpace(4, 10);
    EXPECT_EQ((CNumbers{declaration->GetLBound(1), declaration->GetUBound(1), declaration->GetSpace(1)}), (CNumbers{5, 6, 7}));
    // Beyond the capacity nothing is stored, and beyond the stored elements everything reads 0.
    EXPECT_EQ((CNumbers{declaration->GetLBound(4), declaration->GetUBound(4), declaration->GetSpace(4)}), (CNumbers{0, 0, 0}));
    EXPECT_EQ((CNumbers{declaration->GetLBound(2), declaration->GetUBound(3), declaration->GetSpace(9)}), (CNumbers{0, 0, 0}));

    declaration->Declare(1);
    declaration->Compress();
    EXPECT_EQ((CNumbers{declaration->GetLBound(1), declaration->GetUBound(1), declaration->GetSpace(1)}), (CNumbers{5, 6, 7}));

    const auto empty = Make<TypeParam>(2u);
    // The bounds are stored but number 0 is never declared, so compressing discards them.
    empty->SetBounds(0, 1, 2);
    empty->Compress();
    EXPECT_EQ(empty->GetUBound(0), 0u);
}

TEST(ConstantBufferDeclaration, StoresWholeElementsAndTheirSize)
{
    const auto buffers = Make<CShaderConstantBufferDecl>(4u);
    buffers->SetResourceDeclElement(2, {.lowerBound = 1, .upperBound = 2, .space = 3, .size = 4});
    // Replaces only the size, 4 by 5; the bounds and space stored with the whole element must
    // remain.
    buffers->SetSize(2, 5);
    // Room for the whole capacity, until compressing keeps the elements up to the highest declared number.
    EXPECT_EQ(buffers->GetResourceDeclSize(), 4u);
    buffers->Declare(2);
    buffers->Compress();
    EXPECT_EQ(buffers->GetResourceDeclSize(), 3u);
    const SShaderConstantBufferDeclType element = buffers->GetResourceDeclElement(2);
    EXPECT_EQ((CNumbers{element.lowerBound, element.upperBound, element.space, element.size}), (CNumbers{1, 2, 3, 5}));
    EXPECT_EQ(buffers->GetSize(3), 0u);
    EXPECT_TRUE(buffers->IsValid());

    const auto empty = Make<CShaderConstantBufferDecl>(2u);
    empty->Compress();
    EXPECT_FALSE(empty->IsValid());
    EXPECT_EQ(empty->GetResourceDeclSize(), 0u);
}

TEST(LinkageDeclaration, TablesGrowAndReplaceWithoutLeaking)
{
    // The body must hold up wherever an allocation fails: it returns false when it ran out of
    // memory and true once it got to the end. Expectations inside it therefore have to be valid in
    // both cases.
    FailEachAllocationInTurn([] {
        const uint32_t bodies[] = {7, 9};
        const auto tables = Make<CShaderFunctionTableDecl>();
        if (!tables)
            return false;
        // Number 3 was never declared, so it cannot be given a table, whatever the memory.
        EXPECT_FALSE(tables->DeclareTable(3, 2, bodies).Succeeded());
        tables->Declare(128);
        // The second call replaces the one-body table by one with two bodies. If declaring 128
        // itself failed, the first call reports it, since an undeclared number is refused.
        if (!tables->DeclareTable(128, 1, bodies).Succeeded() || !tables->DeclareTable(128, 2, bodies).Succeeded())
            return false;

        SShaderFunctionTableDeclType table;
        // Starts as ones so that the 0 expected in the last word proves that GetEntry wrote it.
        uint32_t words[3] = {1, 1, 1};
        EXPECT_TRUE(tables->GetElement(128, table) && tables->GetEntry(128, 1, words));
        EXPECT_EQ(Numbers(table.Bodies()), (CNumbers{7, 9}));
        EXPECT_EQ(words[2], 0u);
        EXPECT_FALSE(tables->GetEntry(128, 2, words));
        return true;
    });
}

TEST(LinkageDeclaration, AnInterfaceArraySharesOneElementAndMustFit)
{
    const uint32_t tables[] = {1, 2};
    const auto interfaces = Make<CShaderInterfaceDecl>();
    SShaderInterfaceDeclType element;
    interfaces->Declare(4);
    EXPECT_FALSE(interfaces->DeclareInterface(4, 250, 1, 2, tables, 0, element).Succeeded());
    EXPECT_FALSE(interfaces->DeclareInterface(4, 1, 0x10000, 2, tables, 0, element).Succeeded());
    // The list holds just two tables, so a count of 0x10000 has to be refused before the list is
    // read.
    EXPECT_FALSE(interfaces->DeclareInterface(4, 1, 0xFFFF, 0x10000, tables, 0, element).Succeeded());
    // Declares numbers 4, 5 and 6 as one array, with two call sites and two tables each.
    ASSERT_TRUE(interfaces->DeclareInterface(4, 3, 2, 2, tables, 9, element).Succeeded());
    EXPECT_EQ(interfaces->GetCount(), 3u);

    // An overlapping array must not free what the rest of the first still uses.
    ASSERT_TRUE(interfaces->DeclareInterface(4, 1, 1, 1, tables, 0, element).Succeeded());
    ASSERT_TRUE(interfaces->GetElement(6, element));
    EXPECT_EQ(element.firstNumber, 4);
    EXPECT_EQ(Numbers(element.Tables()), (CNumbers{1, 2}));
    // The row of the second call site has one entry per table, none filled in yet. The parentheses
    // matter: they make two copies of the value, where braces would list 2 and the value.
    EXPECT_EQ(Numbers(element.Row(1)), CNumbers(2, g_cUndeclared));
    EXPECT_EQ(element.callSiteWords[1], 0u);
}

TEST(IndexedTemporaryDeclaration, CountsEachMarkOnce)
{
    const auto arrays = Make<CShaderIndexedTemporaryArrayDecl>();
    ASSERT_TRUE(arrays->DeclareArray(4, 10));
    // Number 6 has no array, so setting its size must not create one. The mark on the next line is
    // ignored too: its second argument, 4, is out of range, while 1 is accepted below.
    arrays->SetSize(6, 3);
    arrays->MarkChannel(4, 4, X);
    EXPECT_EQ(arrays->GetElement(6), nullptr);
    EXPECT_FALSE(arrays->HasMarkedChannels());

    arrays->MarkChannel(4, 1, Z);
    arrays->MarkChannel(4, 1, Z);
    // The same mark was made twice, yet the row is counted once.
    EXPECT_EQ(arrays->GetRowCount(1), 1u);
    EXPECT_TRUE(arrays->IsChannelMarked(4, 1, Z));
    arrays->UnDeclareArray(4);
    EXPECT_EQ(arrays->GetSize(4), 0u);
}

} // namespace
} // namespace TARN::Test
