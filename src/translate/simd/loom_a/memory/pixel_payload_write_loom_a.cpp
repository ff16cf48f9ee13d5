// The pixel payload write: two components of output 0 of each pixel stored into a view at the pixel's coordinates, with
// one typed write.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{
namespace
{

// Carried by the two moves that collect the output components; the address arithmetic goes without
// these flags.
constexpr uint8_t g_cPreciseFlags =
    static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS) | static_cast<uint8_t>(INSTRUCTION_FLAG::PINNED);

/// Binds components `first` and `first + 1` of `value` to the registers that `reg` gives for each instance and row.
template <class Registers>
void BindTwoComponents(CTemporary& value, uint32_t first, const CSimdRegisterMap& map, Registers reg)
{
    // Only the two named components get registers; the others of `value` stay unset. With a row
    // count of 0 the inner loop never runs and `reg` isn't called.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        for (uint32_t component = first; component < first + 2; ++component)
            for (uint32_t row = 0; row < map.GetRowCount(); ++row)
                value.SetFullRegister(instance, component, row, reg(component, instance, row));
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
}

} // namespace

// Collects the value and the address, then splits for instances, binds the pixel mask and emits
// the write. An error in an earlier step returns before the write.
ErrorCode CSimdTranslatorLoomA::EmitPixelPayloadWrite(CIRInstructionList& block)
{
    // Declared before the temporaries that are built on it, so it outlives them.
    CEmitScope scope(GetSimdRegisterMap(), *this, block, nullptr);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool hasRows = map.GetRowCount() != 0;
    const SEmitModifiers precise{.flags = g_cPreciseFlags};

    // The values: components y and z of output 0.
    CTemporary output(scope), value(scope);
    // Starting at 1 binds components 1 and 2, y and z. Without a third file the callback answers
    // register 0 instead of asking the map for an element it doesn't have.
    BindTwoComponents(output, 1, map, [&](uint32_t component, uint32_t instance, uint32_t row) {
        return hasRows && map.GetFile3Count() != 0 ? map.GetThirdTableElementRegister(0, component, instance, row) : 0;
    });
    // Swizzle 0x55 repeats y and 0xAA repeats z, while masks 0x1 and 0x2 select x and y of
    // `value`. The pair thus lies packed from x, as the request's write mask 0x3 expects.
    TARN_TRY(EmitMov(COperandRef::InitWithSwizzleByte(value, 0x1), precise, SOperandRecord(&output, 0x55), IR_TYPE::F32));
    TARN_TRY(EmitMov(COperandRef::InitWithSwizzleByte(value, 0x2), precise, SOperandRecord(&output, 0xAA), IR_TYPE::F32));

    // The address: the pixel's coordinates, halved and made integers.
    const uint32_t element = map.GetPayloadWriteElement();
    // Checks the element against the file's size before GetOutputRegister is asked for it.
    const bool hasElement = hasRows && element < map.GetFile2Count();
    CTemporary position(scope), halved(scope), address(scope);
    BindTwoComponents(position, 0, map, [&](uint32_t component, uint32_t instance, uint32_t row) {
        return hasElement ? map.GetOutputRegister(element, component, instance, row) : 0;
    });
    for (const uint8_t channel : {uint8_t{0}, uint8_t{1}})
    {
        const auto mask = static_cast<uint8_t>(1u << channel);
        // Channel 0 gives 0x00 (xxxx) and channel 1 gives 0x55 (yyyy), so each pass reads and
        // writes one channel.
        const auto replicated = static_cast<uint8_t>(channel * 0x55);
        // 0x3F000000 is 0.5 as float bits: 9.0 becomes 4.5. The halving comes before the
        // conversion, which then settles the fraction.
        TARN_TRY(EmitBinary(IR_OPCODE::MUL_F32, COperandRef::InitWithSwizzleByte(halved, mask), {},
                            SOperandRecord(&position, replicated), SOperandRecord::InitImmediateBits(0x3F000000)));
        TARN_TRY(EmitUnary(IR_OPCODE::F32_TO_I32, COperandRef::InitWithSwizzleByte(address, mask), {},
                           SOperandRecord(&halved, replicated)));
    }

    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);
    CTemporary viewIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    // The write goes to view index 0, given as an immediate.
    viewIndex.SetImmediate(0, 0);
    // Nothing is written to these three; they fill operands of EmitMemoryWrite that this write has
    // no value for.
    CTemporary unused(scope), firstUnused(scope), secondUnused(scope);
    if (scope.IsOk())
        TARN_TRY(SplitForInstances());
    // Bound only after the split for instances, just before the write that takes it.
    BindPixelMask(pixelMask);

    // The coordinate count has to agree with STORE_TYPED_2D below and with the two channels filled
    // in `address`.
    const SMemoryWriteRequest request{.file = IL_REGISTER_TYPE::UAV,
                                      .returnType = SHADER_RESOURCE_RETURN_TYPE::FLOAT,
                                      .isTyped = true,
                                      .coordinateCount = 2,
                                      .dataComponentCount = 4,
                                      .sourceCount = 4,
                                      .writeMask = 0x3};
    return EmitMemoryWrite(IR_OPCODE::STORE_TYPED_2D, request, SOperandRecord(address), SOperandRecord(unused),
                           SOperandRecord(value), SOperandRecord(viewIndex), 0, SRegisterReference{}, SOperandRecord(unused),
                           SOperandRecord(unused), SOperandRecord(firstUnused), SOperandRecord(pixelMask),
                           SOperandRecord(secondUnused));
}

} // namespace TARN
