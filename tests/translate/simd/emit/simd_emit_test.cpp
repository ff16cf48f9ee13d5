// The operand flow and the core emitters, at each program width. Expected IR names its registers by where the register map
// keeps them (the source-channel register of source 0, channel x, instance 1, ...), so the tests say which register each
// operand must be, not which number it happened to get.
#include "tests/translate/simd/simd_test_translator.h"

#include "support/failed_check.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <functional>
#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

/// The text with each "{}" replaced by the next argument.
template <class... Arguments>
std::string Format(std::string_view text, const Arguments&... arguments)
{
    // Each argument needs a "{}" of its own in the text, as a search that finds none isn't
    // handled. Format("r{}{}", 5, ":x2") gives "r5:x2".
    std::ostringstream out;
    auto next = [&](const auto& argument) {
        const size_t at = text.find("{}");
        out << text.substr(0, at) << argument;
        // The view is this function's own copy, so cutting it leaves the caller's text alone. The
        // next search starts behind the placeholder, and a "{}" inside an argument is never
        // replaced.
        text.remove_prefix(at + 2);
    };
    (next(arguments), ...);
    out << text;
    return out.str();
}

/// A handler as the later levels write them: a two-source operation on the instruction's operands.
ErrorCode TranslateBinary(CSimdTranslator& simd, const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block)
{
    // The scope is given the IL instruction, unlike in the cases that call an emitter directly.
    // The temporaries below belong to it and must not outlive it.
    CEmitScope scope(simd.GetSimdRegisterMap(), simd, block, &il);
    CTemporary left(scope), right(scope), result(scope);
    // A flag has one component and one row. It stays without effect when the instruction isn't
    // predicated.
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    // The sources are loaded before the destination is stored, so an instruction that reads and
    // writes the same IL register still reads its old value.
    TARN_TRY(simd.LoadSource(0, left));
    TARN_TRY(simd.LoadSource(1, right));
    // For a predicated write this is the step that brings in the old values and the flag, so it
    // has to come before the operation that overwrites the result.
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    TARN_TRY(simd.EmitBinary(opcode, CSimdTranslator::DestinationOf(il, 0, result), SEmitModifiers::Of(il),
                             CSimdTranslator::SourceOf(il, 0, left), CSimdTranslator::SourceOf(il, 1, right)));
    // Storing is what makes the result visible to later instructions: it re-points the IL register
    // at the registers of the result.
    return simd.StoreDestination(result);
}

// Fixture for the handler and the core emitters at the three widths. `Run` appends to one block
// and the bench lives for the whole case, so a second `Run` sees the registers that the first one
// re-pointed. A case that wants a listing of its own clears the block first.
class SimdEmit : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    // A 32-lane program is two instances of 16 lanes; the narrower ones are a single instance.
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    /// The lanes of an instruction of instance `instance`: its width and channel group.
    std::string At(uint32_t instance) const { return Width() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    /// A register of a value at the width.
    std::string R(uint32_t number) const { return Format("r{}{}", number, Width() == 8 ? "" : ":x2"); }
    std::string Source(uint32_t source, uint32_t channel, uint32_t instance)
    {
        // These helpers ask the map at the moment of the call. A name that must survive a reset or
        // a store has to be fetched before it.
        return R(bench.map.GetSourceChannelRegister(source, channel, instance));
    }
    std::string Destination(uint32_t destination, uint32_t channel, uint32_t instance)
    {
        return R(bench.map.GetDestinationChannelRegister(destination, channel, instance));
    }
    std::string Temporary(uint32_t number, uint32_t channel, uint32_t instance)
    {
        // A store moves an IL register to another place, so after `Run` this names the new value
        // of a written register, not the one the instruction started from.
        return R(bench.map.GetFile1ElementRegister(number, channel, instance));
    }
    /// One line for each instance.
    std::string PerInstance(const std::function<std::string(uint32_t)>& line) const
    {
        // Fits emissions that finish all the instances of one value before the next value, as the
        // source loads do. Where the channels run inside the instance, the cases write their own
        // loops.
        std::string lines;
        for (uint32_t instance = 0; instance < Instances(); ++instance)
            lines += line(instance) + "\n";
        return lines;
    }

    ErrorCode Run(std::string_view il, IR_OPCODE opcode)
    {
        // The member keeps the program alive after `Run` returns, because cases pass its first
        // instruction to the reset later. The next `Run` replaces it.
        list = TARN::Test::Assemble(il);
        // Failed checks are kept outside the bench, so one left by an earlier step would otherwise
        // be reported for this instruction.
        ClearFailedCheck();
        const ErrorCode status = TranslateBinary(bench.simd, *list->GetAt(0), opcode, bench.block);
        // A failing status alone doesn't say where it came from. The first failed check adds its
        // place and reason, and the status still goes back to the caller.
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        return status;
    }
    std::string Text() const { return PrintInstructions(bench.block); }

    SSimdBench bench{GetParam()};
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdEmit, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdEmit, AHandlerLoadsEachSourceChannelOnceAndRebindsItsDestination)
{
    // The write mask .xy doesn't limit the loads: channel w of the source is copied too, though no
    // addition reads it.
    ASSERT_TRUE(Run("ADD r0.xy, r1.yxxw, l(1.0)", ADD_F32).Succeeded());

    // Source 0 reads r1 through its swizzle: channels y, x and w, the repeated x loaded once. Source 1, one immediate
    // value, is moved once and read by every channel.
    std::string expected;
    // Each entry is the source channel with the component of r1 that it reads. Channel 2 is
    // missing because it repeats the x of channel 1. The instances run inside the channel here.
    for (const auto& [channel, component] : {std::pair(0u, 1u), std::pair(1u, 0u), std::pair(3u, 3u)})
        expected += PerInstance([&](uint32_t instance) {
            return Format("COPY {} {} = {}", At(instance), Source(0, channel, instance), Temporary(1, component, instance));
        });
    // The immediate is printed as its bits, and 0x3f800000 is 1.0f.
    expected +=
        PerInstance([&](uint32_t instance) { return Format("MOV {} {} = #0x3f800000", At(instance), Source(1, 0, instance)); });
    // The additions go the other way round from the loads: all channels of one instance, then the
    // next instance. At width 32 that is x and y of lanes 0 to 15, then x and y of lanes 16 to 31.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        for (uint32_t channel : {0u, 1u})
            expected += Format("ADD_F32 {} {} = {} {}\n", At(instance), Destination(0, channel, instance),
                               Source(0, channel, instance), Source(1, 0, instance));
    EXPECT_EQ(Text(), expected);

    // The write re-pointed r0 at the results: the next reader copies from them, and the next result is a new register.
    const std::string firstResult = Destination(0, 0, 0);
    // Without this reset the next instruction would write its result into the registers that now
    // hold r0, and destroy the value it is about to read.
    bench.simd.InvalidateOperandRegisters(*list->GetAt(0));
    bench.block.Clear();
    ASSERT_TRUE(Run("ADD r2.x, r0.x, r0.y", ADD_F32).Succeeded());
    EXPECT_NE(Destination(0, 0, 0), firstResult);
    const std::string reads = Text();
    // The line break in the pattern ends the register name, so r1 can't be found in r12.
    EXPECT_NE(reads.find(Format("= {}\n", firstResult)), std::string::npos) << reads;
}

TEST_P(SimdEmit, AnImmediateFirstSourceTradesPlacesOnlyWhereTheOpcodeAllows)
{
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary seven(scope, {.components = 1});
    // Only channel 0 exists in this temporary. It holds a value and no registers until an emitter
    // has to move it into some.
    seven.SetImmediate(0, 7);
    CTemporary value(scope, {.components = 1}), result(scope, {.components = 1});
    value.AllocateRegisters();
    result.AllocateRegisters();
    // The name is looked up on each call. For `seven` that matters: it has a register only after
    // the second emission, so its expected lines are built after that call.
    auto reg = [&](CTemporary& temporary, uint32_t instance) { return R(temporary.GetRegister(instance, 0, 0)); };

    // AND commutes: the register goes first and no move is made.
    ASSERT_TRUE(bench.simd.EmitBinary(AND, COperandRef(result), {}, SOperandRecord(seven), SOperandRecord(value)).Succeeded());
    std::string expected = PerInstance([&](uint32_t instance) {
        return Format("AND {} {} = {} #0x7", At(instance), reg(result, instance), reg(value, instance));
    });
    EXPECT_EQ(Text(), expected);
    // The temporary is still immediate, which shows that the operands were exchanged and no
    // register was filled.
    EXPECT_TRUE(seven.IsImmediate());

    // SHL doesn't: the immediate is moved into a register first.
    ASSERT_TRUE(bench.simd.EmitBinary(SHL, COperandRef(result), {}, SOperandRecord(seven), SOperandRecord(value)).Succeeded());
    // The block isn't cleared between the two halves of the case, so the expected text grows with
    // it.
    expected += PerInstance([&](uint32_t instance) { return Format("MOV {} {} = #0x7", At(instance), reg(seven, instance)); });
    expected += PerInstance([&](uint32_t instance) {
        return Format("SHL {} {} = {} {}", At(instance), reg(result, instance), reg(seven, instance), reg(value, instance));
    });
    EXPECT_EQ(Text(), expected);
}

TEST_P(SimdEmit, AnImmediateTemporaryTakesOneMoveForEachDistinctValue)
{
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary constant(scope);
    // The channels hold 1, 1, 2 and 1: two distinct values, with the odd one between equal ones,
    // so that w has to find the register of x again.
    for (uint32_t channel = 0; channel < 4; ++channel)
        constant.SetImmediate(channel, channel == 2 ? 2 : 1);
    CTemporary value(scope);
    value.AllocateRegisters();
    CTemporary result(scope);
    result.AllocateRegisters();
    // SUB_U32 takes no immediate at all: both sources end in registers, x, y and w of the constant in one.
    ASSERT_TRUE(
        bench.simd.EmitBinary(SUB_U32, COperandRef(result), {}, SOperandRecord(value), SOperandRecord(constant)).Succeeded());
    // Filling the registers changes the temporary itself, so a later use of it reads registers and
    // makes no further moves.
    EXPECT_FALSE(constant.IsImmediate());
    EXPECT_EQ(constant.GetComponentRegister(0), constant.GetComponentRegister(3));
    EXPECT_NE(constant.GetComponentRegister(0), constant.GetComponentRegister(2));
    const std::string text = Text();
    size_t moves = 0;
    // Counts the moves by their name in the listing. Two distinct values give 2 at widths 8 and
    // 16, and 4 at width 32, where each instance fills its own registers.
    for (size_t at = text.find("MOV "); at != std::string::npos; at = text.find("MOV ", at + 1))
        ++moves;
    EXPECT_EQ(moves, 2u * Instances()) << text;
}

TEST_P(SimdEmit, APredicatedInstructionKeepsTheOldValueOfItsChannels)
{
    // The lanes that the predicate leaves off keep r0, so the written channels x and y start from it; z and w don't.
    std::string before[2][4];
    // The names have to be taken before the instruction runs, because its store re-points r0 and
    // the old registers could no longer be asked for.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        for (uint32_t channel = 0; channel < 4; ++channel)
            before[instance][channel] = Temporary(0, channel, instance);
    ASSERT_TRUE(Run("(p0.x) ADD r0.xy, r1, r2", ADD_F32).Succeeded());
    const std::string text = Text();
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        // The predicate p0 lives in flag register 0 of each instance, and the listing shows it as
        // the last operand of the addition.
        const std::string flag = Format("f{}", bench.map.GetFlagRegister(0, instance));
        for (uint32_t channel : {0u, 1u})
        {
            const std::string result = Destination(0, channel, instance);
            // The old value must land in the very register that the addition writes; a copy into
            // any other one would leave the switched-off lanes undefined. Searching for single
            // lines leaves the order of the loads open.
            EXPECT_NE(text.find(Format("COPY {} {} = {}\n", At(instance), result, before[instance][channel])), std::string::npos)
                << text;
            EXPECT_NE(text.find(Format("ADD_F32 {} {} = {} {} {}\n", At(instance), result, Source(0, channel, instance),
                                       Source(1, channel, instance), flag)),
                      std::string::npos)
                << text;
        }
        // Channel z isn't written, so its old register may not be copied anywhere.
        EXPECT_EQ(text.find(Format("= {}\n", before[instance][2])), std::string::npos) << text;
    }
}

TEST_P(SimdEmit, MovesCopyPlainValuesAndTypeModifiedOnes)
{
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary from(scope), to(scope);
    from.AllocateRegisters();
    to.AllocateRegisters();
    // The second argument picks the one channel to move, 0 for x here and 1 for y below, so each
    // call makes one instruction for each instance.
    ASSERT_TRUE(bench.simd.EmitMov(COperandRef::InitWithSwizzle(to, 0), {}, SOperandRecord(from)).Succeeded());
    SOperandRecord negated(from);
    // The sign belongs to this operand record, not to the temporary, which the first move has
    // already read without it.
    negated.isNegated = true;
    ASSERT_TRUE(bench.simd.EmitMov(COperandRef::InitWithSwizzle(to, 1), {}, negated).Succeeded());
    // A plain value only needs its bits moved, so it becomes COPY; the negated one becomes MOV,
    // which can carry a source modifier.
    std::string expected = PerInstance([&](uint32_t instance) {
        return Format("COPY {} {} = {}", At(instance), R(to.GetRegister(instance, 0, 0)), R(from.GetRegister(instance, 0, 0)));
    });
    expected += PerInstance([&](uint32_t instance) {
        return Format("MOV {} {} = -{}", At(instance), R(to.GetRegister(instance, 0, 1)), R(from.GetRegister(instance, 0, 1)));
    });
    EXPECT_EQ(Text(), expected);
    // The last instruction is the negated move of the last instance. Flipping a sign depends on
    // how the bits are read, so it is typed as F32.
    EXPECT_EQ(bench.block.Last()->Destination(0).DataType(), IR_TYPE::F32) << "a negation needs a type";
}

TEST_P(SimdEmit, ACompareWritesTheFlagOfItsResult)
{
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary left(scope), flag(scope, {.components = 1, .rows = 1});
    left.AllocateRegisters();
    // The flag has one component, so only x of `left` is compared, once for each instance. The
    // immediate 0.0 stays in the instruction as its second source, without a move.
    ASSERT_TRUE(bench.simd
                    .EmitCompare(CMP_F32, COperandRef(flag), {.comparison = IL_COMPARISON::LESS}, SOperandRecord(left),
                                 SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, 0.0f))
                    .Succeeded());
    EXPECT_EQ(Text(), PerInstance([&](uint32_t instance) {
                  return Format("CMP_F32 {} f{} = {} #0", At(instance), flag.GetRegister(instance, 0, 0),
                                R(left.GetRegister(instance, 0, 0)));
              }));
}

TEST_P(SimdEmit, ARefusedAllocationGivesStatusFourAndLeaksNothing)
{
    // The program is assembled outside the body, so the refused allocations are those of the
    // translation and not of the assembler.
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("ADD r0.xy, r1.yxxw, l(1.0)");
    TARN::Test::FailEachAllocationInTurn([&] {
        // Pool and block are new in each run, so nothing that a failed run left half built reaches
        // the next one.
        CObjectPool pool;
        if (!pool.Initialize())
            return ErrorCode::OutOfMemory();
        CIRInstructionList block(pool);
        const ErrorCode status = TranslateBinary(bench.simd, *program->GetAt(0), ADD_F32, block);
        // A run may end in two ways only, with success or with the status of exhausted memory. Any
        // other error would mean that a refused allocation was taken for something else.
        EXPECT_TRUE(status.Succeeded() || status.word == ErrorCode::OutOfMemory().word) << status.word;
        return status;
    });
}

TEST(SimdOperandChannels, RegisterFilesWithoutALoadAndThoseThisLevelRefuses)
{
    SSimdBench bench(8);
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MOV r0, v1\nMOV r0, c3.z\nMOV r0, primitive_id");
    ASSERT_EQ(program->GetCount(), 3u);
    CEmitScope scope(bench.map, bench.simd, bench.block, program->GetAt(0));
    uint8_t flags = 0;
    // The channel is loaded directly, without a handler around it. The constant's single element
    // is spread over all lanes by BROADCAST, where a temporary would be copied lane by lane.
    ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, *program->GetAt(1), 0, 0, bench.block).Succeeded());
    // A constant register holds two constants: c3 is the upper half of its register, z its element 2 + 4.
    EXPECT_EQ(PrintInstructions(bench.block),
              Format("BROADCAST (8) r{} = r{}.6\n", bench.map.GetSourceChannelRegister(0, 0, 0), bench.map.GetFile7Register(3)));
    // The exact status is compared, not just failure, so that running out of memory can't pass for
    // the refusal.
    EXPECT_EQ(bench.simd.LoadSourceChannel(flags, *program->GetAt(2), 0, 0, bench.block).word, ErrorCode::ERROR_FLAG);
}

TEST(SimdOperandChannels, TheResetGivesOnlyTheDestinationsOfTheInstructionNewRegisters)
{
    // The widest program is used because one of the checked registers belongs to the second
    // instance.
    SSimdBench bench(32);
    // The multiplication writes two destinations, r0 and r1. The IF writes none, so its reset must
    // leave everything as it is.
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MUL_WIDE_U32 r0, r1, r2, r3\nIF.nz r0.x");
    CSimdRegisterMap& map = bench.map;
    // Asking for a register is what numbers it, so these are read before the reset. They are a
    // destination that the multiplication lacks, row 1 of one that it has, and a source.
    const uint32_t kept[] = {map.GetDestinationChannelRegister(2, 0, 0), map.GetDestinationChannelRegister(0, 0, 0, 1),
                             map.GetSourceChannelRegister(0, 0, 0)};
    // Channel w of the second instance and the second destination show that the reset reaches past
    // the first channel, instance and destination.
    const uint32_t reset[] = {map.GetDestinationChannelRegister(0, 3, 1), map.GetDestinationChannelRegister(1, 0, 0)};
    bench.simd.InvalidateOperandRegisters(*program->GetAt(0));
    bench.simd.InvalidateOperandRegisters(*program->GetAt(1));
    EXPECT_EQ(map.GetDestinationChannelRegister(2, 0, 0), kept[0]);
    EXPECT_EQ(map.GetDestinationChannelRegister(0, 0, 0, 1), kept[1]) << "row 1 stays";
    EXPECT_EQ(map.GetSourceChannelRegister(0, 0, 0), kept[2]);
    EXPECT_NE(map.GetDestinationChannelRegister(0, 3, 1), reset[0]);
    EXPECT_NE(map.GetDestinationChannelRegister(1, 0, 0), reset[1]);
    const uint32_t end = map.GetTranslatedRegisterEnd();
    // An index outside the operands gives 0 and takes no number. Channels run from 0 to 3, so 4 is
    // the first one refused.
    EXPECT_EQ(map.GetSourceChannelRegister(9, 0, 0), 0u);
    EXPECT_EQ(map.GetSourceChannelRegister(0, 4, 0), 0u);
    EXPECT_EQ(map.GetTranslatedRegisterEnd(), end) << "an index out of range numbers nothing";
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(SimdEmitPreconditions, ALabelNeedsAnImmediateAndAGatherFourComponents)
{
    TARN::Test::SSimdBench bench(16);
    {
        // The inner block ends this scope before the second half begins, because a refused
        // emission leaves a scope unusable.
        CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
        ASSERT_TRUE(bench.simd.EmitLabelInstruction(SOperandRecord::InitImmediateBits(7)).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), "LABEL (0) = #0x7\n");
        CTemporary value(scope);
        value.AllocateRegisters();
        // A label's number has to be known when the instruction is made, so a value in registers
        // is refused.
        EXPECT_FALSE(bench.simd.EmitLabelInstruction(SOperandRecord(value)).Succeeded());
        // The move would be valid by itself. It fails because the scope remembers the refusal, so
        // a handler can't go on emitting after an error.
        EXPECT_FALSE(bench.simd.EmitMov(COperandRef(value), {}, SOperandRecord(value)).Succeeded())
            << "a failed scope emits nothing more";
    }
    bench.block.Clear();
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    // The destination has one component where the gather needs four. The source is complete, so
    // the destination alone causes the refusal.
    CTemporary scalar(scope, {.components = 1}), source(scope);
    source.AllocateRegisters();
    EXPECT_FALSE(bench.simd.EmitGatherComponents(COperandRef(scalar), SOperandRecord(source)).Succeeded());
    // The check comes before any emission, so a refused gather leaves no partial code behind.
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
