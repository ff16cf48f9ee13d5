// Every IR opcode that computes values, made by its factory at each width where it is made, lowered on every generation
// and run on the model of the machine on edge inputs, against plain C++ arithmetic written beside it.
#include "tests/ir/kinds/every_kind.h"
#include "tests/ir/kinds/every_opcode_references.h"
#include "tests/model/model_bench.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "ir/opcode_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace TARN
{
namespace
{

bool IsComputingKind(IR_KIND kind)
{
    return IsAnyOf(kind, IR_KIND::ALU, IR_KIND::COMPARE, IR_KIND::VEC4_ALU, IR_KIND::VEC4_COMPARE);
}

int64_t Ordered(uint32_t bits)
{
    return (bits & 0x80000000) ? -static_cast<int64_t>(bits & 0x7FFFFFFF) : static_cast<int64_t>(bits);
}

bool IsHalfNan(uint32_t half)
{
    return (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0;
}

bool Agrees(const SReference& reference, uint32_t expected, uint32_t result)
{
    expected &= reference.resultMask;
    result &= reference.resultMask;
    if (reference.result == RESULT::EXACT)
        return expected == result;
    if (reference.result == RESULT::HALVES)
    {
        for (const uint32_t shift : {0u, 16u})
        {
            const uint32_t want = expected >> shift & 0xFFFF, found = result >> shift & 0xFFFF;
            if (IsHalfNan(want) ? !IsHalfNan(found) : want != found)
                return false;
        }
        return true;
    }
    const bool expectedNan = std::isnan(std::bit_cast<float>(expected)), resultNan = std::isnan(std::bit_cast<float>(result));
    if (expectedNan || resultNan)
        return expectedNan && resultNan;
    if (reference.result == RESULT::FLOAT)
        return expected == result;
    if (reference.result == RESULT::FLOAT_APPROXIMATE)
        return std::fabs(std::bit_cast<float>(expected) - std::bit_cast<float>(result)) <= std::ldexp(1.0f, -21);
    return std::llabs(Ordered(expected) - Ordered(result)) <= 2;
}

enum class VERDICT : uint8_t
{
    RIGHT,
    DISAGREES,
    NOT_MODELLED,
};

struct SOutcome
{
    VERDICT verdict;
    std::string detail;
};

/// Where a source or the result keeps a lane: lanes of a dword fill two registers, lanes of a qword four.
void PutLane(CModelThread& thread, uint32_t base, uint32_t dwords, uint32_t lane, uint64_t value)
{
    if (dwords == 1)
        return thread.SetDword(base + lane / 8, lane % 8, static_cast<uint32_t>(value));
    thread.SetDword(base + lane / 4, lane % 4 * 2, static_cast<uint32_t>(value));
    thread.SetDword(base + lane / 4, lane % 4 * 2 + 1, static_cast<uint32_t>(value >> 32));
}

uint64_t GetLane(const CModelThread& thread, uint32_t base, uint32_t dwords, uint32_t lane)
{
    if (dwords == 1)
        return thread.Dword(base + lane / 8, lane % 8);
    return thread.Dword(base + lane / 4, lane % 4 * 2) | uint64_t{thread.Dword(base + lane / 4, lane % 4 * 2 + 1)} << 32;
}

constexpr uint32_t g_cSourceBase[g_cSources] = {2, 6, 10, 14};
constexpr uint32_t g_cResultBase = 20;
constexpr uint32_t g_cSecondResultBase = 24;

/// A lowered instruction with its edge inputs in place, run on the model.
struct SSweepRun
{
    SSweepRun(CIRBench& bench, const CIRInstructionRef& instruction, std::string_view operands, INPUTS kind,
              uint32_t sourceDwords, uint32_t bitNumberSource = g_cSources, uint32_t firstInput = 0)
        : model(bench.Platform().renderCoreFamily)
    {
        // Without operand text the instruction keeps the operands that it has.
        listing = operands.empty() ? bench.Lower(instruction) : bench.Lower(instruction, operands);
        if (listing.find("status") != std::string::npos)
        {
            stop = "not lowered with these operands";
            return;
        }
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        model.AddUnit(endOfThread);
        model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        // Four registers a source: 32 dword lanes, or 16 of a qword.
        for (uint32_t lane = 0; lane < g_cInputLanes / sourceDwords; ++lane)
        {
            for (uint32_t source = 0; source < g_cSources; ++source)
            {
                inputs[source][lane] = Input(kind, source, (lane + firstInput) % g_cInputLanes, sourceDwords, bitNumberSource);
                PutLane(model.Thread(), g_cSourceBase[source], sourceDwords, lane, inputs[source][lane]);
            }
        }
        for (uint32_t flag = 0; flag < std::size(g_cFlagWords); ++flag)
            model.Thread().SetFlagWord(flag, g_cFlagWords[flag]);
        SetArchitectureDword(ARCHITECTURE_REGISTER::STATE, 0, g_cStateInput);
        SetArchitectureDword(ARCHITECTURE_REGISTER::CONTROL, g_cControlInputElement, g_cControlInput);
        const SModelRun run = model.Run();
        if (!run.Finished())
            stop = run.message;
    }

    void SetArchitectureDword(ARCHITECTURE_REGISTER registerClass, uint32_t element, uint32_t value)
    {
        uint8_t* bytes = model.Thread().ArchitectureRegister(static_cast<uint32_t>(registerClass));
        std::memcpy(bytes + element * sizeof(uint32_t), &value, sizeof(value));
    }

    /// Which edge input a source takes in a lane: each source runs through them in its own order.
    static uint32_t Pick(uint32_t source, uint32_t lane)
    {
        if (lane >= g_cLanes)
            return ((lane - g_cLanes) * 9 + 7 + source * 3) % g_cLanes;
        const uint32_t steps[g_cSources][2] = {{1, 0}, {7, 3}, {5, 1}, {3, 2}};
        return (lane * steps[source][0] + steps[source][1]) % g_cLanes;
    }

    static uint64_t Input(INPUTS kind, uint32_t source, uint32_t lane, uint32_t sourceDwords, uint32_t bitNumberSource)
    {
        const uint32_t pick = Pick(source, lane);
        if (kind == INPUTS::PIXEL_GROUPS && source == 0 && lane == 0)
            return g_cRowPitch;
        if (kind == INPUTS::PIXEL_GROUPS && source == 1 && lane - g_cGroupPositionDword < std::size(g_cGroupPositions))
            return g_cGroupPositions[lane - g_cGroupPositionDword];
        if (kind == INPUTS::PIXEL_GROUPS && source == 1 && lane == g_cPixelMaskDword)
            return g_cPixelMask;
        if (kind == INPUTS::UNIT_RANGE)
            return g_cUnitRange[pick];
        if (kind == INPUTS::HALVES)
            return g_cHalves[pick] | uint32_t{g_cHalves[(pick * 5 + 3) % g_cLanes]} << 16;
        // Every bit of a 16-bit word, each edge input standing for one.
        if (kind == INPUTS::BIT_NUMBERS && source == bitNumberSource)
            return pick;
        const bool isFloat = kind == INPUTS::FLOATS;
        if (sourceDwords == 2)
            return (isFloat ? g_cDoubles : g_cLongs)[pick];
        if (kind == INPUTS::DIVISORS && source == 1)
            return g_cDivisors[pick];
        // Source 3 holds integers always, for the masks and conditions that float instructions take.
        if (source == 3 && sourceDwords == 1)
            return g_cIntegers[pick];
        if (kind == INPUTS::OFFSETS && source == 1)
            return (pick * 5 + 3) % g_cLanes * sizeof(uint32_t);
        return (isFloat ? g_cFloats : g_cIntegers)[pick];
    }

    std::string Lane(uint32_t lane) const
    {
        std::ostringstream text;
        text << "lane " << lane << " of " << std::hex << inputs[0][lane] << " " << inputs[1][lane] << " " << inputs[2][lane]
             << " " << inputs[3][lane];
        return text.str();
    }

    CEndOfThreadUnit endOfThread;
    CMachineModel model;
    std::string listing;
    std::string stop; ///< why the run did not finish
    uint64_t inputs[g_cSources][g_cInputLanes] = {};
};

/// Whether IR flag `flag` is one of the flags that the instruction writes.
bool WritesFlag(const CIRInstruction& instruction, uint32_t flag)
{
    for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
    {
        const SIROperand& written = instruction.FlagDestination(index);
        if (flag >= written.Register() && flag < written.Register() + std::max(written.RegisterCount(), 1u))
            return true;
    }
    return false;
}

/// Lowers the instruction with the reference's operands, runs it with edge inputs on the model and compares each lane.
SOutcome RunOnce(CIRBench& bench, const CIRInstructionRef& instruction, const SReference& reference, uint32_t width,
                 uint32_t firstInput, bool variant)
{
    SSweepRun run(bench, instruction, reference.operands, reference.inputs, reference.sourceDwords, reference.bitNumberSource,
                  firstInput);
    if (!run.stop.empty())
        return {VERDICT::NOT_MODELLED, run.stop};
    const uint32_t lanes = reference.lanes != 0 ? reference.lanes : width;
    const bool keepsHalfDenormals = bench.Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_D;
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        const uint64_t* in[3] = {run.inputs[0], run.inputs[1], run.inputs[2]};
        const SLaneView view{run.inputs, lane, width, reference.sourceDwords, keepsHalfDenormals, variant};
        const uint64_t result = GetLane(run.model.Thread(), g_cResultBase, reference.resultDwords, lane);
        uint64_t expected = 0;
        bool agrees = false;
        if (reference.across)
        {
            expected = reference.across(view);
            agrees = reference.resultDwords == 2
                         ? expected == result
                         : Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        else if (reference.compute64)
        {
            expected = reference.compute64(in[0][lane], in[1][lane], in[2][lane]) & reference.resultMask64;
            agrees = reference.result == RESULT::FLOAT && IsDoubleNan(expected) ? IsDoubleNan(result & reference.resultMask64)
                                                                                : expected == (result & reference.resultMask64);
            if (reference.resultDwords == 1 && reference.result != RESULT::EXACT)
                agrees = Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        else
        {
            expected = reference.compute(static_cast<uint32_t>(in[0][lane]), static_cast<uint32_t>(in[1][lane]),
                                         static_cast<uint32_t>(in[2][lane]));
            agrees = Agrees(reference, static_cast<uint32_t>(expected), static_cast<uint32_t>(result));
        }
        if (agrees && reference.second)
        {
            const uint32_t other = run.model.Thread().Dword(g_cSecondResultBase + lane / 8, lane % 8);
            expected = reference.second(static_cast<uint32_t>(in[0][lane]), static_cast<uint32_t>(in[1][lane]),
                                        static_cast<uint32_t>(in[2][lane]));
            agrees = other == expected;
        }
        if (!(reference.checkedLanes >> lane & 1))
            continue;
        if (!agrees)
        {
            std::ostringstream text;
            text << run.Lane(lane) << ": " << std::hex << result << ", not " << expected << "\n" << run.listing;
            return {VERDICT::DISAGREES, text.str()};
        }
        if (reference.flagResult && (run.model.Thread().FlagWord(1) >> lane & 1) != uint32_t{reference.flagResult(view)})
            return {VERDICT::DISAGREES,
                    run.Lane(lane) + ": the flag, not " + std::to_string(reference.flagResult(view)) + "\n" + run.listing};
    }
    for (uint32_t flag = 0; flag < std::size(g_cFlagWords); ++flag)
    {
        if (!WritesFlag(*instruction, flag) && run.model.Thread().FlagWord(flag) != g_cFlagWords[flag])
            return {VERDICT::DISAGREES,
                    "flag " + std::to_string(flag) + ", which the instruction doesn't write, changes\n" + run.listing};
    }
    return {VERDICT::RIGHT, ""};
}

/// How many runs it takes for the lanes of a vec4 instruction, a vector or two, to see every edge input.
uint32_t RoundsOf(const CIRInstruction& instruction, uint32_t lanes)
{
    const bool isVector = IsAnyOf(instruction.Kind(), IR_KIND::VEC4_ALU, IR_KIND::VEC4_COMPARE);
    return isVector && lanes < g_cLanes ? g_cLanes / lanes : 1;
}

SOutcome Run(CIRBench& bench, const CIRInstructionRef& instruction, const SReference& reference, uint32_t width)
{
    if (reference.condition != IL_COMPARISON::NONE && instruction->Kind() == IR_KIND::ALU)
        static_cast<CIRAluInstruction&>(*instruction).SetCondition(reference.condition);
    if (reference.condition != IL_COMPARISON::NONE && instruction->Kind() == IR_KIND::COMPARE)
        static_cast<CIRCompareInstruction&>(*instruction).SetCondition(reference.condition);
    const uint32_t rounds = reference.rounds != 0 ? reference.rounds : (reference.lanes != 0 ? 1 : RoundsOf(*instruction, width));
    const uint32_t step = reference.rounds != 0 ? 1 : width;
    for (const bool variant : {false, true})
    {
        if (variant && !reference.hasVariant)
            break;
        if (instruction->Kind() == IR_KIND::ALU)
            static_cast<CIRAluInstruction&>(*instruction).SetVariantFlag(variant);
        for (uint32_t round = 0; round < rounds; ++round)
        {
            if (SOutcome outcome = RunOnce(bench, instruction, reference, width, round * step, variant);
                outcome.verdict != VERDICT::RIGHT)
                return outcome;
        }
    }
    return {VERDICT::RIGHT, ""};
}

/// A compare: how source 0 stands to source 1, -1 below, 0 equal, 1 above, 2 unordered. Floats compare as IEEE values,
/// denormals included.
struct SOrderReference
{
    IR_OPCODE opcode;
    /// The sources; the mask goes to r20 and the flags to f0 on, one for each row of packed halves.
    const char* sources;
    INPUTS inputs;
    /// Of one value of each source.
    int (*order)(uint64_t, uint64_t);
    uint8_t sourceDwords = 1;
    /// Values a lane: two for packed halves, each with its flag bit and its half of the destination.
    uint8_t values = 1;
    /// Not zero: source 1 is this packed vector-float immediate.
    uint32_t vectorImmediate = 0;
};

template <typename Type>
int OrderOf(Type x, Type y)
{
    if constexpr (std::is_floating_point_v<Type>)
    {
        if (std::isnan(x) || std::isnan(y))
            return 2;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

const SOrderReference g_cOrderReferences[] = {
    {CMP_F32, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     }},
    {CMP_NAN_F32, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     }},
    {CMP_I32, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S32(static_cast<uint32_t>(a)), S32(static_cast<uint32_t>(b))); }},
    {CMP_U32, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(static_cast<uint32_t>(a), static_cast<uint32_t>(b)); }},
    {CMP_I16, "r2:16 r6:16", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S16(static_cast<uint32_t>(a)), S16(static_cast<uint32_t>(b))); }},
    {CMP_U16, "r2:16 r6:16", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(U16(static_cast<uint32_t>(a)), U16(static_cast<uint32_t>(b))); }},
    {CMP_I8, "r2:8 r6:8", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(S8(static_cast<uint32_t>(a)), S8(static_cast<uint32_t>(b))); }},
    {CMP_U8, "r2:8 r6:8", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(U8(static_cast<uint32_t>(a)), U8(static_cast<uint32_t>(b))); }},
    {CMP_F64, "r2 r6", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) { return OrderOf(std::bit_cast<double>(a), std::bit_cast<double>(b)); }, 2},
    {CMP_I64, "r2 r6", INPUTS::INTEGERS,
     [](uint64_t a, uint64_t b) { return OrderOf(static_cast<int64_t>(a), static_cast<int64_t>(b)); }, 2},
    {CMP_U64, "r2 r6", INPUTS::INTEGERS, [](uint64_t a, uint64_t b) { return OrderOf(a, b); }, 2},
    // Denormal halves compare as numbers, as denormal singles do.
    {CMP_F16X2, "r2 r6", INPUTS::HALVES,
     [](uint64_t a, uint64_t b) {
         return OrderOf(HalfValue(static_cast<uint32_t>(a), true), HalfValue(static_cast<uint32_t>(b), true));
     },
     1, 2},
    {VEC4_CMP_PACKED_IMM_F32, "r2 #0xC401807F", INPUTS::FLOATS,
     [](uint64_t a, uint64_t b) {
         return OrderOf(std::bit_cast<float>(static_cast<uint32_t>(a)), std::bit_cast<float>(static_cast<uint32_t>(b)));
     },
     1, 1, 0xC401807F},
};

const SOrderReference* FindOrderReference(IR_OPCODE opcode)
{
    opcode = SameMeaningOf(opcode);
    for (const SOrderReference& reference : g_cOrderReferences)
    {
        if (reference.opcode == opcode)
            return &reference;
    }
    return nullptr;
}

/// Runs the compare under each of the six conditions; the flag holds where the condition does, and a 32-bit compare's
/// destination is all ones there (for packed halves, the half of the value).
SOutcome RunCompare(CIRBench& bench, const InstructionFactory& create, const SOrderReference& reference, uint32_t width)
{
    using enum IL_COMPARISON;
    const struct
    {
        IL_COMPARISON condition;
        bool (*holds)(int order);
    } conditions[] = {
        {GREATER, [](int order) { return order == 1; }},
        {EQUAL, [](int order) { return order == 0; }},
        {GREATER_EQUAL, [](int order) { return order == 1 || order == 0; }},
        {LESS, [](int order) { return order == -1; }},
        {NOT_EQUAL, [](int order) { return order != 0; }},
        {LESS_EQUAL, [](int order) { return order == -1 || order == 0; }},
    };
    const uint32_t rounds = RoundsOf(*create(), width);
    // Packed halves compare without the mask, so in the lanes of a second half too; their flags are theirs alone.
    const uint32_t groups = reference.values == 2 ? 2 : 1;
    for (uint32_t round = 0; round < rounds * std::size(conditions) * groups; ++round)
    {
        const auto& condition = conditions[round % std::size(conditions)];
        const CIRInstructionRef instruction = create();
        if (round / std::size(conditions) / rounds == 1)
            instruction->SetChannelGroup(width / 8);
        if (instruction->Kind() == IR_KIND::VEC4_COMPARE)
            static_cast<CIRVec4SelectInstruction&>(*instruction).SetCondition(condition.condition);
        else
            static_cast<CIRCompareInstruction&>(*instruction).SetCondition(condition.condition);
        // The plainest compare writes only its flag.
        const bool writesMask = instruction->GetDestinationCount() > 0;
        std::string operands = writesMask ? "r20 " : "";
        for (uint32_t flag = 0; flag < instruction->GetFlagDestinationCount(); ++flag)
            operands += "f" + std::to_string(flag) + " ";
        operands += "= " + std::string(reference.sources);
        SSweepRun run(bench, instruction, operands, reference.inputs, reference.sourceDwords, g_cSources,
                      round / std::size(conditions) % rounds * width);
        if (!run.stop.empty())
            return {VERDICT::NOT_MODELLED, run.stop};
        uint32_t flags = 0;
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            const uint64_t right =
                reference.vectorImmediate != 0 ? VectorFloat(reference.vectorImmediate, lane) : run.inputs[1][lane];
            uint32_t expectedMask = 0;
            for (uint32_t value = 0; value < reference.values; ++value)
            {
                const auto valueOf = [&](uint64_t lanes) { return reference.values == 1 ? lanes : lanes >> 16 * value & 0xFFFF; };
                const bool holds = condition.holds(reference.order(valueOf(run.inputs[0][lane]), valueOf(right)));
                flags |= static_cast<uint32_t>(holds) << (lane * reference.values + value);
                expectedMask |= holds ? (reference.values == 1 ? ~0u : 0xFFFFu << 16 * value) : 0u;
            }
            const uint32_t mask = run.model.Thread().Dword(g_cResultBase + lane / 8, lane % 8);
            if (writesMask && reference.sourceDwords == 1 && mask != expectedMask)
                return {VERDICT::DISAGREES, run.Lane(lane) + ": the mask under condition " +
                                                std::to_string(static_cast<uint32_t>(condition.condition)) + "\n" + run.listing};
        }
        // Packed halves past eight lanes fill f0.1 after f0.0, a row of lanes each.
        const uint32_t flagBits = width * reference.values;
        const uint32_t found = run.model.Thread().FlagRegister(0) & (flagBits >= 32 ? ~0u : (1u << flagBits) - 1);
        if (found != flags)
            return {VERDICT::DISAGREES, "flags " + std::to_string(found) + ", not " + std::to_string(flags) +
                                            " under condition " + std::to_string(static_cast<uint32_t>(condition.condition)) +
                                            "\n" + run.listing};
    }
    return {VERDICT::RIGHT, ""};
}

/// Opcodes of the computing kinds that no reference here can check.
enum class WITHOUT_REFERENCE : uint8_t
{
    /// Emits no code: a grouping of sources that a later instruction reads.
    NO_VALUE,
    /// Lowers to a native step whose result no description of the machine gives, so the model stops there; the run shows
    /// that it does.
    NO_MEANING,
};

const std::pair<IR_OPCODE, WITHOUT_REFERENCE> g_cWithoutReference[] = {
    {DOT3_F32, WITHOUT_REFERENCE::NO_VALUE},
    {DOT4_F32, WITHOUT_REFERENCE::NO_VALUE},
    // Math function 8
    {VEC4_SINCOS_F32, WITHOUT_REFERENCE::NO_MEANING},
    // The exact divide and square root: the seeds (math functions 14 and 15) and the refinement steps (native opcode 93)
    {VEC4_DIV_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {VEC4_SQRT_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {MAD_MACRO_STEP, WITHOUT_REFERENCE::NO_MEANING},
    {DIV_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {SQRT_MACRO_F64, WITHOUT_REFERENCE::NO_MEANING},
    {DIV_ESTIMATE, WITHOUT_REFERENCE::NO_MEANING},
    {RSQ_ESTIMATE, WITHOUT_REFERENCE::NO_MEANING},
};

std::optional<WITHOUT_REFERENCE> WhyWithoutReference(IR_OPCODE opcode)
{
    for (const auto& [listed, why] : g_cWithoutReference)
    {
        if (listed == opcode)
            return why;
    }
    return std::nullopt;
}

/// Runs an instruction, with the operands that it was made with, that the model cannot run to its end.
SOutcome RunWithoutMeaning(CIRBench& bench, const CIRInstructionRef& instruction)
{
    SSweepRun run(bench, instruction, {}, INPUTS::FLOATS, 1);
    if (run.stop.empty())
        return {VERDICT::DISAGREES, "the model runs what no description gives a meaning\n" + run.listing};
    return {VERDICT::NOT_MODELLED, run.stop};
}

/// What the sweep finds on one generation, counted by opcode: an opcode computes right when it does at every width where it
/// is made and lowers.
struct SComputeCensus
{
    uint32_t made = 0; ///< opcodes of the computing kinds that some factory makes and that lower
    uint32_t right = 0;
    uint32_t disagrees = 0;
    uint32_t notModelled = 0;
    uint32_t withoutReference = 0;
    uint32_t withoutValue = 0; ///< opcodes that compute nothing themselves

    bool operator==(const SComputeCensus&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const SComputeCensus& census)
{
    return stream << "{" << census.made << ", " << census.right << ", " << census.disagrees << ", " << census.notModelled << ", "
                  << census.withoutReference << ", " << census.withoutValue << "}";
}

SComputeCensus TakeCensus(RENDER_CORE_FAMILY family, std::map<std::string, uint32_t>& reasons)
{
    CIRBench bench(family);
    SComputeCensus census;
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        if (!IsComputingKind(GetIROpcodeRow(opcode).kind))
            continue;
        const SReference* reference = FindReference(opcode);
        const SOrderReference* order = FindOrderReference(opcode);
        const std::optional<WITHOUT_REFERENCE> without = WhyWithoutReference(opcode);
        bool lowers = false;
        std::optional<VERDICT> verdict;
        for (const uint32_t width : {8u, 16u})
        {
            ForEachFactoryOf(bench, bench.Platform(), opcode, width, [&](const InstructionFactory& create) {
                const CIRInstructionRef instruction = create();
                if (!IsComputingKind(instruction->Kind()))
                    return;
                GiveOperands(*instruction);
                const std::string listing = bench.Lower(instruction);
                if (listing.find("status ") != std::string::npos)
                    return;
                lowers = true;
                if (without == WITHOUT_REFERENCE::NO_VALUE && !listing.empty())
                    ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << " emits code:\n" << listing;
                if (without == WITHOUT_REFERENCE::NO_MEANING)
                {
                    const SOutcome outcome = RunWithoutMeaning(bench, instruction);
                    if (outcome.verdict == VERDICT::DISAGREES)
                        ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << ": " << outcome.detail;
                    ++reasons[outcome.detail.substr(0, outcome.detail.find('\n'))];
                    verdict = std::max(verdict.value_or(VERDICT::RIGHT), outcome.verdict);
                    return;
                }
                if (!reference && !order)
                    return;
                // A vec4 instruction computes one vector, whatever the width it is made at: four 32-bit channels, or two
                // of 64 bits where a source or the result has them.
                const bool isWide = reference && (reference->sourceDwords == 2 || reference->resultDwords == 2);
                const uint32_t lanes =
                    instruction->Kind() != IR_KIND::VEC4_ALU ? width : (isWide ? g_cVectorChannels / 2 : g_cVectorChannels);
                const bool isCompare = IsAnyOf(instruction->Kind(), IR_KIND::COMPARE, IR_KIND::VEC4_COMPARE);
                const uint32_t compared = instruction->Kind() == IR_KIND::VEC4_COMPARE
                                              ? (order && order->sourceDwords == 2 ? g_cVectorChannels / 2 : g_cVectorChannels)
                                              : width;
                const SOutcome outcome = order && isCompare
                                             ? RunCompare(bench, create, *order, compared)
                                             : (reference ? Run(bench, create(), *reference, lanes)
                                                          : SOutcome{VERDICT::NOT_MODELLED, "a compare of another kind"});
                if (outcome.verdict == VERDICT::DISAGREES)
                    ADD_FAILURE() << GetGenerationName(family) << ": IR opcode " << number << " at width " << width << ": "
                                  << outcome.detail;
                if (outcome.verdict == VERDICT::NOT_MODELLED)
                    ++reasons[outcome.detail.substr(0, outcome.detail.find('\n'))];
                verdict = std::max(verdict.value_or(VERDICT::RIGHT), outcome.verdict);
            });
        }
        if (!lowers)
            continue;
        ++census.made;
        if (without == WITHOUT_REFERENCE::NO_VALUE)
            ++census.withoutValue;
        else if (!verdict)
        {
            ++census.withoutReference;
            ++reasons["without a reference: " + std::to_string(number)];
        }
        else if (*verdict == VERDICT::RIGHT)
            ++census.right;
        else if (*verdict == VERDICT::DISAGREES)
            ++census.disagrees;
        else
            ++census.notModelled;
    }
    return census;
}

TEST(EveryOpcode, ComputesOnTheModelWhatCxxComputesOnEdgeInputs)
{
    using enum RENDER_CORE_FAMILY;
    // made, computes right, disagrees, not modelled, without a reference in this test, computing nothing themselves
    const std::pair<RENDER_CORE_FAMILY, SComputeCensus> expected[] = {
        {LOOM_A, {315, 310, 0, 3, 0, 2}},
        {LOOM_B, {316, 311, 0, 3, 0, 2}},
        {LOOM_C, {385, 373, 0, 10, 0, 2}},
        {LOOM_D, {385, 373, 0, 10, 0, 2}},
    };
    for (const auto& [family, census] : expected)
    {
        SCOPED_TRACE(GetGenerationName(family));
        std::map<std::string, uint32_t> reasons;
        const SComputeCensus found = TakeCensus(family, reasons);
        EXPECT_EQ(found, census);
        if (std::getenv("TARN_SWEEP_CENSUS"))
        {
            std::cout << GetGenerationName(family) << " census " << found << "\n";
            for (const auto& [reason, count] : reasons)
                std::cout << GetGenerationName(family) << " not modelled x" << count << ": " << reason << "\n";
        }
    }
}

} // namespace
} // namespace TARN
