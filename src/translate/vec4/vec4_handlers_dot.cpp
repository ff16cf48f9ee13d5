// The geometric operations of the vec4 path: dot products, the cross product and normalization, built from multiplies,
// multiply-adds, dot products and the reciprocal square root.
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "support/float_formats.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint8_t g_cXYZ = 0x7;
constexpr uint8_t g_cW = 0x8;

/// A dot product or normalization, with the channels that each source needs.
struct SVectorRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    SHADER_MASK firstSourceMask;
    SHADER_MASK secondSourceMask;
};

constexpr SVectorRow g_cDotRows[] = {
    // The cross product's IR opcode is its first instruction's.
    {IL_OPCODE::CROSS_F32, VEC4_MUL_F32, SHADER_MASK::XYZW, SHADER_MASK::XYZW},
    {IL_OPCODE::DOT2_F32, VEC4_DOT2_F32, SHADER_MASK::XY, SHADER_MASK::XY},
    {IL_OPCODE::DOT3_F32, VEC4_DOT3_F32, SHADER_MASK::XYZ, SHADER_MASK::XYZ},
    {IL_OPCODE::DOT4_F32, VEC4_DOT4_F32, SHADER_MASK::XYZW, SHADER_MASK::XYZW},
    {IL_OPCODE::DOT_HOMOGENEOUS_F32, VEC4_DOT_HOMOGENEOUS_F32, SHADER_MASK::XYZ, SHADER_MASK::XYZW},
};

constexpr SVectorRow g_cNormalizeRows[] = {
    {IL_OPCODE::NORMALIZE2_F32, VEC4_DOT2_F32, SHADER_MASK::XY, SHADER_MASK{}},
    {IL_OPCODE::NORMALIZE3_F32, VEC4_DOT3_F32, SHADER_MASK::XYZ, SHADER_MASK{}},
    {IL_OPCODE::NORMALIZE4_F32, VEC4_DOT4_F32, SHADER_MASK::XYZW, SHADER_MASK{}},
};

const SVectorRow* FindVectorRow(std::span<const SVectorRow> rows, IL_OPCODE opcode)
{
    const auto row = std::ranges::find(rows, opcode, &SVectorRow::il);
    return row == rows.end() ? nullptr : &*row;
}

constexpr uint32_t Selector(uint8_t swizzle, uint32_t channel)
{
    return swizzle >> (2 * channel) & 3;
}

constexpr uint8_t MakeSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return static_cast<uint8_t>(x | y << 2 | z << 4 | w << 6);
}

/// The swizzle that reads (z, x, y, w) of what `swizzle` reads.
constexpr uint8_t RotateToZXY(uint8_t swizzle)
{
    return MakeSwizzle(Selector(swizzle, 2), Selector(swizzle, 0), Selector(swizzle, 1), Selector(swizzle, 3));
}

/// The swizzle that reads (y, z, x, w) of what `swizzle` reads.
constexpr uint8_t RotateToYZX(uint8_t swizzle)
{
    return MakeSwizzle(Selector(swizzle, 1), Selector(swizzle, 2), Selector(swizzle, 0), Selector(swizzle, 3));
}

/// The component that a two-channel dot product computed over three channels zeroes: one that x and y don't read, z
/// if it can be.
constexpr uint32_t ScratchComponent(uint8_t swizzle)
{
    const auto isRead = [&](uint32_t component) {
        return Selector(swizzle, 0) == component || Selector(swizzle, 1) == component;
    };
    if (!isRead(2))
        return 2;
    return isRead(3) ? 0 : 3;
}

static_assert(ScratchComponent(0xE4) == 2 && ScratchComponent(0xEE) == 0 && ScratchComponent(0xE6) == 3);
static_assert(RotateToZXY(0xE4) == MakeSwizzle(2, 0, 1, 3) && RotateToYZX(0xE4) == MakeSwizzle(1, 2, 0, 3));

ErrorCode TranslateCross(CVec4Translator& translator, CVec4HandlerScope& scope)
{
    const SShaderSourceRegisterToken& second = scope.SourceToken(1);
    const uint8_t mask = scope.MaskBits() & g_cXYZ;
    const bool isPredicated = scope.IsPredicated();
    // xyz = a.zxy × -b.yzx, then a.yzx × b.zxy added to it.
    TARN_TRY(scope.Operation({.opcode = VEC4_MUL_F32, .isPredicated = isPredicated},
                             {IRRegister(scope.Temporary()).Channels(mask)},
                             {scope.ILSource(0).Channels(RotateToZXY(scope.Swizzle(0))),
                              scope.ILSource(1).Channels(RotateToYZX(scope.Swizzle(1))).Negated(second.negate == 0)}));
    CRefPtr<CIRVec4AluInstruction> multiplyAdd;
    TARN_TRY(translator.CreateMultiplyAddInstruction(scope.Pool(), scope.Width(), 1, isPredicated, multiplyAdd));
    const SIRRegister result = IRRegister(scope.Temporary()).Channels(mask);
    const CIRSource sources[] = {scope.ILSource(0).Channels(RotateToYZX(scope.Swizzle(0))),
                                 scope.ILSource(1).Channels(RotateToZXY(scope.Swizzle(1))), IRRegister(scope.Temporary())};
    TARN_TRY(scope.Finish(std::move(multiplyAdd),
                          {.opcode = VEC4_MAD_F32, .isPredicated = isPredicated, .saturates = scope.Saturates()},
                          std::span(&result, 1), sources));
    if (scope.MaskBits() & g_cW)
        TARN_TRY(scope.Operation(
            {.opcode = VEC4_MOV, .isPredicated = isPredicated, .copiesOpcodeFlags = false, .saturates = scope.Saturates()},
            {IRRegister(scope.Temporary()).Channels(g_cW)}, {IRImmediate(g_cFloatOne)}));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CVec4Translator::TranslateDotCrossGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVectorRow* row = FindVectorRow(g_cDotRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a dot or cross product");
    CVec4HandlerScope scope(*this, il, block);
    const bool isDot2AsDot3 = il.GetOpcode() == IL_OPCODE::DOT2_F32 && GetWorkarounds().Has(WORKAROUND::DOT2_AS_DOT3);
    const SHADER_MASK firstMask = isDot2AsDot3 ? SHADER_MASK::XYZ : row->firstSourceMask;
    const SHADER_MASK secondMask = isDot2AsDot3 ? SHADER_MASK::XYZ : row->secondSourceMask;
    TARN_TRY(scope.LoadSource(0, firstMask));
    TARN_TRY(scope.LoadSource(1, secondMask));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());

    if (il.GetOpcode() == IL_OPCODE::CROSS_F32)
        TARN_TRY(TranslateCross(*this, scope));
    else
    {
        SIRRegister sources[] = {scope.ILSource(0), scope.ILSource(1)};
        IR_OPCODE opcode = row->ir;
        if (isDot2AsDot3)
        {
            // The two-channel product as a three-channel one over a channel that each source has zeroed.
            opcode = VEC4_DOT3_F32;
            for (uint32_t source = 0; source < 2; ++source)
            {
                const uint8_t swizzle = scope.Swizzle(source);
                const uint32_t scratch = ScratchComponent(swizzle);
                TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .copiesOpcodeFlags = false},
                                         {IRRegister(scope.Source(source)).Channels(static_cast<uint8_t>(1u << scratch))},
                                         {IRImmediate(0u)}));
                sources[source] = sources[source].Channels(
                    MakeSwizzle(Selector(swizzle, 0), Selector(swizzle, 1), scratch, Selector(swizzle, 3)));
            }
        }
        TARN_TRY(scope.Operation({.opcode = opcode, .isPredicated = scope.IsPredicated(), .saturates = scope.Saturates()},
                                 {scope.Result()}, {sources[0], sources[1]}));
    }
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateNormalize(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SVectorRow* row = FindVectorRow(g_cNormalizeRows, il.GetOpcode());
    if (!row)
        return TARN_FAIL("not a normalization");
    CVec4HandlerScope scope(*this, il, block);
    // The length counts the first two or three channels, but the final multiply scales every written one: the load takes
    // the register channels that the swizzle reads for both.
    const SShaderSwizzle swizzle{scope.Swizzle(0)};
    TARN_TRY(scope.LoadSource(0, swizzle.ReadMask(row->firstSourceMask | scope.Mask())));

    // The squared length, unmodified: the modifiers apply to the final multiply only.
    const uint32_t rows = scope.MapRows();
    const std::array<uint32_t, 2> lengthRows = scope.RowsOf([&](uint32_t index) { return scope.Second(index); });
    const SIRRegister length = IRRegister(scope.Second());
    const SIRRegister unmodified = IRRegister(scope.Source(0)).Channels(scope.Swizzle(0));
    TARN_TRY(scope.Operation({.opcode = row->ir}, {length}, {unmodified, unmodified}));
    if (rows >= 2)
    {
        TARN_TRY(scope.IR().Undefined(UNDEF, IRRegister(lengthRows[1])));
        TARN_TRY(scope.JoinRows(scope.Second(), scope.MapRowSpan(lengthRows)));
    }
    CRefPtr<CIRVec4AluInstruction> reciprocal;
    TARN_TRY(NewVec4AluInstructionChecked(block.Pool(), VEC4_RSQ_F32, GetExecutionWidth(), rows, false, reciprocal));
    const SIRRegister inverse = length.Channels(0x1);
    const CIRSource lengthSource = length;
    TARN_TRY(scope.Finish(std::move(reciprocal), {.opcode = VEC4_RSQ_F32, .rows = rows}, std::span(&inverse, 1),
                          std::span(&lengthSource, 1)));
    if (rows == 2)
        TARN_TRY(scope.SplitRows(scope.Second(), scope.MapRowSpan(lengthRows)));

    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    TARN_TRY(scope.Operation({.opcode = VEC4_MUL_F32, .isPredicated = scope.IsPredicated(), .saturates = scope.Saturates()},
                             {scope.Result()}, {scope.ILSource(0), length.Channels(ReplicatedSwizzle(0))}));
    return scope.Store();
}

} // namespace TARN
