// The output preparation that the pipeline state of an OpenGL pixel program can ask for before its render-target writes.
// From the pixel's position and the eight parameters of the payload's blend-state entry it works out a distance term;
// pixels outside the range are discarded, the others get a coverage factor: 1.0 near the centre, otherwise one of the
// levels 0.125 to 0.875 that the term falls in (0.5 beyond its range). The factor scales the alpha of every colour output, and
// the outputs of the point size move by 1.5.
#include "compiler/shader/stages/pixel_shader.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

constexpr float g_cOne = 1.0f, g_cHalf = 0.5f, g_cPointSizeStep = 1.5f;
/// The coverage levels: two in each half of the term's range [0, 1), and the middle one beyond it.
constexpr float g_cLevels[] = {0.125f, 0.375f, 0.625f, 0.875f};
constexpr float g_cMiddleLevel = 0.5f, g_cRangeEnd = 1.0f, g_cQuarter = 0.25f;
constexpr uint8_t g_cZ = 0xAA, g_cW = 0xFF, g_cY = 0x55;
constexpr uint32_t g_cAlphaMask = 0x8;
/// The blend-state entry carries eight parameters.
constexpr uint32_t g_cParameters = 8;

SOperandRecord Swizzled(CTemporary& value, uint8_t swizzle)
{
    return InitOperandRecordSwizzled(&value, swizzle);
}

SOperandRecord Negated(SOperandRecord record)
{
    record.isNegated = true;
    return record;
}

SOperandRecord Float(float value)
{
    return SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, value);
}

/// The position input: the first declared element whose x is the position.
std::optional<uint32_t> FindPositionInput(const CShaderInputDecl* inputs)
{
    std::optional<uint32_t> position;
    for (uint32_t element = 0; inputs && element <= inputs->GetMaxNumber() && !position; ++element)
        if (inputs->IsDeclared(element) && inputs->GetUsage(element, SHADER_CHANNEL::X) == SHADER_USAGE::POSITION)
            position = element;
    return position;
}

} // namespace

ErrorCode CPixelShaderTranslator::EmitOutputPreparation(CIRInstructionList& block)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = *m_pixelMap;
    CEmitScope scope(map, simd, block, nullptr);

    const std::optional<uint32_t> position = FindPositionInput(m_shader->GetInputDeclarations());
    TARN_TRY(TARN_CHECK(position));

    CTemporary factor(scope), positionValue(scope), positionCopy(scope), depth(scope), reach(scope);
    CTemporary centre(scope), scale(scope), offset(scope), distance(scope);
    CTemporary isNear(scope, {.components = 1}), isLower(scope, {.components = 1}), isFirst(scope, {.components = 1});
    CTemporary parameters(scope, {.components = 1, .instances = 1, .rows = 1});
    for (CTemporary* working : {&factor, &depth, &reach, &centre, &scale, &offset, &distance})
    {
        working->AllocateRegisters();
        TARN_TRY(simd.EmitMov(COperandRef(*working), {}, Float(0.0f), IR_TYPE::F32));
    }
    isFirst.AllocateRegisters();

    // The factor starts at 1.0; the position and the depth and reach terms from its z and w.
    TARN_TRY(simd.EmitMov(COperandRef(factor), {}, Float(g_cOne), IR_TYPE::F32));
    TARN_TRY(simd.BindPayloadRegisters(positionValue, IL_REGISTER_TYPE::INPUT, *position));
    TARN_TRY(simd.BindPayloadRegisters(positionCopy, IL_REGISTER_TYPE::INPUT, *position));
    TARN_TRY(simd.EmitMovDirect(COperandRef(offset), {}, SOperandRecord(positionValue)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(depth), {}, Swizzled(offset, g_cZ), Swizzled(offset, g_cZ)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(depth), {}, SOperandRecord(depth), Swizzled(positionCopy, g_cZ)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::MUL_F32, COperandRef(depth), {}, SOperandRecord(depth), Float(g_cHalf)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(reach), {}, Swizzled(offset, g_cW), SOperandRecord(depth)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(reach), {}, SOperandRecord(reach), Swizzled(positionCopy, g_cW)));

    // The eight parameters of the blend-state entry, the centre in the first four and the scales in the others.
    parameters.SetFullRegister(0, 0, 0, map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_BLEND_STATE));
    parameters.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    for (uint32_t parameter = 0; parameter < g_cParameters; ++parameter)
    {
        CTemporary& into = parameter < 4 ? centre : scale;
        TARN_TRY(simd.EmitUnaryKind0(IR_OPCODE::BROADCAST, COperandRef::InitWithSwizzle(into, parameter % 4), {},
                                     InitOperandRecord(&parameters, parameter)));
    }

    // The distance term: (position - centre) x scale, squared in x and y, with the depth and reach terms.
    TARN_TRY(
        simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(offset), {}, SOperandRecord(offset), Negated(SOperandRecord(centre))));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::MUL_F32, COperandRef(offset), {}, SOperandRecord(offset), SOperandRecord(scale)));
    TARN_TRY(simd.EmitTernary(IR_OPCODE::MAD_F32, COperandRef(distance), {}, Swizzled(offset, g_cY), Swizzled(offset, g_cY),
                              InitOperandRecordReplicated(&offset, 0)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(distance), {}, SOperandRecord(distance), SOperandRecord(depth)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(distance), {}, SOperandRecord(distance), SOperandRecord(reach)));

    // Near the centre the factor stays 1.0.
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_F32, COperandRef(isNear), {.comparison = IL_COMPARISON::LESS},
                              InitOperandRecordReplicated(&distance, 0), InitOperandRecordReplicated(&scale, 0)));
    TARN_TRY(EmitMaskBranch(isNear, false, false, block));
    TARN_TRY(simd.EmitMov(COperandRef(factor), {}, Float(g_cOne), IR_TYPE::F32));
    TARN_TRY(EmitMaskBranchElse(block));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(distance), {}, SOperandRecord(distance),
                             Negated(InitOperandRecordReplicated(&scale, 1))));

    // Beyond the range the pixel is discarded: the lanes whose term is not below 0 stay alive.
    CTemporary mask(scope, {.components = 1, .rows = 1});
    BindLivePixelMask(mask);
    NoteDiscardSeen();
    TARN_TRY(EmitLivePixelCompare(IR_OPCODE::CMP_F32, mask, IL_COMPARISON::GREATER_EQUAL,
                                  InitOperandRecordReplicated(&distance, 0), Float(0.0f)));
    TARN_TRY(NoteDiscard());
    if (simd.GetConditionalNesting() == 0 && simd.GetLoopNesting() == 0)
        TARN_TRY(EmitDiscardEarlyOut(block));

    // The level that the term falls in: each quarter of [0, 1) has its own, and beyond it the middle one.
    TARN_TRY(EmitMaskBranch(isNear, true, false, block));
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_F32, COperandRef(isLower), {.comparison = IL_COMPARISON::LESS},
                              InitOperandRecordReplicated(&distance, 0), Float(g_cHalf)));
    TARN_TRY(EmitMaskBranch(isLower, false, false, block));
    const auto pickLevel = [&](float boundary, float first, float second) -> ErrorCode {
        TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, COperandRef(offset), {}, SOperandRecord(distance), Float(-boundary)));
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_F32, COperandRef(isFirst), {.comparison = IL_COMPARISON::LESS},
                                  InitOperandRecordReplicated(&offset, 0), Float(g_cQuarter)));
        TARN_TRY(simd.EmitMov(COperandRef(factor), {}, Float(first), IR_TYPE::F32));
        return simd.EmitOp381(IR_TYPE::F32, COperandRef(factor), {}, SOperandRecord(isFirst), SOperandRecord(factor),
                              Float(second));
    };
    TARN_TRY(pickLevel(0.0f, g_cLevels[0], g_cLevels[1]));
    TARN_TRY(EmitMaskBranchElse(block));
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_F32, COperandRef(isLower), {.comparison = IL_COMPARISON::LESS},
                              InitOperandRecordReplicated(&distance, 0), Float(g_cRangeEnd)));
    TARN_TRY(EmitMaskBranch(isLower, false, false, block));
    TARN_TRY(pickLevel(g_cHalf, g_cLevels[2], g_cLevels[3]));
    TARN_TRY(EmitMaskBranchElse(block));
    TARN_TRY(simd.EmitMov(COperandRef(factor), {}, Float(g_cMiddleLevel), IR_TYPE::F32));
    for (uint32_t branch = 0; branch < 4; ++branch)
        TARN_TRY(CloseMaskBranch(block));

    return ScaleOutputsByPreparationFactor(scope, factor);
}

ErrorCode CPixelShaderTranslator::ScaleOutputsByPreparationFactor(CEmitScope& scope, CTemporary& factor)
{
    CSimdTranslator& simd = GetSimdTranslator();
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    for (const SHADER_USAGE usage : {SHADER_USAGE::PRIMARY_COLOR, SHADER_USAGE::POINT_SIZE})
        for (uint32_t element = 0; outputs && element <= outputs->GetMaxNumber(); ++element)
        {
            if (!outputs->IsDeclared(element) || outputs->GetUsage(element, SHADER_CHANNEL::X) != usage)
                continue;
            // Only the declared channels.
            const uint32_t declared = static_cast<uint32_t>(outputs->GetMask(element));
            const uint32_t written = usage == SHADER_USAGE::PRIMARY_COLOR ? declared & g_cAlphaMask : declared;
            if (written == 0)
                continue;
            CTemporary output(scope);
            TARN_TRY(simd.BindPayloadRegisters(output, IL_REGISTER_TYPE::OUTPUT, element));
            const COperandRef target = COperandRef::InitWithSwizzleByte(output, written);
            if (usage == SHADER_USAGE::PRIMARY_COLOR)
                TARN_TRY(simd.EmitBinary(IR_OPCODE::MUL_F32, target, {}, SOperandRecord(output), Swizzled(factor, g_cZ)));
            else
                TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_F32, target, {}, SOperandRecord(output), Float(g_cPointSizeStep)));
        }
    return scope.Status();
}

} // namespace TARN
