/*
 * Runs the allocation checker over small programs, once placed as a rule wants them and once with
 * that rule broken, and compares the reported faults word for word. Most programs are written
 * straight as checked instructions, while the flag case reads real compare instructions through
 * the allocation reader. Spill cases take a longer way: a scratch message is created, given
 * registers, read into placed steps and spliced into an allocation that had no memory traffic. The
 * step numbers in the expected faults count those spliced steps too, so a change in how a message
 * is read shifts them.
 */
#include "tests/support/regalloc/compile_allocation_check.h"

#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/operand_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace TARN::Test
{
namespace
{

using Errors = std::vector<std::string>;

// A value of several rows fills that many neighbouring registers: V(1, 2) placed at r0 has row 0
// in r0 and row 1 in r1, which is how the expected faults name them.
SCheckedOperand V(uint32_t value, uint32_t rows = 1)
{
    return {.value = value, .rows = rows};
}

SCheckedInstruction Op(std::vector<SCheckedOperand> destinations, std::vector<SCheckedOperand> sources = {})
{
    return {.destinations = std::move(destinations), .sources = std::move(sources)};
}

/// Registers from here on take the headers and buffers of the scratch messages.
constexpr uint32_t g_cMessageRegisters = 24;

/// A spill store or reload of `count` registers from `reg` and the slots from `slot`, read as the observer reads what spill
/// code put in.
std::vector<SPlacedStep> Scratch(CIRBench& bench, bool isStore, uint32_t width, IR_TYPE_SIZE size, uint32_t reg, uint32_t count,
                                 uint32_t slot, bool hasHalfRegisters)
{
    const auto message = MADE(CreateScratchInstruction, bench.pool, isStore ? IR_OPCODE::STORE_SCRATCH : IR_OPCODE::LOAD_SCRATCH,
                              bench.Platform(), width, 8, count, size, false);
    message->Source(0).SetRegister(0);
    // A reload's destination 0 is the value itself, so its message registers start at index 1
    // (r28), while all destinations of a store are message registers. They stay clear of r0 to r5,
    // where the spilled values lie, so what the message writes besides cannot hide or cause a
    // fault there.
    for (uint32_t index = isStore ? 0 : 1; index < message->GetDestinationCount(); ++index)
        message->SetDestinationRegister(index, g_cMessageRegisters + 4 * index);
    (isStore ? message->Source(1) : message->Destination(0)).SetRegister(reg);
    // A store has its value as source 1, which pushes the slot to source 2; a reload has the slot
    // as source 1.
    message->SetSourceImmediate(isStore ? 2 : 1, slot);
    std::vector<SPlacedStep> steps;
    EXPECT_TRUE(ReadScratchMessage(*message, hasHalfRegisters, steps));
    return steps;
}

/// Values 1 and 2 go to memory, values 3 and 4 take their registers, and the two come back for the last instruction, each
/// message as `place` makes it.
Errors SpillAndReload(const std::function<std::vector<SPlacedStep>(bool isStore, uint32_t value)>& place, uint32_t rows)
{
    const SCheckedProgram program = {.blocks = {{.instructions = {Op({V(1, rows)}), Op({V(2, rows)}), Op({V(3, rows)}),
                                                                  Op({V(4, rows)}), Op({}, {V(1, rows), V(2, rows)})}}},
                                     .budget = {32, 2}};
    // Values 3 and 4 reuse the registers of 1 and 2 on purpose: the last instruction can find 1
    // and 2 again only if the memory round trip worked. The places passed to Scratch have to match
    // these, r0 for value 1 and r4 for value 2.
    SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 4}, {3, 0}, {4, 4}});
    std::vector<SPlacedStep>& steps = allocation.blocks[0];
    const auto insert = [&](uint32_t before, std::vector<SPlacedStep> made) {
        steps.insert(steps.begin() + before, made.begin(), made.end());
    };
    // Inserting from the back keeps the earlier index valid, and value 1 goes in after value 2 at
    // the same index so that it comes first. The order becomes: define 1 and 2, store 1, store 2,
    // define 3 and 4, reload 1, reload 2, read both. A message can read as several steps: where a
    // fault names step 10 for the final read, four definitions and six message steps precede it.
    insert(4, place(false, 2));
    insert(4, place(false, 1));
    insert(2, place(true, 2));
    insert(2, place(true, 1));
    return CheckAllocation(program, allocation);
}

TEST(CompileAllocationCheck, CatchesAWrongPayloadPairOrHalfSlot)
{
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
    // Each case is run twice, and `isWrong` changes a single choice in it. The right run must give
    // no fault, which shows that the faults of the wrong run come from that choice.
    struct SCase
    {
        const char* rule;
        std::function<Errors(bool isWrong)> check;
        Errors wrong;
    };
    const SCase cases[] = {
        {"the payload is in its registers when the program starts: value 1 in r0, which value 2 must spare",
         [](bool isWrong) {
             SCheckedProgram program = {.blocks = {{.instructions = {Op({V(2)}), Op({}, {V(1), V(2)})}}}, .budget = {4, 2}};
             // No instruction defines value 1, so it exists only through this entry. In the wrong
             // run, step 0 writes value 2 over it in r0, and the read in step 1 finds value 2.
             program.entryRegisters = {{1, 0}};
             return CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, isWrong ? 0u : 1u}}));
         },
         {"block 0, step 1: reads value 1 row 0 from r0, which holds value 2 row 0"}},
        {"a pair starts at an even register",
         [](bool isWrong) {
             SCheckedProgram program = {.blocks = {{.instructions = {Op({V(1, 2)}), Op({}, {V(1, 2)})}}}, .budget = {4, 2}};
             AlignPairs(program);
             return CheckAllocation(program, PlaceEverywhere(program, {{1, isWrong ? 1u : 2u}}));
         },
         {"block 0, step 0: value 1 in r1 must start at a multiple of 2",
          "block 0, step 1: value 1 in r1 must start at a multiple of 2"}},
        {"where registers are half registers, a store of four lanes fills the first half of each slot, which a reload of "
         "eight lanes takes together with the second",
         [&](bool isWrong) {
             return SpillAndReload(
                 [&](bool isStore, uint32_t value) {
                     // Both runs store four lanes; only the reload widens to eight when wrong.
                     // Then r0 still gets the filled first half of the slot, but r1 gets the
                     // second half, which nothing wrote, so only row 1 of each value is reported.
                     const uint32_t width = isStore || !isWrong ? 4 : 8;
                     // Slots 4 and 8 leave room between the two values, so that neither store can
                     // touch the other's two registers' worth of slots.
                     return Scratch(bench, isStore, width, IR_TYPE_SIZE::BITS32, value == 1 ? 0 : 4, 2, 4 * value, true);
                 },
                 2);
         },
         {"block 0, step 10: reads value 1 row 1 from r1, which holds nothing known",
          "block 0, step 10: reads value 2 row 1 from r5, which holds nothing known"}},
        {"where registers are half registers, a 64-bit value goes to memory half by half as dwords, each half register to "
         "the first half of its own slot and back alone; no 64-bit message is laid out there, so one moves nothing",
         [&](bool isWrong) {
             return SpillAndReload(
                 [&](bool isStore, uint32_t value) {
                     const uint32_t reg = value == 1 ? 0 : 4;
                     if (isWrong)
                         return Scratch(bench, isStore, 8, IR_TYPE_SIZE::BITS64, reg, 2, 4 * value, true);
                     // The widths differ on purpose: the store of eight lanes puts each half
                     // register in a slot of its own, so the reload has to use four lanes to fetch
                     // one half register from each slot.
                     return Scratch(bench, isStore, isStore ? 8 : 4, IR_TYPE_SIZE::BITS32, reg, 2, 4 * value, true);
                 },
                 2);
         },
         {"block 0, step 12: reads value 1 row 0 from r0, which holds nothing known",
          "block 0, step 12: reads value 1 row 1 from r1, which holds nothing known",
          "block 0, step 12: reads value 2 row 0 from r4, which holds nothing known",
          "block 0, step 12: reads value 2 row 1 from r5, which holds nothing known"}},
        {"sixteen words spread over two slots, the second of which another value must spare",
         [&](bool isWrong) {
             return SpillAndReload(
                 [&](bool isStore, uint32_t value) {
                     if (value == 1)
                         return Scratch(bench, isStore, 16, IR_TYPE_SIZE::BITS16, 0, 1, 2, false);
                     // Value 1 covers slots 2 and 3. As value 2 is stored after it, choosing slot
                     // 3 overwrites the second half of value 1, while value 2 itself comes back
                     // whole; hence the single fault.
                     return Scratch(bench, isStore, 8, IR_TYPE_SIZE::BITS32, 4, 1, isWrong ? 3 : 4, false);
                 },
                 1);
         },
         {"block 0, step 11: reads value 1 row 0 from r0, which holds nothing known"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.rule);
        EXPECT_EQ(test.check(false), Errors());
        EXPECT_EQ(test.check(true), test.wrong);
    }

    // A pair of the payload lies where the layout puts it.
    SCheckedProgram payload = {.blocks = {{.instructions = {Op({}, {V(1, 2)})}}}, .budget = {4, 2}};
    // The entry has to be set before AlignPairs runs, since that is how it knows to leave the pair
    // at the odd r1 alone.
    payload.entryRegisters = {{1, 1}};
    AlignPairs(payload);
    EXPECT_EQ(CheckAllocation(payload, PlaceEverywhere(payload, {{1, 1}})), Errors());
}

TEST(CompileAllocationCheck, CatchesAFlagOutsideItsHalfOrAPayloadRegisterNotGivenBack)
{
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
    // Two compares of a 32-lane program, one in each half, each with a flag.
    const auto first = MADE(CreateCompareInstruction, bench.pool, IR_OPCODE::CMP_F32, bench.Platform(), 16, 2, true);
    const auto second = MADE(CreateCompareInstruction, bench.pool, IR_OPCODE::CMP_F32, bench.Platform(), 16, 2, true);
    // Channel groups count eight lanes each, so sixteen lanes from group 2 on are lanes 16 to 31.
    second->SetChannelGroup(2);
    bench.Append(first, "r10 f1 = r2 r4");
    bench.Append(second, "r12 f2 = r6 r8");
    CBasicBlock* blocks[] = {bench.block.Get()};
    // The reader has to take the program while the operands still hold value names, here f1 and
    // f2. The cases below then overwrite the same operands with registers, and ReadAllocation
    // reads those as the places of the values.
    const CIRAllocationReader reader(blocks, {.budget = {16, 4}});
    const std::vector<SFlagHalf> halves = FindFlagHalves(blocks);

    // `hasRule` leaves the constraint out of the program, so that a third run can show that the
    // wrong placement breaks nothing else.
    struct SCase
    {
        const char* rule;
        std::function<Errors(bool isWrong, bool hasRule)> check;
        Errors wrong;
    };
    const SCase cases[] = {
        {"a flag of the first half of 32 lanes lies in an even flag register, one of the second half in an odd one",
         [&](bool isWrong, bool hasRule) {
             // A copy, so that the flag rule added for one run does not remain for the run without
             // it.
             SCheckedProgram program = reader.Program();
             if (hasRule)
                 PlaceFlagHalves(halves, program);
             // Both instructions are shared by all runs, so each run sets both operand lists anew
             // and nothing is left over from the run before.
             SetOperands(*first, isWrong ? "r10 f1 = r2 r4" : "r10 f0 = r2 r4");
             SetOperands(*second, isWrong ? "r12 f2 = r6 r8" : "r12 f1 = r6 r8");
             return CheckAllocation(program, reader.ReadAllocation());
         },
         {"block 0, step 0: value 1 in f1 must start at a multiple of 2",
          "block 0, step 1: value 2 in f2 must start at a multiple of 2 plus 1"}},
        {"the value that gives a payload register its value back is there where the program ends, after its last reader",
         [](bool isWrong, bool hasRule) {
             SCheckedProgram program = {.blocks = {{.instructions = {Op({V(1)}), Op({}, {V(1)}), Op({V(2)}), Op({}, {V(2)})}}},
                                        .budget = {4, 2}};
             if (hasRule)
                 program.exitRegisters = {{1, 0}};
             // Value 1 is last read in step 1, so value 2 may take r0 in step 2 as far as the
             // instructions go; only the exit register forbids it. The fault names step 4, one
             // past the last instruction, because the check is made at the program's end.
             return CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, isWrong ? 0u : 1u}}));
         },
         {"block 0, step 4: ends the program without value 1 row 0 in r0"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.rule);
        EXPECT_EQ(test.check(false, true), Errors());
        EXPECT_EQ(test.check(true, true), test.wrong);
        EXPECT_EQ(test.check(true, false), Errors()) << "only the rule catches it";
    }
}

} // namespace
} // namespace TARN::Test
