// Every IR opcode on every generation: a machine instruction of its lowering that writes regardless of the execution mask
// writes only destinations that the IR instruction reports as written in other lanes, as the allocation reads it.
#include "tests/ir/kinds/every_kind.h"

#include "native/compaction/compact_codec.h"
#include "native/encoding/field_codes.h"
#include "native/encoding/native_decoder.h"
#include "native/scheduler/schedule_instruction.h"
#include "regalloc/allocation_program.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// What one machine instruction writes without the mask: general registers from `first` to one before `end`, and a flag
/// subregister, numbered as the IR numbers its flags.
struct SUnmaskedWrite
{
    uint32_t first = 0;
    uint32_t end = 0;
    std::optional<uint32_t> flag;
    std::string line;
};

/// A flag subregister is two bytes of its flag register.
constexpr uint32_t g_cFlagSubregisterBytes = 2;

std::vector<SUnmaskedWrite> FindUnmaskedWrites(const CNativeKernel& kernel)
{
    std::vector<SUnmaskedWrite> writes;
    const PLATFORM_STR& platform = kernel.GetPlatform();
    std::optional<CNativeDecoder> decoder = CreateNativeDecoder(platform);
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(platform);
    const uint8_t* data = kernel.GetBuffer()->GetContiguousData();
    if (!decoder || !codec || !data)
        return writes;
    const SLatencyModel latency = InitLatencyModel(platform, 128);
    std::span<const uint8_t> code(data, kernel.GetCodeSize());
    while (!code.empty())
    {
        SNativeWord word;
        std::memcpy(&word, code.data(), std::min(code.size(), sizeof(word)));
        const bool isCompacted = word.Get<bool>(NATIVE_FIELD::COMPACTED);
        const size_t size = isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
        if (isCompacted)
        {
            SNativeWord compact = {};
            std::memcpy(&compact, code.data(), std::min(size, code.size()));
            word = codec->Uncompact(compact);
        }
        code = code.subspan(std::min(size, code.size()));
        if (word == SNativeWord{})
            continue;
        decoder->Load(word);
        CScheduleInstruction instruction(*decoder);
        if (!decoder->GetMaskControl() || !instruction.Analyze(latency).Succeeded())
            continue;
        SUnmaskedWrite write;
        write.line = PrintWord(word, platform);
        const SScheduleOperand& destination = instruction.destination;
        if (instruction.writesFlag)
            write.flag = decoder->GetFlagRegister();
        else if (destination.Is(ARCHITECTURE_REGISTER::FLAG))
            write.flag = destination.range.start / g_cFlagSubregisterBytes;
        if (destination.IsGeneral())
        {
            write.first = destination.number;
            write.end = uint32_t{destination.range.start} + destination.range.count;
            // A plain region reaches as far as its stride carries the lanes.
            if (!decoder->IsAlign16() && !decoder->IsThreeSource() && !instruction.isSend)
            {
                const uint32_t stride = std::max(HorizontalStrideFromCode(decoder->GetDestinationHorizontalStrideCode()), 1u);
                const uint32_t element = decoder->GetDestinationElementSize();
                const uint32_t endByte =
                    decoder->GetDestinationSubregister() + ((decoder->GetExecSize() - 1) * stride + 1) * element;
                write.end = std::max(write.end, write.first + (endByte + g_cNativeRegisterSize - 1) / g_cNativeRegisterSize);
            }
        }
        if (write.end != write.first || write.flag)
            writes.push_back(write);
    }
    return writes;
}

/// A destination that a lowering writes without the mask while the IR instruction reports a write of its own lanes.
struct SHiddenWrite
{
    IR_OPCODE opcode;
    uint32_t destination;
    auto operator<=>(const SHiddenWrite&) const = default;
};

/// The allocation lets a write of its own lanes share the register of a value that lanes left out of the block still
/// hold. So a lowering that writes a destination in every lane must be matched by the report: the instruction written
/// without the mask, a message, a scratch of its own, or an opcode that the table marks as written without it.
TEST(EveryOpcode, WritesRegardlessOfTheMaskOnlyWhatItReportsAsWrittenInOtherLanes)
{
    using enum RENDER_CORE_FAMILY;
    std::map<SHiddenWrite, std::string> found;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        CIRBench bench(family);
        for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            for (const uint32_t width : {8u, 16u})
            {
                ForEachFactoryOf(bench, bench.Platform(), opcode, width, [&](const InstructionFactory& create) {
                    const CIRInstructionRef instruction = create();
                    GiveOperands(*instruction);
                    if (bench.Lower(instruction).find("status ") != std::string::npos)
                        return;
                    for (const SUnmaskedWrite& write : FindUnmaskedWrites(*bench.kernel))
                    {
                        for (uint32_t destination = 0; destination < instruction->GetDestinationSlotCount(); ++destination)
                        {
                            const SIROperand& operand = instruction->Destination(destination);
                            const bool isFlag = destination >= instruction->GetDestinationCount();
                            for (uint32_t part = 0; operand.IsPresent() && part < operand.RegisterCount(); ++part)
                            {
                                const uint32_t reg = operand.Register() + part;
                                const bool isWritten = isFlag ? write.flag == reg : reg >= write.first && reg < write.end;
                                const SHiddenWrite hidden = {opcode, destination};
                                if (isWritten && !CAllocationProgram::WritesOtherLanes(*instruction, destination, part) &&
                                    !found.contains(hidden))
                                {
                                    std::ostringstream text;
                                    text << static_cast<char>('A' + static_cast<uint32_t>(family) - static_cast<uint32_t>(LOOM_A))
                                         << " (" << width << ") kind " << static_cast<uint32_t>(instruction->Kind()) << ": "
                                         << write.line;
                                    found[hidden] = text.str();
                                }
                            }
                        }
                    }
                });
            }
        }
    }
    std::ostringstream text;
    for (const auto& [hidden, line] : found)
        text << static_cast<uint32_t>(hidden.opcode) << " d" << hidden.destination << ": " << line << "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " hidden writes\n" << text.str();
}

} // namespace
} // namespace TARN
