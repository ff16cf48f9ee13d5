// Around the program of the control-point phase: the registers' start values, each lane's output control point id and the
// region or loop that keeps the lanes within the output control points; at the end the outputs, the barrier, and for
// OpenGL the patch constants.
#include "compiler/shader/stages/hull_shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "support/status.h"
#include "translate/stages/hull/hull_control_point_simd.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

/// Payload header elements: the output handle, the element that the prologue copies (the primitive id), the thread's
/// instance.
constexpr uint32_t g_cHandleElement = 0;
constexpr uint32_t g_cCopiedElement = 1;
constexpr uint32_t g_cInstanceElement = 2;
/// Header element 2 holds the thread's instance in bits 17 to 23: shifted down by 14 and masked, it is eight times the
/// instance, the id of the thread's first output control point.
constexpr uint32_t g_cFirstIdShift = 14;
constexpr uint32_t g_cFirstIdMask = 0x3F8;
/// Output control points that one pass of the lanes runs.
constexpr uint32_t g_cLanes = 8;

} // namespace

void CHullControlPointSimdTranslator::CollectTessFactorOutputs()
{
    CollectTessFactorsFrom(ControlPointPhase().GetPhaseData().patchConstantOutputs.Get(), false);
}

ErrorCode CHullControlPointSimdTranslator::EmitPhasePrologue(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    if (IsOpenGL())
        CollectTessFactorOutputs();
    TARN_TRY(EmitProbeBegin(Shader(), PROBE_PATH::SIMD, 0, block));
    TARN_TRY(EmitRegisterSetup(block));
    TARN_TRY(EmitCallStackSetup(block));
    const uint32_t payloadHeader = map.GetPayloadHeaderRegister();
    TARN_TRY(
        ir.Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetCopySourceRegister())}, {IRElement(payloadHeader, g_cCopiedElement)}));
    // The copied element is the patch's primitive id, which the program reads as its own register.
    if (Shader().GetProgramData().declaresPrimitiveId)
        TARN_TRY(ir.Copy(IRRegister(map.GetFile10Register()), IRRegister(map.GetCopySourceRegister())));
    TARN_TRY(EmitOutputControlPointId(block));
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetSavedHeaderRegister()), IRRegister(payloadHeader)));
    TARN_TRY(EmitHeaderCopy(block));
    if (IsOpenGL() && HullKey()->outputCountFollowsInput)
        TARN_TRY(EmitPayloadTessFactors(block));
    if (SkipsOutputs())
        return ErrorCode::Ok();

    // Only the lanes of output control points run the program: beyond eight with one thread a patch the lanes loop over
    // groups of eight, else the lanes past the last control point wait in a region.
    const uint32_t controlPoints = GetOutputControlPointCount();
    if (m_singleInstance && controlPoints > g_cLanes)
        return EmitInstanceLoopStart(block);
    if (controlPoints % g_cLanes != 0)
        return BeginControlPointPredicate(block, IL_COMPARISON::LESS, controlPoints);
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointSimdTranslator::EmitOutputControlPointId(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const SIRRegister id = IRRegister(map.GetOutputControlPointIdRegister());
    if (m_singleInstance)
        return ir.Move(IR_OPCODE::LANE_ID, {id}, {});
    TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {id}, {IRElement(map.GetPayloadHeaderRegister(), g_cInstanceElement)}));
    TARN_TRY(ir.Alu(IR_OPCODE::SHR, id, id, IRImmediate(g_cFirstIdShift)));
    TARN_TRY(ir.Alu(IR_OPCODE::AND, id, id, IRImmediate(g_cFirstIdMask)));
    const SIRRegister lane = IRRegister(map.NewRegister());
    TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {lane}, {}));
    return ir.Alu(IR_OPCODE::ADD_I32, id, lane, id);
}

ErrorCode CHullControlPointSimdTranslator::EmitHeaderCopy(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    return Ir(block).Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetOutputHandleRegister())},
                          {IRElement(map.GetSavedHeaderRegister(), g_cHandleElement)});
}

ErrorCode CHullControlPointSimdTranslator::BeginControlPointPredicate(CIRInstructionList& block, IL_COMPARISON compare,
                                                                      uint32_t value)
{
    CSimdRegisterMapHull& map = HullMap();
    const uint32_t flag = map.GetFlagRegister(0, 0);
    TARN_TRY(Ir(block).Condition(compare).Compare(IR_OPCODE::CMP_U32, IRFlag(flag),
                                                  IRRegister(map.GetOutputControlPointIdRegister()), IRImmediate(value)));
    return BeginConditional(block, flag);
}

ErrorCode CHullControlPointSimdTranslator::EmitInstanceLoopStart(CIRInstructionList& block)
{
    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    const CIRBuilder ir = Ir(block);
    TARN_TRY(ir.Loop());
    return ir.Label(GetLoopHeadLabel());
}

ErrorCode CHullControlPointSimdTranslator::EmitInstanceLoopEnd(CIRInstructionList& block)
{
    return CloseInstanceLoop(block, g_cLanes);
}

ErrorCode CHullControlPointSimdTranslator::CloseInstanceLoop(CIRInstructionList& block, uint32_t idStep)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const SIRRegister id = IRRegister(map.GetOutputControlPointIdRegister());
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, id, id, IRImmediate(idStep)));
    TARN_TRY(ir.Label(GetLoopLatchLabel()));
    TARN_TRY(ir.Label(GetBranchLabel()));
    // Another pass for the lanes whose next id is still below the count.
    const uint32_t flag = map.GetFlagRegister(0, 0);
    TARN_TRY(ir.Condition(IL_COMPARISON::LESS)
                 .Compare(IR_OPCODE::CMP_U32, IRRegister(map.GetLoopFlagRegister()), IRFlag(flag), id,
                          IRImmediate(GetOutputControlPointCount())));
    TARN_TRY(ir.Predicate(IRFlag(flag)).EndLoop(GetLoopHeadLabel()));
    TARN_TRY(ir.Label(GetExitLabel()));
    TARN_TRY(PopBranchLabel());
    return PopLoopLabels();
}

ErrorCode CHullControlPointSimdTranslator::EmitPhaseEpilogue(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    if (SkipsOutputs())
        TARN_TRY(EmitSkippedOutputs(block));
    else
    {
        TARN_TRY(EmitControlPointOutputs(block, Shader().GetOutputDeclarations()));
        const uint32_t controlPoints = GetOutputControlPointCount();
        const bool loops = m_singleInstance && controlPoints > g_cLanes;
        if (loops)
            TARN_TRY(EmitInstanceLoopEnd(block));
        else if (controlPoints % g_cLanes != 0)
            TARN_TRY(EndConditional(block));
        if (IsOpenGL())
        {
            // One lane writes the patch constants, once every thread of the patch has written its outputs: lane 0, or
            // after a loop the lane that holds the id the loop ended with.
            if (!m_singleInstance)
                TARN_TRY(EmitInstanceBarrier(block));
            const uint32_t writer = loops ? (controlPoints + g_cLanes - 1) / g_cLanes * g_cLanes : 0;
            TARN_TRY(BeginControlPointPredicate(block, IL_COMPARISON::EQUAL, writer));
            TARN_TRY(EmitPatchConstantOutputs(block));
            TARN_TRY(EndConditional(block));
        }
    }
    // The uses come before the header is given back. The control-point phase never writes the header, so its first value,
    // which the payload puts where the code after the phase reads it, must reach the end; a use of the value given back
    // would let that first value die at its last read and its register go to another value. Both copies write every lane,
    // so the copy given back is the whole header whichever lanes the dispatch enabled.
    TARN_TRY(EmitPayloadUses(block));
    TARN_TRY(ir.NoMask().Copy(IRRegister(map.GetPayloadHeaderRegister()), IRRegister(map.GetSavedHeaderRegister())));
    return ErrorCode::Ok();
}

ErrorCode CHullControlPointSimdTranslator::EmitRegisterSetup(CIRInstructionList& block)
{
    CSimdRegisterMapHull& map = HullMap();
    const CIRBuilder ir = Ir(block);
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const CShaderOutputDecl* signature = Shader().GetInputSignature();
    const bool hasIndexedInputs = (inputs && inputs->HasIndexing()) || (signature && signature->HasIndexing());
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(Shader(), block));

    const SIRRegister zero = IRRegister(map.NewRegister());
    TARN_TRY(ir.Mov(zero, IRImmediate(0u)));
    const auto clear = [&](const SRegisterVector& registers) -> ErrorCode {
        for (const uint32_t number : registers)
            TARN_TRY(ir.Copy(IRRegister(number), zero));
        return ErrorCode::Ok();
    };
    SRegisterVector registers;
    if (const CShaderDecl* temporaries = Shader().GetTemporaryDeclarations(); HasDeclarations(temporaries))
    {
        for (uint32_t number = 0; number <= temporaries->GetMaxNumber(); ++number)
        {
            if (!temporaries->IsDeclared(number))
                continue;
            TARN_TRY(BindControlPointPayloadRegisters(IL_REGISTER_TYPE::TEMPORARY, number, registers));
            TARN_TRY(clear(registers));
        }
    }
    if (IsOpenGL())
    {
        TARN_TRY(clear(GetHeaderRow(0)));
        TARN_TRY(clear(GetHeaderRow(1)));
        const CShaderOutputDecl* patchConstants = ControlPointPhase().GetPhaseData().patchConstantOutputs.Get();
        for (uint32_t number = 0; HasDeclarations(patchConstants) && number <= patchConstants->GetMaxNumber(); ++number)
        {
            if (!patchConstants->IsDeclared(number))
                continue;
            TARN_TRY(BindControlPointPayloadRegisters(IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT, number, registers));
            TARN_TRY(clear(registers));
        }
    }

    // Relatively indexed registers need the lanes' indexes.
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    const CShaderIndexedTemporaryArrayDecl* arrays = Shader().GetIndexedTemporaryArrayDeclarations();
    const bool indexes = hasIndexedInputs || (outputs && outputs->HasIndexing()) || (HasDeclarations(arrays)) ||
                         Shader().GetInputAccessRegisterFlag();
    if (indexes)
        TARN_TRY(GetSimdTranslator().EmitInstanceSetup(block));
    if (inputs && inputs->HasIndexing() && GetMaxInputNumber() + 1 != GetInputCount())
        TARN_TRY(EmitRankTable(block, map.GetInputRemapRegister(), *inputs));
    if (outputs && outputs->HasIndexing() && GetMaxOutputNumber() + 1 != GetOutputCount())
        TARN_TRY(EmitRankTable(block, map.GetOutputRemapRegister(), *outputs));
    return ErrorCode::Ok();
}

} // namespace TARN
