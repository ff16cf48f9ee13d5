#include "tests/translate/simd/loom_a/memory_handlers_bench.h"

namespace TARN
{

namespace
{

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
         "ADD_I32 r4 = r4 #0x38\n"
         "U32_TO_U64 r5 = r4\n"
         "ADD_U64 r5 = r6.2 r5\n"
         "LOAD_CONSTANT_PER_LANE_ADDR64 r7 = r5\n"
         "COPY r8 = r7\n",
         "COPY r0 = r1\n"
         "SHL r2 = r0 #0x4\n"
         "ADD_I32 r2 = r2 #0x38\n"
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
    // A Direct3D 12 view or resource whose 64-bit address lies in payload register r200 at dword 2, on the product with
    // 64-bit addresses: the address part (the offset, or the structured element's index x stride + offset) is widened into
    // a channel pair and the binding's address, one value for every lane, added to it, and the message takes the 64-bit
    // form and goes once for each eight-lane half, each half reading its own lanes of the pair. No instance header is
    // built.
    struct SCase
    {
        const char* program;
        IR_OPCODE message;
        const char* listing; ///< at eight lanes, in the form of the ALU tables
    };
    const SCase cases[] = {
        {"LOAD_RAW r0, r1.x, u0", IR_OPCODE::LOAD_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3.2 r0\n"
         "LOAD_ADDR64 r4 r1 = r2\n"
         "SPLIT r5 r6 r7 r8 = r4\n"},
        {"LOAD_STRUCTURED r0.xy, r1.x, r2.x, u1", IR_OPCODE::LOAD_ADDR64,
         "MAD_I32_BY_I16 r0 = r1 #0x10 r2\n"
         "U32_TO_U64 r3 = r0\n"
         "ADD_U64 r4 = r5.2 r3\n"
         "LOAD_ADDR64 r6 r1 = r4\n"
         "SPLIT r7 r8 = r6\n"},
        {"LOAD_RAW r0.x, r1.x, t0", IR_OPCODE::LOAD_RESOURCE_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3.2 r0\n"
         "LOAD_RESOURCE_ADDR64 r4 r1 = r2\n"},
        {"STORE_RAW u0.xy, r1.x, r2", IR_OPCODE::STORE_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3.2 r0\n"
         "STORE_ADDR64 r1 = r2 r4 r5\n"},
        {"ATOMIC_ADD_RETURN r0.x, u0, r1, r2", IR_OPCODE::ATOMIC_ADD_RETURN_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3.2 r0\n"
         "ATOMIC_ADD_RETURN_ADDR64 r4 r1 = r2 r5\n"},
        {"ATOMIC_AND u0, r1, r2", IR_OPCODE::ATOMIC_AND_ADDR64,
         "U32_TO_U64 r0 = r1\n"
         "ADD_U64 r2 = r3.2 r0\n"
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

} // namespace
} // namespace TARN
