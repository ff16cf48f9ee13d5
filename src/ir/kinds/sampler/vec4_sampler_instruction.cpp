/*
 * Creates the vec4 sampler instructions, sizes their operands and answers questions about them for
 * the register allocation and the header. The table of forms drives the shared layer: Initialize
 * looks up the form once and derives from it the source count, the payload and the message length.
 * Sources are laid out from both ends, parameters from index 0 and the optional index sources back
 * from the header at the end. The generic class keeps the attributes that equality compares, and
 * the shared layer adds its own flags to that comparison.
 */
#include "ir/kinds/sampler/vec4_sampler_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/sampler/vec4_sampler_forms.h"
#include "ir/opcode_table.h"
#include "support/status.h"

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CreateVec4SamplerInstruction(CRefPtr<CIRVec4SamplerInstructionCommon>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t coordinateCount, bool isArray, uint32_t width,
                                       uint32_t registerCount, bool hasResourceSource, bool hasSamplerSource)
{
    using LoomA = CIRVec4SamplerInstructionLoomA;
    using Classes = SGenerationClasses<CIRVec4SamplerInstructionCommon, LoomA, LoomA, LoomA, CIRVec4SamplerInstructionLoomD>;
    TARN_REQUIRE(GetIROpcodeRow(opcode).kind == IR_KIND::VEC4_SAMPLER);
    // The platform picks the class: the three earlier slots share LoomA and the last one is LoomD.
    // `registerCount` isn't a constructor argument, since the operands are sized by the virtual
    // Initialize, which a base constructor couldn't dispatch to the final class.
    return Initialized(made,
                       Classes::New(pool, platform, opcode, coordinateCount, isArray, width, hasResourceSource, hasSamplerSource),
                       registerCount);
}

ErrorCode CreateMergedTexelLoadInstruction(CRefPtr<CIRVec4SamplerInstruction>& made, CObjectPool& pool,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
{
    return Initialized(made, SEveryGeneration<CIRVec4SamplerInstruction>::New(pool, platform, VEC4_LOAD_TEXEL_MERGED, width),
                       registerCount);
}

// ---- The generic class

ErrorCode CIRVec4SamplerInstruction::Initialize(uint32_t registerCount)
{
    // The vec4 sampler functions with an explicit level or gradients.
    if (IsAnyOf(Opcode(), VEC4_LOAD_TEXEL, VEC4_SAMPLE_LOD, VEC4_RESOURCE_SIZE, VEC4_SAMPLE_CMP_LOD_ZERO, VEC4_SAMPLE_GRAD))
    {
        // VEC4_SAMPLE_LOD has one parameter source here, although its form lists two. The other
        // opcodes admitted above all have a row, so the lookup can't give null. VEC4_SAMPLE_GRAD
        // gets 3 + 1 = 4 sources.
        const uint32_t parameters = Opcode() == VEC4_SAMPLE_LOD ? 1 : FindVec4SamplerForm(Opcode())->sourceCount;
        TARN_TRY(AllocateOperands({.sources = parameters + 1, .destinations = 1}, 1));
        LastSource().SetRegisterCount(registerCount);
        Destination(0).SetRegisterCount(registerCount);
        // Sums the registers of the sources, so it has to follow the change to the last source.
        SetMessageLength(CountSourceRegisters());
        return ErrorCode::Ok();
    }

    // Two leading sources and four offsets make 6 sources. With a `registerCount` of 2 the
    // destination takes 4 * 2 = 8 registers, while the message length stays 4.
    constexpr uint32_t mergedLoads = 4;
    TARN_REQUIRE(Opcode() == VEC4_LOAD_TEXEL_MERGED);
    TARN_TRY(AllocateOperands({.sources = 2 + mergedLoads, .destinations = 1}));
    Source(0).SetRegisterCount(1);
    Source(1).SetRegisterCount(1);
    Destination(0).SetRegisterCount(mergedLoads * registerCount);
    SetMessageLength(mergedLoads);
    return ErrorCode::Ok();
}

void CIRVec4SamplerInstruction::SetResource(uint32_t index, uint32_t rangeIndex)
{
    m_attributes.resourceIndex = index;
    m_attributes.resourceRangeIndex = rangeIndex;
}

void CIRVec4SamplerInstruction::SetSampler(uint32_t samplerRegister, uint32_t index)
{
    m_attributes.samplerRegister = samplerRegister;
    m_attributes.samplerIndex = index;
}

bool CIRVec4SamplerInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    // The cast is unchecked, so `other` has to be a vec4 sampler instruction already. The
    // defaulted comparison covers each field of SAttributes, including those added later.
    return m_attributes == static_cast<const CIRVec4SamplerInstruction&>(other).m_attributes;
}

// ---- The shared layer

CIRVec4SamplerInstructionCommon::CIRVec4SamplerInstructionCommon(CObjectPool& pool, IR_OPCODE opcode, uint32_t coordinateCount,
                                                                 bool isArray, uint32_t width, bool hasResourceSource,
                                                                 bool hasSamplerSource)
    : CIRVec4SamplerInstruction(pool, opcode, width), m_coordinateCount(coordinateCount), m_isArray(isArray),
      m_hasResourceSource(hasResourceSource), m_hasSamplerSource(hasSamplerSource)
{
}

ErrorCode CIRVec4SamplerInstructionCommon::Initialize(uint32_t registerCount)
{
    m_form = FindVec4SamplerForm(Opcode());
    TARN_REQUIRE(m_form != nullptr);
    // Has to precede the allocation, which counts this flag as a source. A sampler index requested
    // for a message such as VEC4_LOAD_TEXEL is dropped here.
    m_hasSamplerSource = m_hasSamplerSource && m_form->usesSampler;
    // The derivatives of two coordinates fit in one register.
    m_payloadLength = m_form->payloadLength - (Opcode() == VEC4_SAMPLE_GRAD && GetDimensionCount() < 3);

    // VEC4_SAMPLE_LOD with both index sources gets 2 + 1 + 1 + 1 = 5: coordinates 0, level 1,
    // resource 2, sampler 3, header 4.
    TARN_TRY(
        AllocateOperands({.sources = m_form->sourceCount + m_hasResourceSource + m_hasSamplerSource + 1u, .destinations = 2}, 1));
    LastSource().SetRegisterCount(registerCount);
    if (Opcode() == VEC4_LOAD_TEXEL_MS)
        Source(m_form->sourceCount - 1u).SetRegisterCount(registerCount);
    Destination(0).SetRegisterCount(registerCount);
    // The header is one register whatever `registerCount` is. VEC4_SAMPLE_GRAD with two dimensions
    // and a `registerCount` of 1 has a payload of 3 - 1 = 2 and a length of 3, which makes 6 IR
    // registers at width 4. VEC4_SAMPLE_COUNT sends the header alone, length 1.
    SetMessageLength(1 + m_payloadLength * registerCount);
    // At width 4 an IR register is half a native one.
    Destination(PAYLOAD).SetRegisterCount(MessageLength() * (Width() == 4 ? 2 : 1));
    return ErrorCode::Ok();
}

IL_REGISTER_TYPE CIRVec4SamplerInstructionCommon::GetResourceKind() const
{
    return m_usesViewBinding ? IL_REGISTER_TYPE::UAV : IL_REGISTER_TYPE::RESOURCE;
}

bool CIRVec4SamplerInstructionCommon::HasSameAttributes(const CIRInstruction& instruction) const
{
    const auto& other = static_cast<const CIRVec4SamplerInstructionCommon&>(instruction);
    // Stricter than the header needs: two different channels count as a difference even while the
    // flag is off and both would send 0.
    return m_channelSelect == other.m_channelSelect && m_hasChannelSelect == other.m_hasChannelSelect &&
           m_hasResourceSource == other.m_hasResourceSource && m_hasSamplerSource == other.m_hasSamplerSource &&
           m_usesViewBinding == other.m_usesViewBinding && CIRVec4SamplerInstruction::HasSameAttributes(other);
}

bool CIRVec4SamplerInstructionCommon::AcceptsScalarSources() const
{
    // The gathers with a reference or offsets are excluded.
    return !IsAnyOf(Opcode(), VEC4_GATHER4_CMP, VEC4_GATHER4_OFFSET, VEC4_GATHER4_OFFSET_CMP);
}

LANE_GROUP CIRVec4SamplerInstructionCommon::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // The first payload register is the header, which has to be written whole and not just for the
    // enabled lanes.
    const bool isHeader = destination == PAYLOAD && part == 0;
    return IsNoMask() || isHeader || ChannelGroup() != 0 ? LANE_GROUP::ALL : QuarterLanes(0);
}

// Offset 1 is the register after the header, which takes the coordinates whole. If they can be
// allocated there from the start, no copy is needed.
std::optional<SSourceRegister> CIRVec4SamplerInstructionCommon::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    // The comparing gather with offsets writes its reference value into the coordinates' register.
    // The sample count and the offset gather with a reference are excluded as well.
    if (destination != PAYLOAD || offset != 1 || Width() == 4 || GetCoordinateModifiers().Any() ||
        IsAnyOf(Opcode(), VEC4_SAMPLE_COUNT, VEC4_GATHER4_OFFSET_CMP))
        return {};
    const SIROperand& coordinates = Source(0);
    // Whatever a copy would have to change rules the tie out: a replicated or immediate value and
    // a reordering swizzle here, modifiers above.
    if (coordinates.IsReplicated() || coordinates.IsImmediate() || coordinates.Swizzle() != g_cIdentitySwizzle)
        return {};
    return SSourceRegister{};
}

SSamplerControl CIRVec4SamplerInstructionCommon::GetHeaderControl() const
{
    // Without the flag the gather channel is 0, whatever SetChannelSelect stored.
    return SSamplerControl{.offsets = GetTexelOffsets(), .gatherChannel = m_hasChannelSelect ? m_channelSelect : 0};
}

SSamplerControl CIRVec4SamplerInstructionLoomD::GetHeaderControl() const
{
    // Starts from the shared control word, so the offsets and the gather channel are kept.
    SSamplerControl control = CIRVec4SamplerInstructionCommon::GetHeaderControl();
    control.isVec4 = true;
    return control;
}

} // namespace TARN
