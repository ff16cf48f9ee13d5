// Render-target writes lowered from IR and captured by the model, against the sources that each item comes from.
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/model/messages/render_target_unit.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// The payload lies clear of the sources. At width 16, alpha, mask, four colours, depth and stencil
// take two registers each, r2 to r17.
constexpr uint32_t g_cPayload = 40;
constexpr uint32_t g_cFirstSource = 2;

// Gives each register and lane a value of its own, so an item read from the wrong place shows up.
// The added 1 keeps even lane 0 from being zero: lane 9 of a source that starts at r2 lies in r3
// and holds 0x300A.
uint32_t SourceValue(uint32_t reg, uint32_t element)
{
    return 0x1000 * reg + element + 1;
}

// Tries each opcode in the range with and without a header, lowers the write, runs it, and traces
// each captured value back to its source register and lane.
TEST(ModelRenderTarget, LoweredWritesPlaceEveryItemWhereTheUnitReadsIt)
{
    uint32_t checked = 0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (uint32_t code = static_cast<uint32_t>(IR_OPCODE::RT_WRITE_SIMD16);
             code <= static_cast<uint32_t>(IR_OPCODE::RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK_STENCIL); ++code)
        {
            for (const bool hasHeader : {false, true})
            {
                const auto opcode = static_cast<IR_OPCODE>(code);
                CIRBench bench(family);
                // The dual-source and 8-pixel forms lie in two runs of opcodes.
                const bool isEight = (code >= static_cast<uint32_t>(IR_OPCODE::RT_WRITE_DUAL_LOW) &&
                                      code <= static_cast<uint32_t>(IR_OPCODE::RT_WRITE_SIMD8_ALPHA_DEPTH_MASK_STENCIL)) ||
                                     code >= static_cast<uint32_t>(IR_OPCODE::RT_WRITE_NOCOLOR8);
                const uint32_t width = isEight ? 8 : 16;
                CRefPtr<CIRRenderTargetWriteInstruction> write;
                // Combinations that the factory refuses on this generation are passed over, and so
                // are replicated colours, whose single colour for all pixels does not fit the
                // lane-by-lane comparison below.
                if (CreateRenderTargetWriteInstruction(write, bench.pool, opcode, bench.Platform(), width, width / 8, 0, false,
                                                       hasHeader) != ErrorCode::Ok() ||
                    !write || write->IsReplicatedColor())
                    continue;
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ": IR opcode " << code << (hasHeader ? " with a header" : ""));
                // The high half of a dual-source write takes the enables of the channels that it writes.
                if (write->Contents().form == RT_WRITE_FORM::DUAL_HIGH)
                    write->SetChannelGroup(1);
                // The write itself ends the thread, so the kernel needs no other message for the
                // run to finish.
                write->SetEndOfThread();
                write->SetLastRenderTarget();

                // The sources in payload order, each in registers of its own; 0 stands for an item that the write lacks.
                const uint32_t rows = width / 8;
                uint32_t next = g_cFirstSource;
                std::string operands = "r" + std::to_string(g_cPayload) + " =";
                // Appends the next source to the operand text and returns its first register. Each
                // call advances `next`, so the order of the calls below is the order of the
                // operands: alpha, mask, colours, depth, stencil.
                auto source = [&]() {
                    operands += " r" + std::to_string(next);
                    next += rows;
                    return next - rows;
                };
                const uint32_t alpha = write->HasSourceAlpha() ? source() : 0;
                const uint32_t mask = write->HasSampleMask() ? source() : 0;
                std::vector<uint32_t> colors;
                // A dual-source write has eight colour components, the second colour's four
                // directly behind the first's.
                for (uint32_t component = 0; write->HasColor() && component < (write->HasSecondColor() ? 8u : 4u); ++component)
                    colors.push_back(source());
                const uint32_t depth = write->HasSourceDepth() ? source() : 0;
                const uint32_t stencil = write->HasStencil() ? source() : 0;
                if (hasHeader)
                    operands += " r0 r1";
                // The listing doubles as the error report: a failed lowering leaves the word
                // "status" in it.
                const std::string listing = bench.Lower(write, operands);
                ASSERT_EQ(listing.find("status"), std::string::npos) << listing;

                CMachineModel model(family);
                // The unit is told which items to look for by what the write has. Real sources
                // start at r2, so a register of 0 can only mean an absent item.
                CRenderTargetUnit unit({.hasSourceAlpha = alpha != 0,
                                        .hasSampleMask = mask != 0,
                                        .hasDepth = depth != 0,
                                        .hasStencil = stencil != 0});
                model.AddUnit(unit);
                model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
                // The modulo finds which half of a source the register holds, so at width 16 the
                // second register carries lanes 8 to 15. This numbering must agree with `expected`
                // below.
                for (uint32_t reg = g_cFirstSource; reg < next; ++reg)
                {
                    for (uint32_t element = 0; element < 8; ++element)
                        model.Thread().SetDword(reg, element, SourceValue(reg, (reg - g_cFirstSource) % rows * 8 + element));
                }
                // The header copies r1, whose pixel mask names every pixel, as a dispatch's does.
                model.Thread().SetDword(1, RENDER_TARGET_HEADER::g_cPixelMaskWord / 2, 0xFFFF);
                const SModelRun run = model.Run();
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
                ASSERT_EQ(unit.Captures().size(), 1u) << listing;
                const SRenderTargetCapture& capture = unit.Captures()[0].second;
                EXPECT_TRUE(capture.wasLast);
                EXPECT_EQ(capture.isDualSource, write->HasSecondColor());

                const bool isHigh = write->Contents().form == RT_WRITE_FORM::DUAL_HIGH;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    // The high half of a dual-source write covers pixels 8 to 15, while its
                    // sources still count their lanes from 0: lane 0 is compared with pixel 8.
                    const SRenderTargetPixel& pixel = capture.pixels[(isHigh ? 8 : 0) + lane];
                    // Lanes 8 to 15 lie in the source's second register; the lane itself, not its
                    // place in that register, is part of the value.
                    auto expected = [&](uint32_t first) { return SourceValue(first + lane / 8, lane); };
                    ASSERT_TRUE(pixel.isWritten) << "pixel " << lane << "\n" << listing;
                    for (uint32_t component = 0; component < colors.size(); ++component)
                    {
                        const uint32_t value = component < 4 ? pixel.color[component] : pixel.secondColor[component - 4];
                        EXPECT_EQ(value, expected(colors[component])) << "pixel " << lane << " component " << component;
                    }
                    // The mask keeps the low 16 bits of each value, the stencil the low 8.
                    auto expectItem = [&](uint32_t from, uint32_t value, uint32_t kept, const char* item) {
                        // An item that the write lacks compares 0 with 0 and passes. A stencil
                        // from r4 holds 0x4001 in lane 0, of which 0x01 is expected.
                        EXPECT_EQ(from != 0 ? value : 0, from != 0 ? expected(from) & kept : 0) << item << " of pixel " << lane;
                    };
                    expectItem(alpha, pixel.sourceAlpha, ~0u, "alpha");
                    expectItem(mask, pixel.sampleMask, 0xFFFF, "sample mask");
                    expectItem(depth, pixel.depth, ~0u, "depth");
                    expectItem(stencil, pixel.stencil, 0xFF, "stencil");
                }
                ++checked;
            }
        }
    }
    // Guards against a run in which the factory refused nearly everything and the comparisons
    // above hardly took place.
    EXPECT_GT(checked, 200u);
}

// Sends hand-packed descriptors instead of lowered writes, to reach 16-bit and replicated colours
// and the shapes at which the unit stops.
TEST(ModelRenderTarget, HalfColoursAndWhatTheUnitCannotRead)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // SIMD16 with 16-bit colours: one register per component, lane i in word i.
        auto run = [&](SMessageShape shape, uint32_t control, bool halfColors, SPixelOutputState state = {}) {
            // Bench and unit live only as long as one call, so the capture is returned as a copy.
            // It is empty where nothing was captured for index 3, the one that the descriptor
            // names.
            SModelBench bench(family);
            CRenderTargetUnit unit(state);
            bench.model.AddUnit(unit);
            for (uint32_t reg = 2; reg < 6; ++reg)
            {
                // Word i of a register holds 0x100 times the register's number plus i: dword 2 of
                // r4 is 0x0404 in its low half and 0x0405 in its high half.
                for (uint32_t element = 0; element < 8; ++element)
                    bench.Thread().SetDword(reg, element, (reg * 0x100 + 2 * element) | (reg * 0x100 + 2 * element + 1) << 16);
            }
            const SMessageDescriptor descriptor =
                bench.test.kernel.Descriptors().PackRenderTargetWriteDescriptor(shape, control, 3, halfColors);
            ExpectOk(bench.emit.Width(16).Send(SHARED_FUNCTION::RENDER_PORT, Null().UW(), Grf(2).UW(), Imm(descriptor.bits)));
            ExpectOk(bench.EndThread());
            const SModelRun result = bench.Run();
            const SRenderTargetCapture* capture = unit.Capture(3);
            return std::pair{result, capture ? std::optional(*capture) : std::nullopt};
        };
        if (family >= LOOM_C)
        {
            const auto [result, capture] = run({4}, static_cast<uint32_t>(RENDER_TARGET_FORM::SIMD16), true);
            ASSERT_TRUE(result.Finished()) << result.message;
            ASSERT_TRUE(capture);
            EXPECT_TRUE(capture->hasHalfColors);
            // Component 2 comes from r4, the third of the four payload registers, and pixel 5 from
            // its word 5.
            EXPECT_EQ(capture->pixels[5].color[2], 4u * 0x100 + 5);
            EXPECT_EQ(capture->pixels[15].color[0], 2u * 0x100 + 15);
        }
        // One colour for every pixel, from the first four dwords of the payload.
        {
            const auto [result, capture] = run({1}, static_cast<uint32_t>(RENDER_TARGET_FORM::REPLICATED), false);
            ASSERT_TRUE(result.Finished()) << result.message;
            ASSERT_TRUE(capture);
            // Component 1 is dword 1 of r2, which holds words 2 and 3, so the first, a middle and
            // the last pixel must all show 0x02030202.
            for (const uint32_t pixel : {0u, 7u, 15u})
                EXPECT_EQ(capture->pixels[pixel].color[1], (2u * 0x100 + 2) | (2u * 0x100 + 3) << 16) << "pixel " << pixel;
        }
        auto stops = [&](SMessageShape shape, uint32_t control, SPixelOutputState state, const std::string& text) {
            const SModelRun result = run(shape, control, false, state).first;
            EXPECT_EQ(result.end, MODEL_END::STOPPED);
            EXPECT_NE(result.message.find(text), std::string::npos) << result.message;
        };
        stops({8}, 5, {}, "a render-target write with control 0x5");
        // Sixteen lanes of four 32-bit components fill eight registers; four would do only for
        // 16-bit colours.
        stops({4}, static_cast<uint32_t>(RENDER_TARGET_FORM::SIMD16), {}, "takes 8 payload registers, not 4");
        stops({10}, static_cast<uint32_t>(RENDER_TARGET_FORM::SIMD16), {.hasDepth = true, .hasStencil = true},
              "with items or 16-bit colours that the form has no place for");
    }
}

} // namespace
} // namespace TARN
