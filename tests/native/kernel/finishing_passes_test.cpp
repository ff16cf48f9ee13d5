/*
 * These tests run the passes that work on a kernel's native code after it is emitted: moving and
 * marking sends, inserting probes, scheduling, compacting and resolving linkage. Most of them emit
 * a handful of words into an STestKernel, call one pass and read a bit field back from each word,
 * so an expected list is in the order of the words after the pass. Registers and payload numbers
 * are chosen to differ within a test, which lets a source register number identify the word that
 * moved. Labels, block ends, call sites and function entries are recorded between the emits, so
 * their place in the sequence is part of the input. The allocation tests at the end share
 * EmitBusyBlocks and need each error passed back to the caller.
 */
#include "il/linkage_decl.h"
#include "native/compaction/probe_patcher.h"
#include "native/scheduler/block_scheduler.h"
#include "support/status.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/native/test_kernel.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// Emits a send without a response. The descriptor counts one payload register and no response
// registers, which matches the null destination. The payload number becomes the first source, so
// tests can recognise the send by it. Setting ends makes the message the one that ends the thread.
void Send(const CNativeEmitter& emit, uint32_t payload, SHARED_FUNCTION target = SHARED_FUNCTION::MEMORY_PORT, bool ends = false)
{
    ExpectOk(emit.Send(target, Null(), Grf(payload), PackDescriptor({1, 0, false, ends}, 0)));
}

// Reads one field from each word in code order, giving a list with one value per word. Words that
// a pass inserted or moved therefore show up as a longer or reordered list.
std::vector<uint32_t> FieldOfEachWord(STestKernel& test, SBitField field)
{
    std::vector<uint32_t> values;
    for (const SNativeWord& word : test.Words())
        values.push_back(word.Get(field));
    return values;
}

using Values = std::vector<uint32_t>;

// The first five atomic sends each have a move after them that touches neither their payload nor a
// response, so they sink past the moves and gather in their original order above send 6. Atomic
// send 7 has no later send to join, so it stays ahead of the move that reads r16.
TEST(FixupSends, AnyNumberOfAtomicSendsMoveUpToTheNextSend)
{
    STestKernel test(LOOM_B);
    for (uint32_t number = 1; number <= 5; ++number)
    {
        Send(test.emit.Thread(THREAD_CONTROL::ATOMIC), number);
        ExpectOk(test.emit.Mov(Grf(number + 50), Grf(number + 10)));
    }
    Send(test.emit, 6);
    Send(test.emit.Thread(THREAD_CONTROL::ATOMIC), 7);
    ExpectOk(test.emit.Mov(Grf(60), Grf(16)));
    ExpectOk(test.kernel.FixupSends());
    EXPECT_EQ(FieldOfEachWord(test, NATIVE_FIELD::SOURCES[0].number), (Values{11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 16}));
}

TEST(FixupSends, AnAtomicSendStaysWhereAWordThatItWouldPassDependsOnIt)
{
    // The atomic send reads r1 and writes r20; the word between it and the next send reads, or writes, the register named.
    const struct
    {
        const char* what;
        uint32_t written;
        uint32_t read;
        bool moves;
    } cases[] = {
        {"independent", 30, 11, true},
        {"reads the response", 30, 20, false},
        {"overwrites the payload", 1, 11, false},
        {"overwrites the response", 20, 11, false},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        STestKernel test(LOOM_B);
        ExpectOk(test.emit.Thread(THREAD_CONTROL::ATOMIC)
                     .Send(SHARED_FUNCTION::SAMPLER, Grf(20), Grf(1), PackDescriptor({1, 1, false, false}, 0)));
        ExpectOk(test.emit.Mov(Grf(entry.written), Grf(entry.read)));
        Send(test.emit, 6);
        ExpectOk(test.kernel.FixupSends());
        EXPECT_EQ(FieldOfEachWord(test, NATIVE_FIELD::SOURCES[0].number),
                  entry.moves ? (Values{entry.read, 1, 6}) : (Values{1, entry.read, 6}));
    }
}

TEST(FixupSends, AnAtomicSendStaysAboveTheStartOfALoopThatTheNextSendIsIn)
{
    // An atomic send, two moves and a send, with a loop around the moves and the send or around all four: the branches are
    // resolved, so a send that moved down past the loop's start would put the first move where the loop's end jumps.
    for (const bool isInTheLoop : {false, true})
    {
        SCOPED_TRACE(isInTheLoop ? "the atomic send is in the loop" : "the loop starts after the atomic send");
        STestKernel test(LOOM_B);
        test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
        const uint32_t head = 1;
        // The label is bound to whichever word is emitted next, so adding it before or after the
        // atomic send decides whether the send lies in the loop.
        if (isInTheLoop)
            ExpectOk(test.kernel.AddLabel(head));
        Send(test.emit.Thread(THREAD_CONTROL::ATOMIC), 1);
        if (!isInTheLoop)
            ExpectOk(test.kernel.AddLabel(head));
        ExpectOk(test.emit.Mov(Grf(30), Grf(11)));
        ExpectOk(test.emit.Mov(Grf(31), Grf(12)));
        Send(test.emit, 6);
        ExpectOk(test.emit.Branch(NATIVE_OPCODE::END_LOOP, {head}));
        // Resolving comes first, because the distances are then already fixed in the words when
        // FixupSends looks for places that it must not cross.
        ExpectOk(test.kernel.ResolveBranches());
        ExpectOk(test.kernel.FixupSends());
        const Values sources = FieldOfEachWord(test, NATIVE_FIELD::SOURCES[0].number);
        // The fifth word is the loop's end, whose source field holds no register number that
        // matters here, so only the first four are compared.
        EXPECT_EQ(Values(sources.begin(), sources.begin() + 4), isInTheLoop ? (Values{11, 12, 1, 6}) : (Values{1, 11, 12, 6}));
    }
}

TEST(FixupSends, AnAtomicSendStaysAboveAWordThatABranchOfAnyKindLandsOn)
{
    // In a loop, a branch, an atomic send, two moves and a send, and a move after it. One of the branch's targets is the
    // second move, between the atomic send and the send, the other the move after the send; with both there the send moves
    // down. A break or a continue lands only on a word that ends a block, which no send passes.
    enum class LANDS
    {
        ON_JUMP,
        ON_UPDATE,
        AFTER,
    };
    const struct
    {
        NATIVE_OPCODE opcode;
        bool hasUpdate;
    } kinds[] = {
        {NATIVE_OPCODE::IF, true},   {NATIVE_OPCODE::ELSE, false}, {NATIVE_OPCODE::END_IF, false},
        {NATIVE_OPCODE::HALT, true}, {NATIVE_OPCODE::JUMP, false}, {NATIVE_OPCODE::CALL, false},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& kind : kinds)
        {
            for (const LANDS lands : {LANDS::ON_JUMP, LANDS::ON_UPDATE, LANDS::AFTER})
            {
                // A kind without a second target would have its single target after the send here.
                // That is the same code as for AFTER, where the send moves, while the check below
                // would expect it to stay.
                if (lands == LANDS::ON_UPDATE && !kind.hasUpdate)
                    continue;
                SCOPED_TRACE(testing::Message() << "generation " << static_cast<uint32_t>(family) << ", opcode "
                                                << static_cast<uint32_t>(kind.opcode) << ", lands " << static_cast<int>(lands));
                STestKernel test(family);
                test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
                const uint32_t between = 1;
                const uint32_t after = 2;
                const uint32_t head = 3;
                ExpectOk(test.kernel.AddLabel(head));
                const uint32_t jump = lands == LANDS::ON_JUMP ? between : after;
                const uint32_t update = lands == LANDS::ON_UPDATE ? between : after;
                if (kind.opcode == NATIVE_OPCODE::JUMP)
                    ExpectOk(test.emit.Jump(jump));
                else
                    ExpectOk(test.emit.Branch(kind.opcode, {jump, kind.hasUpdate ? std::optional(update) : std::nullopt}));
                Send(test.emit.Thread(THREAD_CONTROL::ATOMIC), 1);
                ExpectOk(test.emit.Mov(Grf(30), Grf(11)));
                ExpectOk(test.kernel.AddLabel(between));
                ExpectOk(test.emit.Mov(Grf(31), Grf(12)));
                Send(test.emit, 6);
                ExpectOk(test.kernel.AddLabel(after));
                ExpectOk(test.emit.Mov(Grf(32), Grf(13)));
                ExpectOk(test.emit.Branch(NATIVE_OPCODE::END_LOOP, {head}));
                ExpectOk(test.kernel.ResolveBranches());
                ExpectOk(test.kernel.FixupSends());
                const Values sources = FieldOfEachWord(test, NATIVE_FIELD::SOURCES[0].number);
                // The slice below starts six words from the end, so a shorter list would be
                // indexed out of range. The sequence has at least seven words: the branch, five
                // sends and moves, and the loop's end.
                ASSERT_GE(sources.size(), 7u);
                // Counting from the end leaves out the loop's end and does not depend on how many
                // words the branch took at the front.
                EXPECT_EQ(Values(sources.end() - 6, sources.end() - 1),
                          lands == LANDS::AFTER ? (Values{11, 12, 1, 6, 13}) : (Values{1, 11, 12, 6, 13}));
            }
        }
    }
}

// The hint field has two bits. The low one is set on a write that another independent write of the
// same register follows, the high one on a write that comes after such a write. Three writes of
// r10 in a row therefore give 1, 3, 2.
TEST(FixupSends, OnlyIndependentWritesOfOneRegisterGetHints)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        STestKernel test(family);
        const auto pair = [](const CNativeEmitter& emit, uint32_t number, uint32_t secondSource) {
            ExpectOk(emit.Mov(Grf(number), Grf(1)));
            ExpectOk(emit.Mov(Grf(number), Grf(secondSource)));
        };
        pair(test.emit, 10, 2);
        ExpectOk(test.emit.Mov(Grf(10), Grf(3)));
        // The second move reads r11, which the first one writes, so the two depend on each other
        // and get no hints. The predicated pair on r12 gets none either.
        pair(test.emit, 11, 11);
        pair(test.emit.Predicate(0), 12, 2);
        pair(test.emit.Quarter(2), 13, 2);
        ExpectOk(test.kernel.FixupSends());
        // Writes to the upper quarter get hints on LOOM_D alone, so the last pair is expected to
        // be 1, 2 there and 0, 0 on the other generations.
        const uint32_t upper = family == LOOM_D;
        // The two bits sit one position lower from LOOM_C on.
        EXPECT_EQ(FieldOfEachWord(test, family < LOOM_C ? DwordBits(0, 10, 11) : DwordBits(0, 9, 10)),
                  (Values{1, 3, 2, 0, 0, 0, 0, upper, 2 * upper}));
    }
}

// A send is marked when the next reader of its payload is a send to the same unit in the same
// block, with no write of the payload in between. Of the sends of r10, the first qualifies, the
// second is followed by one to the sampler, and the third has no later reader. The first send of
// r20 is cut off by the move into r20, and the next one by the end of the block.
TEST(SendPayloadPass, MarksAPayloadThatTheSameUnitReadsAgainInTheBlock)
{
    for (const bool hasIndirectWrite : {false, true})
    {
        STestKernel test(LOOM_C);
        test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
        // A write through an address register has no register number that the pass could compare
        // with a payload. With one in the block no send is marked, even though the write comes
        // before all of them.
        ExpectOk(test.emit.Mov(hasIndirectWrite ? Indirect(0, 0) : Grf(1), Grf(2)));
        Send(test.emit, 10);
        Send(test.emit, 10);
        Send(test.emit, 10, SHARED_FUNCTION::SAMPLER);
        Send(test.emit, 20);
        ExpectOk(test.emit.Mov(Grf(20), Grf(2)));
        Send(test.emit, 20);
        ExpectOk(test.kernel.RecordBlockEnd());
        Send(test.emit, 20);
        ExpectOk(test.kernel.RecordBlockEnd());
        ExpectOk(test.kernel.RunSendPayloadPass());
        EXPECT_EQ(FieldOfEachWord(test, DwordBit(0, 28)), (Values{0, !hasIndirectWrite, 0, 0, 0, 0, 0, 0}));
    }
}

// The predicated move reads flag 0, so the first compare stays unmarked. Nothing reads flag 1 or
// the address register before the thread ends, so their writers get the value 2. The write of r3
// is unread as well but goes to a general register, and it stays at 0.
TEST(EndOfThreadWriters, UnreadFlagAndAddressWritesSwitchThreads)
{
    STestKernel test(LOOM_C);
    ExpectOk(test.emit.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null(), Grf(1), Grf(2)));
    ExpectOk(test.emit.Condition(CONDITIONAL_MODIFIER::LESS, 1).Cmp(Null(), Grf(1), Grf(2)));
    ExpectOk(test.emit.Predicate(0).Mov(Grf(3), Grf(2)));
    ExpectOk(test.emit.Single().Mov(AddressRegister(), Grf(2)));
    Send(test.emit, 120, SHARED_FUNCTION::RENDER_PORT, true);
    ExpectOk(test.kernel.MarkEndOfThreadWriters());
    EXPECT_EQ(FieldOfEachWord(test, DwordBits(0, 14, 15)), (Values{0, 2, 0, 2, 0}));
}

// The words are a jump, then moves to r20 through r24 that carry the five marker values. The first
// three become clears of the record's registers, and the last two stay as the bounds of the range
// that takes probes.
TEST(PatchForKernelType, InsertsProbesAndStretchesTheBranchesOverThem)
{
    using enum INSTRUMENTATION_POINT_KIND;
    STestKernel test(LOOM_B);
    ExpectOk(test.kernel.EmitJumpToLabel(1));
    for (uint32_t marker = 0; marker < 5; ++marker)
        ExpectOk(test.emit.Mov(Grf(20 + marker), Imm(0xDEADBEE0 + marker)));
    ExpectOk(test.kernel.AddLabel(1));
    ExpectOk(test.kernel.ResolveBranches());

    SInstrumentationBlock block;
    block.mode = INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED;
    block.pointCount = 30;
    // The instruction number counts the words before patching, from the jump at 0. Word 4 is the
    // move to r23 that starts the range and word 5 the move to r24 that ends it.
    const auto set = [&](uint32_t point, INSTRUMENTATION_POINT_KIND kind, uint32_t instruction = 4) {
        block.pointKinds[point] = kind;
        block.pointInstructions[point] = instruction;
    };
    set(0, RESERVED_16);
    set(1, LANE_MASK);
    set(2, TIME);
    set(3, INCREMENT, 5);
    set(5, RESERVED_32);
    set(12, INCREMENT);
    set(20, INCREMENT);
    // A point's slot is its number plus 4, in dwords from r20: point 2 goes to r20.6, point 5 to
    // r21.1 and point 12 to r22.0. Point 20 would be dword 24, past the 24 dwords of three
    // registers, and gets no probe. Point 3 names the word that ends the range and gets none
    // either.
    ExpectOk(test.kernel.PatchForKernelType(block));
    // The distance is in bytes from the word after the jump. It spanned five words before
    // patching, and six probe words were inserted below it, so 5 + 6 = 11 words of 16 bytes.
    EXPECT_EQ(test.Words()[0].dwords[3], 11u * 16);
    // Printing starts at byte 48, the fourth word, which skips the jump and the clears of r20 and
    // r21. The copies from r0 stand before word 4, the time and counter updates after it. The time
    // probe subtracts the previous reading in r20.1, adds the difference to r20.6 and then takes a
    // new reading for the next interval.
    EXPECT_EQ(PrintKernel(test.kernel, 48), Listing({
                                                "mov (8) r22:ud 0x0:ud",
                                                "mov (1) r21.1:ud r0.6:ud {nomask}",
                                                "mov (1) r20.4:ud r0.1:ud {nomask}",
                                                "mov (8) r23:ud 0xdeadbee3:ud",
                                                "add (1) r20.1:ud tm0:ud -r20.1:ud {nomask}",
                                                "add (1) r20.6:ud r20.6:ud r20.1:ud {nomask}",
                                                "mov (1) r20.1:ud tm0:ud {nomask}",
                                                "add (1) r22:ud r22:ud 0x1:ud {nomask}",
                                                "mov (8) r24:ud 0xdeadbee4:ud",
                                            }));
}

// With two registers a slot is a 16-bit word, and its index is the point's number plus 6. Points 0
// and 9 land in r20.6 and r20.15, point 12 is word 18, or r21.2, and point 25 is word 31, the last
// one in r21. The time probes store a reading with one move and accumulate nothing.
TEST(PatchForKernelType, NarrowSlotsTakeTheReadingItself)
{
    using enum INSTRUMENTATION_POINT_KIND;
    SInstrumentationBlock block;
    block.mode = INSTRUMENTATION_MODE::TWO_REGISTERS_PATCHED;
    block.pointCount = 30;
    for (const auto& [point, kind] : {std::pair(0, TIME), {9, AUX_TIME}, {12, INCREMENT}, {25, RESERVED_64}})
    {
        block.pointKinds[point] = kind;
        block.pointInstructions[point] = 2;
    }

    STestKernel test(LOOM_D);
    const auto mark = [&](uint32_t number, PATCH_MARKER marker) {
        ExpectOk(test.emit.Mov(Grf(number), Imm(static_cast<uint32_t>(marker))));
    };
    mark(20, PATCH_MARKER::FIRST_REGISTER);
    mark(21, PATCH_MARKER::SECOND_REGISTER);
    mark(22, PATCH_MARKER::RANGE_START);
    mark(23, PATCH_MARKER::RANGE_END);
    ExpectOk(test.kernel.PatchForKernelType(block));
    EXPECT_EQ(test.Print(), Listing({
                                "mov (8) r20:ud 0x0:ud",
                                "mov (8) r21:ud 0x0:ud",
                                "mov (1) r21.15:uw r0.14:uw {nomask}",
                                "mov (8) r22:ud 0xdeadbee3:ud",
                                "mov (1) r20.6:uw tm0:uw {nomask}",
                                "mov (1) r20.15:uw tm0.6:uw {nomask}",
                                "add (1) r21.2:uw r21.2:uw 0x1:uw {nomask}",
                                "mov (8) r23:ud 0xdeadbee4:ud",
                            }));

    // Without a range nothing is inserted, but the record's registers are still cleared.
    test.buffer = CChunkBuffer();
    mark(20, PATCH_MARKER::FIRST_REGISTER);
    ExpectOk(test.kernel.PatchForKernelType(block));
    EXPECT_EQ(test.Print(), Listing({"mov (8) r20:ud 0x0:ud"}));
}

/// One interface with one table, whose two call sites lead to bodies 7 and 8.
struct SLinkage
{
    template <class Declaration>
    static COwnedPtr<Declaration> Make(std::initializer_list<uint32_t> numbers)
    {
        // Ownership passes to the returned pointer, which is created last, after the numbers have
        // been declared.
        Declaration* declaration = nullptr;
        ExpectOk(Declaration::Create(declaration));
        for (const uint32_t number : numbers)
            declaration->Declare(number);
        return COwnedPtr<Declaration>(declaration);
    }

    // The members below have initialisers, so the three declarations exist before this body runs
    // and fills them. DeclareInterface sets up array, which is why its rows can be written only
    // after the call.
    SLinkage()
    {
        const uint32_t bodyNumbers[] = {7, 8}, tableNumber = 0;
        SShaderInterfaceDeclType array;
        EXPECT_TRUE(tables->DeclareTable(0, 2, bodyNumbers).Succeeded() && tables->GetElement(0, table));
        EXPECT_TRUE(interfaces->DeclareInterface(1, 1, 2, 1, &tableNumber, 0, array).Succeeded());
        array.Row(0)[0] = 7;
        array.Row(1)[0] = 8;
    }

    COwnedPtr<CShaderFunctionBodyDecl> bodies = Make<CShaderFunctionBodyDecl>({7, 8});
    COwnedPtr<CShaderFunctionTableDecl> tables = Make<CShaderFunctionTableDecl>({0});
    COwnedPtr<CShaderInterfaceDecl> interfaces = Make<CShaderInterfaceDecl>({1});
    // Has to refer to the storage of the declared table and not to a copy, because the linkage
    // test reads through it what ResolveLinkage wrote later.
    SShaderFunctionTableDeclType table;
};

/// Two blocks with something for every pass to do: atomic sends to gather, payloads that are sent again, a slow math result
/// that needs a no-operation, words to reorder and words to compact.
ErrorCode EmitBusyBlocks(CNativeKernel& kernel)
{
    // Errors are returned through TARN_TRY instead of being checked here, since the callers make
    // allocations fail on purpose and examine the status.
    const CNativeEmitter emit(kernel);
    kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    for (uint32_t block = 0; block < 2; ++block)
    {
        // The blocks use separate registers, r1 to r14 and r21 to r34, so no dependency runs from
        // one to the other.
        const uint32_t base = 20 * block;
        TARN_TRY(emit.Thread(THREAD_CONTROL::ATOMIC)
                     .Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Grf(base + 1), PackDescriptor({1, 0}, 1)));
        TARN_TRY(emit.Add(Grf(base + 2).D(), Grf(base + 3).D(), Imm(1)));
        TARN_TRY(emit.Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Grf(base + 1), PackDescriptor({1, 0}, 2)));
        TARN_TRY(emit.Math(MATH_FUNCTION::POWER, Grf(base + 4).F(), Grf(base + 5).F(), Grf(base + 6).F()));
        TARN_TRY(emit.Width(16).Mov(Grf(base + 8), Grf(base + 10)));
        TARN_TRY(emit.Mov(Grf(base + 12), Grf(base + 4)));
        TARN_TRY(emit.Add(Grf(base + 13).D(), Grf(base + 14).D(), Imm(2)));
        TARN_TRY(kernel.RecordBlockEnd());
    }
    return ErrorCode::Ok();
}

// Runs the passes in sequence, with branches resolved before any word moves and compaction close
// to the end, once the passes that insert or reorder words are done.
TEST(FinishingPasses, ReportEveryAllocationFailure)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Target, buffer and kernel are local to the lambda, so each attempt starts from nothing
        // and a failed one leaves no state behind. The kernel is declared last and so destroyed
        // before the two objects it uses.
        TARN::Test::FailEachAllocationInTurn([family] {
            CTestTarget target(family);
            CChunkBuffer buffer;
            CNativeKernel kernel(target);
            TARN_TRY(kernel.Initialize());
            kernel.SetBuffer(&buffer);
            TARN_TRY(EmitBusyBlocks(kernel));
            TARN_TRY(kernel.ResolveBranches());
            TARN_TRY(kernel.FixupSends());
            SOptionTable options;
            options.Set(OPTION::SCHEDULE_NATIVE_BLOCKS, 1);
            TARN_TRY(ScheduleKernelBlocks(kernel, options));
            TARN_TRY(kernel.RunSendPayloadPass());
            TARN_TRY(kernel.InsertMathNops());
            TARN_TRY(kernel.MarkEndOfThreadWriters());
            TARN_TRY(kernel.Compact());
            return kernel.FixupElse();
        });
    }
}

TEST(BlockScheduler, SchedulesAKernelOverItsOwnBlocksAfterAnotherOfTheSamePart)
{
    // Drivers emit the kernels of one stage (variants, a second kernel) one after another into buffers of their own. The
    // block ends of the first index other code: the second must be scheduled over its own blocks alone, as a kernel that
    // is emitted first would be.
    SOptionTable options;
    options.Set(OPTION::SCHEDULE_NATIVE_BLOCKS, 1);
    const auto emitSecond = [](CNativeKernel& kernel) {
        kernel.BeginProgramPart(PROGRAM_PART::VERTEX);
        const CNativeEmitter emit(kernel);
        // A short extra block in front shifts the later block ends. With one word per emit the
        // second kernel's blocks end at 3, 10 and 17, while those of the first end at 7 and 14, so
        // leftover ends would split the code differently.
        for (uint32_t word = 0; word < 3; ++word)
            TARN_TRY(emit.Mov(Grf(100 + word), Grf(110 + word)));
        TARN_TRY(kernel.RecordBlockEnd());
        return EmitBusyBlocks(kernel);
    };
    STestKernel alone(LOOM_C);
    ExpectOk(emitSecond(alone.kernel));
    ExpectOk(ScheduleKernelBlocks(alone.kernel, options));

    STestKernel after(LOOM_C);
    ExpectOk(EmitBusyBlocks(after.kernel));
    ExpectOk(ScheduleKernelBlocks(after.kernel, options));
    CChunkBuffer second;
    after.kernel.SetBuffer(&second);
    ExpectOk(emitSecond(after.kernel));
    ExpectOk(ScheduleKernelBlocks(after.kernel, options));
    EXPECT_EQ(std::vector<SNativeWord>(after.Words().begin(), after.Words().end()),
              std::vector<SNativeWord>(alone.Words().begin(), alone.Words().end()));
}

// The kernel is emitted once and scheduled again and again with one more allocation permitted each
// time. This works because a failed attempt must leave the words unchanged, so the next one starts
// from the same input.
TEST(BlockScheduler, LeavesTheCodeAsItWasWhenMemoryRunsOut)
{
    STestKernel test(LOOM_C);
    ExpectOk(EmitBusyBlocks(test.kernel));
    const std::vector<SNativeWord> before(test.Words().begin(), test.Words().end());
    SOptionTable options;
    options.Set(OPTION::SCHEDULE_NATIVE_BLOCKS, 1);
    for (uint64_t permitted = 0;; ++permitted)
    {
        TARN::Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        const ErrorCode status = ScheduleKernelBlocks(test.kernel, options);
        // Failing stops before the checks, which allocate memory themselves when they copy the
        // words into vectors.
        watch.StopFailing();
        if (!watch.HasFailed())
        {
            ExpectOk(status);
            // Without this check the test would also pass if the scheduler never changed anything,
            // since unchanged code is all that the failing attempts ask for.
            EXPECT_NE(std::vector<SNativeWord>(test.Words().begin(), test.Words().end()), before) << "nothing was reordered";
            break;
        }
        EXPECT_EQ(status, ErrorCode::OutOfMemory()) << permitted;
        // This is fatal, unlike the status check, because later attempts would otherwise be
        // compared with code that had already changed.
        ASSERT_EQ(std::vector<SNativeWord>(test.Words().begin(), test.Words().end()), before) << permitted;
    }
}

// After compaction the call site takes 16 bytes and the three moves 8 each, so body 7 starts 16 +
// 24 = 40 bytes after the start of the site. LOOM_A counts in units of 8 bytes and stores 5,
// LOOM_B stores 40. With a limit of 4 the 5 no longer fits on LOOM_A, so the site becomes an add
// and the table holds bytes. LOOM_B keeps its branch under the same limit.
TEST(Linkage, TablesGetTheDistancesOfTheCompactedCode)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        int32_t limit;
        uint32_t distance, absent;
        NATIVE_OPCODE site;
    } cases[] = {{LOOM_A, 5, 5, 2, NATIVE_OPCODE::BRANCH_DIVERGING},
                 {LOOM_A, 4, 40, 2, NATIVE_OPCODE::ADD},
                 {LOOM_B, 4, 40, 16, NATIVE_OPCODE::BRANCH_DIVERGING}};
    for (const auto& [family, limit, distance, absent, site] : cases)
    {
        STestKernel test(family);
        SLinkage linkage;
        const SLinkageDeclarations declarations = {linkage.interfaces.Get(), linkage.tables.Get(), linkage.bodies.Get()};
        test.target.Capabilities().maxJumpDistance = limit;
        test.kernel.SetLinkageRecordIndex(1);
        // The call site is recorded just before its word is emitted, and the entry of body 7
        // further down likewise. Both are recorded before Compact, so the recorded places have to
        // follow the code as it shrinks; without that the distance would be 64 bytes.
        ExpectOk(test.kernel.RecordCallSite(1, 0));
        ExpectOk(test.emit.Single().Op(NATIVE_OPCODE::BRANCH_DIVERGING, InstructionPointer(), Grf(9).D(2)));
        for (uint32_t count = 0; count < 3; ++count)
            ExpectOk(test.emit.Mov(Grf(1), Grf(2)));
        EXPECT_EQ(test.kernel.ResolveLinkage(declarations), ErrorCode::Failed()) << "the body has no entry yet";

        ExpectOk(test.kernel.RecordFunctionEntry(7));
        ExpectOk(test.emit.Mov(Grf(1), Grf(2)));
        ExpectOk(test.kernel.Compact());
        // The site and the entry were recorded under index 1. Under index 2 the code must stay as
        // it is, and resolving fails in the one case where the site would have to be rewritten.
        test.kernel.SetLinkageRecordIndex(2);
        EXPECT_EQ(test.kernel.ResolveLinkage(declarations).Succeeded(), site != NATIVE_OPCODE::ADD);
        EXPECT_EQ(test.Words()[0].Opcode(), NATIVE_OPCODE::BRANCH_DIVERGING) << "the code counts as another variant's";

        test.kernel.SetLinkageRecordIndex(1);
        ExpectOk(test.kernel.ResolveLinkage(declarations));
        EXPECT_EQ(linkage.table.entries[0].words[1], distance);
        // Body 8 never gets an entry. This does not make resolving fail as long as body 7 has one:
        // its table entry gets a zero first word and a distance that leads just past the call
        // site, 16 bytes on LOOM_B.
        EXPECT_EQ(linkage.table.entries[1].words[1], absent);
        EXPECT_EQ(linkage.table.entries[1].words[0], 0u);
        EXPECT_EQ(test.Words()[0].Opcode(), site);
    }
}

} // namespace
} // namespace TARN
