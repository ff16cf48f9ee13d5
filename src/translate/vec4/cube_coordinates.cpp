// The normalization of a cube coordinate before it is sampled: the three coordinate channels are divided by the largest of
// their absolute values, so that the largest becomes ±1 and selects the face.
#include "translate/vec4/vec4_translator.h"

#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint8_t g_cX = 0x1;
constexpr uint8_t g_cXYZ = 0x7;

} // namespace

ErrorCode CVec4Translator::NormalizeCubeCoordinates(const CShaderInstruction& il, bool isProjective, CIRInstructionList& block)
{
    CVec4RegisterMap& map = *m_vec4RegisterMap;
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(0);
    const SShaderSwizzle swizzle = token.Swizzle();
    const auto component = [&](SHADER_CHANNEL channel) { return static_cast<uint32_t>(swizzle.Select(channel)); };
    const uint32_t coordinate = map.GetBankRegister(0, 0);
    const uint32_t largest = map.GetGridRegister(1, 0);
    const SIRRegister coordinateChannel = IRRegister(coordinate).Absolute();

    // The swizzle of the IL operand picks the channels that are compared.
    TARN_TRY(ir.Vec4Alu(VEC4_MAX_F32, IRRegister(largest).Channels(g_cX),
                        {coordinateChannel.Channels(ReplicatedSwizzle(component(SHADER_CHANNEL::X))),
                         coordinateChannel.Channels(ReplicatedSwizzle(component(SHADER_CHANNEL::Y)))}));
    TARN_TRY(ir.Vec4Alu(VEC4_MAX_F32, IRRegister(largest).Channels(g_cX),
                        {IRRegister(largest).Channels(ReplicatedSwizzle(0)).Absolute(),
                         coordinateChannel.Channels(ReplicatedSwizzle(component(SHADER_CHANNEL::Z)))}));

    if (isProjective)
    {
        // The divisor takes the sign of w, with the IL operand's modifiers.
        CRefPtr<CIRVec4SelectInstruction> compare;
        TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), VEC4_CMP_F32, GetPlatform(), GetExecutionWidth()));
        const SIRRegister w =
            IRRegister(coordinate).Channels(ReplicatedSwizzle(component(SHADER_CHANNEL::W))).Absolute(token.absolute);
        TARN_TRY(CIRSource(w.Negated(token.negate)).Fill(*compare, 0));
        TARN_TRY(CIRSource(w.Negated(!token.negate)).Fill(*compare, 1));
        compare->SetFlagDestinationRegister(map.GetFlagRegister(0));
        compare->SetCondition(IL_COMPARISON::GREATER_EQUAL);
        TARN_TRY(block.AppendInstruction(std::move(compare)));
        TARN_TRY(ir.Predicate(IRFlag(map.GetFlagRegister(0)))
                     .Vec4Alu(VEC4_SELECT, IRRegister(largest).Channels(g_cX).Typed(IR_TYPE::F32),
                              {IRRegister(largest).Channels(ReplicatedSwizzle(0)),
                               IRRegister(largest).Channels(ReplicatedSwizzle(0)).Negated()}));
    }

    // The reciprocal works on the whole value, whose rows are joined for it.
    const auto row = [&](uint32_t index) { return IRRegister(map.GetGridRegister(1, index)); };
    if (rows >= 2)
        TARN_TRY(ir.Rows(1).Combine(COMBINE, IRRegister(largest), {row(0), row(1)}, 1));
    CRefPtr<CIRVec4AluInstruction> reciprocal;
    TARN_TRY(NewVec4AluInstructionChecked(block.Pool(), VEC4_RCP_F32, GetExecutionWidth(), rows, false, reciprocal));
    TARN_TRY(CIRDestination(IRRegister(largest).Channels(g_cX)).Fill(*reciprocal, 0));
    TARN_TRY(CIRSource(IRRegister(largest)).Fill(*reciprocal, 0));
    TARN_TRY(block.AppendInstruction(std::move(reciprocal)));
    if (rows >= 2)
        TARN_TRY(ir.Rows(1).Split(SPLIT_HALVES, {row(0), row(1)}, IRRegister(largest), 1));

    // The swizzle is applied to the register once, here.
    if (swizzle.value != g_cIdentitySwizzle)
        TARN_TRY(
            ir.Vec4Alu(VEC4_MOV, IRRegister(coordinate).Typed(IR_TYPE::F32), {IRRegister(coordinate).Channels(swizzle.value)}));
    return ir.Vec4Alu(VEC4_MUL_F32, IRRegister(coordinate).Channels(g_cXYZ),
                      {IRRegister(coordinate), IRRegister(largest).Channels(ReplicatedSwizzle(0))});
}

} // namespace TARN
