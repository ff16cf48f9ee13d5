#include "ir/kinds/pixel/interpolation_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// The word of the payload register with the x origin of the first pixel quad; y follows.
constexpr uint32_t g_cQuadOriginWord = 4;
// Where the four pixels of a quad lie, twice over.
constexpr uint32_t g_cQuadOffsetsX = 0x10101010;
constexpr uint32_t g_cQuadOffsetsY = 0x11001100;

/// The elements of the constants register.
enum FOG_CONSTANT : uint32_t
{
    FOG_OFFSET = 4,
    FOG_SCALE = 5,
    FOG_RATE = 6,
    FOG_SQUARED_RATE = 7,
};

ErrorCode EmitPixelCoordinate(const CLowering& lower, bool isY)
{
    TARN_REQUIRE(!lower.Instruction().HasFixedRegisterSource());
    const CNativeEmitter emit = lower.Emit().Width(lower.Width()).NoMask();
    const CNativeOperand words = lower.DestinationBase(1).UW();
    TARN_TRY(emit.Add(words, lower.SourceBase(0).UW(g_cQuadOriginWord + isY).Region(2, 4, 0),
                      RawImm(isY ? g_cQuadOffsetsY : g_cQuadOffsetsX, IMMEDIATE_V)));
    return emit.Mov(InView(lower.DestinationBase(0).F(), lower.Instruction().Destination(0).View()), words);
}

/// Each pixel has an x and a y byte, with four bits of fraction.
ErrorCode EmitOffsetCoordinate(const CLowering& lower, bool isY)
{
    const CIRInstruction& instruction = lower.Instruction();
    TARN_REQUIRE(!instruction.HasFixedRegisterSource());
    const CNativeEmitter emit = lower.Emit().Width(lower.Width());
    const auto bytes = [&](uint32_t destination) { return lower.DestinationBase(destination).B().Stride(2); };
    const auto floats = [&](uint32_t destination) {
        return InView(lower.DestinationBase(destination).F(), instruction.Destination(destination).View()).Stride(1);
    };
    const CNativeOperand offsets = lower.SourceBase(0).B(isY).Stride(2);

    TARN_TRY(emit.And(bytes(0), offsets, Imm(0xFFF0, W)));
    TARN_TRY(emit.Shr(bytes(0), bytes(0), Imm(4, W)));
    TARN_TRY(emit.Mov(floats(0), bytes(0)));
    TARN_TRY(emit.And(bytes(1), offsets, Imm(0x000F, W)));
    TARN_TRY(emit.Mov(floats(1), bytes(1)));
    TARN_TRY(emit.Mul(floats(1), floats(1), Imm(1.0f / 16)));
    return emit.Add(floats(0), floats(0), floats(1));
}

ErrorCode EmitFogFactor(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CNativeEmitter emit = lower.Lanes().NoMask(false);
    const CNativeOperand result = lower.DestinationBase(0).F(), distance = lower.Plain(0, F);
    const auto constant = [&](FOG_CONSTANT element) { return lower.SourceBase(1).F(element).Scalar(); };

    switch (lower.Instruction().Opcode())
    {
    case FOG_LINEAR:
        for (const CLowering& half : lower.Halves(lower.Has(WORKAROUND::SPLIT_SIMD16_ACCUMULATOR)))
            TARN_TRY(half.Lanes().NoMask(false).Add(Acc(half.PieceIndex()).F(), constant(FOG_OFFSET), Imm(0.0f)));
        return emit.Saturate().Mac(result, distance.Abs(), -constant(FOG_SCALE));
    case FOG_EXP: TARN_TRY(emit.Mul(result, distance.Abs(), -constant(FOG_RATE))); break;
    default:
        TARN_TRY(emit.Mul(result, distance, constant(FOG_SQUARED_RATE)));
        TARN_TRY(emit.Mul(result, result, -result));
        break;
    }
    return emit.Saturate().Math(MATH_FUNCTION::EXP, result, result, Null().F());
}

/// The sign bit of the payload's first word is set for a back face.
ErrorCode EmitSignTest(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    TARN_REQUIRE(!instruction.HasFixedRegisterSource() && lower.IsSimd8Or16());
    return CompareIntoFlag(lower.Lanes().NoMask(false), CONDITIONAL_MODIFIER::GREATER_EQUAL,
                           instruction.FlagDestination().Register())
        .Cmp(Null().W(), lower.SourceBase(0).W().Scalar(), Imm(0, W));
}

} // namespace

ErrorCode CreateInterpolationInstruction(CRefPtr<CIRInterpolationInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
{
    using Classes =
        SGenerationClasses<CIRInterpolationInstruction, CIRInterpolationInstructionLoomA, CIRInterpolationInstructionLoomA,
                           CIRInterpolationInstructionLoomC, CIRInterpolationInstructionLoomD>;
    return Initialized(made, Classes::New(pool, platform, opcode, width), registerCount);
}

ErrorCode CIRInterpolationInstruction::AllocateResult(uint32_t sourceCount, uint32_t registerCount)
{
    TARN_TRY(AllocateOperands({.sources = sourceCount, .destinations = 1}, 1));
    Destination(0).SetRegisterCount(registerCount);
    return ErrorCode::Ok();
}

ErrorCode CIRInterpolationInstruction::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case PIXEL_X:
    case PIXEL_Y:
    case SAMPLE_OFFSET_X:
    case SAMPLE_OFFSET_Y:
        // Destination 1 is scratch: words for a position, floats for an offset.
        TARN_TRY(AllocateOperands({.sources = 1, .destinations = 2}, registerCount));
        Source(0).SetRegisterCount(1);
        // The pixel coordinates write one register beside their value.
        if (IsAnyOf(Opcode(), PIXEL_X, PIXEL_Y))
            Destination(1).SetRegisterCount(1);
        return ErrorCode::Ok();
    case FOG_LINEAR:
    case FOG_EXP:
    case FOG_EXP_SQUARED:
        TARN_TRY(AllocateResult(2, registerCount));
        Source(0).SetRegisterCount(registerCount);
        return ErrorCode::Ok();
    case FRONT_FACE_TO_FLAG:
    case PIXEL_MASK_TO_FLAG: return AllocateOperands({.sources = 1, .flagDestinations = 1}, 1);
    default: return TARN_FAIL("no case for this opcode");
    }
}

bool CIRInterpolationInstruction::HasSameAttributes(const CIRInstruction& instruction) const
{
    const auto& other = static_cast<const CIRInterpolationInstruction&>(instruction);
    return m_parameter == other.m_parameter && m_copiesSampleBytes == other.m_copiesSampleBytes;
}

ErrorCode CIRInterpolationInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case PIXEL_X:
    case PIXEL_Y: return EmitPixelCoordinate(lower, Opcode() == PIXEL_Y);
    case SAMPLE_OFFSET_X:
    case SAMPLE_OFFSET_Y: return EmitOffsetCoordinate(lower, Opcode() == SAMPLE_OFFSET_Y);
    case FOG_LINEAR:
    case FOG_EXP:
    case FOG_EXP_SQUARED: return EmitFogFactor(lower);
    case FRONT_FACE_TO_FLAG: return EmitSignTest(lower);
    case PIXEL_MASK_TO_FLAG: return lower.Single().Mov(lower.FlagDestination(), lower.SourceBase(0).UW(g_cPixelMaskWord));
    default: return TARN_FAIL("no case for this opcode");
    }
}

} // namespace TARN
