// What the control-point phase writes into the patch's output area: each lane's output control point, the barrier among
// the threads of the patch, and for OpenGL the patch constants and the patch header.
//
// The output area of a patch, in slots of four channels: the patch header in slots 0 and 1, the patch-constant registers
// from slot 2 (register r at slot r + 2, P slots, P even), then the output control points, A slots each (A even).
#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "support/status.h"
#include "translate/stages/hull/hull_control_point_simd.h"
#include "translate/stages/hull/hull_output_flush.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

// Emits the messages that store a hull program's results in the patch's output area. Slot
// positions come from the declarations, and each lane's offsets go through one shared slot-offset
// register, which several methods here overwrite, so a method that writes with it fills it first.
// The epilogue calls either EmitSkippedOutputs, which passes the inputs through, or
// EmitControlPointOutputs. For OpenGL the latter is followed by EmitInstanceBarrier when a patch
// has several threads, then by EmitPatchConstantOutputs. Tessellation factors wait in the
// patch-constant registers, filled from the payload or by StorePatchConstantOutput, until that
// last step gathers them into the patch header.
constexpr uint32_t g_cChannelMaskShift = 16;
/// Registers of a message's data group, one a channel.
constexpr uint32_t g_cGroupRegisters = 4;
/// The registers of the skipped phase's copy: eight rows, each lane a pair of registers.
constexpr uint32_t g_cCopyRows = 8;
constexpr uint32_t g_cCopyLanes = 8;
// A pair is two slots of four channels, so it fills the eight rows of g_cCopyRows; these constants
// have to change together.
constexpr uint32_t g_cSlotsPerPair = 2;

/// The even count of slots that registers 0 to the highest of a declaration take.
uint32_t EvenSlotCount(const CShaderDecl* declaration)
{
    const uint32_t count = CountUpToHighest(declaration);
    // An odd count goes up by one, so 5 becomes 6 while 4 stays 4. Undeclared registers below the
    // highest count too.
    return count + (count & 1);
}

/// Four sources of a register vector.
std::array<CIRSource, g_cGroupRegisters> GroupOf(const std::array<uint32_t, 4>& registers)
{
    return {IRRegister(registers[0]), IRRegister(registers[1]), IRRegister(registers[2]), IRRegister(registers[3])};
}

} // namespace

// Both the offsets of normal outputs and those of the skipped phase start here, so the two paths
// agree on the layout. With patch constants up to register 4, the five registers round up to 6
// slots and the first control point lies at slot 8.
uint32_t CHullControlPointSimdTranslator::GetFirstControlPointSlot() const
{
    return EvenSlotCount(Shader().GetStagePatchConstantSignature()) + g_cFirstPatchConstantSlot;
}

// Computes id * A + first slot + extra for each lane in one multiply-add. With A = 4 and the first
// slot at 8, the lane of control point 3 gets 20. The result depends on the current id, so inside
// the instance loop it has to be computed again in each pass.
ErrorCode CHullControlPointSimdTranslator::EmitOutputOffset(CIRInstructionList& block, uint32_t extra)
{
    CSimdRegisterMapHull& map = HullMap();
    const uint32_t controlPointSlots = EvenSlotCount(Shader().GetOutputDeclarations());
    return Ir(block).Alu(IR_OPCODE::MAD_U32, IRRegister(map.GetSlotOffsetRegister()),
                         {IRRegister(map.GetOutputControlPointIdRegister()), IRImmediate(controlPointSlots),
                          IRImmediate(GetFirstControlPointSlot() + extra)});
}

// Moves one channel of a register into the payload register of an output channel. An input number
// past the pushed table falls back to the table's last entry: with 6 pushed inputs, input 9 reads
// input 5. A table count of zero is left out of the clamp, because count - 1 would wrap around.
ErrorCode CHullControlPointSimdTranslator::CopyRegisterToOutput(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                                uint32_t channel, uint32_t outputRegister, uint32_t outputChannel)
{
    CSimdRegisterMapHull& map = HullMap();
    // OpenGL may read inputs beyond those that the table holds.
    if (file == IL_REGISTER_TYPE::INPUT && IsOpenGL() && map.GetPushedInputCount() != 0 && number >= map.GetPushedInputCount())
        number = map.GetPushedInputCount() - 1;
    return EmitRegisterChannelCopy(block, file, number, channel,
                                   map.GetThirdTableElementRegister(outputRegister, outputChannel, 0, 0));
}

ErrorCode CHullControlPointSimdTranslator::EmitControlPointOutputs(CIRInstructionList& block, const CShaderOutputDecl* outputs)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    // An indirect patch-constant store in the program may have left its own index in the
    // slot-offset register, so the offsets are computed here, after the program.
    TARN_TRY(EmitOutputOffset(block, 0));
    if (!HasDeclarations(outputs))
        return ErrorCode::Ok();
    // The key is looked at only for OpenGL, since the test stops at the first false operand.
    const bool clampsColours = IsOpenGL() && HullKey()->clampsColors;
    // The output's registers, clamped where the key asks for it.
    const auto prepare = [&](uint32_t number, SRegisterVector& registers) -> ErrorCode {
        const bool isColour = IsColourOutput(*outputs, number);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(CopyRegisterToOutput(block, IL_REGISTER_TYPE::OUTPUT, number, channel, number, channel));
        TARN_TRY(BindControlPointPayloadRegisters(IL_REGISTER_TYPE::OUTPUT, number, registers));
        for (const uint32_t value : registers)
        {
            // A saturating move of a register onto itself limits it to 0 to 1 in place, so the
            // message below carries the clamped value.
            if (clampsColours && isColour)
                TARN_TRY(ir.Saturate().Mov(IRRegister(value), IRRegister(value)));
        }
        return ErrorCode::Ok();
    };

    // Counts slots from the lane's own offset and grows by a pair for each message, independent of
    // register numbers. Registers 0, 2 and 5 give a message with 0 and 2 at offset 0, then one
    // with 5 at offset 2.
    uint32_t offset = 0;
    const uint32_t highest = outputs->GetMaxNumber();
    for (uint32_t number = 0; number <= highest; ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        SRegisterVector first;
        TARN_TRY(prepare(number, first));
        // The next declared register, however far, shares the message.
        uint32_t next = number + 1;
        while (next <= highest && !outputs->IsDeclared(next))
            ++next;
        SRegisterVector second;
        // When no declared register follows, next has run to highest + 1; the message then carries
        // one group, and the loop ends after it.
        const bool hasSecond = next <= highest;
        if (hasSecond)
            TARN_TRY(prepare(next, second));
        // The groups are named locals because the message takes spans into them, which have to
        // stay valid during the call.
        const std::array<CIRSource, g_cGroupRegisters> firstGroup = GroupOf(first);
        const std::array<CIRSource, g_cGroupRegisters> secondGroup = GroupOf(second);
        TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(
            block, {.offset = offset},
            {.header = IRRegister(map.GetOutputHandleRegister()),
             .channelMask = {},
             .slotOffsets = IRRegister(map.GetSlotOffsetRegister()),
             .firstGroup = firstGroup,
             .secondGroup = hasSecond ? std::span<const CIRSource>(secondGroup) : std::span<const CIRSource>()}));
        offset += g_cSlotsPerPair;
        // Steps onto the register already sent; the loop's own increment then moves past it, so no
        // register goes out twice.
        number = next;
    }
    return ErrorCode::Ok();
}

// Holds a thread until the other threads of the patch arrive, so that the patch-constant code that
// follows can read what they wrote. The epilogue emits it only when several threads share a patch.
// It leaves the fence value in the slot-offset register, so those offsets are no longer usable
// afterwards.
ErrorCode CHullControlPointSimdTranslator::EmitInstanceBarrier(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    // A read behind the lane's own outputs returns once they are written; the barrier waits for that answer.
    TARN_TRY(EmitOutputOffset(block, GetMaxOutputNumber()));
    const SIRRegister offsets = IRRegister(map.GetSlotOffsetRegister());
    const SIRRegister fence = IRRegister(map.GetFenceRegister());
    TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, {.offset = 0, .hasOffsetPart = true}, 1, {fence},
                             {IRRegister(map.GetOutputHandleRegister()), offsets}));
    // Using the fence value makes the code depend on the read's answer, and the KEEP_ALIVE use
    // keeps the move from counting as dead. Without both, the barrier could be reached before the
    // answer is back.
    TARN_TRY(ir.Rows(1).Mov(offsets, fence));
    TARN_TRY(ir.Move(IR_OPCODE::KEEP_ALIVE, {}, {offsets}));
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(ir.BarrierWithResults(IR_OPCODE::SYNC_HULL, {IRRegister(map.GetBarrierRegister())},
                                   {IRRegister(map.GetSavedHeaderRegister()), IRImmediate(m_instanceCount)}, &barrier));
    barrier->SetGatewayBarrier(true);
    return ErrorCode::Ok();
}

// Loads the factors that arrive in the payload into the registers of the patch-constant outputs
// that hold them. The register and channel tables must be filled before this, which the prologue
// does by collecting the factors first.
ErrorCode CHullControlPointSimdTranslator::EmitPayloadTessFactors(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
    {
        const uint32_t number = m_tessFactorRegister[position];
        const uint32_t channel = m_tessFactorChannel[position];
        // Checked before the number indexes the pending masks. Here a factor without a register is
        // an error, while EmitPatchConstantOutputs just skips it.
        if (number >= g_cPendingOutputRegisters || channel >= g_cChannelCount)
            return TARN_FAIL("a tessellation factor that no patch-constant output holds");
        TARN_TRY(ir.Rows(1).Mov(IRRegister(map.GetFile34Register(number, channel)),
                                IRElement(map.GetTessFactorPayloadRegister(), position)));
        // The factor goes out with the program's own patch-constant writes.
        m_pendingOutputMask[number] |= static_cast<uint8_t>(1u << channel);
        m_pendingOutputs = true;
    }
    return ErrorCode::Ok();
}

// Stores one channel of a patch-constant output. A register known at translation time is only
// moved into its own register; an indexed one is written to the output area at once, because its
// slot is known only at run time.
ErrorCode CHullControlPointSimdTranslator::StorePatchConstantOutput(uint8_t& /*flags*/, const CShaderInstruction& instruction,
                                                                    uint32_t destination, uint32_t valueChannel, uint32_t channel,
                                                                    CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    if (token.type != IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT)
        return TARN_FAIL("only patch-constant outputs are stored here");
    const uint32_t number = ReachedDestinationRegister(instruction, destination);
    if (!token.hasIndirectRegister)
    {
        return Ir(block).Mov(IRRegister(map.GetFile34Register(number, channel)),
                             IRRegister(map.GetDestinationChannelRegister(destination, valueChannel, 0)));
    }

    // At a run-time index every written channel goes out in one message, when the lowest of them is stored.
    const uint32_t mask = static_cast<uint32_t>(token.writeMask);
    // True when a lower channel is also written. For mask 0110, channel 1 sends the message and
    // channel 2 returns here, so all written channels have to be staged by the time the lowest is
    // stored.
    if ((mask & ((1u << channel) - 1)) != 0)
        return ErrorCode::Ok();
    if (destination >= CSimdRegisterMap::OPERAND_SLOTS)
        return TARN_FAIL("a destination beyond those that the SIMD path stages");
    SRegisterVector staged;
    // All four channels are gathered, written or not; the channel mask keeps the unwritten ones
    // out of the output area.
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
        staged[component] = map.GetDestinationChannelRegister(destination, component, 0);
    const SShaderSourceRegisterToken& index = instruction.GetDestinationIndirectRegister(destination);
    TARN_TRY(GetSimdTranslator().LoadIndexRegister(
        0, 0, index, index.hasIndirectOffset ? instruction.GetDestinationIndirectRegisterOffset(destination) : 0, 0, block));
    // The run-time index becomes the lane's slot offset, and the message adds the fixed part. Base
    // register 1 with index 3 reaches slot 1 + 2 + 3 = 6.
    TARN_TRY(Ir(block).Copy(IRRegister(map.GetSlotOffsetRegister()), IRRegister(map.GetAddressRegister(0, 0))));
    const SIRRegister channelMask = IRRegister(map.NewRegister());
    // The message expects the mask from bit 16 up, so mask 0110 becomes 0x60000.
    TARN_TRY(Ir(block).Mov(channelMask, IRImmediate(mask << g_cChannelMaskShift)));
    const std::array<CIRSource, g_cGroupRegisters> group = GroupOf(staged);
    return GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = number + g_cFirstPatchConstantSlot},
                                                      {.header = IRRegister(map.GetOutputHandleRegister()),
                                                       .channelMask = channelMask,
                                                       .slotOffsets = IRRegister(map.GetSlotOffsetRegister()),
                                                       .firstGroup = group,
                                                       .secondGroup = {}});
}

// Writes the control point inputs straight to the output area when the program itself is skipped.
// Lanes do not stand for control points here: each carries one pair of slots, so one message moves
// up to eight pairs.
ErrorCode CHullControlPointSimdTranslator::EmitSkippedOutputs(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    // Lane u writes pair u of each group of eight at the first output control point's slots.
    const uint32_t firstSlot = GetFirstControlPointSlot();
    const SIRRegister offsets = IRRegister(map.GetSlotOffsetRegister());
    TARN_TRY(ir.Mov(offsets, IRImmediate(firstSlot)));
    for (uint32_t lane = 1; lane < g_cCopyLanes; ++lane)
    {
        // Each lane needs its own offset: with the first slot at 8 the lanes get 8, 10, 12 and so
        // on up to 22. The inserts ignore the execution mask, so they take effect whichever lanes
        // are enabled.
        TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, offsets, offsets, IRImmediate(lane),
                                 IRImmediate(firstSlot + g_cSlotsPerPair * lane)));
    }

    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const uint32_t declared = CountDeclarations(inputs);
    const uint32_t controlPoints = GetInputControlPointCount();
    // Each control point's inputs are padded to an even count. Three inputs on three control
    // points give 4 * 3 / 2 = 6 pairs; as 3 * 3 is odd, the last pair holds one real slot and one
    // of padding.
    const uint32_t pairs = (declared + (declared & 1)) * controlPoints / 2;
    const bool hasOddLast = (declared * controlPoints & 1) != 0;
    std::array<CIRSource, g_cCopyRows> rows = {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0),
                                               IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)};
    for (uint32_t row = 0; row < g_cCopyRows; ++row)
        rows[row] = IRRegister(map.GetMessageRowRegister(row));
    uint32_t offset = 0;
    for (uint32_t pair = 0; pair < pairs; ++pair)
    {
        uint32_t entry = pair;
        if (IsOpenGL() && map.GetPushedInputCount() != 0 && entry >= map.GetPushedInputCount())
            entry = map.GetPushedInputCount() - 1;
        // With an odd last slot, only the four rows of its channels are filled from the inputs.
        const uint32_t rowCount = hasOddLast && pair + 1 == pairs ? g_cCopyRows / 2 : g_cCopyRows;
        for (uint32_t row = 0; row < rowCount; ++row)
        {
            const SIRRegister target = IRRegister(map.GetMessageRowRegister(row));
            // Turns the data around: a pushed register holds one pair as eight elements, while the
            // message wants one channel per row and one pair per lane. Element 5 of pair 10 lands
            // in row 5, lane 2.
            TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, target, target, IRImmediate(pair % g_cCopyLanes),
                                     IRElement(map.GetPushedInputRegister(entry), row)));
        }
        // A message goes out when eight lanes are full or the pairs run out. Ten pairs make two
        // messages, at offsets 0 and 16, and only the last one ends the phase.
        if ((pair + 1) % g_cCopyLanes != 0 && pair + 1 != pairs)
            continue;
        const std::span<const CIRSource> all(rows);
        TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(block, {.offset = offset, .endsPhase = pair + 1 == pairs},
                                                            {.header = IRRegister(map.GetOutputHandleRegister()),
                                                             .channelMask = {},
                                                             .slotOffsets = offsets,
                                                             .firstGroup = all.first(g_cGroupRegisters),
                                                             .secondGroup = all.subspan(g_cGroupRegisters)}));
        offset += g_cCopyLanes * g_cSlotsPerPair;
    }
    return ErrorCode::Ok();
}

// Gathers the factors into the two header rows, writes them as the patch header and then starts
// the factor processing. The epilogue runs it for a single lane, after the barrier if there is
// one, so the values read back are those of all threads.
ErrorCode CHullControlPointSimdTranslator::EmitPatchConstantOutputs(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const SHullShaderKey& key = *HullKey();
    const SIRRegister handle = IRRegister(map.GetOutputHandleRegister());

    // Other threads of the patch may have written the factors: each register that holds one is read back once.
    if (!m_singleInstance && !key.outputCountFollowsInput)
    {
        uint32_t readBack = 0;
        for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
        {
            const uint32_t number = m_tessFactorRegister[position];
            // The bit mask drops repeats: several factors may be channels of one register, and a
            // single read fetches all four.
            if (number >= g_cPendingOutputRegisters || (readBack >> number & 1) != 0)
                continue;
            readBack |= 1u << number;
            SRegisterVector patchConstant;
            TARN_TRY(BindControlPointPayloadRegisters(IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT, number, patchConstant));
            TARN_TRY(ReadOutputSlot(block, handle.number, number + g_cFirstPatchConstantSlot, patchConstant));
        }
    }

    const auto factorRegister = [&](uint32_t position) {
        return map.GetFile34Register(m_tessFactorRegister[position], m_tessFactorChannel[position]);
    };
    // The adjustment takes all six factors at once, and factorRegister is meaningful only for a
    // factor that has a register, so one absent factor turns the adjustment off.
    bool hasAllFactors = true;
    for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
        hasAllFactors = hasAllFactors && m_tessFactorRegister[position] < g_cPendingOutputRegisters;
    const bool adjusts = GetWorkarounds().Has(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS) && hasAllFactors && key.adjustsFactors;
    if (adjusts)
    {
        std::array<uint32_t, 6> factors;
        for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderWords; ++position)
            factors[position - g_cFirstTessFactorPosition] = factorRegister(position);
        TARN_TRY(EmitInsideFactorAdjustment(block, factors));
    }
    // After an adjustment the copy starts at the second header row, so it does not overwrite the
    // inside factors in the first.
    for (uint32_t position = adjusts ? g_cPatchHeaderRowWords : g_cFirstTessFactorPosition; position < g_cPatchHeaderWords;
         ++position)
    {
        // The key can take the second inside factor for the first edge, and swap the last two edges.
        uint32_t source = position;
        if (key.sharesInsideFactor && position == 4)
            source = 3;
        // 13 - position exchanges the two: 6 reads 7 and 7 reads 6.
        if (key.swapsEdgeFactors && (position == 6 || position == 7))
            source = 13 - position;
        // A factor without a register leaves its header word at the zero that EmitRegisterSetup
        // put there.
        if (m_tessFactorRegister[source] >= g_cPendingOutputRegisters)
            continue;
        TARN_TRY(
            ir.Mov(IRRegister(map.GetHeaderRowRegister(position / g_cPatchHeaderRowWords, position % g_cPatchHeaderRowWords)),
                   IRRegister(factorRegister(source))));
    }
    const std::array<CIRSource, g_cGroupRegisters> row0 = GroupOf(GetHeaderRow(0));
    const std::array<CIRSource, g_cGroupRegisters> row1 = GroupOf(GetHeaderRow(1));
    // The header has a fixed place at the start of the area, so the message needs no lane offsets.
    TARN_TRY(GetSimdTranslator().EmitOutputWriteMessage(
        block, {.offset = 0}, {.header = handle, .channelMask = {}, .slotOffsets = {}, .firstGroup = row0, .secondGroup = row1}));
    const SHullShaderData& hull = HullShader().GetHullData();
    return EmitTessFactorProcessing(block, hull.domain, hull.partitioning);
}

} // namespace TARN
