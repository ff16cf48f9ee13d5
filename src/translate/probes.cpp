// The probes that measure a shader while it runs, as the shader's instrumentation mode asks for them: an opening sequence
// at the start of the program, a closing one at its end, and the probes at the points that the shader marked in its IL.
//
// Every probe keeps the record in the register map's three probe registers. The opening and closing probes also write
// the flag with which they select the measured threads: flag register 1 on the vec4 path, the SIMD map's own elsewhere.
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "regalloc/register_map.h"
#include "translate/translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using enum INSTRUMENTATION_MODE;

namespace
{

/// The width of every probe that does not take the translator's.
constexpr uint32_t g_cProbeWidth = 8;

/// The probe at a marked point, by the IL marker.
struct SMarkerProbe
{
    IL_OPCODE marker;
    IR_OPCODE twoRegisters;   ///< in a record of two registers
    IR_OPCODE threeRegisters; ///< in a record of three registers
};

constexpr SMarkerProbe g_cMarkerProbes[] = {
    {IL_OPCODE::PROBE_STORE_TIME, PROBE_STORE_TIME, PROBE_STORE_TIME},
    {IL_OPCODE::PROBE_ACCUMULATE_TIME, PROBE_ACCUMULATE_TIME, PROBE_ACCUMULATE_TIME},
    // The second clock is stored in the narrow slots and summed in the wide ones.
    {IL_OPCODE::PROBE_AUX_TIME, PROBE_STORE_AUX_TIME, PROBE_ACCUMULATE_AUX_TIME},
    {IL_OPCODE::PROBE_STORE_LANE_MASK, PROBE_STORE_LANE_MASK, PROBE_STORE_LANE_MASK},
    {IL_OPCODE::PROBE_INCREMENT, PROBE_INCREMENT, PROBE_INCREMENT},
};

/// The point kinds of an OpenCL record that store a field of the thread's header, and the probe that stores it.
struct SHeaderFieldProbe
{
    INSTRUMENTATION_POINT_KIND kind;
    IR_OPCODE probe;
};

constexpr SHeaderFieldProbe g_cHeaderFieldProbes[] = {
    {INSTRUMENTATION_POINT_KIND::RESERVED_16, PROBE_STORE_GROUP_ID_X},
    {INSTRUMENTATION_POINT_KIND::RESERVED_32, PROBE_STORE_GROUP_ID_Y},
    {INSTRUMENTATION_POINT_KIND::RESERVED_64, PROBE_STORE_GROUP_ID_Z},
};

} // namespace

ErrorCode CInstructionTranslator::NewProbe(const CShader& shader, IR_OPCODE opcode, uint32_t width, PROBE_PATH path,
                                           bool usesTopRegisters, CIRInstructionList& block,
                                           CRefPtr<CIRInstrumentationInstructionLoomA>& made)
{
    const SProbeOptions options = {
        .client = shader.GetClient(), .usesContextFlag = path == PROBE_PATH::SIMD, .usesTopRegisters = usesTopRegisters};
    TARN_TRY(CreateInstrumentationInstruction(made, block.Pool(), opcode, m_platform, width, options));
    made->SetSettings(shader.GetInstrumentationBlock());
    // The scratch and message registers of a probe are its own.
    for (uint32_t destination = 0; destination < made->GetDestinationCount(); ++destination)
    {
        if (made->IsDedicatedDestination(destination))
            made->Destination(destination)
                .SetRegister(m_registerMap->NewRegisters(made->Destination(destination).RegisterCount()));
    }
    return ErrorCode::Ok();
}

ErrorCode CInstructionTranslator::AppendProbe(CRefPtr<CIRInstrumentationInstructionLoomA> probe, bool selectsThreads,
                                              CIRInstructionList& block)
{
    if (selectsThreads)
        probe->SetFlagDestinationRegister(m_registerMap->GetProbeFlagRegister());
    return block.AppendInstruction(std::move(probe));
}

ErrorCode CInstructionTranslator::EmitProbeBegin(CShader& shader, PROBE_PATH path, uint32_t parameter, CIRInstructionList& block)
{
    const SInstrumentationBlock& settings = shader.GetInstrumentationBlock();
    switch (settings.mode)
    {
    case ONE_REGISTER: return EmitProbeBeginOneRegister(shader, path, parameter, block);
    case TWO_REGISTERS:
    case THREE_REGISTERS:
        // The points whose slots the IL markers fill, and the OpenCL thread's group ids.
        TARN_TRY(EmitProbeBeginRecord(shader, path, parameter, block));
        return EmitProbeGroupIdWrites(shader, path, block);
    case TWO_REGISTERS_PATCHED:
    case THREE_REGISTERS_PATCHED: return EmitProbeBeginRecord(shader, path, parameter, block);
    case RESERVED_8: return EmitProbeBeginKernelRecord(shader, path, block);
    default: return ErrorCode::Ok();
    }
}

ErrorCode CInstructionTranslator::EmitProbeEnd(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    const SInstrumentationBlock& settings = shader.GetInstrumentationBlock();
    switch (settings.mode)
    {
    case ONE_REGISTER: return EmitProbeEndOneRegister(shader, path, block);
    case TWO_REGISTERS:
    case TWO_REGISTERS_PATCHED:
    case THREE_REGISTERS:
    case THREE_REGISTERS_PATCHED: return EmitProbeEndRecord(shader, path, block);
    case RESERVED_8: return EmitProbeEndKernelRecord(shader, path, block);
    default: return ErrorCode::Ok();
    }
}

ErrorCode CInstructionTranslator::EmitProbeBeginOneRegister(CShader& shader, PROBE_PATH path, uint32_t parameter,
                                                            CIRInstructionList& block)
{
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, PROBE_BEGIN_ONE, g_cProbeWidth, path, parameter != 0, block, probe));
    probe->SetDestinationRegister(0, m_registerMap->GetProbeRegister(0));
    // What follows the opening probe belongs to the prologue.
    if (block.Id() == g_cOriginNone)
        block.SetId(g_cOriginPrologue);
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeEndOneRegister(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, PROBE_END_ONE, g_cProbeWidth, path, false, block, probe));
    probe->Source(0).SetRegister(m_registerMap->GetProbeRegister(0));
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeBeginRecord(CShader& shader, PROBE_PATH path, uint32_t parameter,
                                                       CIRInstructionList& block)
{
    const IR_OPCODE opcode = shader.GetInstrumentationBlock().HasWideSlots() ? PROBE_BEGIN_THREE : PROBE_BEGIN_TWO;
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, opcode, g_cProbeWidth, path, parameter != 0, block, probe));
    for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
        probe->SetDestinationRegister(record, m_registerMap->GetProbeRegister(record));
    if (block.Id() == g_cOriginNone)
        block.SetId(g_cOriginPrologue);
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeEndRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    const IR_OPCODE opcode = shader.GetInstrumentationBlock().HasWideSlots() ? PROBE_END_THREE : PROBE_END_TWO;
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, opcode, g_cProbeWidth, path, false, block, probe));
    // The SIMD width goes into the record between its second and third register.
    probe->Source(0).SetRegister(m_registerMap->GetProbeRegister(0));
    probe->Source(1).SetRegister(m_registerMap->GetProbeRegister(1));
    probe->SetSourceImmediate(2, m_executionWidth);
    probe->Source(3).SetRegister(m_registerMap->GetProbeRegister(2));
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeBeginKernelRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    if (shader.GetClient() != CLIENT::OPENCL)
        return ErrorCode::Ok();
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, PROBE_KERNEL_BEGIN, g_cProbeWidth, path, false, block, probe));
    probe->Source(0).SetRegister(m_registerMap->GetCachedRegister1());
    for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
        probe->SetDestinationRegister(record, m_registerMap->GetProbeRegister(record));
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeEndKernelRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    if (shader.GetClient() != CLIENT::OPENCL)
        return ErrorCode::Ok();
    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(shader, PROBE_KERNEL_END, m_executionWidth, path, false, block, probe));
    for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
        probe->Source(record).SetRegister(m_registerMap->GetProbeRegister(record));
    return AppendProbe(std::move(probe), true, block);
}

ErrorCode CInstructionTranslator::EmitProbeGroupIdWrites(CShader& shader, PROBE_PATH path, CIRInstructionList& block)
{
    if (shader.GetClient() != CLIENT::OPENCL)
        return ErrorCode::Ok();
    const SInstrumentationBlock& settings = shader.GetInstrumentationBlock();
    for (uint32_t point = 0; point < SInstrumentationBlock::g_cMaxPoints; ++point)
    {
        const auto* row = std::ranges::find(g_cHeaderFieldProbes, settings.pointKinds[point], &SHeaderFieldProbe::kind);
        if (row == std::end(g_cHeaderFieldProbes))
            continue;
        CRefPtr<CIRInstrumentationInstructionLoomA> probe;
        TARN_TRY(NewProbe(shader, row->probe, g_cProbeWidth, path, false, block, probe));
        probe->Source(0).SetRegister(m_registerMap->GetCachedRegister1());
        for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
            probe->Source(1 + record).SetRegister(m_registerMap->GetProbeRegister(record));
        probe->SetSlotIndex(point);
        TARN_TRY(AppendProbe(std::move(probe), false, block));
    }
    return ErrorCode::Ok();
}

ErrorCode CInstructionTranslator::TranslateProbeInstruction(const CShaderInstruction& instruction, uint32_t pathSelector,
                                                            uint32_t usesTopRegisters, uint32_t profileIndex,
                                                            CIRInstructionList& list)
{
    const CShader* shader = GetShader();
    TARN_REQUIRE(shader != nullptr);
    const SInstrumentationBlock& settings = shader->GetInstrumentationBlock();
    // Only the modes whose slots the markers fill measure anything at them.
    if (settings.mode != TWO_REGISTERS && settings.mode != THREE_REGISTERS)
        return ErrorCode::Ok();
    const auto* row = std::ranges::find(g_cMarkerProbes, instruction.GetOpcode(), &SMarkerProbe::marker);
    if (row == std::end(g_cMarkerProbes))
        return TARN_FAIL("not a probe marker");

    CRefPtr<CIRInstrumentationInstructionLoomA> probe;
    TARN_TRY(NewProbe(*shader, settings.HasWideSlots() ? row->threeRegisters : row->twoRegisters, m_executionWidth,
                      pathSelector != 0 ? PROBE_PATH::SIMD : PROBE_PATH::VEC4, usesTopRegisters != 0, list, probe));
    for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
        probe->Source(record).SetRegister(m_registerMap->GetProbeRegister(record));
    probe->SetSlotIndex(profileIndex);
    return AppendProbe(std::move(probe), false, list);
}

} // namespace TARN
