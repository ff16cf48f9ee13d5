/*
 * Runs small hand-emitted kernels on the machine model and compares registers, flags and memory
 * with values worked out by hand, or the stop message with an expected text. The usual path is to
 * emit through a bench, end the thread, set the start values, run, and read the thread back. Start
 * values go in after emission and before the run. The message tests pack their descriptors from
 * bits, and the thread tests drive a group model, in which threads wait for notifications and
 * start with chosen leftovers.
 */
#include "support/status.h"
#include "tests/model/model_bench.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace TARN
{
namespace
{

using enum NATIVE_OPCODE;
using enum RENDER_CORE_FAMILY;

// The register that most kernels here write to. Tests with several results use the ones behind it.
constexpr uint32_t g_cResult = 10;

// Looks for the text anywhere in the message, so a test may name only the part that matters to it.
void ExpectStopsWith(const SModelRun& run, const std::string& text)
{
    EXPECT_EQ(run.end, MODEL_END::STOPPED);
    EXPECT_NE(run.message.find(text), std::string::npos) << run.message;
}

TEST(ModelRun, AnUnknownInstructionEndsTheRunWithItsName)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        // Op emits the opcode with bare operands, which allows an instruction that has no meaning
        // to the model.
        ExpectOk(bench.emit.Op(UNUSED_ARITHMETIC_A, Grf(g_cResult), Grf(2), Grf(3)));
        ExpectOk(bench.EndThread());
        ExpectStopsWith(bench.Run(), "UNUSED_ARITHMETIC_A");
    }
    // An opcode that a later generation brought is unknown to an earlier one.
    SModelBench bench(LOOM_A);
    // This kernel has no end of thread, since the run must stop at its first instruction.
    ExpectOk(bench.emit.CmpSel(Grf(g_cResult).F(), Grf(2).F(), Grf(3).F(), Grf(4).F()));
    ExpectStopsWith(bench.Run(), "SELECT_BY_ZERO_COMPARE: the model knows no such instruction on this generation");
}

// Whether a negate or absolute modifier on a bitwise source negates the number or complements its bits, no description says;
// nor what a register that gives a jump its distance holds, or whether a group predicate asks for any or all of its
// channels where it is neither "any of four" nor an inverted "any".
TEST(ModelRun, AMeaningThatNoDescriptionGivesEndsTheRunWithWhatIsMissing)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench negated(family);
        // The modifier sits on the second operand, which the message counts from 0 as source 1.
        // Each case gets a bench of its own, because a stopped run goes no further.
        ExpectOk(negated.emit.And(Grf(g_cResult).UD(), Grf(2).UD(), -Grf(3).UD()));
        ExpectOk(negated.EndThread());
        ExpectStopsWith(negated.Run(), "AND: source 1 has the negate modifier, whose meaning on a bitwise instruction");
        SModelBench absolute(family);
        ExpectOk(absolute.emit.Not(Grf(g_cResult).D(), Grf(2).D().Abs()));
        ExpectOk(absolute.EndThread());
        ExpectStopsWith(absolute.Run(), "NOT: source 0 has the absolute-value modifier");
        SModelBench jump(family);
        // The distance comes from r2 instead of an immediate, which is the one thing that the
        // model objects to here.
        ExpectOk(jump.emit.Single().Op(JUMP, InstructionPointer().Stride(0), InstructionPointer(), Grf(2).D()));
        ExpectOk(jump.EndThread());
        ExpectStopsWith(jump.Run(), "JUMP: takes its distance from a register");

        // A group predicate other than "any of four" or an inverted "any" over flags that differ in its group.
        const struct
        {
            PREDICATE_CONTROL control;
            bool isInverse;
            const char* stop;
        } groups[] = {
            {PREDICATE_CONTROL::ALL_OF_4, false, "MOVE: the predicate control 7 over 4 channels whose flags differ"},
            {PREDICATE_CONTROL::ALL_OF_8, false, "MOVE: the predicate control 9 over 8 channels whose flags differ"},
            {PREDICATE_CONTROL::ALL_OF_8, true, "MOVE: the predicate control 9, inverted, over 8 channels whose flags"},
            {PREDICATE_CONTROL::ANY_OF_8, false, "MOVE: the predicate control 8 over 8 channels whose flags differ"},
        };
        // The flags 0x00F1 set channels 0 and 4 to 7. Channels 0 to 3 differ among themselves, and
        // so do channels 0 to 7, so groups of four and of eight both meet flags that disagree.
        // Where they agree, any and all mean the same and the model can run on.
        for (const auto& test : groups)
        {
            SModelBench group(family);
            ExpectOk(group.emit.Predicate(0, test.isInverse, test.control).Mov(Grf(g_cResult).UD(), Imm(1u)));
            ExpectOk(group.EndThread());
            group.Thread().SetFlagWord(0, 0x00F1);
            ExpectStopsWith(group.Run(), test.stop);
        }

        // A vertical stride code past 256 (code 9), written into a finished move.
        SModelBench stride(family);
        ExpectOk(stride.emit.Mov(Grf(g_cResult).UD(), Grf(2).UD()));
        ExpectOk(stride.EndThread());
        // Finished without compaction, so the move occupies a full word whose fields can be
        // patched in place.
        ExpectOk(stride.Finish(false));
        const uint8_t* finished = stride.test.buffer.GetContiguousData();
        // The buffer gives only a constant pointer, so the patch goes into a copy.
        std::vector<uint8_t> code(finished, finished + stride.test.buffer.Size());
        SNativeWord move;
        // Copying the bytes out and back avoids reading the byte array through a pointer to
        // dwords, which neither its alignment nor the aliasing rules would allow.
        std::memcpy(move.dwords, code.data(), sizeof(move.dwords));
        move.Set(NATIVE_FIELD::SOURCES[0].verticalStride, 10u);
        std::memcpy(code.data(), move.dwords, sizeof(move.dwords));
        // The patched copy is loaded and run on the model directly; the bench's own Run would
        // start from the kernel that was emitted.
        stride.model.LoadCode(code);
        ExpectStopsWith(stride.model.Run(), "MOVE: source 0 has vertical stride code 10, which has no meaning");
    }
}

// Two ways for a kernel never to reach an end of thread: falling off the end of its code, and
// looping without a condition.
TEST(ModelRun, AKernelThatRunsPastItsEndOrLoopsForEverEndsWithAMessage)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench pastTheEnd(family);
        ExpectOk(pastTheEnd.emit.Mov(Grf(g_cResult), Grf(2)));
        // The single move takes one full word of 16 bytes, so the first fetch past the end is at
        // byte 16.
        ExpectStopsWith(pastTheEnd.Run(), "ran past the end of the code at byte 16");

        SModelBench endless(family);
        ExpectOk(endless.emit.Label(1));
        ExpectOk(endless.emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
        // The loop end has no predicate, so all channels go round again each time.
        ExpectOk(endless.emit.Branch(END_LOOP, {1}));
        const SModelRun run = endless.Run(false, 1000);
        ExpectStopsWith(run, "the run budget of 1000 words is spent");
        EXPECT_EQ(run.steps, 1000u);
        // Each turn costs two words, the add and the loop end, so a budget of 1000 allows 500
        // turns. The register counts them from its start value of 0.
        EXPECT_EQ(endless.Thread().Dword(g_cResult, 0), 500u);
    }
}

// Feeds the model 300 kernels of eight random words for each generation. What they compute does
// not matter; the process must survive them and each run must end in one of two known ways.
TEST(ModelRun, RandomWordsEndWithAMessageOrAnEndOfThreadButNeverAFault)
{
    // One generator serves all generations, so each gets kernels of its own, while the fixed seed
    // makes a failure repeatable.
    std::mt19937 random(15);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (uint32_t kernel = 0; kernel < 300; ++kernel)
        {
            // Random bits under opcodes that the model knows, mostly in full words.
            std::vector<uint8_t> code(8 * g_cNativeWordSize);
            for (uint8_t& byte : code)
                byte = static_cast<uint8_t>(random());
            for (uint32_t offset = 0; offset < code.size(); offset += g_cNativeWordSize)
            {
                static constexpr NATIVE_OPCODE opcodes[] = {MOVE,
                                                            SELECT,
                                                            AND,
                                                            SHIFT_LEFT,
                                                            COMPARE,
                                                            ADD,
                                                            MULTIPLY,
                                                            MATH,
                                                            MULTIPLY_ADD,
                                                            BITFIELD_EXTRACT,
                                                            DOT4,
                                                            IF,
                                                            ELSE,
                                                            END_IF,
                                                            END_LOOP,
                                                            BREAK,
                                                            JUMP,
                                                            CALL,
                                                            RETURN,
                                                            SEND,
                                                            MULTIPLY_ACCUMULATE_HIGH};
                // The opcode is the word's first byte. Choosing it from a list sends the random
                // operand bits into the decoding of real instructions; fully random opcodes would
                // often stop at the name.
                code[offset] = static_cast<uint8_t>(opcodes[random() % std::size(opcodes)]);
                // Both masks clear bit 6 of the byte. 0x9F clears bit 5 too, which makes the word
                // a full one; in about a quarter of the words that bit stays random, so some are
                // read as compacted.
                code[offset + 3] &= random() % 4 == 0 ? 0xBF : 0x9F; // no breakpoint
                code[offset + 2] &= 0x9F;                            // at most sixteen channels
            }
            CMachineModel model(family);
            CEndOfThreadUnit endOfThread;
            CScratchUnit scratch;
            CMemoryUnit memory;
            // With these units present, a random send can get past the dispatch of messages and
            // into the code that decodes descriptors.
            model.AddUnit(endOfThread);
            model.AddUnit(scratch);
            model.AddUnit(memory);
            model.LoadCode(code);
            // One random dword in each register, its place moving with the register's number,
            // gives operands and message headers something other than zeros.
            for (uint32_t number = 0; number < g_cModelRegisterCount; ++number)
                model.Thread().SetDword(number, number % 8, static_cast<uint32_t>(random()));
            // Random branches can loop for ever, so a budget of 1000 words bounds the run.
            const SModelRun run = model.Run(1000);
            // A run that did not finish must say why; a stop without a message would fail here.
            EXPECT_TRUE(run.Finished() || !run.message.empty());
        }
    }
}

// Each row predicates a move of 1 into a cleared register, so the result shows directly which
// channels the predicate let through.
TEST(ModelRun, PredicateControlsChannelGroupsAndConditionsSelectTheChannels)
{
    struct
    {
        const char* name;
        uint16_t flags;
        PREDICATE_CONTROL control;
        bool isInverse;
        // Selects the group of eight flag bits that the channels use. With flags 0x0F01, group 0
        // sees 0x01 and enables channel 0 alone, while group 1 sees 0x0F and enables channels 0 to
        // 3.
        uint32_t quarter;
        // A 1 where the move wrote, and a 0 where the register kept its start value.
        std::array<uint32_t, 8> expected;
    } const cases[] = {
        {"normal", 0x0F01, PREDICATE_CONTROL::NORMAL, false, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"inverse", 0x0F01, PREDICATE_CONTROL::NORMAL, true, 0, {0, 1, 1, 1, 1, 1, 1, 1}},
        {"the second channel group", 0x0F01, PREDICATE_CONTROL::NORMAL, false, 1, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"any of four", 0x0F01, PREDICATE_CONTROL::ANY_OF_4, false, 0, {1, 1, 1, 1, 0, 0, 0, 0}},
        // Of the other group controls only the size is known: each group agrees.
        {"all of four", 0x00F0, PREDICATE_CONTROL::ALL_OF_4, false, 0, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"all of eight", 0x00FF, PREDICATE_CONTROL::ALL_OF_8, false, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"none of sixteen", 0x0000, PREDICATE_CONTROL::ANY_OF_16, true, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
        // An inverted "any" of a larger group is true only where no flag of the group is set.
        {"not any of eight, one set", 0x0010, PREDICATE_CONTROL::ANY_OF_8, true, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"not any of sixteen, one past the channels set",
         0x0100,
         PREDICATE_CONTROL::ANY_OF_16,
         true,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"not any of eight, none set", 0xFF00, PREDICATE_CONTROL::ANY_OF_8, true, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << testCase.name);
            SModelBench bench(family);
            ExpectOk(bench.emit.Quarter(testCase.quarter)
                         .Predicate(0, testCase.isInverse, testCase.control)
                         .Mov(Grf(g_cResult).UD(), Imm(1u)));
            ExpectOk(bench.EndThread());
            bench.Thread().SetFlagWord(0, testCase.flags);
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
            std::array<uint32_t, 8> result;
            for (uint32_t channel = 0; channel < 8; ++channel)
                result[channel] = bench.Thread().Dword(g_cResult, channel);
            EXPECT_EQ(result, testCase.expected);
        }

        // A conditional modifier on an add sets the flag by the result; the upper flag subregister serves alone.
        SCOPED_TRACE(GetGenerationName(family));
        // A second kernel for flags that an instruction computes rather than the test sets.
        SModelBench bench(family);
        ExpectOk(bench.emit.Condition(CONDITIONAL_MODIFIER::GREATER, 1).Add(Grf(g_cResult + 1).D(), Grf(2).D(), Imm(-1)));
        ExpectOk(bench.emit.Predicate(1).Mov(Grf(g_cResult).UD(), Imm(1u)));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDwords(2, {5, 0, 1, 2, static_cast<uint32_t>(-4), 1, 9, 0});
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        // The sums are 4, -1, 0, 1, -5, 0, 8 and -1. Channels 0, 3 and 6 are greater than zero,
        // which sets bits 0, 3 and 6.
        EXPECT_EQ(bench.Thread().FlagWord(1), 0b01001001);
        // Flag 0 keeps its zeros, so neither the add nor the predicated move took the lower
        // subregister for the upper one.
        EXPECT_EQ(bench.Thread().FlagWord(0), 0);
    }
}

// The write mask of an align16 compare selects the compared channels; so it does for a conditional modifier: channels y and
// w of each vector keep their flag bits.
TEST(ModelRun, AnAlign16WriteMaskSelectsTheChannelsWhoseFlagsAreWritten)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        // The destination is null, but its mask still counts: it names the channels whose flags
        // the compare writes.
        ExpectOk(
            bench.emit.Align16().Condition(CONDITIONAL_MODIFIER::EQUAL, 0).Cmp(Null().D().Mask("xz"), Grf(2).D(), Grf(3).D()));
        ExpectOk(
            bench.emit.Align16().Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, 1).Mov(Grf(g_cResult).D().Mask("xz"), Grf(2).D()));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDwords(2, {5, 1, 0, 7, 100, 1, 4, 1});
        bench.Thread().SetDwords(3, {3, 2, 1, 8, 7, 2, 6, 2});
        // One flag word starts with all bits set and the other with none, so a channel written
        // against its mask shows up whether it would be cleared or set.
        bench.Thread().SetFlagWord(0, 0xFFFF);
        bench.Thread().SetFlagWord(1, 0x0000);
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        // The sources differ everywhere; y and w keep the ones of f0.0 and the zeros of f1.0.
        EXPECT_EQ(bench.Thread().FlagWord(0), 0xFFAA);
        // x and z of r2 are 5, 0, 100 and 4: all but the first vector's z are not zero.
        EXPECT_EQ(bench.Thread().FlagWord(1), 0b01010001);
    }
}

// Four moves into r10 to r13, each of which picks its channels by another rule, under one dispatch
// mask and one flag word.
TEST(ModelRun, NoMaskNibblesAndVectorChannelsChooseTheChannels)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        // The only move here that obeys the dispatch mask 0x0F, so it writes channels 0 to 3.
        ExpectOk(bench.emit.Mov(Grf(g_cResult).UD(), Imm(1u)));
        // NoMask lets the copy reach all eight channels; the scalar region gives each of them the
        // same enable word.
        ExpectOk(bench.emit.NoMask().Mov(Grf(g_cResult + 1).UD(), Arf(ARCHITECTURE_REGISTER::CHANNEL_ENABLE).UD().Scalar()));
        // Channels 4 to 7, by the second nibble of channel group 0, predicated on their own flag bits.
        ExpectOk(bench.emit.NoMask().Width(4).SecondNibble().Predicate(0).Mov(Grf(g_cResult + 2).UD(), Imm(1u)));
        // Align16: each vector takes the y bit of its four.
        ExpectOk(bench.emit.NoMask()
                     .Align16()
                     .Predicate(0, false, PREDICATE_CONTROL::CHANNEL_Y)
                     .Mov(Grf(g_cResult + 3).UD(), Imm(1u)));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDispatchMask(0x0F);
        // Bits 1, 5 and 6 are set. The second nibble sees bits 5 and 6 as its channels 1 and 2.
        // The y bits of the two vectors are bits 1 and 5, both set, so the align16 move writes
        // everything.
        bench.Thread().SetFlagWord(0, 0x0062);
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        // One row for each move, in the order in which they were emitted. The third move has width
        // 4, so its channels 4 to 7 land in the first four dwords of r12.
        const uint32_t expected[][8] = {
            {1, 1, 1, 1, 0, 0, 0, 0},
            {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
            {0, 1, 1, 0, 0, 0, 0, 0},
            {1, 1, 1, 1, 1, 1, 1, 1},
        };
        for (uint32_t row = 0; row < 4; ++row)
        {
            for (uint32_t channel = 0; channel < 8; ++channel)
                EXPECT_EQ(bench.Thread().Dword(g_cResult + row, channel), expected[row][channel])
                    << "r" << g_cResult + row << "." << channel;
        }
    }
}

// LoomA counts the channels of a double in dwords: eight of them from the last group's second nibble are the thread's
// channels 28 to 31, which the run stopped on as channels 28 to 35. Eight channels of dwords from there do lie past it.
TEST(ModelRun, DoublesInTheLastNibbleOfLoomAStayWithinTheThread)
{
    // The same instruction is emitted twice and only the operand type differs, so the type alone
    // decides whether the run finishes or stops.
    SModelBench doubles(LOOM_A);
    ExpectOk(doubles.emit.Width(8).Quarter(3).SecondNibble().Add(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF()));
    ExpectOk(doubles.EndThread());
    // Enables channels 28 to 31, the ones that the instruction is to use.
    doubles.Thread().SetDispatchMask(0xF0000000);
    const SModelRun run = doubles.Run();
    ASSERT_TRUE(run.Finished()) << run.message;
    SModelBench dwords(LOOM_A);
    ExpectOk(dwords.emit.Width(8).Quarter(3).SecondNibble().Add(Grf(g_cResult).UD(), Grf(6).UD(), Grf(7).UD()));
    ExpectOk(dwords.EndThread());
    // Group 3 starts at channel 24 and its second nibble at 28; eight channels from there end at
    // 35.
    ExpectStopsWith(dwords.Run(), "channels 28 to 35 lie past the 32 channels of a thread");
}

TEST(ModelRun, IndirectSourcesReadFromTheAddressRegister)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        // The address register counts bytes, so r2 lies at twice the register size.
        ExpectOk(bench.emit.Single().Mov(AddressRegister(0).UW(), Imm(2 * g_cModelRegisterSize, NATIVE_TYPE::UW)));
        // The offset of 8 bytes skips two dwords: channel n reads dword n + 2 counted from the
        // start of r2.
        ExpectOk(bench.emit.Mov(Grf(g_cResult).UD(), Indirect(0, 8).UD()));
        ExpectOk(bench.EndThread());
        // The ten values run on into r3, because channels 6 and 7 read past the end of r2.
        bench.Thread().SetDwords(2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        // Runs the compacted form, so the indirect operand must also survive compaction.
        const SModelRun run = bench.Run(true);
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t channel = 0; channel < 8; ++channel)
            EXPECT_EQ(bench.Thread().Dword(g_cResult, channel), channel + 2) << bench.test.Print();
    }
}

// Align16 keeps an indirect operand's offset in units of 16 bytes, and its sign bit apart on LoomC and LoomD: the operands
// reach back one register from the addresses r3 and r5, to r2 and r4.
TEST(ModelRun, AnAlign16IndirectOperandReachesBackByANegativeOffset)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        ExpectOk(bench.emit.Single().Mov(AddressRegister(0).UW(), Imm(3 * g_cModelRegisterSize, NATIVE_TYPE::UW)));
        ExpectOk(bench.emit.Single().Mov(AddressRegister(1).UW(), Imm(5 * g_cModelRegisterSize, NATIVE_TYPE::UW)));
        // The address of r3 less 32 bytes is r2, so the four channels copy 0 to 3 unchanged.
        ExpectOk(bench.emit.Align16().Width(4).Mov(Grf(g_cResult).UD(), Indirect(0, -32).UD()));
        // Here the indirect operand is the destination: the address of r5 less 32 bytes is r4. The
        // swizzle reverses the vector, so a write to the right place can be told from a plain
        // copy.
        ExpectOk(bench.emit.Align16().Width(4).Mov(Indirect(1, -32).UD(), Grf(2).UD().Swizzle("wzyx")));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDwords(2, {0, 1, 2, 3, 4, 5, 6, 7});
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        const uint32_t reversed[] = {3, 2, 1, 0};
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            EXPECT_EQ(bench.Thread().Dword(g_cResult, channel), channel) << bench.test.Print();
            EXPECT_EQ(bench.Thread().Dword(4, channel), reversed[channel]) << bench.test.Print();
        }
    }
}

// Runs one kernel in both forms and compares the outcomes with each other and with fixed values,
// since two equally wrong results would agree.
TEST(ModelRun, CompactedWordsComputeWhatTheirFullFormsDo)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        std::array<uint32_t, 8> results[2];
        size_t sizes[2] = {};
        for (const bool compact : {false, true})
        {
            SModelBench bench(family);
            ExpectOk(bench.emit.Mov(Grf(g_cResult).D(), Grf(2).D()));
            ExpectOk(bench.emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(-5)));
            ExpectOk(bench.emit.Mul(Grf(g_cResult).D(), Grf(g_cResult).D(), Grf(2).D()));
            ExpectOk(bench.EndThread());
            bench.Thread().SetDwords(2, {0, 1, 2, 3, 4, 5, 6, 7});
            const SModelRun run = bench.Run(compact);
            ASSERT_TRUE(run.Finished()) << run.message;
            // The length of the loaded code is kept for each form and read after the loop.
            sizes[compact] = bench.model.Code().size();
            for (uint32_t channel = 0; channel < 8; ++channel)
                results[compact][channel] = bench.Thread().Dword(g_cResult, channel);
        }
        // Without this check the test would pass even if compaction had changed nothing and the
        // same code had run twice.
        EXPECT_LT(sizes[1], sizes[0]);
        EXPECT_EQ(results[0], results[1]);
        // The kernel computes (x - 5) * x: 7 gives 2 * 7 = 14, and 1 gives -4 * 1 = -4, which also
        // checks signed arithmetic.
        EXPECT_EQ(results[0][7], 14u);
        EXPECT_EQ(results[0][1], static_cast<uint32_t>(-4));
    }
}

TEST(ModelMessages, ScratchWritesAreReadBackByRegister)
{
    // Block write of one register at slot 3, then a read of it into r12: header in r30, data in r31.
    constexpr uint32_t write = 2u << 25 | 1u << 19 | 1u << 18 | 1u << 17 | 1u << 16 | 3;
    constexpr uint32_t read = 1u << 25 | 1u << 20 | 1u << 19 | 1u << 18 | 1u << 16 | 3;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        // The data must lie right behind the header, since a message takes consecutive registers
        // from r30.
        ExpectOk(bench.emit.NoMask().Mov(Grf(31).UD(), Grf(2).UD()));
        // The write returns nothing, so its destination is null; the read then uses the same
        // header and slot.
        ExpectOk(bench.emit.NoMask().Send(DATA_PORT::MEMORY, Null().UW(), Grf(30), Imm(write)));
        ExpectOk(bench.emit.NoMask().Send(DATA_PORT::MEMORY, Grf(12).UW(), Grf(30), Imm(read)));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDwords(2, {10, 11, 12, 13, 14, 15, 16, 17});
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t channel = 0; channel < 8; ++channel)
            EXPECT_EQ(bench.Thread().Dword(12, channel), 10 + channel);
        // Slots have the size of a register, so a write to slot 3 makes the thread's scratch
        // memory four registers long.
        EXPECT_EQ(bench.Thread().Scratch().size(), 4 * g_cModelRegisterSize);

        // Data of unknown value is stored as such and read back as such, dword by dword; a header of unknown value stops
        // the write.
        for (const uint32_t unknownRegister : {2u, 30u})
        {
            // The same kernel as above. With r2 marked, the unknown value passes through the move
            // into the data register r31; with r30 marked, it is the header that is unknown.
            SModelBench unknown(family);
            ExpectOk(unknown.emit.NoMask().Mov(Grf(31).UD(), Grf(2).UD()));
            ExpectOk(unknown.emit.NoMask().Send(DATA_PORT::MEMORY, Null().UW(), Grf(30), Imm(write)));
            ExpectOk(unknown.emit.NoMask().Send(DATA_PORT::MEMORY, Grf(12).UW(), Grf(30), Imm(read)));
            ExpectOk(unknown.EndThread());
            unknown.Thread().SetDwords(2, {10, 11, 12, 13, 14, 15, 16, 17});
            // Marks 16 bytes from byte 16 on, which are dwords 4 to 7 of the register.
            ASSERT_TRUE(unknown.Thread().MarkUnknown(unknown.Thread().Register(unknownRegister).data() + 16, 16, true));
            const SModelRun ran = unknown.Run();
            if (unknownRegister == 30)
            {
                // The header is payload register 0, and with it unknown the model cannot tell
                // where to write.
                ExpectStopsWith(ran, "whose payload register 0 holds");
                continue;
            }
            ASSERT_TRUE(ran.Finished()) << ran.message;
            // Bits 4 to 7 are set, one for each dword that was marked in r2, after a move, a
            // scratch write and a read.
            EXPECT_EQ(unknown.Thread().UnknownDwords(12), 0xF0);
            // The known half of the same register keeps its value: dword 3 still holds 13.
            EXPECT_EQ(unknown.Thread().Dword(12, 3), 13u);
        }
    }
}

// Stores r2 in slot 5 by a route other than the plain send with an immediate descriptor, and reads
// it back with a plain one, so a fault in the first route cannot hide behind the same fault in the
// second.
TEST(ModelMessages, ADescriptorInTheAddressRegisterOrASecondPayloadReachesTheUnit)
{
    constexpr uint32_t write = 2u << 25 | 1u << 19 | 1u << 18 | 1u << 17 | 1u << 16 | 5;
    constexpr uint32_t read = 1u << 25 | 1u << 20 | 1u << 19 | 1u << 18 | 1u << 16 | 5;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        if (family == LOOM_D)
        {
            // The data travels as the second payload of a split send; the descriptor counts the first.
            ExpectOk(bench.emit.NoMask().SplitSend(DATA_PORT::MEMORY, Null().UW(), Grf(30), Imm(write - (1u << 25)), {2, 1}));
        }
        else
        {
            ExpectOk(bench.emit.NoMask().Mov(Grf(31).UD(), Grf(2).UD()));
            // The whole descriptor is written to the address register in a single channel, ahead
            // of the send that takes it from there.
            ExpectOk(bench.emit.Single().Mov(AddressRegister(0).UD(), Imm(write)));
            ExpectOk(bench.emit.NoMask().Send(DATA_PORT::MEMORY, Null().UW(), Grf(30), AddressRegister(0).UD()));
        }
        ExpectOk(bench.emit.NoMask().Send(DATA_PORT::MEMORY, Grf(12).UW(), Grf(30), Imm(read)));
        ExpectOk(bench.EndThread());
        bench.Thread().SetDwords(2, {10, 11, 12, 13, 14, 15, 16, 17});
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << bench.test.Print();
        for (uint32_t channel = 0; channel < 8; ++channel)
            EXPECT_EQ(bench.Thread().Dword(12, channel), 10 + channel);
    }
}

// Four messages that fail at different depths: no unit for the function, a scratch size that is
// not valid, a memory unit without the message, and an end of thread with the wrong control.
TEST(ModelMessages, AMessageThatNoUnitKnowsEndsTheRunWithItsName)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench sampler(family);
        // None of these kernels needs an end of thread, since its first instruction must stop the
        // run.
        ExpectOk(sampler.emit.Send(SHARED_FUNCTION::SAMPLER, Grf(20).UW(), Grf(12), Imm(0x04420001u)));
        ExpectStopsWith(sampler.Run(), "no unit knows the message to SAMPLER (shared function 2) with descriptor 0x4420001");

        // A scratch block size that writes have not.
        SModelBench scratch(family);
        // The 2 at bit 12 is the block size code that the message names.
        ExpectOk(scratch.emit.Send(DATA_PORT::MEMORY, Null().UW(), Grf(30),
                                   Imm(3u << 25 | 1u << 19 | 1u << 18 | 1u << 17 | 2u << 12)));
        ExpectStopsWith(scratch.Run(), "scratch block size code 2 has no meaning for a write");

        // The memory unit holds surfaces, but no data-port message yet.
        SModelBench memory(family);
        CMemoryUnit unit;
        // With this unit added, the expected text changes from the general "no unit knows" to one
        // that names the binding-table index.
        memory.model.AddUnit(unit);
        ExpectOk(memory.emit.Send(DATA_PORT::CONSTANT, Grf(20).UW(), Grf(12), Imm(1u << 25 | 1u << 20 | 5)));
        ExpectStopsWith(memory.Run(), "binding-table index 5");

        // An end of thread must be the one the model knows.
        SModelBench spawner(family);
        // The added bit turns the accepted function control 0x10 into 0x11.
        ExpectOk(spawner.emit.Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor | 1)));
        ExpectStopsWith(spawner.Run(), "function control 0x11 is no end of thread");
    }
}

// Both threads run the same code: wait, add 1, end. The first group wakes only one of them, the
// second wakes both.
TEST(ModelThreads, AThreadThatWaitsRunsOnOnlyWhenNotified)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // A bare test kernel without a bench, because two groups of threads load the same words.
        STestKernel test(family);
        ExpectOk(test.emit.Single().Wait(Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD(),
                                         Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD()));
        ExpectOk(test.emit.Add(Grf(g_cResult).D(), Grf(g_cResult).D(), Imm(1)));
        // Spelled out by hand, as EndThread belongs to the bench.
        ExpectOk(test.emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        CEndOfThreadUnit endOfThread;

        CThreadGroupModel stuck(family, 2, 64);
        stuck.LoadCode(test.Words());
        stuck.AddUnit(endOfThread);
        // The notification is given before the run starts and must still be there when the thread
        // comes to its wait.
        stuck.Thread(0).Notify();
        // The run may not stop at the first thread that waits: thread 0 has to reach its end
        // before the group counts as stuck.
        ExpectStopsWith(stuck.Run(), "every thread that has not ended waits for a notification");
        EXPECT_TRUE(stuck.Thread(0).HasEnded());
        EXPECT_FALSE(stuck.Thread(1).HasEnded());

        CThreadGroupModel group(family, 2, 64);
        group.LoadCode(test.Words());
        group.AddUnit(endOfThread);
        group.Thread(0).Notify();
        group.Thread(1).Notify();
        const SModelRun run = group.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        // The add after the wait ran exactly once, from a start value of 0.
        EXPECT_EQ(group.Thread(1).Dword(g_cResult, 7), 1u);
        EXPECT_EQ(group.SharedMemory().size(), 64u);
    }
}

// Runs the same kernel under a seed of zeros and under one of leftovers, and looks at registers,
// flags, accumulator, scratch and shared memory, to tell what the dispatch wrote from what merely
// happened to be there.
TEST(ModelThreads, UnderALeftoversSeedOnlyWhatTheDispatchWritesStartsKnown)
{
    // The kernel copies the flags into r20 and the accumulator into r22, reads a scratch slot that nothing wrote into r21 and
    // ends.
    constexpr uint32_t scratchRead = 1u << 25 | 1u << 20 | 1u << 19 | 1u << 18 | 1u << 16 | 3;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const auto run = [&](uint32_t seed, uint32_t threads) {
            // Bench and group live on the heap and are returned together, because the group was
            // given references to the bench's units; moving the pointers leaves those units where
            // they are.
            auto bench = std::make_unique<SModelBench>(family);
            ExpectOk(bench->emit.NoMask().Mov(Grf(20).UD(), Arf(ARCHITECTURE_REGISTER::FLAG).UD()));
            ExpectOk(bench->emit.NoMask().Mov(Grf(22).UD(), Arf(ARCHITECTURE_REGISTER::ACCUMULATOR).UD()));
            ExpectOk(bench->emit.NoMask().Send(DATA_PORT::MEMORY, Grf(21).UW(), Grf(30), Imm(scratchRead)));
            ExpectOk(bench->EndThread());
            ExpectOk(bench->Finish(false));
            auto group = std::make_unique<CThreadGroupModel>(family, threads, 64);
            const uint8_t* code = bench->test.buffer.GetContiguousData();
            group->LoadCode(std::span<const uint8_t>(code, bench->test.buffer.Size()));
            group->AddUnit(bench->endOfThread);
            group->AddUnit(bench->scratch);
            group->SetLeftovers(seed);
            // One dword of r1 is enough to make r0 and r1 the payload. The test relies on this
            // below, where everything from r2 on counts as not written.
            for (uint32_t thread = 0; thread < threads; ++thread)
                group->Thread(thread).SetDword(1, 3, 5); // the payload: r0 and r1
            const SModelRun ran = group->Run();
            EXPECT_TRUE(ran.Finished()) << ran.message;
            return std::pair{std::move(bench), std::move(group)};
        };

        const auto [zeroBench, zeros] = run(g_cZeroLeftovers, 1);
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(zeros->Thread().Dword(22, dword), 0u);
            EXPECT_EQ(zeros->Thread().Dword(20, dword), 0u);
            EXPECT_EQ(zeros->Thread().Dword(21, dword), 0u);
            // No instruction writes r60, so it shows the start value itself, where r20 to r22 show
            // values that were copied or read.
            EXPECT_EQ(zeros->Thread().Dword(60, dword), 0u);
        }
        EXPECT_EQ(zeros->SharedMemory(), std::vector<uint8_t>(64));

        const auto [leftoverBench, leftovers] = run(LeftoverSeedOf(7), 2);
        CModelThread& first = leftovers->Thread(0);
        // One past r1, the highest register that the dispatch wrote.
        EXPECT_EQ(first.PayloadEnd(), 2u);
        // The payload's registers keep what the dispatch wrote, zeros around it.
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(first.Dword(0, dword), 0u);
            EXPECT_EQ(first.Dword(1, dword), dword == 3 ? 5u : 0u);
        }
        // Past it every dword holds a leftover, none 0, not all alike, NaNs and huge floats among them; the flags, the
        // accumulator and the unwritten scratch slot too, and each thread and the shared memory have their own.
        std::set<uint32_t> seen;
        bool hasNaN = false;
        bool hasHuge = false;
        for (uint32_t reg = 2; reg < g_cModelRegisterCount; ++reg)
        {
            for (uint32_t dword = 0; dword < 8; ++dword)
            {
                const uint32_t value = first.Dword(reg, dword);
                // A leftover of 0 would let a kernel that relies on cleared registers pass
                // unnoticed.
                EXPECT_NE(value, 0u) << "r" << reg << "." << dword;
                seen.insert(value);
                hasNaN |= std::isnan(std::bit_cast<float>(value));
                // The huge values must be finite, so an infinity does not count for this check.
                hasHuge |= std::isfinite(std::bit_cast<float>(value)) && std::fabs(std::bit_cast<float>(value)) > 1e37f;
            }
        }
        // Enough different values to rule out a short pattern repeated over the registers.
        EXPECT_GT(seen.size(), 500u);
        EXPECT_TRUE(hasNaN);
        EXPECT_TRUE(hasHuge);
        EXPECT_NE(first.Dword(20, 0), 0u);
        EXPECT_NE(first.Dword(22, 0), 0u);
        EXPECT_NE(first.Dword(21, 0), 0u);
        // r40 is touched by neither the dispatch nor the kernel, so the two threads differ only by
        // their own leftovers.
        EXPECT_NE(first.Dword(40, 0), leftovers->Thread(1).Dword(40, 0));
        EXPECT_NE(leftovers->SharedMemory(), std::vector<uint8_t>(64));
    }
}

TEST(ModelThreads, UnderALeftoversSeedARegisterThatTheDispatchSkipsHoldsLeftovers)
{
    // The test writes r1 and r3, as a read of slot pairs that brings in a slot nothing declares between them; r2 gets
    // leftovers like the registers past r3, unless the dispatch fills the registers up to it whole.
    const RENDER_CORE_FAMILY family = g_cTestGenerations[0];
    // With 0 the dispatch leaves a gap at r2; with 3 it fills r0 to r2 whole, and r2 then holds
    // zeros like the rest of the payload.
    for (const uint32_t filledEnd : {0u, 3u})
    {
        SCOPED_TRACE(testing::Message() << "filled up to r" << filledEnd);
        SModelBench bench(family);
        ExpectOk(bench.EndThread());
        ExpectOk(bench.Finish(false));
        CThreadGroupModel group(family, 1);
        const uint8_t* code = bench.test.buffer.GetContiguousData();
        group.LoadCode(std::span<const uint8_t>(code, bench.test.buffer.Size()));
        group.AddUnit(bench.endOfThread);
        group.SetLeftovers(LeftoverSeedOf(3));
        CModelThread& thread = group.Thread();
        thread.SetDword(1, 0, 5);
        thread.SetDword(3, 7, 6);
        // Called before Run, so that the filled range is known when the kernel starts.
        thread.ExtendPayload(filledEnd);
        const SModelRun ran = group.Run();
        EXPECT_TRUE(ran.Finished()) << ran.message;
        // The end is set by r3, the highest register written, in both cases: extending to 3 does
        // not pull it back.
        EXPECT_EQ(thread.PayloadEnd(), 4u);
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(thread.Dword(0, dword), 0u);
            EXPECT_EQ(thread.Dword(1, dword), dword == 0 ? 5u : 0u);
            EXPECT_EQ(thread.Dword(3, dword), dword == 7 ? 6u : 0u);
            // Compares two truths: each dword of r2 is zero exactly when the dispatch filled up to
            // r3, and a leftover otherwise.
            EXPECT_EQ(thread.Dword(2, dword) == 0, filledEnd == 3) << "r2." << dword;
            // r4 lies past the payload in both cases and must hold leftovers.
            EXPECT_NE(thread.Dword(4, dword), 0u);
        }
    }
}

} // namespace
} // namespace TARN
