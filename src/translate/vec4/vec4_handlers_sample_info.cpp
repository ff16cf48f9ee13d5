// The sample-count query of the vec4 path, and the forms of sampling that another sampling handler serves.
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint8_t g_cX = 0x1;
// Bits 1 to 3, for channels y, z and w. With the x mask above, it covers all four channels without
// overlap.
constexpr uint8_t g_cYZW = 0xE;

/// Four 0.0 channels, packed.
constexpr uint32_t g_cPackedZeros = 0;

/// Where channel w of the response reads `compared` under `condition`, channel x becomes `replacement`.
ErrorCode CorrectCount(CVec4HandlerScope& scope, uint32_t response, uint8_t swizzle, IL_COMPARISON condition, uint32_t compared,
                       uint32_t replacement)
{
    // The flag holds one result per channel, so the caller replicates the tested channel. With w
    // in every position, the flag of x carries the test on w.
    TARN_TRY(scope.Compare({.opcode = VEC4_CMP_I32, .flag = scope.Flag(0), .condition = condition}, {},
                           IRRegister(response).Channels(swizzle), IRImmediate(compared)));
    // Only x is written, and only where the flag is set. The pattern in w survives for the next
    // correction.
    return scope.Operation({.opcode = VEC4_MOV, .flag = scope.Flag(0), .copiesOpcodeFlags = false},
                           {IRRegister(response).Channels(g_cX)}, {IRImmediate(replacement)});
}

} // namespace

// Sends a sample-count message for the resource in source 0 and repairs its integer answer in a
// second register. It then converts the count if floats are asked for, zeroes y, z and w, and
// applies the swizzle and saturation on the way to the destination temporary.
ErrorCode CVec4Translator::TranslateSampleInfo(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, 0, reference));
    TARN_TRY(RefusePayloadDescriptor(reference, "a sample count of a resource whose descriptor lies in the payload"));

    const SShaderSourceRegisterToken& resource = scope.SourceToken(0);
    const bool isRelative = resource.hasIndirectRegister != 0;
    // A relative resource needs its index in a register before the message is built.
    if (isRelative)
        TARN_TRY(scope.LoadSource(0, SHADER_MASK::XYZW));
    // The predicate is not applied: the query has no effect but its result.
    if (!scope.IsFullMask())
        TARN_TRY(scope.LoadDestination());
    const uint32_t rows = scope.MapRows();
    const std::array<uint32_t, 2> responseRows = scope.RowsOf([&](uint32_t index) { return scope.Second(index); });
    const uint32_t response = scope.Second();
    // Under a partial mask, two rows are joined into one value before the message and split again
    // after it.
    if (rows >= 2 && !scope.IsFullMask())
        TARN_TRY(scope.JoinRows(response, scope.MapRowSpan(responseRows)));

    if (il.GetOpcode() != IL_OPCODE::SAMPLE_COUNT_F32 && il.GetOpcode() != IL_OPCODE::SAMPLE_COUNT_U32)
        return TARN_FAIL("not a sample count");
    CRefPtr<CIRVec4SamplerInstructionCommon> query;
    TARN_TRY(CreateVec4SamplerInstruction(query, block.Pool(), VEC4_SAMPLE_COUNT, GetPlatform(), 0, false, GetExecutionWidth(),
                                          rows, isRelative, false));
    TARN_TRY(CIRDestination(IRRegister(response)).Fill(*query, 0));
    // The payload that the message builds takes registers of its own.
    query->SetDestinationRegister(1, m_vec4RegisterMap->NewRegisters(query->Destination(1).RegisterCount()));
    // The index of a relative resource is element 0 of the loaded source.
    if (isRelative)
        TARN_TRY(CIRSource(IRElement(scope.Source(0), 0)).Fill(*query, query->GetResourceSourceIndex()));
    TARN_TRY(CIRSource(IRRegister(m_vec4RegisterMap->GetCachedRegister1())).Fill(*query, query->GetHeaderSourceIndex()));
    query->SetCoordinateModifiers({.isNegated = resource.negate != 0, .isAbsolute = resource.absolute != 0});
    query->SetResource(resource.number, reference.number);
    CopyOpcodeFlags(il, *query);
    TARN_TRY(block.AppendInstruction(std::move(query)));
    if (rows >= 2)
        TARN_TRY(scope.SplitRows(response, scope.MapRowSpan(responseRows)));

    // The hardware's answers corrected: x is the count, w the pattern that it is tested by.
    const SHardwareWorkarounds& workarounds = GetWorkarounds();
    // Where the pattern codes are one higher, both thresholds below move up with them: w = 3 then
    // gives 0 under the zero fix-up, where it would otherwise meet the limit of 3 and give 2.
    const bool patternsOneHigher = workarounds.Has(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE);
    // This must come before the next correction, which writes 2 into x. In the reverse order that
    // 2 would become 4.
    if (workarounds.Has(WORKAROUND::SAMPLE_COUNT_TWO_AS_FOUR))
        TARN_TRY(CorrectCount(scope, response, ReplicatedSwizzle(0), IL_COMPARISON::EQUAL, 2, 4));
    if (GetPlatform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C)
        TARN_TRY(CorrectCount(scope, response, ReplicatedSwizzle(3), IL_COMPARISON::GREATER_EQUAL, patternsOneHigher ? 4 : 3, 2));
    if (workarounds.Has(WORKAROUND::SAMPLE_COUNT_ZERO_FIXUP))
        TARN_TRY(CorrectCount(scope, response, ReplicatedSwizzle(3), IL_COMPARISON::EQUAL, patternsOneHigher ? 3 : 2, 0));

    // Conversion waits until the corrections are done, because they compare and write integers.
    if (il.GetOpcode() == IL_OPCODE::SAMPLE_COUNT_F32)
        TARN_TRY(scope.Operation({.opcode = VEC4_U32_TO_F32, .rows = rows, .copiesOpcodeFlags = false}, {IRRegister(response)},
                                 {IRRegister(response)}));
    // Clearing w here ends its use as the pattern, so no correction may follow. Zero has the same
    // bits as an integer and a float, so both opcodes share this move.
    TARN_TRY(scope.Operation({.opcode = VEC4_MOV_PACKED_IMM_F32, .copiesOpcodeFlags = false},
                             {IRRegister(response).Channels(g_cYZW)}, {IRImmediate(g_cPackedZeros)}));

    // A whole, unmodified result needs only a copy. Otherwise the swizzle picks channels: xxxx
    // spreads the count to all four, yyyy gives zeros.
    if (!scope.Saturates() && scope.IsFullMask() && scope.HasIdentitySwizzle(0))
        TARN_TRY(scope.IR(rows).Copy(IRRegister(scope.Temporary()), IRRegister(response)));
    else
        TARN_TRY(scope.Operation({.opcode = VEC4_MOV, .rows = rows, .copiesOpcodeFlags = false, .saturates = scope.Saturates()},
                                 {scope.Result().Typed(IR_TYPE::F32)}, {IRRegister(response).Channels(scope.Swizzle(0))}));
    return scope.Store();
}

ErrorCode CVec4Translator::TranslateResourceForward(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The comparison samples at a level and the multisample load are served by the sampling handler as they are.
    static constexpr IL_OPCODE g_cForwarded[] = {IL_OPCODE::SAMPLE_CMP_LOD, IL_OPCODE::SAMPLE_PROJ_CMP_LOD,
                                                 IL_OPCODE::LOAD_TEXEL_MS};
    // An opcode added to this list must also be one that TranslateSample accepts, since the
    // instruction is passed on unchanged.
    if (std::ranges::find(g_cForwarded, il.GetOpcode()) == std::end(g_cForwarded))
        return TARN_FAIL("not a form that another sampling handler serves");
    return TranslateSample(il, block);
}

} // namespace TARN
