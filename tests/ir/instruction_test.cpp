/*
 * Tests the operands of an IR instruction and the questions its methods answer about them. The
 * first test makes random edits to an operand block alongside a plain model of its rows, with
 * allocations failing in turn, and compares the two after each step. Most others build an
 * instruction in the fixture's pool from a short operand text, call one or two methods and compare
 * the answer with a value worked out by hand. Steps that derive something, such as adding the
 * implicit reads of destinations, follow the setting of the fields they depend on, such as the
 * predicate or the dedicated mask.
 */
#include "ir/register_access.h"
#include "support/containers/bit_vector.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest-spi.h>

#include <random>
#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The bench supplies what the tests name without declaring it: the pool, the constants, the
// register numbering, Platform() and Lower().
class Instruction : public testing::Test, protected CIRBench
{
protected:
    // Uses the new instruction without testing it for null, so the counts must be ones the factory
    // accepts. Tests of refused or doubtful counts call MakeTestInstruction themselves.
    CRefPtr<CTestInstruction> Make(IR_OPCODE opcode, SOperandCounts counts, std::string_view operands, uint32_t width = 8,
                                   IR_KIND kind = IR_KIND::ALU)
    {
        const auto instruction = MakeTestInstruction(pool, opcode, counts, width, kind);
        SetOperands(*instruction, operands);
        return instruction;
    }
};

/// The rows of an operand block, by register number.
struct SOperandModel
{
    // The defaults are the registers of "r1 r2 f3 = r4 r5 f6". A model for another text has to
    // name all seven rows, because a row left out would take its default here.
    std::vector<uint32_t> destinations{1, 2}, flagDestinations{3}, sources{4, 5}, tied, implicit, flags{6}, tiedFlags;

    // Lays the rows end to end and compares them with the slots read in order. The untouched
    // default model gives 1 2 3 4 5 6.
    void ExpectIn(const CIRInstruction& instruction) const
    {
        std::vector<uint32_t> expected, actual;
        // The order of this list is the order of the slots in the block, destinations before
        // sources, and not a free choice.
        for (const auto* row : {&destinations, &flagDestinations, &sources, &tied, &implicit, &flags, &tiedFlags})
            expected.insert(expected.end(), row->begin(), row->end());
        for (const auto slots : {instruction.DestinationSlots(), instruction.SourceSlots()})
        {
            for (const SIROperand& operand : slots)
                actual.push_back(operand.Register());
        }
        EXPECT_EQ(actual, expected);
        // The flat list can't show where one row ends and the next begins, so an operand counted
        // in the wrong row would pass without these counts.
        EXPECT_EQ(instruction.GetSourceCount(), sources.size());
        EXPECT_EQ(instruction.GetTiedSourceCount(), tied.size());
        EXPECT_EQ(instruction.GetTiedFlagSourceCount(), tiedFlags.size());
    }
};

// Makes the same edit to the instruction and to the model. Where an edit can fail, the model is
// changed after the instruction has succeeded, so on an error the model still describes the block
// as it was before.
ErrorCode Edit(CIRInstructionRef& instruction, SOperandModel& model, uint32_t choice, uint32_t number)
{
    switch (choice % 8)
    {
    case 0:
        TARN_TRY(instruction->AppendExtraDestination());
        // emplace_back returns the new element, so one expression records the number in the model
        // and writes it to the slot.
        instruction->DestinationSlots().back().SetRegister(model.flagDestinations.emplace_back(number));
        break;
    case 1:
        instruction->AppendExtraSource(1);
        // A tied source belongs to a destination, so there is room for as many as there are
        // destinations. Beyond that the model stays as it is, and the call above is expected to
        // change nothing.
        if (model.tied.size() < model.destinations.size())
            instruction->TiedSources().back().SetRegister(model.tied.emplace_back(number));
        break;
    case 2:
        instruction->AppendTrailingOperand();
        // The same limit for flags: with one flag destination, a second tied flag is expected to
        // be ignored.
        if (model.tiedFlags.size() < model.flagDestinations.size())
            instruction->FlagSources().back().SetRegister(model.tiedFlags.emplace_back(number));
        break;
    case 3:
        TARN_TRY(instruction->InsertSourceSlot());
        // The new slot comes second, so sources 4 5 become 4 n 5. The position exists because both
        // starts have a source and none of the edits removes one from this row.
        instruction->Source(1).SetRegister(*model.sources.insert(model.sources.begin() + 1, number));
        break;
    case 4:
        // The edits give an instruction at most one implicit source; later choices of this case do
        // nothing.
        if (!model.implicit.empty())
            break;
        TARN_TRY(instruction->AppendImplicitSource(SIROperand::MakeSource(number)));
        model.implicit.push_back(number);
        break;
    case 5:
        TARN_TRY(instruction->InsertFlagSource(SIROperand::MakeSource(number)));
        // A flag source goes in front of those already there, unlike the other rows, which grow at
        // the end or after the first source.
        model.flags.insert(model.flags.begin(), number);
        break;
    case 6:
        if (model.tied.empty())
            break;
        // Tied sources follow the plain ones, so the index of the first has to be asked for; it
        // moves whenever a source is inserted.
        instruction->RemoveSource(instruction->GetExtraOperandIndex(0));
        model.tied.erase(model.tied.begin());
        break;
    default:
        // The clone is tested before it replaces the instruction, so a failed allocation leaves
        // the old one in use. Later edits then work on the clone.
        const CIRInstructionRef copy = instruction->Clone();
        TARN_TRY_ALLOC(copy);
        instruction = copy;
    }
    return ErrorCode::Ok();
}

TEST(OperandBlock, SurvivesEditsInAnyOrderAndAnyOneFailedAllocation)
{
    struct SStart
    {
        // In the order sources, flag sources, destinations, flag destinations, which isn't the
        // order of the operand text: {1, 0, 1, 0} goes with "r1 = r4".
        SOperandCounts counts;
        const char* operands;
        SOperandModel model;
    };
    // A block too large for the instruction's own slots, and one that starts in them and has to move out as it grows.
    const SStart starts[] = {{{2, 1, 2, 1}, "r1 r2 f3 = r4 r5 f6", {}},
                             {{1, 0, 1, 0}, "r1 = r4", {{1}, {}, {4}, {}, {}, {}, {}}}};
    // Even seeds take the large block and odd seeds the small one, 30 runs of each.
    for (uint32_t seed = 0; seed < 60; ++seed)
    {
        const SStart& start = starts[seed % 2];
        // The pool, instruction, model and generator are all made inside the callback, so that
        // each call starts afresh and repeats the same edits whichever allocation fails.
        TARN::Test::FailEachAllocationInTurn([&] {
            CObjectPool pool;
            TARN_TRY_ALLOC(pool.Initialize());
            CIRInstructionRef instruction = MakeTestInstruction(pool, ADD_F32, start.counts);
            TARN_TRY_ALLOC(instruction);
            SetOperands(*instruction, start.operands);

            SOperandModel model = start.model;
            // This generator replaces a seed of 0 by 1, so without the addition seeds 0 and 1
            // would draw the same numbers.
            std::minstd_rand random(seed + 1);
            for (uint32_t step = 0; step < 40; ++step)
            {
                // The numbers run from 10 to 49, one for each step and apart from the 1 to 6 of
                // the starts, so a misplaced or stale operand can't pass for the right one.
                const ErrorCode status = Edit(instruction, model, random() >> 8, 10 + step);
                // Compared before the status is passed on, so that a failed edit is also shown to
                // have left the operands unchanged.
                model.ExpectIn(*instruction);
                TARN_TRY(status);
            }
            return ErrorCode::Ok();
        });
    }
}

TEST_F(Instruction, ACloneHasOperandsOfItsOwn)
{
    // Operands in a block of the pool, and in the instruction itself.
    for (const uint32_t sources : {200u, 2u})
    {
        // The text fills the first source alone; the count decides where the operands are kept.
        const auto phi = Make(PHI, {.sources = sources, .destinations = 1}, "r1 = r2");
        phi->isPredicated = true;
        const CIRInstructionRef copy = phi->Clone();
        // Writing to the copy shows whether the two share storage: if they did, the original would
        // read 9 as well.
        copy->Source(0).SetRegister(9);
        EXPECT_EQ(phi->Source(0).Register(), 2u);
        EXPECT_EQ(copy->Source(0).Register(), 9u);
        EXPECT_TRUE(copy->IsClone() && copy->IsPredicated() && !phi->IsClone());
        // The one reference is the one held by `copy`.
        EXPECT_EQ(copy->ReferenceCount(), 1u);
    }
}

TEST_F(Instruction, ThePoolKeepsAMarkOfEachGroupThatOneOfItsInstructionsWasEverIn)
{
    using MayHold = bool (*)(const CObjectPool&);
    // Each case is tried against the whole list, so that a mark set by mistake for a neighbouring
    // group is noticed too.
    const MayHold marks[] = {MayHoldPairHalves, MayHoldBroadcasts, MayHoldDroppableResultParts, MayHoldSubroutineCalls,
                             MayHoldFloatModeChanges};
    struct SCase
    {
        IR_KIND kind;
        IR_OPCODE opcode;
        MayHold mark; // null: none
    };
    const SCase cases[] = {
        {IR_KIND::ALU, PAIR_JOIN, MayHoldPairHalves},
        {IR_KIND::ALU, PAIR_SPLIT, MayHoldPairHalves},
        {IR_KIND::DATA_MOVEMENT, BROADCAST, MayHoldBroadcasts},
        {IR_KIND::DATA_MOVEMENT, BROADCAST_ALT, MayHoldBroadcasts},
        {IR_KIND::ALU, MAD_I32, MayHoldDroppableResultParts},
        {IR_KIND::ALU, ADD_CARRY_OUT, MayHoldDroppableResultParts},
        {IR_KIND::COMPUTE_RESOURCE, COMPUTE_LOAD, MayHoldDroppableResultParts},
        {IR_KIND::MEMORY_ACCESS, LOAD_RAW, MayHoldDroppableResultParts},
        {IR_KIND::CALL, CALL, MayHoldSubroutineCalls},
        // The float modes change with the thread's state and with the control register saved or restored.
        {IR_KIND::DATA_MOVEMENT, CLEAR_DENORM_MODE, MayHoldFloatModeChanges},
        {IR_KIND::DATA_MOVEMENT, SAVE_CONTROL_REGISTER, MayHoldFloatModeChanges},
        {IR_KIND::DATA_MOVEMENT, RESTORE_CONTROL_REGISTER, MayHoldFloatModeChanges},
        // The load and the carry are droppable only in their own kinds.
        {IR_KIND::ALU, COMPUTE_LOAD, nullptr},
        {IR_KIND::DATA_MOVEMENT, ADD_CARRY_OUT, nullptr},
        {IR_KIND::ALU, MAD_F32, nullptr},
    };
    for (const SCase& test : cases)
    {
        // Made with the opcode, or given it later; changed back, the instruction leaves the mark.
        for (const bool isGiven : {false, true})
        {
            SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(test.opcode) << (isGiven ? " given" : " made"));
            // Marks stay with a pool once set, so each case needs a new one; in a shared pool the
            // marks of earlier cases would still be there.
            CObjectPool own;
            ASSERT_TRUE(own.Initialize());
            const auto plain = MakeTestInstruction(own, ADD_F32, {.sources = 2, .destinations = 1}, 8, test.kind);
            ASSERT_TRUE(plain);
            // An ADD_F32 of the same kind sets no mark, which ties a mark found later to the
            // opcode under test.
            for (const MayHold mark : marks)
                EXPECT_FALSE(mark(own));
            CRefPtr<CTestInstruction> made;
            if (isGiven)
                plain->SetOpcode(test.opcode);
            else
                ASSERT_TRUE(made = MakeTestInstruction(own, test.opcode, {.sources = 2, .destinations = 1}, 8, test.kind));
            // Where the opcode was given later, this takes it away again, and the mark must
            // remain. Otherwise `made` still holds it.
            plain->SetOpcode(ADD_F32);
            for (const MayHold mark : marks)
                EXPECT_EQ(mark(own), mark == test.mark);
        }
    }
    // Any message of the sampler may have channels to drop.
    CObjectPool own;
    ASSERT_TRUE(own.Initialize());
    const auto sample = MakeTestInstruction(own, SAMPLE, {.sources = 2, .destinations = 1}, 8, IR_KIND::SAMPLER);
    EXPECT_TRUE(sample && MayHoldDroppableResultParts(own) && !MayHoldPairHalves(own) && !MayHoldBroadcasts(own) &&
                !MayHoldSubroutineCalls(own) && !MayHoldFloatModeChanges(own));
}

TEST_F(Instruction, OperandsJustInsideOrBeyondItsOwnSlotsLeaveTheOtherFieldsAlone)
{
    // Together with the destination and the tied source added below, the counts give four to seven
    // operands, on both sides of what fits in the instruction.
    for (uint32_t sources = 2; sources <= 5; ++sources)
    {
        SCOPED_TRACE(testing::Message() << sources << " sources");
        std::string text = "r1 =";
        // Source n is register n + 2, so two sources give "r1 = r2 r3".
        for (uint32_t source = 0; source < sources; ++source)
            text += " r" + std::to_string(source + 2);
        const auto instruction = MakeTestInstruction(pool, ADD_F32, {.sources = sources, .destinations = 1});
        ASSERT_TRUE(instruction);
        instruction->SetOrigin(7);
        SetOperands(*instruction, text);
        // Must be set before the implicit reads are added: r1 is otherwise written whole and would
        // get no tied source.
        instruction->isPredicated = true;
        instruction->AppendImplicitDestinationReads();
        const CIRInstructionRef copy = instruction->Clone();
        ASSERT_TRUE(copy);
        // The cast gives both pointers one type, which a braced list in a range-based for needs.
        for (const CIRInstruction* each : {static_cast<CIRInstruction*>(instruction.Get()), copy.Get()})
        {
            EXPECT_EQ(each->Origin(), 7u);
            EXPECT_EQ(each->Destination(0).Register(), 1u);
            for (uint32_t source = 0; source < sources; ++source)
                EXPECT_EQ(each->Source(source).Register(), source + 2);
            ASSERT_EQ(each->GetTiedSourceCount(), 1u);
            EXPECT_EQ(each->TiedSource(0).Register(), 1u);
        }
    }
}

TEST_F(Instruction, OnlyADestinationTakesADataTypeFromText)
{
    // The type bits of a source are its modifiers, so a typed source in a test's text would read as modified.
    constexpr SOperandCounts counts{.sources = 2, .destinations = 1};
    const auto mul = Make(MUL_F32, counts, "r4:u32 = r2 -r3");
    EXPECT_EQ(mul->Destination(0).DataType(), IR_TYPE::U32);
    EXPECT_TRUE(!mul->Source(0).HasModifier() && mul->Source(1).IsNegated() && !mul->Source(1).IsAbsolute());
    // The third text types a tied source, which is refused like a plain one.
    for (const std::string_view text : {"r4 = r2:u32 r3", "r4 = r2 r3:f32", "r4 = r2 tied=r6:i32"})
    {
        SCOPED_TRACE(text);
        // Passes when the statement raises exactly one non-fatal failure with this text, and keeps
        // that failure from counting against the test.
        EXPECT_NONFATAL_FAILURE(Make(MUL_F32, counts, text), "a source has no data type");
    }
}

TEST_F(Instruction, FactoriesRefuseWhatTheyCannotBuild)
{
    using Classes = SGenerationClasses<CIRInstruction, CTestInstruction, void, CTestInstruction, CTestInstruction>;
    // The void entry in the list leaves LOOM_B without a class. It is refused in the same way as
    // the reserved family, which has no entry at all.
    const auto build = [&](RENDER_CORE_FAMILY family) { return Classes::New(pool, MakePlatform(family), MOV, IR_KIND::ALU, 8u); };
    EXPECT_TRUE(build(RENDER_CORE_FAMILY::LOOM_A).instruction && build(RENDER_CORE_FAMILY::NEWEST).instruction);
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::RESERVED_13})
    {
        const SNewInstruction<CIRInstruction> refused = build(family);
        EXPECT_TRUE(!refused.instruction && refused.status == ErrorCode::Failed()) << "unsupported, not out of memory";
    }
    // The counts are larger than 255 and 65535. The 200 sources of an earlier test show that a
    // large count alone is no reason to refuse.
    EXPECT_FALSE(MakeTestInstruction(pool, SPLIT, {.destinations = 256}));
    EXPECT_FALSE(MakeTestInstruction(pool, PHI, {.sources = 70000}));
    EXPECT_EQ(Lower(Make(MOV, {}, "")), g_cNotLowered);
}

TEST_F(Instruction, PartlyWrittenDestinationsReadTheirOldValues)
{
    // r11 is written in x alone, but bit 1 of the mask makes it dedicated, so no old value is
    // read; r10 is written whole and needs none.
    const auto whole = Make(VEC4_MOV, {1, 0, 2, 0}, "r10 r11.x = r2");
    whole->dedicatedMask = 0b10;
    whole->AppendImplicitDestinationReads();
    EXPECT_EQ(whole->GetTiedSourceCount(), 0u);

    // r10 is written in x and y, so its tied read covers the other two channels, 0b1100. r11 is
    // written whole, but it keeps an empty place so that tied source n still belongs to
    // destination n.
    const auto partial = Make(VEC4_MOV, {1, 1, 2, 1}, "r10.xy r11 f1.x = r2.zwww f2.y");
    partial->AppendImplicitDestinationReads();
    EXPECT_EQ(partial->GetExtraOperandRegister(0), 10u);
    EXPECT_EQ(partial->GetExtraOperandMask(0), 0b1100);
    EXPECT_TRUE(partial->IsExtraSourceAbsent(1));
    EXPECT_EQ(partial->FlagSource(0).Register(), 2u);
    // Index 0 is the y of f2, an ordinary flag source. Index 1 is the tied read of f1, which
    // covers the channels its write of x leaves: 0b1110.
    EXPECT_EQ(partial->GetExtraOperandChannelsRead(0), 0b0010);
    EXPECT_EQ(partial->GetExtraOperandChannelsRead(1), 0b1110);
    // The second number is a source index. The sources are r2, tied r10, the empty place of r11,
    // f2 and tied f1, numbered 0 to 4, so r10 is tied to 1 and f1, the destination at index 2, to
    // 4.
    EXPECT_EQ(partial->ClassifyOperandAccess(0, 0), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 1, 0}));
    EXPECT_EQ(partial->ClassifyOperandAccess(2, 0), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 4, 0}));
    EXPECT_FALSE(partial->ClassifyOperandAccess(1, 0));
    EXPECT_TRUE(partial->WritesRegister(1) && !partial->WritesRegister(0));
    EXPECT_TRUE(partial->HasPartialChannelOverlap() && partial->HasChannelConflict());

    // The destination has no channel mask; it is the predicate that may leave some lanes unwritten
    // and so makes the old value needed.
    const auto predicated = Make(MOV, {1, 1, 1, 0}, "r10 = r2 f0", 16);
    predicated->isPredicated = true;
    predicated->AppendImplicitDestinationReads();
    EXPECT_EQ(predicated->TiedSource(0), SIROperand::MakeDestination(10, 2));
}

TEST_F(Instruction, SourcesAreReadForTheChannelsThatAreComputed)
{
    // The destination computes x and z, for which the swizzle wwyx selects w and y: 0b1000 |
    // 0b0010 = 0b1010.
    EXPECT_EQ(Make(VEC4_ADD_F32, {2, 0, 1}, "r1.xz = r2.wwyx r3")->ComputeSourceChannelMask(0), 0b1010);
    // A dot product reads a fixed number of components whatever the destination writes. The first
    // three of wzyx are w, z and y, which gives 0b1110.
    EXPECT_EQ(Make(VEC4_DOT3_F32, {2, 0, 1}, "r1.x = r2.wzyx r3")->ComputeSourceChannelMask(0), 0b1110);
    EXPECT_EQ(Make(VEC4_DOT_HOMOGENEOUS_F32, {2, 0, 1}, "r1.x = r2 r3")->ComputeSourceChannelMask(1), 0b1111);
    // An immediate has no channels to read, so its mask is empty.
    EXPECT_EQ(Make(VEC4_ADD_F32, {2, 0, 1}, "r1 = r2 #1")->ComputeSourceChannelMask(1), 0);
}

TEST_F(Instruction, LaneGroupsFollowWidthGroupAndPacking)
{
    const struct
    {
        uint32_t width, group, part;
        const char* destination;
        uint8_t code;
    } cases[] = {{8, 3, 0, "r1", 5},  {8, 1, 0, "r1:packed", 7}, {16, 0, 1, "r1", 3},
                 {16, 2, 1, "r1", 5}, {16, 1, 0, "r1", 1},       {16, 2, 0, "r1:packed", 11},
                 {32, 0, 0, "r1", 1}, {4, 2, 0, "r1", 2},        {8, 0, 0, "none", 1}};
    // The group is set on the instruction, while the part is an argument of the query. The last
    // row has no destination register and still expects a code.
    for (const auto& test : cases)
    {
        const auto move = Make(MOV, {1, 0, 1}, test.destination, test.width);
        move->SetChannelGroup(test.group);
        EXPECT_EQ(move->GetExecutionGroupCode(0, test.part), LANE_GROUP{test.code}) << test.width << ' ' << test.group;
    }
}

TEST_F(Instruction, SomeSequencesMayNotShareRegistersWithTheirSources)
{
    const PLATFORM_STR loomA = MakePlatform(RENDER_CORE_FAMILY::LOOM_A);
    // A plain ADD_F32 at width 16 may share its registers; the packed 16-bit destination in the
    // next line changes that.
    EXPECT_FALSE(Make(ADD_F32, {2, 0, 1}, "r1 = r2 r3", 16)->NeedsSeparateOperands(loomA));
    EXPECT_TRUE(Make(ADD_F32, {2, 0, 1}, "r1:16:packed = r2:16 r3", 16)->NeedsSeparateOperands(loomA));
    // The empty operand text shows that the opcode decides here, and for FLOOR_F32 the opcode
    // together with the width.
    EXPECT_TRUE(Make(MAD_I32, {3, 0, 1}, "")->NeedsSeparateOperands(loomA));
    EXPECT_TRUE(Make(FLOOR_F32, {1, 0, 1}, "", 16)->NeedsSeparateOperands(loomA));
    EXPECT_FALSE(Make(FLOOR_F32, {1, 0, 1}, "", 8)->NeedsSeparateOperands(loomA));
    // At width 16 the source is one register, r2:x1, and the destination is wider. The answer
    // depends on the platform: LOOM_A needs separate registers and the bench's own platform
    // doesn't.
    const auto widening = Make(MOV, {1, 0, 1}, "r4 = r2:x1", 16);
    EXPECT_TRUE(widening->NeedsSeparateOperands(loomA) && !widening->NeedsSeparateOperands(Platform()));
}

TEST_F(Instruction, ACopyIsAnIdentityWhenAllItsRegistersCoincide)
{
    struct : CRegisterResolver
    {
        // Keeps the last two digits, so 111 resolves to 11 while 10 stays 10.
        uint32_t Resolve(uint32_t number) override { return number % 100; }
    } lastDigits;
    // The destination covers r10 and r11. The second source is r111, which coincides with r11 once
    // resolved, so the combine is an identity with the resolver and not without it.
    const auto combine = Make(COMBINE, {2, 0, 1}, "r10:x2 = r10 r111", 8, IR_KIND::COMBINE);
    EXPECT_FALSE(combine->IsIdentityCopy(nullptr));
    EXPECT_TRUE(combine->IsIdentityCopy(&lastDigits));
    EXPECT_TRUE(Make(COPY_FLAG, {0, 1, 0, 1}, "f1 = f1")->IsIdentityCopy(nullptr));
    // The register is the same, but the packed layout differs, so the copy moves data.
    EXPECT_FALSE(Make(COPY, {1, 0, 1}, "r1:packed = r1")->IsIdentityCopy(nullptr));
    // Through a narrower view a copy onto its own register widens or narrows the value.
    EXPECT_FALSE(Make(COPY, {1, 0, 1}, "r1 = r1:16")->IsIdentityCopy(nullptr));
    EXPECT_FALSE(Make(COPY, {1, 0, 1}, "r1:8 = r1")->IsIdentityCopy(nullptr));
    EXPECT_TRUE(Make(COPY, {1, 0, 1}, "r1:16 = r1:16")->IsIdentityCopy(nullptr));
    EXPECT_FALSE(Make(COPY, {1, 0, 1}, "r1 = #1")->IsIdentityCopy(nullptr));
    // Equal registers aren't enough: a MOV isn't taken for a copy.
    EXPECT_FALSE(Make(MOV, {1, 0, 1}, "r1 = r1")->IsIdentityCopy(nullptr));
}

TEST_F(Instruction, MarksPassOnlyThroughCopies)
{
    CBitVector marks;
    bool changed = false;
    // Both registers start marked, so the copy finds nothing to change. It has to come first, as
    // the NOT clears the mark of r2.
    ASSERT_TRUE(marks.Set(1) && marks.Set(2));
    Make(COPY, {1, 0, 1}, "r1 = r2")->PropagateRegisterBits(marks, changed);
    EXPECT_FALSE(changed);
    // The result r1 is still marked, but NOT isn't a copy, so its source loses the mark and
    // `changed` reports it.
    Make(NOT, {1, 0, 1}, "r1 = r2")->PropagateRegisterBits(marks, changed);
    EXPECT_TRUE(changed && !marks.Test(2));
}

TEST_F(Instruction, DedicatedDestinationsShareTheFixedTable)
{
    // Starts unassigned and outlives the loop: the first round fills it, and the second must get
    // the same registers from it instead of new ones.
    uint32_t table[] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
    for (int round = 0; round < 2; ++round)
    {
        const auto send = Make(SAMPLE, {.destinations = 4}, "r1 r2:x2 r3 r4");
        // Bits 1 to 3 make all but the first destination dedicated, so r1 keeps its number.
        send->dedicatedMask = 0b1110;
        send->MapDestinationsToFixedRegisters(numbering, table);
        // The dedicated registers begin at 100, and the next is 102 because r2:x2 takes two. The
        // table has three entries for four destinations, and the last is expected as 0.
        const uint32_t expected[] = {1, 100, 102, 0};
        for (uint32_t index = 0; index < 4; ++index)
            EXPECT_EQ(send->Destination(index).Register(), expected[index]);
    }
}

TEST_F(Instruction, ConstantsTakeTheFormOfTheirDestination)
{
    const struct
    {
        const char* destination;
        // A saturated integer is clamped to the narrow type and then extended: -300 becomes -128
        // in 32 bits. A narrowed one keeps its low bits with zeros above: 70000 - 65536 = 4464,
        // and -1 becomes 0xFF. With neither, 70000 passes unchanged even at 16 bits.
        uint32_t value, expected;
    } cases[] = {
        {"r1:u32:16:sat", 70000, 0xFFFF},
        {"r1:u32:16:narrow", 70000, 70000 & 0xFFFF},
        {"r1:u32:16", 70000, 70000},
        {"r1:i32:8:sat", 0u - 300, 0u - 128},
        {"r1:i32:8:narrow", 0u - 1, 0xFF},
        {"r1:f32:sat", 0x40000000, 0x3F800000},
        {"r1:f32:sat", 0x7FC00000, 0},
        {"r1:f32:sat", 0x80000000, 0},
        {"r1:f32:sat", 1, 1},
        {"r1:f32:16:narrow", 0x3F801FFF, 0x3F800000},
        {"r1:f32:16:narrow", 0xFFC00000, 0x7FFFFFFF},
    };
    // Saturation turns 2.0 into 1.0, and both NaN and -0 into +0, while the smallest denormal
    // stays. Narrowing to 16 bits rounds toward zero: 0x3F801FFF has all 13 bits set that a half
    // float lacks, and still becomes 1.0 rather than the next value up.
    for (const auto& test : cases)
        EXPECT_EQ(Make(MOV, {1, 0, 1}, test.destination)
                      ->ConvertValueForDestination(0, {test.value, false, OPERAND_SELECTOR::FULL})
                      .value,
                  test.expected)
            << test.destination;

    // Both are 1.0: as a 32-bit float, and as the bit pattern 0x3C00 of a half float.
    constexpr SKnownConstant asFloat = {0x3F800000, true, OPERAND_SELECTOR::BITS16},
                             asBits = {0x3C00, false, OPERAND_SELECTOR::BITS16};
    // An integer destination takes the pattern of the half, and a float destination takes the
    // value, so the two forms convert into each other.
    EXPECT_EQ(Make(MOV, {1, 0, 1}, "r1:u32")->ConvertValueForDestination(0, asFloat), asBits);
    EXPECT_EQ(Make(MOV, {1, 0, 1}, "r1:f32")->ConvertValueForDestination(0, asBits), asFloat);
}

TEST_F(Instruction, KnownSourcesTakeTheirModifiersByType)
{
    // The second record for r2 replaces the first, so the expected values derive from -5 and not
    // from 1.
    ASSERT_TRUE(constants.RecordRegisterConstant(2, {1}).Succeeded() &&
                constants.RecordRegisterConstant(2, {0u - 5}).Succeeded());
    const auto add = Make(ADD_I32, {3, 0, 1}, "r1 = |r2| -r2 r3");
    // 77 stands for "not known"; it differs from all the known values expected here.
    const auto valueOf = [&](uint32_t source, IR_TYPE type) {
        add->sourceType = type;
        return add->GetConstantSourceValue(source, constants).value_or(SKnownConstant{77}).value;
    };
    EXPECT_EQ(valueOf(0, IR_TYPE::I32), 5u);
    // As a float, the absolute value clears the sign bit: 0xFFFFFFFB becomes 0x7FFFFFFB. As an
    // unsigned integer, in the next line, it changes nothing.
    EXPECT_EQ(valueOf(0, IR_TYPE::F32), 0x7FFFFFFBu);
    EXPECT_EQ(valueOf(0, IR_TYPE::U32), 0u - 5);
    // The value of r2 is known, but a negated unsigned source is left unknown. In the next line it
    // is r3 that has no constant.
    EXPECT_EQ(valueOf(1, IR_TYPE::U32), 77u);
    EXPECT_EQ(valueOf(2, IR_TYPE::I32), 77u);

    // Channels run from 0 to 3, so 4 is refused.
    EXPECT_EQ(constants.RecordRegisterChannelConstant(3, 4, {}), ErrorCode::Failed());
    EXPECT_TRUE(constants.RecordRegisterChannelConstant(3, 1, {8}).Succeeded());
    // Channel 1 holds 8 and the second flag negates it. Channel 0 of the same register was not
    // recorded and stays unknown.
    EXPECT_EQ(add->GetComponentConstantValue(2, 1, IR_TYPE::I32, false, true, constants)->value, 0u - 8);
    EXPECT_FALSE(add->GetComponentConstantValue(2, 0, IR_TYPE::I32, false, false, constants));
}

TEST_F(Instruction, TheVisitorSortsAccessesByOperand)
{
    struct SVisitor : CRegisterAccessVisitor
    {
        using CRegisterAccessVisitor::CRegisterAccessVisitor;
        void EndTiedAccessGroup() override {}
        // Prints the four sets in a fixed order, each closed by a bar, so an access sorted into
        // the wrong set moves to another section of the text.
        void EndAccessGroup() override
        {
            for (const CAccessSet* set : {&m_writes, &m_reads, &m_flagWrites, &m_flagReads})
            {
                for (uint32_t index = 0; index < set->Size(); ++index)
                    text += std::to_string(GetLayoutRegister(m_instruction, (*set)[index])) + ' ';
                text += '|';
            }
        }
        std::string text;
    };
    // At width 16, r10 covers r10 and r11. Piece 1 of 2 of the destination is therefore r11, and a
    // read of the whole destination gives 10 and 11.
    const auto compare = Make(CMP_F32, {3, 1, 1, 1}, "r10 f1 = r20:x5 #1 r30:x1 f2", 16);
    SVisitor visitor(*compare);
    visitor.AddExtraDestinationWrite();
    visitor.AddDestinationWritePiece(0, 1, 2);
    // Three registers from offset 2 of r20 are 22 to 24, and the set lists them from the highest
    // down.
    visitor.AddSourceReadRange(0, 2, 3);
    // Source 1 is an immediate and adds no access. Source 2 has a single register, so its second
    // piece is still r30.
    visitor.AddSourceReadPiece(1, 1, 2);
    visitor.AddSourceReadPiece(2, 1, 2);
    visitor.AddDestinationRead(0);
    visitor.AddExtraSourceRead();
    visitor.EndAccessGroup();
    EXPECT_EQ(visitor.text, "11 |24 23 22 30 10 11 |1 |2 |");
}

} // namespace
} // namespace TARN
