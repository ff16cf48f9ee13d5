/*
 * Checks how an instruction list moves between two forms: instruction objects that can be edited,
 * and one byte stream that holds the same records. Compress and SetAside leave only the stream,
 * Expand rebuilds the objects, and WriteStream renews the stream from the objects. Other tests
 * move, copy and search instructions between lists, reuse the memory of old ones, and refuse
 * allocations one at a time. Most expectations are printed text, which PrintIL can produce in
 * either form.
 */
#include "support/status.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/il/text/il_text.h"

#include <algorithm>
#include <string>

namespace TARN::Test
{
namespace
{

// The PRINTF has nine sources, r1 to r9, one more than the eight slots an instruction holds
// without extended storage, so copying or expanding it needs an extra allocation.
constexpr const char* g_cProgram = R"(
    LOOP.single_pass
    PRINTF r0, u0, r1:INT, r2:INT, r3:INT, r4:INT, r5:INT, r6:INT, r7:INT, r8:INT, r9:FLOAT
    MAD r1, r9, r9, l(2.0)
    END_LOOP)";

TEST(InstructionList, CompressesAndExpands)
{
    const auto list = Assemble(g_cProgram);
    const uint64_t hash = list->Hash();
    ASSERT_EQ(list->Compress(), ErrorCode::Ok());
    EXPECT_TRUE(list->IsCompressed());
    // The count is still known in compressed form, but there are no objects to hand out, and Hash
    // gives 0 until Expand brings them back.
    EXPECT_EQ(list->GetCount(), 4u);
    EXPECT_EQ(list->GetAt(0), nullptr);
    CShaderInstruction* found = nullptr;
    EXPECT_EQ(list->GetInstructionAt(0, found).word, 0u);
    EXPECT_EQ(list->Hash(), 0u);

    ASSERT_EQ(list->Expand(), ErrorCode::Ok());
    EXPECT_EQ(list->Hash(), hash);
    EXPECT_EQ(PrintIL(*list), CanonicalIL(g_cProgram));
}

TEST(InstructionList, EditsOutliveCompressionOnlyThroughWriteStream)
{
    const auto list = Assemble("ELSE");
    ASSERT_EQ(list->Compress(), ErrorCode::Ok());
    // The passes share one list and their order matters. The first appends END without renewing
    // the stream, so Compress keeps the old stream and END is lost. The second starts again from
    // ELSE alone, and WriteStream puts its END into the stream before Compress drops the objects.
    for (const bool rewrite : {false, true})
    {
        ASSERT_EQ(list->Expand(), ErrorCode::Ok());
        ASSERT_EQ(AssembleInto(*list, "END"), ErrorCode::Ok());
        ASSERT_TRUE(!rewrite || list->WriteStream().Succeeded());
        ASSERT_EQ(list->Compress(), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*list), rewrite ? "ELSE\nEND\n" : "ELSE\n");
    }
}

// Setting a list aside frees its objects and keeps what they hold. A list that had no stream before keeps every edit, as if its
// objects had stayed, until Compress makes the stream its own; one that had a stream keeps only that, as Compress does.
TEST(InstructionList, SetsAsideWithoutLosingWhatTheObjectsHold)
{
    struct SCase
    {
        bool hasStream;
        const char* afterSetAside;
        const char* afterCompress;
    };
    // Each round appends one END. Without an earlier stream, two rounds of SetAside give two ENDs
    // and Compress adds the third; the fourth is lost because the stream is then the list's own.
    // With an earlier stream, every END is lost and ELSE remains.
    const SCase cases[] = {
        {false, "ELSE\nEND\nEND\n", "ELSE\nEND\nEND\nEND\n"},
        {true, "ELSE\n", "ELSE\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.hasStream);
        const auto list = Assemble("ELSE");
        if (test.hasStream)
        {
            ASSERT_EQ(list->WriteStream(), ErrorCode::Ok());
        }
        ASSERT_EQ(AssembleInto(*list, "END"), ErrorCode::Ok());
        ASSERT_EQ(list->SetAside(), ErrorCode::Ok());
        EXPECT_TRUE(list->IsOnlyStream());
        EXPECT_EQ(list->GetAt(0), nullptr);

        ASSERT_EQ(list->Expand(), ErrorCode::Ok());
        ASSERT_EQ(AssembleInto(*list, "END"), ErrorCode::Ok());
        ASSERT_EQ(list->SetAside(), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*list), test.afterSetAside);

        ASSERT_EQ(list->Expand(), ErrorCode::Ok());
        ASSERT_EQ(AssembleInto(*list, "END"), ErrorCode::Ok());
        ASSERT_EQ(list->Compress(), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*list), test.afterCompress);

        // Once compressed, the stream is the list's own.
        ASSERT_EQ(list->Expand(), ErrorCode::Ok());
        ASSERT_EQ(AssembleInto(*list, "END"), ErrorCode::Ok());
        ASSERT_EQ(list->SetAside(), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*list), test.afterCompress);
    }
}

TEST(InstructionList, AppendValidatesAndSuppliesTheDefaultIndex)
{
    const auto list = Assemble("");
    list->SetDefaultILInstructionIndex(17);
    // ELSE names no index and gets 17, while END keeps its own 3. The MOV is refused because v0
    // cannot be written, and the two instructions before it stay in the list.
    EXPECT_EQ(AssembleInto(*list, "ELSE; END il(3); MOV v0, r0"), ErrorCode::Failed());
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetAt(0)->GetILInstructionIndex(), 17u);
    EXPECT_EQ(list->GetAt(1)->GetILInstructionIndex(), 3u);
}

TEST(InstructionList, TakingLeavesAHoleAndCopyingDoesNot)
{
    const auto from = Assemble("ELSE; END_IF; END");
    const auto to = Assemble("");
    // The pointer is read before the take, which empties this slot. Taking hands over the same
    // object, so it must equal last afterwards.
    CShaderInstruction* const moved = from->GetAt(1);
    CShaderInstruction* last = nullptr;
    EXPECT_EQ(to->CopyFrom(*from, 0), ErrorCode::Ok());
    EXPECT_EQ(to->TakeFromAndGetLast(*from, 1, last), ErrorCode::Ok());
    EXPECT_EQ(last, moved);
    EXPECT_EQ(PrintIL(*to), "ELSE\nEND_IF\n");

    const CShaderInstruction* found = nullptr;
    EXPECT_EQ(from->GetInstructionAt(2, found), ErrorCode::Ok());
    EXPECT_EQ(found, from->GetAt(2));
    // Position 1 is the hole and position 3 is past the end. Both clear the output pointer, so the
    // result of an earlier lookup cannot linger.
    for (const uint32_t missing : {1u, 3u})
    {
        EXPECT_EQ(from->GetInstructionAt(missing, found).word, 0u) << missing;
        EXPECT_EQ(found, nullptr) << missing;
    }
    EXPECT_EQ(to->TakeFrom(*from, 1).word, 0u);
    EXPECT_EQ(to->CopyFromAndGetLast(*from, 3, last).word, 0u);
    EXPECT_EQ(last, nullptr);
    // A list with a hole cannot be compressed, and the failed attempt leaves its objects in place.
    EXPECT_FALSE(from->Compress().Succeeded());
    EXPECT_FALSE(from->IsCompressed());
    EXPECT_EQ(PrintIL(*from), "ELSE\n<empty>\nEND\n");
}

TEST(InstructionList, CollectsEachReaderOnce)
{
    const auto list = Assemble(g_cProgram);
    CArray<CShaderInstruction*> readers;
    ASSERT_EQ(list->CollectInstructionsReadingRegister(9, readers), ErrorCode::Ok());
    // PRINTF reads r9 once and MAD reads it twice, yet there are two readers and not three. They
    // come in list order, so the second is MAD at position 2.
    ASSERT_EQ(readers.Size(), 2u);
    EXPECT_EQ(readers[1], list->GetAt(2));
}

TEST(InstructionList, LosesNothingWhenMemoryRunsOut)
{
    const auto original = Assemble(g_cProgram);
    FailEachAllocationInTurn([&] {
        const auto list = CShaderInstructionList::Create(original->GetVersion());
        TARN_TRY_ALLOC(list);
        for (uint32_t position = 0; position < original->GetCount(); ++position)
            TARN_TRY(list->CopyFrom(*original, position));
        TARN_TRY(list->Compress());
        const ErrorCode status = list->Expand();
        // If the first Expand was refused memory, the stream must have survived for this second
        // try to succeed. If the first worked, expanding again does no harm. The first status is
        // returned, so that the helper sees the refusal.
        EXPECT_EQ(list->Expand(), ErrorCode::Ok());
        EXPECT_EQ(list->Hash(), original->Hash());
        return status;
    });
}

// The stream is every instruction's record laid end to end, whether the records are far longer than a typical one (the stream
// grows several times) or far shorter (it is trimmed), and a refusal at any of its allocations fails the write.
TEST(InstructionList, WritesTheRecordsEndToEndWhateverTheirLength)
{
    std::string longRecords;
    for (int count = 0; count < 40; ++count)
        longRecords += "PRINTF r0, u0, r1:INT, r2:INT, r3:INT, r4:INT, r5:INT, r6:INT, r7:INT, r8:INT, r9:FLOAT\n";
    std::string shortRecords;
    for (int count = 0; count < 40; ++count)
        shortRecords += "ELSE\n";
    for (const std::string& program : {longRecords, shortRecords, std::string(g_cProgram)})
    {
        SCOPED_TRACE(program.substr(0, 12));
        const auto list = Assemble(program.c_str());
        CByteArray records;
        for (uint32_t position = 0; position < list->GetCount(); ++position)
        {
            CShaderInstruction* instruction = list->GetAt(position);
            ASSERT_EQ(instruction->Compile(list->GetVersion()), ErrorCode::Ok());
            // The size before Resize is where the new record begins. Compile has to come first,
            // since it measures the length used here.
            const uint32_t offset = records.Size();
            ASSERT_TRUE(records.Resize(offset + instruction->GetLength()));
            ASSERT_EQ(instruction->WriteToStream(records.Data() + offset, instruction->GetLength()), ErrorCode::Ok());
        }
        ASSERT_EQ(list->WriteStream(), ErrorCode::Ok());
        EXPECT_TRUE(std::ranges::equal(list->GetStream(), records.Span()));

        FailEachAllocationInTurn([&] {
            const auto copy = CShaderInstructionList::Create(list->GetVersion());
            TARN_TRY_ALLOC(copy);
            for (uint32_t position = 0; position < list->GetCount(); ++position)
                TARN_TRY(copy->CopyFrom(*list, position));
            const ErrorCode status = copy->WriteStream();
            // A refused write may leave any stream behind, but one that reports success must hold
            // every record.
            EXPECT_TRUE(!status.Succeeded() || std::ranges::equal(copy->GetStream(), records.Span()));
            return status;
        });
    }
}

// The blocks of a recycled printf carry its extended registers and sizes, which an instruction built there must not inherit.
// Recycling allocates nothing, so it cannot fail, and nothing is left once the lists are gone.
TEST(InstructionList, BuildsInRecycledMemoryAsInFreshMemory)
{
    const auto original = Assemble(g_cProgram);
    // The watch starts after original is built and outlives the inner scope, so the final count
    // covers just the lists made inside it.
    CAllocationWatch watch;
    {
        const auto old = CShaderInstructionList::Create(original->GetVersion());
        const auto built = CShaderInstructionList::Create(original->GetVersion());
        const auto other = CShaderInstructionList::Create(original->GetVersion());
        const auto spares = CShaderInstructionList::Create(original->GetVersion());
        for (uint32_t position = 0; position < original->GetCount(); ++position)
            ASSERT_EQ(old->CopyFrom(*original, position), ErrorCode::Ok());
        ASSERT_EQ(other->CopyFrom(*original, 1), ErrorCode::Ok());
        // With every allocation refused, HasFailed stays false only if recycling and handing over
        // spare blocks never ask for memory.
        watch.FailAll();
        built->RecycleInstructionsOf(*old);
        spares->RecycleInstructionsOf(*other);
        built->TakeSpareBlocks(*spares);
        EXPECT_FALSE(watch.HasFailed());
        watch.StopFailing();
        EXPECT_TRUE(old->IsEmpty());

        ASSERT_EQ(AssembleInto(*built, "MOV r1, r2; ELSE"), ErrorCode::Ok());
        for (uint32_t position = 0; position < original->GetCount(); ++position)
            ASSERT_EQ(built->CopyFrom(*original, position), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*built), CanonicalIL("MOV r1, r2; ELSE") + PrintIL(*original));

        // The list that replaces another takes over its spare blocks too.
        const auto next = CShaderInstructionList::Create(original->GetVersion());
        next->TakeSpareBlocks(*built);
        next->RecycleInstructionsOf(*built);
        ASSERT_EQ(next->CopyFrom(*original, 1), ErrorCode::Ok());
        EXPECT_EQ(PrintIL(*next), PrintIL(*original->GetAt(1)) + "\n");
        const CShaderInstruction fresh;
        // The list built held six instructions, two new and four copied. One copy and four blanks
        // need no more than that, so the blanks can land in used blocks and must still match a
        // default instruction.
        for (int count = 0; count < 4; ++count)
        {
            CShaderInstruction* blank = nullptr;
            ASSERT_EQ(next->NewInstruction(blank), ErrorCode::Ok());
            EXPECT_EQ(blank->GetOpcode(), fresh.GetOpcode());
            EXPECT_EQ(blank->Hash(), fresh.Hash());
        }
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

} // namespace
} // namespace TARN::Test
