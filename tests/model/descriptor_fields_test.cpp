// Where the model reads each field of a message descriptor: descriptors are packed here from the descriptor layout, bit by
// bit, without the library's encoder, and every field the model reads must give back the value packed into it.
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/gateway_unit.h"
#include "tests/support/model/messages/interpolator_unit.h"
#include "tests/support/model/messages/render_target_unit.h"
#include "tests/support/model/messages/sampler_unit.h"
#include "tests/support/model/messages/urb_unit.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

/// `value` in bits `first` to `last` of a descriptor; what does not fit is an error of the table below.
constexpr uint32_t At(uint32_t first, uint32_t last, uint32_t value)
{
    const uint32_t width = last - first + 1;
    return (value & static_cast<uint32_t>((uint64_t{1} << width) - 1)) << first;
}

struct SFieldCase
{
    const char* name;
    uint32_t descriptor;
    SDescriptorField field;
    uint32_t value;
};

// Every descriptor holds neighbours with values of their own, so that a field one bit off reads a wrong value.
constexpr uint32_t g_cCommon = At(25, 28, 0xB) | At(20, 24, 0x13) | At(19, 19, 1) | At(31, 31, 1);
constexpr uint32_t g_cSpawner = At(4, 4, 1) | At(1, 1, 0) | At(0, 0, 1);
constexpr uint32_t g_cScratch = At(18, 18, 1) | At(17, 17, 1) | At(16, 16, 0) | At(14, 15, 2) | At(12, 13, 1) | At(0, 11, 0xA5C);
constexpr uint32_t g_cDataPort = At(18, 18, 0) | At(14, 17, 0xD) | At(8, 13, 0x2B) | At(0, 7, 0x96);
constexpr uint32_t g_cWideDataPort = At(14, 18, 0x19) | At(8, 13, 0x14) | At(0, 7, 0x69);
/// A shared-memory message of LoomD: the type one bit up, and the element stride (control from bit 6 on) less one in the
/// index byte, under its flag bit.
constexpr uint32_t g_cScaledControl = 12 << 6 | 0x15;
constexpr uint32_t g_cScaled =
    At(15, 18, 9) | At(8, 13, g_cScaledControl) | At(7, 7, 1) | At(0, 6, ((g_cScaledControl >> 6) - 1) & 0x7F);
constexpr uint32_t g_cSamplerSimd = 6; ///< Three bits: the low two at 17-18, the third at 29 from LoomC on.
constexpr uint32_t g_cSampler = At(17, 18, g_cSamplerSimd) | At(12, 16, 0x15) | At(8, 11, 0xA) | At(0, 7, 0x5C) |
                                At(29, 29, g_cSamplerSimd >> 2) | At(30, 30, 1);
constexpr uint32_t g_cGateway = At(15, 16, 2) | At(14, 14, 1) | At(0, 2, 4);
constexpr uint32_t g_cInterpolator =
    At(11, 11, 1) | At(16, 16, 0) | At(12, 13, 2) | At(14, 14, 1) | At(0, 3, 0x9) | At(4, 7, 0x6);
constexpr uint32_t g_cInterpolatorSample = At(11, 11, 0) | At(16, 16, 1) | At(12, 13, 1) | At(4, 7, 0xB);
/// Writes and reads of two vertices, as LoomA and LoomB place them: the operation, the offset, the interleaved bit and the
/// per-slot-offset bit; and as later generations do, every field above the operation one bit higher.
constexpr uint32_t g_cUrbEarly = At(0, 2, 1) | At(3, 13, 0x5A3) | At(14, 14, 1) | At(16, 16, 1);
constexpr uint32_t g_cUrbLater = At(0, 3, 1) | At(4, 14, 0x3A5) | At(15, 15, 1) | At(17, 17, 1);
constexpr uint32_t g_cUrbLaterRead = At(0, 3, 3) | At(4, 14, 0x2C6) | At(15, 15, 0) | At(17, 17, 1);
constexpr uint32_t g_cRenderTarget = At(14, 17, 12) | At(8, 13, 0x1C) | At(0, 7, 0x33) | At(30, 30, 1);

const SFieldCase g_cFieldCases[] = {
    {"message length", g_cCommon, DESCRIPTOR::MESSAGE_LENGTH, 0xB},
    {"response length", g_cCommon, DESCRIPTOR::RESPONSE_LENGTH, 0x13},
    {"header present", g_cCommon, DESCRIPTOR::HEADER_PRESENT, 1},
    {"end of thread", g_cCommon, DESCRIPTOR::END_OF_THREAD, 1},
    {"function control", g_cCommon | 0x5A5A5, DESCRIPTOR::FUNCTION_CONTROL, 0x5A5A5},

    {"spawner opcode", g_cSpawner, DESCRIPTOR::SPAWNER_OPCODE, 1},
    {"spawner request", g_cSpawner, DESCRIPTOR::SPAWNER_REQUEST, 0},
    {"spawner resource", g_cSpawner, DESCRIPTOR::SPAWNER_RESOURCE_SELECT, 1},

    {"scratch", g_cScratch, DESCRIPTOR::SCRATCH, 1},
    {"scratch write", g_cScratch, DESCRIPTOR::SCRATCH_WRITE, 1},
    {"scratch channel mode", g_cScratch, DESCRIPTOR::SCRATCH_CHANNEL_MODE, 0},
    {"scratch bits 14-15", g_cScratch, DESCRIPTOR::SCRATCH_RESERVED, 2},
    {"scratch block size", g_cScratch, DESCRIPTOR::SCRATCH_BLOCK_SIZE, 1},
    {"scratch offset", g_cScratch, DESCRIPTOR::SCRATCH_OFFSET, 0xA5C},

    {"data-port index", g_cDataPort, DESCRIPTOR::BINDING_TABLE_INDEX, 0x96},
    {"data-port control", g_cDataPort, DESCRIPTOR::DATA_PORT_CONTROL, 0x2B},
    {"data-port type", g_cDataPort, DESCRIPTOR::MESSAGE_TYPE, 0xD},
    {"data-port category", g_cDataPort | At(18, 18, 1), DESCRIPTOR::CATEGORY, 1},
    {"wide type", g_cWideDataPort, DESCRIPTOR::WIDE_MESSAGE_TYPE, 0x19},
    {"wide control", g_cWideDataPort, DESCRIPTOR::DATA_PORT_CONTROL, 0x14},
    {"wide index", g_cWideDataPort, DESCRIPTOR::BINDING_TABLE_INDEX, 0x69},

    {"scaled type", g_cScaled, DESCRIPTOR::SCALED_MESSAGE_TYPE, 9},
    {"scaled flag", g_cScaled, DESCRIPTOR::SCALED_FLAG, 1},
    {"scaled stride less one", g_cScaled, DESCRIPTOR::SCALED_STRIDE, (g_cScaledControl >> 6) - 1},

    {"sampler index", g_cSampler, DESCRIPTOR::SAMPLER_INDEX, 0xA},
    {"sampler type", g_cSampler, DESCRIPTOR::SAMPLER_MESSAGE_TYPE, 0x15},
    {"sampler SIMD mode", g_cSampler, DESCRIPTOR::SAMPLER_SIMD_MODE, g_cSamplerSimd & 3},
    {"sampler SIMD mode bit 2", g_cSampler, DESCRIPTOR::SAMPLER_HALF_PAYLOAD, g_cSamplerSimd >> 2},
    {"sampler bit 30", g_cSampler, DESCRIPTOR::SAMPLER_HALF_RESPONSE, 1},
    {"sampler binding index", g_cSampler, DESCRIPTOR::BINDING_TABLE_INDEX, 0x5C},

    {"gateway function", g_cGateway, DESCRIPTOR::GATEWAY_FUNCTION, 4},
    {"gateway bit 14", g_cGateway, DESCRIPTOR::GATEWAY_ACKNOWLEDGE, 1},
    {"gateway bits 15-16", g_cGateway, DESCRIPTOR::GATEWAY_NOTIFY, 2},

    {"interpolator x", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_OFFSET_X, 0x9},
    {"interpolator y", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_OFFSET_Y, 0x6},
    {"interpolator bit 11", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_SECOND_HALF, 1},
    {"interpolator mode", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_MESSAGE_TYPE, 2},
    {"interpolator bit 14", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_LINEAR, 1},
    {"interpolator bit 16", g_cInterpolator, DESCRIPTOR::INTERPOLATOR_SIMD16, 0},
    {"interpolator sample", g_cInterpolatorSample, DESCRIPTOR::INTERPOLATOR_SAMPLE, 0xB},
    {"interpolator sample bit 16", g_cInterpolatorSample, DESCRIPTOR::INTERPOLATOR_SIMD16, 1},
    {"interpolator sample mode", g_cInterpolatorSample, DESCRIPTOR::INTERPOLATOR_MESSAGE_TYPE, 1},

    {"early URB operation", g_cUrbEarly, g_cUrbPairFieldsLoomA.operation, 1},
    {"early URB offset", g_cUrbEarly, g_cUrbPairFieldsLoomA.offset, 0x5A3},
    {"early URB interleaved bit", g_cUrbEarly, g_cUrbPairFieldsLoomA.singleRow, 1},
    {"early URB per-slot offsets", g_cUrbEarly, g_cUrbPairFieldsLoomA.slotOffsets, 1},
    {"later URB operation", g_cUrbLater, g_cUrbPairFieldsLoomC.operation, 1},
    {"later URB offset", g_cUrbLater, g_cUrbPairFieldsLoomC.offset, 0x3A5},
    {"later URB interleaved bit", g_cUrbLater, g_cUrbPairFieldsLoomC.singleRow, 1},
    {"later URB per-slot offsets", g_cUrbLater, g_cUrbPairFieldsLoomC.slotOffsets, 1},
    {"later URB read operation", g_cUrbLaterRead, g_cUrbPairFieldsLoomC.operation, 3},
    {"later URB read offset", g_cUrbLaterRead, g_cUrbPairFieldsLoomC.offset, 0x2C6},
    {"later URB read interleaved bit", g_cUrbLaterRead, g_cUrbPairFieldsLoomC.singleRow, 0},
    {"lane URB operation", g_cUrbLater, DESCRIPTOR::URB_OPERATION, 1},
    {"lane URB offset", g_cUrbLater, DESCRIPTOR::URB_OFFSET, 0x3A5},
    {"lane URB per-slot offsets", g_cUrbLater, DESCRIPTOR::URB_SLOT_OFFSET_PART, 1},

    {"render-target type", g_cRenderTarget, DESCRIPTOR::MESSAGE_TYPE, g_cRenderTargetWriteType},
    {"render-target control", g_cRenderTarget, DESCRIPTOR::DATA_PORT_CONTROL, 0x1C},
    {"render-target index", g_cRenderTarget, DESCRIPTOR::BINDING_TABLE_INDEX, 0x33},
    {"render-target bit 30", g_cRenderTarget, DESCRIPTOR::HALF_COLORS, 1},
};

TEST(DescriptorFields, EveryFieldTheModelReadsSitsWhereTheDescriptorLayoutPutsIt)
{
    for (const SFieldCase& test : g_cFieldCases)
        EXPECT_EQ(test.field.Of(test.descriptor), test.value) << test.name;
}

} // namespace
} // namespace TARN
