/*
 * Checks compute resource accesses from their creation by the factory to the text of the message
 * they are lowered to. The first tests feed operand strings to a bench and compare the moves that
 * build the payload and the send that follows. The later ones look at the instruction itself:
 * register counts, answers to queries, lanes of payload registers and alignment. The last group
 * rewrites an access by narrowing, folding or expanding it, and then inspects its operands, its
 * opcode or its new text. Operands have to be set before any of these steps that reads them.
 */
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "support/containers/bit_vector.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr SComputeResourceForm g_cHeader = {.hasHeader = true};
constexpr SComputeResourceForm g_cPredicated = {.isPredicated = true};

// Marks the bench as a compute kernel before it asks for the instruction, and returns null when
// the factory refuses the form. The register count for a value is rounded up, so widths 4 and 8
// give 1 and width 16 gives 2.
CRefPtr<CIRComputeResourceInstruction> Create(CIRBench& bench, IR_OPCODE opcode, uint32_t width, SComputeResourceForm form = {})
{
    bench.kernelKind = BENCH_KERNEL::COMPUTE;
    return MADE(CreateComputeResourceInstruction, bench.pool, opcode, bench.Platform(), width, (width + 7) / 8, form);
}

struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    // Destinations stand left of the equals sign and sources right of it. A # marks an immediate,
    // none an operand that is absent, f1 the predicate, and a suffix such as :8 the bits read from
    // an element. In "r20 r30 = #7 r4" r20 takes the result and r30 is where the payload is built.
    const char* operands;
    std::string code;
    SComputeResourceForm form = {};
    // Bytes for each element. Sizes 1, 2 and 4 have messages, whereas 3 is expected to be refused
    // by the lowering.
    uint32_t accessSize = 4;
};

// Each case gets a bench of its own, so nothing carries over from one to the next. The access is
// used without a check for null, so a case must name a form that the factory grants on this
// family; refusals tested here are those of the lowering.
void Check(RENDER_CORE_FAMILY family, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(family);
        const auto access = Create(bench, test.opcode, test.width, test.form);
        access->SetAccessSize(test.accessSize);
        // The block load is expected with nomask on its send; without this flag its text would
        // differ.
        access->SetNoMask(test.opcode == COMPUTE_LOAD_BLOCK_ADDR32);
        EXPECT_EQ(bench.Lower(access, test.operands), test.code) << test.operands;
    }
}

std::vector<uint32_t> RegisterCounts(std::span<const SIROperand> operands)
{
    std::vector<uint32_t> counts;
    for (const SIROperand& operand : operands)
        counts.push_back(operand.RegisterCount());
    return counts;
}

using Counts = std::vector<uint32_t>;

TEST(ComputeResource, MessagesAtOffsets)
{
    // The header source r1 is copied whole and without lane masking to the first payload register,
    // and later moves then write single dwords of that copy.
    const std::string header = "mov (8) r30:ud r1:ud {nomask}\n";
    // A payload holds the header if there is one, then the addresses, then the data. The send
    // gives its length after m and that of the result after r: at 16 lanes a header and two
    // registers of offsets make m3, and the two registers loaded make r2. Registers that already
    // lie in place, such as r30 in the channel load, are not moved. The low byte of the descriptor
    // is the binding index 7; an index in a register is combined into a0 instead. A four-lane
    // block load takes its offset in units of 16, so 48 becomes 3.
    Check(LOOM_A,
          {
              {COMPUTE_LOAD_ELEMENT_ADDR32, 16, "r20 r30 = r1 #7 r4",
               header + Listing({"mov (16) r31:ud r4:ud", "send.memory (16) r20:uw r30:ud m3 r2 h 0x10507"}), g_cHeader, 2},
              {COMPUTE_LOAD_ELEMENT_ADDR32, 8, "r20 r30 = #7 r4", g_cNotLowered, {}, 3},
              {COMPUTE_LOAD_CHANNELS_ADDR32,
               8,
               "r20 r30 = r6.1 r30 f1",
               Listing({"or (1) a0:ud r6.4:ub 0x2316400:ud {nomask}", "(+f0.1) send.memory (8) r20:ud r30:ud a0<0>:ud"}),
               {.isPredicated = true, .channelMask = 0b1011}},
              {COMPUTE_STORE_ELEMENT_ADDR32,
               8,
               "r30 = #7 r4 r6:8",
               Listing({"mov (8) r30:d r4:d", "mov (8) r31:ud r6<32;8,4>:ub", "send.memory (8) null:ud r30:ud m2 r0 0x30007"}),
               {},
               1},
              {COMPUTE_STORE_CHANNELS_ADDR32,
               16,
               "r30 = #7 #8 r32 r6.2",
               Listing({"mov (16) r30:ud 8:d", "mov (16) r34:ud r6.2<0>:ud", "send.memory (16) null:uw r30:ud m6 r0 0x35c07"}),
               {.channelMask = 0b11}},
              {COMPUTE_ATOMIC_ADD_ADDR32, 8, "r20 r30 = #7 r30 r31", Listing({"send.memory (8) r20:ud r30:ud m2 r1 0x1b707"})},
              {COMPUTE_ATOMIC_INC_ADDR32, 8, "none r30 = #7 r4",
               Listing({"mov (8) r30:ud r4:d", "send.memory (8) null:ud r30:ud m1 r0 0x19507"})},
              {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32, 16, "r20 r30 = #7 r30 #-1 r6",
               Listing({"mov (16) r32:ud -1:d", "mov (16) r34:ud r6:ud", "send.memory (16) r20:uw r30:uw m6 r2 0x1ae07"})},
              {COMPUTE_LOAD_BLOCK_ADDR32, 4, "r20 r30 = r1 #7 #48",
               header + Listing({"mov (1) r30.2:ud 0x3:ud {nomask}", "send.memory (8) r20:ud r30:ud m1 r1 h 0x7 {nomask}"})},
              {COMPUTE_LOAD_BLOCK_ADDR32, 16, "r20 r30 = r1 #7 #20",
               header + Listing({"mov (1) r30.2:ud 0x14:ud {nomask}", "send.memory (16) r20:uw r30:ud m1 r2 h 0x4307 {nomask}"})},
              {COMPUTE_LOAD_BLOCK_ADDR32, 8, "r20 r30 = r1 r2 #20", g_cNotLowered},
              {COMPUTE_RESOURCE_SIZE_MESSAGE, 16, "r20 r30 = r1 #7 #0",
               header + Listing({"mov (1) r30.2:ud 0xe000:ud {nomask}", "mov (16) r31:ud 0x0:ud",
                                 "send.sampler (16) r20:uw r30:ud m3 r2 h 0x4a007"})},
          });
    // From LOOM_B on, channel loads and integer atomics at 32-bit offsets go to the surface port,
    // while the element store stays on the memory port. The operands are in place already, so a
    // send is all that may come out.
    for (const RENDER_CORE_FAMILY family : {LOOM_B, LOOM_C, LOOM_D})
    {
        Check(
            family,
            {
                {COMPUTE_LOAD_CHANNELS_ADDR32, 8, "r20 r30 = #7 r30", Listing({"send.surface (8) r20:ud r30:ud m1 r1 0x6e07"})},
                {COMPUTE_STORE_ELEMENT_ADDR32, 8, "r30 = #7 r30 r31", Listing({"send.memory (8) null:ud r30:ud m2 r0 0x30807"})},
                {COMPUTE_ATOMIC_XOR_ADDR32, 8, "r20 r30 = #7 r30 r31", Listing({"send.surface (8) r20:ud r30:ud m2 r1 0xb307"})},
            });
    }
}

TEST(ComputeResource, MessagesAtWideAddresses)
{
    // Sixteen 64-bit addresses fill four registers and are moved in two halves of eight lanes, the
    // second under q1.
    const std::string addresses = Listing({"mov (8) r30:uq r4<4;4,1>:uq", "mov (8) r32:uq r6<4;4,1>:uq {q1}"});
    // The channel load at 16 lanes is split into two sends of eight: each takes two address
    // registers and returns two channels, and the second works on r32 and r22. The element store
    // goes out whole, with four registers of addresses and two of data making m6. A single
    // address, from r4.2 or an immediate, is spread over the lanes first. A binding index in a
    // register is refused at these addresses.
    Check(LOOM_C, {
                      {COMPUTE_LOAD_CHANNELS_ADDR64,
                       16,
                       "r20 r30 = #0xfd r4",
                       addresses + Listing({"send.surface (8) r20:ud r30:ud m2 r2 0x46cfd",
                                            "send.surface (8) r22:ud r32:ud m2 r2 0x46cfd {q1}"}),
                       {.channelMask = 0b11}},
                      {COMPUTE_LOAD_ELEMENT_ADDR64, 8, "r20 r30 = #0xfd r4.2",
                       Listing({"mov (8) r30:uq r4.2<0>:uq", "send.surface (8) r20:ud r30:ud m2 r1 0x408fd"})},
                      {COMPUTE_LOAD_ELEMENT_ADDR64, 8, "r20 r30 = #0xfd #64",
                       Listing({"mov (8) r30:uq 0x40:ud", "send.surface (8) r20:ud r30:ud m2 r1 0x408fd"})},
                      {COMPUTE_LOAD_ELEMENT_ADDR64, 8, "r20 r30 = r2 r4", g_cNotLowered},
                      {COMPUTE_STORE_ELEMENT_ADDR64,
                       16,
                       "r30 = #0xfd r4 #5:16",
                       addresses + Listing({"mov (16) r34:ud 0x5:uw", "send.surface (16) null:uw r30:ud m6 r0 0x694fd"}),
                       {},
                       2},
                      {COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64, 8, "r20 r30 = #0xfd r30 r32 r8 f1",
                       Listing({"mov (8) r33:ud r8:ud", "(+f0.1) send.surface (8) r20:ud r30:ud m4 r1 0x4aefd"}), g_cPredicated},
                  });
    // The float atomics run at eight lanes: two registers of 64-bit addresses and one of data make
    // m3, and a 32-bit address saves one register. Without a destination the result length drops
    // to r0 and the send writes null.
    Check(LOOM_D, {
                      {COMPUTE_LOAD_ELEMENT_ADDR64, 16, "r20 r30 = #0xfd r30",
                       Listing({"send.surface (16) r20:uw r30:ud m4 r2 0x418fd"})},
                      {COMPUTE_ATOMIC_MIN_ADDR64_F32, 8, "r20 r30 = #0xfd r30 r32",
                       Listing({"send.surface (8) r20:ud r30:ud m3 r1 0x762fd"})},
                      {COMPUTE_ATOMIC_MAX_ADDR64_F32, 8, "none r30 = #0xfd r30 r32",
                       Listing({"send.surface (8) null:ud r30:ud m3 r0 0x741fd"})},
                      {COMPUTE_ATOMIC_MIN_ADDR32_F32, 8, "r20 r30 = #7 r30 r31 f1",
                       Listing({"(+f0.1) send.surface (8) r20:ud r30:ud m2 r1 0x6f207"}), g_cPredicated},
                  });
}

TEST(ComputeResource, IndexedMessagesPutTheStrideInHeaderOrDescriptor)
{
    // The first dword of the header takes the stride less one, so a stride of 16 is written as
    // 0xf.
    const std::string header = Listing({"mov (8) r30:ud r1:ud {nomask}", "mov (1) r30:ud 0xf:ud {nomask}"});
    // Sources after the binding index are the base, the element index, the stride and the constant
    // offset. Without a header an immediate base is added to the constant offset in the extended
    // descriptor: 0x100 and 4 give 0x104. With a header the base goes to dword 5, or to dwords 4
    // and 5 if it is 64 bits wide, and the extended descriptor keeps the 4. The last two rows are
    // refused: one has its constant offset in a register, the other a base in a register but no
    // header to carry it.
    Check(LOOM_D, {
                      {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, 8, "r20 r30 = #7 #0x100 r30 #16 #4",
                       Listing({"send.samplerport (8) r20:ud r30:ud m1 r1 0x2088f ex=0x104"})},
                      {COMPUTE_STORE_CHANNELS_INDEXED_ADDR32,
                       16,
                       "r30 = r1 #7 r2.3 r31 #16 #4 r33 r8",
                       header + Listing({"mov (1) r30.5:ud r2.3:ud {nomask}", "mov (16) r35:ud r8:ud",
                                         "send.samplerport (16) null:uw r30:ud m7 r0 h 0x49cff ex=0x4"}),
                       {.hasHeader = true, .channelMask = 0b11}},
                      {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64, 16, "r20 r30 = r1 #7 r2.2 r31 #16 #4",
                       header + Listing({"mov (1) r30.4:ud r2.2:ud {nomask}", "mov (1) r30.5:ud r2.3:ud {nomask}",
                                         "send.samplerport (16) r20:uw r30:ud m3 r2 h 0x118ff ex=0x4"})},
                      {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, 8, "r20 r30 = r1 #7 #0x12340 r31 #16 #4",
                       header + Listing({"mov (1) r30.5:ud 0x12340:ud {nomask}",
                                         "send.samplerport (8) r20:ud r30:ud m2 r1 h 0x208ff ex=0x4"}),
                       g_cHeader},
                      {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, 8, "r20 r30 = #7 #0 r30 #16 r2", g_cNotLowered},
                      {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, 8, "r20 r30 = #7 r2 r30 #16 #4", g_cNotLowered},
                  });
}

TEST(ComputeResource, GenericFormsHaveAnOperandForEachChannel)
{
    CIRBench bench;
    // The mask 0b1011 has three bits set, so the load has three results, and 16 lanes of 32 bits
    // take two registers for each.
    const auto load = Create(bench, COMPUTE_LOAD, 16, {.channelMask = 0b1011});
    EXPECT_EQ(RegisterCounts(load->Destinations()), (Counts{2, 2, 2}));
    EXPECT_EQ(RegisterCounts(load->Sources()), (Counts{1, 2, 2}));
    // Here the third source is the 64-bit address, which needs four registers for 16 lanes; the
    // two channels of 0b101 follow it as data.
    EXPECT_EQ(RegisterCounts(Create(bench, COMPUTE_STORE_ADDR64, 16, {.channelMask = 0b101})->Sources()),
              (Counts{1, 2, 4, 2, 2}));
    // A generic atomic handles a single value and has no predicated form, so the factory returns
    // null for either request.
    EXPECT_FALSE(Create(bench, COMPUTE_ATOMIC_OR, 8, {.channelMask = 0b11}));
    EXPECT_FALSE(Create(bench, COMPUTE_ATOMIC_OR, 8, g_cPredicated));
}

TEST(ComputeResource, QueriesFollowTheOpcodeAndThePredicate)
{
    struct SQueries
    {
        RENDER_CORE_FAMILY family;
        IR_OPCODE opcode;
        SComputeResourceForm form;
        // The answers array in the loop lists its calls in this same order; a query added here
        // must go to the same position in both arrays.
        bool hasSideEffects, isAtomic, hasHeader, isPlainTransfer, acceptsUniformOperand, isResourceDataRead;
    };
    // The rows show that asking for a header does not settle the matter. A generic load or a wide
    // channel load reports none although the form requests it, whereas the block load, the size
    // message and the wide indexed store report one unasked. A predicate takes the plain transfer
    // away from a load, and reading resource data is reported for the loads that are messages, not
    // for the generic ones.
    constexpr SComputeResourceForm predicated = {.isPredicated = true};
    // An increment at a wide address is left out of the atomics.
    const SQueries cases[] = {
        {LOOM_A, COMPUTE_RESOURCE_SIZE, g_cHeader, false, false, false, false, false, false},
        {LOOM_A, COMPUTE_LOAD, g_cHeader, false, false, false, true, true, false},
        {LOOM_A, COMPUTE_LOAD, predicated, false, false, false, false, false, false},
        {LOOM_A, COMPUTE_STORE, {}, true, false, false, false, true, false},
        {LOOM_A, COMPUTE_ATOMIC_MIN_I32, {}, true, true, false, false, false, false},
        {LOOM_A, COMPUTE_RESOURCE_SIZE_MESSAGE, {}, false, false, true, false, false, false},
        {LOOM_A, COMPUTE_LOAD_ELEMENT_ADDR32, {}, false, false, false, true, true, true},
        {LOOM_A, COMPUTE_LOAD_CHANNELS_ADDR32, {.hasHeader = true, .isPredicated = true}, false, false, true, false, false, true},
        {LOOM_A, COMPUTE_LOAD_BLOCK_ADDR32, {}, false, false, true, false, false, true},
        {LOOM_A, COMPUTE_STORE_CHANNELS_ADDR32, g_cHeader, true, false, true, false, true, false},
        {LOOM_A, COMPUTE_ATOMIC_INC_ADDR32, {}, true, true, false, false, false, false},
        {LOOM_C, COMPUTE_LOAD_ADDR64, {}, false, false, false, true, true, false},
        {LOOM_C, COMPUTE_STORE_ADDR64, {}, true, false, false, false, true, false},
        {LOOM_C, COMPUTE_LOAD_CHANNELS_ADDR64, g_cHeader, false, false, false, true, true, true},
        {LOOM_C, COMPUTE_ATOMIC_INC_ADDR64, {}, true, false, false, false, false, false},
        {LOOM_C, COMPUTE_ATOMIC_AND_ADDR64, predicated, true, true, false, false, false, false},
        {LOOM_D, COMPUTE_LOAD_INDEXED_ADDR32, {}, false, false, false, false, false, false},
        {LOOM_D, COMPUTE_LOAD_CHANNELS_INDEXED_ADDR32, g_cHeader, false, false, true, false, false, true},
        {LOOM_D, COMPUTE_STORE_ELEMENT_INDEXED_ADDR64, {}, true, false, true, false, false, false},
        {LOOM_D, COMPUTE_ATOMIC_MIN_ADDR32_F32, g_cHeader, true, true, true, false, false, false},
        {LOOM_D, COMPUTE_ATOMIC_MAX_ADDR64_F32, g_cHeader, true, true, false, false, false, false},
    };
    for (const SQueries& test : cases)
    {
        CIRBench bench(test.family);
        const auto access = Create(bench, test.opcode, 8, test.form);
        ASSERT_TRUE(access) << static_cast<uint32_t>(test.opcode);
        // Comparing whole arrays puts all six answers of a row into one failure message.
        const std::array answers = {access->HasSideEffects(),        access->IsAtomic(),
                                    access->HasMessageHeader(),      access->IsPlainTransfer(),
                                    access->AcceptsUniformOperand(), access->IsResourceDataRead()};
        const std::array expected = {test.hasSideEffects,        test.isAtomic,          test.hasHeader, test.isPlainTransfer,
                                     test.acceptsUniformOperand, test.isResourceDataRead};
        EXPECT_EQ(answers, expected) << static_cast<uint32_t>(test.opcode);
    }
}

TEST(ComputeResource, BindingIndexAndAddressStayInTheRegisterSet)
{
    CIRBench bench;
    // Starts from a set of registers 1 to 6, lets one access act on it and returns what remains in
    // ascending order. Each case removes at least one register, which is why the change flag must
    // come back true.
    const auto registersLeft = [&](IR_OPCODE opcode, uint32_t mask, const char* operands) {
        const auto access = Create(bench, opcode, 8, {.channelMask = mask});
        SetOperands(*access, operands);
        CBitVector registers;
        for (uint32_t index = 1; index <= 6; ++index)
            EXPECT_TRUE(registers.Set(index));
        bool changed = false;
        access->PropagateRegisterBits(registers, changed);
        EXPECT_TRUE(changed);
        std::vector<uint32_t> left;
        for (const uint32_t index : registers)
            left.push_back(index);
        return left;
    };
    // Only the first source and the data leave the set.
    EXPECT_EQ(registersLeft(COMPUTE_STORE, 0b101, "= r1 r2 r3 r4 r5"), (Counts{2, 3, 6}));
    // The load loses r1 alone: r2 is the binding index, r3 the address, r4 and r5 are not read,
    // and r6 is its destination.
    EXPECT_EQ(registersLeft(COMPUTE_LOAD, 0b1, "r6 = r1 r2 r3"), (Counts{2, 3, 4, 5, 6}));
    // The atomic reads r4 and r5 as data, so they leave together with r1, just as for the store.
    EXPECT_EQ(registersLeft(COMPUTE_ATOMIC_XOR, 0b1, "r6 = r1 r2 r3 r4 r5"), (Counts{2, 3, 6}));
    // An increment takes the rule of every other instruction: whatever it reads.
    EXPECT_EQ(registersLeft(COMPUTE_ATOMIC_INC, 0b1, "r6 = r1 r2 r3 r4 r5"), (Counts{6}));
}

TEST(ComputeResource, RegistersForEachValueFollowTheWidth)
{
    CIRBench bench;
    // An empty channel mask leaves the store without data, so its three sources are the ones that
    // every generic access starts with.
    const auto store =
        MADE(CreateComputeResourceInstruction, bench.pool, COMPUTE_STORE, bench.Platform(), 8, 1, {.channelMask = 0});
    EXPECT_EQ(store->GetSourceCount(), 3u);
    EXPECT_EQ(store->GetDestinationCount(), 0u);
    // Adapting again overrides the earlier count: 8 lanes of 32 bits fit one register, 16 need
    // two.
    ASSERT_TRUE(store->AdaptToExecutionWidth(8).Succeeded());
    EXPECT_EQ(store->GetRegisterCount(), 1u);
    ASSERT_TRUE(store->AdaptToExecutionWidth(16).Succeeded());
    EXPECT_EQ(store->GetRegisterCount(), 2u);
}

TEST(ComputeResource, PayloadRegistersKnowTheirLanes)
{
    CIRBench bench;
    // The payload has four registers of 64-bit addresses followed by two of data. The first
    // argument of the query picks the destination operand and the second a register within it.
    const auto store = Create(bench, COMPUTE_STORE_ELEMENT_ADDR64, 16);
    // Group 2 shifts the lanes by 16. Payload register 3 holds addresses for lanes 12 to 15, which
    // become 28 to 31, the eighth numbered 7. Register 5 holds data for lanes 8 to 15, which
    // become 24 to 31, quarter 3.
    store->SetChannelGroup(2);
    EXPECT_EQ(store->GetExecutionGroupCode(0, 3), EighthLanes(7));
    EXPECT_EQ(store->GetExecutionGroupCode(0, 5), QuarterLanes(3));
    // The load has its result as destination 0 and its payload as destination 1. Payload register
    // 0 is the header, which belongs to no particular lanes, so the offsets begin with quarter 0
    // at register 1.
    const auto load = Create(bench, COMPUTE_LOAD_ELEMENT_ADDR32, 16, g_cHeader);
    EXPECT_EQ(load->GetExecutionGroupCode(1, 0), LANE_GROUP::ALL);
    EXPECT_EQ(load->GetExecutionGroupCode(1, 1), QuarterLanes(0));
    EXPECT_EQ(load->GetExecutionGroupCode(0, 1), QuarterLanes(1));
}

TEST(ComputeResource, NarrowingKeepsTheHeaderWhole)
{
    CIRBench bench;
    const auto store = Create(bench, COMPUTE_STORE_CHANNELS_ADDR32, 16, {.hasHeader = true, .channelMask = 0b11});
    SetOperands(*store, "r30 = r1 #7 r4 r6 r8");
    store->NarrowToSimd8(1);
    // At 16 lanes the payload has seven registers: one header, two of offsets and four of data.
    // Narrowing halves the offsets and data but not the header, which leaves 1 + 1 + 2 = 4.
    EXPECT_EQ(RegisterCounts(store->Destinations()), Counts{4});
    // The sources are now read with region <0>, one element for all eight lanes, while the header
    // is still copied in full.
    EXPECT_EQ(bench.Lower(store),
              Listing({"mov (8) r30:ud r1:ud {nomask}", "mov (8) r31:ud r4<0>:d {nomask}", "mov (8) r32:ud r6<0>:ud {nomask}",
                       "mov (8) r33:ud r8<0>:ud {nomask}", "send.surface (8) null:ud r30:ud m4 r0 h 0x26c07 {nomask}"}));
    const auto load = Create(bench, COMPUTE_LOAD_CHANNELS_ADDR64, 16, {.channelMask = 0b111});
    load->NarrowToSimd8();
    // Three channels take one register each, and eight 64-bit addresses still take two.
    EXPECT_EQ(RegisterCounts(load->Destinations()), (Counts{3, 2}));

    // Before expansion every operand is one value, which now takes one register; each source is read as one element.
    const auto generic = Create(bench, COMPUTE_LOAD, 16, {.channelMask = 0b11});
    SetOperands(*generic, "r20 r22 = r1 r2 r4");
    generic->NarrowToSimd8(2);
    EXPECT_EQ(RegisterCounts(generic->Destinations()), (Counts{1, 1}));
    EXPECT_EQ(RegisterCounts(generic->Sources()), (Counts{1, 2, 1}));
    // The address becomes a single element, but the binding index at source 1 keeps its region and
    // its register count.
    EXPECT_TRUE(generic->Source(2).IsScalar());
    EXPECT_FALSE(generic->Source(1).IsScalar());
    EXPECT_EQ(generic->Width(), 8u);
    EXPECT_EQ(generic->LaneState(), LANE_STATE::NARROWED);
    EXPECT_EQ(generic->GetRegisterCount(), 1u);
}

TEST(ComputeResource, AddingAKnownOneBecomesAnIncrement)
{
    CIRBench bench;
    // Both registers are recorded as holding 1, but r8 just for 16 bits, which does not prove that
    // the whole dword is 1.
    ASSERT_TRUE(bench.constants.RecordRegisterConstant(6, {1, false, OPERAND_SELECTOR::FULL}).Succeeded());
    ASSERT_TRUE(bench.constants.RecordRegisterConstant(8, {1, false, OPERAND_SELECTOR::BITS16}).Succeeded());
    // Appends an atomic, folds it and returns its opcode with the register count of its last
    // destination. That is the result for the generic form and the payload for a message. The
    // cases share one bench, so they write different registers.
    const auto fold = [&](IR_OPCODE opcode, const char* operands) {
        auto& atomic = bench.Append(Create(bench, opcode, 8), operands);
        bench.Fold(atomic);
        return std::pair(atomic.Opcode(), atomic.LastDestination().RegisterCount());
    };
    EXPECT_EQ(fold(COMPUTE_ATOMIC_ADD, "r20 = r1 #7 r4 r6 r6"), std::pair(COMPUTE_ATOMIC_INC, 1u));
    // Dropping the added value shortens the payload from two registers to the one of offsets; with
    // 64-bit addresses in the next case it goes from three to two.
    EXPECT_EQ(fold(COMPUTE_ATOMIC_ADD_ADDR32, "r21 r31 = #7 r4 r6"), std::pair(COMPUTE_ATOMIC_INC_ADDR32, 1u));
    EXPECT_EQ(fold(COMPUTE_ATOMIC_ADD_ADDR64, "r22 r32 = #7 r4 r6"), std::pair(COMPUTE_ATOMIC_INC_ADDR64, 2u));
    EXPECT_EQ(fold(COMPUTE_ATOMIC_ADD_ADDR32, "r23 r33 = #7 r4 r8"), std::pair(COMPUTE_ATOMIC_ADD_ADDR32, 2u));
}

TEST(ComputeResource, AlignmentFollowsFromEveryTermOfTheAddress)
{
    CIRBench bench(LOOM_D);
    // The set names registers whose values may fail to be multiples of four. Here r4 is such a
    // register and r6 is not.
    CBitVector nonMultiples;
    ASSERT_TRUE(nonMultiples.Set(4));
    const auto isAligned = [&](IR_OPCODE opcode, const char* operands) {
        const auto load = Create(bench, opcode, 8);
        SetOperands(*load, operands);
        EXPECT_TRUE(load->MarkAlignedOffset(nonMultiples).Succeeded());
        return load->IsOffsetAligned();
    };
    EXPECT_TRUE(isAligned(COMPUTE_LOAD, "r20 = r1 #7 r6"));
    EXPECT_FALSE(isAligned(COMPUTE_LOAD_ADDR64, "r20 = r1 #7 r4"));
    // The index r4 is in the set, yet the stride of 8 makes its product a multiple of four, and
    // the offset 4 keeps it so. With a stride of 2 below that no longer holds, and an offset of 2
    // spoils the sum even where the index is fine.
    EXPECT_TRUE(isAligned(COMPUTE_LOAD_INDEXED_ADDR32, "r20 = #7 r6 r4 #8 #4"));
    EXPECT_FALSE(isAligned(COMPUTE_LOAD_INDEXED_ADDR32, "r20 = #7 r6 r4 #2 #4"));
    EXPECT_FALSE(isAligned(COMPUTE_LOAD_INDEXED_ADDR32, "r20 = #7 r6 r6 #8 #2"));
    // An atomic has no such mark, so the call must report failure.
    EXPECT_FALSE(Create(bench, COMPUTE_ATOMIC_OR, 8)->MarkAlignedOffset(nonMultiples).Succeeded());
}

TEST(ComputeResource, AnExpandedAtomicSendsTheTotalFromOneLane)
{
    CIRBench bench;
    const auto increment = Create(bench, COMPUTE_ATOMIC_INC_ADDR64, 16);
    SetOperands(*increment, "r20 r30 = #0xfd r4.0");
    increment->SetChannelGroup(2);
    SAtomicExpansion expansion;
    // Instead of one update for each lane, the lanes' values are summed, one lane sends the total,
    // and each lane then works out its own result from the old value that comes back.
    ASSERT_TRUE(increment->ExpandAtomicOperation(bench.Platform(), bench.numbering, expansion).Succeeded());

    // New registers: the two of the prefix sum, the lane mask, the old value, and the flag that is tied to the mask.
    EXPECT_EQ(expansion.prefixSum->Source(0), SIROperand::MakeImmediate(1));
    EXPECT_EQ(increment->FlagSource().Register(), expansion.laneMask->FlagDestination().Register());
    // New registers are numbered in the order named above: the prefix sum takes 100 and 101, the
    // lane mask 102 and the old value 103. The recombination writes r20, the destination the
    // atomic had before.
    EXPECT_EQ(expansion.recombine->Source(1).Register(), 103u);
    EXPECT_EQ(expansion.recombine->Destination(0).Register(), 20u);
    // The increment had four registers of addresses; the total now comes with it as data, which
    // adds two.
    EXPECT_EQ(increment->LastDestination().RegisterCount(), 6u);
    // The flag still carries a number from the expansion, so it is given a real register before
    // the lowering.
    increment->FlagSource().SetRegister(1);
    // The total stands in the last of the 16 lanes, element 7 of the second prefix sum register,
    // hence r101.7. One lane sends, but the payload has the layout for eight: two address
    // registers and one of data make m3.
    EXPECT_EQ(bench.Lower(increment), Listing({"mov (8) r30:uq r4<0>:uq {q2 nomask}", "mov (8) r32:ud r101.7<0>:ud {q2 nomask}",
                                               "(+f0.0.any16) send.surface (1) r103:ud r30:ud m3 r1 0x4a7fd {q2 nomask}"}));
}

TEST(ComputeResource, ExpansionNegatesASubtractionAndRefusesOtherAtomics)
{
    CIRBench bench(LOOM_A);
    // Whether the expansion succeeded is not returned; callers see it from the instructions that
    // were filled in. The expanded mark must agree with the outcome.
    const auto expand = [&](IR_OPCODE opcode, const char* operands) {
        const auto atomic = Create(bench, opcode, 8);
        SetOperands(*atomic, operands);
        SAtomicExpansion expansion;
        const bool succeeded = atomic->ExpandAtomicOperation(bench.Platform(), bench.numbering, expansion).Succeeded();
        EXPECT_EQ(atomic->IsExpanded(), succeeded);
        EXPECT_FALSE(expansion.laneMask);
        return expansion;
    };
    const SAtomicExpansion varying = expand(COMPUTE_ATOMIC_SUB_ADDR32, "r20 r30 = #7 #0 r6");
    EXPECT_TRUE(varying.recombine->Source(0).IsNegated() && varying.recombine->Source(2).IsNegated());
    // An immediate carries the negation in its value, so 3 turns into 0u - 3, the unsigned form of
    // minus three.
    EXPECT_EQ(expand(COMPUTE_ATOMIC_SUB_ADDR32, "r20 r30 = #7 #0 #3").recombine->Source(2), SIROperand::MakeImmediate(0u - 3));
    EXPECT_FALSE(expand(COMPUTE_ATOMIC_ADD, "none = r1 #7 #0 r6").recombine);
    // Lanes that are combined by an or cannot be merged through a sum, so no prefix sum may be
    // made.
    EXPECT_FALSE(expand(COMPUTE_ATOMIC_OR_ADDR32, "r20 r30 = #7 #0 r6").prefixSum);
}

} // namespace
} // namespace TARN
