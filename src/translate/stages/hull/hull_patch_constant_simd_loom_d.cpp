/*
 * Emits the LoomD prologue and output messages of a patch-constant phase, with the dispatch mode
 * choosing the path at each step. The payload declarations come first and place the registers that
 * the prologue reads. The prologue zeroes the outputs and header rows, works out the phase
 * instance and, for two patches, the output handles, then prepares relative indexing. The output
 * writes later send the header rows and the output registers under those handles; a single-patch
 * thread leaves them to the base class. The base class reaches these overrides through its virtual
 * stage prologue and the virtual write method.
 */
#include "translate/stages/hull/hull_patch_constant_simd_loom_d.h"

#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "support/status.h"
#include "translate/stages/hull/hull_control_point_simd_loom_d.h"
#include "translate/stages/hull/hull_payload_loom_d.h"

#include <tarn/shader_input_decl.h>

#include <array>
#include <span>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

/// Header element 2 holds the thread's instance: in bits 17 to 23, or where a thread serves two patches four times it
/// from bit 15 on.
constexpr uint32_t g_cInstanceElement = 2;
// How to read the instance from the header element: shift right first, then mask, so the mask
// applies to the shifted value.
struct SInstanceField
{
    uint32_t shift;
    uint32_t mask;
    /// What one instance adds to the value the field gives.
    uint32_t unit;
};
// The mask clears the two lowest bits after the shift, which leaves a multiple of 4. Instance 3,
// stored from bit 17, reads as 3 << 2 = 12.
constexpr SInstanceField g_cDualPatchInstance = {15, 0x1FC, 4};
// Here instance 3 reads as plain 3, and the seven bits allow 0 to 127.
constexpr SInstanceField g_cEightPatchInstance = {17, 0x7F, 1};
/// The output registers start after the two slots of the patch header.
constexpr uint32_t g_cFirstOutputSlot = 2;
/// Channel masks of a message: the first register's in bits 16 to 19, the second's in bits 20 to 23.
constexpr uint32_t g_cFirstMaskShift = 16;
// A first register with two channels (0x3) and a second with four (0xF) give 0x30000 | 0xF00000 =
// 0xF30000.
constexpr uint32_t g_cSecondMaskShift = 20;

} // namespace

// The map goes to the base class and is also kept here under its LoomD type, so both work on one
// object. It is held by reference and must outlive the translator.
CHullPatchConstantSimdTranslatorLoomD::CHullPatchConstantSimdTranslatorLoomD(
    const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
    CSimdRegisterMapHullLoomD& registerMap, uint32_t stageDriverWord, bool singleInstance, HULL_DISPATCH_MODE dispatchMode)
    : CHullPatchConstantSimdTranslator(workarounds, platform, phase, registerMap, stageDriverWord, singleInstance),
      m_loomDMap(registerMap), m_dispatchMode(dispatchMode)
{
}

ErrorCode CHullPatchConstantSimdTranslatorLoomD::BuildPayloadDeclarations()
{
    const CHullShader& hull = HullShader();
    // The false selects the patch-constant usages and leaves out the tessellation-factor payload.
    // The primitive id is declared if any phase of the hull shader uses it, even when this one
    // does not.
    return DeclareHullPayloadLoomD(m_loomDMap, hull, false,
                                   {.dispatchMode = m_dispatchMode,
                                    .pullsInputs = GetInputFetchMode() == 1,
                                    .usesPrimitiveId = hull.AnyPhaseUsesPrimitiveId(),
                                    .hasPatchHeaderPayload = IsSingleInstance() && !IsOpenGL(),
                                    .inputControlPointCount = GetStageInstanceCount(),
                                    .controlPointInputs = hull.GetInputSignature()});
}

ErrorCode CHullPatchConstantSimdTranslatorLoomD::EmitPrologue(CIRInstructionList& block)
{
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    const CIRBuilder ir = Ir(block);
    CollectTessFactorOutputs();
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(Shader(), block));

    // The outputs and both header rows start at 0.
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        // All channels of a declared register are cleared, including those outside its mask, so a
        // channel that the phase leaves unwritten goes out as 0.
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
            TARN_TRY(ir.Mov(IRRegister(map.GetThirdTableElementRegister(number, channel, 0, 0)), IRImmediate(0u)));
    }
    for (const uint32_t row : {1u, 0u})
    {
        for (const uint32_t header : GetHeaderRow(row))
            TARN_TRY(ir.Mov(IRRegister(header), IRImmediate(0u)));
    }

    // Narrower than the payload's test: this asks about the present phase alone. Eight patches
    // need no copy, since their ids arrive directly in the file 10 register.
    if (Shader().GetProgramData().declaresPrimitiveId && m_dispatchMode == DUAL_PATCH)
    {
        TARN_TRY(EmitDualPatchCopy(block, *this, IR_OPCODE::DUAL_PATCH_BROADCAST, map.GetFile10Register(),
                                   IRRegister(map.GetPrimitiveIdPayloadRegister())));
    }

    const uint32_t payloadHeader = map.GetPayloadHeaderRegister();
    const SIRRegister instance = IRRegister(map.GetPhaseInstanceRegister());
    // A single patch gets mask 0, so its instance is 0 before the first instance is taken off. The
    // unit scales that subtraction: with two patches, field value 12 and firstInstance 2, the
    // result is 12 - 2 * 4 = 4, the phase's own instance 1.
    const SInstanceField field = m_dispatchMode == DUAL_PATCH    ? g_cDualPatchInstance
                                 : m_dispatchMode == EIGHT_PATCH ? g_cEightPatchInstance
                                                                 : SInstanceField{0, 0, 1};
    // Must come before the element is cleared further down, as it reads the instance from the live
    // payload header.
    TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {instance}, {IRElement(payloadHeader, g_cInstanceElement)}));
    TARN_TRY(ir.Alu(IR_OPCODE::SHR, instance, instance, IRImmediate(field.shift)));
    TARN_TRY(ir.NoMask().Alu(IR_OPCODE::AND, instance, instance, IRImmediate(field.mask)));
    // The driver sends a phase the threads from its first instance on: the phase counts its own from there, in the field's
    // units.
    if (const uint32_t base = PatchConstantPhase().GetPhaseData().firstInstance; base != 0)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, instance, instance, IRImmediate(0u - base * field.unit)));

    // Saved before the clearing below, so the copy keeps the instance bits that the payload header
    // loses.
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(payloadHeader)));
    // For two patches this reads the payload header, so it runs while that register is still
    // unchanged.
    TARN_TRY(InitOutputHandle(block));
    TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, IRRegister(payloadHeader), IRRegister(payloadHeader),
                             IRImmediate(g_cInstanceElement), IRImmediate(0u)));
    TARN_TRY(EmitCallStackSetup(block));

    // Relatively indexed registers need the lanes' indexes, and ranks where the declared registers leave gaps.
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const CShaderIndexedTemporaryArrayDecl* arrays = Shader().GetIndexedTemporaryArrayDeclarations();
    const bool inputsIndexed = inputs && inputs->HasIndexing();
    const bool outputsIndexed = outputs && outputs->HasIndexing();
    if (inputsIndexed || outputsIndexed || (HasDeclarations(arrays)) || Shader().GetInputAccessRegisterFlag())
        TARN_TRY(GetSimdTranslator().EmitInstanceSetup(block));
    // Registers 0, 1 and 2 give 2 + 1 = 3, equal to the count, and need no table; registers 0, 2
    // and 5 give 6 against a count of 3 and get one.
    if (inputsIndexed && GetMaxInputNumber() + 1 != GetInputCount())
        TARN_TRY(EmitRankTable(block, map.GetInputRemapRegister(), *inputs));
    if (outputsIndexed && GetMaxOutputNumber() + 1 != GetOutputCount())
        TARN_TRY(EmitRankTable(block, map.GetOutputRemapRegister(), *outputs));
    return ErrorCode::Ok();
}

ErrorCode CHullPatchConstantSimdTranslatorLoomD::InitOutputHandle(CIRInstructionList& block)
{
    if (m_dispatchMode != DUAL_PATCH)
        return ErrorCode::Ok();
    // Fills the register that EmitPatchConstantWrites uses as the header of its messages, so the
    // prologue has to run before any output write.
    return EmitDualPatchCopy(block, *this, IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES, m_loomDMap.GetOutputHandleRegister(),
                             IRRegister(m_loomDMap.GetPayloadHeaderRegister()), true);
}

ErrorCode CHullPatchConstantSimdTranslatorLoomD::EmitPatchConstantWrites(CIRInstructionList& block,
                                                                         const CShaderOutputDecl* outputs)
{
    if (m_dispatchMode == SINGLE_PATCH)
        return CHullPatchConstantSimdTranslator::EmitPatchConstantWrites(block, outputs);
    CSimdRegisterMapHullLoomD& map = m_loomDMap;
    const CIRBuilder ir = Ir(block);
    CSimdTranslator& simd = GetSimdTranslator();
    TARN_TRY(EmitProbeEnd(Shader(), PROBE_PATH::SIMD, block));
    const SIRRegister handle = IRRegister(map.GetOutputHandleRegister());
    const auto rowsOf = [](const SRegisterVector& registers) {
        return std::array<CIRSource, g_cChannelCount>{IRRegister(registers[0]), IRRegister(registers[1]),
                                                      IRRegister(registers[2]), IRRegister(registers[3])};
    };
    // Expects a mask already shifted into place and an offset in slots. An empty second span makes
    // a message of one register.
    const auto sendWithMask = [&](uint32_t mask, uint32_t offset, bool isLast, std::span<const CIRSource> first,
                                  std::span<const CIRSource> second) -> ErrorCode {
        const SIRRegister channelMask = IRRegister(map.NewRegister());
        TARN_TRY(ir.Mov(channelMask, IRImmediate(mask)));
        return simd.EmitOutputWriteMessage(
            block, {.offset = offset, .endsPhase = isLast},
            {.header = handle, .channelMask = channelMask, .slotOffsets = {}, .firstGroup = first, .secondGroup = second});
    };

    // The tessellation factors, always, masked to the header words that the phase writes.
    const uint32_t factorMask = (m_patchHeaderMask.high << g_cChannelCount | m_patchHeaderMask.low) << g_cFirstMaskShift;
    // The low half of the factor mask covers row 0 and the high half row 1: low 0xF and high 0x3
    // give 0x3F0000.
    const auto row0 = rowsOf(GetHeaderRow(0));
    const auto row1 = rowsOf(GetHeaderRow(1));
    TARN_TRY(sendWithMask(factorMask, 0, false, row0, row1));
    if (!HasDeclarations(outputs))
        return ErrorCode::Ok();

    // Each declared register and the next one after it, at the slots that follow the header.
    const auto copyOutput = [&](uint32_t number) -> ErrorCode {
        // Source and destination name the same output. The copy matters for indexed outputs kept
        // in memory, which have to be read back before they can be sent.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            TARN_TRY(CopyRegisterToOutput(block, IL_REGISTER_TYPE::OUTPUT, number, channel, number, channel, true));
        return ErrorCode::Ok();
    };
    const auto outputRows = [&](uint32_t number) {
        return std::array<CIRSource, g_cChannelCount>{IRRegister(map.GetThirdTableElementRegister(number, 0, 0, 0)),
                                                      IRRegister(map.GetThirdTableElementRegister(number, 1, 0, 0)),
                                                      IRRegister(map.GetThirdTableElementRegister(number, 2, 0, 0)),
                                                      IRRegister(map.GetThirdTableElementRegister(number, 3, 0, 0))};
    };
    const uint32_t highest = outputs->GetMaxNumber();
    bool isLast = false;
    // The counter also advances inside the body. With registers 0, 1 and 3 declared, 0 and 1 leave
    // together at slot 2, then 3 leaves alone at slot 5 and ends the phase.
    for (uint32_t number = 0; number <= highest; ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        // Taken before the counter moves on, since the message is placed by its first register.
        const uint32_t slot = g_cFirstOutputSlot + number;
        uint32_t mask = MaskBits(outputs->GetMask(number)) << g_cFirstMaskShift;
        TARN_TRY(copyOutput(number));
        const auto first = outputRows(number);
        std::array<CIRSource, g_cChannelCount> second = first;
        bool hasSecond = false;
        // Moves on even when no partner is found; the number passed over is then undeclared or
        // beyond the highest, so no output is lost.
        if (++number; number <= highest && outputs->IsDeclared(number))
        {
            mask |= MaskBits(outputs->GetMask(number)) << g_cSecondMaskShift;
            TARN_TRY(copyOutput(number));
            second = outputRows(number);
            hasSecond = true;
        }
        // The counter now stands on the partner or one past a lone register, so reaching the
        // highest number means that nothing is left to send.
        isLast = isLast || number >= highest;
        TARN_TRY(sendWithMask(mask, slot, isLast, first,
                              hasSecond ? std::span<const CIRSource>(second) : std::span<const CIRSource>()));
    }
    return ErrorCode::Ok();
}

ErrorCode CreateHullPatchConstantSimdTranslatorLoomD(CRefPtr<CHullPatchConstantSimdTranslator>& made,
                                                     const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                     CHullPatchConstantPhase& phase, CSimdRegisterMapHullLoomD& registerMap,
                                                     uint32_t stageDriverWord, bool singleInstance,
                                                     HULL_DISPATCH_MODE dispatchMode)
{
    // Emptied first, so a family other than LoomD leaves no earlier layer behind.
    made.Reset();
    TARN_REQUIRE(platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_D);
    return MakeInitialized<CHullPatchConstantSimdTranslatorLoomD>(made, workarounds, platform, phase, registerMap,
                                                                  stageDriverWord, singleInstance, dispatchMode);
}

} // namespace TARN
