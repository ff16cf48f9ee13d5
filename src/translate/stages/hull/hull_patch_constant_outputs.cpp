// Around the program of a patch-constant phase: the registers' start values and the thread's instance, then the patch
// header and the patch-constant outputs written into the patch's output area.
#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "support/status.h"
#include "translate/stages/hull/hull_patch_constant_simd.h"

#include <tarn/shader_input_decl.h>

#include <array>

namespace TARN
{
namespace
{

/// Payload header elements: the output handle, the element that the prologue copies, the thread's instance.
constexpr uint32_t g_cHandleElement = 0;
constexpr uint32_t g_cCopiedElement = 1;
constexpr uint32_t g_cInstanceElement = 2;
constexpr uint32_t g_cInstanceShift = 17;
constexpr uint32_t g_cInstanceMask = 0x7F;
constexpr uint32_t g_cHandleMask = 0xFFFF;
/// The first slot of the patch-constant outputs: the patch header takes two.
constexpr uint32_t g_cFirstOutputSlot = 2;
/// The channel-mask bits of the even register of a lane's pair; those of the odd one follow.
constexpr uint32_t g_cMaskShift = 16;
constexpr uint32_t g_cFullPairMask = 0xFF0000;
/// Lanes of an output message.
constexpr uint32_t g_cLanes = CHullPatchConstantSimdTranslator::g_cMessageLanes;

/// Where the walk over the outputs stands in the message being filled.
struct SLaneWalk
{
    static constexpr uint32_t NO_REGISTER = UINT32_MAX;

    void Reset() { *this = {}; }

    uint32_t lane = 0;
    uint32_t gap = 0; ///< registers of the lane before the current one
    bool isStarted = false;
    bool isFull = false;
    std::array<uint32_t, g_cLanes> start = {NO_REGISTER, NO_REGISTER, NO_REGISTER, NO_REGISTER,
                                            NO_REGISTER, NO_REGISTER, NO_REGISTER, NO_REGISTER};
    std::array<uint32_t, g_cLanes> mask = {};
};

/// One output message of the lanes that the walk has filled, the even register of each lane's pair in rows 0 to 3 and
/// the odd one in rows 4 to 7: a channel mask where a lane or a lane's mask falls short, and the slot offset of each lane.
/// `isLast` ends the phase.
ErrorCode SendOutputMessage(CSimdTranslator& simd, CSimdRegisterMapHull& map, const CIRBuilder& ir, const SLaneWalk& walk,
                            bool isSinglePhase, bool isLast, CIRInstructionList& block)
{
    const CIRBuilder lanes = ir.NoMask();
    const SIRRegister handle = IRRegister(map.GetPatchHandleRegister());
    const auto rowSource = [&](uint32_t row) { return CIRSource(IRRegister(map.GetMessageRowRegister(row))); };
    const std::array<CIRSource, g_cChannelCount> evenRows = {rowSource(0), rowSource(1), rowSource(2), rowSource(3)};
    const std::array<CIRSource, g_cChannelCount> oddRows = {rowSource(4), rowSource(5), rowSource(6), rowSource(7)};
    bool isEveryLaneUsed = walk.lane == g_cLanes - 1;
    bool isEveryMaskFull = true;
    for (uint32_t lane = 0; lane <= walk.lane; ++lane)
    {
        isEveryLaneUsed = isEveryLaneUsed && walk.start[lane] != SLaneWalk::NO_REGISTER;
        isEveryMaskFull = isEveryMaskFull && walk.mask[lane] == g_cFullPairMask;
    }
    std::optional<CIRSource> channelMask;
    if (!(walk.isFull && isEveryLaneUsed && (isSinglePhase || isEveryMaskFull)))
    {
        const SIRRegister mask = IRRegister(map.NewRegister());
        TARN_TRY(lanes.Mov(mask, IRImmediate(0u)));
        for (uint32_t lane = 0; lane <= walk.lane; ++lane)
        {
            const uint32_t value = walk.start[lane] == SLaneWalk::NO_REGISTER ? 0
                                   : isSinglePhase                            ? g_cFullPairMask
                                                                              : walk.mask[lane];
            TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, mask, mask, IRImmediate(lane), IRImmediate(value)));
        }
        channelMask = mask;
    }
    // Lanes beyond the walk keep offset 0, which their channel mask leaves unwritten.
    const SIRRegister offsets = IRRegister(map.GetSlotOffsetRegister());
    TARN_TRY(lanes.Mov(offsets, IRImmediate(0u)));
    for (uint32_t lane = 0; lane <= walk.lane; ++lane)
    {
        TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, offsets, offsets, IRImmediate(lane), IRImmediate(walk.start[lane])));
    }
    return simd.EmitOutputWriteMessage(
        block, {.offset = g_cFirstOutputSlot, .endsPhase = isLast, .isNoMask = true},
        {.header = handle, .channelMask = channelMask, .slotOffsets = offsets, .firstGroup = evenRows, .secondGroup = oddRows});
}

} // namespace

void CHullPatchConstantSimdTranslator::CollectTessFactorOutputs()
{
    CollectTessFactorsFrom(Shader().GetOutputDeclarations(), true);
}

ErrorCode CHullPatchConstantSimdTranslator::EmitPrologue(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    // What the prologue makes belongs to no IL instruction.
    if (block.Id() == g_cOriginNone)
        block.SetId(g_cOriginPrologue);
    const CIRBuilder ir = Ir(block);
    CollectTessFactorOutputs();
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(Shader(), block));

    if (const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations(); HasDeclarations(outputs))
    {
        for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
        {
            for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
                TARN_TRY(ir.Mov(IRRegister(map.GetThirdTableElementRegister(number, channel, 0, 0)), IRImmediate(0u)));
        }
    }
    for (const uint32_t row : {1u, 0u})
    {
        for (const uint32_t header : GetHeaderRow(row))
            TARN_TRY(ir.Mov(IRRegister(header), IRImmediate(0u)));
    }

    const uint32_t payloadHeader = map.GetPayloadHeaderRegister();
    TARN_TRY(
        ir.Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetCopySourceRegister())}, {IRElement(payloadHeader, g_cCopiedElement)}));
    // The copied element is the patch's primitive id, which the phase's program reads as its own register.
    if (Shader().GetProgramData().declaresPrimitiveId)
        TARN_TRY(ir.Copy(IRRegister(map.GetFile10Register()), IRRegister(map.GetCopySourceRegister())));
    // The thread's instance is bits 17 to 23 of header element 2, counted within the phase from its instance base.
    const SIRRegister instance = IRRegister(map.GetPhaseInstanceRegister());
    TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {instance}, {IRElement(payloadHeader, g_cInstanceElement)}));
    TARN_TRY(ir.Alu(IR_OPCODE::SHR, instance, instance, IRImmediate(g_cInstanceShift)));
    // The mask writes every lane: the instance is the thread's, whichever lanes the dispatch enabled.
    TARN_TRY(ir.NoMask().Alu(IR_OPCODE::AND, instance, instance, IRImmediate(g_cInstanceMask)));
    if (const uint32_t base = PatchConstantPhase().GetPhaseData().firstInstance; base != 0)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, instance, instance, IRImmediate(0u - base)));

    const SIRRegister handle = IRRegister(map.GetPatchHandleRegister());
    TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(payloadHeader, g_cHandleElement)}));
    TARN_TRY(ir.Alu(IR_OPCODE::AND, handle, handle, IRImmediate(g_cHandleMask)));
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(payloadHeader)));
    TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, IRRegister(payloadHeader), IRRegister(payloadHeader),
                             IRImmediate(g_cInstanceElement), IRImmediate(0u)));
    TARN_TRY(EmitCallStackSetup(block));

    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    if (inputs && inputs->HasIndexing() && GetMaxInputNumber() + 1 != GetInputCount())
        TARN_TRY(EmitRankTable(block, map.GetInputRemapRegister(), *inputs));
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    if (outputs && outputs->HasIndexing() && GetMaxOutputNumber() + 1 != GetOutputCount())
        TARN_TRY(EmitRankTable(block, map.GetOutputRemapRegister(), *outputs));
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantSimdTranslator::EmitEpilogue(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    TARN_TRY(StagePatchHeader(block));
    TARN_TRY(EmitPatchConstantWrites(block, Shader().GetOutputDeclarations()));
    // The code after the phase reads the whole header from the payload's register, which the phase changed: the copy back
    // writes every lane, and its value is kept in that register.
    CRefPtr<CIRDataMovementInstructionLoomA> restore;
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetSavedHeaderRegister()), &restore));
    TARN_TRY(map.RecordPayloadRestore(PAYLOAD_USAGE::THREAD_HEADER, *restore));
    if (m_singleInstance && !IsOpenGL())
        TARN_TRY(HandBackPatchHeader(block));
    // The payload registers are kept to the end of the thread, after the header words: the thread end sends the payload's
    // header and the patch header, so nothing that allocation puts in front of a header word (a fill or a copy of its
    // value) may take one of their registers.
    return EmitPayloadUses(block);
}

ErrorCode CHullPatchConstantSimdTranslator::HandBackPatchHeader(CIRInstructionList& block)
{
    // One thread a patch: the written header words go to the payload register that the thread end sends.
    const uint32_t payload = HullMap().GetPatchHeaderPayloadRegister();
    const std::array<uint32_t, 2> written = {m_patchHeaderMask.low, m_patchHeaderMask.high};
    for (uint32_t row = 0; row < 2; ++row)
    {
        const SRegisterVector header = GetHeaderRow(row);
        for (uint32_t component = 0; component < g_cChannelCount; ++component)
        {
            if ((written[row] >> component & 1) == 0)
                continue;
            // It has no destination: the kernel records the payload register that it writes, which the thread end sends.
            CRefPtr<CIRAluInstruction> write;
            TARN_TRY(CreateAluInstruction(write, block.Pool(), IR_OPCODE::WRITE_FIXED_REGISTER, GetPlatform(),
                                          GetExecutionWidth(), HullMap().GetRowCount()));
            TARN_TRY(CIRSource(IRElement(payload, g_cPatchHeaderRowWords * row + component)).Fill(*write, 0));
            TARN_TRY(CIRSource(IRRegister(header[component])).Fill(*write, 1));
            TARN_TRY(block.AppendInstruction(std::move(write)));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantSimdTranslator::StagePatchHeader(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const auto staged = [&](uint32_t position) {
        return map.GetDestinationChannelRegister(position, m_tessFactorChannel[position], 0);
    };
    for (uint32_t position = 0; position < g_cPatchHeaderWords; ++position)
    {
        if (m_tessFactorRegister[position] == g_cNoTessFactorRegister)
            continue;
        TARN_TRY(CopyRegisterToOutput(block, IL_REGISTER_TYPE::OUTPUT, m_tessFactorRegister[position],
                                      m_tessFactorChannel[position], position, m_tessFactorChannel[position], false));
    }

    bool hasAllFactors = true;
    for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
        hasAllFactors = hasAllFactors && m_tessFactorRegister[position] != g_cNoTessFactorRegister;
    const SHullShaderData& hull = HullShader().GetHullData();
    const bool adjusts = GetWorkarounds().Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && hasAllFactors &&
                         hull.domain == TESSELLATOR_DOMAIN_TYPE::QUAD &&
                         hull.partitioning == TESSELLATOR_PARTITIONING_TYPE::INTEGER;
    if (adjusts)
    {
        std::array<uint32_t, 6> factors;
        for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
            factors[position - g_cFirstTessFactorPosition] = staged(position);
        TARN_TRY(EmitInsideFactorAdjustment(block, factors));
    }
    for (uint32_t position = adjusts ? g_cPatchHeaderRowWords : 0; position < g_cPatchHeaderWords; ++position)
    {
        if (m_tessFactorRegister[position] == g_cNoTessFactorRegister)
            continue;
        const uint32_t header = map.GetHeaderRowRegister(position / g_cPatchHeaderRowWords, position % g_cPatchHeaderRowWords);
        TARN_TRY(ir.Mov(IRRegister(header), IRRegister(staged(position))));
    }
    // Where other phases write some of the factors, the last of the phases checks them all and the others leave it.
    const SFactorCheckPlan plan = PlanFactorChecks(HullShader(), GetWorkarounds());
    if (!plan.Checks(PatchConstantPhase()))
        return ErrorCode::Ok();
    TARN_TRY(ReadBackFactors(block, plan));
    return EmitTessFactorProcessing(block, hull.domain, hull.partitioning);
}

ErrorCode CHullPatchConstantSimdTranslator::ReadBackFactors(CIRInstructionList& block, const SFactorCheckPlan& plan)
{
    // The factors of the earlier phases lie among the patch-constant outputs in the output area. They go into the staged
    // header for the checks alone: the header words stay unmarked, as the phases that wrote them wrote them there.
    CSimdRegisterMapHull& map = HullMap();
    // The channels of each register read, by the first position whose factor it holds.
    std::array<SRegisterVector, g_cPatchHeaderWords> values = {};
    for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
    {
        if (!plan.ReadsBack(PatchConstantPhase(), position) || m_tessFactorRegister[position] != g_cNoTessFactorRegister)
            continue;
        const uint32_t first = plan.FirstPositionOfRegister(position);
        if (first == position)
        {
            for (uint32_t& value : values[position])
                value = map.NewRegister();
            TARN_TRY(ReadOutputSlot(block, map.GetPatchHandleRegister(), plan.registers[position] + g_cFirstOutputSlot,
                                    values[position]));
        }
        TARN_TRY(Ir(block).Mov(
            IRRegister(map.GetHeaderRowRegister(position / g_cPatchHeaderRowWords, position % g_cPatchHeaderRowWords)),
            IRRegister(values[first][plan.channels[position]])));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantSimdTranslator::EmitPatchConstantWrites(CIRInstructionList& block, const CShaderOutputDecl* outputs)
{
    TARN_TRY(EmitProbeEnd(Shader(), PROBE_PATH::SIMD, block));
    TARN_TRY(WritePatchHeader(block));
    if (!HasDeclarations(outputs))
        return ErrorCode::Ok();
    return WritePatchConstantOutputs(block, outputs);
}

ErrorCode CHullPatchConstantSimdTranslator::WritePatchHeader(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    CSimdTranslator& simd = GetSimdTranslator();
    const bool writesHeaderAtEnd = m_singleInstance && !IsOpenGL();

    // The header words that the phase wrote, under a channel mask of one bit a word.
    const uint32_t headerMask = (m_patchHeaderMask.high << g_cPatchHeaderRowWords | m_patchHeaderMask.low) << g_cMaskShift;
    const SIRRegister handle = IRRegister(map.GetPatchHandleRegister());
    if (!writesHeaderAtEnd && headerMask != 0)
    {
        const SIRRegister mask = IRRegister(map.NewRegister());
        TARN_TRY(ir.Mov(mask, IRImmediate(headerMask)));
        std::array<CIRSource, g_cPatchHeaderRowWords> rows[2] = {{IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)},
                                                                 {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)}};
        for (uint32_t row = 0; row < 2; ++row)
        {
            const SRegisterVector header = GetHeaderRow(row);
            for (uint32_t component = 0; component < g_cChannelCount; ++component)
                rows[row][component] = IRRegister(header[component]);
        }
        TARN_TRY(simd.EmitOutputWriteMessage(
            block, {.offset = 0},
            {.header = handle, .channelMask = mask, .slotOffsets = {}, .firstGroup = rows[0], .secondGroup = rows[1]}));
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantSimdTranslator::WritePatchConstantOutputs(CIRInstructionList& block, const CShaderOutputDecl* outputs)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    CSimdTranslator& simd = GetSimdTranslator();
    const SIRRegister handle = IRRegister(map.GetPatchHandleRegister());
    // The patch section runs in lane 0 only, while every lane of the messages below carries registers of the patch; the
    // handle, the zeroed rows, masks and offsets and the messages themselves therefore take every lane.
    const CIRBuilder lanes = ir.NoMask();
    TARN_TRY(lanes.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(handle.number, 0)}));

    // The program's values sit in lane 0; a message gives each lane one pair of registers of the patch, the even register
    // in rows 0 to 3 and the odd one in rows 4 to 7.
    const SHullShaderData& hull = HullShader().GetHullData();
    const bool isSinglePhase = hull.forks.phases.Size() + hull.joins.phases.Size() == 1;
    for (uint32_t row = 0; row < CSimdRegisterMapHull::MESSAGE_ROWS; ++row)
        TARN_TRY(lanes.Mov(IRRegister(map.GetMessageRowRegister(row)), IRImmediate(0u)));

    SLaneWalk walk;

    const uint32_t highest = outputs->GetMaxNumber();
    for (uint32_t number = 0; number <= highest; ++number)
    {
        if (!outputs->IsDeclared(number))
        {
            walk.gap += walk.isStarted ? 1 : 0;
            continue;
        }
        if (walk.isStarted)
        {
            // A lane holds two consecutive registers from an even one; a gap of two or more, or an even register after
            // an odd one, opens the next lane.
            if (walk.gap >= 2)
            {
                ++walk.lane;
                walk.gap &= 1;
            }
            if ((walk.gap & 1) != 0 && (number & 1) == 0)
            {
                ++walk.lane;
                walk.gap = 0;
            }
        }
        walk.isStarted = true;
        if (walk.lane == g_cLanes)
        {
            walk.lane = g_cLanes - 1;
            TARN_TRY(SendOutputMessage(simd, map, ir, walk, isSinglePhase, false, block));
            walk.Reset();
            walk.isStarted = true;
        }
        if (walk.start[walk.lane] == SLaneWalk::NO_REGISTER)
            walk.start[walk.lane] = number & ~1u;
        const bool isLast = number == highest;
        const uint32_t channels = static_cast<uint32_t>(outputs->GetMask(number));
        if (!isSinglePhase)
            walk.mask[walk.lane] |= channels << (g_cMaskShift + g_cChannelCount * (number & 1));
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((channels >> channel & 1) == 0)
                continue;
            TARN_TRY(CopyRegisterToOutput(block, IL_REGISTER_TYPE::OUTPUT, number, channel, number, channel, true));
            const SIRRegister row = IRRegister(map.GetMessageRowRegister((number & 1) * g_cChannelCount + channel));
            TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, row, row, IRImmediate(walk.lane),
                                     IRElement(map.GetThirdTableElementRegister(number, channel, 0, 0), 0)));
        }
        walk.isFull = walk.lane == g_cLanes - 1 && walk.gap == 1;
        if (!walk.isFull && !isLast)
        {
            ++walk.gap;
            continue;
        }
        TARN_TRY(SendOutputMessage(simd, map, ir, walk, isSinglePhase, isLast, block));
        walk.Reset();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
