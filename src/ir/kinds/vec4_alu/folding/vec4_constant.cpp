#include "ir/kinds/vec4_alu/folding/vec4_constant.h"

#include "ir/instruction.h"
#include "support/float_formats.h"

#include <bit>

namespace TARN
{

std::optional<uint32_t> SVec4Constant::Packed() const
{
    uint32_t packed = 0;
    return PackVectorFloatImmediate(packed, std::bit_cast<std::array<float, 4>>(values)) ? std::optional(packed) : std::nullopt;
}

std::optional<SVec4Constant> ReadVec4Constant(const CIRInstruction& instruction, uint32_t index, uint32_t mask,
                                              const CKnownConstantMap& constants)
{
    const SIROperand& source = instruction.Source(index);
    const IR_TYPE type = instruction.GetSourceDataType(index);
    // What negating an unsigned source does depends on the operation and the generation.
    if (source.IsNegated() && type == IR_TYPE::U32)
        return {};
    // The sign of a half float is not the bit that a float modifier changes.
    if (source.HasModifier() && instruction.Opcode() == IR_OPCODE::VEC4_F16_TO_F32)
        return {};

    SVec4Constant constant{mask};
    for (uint32_t channel = 0; channel < constant.values.size(); ++channel)
    {
        if (!constant.Has(channel))
            continue;
        const std::optional<SKnownConstant> known = instruction.GetComponentConstantValue(
            index, source.SwizzleOf(channel), type, source.IsAbsolute(), source.IsNegated(), constants);
        if (!known)
            return {};
        constant.values[channel] = known->value;
    }
    return constant;
}

} // namespace TARN
