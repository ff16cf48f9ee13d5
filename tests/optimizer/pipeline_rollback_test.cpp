#include "tests/optimizer/pipeline_bench.h"

namespace TARN
{
namespace
{

/// What a rolled-back pressure-driven allocation must leave as it found it: every instruction with all its operand fields
/// in block order, the def-use chains of the program's registers by instruction index, and the register map's fields.
struct SProgramState
{
    std::string text;
    std::vector<SIROperand> operands;
    /// For each register, the indices of the instructions that define it and of those that read it.
    std::vector<std::vector<uint32_t>> definitions;
    std::vector<std::vector<uint32_t>> uses;
    std::string map;

    bool operator==(const SProgramState&) const = default;
};

/// The register map's fields but those that the run changes for good: the payload laid out again moves the base and
/// numbers the header register, and the values that the run split keep their numbers.
std::string DescribeRegisterMap(const COptimizer& optimizer)
{
    CRegisterMap& map = optimizer.RegisterMap();
    std::ostringstream fields;
    fields << "files " << map.GetFile1Count() << " " << map.GetFile2Count() << " " << map.GetFile3Count() << " arrays "
           << map.GetArrayCount() << " rows " << map.GetRowCount() << " instances " << map.GetInstanceCount() << " bound "
           << map.GetBoundRegisterCount() << " owner " << map.Owner() << " declarations " << map.Declarations()
           << " binding limit " << map.GetBindingTableLimit() << " second cached " << map.IsCachedRegister2Numbered()
           << " reserved range " << map.GetReservedRangeStart() << " header block " << map.IsHeaderBlockRequested() << " extra "
           << map.GetExtraRegisterCount() << " pushed " << map.GetPushedConstantBase() << " payload " << map.GetPayloadSize()
           << " reserved block " << map.GetReservedBlockStart() << "+" << map.GetReservedBlockCount() << " memory "
           << map.MemoryLayout().registerBase << " " << map.MemoryLayout().second << " " << map.MemoryLayout().arrayArea << " "
           << map.MemoryLayout().fourth << " spill slots " << map.GetSpillSlotCount() << " geometry record "
           << map.HasGeometryBindingRecord() << " pooled " << map.PooledConstants().first << "+" << map.PooledConstants().count;
    for (uint32_t array = 0; array < map.GetArrayCount(); ++array)
        fields << " array " << map.GetArrayElementCount(array) << "@" << map.GetArrayMemorySlot(array);
    uint32_t last = 0;
    fields << " last slot " << map.FindLastDeclaredSlot(last) << ":" << last;
    CArray<SPinnedValue> pinned;
    EXPECT_TRUE(map.CollectPinnedValues(pinned).Succeeded());
    for (const SPinnedValue& value : pinned)
        fields << " pinned " << value.name << "=" << value.number;
    fields << " input reads ";
    for (uint32_t bit = 0; bit < map.InputReads().Size(); ++bit)
        fields << map.InputReads().Test(bit);
    return fields.str();
}

/// Whether the rollback left `instruction` as a copy into or out of a register of the run, from `firstAdded` on.
bool IsRunCopy(const CIRInstruction& instruction, uint32_t firstAdded)
{
    return IsAnyOf(instruction.Opcode(), IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG) &&
           std::max(instruction.Destination(0).Register(), instruction.Source(0).Register()) >= firstAdded;
}

/// The program's state. Registers from `firstAdded` on are the run's: the copies between one of them and another, which the
/// rollback leaves in place of what the run inserted and after the merges that it renamed, are left out, and each of the
/// run's registers is read as the register that it was copied from or into.
SProgramState CaptureProgramState(const COptimizer& optimizer, uint32_t firstAdded = UINT32_MAX)
{
    std::vector<CBasicBlock*> blocks;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            blocks.push_back(block.Get());
    }
    std::map<uint32_t, uint32_t> renamed;
    for (const CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (!IsRunCopy(instruction, firstAdded))
                continue;
            const uint32_t destination = instruction.Destination(0).Register();
            const uint32_t source = instruction.Source(0).Register();
            if (destination >= firstAdded)
                renamed.emplace(destination, source);
            else
                renamed.emplace(source, destination);
        }
    }
    const auto original = [&](uint32_t number) {
        for (auto found = renamed.find(number); number >= firstAdded && found != renamed.end(); found = renamed.find(number))
            number = found->second;
        return number;
    };
    // A merge of the run's that joins one value on every way is that value.
    std::set<const CIRInstruction*> oneValueMerges;
    for (bool isRenaming = true; isRenaming;)
    {
        isRenaming = false;
        for (const CBasicBlock* block : blocks)
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                const uint32_t destination = instruction.GetDestinationSlotCount() ? instruction.Destination(0).Register() : 0;
                if (instruction.Opcode() != IR_OPCODE::PHI || destination < firstAdded || renamed.contains(destination))
                    continue;
                bool isOneValue = true;
                for (uint32_t slot = 1; slot < instruction.GetSourceSlotCount(); ++slot)
                    isOneValue =
                        isOneValue && original(instruction.Source(slot).Register()) == original(instruction.Source(0).Register());
                if (isOneValue)
                {
                    renamed.emplace(destination, original(instruction.Source(0).Register()));
                    oneValueMerges.insert(&instruction);
                    isRenaming = true;
                }
            }
        }
    }
    std::vector<const CIRInstruction*> order;
    SProgramState state;
    for (const CBasicBlock* block : blocks)
    {
        state.text += "block " + std::to_string(block->Id()) + "\n";
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (IsRunCopy(instruction, firstAdded) || oneValueMerges.contains(&instruction))
                continue;
            order.push_back(&instruction);
            std::string line = PrintInstruction(instruction);
            for (const auto& [added, source] : renamed)
            {
                const std::string from = "r" + std::to_string(added);
                const std::string to = "r" + std::to_string(original(added));
                for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at))
                {
                    const bool isWhole = at + from.size() == line.size() || !std::isdigit(line[at + from.size()]);
                    if (isWhole)
                        line.replace(at, from.size(), to);
                    at += isWhole ? to.size() : from.size();
                }
            }
            state.text += line + "\n";
            std::vector<SIROperand> operands;
            for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
                operands.push_back(instruction.Destination(slot));
            for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
                operands.push_back(instruction.Source(slot));
            for (SIROperand& operand : operands)
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    operand.SetRegister(original(operand.Register()));
                state.operands.push_back(operand);
            }
        }
    }
    const auto indexOf = [&](const CIRInstruction* instruction) {
        return static_cast<uint32_t>(std::find(order.begin(), order.end(), instruction) - order.begin());
    };
    // A register of the run counts as the one it stands for: its definitions and uses are that register's.
    const CDefUseChains& chains = optimizer.Chains();
    const uint32_t count = std::min(chains.GetRegisterCount(), firstAdded);
    state.definitions.resize(count);
    state.uses.resize(count);
    for (uint32_t number = 0; number < chains.GetRegisterCount(); ++number)
    {
        const uint32_t standsFor = original(number);
        if (standsFor >= count)
            continue;
        if (const CIRInstruction* definition = chains.GetDefinition(number); definition && indexOf(definition) < order.size())
            state.definitions[standsFor].push_back(indexOf(definition));
        for (const CIRInstruction& user : chains.BeginUses(number))
        {
            if (indexOf(&user) < order.size())
                state.uses[standsFor].push_back(indexOf(&user));
        }
    }
    for (std::vector<uint32_t>& indices : state.definitions)
        std::sort(indices.begin(), indices.end());
    for (std::vector<uint32_t>& indices : state.uses)
        std::sort(indices.begin(), indices.end());
    state.map = DescribeRegisterMap(optimizer);
    return state;
}

/// Captures the program as the pressure-driven allocator finds it and as the general allocator finds it after a give-up.
class CRollbackWatch final : public CPipelineWatcher
{
public:
    explicit CRollbackWatch(const COptimizer& optimizer) : m_optimizer(optimizer) {}

    void WatchStep(PIPELINE_STEP step) override
    {
        const CRegisterMap& map = m_optimizer.RegisterMap();
        if (step == PIPELINE_STEP::PRESSURE_DRIVEN_ALLOCATION)
        {
            firstAdded = map.GetBase() + map.GetAddedRegisterCount();
            before = CaptureProgramState(m_optimizer);
        }
        else if (step == PIPELINE_STEP::GENERAL_ALLOCATION && before)
            after = CaptureProgramState(m_optimizer, firstAdded);
    }

    std::optional<SProgramState> before;
    std::optional<SProgramState> after;
    uint32_t firstAdded = 0;

private:
    const COptimizer& m_optimizer;
};

/// One random loop-free pixel program of the pressure-driven allocator that it gives up on: after the rollback the general
/// allocator finds the program and the register map as the pressure-driven one found them.
void RollBackAllocationByPressure(uint32_t index, bool hasNoMaskWrites)
{
    SPressureProgram program(index, hasNoMaskWrites);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << program.random.MainText());
    ASSERT_TRUE(program.Create().Succeeded());
    COptimizer* const optimizer = program.optimizer.Get();
    CRollbackWatch watch(*optimizer);
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(program.budget, program.width);
    SOptimizerResult result;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result); }));
    ASSERT_TRUE(watch.before && watch.after) << "the pressure-driven allocator did not give up";
    EXPECT_EQ(watch.after->text, watch.before->text);
    EXPECT_EQ(watch.after->map, watch.before->map);
    EXPECT_TRUE(watch.after->operands == watch.before->operands);
    EXPECT_EQ(watch.after->definitions, watch.before->definitions);
    EXPECT_EQ(watch.after->uses, watch.before->uses);
}

TEST(Pipeline, ARolledBackAllocationByPressureLeavesTheProgramAndTheRegisterMapAsTheyWereButForItsCopies)
{
    // One program for each way of giving up that these programs reach: a value written regardless of the mask before a
    // branch (209, 389), a fill in a branch (909, 1097), merges whose slots cannot serve them (98333, 83589). The rollback
    // keeps the registers that the run split off, the copies between them and the merges of one value; read through
    // those, every instruction, operand, chain and field of the map is as before.
    for (const uint32_t index : {209u, 389u, 909u, 1097u, 98333u, 83589u})
        RollBackAllocationByPressure(index, index % 3 == 2);
}

} // namespace
} // namespace TARN
