/*
 * Sends messages to a modelled pixel interpolator and checks the positions that it answers with.
 * Each test gives the unit a centre for the lanes, and in places a sample pattern, then emits
 * sends whose descriptor picks the centroid, a sample, a fixed offset or an offset for each lane.
 * After the run, x and y are read back as floats from the response registers. Places that the
 * model cannot work out either come back marked as unknown or stop the run, and the tests tell
 * these two outcomes apart.
 */
#include "tests/model/message_bench.h"

namespace TARN
{

namespace
{

// The sample count is never set in this test, so the unit treats a pixel as having one sample.
// Centroid and sample 0 must then both give the centre.
TEST(ModelInterpolator, TheCentroidAndTheOnlySampleOfAPixelLieAtItsCentre)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CPixelInterpolatorUnit interpolator;
        bench.model.AddUnit(interpolator);
        // From lane to lane x goes up and y goes down, so an answer with lanes shifted or axes
        // swapped does not match. Lane 3, for example, lies at (13.5, 17.5).
        for (uint32_t lane = 0; lane < 8; ++lane)
            interpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f - static_cast<float>(lane)});
        const CMessageDescriptorEncoder encoder(family);
        // The lengths {1, 2} stand for one payload register and two response registers. The last
        // two arguments hold the place: for a message at a sample, the sample number goes in the
        // last one.
        const auto at = [&](INTERPOLATOR_MESSAGE type, uint32_t x, uint32_t y) {
            return Imm(encoder.PackInterpolatorOffsetDescriptor({1, 2}, {.mode = static_cast<uint32_t>(type)}, x, y).bits);
        };
        ExpectOk(
            bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), at(INTERPOLATOR_MESSAGE::AT_CENTROID, 0, 0)));
        ExpectOk(
            bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(12), Grf(2), at(INTERPOLATOR_MESSAGE::AT_SAMPLE, 0, 0)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            for (const uint32_t response : {10u, 12u})
            {
                // Exact comparison is fine here, as multiples of a half in this range have an
                // exact float form.
                EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(response, lane)), 10.5f + static_cast<float>(lane));
                EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(response + 1, lane)), 20.5f - static_cast<float>(lane));
            }
        }

        // Sixteen lanes: each eight have a pair of registers of the response, x and then y, as the payload gives coordinates.
        // The model places no pixel past the sixteenth lane.
        SModelBench wide(family);
        CPixelInterpolatorUnit wideInterpolator;
        wide.model.AddUnit(wideInterpolator);
        for (uint32_t lane = 0; lane < 16; ++lane)
            wideInterpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f - static_cast<float>(lane)});
        // Sixteen lanes with two coordinates each fill four response registers, hence {1, 4}; the
        // payload stays at one register.
        const auto sixteen = [&](INTERPOLATOR_MESSAGE type, bool secondSlotGroup) {
            return Imm(
                encoder
                    .PackInterpolatorOffsetDescriptor(
                        {1, 4}, {.secondSlotGroup = secondSlotGroup, .simd16 = true, .mode = static_cast<uint32_t>(type)}, 0, 0)
                    .bits);
        };
        ExpectOk(wide.emit.Width(16).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2),
                                          sixteen(INTERPOLATOR_MESSAGE::AT_CENTROID, false)));
        ExpectOk(wide.EndThread());
        const SModelRun wideRun = wide.Run();
        ASSERT_TRUE(wideRun.Finished()) << wideRun.message;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            // Lane 11 falls in the second eight, so its pair starts at 10 + 1 * 2 = r12: x is
            // dword 3 of r12 and must be 21.5, y is dword 3 of r13 and must be 9.5.
            const uint32_t pair = 10 + lane / 8 * 2;
            EXPECT_EQ(std::bit_cast<float>(wide.Thread().Dword(pair, lane % 8)), 10.5f + static_cast<float>(lane)) << lane;
            EXPECT_EQ(std::bit_cast<float>(wide.Thread().Dword(pair + 1, lane % 8)), 20.5f - static_cast<float>(lane)) << lane;
        }
        // The second slot group asks for lanes 16 to 31, for which there are no centres. The
        // program has no end of thread, because the run is expected to stop at the message itself.
        SModelBench past(family);
        past.model.AddUnit(wideInterpolator);
        ExpectOk(past.emit.Width(16).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2),
                                          sixteen(INTERPOLATOR_MESSAGE::AT_CENTROID, true)));
        ExpectStopsWith(past.Run(), "past the first sixteen");

        // Offsets that the payload gives for each lane are in units that the model does not know, and stop the run; a sample
        // that a pixel of one sample lacks lies where the model does not know, so both registers of the answer are unknown.
        SModelBench refused(family);
        refused.model.AddUnit(interpolator);
        // The payload is known here, so the refusal is about the units of the offsets and not
        // about an unknown register.
        ExpectOk(refused.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2),
                                   at(INTERPOLATOR_MESSAGE::AT_LANE_OFFSET, 0, 0)));
        ExpectStopsWith(refused.Run(), "units");
        SModelBench unknown(family);
        unknown.model.AddUnit(interpolator);
        ExpectOk(
            unknown.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), at(INTERPOLATOR_MESSAGE::AT_SAMPLE, 0, 1)));
        ExpectOk(unknown.EndThread());
        const SModelRun unknownRun = unknown.Run();
        // Unlike the refused message, this one lets the run finish: an unknown answer is only
        // recorded in the registers, and nothing in the program reads them afterwards.
        ASSERT_TRUE(unknownRun.Finished()) << unknownRun.message;
        // The mask has one bit for each of the eight dwords of a register, so 0xFF means that no
        // lane got a known value.
        EXPECT_EQ(unknown.Thread().UnknownDwords(10), 0xFF);
        EXPECT_EQ(unknown.Thread().UnknownDwords(11), 0xFF);
    }
}

// Samples 1 and 3 are checked because their x and y offsets differ in size, and sample 1 also in
// sign, which shows up swapped axes or a slope applied to the wrong one.
TEST(ModelInterpolator, AMessageAtASampleAnswersEveryLaneAtThatSampleOfThePattern)
{
    // Four samples at (-2, -6), (6, -2), (-6, 2) and (2, 6) sixteenths from the centre; a screen that runs upward turns y
    // over. A sample past the fourth lies where the model does not know, and three samples have no pattern.
    const CMessageDescriptorEncoder encoder(RENDER_CORE_FAMILY::LOOM_C);
    const auto atSample = [&](uint32_t sample) {
        return Imm(encoder
                       .PackInterpolatorOffsetDescriptor({1, 2}, {.mode = static_cast<uint32_t>(INTERPOLATOR_MESSAGE::AT_SAMPLE)},
                                                         0, sample)
                       .bits);
    };
    for (const float slopeY : {1.0f, -1.0f})
    {
        SCOPED_TRACE(slopeY);
        SModelBench bench(RENDER_CORE_FAMILY::LOOM_C);
        CPixelInterpolatorUnit interpolator;
        bench.model.AddUnit(interpolator);
        for (uint32_t lane = 0; lane < 8; ++lane)
            interpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f});
        // The slope multiplies the y offset of a sample and leaves x alone. The centres set above
        // are not turned over.
        interpolator.SetSamples(4, slopeY);
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), atSample(1)));
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(12), Grf(2), atSample(3)));
        // Sample numbers start at 0, so 4 is the first one past a pattern of four samples.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(14), Grf(2), atSample(4)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            // For lane 0, sample 1 gives x = 10.5 + 0.375 = 10.875 with either slope, while y is
            // 20.375 with slope 1 and 20.625 with slope -1. Sixteenths have an exact float form at
            // this size, so no tolerance is needed.
            EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(10, lane)), 10.5f + static_cast<float>(lane) + 6.0f / 16);
            EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(11, lane)), 20.5f - slopeY * 2.0f / 16);
            EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(12, lane)), 10.5f + static_cast<float>(lane) + 2.0f / 16);
            EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(13, lane)), 20.5f + slopeY * 6.0f / 16);
        }
        EXPECT_EQ(bench.Thread().UnknownDwords(14), 0xFF);
        EXPECT_EQ(bench.Thread().UnknownDwords(15), 0xFF);
    }
    SModelBench unplaced(RENDER_CORE_FAMILY::LOOM_C);
    CPixelInterpolatorUnit interpolator;
    unplaced.model.AddUnit(interpolator);
    interpolator.SetLaneCentre(0, {0.5f, 0.5f});
    // The count itself is what the model refuses: even sample 0, which would exist among three
    // samples, stops the run.
    interpolator.SetSamples(3, 1);
    ExpectOk(unplaced.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), atSample(0)));
    ExpectStopsWith(unplaced.Run(), "no pattern places");
}

// The same program runs once for each message type, with r2 partly unknown. The three types that
// ignore the payload have to finish with known answers, and the fourth has to stop.
TEST(ModelInterpolator, AMessageThatTakesItsPlaceFromTheDescriptorIgnoresAnUnknownPayload)
{
    // The payload register of such a message is only a placeholder, and may hold whatever an earlier answer left there; an
    // answer at a sample that the pixel lacks, say. Offsets for each lane do come from the payload.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const CMessageDescriptorEncoder encoder(family);
        for (const INTERPOLATOR_MESSAGE type : {INTERPOLATOR_MESSAGE::AT_CENTROID, INTERPOLATOR_MESSAGE::AT_SAMPLE,
                                                INTERPOLATOR_MESSAGE::AT_OFFSET, INTERPOLATOR_MESSAGE::AT_LANE_OFFSET})
        {
            SCOPED_TRACE(static_cast<uint32_t>(type));
            SModelBench bench(family);
            CPixelInterpolatorUnit interpolator;
            bench.model.AddUnit(interpolator);
            for (uint32_t lane = 0; lane < 8; ++lane)
                interpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f});
            // Sixteen bytes are the first four dwords of r2, the register that the message sends
            // as its payload. Part of a register is enough to stop a message that does read it.
            ASSERT_TRUE(bench.Thread().MarkUnknown(bench.Thread().Register(2).data(), 16, true));
            // With both place arguments 0, the sample message means sample 0 and the offset
            // message means no offset. All three finishing types therefore land on the centre and
            // share one expected value.
            const SMessageDescriptor descriptor =
                encoder.PackInterpolatorOffsetDescriptor({1, 2}, {.mode = static_cast<uint32_t>(type)}, 0, 0);
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), Imm(descriptor.bits)));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            if (type == INTERPOLATOR_MESSAGE::AT_LANE_OFFSET)
            {
                // Register 0 is counted within the payload, so it is r2 here. The unknown payload
                // is reported ahead of the refusal over units that a known payload meets.
                ExpectStopsWith(run, "payload register 0 holds a value that the model does not know");
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            // Neither response register may have picked up the unknown state of r2.
            EXPECT_EQ(bench.Thread().UnknownDwords(10), 0);
            EXPECT_EQ(bench.Thread().UnknownDwords(11), 0);
            // Lane 3 has its centre at 10.5 + 3 = 13.5. It is also one of the lanes whose dword in
            // r2 was marked unknown.
            EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(10, 3)), 13.5f);
        }
    }
}

TEST(ModelInterpolator, AMessageAtAnOffsetTakesItInSignedSixteenthsOfAPixel)
{
    struct SCase
    {
        uint32_t x, y; ///< the four bits of each offset in the descriptor
        float dx, dy;  ///< the offset from the centre, in pixels
    };
    // The four bits are a two's complement number of sixteenths, from -8/16 to 7/16. 7 gives
    // 0.4375, 8 gives -0.5, 15 gives -1/16 = -0.0625 and 0xC gives (12 - 16) / 16 = -0.25. The
    // cases mix signs and sizes, so that x and y cannot be exchanged unnoticed.
    const SCase cases[] = {
        {0, 0, 0, 0},
        {4, 7, 0.25f, 0.4375f},
        {8, 15, -0.5f, -0.0625f}, // the top bit is the sign
        {0xC, 1, -0.25f, 0.0625f},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const CMessageDescriptorEncoder encoder(family);
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::to_string(test.x) + ", " + std::to_string(test.y));
            // Both widths use the same offsets; the wide run also shows that the second eight
            // lanes get the offset.
            for (const bool isWide : {false, true})
            {
                const uint32_t lanes = isWide ? 16 : 8;
                SModelBench bench(family);
                CPixelInterpolatorUnit interpolator;
                bench.model.AddUnit(interpolator);
                for (uint32_t lane = 0; lane < lanes; ++lane)
                    interpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f - static_cast<float>(lane)});
                // The response length, the simd16 flag and the width of the send below have to
                // agree: four registers for sixteen lanes, two for eight.
                const SMessageDescriptor descriptor = encoder.PackInterpolatorOffsetDescriptor(
                    {1, isWide ? 4u : 2u}, {.simd16 = isWide, .mode = static_cast<uint32_t>(INTERPOLATOR_MESSAGE::AT_OFFSET)},
                    test.x, test.y);
                ExpectOk(
                    bench.emit.Width(lanes).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), Imm(descriptor.bits)));
                ExpectOk(bench.EndThread());
                const SModelRun run = bench.Run();
                ASSERT_TRUE(run.Finished()) << run.message;
                for (uint32_t lane = 0; lane < lanes; ++lane)
                {
                    // With eight lanes this is r10 for all of them. With sixteen, lane 9 reads
                    // dword 1 of r12 and r13: for the offsets 8 and 15 that is x = 19.5 - 0.5 = 19
                    // and y = 11.5 - 0.0625 = 11.4375.
                    const uint32_t pair = 10 + lane / 8 * 2;
                    EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(pair, lane % 8)),
                              10.5f + static_cast<float>(lane) + test.dx)
                        << lane;
                    EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(pair + 1, lane % 8)),
                              20.5f - static_cast<float>(lane) + test.dy)
                        << lane;
                }
            }
        }
    }
}

} // namespace
} // namespace TARN
