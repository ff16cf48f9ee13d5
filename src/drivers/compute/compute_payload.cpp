// The thread payload of a compute kernel: a header register, the values that all threads of a group share (the client's
// constants, the addresses of memory items, the declared constant registers) and the local ids of each thread.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/compute/compute_driver.h"
#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cSlotsPerRegister = 8;
/// From this size of a group's payload on, the workaround puts the cross-thread part first.
constexpr uint32_t g_cLargeGroupPayloadBytes = 4032;
// Stands for a missing binding index and also, in the group payload size, for a thread count that
// cannot be worked out.
constexpr uint32_t g_cNoIndexC = 0x7FFFFFFF;

uint32_t MaskOf(SHADER_MASK mask)
{
    return static_cast<uint32_t>(mask);
}

/// The local-id channels that the payload carries: those of the thread id and of the id in the group.
uint32_t LocalIdChannels(const SComputeShaderData& data)
{
    // A channel asked for by both masks counts once: masks 1 and 3 give 3, so two channels are
    // carried. The flat id is not among these bits and is handled apart.
    return (MaskOf(data.threadIdMask) | MaskOf(data.threadIdInGroupMask)) & 7;
}

/// Each number from 0 to the highest declared; nothing for a declaration without entries.
template <class Visit>
ErrorCode ForEachDeclared(const CShaderDecl* declaration, Visit visit)
{
    if (!HasDeclarations(declaration))
        return ErrorCode::Ok();
    // The bound is inclusive because it is the highest number, not a count. With 0 and 3 declared,
    // four numbers are tested and two are visited; a failing visit ends the walk.
    for (uint32_t number = 0; number <= declaration->GetMaxNumber(); ++number)
    {
        if (declaration->IsDeclared(number))
            TARN_TRY(visit(number));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CComputeShaderCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(map.ResetUnionFind());
    map.SetBase(0);
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    // Read between the header and the rest, since every later entry moves the base. BuildPayload's
    // cast also requires that the map really is a CSimdRegisterMapCompute.
    m_dispatchStartRegister = map.GetBase();
    // A payload whose client counts disagree is laid out as far as it goes, and the binding decides.
    const ErrorCode built = BuildPayload(static_cast<CSimdRegisterMapCompute&>(map));
    if (built.IsOutOfMemory())
        return built;
    return map.BindDeclarations();
}

ErrorCode CComputeShaderCompileDriver::BuildPayload(CSimdRegisterMapCompute& map)
{
    // The ids of each thread follow only if the shared part succeeds. A mismatch in the client's
    // counts returns from here with the shared entries in place and no local ids.
    TARN_TRY(BuildCrossThreadPayload(map));
    return BuildPerThreadPayload(map);
}

ErrorCode CComputeShaderCompileDriverLoomC::BuildPayload(CSimdRegisterMapCompute& map)
{
    // Decided once, before either part is laid out. The size behind the answer uses counts that
    // BuildCrossThreadPayload resets and refills, so asking between the two parts could give a
    // different order.
    const bool localIdsFirst = PutsLocalIdsFirst();
    if (localIdsFirst)
    {
        TARN_TRY(BuildPerThreadPayload(map));
        TARN_TRY(BuildCrossThreadPayload(map));
    }
    else
    {
        TARN_TRY(BuildCrossThreadPayload(map));
        TARN_TRY(BuildPerThreadPayload(map));
    }
    // Reached only when both parts succeeded; after a failure the member keeps its earlier value.
    m_localIdsFirst = localIdsFirst;
    return ErrorCode::Ok();
}

bool CComputeShaderCompileDriverLoomC::PutsLocalIdsFirst()
{
    if (m_target.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST) || m_target.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST_ALT))
        return false;
    // The size is computed only under this workaround. The bound is inclusive: a payload of
    // exactly 4032 bytes still puts the local ids first, and anything larger puts the shared
    // values first.
    return !m_target.Has(WORKAROUND::COMPUTE_CONSTANTS_FIRST_WHEN_LARGE) ||
           GetThreadGroupPayloadSize() <= g_cLargeGroupPayloadBytes;
}

ErrorCode CComputeShaderCompileDriver::AddCountedEntry(CRegisterMap& map, PAYLOAD_USAGE usage, uint32_t index)
{
    TARN_TRY(AddPayloadEntry(map, 1, usage, index));
    ++m_payloadRegisterCount;
    // One low bit is set per counted entry, so the third entry gives (1 << 3) - 1 = 7. From 32
    // entries on the mask stays all ones, because shifting a 32-bit value by 32 is undefined.
    m_payloadFlags = m_payloadRegisterCount >= 32 ? UINT32_MAX : (1u << m_payloadRegisterCount) - 1;
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderCompileDriver::ReserveAndCheckClientConstantPayload(CRegisterMap& map)
{
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasRegisterLayout())
        return ErrorCode::Ok();
    // The client's expected counts; a layout that expects none asks for no check.
    const uint32_t* expected = binding.registerLayout->Settings().computeBlockRegisters;
    if (std::all_of(expected, expected + 5, [](uint32_t count) { return count == 0; }))
        return ErrorCode::Ok();
    const SClientConstantCounts wanted = {{expected[0], expected[1], expected[2], expected[3]}, expected[4]};
    // All five counts must agree. The entries are already reserved by now, so a mismatch changes
    // the returned status and not the layout.
    return TARN_CHECK(counts == wanted);
}

ErrorCode CComputeShaderCompileDriver::AddSharedMemorySlots(CRegisterMap& map)
{
    const CShaderResourceDecl* shared = Data().sharedMemory.Get();
    return ForEachDeclared(shared, [&](uint32_t number) -> ErrorCode {
        // Fixed items take no slot; every other declared item takes one, whatever its size.
        if (shared->IsTGSMFixed(number))
            return ErrorCode::Ok();
        return TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 1);
    });
}

void CComputeShaderCompileDriver::ResetCrossThreadPayload()
{
    // A driver may lay out a payload once per width attempt. Without this reset the flags and
    // counts would add up across attempts, and the first memory item would be placed in a slot
    // register of the previous layout.
    m_payloadFlags = 0;
    m_payloadRegisterCount = 0;
    m_payloadInputSet.Clear();
    m_payloadPaddingCount = 0;
    m_memorySlotsLeft = 0;
    m_memorySlotRegisters = 0;
}

ErrorCode CComputeShaderCompileDriver::BuildCrossThreadPayload(CSimdRegisterMapCompute& map)
{
    ResetCrossThreadPayload();
    // The client's counts decide the status; its entries stand whatever they are.
    const ErrorCode status = ReserveAndCheckClientConstantPayload(map);
    if (status.IsOutOfMemory())
        return status;
    if (IsOpenCL())
        TARN_TRY(AddCountedEntry(map, PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE));
    TARN_TRY(AddCrossThreadTail(map, true));
    return status;
}

ErrorCode CComputeShaderCompileDriver::AddCrossThreadTail(CSimdRegisterMapCompute& map, bool withPooledConstants)
{
    // Shared memory comes first so that it can use the slots left in the register that address
    // items opened before it.
    TARN_TRY(AddSharedMemorySlots(map));
    if (m_shader->GetClient() == CLIENT::OPENGL && Data().groupCountMask != SHADER_MASK::NONE)
        TARN_TRY(AddCountedEntry(map, PAYLOAD_USAGE::COMPUTE_GROUP_COUNT));
    return AddConstantPairPayload(map, PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, withPooledConstants);
}

ErrorCode CComputeShaderCompileDriver::TakeMemorySlots(CRegisterMap& map, PAYLOAD_USAGE usage, uint32_t slots)
{
    // Slots left over are given up when the request does not fit: with one left and two wanted, a
    // new register opens and six remain. The usage matters only on opening, so an item that fits
    // joins a register opened for another usage. A request must not exceed eight slots, or the
    // subtraction would wrap.
    if (m_memorySlotsLeft < slots)
    {
        TARN_TRY(AddCountedEntry(map, usage, m_memorySlotRegisters++));
        m_memorySlotsLeft = g_cSlotsPerRegister;
    }
    m_memorySlotsLeft -= slots;
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderCompileDriverLoomC::BuildCrossThreadPayload(CSimdRegisterMapCompute& map)
{
    ResetCrossThreadPayload();
    const ErrorCode status = ReserveAndCheckClientConstantPayload(map);
    if (status.IsOutOfMemory())
        return status;
    if (IsOpenCL())
    {
        TARN_TRY(AddCountedEntry(map, PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE));
        // An address takes one or two slots and never straddles two registers.
        const uint32_t addressSlots = Shader().GetStageWord() / 4 == 2 ? 2 : 1;
        // The number is ignored, so an item's place follows only from the order of the walks
        // below: views, resources, then constant buffers. A stage word of 8 gives two slots per
        // address, and four such addresses fill a register.
        const auto takeAddress = [&](uint32_t) {
            return TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, addressSlots);
        };
        const CShaderResourceDecl* views = m_shader->GetViewDeclarations();
        const CShaderResourceDecl* resources = m_shader->GetResourceDeclarations();
        const auto isRawBuffer = [](const CShaderResourceDecl* declaration, uint32_t number) {
            return declaration->GetResourceType(number) == SHADER_RESOURCE_TYPE::BUFFER &&
                   declaration->GetReturnType(number) == SHADER_RESOURCE_RETURN_TYPE::RAW;
        };
        TARN_TRY(ForEachDeclared(
            views, [&](uint32_t number) { return isRawBuffer(views, number) ? takeAddress(number) : ErrorCode::Ok(); }));
        TARN_TRY(ForEachDeclared(
            resources, [&](uint32_t number) { return isRawBuffer(resources, number) ? takeAddress(number) : ErrorCode::Ok(); }));
        TARN_TRY(ForEachDeclared(m_shader->GetConstantBufferDeclarations(), takeAddress));
        if (Data().usesGenericAddresses)
        {
            // Each kind of memory gets one address and one word however many items it declares.
            // With two-slot addresses, a fresh register and both kinds present, the addresses take
            // four slots and the words two, leaving two for the tail.
            const bool hasPrivate = HasDeclarations(Data().privateMemory.Get());
            const bool hasShared = HasDeclarations(Data().sharedMemory.Get());
            if (hasPrivate)
                TARN_TRY(TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_PRIVATE_MEMORY_ADDRESS, addressSlots));
            if (hasShared)
                TARN_TRY(TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_SHARED_MEMORY_ADDRESS, addressSlots));
            if (hasPrivate)
                TARN_TRY(TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_PRIVATE_MEMORY_WORD, 1));
            if (hasShared)
                TARN_TRY(TakeMemorySlots(map, PAYLOAD_USAGE::COMPUTE_SHARED_MEMORY_WORD, 1));
        }
    }
    // Unlike the base form, this one leaves the map's pooled constants out of the payload.
    TARN_TRY(AddCrossThreadTail(map, false));
    return status;
}

ErrorCode CComputeShaderCompileDriver::BuildPerThreadPayload(CSimdRegisterMapCompute& map)
{
    const SComputeShaderData& data = Data();
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t registers = IsOpenCL() ? 1 : map.GetRowCount();
    if (data.flatThreadIdMask != SHADER_MASK::NONE)
    {
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(AddPayloadEntry(map, registers, PAYLOAD_USAGE::FLAT_THREAD_ID, instance));
    }
    const uint32_t channels = LocalIdChannels(data);
    // Entries run by channel, then by instance: with channels 5 and two instances the order is
    // channel 0 twice, then channel 2 twice. The skipped channel leaves no gap.
    for (uint32_t channel = 0; channel < 3; ++channel)
    {
        if ((channels >> channel & 1) == 0)
            continue;
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(AddPayloadEntry(map, registers, PAYLOAD_USAGE::LOCAL_THREAD_ID, channel, instance));
    }
    // From LoomC on, OpenCL threads get one register of local ids even when the kernel reads none.
    if (IsOpenCL() && channels == 0 && PutsLocalIdsFirst())
    {
        // No payload entry is added here, so the base is moved by hand to keep later entries off
        // this register. A flat id laid out above does not prevent the reservation.
        map.SetBase(map.GetBase() + 1);
        (void)map.TakeBoundRegisters(1);
    }
    return ErrorCode::Ok();
}

// ---- Register counts

uint32_t CComputeShaderCompileDriver::GetLocalIdRegisterCount() const
{
    const SComputeShaderData& data = Data();
    const uint32_t channels = LocalIdChannels(data);
    const bool hasFlatId = data.flatThreadIdMask != SHADER_MASK::NONE;
    const uint32_t values = static_cast<uint32_t>(std::popcount(channels)) + (hasFlatId ? 1 : 0);
    if (IsOpenCL())
        return GetSimdWidth() == 32 ? values * 2 : values;
    // Each value takes one register per eight lanes: three values at SIMD16 take 2 * 3 = 6.
    const uint32_t registers = GetSimdWidth() / 8 * values;
    if (!m_target.Has(WORKAROUND::PACKED_LOCAL_IDS))
        return registers;
    // Packing halves the count and rounds up, so three registers become two. A flat id with
    // exactly one channel halves again above SIMD8: at SIMD16, four registers become two and then
    // one.
    const uint32_t halves = (registers + 1) / 2;
    return GetSimdWidth() != 8 && hasFlatId && std::popcount(channels) == 1 ? halves / 2 : halves;
}

uint32_t CComputeShaderCompileDriver::GetConstantRegisterCount()
{
    if (!m_shader)
        return 0;
    const uint32_t members = m_payloadInputSet.GetCount();
    // Two members share a register, so five need three. The set belongs to the latest layout,
    // which makes the result 0 right after ResetCrossThreadPayload; a count beyond the set's
    // capacity also gives 0.
    return members >= 1 && members <= CRegisterSet::g_cCapacity ? DivideRoundingUp(members, 2u) : 0;
}

uint32_t CComputeShaderCompileDriver::GetPerThreadPayloadRegisterCount() const
{
    return GetLocalIdRegisterCount() + const_cast<CComputeShaderCompileDriver*>(this)->GetConstantRegisterCount();
}

uint32_t CComputeShaderCompileDriverLoomB::GetPerThreadPayloadRegisterCount() const
{
    // Outside OpenCL the constants are not charged to each thread from this generation on.
    return IsOpenCL() ? CComputeShaderCompileDriver::GetPerThreadPayloadRegisterCount() : GetLocalIdRegisterCount();
}

uint32_t CComputeShaderCompileDriverLoomC::GetThreadGroupPayloadSize()
{
    const uint32_t groupSize = GetThreadGroupSize();
    const uint32_t width = GetSimdWidth();
    // A partly filled thread counts as a whole one: 65 lanes at SIMD16 need five threads. A group
    // size of 0, known only at dispatch, takes the placeholder instead.
    const uint32_t threads =
        groupSize >= 1 && groupSize <= g_cMaxThreadGroupSize && width != 0 ? DivideRoundingUp(groupSize, width) : g_cNoIndexC;
    uint32_t constants = GetConstantRegisterCount();
    if (m_shader->GetClient() == CLIENT::OPENGL)
        constants += m_payloadRegisterCount;
    else if (IsOpenCL())
        constants += 2;
    // For example, 32-byte registers, four threads with six registers each and two shared
    // registers give 32 * (6 * 4 + 2) = 832 bytes.
    return m_target.GetCapabilities().registerBytes * (GetPerThreadPayloadRegisterCount() * threads + constants);
}

// ---- Binding table

uint32_t CComputeShaderCompileDriver::GetBindingTableIndexC() const
{
    if (!m_nativeKernel)
        return g_cNoIndexC;
    return m_shader->GetBindingInfo().GetSharedMemoryIndex();
}

uint32_t CComputeShaderCompileDriver::CountBindingTableEntries() const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return 0;
    // The qualified name bypasses virtual dispatch; a plain call would recurse into this override
    // without end.
    const uint32_t count = CShaderCompileDriver::CountBindingTableEntries();
    const CShaderResourceDecl* views = m_shader->GetViewDeclarations();
    // View counters sit at their own offset, so the table must reach the counter of the highest
    // view. If the counters start at 16 and the highest view is 3, at least 3 + 16 + 1 = 20
    // entries are needed; a larger count stands.
    if (count <= binding.stageLayout.viewCounters.last && Data().usesViewCounters && HasDeclarations(views))
        return std::max(count, views->GetMaxNumber() + binding.stageLayout.viewCounters.first + 1);
    return count;
}

} // namespace TARN
