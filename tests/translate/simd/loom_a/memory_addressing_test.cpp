// The LoomA answers of the memory handlers, and the address arithmetic of bindings held in payload registers.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

// An unserved pair of file and opcode is answered in two ways at once: the opcode is NONE and the
// scope open on the translator fails. A caller can therefore go on and find the failure when it
// checks the scope.
TEST(MemoryAddressingLoomA, AnUnservedBufferAccessFailsTheScope)
{
    SLoomABench bench(16);
    // The queries below take no scope as an argument; their failure reaches this one through the
    // translator it is opened on.
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::UAV, IL_OPCODE::LOAD_STRUCTURED, false),
              IR_OPCODE::LOAD_STRUCTURED);
    // Checked before the unserved query, to show that the served one left the scope intact.
    EXPECT_TRUE(scope.IsOk());
    // Held in registers, a structured view is addressed linearly.
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::UAV, IL_OPCODE::LOAD_STRUCTURED, true), IR_OPCODE::LOAD_RAW);
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_OPCODE::LOAD_STRUCTURED, false),
              IR_OPCODE::NONE);
    EXPECT_FALSE(scope.IsOk());
}

// Unlike the buffer query, an atomic query that has no answer returns NONE and leaves the scope
// ok, so whoever asks has to test the opcode itself.
TEST(MemoryAddressingLoomA, AtomicAnswersLeaveTheScopeAlone)
{
    SLoomABench bench(8);
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    // The expected opcode is counted from ATOMIC_ADD_RAW, so this check depends on the order of
    // the IR_OPCODE enumerators.
    EXPECT_EQ(bench.simd.GetAtomicOpcode(IL_OPCODE::ATOMIC_ADD, 3, 2, false),
              static_cast<IR_OPCODE>(static_cast<uint32_t>(IR_OPCODE::ATOMIC_ADD_RAW) + 4));
    EXPECT_EQ(bench.simd.GetAtomicWithResultOpcode(IL_OPCODE::ATOMIC_ADD_RETURN_MS, 3, 3, false),
              IR_OPCODE::ATOMIC_ADD_RETURN_TYPED_3D);
    EXPECT_EQ(bench.simd.GetAtomicOpcode(IL_OPCODE::ATOMIC_ADD, 6, 0, false), IR_OPCODE::NONE);
    EXPECT_TRUE(scope.IsOk());
    EXPECT_EQ(bench.simd.UsesCounterAddress(), 1u);
    // Of the two counter messages only the increment counts as the allocating form.
    EXPECT_TRUE(bench.simd.IsCounterAllocOpcode(IR_OPCODE::COUNTER_INCREMENT));
    EXPECT_FALSE(bench.simd.IsCounterAllocOpcode(IR_OPCODE::COUNTER_DECREMENT));
    EXPECT_FALSE(bench.simd.PrefersLinearAddressing());
    EXPECT_TRUE(bench.simd.IsSpecialSurfaceFormat(SURFACE_FORMAT::RESERVED_10));
    EXPECT_FALSE(bench.simd.IsSpecialSurfaceFormat(SURFACE_FORMAT::R8G8B8A8_UNORM));
}

// FormBufferAddress returns a reference to one of the three temporaries it is given: the index
// when the emitter still has to form the address, the offset when that already is the address, or
// `address` when something had to be computed.
TEST(MemoryAddressingLoomA, BufferAddressesByFileAndAddressing)
{
    struct SCase
    {
        const char* what;
        IL_REGISTER_TYPE file;
        bool isStructured;
        bool isInRegisters;
        bool isIndexImmediate; ///< index and offset are the immediates 3 and 16, else registers r0 and r1
        uint32_t base;
        const char* answer; ///< which temporary holds the address
        bool isAddressFinal;
        const char* expected;
    };
    // The stride of 20 shows up as #0x14, so the structured address is r0 * 20 + r1, and a shared
    // base of 256 is then added as #0x100. With immediates, offset 16 plus base 256 gives 272, the
    // #0x110 of the MOV; the index 3 plays no part in it, because the access is raw.
    const SCase cases[] = {
        {"a view leaves the address to the emitter", IL_REGISTER_TYPE::UAV, true, false, false, 0, "index", false, ""},
        {"a raw view too", IL_REGISTER_TYPE::UAV, false, false, false, 0, "index", false, ""},
        {"a structured view held in registers is addressed linearly", IL_REGISTER_TYPE::UAV, true, true, false, 0, "address",
         true, "MAD_I32_BY_I16 (8) r2 = r0 #0x14 r1\n"},
        {"a raw view held in registers", IL_REGISTER_TYPE::UAV, false, true, false, 0, "index", false, ""},
        {"shared memory without a base adds nothing", IL_REGISTER_TYPE::SHARED_MEMORY, false, false, false, 0, "offset", true,
         ""},
        {"an immediate shared address folds the base", IL_REGISTER_TYPE::SHARED_MEMORY, false, false, true, 256, "address", true,
         "MOV (8) r0 = #0x110\n"},
        {"a shared address in a register gets the base added", IL_REGISTER_TYPE::SHARED_MEMORY, false, false, false, 256,
         "address", true, "ADD_I32 (8) r2 = r1 #0x100\n"},
        {"a structured shared address keeps the base", IL_REGISTER_TYPE::SHARED_MEMORY, true, false, false, 256, "address", true,
         "MAD_I32_BY_I16 (8) r2 = r0 #0x14 r1\nADD_I32 (8) r2 = r2 #0x100\n"},
    };
    for (const SCase& c : cases)
    {
        SLoomABench bench(8);
        // Stride and base are stored under binding 4, the number passed to FormBufferAddress
        // below. The stride is also keyed by file; under another key the stage would answer 0.
        bench.stage.strides[{c.file, 4}] = 20;
        bench.stage.sharedOffsets[4] = c.base;
        CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
        CTemporary index(scope, {.components = 1}), offset(scope, {.components = 1}), address(scope, {.components = 1});
        if (c.isIndexImmediate)
        {
            index.SetImmediate(0, 3);
            offset.SetImmediate(0, 16);
        }
        else
        {
            // The order fixes the numbers in the listings: index takes r0 and offset r1. `address`
            // gets no register here, so it becomes r2 when it is first written, or r0 in the
            // immediate case, where nothing was allocated before it.
            index.AllocateRegisters();
            offset.AllocateRegisters();
        }
        // Starts as false, so a true can come only from the call.
        bool isAddressFinal = false;
        IR_OPCODE opcode = IR_OPCODE::LOAD_RAW;
        const CTemporary& made = bench.simd.FormBufferAddress(c.file, 4, c.isStructured, c.isInRegisters, index, offset, address,
                                                              isAddressFinal, opcode);
        // Which temporary was returned is told by its address, since two temporaries could hold
        // equal contents.
        const std::string answer = &made == &index ? "index" : &made == &offset ? "offset" : "address";
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(isAddressFinal, c.isAddressFinal) << c.what;
        EXPECT_EQ(bench.Text(), c.expected) << c.what;
        EXPECT_TRUE(scope.IsOk()) << c.what;
    }
}

class MemoryAddressingWidths : public testing::TestWithParam<uint32_t>
{
};

// A width added here also needs an entry in each map of expected listings, where at() throws for a
// missing key, and a column in the structured cases.
INSTANTIATE_TEST_SUITE_P(Widths, MemoryAddressingWidths, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

// The binding element is masked into the work temporary, then the value is added to give the
// address. An element of 0x12345 and a value of 0x10 give 0x345 + 0x10 = 0x355. The upper bits
// dropped here are the ones that the instance offsets below carry.
TEST_P(MemoryAddressingWidths, AnAddressTakesTheLowTenBitsOfTheBindingElement)
{
    SLoomABench bench(GetParam());
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary address(scope, {.components = 1});
    CTemporary value(scope, {.components = 1});
    CTemporary scalar(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary work(scope, {.components = 1});
    address.AllocateRegisters();
    value.AllocateRegisters();
    // Register 7 and component 3 are what the listings print as r7.3. Both instances of a 32-lane
    // program read this same element, while address and value have registers for each instance.
    const SOperandDescriptor binding{.binding = {}, .valueRegister = 7, .valueComponent = 3};
    ASSERT_TRUE(bench.simd.EmitSwizzledBinary339(COperandRef(address), SOperandRecord(value), binding, scalar, work).Succeeded());
    // The value's registers come first (r0 and up), then the work register; the binding register keeps its own number.
    const std::map<uint32_t, std::string> expected = {
        {8, "AND (8) r2 = r7.3 #0x3ff\n"
            "ADD_U32 (8) r0 = r2 r1\n"},
        {16, "AND (16) r4:x2 = r7.3 #0x3ff\n"
             "ADD_U32 (16) r0:x2 = r4:x2 r2:x2\n"},
        {32, "AND (16) r8:x2 = r7.3 #0x3ff\n"
             "AND (16) g2 r9:x2 = r7.3 #0x3ff\n"
             "ADD_U32 (16) r0:x2 = r8:x2 r4:x2\n"
             "ADD_U32 (16) g2 r2:x2 = r9:x2 r6:x2\n"},
    };
    EXPECT_EQ(bench.Text(), expected.at(GetParam()));
}

// The address is index * stride + base, and the cheapest form is chosen. Index 0 leaves the base,
// with no instruction; index 1 adds the stride of 16 as #0x10; an index in a register takes a
// multiply-add; and over a zero base the product alone remains, a shift by 4, as 16 is 2 to the
// 4th.
TEST_P(MemoryAddressingWidths, AStructuredAddressFoldsWhatItCan)
{
    enum class INDEX
    {
        ZERO,
        ONE,
        REGISTER,
    };
    struct SCase
    {
        INDEX index;
        bool isBaseZero;
        uint32_t stride;
        bool isBase;             ///< the answer is the base itself
        std::string expected[3]; ///< at widths 8, 16 and 32
    };
    const SCase cases[] = {
        {INDEX::ZERO, false, 16, true, {"", "", ""}},
        {INDEX::ONE,
         false,
         16,
         false,
         {"ADD_I32 (8) r1 = r0 #0x10\n", "ADD_I32 (16) r2:x2 = r0:x2 #0x10\n",
          "ADD_I32 (16) r4:x2 = r0:x2 #0x10\nADD_I32 (16) g2 r5:x2 = r2:x2 #0x10\n"}},
        {INDEX::REGISTER,
         false,
         16,
         false,
         {"MAD_I32_BY_I16 (8) r2 = r0 #0x10 r1\n", "MAD_I32_BY_I16 (16) r4:x2 = r0:x2 #0x10 r2:x2\n",
          "MAD_I32_BY_I16 (16) r8:x2 = r0:x2 #0x10 r4:x2\nMAD_I32_BY_I16 (16) g2 r9:x2 = r2:x2 #0x10 r6:x2\n"}},
        // A power-of-two stride over a zero base is a shift.
        {INDEX::REGISTER,
         true,
         16,
         false,
         {"SHL_I32 (8) r1 = r0 #0x4\n", "SHL_I32 (16) r2:x2 = r0:x2 #0x4\n",
          "SHL_I32 (16) r4:x2 = r0:x2 #0x4\nSHL_I32 (16) g2 r5:x2 = r2:x2 #0x4\n"}},
    };
    // Picks the listing for the width: 8 is column 0, 16 is column 1 and 32 is column 2.
    const uint32_t column = GetParam() == 8 ? 0 : GetParam() == 16 ? 1 : 2;
    for (const SCase& c : cases)
    {
        SLoomABench bench(GetParam());
        CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
        CTemporary index(scope, {.components = 1}), base(scope, {.components = 1}), address(scope, {.components = 1});
        // An index known at translation time has to be an immediate to be folded. It then takes no
        // register either, so the base becomes r0 and the result r1, while with both in registers
        // the result is r2.
        if (c.index == INDEX::REGISTER)
            index.AllocateRegisters();
        else
            index.SetImmediate(0, c.index == INDEX::ONE ? 1 : 0);
        // A zero base is recognized as an immediate; a register is added even if it happens to
        // hold zero at run time.
        if (c.isBaseZero)
            base.SetImmediate(0, 0);
        else
            base.AllocateRegisters();
        bool isAddressFinal = false;
        IR_OPCODE opcode = IR_OPCODE::LOAD_RAW;
        const CTemporary& made =
            bench.simd.ComputeStructuredAddress(index, 0, base, 0, c.stride, 0, address, isAddressFinal, opcode);
        EXPECT_TRUE(scope.IsOk());
        // The address is final in every case, also where the base is returned untouched and
        // nothing is emitted.
        EXPECT_TRUE(isAddressFinal);
        EXPECT_EQ(&made == &base, c.isBase);
        EXPECT_EQ(bench.Text(), c.expected[column]) << static_cast<int>(c.index) << " " << c.isBaseZero;
    }
}

// Each instance builds one eight-lane register whatever the program's width. It starts undefined
// so that the first insert has a source, then elements 5 and 7 are filled in. The instructions are
// nomask, because these elements have to be written even if the lanes at their positions are off.
// For a binding element of 0x12345, element 5 receives 0x12000.
TEST_P(MemoryAddressingWidths, InstanceOffsetsAreBuiltInTheFirstHalfOfEachInstance)
{
    SLoomABench bench(GetParam());
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    // The value has the default number of components, four, which is why the scratch registers
    // start at r5, r10 and r20: at 8 lanes 1 + 4 registers come before them, at 16 lanes 2 + 8 and
    // at 32 lanes 4 + 16.
    CTemporary address(scope, {.components = 1}), value(scope);
    address.AllocateRegisters();
    value.AllocateRegisters();
    const SOperandDescriptor binding{.binding = {}, .valueRegister = 200, .valueComponent = 2};
    // The last argument selects what goes into element 7: 0 gives the constant #0xffff, 1 gives
    // element 7 of the value's first register in that instance, such as r4.7 and r6.7 at 32 lanes.
    ASSERT_TRUE(bench.simd.EmitInstanceOffsets(COperandRef(address), SOperandRecord(value), binding, 0).Succeeded());
    // Appends to the same block and writes the same destination as the first call, r0 at 8 lanes
    // and r12 at 16, but with new scratch registers. The listings therefore show both forms one
    // after the other.
    ASSERT_TRUE(bench.simd.EmitInstanceOffsets(COperandRef(address), SOperandRecord(value), binding, 1).Succeeded());
    // Element 5 takes the binding element without its low ten bits; element 7 the lane mask, or in the second form
    // element 7 of the value.
    const std::map<uint32_t, std::string> expected = {
        {8, "UNDEF (0) r5 =\n"
            "AND (8) nomask r6 = r200.2 #0xfffffc00\n"
            "INSERT_ELEMENT (8) nomask r5 = r5 #0x5 r6\n"
            "INSERT_ELEMENT (8) nomask r0 = r5 #0x7 #0xffff\n"
            "UNDEF (0) r7 =\n"
            "AND (8) nomask r8 = r200.2 #0xfffffc00\n"
            "INSERT_ELEMENT (8) nomask r7 = r7 #0x5 r8\n"
            "INSERT_ELEMENT (8) nomask r0 = r7 #0x7 r1.7\n"},
        {16, "UNDEF (0) r10 =\n"
             "AND (8) nomask r11 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) nomask r10 = r10 #0x5 r11\n"
             "INSERT_ELEMENT (8) nomask r12 = r10 #0x7 #0xffff\n"
             "UNDEF (0) r14 =\n"
             "AND (8) nomask r15 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) nomask r14 = r14 #0x5 r15\n"
             "INSERT_ELEMENT (8) nomask r12 = r14 #0x7 r2.7\n"},
        {32, "UNDEF (0) r20 =\n"
             "UNDEF (0) g2 r21 =\n"
             "AND (8) nomask r22 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) nomask r20 = r20 #0x5 r22\n"
             "INSERT_ELEMENT (8) nomask r24 = r20 #0x7 #0xffff\n"
             "AND (8) g2 nomask r23 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) g2 nomask r21 = r21 #0x5 r23\n"
             "INSERT_ELEMENT (8) g2 nomask r26 = r21 #0x7 #0xffff\n"
             "UNDEF (0) r28 =\n"
             "UNDEF (0) g2 r29 =\n"
             "AND (8) nomask r30 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) nomask r28 = r28 #0x5 r30\n"
             "INSERT_ELEMENT (8) nomask r24 = r28 #0x7 r4.7\n"
             "AND (8) g2 nomask r31 = r200.2 #0xfffffc00\n"
             "INSERT_ELEMENT (8) g2 nomask r29 = r29 #0x5 r31\n"
             "INSERT_ELEMENT (8) g2 nomask r26 = r29 #0x7 r6.7\n"},
    };
    EXPECT_EQ(bench.Text(), expected.at(GetParam()));
}

} // namespace
} // namespace TARN
