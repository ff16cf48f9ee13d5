// The LoomC compute layer's memory through address spaces, at the widths and address sizes where the forms differ. The loads
// of the IL sources into their source-channel registers are left out of the expected text.
#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

// A program in these tests is a single instruction, so the result of its translation is compared
// with a vector of one such word.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

// One kernel set-up and one IL instruction. In the expected text s0.x.1 is channel x of source 0
// for the second instance, and r0.x.0 is a channel of the destination. Temporaries print as tmp
// whatever their number, so the text does not depend on how they are allocated, while the flags
// keep their numbers.
struct SSpaceCase
{
    const char* name;
    const char* il;
    uint32_t width;
    bool isWide; ///< 64-bit addresses
    // Together with hasSharedMemory it decides whether a generic access branches: the window test
    // is emitted where both are set, and without shared memory the access goes straight to global
    // memory.
    bool usesGenericAddresses;
    bool hasSharedMemory;
    bool hasPrivateMemory;
    // Left empty by the cases that expect a refusal or check something other than the text.
    const char* ir = "";
};

/// An OpenCL kernel of the case's kind, with its constant payload declared, so that the windows have their registers.
struct SSpaceBench : SComputeBench
{
    explicit SSpaceBench(const SSpaceCase& test, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : SComputeBench(test.width, family, CLIENT::OPENCL)
    {
        // The address size and the use of generic addresses are settled before the payload is
        // declared, because they decide whether it holds window registers and how wide the bases
        // in them are.
        if (test.isWide)
            shader->SetStageWord(8);
        shader->GetComputeData().usesGenericAddresses = test.usesGenericAddresses;
        if (test.hasSharedMemory)
            shader->DeclareTGSMRaw(0, 64, 4);
        if (test.hasPrivateMemory)
            shader->DeclareRawMemory(0, 64, 4);
        // Comes last, because the payload depends on the memory declared above. In a kernel with
        // generic addresses but no private memory there is no private window, and IS_PRIVATE_PTR
        // becomes a plain 0.
        EXPECT_TRUE(LoomC().DeclareConstantPayload().Succeeded());
    }
};

// Builds a bench for each case, so that declarations and flag numbers do not carry over from one
// to the next. The ASSERT returns from this function and not from the test that called it: a
// failed translation drops the rest of its table, but a caller that loops over families goes on to
// the next family. A wrong text drops nothing.
void ExpectCases(std::span<const SSpaceCase> cases, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
{
    for (const SSpaceCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SSpaceBench bench(test, family);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

// The number in the message picks the space: 0xff is global memory, 0xfe shared memory, and
// private memory without windows takes the slot of the layout, 0 here. A store sends the channels
// of its mask, so u0.xz sends s1.x and s1.z. A 64-bit global address is joined from its halves
// first, while shared memory takes the low half alone even in a 64-bit kernel. In the generic
// store the IF is entered when the window test gave 0, so the global store comes first and the
// shared one after the ELSE.
const SSpaceCase g_cLoadsAndStores[] = {
    {"global store", "STORE_PTR u0.xz, r1.x, r2, l(8)", 16, false, false, false, false,
     "COMPUTE_STORE (16) = hdr #0xff s0.x.0:x2 s1.x.0:x2 s1.z.0:x2\n"},
    {"global store, 64-bit", "STORE_PTR u0.xz, r1.xy, r2, l(8)", 16, true, false, false, false,
     "PAIR_JOIN (16) tmp:x4 = s0.x.0:x2 s0.y.0:x2\n"
     "COMPUTE_STORE_ADDR64 (16) = hdr #0xff tmp:x4 s1.x.0:x2 s1.z.0:x2\n"},
    {"shared memory keeps 32-bit offsets", "STORE_PTR_U8 g0.x, r1.xy, r2.x, l(0)", 16, true, false, true, false,
     "COMPUTE_STORE (16) = hdr #0xfe s0.x.0:x2 s1.x.0:x2\n"},
    {"private memory without windows: the layout's slot", "LOAD_PTR_U16 r0, r1.x, private_memory0, l(0)", 8, false, false, false,
     true, "COMPUTE_LOAD (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = hdr #0 s0.x.0\n"},
    {"a generic address without shared memory is global", "STORE_PTR generic_memory0.x, r1.x, r2.x, l(4)", 8, false, true, false,
     false, "COMPUTE_STORE (8) = hdr #0xff s0.x.0 s1.x.0\n"},
    {"a generic address with shared memory", "STORE_PTR generic_memory0.x, r1.x, r2.x, l(4)", 8, false, true, true, false,
     "ADD_I32 (8) tmp = tmp.0 tmp.1\n"
     "CMP_U32 (8) tmp f120 = s0.x.0 tmp.0 .ge\n"
     "CMP_U32 (8) tmp f121 = s0.x.0 tmp .lt\n"
     "CMP_U32 (8) tmp f122 = tmp tmp .eq\n"
     "CMP_U32 (8) f123 = tmp #0 .eq\n"
     "IF (8) = #0x1 #0x1 f123\n"
     "COMPUTE_STORE (8) = hdr #0xff s0.x.0 s1.x.0\n"
     "ELSE (8) = #0x2\n"
     "LABEL (0) = #0x1\n"
     "COMPUTE_STORE (8) = hdr #0xfe s0.x.0 s1.x.0\n"
     "LABEL (0) = #0x2\n"
     "END_IF (8) = #0x3\n"
     "LABEL (0) = #0x3\n"},
    {"a load of a constant buffer is global", "LOAD_PTR r0, r1.x, cb2, l(0)", 8, false, false, false, false,
     "COMPUTE_LOAD (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = hdr #0xff s0.x.0\n"},
    {"a swizzled load", "LOAD_PTR r0, r1.xy, u0.yxzw, l(0)", 8, true, false, false, false,
     "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
     "COMPUTE_LOAD_ADDR64 (8) tmp tmp tmp tmp = hdr #0xff tmp:x2\n"
     "COPY (8) r0.x.0 = tmp\n"
     "COPY (8) r0.y.0 = tmp\n"
     "COPY (8) r0.z.0 = tmp\n"
     "COPY (8) r0.w.0 = tmp\n"},
};

// A load reads only the channels that it writes, or that its swizzle moves into them, at 32-bit and 64-bit addresses: at the
// last element of the memory the others lie past its end.
const SSpaceCase g_cNarrowLoads[] = {
    {"a load of two channels", "LOAD_PTR r0.yz, r1.x, u0, l(0)", 8, false, false, false, false,
     "COMPUTE_LOAD (8) r0.y.0 r0.z.0 = hdr #0xff s0.x.0\n"},
    {"a swizzled load of one channel, 64-bit", "LOAD_PTR r0.xw, r1.xy, u0.zyxz, l(0)", 8, true, false, false, false,
     "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
     "COMPUTE_LOAD_ADDR64 (8) tmp = hdr #0xff tmp:x2\n"
     "COPY (8) r0.x.0 = tmp\n"
     "COPY (8) r0.w.0 = tmp\n"},
};

// The memory operand counts as source 0 here, so the address is s1 and the data follows it,
// whereas in a store the address is s0. A negated addend turns ADD into SUB, and s2.x goes into
// the message without a modifier. The generic 64-bit case widens the window's 32-bit size before
// adding it to the base. It joins the address once for the test and again inside the global arm;
// the shared arm sends the low half in a 32-bit message.
const SSpaceCase g_cAtomics[] = {
    {"a negated add subtracts", "ATOMIC_ADD_PTR r0.x, u0, r1.x, -r2.x", 8, false, false, false, false,
     "COMPUTE_ATOMIC_SUB_ADDR32 (8) r0.x.0 tmp:x3 = hdr #0xff s1.x.0 s2.x.0\n"},
    {"compare and exchange, 64-bit", "ATOMIC_CMP_EXCHANGE_PTR r0.x, u0, r1.xy, r2.x, r3.x", 8, true, false, false, false,
     "PAIR_JOIN (8) tmp:x2 = s1.x.0 s1.y.0\n"
     "COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64 (8) r0.x.0 tmp:x4 = #0xff tmp:x2 s2.x.0 s3.x.0\n"},
    {"a generic atomic, 64-bit", "ATOMIC_AND_PTR r0.x, generic_memory0, r1.xy, r2.x", 8, true, true, true, false,
     "I32_TO_I64 (8) tmp:x2 = tmp.2\n"
     "ADD_I64 (8) tmp:x2 = tmp.0 tmp:x2\n"
     "PAIR_JOIN (8) tmp:x2 = s1.x.0 s1.y.0\n"
     "CMP_U64 (8) tmp f138 = tmp:x2 tmp.0 .ge\n"
     "CMP_U64 (8) tmp f139 = tmp:x2 tmp:x2 .lt\n"
     "CMP_U32 (8) tmp f140 = tmp tmp .eq\n"
     "CMP_U32 (8) f141 = tmp #0 .eq\n"
     "IF (8) = #0x1 #0x1 f141\n"
     "PAIR_JOIN (8) tmp:x2 = s1.x.0 s1.y.0\n"
     "COMPUTE_ATOMIC_AND_ADDR64 (8) r0.x.0 tmp:x3 = #0xff tmp:x2 s2.x.0\n"
     // What the message read, copied into the 64-bit address after it.
     "COPY (8) tmp = s1.x.0\n"
     "COPY (8) tmp = s1.y.0\n"
     "COPY (8) tmp = s2.x.0\n"
     "COPY (8) tmp = r0.x.0\n"
     "ELSE (8) = #0x2\n"
     "LABEL (0) = #0x1\n"
     "COMPUTE_ATOMIC_AND_ADDR32 (8) r0.x.0 tmp:x2 = #0xfe s1.x.0 s2.x.0\n"
     "LABEL (0) = #0x2\n"
     "END_IF (8) = #0x3\n"
     "LABEL (0) = #0x3\n"},
    {"a shared-memory atomic", "ATOMIC_OR_PTR r0.x, g0, r1.x, r2.x", 8, false, false, true, false,
     "COMPUTE_ATOMIC_OR_ADDR32 (8) r0.x.0 tmp:x2 = #0xfe s1.x.0 s2.x.0\n"},
};

// At 64 bits the zero is loaded as a pair and compared with the joined address, so a pointer whose
// low half alone is 0 is not null. The buffer operand, u0 or cb0, leaves no trace in the text.
// IS_GLOBAL_PTR tests both windows and then compares the two results for equality: as long as the
// windows do not overlap, equal means that both are false, so the address is global. An address in
// one window gives true and false, which are unequal, and the answer is 0.
const SSpaceCase g_cAddressTests[] = {
    {"the null compare", "CMP_NULL_PTR.eq r0.x, r1.x, u0", 8, false, false, false, false,
     "CMP_I32 (8) tmp f111 = s0.x.0 #0 .eq\n"
     "COPY (8) r0.x.0 = tmp\n"},
    {"the null compare, 64-bit", "CMP_NULL_PTR.ne r0.x, r1.xy, cb0", 8, true, false, false, false,
     "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
     "MOV_IMM_PAIR (8) tmp:x2 = #0 #0\n"
     "CMP_I64 (8) tmp f129 = tmp:x2 tmp:x2 .ne\n"
     "COPY (8) r0.x.0 = tmp\n"},
    {"in the shared window", "IS_SHARED_PTR r0.x, r1.x", 8, false, true, true, false,
     "ADD_I32 (8) tmp = tmp.0 tmp.1\n"
     "CMP_U32 (8) tmp f122 = s0.x.0 tmp.0 .ge\n"
     "CMP_U32 (8) tmp f123 = s0.x.0 tmp .lt\n"
     "CMP_U32 (8) tmp f124 = tmp tmp .eq\n"
     "COPY (8) r0.x.0 = tmp\n"},
    {"in the shared window, 64-bit", "IS_SHARED_PTR r0.x, r1.xy", 8, true, true, true, false,
     "I32_TO_I64 (8) tmp:x2 = tmp.2\n"
     "ADD_I64 (8) tmp:x2 = tmp.0 tmp:x2\n"
     "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
     "CMP_U64 (8) tmp f136 = tmp:x2 tmp.0 .ge\n"
     "CMP_U64 (8) tmp f137 = tmp:x2 tmp:x2 .lt\n"
     "CMP_U32 (8) tmp f138 = tmp tmp .eq\n"
     "COPY (8) r0.x.0 = tmp\n"},
    {"no private window is declared", "IS_PRIVATE_PTR r0.x, r1.x", 8, false, true, true, false,
     "MOV (8) tmp = #0\n"
     "COPY (8) r0.x.0 = tmp\n"},
    {"in neither window", "IS_GLOBAL_PTR r0.x, r1.x", 8, false, true, true, true,
     "ADD_I32 (8) tmp = tmp.1 tmp.3\n"
     "CMP_U32 (8) tmp f125 = s0.x.0 tmp.1 .ge\n"
     "CMP_U32 (8) tmp f126 = s0.x.0 tmp .lt\n"
     "CMP_U32 (8) tmp f127 = tmp tmp .eq\n"
     "ADD_I32 (8) tmp = tmp.0 tmp.2\n"
     "CMP_U32 (8) tmp f140 = s0.x.0 tmp.0 .ge\n"
     "CMP_U32 (8) tmp f141 = s0.x.0 tmp .lt\n"
     "CMP_U32 (8) tmp f142 = tmp tmp .eq\n"
     "CMP_U32 (8) tmp f144 = tmp tmp .eq\n"
     "COPY (8) r0.x.0 = tmp\n"},
};

// At width 32 a block access takes two messages of sixteen lanes, and the second address lies one
// step further on: sixteen dwords are 64 bytes (0x40), sixteen words 32 bytes (0x20). The step is
// added as a 64-bit number, so a carry out of the low half reaches the high half. The six values
// run on from r2 into the first two channels of r3. The read at width 8 needs a single message,
// whose response is one run of registers that is then split into the channels of the result.
const SSpaceCase g_cBlockMessages[] = {
    {"a 64-bit block write of six values", "STORE_BLOCK_BUFFER_X8 u0.xy, r1.xy, r2, r3", 32, true, false, false, false,
     "PAIR_JOIN (16) tmp:x4 = s0.x.0:x2 s0.y.0:x2\n"
     "PAIR_JOIN (16) g2 tmp:x4 = s0.x.1:x2 s0.y.1:x2\n"
     "STORE_BLOCK_ADDR64 (16) r0:x5 = #0xff tmp:x4 hdr s1.x.0:x2 s1.y.0:x2 s1.z.0:x2 s1.w.0:x2 s2.x.0:x2 s2.y.0:x2\n"
     "MOV_IMM_PAIR (16) g2 tmp:x4 = #0x40 #0\n"
     "ADD_I64 (16) g2 tmp:x4 = tmp:x4 tmp:x4\n"
     "STORE_BLOCK_ADDR64 (16) g2 r0:x5 = #0xff tmp:x4 hdr s1.x.1:x2 s1.y.1:x2 s1.z.1:x2 s1.w.1:x2 s2.x.1:x2 s2.y.1:x2\n"},
    {"a 64-bit block write of words", "STORE_BLOCK_BUFFER_X4 u0.xy, r1.xy, r2:16", 32, true, false, false, false,
     "PAIR_JOIN (16) tmp:x4 = s0.x.0:x2 s0.y.0:x2\n"
     "PAIR_JOIN (16) g2 tmp:x4 = s0.x.1:x2 s0.y.1:x2\n"
     "STORE_BLOCK_ADDR64 (16) r0:x5 = #0xff tmp:x4 hdr s1.x.0:x2 s1.y.0:x2\n"
     "MOV_IMM_PAIR (16) g2 tmp:x4 = #0x20 #0\n"
     "ADD_I64 (16) g2 tmp:x4 = tmp:x4 tmp:x4\n"
     "STORE_BLOCK_ADDR64 (16) g2 r0:x5 = #0xff tmp:x4 hdr s1.x.1:x2 s1.y.1:x2\n"},
    {"a 64-bit block read of two values", "LOAD_BLOCK_BUFFER_X4 r0.xy, r1.xy, u0", 8, true, false, false, false,
     "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
     "LOAD_BLOCK_ADDR64 (8) msg:x2 r0 = #0xff tmp:x2 hdr\n"
     "SPLIT (8) r0.x.0 r0.y.0 = msg:x2\n"},
};
// The window test of the generic case adds base and size to get the end, compares the address with
// both, and then compares the two results for equality. Equal means inside, since an address
// cannot be below the base and at or past the end at once unless the sum wraps. With a base of
// 0x1000 and a size of 0x40, address 0x1010 gives true and true, so it is inside; 0x2000 gives
// true and false, and 0x10 false and true, so both are outside.
TEST(ComputeAddressSpaces, LoadsAndStoresTakeTheMessageOfTheirSpace)
{
    ExpectCases(g_cLoadsAndStores);
}

// In the 64-bit case r0.xw with u0.zyxz, x and w both read z, so the message returns one channel
// and two copies spread it. In the case of r0.yz without a swizzle the message writes y and z
// directly and needs no copies.
TEST(ComputeAddressSpaces, ALoadReadsTheChannelsThatItsResultTakes)
{
    // One table serves both families, so a change to the narrow load on one of them has to keep
    // the text of the other.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        ExpectCases(g_cNarrowLoads, family);
    }
}

TEST(ComputeAddressSpaces, AtomicsTakeTheMessageOfTheirSpace)
{
    ExpectCases(g_cAtomics);
}

// The window's size moves with the address size. A 32-bit base fills one dword of the payload and
// the size follows at tmp.1; a 64-bit base fills two, so the size is at tmp.2. The number after
// the dot counts in units of the operand's own type, which is why the 64-bit base is still tmp.0.
TEST(ComputeAddressSpaces, AddressesAreTestedAgainstNullAndTheWindows)
{
    ExpectCases(g_cAddressTests);
}

TEST(ComputeAddressSpaces, BlockMessagesOf64BitAddressesStepByTheDataOfAStep)
{
    ExpectCases(g_cBlockMessages);
}

TEST(ComputeAddressSpaces, RefusesWhatNoSpaceServes)
{
    // Private memory is declared in the first case and shared memory in the second, so neither
    // refusal comes from a missing declaration of the memory. The benches are set up without
    // error, and the failure is that of the instruction itself.
    const SSpaceCase cases[] = {
        {"an atomic on private memory", "ATOMIC_ADD_PTR r0.x, private_memory0, r1.x, r2.x", 8, false, false, false, true},
        // The window registers are in the payload only where the kernel uses generic addresses.
        {"a window query without generic addresses", "IS_SHARED_PTR r0.x, r1.x", 8, false, false, true, false},
    };
    for (const SSpaceCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SSpaceBench bench(test);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cFailed});
    }
}

// Success together with a log entry is the sign of the hand-over: the compute layer accepts the
// instruction and passes it on, and the log of the SIMD path has to hold exactly this one line.
// LoomD emits a message of its own for the same IL further down.
TEST(ComputeAddressSpaces, LoomCLeavesTheFloatAtomicsToTheSimdPath)
{
    const SSpaceCase test = {"", "ATOMIC_MIN_PTR_F32 r0.x, u0, r1.x, r2.x", 8, false, false, false, false};
    SSpaceBench bench(test);
    ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
    EXPECT_EQ(bench.Path().log, std::vector<std::string>{"forward ATOMIC_MIN_PTR_F32 r0.x, u0, r1.x, r2.x"});
}

TEST(ComputeAddressSpaces, TheBaseAddressLoweringTakesTheLoomAForms)
{
    // The address is 64 bits wide, so without the option this store would join s0.x and s0.y and
    // send an ADDR64 message to 0xff, as the wide global store in the table does.
    const SSpaceCase test = {"", "STORE_PTR u0.x, r1.xy, r2.x, l(0)", 8, true, false, false, false};
    SSpaceBench bench(test);
    // The view and the option are added after the bench has declared the payload, so they act on
    // the translation of the instruction alone.
    bench.shader->GetViewDeclarations()->Declare(0);
    bench.shader->GetOptions().Set(OPTION::USE_BASE_ADDRESS_LOWERING, true);
    ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
    // The LoomA form: the address's offset and the view's binding-table index, no 64-bit message.
    EXPECT_EQ(bench.PrintAfterLoads(), "COMPUTE_STORE (8) = hdr #0x20 s0.x.0 s1.x.0\n");
}

// Apart from the F32 in the opcode, the compare and exchange has the same sources and the same
// joined address as its integer counterpart in the table of atomics.
TEST(ComputeAddressSpaces, LoomDTakesTheFloatAtomics)
{
    const SSpaceCase cases[] = {
        {"minimum, 32-bit", "ATOMIC_MIN_PTR_F32 r0.x, u0, r1.x, r2.x", 8, false, false, false, false,
         "COMPUTE_ATOMIC_MIN_ADDR32_F32 (8) r0.x.0 tmp:x2 = #0xff s1.x.0 s2.x.0\n"},
        {"compare and exchange, 64-bit", "ATOMIC_CMP_EXCHANGE_PTR_F32 r0.x, u0, r1.xy, r2.x, r3.x", 8, true, false, false, false,
         "PAIR_JOIN (8) tmp:x2 = s1.x.0 s1.y.0\n"
         "COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32 (8) r0.x.0 tmp:x4 = #0xff tmp:x2 s2.x.0 s3.x.0\n"},
    };
    for (const SSpaceCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SSpaceBench bench(test, RENDER_CORE_FAMILY::LOOM_D);
        // An ASSERT directly in the test body, so a failure in the first case keeps the second
        // from running.
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

TEST(ComputeAddressSpaces, ABlockWriteOfWordsSendsWords)
{
    // The step counts words, and so must the message, or its second step would overwrite half of the first one's data.
    const SSpaceCase test = {"", "STORE_BLOCK_BUFFER_X4 u0.xy, r1.xy, r2:16", 32, true, false, false, false};
    SSpaceBench bench(test);
    ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
    // The printed text of this program does not show the size of the values, so it is read from
    // the operand. Source 3 is the first value, after the space number, the address and the
    // header, and the 2 stands for one message for each sixteen lanes.
    EXPECT_EQ(bench.CountWithValueSelector(IR_OPCODE::STORE_BLOCK_ADDR64, 3, OPERAND_SELECTOR::BITS16), 2u);
}

// Calls the emitter of the block write directly instead of translating the instruction, so that
// the data can be given a byte selector that the IL line itself does not ask for.
TEST(ComputeAddressSpaces, ABlockMessageTakesWordsOrDwords)
{
    const SSpaceCase test = {"", "STORE_BLOCK_BUFFER_X4 u0.x, r1.xy, r2", 8, true, false, false, false};
    SSpaceBench bench(test);
    // The scope below takes instruction 0 of this list, so the list has to be in place first, and
    // the bench keeps it alive for the rest of the test.
    bench.list = TARN::Test::Assemble(test.il);
    CEmitScope scope(bench.map, *bench.layer->GetSimdTranslator(), bench.block, bench.list->GetAt(0));
    CTemporary address(scope), data(scope);
    // Giving the address and the data their registers appends nothing, so the empty block checked
    // at the end covers these lines as well as the refused write.
    address.AllocateRegisters();
    data.AllocateRegisters();
    SOperandRecord values[2] = {SOperandRecord(data), {}};
    // Bytes are neither of the two sizes that the message takes, so this selector is what the
    // emitter has to refuse.
    values[0].selector = OPERAND_SELECTOR::BITS8;
    EXPECT_EQ(bench.LoomC().EmitBlockWrite(1, SOperandRecord(address), values).word, g_cFailed);
    EXPECT_TRUE(bench.block.IsEmpty());
}

/// An OpenCL kernel with two raw views, a constant buffer, a fixed and two dispatch-sized blocks of shared memory, and two
/// blocks of private memory, 16 and 32 bytes a lane.
struct SAddressOfBench : SComputeBench
{
    SAddressOfBench(uint32_t width, bool isWide) : SComputeBench(width, RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL)
    {
        if (isWide)
            shader->SetStageWord(8);
        // Puts the window registers into the payload; their bases are added to the offsets of the
        // shared and private blocks.
        shader->GetComputeData().usesGenericAddresses = true;
        // Two views rather than one, so that the address of u1 comes from a payload position other
        // than the first.
        for (uint32_t index = 0; index < 2; ++index)
        {
            shader->GetViewDeclarations()->Declare(index);
            shader->GetViewDeclarations()->SetResourceType(index, SHADER_RESOURCE_TYPE::BUFFER);
            shader->GetViewDeclarations()->SetReturnType(index, SHADER_RESOURCE_RETURN_TYPE::RAW);
        }
        shader->GetConstantBufferDeclarations()->Declare(0);
        shader->DeclareTGSMRaw(0, 64, 4);
        shader->DeclareTGSMVariable(1, 4);
        shader->DeclareTGSMVariable(2, 4);
        shader->DeclareRawMemory(0, 16, 4);
        shader->DeclareRawMemory(1, 32, 4);
        // Lays the memory out; the bench's shader has no group size, which the rest of the validation asks for.
        (void)shader->ValidateProgram();
        // Assigns the payload registers that ADDRESS_OF reads, so it follows the declarations. The
        // expected text shows their places: in a 32-bit kernel dword 1 for u1, 2 for the constant
        // buffer, 3 for the private window and 4 for the shared one. In a 64-bit kernel an entry
        // takes two dwords, so u1 moves to 2 and 3 and the constant buffer to 4 and 5.
        EXPECT_TRUE(LoomC().DeclareConstantPayload().Succeeded());
    }
};

// The address in private block 1 is thread x 0x600 + lane x 0x20 + 0x200 + the window's base. For
// thread 1 and lane 17 the offset is 0x600 + 0x220 + 0x200 = 0xA20. The second instance numbers
// its lanes from 0 as well, so 0x10 is added to make them 16 to 31; without it both instances
// would get the same addresses.
TEST(ComputeAddressSpaces, AnAddressOfABufferOrABlockOfMemory)
{
    // Sixteen lanes, and 32 for private memory, whose second instance's lanes come after the first's. Private memory's
    // thread start is 48 bytes x 32 lanes a thread (0x600); block 1 lies at 16 x 32 bytes (0x200), 32 bytes a lane.
    // Shared memory's dispatch-sized blocks follow the 64 bytes of the fixed one.
    const struct
    {
        const char* il;
        bool isWide;
        // In a 64-bit kernel the offset into shared or private memory is still computed in 32
        // bits. Its high half is set to 0, the halves are joined, the 64-bit base of the window is
        // added and the sum is split again for the destination channels. In a 32-bit kernel there
        // is a single address register, so r0.xy gets the same value in both channels.
        const char* ir;
    } cases[] = {
        {"ADDRESS_OF r0.x, u1", false,
         "BROADCAST_ALT (16) tmp:x2 = tmp.1\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.xy, cb0", false,
         "BROADCAST_ALT (16) tmp:x2 = tmp.2\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"
         "COPY (16) r0.y.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g0", false,
         "MOV (16) tmp:x2 = #0\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp.4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g2", false,
         "ADD_ADDRESS_I32 (16) tmp:x2 = tmp.0 #0x40\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp.4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g1", false,
         "ADD_ADDRESS_I32 (16) tmp:x2 = tmp.7 #0x40\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp.4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.xy, private_memory1", false,
         "BROADCAST (16) tmp:x2 = sv.6\n"
         "BROADCAST (16) g2 tmp:x2 = sv.6\n"
         "MUL_WIDE_I32 (16) tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x600\n"
         "MUL_WIDE_I32 (16) g2 tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x600\n"
         "LANE_ID (16) tmp:x2 =\n"
         "LANE_ID (16) g2 tmp:x2 =\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 #0x10\n"
         "MUL_WIDE_I32 (16) tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x20\n"
         "MUL_WIDE_I32 (16) g2 tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x20\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp:x2\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 tmp:x2\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 #0x200\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 #0x200\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp.3\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 tmp.3\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"
         "COPY (16) r0.y.0:x2 = tmp:x2\n"
         "COPY (16) g2 r0.x.1:x2 = tmp:x2\n"
         "COPY (16) g2 r0.y.1:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, u1", true,
         "BROADCAST (16) tmp:x2 = tmp.3\n"
         "BROADCAST_ALT (16) tmp:x2 = tmp.2\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.xy, cb0", true,
         "BROADCAST (16) tmp:x2 = tmp.5\n"
         "BROADCAST_ALT (16) tmp:x2 = tmp.4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"
         "COPY (16) r0.y.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g0", true,
         "MOV (16) tmp:x2 = #0\n"
         "MOV (16) tmp:x2 = #0\n"
         "PAIR_JOIN (16) tmp:x4 = tmp:x2 tmp:x2\n"
         "ADD_I64 (16) tmp:x4 = tmp:x4 tmp.0\n"
         "PAIR_SPLIT (16) tmp:x2 tmp:x2 = tmp:x4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g2", true,
         "MOV (16) tmp:x2 = #0\n"
         "ADD_ADDRESS_I32 (16) tmp:x2 = tmp.5 #0x40\n"
         "PAIR_JOIN (16) tmp:x4 = tmp:x2 tmp:x2\n"
         "ADD_I64 (16) tmp:x4 = tmp:x4 tmp.0\n"
         "PAIR_SPLIT (16) tmp:x2 tmp:x2 = tmp:x4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.x, g1", true,
         "MOV (16) tmp:x2 = #0\n"
         "ADD_ADDRESS_I32 (16) tmp:x2 = tmp.4 #0x40\n"
         "PAIR_JOIN (16) tmp:x4 = tmp:x2 tmp:x2\n"
         "ADD_I64 (16) tmp:x4 = tmp:x4 tmp.0\n"
         "PAIR_SPLIT (16) tmp:x2 tmp:x2 = tmp:x4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"},
        {"ADDRESS_OF r0.xy, private_memory1", true,
         "MOV (16) tmp:x2 = #0\n"
         "MOV (16) g2 tmp:x2 = #0\n"
         "BROADCAST (16) tmp:x2 = sv.6\n"
         "BROADCAST (16) g2 tmp:x2 = sv.6\n"
         "MUL_WIDE_I32 (16) tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x600\n"
         "MUL_WIDE_I32 (16) g2 tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x600\n"
         "LANE_ID (16) tmp:x2 =\n"
         "LANE_ID (16) g2 tmp:x2 =\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 #0x10\n"
         "MUL_WIDE_I32 (16) tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x20\n"
         "MUL_WIDE_I32 (16) g2 tmp:x2 tmp:x2 r0:x2 = tmp:x2 #0x20\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 tmp:x2\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 tmp:x2\n"
         "ADD_I32 (16) tmp:x2 = tmp:x2 #0x200\n"
         "ADD_I32 (16) g2 tmp:x2 = tmp:x2 #0x200\n"
         "PAIR_JOIN (16) tmp:x4 = tmp:x2 tmp:x2\n"
         "PAIR_JOIN (16) g2 tmp:x4 = tmp:x2 tmp:x2\n"
         "ADD_I64 (16) tmp:x4 = tmp:x4 tmp.3\n"
         "ADD_I64 (16) g2 tmp:x4 = tmp:x4 tmp.3\n"
         "PAIR_SPLIT (16) tmp:x2 tmp:x2 = tmp:x4\n"
         "PAIR_SPLIT (16) g2 tmp:x2 tmp:x2 = tmp:x4\n"
         "COPY (16) r0.x.0:x2 = tmp:x2\n"
         "COPY (16) g2 r0.x.1:x2 = tmp:x2\n"
         "COPY (16) r0.y.0:x2 = tmp:x2\n"
         "COPY (16) g2 r0.y.1:x2 = tmp:x2\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        // The same IL stands in the table once for each address size, so the text alone would not
        // tell which of the two failed.
        SCOPED_TRACE(test.isWide);
        // Private memory is tested at 32 lanes because the lane number enters its address and the
        // second instance needs its own offset. The other addresses are the same for all lanes, so
        // one instance of sixteen is enough.
        const bool isPrivate = std::string(test.il).find("private") != std::string::npos;
        SAddressOfBench bench(isPrivate ? 32 : 16, test.isWide);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

TEST(ComputeAddressSpaces, AnAddressOfAnythingButARawBufferOrMemoryIsRefused)
{
    // The bench declares raw views, a constant buffer and memory blocks; t0 is none of these, and
    // r1 is a plain register that has no address. Both give an error word instead of a made-up
    // address.
    for (const char* il : {"ADDRESS_OF r0.x, t0", "ADDRESS_OF r0.x, r1"})
    {
        SCOPED_TRACE(il);
        SAddressOfBench bench(16, false);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{g_cFailed});
    }
}

} // namespace
} // namespace TARN
