#include "tests/support/regalloc/kept_channel_reads.h"

#include "ir/basic_block.h"
#include "ir/kind.h"
#include "ir/kinds/vec4_alu/vec4_opcodes.h"
#include "tests/support/ir/ir_printer.h"

#include <algorithm>
#include <map>

namespace TARN::Test
{

namespace
{

constexpr uint32_t CHANNELS = 4;

/// One channel of one main register.
struct SChannel
{
    uint32_t reg = 0;
    uint32_t channel = 0;
};

/// Whether an instruction reads one channel of a main register: a call reads every register; a 32-bit vec4 operation reads,
/// of each source, only what its swizzle takes into the channels that it writes; anything else may read all four channels
/// of every register it names.
bool ReadsChannel(const CIRInstruction& instruction, SChannel channel)
{
    if (instruction.IsSubroutineCall() || instruction.IsFunctionTableCall() || instruction.Opcode() == IR_OPCODE::CALL)
        return true;
    const bool readsByChannel =
        instruction.Kind() == IR_KIND::VEC4_ALU && !instruction.IsSixtyFourBit() && !IsVec4WideningOpcode(instruction.Opcode());
    for (uint32_t slot = 0; slot < instruction.GetCountedSourceCount(); ++slot)
    {
        const SIROperand& source = instruction.Source(slot);
        if (!source.IsPresent() || source.IsImmediate() || channel.reg < source.Register() ||
            channel.reg >= source.Register() + source.RegisterCount())
            continue;
        const uint32_t channels = readsByChannel ? instruction.ComputeSourceChannelMask(slot) : g_cAllChannels;
        if ((channels >> channel.channel & 1) != 0)
            return true;
    }
    return false;
}

/// Whether an instruction writes the channel whatever it held before: unpredicated, through a main destination.
bool EndsChannel(const CIRInstruction& instruction, SChannel channel)
{
    if (instruction.IsPredicated())
        return false;
    for (uint32_t slot = 0; slot < instruction.GetDestinationCount(); ++slot)
    {
        const SIROperand& written = instruction.Destination(slot);
        if (!written.IsPresent() || channel.reg < written.Register() ||
            channel.reg >= written.Register() + written.RegisterCount())
            continue;
        const uint32_t mask = instruction.IsDedicatedDestination(slot) ? g_cAllChannels : written.WriteMask();
        if ((mask >> channel.channel & 1) != 0)
            return true;
    }
    return false;
}

/// Whether some main destination of the instruction writes only some of its channels.
bool WritesMainChannelsInPart(const CIRInstruction& instruction)
{
    for (uint32_t slot = 0; slot < instruction.GetDestinationCount(); ++slot)
    {
        const SIROperand& written = instruction.Destination(slot);
        if (written.IsPresent() && !instruction.IsDedicatedDestination(slot) && !written.WritesAllChannels())
            return true;
    }
    return false;
}

/// Whether what the write keeps is the old value of its own registers: it has no tied source, or each of its tied sources
/// names the registers of a main destination.
bool KeepsOwnValue(const CIRInstruction& instruction)
{
    for (const SIROperand& tied : instruction.TiedSources())
    {
        bool isOwn = false;
        for (uint32_t slot = 0; slot < instruction.GetDestinationCount(); ++slot)
            isOwn = isOwn ||
                    (instruction.Destination(slot).IsPresent() && tied.Register() == instruction.Destination(slot).Register());
        if (!tied.IsPresent() || tied.IsImmediate() || !isOwn)
            return false;
    }
    return true;
}

} // namespace

SKeptChannelReads FindKeptChannelReads(std::span<CBasicBlock* const> blocks, const std::vector<bool>& returnsToCaller)
{
    std::map<const CBasicBlock*, uint32_t> indexOf;
    std::vector<std::vector<const CIRInstruction*>> program(blocks.size());
    for (uint32_t block = 0; block < blocks.size(); ++block)
    {
        indexOf[blocks[block]] = block;
        for (const CIRInstruction& instruction : blocks[block]->Instructions())
        {
            if (!instruction.IsRemoved())
                program[block].push_back(&instruction);
        }
    }
    // What reads `channel` first on some way on from instruction `first` of `block` before anything ends it: the reading
    // instruction, or an empty text.
    const auto findReader = [&](uint32_t block, size_t first, SChannel channel) -> std::string {
        std::vector<bool> entered(blocks.size(), false);
        std::vector<std::pair<uint32_t, size_t>> work = {{block, first}};
        while (!work.empty())
        {
            const auto [at, start] = work.back();
            work.pop_back();
            bool isEnded = false;
            for (size_t index = start; index < program[at].size() && !isEnded; ++index)
            {
                if (ReadsChannel(*program[at][index], channel))
                    return PrintInstruction(*program[at][index]);
                isEnded = EndsChannel(*program[at][index], channel);
            }
            if (isEnded)
                continue;
            if (at < returnsToCaller.size() && returnsToCaller[at])
                return "the caller after the return";
            for (uint32_t successor = 0; successor < blocks[at]->GetSuccessorCount(); ++successor)
            {
                const auto next = indexOf.find(blocks[at]->GetSuccessor(successor));
                if (next != indexOf.end() && !entered[next->second])
                {
                    entered[next->second] = true;
                    work.emplace_back(next->second, 0);
                }
            }
        }
        return {};
    };

    SKeptChannelReads found;
    for (uint32_t block = 0; block < blocks.size(); ++block)
    {
        for (size_t index = 0; index < program[block].size(); ++index)
        {
            const CIRInstruction& write = *program[block][index];
            if (write.IsPredicated() || !WritesMainChannelsInPart(write) || !KeepsOwnValue(write))
                continue;
            std::string read;
            for (uint32_t slot = 0; slot < write.GetDestinationCount() && read.empty(); ++slot)
            {
                const SIROperand& written = write.Destination(slot);
                if (!written.IsPresent() || write.IsDedicatedDestination(slot))
                    continue;
                for (uint32_t reg = written.Register(); reg < written.Register() + written.RegisterCount() && read.empty(); ++reg)
                {
                    for (uint32_t channel = 0; channel < CHANNELS && read.empty(); ++channel)
                    {
                        if ((written.WriteMask() >> channel & 1) != 0)
                            continue;
                        if (const std::string reader = findReader(block, index + 1, {reg, channel}); !reader.empty())
                            read = PrintInstruction(write) + " keeps channel " + "xyzw"[channel] + " of r" + std::to_string(reg) +
                                   ", which " + reader + " reads";
                    }
                }
            }
            if (read.empty())
                found.writesOnly.insert(&write);
            else
                found.reads.emplace(&write, std::move(read));
        }
    }
    return found;
}

} // namespace TARN::Test
