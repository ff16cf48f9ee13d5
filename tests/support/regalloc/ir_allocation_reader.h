// Feeds the allocation checker from IR. Made before allocation, the reader copies the program of the blocks and
// remembers their instructions; after allocation, which rewrites operands in place, it reads the same blocks again:
// an instruction it remembers is one of the program's, now with physical registers, one it remembers but doesn't find
// was dropped, and anything else was put in by the allocator. A phi is read as a copy of each of its sources at the end
// of the matching predecessor, which the allocation has to drop: the phi moves nothing, so the allocator must have given
// it and its sources one register.
#pragma once

#include "ir/instruction.h"
#include "ir/lanes/lane_group.h"
#include "regalloc/register_map.h"
#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/kept_channel_reads.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>

namespace TARN
{
class CBasicBlock;
} // namespace TARN

namespace TARN::Test
{

struct SIRReadingOptions
{
    SCheckedBudget budget = {};
    /// Operands of an even number of registers start at an even register.
    bool evenPairs = false;
    /// The register in which a destination must lie (a payload declaration's bound register), if any.
    std::function<uint32_t(const CIRInstruction&, uint32_t destination)> fixedRegister = {};
    /// Reads a spill or reload that the allocator put in into the steps that it makes (appended); false for an instruction
    /// it doesn't know.
    std::function<bool(const CIRInstruction&, std::vector<SPlacedStep>&)> readSpillCode = {};
    /// Flag operands and transfers give the lanes that they cover, as their width and channel group put them in a flag
    /// register of sixteen lanes (see FollowsFlagLanes).
    bool followsFlagLanes = true;
    /// What the check's own search found of the partial writes before allocation (FindKeptChannelReads): those whose main
    /// destinations keep no channel that is read after them only write those destinations.
    std::shared_ptr<const SKeptChannelReads> keptChannels = {};
};

/// The arrangement code of a main register whose data are the lanes of `lanes` (see SCheckedOperand::arrangements): the
/// first eight lanes one a dword, or a group that holds other lanes or holds them otherwise.
uint32_t ArrangementOfLanes(LANE_GROUP lanes);

/// Whether the lanes of flags are followed in a program of `simdWidth` lanes over the map's registers: where a row of main
/// registers holds fewer lanes a dword than a flag register does, as half registers or one row for sixteen lanes, a flag
/// does not go whole through the main registers, and its lanes lie otherwise.
bool FollowsFlagLanes(const CRegisterMap& map, uint32_t simdWidth);

/// Reads a flag that allocation spread into main registers, because it did not fit the flag file, or set again from them.
/// False for any other instruction.
bool ReadFlagTransfer(const CIRInstruction& instruction, SPlacedStep& step);

class CIRAllocationReader
{
public:
    /// `blocks` in the flow graph's order, the entry first.
    CIRAllocationReader(std::span<CBasicBlock* const> blocks, SIRReadingOptions options);

    const SCheckedProgram& Program() const { return m_program; }
    /// Reads the blocks as allocation left them. An instruction that is neither the program's, nor a copy, nor spill code
    /// that the options read fails the test, or, with `faults`, is told there, a line each. With `judgesKeepMarks`, so is a
    /// partial write that the allocator marked as keeping nothing read (CIRInstruction::KeepsNothingRead) where the
    /// options' keptChannels do not take it as writing only.
    SAllocation ReadAllocation(std::vector<std::string>* faults = nullptr, bool judgesKeepMarks = false) const;

private:
    /// The rows of an instruction that copies elements which hold a source row's bits unchanged.
    void AddRowCopies(const CIRInstruction& instruction, SCheckedInstruction& checked) const;
    /// Whether a predicated or partial write is read as keeping its main destinations' old value (see keptChannels).
    bool ReadsKept(const CIRInstruction& instruction) const
    {
        return !m_options.keptChannels || !m_options.keptChannels->writesOnly.contains(&instruction);
    }
    void AddPhiCopies();
    /// What a load of immediates into its one destination writes there: its opcode, width and immediates (a 64-bit
    /// constant's two halves are two); nothing for any other instruction.
    static std::vector<uint32_t> ConstantLoaded(const CIRInstruction& instruction);
    /// The key of the constant that an instruction of the program loads, numbered as first seen; none for an instruction
    /// that loads no constant.
    uint64_t ConstantKey(const CIRInstruction& instruction);
    /// The key of the constant that an instruction put in by allocation loads, as the program's loads number it; one that
    /// no load of the program has gets a key of its own, which no value holds.
    uint64_t FindConstantKey(const CIRInstruction& instruction) const;

    std::vector<CBasicBlock*> m_blocks;
    SIRReadingOptions m_options;
    SCheckedProgram m_program;
    /// Each instruction's block and index.
    std::unordered_map<const CIRInstruction*, std::pair<uint32_t, uint32_t>> m_places;
    /// A reference on each of them, so that one that allocation drops leaves its place to no instruction it makes.
    std::vector<CIRInstructionRef> m_kept;
    /// The constants that the program's instructions load, by what they load.
    std::map<std::vector<uint32_t>, uint64_t> m_constantKeys;
};

} // namespace TARN::Test
