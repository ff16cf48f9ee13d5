/*
 * Holds the steps that shader stages share when they turn a program into a native kernel: laying
 * out the registers of the thread payload, sizing the binding table and scratch space, and
 * finishing and joining kernels. StartPayloadLayout clears the counters that the payload methods
 * then add to, so it belongs before them. Payload entries go through AddPayloadEntry into the
 * register map, and ComputeComponentMasks later reads such declarations back from it.
 * EmitOptimizedKernel yields the spill count from which the scratch size is worked out. Failures
 * travel back as an ErrorCode, and most methods stop at the first one.
 */
#include "drivers/compile_driver.h"

#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/kernel_finishing.h"
#include "il/linkage_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "support/memory.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

/// What the binding-table rules read of one declaration: whether it declares anything, and its lowest and highest number.
struct SDeclaredRange
{
    bool isDeclared = false;
    uint32_t lowest = 0;
    uint32_t highest = 0;
};

// With nothing declared the numbers are 0, which is also what a declaration of just number 0
// gives. Callers must therefore look at isDeclared before they use the range.
SDeclaredRange RangeOf(const CShaderDecl* declaration)
{
    if (!HasDeclarations(declaration))
        return {};
    return {true, declaration->GetMinNumber(), declaration->GetMaxNumber()};
}

/// Sets the bits of the 32-entry blocks from `first` to `last`.
uint32_t BlocksOf(uint32_t first, uint32_t last)
{
    uint32_t mask = 0;
    // The bound of 32 blocks keeps the shift inside the 32-bit mask, so entries from 1024 up leave
    // no trace. Entries 30 to 70 touch blocks 0, 1 and 2 and give 0x7.
    for (uint32_t block = first / 32; block <= last / 32 && block < 32; ++block)
        mask |= 1u << block;
    return mask;
}

// What each shader function carries for the subroutine table. The call graph's fields stand in for them: a function that
// reaches recursion needs a whole table of its own, and the depth fields carry the client's slot and the table size.
bool HasOwnTable(const CShaderFunction& function)
{
    return function.CallGraph().reachesRecursion;
}

bool HasClientSlot(const CShaderFunction& function)
{
    return function.CallGraph().isDepthComputed;
}

uint32_t GetClientSlot(const CShaderFunction& function)
{
    return function.CallGraph().depthBelow;
}

uint32_t GetTableSize(const CShaderFunction& function)
{
    return function.CallGraph().weightedDepthBelow;
}

// An entry of the subroutine table takes two of these slots, so a register holds four entries when
// there is one instance.
constexpr uint32_t g_cSlotsPerTableRegister = 8;
constexpr uint32_t g_cFullTableEntries = 32;
constexpr uint32_t g_cOwnTableWordPerInstance = 9;

} // namespace

ErrorCode CShaderCompileDriver::AppendKernel(CChunkBuffer& destination, CChunkBuffer& source)
{
    if (source.Size() == 0)
        return ErrorCode::Ok();
    // The size must be read before the append, as it marks where the added code begins and from
    // where its placeholder jumps are patched.
    const uint32_t seam = destination.Size();
    const uint8_t* code = source.GetContiguousData();
    TARN_TRY_ALLOC(code && destination.Append(code, source.Size()));
    return PatchAppendedKernelJumps(seam, destination);
}

ErrorCode CShaderCompileDriver::PatchAppendedKernelJumps(uint32_t offset, CChunkBuffer& buffer)
{
    CNativeKernel* kernel = GetNativeKernel();
    // Without a native kernel there are no jumps to patch, which counts as success.
    return kernel ? PatchPlaceholderJumps(*kernel, offset, buffer) : ErrorCode::Ok();
}

ErrorCode CShaderCompileDriver::AssignPayloadRegisters(CRegisterMap&, uint32_t&)
{
    // Reaching this version is an error: it assigns nothing and fails, so that a compile can't go
    // on without a payload layout.
    return TARN_FAIL("the stage has no payload layout");
}

ErrorCode CShaderCompileDriver::AddPayloadEntry(CRegisterMap& map, uint32_t count, PAYLOAD_USAGE usage, uint32_t first,
                                                uint32_t second)
{
    // Both parameters keep only their low 8 bits, so 256 would be stored as 0 and look like the
    // first item.
    return map.AllocateBoundRegisters(count, {usage, {first & 0xFF, second & 0xFF, 0}});
}

ErrorCode CShaderCompileDriver::StartPayloadLayout(CRegisterMap& map)
{
    // Goes first because it can fail, in which case the counters below keep their old values.
    // Without the resets, a second layout by the same driver would add its constant pairs to those
    // of the first.
    TARN_TRY(map.ResetUnionFind());
    map.SetBase(0);
    m_payloadRegisterCount = 0;
    m_payloadPaddingCount = 0;
    m_payloadFlags = 0;
    m_payloadInputSet.Clear();
    return ErrorCode::Ok();
}

ErrorCode CShaderCompileDriver::AdoptRegisterMap(CRegisterMap& map)
{
    map.SetOwner(this);
    return ReserveSubroutinePayload(m_shader->GetFirstFunction(), 1, map);
}

ErrorCode CShaderCompileDriver::ReserveSubroutinePayload(const CShaderFunction* main, uint32_t instances, CRegisterMap& map)
{
    TARN_REQUIRE(m_shader);
    return ReserveSubroutinePayload(*m_shader, main, instances, map);
}

ErrorCode CShaderCompileDriver::ReserveSubroutinePayload(const CShader& program, const CShaderFunction* main, uint32_t instances,
                                                         CRegisterMap& map)
{
    // At most eight instances can share the eight slots of a register. Zero is ruled out because
    // the count is a divisor below.
    TARN_REQUIRE(instances != 0 && instances <= g_cSlotsPerTableRegister);
    const CShaderFunctionList* listed = program.GetFunctionList(FUNCTION_LIST::MAIN);
    const CShaderFunctionList* routines = program.GetFunctionList(FUNCTION_LIST::ROUTINES);
    // A subroutine that the main program never reaches gets no function record, so it needs no place in the table.
    uint32_t listedCount = 0;
    for (uint32_t index = 0; listed && index < listed->GetCount(); ++index)
        listedCount += listed->GetAt(index) && program.IsReachedFromMain(*listed->GetAt(index)) ? 1 : 0;
    const uint32_t routineCount = routines ? routines->GetCount() : 0;
    const bool mainHasTable = main && HasOwnTable(*main);
    // A program with at most one reached function, no routines and no recursion in its main
    // function needs no table, and the map stays as it was.
    if (listedCount <= 1 && routineCount == 0 && !mainHasTable)
        return ErrorCode::Ok();

    uint32_t entries = main ? std::min(GetTableSize(*main), g_cFullTableEntries) : 0;
    if (mainHasTable)
    {
        // Recursion in the main function forces the full 32 entries and sets a payload size of 9
        // for each instance, so 18 for two.
        entries = g_cFullTableEntries;
        map.SetPayloadSize(g_cOwnTableWordPerInstance * instances);
    }
    if (listedCount == 0)
        return ErrorCode::Ok();

    const CShaderFunction* firstListed = listed->GetAt(0);
    // The first listed function decides for the whole table whether the client's slots are used.
    // If they aren't, the entries are counted from the function lists instead.
    const bool usesClientSlots =
        entries != 0 && program.GetClient() == CLIENT::OPENCL && firstListed && HasClientSlot(*firstListed);
    if (!usesClientSlots)
        entries = listedCount + routineCount;

    const uint32_t registers = DivideRoundingUp(entries, 4u);
    // Taken before the reservation, so that the block starts right behind the translated
    // registers. Five entries need two registers.
    const uint32_t tableStart = map.GetTranslatedRegisterEnd();
    map.SetReservedBlock(tableStart, registers);
    (void)map.ReserveRegisterRange(registers);

    const uint32_t slotsPerRegister = g_cSlotsPerTableRegister / instances;
    uint32_t registerNumber = tableStart;
    uint32_t subSlot = 0;
    uint32_t location = 0;
    for (const CShaderFunctionList* list : {listed, routines})
    {
        for (uint32_t index = 0; list && index < list->GetCount(); ++index)
        {
            const CShaderFunction* function = list->GetAt(index);
            if (!function || HasOwnTable(*function) || (list == listed && !program.IsReachedFromMain(*function)))
                continue;
            if (usesClientSlots)
            {
                // A function without a slot keeps the last place computed.
                if (HasClientSlot(*function))
                {
                    const uint32_t slot = 2 * GetClientSlot(*function);
                    // Client slot 5 becomes slot 10. With one instance a register offers 8 slots
                    // and the location is 10, which is register 1, slot 2. With two instances it
                    // offers 4, and 10 / 4 * 8 + 2 gives 18, which is register 2, slot 2.
                    location = slot / slotsPerRegister * g_cSlotsPerTableRegister + slot % slotsPerRegister;
                }
            }
            else
            {
                // With one instance and a table that starts at register 5, the functions land at
                // slots 0, 2, 4 and 6 of register 5 and then at slot 0 of register 6. Skipped
                // functions use up no place.
                location = registerNumber * g_cSlotsPerTableRegister + subSlot % g_cSlotsPerTableRegister;
                subSlot += 2;
                if (subSlot >= slotsPerRegister)
                {
                    subSlot %= slotsPerRegister;
                    ++registerNumber;
                }
            }
            TARN_TRY(map.RecordMappedRegister(function->GetId(), location / g_cSlotsPerTableRegister,
                                              location % g_cSlotsPerTableRegister));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CShaderCompileDriver::ReserveClientConstantPayload(CRegisterMap& map, bool split, SClientConstantCounts& counts)
{
    // Cleared first, so that a client without pushed inline data gets zeros and success. The entry
    // groupStarts[0] keeps this zero, as the first group starts there.
    counts = {};
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasRegisterLayout() || !binding.registerLayout->Settings().pushesInlineData)
        return ErrorCode::Ok();
    const CShaderRegisterLayout& layout = *binding.registerLayout;
    const SRegisterLayoutSettings& settings = layout.Settings();
    const uint32_t multiple = split ? 2 : 1;

    uint32_t entries = 0;
    // Each entry takes one register; with `split` a pair of entries shares an item.
    const auto addGroup = [&](PAYLOAD_USAGE usage, uint32_t count, bool isSplit) -> ErrorCode {
        // With a split, entries 4 and 5 both name item 2 and are told apart by the second
        // parameter, 4 or 5. The outer count runs on across groups, which is what makes the
        // recorded starts offsets into the whole.
        for (uint32_t entry = 0; entry < count; ++entry, ++entries)
            TARN_TRY(AddPayloadEntry(map, 1, usage, isSplit ? entry / 2 : entry, isSplit ? entry : 0));
        return ErrorCode::Ok();
    };

    TARN_TRY(addGroup(PAYLOAD_USAGE::CLIENT_ROOT_CONSTANT, settings.rootConstantRegisters * multiple, split));
    counts.groupStarts[1] = entries;

    const uint32_t descriptors = layout.CountInlineDescriptors();
    if (descriptors != 0)
    {
        const uint32_t descriptorBytes = 4 * descriptors * layout.GetDescriptorBytes();
        TARN_TRY(addGroup(PAYLOAD_USAGE::CLIENT_DESCRIPTOR, DivideRoundingUp(descriptorBytes, 32u) * multiple, split));
    }
    counts.groupStarts[2] = entries;

    const uint32_t ranges = static_cast<uint32_t>(layout.ConstantRanges().size()) + (layout.ConstantRecords().empty() ? 0 : 1);
    // The checks on constantSlotWords protect the division: 0 would divide by zero at once, and
    // more than 8 would make 8 / constantSlotWords zero. Five ranges of 2 words fit four to a
    // register and take two registers. All constant records together count as one range.
    if (ranges != 0 && settings.constantSlotWords != 0 && settings.constantSlotWords <= 8)
        TARN_TRY(
            addGroup(PAYLOAD_USAGE::CLIENT_CONSTANT_RANGE, (ranges / (8 / settings.constantSlotWords) + 1) * multiple, split));
    counts.groupStarts[3] = entries;

    const SConstantUsage usage = layout.GetConstantUsage();
    TARN_TRY(addGroup(PAYLOAD_USAGE::CLIENT_FIRST_REGION, DivideRoundingUp(usage.first.size, 32u) * multiple, split));
    // This group and the next are never split and have no start of their own in the counts; only
    // the total includes them.
    TARN_TRY(addGroup(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS, DivideRoundingUp(usage.second.size, 32u), false));
    TARN_TRY(addGroup(PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE, DivideRoundingUp(usage.third.size, 32u), false));
    counts.total = entries;
    return ErrorCode::Ok();
}

ErrorCode CShaderCompileDriver::AddConstantPairPayload(CRegisterMap& map, PAYLOAD_USAGE usage, bool withPooledRange,
                                                       bool keysBothMembers, bool splitsMembers)
{
    const CShaderFiniteDecl* constants = m_shader->GetConstantRegisterDeclarations();
    const auto addPair = [&](uint32_t first) -> ErrorCode {
        ++m_payloadPaddingCount;
        m_payloadInputSet.AddPair(first);
        if (!keysBothMembers)
            return AddPayloadEntry(map, 1, usage, first);
        // When both members are keyed, the first entry asks for a register only if the members are
        // split; otherwise it has a count of 0 and the second entry asks for the pair's single
        // register. The padding count and input set grow once for each pair either way.
        TARN_TRY(AddPayloadEntry(map, splitsMembers ? 1 : 0, usage, first));
        return AddPayloadEntry(map, 1, usage, first + 1);
    };
    if (HasDeclarations(constants))
    {
        for (uint32_t first = 0; first <= constants->GetMaxNumber(); first += 2)
        {
            if (IsPairDeclared(*constants, first))
                TARN_TRY(addPair(first));
        }
    }
    if (!withPooledRange)
        return ErrorCode::Ok();
    // A compile of the program that pooled nothing itself is pushed the pool of an earlier one all the same, so that its
    // payload lies as theirs does. The first payload laid out settles the pool: where that compile pooled nothing, no later
    // one pools, as the constants that it would push would move every register of this kernel's payload behind them.
    SPooledConstantRange range = map.PooledConstants();
    SPooledImmediates& pool = m_shader->GetProgramData().pooledImmediates;
    if (range.count == 0 && pool.isAppended)
        range = {pool.firstConstant, pool.constantCount};
    // Set only after the test above has read it. The other way round, a first layout without
    // pooled constants would take the stored range as if an earlier compile had appended it.
    pool.isAppended = true;
    if (range.count != 0 && constants && constants->IsDeclared(range.first))
    {
        // The first pooled constant may share a pair with declared ones, which the loop above
        // handles. A range of 3 from 7, with 7 declared, becomes 2 from 8 and adds one pair.
        ++range.first;
        --range.count;
    }
    for (uint32_t first = range.first; first < range.first + range.count; first += 2)
        TARN_TRY(addPair(first));
    return ErrorCode::Ok();
}

uint32_t CShaderCompileDriver::GetInstrumentationBindingIndex(bool isCounter, uint32_t index) const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (binding.HasStageLayout())
        return (isCounter ? binding.stageLayout.instrumentationCounterIndex : binding.stageLayout.instrumentationBufferIndex) +
               index;
    return (isCounter ? binding.GetInstrumentationCounterIndex() : binding.GetInstrumentationBufferIndex()) + index;
}

void MarkInputRegister(ComponentMasks& masks, uint32_t number)
{
    // Registers beyond those that the masks track are dropped without an error.
    if (number >= g_cMaskedRegisters)
        return;
    for (uint32_t& mask : masks)
        mask |= 1u << number;
}

uint32_t CountClipPlaneRegisters(uint32_t clipPlaneMask)
{
    // Two planes share a register and an odd one takes a whole one: three set bits give 2, and an
    // empty mask gives 0.
    return static_cast<uint32_t>(std::popcount(clipPlaneMask) + 1) / 2;
}

uint32_t CountOutputHeaderRegisters(bool extended)
{
    return extended ? 4 : 2;
}

uint32_t CShaderCompileDriver::CountDeclared(const CShaderDecl* declaration)
{
    // This is the highest number plus one, so gaps count too. With nothing declared the result is
    // 1, not 0.
    return HasDeclarations(declaration) ? declaration->GetMaxNumber() + 1 : 1;
}

void CShaderCompileDriver::ComputeComponentMasks(const CRegisterMap& map)
{
    const CDeclarationList* declarations = map.Declarations();
    if (!declarations)
        return;
    // The cast is there to reach InputReads through a const map; the flags are only tested here,
    // not changed.
    CBitVector& flags = const_cast<CRegisterMap&>(map).InputReads();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
    {
        const SPayloadItem& item = declaration->Item();
        const uint32_t number = item.parameters[0];
        const uint32_t component = item.parameters[1];
        if (number >= g_cMaskedRegisters)
            continue;
        const uint32_t bit = 1u << number;
        switch (item.usage)
        {
        case PAYLOAD_USAGE::ATTRIBUTE_INPUT: {
            // Channels are handled in pairs, so components 2 and 3 both start at 2. For input 3
            // these are flags 14 and 15. The first masks get both channels of the pair, the second
            // masks only those flagged as read.
            const uint32_t even = component & 2;
            const uint32_t flag = 4 * number + even;
            if (flags.Test(flag))
                m_secondComponentMasks[even] |= bit;
            if (flags.Test(flag + 1))
                m_secondComponentMasks[even + 1] |= bit;
            m_componentMasks[even] |= bit;
            m_componentMasks[even + 1] |= bit;
            break;
        }
        case PAYLOAD_USAGE::VERTEX_INPUT:
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                m_componentMasks[channel] |= bit;
                m_secondComponentMasks[channel] |= bit;
            }
            break;
        case PAYLOAD_USAGE::VERTEX_INPUT_CHANNEL:
            if (component < 4)
            {
                m_componentMasks[component] |= bit;
                m_secondComponentMasks[component] |= bit;
            }
            break;
        default: break;
        }
    }
}

ErrorCode CShaderCompileDriver::FinishSingleKernel(ErrorCode translation, CNativeKernel& kernel, PROGRAM_PART part,
                                                   uint32_t spillRegisterCount)
{
    ErrorCode status = translation;
    if (status.Succeeded())
    {
        ComputeBindingTableInfo();
        SetScratchSizeFromSpill(spillRegisterCount, false);
        status = RunWidthFinishingPasses(kernel, *m_shader, {.part = part});
    }
    if (status.Succeeded())
        status = RunKernelFinishingPasses(kernel, *m_shader, 0, true);
    if (status.Succeeded())
        status = ResolveShaderLinkage(kernel, *m_shader);
    if (status.Succeeded())
        status = AppendKernelPadding(m_kernelBuffer);
    // Runs after a failure as well, so the kernel is detached from the driver's buffer on every
    // path. Each step before it is skipped once the status has failed, and the first error is the
    // one returned.
    DetachKernelBuffer(kernel);
    return status;
}

void CShaderCompileDriver::SetScratchSizeFromSpill(uint32_t spill, bool takesKilobyteSteps)
{
    m_scratchSize = ComputeScratchSize(m_target, spill, takesKilobyteSteps);
}

// The result is one more than the highest entry in use, not the number of entries in use, so
// unused entries below it are included.
uint32_t CShaderCompileDriver::CountBindingTableEntries() const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return 0;
    const SStageBindingTableLayout& layout = binding.stageLayout;
    const SShaderProgramData& program = m_shader->GetProgramData();

    uint32_t count = 0;
    if (const SDeclaredRange views = RangeOf(m_shader->GetViewDeclarations()); views.isDeclared)
        count = layout.views.first + views.highest + 1;
    if (RangeOf(m_shader->GetInterfaceDeclarations()).isDeclared)
        count = std::max(count, layout.constantBuffers.first + layout.interfaceConstantBufferOffset + 1);
    if (!program.immediateConstants.IsEmpty())
        count = std::max(count, layout.constantBuffers.first + layout.immediateConstantBufferOffset + 1);
    // Once the count is past the last constant buffer, nothing in that range can raise it. With a
    // range of 10 to 23, a highest buffer of 2 gives 13, while indexing gives 24, because the
    // buffer reached at run time could be any of them.
    if (count <= layout.constantBuffers.last)
    {
        if (program.indexesConstantBuffers)
            count = std::max(count, layout.constantBuffers.last + 1);
        else if (const SDeclaredRange buffers = RangeOf(m_shader->GetConstantBufferDeclarations()); buffers.isDeclared)
            count = std::max(count, layout.constantBuffers.first + buffers.highest + 1);
    }
    if (count <= layout.resources.last)
    {
        if (program.indexesResources)
            count = std::max(count, layout.resources.last + 1);
        else if (const SDeclaredRange resources = RangeOf(m_shader->GetResourceDeclarations()); resources.isDeclared)
            count = std::max(count, layout.resources.first + resources.highest + 1);
    }
    return count;
}

// Marks the entries that CountBindingTableEntries considers, but also uses the lowest number, so
// leading blocks can stay clear. Resources that start at entry 40 with numbers 2 to 30 cover
// entries 42 to 70 and give 0x6.
uint32_t CShaderCompileDriver::CollectBindingTableBlocks() const
{
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return 0;
    const SStageBindingTableLayout& layout = binding.stageLayout;
    const SShaderProgramData& program = m_shader->GetProgramData();

    uint32_t mask = 0;
    if (const SDeclaredRange views = RangeOf(m_shader->GetViewDeclarations()); views.isDeclared)
        mask |= BlocksOf(layout.views.first + views.lowest, layout.views.first + views.highest);
    if (RangeOf(m_shader->GetInterfaceDeclarations()).isDeclared)
    {
        const uint32_t entry = layout.constantBuffers.first + layout.interfaceConstantBufferOffset;
        mask |= BlocksOf(entry, entry);
    }
    if (!program.immediateConstants.IsEmpty())
    {
        const uint32_t entry = layout.constantBuffers.first + layout.immediateConstantBufferOffset;
        mask |= BlocksOf(entry, entry);
    }
    if (program.indexesResources)
        mask |= BlocksOf(layout.resources.first, layout.resources.last);
    else if (const SDeclaredRange resources = RangeOf(m_shader->GetResourceDeclarations()); resources.isDeclared)
        mask |= BlocksOf(layout.resources.first + resources.lowest, layout.resources.first + resources.highest);
    if (program.indexesConstantBuffers)
        mask |= BlocksOf(layout.constantBuffers.first, layout.constantBuffers.last);
    else if (const SDeclaredRange buffers = RangeOf(m_shader->GetConstantBufferDeclarations()); buffers.isDeclared)
        mask |= BlocksOf(layout.constantBuffers.first + buffers.lowest, layout.constantBuffers.first + buffers.highest);
    return mask;
}

void CShaderCompileDriver::ComputeBindingTableInfo()
{
    switch (m_target.GetRenderCoreFamily())
    {
    // This family gets a count only and its block mask keeps its earlier value. Families not
    // listed keep both values.
    case RENDER_CORE_FAMILY::LOOM_A: m_bindingTableEntryCount = CountBindingTableEntries(); break;
    case RENDER_CORE_FAMILY::LOOM_B:
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST:
        m_bindingTableBlockMask = CollectBindingTableBlocks();
        m_bindingTableEntryCount = CountBindingTableEntries();
        break;
    default: break;
    }
}

void CShaderCompileDriver::ComputeCappedBindingTableInfo()
{
    constexpr uint32_t cappedEntryCount = 31;
    // A program that needs 40 entries reports 31. The block mask isn't touched, and the core
    // family plays no part.
    m_bindingTableEntryCount = std::min(CountBindingTableEntries(), cappedEntryCount);
}

ErrorCode CShaderCompileDriver::EmitOptimizedKernel(COptimizer& optimizer, CNativeKernel& kernel, CRegisterMap& map,
                                                    uint32_t& spillRegisterCount)
{
    TARN_TRY(optimizer.EmitNative(kernel));
    m_kernelInfo = kernel.GetUsedSurfaceMask();
    TARN_TRY(kernel.ResolveBranches(0, &m_shader->GetOptions()));
    // The flag stays set once any kernel emitted by this driver uses the memory port, while the
    // surface mask above is replaced by each kernel. The caller's spill count is written only if
    // emission and branch resolution succeed.
    m_kernelFlag = m_kernelFlag || kernel.UsesMemoryPort();
    spillRegisterCount = map.MemoryLayout().Total() + map.GetSpillSlotCount();
    return ErrorCode::Ok();
}

} // namespace TARN
