#include "regalloc/general_register_allocator.h"

#include "compiler/shader/shader.h"
#include "regalloc/copy_coalescer.h"
#include "regalloc/interference_builder.h"
#include "regalloc/range_interference_table.h"
#include "regalloc/register_banks.h"
#include "regalloc/simplify_select_colouring.h"
#include "regalloc/spill_code_inserter.h"
#include "regalloc/value_numbering.h"

#include <algorithm>

namespace TARN
{

CGeneralRegisterAllocator::CGeneralRegisterAllocator(const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                                     CShader* shader, uint32_t baseBudget, bool hasSubroutines)
    : m_platform(platform), m_program(program), m_map(map), m_shader(shader), m_baseBudget(baseBudget),
      m_hasSubroutines(hasSubroutines)
{
    if (shader)
    {
        const SOptionTable& options = shader->GetOptions();
        m_coalesces = options.IsOn(OPTION::COALESCE_COPIES);
        m_rotates = options.IsOn(OPTION::ROTATE_REGISTER_SEARCH);
        m_preassignsBanks = options.IsOn(OPTION::PREASSIGN_REGISTER_BANKS);
    }
}

ErrorCode CGeneralRegisterAllocator::Create(const uint32_t* allocationParameters, bool hasSubroutines,
                                            const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                            CShader* shader, CRefPtr<CGeneralRegisterAllocator>& allocator)
{
    allocator =
        MakeRef<CGeneralRegisterAllocator>(platform, program, map, shader, GetBaseBudget(allocationParameters), hasSubroutines);
    return ErrorCode::Allocated(allocator != nullptr);
}

ErrorCode CGeneralRegisterAllocator::AssignBanks(CRangeInterferenceTable& table, uint32_t registerScale)
{
    CArray<CBasicBlock*> blocks;
    CArray<CFunctionBlocks> functions;
    TARN_TRY_ALLOC(blocks.Reserve(static_cast<uint32_t>(m_blocks.Blocks().size())));
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
        TARN_TRY_ALLOC(blocks.Append(block.block));
    for (uint32_t first = 0; first < blocks.Size();)
    {
        uint32_t end = first + 1;
        while (end < blocks.Size() && m_blocks.Blocks()[end].function == m_blocks.Blocks()[first].function)
            ++end;
        TARN_TRY_ALLOC(functions.Append(CFunctionBlocks(blocks.Data() + first, end - first)));
        first = end;
    }
    return AssignRangeBanks(functions.Span(), m_map.GetBase(), table, registerScale);
}

void CGeneralRegisterAllocator::WriteBackAssignment(std::span<const uint32_t> assignment)
{
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
    {
        CIRInstructionList& instructions = block.block->Instructions();
        for (CIRPosition position = instructions.begin(); position != instructions.end();)
        {
            CIRInstruction& instruction = *position;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
                operand.SetRegister(operand.Register() < assignment.size() ? assignment[operand.Register()] : 0);
            });
            if (CInterferenceBuilder::IsCopy(instruction) &&
                instruction.Source(0).Register() == instruction.Destination(0).Register())
            {
                position = block.block->RemoveInstruction(position);
                ++m_statistics.removedCopies;
                continue;
            }
            ++position;
        }
    }
}

ErrorCode CGeneralRegisterAllocator::RunRound(const SAllocationRequest& request, uint32_t round, SAllocationOutcome& outcome,
                                              bool& isDone)
{
    isDone = false;
    const uint32_t base = m_map.GetBase();
    CRefPtr<CRangeInterferenceTable> table;
    TARN_TRY(CRangeInterferenceTable::Create(m_platform, m_valueCount, &m_program.SetOwner(), table));
    // Every generation here wants a run of an even number of registers to start on an even one.
    TARN_TRY(CValueNumbering::BuildRanges(m_blocks, true, *table));

    CBitVector isFlagValue;
    CBitVector unspillable;
    TARN_TRY_ALLOC(isFlagValue.Resize(m_valueCount) && unspillable.Resize(m_valueCount));
    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        const CRegisterRangeEntry* range = table->RangeOfValue(value);
        const bool isFlag = range && range->tag == RANGE_TAG::EXTRA;
        isFlagValue.Assign(value, isFlag);
        unspillable.Assign(value, value < base || m_temporaries.Test(value));
    }

    CInterferenceBuilder builder(m_blocks, m_platform, m_valueCount, &m_program.SetOwner());
    TARN_TRY(builder.ComputeLiveness());
    CArray<float> weights;
    uint32_t maxPressure = 0;
    TARN_TRY(builder.BuildGraph(*table, isFlagValue, weights, maxPressure));
    if (round == 0)
        outcome.demand = std::max(base, maxPressure);

    if (round == 0 && m_coalesces)
    {
        CCopyCoalescer coalescer(*table, base);
        TARN_TRY(coalescer.CoalesceProgram(m_blocks));
        m_statistics.coalescedCopies = coalescer.GetJoinCount();
    }
    // Copies that were joined, and top ranges that the ranges joined, name one value from here on.
    bool isRenamed = false;
    TARN_TRY(CValueNumbering::RenameToRoots(m_blocks, *table, isRenamed));

    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        const uint32_t id = table->OwnerOf(value);
        if (CBankedRegisterRange* range = id == CRegisterRangeTable::NO_RANGE ? nullptr : table->GetBankedRange(id))
            range->weight += weights[value];
    }

    const uint32_t registerScale = m_baseBudget != 0 && request.budget > m_baseBudget ? 2 : 1;
    bool usesBanks = m_preassignsBanks && !IsAnyOf(request.stage, SHADER_TYPE::GEOMETRY, SHADER_TYPE::HULL);
    if (usesBanks)
        TARN_TRY(AssignBanks(*table, registerScale));

    CWordArray assignment;
    CBitVector spilled;
    TARN_TRY_ALLOC(assignment.Resize(m_valueCount) && spilled.Resize(m_valueCount));
    SColouringSettings settings{.budget = request.budget,
                                .secondLimit = request.secondLimit,
                                .boundCount = base,
                                .isFinalAttempt = request.isFinalAttempt,
                                .rotates = m_rotates,
                                .usesBanks = usesBanks,
                                .registerScale = registerScale};
    SColouringOutcome colouring;
    TARN_TRY(CSimplifySelectColouring(*table, settings).AssignRegisters(unspillable, assignment, spilled, colouring));
    // Bank preference can leave a program short of registers that it would fit without.
    if (colouring.mainClassFailed && usesBanks && maxPressure < request.budget)
    {
        settings.usesBanks = false;
        colouring = {};
        spilled.ClearAll();
        TARN_TRY(CSimplifySelectColouring(*table, settings).AssignRegisters(unspillable, assignment, spilled, colouring));
    }
    outcome.secondLimitUsed = request.secondLimit;

    if (!colouring.mainClassFailed && !colouring.secondClassFailed)
    {
        WriteBackAssignment(assignment.Span());
        if (m_statistics.fills > 0)
            TARN_TRY(CSpillCodeInserter::ReuseFilledRegisters(m_blocks, m_platform, request.budget, m_statistics.reusedFills));
        outcome.registersUsed = std::max({request.budget, base, colouring.usedEnd});
        isDone = true;
        return ErrorCode::Ok();
    }
    // Another compile would get no more flag registers, so flags that do not fit are copied out on every attempt; only a
    // main class that does not fit is left to the stage driver when it may compile again.
    if (colouring.mainClassFailed)
        outcome.doesNotFit = true;
    if (colouring.mainClassFailed && !request.isFinalAttempt)
    {
        isDone = true;
        return ErrorCode::Ok();
    }

    // Payload registers cannot go to memory, and spilling the values of spill code again would only make more of them: an
    // instruction that needs more registers at once than the budget has cannot be allocated.
    for (const uint32_t value : spilled)
        TARN_REQUIRE(!unspillable.Test(value));
    bool goesToMemory = false;
    for (uint32_t id = 0; id < table->GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table->GetRange(id);
        const bool isSpilled = range && spilled.Test(range->first);
        m_statistics.spilledRanges += isSpilled;
        goesToMemory |= isSpilled && range->tag != RANGE_TAG::EXTRA;
    }
    // Flags travel through general registers; only values that go to memory need the header of a scratch message.
    const uint32_t header = m_map.GetFirstPayloadRegisterOrAlias();
    TARN_REQUIRE(!goesToMemory || header < base);
    CSpillCodeInserter inserter(m_blocks, m_map, m_platform, header);
    TARN_TRY(inserter.InsertSpillCode(*table, spilled, m_valueCount, m_temporaries));
    m_statistics.fills += inserter.GetFillCount();
    m_statistics.stores += inserter.GetStoreCount();
    m_statistics.flagCopies += inserter.GetFlagCopyCount();
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::Allocate(const SAllocationRequest& request, CDefUseChains& chains,
                                              SAllocationOutcome& outcome)
{
    outcome = {};
    m_statistics = {};
    TARN_TRY(m_map.LayOutPayloadForAllocation());
    TARN_TRY(m_blocks.Collect(m_program));
    CArray<SPinnedValue> pinned;
    TARN_TRY(m_map.CollectPinnedValues(pinned));
    TARN_TRY(CValueNumbering::NumberValues(m_blocks, m_map.GetBase(), m_valueCount, pinned.Span()));
    // Operands name value numbers from here on, which the chains do not know.
    chains.SetTracking(false);
    m_temporaries.FreeStorage();
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    for (uint32_t round = 0;; ++round)
    {
        TARN_REQUIRE(round < MAX_ROUNDS);
        m_statistics.rounds = round + 1;
        bool isDone = false;
        TARN_TRY(RunRound(request, round, outcome, isDone));
        if (isDone)
            return ErrorCode::Ok();
    }
}

} // namespace TARN
