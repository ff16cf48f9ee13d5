#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/pass.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace TARN
{
namespace
{

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// An optimizer over the one block that the translator's `build` makes, and that block's instructions in order; nothing is
/// entered in the chains yet.
struct SBuiltBlock
{
    SBuiltBlock(const CTestTranslator::CBuild& build, uint32_t width, bool isVec4) : translator(target, width, isVec4)
    {
        translator.build = build;
    }

    ErrorCode Create()
    {
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        for (CIRInstruction& instruction : optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0)->Instructions())
            instructions.push_back(&instruction);
        return ErrorCode::Ok();
    }

    CTestTarget target;
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    std::vector<CIRInstruction*> instructions;
};

/// r5 = 1.5 saturated, r6 = -2 saturated, r7 = 1.5; readers of each, r7 negated and absolute; two copies of a sum.
ErrorCode BuildConstants(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir(instructions, platform);
    TARN_TRY(ir.Saturate().Mov(IRRegister(5).Typed(IR_TYPE::F32), IRImmediate(1.5f)));
    TARN_TRY(ir.Saturate().Mov(IRRegister(6).Typed(IR_TYPE::F32), IRImmediate(-2.0f)));
    TARN_TRY(ir.Mov(IRRegister(7).Typed(IR_TYPE::F32), IRImmediate(1.5f)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(10), IRRegister(5), IRRegister(6)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(11), IRRegister(7).Negated(), IRImmediate(Bits(-3.0f))));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(12), IRRegister(7).Absolute(), IRRegister(10)));
    TARN_TRY(ir.Copy(IRRegister(13), IRRegister(10)));
    return ir.Copy(IRRegister(14), IRRegister(13));
}

class CPassOperands : public testing::Test, protected SBuiltBlock
{
protected:
    CPassOperands() : SBuiltBlock(BuildConstants, 8, false) {}

    void SetUp() override
    {
        ASSERT_TRUE(Create().Succeeded());
        ASSERT_TRUE(TrackAllInstructions(*optimizer).Succeeded());
        ASSERT_EQ(instructions.size(), 8u);
    }
};

TEST_F(CPassOperands, FindsConstantsWithSaturationAndModifiers)
{
    CPass pass(*optimizer);
    struct SCase
    {
        uint32_t instruction;
        uint32_t source;
        uint32_t expected;
    };
    // Saturation clamps the loaded value; modifiers apply to what a definition loads, never to an immediate.
    const SCase cases[] = {
        {3, 0, Bits(1.0f)}, {3, 1, Bits(0.0f)}, {4, 0, Bits(-1.5f)}, {4, 1, Bits(-3.0f)}, {5, 0, Bits(1.5f)},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.instruction << " " << test.source);
        uint32_t value = 0;
        ASSERT_TRUE(pass.GetSourceConstant(*instructions[test.instruction], test.source, value));
        EXPECT_EQ(value, test.expected);
    }
    uint32_t value = 0;
    // The sum is not a constant load.
    EXPECT_FALSE(pass.GetSourceConstant(*instructions[5], 1, value));
}

TEST_F(CPassOperands, ReplacesEveryPlainUseAndKeepsTheChainsRight)
{
    CPass pass(*optimizer);
    bool isComplete = false;
    // The copy reads r13 whole: it reads the immediate.
    ASSERT_TRUE(pass.ReplaceUsesWithOperand(13, SIROperand::MakeImmediate(Bits(4.0f)), isComplete).Succeeded());
    EXPECT_TRUE(isComplete);
    EXPECT_EQ(optimizer->Chains().CountUses(13), 0u);
    EXPECT_TRUE(instructions[7]->Source(0).IsImmediate());
    // r7's readers negate it and take its absolute value, which the immediate in their place would not: they keep r7.
    ASSERT_TRUE(pass.ReplaceUsesWithOperand(7, SIROperand::MakeImmediate(Bits(4.0f)), isComplete).Succeeded());
    EXPECT_FALSE(isComplete);
    EXPECT_EQ(optimizer->Chains().CountUses(7), 2u);
    EXPECT_TRUE(instructions[4]->Source(0).IsRegister(7) && instructions[4]->Source(0).IsNegated());
    EXPECT_TRUE(instructions[5]->Source(0).IsRegister(7) && instructions[5]->Source(0).IsAbsolute());
    // Replacing by a register enters the readers on the new register's chain.
    ASSERT_TRUE(pass.ReplaceUsesWithOperand(10, instructions[3]->Source(0), isComplete).Succeeded());
    EXPECT_TRUE(isComplete);
    EXPECT_EQ(optimizer->Chains().CountUses(10), 0u);
    EXPECT_TRUE(optimizer->Chains().HasUse(5, *instructions[5]));
    EXPECT_FALSE(pass.HasChanged());
}

TEST_F(CPassOperands, FollowsCopiesToTheProducer)
{
    CPass pass(*optimizer);
    EXPECT_EQ(pass.FindProducerThroughMoves(instructions[3], 0), instructions[3]);
    EXPECT_EQ(pass.FindProducerThroughMoves(instructions[7], 0), instructions[3]);
    // A copy of another channel group ends the chain.
    EXPECT_EQ(pass.FindProducerThroughMoves(instructions[7], 1), nullptr);
    EXPECT_EQ(pass.FindProducerThroughMoves(nullptr, 0), nullptr);
}

/// r20 holds 1 to 8, one a lane; r21 holds 5 in all eight lanes, r22 in four. Readers: one element of r20, r20 whole, r21
/// whole, r22 whole, four elements of r22, r21 at sixteen lanes, which takes a second register.
ErrorCode BuildLaneImmediates(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir(instructions, platform);
    const auto load = [&](uint32_t number, std::initializer_list<uint32_t> values) -> ErrorCode {
        CRefPtr<CIRAluInstruction> lanes;
        TARN_TRY(
            CreateAluInstruction(lanes, ir.Pool(), IR_OPCODE::MOV_IMM_LANES, platform, 8, static_cast<uint32_t>(values.size())));
        uint32_t lane = 0;
        for (const uint32_t value : values)
            lanes->SetSourceImmediate(lane++, value);
        lanes->SetDestinationOperand(0, SIROperand::MakeDestination(number));
        lanes->SetNoMask();
        return ir.Insert(std::move(lanes));
    };
    TARN_TRY(load(20, {1, 2, 3, 4, 5, 6, 7, 8}));
    TARN_TRY(load(21, {5, 5, 5, 5, 5, 5, 5, 5}));
    TARN_TRY(load(22, {5, 5, 5, 5}));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(30), IRElement(20, 3), IRRegister(20)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(31), IRRegister(21), IRRegister(22)));
    SIROperand quad = SIROperand::MakeSource(22);
    quad.SetReplicated();
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(32), quad, IRImmediate(1u)));
    return ir.Width(16).Rows(2).Alu(IR_OPCODE::ADD_I32, IRRegister(33), SIROperand::MakeSource(21, 2), IRImmediate(1u));
}

/// A question to GetSourceConstant: the reader and its source, and the constant that the read finds, if it is one.
struct SConstantCase
{
    const char* read;
    uint32_t reader;
    uint32_t source;
    std::optional<uint32_t> expected;
};

/// Builds the program of one block, lets `adjust` change its instructions, enters them in the chains and asks each case.
void ExpectSourceConstants(const CTestTranslator::CBuild& build, uint32_t count,
                           const std::function<void(std::vector<CIRInstruction*>&)>& adjust, std::span<const SConstantCase> cases)
{
    SBuiltBlock built(build, 8, false);
    ASSERT_TRUE(built.Create().Succeeded());
    std::vector<CIRInstruction*>& instructions = built.instructions;
    COptimizer* const optimizer = built.optimizer.Get();
    ASSERT_GE(instructions.size(), count);
    adjust(instructions);
    ASSERT_TRUE(TrackAllInstructions(*optimizer).Succeeded());
    CPass pass(*optimizer);
    for (const SConstantCase& test : cases)
    {
        SCOPED_TRACE(test.read);
        uint32_t value = 0;
        EXPECT_EQ(pass.GetSourceConstant(*instructions[test.reader], test.source, value), test.expected.has_value());
        if (test.expected)
        {
            EXPECT_EQ(value, *test.expected);
        }
    }
}

TEST(CPassLaneImmediates, AreAConstantOnlyWhereEveryLaneReadHoldsOneValue)
{
    const SConstantCase cases[] = {
        {"one element: its lane's immediate", 3, 0, 4u},
        {"every lane, each its own immediate", 3, 1, std::nullopt},
        {"every lane the same immediate", 4, 0, 5u},
        {"lanes 4 to 7, never written", 4, 1, std::nullopt},
        {"four elements, all written with one value", 5, 0, 5u},
        {"a second register, which is another one", 6, 0, std::nullopt},
    };
    ExpectSourceConstants(
        BuildLaneImmediates, 7, [](std::vector<CIRInstruction*>&) {}, cases);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

constexpr uint8_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return static_cast<uint8_t>(x | y << 2 | z << 4 | w << 6);
}

/// Loads of 7 and a reader of each: index 2k is a load, 2k + 1 its reader, which adds 1 to source 0. The loads write some of
/// what their readers take, or all of it.
ErrorCode BuildPartialLoads(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir(instructions, platform);
    const CIRBuilder wide = ir.Width(16).Rows(2);
    const CIRBuilder vec4 = ir.Vec4();
    // The low word of each lane, read whole.
    TARN_TRY(ir.Mov(IRRegister(20), IRImmediate(7u)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(40), IRRegister(20), IRImmediate(1u)));
    // Eight lanes, read by sixteen.
    TARN_TRY(ir.Mov(IRRegister(21), IRImmediate(7u)));
    TARN_TRY(wide.Alu(IR_OPCODE::ADD_I32, IRRegister(41), SIROperand::MakeSource(21, 2), IRImmediate(1u)));
    // One lane, read by eight.
    TARN_TRY(ir.Width(1).Mov(IRRegister(22), IRImmediate(7u)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(42), IRRegister(22), IRImmediate(1u)));
    // Element 3 alone, read as element 3 and as element 0.
    TARN_TRY(ir.Width(1).Mov(IRRegister(23), IRImmediate(7u)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(43), IRElement(23, 3), IRElement(23, 0)));
    // A whole constant, of which the reader takes the high word of each lane.
    TARN_TRY(ir.Mov(IRRegister(24), IRImmediate(0x70000u)));
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, IRRegister(44), IRRegister(24), IRImmediate(1u)));
    // Channel x alone, read as y and as x.
    TARN_TRY(vec4.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(25).Typed(IR_TYPE::U32).Channels(0x1), {IRImmediate(7u)}));
    TARN_TRY(vec4.Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(45).Typed(IR_TYPE::U32).Channels(0x1),
                          {IRRegister(25).Channels(Swizzle(1, 1, 1, 1)), IRRegister(25).Channels(Swizzle(0, 0, 0, 0))}));
    // Sixteen lanes, read by sixteen.
    TARN_TRY(wide.Mov(IRRegister(26), IRImmediate(7u)));
    return wide.Alu(IR_OPCODE::ADD_I32, IRRegister(46), IRRegister(26), IRImmediate(1u));
}

TEST(CPassPartialLoads, AreAConstantOnlyWhereTheLoadWritesAllThatTheReadTakes)
{
    const SConstantCase cases[] = {
        {"the whole lane of a word load", 1, 0, std::nullopt},
        {"sixteen lanes of an eight-lane load", 3, 0, std::nullopt},
        {"eight lanes of a one-lane load", 5, 0, std::nullopt},
        {"the element loaded", 7, 0, 7u},
        {"an element not loaded", 7, 1, std::nullopt},
        {"a word of a whole load", 9, 0, std::nullopt},
        {"a channel not loaded", 11, 0, std::nullopt},
        {"the channel loaded", 11, 1, 7u},
        {"the sixteen lanes loaded", 13, 0, 7u},
    };
    const auto narrow = [](std::vector<CIRInstruction*>& instructions) {
        instructions[0]->Destination(0).SetWordView();
        instructions[6]->Destination(0).SetElement(3);
        SIROperand& highWords = instructions[9]->Source(0);
        highWords.SetWordView();
        highWords.SetElement(1);
    };
    ExpectSourceConstants(BuildPartialLoads, 14, narrow, cases);
}

/// r1 = r8 + r9; r2.xy = r1.wz; r3.xy = r2.yx + r9.
ErrorCode BuildVec4Moves(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir = CIRBuilder(instructions, platform).Vec4();
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(1).Typed(IR_TYPE::F32), {IRRegister(8), IRRegister(9)}));
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(2).Typed(IR_TYPE::F32).Channels(0x3),
                        {IRRegister(1).Channels(Swizzle(3, 2, 1, 0))}));
    return ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(3).Typed(IR_TYPE::F32).Channels(0x3),
                      {IRRegister(2).Channels(Swizzle(1, 0, 0, 0)), IRRegister(9)});
}

TEST(PassOperandTrace, LooksThroughPlainFloatMovesAndComposesTheSwizzles)
{
    SBuiltBlock built(BuildVec4Moves, 4, true);
    ASSERT_TRUE(built.Create().Succeeded());
    ASSERT_TRUE(TrackAllInstructions(*built.optimizer).Succeeded());
    std::vector<CIRInstruction*>& instructions = built.instructions;
    COptimizer* const optimizer = built.optimizer.Get();
    ASSERT_EQ(instructions.size(), 3u);

    CPass pass(*optimizer);
    // r3.x reads r2.y, which is r1.z; r3.y reads r2.x, which is r1.w.
    uint8_t swizzle = g_cIdentitySwizzle;
    EXPECT_EQ(pass.TraceSourceThroughMoves(*instructions[2], 0, swizzle, false), instructions[0]);
    EXPECT_EQ(swizzle & 0xF, Swizzle(2, 3, 0, 0));
    // The sum writes more channels than are read, so it is no exact producer.
    swizzle = g_cIdentitySwizzle;
    EXPECT_EQ(pass.TraceSourceThroughMoves(*instructions[2], 0, swizzle, true), nullptr);
    // The second source is no result of any instruction.
    swizzle = g_cIdentitySwizzle;
    EXPECT_EQ(pass.TraceSourceThroughMoves(*instructions[2], 1, swizzle, false), nullptr);
}

/// r1.y = r1 + 3, keeping r1 itself in the other channels, and r3 = r3, each its register's one definition: the old value
/// comes from the caller, or from the last time round a loop. Then readers of r1.x and of r3.
ErrorCode BuildSelfKeepingWrites(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir = CIRBuilder(instructions, platform).Vec4();
    TARN_TRY(
        ir.Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(1).Typed(IR_TYPE::I32).Channels(0x2), {IRRegister(1), IRImmediate(3u)}));
    TARN_TRY(ir.Copy(IRRegister(3), IRRegister(3)));
    return ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(5).Typed(IR_TYPE::F32),
                      {IRRegister(1).Channels(Swizzle(0, 0, 0, 0)), IRRegister(3)});
}

// The walks along definitions meet such a value again and again; each gives up instead of going round for ever.
TEST(PassOperandWalks, EndAtAValueThatKeepsItself)
{
    SBuiltBlock built(BuildSelfKeepingWrites, 4, true);
    ASSERT_TRUE(built.Create().Succeeded());
    std::vector<CIRInstruction*>& instructions = built.instructions;
    COptimizer* const optimizer = built.optimizer.Get();
    ASSERT_EQ(instructions.size(), 3u);
    instructions[0]->AppendImplicitDestinationReads();
    ASSERT_EQ(instructions[0]->GetTiedSourceCount(), 1u);
    instructions[0]->SetExtraSourceRegister(0, 1);
    ASSERT_TRUE(TrackAllInstructions(*optimizer).Succeeded());

    CPass pass(*optimizer);
    TARN::Test::ExpectEndsWithin(std::chrono::seconds(20), [&]() {
        uint32_t value = 0;
        EXPECT_FALSE(pass.GetSourceChannelConstant(*instructions[2], 0, 0, value));
        uint8_t swizzle = g_cIdentitySwizzle;
        EXPECT_EQ(pass.TraceSourceThroughMoves(*instructions[2], 0, swizzle, false), nullptr);
        EXPECT_EQ(pass.FindProducerThroughMoves(instructions[1], 0), nullptr);
    });
}

} // namespace
} // namespace TARN
