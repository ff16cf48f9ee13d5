// Allocation gives an instruction the registers that its operands count, so its code must not touch any other.
#include "ir/kinds/scratch/scratch_instruction.h"
#include "tests/ir/kinds/data_movement/movement_cases.h"
#include "tests/support/ir/factory_result.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The gap makes a write past the end of one destination land outside all of them, instead of in
// the next one, where it would pass unnoticed.
constexpr uint32_t g_cOperandSpacing = 16;

/// Destinations lie far apart, from register 64 on. At width 4 the IR counts half registers.
void SpreadOperands(CIRInstruction& instruction)
{
    // Must come first, since the loop below replaces the registers it gave to the destinations.
    AssignRegisters(instruction);
    uint32_t next = 64;
    // exchange returns the old value, so the destinations get 64, 80, 96 and so on.
    for (SIROperand& destination : instruction.Destinations())
        destination.SetRegister(std::exchange(next, next + g_cOperandSpacing));
}

/// The bytes of the register file from the first to past the last that a line of the listing writes; empty for other files.
std::pair<uint32_t, uint32_t> WrittenBytes(const std::string& line)
{
    std::string mnemonic, size, destination;
    std::istringstream(line) >> mnemonic >> size >> destination;
    uint32_t width = 0, number = 0, element = 0, stride = 1, response = 0;
    // Without an element, as in "r10:ud", sscanf converts one number and element stays 0. A
    // destination such as null or a0 converts none and gives the empty range.
    if (std::sscanf(size.c_str(), "(%u)", &width) != 1 || std::sscanf(destination.c_str(), "r%u.%u", &number, &element) < 1)
        return {};
    // A send writes its whole response, whatever its width. The length is the last word that
    // starts with r: "r10:ud r20:ud m1 r4" covers bytes 320 to 448.
    if (mnemonic.starts_with("send") && std::sscanf(line.c_str() + line.rfind(" r"), " r%u", &response) == 1)
        return {32 * number, 32 * (number + response)};
    if (const size_t bracket = destination.find('<'); bracket != destination.npos)
        stride = std::stoul(destination.substr(bracket + 1));
    const uint32_t bytes = destination.back() == 'q' ? 8 : destination.back() == 'w' ? 2 : 4;
    const uint32_t first = 32 * number + element * std::min(bytes, 4u);
    // The gap behind the last lane is not counted. For "(2) r10.1<4>:d" the range starts at 320 +
    // 4 = 324 and ends at 324 + (1 * 4 + 1) * 4 = 344.
    return {first, first + ((width - 1) * stride + 1) * bytes};
}

/// Returns whether it was lowered at all.
bool ExpectWritesStayInside(CIRBench& bench, const CIRInstructionRef& instruction)
{
    if (!instruction)
        return false;
    const bool hasHalfRegisters = instruction->Width() == 4;
    // The kernel has to count registers as the instruction does, so its kind and width are set
    // before lowering.
    bench.kernelKind = hasHalfRegisters ? BENCH_KERNEL::VEC4_HALF_REGISTERS : BENCH_KERNEL::PIXEL;
    bench.simdWidth = instruction->Width();
    SpreadOperands(*instruction);
    const std::string code = bench.Lower(instruction);
    // A refused lowering leaves no code to check, and the caller decides whether that is
    // acceptable.
    if (code.find("status") != code.npos)
        return false;

    // Turns the register numbers and counts of the operands into bytes, the unit of WrittenBytes.
    const uint32_t unit = hasHalfRegisters ? 16 : 32;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);)
    {
        const std::pair<uint32_t, uint32_t> written = WrittenBytes(line);
        // Borrowed bytes are added to the start of the write rather than taken from that of the
        // operand, so the unsigned numbers cannot wrap. With 32 borrowed, a value at byte 160
        // allows writes from 128 on.
        const auto holdsIt = [&](const SIROperand& operand, uint32_t borrowed = 0) {
            return written.first + borrowed >= operand.Register() * unit &&
                   written.second <= (operand.Register() + operand.RegisterCount()) * unit;
        };
        // A spill without a payload works on its value and on the register in front, and restores both.
        const bool isInPlace = instruction->IsScratchWrite() && instruction->GetDestinationCount() == 0;
        // An end of 0 means that no general register is written. Otherwise a single destination
        // has to hold the entire range.
        EXPECT_TRUE(written.second == 0 ||
                    (isInPlace ? holdsIt(instruction->Source(1), 32) : std::ranges::any_of(instruction->Destinations(), holdsIt)))
            << "opcode " << static_cast<uint32_t>(instruction->Opcode()) << ", width " << instruction->Width() << ": " << line;
    }
    return true;
}

TEST(Footprint, MessagesStayWithinTheirPayloadAndResponse)
{
    const struct
    {
        IR_OPCODE opcode;
        uint32_t width;
        // Counted in the units of the IR: at width 4 the counts 2, 4, 6 and 8 mean one to four
        // whole registers.
        std::vector<uint32_t> registerCounts;
    } cases[] = {
        {LOAD_CONSTANT_PER_LANE, 16, {2}},
        {LOAD_CONSTANT_DUAL, 8, {1}},
        {LOAD_CONSTANT_DUAL_INDEXED, 4, {2, 4, 6, 8}},
        {LOAD_CONSTANT_DUAL_INDEXED, 8, {1, 2, 3, 4}},
        {LOAD_CONSTANT_BLOCK, 4, {2, 4, 6, 8}},
        {LOAD_CONSTANT_BLOCK, 16, {1, 2, 3, 4}},
        {LOAD_CONSTANT_BLOCK_INDEXED, 4, {2}},
        {LOAD_CONSTANT_VIA_SAMPLER, 4, {2, 6, 8}},
        {LOAD_CONSTANT_VIA_SAMPLER, 8, {1, 2, 3, 4}},
        {LOAD_CONSTANT_VIA_SAMPLER_PER_LANE, 16, {8}},
        {LOAD_CONSTANT_DUAL_ADDR64, 8, {1, 2, 3, 4}},
        {LOAD_CONSTANT_DUAL_INDEXED_ADDR64, 4, {2, 4, 6, 8}},
        {LOAD_CONSTANT_BLOCK_ADDR64, 4, {2, 4, 6, 8}},
        {LOAD_CONSTANT_GATHER, 16, {8}},
        {LOAD_STATELESS_PER_LANE, 16, {2}},
        {LOAD_STATELESS_DUAL, 4, {2}},
        {LOAD_STATELESS_DUAL_INDEXED, 4, {2}},
        {STORE_STATELESS_PER_LANE, 16, {2}},
        {STORE_STATELESS_DUAL, 4, {1}},
        {STORE_STATELESS_DUAL_INDEXED, 4, {1, 2}},
        {STORE_STATELESS_BLOCK, 4, {1}},
        {STORE_STATELESS_BLOCK, 8, {1, 2, 3, 4, 7}},
        {STORE_STATELESS_BLOCK_INDEXED, 4, {1}},
    };
    CIRBench bench;
    for (const auto& test : cases)
    {
        for (const uint32_t registers : test.registerCounts)
        {
            bool isLowered = false;
            // Some opcodes lower only with a header source, so one success of the two is enough.
            // The compound assignment does not short-circuit, so both forms are checked.
            for (const bool hasHeader : {false, true})
                isLowered |= ExpectWritesStayInside(
                    bench, CreateMovement(bench, test.opcode, test.width, registers, {.header = hasHeader}));
            EXPECT_TRUE(isLowered) << "opcode " << static_cast<uint32_t>(test.opcode) << ", registers " << registers;
        }
    }
}

TEST(Footprint, SpillsAndFillsStayWithinTheirOperands)
{
    using enum IR_TYPE_SIZE;
    const struct
    {
        IR_TYPE_SIZE size;
        uint32_t width, registers;
    } values[] = {{BITS16, 8, 1},  {BITS16, 16, 1}, {BITS32, 4, 1}, {BITS32, 4, 2}, {BITS32, 8, 3},
                  {BITS32, 16, 4}, {BITS64, 8, 1},  {BITS64, 8, 2}, {BITS64, 16, 4}};
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
    {
        CIRBench bench(family);
        for (const auto& value : values)
        {
            const auto check = [&](IR_OPCODE opcode, bool hasNoPayload) {
                const CIRInstructionRef scratch = MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(),
                                                       value.width, value.width, value.registers, value.size, hasNoPayload);
                // The factory may refuse a combination; the null then passes on and is answered
                // with false.
                if (scratch)
                    scratch->SetNoMask();
                return ExpectWritesStayInside(bench, scratch);
            };
            EXPECT_TRUE(check(LOAD_SCRATCH, false));
            EXPECT_TRUE(check(STORE_SCRATCH, false));
            // At width 4 this form may be refused. The check stands on the left, so its writes are
            // examined there too whenever it does lower.
            EXPECT_TRUE(check(STORE_SCRATCH, true) || value.width == 4);
            // The results of the two forms with a header are ignored: they may be refused, but
            // code that they do produce must keep to its operands.
            check(LOAD_SCRATCH_WITH_HEADER, false);
            check(STORE_SCRATCH_WITH_HEADER, false);
        }
    }
}

} // namespace
} // namespace TARN
