// The surface-pair query of compute shaders: a header block built from four mode values, a message to the unit that works on
// two surfaces at consecutive binding-table indices, and its response, whose first four values go to the destination and
// whose first six every lane stores to memory, one value after another.
//
// The IL operands, the same on every generation:
//
//     SURFACE_PAIR_QUERY d0, s0, s1, s2, t0, t1, sampler
//         s0      the four modes of the header
//         s1      LoomA: the four offsets that the message adds to the header; later: x and y move the header's block,
//                 z chooses the first pass of the query alone (not 0) or both passes (0)
//         s2      later: x and y are the offsets of the first pass; on every generation z is the byte offset (LoomA: dword
//                 offset) of the memory that takes the values and w its surface
//         t0, t1  the two surfaces
//
// Routing between the steps: the header and the table are blocks of their own for each instance; the response arrives in
// the map's message register and is split at once into the destination's four components and three more of a work
// temporary; the stores then read those components. The store address is a temporary of its own (offset x, the high word y
// that the adds carry into, surface z), whose every channel is written before the first store reads it. Lane l of value k
// writes at offset + 4 l + k x (bytes of a value of the lanes).
//
// The response's registers are values of eight lanes, so the query runs only where a value takes one register; the newest
// core has no such unit.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/stages/compute/compute_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

namespace
{

constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;
/// The store address reads as an address of the memory handlers: its offset in x and its surface in y.
constexpr uint8_t g_cStoreAddressSwizzle = X | Z << 2 | Z << 4 | Z << 6;
/// The values of the response that the destination takes, and those stored to memory.
constexpr uint32_t g_cDestinationValues = 4;
constexpr uint32_t g_cStoredValues = 6;
/// The flag register entry that the header builders test their modes in; entry 0 carries the adds' carry.
constexpr uint32_t g_cModeFlagEntry = 1;
constexpr uint32_t g_cCarryFlagEntry = 0;

/// The flag that an ALU instruction writes or, without one, reads.
void AttachFlag(CIRInstruction& instruction, uint32_t flag)
{
    if (instruction.GetFlagDestinationCount() != 0)
        instruction.SetFlagDestinationRegister(flag);
    else if (instruction.GetFlagSourceCount() != 0)
        instruction.FlagSource().SetRegister(flag);
}

} // namespace

void CComputeShaderTranslatorLoomA::FindSurfaces(const CShaderInstruction& il, uint32_t& first, uint32_t& second)
{
    const uint32_t positions = GetOpcodeProperties(il.GetOpcode()).positions.resource;
    const uint32_t firstIndex = static_cast<uint32_t>(std::countr_zero(positions));
    const uint32_t rest = positions & ~(1u << firstIndex);
    first = il.GetSourceRegister(firstIndex).number;
    // The unit takes its surfaces at consecutive binding-table indices, so an opcode of one surface names the first.
    second = rest != 0 ? il.GetSourceRegister(static_cast<uint32_t>(std::countr_zero(rest))).number : first + 1;
}

ErrorCode CComputeShaderTranslatorLoomA::CheckSurfacePairSupport() const
{
    // The newest core has no surface unit of this kind.
    TARN_REQUIRE(GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::NEWEST);
    TARN_REQUIRE(GetComputeRegisterMap().GetRowCount() == 1);
    return ErrorCode::Ok();
}

CSimdTranslatorLoomA& CComputeShaderTranslatorLoomA::MaskBranches() const
{
    // The compute layers of every generation own a path translator of the LoomA family.
    return static_cast<CSimdTranslatorLoomA&>(*GetSimdTranslator());
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateSurfacePairGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    return EmitSurfacePairQuery(il, block);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitComputeMessage(const SSurfacePairSources& sources, uint32_t& responseValues)
{
    // The header of the modes, then the query, which adds the four offsets to a copy of it.
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    CTemporary header(scope, {.components = 1});
    header.AllocateRegisters();
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const uint32_t headerBlock = header.GetRegister(instance, 0, 0);
        TARN_TRY(EmitHeaderFromModes(lanes, headerBlock, sources.modes));

        CRefPtr<CIRSurfaceMessageInstructionLoomA> query;
        TARN_TRY(CreateSurfaceMessageInstruction(query, scope.Pool(), IR_OPCODE::SURFACE_PAIR_QUERY, GetPlatform(), lanes.width,
                                                 lanes.rows));
        query->SetDestinationRegister(0, GetComputeRegisterMap().GetMessageRegister());
        query->SetDestinationRegister(1, scope.NewVirtualRegister());
        query->Source(0).SetRegister(headerBlock);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            query->Source(1 + channel).SetRegister(sources.offsets.GetInstanceRegister(instance, channel));
        query->SetFirstSurfaceIndex(sources.firstSurface);
        query->SetSecondSurfaceIndex(sources.secondSurface);
        query->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(query)));
    }
    responseValues = 6;
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::LoadSurfacePairSources(const CShaderInstruction& il,
                                                                std::initializer_list<CTemporary*> temporaries,
                                                                std::initializer_list<SOperandRecord*> records)
{
    TARN_REQUIRE(temporaries.size() == records.size());
    CSimdTranslator& simd = *GetSimdTranslator();
    uint32_t source = 0;
    for (CTemporary* temporary : temporaries)
        TARN_TRY(simd.LoadSource(source++, *temporary));
    source = 0;
    auto temporary = temporaries.begin();
    for (SOperandRecord* record : records)
        *record = CSimdTranslator::SourceOf(il, source++, **temporary++);
    for (const SOperandRecord* record : records)
        TARN_TRY(simd.MaterializeImmediate(*record));
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitSurfacePairQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(CheckSurfacePairSupport());
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope), modes(scope), offsets(scope), extra(scope), rest(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    SSurfacePairSources sources;
    TARN_TRY(LoadSurfacePairSources(il, {&modes, &offsets, &extra}, {&sources.modes, &sources.offsets, &sources.extra}));
    FindSurfaces(il, sources.firstSurface, sources.secondSurface);

    uint32_t responseValues = 0;
    TARN_TRY(EmitComputeMessage(sources, responseValues));
    rest.AllocateRegisters();
    CTemporary* const targets[] = {&result, &rest};
    for (const SLanes lanes : scope.AllInstances())
        TARN_TRY(EmitSplitToReferences(targets, GetComputeRegisterMap().GetMessageRegister(), responseValues, lanes));

    TARN_TRY(EmitQueryResponseStores(sources.extra, result, rest));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitQueryResponseStores(const SOperandRecord& store, CTemporary& result,
                                                                 CTemporary& rest)
{
    CTemporary address(*GetSimdTranslator()->GetCurrentScope());
    const SResponseAddress target = {.address = &address, .step = GetExecutionWidth() * 4};
    TARN_TRY(EmitResponseAddress(store, target));
    for (uint32_t value = 0; value < g_cStoredValues; ++value)
    {
        CTemporary& holder = value < g_cDestinationValues ? result : rest;
        TARN_TRY(EmitResponseStore(target, holder, value % g_cDestinationValues));
        TARN_TRY(EmitAddressAdvance(target, IRImmediate(target.step)));
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitResponseAddress(const SOperandRecord& store, const SResponseAddress& target)
{
    // LoomA counts the offset in dwords.
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary& address = *target.address;
    CTemporary lane(scope, {.components = 1}), base(scope, {.components = 1});
    const SOperandRecord offset = InitOperandRecordReplicated(store.temporary, store.ComponentOf(Z));
    SOperandRecord start = offset;
    if (GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_A)
    {
        TARN_TRY(simd.EmitBinary(IR_OPCODE::SHL, COperandRef(base), {}, offset, SOperandRecord::InitImmediateBits(2)));
        start = SOperandRecord(base);
    }
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzle(address, Y), {}, SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(simd.EmitOp27(COperandRef(lane), {}));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::SHL, COperandRef(lane), {}, SOperandRecord(lane), SOperandRecord::InitImmediateBits(2)));
    for (const SLanes lanes : scope.AllInstances())
    {
        const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
        TARN_TRY(EmitCarryingAdd(ir, lanes.instance, address, IRRegister(start.GetInstanceRegister(lanes.instance, X)),
                                 IRRegister(lane.GetRegister(lanes.instance, 0, 0))));
    }
    return simd.EmitMov(COperandRef::InitWithSwizzle(address, Z), {},
                        InitOperandRecordReplicated(store.temporary, store.ComponentOf(W)));
}

ErrorCode CComputeShaderTranslatorLoomA::EmitAddressAdvance(const SResponseAddress& target, const CIRSource& addend)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    for (const SLanes lanes : scope.AllInstances())
    {
        const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
        TARN_TRY(EmitCarryingAdd(ir, lanes.instance, *target.address,
                                 IRRegister(target.address->GetRegister(lanes.instance, 0, X)), addend));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitCarryingAdd(const CIRBuilder& ir, uint32_t instance, CTemporary& address,
                                                         const CIRSource& low, const CIRSource& addend)
{
    // The low add writes the carry, the high add takes it in.
    const uint32_t flag = GetComputeRegisterMap().GetFlagRegister(g_cCarryFlagEntry, instance);
    const SIRRegister offset = IRRegister(address.GetRegister(instance, 0, X));
    const SIRRegister high = IRRegister(address.GetRegister(instance, 0, Y));
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_CARRY_OUT, offset, low, addend, &made));
    AttachFlag(*made, flag);
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_CARRY_IN, high, high, IRImmediate(0u), &made));
    AttachFlag(*made, flag);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitResponseStore(const SResponseAddress& target, CTemporary& value, uint32_t channel)
{
    const SResourceMessage message = {.resourceFile = IL_REGISTER_TYPE::UAV, .channelMask = 1, .isOffsetAligned = true};
    const SOperandRecord data = InitOperandRecordReplicated(&value, channel);
    return EmitResourceAccess(message, SOperandRecord(target.address, g_cStoreAddressSwizzle), &data, nullptr);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitHeaderFromModes(const SLanes& lanes, uint32_t headerBlock,
                                                             const SOperandRecord& modes)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    CRefPtr<CIRComputeAluInstruction> header;
    TARN_TRY(CreateComputeAluInstruction(header, scope.Pool(), IR_OPCODE::PARAM_HEADER_FROM_MODES, GetPlatform(), lanes.width,
                                         lanes.rows));
    header->SetDestinationRegister(0, headerBlock);
    header->SetFlagDestinationRegister(GetComputeRegisterMap().GetFlagRegister(g_cModeFlagEntry, lanes.instance));
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        header->Source(channel).SetRegister(modes.GetInstanceRegister(lanes.instance, channel));
    header->SetChannelGroup(lanes.ChannelGroup());
    return scope.Block().AppendInstruction(std::move(header));
}

} // namespace TARN
