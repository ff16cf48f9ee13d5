// The LoomA vec4 query of a sample's position within the pixel. The resource-information message gives the resource's
// sample count in x and a code of its sample pattern in w; for the standard patterns of two, four and eight samples the
// position of the sample that source 1 names is picked from the table of that pattern. Any other resource, or a sample
// number outside the pattern, gives zeros.
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "translate/sample_positions.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{
namespace
{

constexpr SShaderSwizzle g_cCountChannel = SShaderSwizzle::Replicate(SHADER_CHANNEL::X);
constexpr SShaderSwizzle g_cPatternChannel = SShaderSwizzle::Replicate(SHADER_CHANNEL::W);
/// The pattern codes of the resources whose sample counts are four or eight, and of those with two samples.
constexpr uint32_t g_cStandardPatternCode = 1;
constexpr uint32_t g_cTwoSamplePatternCode = 3;
/// Four 0.0 channels, packed.
constexpr uint32_t g_cPackedZeros = 0;

/// The channels of the destination that read component `component` of the position through source 0's swizzle.
uint8_t ChannelsOfComponent(const CVec4HandlerScope& scope, uint32_t component)
{
    uint8_t channels = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
        if ((scope.MaskBits() >> channel & 1) != 0 && (scope.Swizzle(0) >> (2 * channel) & 3) == component)
            channels |= static_cast<uint8_t>(1u << channel);
    return channels;
}

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, 0, reference));
    ErrorCode status = ErrorCode::Ok();
    if (IsSourceFileThreeOrFive(reference, status))
        return TARN_FAIL("a sample position of a resource whose descriptor lies in the payload");
    TARN_TRY(status);

    const SShaderSourceRegisterToken& resource = scope.SourceToken(0);
    const bool isRelative = resource.hasIndirectRegister != 0;
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadSource(1, SHADER_MASK::XYZW));
    if (isRelative)
        TARN_TRY(scope.LoadSource(0, SHADER_MASK::XYZW));
    TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, .copiesOpcodeFlags = false}, {scope.Result()},
                             {IRImmediate(g_cPackedZeros)}));

    // The resource's sample count and pattern.
    const uint32_t rows = scope.MapRows();
    const std::array<uint32_t, 2> responseRows = scope.RowsOf([&](uint32_t index) { return scope.Second(index); });
    const uint32_t response = scope.Second();
    if (rows >= 2 && !scope.IsFullMask())
        TARN_TRY(scope.JoinRows(response, scope.MapRowSpan(responseRows)));
    CRefPtr<CIRVec4SamplerInstructionCommon> query;
    TARN_TRY(CreateVec4SamplerInstruction(query, block.Pool(), IR_OPCODE::VEC4_SAMPLE_COUNT, GetPlatform(), 0, false,
                                          GetExecutionWidth(), rows, isRelative, false));
    TARN_TRY(CIRDestination(IRRegister(response)).Fill(*query, 0));
    // The payload that the message builds takes registers of its own.
    query->Destination(1).SetRegister(GetVec4RegisterMap().NewRegisters(query->Destination(1).RegisterCount()));
    if (isRelative)
        TARN_TRY(CIRSource(IRElement(scope.Source(0), 0)).Fill(*query, query->GetResourceSourceIndex()));
    TARN_TRY(CIRSource(IRRegister(GetVec4RegisterMap().GetCachedRegister1())).Fill(*query, query->GetHeaderSourceIndex()));
    query->SetResource(resource.number, reference.number);
    CopyOpcodeFlags(il, *query);
    TARN_TRY(block.AppendInstruction(std::move(query)));
    if (rows >= 2)
        TARN_TRY(scope.SplitRows(response, scope.MapRowSpan(responseRows)));

    // Where the sample number is `sample`, the position's x and y go to the channels that read them.
    const auto pickSamples = [&](std::span<const SSamplePosition> positions) -> ErrorCode {
        for (uint32_t sample = 0; sample < positions.size(); ++sample)
        {
            TARN_TRY(scope.Compare({.opcode = IR_OPCODE::VEC4_CMP_I32, .flag = scope.Flag(0), .condition = IL_COMPARISON::EQUAL},
                                   std::nullopt, scope.ILSource(1), IRImmediate(sample)));
            for (uint32_t component = 0; component < 2; ++component)
            {
                const uint8_t channels = ChannelsOfComponent(scope, component);
                if (channels == 0)
                    continue;
                TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_MOV,
                                          .flag = scope.Flag(0),
                                          .copiesOpcodeFlags = false,
                                          .saturates = scope.Saturates()},
                                         {IRRegister(scope.Temporary()).Channels(channels)},
                                         {IRImmediate(GetSamplePositionComponent(positions[sample], component))}));
            }
        }
        return ErrorCode::Ok();
    };
    const uint32_t codeShift = GetWorkarounds().Has(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE) ? 1 : 0;
    TARN_TRY(BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, g_cPatternChannel, response,
                                                    g_cStandardPatternCode + codeShift, block));
    for (const uint32_t count : {4u, 8u})
    {
        TARN_TRY(BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, g_cCountChannel, response, count, block));
        TARN_TRY(pickSamples(GetSamplePositions(count)));
        TARN_TRY(EndConditionalBlock(block));
    }
    TARN_TRY(EndConditionalBlock(block));
    TARN_TRY(BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, g_cPatternChannel, response,
                                                    g_cTwoSamplePatternCode + codeShift, block));
    TARN_TRY(pickSamples(GetSamplePositions(2)));
    TARN_TRY(EndConditionalBlock(block));
    return scope.Store();
}

} // namespace TARN
