// Emitters whose results can be computed, lowered and run on the model of the machine at eight lanes: the instructions that
// an emitter makes get physical registers in place of their virtual ones (the emitter's source in r2, its result in r10,
// anything else from r12 on), and the result lanes are held against plain C++.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

#include <functional>
#include <map>
#include <regex>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;

// One dword per lane: inputs are written to lanes 0 to 7 of r2 and results are read from the same
// lanes of r10.
constexpr uint32_t g_cLanes = 8;
// The values include both sides of the low byte's top bit, all ones, and a lone top bit that any
// left shift pushes out.
constexpr uint32_t g_cInputs[g_cLanes] = {0, 1, 0x7F, 0x80, 0x12345678, 0xFFFFFFFF, 0x80000000, 0x00FF00FF};

/// The operands of a printed instruction with each virtual register renamed.
std::string PhysicalOperands(const CIRInstruction& instruction, std::map<uint32_t, uint32_t>& names)
{
    // The operand text is what follows the first ") " of the printed line; the opcode and what
    // precedes the operands are dropped.
    const std::string line = PrintInstruction(instruction);
    const std::string operands = line.substr(line.find(") ") + 2);
    static const std::regex g_cRegister("r([0-9]+)");
    std::string renamed;
    auto at = operands.cbegin();
    // Text between matches is copied unchanged, so regions, types and immediates survive and the
    // register numbers alone change.
    for (std::sregex_iterator match(operands.begin(), operands.end(), g_cRegister), end; match != end; ++match)
    {
        renamed.append(at, operands.cbegin() + match->position());
        const uint32_t number = static_cast<uint32_t>(std::stoul((*match)[1]));
        // The map is shared by all instructions of a run, so a virtual register keeps its physical
        // one throughout. The size is read before the new entry is inserted: with the value and
        // the result already named, the first other register becomes 12 + 2 * 2 = r16, the next
        // r18.
        if (!names.contains(number))
            names[number] = 12 + 2 * static_cast<uint32_t>(names.size());
        renamed += "r" + std::to_string(names[number]);
        at = operands.cbegin() + match->position() + match->length();
    }
    // Copies the tail after the last register, or the whole text if no register was found.
    renamed.append(at, operands.cend());
    return renamed;
}

/// Emits through `emit` into a program of eight lanes, runs it with `g_cInputs` in the value and returns the result's lanes.
std::vector<uint32_t> RunEmitted(RENDER_CORE_FAMILY family,
                                 const std::function<ErrorCode(CSimdTranslator&, CTemporary&, CTemporary&)>& emit)
{
    SSimdBench simd(8, family);
    std::map<uint32_t, uint32_t> names;
    {
        // The inner block bounds the lifetime of the temporaries, so their register numbers are
        // noted in the map before it closes.
        CEmitScope scope(simd.map, simd.simd, simd.block, nullptr);
        CTemporary value(scope, {.components = 1}), result(scope, {.components = 1});
        value.AllocateRegisters();
        result.AllocateRegisters();
        // EXPECT is used because gtest's ASSERT macros need a function that returns void; after a
        // failure the run therefore continues.
        EXPECT_TRUE(emit(simd.simd, value, result).Succeeded());
        names[value.GetRegister(0, 0, 0)] = 2;
        names[result.GetRegister(0, 0, 0)] = 10;
    }
    // The instructions are gathered and their operands printed before the block is cleared; they
    // are then appended to a second bench, paired by index with their new operand text.
    std::vector<CIRInstructionRef> made;
    for (CIRInstruction& instruction : simd.block)
        made.emplace_back(&instruction);
    std::vector<std::string> operands;
    for (const CIRInstructionRef& instruction : made)
        operands.push_back(PhysicalOperands(*instruction, names));
    simd.block.Clear();

    CIRBench bench(family);
    for (size_t index = 0; index < made.size(); ++index)
        bench.Append(made[index], operands[index]);
    const std::string listing = bench.LowerBlock();
    EXPECT_EQ(listing.find("status"), std::string::npos) << listing;
    // The end-of-thread message goes in after lowering and before the code is loaded, so it is the
    // last instruction of the kernel and lets the run finish.
    const CNativeEmitter emitter(*bench.kernel);
    ExpectOk(emitter.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    CMachineModel model(family);
    CEndOfThreadUnit endOfThread;
    model.AddUnit(endOfThread);
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        model.Thread().SetDword(2, lane, g_cInputs[lane]);
    // The bound stops a kernel that does not reach its end; the listing is then printed with the
    // failure.
    const SModelRun run = model.Run(10'000);
    EXPECT_TRUE(run.Finished()) << run.message << "\n" << listing;
    std::vector<uint32_t> lanes;
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        lanes.push_back(model.Thread().Dword(10, lane));
    return lanes;
}

TEST(SimdEmitOnTheModel, ComputedEmittersGiveWhatTheyStandFor)
{
    // References compute in uint32_t, so they wrap modulo 2^32 as the lanes are expected to.
    const struct
    {
        const char* name;
        std::function<ErrorCode(CSimdTranslator&, CTemporary&, CTemporary&)> emit;
        std::function<uint32_t(uint32_t)> reference;
    } cases[] = {
        {"a | a << 8",
         [](CSimdTranslator& simd, CTemporary& value, CTemporary& result) {
             // For 0x12345678 this is 0x12345678 | 0x34567800 = 0x36767E78.
             return simd.EmitSelfCombineBy8(COperandRef(result), {}, SOperandRecord(value));
         },
         [](uint32_t a) { return a | a << 8; }},
        {"a * 8 + 0, as a shift",
         [](CSimdTranslator& simd, CTemporary& value, CTemporary& result) {
             // The factor is a power of two and the addend zero. 0x80 gives 0x400, 0xFFFFFFFF
             // gives 0xFFFFFFF8 and 0x80000000 gives 0.
             return simd.EmitMultiplyAdd(COperandRef(result), SOperandRecord(value), SOperandRecord::InitImmediateBits(8),
                                         SOperandRecord::InitImmediateBits(0));
         },
         [](uint32_t a) { return a * 8; }},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            const std::vector<uint32_t> lanes = RunEmitted(family, test.emit);
            for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                EXPECT_EQ(lanes[lane], test.reference(g_cInputs[lane])) << "lane " << lane;
        }
}

} // namespace
} // namespace TARN
