// The buffer, typed view, atomic and counter handlers of the SIMD path at each program width, from LoomA to LoomD: which
// memory message each IL instruction becomes, how many of them, the address that the handler forms first, and the
// instructions that fail.
#include "compiler/shader/shader.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/translate/simd/loom_a/alu_bench.h"
#include "tests/translate/simd/loom_a/loom_a_bench.h"
#include "tests/translate/simd/simd_loom_bench.h"
#include "translate/simd/loom_b/simd_translator_loom_b.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

using TARN::Test::SAluBench;
using TARN::Test::SLoomABench;
using TARN::Test::SLoomBench;

uint32_t Count(const std::string& text, const std::string& part)
{
    uint32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/// Views u0 raw, u1 structured (stride 16), u2 typed 2D, u3 typed cube, u4 typed 2D, u5 typed 2D array, u6 typed 1D
/// array; shared memory g0 raw at base 256, g1 structured (stride 8) at base 0, g2 structured (stride 8) at base 64.
void DeclareMemory(TARN::Test::CLabelledTestStage& stage)
{
    using RETURN = SHADER_RESOURCE_RETURN_TYPE;
    using TYPE = SHADER_RESOURCE_TYPE;
    stage.viewReturnTypes = {{0, RETURN::RAW},   {1, RETURN::STRUCTURED}, {2, RETURN::UINT}, {3, RETURN::FLOAT},
                             {4, RETURN::FLOAT}, {5, RETURN::SINT},       {6, RETURN::UINT}};
    stage.viewTypes = {{0, TYPE::BUFFER},     {1, TYPE::BUFFER},           {2, TYPE::TEXTURE_2D},      {3, TYPE::TEXTURE_CUBE},
                       {4, TYPE::TEXTURE_2D}, {5, TYPE::TEXTURE_2D_ARRAY}, {6, TYPE::TEXTURE_1D_ARRAY}};
    stage.sharedTypes = {{0, TYPE::BUFFER}, {1, TYPE::BUFFER}, {2, TYPE::BUFFER}};
    stage.sharedReturnTypes = {{0, RETURN::RAW}, {1, RETURN::STRUCTURED}, {2, RETURN::STRUCTURED}};
    stage.sharedOffsets = {{0, 256}, {1, 0}, {2, 64}};
    stage.strides = {
        {{IL_REGISTER_TYPE::UAV, 1}, 16}, {{IL_REGISTER_TYPE::SHARED_MEMORY, 1}, 8}, {{IL_REGISTER_TYPE::SHARED_MEMORY, 2}, 8}};
}

struct SMemoryCase
{
    const char* program;
    const char* message; ///< the IR opcode of the message
    bool isTyped;        ///< typed messages go once for each eight-lane half
};

/// Each memory instruction and its message.
const SMemoryCase g_cMemoryCases[] = {
    {"LOAD_RAW r0, r1.x, u0", "LOAD_RAW (", false},
    {"LOAD_RAW r0, r1.x, cb1", "LOAD_RAW (", false},
    {"LOAD_RAW r0, r1.x, g0", "LOAD_SHARED (", false},
    {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_STRUCTURED (", false},
    {"LOAD_STRUCTURED r0.xy, r1.x, r2.x, g1", "LOAD_SHARED (", false},
    {"STORE_RAW u0.xy, r1.x, r2", "STORE_RAW (", false},
    {"STORE_RAW g0.x, r1.x, r2", "STORE_SHARED (", false},
    {"STORE_STRUCTURED u1, r1.x, r3.x, r2", "STORE_STRUCTURED (", false},
    {"LOAD_TYPED r0, r1, u2", "LOAD_TYPED_2D (", true},
    {"LOAD_TYPED r0.xy, r1, u5", "LOAD_TYPED_3D (", true},
    {"LOAD_TYPED_MS r0, r1, u4, r5", "LOAD_TYPED_3D (", true},
    {"STORE_TYPED u3, r1, r2", "STORE_TYPED_3D (", true},
    {"STORE_TYPED_MS u4, r1, r2, r5", "STORE_TYPED_3D (", true},
    {"STORE_TYPED_EXTRA u2, r1, r2, r5", "STORE_TYPED_EXTRA_2D (", true},
    {"ATOMIC_ADD u0, r1, r2", "ATOMIC_ADD_RAW (", false},
    {"ATOMIC_CMP_STORE u0, r1, r2, r3", "ATOMIC_CMP_STORE_RAW (", false},
    {"ATOMIC_ADD g1, r1, r2", "ATOMIC_ADD_SHARED (", false},
    {"ATOMIC_MIN_U32 u2, r1, r2", "ATOMIC_MIN_TYPED_2D_U32 (", true},
    {"ATOMIC_ADD_RETURN r0, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW (", false},
    {"ATOMIC_EXCHANGE_RETURN r0, g0, r1, r2", "ATOMIC_EXCHANGE_RETURN_SHARED (", false},
    {"ATOMIC_CMP_EXCHANGE_RETURN r0, u1, r1, r2, r3", "ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED (", false},
    {"ATOMIC_MAX_RETURN_I32 r0, u5, r1, r2", "ATOMIC_MAX_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_ADD_RETURN_TYPED_3D (", true},
    {"ATOMIC_CMP_EXCHANGE_RETURN_MS r0, u4, r1, r2, r3, r4", "ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D (", true},
    // The logic and the signed and unsigned bounds, on each kind of target, with and without a result.
    {"ATOMIC_AND u0, r1, r2", "ATOMIC_AND_RAW (", false},
    {"ATOMIC_OR u1, r1, r2", "ATOMIC_OR_STRUCTURED (", false},
    {"ATOMIC_XOR g0, r1, r2", "ATOMIC_XOR_SHARED (", false},
    {"ATOMIC_AND u5, r1, r2", "ATOMIC_AND_TYPED_3D (", true},
    {"ATOMIC_XOR u6, r1, r2", "ATOMIC_XOR_TYPED_2D (", true},
    {"ATOMIC_MAX_I32 u0, r1, r2", "ATOMIC_MAX_RAW_I32 (", false},
    {"ATOMIC_MIN_I32 g1, r1, r2", "ATOMIC_MIN_SHARED_I32 (", false},
    {"ATOMIC_MAX_U32 u1, r1, r2", "ATOMIC_MAX_STRUCTURED_U32 (", false},
    {"ATOMIC_CMP_STORE g0, r1, r2, r3", "ATOMIC_CMP_STORE_SHARED (", false},
    {"ATOMIC_AND_RETURN r0, u0, r1, r2", "ATOMIC_AND_RETURN_RAW (", false},
    {"ATOMIC_OR_RETURN r0, g1, r1, r2", "ATOMIC_OR_RETURN_SHARED (", false},
    {"ATOMIC_XOR_RETURN r0, u1, r1, r2", "ATOMIC_XOR_RETURN_STRUCTURED (", false},
    {"ATOMIC_MIN_RETURN_I32 r0, u0, r1, r2", "ATOMIC_MIN_RETURN_RAW_I32 (", false},
    {"ATOMIC_MAX_RETURN_U32 r0, g0, r1, r2", "ATOMIC_MAX_RETURN_SHARED_U32 (", false},
    {"ATOMIC_MIN_RETURN_U32 r0, u2, r1, r2", "ATOMIC_MIN_RETURN_TYPED_2D_U32 (", true},
    {"ATOMIC_EXCHANGE_RETURN r0, u6, r1, r2", "ATOMIC_EXCHANGE_RETURN_TYPED_2D (", true},
    {"ATOMIC_DEC_RETURN r0, g1, r1", "ATOMIC_ADD_RETURN_SHARED (", false},
    // The per-sample forms always address three coordinates.
    {"ATOMIC_AND_RETURN_MS r0, u4, r1, r2, r3", "ATOMIC_AND_RETURN_TYPED_3D (", true},
    {"ATOMIC_OR_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_OR_RETURN_TYPED_3D (", true},
    {"ATOMIC_XOR_RETURN_MS r0, u4, r1, r2, r3", "ATOMIC_XOR_RETURN_TYPED_3D (", true},
    {"ATOMIC_MAX_RETURN_MS_I32 r0, u4, r1, r2, r3", "ATOMIC_MAX_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_MIN_RETURN_MS_I32 r0, u5, r1, r2, r3", "ATOMIC_MIN_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_MAX_RETURN_MS_U32 r0, u4, r1, r2, r3", "ATOMIC_MAX_RETURN_TYPED_3D_U32 (", true},
    {"ATOMIC_MIN_RETURN_MS_U32 r0, u5, r1, r2, r3", "ATOMIC_MIN_RETURN_TYPED_3D_U32 (", true},
    {"ATOMIC_EXCHANGE_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_EXCHANGE_RETURN_TYPED_3D (", true},
    // A structured block away from the start of shared memory.
    {"ATOMIC_ADD g2, r1, r2", "ATOMIC_ADD_SHARED (", false},
    {"ATOMIC_MAX_RETURN_I32 r0, g2, r1, r2", "ATOMIC_MAX_RETURN_SHARED_I32 (", false},
    {"STORE_STRUCTURED g2.x, r1.x, r3.x, r2", "STORE_SHARED (", false},
    {"LOAD_STRUCTURED r0.x, r1.x, r2.x, g2", "LOAD_SHARED (", false},
};

class MemoryHandlers : public testing::TestWithParam<std::tuple<uint32_t, RENDER_CORE_FAMILY>>
{
protected:
    MemoryHandlers()
    {
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        DeclareMemory(bench.stage);
    }
    uint32_t Width() const { return std::get<0>(GetParam()); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Halves() const { return Width() == 8 ? 1 : 2 * Instances(); }

    SLoomABench bench{std::get<0>(GetParam()), SHADER_TYPE::COMPUTE, std::get<1>(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(WidthsAndGenerations, MemoryHandlers,
                         testing::Combine(testing::Values(8u, 16u, 32u),
                                          testing::Values(RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B)),
                         [](const auto& param) {
                             return "SIMD" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) == RENDER_CORE_FAMILY::LOOM_A ? "LoomA" : "LoomB");
                         });

TEST_P(MemoryHandlers, EachInstructionBecomesItsMessageOnceForEachInstanceOrHalf)
{
    for (const SMemoryCase& test : g_cMemoryCases)
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, test.message), test.isTyped ? Halves() : Instances()) << test.program << "\n" << text;
    }
    // LoomB's counters are its own class's (CounterLoomB below).
    if (std::get<1>(GetParam()) != RENDER_CORE_FAMILY::LOOM_A)
        return;
    for (const auto& [program, message] : {std::pair{"COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT ("},
                                           std::pair{"COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT ("}})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        EXPECT_EQ(Count(bench.Text(), message), Instances()) << bench.Text();
    }
}

// LoomC with its own dispatcher, opcode answers and operand channels: the same messages, as often.
class MemoryHandlersLoomC : public testing::TestWithParam<uint32_t>
{
protected:
    MemoryHandlersLoomC()
    {
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        DeclareMemory(bench.stage);
    }
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }
    uint32_t Halves() const { return GetParam() == 8 ? 1 : 2 * Instances(); }

    TARN::Test::SLoomBenchOf<CSimdTranslatorLoomC> bench{GetParam(), SHADER_TYPE::COMPUTE, RENDER_CORE_FAMILY::LOOM_C};
};

INSTANTIATE_TEST_SUITE_P(Widths, MemoryHandlersLoomC, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(MemoryHandlersLoomC, EachInstructionBecomesItsMessageOnceForEachInstanceOrHalf)
{
    for (const SMemoryCase& test : g_cMemoryCases)
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, test.message), test.isTyped ? Halves() : Instances()) << test.program << "\n" << text;
    }
}

TEST_P(MemoryHandlersLoomC, AConstantBufferWhoseAddressLiesInThePayloadIsReadAtItsSixtyFourBitAddress)
{
    // A Direct3D 12 constant buffer whose 64-bit address lies in element 2 of payload register r40. On the product with
    // 64-bit addresses a fixed element is read as one block at that address and its component spread over the lanes;
    // at a run-time element each lane's element is made a byte offset, widened and added to the address, and the lane
    // reads its component there. Another LoomC product reads at the per-lane offsets of the first generation, four bytes
    // a unit. Each instance of a 32-lane program gets the same listing.
    struct SCase
    {
        PRODUCT_FAMILY product;
        const char* program;
        const char* listing; ///< in the form of the ALU tables, the binding register renamed with the others
        /// The second instance of a 32-lane program, where the first one sets up the buffer's base for both.
        const char* second = nullptr;
    };
    const SCase cases[] = {
        {PRODUCT_FAMILY::RIQ, "MOV r0.x, cb1[2].y",
         "LOAD_CONSTANT_BLOCK_ADDR64 nomask r0 r1 = r1 #0x2 r2\n"
         "BROADCAST r0 = r0.1\n"
         "COPY r3 = r0\n"},
        {PRODUCT_FAMILY::RIQ, "MOV r0.x, cb1[r1.x + 3].z",
         "INSERT_ELEMENT nomask r0 = r1 #0x2 #0\n"
         "COPY r2 = r3\n"
         "SHL r4 = r2 #0x4\n"
         "ADD_I32 r4 = r4 #0x30\n"
         "U32_TO_U64 r5 = r4\n"
         "ADD_U64 r5 = r6.2 r5\n"
         "LOAD_CONSTANT_PER_LANE_ADDR64 r7 = r5\n"
         "COPY r8 = r7\n",
         "COPY r0 = r1\n"
         "SHL r2 = r0 #0x4\n"
         "ADD_I32 r2 = r2 #0x30\n"
         "U32_TO_U64 r3 = r2\n"
         "ADD_U64 r3 = r4.2 r3\n"
         "LOAD_CONSTANT_PER_LANE_ADDR64 r5 = r3\n"
         "COPY r6 = r5\n"},
        {PRODUCT_FAMILY::ZUL, "MOV r0.x, cb1[r1.x + 3].z",
         "INSERT_ELEMENT nomask r0 = r1 #0x2 #0\n"
         "COPY r2 = r3\n"
         "SHL r4 = r2 #0x2\n"
         "LOAD_CONSTANT_PER_LANE r4 r1 = r0 r4 #0x3 r5\n"
         "COPY r6 = r4\n",
         "COPY r0 = r1\n"
         "SHL r2 = r0 #0x2\n"
         "LOAD_CONSTANT_PER_LANE r2 r3 = r4 r2 #0x3 r5\n"
         "COPY r6 = r2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.program << " on product " << static_cast<uint32_t>(test.product));
        TARN::Test::SLoomBenchOf<CSimdTranslatorLoomC> payload(
            GetParam(), SHADER_TYPE::COMPUTE, MakePlatform(RENDER_CORE_FAMILY::LOOM_C, test.product, 9), CLIENT::D3D12);
        payload.dispatchesByGeneration = true;
        payload.simd.hasOwnChannels = true;
        payload.simd.payloadBinding = SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, 40, 2};
        ASSERT_TRUE(payload.Translate(test.program).Succeeded());
        const std::string text = payload.Text();
        EXPECT_EQ(SAluBench::Canonical(text, 0, {}), test.listing) << text;
        if (Instances() == 2)
        {
            EXPECT_EQ(SAluBench::Canonical(text, 1, {}), test.second ? test.second : test.listing) << text;
        }
        // The block read names the payload register's element that holds the address.
        for (const CIRInstruction& instruction : payload.block)
            if (instruction.Opcode() == IR_OPCODE::LOAD_CONSTANT_BLOCK_ADDR64)
            {
                EXPECT_EQ(instruction.Source(2).Register(), 40u);
                EXPECT_EQ(instruction.Source(2).Element(), 2u);
            }
        // The offset takes a row for each eight lanes and the address two, in registers of their own: each instruction
        // covers them whole, and no other value shares one.
        const uint32_t rows = payload.map.GetRowCount();
        for (const CIRInstruction& instruction : payload.block)
        {
            if (instruction.Opcode() == IR_OPCODE::U32_TO_U64)
            {
                const SIROperand& offset = instruction.Source(0);
                const SIROperand& address = instruction.Destination(0);
                EXPECT_EQ(offset.RegisterCount(), rows) << text;
                EXPECT_EQ(address.RegisterCount(), 2 * rows) << text;
                EXPECT_TRUE(offset.Register() + rows <= address.Register() || address.Register() + 2 * rows <= offset.Register())
                    << text;
            }
            if (instruction.Opcode() == IR_OPCODE::ADD_U64)
            {
                EXPECT_EQ(instruction.Destination(0).RegisterCount(), 2 * rows) << text;
                EXPECT_EQ(instruction.Source(1).RegisterCount(), 2 * rows) << text;
            }
            if (instruction.Opcode() == IR_OPCODE::LOAD_CONSTANT_PER_LANE_ADDR64)
            {
                const SIROperand& address = instruction.Source(0);
                const SIROperand& value = instruction.Destination(0);
                EXPECT_EQ(address.RegisterCount(), 2 * rows) << text;
                EXPECT_TRUE(address.Register() + 2 * rows <= value.Register() || value.Register() + rows <= address.Register())
                    << text;
            }
        }
    }
}

TEST_P(MemoryHandlersLoomC, ABindingWhoseAddressLiesInThePayloadIsAccessedAtItsSixtyFourBitAddress)
{
    // A Direct3D 12 view or resource whose 64-bit address lies in payload register r200, on the product with 64-bit
    // addresses: the address part (the offset, or the structured element's index x stride + offset) is widened into a
    // channel pair and the binding's address added to it, and the message takes the 64-bit form and goes once for each
    // eight-lane half, each half reading its own lanes of the pair. No instance header is built.
    struct SCase
    {
        const char* program;
        IR_OPCODE message;
        const char* listing; ///< at eight lanes, in the form of the ALU tables
    };
    const SCase cases[] = {
        {"LOAD_RAW r0, r1.x, u0", IR_OPCODE::LOAD_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3 r0\n"
         "LOAD_ADDR64 r4 r1 = r2\n"
         "SPLIT r5 r6 r7 r8 = r4\n"},
        {"LOAD_STRUCTURED r0.xy, r1.x, r2.x, u1", IR_OPCODE::LOAD_ADDR64,
         "MAD_I32_BY_I16 r0 = r1 #0x10 r2\n"
         "U32_TO_U64 r3 = r0\n"
         "ADD_U64 r4 = r5 r3\n"
         "LOAD_ADDR64 r6 r1 = r4\n"
         "SPLIT r7 r8 r9 r10 = r6\n"},
        {"LOAD_RAW r0.x, r1.x, t0", IR_OPCODE::LOAD_RESOURCE_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3 r0\n"
         "LOAD_RESOURCE_ADDR64 r4 r1 = r2\n"},
        {"STORE_RAW u0.xy, r1.x, r2", IR_OPCODE::STORE_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3 r0\n"
         "STORE_ADDR64 r1 = r2 r4 r5\n"},
        {"ATOMIC_ADD_RETURN r0.x, u0, r1, r2", IR_OPCODE::ATOMIC_ADD_RETURN_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3 r0\n"
         "ATOMIC_ADD_RETURN_ADDR64 r4 r1 = r2 r5\n"},
        {"ATOMIC_AND u0, r1, r2", IR_OPCODE::ATOMIC_AND_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3 r0\n"
         "ATOMIC_AND_ADDR64 r1 = r2 r4\n"},
    };
    constexpr uint32_t g_cAddressRegister = 200;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.program);
        TARN::Test::SLoomBenchOf<CSimdTranslatorLoomC> payload(GetParam(), SHADER_TYPE::COMPUTE, RENDER_CORE_FAMILY::LOOM_C,
                                                               CLIENT::D3D12);
        payload.dispatchesByGeneration = true;
        payload.simd.hasOwnChannels = true;
        payload.simd.payloadBinding =
            SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, g_cAddressRegister, 2};
        DeclareMemory(payload.stage);
        ASSERT_TRUE(payload.Translate(test.program).Succeeded());
        const std::string text = payload.Text();
        if (GetParam() == 8)
        {
            EXPECT_EQ(SAluBench::Canonical(text, 0, {}), test.listing) << text;
        }
        // Each instance's sum fills a pair of rows for each eight lanes, whose halves its messages read in turn.
        const uint32_t rows = payload.map.GetRowCount();
        std::vector<const CIRInstruction*> sums, messages;
        for (const CIRInstruction& instruction : payload.block)
        {
            EXPECT_NE(instruction.Opcode(), IR_OPCODE::INSERT_ELEMENT) << text;
            if (instruction.Opcode() == IR_OPCODE::ADD_U64)
                sums.push_back(&instruction);
            if (instruction.Opcode() == test.message)
                messages.push_back(&instruction);
        }
        ASSERT_EQ(sums.size(), Instances()) << text;
        ASSERT_EQ(messages.size(), Instances() * rows) << text;
        for (uint32_t instance = 0; instance < Instances(); ++instance)
        {
            const CIRInstruction& sum = *sums[instance];
            EXPECT_EQ(sum.Source(0).Register(), g_cAddressRegister) << text;
            EXPECT_EQ(sum.Destination(0).RegisterCount(), 2 * rows) << text;
            for (uint32_t half = 0; half < rows; ++half)
            {
                const SIROperand& address = messages[instance * rows + half]->Source(0);
                EXPECT_EQ(address.Register(), sum.Destination(0).Register() + 2 * half) << text;
                EXPECT_EQ(address.RegisterCount(), 2u) << text;
            }
        }
    }
}

TEST_P(MemoryHandlersLoomC, ABindingWhoseDescriptorLiesInThePayloadOfAnotherProductIsAddressedAsOnLoomA)
{
    // A LoomC product without 64-bit addresses: each instance's header from the binding register's element with its low
    // ten bits cleared, the offset with those ten bits added, and LoomA's message over the whole instance.
    TARN::Test::SLoomBenchOf<CSimdTranslatorLoomC> payload(
        GetParam(), SHADER_TYPE::COMPUTE, MakePlatform(RENDER_CORE_FAMILY::LOOM_C, PRODUCT_FAMILY::ZUL, 9), CLIENT::D3D12);
    payload.dispatchesByGeneration = true;
    payload.simd.hasOwnChannels = true;
    payload.simd.payloadBinding = SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, 40, 2};
    DeclareMemory(payload.stage);
    ASSERT_TRUE(payload.Translate("LOAD_RAW r0, r1.x, u0").Succeeded());
    const std::string text = payload.Text();
    // The message's second destination is the same in both instances, the first one's offset register.
    for (uint32_t instance = 0; instance < Instances(); ++instance)
        EXPECT_EQ(SAluBench::Canonical(text, instance, {}),
                  std::string("UNDEF (0) r0 =\n"
                              "AND nomask r1 = r2.2 #0xfffffc00\n"
                              "INSERT_ELEMENT nomask r0 = r0 #0x5 r1\n"
                              "INSERT_ELEMENT nomask r3 = r0 #0x7 #0xffff\n"
                              "AND r4 = r2.2 #0x3ff\n"
                              "ADD_U32 r5 = r4 r6\n") +
                      (instance == 0 ? "LOAD_RAW r7 r6 = r5 r3\nSPLIT r8 r9 r10 r11 = r7\n"
                                     : "LOAD_RAW r7 r8 = r5 r3\nSPLIT r9 r10 r11 r12 = r7\n"))
            << "instance " << instance << "\n"
            << text;
}

/// The listing of `program` on `platform`, every binding but shared memory resolving to element 2 of payload register r40.
template <class TTranslator>
std::string TranslateThroughPayloadBinding(uint32_t width, const PLATFORM_STR& platform, const char* program)
{
    TARN::Test::SLoomBenchOf<TTranslator> payload(width, SHADER_TYPE::COMPUTE, platform, CLIENT::D3D12);
    payload.dispatchesByGeneration = true;
    payload.simd.hasOwnChannels = true;
    payload.simd.payloadBinding = SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, 40, 2};
    DeclareMemory(payload.stage);
    EXPECT_TRUE(payload.Translate(program).Succeeded()) << program;
    return payload.Text();
}

TEST_P(MemoryHandlersLoomC, LoomDAndTheNewestCoreAddressABindingInThePayloadAsTheProductsWithoutSixtyFourBitAddresses)
{
    // Their messages are LoomA's, with a header and a 32-bit offset, so the offset is LoomA's too: the binding's low ten
    // bits added in 32 bits, never the 64-bit sum of the product with 64-bit addresses, and each message over the whole
    // instance. Constant buffers read at LoomA's per-lane offsets alike.
    struct SCase
    {
        const char* program;
        bool onNewest = true; ///< the newest core's IR has no constant-buffer read at a binding in the payload
    };
    const SCase cases[] = {
        {"LOAD_RAW r0, r1.x, u0"},     {"LOAD_STRUCTURED r0.xy, r1.x, r2.x, u1"}, {"LOAD_RAW r0.x, r1.x, t0"},
        {"STORE_RAW u0.xy, r1.x, r2"}, {"ATOMIC_ADD_RETURN r0.x, u0, r1, r2"},    {"ATOMIC_AND u0, r1, r2"},
        {"MOV r0.x, cb1[2].y", false}, {"MOV r0.x, cb1[r1.x + 3].z", false},
    };
    const PLATFORM_STR without64BitAddresses = MakePlatform(RENDER_CORE_FAMILY::LOOM_C, PRODUCT_FAMILY::ZUL, 9);
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.program);
        const std::string expected =
            TranslateThroughPayloadBinding<CSimdTranslatorLoomC>(GetParam(), without64BitAddresses, test.program);
        EXPECT_EQ(Count(expected, "_U64 "), 0u) << expected;
        EXPECT_EQ(Count(expected, "ADDR64"), 0u) << expected;
        const std::string loomD = TranslateThroughPayloadBinding<CSimdTranslatorLoomD>(
            GetParam(), MakePlatform(RENDER_CORE_FAMILY::LOOM_D), test.program);
        const std::string newest = test.onNewest ? TranslateThroughPayloadBinding<CSimdTranslatorLoomC>(
                                                       GetParam(), MakePlatform(RENDER_CORE_FAMILY::NEWEST), test.program)
                                                 : std::string();
        for (uint32_t instance = 0; instance < Instances(); ++instance)
        {
            const std::string listing = SAluBench::Canonical(expected, instance, {});
            EXPECT_EQ(SAluBench::Canonical(loomD, instance, {}), listing) << "LoomD, instance " << instance << "\n" << loomD;
            if (test.onNewest)
            {
                EXPECT_EQ(SAluBench::Canonical(newest, instance, {}), listing) << "newest, instance " << instance << "\n"
                                                                               << newest;
            }
        }
    }
}

TEST_P(MemoryHandlers, InstructionsThatTheHandlersDontServeFailAndEmitNothing)
{
    const char* programs[] = {
        "LOAD_STRUCTURED r0, r1.x, r2.x, cb1", // constant buffers are read raw only
        "STORE_RAW u0.xz, r1.x, r2",           // the write mask has a gap
        "(p0.x) STORE_RAW u0, r1.x, r2",       // stores are never predicated
        "ATOMIC_MAX_F32 u1, r1, r2",           // the first generations have no float atomics
        "LOAD_TYPED r0, r1, u3",               // cubes are stored to, never loaded from
        "LOAD_TYPED r0, r1, u0",               // a raw view has no typed elements
        "LOAD_TYPED_MS r0, r1, u6, r5",        // samples are numbered in 2D views only
        "(p0.x) STORE_TYPED u2, r1, r2",
        "ATOMIC_ADD u3, r1, r2",                   // cubes take no atomics
        "ATOMIC_ADD_RETURN_MS r0, u6, r1, r2, r3", // samples are numbered in 2D views only
        "ATOMIC_ADD_RETURN_MS r0, u0, r1, r2, r3", // a per-sample atomic needs a typed view
        "ATOMIC_ADD r0, r1, r2",                   // a temporary is no memory
    };
    bench.reportsFailures = false;
    for (const char* program : programs)
    {
        bench.block.Clear();
        EXPECT_FALSE(bench.Translate(program).Succeeded()) << program;
        EXPECT_TRUE(bench.block.IsEmpty()) << program << "\n" << bench.Text();
    }
}

TEST_P(MemoryHandlers, ATypedLoadOfAConvertedFormatGoesThroughATemporary)
{
    // Without a format the message writes the destination; a converted format is read into a temporary, converted and
    // moved; the two formats of 64-bit halves take two reads, each of which gives two channels of 16-bit pairs.
    const struct
    {
        SURFACE_FORMAT format;
        uint32_t reads;
        const char* conversion;
    } cases[] = {
        {SURFACE_FORMAT::UNKNOWN, 1, nullptr},
        {SURFACE_FORMAT::R16_SINT, 1, "I16_TO_I32 ("},
        {SURFACE_FORMAT::RESERVED_9, 2, "SHL ("},
        {SURFACE_FORMAT::RESERVED_11, 2, "SHL ("},
    };
    for (const auto& test : cases)
    {
        bench.block.Clear();
        bench.shader->GetViewDeclarations()->SetSurfaceFormat(2, test.format);
        ASSERT_TRUE(bench.Translate("LOAD_TYPED r0, r1, u2").Succeeded()) << static_cast<int>(test.format);
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, "LOAD_TYPED_2D ("), test.reads * Halves()) << text;
        if (test.conversion)
        {
            EXPECT_NE(Count(text, test.conversion), 0u) << text;
            EXPECT_EQ(Count(text, "COPY ("), 4 * Instances()) << text;
        }
        else
        {
            EXPECT_EQ(Count(text, "COPY ("), 0u) << text;
        }
    }
}

TEST_P(MemoryHandlers, ALoadThatIsPredicatedOrSaturatedEndsInOneMoveUnderTheDestinationsMask)
{
    for (const char* program : {"(p0.x) LOAD_RAW r0.xy, r1.x, u0", "LOAD_RAW r0.xy:sat, r1.x, u0",
                                "(p0.x) ATOMIC_ADD_RETURN r0.xy, u0, r1, r2", "(p0.x) LOAD_TYPED r0.xy, r1, u2"})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        const std::string text = bench.Text();
        // Two written channels for each instance, after the message.
        EXPECT_EQ(Count(text, "MOV ("), 2 * Instances()) << program << "\n" << text;
        EXPECT_LT(text.find("SPLIT ("), text.rfind("MOV (")) << text;
    }
}

TEST_P(MemoryHandlers, ATypedAtomicWhoseResultGoesThroughATemporaryGivesAComputeProgramItsFirstChannel)
{
    bench.target.Set(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP);
    ASSERT_TRUE(bench.Translate("ATOMIC_ADD_RETURN r0, u2, r1, r2").Succeeded());
    const std::string text = bench.Text();
    // No lane mask outside the pixel stage; one copy of channel x for each instance, after the atomic.
    EXPECT_EQ(Count(text, "LANES_TO_FLAG ("), 0u) << text;
    EXPECT_EQ(Count(text, "COPY ("), Instances()) << text;
    EXPECT_LT(text.find("ATOMIC_ADD_RETURN_TYPED_2D ("), text.find("COPY (")) << text;
    // Without the workaround the atomic writes the destination itself.
    bench.target.Set(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP, false);
    bench.block.Clear();
    ASSERT_TRUE(bench.Translate("ATOMIC_ADD_RETURN r0, u2, r1, r2").Succeeded());
    EXPECT_EQ(Count(bench.Text(), "COPY ("), 0u) << bench.Text();
}

TEST_P(MemoryHandlers, AnIndexedRangeOfViewsIsReachedThroughItsIndexRegister)
{
    // A model 5.1 view range carries its index in the indirect row as a destination and in the access index as a source:
    // the message takes the loaded index as its surface, in a register.
    for (const auto& [program, message] : {std::pair{"STORE_RAW u[r3.x + 1].x, r1.x, r2", "STORE_RAW ("},
                                           std::pair{"LOAD_RAW r0, r1.x, u0{r3.x + 2}", "LOAD_RAW ("},
                                           std::pair{"ATOMIC_ADD u[r3.x + 1], r1, r2", "ATOMIC_ADD_RAW ("}})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        ASSERT_EQ(Count(bench.Text(), message), Instances()) << bench.Text();
        for (const CIRInstruction& instruction : bench.block)
            if (IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
            {
                const auto& made = static_cast<const CIRSimdMemoryInstruction&>(instruction);
                EXPECT_TRUE(made.HasSurfaceIndexSource()) << program << "\n" << bench.Text();
            }
    }
    // A view named by its number sends no index.
    bench.block.Clear();
    ASSERT_TRUE(bench.Translate("STORE_RAW u0.x, r1.x, r2").Succeeded());
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::MEMORY_WRITE)
        {
            EXPECT_FALSE(static_cast<const CIRSimdMemoryInstruction&>(instruction).HasSurfaceIndexSource()) << bench.Text();
        }
}

TEST_P(MemoryHandlers, ABindingWhoseDescriptorLiesInThePayloadIsAddressedLinearlyThroughItsOwnHeader)
{
    // A Direct3D 12 view held in payload registers: the structured load becomes a raw one at index x stride + offset, the
    // binding's offset is added to the address, and each instance's header, built from the binding register, goes last.
    SLoomABench d3d12(Width(), SHADER_TYPE::COMPUTE, std::get<1>(GetParam()), CLIENT::D3D12);
    d3d12.dispatchesByGeneration = true;
    d3d12.simd.hasOwnChannels = true;
    d3d12.simd.payloadBinding = SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, 40, 3};
    DeclareMemory(d3d12.stage);
    for (const auto& [program, message] :
         {std::pair{"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_RAW ("}, std::pair{"STORE_RAW u0.x, r1.x, r2", "STORE_RAW ("},
          std::pair{"ATOMIC_ADD_RETURN r0, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW ("}})
    {
        d3d12.block.Clear();
        ASSERT_TRUE(d3d12.Translate(program).Succeeded()) << program;
        const std::string text = d3d12.Text();
        EXPECT_EQ(Count(text, message), Instances()) << text;
        EXPECT_EQ(Count(text, "MAD_I32_BY_I16 ("), std::string(program).starts_with("LOAD_STRUCTURED") ? Instances() : 0u)
            << text;
        // The header: the binding register's element with its low ten bits cleared into element 5, the lane mask into 7.
        EXPECT_EQ(Count(text, "r40.3 #0xfffffc00"), Instances()) << text;
        EXPECT_EQ(Count(text, "INSERT_ELEMENT ("), 2 * Instances()) << text;
        // The address with the binding's low ten bits added.
        EXPECT_EQ(Count(text, "r40.3 #0x3ff"), Instances()) << text;
        for (const CIRInstruction& instruction : d3d12.block)
            if (IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
            {
                const auto& made = static_cast<const CIRSimdMemoryInstruction&>(instruction);
                EXPECT_TRUE(made.HasHeaderSource()) << text;
            }
    }
    // Shared memory is never bound so.
    d3d12.block.Clear();
    ASSERT_TRUE(d3d12.Translate("STORE_RAW g0.x, r1.x, r2").Succeeded());
    EXPECT_EQ(Count(d3d12.Text(), "INSERT_ELEMENT ("), 0u) << d3d12.Text();
}

struct SListingCase
{
    const char* program;
    const char* text;
};

// Worked out at eight lanes from the handlers' rules; the numbers are the registers in the order the handlers take them.
TEST(MemoryHandlersListing, TheHandlersFormTheAddressAndOperandsThatTheirAccessNeeds)
{
    const SListingCase cases[] = {
        // A raw load of one channel reads that channel alone, directly into its register; the byte offset is the whole
        // address.
        {"LOAD_RAW r0.x, r1.x, u0", "LOAD_RAW (8) r1 r0 = r0\n"},
        // A structured view read by index and offset, which the message combines.
        {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_STRUCTURED (8) r6:x4 r0:x2 = r0 r1\n"
                                               "SPLIT (8) r2 r3 r4 r5 = r6:x4\n"},
        // Shared memory at an immediate offset 16 of a block whose base is 256 reads at the immediate 272.
        {"LOAD_RAW r0, l(16), g0", "MOV (8) r4 = #0x110\n"
                                   "LOAD_SHARED (8) r5:x4 r0 = r4\n"
                                   "SPLIT (8) r0 r1 r2 r3 = r5:x4\n"},
        // A structured block at base 0: index x stride + offset, and nothing added.
        {"LOAD_STRUCTURED r0.xy, r1.x, l(4), g1", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 #0x4\n"
                                                  "LOAD_SHARED (8) r6:x4 r0 = r5\n"
                                                  "SPLIT (8) r1 r2 r3 r4 = r6:x4\n"},
        // A swizzled view goes through a temporary and one move per channel.
        {"LOAD_RAW r0, r1.x, u0.yxzw", "LOAD_RAW (8) r5:x4 r0 = r0\n"
                                       "SPLIT (8) r9 r10 r11 r12 = r5:x4\n"
                                       "COPY (8) r1 = r10\n"
                                       "COPY (8) r2 = r9\n"
                                       "COPY (8) r3 = r11\n"
                                       "COPY (8) r4 = r12\n"},
        // A store of .xy sends two data components after the offset.
        {"STORE_RAW u0.xy, r1.x, r2", "STORE_RAW (8) r0:x3 = r0 r1 r2\n"},
        {"STORE_RAW g0.x, r1.x, r2", "ADD_I32 (8) r5 = r0 #0x100\n"
                                     "STORE_SHARED (8) r0:x2 = r5 r1\n"},
        // A cube is stored to by three coordinates; all four data components go.
        {"STORE_TYPED u3, r1, r2", "STORE_TYPED_3D (8) r0:x8 = r0 r1 r2 r4 r5 r6 r7\n"},
        // The sample number of a 2D view is its third coordinate.
        {"LOAD_TYPED_MS r0, r1, u4, r5", "COPY (8) r12 = r0\n"
                                         "COPY (8) r13 = r1\n"
                                         "COPY (8) r14 = r2\n"
                                         "COPY (8) r15 = r3\n"
                                         "COPY (8) r14 = r8\n"
                                         "LOAD_TYPED_3D (8) r16:x4 r0:x4 = r12 r13 r14\n"
                                         "SPLIT (8) r4 r5 r6 r7 = r16:x4\n"},
        // A raw atomic sends the address and its operand; a compare-store both operands.
        {"ATOMIC_ADD u0, r1, r2", "ATOMIC_ADD_RAW (8) r0:x2 = r0 r4\n"},
        {"ATOMIC_CMP_STORE u0, r1, r2, r3", "ATOMIC_CMP_STORE_RAW (8) r0:x3 = r0 r4 r5\n"},
        // A structured view's index is the address's x, its offset the address's y.
        {"ATOMIC_ADD u1, r1, r2", "ATOMIC_ADD_STRUCTURED (8) r0:x3 = r0 r1 r4\n"},
        {"ATOMIC_ADD g0, r1, r2", "ADD_I32 (8) r5 = r0 #0x100\n"
                                  "ATOMIC_ADD_SHARED (8) r0:x2 = r5 r4\n"},
        {"ATOMIC_ADD u2, r1, r2", "ATOMIC_ADD_TYPED_2D (8) r0:x4 = r0 r1 r4\n"},
        // A structured block at base 64: index x stride + offset, then the base; an element 0 at a fixed offset is the
        // offset and the base together.
        {"ATOMIC_ADD g2, r1, r2", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 r1\n"
                                  "ADD_I32 (8) r5 = r5 #0x40\n"
                                  "ATOMIC_ADD_SHARED (8) r0:x2 = r5 r4\n"},
        {"ATOMIC_ADD g2, l(0, 4, 0, 0), r2", "MOV (8) r1 = #0x44\n"
                                             "ATOMIC_ADD_SHARED (8) r0:x2 = r1 r0\n"},
        {"ATOMIC_ADD_RETURN r0.x, g2, r1, r2", "MAD_I32_BY_I16 (8) r9 = r0 #0x8 r1\n"
                                               "ADD_I32 (8) r9 = r9 #0x40\n"
                                               "ATOMIC_ADD_RETURN_SHARED (8) r5 r0:x2 = r9 r4\n"},
        {"STORE_STRUCTURED g2.x, r1.x, l(4), r2", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 #0x4\n"
                                                  "ADD_I32 (8) r5 = r5 #0x40\n"
                                                  "STORE_SHARED (8) r0:x2 = r5 r1\n"},
        // The decrement adds -1 and returns the decremented value.
        {"ATOMIC_DEC_RETURN r0, u0, r1", "UNDEF (0) r4 =\n"
                                         "UNDEF (0) r4 =\n"
                                         "UNDEF (0) r4 =\n"
                                         "MOV (8) r4 = #0xffffffff\n"
                                         "ATOMIC_ADD_RETURN_RAW (8) r9 r0:x2 = r0 r4\n"
                                         "SPLIT (8) r5 r6 r7 r8 = r9:x4\n"
                                         "ADD_I32 (8) r5 = r5 #0xffffffff\n"
                                         "ADD_I32 (8) r6 = r6 #0xffffffff\n"
                                         "ADD_I32 (8) r7 = r7 #0xffffffff\n"
                                         "ADD_I32 (8) r8 = r8 #0xffffffff\n"},
        // A compare-exchange of a value with itself is a read, whose word at the address every channel of the destination
        // takes, as the atomic's old value; of two values an atomic, whose data is the value to store (the IL's last
        // source) and whose comparand follows it.
        {"ATOMIC_CMP_EXCHANGE_RETURN r0, u0, r1, l(5), l(5)", "LOAD_RAW (8) r8:x4 r0 = r0\n"
                                                              "SPLIT (8) r4 r5 r6 r7 = r8:x4\n"
                                                              "COPY (8) r5 = r4\nCOPY (8) r6 = r4\nCOPY (8) r7 = r4\n"},
        {"ATOMIC_CMP_EXCHANGE_RETURN r0, u0, r1, l(5), l(6)", "ATOMIC_CMP_EXCHANGE_RETURN_RAW (8) r8 r0:x3 = r0 #0x6 #0x5\n"
                                                              "SPLIT (8) r4 r5 r6 r7 = r8:x4\n"},
        // In a 2D array the sample goes below the array index, shifted by the view's sample count less one.
        {"ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3", "COPY (8) r13 = r0\n"
                                                    "COPY (8) r14 = r1\n"
                                                    "COPY (8) r15 = r2\n"
                                                    "COPY (8) r16 = r3\n"
                                                    "SAMPLE_COUNT (8) r18:x4 r0 = r17\n"
                                                    "SPLIT (8) r22 r23 r24 r25 = r18:x4\n"
                                                    "ADD_I32 (8) nomask r25 = r25 #0xffffffff\n"
                                                    "SHL (8) nomask r24 = r2 r25\n"
                                                    "ADD_I32 (8) nomask r15 = r24 r5\n"
                                                    "ATOMIC_ADD_RETURN_TYPED_3D (8) r26 r0:x5 = r13 r14 r15 r4\n"
                                                    "SPLIT (8) r9 r10 r11 r12 = r26:x4\n"},
        // The allocating counter adds the immediate 1 at the address 0; the consuming one sends no operand.
        {"COUNTER_INCREMENT r0.x, u0", "MOV (8) r4 = #0\n"
                                       "COUNTER_INCREMENT (8) r0 r0:x2 = r4 #0x1\n"},
        {"COUNTER_DECREMENT r0.x, u0", "MOV (8) r4 = #0\n"
                                       "COUNTER_DECREMENT (8) r0 r0 = r4\n"},
    };
    // LoomB's and LoomC's memory messages take the same operands; their counters are their own classes'.
    const auto check = [&]<typename TTranslator>(RENDER_CORE_FAMILY family) {
        for (const SListingCase& test : cases)
        {
            if (family != RENDER_CORE_FAMILY::LOOM_A && std::string(test.program).starts_with("COUNTER_"))
                continue;
            TARN::Test::SLoomBenchOf<TTranslator> bench(8, SHADER_TYPE::COMPUTE, family);
            bench.dispatchesByGeneration = true;
            bench.simd.hasOwnChannels = true;
            DeclareMemory(bench.stage);
            ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
            EXPECT_EQ(bench.Text(), test.text) << test.program << " on " << static_cast<uint32_t>(family);
        }
    };
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_A);
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_B);
    check.operator()<CSimdTranslatorLoomC>(RENDER_CORE_FAMILY::LOOM_C);
}

// The same at 16 and 32 lanes: an untyped message covers an instance, a typed one goes once for each eight-lane half, on
// the halves of its operands.
TEST(MemoryHandlersListing, WideProgramsSendWholeInstancesOrEightLaneHalves)
{
    const struct
    {
        uint32_t width;
        const char* program;
        const char* text;
    } cases[] = {
        {16, "LOAD_RAW r0.x, r1.x, u0", "LOAD_RAW (16) r1:x2 r0:x2 = r0:x2\n"},
        {16, "LOAD_STRUCTURED r0.xy, r1.x, l(4), g1",
         "MAD_I32_BY_I16 (16) r5:x2 = r0:x2 #0x8 #0x4\n"
         "LOAD_SHARED (16) r6:x8 r0:x2 = r5:x2\n"
         "SPLIT (16) r1:x2 r2:x2 r3:x2 r4:x2 = r6:x8\n"},
        {16, "STORE_TYPED u2, r1, r2",
         "SPLIT_HALVES (16) r8 r9 = r0:x2\n"
         "SPLIT_HALVES (16) r10 r11 = r1:x2\n"
         "SPLIT_HALVES (16) r12 r13 = r4:x2\n"
         "SPLIT_HALVES (16) r14 r15 = r5:x2\n"
         "SPLIT_HALVES (16) r16 r17 = r6:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r7:x2\n"
         "STORE_TYPED_2D (8) r0:x7 = r8 r10 r12 r14 r16 r18\n"
         "STORE_TYPED_2D (8) g1 r0:x7 = r9 r11 r13 r15 r17 r19\n"},
        {16, "ATOMIC_ADD_RETURN r0.x, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW (16) r5:x2 r0:x4 = r0:x2 r4:x2\n"},
        {32, "LOAD_RAW r0.x, r1.x, u0",
         "LOAD_RAW (16) r2:x2 r0:x2 = r0:x2\n"
         "LOAD_RAW (16) g2 r3:x2 r0:x2 = r1:x2\n"},
        {32, "LOAD_STRUCTURED r0.xy, r1.x, l(4), g1",
         "MAD_I32_BY_I16 (16) r10:x2 = r0:x2 #0x8 #0x4\n"
         "MAD_I32_BY_I16 (16) g2 r11:x2 = r1:x2 #0x8 #0x4\n"
         "LOAD_SHARED (16) r12:x8 r0:x2 = r10:x2\n"
         "SPLIT (16) r2:x2 r4:x2 r6:x2 r8:x2 = r12:x8\n"
         "LOAD_SHARED (16) g2 r12:x8 r0:x2 = r11:x2\n"
         "SPLIT (16) g2 r3:x2 r5:x2 r7:x2 r9:x2 = r12:x8\n"},
        {16, "ATOMIC_MAX_RETURN_I32 r0.x, g2, r1, r2",
         "MAD_I32_BY_I16 (16) r9:x2 = r0:x2 #0x8 r1:x2\n"
         "ADD_I32 (16) r9:x2 = r9:x2 #0x40\n"
         "ATOMIC_MAX_RETURN_SHARED_I32 (16) r5:x2 r0:x4 = r9:x2 r4:x2\n"},
        // Each instance's halves in turn; the coordinates and data of the two instances alternate in the map.
        {32, "STORE_TYPED u2, r1, r2",
         "SPLIT_HALVES (16) r16 r17 = r0:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r2:x2\n"
         "SPLIT_HALVES (16) r20 r21 = r8:x2\n"
         "SPLIT_HALVES (16) r22 r23 = r10:x2\n"
         "SPLIT_HALVES (16) r24 r25 = r12:x2\n"
         "SPLIT_HALVES (16) r26 r27 = r14:x2\n"
         "STORE_TYPED_2D (8) r0:x7 = r16 r18 r20 r22 r24 r26\n"
         "STORE_TYPED_2D (8) g1 r0:x7 = r17 r19 r21 r23 r25 r27\n"
         "SPLIT_HALVES (16) g2 r28 r29 = r1:x2\n"
         "SPLIT_HALVES (16) g2 r30 r31 = r3:x2\n"
         "SPLIT_HALVES (16) g2 r32 r33 = r9:x2\n"
         "SPLIT_HALVES (16) g2 r34 r35 = r11:x2\n"
         "SPLIT_HALVES (16) g2 r36 r37 = r13:x2\n"
         "SPLIT_HALVES (16) g2 r38 r39 = r15:x2\n"
         "STORE_TYPED_2D (8) g2 r0:x7 = r28 r30 r32 r34 r36 r38\n"
         "STORE_TYPED_2D (8) g3 r0:x7 = r29 r31 r33 r35 r37 r39\n"},
        // A load's halves are joined into each channel of the destination.
        {32, "LOAD_TYPED r0, r1, u2",
         "SPLIT_HALVES (16) r24 r25 = r0:x2\n"
         "SPLIT_HALVES (16) r26 r27 = r2:x2\n"
         "LOAD_TYPED_2D (8) r28:x4 r0:x3 = r24 r26\n"
         "SPLIT (8) r36 r38 r40 r42 = r28:x4\n"
         "LOAD_TYPED_2D (8) g1 r29:x4 r0:x3 = r25 r27\n"
         "SPLIT (8) g1 r37 r39 r41 r43 = r29:x4\n"
         "SPLIT_HALVES (16) g2 r44 r45 = r1:x2\n"
         "SPLIT_HALVES (16) g2 r46 r47 = r3:x2\n"
         "LOAD_TYPED_2D (8) g2 r28:x4 r0:x3 = r44 r46\n"
         "SPLIT (8) g2 r48 r50 r52 r54 = r28:x4\n"
         "LOAD_TYPED_2D (8) g3 r29:x4 r0:x3 = r45 r47\n"
         "SPLIT (8) g3 r49 r51 r53 r55 = r29:x4\n"
         "COMBINE_HALVES (16) r8:x2 = r36 r37\n"
         "COMBINE_HALVES (16) r10:x2 = r38 r39\n"
         "COMBINE_HALVES (16) r12:x2 = r40 r41\n"
         "COMBINE_HALVES (16) r14:x2 = r42 r43\n"
         "COMBINE_HALVES (16) g2 r9:x2 = r48 r49\n"
         "COMBINE_HALVES (16) g2 r11:x2 = r50 r51\n"
         "COMBINE_HALVES (16) g2 r13:x2 = r52 r53\n"
         "COMBINE_HALVES (16) g2 r15:x2 = r54 r55\n"},
        // A 2D array takes its three coordinates.
        {16, "LOAD_TYPED r0.xy, r1, u5",
         "SPLIT_HALVES (16) r16 r17 = r0:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r1:x2\n"
         "SPLIT_HALVES (16) r20 r21 = r2:x2\n"
         "LOAD_TYPED_3D (8) r22:x4 r0:x4 = r16 r18 r20\n"
         "SPLIT (8) r30 r32 r34 r36 = r22:x4\n"
         "LOAD_TYPED_3D (8) g1 r23:x4 r0:x4 = r17 r19 r21\n"
         "SPLIT (8) g1 r31 r33 r35 r37 = r23:x4\n"
         "COMBINE_HALVES (16) r4:x2 = r30 r31\n"
         "COMBINE_HALVES (16) r5:x2 = r32 r33\n"
         "COMBINE_HALVES (16) r6:x2 = r34 r35\n"
         "COMBINE_HALVES (16) r7:x2 = r36 r37\n"},
        {32, "ATOMIC_ADD_RETURN r0.x, u0, r1, r2",
         "ATOMIC_ADD_RETURN_RAW (16) r10:x2 r0:x4 = r0:x2 r8:x2\n"
         "ATOMIC_ADD_RETURN_RAW (16) g2 r11:x2 r0:x4 = r1:x2 r9:x2\n"},
    };
    const auto check = [&]<typename TTranslator>(RENDER_CORE_FAMILY family) {
        for (const auto& test : cases)
        {
            TARN::Test::SLoomBenchOf<TTranslator> bench(test.width, SHADER_TYPE::COMPUTE, family);
            bench.dispatchesByGeneration = true;
            bench.simd.hasOwnChannels = true;
            DeclareMemory(bench.stage);
            ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
            EXPECT_EQ(bench.Text(), test.text) << test.width << " " << test.program << " on " << static_cast<uint32_t>(family);
        }
    };
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_A);
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_B);
    check.operator()<CSimdTranslatorLoomC>(RENDER_CORE_FAMILY::LOOM_C);
}

TEST(MemoryHandlersAllocation, ARefusedAllocationFailsTheHandlerAndLeaksNothing)
{
    for (const char* program :
         {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "STORE_TYPED_MS u4, r1, r2, r5", "ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3",
          "ATOMIC_DEC_RETURN r0, g1, r1", "COUNTER_INCREMENT r0.x, u0"})
    {
        SCOPED_TRACE(program);
        SLoomABench bench(32);
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        bench.stage.mayDiscardPixels = true;
        DeclareMemory(bench.stage);
        bench.list = TARN::Test::Assemble(program);
        TARN::Test::FailEachAllocationInTurn([&] {
            CObjectPool pool;
            if (!pool.Initialize())
                return ErrorCode::OutOfMemory();
            CIRInstructionList block(pool);
            const ErrorCode status = bench.simd.TranslateInstruction(0, *bench.list, block);
            bench.simd.InvalidateOperandRegisters(*bench.list->GetAt(0));
            return status;
        });
    }
}

class MemoryHandlersPixel : public testing::TestWithParam<uint32_t>
{
protected:
    MemoryHandlersPixel()
    {
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        DeclareMemory(bench.stage);
    }
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }

    SLoomABench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, MemoryHandlersPixel, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(MemoryHandlersPixel, APixelProgramThatDiscardsRebuildsEachInstancesHeaderBeforeItsMessages)
{
    // Without discards the messages go as they are; with them each instance's header takes the pixel mask first.
    for (const bool mayDiscard : {false, true})
    {
        bench.block.Clear();
        bench.stage.mayDiscardPixels = mayDiscard;
        ASSERT_TRUE(bench.Translate("STORE_RAW u0.x, r1.x, r2").Succeeded());
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, "INSERT_ELEMENT ("), mayDiscard ? Instances() : 0u) << text;
        EXPECT_EQ(Count(text, "FLAG_TO_WORD ("), mayDiscard ? Instances() : 0u) << text;
        EXPECT_EQ(Count(text, "STORE_RAW ("), Instances()) << text;
        if (mayDiscard)
        {
            EXPECT_LT(text.find("INSERT_ELEMENT ("), text.find("STORE_RAW (")) << text;
        }
        // The message's last source is its instance's header register where discards rebuild it, and otherwise the register
        // that the header is made from, which holds the pixel mask as the payload gives it.
        const uint32_t headerRegister =
            mayDiscard ? bench.map.GetIndexedAuxRegister(0) : bench.map.GetIndexedAuxSourceRegister(0);
        const std::string header = "r" + std::to_string(headerRegister);
        const size_t store = text.find("STORE_RAW (");
        EXPECT_EQ(text.substr(text.find('\n', store) - header.size() - 1, header.size() + 1), " " + header) << text;
    }
    // The header of each instance is its bank's register, and a second instance has a bank of its own.
    EXPECT_NE(bench.map.GetIndexedAuxRegister(0), bench.map.GetIndexedAuxSourceRegister(0));
    if (Instances() == 2)
    {
        EXPECT_NE(bench.map.GetIndexedAuxRegister(0), bench.map.GetIndexedAuxRegister(1));
    }
}

TEST_P(MemoryHandlersPixel, EachHalfOfAMessageTakesTheOneRegisterPixelMaskWhole)
{
    // The pixel mask is one register that every lane of an instance reads alike. A message sent in eight-lane halves reads
    // it whole in each half: split into halves it would be read as two registers, the second of them another value's. A
    // program that discards rebuilds it in that register itself.
    const char* const programs[] = {"STORE_TYPED u3, r1, r2", "ATOMIC_MIN_U32 u2, r1, r2",
                                    "ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3", "STORE_RAW u0.xy, r1.x, r2",
                                    "LOAD_STRUCTURED r0, r1.x, r2.x, u1"};
    for (const bool mayDiscard : {false, true})
    {
        for (const char* const program : programs)
        {
            bench.block.Clear();
            bench.stage.mayDiscardPixels = mayDiscard;
            ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
            const std::string text = bench.Text();
            for (uint32_t instance = 0; instance < Instances(); ++instance)
            {
                const uint32_t mask =
                    mayDiscard ? bench.map.GetIndexedAuxRegister(instance) : bench.map.GetIndexedAuxSourceRegister(instance);
                const std::string name = "r" + std::to_string(mask);
                // The rebuild inserts the mask into the register that the header is made from.
                const std::string header = "r" + std::to_string(bench.map.GetIndexedAuxSourceRegister(instance)) + " ";
                EXPECT_EQ(Count(text, " = " + name + ":x2\n"), 0u) << program << "\n" << text;
                if (mayDiscard)
                {
                    EXPECT_EQ(Count(text, " nomask " + name + " = " + header), 1u) << program << "\n" << text;
                }
            }
        }
    }
}

TEST_P(MemoryHandlersPixel, ATypedLoadSendsTheMaskOfAllSixteenLanesAsItsHeader)
{
    ASSERT_TRUE(bench.Translate("LOAD_TYPED r0, r1, u2").Succeeded());
    const std::string text = bench.Text();
    // Every message, one for each eight-lane half, ends with the immediate mask.
    const uint32_t messages = GetParam() == 8 ? 1 : 2 * Instances();
    EXPECT_EQ(Count(text, "LOAD_TYPED_2D ("), messages) << text;
    EXPECT_EQ(Count(text, " #0xffff\n"), messages) << text;
}

TEST_P(MemoryHandlersPixel, ATypedAtomicWhoseResultGoesThroughATemporaryKeepsTheLanesOfThePixelMask)
{
    bench.target.Set(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP);
    ASSERT_TRUE(bench.Translate("ATOMIC_ADD_RETURN r0, u2, r1, r2").Succeeded());
    const std::string text = bench.Text();
    // One bit of the mask for each lane: one step for each instance and half.
    const uint32_t steps = GetParam() == 8 ? 1 : 2 * Instances();
    EXPECT_EQ(Count(text, "LANES_TO_FLAG ("), steps) << text;
    EXPECT_EQ(Count(text, "LANE_ID ("), steps) << text;
    EXPECT_LT(text.find("ATOMIC_ADD_RETURN_TYPED_2D ("), text.find("LANES_TO_FLAG (")) << text;
}

class CounterLoomB : public testing::TestWithParam<uint32_t>
{
protected:
    CounterLoomB()
    {
        shader = MakeTestShader<CPixelShader>(bench.target);
        bench.stage.shader = shader.Get();
        EXPECT_TRUE(bench.simd.Initialize().Succeeded());
    }
    ErrorCode Translate(std::string_view program)
    {
        list = TARN::Test::Assemble(program);
        return bench.simd.TranslateInstruction(0, *list, bench.block);
    }
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }

    SLoomBench<CSimdTranslatorLoomB> bench{GetParam(), RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CPixelShader> shader;
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, CounterLoomB, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(CounterLoomB, TheStageRecordChoosesTheUrbAtomicsOverTheViewsOwnCounter)
{
    const struct
    {
        uint32_t samplingFlags;
        const char* program;
        const char* message;
    } cases[] = {
        {0, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT ("},
        {0, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT ("},
        {1, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT_URB ("},
        {1, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT_URB ("},
    };
    for (const auto& test : cases)
    {
        bench.block.Clear();
        shader->SetSamplingFlags(test.samplingFlags);
        ClearFailedCheck();
        ASSERT_TRUE(Translate(test.program).Succeeded())
            << test.program << " " << test.samplingFlags << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
        const std::string text = PrintInstructions(bench.block);
        EXPECT_EQ(Count(text, test.message), Instances()) << text;
        // The URB atomics send no address, only the step of one.
        if (test.samplingFlags != 0)
        {
            EXPECT_EQ(Count(text, "MOV ("), 0u) << text;
        }
    }
    // At eight lanes: LoomB's own counter sends neither LoomA's address 0 nor the allocating form's immediate 1; the URB
    // atomic sends the step of one. Either writes the destination directly.
    for (const auto& [samplingFlags, program, listing] : {
             std::tuple{0u, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT (8) r1 = r0\n"},
             std::tuple{0u, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT (8) r1 = r0\n"},
             std::tuple{1u, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT_URB (8) r1 r0 = #0x1 r0 r0\n"},
             std::tuple{1u, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT_URB (8) r1 r0 = #0x1 r0 r0\n"},
         })
    {
        if (GetParam() != 8)
            break;
        bench.block.Clear();
        shader->SetSamplingFlags(samplingFlags);
        ASSERT_TRUE(Translate(program).Succeeded()) << program;
        EXPECT_EQ(PrintInstructions(bench.block), listing) << program << " " << samplingFlags;
    }
    // A counter of anything but a view fails.
    shader->SetSamplingFlags(1);
    bench.block.Clear();
    EXPECT_FALSE(Translate("COUNTER_INCREMENT r0.x, r1").Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
}

// The pixel payload write: components y and z of output 0, stored at the pixel's halved coordinates (input element 0) into
// view 0 with one typed write for each instance.
TEST(PixelPayloadWrite, StoresTwoOutputComponentsAtTheHalvedPixelCoordinates)
{
    {
        SLoomABench bench(8);
        ASSERT_TRUE(bench.simd.EmitPixelPayloadWrite(bench.block).Succeeded());
        CSimdRegisterMap& map = bench.map;
        const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
        const std::string y = r(map.GetThirdTableElementRegister(0, 1, 0, 0));
        const std::string z = r(map.GetThirdTableElementRegister(0, 2, 0, 0));
        const std::string px = r(map.GetOutputRegister(0, 0, 0, 0));
        const std::string py = r(map.GetOutputRegister(0, 1, 0, 0));
        const std::string mask = r(map.GetIndexedAuxSourceRegister(0));
        EXPECT_EQ(bench.Text(), "MOV (8) r2 = " + y + "\n" + "MOV (8) r3 = " + z + "\n" + "MUL_F32 (8) r8 = " + px +
                                    " #0x3f000000\n" + "F32_TO_I32 (8) r12 = r8\n" + "MUL_F32 (8) r9 = " + py + " #0x3f000000\n" +
                                    "F32_TO_I32 (8) r13 = r9\n" + "STORE_TYPED_2D (8) r0:x7 = r12 r13 r2 r3 r4 r5 " + mask +
                                    "\n");
    }
    // Wider: one store for each eight lanes.
    for (const auto& [width, stores] : {std::pair(16u, size_t{2}), std::pair(32u, size_t{4})})
    {
        SLoomABench bench(width);
        ASSERT_TRUE(bench.simd.EmitPixelPayloadWrite(bench.block).Succeeded());
        const std::string ir = bench.Text();
        size_t found = 0;
        for (size_t at = ir.find("STORE_TYPED_2D"); at != std::string::npos; at = ir.find("STORE_TYPED_2D", at + 1))
            ++found;
        EXPECT_EQ(found, stores) << ir;
    }
}

} // namespace
} // namespace TARN
