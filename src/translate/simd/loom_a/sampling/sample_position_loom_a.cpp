// The position of a sample within its pixel. A query message answers the resource's (or the render target's) sample
// count in x and the code of its sample pattern in w; the position then comes from the standard tables, chosen by
// conditionals on those two answers and by predicated moves on the sample number. A sample number beyond the pattern
// matches no compare and leaves the position at 0.
#include "compiler/shader/shader.h"
#include "translate/sample_positions.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include "ir/kinds/sampler/sampler_instruction.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{
namespace
{

// Both constants name channels of source operand 0, because EmitSampleCountQuery splits the answer
// over that operand's four channel registers and EmitPatternTest reads it back from there.
constexpr uint32_t g_cQueryCount = 0;   ///< the channel of the query's answer that holds the sample count
constexpr uint32_t g_cQueryPattern = 3; ///< the channel that holds the pattern code

} // namespace

// Emits one compare per table entry and, under its flag, one move per written channel: a table of
// 4 entries with a two-channel mask gives 4 compares and 8 moves. The caller must already have
// opened the conditionals that select this table, since nothing here tests the count. The moves
// only overwrite, so the destination must hold its default beforehand.
ErrorCode CSimdTranslatorLoomA::EmitSamplePositionMoves(const CShaderInstruction& il, uint32_t instance, uint32_t count,
                                                        CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
    // This is the same flag register that EmitPatternTest compares into. Overwriting it here is
    // fine because the enclosing IF has already consumed it, and each later test sets it again
    // before use.
    const uint32_t flag = map.GetFlagRegister(0, instance);
    const SShaderSourceRegisterToken& index = GetSourceToken(il, 1);
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    // The swizzle comes from the resource operand, not from the sample number, and chooses which
    // table component goes to each destination channel.
    const uint8_t swizzle = static_cast<uint8_t>(GetSourceToken(il, 0).swizzle);
    const std::span<const SSamplePosition> positions = GetSamplePositions(count);
    for (uint32_t sample = 0; sample < positions.size(); ++sample)
    {
        // Only channel 0 of operand 1 holds the sample number. Its negate and absolute modifiers
        // are applied on the compare itself, so a register holding -3 with negate set matches
        // entry 3.
        SIRRegister number = IRRegister(map.GetSourceChannelRegister(1, 0, instance));
        number.isNegated = index.negate != 0;
        number.isAbsolute = index.absolute != 0;
        TARN_TRY(ir.Condition(IL_COMPARISON::EQUAL).Compare(IR_OPCODE::CMP_I32, IRFlag(flag), number, IRImmediate(sample)));
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                continue;
            // Each channel takes two bits of the swizzle. With 0xE4, channel 1 gives 0xE4 >> 2 =
            // 0x39, and 0x39 & 3 = 1, the second component.
            const float value = GetSamplePositionComponent(positions[sample], swizzle >> (2 * channel) & 3);
            // The immediate carries the raw bits of the float: 0.25 becomes 0x3E800000, where a
            // numeric conversion to integer would give 0.
            TARN_TRY(ir.Predicate(IRFlag(flag))
                         .Mov(IRRegister(map.GetDestinationChannelRegister(0, channel, instance)),
                              IRImmediate(std::bit_cast<uint32_t>(value))));
        }
    }
    return ErrorCode::Ok();
}

// Compares one channel of the query's answer with a constant and opens an IF on the result. The IF
// is still open on return, so each successful call needs a matching EmitEndIf from the caller. It
// must run after EmitSampleCountQuery, which fills the registers it reads.
ErrorCode CSimdTranslatorLoomA::EmitPatternTest(uint32_t instance, uint32_t queryChannel, uint32_t value,
                                                CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    TARN_TRY(Ir(block)
                 .At(InstanceLanes(instance))
                 .Condition(IL_COMPARISON::EQUAL)
                 .Compare(IR_OPCODE::CMP_I32, IRFlag(map.GetFlagRegister(0, instance)),
                          IRRegister(map.GetSourceChannelRegister(0, queryChannel, instance)), IRImmediate(value)));
    return EmitIfOnFlagRegister(instance, false, 0, block);
}

// The order matters: operands are loaded and the destination is cleared before the query, the
// query fills the registers the conditionals test, and the destination is written back only after
// the last conditional is closed.
ErrorCode CSimdTranslatorLoomA::TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block)
{
    SRegisterReference reference;
    TARN_TRY(ResolveQueriedResource(il, reference));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    // Shared by all the loads below and handed on to WriteMaskedDestination, so the same variable
    // has to go through every call.
    uint8_t flags = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        TARN_TRY(LoadSourceChannel(flags, il, 1, channel, block));
        TARN_TRY(LoadDestinationChannel(flags, il, 0, channel, block));
    }
    // The surface index must be loaded before the query, which reads it from channel 0 of operand
    // 0 and then overwrites that register with the sample count.
    if (resource.hasIndirectRegister)
        TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));

    const uint32_t instances = map.GetInstanceCount();
    // Lanes that match no pattern code, count or sample number keep this zero, as every later move
    // is predicated.
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        for (uint32_t instance = 0; instance < instances && (mask >> channel & 1) != 0; ++instance)
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Mov(IRRegister(map.GetDestinationChannelRegister(0, channel, instance)), IRImmediate(0u)));
    }

    TARN_TRY(EmitSampleCountQuery(il, reference, block));

    // Pattern codes as the hardware reports them: some report one higher.
    const uint32_t codeBias = GetWorkarounds().Has(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE) ? 1 : 0;
    // Code 1 covers two tables, so the count is tested inside it; code 3 alone selects the
    // two-sample table. With the bias the codes compared are 2 and 4. The outer tests exclude each
    // other, as do the inner ones, so a lane takes at most one table.
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        TARN_TRY(EmitPatternTest(instance, g_cQueryPattern, 1 + codeBias, block));
        for (const uint32_t count : {4u, 8u})
        {
            TARN_TRY(EmitPatternTest(instance, g_cQueryCount, count, block));
            TARN_TRY(EmitSamplePositionMoves(il, instance, count, block));
            TARN_TRY(EmitEndIf(block));
        }
        TARN_TRY(EmitEndIf(block));
        TARN_TRY(EmitPatternTest(instance, g_cQueryPattern, 3 + codeBias, block));
        TARN_TRY(EmitSamplePositionMoves(il, instance, 2, block));
        TARN_TRY(EmitEndIf(block));
    }

    return WriteMaskedDestination(flags, il, block);
}

// Called before anything is emitted, so a resource that is refused here leaves the block
// untouched.
ErrorCode CSimdTranslatorLoomA::ResolveQueriedResource(const CShaderInstruction& il, SRegisterReference& reference)
{
    ErrorCode status = ResolveSourceOperand(il, 0, reference);
    TARN_TRY(status);
    if (IsSourceFileThreeOrFive(reference, status))
        return TARN_FAIL("a query of a resource whose descriptor lies in the payload");
    return status;
}

// Writes back just the channels in the write mask; the others get no write at all, though
// TranslateSamplePosition loads all four.
ErrorCode CSimdTranslatorLoomA::WriteMaskedDestination(uint8_t& flags, const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            TARN_TRY(WriteDestinationChannel(flags, il, 0, channel, channel, block));
    }
    return ErrorCode::Ok();
}

// Sends one query per instance and unpacks each answer into the channel registers of source
// operand 0, whose former contents are lost. The request is the same for all instances; only the
// registers and lanes differ.
ErrorCode CSimdTranslatorLoomA::EmitSampleCountQuery(const CShaderInstruction& il, const SRegisterReference& reference,
                                                     CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const uint32_t instances = map.GetInstanceCount();
    // The rasterizer has its own opcode and never takes a surface index from a register, even if
    // the operand is marked as indirect.
    const bool isRasterizer = resource.type == IL_REGISTER_TYPE::RASTERIZER;
    SSamplerRequest request{
        .opcode = isRasterizer ? IR_OPCODE::SAMPLE_COUNT_RASTERIZER : IR_OPCODE::SAMPLE_COUNT,
        .offsets = {il.GetSourceAddressOffsetU(), il.GetSourceAddressOffsetV(), il.GetSourceAddressOffsetW()}};
    // A resource named through a register reads its surface index from the register loaded above.
    request.hasSurfaceSource = !isRasterizer && resource.hasIndirectRegister != 0;
    if (const CShader* shader = GetShader())
        request.shaderStage = shader->GetStage();
    const uint32_t rows = map.GetRowCount();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        // The answer goes to a fresh register rather than straight to the operand's channels,
        // because the split below needs it whole as its source.
        const uint32_t answer = map.NewRegister();
        CRefPtr<CIRSamplerInstruction> query;
        if (request.hasSurfaceSource)
            TARN_TRY(
                ir.Sample(request, {IRRegister(answer)}, {IRRegister(map.GetSourceChannelRegister(0, 0, instance))}, &query));
        else
            TARN_TRY(ir.Sample(request, {IRRegister(answer)}, {}, &query));
        // All four channels are requested because the count sits in the first and the pattern code
        // in the last, and the split expects four. These setters need the instruction that Sample
        // returned through its last argument.
        query->SetChannelMask(g_cAllChannels);
        query->SetResourceKind(resource.type);
        query->SetResource(resource.number, reference.number);
        // The tag is read for every instance, and the group is taken only once the loop is done.
        query->SetGroupTag(GetSamplerMessageGroup());
        // A generation whose message takes a header reads it from the map's first payload register.
        if (query->NeedsMessageHeader())
            query->SetSourceRegister(query->GetHeaderSourceIndex(), map.GetCachedRegister1(), 0);
        TARN_TRY(ir.Split(
            IR_OPCODE::SPLIT,
            {IRRegister(map.GetSourceChannelRegister(0, 0, instance)), IRRegister(map.GetSourceChannelRegister(0, 1, instance)),
             IRRegister(map.GetSourceChannelRegister(0, 2, instance)), IRRegister(map.GetSourceChannelRegister(0, 3, instance))},
            IRRegister(answer), rows));
    }
    (void)TakeSamplerMessageGroup();
    return ErrorCode::Ok();
}

} // namespace TARN
