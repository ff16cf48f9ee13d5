/*
 * Checks the native code for header fields, vertex handles, instance ids, hull and dual-patch
 * moves, arrays of registers and control data. The fixture is itself the bench, so a test starts
 * with a new one for its generation, and Expect compares one lowered instruction with its listing.
 * Many listings turn on indirect addresses, which count bytes: a register has 32 of them, so r10
 * starts at 0x140 and its upper half at 0x150. In dual dispatch the lower half serves the first
 * instance or object and the upper half the second. Lowering answers a form it refuses with the
 * text status 2.
 */
#include "ir/kinds/stage/control_data_instructions.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/stage/register_array_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum VEC4_DISPATCH;

/// These kinds have one class for all generations, so each case runs on all four.
class StageInstructions : public testing::TestWithParam<RENDER_CORE_FAMILY>, public CIRBench
{
protected:
    StageInstructions() : CIRBench(GetParam())
    {
        // One listing has to hold for all generations, so workarounds that would change the code
        // on some of them are switched off.
        target.ClearWorkarounds();
        kernelKind = BENCH_KERNEL::VEC4;
    }

    void Expect(const CIRInstructionRef& instruction, std::string_view operands, std::initializer_list<std::string_view> code)
    {
        // This leaves Expect but not the test that called it, so the lines after a failed creation
        // still run.
        ASSERT_TRUE(instruction) << operands;
        EXPECT_EQ(Lower(instruction, operands), Listing(code)) << operands;
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, StageInstructions, testing::ValuesIn(g_cTestGenerations));

// clang-format off
TEST_P(StageInstructions, HeaderFields)
{
    const auto make = [&](IR_OPCODE opcode, SHeaderField field, uint32_t sources = 2) {
        return MADE(CreateHeaderFieldInstruction, pool, opcode, Platform(), 8, sources, field);
    };
    // A copy needs its value source; a second source of a constant write is kept but not read.
    EXPECT_FALSE(make(VEC4_HEADER_FIELD_COPY, {}, 1));
    Expect(make(VEC4_HEADER_FIELD_SET, {7, 2}, 1), "r4 = r4", {"mov (1) r4.2:ud 0x7:ud {nomask}"});
    // With another register as its source the header is copied whole before the field is written;
    // the other way round the copy would undo the write.
    Expect(make(VEC4_HEADER_FIELD_SET, {9, 3}), "r4 = r2", {"mov (8) r4:ud r2:ud {nomask}", "mov (1) r4.3:ud 0x9:ud {nomask}"});
    // A field of four bits at bit 8 is written without touching its neighbours: the or sets the
    // ones of 5, 0x500, and the and clears the zeros of the field, 0xa00, hence the mask
    // 0xfffff5ff.
    Expect(make(VEC4_HEADER_FIELD_SET, {5, 1, 8, 4}), "r4 = r4",
           {"or (1) r4.1:ud r4.1:ud 0x500:ud {nomask}", "and (1) r4.1:ud r4.1:ud 0xfffff5ff:ud {nomask}"});
    // A value of zero has no ones to set, so the or is left out; for 15 below there are no zeros
    // to clear and the and is left out.
    Expect(make(VEC4_HEADER_FIELD_SET, {0, 1, 8, 4}), "r4 = r4", {"and (1) r4.1:ud r4.1:ud 0xfffff0ff:ud {nomask}"});
    Expect(make(VEC4_HEADER_FIELD_SET, {15, 1, 8, 4}), "r4 = r4", {"or (1) r4.1:ud r4.1:ud 0xf00:ud {nomask}"});
    // The upper half starts at dword 4 and the swizzle picks y, dword 1 of that half, so the value
    // comes from r6.5.
    Expect(make(VEC4_HEADER_FIELD_COPY, {.dword = 2, .fromUpperHalf = true}), "r4 = r4 r6.yyyy", {"mov (1) r4.2:ud r6.5:ud {nomask}"});
    // A copied field of eight bits at bit 8 is refused, while the 16-bit field further down is a
    // plain move of one word.
    Expect(make(VEC4_HEADER_FIELD_COPY, {0, 1, 8, 8}), "r4 = r4 r6", {"status 2"});
    // A copy into another register writes the header before it reads the value: the two must not share a register.
    EXPECT_TRUE(make(VEC4_HEADER_FIELD_COPY, {.dword = 3})->NeedsSeparateOperands(Platform()));
    EXPECT_FALSE(make(VEC4_HEADER_FIELD_SET, {9, 3}, 1)->NeedsSeparateOperands(Platform()));

    kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
    // Register r9 is the upper half of r4, so dword 1 of the header is dword 5 of r4, and its
    // upper 16 bits are word 5 * 2 + 1 = 11. The value in r6.z is dword 2 of r3, whose low word is
    // word 4.
    Expect(make(VEC4_HEADER_FIELD_COPY, {0, 1, 16, 16}), "r9 = r9 r6.zzzz", {"mov (1) r4.11:uw r3.4:uw {nomask}"});
}

TEST_P(StageInstructions, VertexHandlesAndInstanceIds)
{
    const auto make = [&](IR_OPCODE opcode, VEC4_DISPATCH dispatch, uint32_t vertex) {
        return MADE(CreateHandleSelectInstruction, pool, opcode, 8, dispatch, 2, vertex);
    };
    // A handle is a dword, so vertex 5 lies at 0x140 + 5 * 4 = 0x154.
    Expect(make(VEC4_SELECT_HANDLE, SINGLE, 5), "r4 = r4 r10", {"mov (1) a0:ud 0x154:ud {nomask}", "mov (1) r4:ud r[a0.0]:ud {nomask}"});
    Expect(make(VEC4_SELECT_HANDLE, DUAL_INSTANCE, 5), "r4 = r2 r10",
           {"mov (8) r4:ud r2:ud {nomask}", "mov (1) a0:ud 0x154:ud {nomask}", "mov (2) r4:ud r[a0.0]<0>:ud {nomask}"});
    // With two objects a register holds four handles for each. Vertex 6 is the third handle of the
    // second register, 0x140 + 0x20 + 8 = 0x168, and the other object's handle is 0x10 behind it.
    Expect(make(VEC4_SELECT_HANDLE, DUAL_OBJECT, 6), "r4 = r4 r10",
           {"mov (1) a0:ud 0x168:ud {nomask}", "mov (1) r4:ud r[a0.0]:ud {nomask}",
            "mov (1) a0:ud 0x178:ud {nomask}", "mov (1) r4.1:ud r[a0.0]:ud {nomask}"});
    // A run-time index is first kept to the handles of the block behind the constant vertex: an index of a half that the
    // thread does not run holds leftovers, and the addresses of both halves are made.
    Expect(make(VEC4_SELECT_HANDLE_INDEXED, SINGLE, 1), "r4 r5 = r4 r10 r6.yyyy",
           {"sel.lt.f0.0 (4) r5:ud r6.yyyy:ud 0x6:ud {a16 nomask}", "mul (4) r5:ud r5:ud 0x4:ud {a16 nomask}", "add (1) a0:ud r5:ud 0x144:ud {nomask}", "mov (1) r4:ud r[a0.0]:ud {nomask}"});
    // The limit and the constant vertex together give the last handle of the block: 15 + 0 here, 6
    // + 1 in the row above and 5 + 2 in the row below.
    Expect(make(VEC4_SELECT_HANDLE_INDEXED, DUAL_INSTANCE, 0), "r4 r5 = r4 r10 r6",
           {"sel.lt.f0.0 (8) r5:ud r6:ud 0xf:ud {a16 nomask}", "mul (8) r5:ud r5:ud 0x4:ud {a16 nomask}", "add (2) a0:ud r5<8;2,4>:ud 0x140:ud {nomask}",
            "mov (1) r4:ud r[a0.0]:ud {nomask}", "mov (1) r4.1:ud r[a0.2]:ud {nomask}"});
    // The byte offset is split because the handles of one object skip half of each register. For
    // index 5 and constant vertex 2 it is 5 * 4 + 8 = 0x1c: y keeps 0xc within the half, x becomes
    // 0x38 cut down to 0x20, and the address is 0x140 + 0x2c = 0x16c. The second object has 0x10
    // more.
    Expect(make(VEC4_SELECT_HANDLE_INDEXED, DUAL_OBJECT, 2), "r4 r5 = r4 r10 r6.xxxx",
           {"sel.lt.f0.0 (8) r5:ud r6.xxxx:ud 0x5:ud {a16 nomask}", "mul (8) r5:ud r5:ud 0x4:ud {a16 nomask}", "add (8) r5:ud r5:ud 0x8:ud {nomask}",
            "and (8) r5.y:ud r5:ud 0xf:ud {a16 nomask}", "shl (8) r5.x:ud r5:ud 0x1:ud {a16 nomask}",
            "and (8) r5.x:ud r5:ud 0xffffffe0:ud {a16 nomask}", "or (4) r5.4.x:ud r5.4:ud 0x10:ud {a16 nomask}",
            "or (2) a0:ud r5<8;2,4>:ud r5.1<8;2,4>:ud {nomask}", "add (2) a0:ud a0:ud 0x140:ud {nomask}",
            "mov (1) r4:ud r[a0.0]:ud {nomask}", "mov (1) r4.1:ud r[a0.2]:ud {nomask}"});

    Expect(MADE(CreateInstanceIdInstruction, pool, 4, SINGLE), "r4 = r2", {"shr (4) r4:ud r2<0>:ud 0x1b:ud {nomask}"});
    // The upper half is written first. Were the result in the source's register, writing the lower
    // half first would overwrite dword 1 before it is read.
    Expect(MADE(CreateInstanceIdInstruction, pool, 8, DUAL_INSTANCE), "r4 = r2",
           {"shr (4) r4.4:ud r2.1<0>:ud 0x1b:ud {nomask}", "shr (4) r4:ud r2<0>:ud 0x1b:ud {nomask}"});
    Expect(MADE(CreateInstanceIdInstruction, pool, 8, DUAL_OBJECT), "r4 = r2", {"status 2"});
}

TEST_P(StageInstructions, MaskedAndHullMoves)
{
    // Channels x and z read themselves in the same register, so there is nothing to move.
    Expect(MADE(CreateMaskedMoveInstruction, pool, Platform()), "r4.xz = r4.xxzz", {});
    // The channels outside the write mask, x and w, must keep their old value, which the tied
    // source r6 supplies.
    Expect(MADE(CreateMaskedMoveInstruction, pool, Platform()), "r4.yz = r2.yxzw tied=r6:x2",
           {"mov (4) r4.yz:ud r2.yxzw:ud {a16 nomask}", "mov (8) r4.xw:ud r6:ud {a16 nomask}"});

    const auto make = [&](IR_OPCODE opcode) { return MADE(CreateHullMoveInstruction, pool, opcode, 8); };
    Expect(make(VEC4_HULL_FLAG_TO_REGISTER), "r4 = f1", {"mov (1) r4:uw f0.1:uw {nomask}"});
    Expect(make(VEC4_HULL_MOV_MASKED), "r4.xy = r4 tied=r6", {"mov (4) r4.zw:ud r6:ud {a16 nomask}"});
    // The constant is a channel mask: 6 has the bits of y and z set.
    Expect(make(VEC4_HULL_WRITE_FIXED_REGISTER), "= r9:e4 r2 #6", {"mov (8) r9.yz:ud r2.4:ud {a16}"});
    // Lowering the write above also records its register in the kernel, so this has to follow it.
    EXPECT_EQ(kernel->GetThreadEndRegister(), 9u);
    Expect(make(VEC4_HULL_ADD_TO_SECOND_HALF), "r4.x = r2.yyyy #3",
           {"add (4) r4.4.x:ud r2<0>.yyyy:ud 0x3:ud {a16 nomask}", "mov (4) r4.x:ud r2<0>.yyyy:ud {a16 nomask}"});
    Expect(make(VEC4_HULL_SET_HEADER_CHANNELS), "r4.z = r2 #3",
           {"mov (4) r4:ud r2<0>:ud {a16 nomask}", "mov (4) r4.z:ud 0x3:ud {a16 nomask}", "mov (4) r4.4:ud r2.4<0>:ud {a16 nomask}"});
    // The tied value fills both halves first and the single channels are then written over it. In
    // reverse order the copy would wipe out the offsets.
    Expect(make(VEC4_HULL_SET_HEADER_OFFSETS), "r4 = r2.xxxx r3 r4 #0xff00 tied=r6",
           {"mov (8) r4:ud r6:ud {a16 nomask}", "mov (8) r4.xy:ud r2.xxxx:ud {a16 nomask}", "mov (8) r4.w:ud r3.xxxx:ud {a16 nomask}",
            "mov (8) r4.4.x:ud r3.4.xxxx:ud {a16 nomask}", "mov (8) r4.4.y:ud 0xff00:ud {a16 nomask}"});
    EXPECT_FALSE(make(VEC4_MOV_MASKED));

    // Only the write into a fixed register has an effect beyond its destination; only the moves of a vector into their
    // destination take a write mask there and look up a pair of binding records.
    const std::tuple<IR_OPCODE, bool, bool> queries[] = {
        {VEC4_HULL_FLAG_TO_REGISTER, false, false},   {VEC4_HULL_MOV_MASKED, false, true},
        {VEC4_HULL_WRITE_FIXED_REGISTER, true, false}, {VEC4_HULL_ADD_TO_SECOND_HALF, false, true},
        {VEC4_HULL_SET_HEADER_CHANNELS, false, true},  {VEC4_HULL_SET_HEADER_OFFSETS, false, true},
    };
    for (const auto& [opcode, hasSideEffects, writesVector] : queries)
    {
        const auto move = make(opcode);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->HasSideEffects(), hasSideEffects) << static_cast<uint32_t>(opcode);
        EXPECT_EQ(move->AcceptsDestinationWriteMask(0, false), writesVector) << static_cast<uint32_t>(opcode);
        EXPECT_EQ(move->UsesBindingRecordPair(), writesVector) << static_cast<uint32_t>(opcode);
    }
}

TEST_P(StageInstructions, DualPatchCopies)
{
    const auto make = [&](IR_OPCODE opcode, uint32_t width = 8) { return MADE(CreateDualPatchCopyInstruction, pool, opcode, width, 1); };
    // The lower half is written before dword 1 is read, so source and result must not share a
    // register, which the next line checks.
    Expect(make(DUAL_PATCH_SPREAD_HANDLES), "r4 = r2", {"mov (4) r4:ud r2<0>:ud {nomask}", "mov (4) r4.4:ud r2.1<0>:ud {nomask}"});
    EXPECT_TRUE(make(DUAL_PATCH_SPREAD_HANDLES)->NeedsSeparateOperands(Platform()));
    // The region starts at dword 1 and steps by four for each row, so the lower four lanes get
    // r2.1 and the upper four r2.5. That takes two rows, and width 4 is refused.
    Expect(make(DUAL_PATCH_BROADCAST), "r4 = r2:e1", {"mov (8) r4:ud r2.1<4;4,0>:ud"});
    Expect(make(DUAL_PATCH_BROADCAST, 4), "r4 = r2", {"status 2"});
    Expect(make(DUAL_PATCH_OFFSET_SECOND_HALF), "r4 = r2", {"mov (8) r4:ud r2:ud {nomask}", "add (4) r4.4:ud r2.4:ud 0x10:uw {nomask}"});
}

// The addresses of an indexed write are preset to 0x110 for both instances. The second half is
// written without a mask, so for a disabled instance its address has to be harmless: 0x110 + 0x170
// = 0x280, the start of the scratch register r20. The first half's write is masked instead.
TEST_P(StageInstructions, RegisterArrays)
{
    const auto make = [&](IR_OPCODE opcode, uint32_t width) { return MADE(CreateRegisterArrayInstruction, pool, opcode, 2, width, 2); };
    EXPECT_EQ(static_cast<const CIRRegisterArrayInstruction&>(*make(VEC4_ARRAY_READ, 8)->Clone()).GetTag(), 2u);
    EXPECT_FALSE(make(VEC4_SELECT_HANDLE, 8));
    // An element is a whole register, hence the shift by 5, and the constant offset 1 moves the
    // base from 0x140 to 0x160. Index 3 gives 3 * 32 + 0x160 = 0x1c0, which is r14. The second
    // instance uses its own index and reads the upper half, from 0x170.
    Expect(make(VEC4_ARRAY_READ, 8), "r4 = r10 r2.yyyy #1",
           {"shl (8) a0:uw r2<16;8,2>:uw 0x5:uw", "add (1) a0.2:uw a0.1:uw 0x160:uw {nomask}",
            "add (1) a0.3:uw a0.5:uw 0x170:uw {nomask}", "mov (8) r4:ud r[a0.2]<*;4,1>:ud"});
    // Packed elements take half a register and are shared by both instances, so both add the same
    // base 0x150. Index 3 gives 0x30 + 0x150 = 0x180, the start of r12.
    Expect(make(VEC4_ARRAY_READ_PACKED, 8), "r4 = r10 r2 #1",
           {"shl (8) a0:uw r2<16;8,2>:uw 0x4:uw", "add (1) a0.2:uw a0:uw 0x150:uw {nomask}",
            "add (1) a0.3:uw a0.4:uw 0x150:uw {nomask}", "mov (8) r4:ud r[a0.2]<*;4,1>:ud"});
    // An instance owns 16 bytes of each register, so bit 4 of the byte index is added once more to
    // step over the other half. Index 18 becomes 34 and the address 0x140 + 34 = 0x162, byte 2 of
    // r11.
    Expect(make(VEC4_ARRAY_READ_BYTE, 8), "r4 = r10 r2.zzzz",
           {"and (8) r4:ud r2:ud 0x10:ud", "add (8) r4:ud r4:ud r2:ud", "add (4) a0:uw r4.4<0>:uw 0x140:uw {nomask}",
            "add (4) a0.4:uw r4.12<0>:uw 0x150:uw {nomask}", "mov (8) r4:ud r[a0.0]<*;1,0>:ub"});
    // The copy runs away from the overlap, in the running instances only, and a disabled instance's address is that of the
    // scratch register.
    Expect(make(VEC4_ARRAY_WRITE, 8), "r11 r20 = r10 r2 r3 #0",
           {"mov (8) r12:ud r11:ud", "mov (8) r11:ud r10:ud", "mov (8) a0:uw 0x110:uw {nomask}",
            "shl (8) a0:uw r2<16;8,2>:uw 0x5:uw", "add (1) a0.2:uw a0:uw 0x160:uw {nomask}", "add (1) a0.3:uw a0.4:uw 0x170:uw {nomask}",
            "mov (4) r[a0.2]:ud r3:ud", "mov (4) r[a0.3]:ud r3.4:ud {nomask}"});
    // The result lies below its source here, so the copy goes upwards, r10 before r11. In the row
    // above it lies higher and the last register goes first.
    Expect(make(VEC4_ARRAY_WRITE_BOTH, 4), "r10 = r11 r2 r3 #0",
           {"mov (4) r10:ud r11:ud", "mov (4) r11:ud r12:ud", "mov (8) a0:uw 0xfec0:uw {nomask}",
            "shl (4) a0:uw r2<8;4,2>:uw 0x4:uw", "add (1) a0.2:uw a0:uw 0x140:uw {nomask}", "mov (8) r[a0.2]:ud r3<0;4,1>:ud {nomask}"});
    Expect(make(VEC4_ARRAY_READ, 16), "r4 = r10 r2 #1", {"status 2"});
    Expect(make(VEC4_ARRAY_WRITE, 4), "r10 = r10 r2 r3 r5", {"status 2"});
}

// Cut bits fill the lower half of each register. For vertex 130 the byte is 130 / 8 = 16, and 130
// / 128 = 1 adds 16 more to skip the upper half, so the address is 0x140 + 32 = 0x160. The bit
// number, 2, selects byte 2 of r3, at 0x60, as the value to or in.
TEST_P(StageInstructions, Vec4ControlData)
{
    // Wide fields have a scratch register in single dispatch too.
    Expect(MADE(CreateVec4ControlDataInstruction, pool, VEC4_SET_CUT_BIT, 4, 2, SINGLE, true), "r10 r20 = r10 r2 r3",
           {"shr (1) a0:uw r2:uw 0x3:uw {nomask}", "and (1) a0.1:uw r2:uw 0x7:uw {nomask}", "add (1) a0:uw a0:uw 0x140:uw {nomask}",
            "shr (1) r20:ud r2:uw 0x7:uw {nomask}", "shl (1) r20:ud r20:uw 0x4:uw {nomask}", "add (1) a0:uw a0:uw r20:uw {nomask}",
            "add (1) a0.1:uw a0.1:uw 0x60:uw {nomask}", "or (1) r[a0.0]:ub r[a0.0]:ub r[a0.1]:ub {nomask}"});
    // Stream ids take two bits. For vertex 9 the stream 2 is shifted by 1 * 2 to 8 and goes to the
    // word at 0x140 + 2. The bit operations run unmasked, so r20 is first set to 0 and then, under
    // the mask, to 1: the compare uses it to predicate the or for each object.
    Expect(MADE(CreateVec4ControlDataInstruction, pool, VEC4_SET_STREAM_ID, 8, 1, DUAL_OBJECT, false), "r10 r20 r21 f1 = r8 r2 r3 #2",
           {"mov (8) r20:ud 0x0:ud {nomask}", "mov (8) r20:ud 0x1:ud", "mov (8) r10:ud r8:ud",
            "and (1) a0:uw r2:uw 0x7:uw {nomask}", "shl (1) r3:uw a0:uw 0x1:uw {nomask}", "mov (1) a0.2:uw 0x2:uw {nomask}",
            "shl (1) r3:uw a0.2:uw r3:uw {nomask}", "shr (1) a0.2:uw r2:uw 0x3:uw {nomask}", "shl (1) a0.2:uw a0.2:uw 0x1:uw {nomask}",
            "add (1) a0:uw a0.2:uw 0x140:uw {nomask}", "cmp.eq.f0.1 (1) null:ud r20:ud 0x1:ud {nomask}",
            "(+f0.1) or (1) r[a0.0]:uw r[a0.0]:uw r3:uw {nomask}",
            "and (1) a0:uw r2.8:uw 0x7:uw {nomask}", "shl (1) r3:uw a0:uw 0x1:uw {nomask}", "mov (1) a0.2:uw 0x2:uw {nomask}",
            "shl (1) r3:uw a0.2:uw r3:uw {nomask}", "shr (1) a0.2:uw r2.8:uw 0x3:uw {nomask}", "shl (1) a0.2:uw a0.2:uw 0x1:uw {nomask}",
            "add (1) a0:uw a0.2:uw 0x150:uw {nomask}", "cmp.eq.f0.1 (1) null:ud r20.4:ud 0x1:ud {nomask}",
            "(+f0.1) or (1) r[a0.0]:uw r[a0.0]:uw r3:uw {nomask}"});
}

TEST_P(StageInstructions, SimdControlData)
{
    kernelKind = BENCH_KERNEL::SIMD;
    // The comparison relies on the enumerators being in the order of the generations. Those before
    // LOOM_C refuse the SIMD form, and there is nothing further to check on them.
    if (GetParam() < RENDER_CORE_FAMILY::LOOM_C)
        return Expect(MADE(CreateControlDataInstruction, pool, SET_CUT_BIT, 1, 8), "r10 r20 r21 = r10 r2 r3 #1", {"status 2"});

    // Shared tail of both listings. The or joins the new bits with the old dword of each lane, and
    // taking r3 off again leaves the register's address without the lane offsets. The eight moves
    // then write one lane each: number n spreads r21.n and enables lane n with the immediate 1 <<
    // n.
    const std::string writeBack = Listing(
        {"or (8) r21:ud r[a0.0]<*;1,0>:ud r20:ud", "add (8) a0:uw a0:uw -r3<16;8,2>:uw",
         "specialmov (8) r[a0.0]:ud r21<0>:ud 0x1:ud", "specialmov (8) r[a0.1]:ud r21.1<0>:ud 0x2:ud",
         "specialmov (8) r[a0.2]:ud r21.2<0>:ud 0x4:ud", "specialmov (8) r[a0.3]:ud r21.3<0>:ud 0x8:ud",
         "specialmov (8) r[a0.4]:ud r21.4<0>:ud 0x10:ud", "specialmov (8) r[a0.5]:ud r21.5<0>:ud 0x20:ud",
         "specialmov (8) r[a0.6]:ud r21.6<0>:ud 0x40:ud", "specialmov (8) r[a0.7]:ud r21.7<0>:ud 0x80:ud"});
    // One register holds 32 one-bit fields for each lane, so no register has to be chosen and the
    // address is just r10 plus the lane offset.
    EXPECT_EQ(Lower(MADE(CreateControlDataInstruction, pool, SET_CUT_BIT, 1, 8), "r10 r20 r21 = r10 r2.1 r3 #1"),
              Listing({"add (8) a0:uw r3<16;8,2>:uw 0x140:uw", "mov (8) acc0:uw 0x1:uw", "shl (8) r20:ud acc0:uw r2.2<0>:uw"}) + writeBack);
    // With two bits a dword holds 16 vertices. Vertex 21 goes to register 10 + 21 / 16 = 11,
    // address 11 * 32 = 0x160, and is shifted by (21 & 15) * 2 = 10 bits, so stream 3 becomes
    // 0xc00. The data in r6 and r7 is copied to the result first, as the bits are joined there.
    EXPECT_EQ(Lower(MADE(CreateControlDataInstruction, pool, SET_STREAM_ID, 2, 8), "r10 r20 r21 = r6 r2 r3 #3"),
              Listing({"mov (8) r10:ud r6:ud", "mov (8) r11:ud r7:ud", "shr (8) r20:ud r2<16;8,2>:uw 0x4:uw",
                       "add (8) r20:ud r20<16;8,2>:uw 0xa:uw", "shl (8) r20:ud r20<16;8,2>:uw 0x5:uw",
                       "add (8) a0:uw r3<16;8,2>:uw r20<16;8,2>:uw", "and (8) r20:ud r2<16;8,2>:uw 0xf:uw",
                       "shl (8) r20:ud r20<16;8,2>:uw 0x1:uw", "mov (8) acc0:uw 0x3:uw", "shl (8) r20:ud acc0:uw r20<16;8,2>:uw"}) + writeBack);
}
// clang-format on

} // namespace
} // namespace TARN
