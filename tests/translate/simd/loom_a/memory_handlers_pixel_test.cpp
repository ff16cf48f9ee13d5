#include "tests/translate/simd/loom_a/memory_handlers_bench.h"

namespace TARN
{

namespace
{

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
