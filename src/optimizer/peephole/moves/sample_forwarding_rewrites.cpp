// In short pixel shaders a sample often produces the colour that a render-target write sends out as it is: the response is
// split into its channel registers and those are the write's colour, in order. The sampler can then send its response to
// the render target itself: the sample loses its response and takes the write's place, the split and the write go.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/workarounds.h"
#include "ir/def_use.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/opcode_set.h"
#include "optimizer/peephole/peephole_pass.h"
#include "optimizer/translator_services.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The sample forms whose response may go to the render target.
constexpr COpcodeSet g_cForwardedSamples{Run(SAMPLE, SAMPLE_RESERVED_C), SAMPLE_RESERVED_NO_OPERANDS, SAMPLE_LOD_ZERO,
                                         Run(SAMPLE_RESERVED_D, SAMPLE_CMP_LOD_ALT)};

/// Wider than this, a sample is split in halves where the workarounds ask it.
constexpr uint32_t g_cNarrowWidth = 8;

/// The lanes 16 to 31 of a thread of 32.
constexpr uint32_t g_cUpperHalfGroup = 2;
constexpr uint32_t g_cHalfThreadWidth = 16;

/// The source reads the destination's register as the destination wrote it.
bool ReadsAsWritten(const SIROperand& source, const SIROperand& destination)
{
    return destination.IsPresent() && source.IsRegister(destination.Register()) &&
           source.RegisterCount() == destination.RegisterCount() && !source.IsImmediate() && !source.HasModifier() &&
           !source.IsScalar() && !source.IsReplicated() && !source.HasNarrowView() && source.Element() == 0 &&
           source.View() == destination.View();
}

/// The one instruction that reads the register; none when another reads it too or nothing does.
CIRInstruction* FindOnlyUser(const CDefUseChains& chains, const SIROperand& destination)
{
    if (!destination.IsPresent() || destination.Register() >= chains.GetRegisterCount() ||
        !chains.HasUseCount(destination.Register(), 1))
        return nullptr;
    return chains.GetUse(destination.Register(), 0);
}

/// Where the instruction stands in the block, from `from` on; the block's end when it does not.
CIRPosition FindPosition(CBasicBlock& block, CIRPosition from, const CIRInstruction* instruction)
{
    CIRPosition position = from;
    while (position != block.end() && &*position != instruction)
        position = position.Next();
    return position;
}

/// Whether nothing between the sample and the write changes what the sample reads, or has side effects.
bool IsForwardingPathClear(CIRPosition cursor, CIRPosition writePosition, const CIRInstruction& split,
                           const CIRInstruction& sample)
{
    for (CIRPosition between = cursor.Next(); between != writePosition; between = between.Next())
    {
        if (between->IsRemoved() || &*between == &split)
            continue;
        // A store may write what the sample reads, and a discard would take lanes from the quads of its derivatives.
        if (between->HasSideEffects())
            return false;
        for (const SIROperand& written : between->DestinationSlots())
        {
            for (const SIROperand& read : sample.SourceSlots())
            {
                if (written.IsPresent() && read.IsPresent() && !read.IsImmediate() && read.IsRegister(written.Register()))
                    return false;
            }
        }
    }

    return true;
}

} // namespace

bool CPeepholePass::IsSamplerRewriteCandidate(const CIRInstruction& instruction) const
{
    if (instruction.Kind() != IR_KIND::SAMPLER || !g_cForwardedSamples.Contains(instruction.Opcode()))
        return false;
    const auto& sampler = static_cast<const CIRSamplerInstruction&>(instruction);
    if (!(sampler.IsWidenable() && sampler.LaneUse() != LANE_USE::FIXED_WIDTH) && !sampler.HasExtraResponseRegister())
        return false;
    if (sampler.GetDestinationCount() == 0)
        return false;
    const bool isNarrowResult = sampler.Destination(0).HasSelector();
    const bool isWide = sampler.Width() > g_cNarrowWidth;
    const SHardwareWorkarounds& workarounds = Translator().GetWorkarounds();
    if (workarounds.Has(WORKAROUND::NO_SIMD16_NARROW_SAMPLE_FORWARDING) && isWide && isNarrowResult)
        return false;
    if (workarounds.Has(WORKAROUND::NO_SIMD16_FULL_SAMPLE_FORWARDING) && isWide)
        return isNarrowResult;
    return true;
}

ErrorCode CPeepholePass::ForwardSampleToRenderTargetWrite(CBasicBlock& block, CIRPosition& cursor, bool& isMoved)
{
    isMoved = false;
    auto& sample = static_cast<CIRSamplerInstruction&>(*cursor);
    // Only the sampler of LoomC and later can send its response to the render target.
    if (Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C)
        return ErrorCode::Ok();
    if (sample.GetDestinationCount() == 0 || !sample.Destination(0).IsPresent() || sample.GetFlagSourceCount() != 0)
        return ErrorCode::Ok();
    // The message takes the render target in its header, which it must still have; it sends under the lanes of the write.
    if (!sample.HasMessageHeader() || sample.IsPredicated() || sample.EndsThread() || sample.GetNoResponse())
        return ErrorCode::Ok();

    CIRInstruction* split = nullptr;
    CIRRenderTargetWriteInstruction* forwardedTo = FindForwardingWrite(sample, split);
    if (!forwardedTo)
        return ErrorCode::Ok();
    CIRRenderTargetWriteInstruction& target = *forwardedTo;
    TARN_REQUIRE(sample.Block() != nullptr && target.Block() != nullptr);
    // The sample moves down to the write: it must stay in its block, and what it reads must not change on the way.
    if (target.Block() != &block || split->Block() != &block)
        return ErrorCode::Ok();
    const CIRPosition writePosition = FindPosition(block, cursor.Next(), &target);
    if (writePosition == block.end())
        return ErrorCode::Ok();
    if (!IsForwardingPathClear(cursor, writePosition, *split, sample))
        return ErrorCode::Ok();

    if (Translator().DefersSampleForwarding())
    {
        CShader* shader = Translator().GetShader();
        CPixelShader* pixel = shader ? CPixelShader::From(*shader) : nullptr;
        TARN_REQUIRE(pixel != nullptr);
        pixel->GetPixelData().wasOutputRewritten = true;
        return ErrorCode::Ok();
    }

    const bool isNarrowResult = sample.Destination(0).HasSelector();
    const bool endsThread = target.EndsThread();
    sample.SetDescriptorHighFlag(endsThread);
    sample.SetNoResponse(true);
    sample.ClearDestinationDefinition(0, Chains());
    sample.SetDestinationRegisterCount(0, 0);
    sample.SetChannelMask(g_cAllChannels);

    // The sample takes the place right after the write.
    const CIRInstructionRef moved(&sample);
    cursor = block.RemoveInstruction(cursor);
    isMoved = true;
    sample.MarkRemoved(false);
    if (const ErrorCode inserted = block.InsertInstructionAfter(writePosition, moved); !inserted.Succeeded())
    {
        sample.MarkRemoved();
        return inserted;
    }
    if (!endsThread)
        m_forwardedSample = &sample;
    (isNarrowResult ? m_result.forwardsNarrowSample : m_result.forwardsFullSample) = true;

    TARN_TRY(PutLowerHalfSampleLast(block, cursor, sample, endsThread));

    RetireInstruction(target);
    RetireInstruction(*split);
    CountChange();
    return ErrorCode::Ok();
}

CIRRenderTargetWriteInstruction* CPeepholePass::FindForwardingWrite(const CIRSamplerInstruction& sample,
                                                                    CIRInstruction*& split) const
{
    const uint32_t width = sample.Width();
    split = FindOnlyUser(Chains(), sample.Destination(0));
    if (!split || split->Opcode() != SPLIT || split->Width() != width || split->IsRemoved() ||
        split->GetFlagDestinationCount() != 0)
        return nullptr;
    CIRInstruction* write = nullptr;
    for (const SIROperand& channel : split->DestinationSlots())
    {
        CIRInstruction* user = FindOnlyUser(Chains(), channel);
        if (!user || (write && user != write))
            return nullptr;
        write = user;
    }
    if (!write || write->Kind() != IR_KIND::RENDER_TARGET_WRITE || !IsAnyOf(write->Opcode(), RT_WRITE_SIMD16, RT_WRITE_SIMD8) ||
        write->Width() != width || write->IsRemoved())
        return nullptr;
    auto& target = static_cast<CIRRenderTargetWriteInstruction&>(*write);
    const uint32_t channels = target.GetPayloadSourceCount();
    // LoomD's write has a source for the sample that a sample-rate phase names in the header; otherwise it is not sent.
    if (split->GetDestinationCount() != channels || target.GetSourceCount() != channels + target.GetExtraSourceCount() ||
        target.GetFlagSourceCount() != 0 || target.UsesExtraSource())
        return nullptr;
    for (uint32_t channel = 0; channel < channels; ++channel)
    {
        if (!ReadsAsWritten(target.Source(channel), split->Destination(channel)))
            return nullptr;
    }
    // The sampler writes what it read to render target 0, unclamped, under its own lanes: a write that does anything else
    // with the colour, or with other lanes, keeps it.
    if (target.GetRenderTargetIndex() != 0 || target.UsesDedicatedEntry() || target.ClampsColor() || target.HasMessageHeader() ||
        target.IsPredicated() || target.IsNoMask() != sample.IsNoMask() || target.ChannelGroup() != sample.ChannelGroup())
        return nullptr;
    return &target;
}

ErrorCode CPeepholePass::PutLowerHalfSampleLast(CBasicBlock& block, CIRPosition& cursor, CIRSamplerInstruction& sample,
                                                bool endsThread)
{
    // In a thread of 32 the write of the upper half ends the thread; an earlier forwarded sample of the block, of the
    // lower half, goes after it and ends the thread instead.
    // Nothing to do when no earlier sample of the block was forwarded.
    const CIRPosition earlierPosition = m_forwardedSample ? FindPosition(block, block.begin(), m_forwardedSample) : block.end();
    const uint32_t width = sample.Width();
    if (endsThread && width == g_cHalfThreadWidth && sample.ChannelGroup() == g_cUpperHalfGroup && earlierPosition != block.end())
    {
        CIRInstruction& earlier = *earlierPosition;
        const CIRPosition samplePosition = FindPosition(block, block.begin(), &sample);
        if (samplePosition != block.end())
        {
            if (cursor == earlierPosition)
                cursor = cursor.Next();
            const CIRInstructionRef later(&earlier);
            block.RemoveInstruction(earlierPosition);
            earlier.MarkRemoved(false);
            if (const ErrorCode inserted = block.InsertInstructionAfter(samplePosition, later); !inserted.Succeeded())
            {
                earlier.MarkRemoved();
                return inserted;
            }
            static_cast<CIRSamplerInstruction&>(earlier).SetDescriptorHighFlag(true);
            sample.SetDescriptorHighFlag(false);
            m_forwardedSample = nullptr;
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
