#include "tests/support/regalloc/ir_allocation_reader.h"

#include "ir/basic_block.h"
#include "ir/kind.h"
#include "ir/lanes/lane_group.h"
#include "ir/opcode_groups.h"
#include "ir/opcode_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TARN::Test
{

namespace
{

/// The lanes that one flag register holds.
constexpr uint32_t FLAG_LANES = 16;

/// Whether a destination is the scratch that a conversion from or to 64 bits spreads its lanes to before it moves the
/// result out of it: the scratch is written first, and the result may lie over it.
bool IsWrittenBeforeTheResults(const CIRInstruction& instruction, uint32_t destination)
{
    return destination < instruction.GetDestinationCount() && instruction.IsDedicatedDestination(destination) &&
           HasOpcodeTrait(instruction.Opcode(), instruction.Kind(), SIROpcodeRow::CONVERSION_64);
}

/// Calls `visit(operand, file)` for each register operand of one side, the destinations in the order in which they are
/// written. A predicated or partial write leaves the lanes or channels that it does not write as they were, so its
/// destinations are read as well, unless tied sources of their file name what they keep, which may be values of their own,
/// or, for the main destinations, unless `readsKept` is false: the write keeps no channel there that anything reads.
template <class Visit>
void ForEachRegisterOperand(const CIRInstruction& instruction, bool isSource, bool readsKept, Visit visit)
{
    const auto visitSide = [&](bool isSourceSide, uint32_t offset, bool isKept) {
        const uint32_t slots = isSourceSide ? instruction.GetSourceSlotCount() : instruction.GetDestinationSlotCount();
        const uint32_t firstFlag = isSourceSide ? instruction.GetCountedSourceCount() : instruction.GetDestinationCount();
        const auto visitSlot = [&](uint32_t index) {
            const SIROperand& operand = isSourceSide ? instruction.Source(index) : instruction.Destination(index);
            const CHECKED_FILE file = index < firstFlag ? CHECKED_FILE::MAIN : CHECKED_FILE::FLAG;
            const uint32_t tied =
                file == CHECKED_FILE::MAIN ? instruction.GetTiedSourceCount() : instruction.GetTiedFlagSourceCount();
            if (isKept && (tied != 0 || (file == CHECKED_FILE::MAIN && !readsKept)))
                return;
            if (operand.IsPresent() && !(isSourceSide && operand.IsImmediate()))
                visit(offset + index, operand, file);
        };
        for (const bool isScratchPass : {true, false})
        {
            for (uint32_t index = 0; index < slots; ++index)
            {
                if (isScratchPass == (!isSourceSide && IsWrittenBeforeTheResults(instruction, index)))
                    visitSlot(index);
            }
        }
    };
    visitSide(isSource, 0, false);
    if (isSource && (instruction.IsPredicated() || instruction.HasPartialDestinationWrite()))
        visitSide(false, instruction.GetSourceSlotCount(), true);
}

bool IsCopy(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG) || instruction.IsPlainCopy();
}

/// Whether a write puts data in every lane, whichever the mask has: without the mask, as a message's response, by a
/// lowering that the opcode table says writes its registers without the mask, or as the pixel mask's word in a flag, which
/// is one bit a lane.
bool ReachesOtherLanes(const CIRInstruction& instruction, CHECKED_FILE file)
{
    if (instruction.IsNoMask() || instruction.IsMessage())
        return true;
    if (HasOpcodeTrait(instruction.Opcode(), instruction.Kind(), SIROpcodeRow::WRITES_WITHOUT_MASK))
        return true;
    return file == CHECKED_FILE::FLAG &&
           IsAnyOf(instruction.Opcode(), IR_OPCODE::PIXEL_MASK_TO_FLAG, IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG);
}

/// The thread's lanes, a bit a lane, whose flag bits the rows of a flag operand cover: an instruction of `width` lanes from
/// channel group `group` on, whose rows hold sixteen lanes each, one after the other. None for the widths whose flags lie
/// otherwise, such as the instances of a vec4 instruction; a marker of no lanes covers none.
std::vector<uint32_t> FlagLanesOf(uint32_t width, uint32_t group, uint32_t rows)
{
    constexpr uint32_t threadLanes = 32;
    if (width == 0)
        return std::vector<uint32_t>(rows, 0u);
    if (!IsAnyOf(width, 8u, 16u, 32u))
        return {};
    std::vector<uint32_t> lanes;
    const uint32_t count = std::min(width, FLAG_LANES);
    for (uint32_t row = 0; row < rows; ++row)
    {
        const uint32_t first = g_cLanesPerGroup * group + FLAG_LANES * row;
        if (first + count > threadLanes)
            return {};
        lanes.push_back(((1u << count) - 1) << first);
    }
    return lanes;
}

/// Whether a source takes data from lanes other than the reader's own: one element repeated over every lane, or a
/// broadcast of one lane or quad.
bool ReadsOtherLanes(const CIRInstruction& instruction, const SIROperand& source)
{
    return source.IsScalar() || IsBroadcastOpcode(instruction.Opcode()) || instruction.Opcode() == IR_OPCODE::BROADCAST_QUAD;
}

/// Where each register of a main destination puts its lanes: packed words, 64-bit halves and eight lanes from lane 8 on lie
/// otherwise than the first eight lanes one a dword, each lane code in its own way; none when every register holds the
/// first eight lanes one a dword. The second register of a 16-lane value holds lanes 8 to 15 where the eight lanes of the
/// first half put lanes 0 to 7.
std::vector<uint32_t> ArrangementsOf(const CIRInstruction& instruction, uint32_t destination, CHECKED_FILE file)
{
    std::vector<uint32_t> arrangements;
    if (file != CHECKED_FILE::MAIN)
        return arrangements;
    const SIROperand& operand = instruction.Destination(destination);
    // A marker of no lanes, such as that of an undefined value, writes no lane's data.
    if (instruction.Width() == 0)
    {
        arrangements.assign(operand.RegisterCount(), SCheckedOperand::ANY_ARRANGEMENT);
        return arrangements;
    }
    for (uint32_t part = 0; part < operand.RegisterCount(); ++part)
    {
        // A part of a split holds the lanes of the source register that it takes: the second half of a 16-lane value
        // holds lanes 8 to 15.
        uint32_t row = part;
        if (instruction.Kind() == IR_KIND::SPLIT)
        {
            const SOperandTie tie = instruction.ClassifyOperandAccess(destination, part);
            if (tie.code == OPERAND_TIE::COPIED)
                row = tie.offset;
        }
        // A write regardless of the mask names every lane, but its data lie as its view puts them.
        LANE_GROUP group = instruction.GetExecutionGroupCode(destination, row);
        if (group == LANE_GROUP::ALL && instruction.IsNoMask())
            group = LanesOfMessageRegister(instruction.Width(), instruction.ChannelGroup(), operand.IsPacked(), row);
        arrangements.push_back(ArrangementOfLanes(group));
    }
    if (std::all_of(arrangements.begin(), arrangements.end(),
                    [](uint32_t code) { return code == SCheckedOperand::LANE_A_DWORD; }))
        arrangements.clear();
    return arrangements;
}

} // namespace

std::vector<uint32_t> CIRAllocationReader::ConstantLoaded(const CIRInstruction& instruction)
{
    if (!instruction.IsConstantLoad() || instruction.IsPredicated() || instruction.HasPartialDestinationWrite() ||
        instruction.GetDestinationSlotCount() != 1)
        return {};
    std::vector<uint32_t> loaded = {static_cast<uint32_t>(instruction.Opcode()), instruction.Width()};
    for (const SIROperand& source : instruction.SourceSlots())
    {
        // An immediate names no register; a slot that names one is read.
        if (source.IsImmediate())
            loaded.push_back(source.Immediate());
        else if (source.IsPresent())
            return {};
    }
    return loaded.size() > 2 ? loaded : std::vector<uint32_t>{};
}

uint64_t CIRAllocationReader::ConstantKey(const CIRInstruction& instruction)
{
    const std::vector<uint32_t> loaded = ConstantLoaded(instruction);
    if (loaded.empty())
        return SCheckedInstruction::NO_CONSTANT;
    return m_constantKeys.try_emplace(loaded, m_constantKeys.size()).first->second;
}

uint64_t CIRAllocationReader::FindConstantKey(const CIRInstruction& instruction) const
{
    const std::vector<uint32_t> loaded = ConstantLoaded(instruction);
    if (loaded.empty())
        return SCheckedInstruction::NO_CONSTANT;
    const auto found = m_constantKeys.find(loaded);
    return found == m_constantKeys.end() ? m_constantKeys.size() : found->second;
}

CIRAllocationReader::CIRAllocationReader(std::span<CBasicBlock* const> blocks, SIRReadingOptions options)
    : m_blocks(blocks.begin(), blocks.end()), m_options(std::move(options))
{
    m_program.budget = m_options.budget;
    for (uint32_t blockIndex = 0; blockIndex < m_blocks.size(); ++blockIndex)
    {
        CBasicBlock& block = *m_blocks[blockIndex];
        SCheckedBlock& checked = m_program.blocks.emplace_back();
        for (const CBasicBlock* successor : block.Links().successors)
        {
            const auto found = std::find(m_blocks.begin(), m_blocks.end(), successor);
            if (found != m_blocks.end())
                checked.successors.push_back(static_cast<uint32_t>(found - m_blocks.begin()));
        }
        // A call through an interface table jumps by the distance of one lane for all of them.
        const CIRInstruction* last = block.Instructions().Last();
        checked.leavesTogether = last && last->IsFunctionTableCall();
        for (CIRInstruction& instruction : block.Instructions())
        {
            if (IsPhiOpcode(instruction.Opcode()))
                continue;
            m_places[&instruction] = {blockIndex, static_cast<uint32_t>(checked.instructions.size())};
            m_kept.emplace_back(&instruction);
            SCheckedInstruction& copy = checked.instructions.emplace_back();
            copy.isCopy = IsCopy(instruction);
            copy.constant = ConstantKey(instruction);
            const auto read = [&](bool isSource) {
                ForEachRegisterOperand(instruction, isSource, ReadsKept(instruction),
                                       [&](uint32_t index, const SIROperand& operand, CHECKED_FILE file) {
                                           SCheckedOperand checkedOperand = {
                                               .value = operand.Register(), .rows = operand.RegisterCount(), .file = file};
                                           if (m_options.evenPairs && operand.RegisterCount() % 2 == 0)
                                               checkedOperand.alignment = 2;
                                           if (!isSource && m_options.fixedRegister)
                                               checkedOperand.fixedRegister = m_options.fixedRegister(instruction, index);
                                           if (file == CHECKED_FILE::FLAG && m_options.followsFlagLanes)
                                               checkedOperand.flagLanes = FlagLanesOf(
                                                   instruction.Width(), instruction.ChannelGroup(), operand.RegisterCount());
                                           if (!isSource)
                                           {
                                               checkedOperand.reachesOtherLanes = ReachesOtherLanes(instruction, file);
                                               checkedOperand.arrangements = ArrangementsOf(instruction, index, file);
                                           }
                                           else
                                               checkedOperand.readsOtherLanes = ReadsOtherLanes(instruction, operand);
                                           (isSource ? copy.sources : copy.destinations).push_back(checkedOperand);
                                       });
            };
            read(false);
            read(true);
            AddRowCopies(instruction, copy);
        }
    }
    AddPhiCopies();
}

void CIRAllocationReader::AddRowCopies(const CIRInstruction& instruction, SCheckedInstruction& checked) const
{
    if (!instruction.CopiesElements())
        return;
    // The checked operands leave out what is absent or immediate: their indices, by slot.
    std::map<uint32_t, uint32_t> destinationAt;
    std::map<uint32_t, uint32_t> sourceAt;
    for (const bool isSource : {false, true})
    {
        uint32_t next = 0;
        ForEachRegisterOperand(
            instruction, isSource, ReadsKept(instruction),
            [&](uint32_t slot, const SIROperand&, CHECKED_FILE) { (isSource ? sourceAt : destinationAt)[slot] = next++; });
    }
    for (const auto& [slot, destination] : destinationAt)
    {
        for (uint32_t row = 0; row < instruction.Destination(slot).RegisterCount(); ++row)
        {
            // A row copied or gathered from a source row holds its bits; a changed one holds something else.
            const SOperandTie tie = instruction.ClassifyOperandAccess(slot, row);
            const auto source = sourceAt.find(tie.source);
            if (IsAnyOf(tie.code, OPERAND_TIE::COPIED, OPERAND_TIE::GATHERED) && source != sourceAt.end())
                checked.rowCopies.push_back({destination, row, source->second, tie.offset});
        }
    }
}

void CIRAllocationReader::AddPhiCopies()
{
    for (const CBasicBlock* block : m_blocks)
    {
        for (const CIRInstruction& phi : block->Instructions())
        {
            if (!IsPhiOpcode(phi.Opcode()) || phi.GetDestinationSlotCount() == 0)
                continue;
            // A merge of flags has flag operands only.
            const CHECKED_FILE file = phi.GetDestinationCount() == 0 ? CHECKED_FILE::FLAG : CHECKED_FILE::MAIN;
            const SIROperand& destination = phi.DestinationSlots()[0];
            for (uint32_t slot = 0; slot < phi.GetSourceSlotCount(); ++slot)
            {
                const auto found = std::find(m_blocks.begin(), m_blocks.end(), block->GetPredecessor(slot));
                const SIROperand& source = phi.SourceSlots()[slot];
                if (found == m_blocks.end() || !source.IsPresent() || source.IsImmediate())
                    continue;
                const auto operand = [&](const SIROperand& from) {
                    const bool isPair = file == CHECKED_FILE::MAIN && m_options.evenPairs && from.RegisterCount() % 2 == 0;
                    return SCheckedOperand{
                        .value = from.Register(), .rows = from.RegisterCount(), .file = file, .alignment = isPair ? 2u : 1u};
                };
                m_program.blocks[static_cast<uint32_t>(found - m_blocks.begin())].instructions.push_back(
                    {.destinations = {operand(destination)}, .sources = {operand(source)}, .isCopy = true});
            }
        }
    }
}

uint32_t ArrangementOfLanes(LANE_GROUP lanes)
{
    const auto code = static_cast<uint32_t>(lanes);
    const bool isOtherwise = code > static_cast<uint32_t>(QuarterLanes(0)) && code < static_cast<uint32_t>(EighthLanes(8));
    return isOtherwise ? code : SCheckedOperand::LANE_A_DWORD;
}

bool FollowsFlagLanes(const CRegisterMap& map, uint32_t simdWidth)
{
    // A main register holds a dword of as many lanes as a channel group steps over.
    return !map.HasHalfRegisters() && map.GetRowCount() * g_cLanesPerGroup >= std::min(simdWidth, FLAG_LANES);
}

bool ReadFlagTransfer(const CIRInstruction& instruction, SPlacedStep& step)
{
    if (IsAnyOf(instruction.Opcode(), IR_OPCODE::FLAG_TO_LANES, IR_OPCODE::LANES_TO_FLAG))
    {
        const bool isSpread = instruction.Opcode() == IR_OPCODE::FLAG_TO_LANES;
        const SIROperand& flag = isSpread ? instruction.FlagSource() : instruction.FlagDestination();
        const SIROperand& main = isSpread ? instruction.Destination(0) : instruction.Source(0);
        step = {.kind = isSpread ? PLACED_STEP::FLAG_SPREAD : PLACED_STEP::FLAG_GATHER,
                .from = isSpread ? flag.Register() : main.Register(),
                .to = isSpread ? main.Register() : flag.Register(),
                .rows = flag.RegisterCount(),
                .stride = main.RegisterCount(),
                .flagLanes = FlagLanesOf(instruction.Width(), instruction.ChannelGroup(), flag.RegisterCount())};
        // Each run is an operand of its own, placed apart from the others.
        const uint32_t runs = isSpread ? instruction.GetDestinationCount() : instruction.GetCountedSourceCount();
        for (uint32_t run = 0; run < runs; ++run)
            step.runs.push_back(isSpread ? instruction.Destination(run).Register() : instruction.Source(run).Register());
        return true;
    }
    return false;
}

SAllocation CIRAllocationReader::ReadAllocation(std::vector<std::string>* faults, bool judgesKeepMarks) const
{
    SAllocation allocation;
    for (uint32_t blockIndex = 0; blockIndex < m_blocks.size(); ++blockIndex)
    {
        std::vector<SPlacedStep>& steps = allocation.blocks.emplace_back();
        uint32_t nextOriginal = 0;
        const auto dropUpTo = [&](uint32_t original) {
            for (; nextOriginal < original; ++nextOriginal)
                steps.push_back({.kind = PLACED_STEP::REMOVED, .instruction = nextOriginal});
        };
        for (const CIRInstruction& instruction : m_blocks[blockIndex]->Instructions())
        {
            const auto place = m_places.find(&instruction);
            if (place != m_places.end() && place->second.first == blockIndex && place->second.second >= nextOriginal)
            {
                dropUpTo(place->second.second);
                if (judgesKeepMarks && m_options.keptChannels && instruction.KeepsNothingRead() &&
                    instruction.GetTiedSourceCount() == 0 && ReadsKept(instruction))
                {
                    const auto read = m_options.keptChannels->reads.find(&instruction);
                    const std::string fault =
                        "block " + std::to_string(blockIndex) + " instruction " + std::to_string(nextOriginal) +
                        ": the allocator took a partial write as only writing, but " +
                        (read != m_options.keptChannels->reads.end() ? read->second : "the check takes it as keeping its value");
                    if (!faults)
                        ADD_FAILURE() << fault;
                    else
                        faults->push_back(fault);
                }
                SPlacedStep& step = steps.emplace_back(SPlacedStep{.instruction = nextOriginal++});
                const auto read = [&](bool isSource) {
                    ForEachRegisterOperand(instruction, isSource, ReadsKept(instruction),
                                           [&](uint32_t, const SIROperand& operand, CHECKED_FILE) {
                                               (isSource ? step.sources : step.destinations).push_back(operand.Register());
                                           });
                };
                read(false);
                read(true);
                continue;
            }
            std::vector<SPlacedStep> made(1);
            SPlacedStep& step = made[0];
            if (const uint64_t constant = FindConstantKey(instruction); constant != SCheckedInstruction::NO_CONSTANT)
            {
                step = {.kind = PLACED_STEP::LOAD,
                        .to = instruction.Destination(0).Register(),
                        .rows = instruction.Destination(0).RegisterCount(),
                        .constant = constant,
                        .arrangements = ArrangementsOf(instruction, 0, CHECKED_FILE::MAIN)};
            }
            else if (IsCopy(instruction))
            {
                const CHECKED_FILE file = instruction.Opcode() == IR_OPCODE::COPY_FLAG ? CHECKED_FILE::FLAG : CHECKED_FILE::MAIN;
                step = {.kind = PLACED_STEP::MOVE,
                        .from = instruction.Source(0).Register(),
                        .to = instruction.Destination(0).Register(),
                        .rows = instruction.Destination(0).RegisterCount(),
                        .file = file,
                        .arrangements = ArrangementsOf(instruction, 0, file)};
            }
            else if (made.clear(); !m_options.readSpillCode || !m_options.readSpillCode(instruction, made))
            {
                const std::string fault = "block " + std::to_string(blockIndex) + " holds an instruction of opcode " +
                                          std::to_string(static_cast<uint32_t>(instruction.Opcode())) +
                                          " that the program hadn't";
                if (faults)
                    faults->push_back(fault);
                else
                    ADD_FAILURE() << fault;
                continue;
            }
            for (SPlacedStep& placed : made)
            {
                // A store's message takes the slots' data from the lanes that run, unless it runs regardless of the mask.
                placed.reachesOtherLanes =
                    placed.kind == PLACED_STEP::SPILL ? instruction.IsNoMask() : ReachesOtherLanes(instruction, placed.file);
                if (!m_options.followsFlagLanes)
                    placed.flagLanes.clear();
                steps.push_back(placed);
            }
        }
        dropUpTo(static_cast<uint32_t>(m_program.blocks[blockIndex].instructions.size()));
    }
    return allocation;
}

} // namespace TARN::Test
