// Align16 has no 64-bit integers, so write masks and swizzles become align1 regions, in two instructions where one can't do it.
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"

#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/kinds/vec4_alu/vec4_lowering.h"

#include <algorithm>

namespace TARN
{
namespace
{

// A 64-bit value fills two 32-bit channels, so the lower value of a vertex starts at x and the
// upper one at z. For a widening source, which has 32-bit values, the two are selected by x and y
// instead.
constexpr uint32_t g_cChannelX = 0, g_cChannelY = 1, g_cChannelZ = 2;

bool Writes(const SIROperand& destination, uint32_t channel)
{
    return (destination.WriteMask() >> channel & 1) != 0;
}

// The mask is tested at the first channel of each value; y and w are not looked at.
bool WritesBothValues(const SIROperand& destination)
{
    return Writes(destination, g_cChannelX) && Writes(destination, g_cChannelZ);
}

/// One native instruction: for the lower value of each vertex, for the upper, or for both.
struct SValuePart
{
    CNativeEmitter emit;
    CNativeOperand result;
    // False when coversBoth is set, so that the source region then starts at the lower value.
    bool isUpper;
    bool coversBoth;
};

// Calls `emitPart` for each native instruction that the write mask needs. For two vertices with
// both values written, that is one instruction of four lanes, or two of two lanes if split.
// Callers may set `isSplit` only when both values are written; with a mask of zw alone, both parts
// would be the upper value.
template <class EmitPart>
ErrorCode ForEachValuePart(const CVec4Lowering& lower, NATIVE_TYPE type, bool isSplit, EmitPart emitPart)
{
    const SIROperand& destination = lower.Instruction().Destination(0);
    const bool isUpperOnly = Writes(destination, g_cChannelZ) && !Writes(destination, g_cChannelX);
    const bool coversBoth = WritesBothValues(destination) && !isSplit;
    const uint32_t vertices = lower.Width() == 8 ? 2 : 1;
    const CNativeEmitter emit = lower.Saturated(lower.Lanes(vertices * (coversBoth ? 2 : 1)));

    for (uint32_t pass = 0; pass < CDoublePass::CountFor(lower.Instruction()); ++pass)
    {
        for (uint32_t part = 0; part < 1u + isSplit; ++part)
        {
            const bool isUpper = isUpperOnly || part == 1;
            // With one value per vertex, the stride equals the vertex count: two vertices step
            // over the value in between, and a single one needs no gap.
            const CNativeOperand result = lower.DestinationBase(0)
                                              .As(type, lower.HalfOf(0) + (isUpper ? g_cChannelZ : 0))
                                              .Stride(coversBoth ? 1 : vertices);
            TARN_TRY(emitPart(SValuePart{emit.SecondNibble(pass != 0), result, isUpper, coversBoth}));
        }
    }
    return ErrorCode::Ok();
}

/// The source from the component on that `channel` selects. An immediate has 32 bits.
CNativeOperand SourceFrom(const CVec4Lowering& lower, const SIROperand& source, uint32_t channel, NATIVE_TYPE type,
                          SRegion region)
{
    // An immediate is the same for each lane, so the channel and region don't apply to it.
    if (source.IsImmediate())
        return Imm(source.Immediate());
    return lower.Register(source.Register(), source.SwizzleOf(channel))
        .As(type)
        .Region(region)
        .Negate(source.IsNegated())
        .Abs(source.IsAbsolute());
}

} // namespace

ErrorCode CIRVec4AluMacroInstruction::Initialize(uint32_t registerCount)
{
    // The second destination of a widening holds the source after it has been spread to qword
    // strides.
    if (IsAdd() || IsWidening())
        return AllocateUnpredicable(registerCount, IsWidening() ? 2 : 1);
    return CIRVec4Fp64MacroInstruction::Initialize(registerCount);
}

bool CIRVec4AluMacroInstruction::IsDedicatedDestination(uint32_t destination) const
{
    return IsWidening() ? destination == 1 : CIRVec4Fp64MacroInstruction::IsDedicatedDestination(destination);
}

// In place, the first widened value would overwrite the channel that the next instruction has yet to read.
bool CIRVec4AluMacroInstruction::NeedsSeparateOperands(const PLATFORM_STR& platform) const
{
    return IsWidening() || CIRVec4Fp64MacroInstruction::NeedsSeparateOperands(platform);
}

LANE_GROUP CIRVec4AluMacroInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // The dedicated copy is written with NoMask in EmitConvertTo64, so it counts as written in all
    // lanes.
    return IsNoMask() || IsDedicatedDestination(destination) || part > 1 ? LANE_GROUP::ALL : EighthLanes(part);
}

ErrorCode CIRVec4AluMacroInstruction::EmitNative(CNativeKernel& kernel) const
{
    if (!IsAdd() && !IsWidening())
        return CIRVec4Fp64MacroInstruction::EmitNative(kernel);
    const CVec4Lowering lower(*this, kernel);
    TARN_REQUIRE(!IsPredicated() && lower.HasEncodableSources());
    TARN_TRY(IsAdd() ? EmitBinary64(lower) : EmitConvertTo64(lower));
    // Predicated instructions were refused above, so filling in the unwritten channels at the end
    // is enough.
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluMacroInstruction::EmitBinary64(const CVec4Lowering& lower) const
{
    // Tells whether one region can't reach both values. A region can't step backwards, so zwxy is
    // split: the lower part reads from z and the upper from x. With two vertices, xyxy is split as
    // well, because {4, 4, 1} reads four consecutive values.
    const auto needsTwoRegions = [&](const SIROperand& source) {
        const uint32_t first = source.SwizzleOf(g_cChannelX), second = source.SwizzleOf(g_cChannelZ);
        if (Width() != 8)
            return second < first;
        return source.IsReplicated() ? second != first : second <= first;
    };
    const auto regionOf = [&](const SIROperand& source, bool coversBoth) {
        // {4, 2, 2} takes one value from each vertex; a replicated source has the same value for
        // both vertices.
        if (Width() == 8)
            return source.IsReplicated() ? g_cScalarRegion : coversBoth ? SRegion{4, 4, 1} : SRegion{4, 2, 2};
        return coversBoth && source.SwizzleOf(g_cChannelX) != source.SwizzleOf(g_cChannelZ) ? SRegion{2, 2, 1} : g_cScalarRegion;
    };

    const NATIVE_TYPE type = ResultType();
    // A single source that needs two regions splits the whole add, since both sources share the
    // instruction.
    const bool isSplit = WritesBothValues(Destination(0)) && std::ranges::any_of(Sources(), needsTwoRegions);
    return ForEachValuePart(lower, type, isSplit, [&](const SValuePart& part) {
        const auto input = [&](const SIROperand& source) {
            return SourceFrom(lower, source, part.isUpper ? g_cChannelZ : g_cChannelX, type, regionOf(source, part.coversBoth));
        };
        return part.emit.Add(part.result, input(Source(0)), input(Source(1)));
    });
}

ErrorCode CIRVec4AluMacroInstruction::EmitConvertTo64(const CVec4Lowering& lower) const
{
    SIROperand source = Source(0);
    // The spread puts the first value in x and the second in z, one dword per qword. The new
    // swizzle then gives a step of 2, which fits one region at either width, so this path isn't
    // split.
    if (NeedsQwordStrides(Platform().productFamily) && !source.IsImmediate())
    {
        const CNativeOperand spread =
            lower.Vec4Source(0, NATIVE_TYPE::UD).Swizzle(SpreadToPairs(source)).Scalar(source.IsScalar());
        TARN_TRY(lower.Vectors().NoMask().Mov(lower.DestinationBase(1), spread));
        source = SIROperand::MakeSource(Destination(1).Register());
        source.SetSwizzle(PackSwizzle(g_cChannelX, g_cChannelZ, g_cChannelX, g_cChannelZ));
    }

    // From the first value to the second; a step backwards is no stride.
    const uint32_t step = source.SwizzleOf(g_cChannelY) - source.SwizzleOf(g_cChannelX);
    // The step is unsigned, so yx gives 0 - 1 = 0xFFFFFFFF and fails both tests. With two
    // vertices, a step of 2 puts the values at dwords 0, 2, 4 and 6, an even stride across the
    // vertex boundary; xy would give 0, 1, 4 and 5.
    const bool fitsRegion = Width() == 8 ? step == (source.IsReplicated() ? 0u : 2u) : step <= 2;
    const auto regionFor = [&](bool coversBoth) {
        if (Width() == 8)
            return source.IsScalar() ? g_cScalarRegion : coversBoth ? g_cDwordOfEachQword : SRegion{8, 2, 4};
        // Step 1 becomes {2, 2, 1} and step 2 becomes {4, 2, 2}. Step 0 reads one element for both
        // values.
        return coversBoth && !source.IsReplicated() && step != 0 ? SRegion{2 * step, 2, step} : g_cScalarRegion;
    };

    const NATIVE_TYPE type = Opcode() == IR_OPCODE::VEC4_U32_TO_I64 ? NATIVE_TYPE::Q : NATIVE_TYPE::UQ;
    return ForEachValuePart(lower, type, WritesBothValues(Destination(0)) && !fitsRegion, [&](const SValuePart& part) {
        const uint32_t channel = part.isUpper ? g_cChannelY : g_cChannelX;
        return part.emit.Mov(part.result, SourceFrom(lower, source, channel, NATIVE_TYPE::UD, regionFor(part.coversBoth)));
    });
}

} // namespace TARN
