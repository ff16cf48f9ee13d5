// The operands of the probes, and each generation's record counter.
#include "ir/kinds/instrumentation/instrumentation_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/factory.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "ir/lowering/data_port_controls.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

using enum IR_OPCODE;
using LoomA = CIRInstrumentationInstructionLoomA;
using LoomB = CIRInstrumentationInstructionLoomB;
using LoomD = CIRInstrumentationInstructionLoomD;

namespace
{

struct SProbeShape
{
    IR_OPCODE opcode;
    SOperandCounts counts;
    uint32_t firstDedicated = 0; ///< The destinations from this one on hold no part of the record.
    uint32_t payloadRegisters = 1;
};

constexpr SProbeShape g_cShapes[] = {
    {PROBE_BEGIN_ONE, {.destinations = 2, .flagDestinations = 1}, 1},
    {PROBE_END_ONE, {.sources = 1, .destinations = 1, .flagDestinations = 1}, 0, 3},
    {PROBE_BEGIN_TWO, {.destinations = 4, .flagDestinations = 1}, 3},
    {PROBE_END_TWO, {.sources = 4, .destinations = 2, .flagDestinations = 1}, 0, 9},
    {PROBE_BEGIN_THREE, {.destinations = 4, .flagDestinations = 1}, 3},
    {PROBE_END_THREE, {.sources = 4, .destinations = 2, .flagDestinations = 1}, 0, 9},
    {PROBE_STORE_TIME, {.sources = 3}},
    {PROBE_ACCUMULATE_TIME, {.sources = 3}},
    {PROBE_STORE_AUX_TIME, {.sources = 3}},
    {PROBE_ACCUMULATE_AUX_TIME, {.sources = 3}},
    {PROBE_STORE_GROUP_ID_X, {.sources = 4}},
    {PROBE_STORE_GROUP_ID_Y, {.sources = 4}},
    {PROBE_STORE_GROUP_ID_Z, {.sources = 4}},
    {PROBE_STORE_LANE_MASK, {.sources = 3, .destinations = 1}},
    {PROBE_INCREMENT, {.sources = 3}},
    {PROBE_KERNEL_BEGIN, {.sources = 1, .destinations = 3, .flagDestinations = 1}, 3},
    {PROBE_KERNEL_END, {.sources = 4, .destinations = 2, .flagDestinations = 1}, 0, 9},
};

const SProbeShape* FindShape(IR_OPCODE opcode)
{
    for (const SProbeShape& shape : g_cShapes)
    {
        if (shape.opcode == opcode)
            return &shape;
    }
    return nullptr;
}

} // namespace

ErrorCode CreateInstrumentationInstruction(CRefPtr<LoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, const SProbeOptions& options)
{
    return Initialized(made, SGenerationClasses<LoomA, LoomA, LoomB, LoomB, LoomD>::New(pool, platform, opcode, width, options));
}

LoomA::CIRInstrumentationInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SProbeOptions& options)
    : CIRMessageInstruction(pool, IR_KIND::INSTRUMENTATION, width, opcode), m_options(options)
{
    SetLaneUse(LANE_USE::NONE);
    SetNoMask();
}

ErrorCode LoomA::Initialize()
{
    const SProbeShape* shape = FindShape(Opcode());
    TARN_REQUIRE(shape);
    TARN_TRY(AllocateOperands(shape->counts, 1));
    if (GetDestinationCount() != 0)
        Destination(0).SetRegisterCount(shape->payloadRegisters);
    return ErrorCode::Ok();
}

bool LoomA::IsDedicatedDestination(uint32_t destination) const
{
    const SProbeShape* shape = FindShape(Opcode());
    return shape && destination >= shape->firstDedicated && destination < GetDestinationCount();
}

ErrorCode LoomA::EmitNative(CNativeKernel& kernel) const
{
    constexpr uint32_t timeDword = 0;
    const CRecordWriter writer(kernel, {m_settings.recordTag, m_settings.countsRecords != 0, m_settings.IsPatched()},
                               {GetMessageUnit(), GetWriteMessageVariant()});
    switch (Opcode())
    {
    case PROBE_BEGIN_ONE: return EmitTimestampBegin(writer);
    case PROBE_END_ONE: return EmitRecordWriteOne(writer);
    case PROBE_BEGIN_TWO: return EmitTimestampBeginPair(writer);
    case PROBE_END_TWO: return EmitRecordWriteTwo(writer);
    case PROBE_BEGIN_THREE: return EmitTimestampBeginTriple(writer);
    case PROBE_END_THREE: return EmitRecordWriteThree(writer);
    case PROBE_STORE_TIME: return EmitTimestampWordStore(writer, timeDword);
    case PROBE_STORE_AUX_TIME: return EmitTimestampWordStore(writer, g_cAuxClockDword);
    case PROBE_ACCUMULATE_TIME: return EmitTimestampAccumulate(writer, timeDword, g_cLastTimeDword);
    case PROBE_ACCUMULATE_AUX_TIME: return EmitTimestampAccumulate(writer, g_cAuxClockDword, g_cLastAuxTimeDword);
    case PROBE_STORE_GROUP_ID_X: return EmitHeaderFieldStore(writer, 0);
    case PROBE_STORE_GROUP_ID_Y: return EmitHeaderFieldStore(writer, 1);
    case PROBE_STORE_GROUP_ID_Z: return EmitHeaderFieldStore(writer, 2);
    case PROBE_STORE_LANE_MASK: return EmitChannelMaskStore(writer);
    case PROBE_INCREMENT: return EmitSlotIncrement(writer);
    case PROBE_KERNEL_BEGIN: return EmitRecordStart(writer);
    case PROBE_KERNEL_END: return EmitRecordWrite(writer);
    default: return TARN_FAIL("no case for this opcode");
    }
}

DATA_PORT_WRITE LoomA::GetCounterMessageKind() const
{
    return DATA_PORT_WRITE::UNTYPED_ATOMIC;
}

SHARED_FUNCTION LoomA::GetMessageUnit() const
{
    return SHARED_FUNCTION::MEMORY_PORT;
}

DATA_PORT LoomA::GetWriteMessageVariant() const
{
    return DATA_PORT::NONE;
}

SMessageDescriptor LoomA::CounterDescriptor(const CNativeKernel& kernel, bool hasHeader, uint32_t bindingIndex) const
{
    // Eight lanes, and the count as it was before the increment.
    const uint32_t control = GetAtomicControl(DATA_PORT_ATOMIC::INCREMENT, true, true);
    return kernel.Descriptors().PackDataPortWriteDescriptor({.length = 1, .responseLength = 1, .header = hasHeader},
                                                            GetWriteMessageVariant(), GetCounterMessageKind(), control,
                                                            bindingIndex);
}

ErrorCode LoomA::EmitCounterSend(CNativeKernel& kernel, SHARED_FUNCTION unit, Operand number, Operand payload,
                                 SMessageDescriptor descriptor) const
{
    return CNativeEmitter(kernel).Single().Quarter(ChannelGroup()).Send(unit, number, payload, descriptor);
}

ErrorCode LoomA::EmitCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const
{
    TARN_TRY(CNativeEmitter(kernel).NoMask().Mov(payload, Imm(0u)));
    return EmitCounterSend(kernel, GetMessageUnit(), number, payload,
                           CounterDescriptor(kernel, false, kernel.GetBindingInfo().GetInstrumentationCounterIndex()));
}

DATA_PORT_WRITE LoomB::GetCounterMessageKind() const
{
    return GetOptions().client == CLIENT::OPENCL ? DATA_PORT_WRITE::UNTYPED_ATOMIC : DATA_PORT_WRITE::COUNTER_ATOMIC;
}

SHARED_FUNCTION LoomB::GetMessageUnit() const
{
    return SHARED_FUNCTION::SURFACE_PORT;
}

ErrorCode LoomB::EmitCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const
{
    if (GetOptions().client == CLIENT::OPENCL)
        return LoomA::EmitCounterMessage(kernel, number, payload);
    return IsDirect3D(GetOptions().client) ? EmitHeaderCounterMessage(kernel, number, payload) : ErrorCode::Ok();
}

ErrorCode LoomB::EmitHeaderCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const
{
    TARN_TRY(CNativeEmitter(kernel).Single().Mov(payload.UD(g_cHeaderLaneMaskDword), Imm(1u)));
    return EmitCounterSend(kernel, GetMessageUnit(), number, payload,
                           CounterDescriptor(kernel, true, kernel.GetBindingInfo().GetInstrumentationBufferIndex()));
}

ErrorCode LoomB::EmitUrbCounterMessage(CNativeKernel& kernel, Operand number, Operand payload) const
{
    constexpr uint32_t handleD3D9 = 0x80, handleD3D10 = 0x1FC;
    TARN_REQUIRE(IsDirect3D(GetOptions().client));
    const bool isD3D9 = GetOptions().client == CLIENT::D3D9;
    const uint32_t offset = isD3D9 ? 0 : kernel.GetBindingInfo().GetInstrumentationCounterIndex();

    TARN_TRY(CNativeEmitter(kernel).Single().Mov(payload, Imm(isD3D9 ? handleD3D9 : handleD3D10)));
    return EmitCounterSend(kernel, SHARED_FUNCTION::URB, number, payload,
                           kernel.Descriptors().PackUrbOperationDescriptor({.length = 1, .responseLength = 1},
                                                                           URB_ATOMIC::INCREMENT, offset, false));
}

DATA_PORT LoomD::GetWriteMessageVariant() const
{
    return DATA_PORT::SURFACE;
}

} // namespace TARN
