// What the sampling handlers of every vec4 generation share: the clamp of an array index, the projection of a cube
// coordinate's derivatives onto its face, and the message header of a sampler beyond the first sixteen.
//
// A message names its sampler by a four-bit index into the sampler states that the payload header points at. A sampler
// beyond those, one picked at run time under the extended range, or one that a register layout places gets a header of
// its own whose dword 3 points at the group of sixteen states that holds it.
#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/stage/vec4_registers.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/translator_support.h"
#include "translate/vec4/vec4_operand_layer.h"
#include "translate/vec4/vec4_translator_ex.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The sampler states that a message index reaches, and the bytes of one state.
constexpr uint32_t g_cGroupSamplers = 16;
constexpr uint32_t g_cSamplerStateBytes = 16;
/// The dword of the message header that holds the sampler-state pointer.
constexpr uint32_t g_cSamplerStateDword = 3;
/// The largest array index of each kind of array, as floats.
constexpr uint32_t g_cLastTextureArrayIndex = 0x43FF8000; // 511.0
constexpr uint32_t g_cLastCubeArrayIndex = 0x42A80000;    // 84.0

} // namespace

ErrorCode CVec4TranslatorEx::ClampArrayIndex(SHADER_RESOURCE_TYPE type, CIRInstructionList& block)
{
    SHADER_MASK channel = SHADER_MASK{};
    uint32_t limit = g_cLastTextureArrayIndex;
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: channel = SHADER_MASK::Y; break;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY: channel = SHADER_MASK::Z; break;
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY:
        channel = SHADER_MASK::W;
        limit = g_cLastCubeArrayIndex;
        break;
    default: return TARN_FAIL("a resource type without an array index");
    }
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t coordinates = map.GetBankRegister(0, 0);
    const uint32_t flag = map.GetFlagRegister(0);

    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), VEC4_CMP_F32, GetPlatform(), GetExecutionWidth()));
    TARN_TRY(CIRSource(IRRegister(coordinates)).Fill(*compare, 0));
    TARN_TRY(CIRSource(IRImmediate(limit)).Fill(*compare, 1));
    compare->SetFlagDestinationRegister(flag);
    compare->SetCondition(IL_COMPARISON::LESS);
    TARN_TRY(block.AppendInstruction(std::move(compare)));
    // Where the index is below the limit it stays; elsewhere it takes the limit.
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(map.GetRowCount());
    return ir.Predicate(IRFlag(flag))
        .Vec4Alu(VEC4_SELECT, IRRegister(coordinates).Channels(static_cast<uint8_t>(channel)).Typed(IR_TYPE::F32),
                 {IRRegister(coordinates), IRImmediate(limit)});
}

ErrorCode CVec4TranslatorEx::EmitCubeFaceGradients(const SCubeFace& face, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(map.GetRowCount());
    const uint32_t direction = map.GetBankRegister(0, 0);
    const uint32_t faceCoordinates = map.GetBankRegister(0, 8);
    const auto channel = [](uint32_t number, uint32_t component, bool isNegated) {
        return IRRegister(number).Channels(ReplicatedSwizzle(component)).Negated(isNegated);
    };

    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(faceCoordinates).Channels(static_cast<uint8_t>(SHADER_MASK::X)).Typed(IR_TYPE::F32),
                        {channel(direction, face.s, face.negatesS)}));
    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(faceCoordinates).Channels(static_cast<uint8_t>(SHADER_MASK::Y)).Typed(IR_TYPE::F32),
                        {channel(direction, face.t, face.negatesT)}));
    // Each derivative of a face coordinate is the major axis's derivative times the coordinate, plus the derivative of its
    // own axis, every term with the sign that the face gives its axis.
    const struct
    {
        uint32_t derivatives;
        uint32_t projected;
    } pairs[] = {{map.GetBankRegister(0, 3), map.GetBankRegister(0, 6)}, {map.GetBankRegister(0, 4), map.GetBankRegister(0, 7)}};
    for (const auto& pair : pairs)
    {
        const SIRRegister major = channel(pair.derivatives, face.major, face.negatesMajor);
        TARN_TRY(
            ir.Vec4Alu(VEC4_MAD_F32, IRRegister(pair.projected).Channels(static_cast<uint8_t>(SHADER_MASK::X)),
                       {major, channel(direction, face.s, face.negatesS), channel(pair.derivatives, face.s, face.negatesS)}));
        TARN_TRY(
            ir.Vec4Alu(VEC4_MAD_F32, IRRegister(pair.projected).Channels(static_cast<uint8_t>(SHADER_MASK::Y)),
                       {major, channel(direction, face.t, face.negatesT), channel(pair.derivatives, face.t, face.negatesT)}));
    }
    return ErrorCode::Ok();
}

bool CVec4TranslatorEx::IsHighSamplerIndex(const CShaderInstruction& il, uint32_t source)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const CShader* shader = GetShader();
    if (GetSamplerLayout(shader))
        return token.type == IL_REGISTER_TYPE::SAMPLER;
    if (GetPlatform().renderCoreFamily <= RENDER_CORE_FAMILY::LOOM_A || !shader)
        return false;
    const bool isExtended = shader->UsesExtendedSamplerRange();
    if (token.hasIndirectRegister)
        return isExtended;
    SRegisterReference reference;
    if (!ResolveSourceOperand(il, source, reference).Succeeded())
        return false;
    const uint32_t number = isExtended ? 2 * reference.number : reference.number;
    return number >= g_cGroupSamplers;
}

ErrorCode CVec4TranslatorEx::BuildSamplerHeader(CIRInstructionList& block, uint32_t headerSlot, uint32_t samplerIndexRegister,
                                                const SRegisterReference& sampler, bool isRelative, SSamplerHeader& header)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const bool isPairMode = rows == 2;
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const auto applyNoMask = [](CIRInstruction& instruction) { instruction.SetFlag(INSTRUCTION_FLAG::NO_MASK); };
    const uint32_t pointer = map.GetBankRegister(0, headerSlot);
    header.samplerIndex = 0;

    uint32_t base = 0;
    uint32_t headerRegister = 0;
    const CShader* shader = GetShader();
    if (const CShaderRegisterLayout* layout = GetSamplerLayout(shader))
    {
        // The state lies at a constant offset from a table address that the payload carries; the header starts empty.
        if (isRelative)
            return TARN_FAIL("a sampler picked at run time under a register layout");
        const SBindingDescriptor range = layout->FindConstantRange(sampler);
        if (range.kind == BINDING_KIND::NONE || range.kind > BINDING_KIND::FIRST_INLINE_REGION)
            return TARN_FAIL("a sampler without a range of the register layout");
        base = map.GetBankRegister(0, headerSlot + 1);
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(base).Typed(IR_TYPE::U32), {IRImmediate(0u)}, &made));
        applyNoMask(*made);
        uint32_t table = map.GetListRegister(range.location.registerIndex) + range.location.word / GetExecutionWidth();
        uint32_t component = range.location.word % GetExecutionWidth();
        if (component >= g_cVectorChannels)
        {
            // At width 8 the register holds two vectors and the slot lies in the upper one, which no swizzle reaches: it is
            // first repeated over both.
            SIROperand upper = SIROperand::MakeSource(table);
            upper.SetElement(g_cVectorChannels);
            TARN_TRY(ir.Rows(1).Move(BROADCAST_QUAD, {IRRegister(pointer)}, {upper}));
            table = pointer;
            component -= g_cVectorChannels;
        }
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(pointer),
                            {IRRegister(table).Channels(ReplicatedSwizzle(component)),
                             IRImmediate(range.constantOffset * layout->Settings().samplerStride)},
                            &made));
        applyNoMask(*made);
        headerRegister = map.GetBankRegister(0, headerSlot + 2);
    }
    else
    {
        // The pointer of the thread's header, moved on to the group of sixteen states that holds the sampler.
        base = map.GetCachedRegister1();
        if (isPairMode)
        {
            const uint32_t copy = map.GetBankRegister(0, headerSlot + 1);
            TARN_TRY(ir.Rows(1).Split(SPLIT_HALVES, {IRRegister(copy), IRRegister(map.GetBankRegister(1, headerSlot + 1))},
                                      IRRegister(base), 1));
            base = copy;
        }
        CIRSource step = IRRegister(samplerIndexRegister).Channels(ReplicatedSwizzle(0));
        if (!isRelative)
        {
            const uint32_t number = shader && shader->UsesExtendedSamplerRange() ? 2 * sampler.number : sampler.number;
            step = IRImmediate(number / g_cGroupSamplers * g_cGroupSamplers * g_cSamplerStateBytes);
            header.samplerIndex = number % g_cGroupSamplers;
        }
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(pointer).Typed(IR_TYPE::U32),
                            {IRRegister(base).Channels(ReplicatedSwizzle(g_cSamplerStateDword)), step}, &made));
        applyNoMask(*made);
        headerRegister = map.GetBankRegister(0, headerSlot + (isPairMode ? 2 : 1));
        base = map.GetCachedRegister1();
    }

    header.headerRegister = headerRegister;
    const SHeaderField field = {.dword = g_cSamplerStateDword,
                                .firstBit = 0,
                                .bitCount = 32,
                                .dispatch = isPairMode ? VEC4_DISPATCH::SINGLE : VEC4_DISPATCH::DUAL_INSTANCE};
    CRefPtr<CIRHeaderFieldInstruction> copy;
    TARN_TRY(
        CreateHeaderFieldInstruction(copy, block.Pool(), VEC4_HEADER_FIELD_COPY, GetPlatform(), GetExecutionWidth(), 2, field));
    TARN_TRY(CIRDestination(IRRegister(headerRegister)).Fill(*copy, 0));
    TARN_TRY(CIRSource(IRRegister(base)).Fill(*copy, 0));
    TARN_TRY(CIRSource(IRRegister(pointer).Channels(ReplicatedSwizzle(g_cSamplerStateDword))).Fill(*copy, 1));
    applyNoMask(*copy);
    return block.AppendInstruction(std::move(copy));
}

} // namespace TARN
