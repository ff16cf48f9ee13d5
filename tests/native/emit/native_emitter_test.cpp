/*
 * Checks the instruction emitter mostly by its printed text. EXPECT_EMITS resets the buffer, runs
 * one chained call, requires success and compares the single line that is then printed. The
 * fixture takes its kernel, buffer and emitter from STestKernel, and the tests run once for each
 * test generation, branching on GetParam where the output or the accepted instructions differ. Two
 * closing tests back the text up: one compares a word with the encoder's, the other shows that
 * flipping any bit of sample words changes their printed line.
 */
#include "tests/support/native/test_kernel.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Emits one instruction and compares its line.
#define EXPECT_EMITS(call, line)                                                                                                 \
    do                                                                                                                           \
    {                                                                                                                            \
        buffer.Reset();                                                                                                          \
        EXPECT_TRUE((call).Succeeded());                                                                                         \
        EXPECT_EQ(Print(), Listing({line}));                                                                                     \
    } while (false)

class NativeEmitter : public testing::TestWithParam<RENDER_CORE_FAMILY>, protected STestKernel
{
protected:
    // The parameter is already set when the fixture is constructed, so the base can build its
    // kernel for the right generation.
    NativeEmitter() : STestKernel(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(, NativeEmitter, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return GetGenerationName(test.param); });

TEST_P(NativeEmitter, Controls)
{
    EXPECT_EMITS(emit.Width(1).Nop(), "nop (1)");
    // A chain of controls acts on its own instruction only: the compare after this one prints
    // width 8 and no predicate. Flag numbers count half registers, so 1 prints as f0.1, 2 as f1.0
    // and 3 as f1.1.
    EXPECT_EMITS(
        emit.Width(16).Quarter(1).NoMask().Predicate(1).Saturate().Add(Grf(10).F(), -Grf(2).F(3).Scalar(), Grf(4).F().Abs()),
        "(+f0.1) add.sat (16) r10:f -r2.3<0>:f |r4|:f {q1 nomask}");
    EXPECT_EMITS(emit.Condition(CONDITIONAL_MODIFIER::LESS, 2).ThreadSwitch().Cmp(Null().D(), Grf(5).W().Stride(2), Imm(-3).W()),
                 "cmp.lt.f1.0 (8) null:d r5<16;8,2>:w -3:w {switch}");
    EXPECT_EMITS(emit.Predicate(3, true, PREDICATE_CONTROL::ANY_OF_16).Mov(Grf(1), Imm(0x1Au)),
                 "(-f1.1.any16) mov (8) r1:ud 0x1a:ud");
    // Unpredicated takes back the predicate set before it, and the line then shows no flag at all.
    EXPECT_EMITS(emit.Predicate(3).Unpredicated().Width(4).SecondNibble().AccumulatorWrite().MacHigh(Null(), Grf(1), Acc(1)),
                 "machigh (4) null:ud r1:ud acc1:ud {nib accwr}");
    EXPECT_EMITS(emit.Flag(1).Thread(THREAD_CONTROL::ATOMIC).Math(MATH_FUNCTION::SQRT, Grf(1).F(), Grf(2).F(), Null()),
                 "math.sqrt (8) r1:f r2:f null:ud {f0.1 atomic}");
    // Before LOOM_C the control is missing from the line, yet the call still succeeds.
    EXPECT_EMITS(emit.Dependency(DEPENDENCY_CONTROL::NO_CLEAR).Not(Grf(1), Grf(2)),
                 GetParam() >= LOOM_C ? "not (8) r1:ud r2:ud {noclear}" : "not (8) r1:ud r2:ud");
}

TEST_P(NativeEmitter, Operands)
{
    const SElementView bytes = {.selector = 2};
    // Narrowing a dword destination to bytes turns sub-register 1 into byte 4 and the stride into
    // 4. The source passes true as its last argument and keeps the number 1, and `+ 1` moves it
    // from r2 to r3.
    EXPECT_EMITS(emit.Mov(Grf(1, 1).Narrowed(bytes), (Grf(2, 1) + 1).Narrowed(bytes, {.toSigned = true}, true)),
                 "mov (8) r1.4<4>:ub r3.1<32;8,4>:b");
    EXPECT_EMITS(emit.Single().Or(FlagRegister(3), AddressRegister().UW(2), RawImm(0x1234, NATIVE_TYPE::UW)),
                 "or (1) f1.1:uw a0.2:uw raw(0x1234):uw {nomask}");
    EXPECT_EMITS(emit.Add(Indirect(1, -32).F(), Indirect(2, 16).F().AddressPerRow(), Imm(-0.5f)),
                 "add (8) r[a0.1-32]:f r[a0.2+16]<*;1,0>:f -0.5:f");
    EXPECT_EMITS(emit.Align16().Dot4(Grf(3).F().Mask("xw"), Grf(1).F(4).Swizzle("wzyx"), -Grf(2).F().Scalar()),
                 "dot4 (8) r3.xw:f r1.4.wzyx:f -r2<0>:f {a16}");
    // An empty mask has to print as none, so that it differs from a full one, which prints
    // nothing.
    EXPECT_EMITS(emit.Align16().Mov(Indirect(0, 32).F().Mask(0), Indirect(1, 64).F().Broadcast(1)),
                 "mov (8) r[a0.0+32].none:f r[a0.1+64].yyyy:f {a16}");
    EXPECT_EMITS(emit.Align16().Mov(Grf(1).F(), Imm(0x30302030, NATIVE_TYPE::IMMEDIATE_VF)), "mov (8) r1:f 0x30302030:vf {a16}");
    EXPECT_EMITS(emit.Predicate(2).Mad(Grf(9).F(), Grf(1).F().Abs(), -Grf(2).F().Swizzle("xxyy"), Grf(3).F(2).Scalar()),
                 "(+f1.0) mad (8) r9:f |r1|:f -r2.xxyy:f r3.2<0>:f");

    // The macro expects success, so the refused call resets the buffer by hand. Mad takes no
    // immediate as its last source, and the empty print shows that the refused call appends
    // nothing.
    buffer.Reset();
    EXPECT_EQ(emit.Mad(Grf(9).F(), Grf(1).F(), Grf(2).F(), Imm(1.0f)).word, ErrorCode::Failed().word);
    EXPECT_EQ(Print(), "");
}

TEST_P(NativeEmitter, WideAndHalfTypes)
{
    if (GetParam() == LOOM_B)
    {
        EXPECT_EMITS(emit.SpecialMov(Grf(1).DF(), Imm64(0x400000000E000001, NATIVE_TYPE::F)),
                     "specialmov (8) r1:df 0x400000000e000001:f");
    }
    if (GetParam() < LOOM_C)
        return;
    EXPECT_EMITS(emit.Mov(Grf(1).DF(), Imm64(0x40000000FE000001, NATIVE_TYPE::IMMEDIATE_DF)),
                 "mov (8) r1:df 0x40000000fe000001:df");
    // Imm(1.0f).HF() converts the value, not the bits: 1.0 as a half float is exponent 15 in bits
    // 10 to 14, or 0x3C00.
    EXPECT_EMITS(emit.Mul(Grf(1).HF(), Grf(2).HF().Region(0, 2, 1), Imm(1.0f).HF()), "mul (8) r1:hf r2<0;2,1>:hf 0x3c00:hf");
    EXPECT_EMITS(emit.Mad(Grf(1).HF(1), Grf(2).F(), Grf(3).HF(3), Grf(4).F()), "mad (8) r1.1:hf r2:f r3.3:hf r4:f");
    // NONE is a setting of its own and prints as noacc, whereas an operand without Special prints
    // no accumulator.
    const CNativeOperand plain = Grf(2).DF().Special(SPECIAL_ACCUMULATOR::NONE);
    EXPECT_EMITS(emit.Width(4).MadRefine(Grf(1).DF().Special(3), plain, -plain, Grf(3).DF().Special(0)),
                 "madrefine (4) r1.acc3:df r2.noacc:df -r2.noacc:df r3.acc0:df");
    EXPECT_EMITS(emit.Align16().Math(MATH_FUNCTION::SQRT_SEED, Grf(1).DF().Special(0), plain, Null()),
                 "math.sqrtseed (8) r1.acc0:df r2.noacc:df null:ud {a16}");
}

TEST_P(NativeEmitter, Sends)
{
    // Length 4, response 8 and the header print as m4 r8 h; the rest is 2 << 17 | 3, or 0x40003.
    const SMessageDescriptor sample = emit.Descriptors().PackSamplerDescriptor({4, 8, true}, {.simdMode = 2, .bindingIndex = 3});
    EXPECT_EMITS(emit.Width(16).Send(SHARED_FUNCTION::SAMPLER, Grf(20).UW(), Grf(12), sample),
                 "send.sampler (16) r20:uw r12:ud m4 r8 h 0x40003");
    // A raw descriptor is split the same way: in 0x84080000 bit 31 is the end of thread, 2 << 25
    // the length and bit 19 the header, which leaves 0x0.
    EXPECT_EMITS(emit.Align16().Send(SHARED_FUNCTION::URB, Null(), Grf(1), Imm(0x84080000u)),
                 "send.urb (8) null:ud r1:ud m2 r0 h eot 0x0 {a16}");
    // With the descriptor in an address register its fields are not known here, so the line shows
    // only the register.
    EXPECT_EMITS(emit.Conditional().Send(DATA_PORT::SAMPLER, Grf(2), Grf(1), AddressRegister().Scalar()),
                 GetParam() == LOOM_D ? "sendc.constant (8) r2:ud r1:ud a0<0>:ud" : "sendc.samplerport (8) r2:ud r1:ud a0<0>:ud");

    const SMessageDescriptor write = PackDescriptor({.length = 1}, 0x26E05);
    // Of the tested generations only LOOM_D takes a second payload; on the others the call has to
    // fail rather than drop it.
    if (GetParam() != LOOM_D)
    {
        EXPECT_FALSE(emit.Send(DATA_PORT::SURFACE, Null(), Grf(12), write, {30, 2}).Succeeded());
        return;
    }
    // The payload is one register from r12 and two from r30, hence m1+2.
    EXPECT_EMITS(emit.Send(DATA_PORT::SURFACE, Null(), Grf(12), write, {30, 2}),
                 "splitsend.surface (8) null:ud r12 r30 m1+2 r0 0x26e05");
    EXPECT_EMITS(
        emit.Conditional().ExtendedDescriptor(0x40).SplitSend(DATA_PORT::RENDER, Grf(4).UW(), Grf(12).UW(), AddressRegister()),
        "splitsendc.render (8) r4:uw r12 null a0 +0 ex=0x40");
    EXPECT_EMITS(emit.ExtendedDescriptor(0x1234).Send(DATA_PORT::SCALED, Grf(4), Grf(12), write),
                 "send.samplerport (8) r4:ud r12:ud m1 r0 0x26e05 ex=0x1234");
}

TEST_P(NativeEmitter, Branches)
{
    EXPECT_EMITS(emit.Predicate(0, true).If(3, 4), "(-f0.0) if (8) jump=3 update=4");
    // A single distance fills both jump and update.
    EXPECT_EMITS(emit.Align16().ElseMark().Else(4), "else (8) jump=4 update=4 {a16 mark}");
    // Distances travel as unsigned numbers in two's complement and print signed.
    EXPECT_EMITS(emit.Branch(NATIVE_OPCODE::END_LOOP, {static_cast<uint32_t>(-6)}), "endloop (8) jump=-6");
    // Jump prints width 1 and nomask, and no a16 although Align16 was set. Its distance is a dword
    // immediate, so 70000 fits on every generation.
    EXPECT_EMITS(emit.Align16().Predicate(1).Jump(70000), "(+f0.1) jump (1) ip<0>:ud ip:ud 70000:d {nomask}");
    EXPECT_EMITS(emit.Width(2).Branch(NATIVE_OPCODE::CALL, {9}, Grf(5).D(), {}, Imm(0)), "call (2) r5:d _ imm:d jump=9");
    if (GetParam() < LOOM_C)
    {
        EXPECT_EMITS(emit.Branch(NATIVE_OPCODE::BREAK, {1, 2}, InstructionPointer(), InstructionPointer().Scalar(), Imm(0)),
                     "break (8) ip:ud ip<0>:ud imm:d jump=1 update=2");
    }
    EXPECT_EQ(emit.EndIf(emit.NewLabel()).Succeeded(), GetParam() >= LOOM_C) << "a 16-bit field must not cut a label id short";
}

TEST_P(NativeEmitter, RefusesADistanceThatItsSignedFieldCannotHold)
{
    const bool hasWideFields = GetParam() >= LOOM_C;
    struct SCase
    {
        uint32_t jump;
        uint32_t update;
        bool fitsSixteenBits;
    };
    // A signed 16-bit field holds -32768 to 32767; 65535 would come back as -1. The last row has a
    // jump that fits, so its failure shows that update is checked as well.
    const SCase cases[] = {
        {32767, 1, true},  {static_cast<uint32_t>(-32768), 1, true},  {32768, 1, false},
        {65535, 1, false}, {static_cast<uint32_t>(-32769), 1, false}, {1, 40000, false},
    };
    for (const SCase& test : cases)
    {
        buffer.Reset();
        const ErrorCode status = emit.Branch(NATIVE_OPCODE::IF, SBranchTargets::Distances(test.jump, test.update));
        EXPECT_EQ(status, hasWideFields || test.fitsSixteenBits ? ErrorCode::Ok() : ErrorCode::Failed())
            << test.jump << " " << test.update;
    }

    // The same numbers as label ids take the whole unsigned field.
    buffer.Reset();
    EXPECT_TRUE(emit.If(40000, 65535).Succeeded());
}

TEST_P(NativeEmitter, WritesTheWordThatTheEncoderWould)
{
    CNativeEncoder encoder = kernel.Encoder();
    encoder.EmitMove(7, 9, 2, 16, NATIVE_TYPE::W, true, false, SRegion{4, 2, 2});
    ASSERT_TRUE(emit.Width(16).NoMask().Mov(Grf(7).W(), -Grf(9).W(2).Region(4, 2, 2)).Succeeded());
    EXPECT_EQ(Words()[0], encoder.Word());
}

// Tests of lowering compare text, so the text must not hide a difference.
TEST_P(NativeEmitter, PrinterShowsEveryBitOfAWord)
{
    // One word of each shape: registers, an immediate, indirect addressing, three sources, a send
    // and a branch.
    ASSERT_TRUE(emit.Add(Grf(1).F(), Grf(2).F(), Grf(3).F()).Succeeded());
    ASSERT_TRUE(emit.Mov(Grf(1).UW(), Imm(5, NATIVE_TYPE::UW)).Succeeded());
    ASSERT_TRUE(emit.Align16().Mov(Grf(1).F(), Indirect().F()).Succeeded());
    ASSERT_TRUE(emit.Mad(Grf(1).D(), Grf(2).D(), Grf(3).D(), Grf(4).D()).Succeeded());
    ASSERT_TRUE(emit.Send(SHARED_FUNCTION::URB, Grf(1), Grf(2), Imm(0x02100000u)).Succeeded());
    ASSERT_TRUE(emit.If(1, 2).Succeeded());
    for (const SNativeWord& word : Words())
    {
        const std::string line = PrintWord(word, kernel.GetPlatform());
        for (uint32_t bit = 0; bit < 128; ++bit)
        {
            // Starts from the unchanged word each time, so exactly one of the 128 bits differs; a
            // bit without a name of its own still has to show in the text.
            SNativeWord changed = word;
            changed.dwords[bit / 32] ^= 1u << bit % 32;
            EXPECT_NE(PrintWord(changed, kernel.GetPlatform()), line) << "bit " << bit;
        }
    }
}

} // namespace
} // namespace TARN
