/*
 * Finds which declared output channels hold special vertex values, and emits the IR that fills,
 * computes or clamps the values of a finished vertex. ScanVertexOutputs and FindFirstOutputOfUsage
 * only read declarations and hand back register and channel numbers; the other functions append
 * instructions through the caller's builder, on registers that the caller passes or its map names.
 * Both plane functions rest on EmitDotProduct, which gives them one order of additions. Nothing is
 * kept between calls, so the calling layer sets the order.
 */
#include "translate/stages/vertex_pipe_outputs.h"

#include "il/output_decl.h"
#include "translate/stages/simd_stage_translator.h"

#include <array>

namespace TARN
{

ErrorCode ScanVertexOutputs(const CShaderOutputDecl* outputs, POINT_SIZE_CHOICE choice, uint32_t capacity,
                            SVertexOutputScan& scan, CArray<SRegisterChannel>& clipCullChannels)
{
    // Both results are reset before the early return, so a caller that reuses them sees nothing of
    // an earlier shader even when there are no declarations.
    scan = {};
    clipCullChannels.Clear();
    if (!HasDeclarations(outputs))
        return ErrorCode::Ok();
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const SHADER_MASK mask = outputs->GetMask(number);
        // Only a register with all four channels declared, each with the position usage, counts; a
        // mask of xyz fails here whatever its usages. If several registers qualify, the highest
        // number stays.
        bool isPosition = mask == SHADER_MASK::XYZW;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            isPosition = isPosition && outputs->GetUsage(number, SHADER_CHANNEL(channel)) == SHADER_USAGE::POSITION;
        if (isPosition)
            scan.positionRegister = number;

        // Starts afresh for each register, which is what lets a later register replace an earlier
        // one. With point size on 1.y, 1.z and 3.x, FIRST_OF_LAST_REGISTER takes 1.y, skips 1.z
        // and ends with 3.x, while FIRST_CHANNEL stays at 1.y.
        bool hasPointSize = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((MaskBits(mask) >> channel & 1) == 0)
                continue;
            const SRegisterChannel here = {number, channel};
            switch (outputs->GetUsage(number, SHADER_CHANNEL(channel)))
            {
            case SHADER_USAGE::POINT_SIZE:
                if (choice == POINT_SIZE_CHOICE::FIRST_OF_LAST_REGISTER ? !hasPointSize
                                                                        : scan.pointSize.number == SVertexOutputScan::g_cNone)
                    scan.pointSize = here;
                hasPointSize = true;
                break;
            case SHADER_USAGE::CLIP_DISTANCE:
            case SHADER_USAGE::CULL_DISTANCE:
                // The list holds as many distances as the hardware has; the further ones are not written.
                if (clipCullChannels.Size() < capacity)
                    TARN_TRY_ALLOC(clipCullChannels.Append(here));
                break;
            case SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX:
                // The first channel found wins, here and for the viewport index; the flag is what
                // tells a found channel from the reset value.
                if (!scan.hasRenderTargetArrayIndex)
                    scan.renderTargetArrayIndex = here;
                scan.hasRenderTargetArrayIndex = true;
                break;
            case SHADER_USAGE::VIEWPORT_INDEX:
                if (!scan.hasViewportArrayIndex)
                    scan.viewportArrayIndex = here;
                scan.hasViewportArrayIndex = true;
                break;
            default: break;
            }
        }
    }
    return ErrorCode::Ok();
}

bool FindFirstOutputOfUsage(const CShaderOutputDecl* outputs, SHADER_USAGE usage, uint32_t& number)
{
    // Only channel x is compared, so a usage that appears just in y, z or w is not found. Without
    // a match `number` keeps the caller's value.
    for (uint32_t candidate = 0; HasDeclarations(outputs) && candidate <= outputs->GetMaxNumber(); ++candidate)
    {
        if (outputs->IsDeclared(candidate) && outputs->GetUsage(candidate, SHADER_CHANNEL::X) == usage)
        {
            number = candidate;
            return true;
        }
    }
    return false;
}

ErrorCode ZeroOutputs(const CIRBuilder& ir, CSimdRegisterMap& map, const CShaderOutputDecl* outputs, uint32_t zero)
{
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        // The declared mask is not consulted: a register declared with x alone still gets zero in
        // y, z and w.
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
            TARN_TRY(ir.Copy(IRRegister(map.GetThirdTableElementRegister(number, channel, 0, 0)), IRRegister(zero)));
    }
    return ErrorCode::Ok();
}

namespace
{

/// A new register := dot4(`a`, `b`), x first, then w, z and y.
ErrorCode EmitDotProduct(const CIRBuilder& ir, CSimdRegisterMap& map, std::span<const uint32_t, 4> a,
                         std::span<const uint32_t, 4> b, uint32_t& sum)
{
    // The sum gets a register of its own because the factors are read until the last step;
    // accumulating in one of them would destroy a factor still needed.
    sum = map.NewRegister();
    TARN_TRY(ir.Alu(IR_OPCODE::MUL_F32, IRRegister(sum), IRRegister(a[0]), IRRegister(b[0])));
    // Each step adds to the sum so far, and float rounding depends on this order. For (1, 2, 3, 4)
    // and (5, 6, 7, 8) the sum goes 5, 37, 58, 70.
    for (const uint32_t channel : {3u, 2u, 1u})
        TARN_TRY(ir.Alu(IR_OPCODE::MAD_F32, IRRegister(sum), IRRegister(a[channel]), IRRegister(b[channel]), IRRegister(sum)));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode EmitPlaneDistance(const CIRBuilder& ir, CSimdRegisterMap& map, uint32_t result, std::span<const uint32_t, 4> a,
                            std::span<const uint32_t, 4> b)
{
    uint32_t sum = 0;
    TARN_TRY(EmitDotProduct(ir, map, a, b, sum));
    // `result` is written only after every factor has been read, so it may be one of the registers
    // of `a` or `b`.
    return ir.Mov(IRRegister(result), IRRegister(sum));
}

ErrorCode EmitRenderTargetArrayIndexClamp(const CIRBuilder& ir, CSimdRegisterMapVertexPipe& map, uint32_t value, uint32_t scratch)
{
    const SIRRegister source = IRRegister(value);
    const SIRRegister atLeastZero = IRRegister(scratch);
    const SIRRegister flag = IRFlag(map.GetFlagRegister(0, 0));
    // The comparison is signed: 0xFFFFFFFF counts as -1 and ends as 0, not as the maximum, while
    // 3000 ends as 2047. Both comparisons use the same flag register, so each selection must
    // directly follow its own comparison.
    TARN_TRY(ir.Condition(IL_COMPARISON::GREATER_EQUAL).Compare(IR_OPCODE::CMP_I32, flag, source, IRImmediate(0u)));
    TARN_TRY(ir.Predicate(flag).Sel(atLeastZero.Typed(IR_TYPE::I32), source, IRImmediate(0u)));
    TARN_TRY(ir.Condition(IL_COMPARISON::LESS_EQUAL)
                 .Compare(IR_OPCODE::CMP_I32, flag, atLeastZero, IRImmediate(g_cMaxRenderTargetArrayIndex)));
    return ir.Predicate(flag).Sel(IRRegister(map.GetHeaderRegister(HEADER_RENDER_TARGET_ARRAY_INDEX)).Typed(IR_TYPE::I32),
                                  atLeastZero, IRImmediate(g_cMaxRenderTargetArrayIndex));
}

ErrorCode EmitClipPlaneDistances(const CIRBuilder& ir, CSimdRegisterMapVertexPipe& map, uint32_t planeMask, uint32_t capacity,
                                 std::span<const uint32_t, 4> vector, bool isPlaneFirst)
{
    constexpr uint32_t g_cPlanesPerRegister = 2;
    uint32_t rank = 0;
    // The bound of eight also keeps the group index below at 0 or 1.
    for (uint32_t plane = 0; plane < capacity && plane < g_cClipDistances; ++plane)
    {
        if ((planeMask >> plane & 1) == 0)
            continue;
        // Enabled planes are packed by rank, two to a payload register.
        const uint32_t payload = map.GetClipPlaneRegister(rank / g_cPlanesPerRegister);
        // The source goes by rank, the destination by plane number. With planes 1, 3 and 5
        // enabled, plane 5 has rank 2 and is read from payload register 1 at element 0, but its
        // distance goes to group 1, channel 1.
        const uint32_t first = g_cChannelCount * (rank % g_cPlanesPerRegister);
        ++rank;
        std::array<uint32_t, 4> coefficients = {};
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            coefficients[channel] = map.NewRegister();
            // A coefficient is a single payload element; spreading it over a register lets
            // EmitDotProduct treat it like a component of the vector.
            TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {IRRegister(coefficients[channel])}, {IRElement(payload, first + channel)}));
        }
        uint32_t sum = 0;
        TARN_TRY(isPlaneFirst ? EmitDotProduct(ir, map, coefficients, vector, sum)
                              : EmitDotProduct(ir, map, vector, coefficients, sum));
        TARN_TRY(ir.Mov(IRRegister(map.GetClipGroupRegister(plane / g_cChannelCount, plane % g_cChannelCount)), IRRegister(sum)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitColourClamp(const CIRBuilder& ir, CSimdRegisterMap& map, const CShaderOutputDecl& outputs, bool onlyWrittenChannels)
{
    if (outputs.GetCount() == 0)
        return ErrorCode::Ok();
    for (uint32_t number = 0; number <= outputs.GetMaxNumber(); ++number)
    {
        if (!IsColourOutput(outputs, number) || !outputs.IsDeclared(number))
            continue;
        // Without `onlyWrittenChannels` all four channels are saturated, those outside the
        // declared mask included.
        const uint32_t mask = onlyWrittenChannels ? MaskBits(outputs.GetMask(number)) : 0xF;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                continue;
            const SIRRegister value = IRRegister(map.GetThirdTableElementRegister(number, channel, 0, 0));
            // Source and destination are the same register, so this has to be emitted after the
            // shader's last write to the output.
            TARN_TRY(ir.Saturate().Mov(value.Typed(IR_TYPE::F32), value));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
