// What each generation adds to the pixel payload values: mostly ways to tell which sample a lane stands for.
#include "ir/kinds/pixel/interpolation_instruction.h"

#include "ir/lowering/lowering.h"
#include "ir/lowering/sample_positions.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// The field of the header's first dword that names the thread's first pair of samples, and the shift that makes it a sample.
constexpr uint32_t g_cFirstSamplePair = 0xC0;
constexpr uint32_t g_cFirstSampleShift = 5;

/// The shifts that bring each of a word's four nibbles to the bottom of a dword.
constexpr uint32_t g_cNibbleShifts = 0x0C080400;

/// A position table has the x bytes in its first half and the y bytes in its second.
constexpr uint32_t g_cPositionBytesY = 16;

/// Gives each group of four lanes the next element.
constexpr SRegion g_cElementPerQuad = {1, 4, 0};

ErrorCode EmitInterpolationSetup(const CLowering& lower, bool copiesBytes)
{
    const CNativeEmitter emit = lower.Lanes(8).NoMask();
    const CNativeOperand result = lower.DestinationBase(0), pattern = lower.SourceBase(0);
    if (copiesBytes || !lower.IsSimd8Or16())
    {
        const uint32_t firstByte = lower.Instruction().ChannelGroup() == 0 ? 0 : 4;
        const uint32_t rows = std::min(lower.Instruction().Destination(0).RegisterCount(), 2u);
        for (uint32_t row = 0; row < rows; ++row)
            TARN_TRY(emit.Mov(result + row, pattern.UB(firstByte + 2 * row).Region(g_cElementPerQuad)));
        return ErrorCode::Ok();
    }

    TARN_TRY(emit.And(result, lower.SourceBase(1).Scalar(), Imm(g_cFirstSamplePair)));
    TARN_TRY(emit.Shr(result, result, Imm(g_cFirstSampleShift)));
    TARN_TRY(emit.Width(4).Add(result.UD(4), result, pattern.UB(1).Region(4, 4, 0)));
    if (lower.Width() == 16)
        TARN_TRY(emit.Add(result + 1, result.UD(4).Region(8, 8, 0), pattern.UB(1).Region(g_cElementPerQuad)));
    return ErrorCode::Ok();
}

ErrorCode EmitExpandBits(const CLowering& lower)
{
    const CNativeOperand result = lower.DestinationBase(0);
    TARN_TRY(lower.Lanes(8).NoMask().Shr(result.UW(), lower.SourceBase(0).UW().Scalar(), RawImm(g_cNibbleShifts, IMMEDIATE_UV)));
    return lower.Lanes().NoMask().And(result, result.Region(g_cElementPerQuad), Imm(0xFu));
}

/// One axis of the table, in moves of four or eight bytes.
ErrorCode EmitPositionBytes(const CLowering& lower, std::span<const uint32_t, 4> positions, uint32_t sampleCount,
                            uint32_t firstByte)
{
    const bool splitsMoves =
        sampleCount >= 8 && (lower.Has(WORKAROUND::SPLIT_IMM64_MOVE) || lower.Has(WORKAROUND::SPLIT_IMM64_MOVE_ALT));
    const uint32_t moveBytes = sampleCount >= 8 && !splitsMoves ? 8 : 4;
    for (uint32_t first = 0; first < sampleCount; first += moveBytes)
    {
        uint64_t bytes = 0;
        for (uint32_t sample = std::min(first + moveBytes, sampleCount); sample-- > first;)
            bytes = bytes << 8 | static_cast<uint8_t>(GetSamplePosition(positions, sampleCount, sample));

        const CNativeOperand place = lower.DestinationBase(0).UD((firstByte + first) / 4);
        if (moveBytes == 8)
            TARN_TRY(lower.Single().Mov(place.UQ(), Imm64(bytes, UQ)));
        else
            TARN_TRY(lower.Single().Mov(place.Stride(splitsMoves ? 2 : 1), Imm(static_cast<uint32_t>(bytes))));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitPositionTable(const CLowering& lower)
{
    const SIROperand& count = lower.Instruction().Source(0);
    TARN_REQUIRE(count.IsImmediate() && IsAnyOf(count.Immediate(), 2u, 4u, 8u, 16u));
    TARN_TRY(EmitPositionBytes(lower, g_cSamplePositionsX, count.Immediate(), 0));
    return EmitPositionBytes(lower, g_cSamplePositionsY, count.Immediate(), g_cPositionBytesY);
}

ErrorCode EmitPositionLookup(const CLowering& lower)
{
    const SIROperand& sample = lower.Instruction().Source(0);
    const SIROperand& table = lower.Instruction().Source(1);
    // The table may also be named as a register, which then has its final number.
    const uint32_t tableAddress = g_cNativeRegisterSize * (table.IsImmediate() ? table.Immediate() : lower.Base(table).Number());
    const CNativeEmitter single = lower.Single(), lanes = lower.Emit().NoMask();
    const CNativeOperand address = AddressRegister().UW(), position = Indirect().B().Scalar();
    const CNativeOperand x = lower.DestinationBase(0).F(), y = x + 1;

    if (sample.IsImmediate())
        TARN_TRY(single.Mov(address, Imm(tableAddress + sample.Immediate(), UW)));
    else
        TARN_TRY(single.Add(address, lower.Plain(sample, UW), Imm(tableAddress, UW)));
    TARN_TRY(lanes.Mov(x, position));
    TARN_TRY(single.Add(address, address, Imm(g_cPositionBytesY, UW)));
    TARN_TRY(lanes.Mov(y, position));
    TARN_TRY(lanes.Mul(x, x, Imm(1.0f / 16)));
    return lanes.Mul(y, y, Imm(1.0f / 16));
}

} // namespace

ErrorCode CIRInterpolationInstructionLoomA::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case PIXEL_MASK_OR_WORD_TO_FLAG: return AllocateOperands({.sources = 2, .flagDestinations = 1}, registerCount);
    case SAMPLE_INDEX_FROM_HEADER: return AllocateResult(2, registerCount);
    default: return CIRInterpolationInstruction::Initialize(registerCount);
    }
}

ErrorCode CIRInterpolationInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case PIXEL_MASK_OR_WORD_TO_FLAG:
        return lower.Single().Or(lower.FlagDestination(), lower.SourceBase(0).UW(g_cPixelMaskWord), lower.Plain(1, UW));
    case SAMPLE_INDEX_FROM_HEADER: return EmitInterpolationSetup(lower, CopiesSampleBytes());
    default: return CIRInterpolationInstruction::EmitNative(kernel);
    }
}

ErrorCode CIRInterpolationInstructionLoomC::Initialize(uint32_t registerCount)
{
    if (Opcode() == SAMPLE_INDEX_FROM_PAYLOAD)
        return AllocateResult(1, registerCount);
    return CIRInterpolationInstructionLoomA::Initialize(registerCount);
}

ErrorCode CIRInterpolationInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    if (Opcode() == SAMPLE_INDEX_FROM_PAYLOAD)
        return EmitExpandBits(CLowering(*this, kernel));
    return CIRInterpolationInstructionLoomA::EmitNative(kernel);
}

ErrorCode CIRInterpolationInstructionLoomD::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case SAMPLE_POSITION_LOOKUP: return AllocateResult(2, 2);
    case SAMPLE_POSITION_TABLE: return AllocateResult(1, 1);
    default: return CIRInterpolationInstructionLoomC::Initialize(registerCount);
    }
}

ErrorCode CIRInterpolationInstructionLoomD::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    case SAMPLE_POSITION_LOOKUP: return EmitPositionLookup(CLowering(*this, kernel));
    case SAMPLE_POSITION_TABLE: return EmitPositionTable(CLowering(*this, kernel));
    default: return CIRInterpolationInstructionLoomC::EmitNative(kernel);
    }
}

} // namespace TARN
