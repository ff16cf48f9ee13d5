// Measures how the cost of each register allocator grows with the length of the program.
//
// A program repeats one piece of code: a chain of values, every other one a 64-bit pair, that the end of the piece stores,
// so that all of them are live at once; a copy; a value that carries on to the next piece; and reads of two of the values
// that the program's start makes and its end stores, which the budget has no room for, so that every length spills
// alike. The piece has one of three shapes: straight code, a conditional with an else whose arms both give the value
// that carries on, or a loop around such a conditional. Each allocator takes the shapes that it serves (the single-block
// allocator straight code, the pressure-driven allocator loop-free code in SSA form, the general allocator all three with
// the merges lowered), at eight and at sixteen lanes. For each the best of several runs of the allocation alone is
// printed, with the spill code that it left, a digest of the allocated program and the ratio of the long program's time to
// the short one's.
//
//     allocation_cost [runs] [short length] [long length] [case]
//
// A case, numbered as printed, runs that one alone (0, the default: every case).
//
// Under callgrind, the allocations of one case alone (two of the same length, here):
//
//     valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RunAllocation*' allocation_cost 1 1000 1000 <case>
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/single_block/single_block_register_allocator.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/regalloc/operand_rows.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

using namespace TARN;
using Clock = std::chrono::steady_clock;

enum class ALLOCATOR
{
    GENERAL,
    SINGLE_BLOCK,
    PRESSURE_DRIVEN,
};

enum class PIECE_SHAPE
{
    STRAIGHT,
    BRANCHES,
    LOOPS,
};

const char* NameOf(ALLOCATOR allocator)
{
    switch (allocator)
    {
    case ALLOCATOR::GENERAL: return "general";
    case ALLOCATOR::SINGLE_BLOCK: return "single-block";
    case ALLOCATOR::PRESSURE_DRIVEN: return "pressure-driven";
    }
    return "";
}

const char* NameOf(PIECE_SHAPE shape)
{
    switch (shape)
    {
    case PIECE_SHAPE::STRAIGHT: return "straight";
    case PIECE_SHAPE::BRANCHES: return "branches";
    case PIECE_SHAPE::LOOPS: return "loops";
    }
    return "";
}

/// The thread payload, below the map's base: r1 and r2 are read throughout and never written.
constexpr uint32_t g_cPayloadRegisters = 4;
/// The one flag that every condition reads, set once at the start.
constexpr uint32_t g_cConditionFlag = 7;
constexpr uint32_t g_cFirstValue = 8;
/// The chain's values, which the end of the piece stores.
constexpr uint32_t g_cChainLength = 12;
/// Values that the program's start makes and its end stores, which each piece reads two of: the ones to spill.
constexpr uint32_t g_cThroughValues = 8;
constexpr uint32_t g_cSecondLimit = 2;

/// The text of a program and the rows of each of its registers' values.
class CCostProgram
{
public:
    CCostProgram(PIECE_SHAPE shape, bool isSsa, uint32_t width, uint32_t length) : m_isSsa(isSsa), m_rows(width / 8)
    {
        for (uint32_t payload = 0; payload < g_cPayloadRegisters; ++payload)
            Line("r" + std::to_string(payload) + " =");
        Line("f" + std::to_string(g_cConditionFlag) + " = r1 r2");
        for (uint32_t& value : m_through)
        {
            value = NewValue(1);
            Line(Name(value) + " = r1 r2");
        }
        uint32_t carried = NewValue(1);
        Line(Name(carried) + " = r1 r2");
        // Pieces are added while the next one still fits in the length asked for.
        uint32_t pieceLength = 0;
        while (m_instructions + pieceLength <= length)
        {
            const uint32_t before = m_instructions;
            carried = Piece(shape, carried);
            pieceLength = m_instructions - before;
        }
        Line("store " + Name(carried) + " r1 r2");
        for (const uint32_t value : m_through)
            Line("store " + Name(value));
    }

    const std::string& Text() const { return m_text; }
    uint32_t RowsOf(uint32_t number) const { return number < m_rowsOf.size() ? m_rowsOf[number] : 1; }
    uint32_t RegisterCount() const { return static_cast<uint32_t>(m_rowsOf.size()); }

private:
    /// A new value of `elements` elements, each as many registers as the width gives it.
    uint32_t NewValue(uint32_t elements)
    {
        const uint32_t number = std::max<uint32_t>(g_cFirstValue, static_cast<uint32_t>(m_rowsOf.size()));
        m_rowsOf.resize(number + elements * m_rows, 1);
        m_rowsOf[number] = elements * m_rows;
        return number;
    }
    static std::string Name(uint32_t number) { return "r" + std::to_string(number); }
    static std::string Label(uint32_t label) { return "L" + std::to_string(label); }
    /// Labels and flow control count: they are instructions of the program as much as the others.
    void Line(const std::string& line)
    {
        m_text += line + " ; ";
        ++m_instructions;
    }

    /// The piece; the value that carries on to the next.
    uint32_t Piece(PIECE_SHAPE shape, uint32_t carried)
    {
        uint32_t chain[g_cChainLength];
        chain[0] = NewValue(2);
        Line(Name(chain[0]) + " = " + Name(carried) + " " + Name(m_through[m_pieces % g_cThroughValues]));
        for (uint32_t k = 1; k < g_cChainLength; ++k)
        {
            chain[k] = NewValue(k % 2 == 0 ? 2 : 1);
            Line(Name(chain[k]) + " = " + Name(chain[k - 1]) + " r2");
        }
        const uint32_t copy = NewValue(1);
        Line(Name(copy) + " = " + Name(chain[g_cChainLength - 1]));
        uint32_t result = 0;
        switch (shape)
        {
        case PIECE_SHAPE::STRAIGHT:
            result = NewValue(1);
            Line(Name(result) + " = " + Name(copy) + " " + Name(chain[3]));
            break;
        case PIECE_SHAPE::BRANCHES: result = Conditional(copy, chain[3], chain[5]); break;
        case PIECE_SHAPE::LOOPS: {
            // The loop carries the conditional's result round again; its exit leaves it as the piece's result.
            const uint32_t head = m_nextLabel++;
            const uint32_t exit = m_nextLabel++;
            Line("loop");
            Line(Label(head) + ":");
            result = Conditional(copy, chain[3], chain[5]);
            Line("break_if " + Label(exit) + " r1");
            Line(Name(copy) + " = " + Name(result) + " " + Name(chain[7]));
            Line("endloop " + Label(head));
            Line(Label(exit) + ":");
            break;
        }
        }
        for (const uint32_t value : chain)
            Line("store " + Name(value));
        const uint32_t next = NewValue(1);
        Line(Name(next) + " = " + Name(result) + " " + Name(m_through[(m_pieces + 1) % g_cThroughValues]));
        ++m_pieces;
        return next;
    }

    /// A conditional whose arms both give one value from `from`; in SSA form each arm its own, which a merge joins.
    uint32_t Conditional(uint32_t from, uint32_t thenSource, uint32_t elseSource)
    {
        const uint32_t elseLabel = m_nextLabel++;
        const uint32_t endLabel = m_nextLabel++;
        const uint32_t merged = NewValue(1);
        const uint32_t thenValue = m_isSsa ? NewValue(1) : merged;
        const uint32_t elseValue = m_isSsa ? NewValue(1) : merged;
        Line("if " + Label(elseLabel) + " r1");
        Line(Name(thenValue) + " = " + Name(from) + " " + Name(thenSource));
        Line("else " + Label(endLabel));
        Line(Label(elseLabel) + ":");
        Line(Name(elseValue) + " = " + Name(from) + " " + Name(elseSource));
        Line(Label(endLabel) + ":");
        Line("endif");
        if (m_isSsa)
        {
            // The merge's sources follow its block's ways in: first the else arm, which falls into it, then the jump from
            // the end of the then arm.
            Line("phi " + Name(merged) + " = " + Name(elseValue) + " " + Name(thenValue));
        }
        return merged;
    }

    bool m_isSsa;
    uint32_t m_rows;
    std::string m_text;
    std::vector<uint32_t> m_rowsOf;
    uint32_t m_through[g_cThroughValues] = {};
    uint32_t m_instructions = 0;
    uint32_t m_pieces = 0;
    uint32_t m_nextLabel = 1;
};

struct SCostCase
{
    ALLOCATOR allocator;
    PIECE_SHAPE shape;
    uint32_t width;
};

/// The registers of one row of lanes that a piece holds at its peak: the chain, whose pairs take two, its copy and the result.
constexpr uint32_t g_cPieceRows = 20;
/// Beside the payload and the piece's peak, room for two of the values that run through the program: the others spill,
/// the same few at every length. Scratch slots are not shared between spilled values, so a budget that made each piece
/// spill values of its own would run a long program out of slots.
uint32_t BudgetOf(uint32_t width)
{
    return g_cPayloadRegisters + (g_cPieceRows + 2) * (width / 8);
}

struct SRunResult
{
    uint32_t instructions = 0;
    uint32_t spillStores = 0;
    uint32_t spillLoads = 0;
    /// Of the allocated program: every instruction's opcode, width and operands, so that two builds can be seen to allocate
    /// alike.
    uint64_t digest = 0;
};

/// Folds the words into the digest (64-bit FNV-1a).
void Fold(uint64_t& digest, std::initializer_list<uint64_t> words)
{
    for (uint64_t word : words)
    {
        for (uint32_t byte = 0; byte < 8; ++byte, word >>= 8)
            digest = (digest ^ (word & 0xFF)) * 0x100000001B3ull;
    }
}

uint64_t DigestOf(const CFunctionRecord& function)
{
    uint64_t digest = 0xCBF29CE484222325ull;
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
    {
        Fold(digest, {block->Id(), block->Instructions().Size(), block->Markers().Size()});
        for (const CIRInstruction& instruction : block->Instructions())
        {
            Fold(digest, {static_cast<uint64_t>(instruction.Opcode()), instruction.Width(), instruction.ChannelGroup(),
                          instruction.GetDestinationSlotCount(), instruction.GetSourceSlotCount()});
            for (const SIROperand& operand : instruction.DestinationSlots())
                Fold(digest, {operand.Register(), operand.RegisterCount(), operand.IsImmediate()});
            for (const SIROperand& operand : instruction.SourceSlots())
                Fold(digest, {operand.Register(), operand.RegisterCount(), operand.IsImmediate()});
        }
    }
    return digest;
}

/// The allocation alone, from creating the allocator to its end, so that a profiler can take it apart from the rest.
[[gnu::noinline]] ErrorCode RunAllocation(const SCostCase& run, CIRProgram& program, CRegisterMap& map)
{
    const SAllocationRequest request = {
        .isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = BudgetOf(run.width), .secondLimit = g_cSecondLimit};
    SAllocationOutcome outcome;
    switch (run.allocator)
    {
    case ALLOCATOR::GENERAL: {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(CGeneralRegisterAllocator::Create(nullptr, false, program.target.GetPlatform(), program.program, map, nullptr,
                                                   allocator));
        return allocator->Allocate(request, *program.chains, outcome);
    }
    case ALLOCATOR::SINGLE_BLOCK: {
        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        TARN_TRY(CSingleBlockRegisterAllocator::Create(nullptr, program.program, map, program.target.GetPlatform(), nullptr,
                                                       allocator));
        return allocator->Allocate(request, *program.chains, outcome);
    }
    case ALLOCATOR::PRESSURE_DRIVEN: {
        CRefPtr<CPressureDrivenAllocator> allocator;
        TARN_TRY(CPressureDrivenAllocator::Create(program.program, map, *program.chains, program.target.GetPlatform(), run.width,
                                                  request.budget, request.secondLimit, false, allocator));
        return allocator->Run({}, request, outcome);
    }
    }
    return TARN_FAIL("no such allocator");
}

/// Builds the program, gives its operands their registers and width, allocates it, has the allocation checker check it if
/// `checks` is set, and counts the spill code. The seconds are those of the allocation alone.
ErrorCode AllocateOnce(const SCostCase& run, const CCostProgram& text, bool checks, SRunResult& result, double& seconds)
{
    CIRProgram program;
    CFunctionRecord& function = program.AddFunction(text.Text());
    TARN_TRY(program.status);
    // The optimizer's pipeline has the dominator tree in place before any allocator runs.
    TARN_TRY(function.GetFlowGraph()->ComputeDominators());
    const bool tracksChains = run.allocator == ALLOCATOR::PRESSURE_DRIVEN;
    program.chains->SetTracking(tracksChains);
    result = {};
    TARN_TRY(Test::GiveOperandRows(*function.GetFlowGraph(),
                                   {.rowsOf = [&](uint32_t number) { return text.RowsOf(number); },
                                    .width = run.width,
                                    .conditionFlag = g_cConditionFlag,
                                    .chains = tracksChains ? program.chains.Get() : nullptr},
                                   result.instructions));
    CRefPtr<CVec4RegisterMapVertex> map;
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
    map->SetBase(g_cPayloadRegisters);
    map->SetAddedRegisterCount(text.RegisterCount() - g_cPayloadRegisters);
    map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);

    std::vector<CBasicBlock*> blocks;
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
        blocks.push_back(block.Get());
    const Test::CIRAllocationReader reader(blocks,
                                           Test::CRandomAllocationProgram::ReadingOptions(BudgetOf(run.width), g_cSecondLimit));

    const Clock::time_point start = Clock::now();
    TARN_TRY(RunAllocation(run, program, *map));
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The allocation has to be sound as well as quick.
    if (checks)
    {
        const std::vector<std::string> errors = Test::CheckAllocation(reader.Program(), reader.ReadAllocation());
        for (const std::string& error : errors)
            std::printf("    %s\n", error.c_str());
        if (!errors.empty())
            return TARN_FAIL("the allocation checker refuses the allocation");
    }

    result.digest = DigestOf(function);
    for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            result.spillStores += instruction.IsScratchWrite();
            result.spillLoads += instruction.IsScratchRead();
        }
    }
    return ErrorCode::Ok();
}

/// A number that may follow the program's name, and the smallest value that it takes.
struct SCount
{
    uint32_t* value;
    uint32_t smallest = 1;
};

/// Reads the counts that follow the program's name, in order; trailing ones may be left out. False for anything that is
/// not a whole number from its smallest value on.
bool ReadCounts(int argumentCount, char** arguments, std::initializer_list<SCount> counts)
{
    if (argumentCount - 1 > static_cast<int>(counts.size()))
        return false;
    int argument = 1;
    for (const SCount& count : counts)
    {
        if (argument >= argumentCount)
            break;
        char* end = nullptr;
        const unsigned long value = std::strtoul(arguments[argument++], &end, 10);
        if (*end != 0 || value < count.smallest || value > UINT32_MAX)
            return false;
        *count.value = static_cast<uint32_t>(value);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t runs = 5;
    uint32_t shortLength = 1000;
    uint32_t longLength = 16000;
    uint32_t only = 0;
    if (!ReadCounts(argc, argv, {{&runs}, {&shortLength}, {&longLength}, {&only, 0}}))
    {
        std::fprintf(stderr, "Usage: allocation_cost [runs] [short length] [long length] [case]\n");
        return 2;
    }
    std::vector<SCostCase> cases;
    for (const ALLOCATOR allocator : {ALLOCATOR::GENERAL, ALLOCATOR::SINGLE_BLOCK, ALLOCATOR::PRESSURE_DRIVEN})
    {
        for (const PIECE_SHAPE shape : {PIECE_SHAPE::STRAIGHT, PIECE_SHAPE::BRANCHES, PIECE_SHAPE::LOOPS})
        {
            const bool isServed = allocator == ALLOCATOR::GENERAL || shape == PIECE_SHAPE::STRAIGHT ||
                                  (allocator == ALLOCATOR::PRESSURE_DRIVEN && shape == PIECE_SHAPE::BRANCHES);
            for (const uint32_t width : {8u, 16u})
            {
                if (isServed)
                    cases.push_back({allocator, shape, width});
            }
        }
    }
    bool failed = false;
    for (uint32_t number = 1; number <= cases.size(); ++number)
    {
        if (only != 0 && number != only)
            continue;
        const SCostCase& run = cases[number - 1];
        double best[2] = {1e300, 1e300};
        bool allocated = true;
        for (uint32_t which = 0; which < 2 && allocated; ++which)
        {
            const uint32_t length = which == 0 ? shortLength : longLength;
            const CCostProgram text(run.shape, run.allocator == ALLOCATOR::PRESSURE_DRIVEN, run.width, length);
            SRunResult result;
            for (uint32_t attempt = 0; attempt < runs; ++attempt)
            {
                double seconds = 0;
                ClearFailedCheck();
                if (const ErrorCode status = AllocateOnce(run, text, attempt == 0, result, seconds); !status.Succeeded())
                {
                    std::printf("%2u %s, %s, %u lanes: the program of length %u could not be allocated (status %u, %s)\n", number,
                                NameOf(run.allocator), NameOf(run.shape), run.width, length, status.word,
                                Test::DescribeFailedCheck(GetFirstFailedCheck()).c_str());
                    allocated = false;
                    break;
                }
                best[which] = std::min(best[which], seconds);
            }
            if (!allocated)
                break;
            std::printf(
                "%2u %-15s %-8s %2u lanes %6u instructions: %10.3f ms, %5u spill stores, %5u spill loads, digest %016llx\n",
                number, NameOf(run.allocator), NameOf(run.shape), run.width, result.instructions, best[which] * 1e3,
                result.spillStores, result.spillLoads, static_cast<unsigned long long>(result.digest));
        }
        failed = failed || !allocated;
        if (allocated)
            std::printf("%2u %-15s %-8s %2u lanes ratio of the times: %.1f\n", number, NameOf(run.allocator), NameOf(run.shape),
                        run.width, best[1] / best[0]);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
