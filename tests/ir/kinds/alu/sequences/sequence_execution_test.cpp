// The long integer sequences, checked by what they compute.
#include "ir/kinds/alu/alu_instruction_loom_a.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <sstream>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Runs the listing of align1 integer instructions on 16- and 32-bit elements, with one flag and channel group 0. The
/// accumulator holds one dword a lane; the high product takes its sources whole and leaves the low half there.
class CIntegerMachine
{
public:
    // Every dword starts out different, 0xABC000 plus its index, so a read from the wrong place or
    // a stray write shows in a comparison. Two fresh machines hold the same values.
    CIntegerMachine() { std::iota(m_dwords.begin(), m_dwords.end(), 0xABC000u); }

    // Registers lie end to end, eight dwords apiece, so an index past 7 runs on into the next
    // register: At(2, 9) is r3.1. Past the 512 dwords, at() throws.
    uint32_t& At(uint32_t number, uint32_t dword = 0) { return m_dwords.at(number * 8 + dword); }

    void Run(const std::string& listing)
    {
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);)
            RunLine(line);
    }

    uint32_t enabledLanes = ~0u;

private:
    // Gives one lane of an operand, widened to 32 bits. What starts with neither acc nor r is
    // parsed as a number and cut to 32 bits, so -16:w becomes 0xFFFFFFF0. The absent second
    // operand of a mov reads as 0.
    uint32_t Read(const std::string& operand, uint32_t lane, uint32_t width) const
    {
        if (operand.starts_with("acc"))
            return m_accumulator.at(lane);
        if (operand.empty() || operand[0] != 'r')
            return operand.empty() ? 0 : static_cast<uint32_t>(std::stoll(operand, nullptr, 0));
        uint32_t number = 0, element = 0, vertical = width == 1 ? 0 : std::min(width, 8u), row = std::min(width, 8u),
                 horizontal = 1;
        std::sscanf(operand.c_str(), "r%u.%u", &number, &element);
        // A region of one number, such as <0>, sets just the vertical step; rows of one lane then
        // give all lanes the same element. With <16;8,2>, lane 9 lands on 1 * 16 + 1 * 2 = 18,
        // which as a word is the low half of dword 9.
        if (const size_t region = operand.find('<');
            region != std::string::npos && std::sscanf(&operand[region], "<%u;%u,%u", &vertical, &row, &horizontal) == 1)
            row = 1;
        element += lane / row * vertical + lane % row * horizontal;
        if (!operand.ends_with("w"))
            return m_dwords.at(number * 8 + element);
        // Words count in halves of a dword: element 5 is the high half of dword 2.
        const auto word = static_cast<uint16_t>(m_dwords.at(number * 8 + element / 2) >> element % 2 * 16);
        return operand.ends_with("uw") ? word : static_cast<uint32_t>(static_cast<int16_t>(word));
    }

    // Computes all lanes, then updates the accumulator, then writes the result. No lane is written
    // before all have been read, so a result may overlap its own sources.
    void RunLine(const std::string& line)
    {
        const bool isPredicated = line[0] == '(';
        // The tail in braces is cut off, or a one-source instruction would take {q1} for its
        // second operand. The predicate goes too, which leaves mnemonic, width, result and sources
        // in order.
        std::istringstream words(line.substr(0, line.find('{')).substr(isPredicated ? line.find(' ') : 0));
        std::string mnemonic, widthText, result, left, right;
        words >> mnemonic >> widthText >> result >> left >> right;
        // A refused lowering prints a status instead of instructions; the test fails here before
        // the rest is parsed as numbers.
        ASSERT_NE(mnemonic, "status");
        const auto width = static_cast<uint32_t>(std::stoul(widthText.substr(1)));
        // nomask lifts the enabled lanes but not the predicate.
        const uint32_t lanes = (line.find("nomask") == std::string::npos ? enabledLanes : ~0u) & (isPredicated ? m_flag : ~0u);

        // The left operand's type settles the sign of the whole product: 0xFFFFFFFF times 2 has
        // the high half 1 as ud but 0xFFFFFFFF as d, with the same low half.
        const bool isSigned = !left.ends_with("ud") && !left.ends_with("uw");
        std::array<uint32_t, 16> values = {}, products = {};
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            const uint32_t a = Read(left, lane, width), b = Read(right, lane, width);
            const uint64_t product =
                isSigned ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b)) : uint64_t{a} * b;
            const auto shifted = static_cast<uint32_t>(static_cast<int32_t>(a) >> b % 32);
            const auto high = static_cast<uint32_t>(product >> 32);
            // Suffixes are dropped for the lookup, so cmp.ne.f0.0 finds cmp, which tests for
            // inequality whatever its condition. A mnemonic without an entry throws, so a sequence
            // that starts to use a new one needs it added here.
            const std::map<std::string, uint32_t> results = {
                {"mov", a},           {"not", ~a},      {"and", a & b},   {"or", a | b},        {"xor", a ^ b},
                {"add", a + b},       {"mul", a * b},   {"cmp", a != b},  {"subborrow", a - b}, {"shl", a << b % 32},
                {"shr", a >> b % 32}, {"asr", shifted}, {"machigh", high}};
            values.at(lane) = results.at(mnemonic.substr(0, mnemonic.find('.')));
            products.at(lane) = static_cast<uint32_t>(product);
        }
        // The low products are stored for the full width, disabled lanes included.
        if (line.find("accwr") != std::string::npos)
            std::copy_n(products.begin(), width, m_accumulator.begin());

        uint32_t number = 0, element = 0, stride = 1;
        const bool writesRegister = std::sscanf(result.c_str(), "r%u.%u", &number, &element) > 0;
        if (const size_t region = result.find('<'); region != std::string::npos)
            std::sscanf(&result[region], "<%u>", &stride);
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            // The lane mask guards registers and the accumulator; a compare writes its flag bit
            // for disabled lanes too.
            if (!(lanes >> lane & 1) && (writesRegister || result.starts_with("acc")))
                continue;
            // A null result is dropped unless a cmp names it, whose outcome goes to the flag. A
            // machigh into null thus leaves just its accumulator.
            if (result.starts_with("acc"))
                m_accumulator.at(lane) = values[lane];
            else if (writesRegister && result.ends_with("w"))
                Write(number, element + lane * stride, values[lane]);
            else if (writesRegister)
                At(number, element + lane * stride) = values[lane];
            else if (!result.starts_with("null") || mnemonic.starts_with("cmp"))
                m_flag = (m_flag & ~(1u << lane)) | values[lane] << lane;
        }
    }

    /// One 16-bit element.
    void Write(uint32_t number, uint32_t word, uint32_t value)
    {
        // The other half of the dword keeps its value: word 5 replaces bits 16 to 31 of dword 2.
        uint32_t& dword = At(number, word / 2);
        const uint32_t shift = word % 2 * 16;
        dword = (dword & ~(0xFFFFu << shift)) | (value & 0xFFFF) << shift;
    }

    std::array<uint32_t, 64 * 8> m_dwords;
    std::array<uint32_t, 16> m_accumulator = {};
    uint32_t m_flag = 0;
};

CRefPtr<CIRAluInstruction> Make(CIRBench& bench, IR_OPCODE opcode, uint32_t width)
{
    return MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), width, width / 8);
}

// Lane n of the window is element n + offset of the two sources laid end to end. At width 8 and
// offset 5 with r8 second, lanes 0 to 2 come from r2.5 to r2.7 and lanes 3 to 7 from r8.0 to r8.4.
TEST(AluSequenceExecution, AWindowTakesTheLanesAtItsOffsetAndWritesNothingElse)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const uint32_t width : {8u, 16u})
        {
            // The second source either follows the first directly, as r3 at width 8 and r4 at 16,
            // or lies apart in r8.
            for (const uint32_t second : {2 + width / 8, 8u})
            {
                for (uint32_t offset = 0; offset < width; ++offset)
                {
                    // The expected machine changes in the window's lanes alone. Comparing 24
                    // dwords from r20 therefore also catches writes past the result: at width 8,
                    // r21 and r22 must keep their first values.
                    CIntegerMachine machine, expected;
                    for (uint32_t lane = 0; lane < width; ++lane)
                        expected.At(20, lane) =
                            lane + offset < width ? machine.At(2, lane + offset) : machine.At(second, lane + offset - width);
                    const std::string operands = "r20 = r2 r" + std::to_string(second) + " #" + std::to_string(offset);
                    machine.Run(bench.Lower(Make(bench, LANE_WINDOW, width), operands));
                    for (uint32_t dword = 0; dword < 24; ++dword)
                        ASSERT_EQ(machine.At(20, dword), expected.At(20, dword)) << operands << "\n" << bench.Print();
                }
            }
        }
    }
}

// The sums include the lane itself, and lanes that do not count still receive the running total.
// With 0xF7DB enabled, PREFIX_COUNT of 3 gives lanes 0 to 3 the values 3, 6, 6, 9; under the pixel
// mask as well they are 0, 3, 3, 6.
TEST(AluSequenceExecution, PrefixSumsCountTheEnabledAndUnmaskedLanes)
{
    // The gaps fall on different lanes, 2, 5 and 11 against 0, 4, 8 and 14, so a sequence that
    // ignored either mask would give wrong sums.
    constexpr uint32_t enabled = 0xF7DB, pixels = 0xBEEE;
    const std::pair<IR_OPCODE, const char*> cases[] = {{PREFIX_SUM, "r20 r24 = r2"},
                                                       {PREFIX_SUM_MASKED, "r20 r24 r28 = r2 r4 r1"},
                                                       {PREFIX_COUNT, "r20 r24 = #3"},
                                                       {PREFIX_COUNT_MASKED, "r20 r24 r28 = r4 r1 #3"}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& [opcode, operands] : cases)
        {
            for (const uint32_t width : {8u, 16u})
            {
                CIRBench bench(family);
                CIntegerMachine machine;
                machine.enabledLanes = enabled;
                machine.At(1, 7) = pixels;
                // The masked forms take r4 and r5 as a source; these get the lane numbers 0 to 15.
                std::iota(&machine.At(4), &machine.At(6), 0u);
                machine.Run(bench.Lower(Make(bench, opcode, width), operands));

                const uint32_t counted = IsAnyOf(opcode, PREFIX_SUM, PREFIX_COUNT) ? enabled : enabled & pixels;
                for (uint32_t lane = 0, sum = 0; lane < width; ++lane)
                {
                    if (counted >> lane & 1)
                        sum += IsAnyOf(opcode, PREFIX_SUM, PREFIX_SUM_MASKED) ? machine.At(2, lane) : 3;
                    ASSERT_EQ(machine.At(20, lane), sum) << operands << " lane " << lane << "\n" << bench.Print();
                }
            }
        }
    }
}

TEST(AluSequenceExecution, WideProductsGiveBothHalvesOfTheWholeProduct)
{
    constexpr uint32_t factors[] = {0,          1,      0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF,     0x8000, 0x12345678,
                                    0xFEDCBA98, 0x9ABC, 0xFFFF8001, 0x10000,    0xC0DE1234, 0x80008000, 5,      0x7FFF};
    // Register 20 gets the high half, 22 the low half; ":16" takes the low word of each lane.
    constexpr std::string_view cases[] = {"r20 r22 r24 = r2 r4",         "r20 r22 r24 = r2:16 r4",    "r20 r22 r24 = r2 r4:16",
                                          "r20 r22 r24 = r2:16 r4:16",   "r20 none r24 = r2 #0xffff", "r20 r22 r24 = r2 #0x12345",
                                          "r20 r22 r24 = r2:16 #0x9abc", "r20 r22 r24 = r2 r4.3",     "r20:16 r22 r24 = r2 r4:16",
                                          "r20:16 r22:16 r24 = r2 r4",   "none r22 r24 = r2:16 r4",   "none r22:16 r24 = r2 r4"};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const IR_OPCODE opcode : {MUL_WIDE_I32, MUL_WIDE_U32})
        {
            const bool isSigned = opcode == MUL_WIDE_I32;
            for (const uint32_t width : {8u, 16u})
            {
                for (const std::string_view operands : cases)
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " " << static_cast<uint32_t>(opcode) << " at "
                                                    << width << ": " << operands);
                    CIRBench bench(family);
                    CIntegerMachine machine;
                    for (uint32_t lane = 0; lane < 16; ++lane)
                    {
                        machine.At(2, lane) = factors[lane];
                        // 7 and 16 share no factor, so the second source is a reordering of the
                        // same values. As 6 * lane + 3 is odd, no lane multiplies a factor by
                        // itself.
                        machine.At(4, lane) = factors[(lane * 7 + 3) % 16];
                    }
                    const std::string code = bench.Lower(Make(bench, opcode, width), std::string(operands));
                    // Cut at the equals sign, so that :16 on a destination is not taken for a
                    // narrow factor.
                    const std::string_view sources = operands.substr(operands.find('='));
                    const bool hasHigh = !operands.starts_with("none"), hasLow = operands.find(" none ") == std::string::npos;
                    // Later generations take the low word of a full factor first, and refuse a narrow one.
                    if (family >= RENDER_CORE_FAMILY::LOOM_C && hasHigh && sources.find(":16") != std::string_view::npos)
                    {
                        EXPECT_NE(code.find("status"), std::string::npos) << code;
                        continue;
                    }
                    machine.Run(code);

                    // Signed factors are extended to 64 bits, so the unsigned multiply below
                    // yields the signed product modulo 2^64: -1 times -1 gives 1, with a high half
                    // of 0. Registers are read after the run, so the check also relies on the
                    // sequence leaving its sources alone.
                    const auto factor = [&](std::string_view source, uint32_t lane) -> uint64_t {
                        uint32_t value = source.starts_with("#")
                                             ? static_cast<uint32_t>(std::stoul(std::string(source.substr(1)), nullptr, 0))
                                         : source == "r4.3" ? machine.At(4, 3)
                                                            : machine.At(source.starts_with("r2") ? 2 : 4, lane);
                        if (source.ends_with(":16"))
                            value = isSigned ? static_cast<uint32_t>(static_cast<int16_t>(value)) : value & 0xFFFF;
                        return isSigned ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(value)}) : value;
                    };
                    // A narrow destination is compared in its low word.
                    const auto expectHalf = [&](uint32_t number, uint32_t value, uint32_t lane) {
                        const bool isNarrow = operands.find("r" + std::to_string(number) + ":16") != std::string_view::npos;
                        const uint32_t mask = isNarrow ? 0xFFFF : ~0u;
                        ASSERT_EQ(machine.At(number, lane) & mask, value & mask) << "lane " << lane << "\n" << code;
                    };
                    const size_t split = sources.find(' ', 2);
                    for (uint32_t lane = 0; lane < width; ++lane)
                    {
                        const uint64_t product =
                            factor(sources.substr(2, split - 2), lane) * factor(sources.substr(split + 1), lane);
                        if (hasHigh)
                            expectHalf(20, static_cast<uint32_t>(product >> 32), lane);
                        if (hasLow)
                            expectHalf(22, static_cast<uint32_t>(product), lane);
                    }
                }
            }
        }
    }
}

// A tile is 64 by 64 and takes 4096; a row of tiles takes 64 * pitch. Inside a tile the bits of x
// and y go to the positions in the two tables, which together fill bits 0 to 11. For x = 5 and y =
// 7 the column gives 1 + 16 and the row 2 + 8 + 32, so the offset is 59.
uint32_t TiledOffset(uint32_t x, uint32_t y, uint32_t pitch, bool isSwizzled)
{
    constexpr uint32_t columnBits[] = {0, 2, 4, 9, 10, 11}, rowBits[] = {1, 3, 5, 6, 7, 8};
    uint32_t offset = y / 64 * 64 * pitch + x / 64 * 4096;
    for (uint32_t bit = 0; bit < 6; ++bit)
        offset += (x >> bit & 1) << columnBits[bit] | (y >> bit & 1) << rowBits[bit];
    // Swizzling flips bit 6 where bit 9 is set: column 0x1AD, row 0x96 at pitch 1024 moves from
    // 158393 to 158457.
    return isSwizzled && (offset & 512) ? offset ^ 64 : offset;
}

TEST(AluSequenceExecution, TiledOffsetsInterleaveRowAndColumn)
{
    constexpr uint32_t pitch = 1024, columns[] = {0x1AD, 0x52, 5, 0x3FF}, rows[] = {0x96, 0x129, 7, 0x7F};
    for (const uint32_t width : {8u, 16u})
    {
        for (const bool isSwizzled : {false, true})
        {
            CIRBench bench(RENDER_CORE_FAMILY::LOOM_A);
            const auto offsets = Make(bench, TILED_QUAD_OFFSETS, width);
            static_cast<CIRAluInstructionLoomA&>(*offsets).SetVariantFlag(isSwizzled);
            CIntegerMachine machine;
            machine.At(4) = pitch;
            // The third group has no pixel.
            machine.At(1, 7) = 0x80218021;
            // Four lanes share one position, stored from r1.2 on with the row in the high word and
            // the column in the low one.
            for (uint32_t group = 0; group < 4; ++group)
                machine.At(1, 2 + group) = rows[group] << 16 | columns[group];
            SetOperands(*offsets, "r10 r20 r22 r24 r26 r28 r30 f0 = r4 r1");
            const std::string code = bench.Lower(offsets->Clone());
            machine.Run(code);

            EXPECT_EQ(std::ranges::count(code, '\n'), 37 + (isSwizzled ? 3 : 0) + (width == 16 ? 2 : 0));
            for (uint32_t group = 0; group < 8; ++group)
            {
                // The mask 0x8021 has one bit each for groups 0, 1 and 3. A group without a pixel
                // must read 1, and so must one past the width: at width 8, group 3 has its bit set
                // but no lanes.
                const bool hasPixel = group < width / 4 && group != 2;
                EXPECT_EQ(machine.At(10, group), hasPixel ? TiledOffset(columns[group], rows[group], pitch, isSwizzled) : 1)
                    << code;
            }
        }
    }
}

// The low bits of r0.3 carry a size code. The offset in r0.5 comes in with (size + 1) * 1024 per
// thread and must leave with 1024 << size: for size 2, thread 3 moves from 9216 to 12288 above the
// base, while for size 0 it stays at 3072.
TEST(AluSequenceExecution, TheThreadOffsetGetsAPowerOfTwoStride)
{
    for (const uint32_t size : {0u, 2u, 11u})
    {
        constexpr uint32_t thread = 3, base = 0x40000, lowBits = 0x200 | thread;
        CIRBench bench;
        CIntegerMachine machine;
        machine.At(0, 3) = 0x1230 | size;
        // Base and strides are multiples of 1024, so the low ten bits are free to hold 0x203,
        // which the rescaling must carry over.
        machine.At(0, 5) = (base + thread * (size + 1) * 1024) | lowBits;
        machine.Run(bench.Lower(Make(bench, RESCALE_THREAD_OFFSET, 8), "r10 = r0"));
        for (uint32_t dword = 0; dword < 8; ++dword)
            EXPECT_EQ(machine.At(10, dword), dword == 5 ? (base + thread * (1024 << size)) | lowBits : machine.At(0, dword));
    }
}

} // namespace
} // namespace TARN
