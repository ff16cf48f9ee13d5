#include "tests/support/kernel/kernel_check.h"
#include "tests/support/kernel/kernel_compile.h"
#include "tests/support/kernel/kernel_inputs.h"
#include "tests/support/kernel/kernel_liberties.h"
#include "tests/support/kernel/kernel_outputs.h"
#include "tests/support/kernel/kernel_programs.h"

#include "compiler/shader/program_data.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/options.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/model/execution/machine_model.h"
#include "tests/support/native/kernel_printer.h"

#include <tarn/output_records.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <sstream>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;
using STAGE = SHADER_TYPE;
/// How many draws of inputs a check tries, before those of a further form, when the IL has no result under them or reads
/// outside: floats and integers, then both above zero, then both again from other seeds.
constexpr uint32_t g_cPlainDrawAttempts = 6;
/// What a further draw of inputs changes, after the plain ones.
enum class DRAW_FORM : uint8_t
{
    UNIT_FLOATS,  ///< floats in the unit range, as texture coordinates are
    SECOND_GROUP, ///< integers, for a compute shader's second thread group
    LONG_BUFFERS, ///< integers, above zero, and buffers with elements for several rounds of the lanes
};
constexpr DRAW_FORM g_cFurtherDraws[] = {DRAW_FORM::UNIT_FLOATS,  DRAW_FORM::UNIT_FLOATS,  DRAW_FORM::SECOND_GROUP,
                                         DRAW_FORM::SECOND_GROUP, DRAW_FORM::LONG_BUFFERS, DRAW_FORM::LONG_BUFFERS};
constexpr uint32_t g_cInputDrawAttempts = g_cPlainDrawAttempts + std::size(g_cFurtherDraws);
/// The share of the step limit that a further draw gets: inputs that give a result give it soon.
constexpr uint32_t g_cRedrawStepShare = 16;

/// What keeps a draw of inputs from checking a kernel, the worst last. A group that races under every draw that reads
/// inside races in the program itself, and is better named so than checked where the machine promises nothing.
enum class DRAW_FAULT : uint8_t
{
    NONE,
    RACES,         ///< the invocations of a thread group race, so the IL's order of them is but one that the program allows
    BETWEEN_WORDS, ///< a lane reaches memory at a byte between two words, whose bytes the IL leaves to the machine
    OPENS_RESULT,  ///< a lane computes a result for which the IL gives no value, which is the machine's own
    READS_OUTSIDE, ///< a lane reads outside a surface or a constant buffer
    NO_RESULT,     ///< a lane of the IL has no result
};

DRAW_FAULT DrawFault(const std::vector<SILResult>& lanes)
{
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.error.empty(); }))
        return DRAW_FAULT::NO_RESULT;
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.outsideRead.empty(); }))
        return DRAW_FAULT::READS_OUTSIDE;
    if (std::ranges::any_of(lanes,
                            [](const SILResult& lane) { return !lane.openResult.empty() || !lane.openNarrowedNaN.empty(); }))
        return DRAW_FAULT::OPENS_RESULT;
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.accessBetweenWords.empty(); }))
        return DRAW_FAULT::BETWEEN_WORDS;
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.race.empty(); }))
        return DRAW_FAULT::RACES;
    return DRAW_FAULT::NONE;
}

/// The first lane whose run takes another path where what the IL never wrote holds the pattern than where it holds zeros:
/// it runs another count of instructions, or only one of the two runs ends. None where every lane runs alike.
std::optional<size_t> FirstLaneSteeredByUnwritten(const std::vector<SILResult>& pattern, const std::vector<SILResult>& zeros)
{
    if (pattern.size() != zeros.size())
        return pattern.empty() ? std::nullopt : std::optional<size_t>(0);
    for (size_t lane = 0; lane < pattern.size(); ++lane)
        if (pattern[lane].steps != zeros[lane].steps || pattern[lane].error.empty() != zeros[lane].error.empty())
            return lane;
    return std::nullopt;
}

/// The memory of a compute thread group is the whole group's in every lane: each lane's inputs hold it as the group starts,
/// each lane that the IL or the machine gives back holds it as the group left it, with the words that a liberty left open.
/// The check keeps it in the first lane alone, where the IL's group starts from it and gives it back, the model binds it
/// and the comparison of the lanes, which takes them in order, finds it; so a group of a thousand lanes holds one copy of
/// it in each draw and each evaluation.
void KeepGroupMemoryInFirstLane(const CShader& shader, std::vector<SILEnvironment>& lanes)
{
    if (shader.GetStage() != STAGE::COMPUTE || lanes.empty())
        return;
    lanes.front().group.keepsMemoryInFirstResult = true;
    for (size_t lane = 1; lane < lanes.size(); ++lane)
        lanes[lane].surfaces.clear();
}

/// Of the machine's lanes the same, where a later lane gives the group's memory too: there it must be the first lane's, or
/// the machine gave two memories, and the first lane where it is not is named as a difference.
std::string KeepGroupMemoryInFirstLane(const CShader& shader, std::vector<SILResult>& lanes)
{
    if (shader.GetStage() != STAGE::COMPUTE)
        return {};
    std::string difference;
    for (size_t lane = 1; lane < lanes.size(); ++lane)
    {
        if (difference.empty() && !lanes[lane].surfaces.empty() && lanes[lane].surfaces != lanes.front().surfaces)
            difference = "lane " + std::to_string(lane) + ": the machine gives the group's memory otherwise than in lane 0";
        lanes[lane].surfaces.clear();
        lanes[lane].convertedHalfNaNWords.clear();
        lanes[lane].widenedNaNWords.clear();
        lanes[lane].specialFloatWords.clear();
    }
    return difference;
}

/// Whether the first difference of a run, "lane N: ...", lies where a lane that the IL leaves a value open in may reach: that
/// lane of a vertex shader, whose invocations share nothing, the lane's quad of a pixel shader, whose derivatives cross it,
/// and any lane of another stage.
bool DiffersWhereALaneIsOpen(const CShader& shader, const std::string& difference, const std::vector<SILResult>& expected)
{
    constexpr std::string_view lanePrefix = "lane ";
    if (!difference.starts_with(lanePrefix))
        return false;
    const size_t differing = std::strtoul(difference.c_str() + lanePrefix.size(), nullptr, 10);
    constexpr size_t quadLanes = 4;
    for (size_t lane = 0; lane < expected.size(); ++lane)
    {
        if (expected[lane].openResult.empty() && expected[lane].openNarrowedNaN.empty())
            continue;
        if (shader.GetStage() == STAGE::VERTEX  ? lane == differing
            : shader.GetStage() == STAGE::PIXEL ? lane / quadLanes == differing / quadLanes
                                                : true)
            return true;
    }
    return false;
}

/// The words that a kernel may take for each instruction that the IL ran, at the least: a kernel that takes more loops
/// where its IL does not.
constexpr uint64_t g_cWordsPerILStep = 4;

/// How many times the kernel's mean words for each IL instruction an IL step may take where the lanes run.
constexpr uint64_t g_cHotPathShare = 2;

/// The instructions of the programs that the compile translates, with the subroutines that they share.
uint64_t CountILInstructions(const CShader& shader)
{
    uint64_t count = 0;
    (void)HasInstruction(shader, [&](const CShaderInstruction&) { return ++count, false; });
    return count;
}

/// The run's budget: at least `least`, and more where the lanes' IL ran long, as though each lane ran alone. The compile
/// does not make a few words of every IL instruction: the elements of an indexed array are values of their own between
/// its accesses, which gather them into one run of registers and part them again; in a subroutine that calls itself from
/// a loop they cross the calls in registers apart from the run, so that each access copies the whole array in and out
/// (through scratch memory where the registers run short). Those words gather where the lanes run most, in the loops around
/// the calls, while a higher level removes code that never runs and so lowers the kernel's mean without shortening the
/// path: a subroutine inlined into two loops, whose calls spill most of the registers on each pass, takes more words for
/// each IL step than the kernel has for each IL instruction. So each IL step may take twice as many words as the kernel has
/// for each IL instruction, where that is more than the least; a kernel that loops for ever is stopped all the same.
uint64_t WordBudget(const std::vector<SILResult>& lanes, uint64_t least, uint64_t kernelInstructions, uint64_t ilInstructions)
{
    uint64_t steps = 0;
    for (const SILResult& lane : lanes)
        steps += lane.steps;
    const uint64_t wordsPerInstruction = (kernelInstructions + ilInstructions - 1) / std::max<uint64_t>(1, ilInstructions);
    return std::max(least, std::max(g_cWordsPerILStep, g_cHotPathShare * wordsPerInstruction) * steps);
}

/// Gives the lanes their system values where the compile moved them: from the channel of each id in `given` to its channel
/// in `compiled`.
void MoveSystemValues(const std::array<SSystemValueInput, 2>& given, const std::array<SSystemValueInput, 2>& compiled,
                      std::vector<SILEnvironment>& lanes)
{
    for (size_t id = 0; id < given.size(); ++id)
    {
        const SSystemValueInput& from = given[id];
        const SSystemValueInput& to = compiled[id];
        if (!from.isDeclared || !to.isDeclared || from.mask == 0 || to.mask == 0 ||
            (from.registerNumber == to.registerNumber && from.mask == to.mask))
            continue;
        const auto fromChannel = static_cast<uint32_t>(std::countr_zero(from.mask));
        const auto toChannel = static_cast<uint32_t>(std::countr_zero(to.mask));
        for (SILEnvironment& lane : lanes)
        {
            const auto value = lane.inputs.find(from.registerNumber);
            if (value != lane.inputs.end())
                lane.inputs[to.registerNumber].bits[toChannel] = value->second.bits[fromChannel];
        }
    }
}

/// Draws the lanes' inputs from the check's seed and evaluates the IL under them, into `report`.
void DrawAndEvaluate(const CShader& shader, const SKernelCheck& check, SKernelReport& report)
{
    const auto draw = [&](const SKernelCheck& drawn, std::vector<SILEnvironment>& inputs, std::vector<SILResult>& expected) {
        inputs = DrawInputs(shader, drawn);
        KeepGroupMemoryInFirstLane(shader, inputs);
        // What the IL reads unwritten holds the pattern in every evaluation; only a second run of the one draw that the
        // check keeps takes zeros.
        // The outputs start as the prologue of the path that the compile takes for the stage, where it knows none other,
        // starts them; where the compile takes the other path, the IL is evaluated again.
        const std::map<uint32_t, SILValue> starts = OutputStarts(shader, !HasOnlyTheVec4Path(check.family, shader.GetStage()),
                                                                 check.family == RENDER_CORE_FAMILY::LOOM_D);
        for (SILEnvironment& lane : inputs)
        {
            lane.unwritten = SIL_UNWRITTEN::PATTERN;
            lane.outputStarts = starts;
        }
        expected = EvaluateLanes(shader, inputs);
    };
    draw(check, report.inputs, report.expected);
    // Some inputs leave the IL without a result: an index past its array, a loop whose count they make endless. Under
    // others the invocations of a group race, where an address depends on them, or an address falls between two words.
    // Others have it read outside a surface or a constant buffer, where the machine promises nothing. A few other draws,
    // of floats and of small integers, also above zero, and then of the further forms, look for inputs under which it has
    // a result, without a race, reads inside and reaches whole words.
    for (uint32_t attempt = 1; attempt < g_cInputDrawAttempts && DrawFault(report.expected) != DRAW_FAULT::NONE; ++attempt)
    {
        SKernelCheck redrawn = check;
        redrawn.seed = Mix(check.seed, attempt);
        redrawn.drawsIntegers = (attempt % 2 == 1) != check.drawsIntegers;
        redrawn.drawsPositive = attempt / 2 % 2 == 1;
        if (attempt >= g_cPlainDrawAttempts)
        {
            const DRAW_FORM form = g_cFurtherDraws[attempt - g_cPlainDrawAttempts];
            redrawn.drawsIntegers = form != DRAW_FORM::UNIT_FLOATS;
            redrawn.drawsUnitFloats = form == DRAW_FORM::UNIT_FLOATS;
            redrawn.drawsSecondGroup = form == DRAW_FORM::SECOND_GROUP;
            // Buffers that the check asked long stay long: a view of a wide kernel's lanes must still hold them all.
            redrawn.drawsLongBuffers = check.drawsLongBuffers || form == DRAW_FORM::LONG_BUFFERS;
            redrawn.drawsPositive = form == DRAW_FORM::LONG_BUFFERS;
        }
        // A draw of long buffers may run the lanes through all their rounds, and keeps the whole limit.
        if (!redrawn.drawsLongBuffers)
            redrawn.stepLimit = check.stepLimit / g_cRedrawStepShare;
        std::vector<SILEnvironment> inputs;
        std::vector<SILResult> expected;
        draw(redrawn, inputs, expected);
        if (DrawFault(expected) < DrawFault(report.expected))
        {
            report.inputs = std::move(inputs);
            report.expected = std::move(expected);
        }
    }
}

/// Where the IL flushes denormals and the compile optimizes: it may take an instruction that gives a source of its own
/// unchanged or negated as a move, which keeps a denormal.
bool KeepsDenormalsThroughIdentities(const CShader& shader, const SKernelCheck& check, const std::vector<SILEnvironment>& inputs)
{
    return CompiledLevel(shader.GetStage(), check.family, check.level) != OPTIMIZER_LEVEL::LEVEL_0 &&
           std::ranges::any_of(inputs, [](const SILEnvironment& lane) { return lane.flushesDenormals; });
}

/// Whether the compile may expand a float power of a constant exponent, which it computes from the magnitude of the base:
/// a compile that optimizes.
bool ExpandsPowers(const CShader& shader, const SKernelCheck& check)
{
    return CompiledLevel(shader.GetStage(), check.family, check.level) != OPTIMIZER_LEVEL::LEVEL_0 &&
           HasInstruction(shader,
                          [](const CShaderInstruction& instruction) { return instruction.GetOpcode() == IL_OPCODE::POW_F32; });
}

/// The liberties that one liberal run takes besides those that every run takes, as the evaluator's fields name them.
struct SLiberalRun
{
    bool roundsMultiplyAddOnce = true;
    bool keepsDotProductsRounded = false;
    bool addsProductsUnrounded = false;
    bool fusesChannelsApart = false;
    bool keepsQuotientsUnfused = false;
    bool dropsZeroProducts = false;
    bool fusesExpLogToPower = false;
    bool interpolatesByWeights = false;
    bool interpolatesEqualEndsExactly = false;
    bool keepsDenormalsThroughIdentities = false;
    bool reassociatesParallelChains = false;
    bool factorsMultiplyAddChains = false;
    bool regroupsSharedFactors = false;
    bool takesPowerBaseMagnitudes = false;
    bool sumsKnownOneLast = false;
    bool unrollsLoops = false;
    bool halvesNaNsAsTheMachine = false;
    bool widensNaNsAsTheMachine = false;
    bool dropsZeroAddends = false;
    bool exchangesExtremes = false;
};

/// The IL's multiply-add may round once or twice, a dot product may add each product after the first with one rounding,
/// and a result marked for 16-bit precision may be kept at it. Where a product and an addend cancel, or a half rounds away
/// the low bits, no tolerance in units of the last place covers the difference; so the machine may also match the IL
/// evaluated with those liberties taken. Where its options let it fuse
/// multiply-adds, a compile may also fuse a multiply, or a normalize's product, with the add that reads it, or leave them
/// apart: a second liberal run adds the products unrounded too, and a
/// third as a compile does that takes the channels apart, where a product that two channels read stays rounded. A
/// machine whose dot instruction rounds at every step while its multiply-add rounds once has a run of its own. Where
/// the options let the compile divide by a reciprocal, every liberal run divides so, one more rounds as the IL does
/// otherwise, and one fuses the products of the IL but leaves the quotients rounded. Where they let it fold the reciprocal
/// of a root, every liberal run takes such a reciprocal, or a quotient by a root, through the other root, as the compile
/// gives it: a bit instruction that reads the result sees the machine's own bits, which no tolerance would cover. Where the
/// options let it assume finite math and it propagates constants, a last run takes a product with a zero factor that the
/// compile knows as zero and a multiply-add with one as its addend, as the compile does: an infinite or NaN other
/// factor then leaves no NaN, which a compare or a sample that reads it may take either way. Where the compile may also
/// fuse a dot product left with one product into the add that reads it, a run does both. Where it may also fuse an
/// exponential of a logarithm times a factor into a power, a run does so, and where it also drops zero products, one more
/// does both; where it may make a dot product with a
/// known one the homogeneous one, a run adds that channel's product last, rounding at every step. Where the shader
/// loops, each of the runs that take known values has a twin that knows them through the passes of an unrolled loop. Where the IL
/// interpolates, two runs weigh the ends apart as the machine's interpolation does, one of them with the multiply-adds rounded
/// twice, and a third beside dot products that round at every step, as the vec4 path computes both; where the compile may take an
/// interpolation between equal ends for that end, a fourth takes it so beside the machine's weighing of the others. Where the
/// compile may keep denormals through identities, one more run keeps them, so that what reads them computes as the machine does
/// from them (an integer or bit instruction, a compare). Where the compile may expand a power of a constant exponent into
/// products, one more run takes the magnitude of every power's base, as it does: the IL leaves a power of a negative base open.
/// Where the IL converts floats to half floats, one more run gives each NaN the half NaN that the machine makes of it, which
/// an integer or bit instruction may read: the IL leaves open which half NaN comes out. Where it widens floats to doubles, one
/// more run gives each NaN the double NaN that the machine makes of it, for the same reason. Where the compile may ignore the
/// sign of a zero, one more run drops the additions of a known +0, so that a -0 it leaves goes on to what reads it: a reciprocal
/// of it is -inf, where the IL's is +inf. Where the IL takes a float minimum or maximum, one more run gives each the result of
/// its sources exchanged where the two orders differ (a -0 and a +0), so that an integer or bit instruction that reads it sees
/// the bits that such a compile gives.
/// Where the options let the compile regroup float chains, a run reassociates the parallel add and multiply chains that it would,
/// one factors the multiply-add chains over products of one factor, one does both, and one regroups pairs around a shared
/// uniform factor. Every liberal run also takes the natural exponential and logarithm through base two, and the coordinates
/// of a projected sample as products with the reciprocal of their w, as the translation does, and flushes each
/// product and partial sum of a dot product where denormals flush, as the multiply and multiply-adds that the translation
/// computes it with give them.
std::vector<std::vector<SILResult>> EvaluateLiberally(const CShader& shader, const SKernelCheck& check,
                                                      const std::vector<SILEnvironment>& inputs, bool regroupsChains)
{
    const bool dividesByReciprocal = DividesByReciprocal(shader, check.level);
    const bool foldsReciprocalsOfRoots = FoldsReciprocalsOfRoots(shader, check.level);
    // Only a pixel or compute shader is always translated channel by channel. Of the other stages the path that the driver
    // keeps is known only once the shader compiles, so there an interpolation of 16-bit precision may be the machine's too.
    const bool weighsLowPrecisionInterpolations =
        shader.GetStage() != SHADER_TYPE::PIXEL && shader.GetStage() != SHADER_TYPE::COMPUTE;
    // Each run sets every liberty on the one copy of the inputs that they share.
    std::vector<SILEnvironment> liberalInputs = inputs;
    const auto evaluateLiberally = [&](const SLiberalRun& run) {
        for (SILEnvironment& lane : liberalInputs)
        {
            lane.roundsMultiplyAddOnce = run.roundsMultiplyAddOnce;
            lane.keepsDotProductsRounded = run.keepsDotProductsRounded;
            lane.roundsLowPrecisionToHalves = true;
            lane.addsProductsUnrounded = run.addsProductsUnrounded;
            lane.fusesChannelsApart = run.fusesChannelsApart;
            lane.dividesByReciprocal = dividesByReciprocal;
            lane.foldsReciprocalsOfRoots = foldsReciprocalsOfRoots;
            lane.keepsQuotientsUnfused = run.keepsQuotientsUnfused;
            lane.dropsZeroProducts = run.dropsZeroProducts;
            lane.fusesExpLogToPower = run.fusesExpLogToPower;
            lane.interpolatesByWeights = run.interpolatesByWeights;
            lane.interpolatesEqualEndsExactly = run.interpolatesEqualEndsExactly;
            lane.weighsLowPrecisionInterpolations = weighsLowPrecisionInterpolations;
            lane.keepsDenormalsThroughIdentities = run.keepsDenormalsThroughIdentities;
            lane.exponentiatesInBaseTwo = true;
            lane.projectsByReciprocal = true;
            lane.flushesDotProductSteps = true;
            lane.reassociatesParallelChains = run.reassociatesParallelChains;
            lane.factorsMultiplyAddChains = run.factorsMultiplyAddChains;
            lane.regroupsSharedFactors = run.regroupsSharedFactors;
            lane.takesPowerBaseMagnitudes = run.takesPowerBaseMagnitudes;
            lane.sumsKnownOneLast = run.sumsKnownOneLast;
            lane.unrollsLoops = run.unrollsLoops;
            lane.halvesNaNsAsTheMachine = run.halvesNaNsAsTheMachine;
            lane.widensNaNsAsTheMachine = run.widensNaNsAsTheMachine;
            lane.dropsZeroAddends = run.dropsZeroAddends;
            lane.exchangesExtremes = run.exchangesExtremes;
        }
        std::vector<SILResult> lanes = EvaluateLanes(shader, liberalInputs);
        KeepDeclaredChannels(shader, lanes);
        ClampOpenGLColours(shader, check.state, lanes);
        return lanes;
    };
    std::vector<std::vector<SILResult>> liberalExpected;
    if (regroupsChains)
    {
        const bool reassociates = ReassociatesParallelChains(shader, check.level);
        const bool factors = FactorsMultiplyAddChains(shader, check.level);
        if (reassociates)
            liberalExpected.push_back(evaluateLiberally({.reassociatesParallelChains = true}));
        if (factors)
            liberalExpected.push_back(evaluateLiberally({.factorsMultiplyAddChains = true}));
        if (reassociates && factors)
            liberalExpected.push_back(evaluateLiberally({.reassociatesParallelChains = true, .factorsMultiplyAddChains = true}));
        if (RegroupsSharedFactors(shader, check.level))
            liberalExpected.push_back(evaluateLiberally({.regroupsSharedFactors = true}));
        return liberalExpected;
    }
    if (dividesByReciprocal)
        liberalExpected.push_back(evaluateLiberally({.roundsMultiplyAddOnce = false}));
    if (TakesRoundingLiberties(shader) || dividesByReciprocal || foldsReciprocalsOfRoots)
        liberalExpected.push_back(evaluateLiberally({}));
    if (RoundsMultiplyAddsApartFromDots(shader))
        liberalExpected.push_back(evaluateLiberally({.keepsDotProductsRounded = true}));
    if (FusesProductsIntoAdds(shader, check.level))
    {
        liberalExpected.push_back(evaluateLiberally({.addsProductsUnrounded = true}));
        liberalExpected.push_back(evaluateLiberally({.addsProductsUnrounded = true, .fusesChannelsApart = true}));
        if (dividesByReciprocal)
            liberalExpected.push_back(evaluateLiberally({.addsProductsUnrounded = true, .keepsQuotientsUnfused = true}));
    }
    // A compile that unrolls a loop knows in each pass what the one before left, as it knows what straight code leaves.
    const bool hasLoop =
        HasInstruction(shader, [](const CShaderInstruction& instruction) { return IsLoopStartOpcode(instruction.GetOpcode()); });
    if (DropsZeroProducts(shader, check.level))
    {
        liberalExpected.push_back(evaluateLiberally({.dropsZeroProducts = true}));
        if (hasLoop)
            liberalExpected.push_back(evaluateLiberally({.dropsZeroProducts = true, .unrollsLoops = true}));
    }
    if (FusesShortenedDotProducts(shader, check.level))
        liberalExpected.push_back(evaluateLiberally({.addsProductsUnrounded = true, .dropsZeroProducts = true}));
    if (FusesExpLogToPower(shader, check.level))
    {
        liberalExpected.push_back(evaluateLiberally({.fusesExpLogToPower = true}));
        // The power that the compile fuses may read a product that it dropped.
        if (DropsZeroProducts(shader, check.level))
            liberalExpected.push_back(evaluateLiberally({.dropsZeroProducts = true, .fusesExpLogToPower = true}));
    }
    if (SumsKnownOneLast(shader, check.level))
    {
        liberalExpected.push_back(evaluateLiberally({.keepsDotProductsRounded = true, .sumsKnownOneLast = true}));
        if (hasLoop)
            liberalExpected.push_back(
                evaluateLiberally({.keepsDotProductsRounded = true, .sumsKnownOneLast = true, .unrollsLoops = true}));
    }
    if (HasInstruction(shader, [](const CShaderInstruction& instruction) {
            return instruction.GetOpcode() == IL_OPCODE::LERP_F32 && !instruction.GetHeader().precise;
        }))
    {
        liberalExpected.push_back(evaluateLiberally({.interpolatesByWeights = true}));
        liberalExpected.push_back(evaluateLiberally({.roundsMultiplyAddOnce = false, .interpolatesByWeights = true}));
        if (RoundsMultiplyAddsApartFromDots(shader))
            liberalExpected.push_back(evaluateLiberally({.keepsDotProductsRounded = true, .interpolatesByWeights = true}));
        if (SimplifiesEqualEndInterpolations(shader, check.level))
            liberalExpected.push_back(evaluateLiberally({.interpolatesByWeights = true, .interpolatesEqualEndsExactly = true}));
    }
    if (KeepsDenormalsThroughIdentities(shader, check, inputs))
        liberalExpected.push_back(evaluateLiberally({.keepsDenormalsThroughIdentities = true}));
    if (ExpandsPowers(shader, check))
        liberalExpected.push_back(evaluateLiberally({.takesPowerBaseMagnitudes = true}));
    if (ConvertsToHalves(shader))
        liberalExpected.push_back(evaluateLiberally({.halvesNaNsAsTheMachine = true}));
    if (HasInstruction(shader,
                       [](const CShaderInstruction& instruction) { return instruction.GetOpcode() == IL_OPCODE::F32_TO_F64; }))
        liberalExpected.push_back(evaluateLiberally({.widensNaNsAsTheMachine = true}));
    if (DropsZeroAddends(shader, check.level))
        liberalExpected.push_back(evaluateLiberally({.dropsZeroAddends = true}));
    if (HasInstruction(shader, [](const CShaderInstruction& instruction) {
            constexpr IL_OPCODE extremes[] = {IL_OPCODE::MIN_F32, IL_OPCODE::MAX_F32,   IL_OPCODE::MIN_F64,
                                              IL_OPCODE::MAX_F64, IL_OPCODE::CLAMP_F32, IL_OPCODE::CLAMP_F64};
            return std::ranges::count(extremes, instruction.GetOpcode()) != 0;
        }))
        liberalExpected.push_back(evaluateLiberally({.exchangesExtremes = true}));
    return liberalExpected;
}

/// Leaves of the IL's lanes, of each liberal evaluation's and of the machine's what leaves a thread of the shader's stage; of
/// an entry the machine wrote, only the outputs that the IL wrote.
void KeepWhatLeavesTheThreads(const CShader& shader, const SCompileState& state, std::vector<SILResult>& expected,
                              std::vector<std::vector<SILResult>>& liberal, std::vector<SILResult>& actual)
{
    if (shader.GetStage() == STAGE::GEOMETRY)
    {
        const auto& geometry = static_cast<const CGeometryShader&>(shader);
        KeepWhatLeavesAGeometryThread(geometry, expected);
        for (std::vector<SILResult>& lanes : liberal)
            KeepWhatLeavesAGeometryThread(geometry, lanes);
        KeepWhatLeavesAGeometryThread(geometry, actual);
    }
    if (const CHullShader* hull = CHullShader::From(shader))
    {
        StartWithThePipelineFactors(*hull, state, expected);
        KeepWhatLeavesAHullThread(*hull, expected);
        for (std::vector<SILResult>& lanes : liberal)
        {
            StartWithThePipelineFactors(*hull, state, lanes);
            KeepWhatLeavesAHullThread(*hull, lanes);
        }
        KeepWhatLeavesAHullThread(*hull, actual);
    }
    else
    {
        KeepDeclaredChannels(shader, expected);
        KeepDeclaredChannels(shader, actual);
    }
    // The pixel and compute stages keep the rule that the machine writes nothing that the IL does not: a render-target
    // write or a store there reaches memory.
    if (shader.GetStage() != STAGE::PIXEL && shader.GetStage() != STAGE::COMPUTE)
        ForgetWhatTheILNeverWrites(expected, actual);
}

/// A side of the comparison that marks every value of `lanes` that it holds: the leave-outs clear what they take out of it as
/// on every other side, so what it still marks afterwards is what was compared.
std::vector<SILResult> MarkComparedValues(std::vector<SILResult> lanes)
{
    const auto mark = [](auto& values) {
        for (auto& [key, value] : values)
            value.bits.fill(1);
    };
    for (SILResult& lane : lanes)
    {
        mark(lane.outputs);
        mark(lane.otherOutputs);
        for (SILEmission& emission : lane.emissions)
            mark(emission.outputs);
        for (auto& [binding, surface] : lane.surfaces)
        {
            std::ranges::fill(surface.words, 1u);
            for (SILValue& texel : surface.texels)
                texel.bits.fill(1);
        }
    }
    return lanes;
}

/// How many values a side made by `MarkComparedValues` still marks: of a discarded lane only its discard, which is all
/// that the comparison reads of it.
uint32_t CountMarkedValues(const std::vector<SILResult>& lanes)
{
    const auto marked = [](const auto& values) {
        uint32_t count = 0;
        for (const auto& [key, value] : values)
            count += static_cast<uint32_t>(std::ranges::count(value.bits, 1u));
        return count;
    };
    uint32_t count = 0;
    for (const SILResult& lane : lanes)
    {
        if (lane.isDiscarded)
        {
            ++count;
            continue;
        }
        count += marked(lane.outputs) + marked(lane.otherOutputs) + static_cast<uint32_t>(lane.emissions.size());
        for (const SILEmission& emission : lane.emissions)
            count += marked(emission.outputs);
        for (const auto& [binding, surface] : lane.surfaces)
        {
            count += static_cast<uint32_t>(std::ranges::count(surface.words, 1u));
            for (const SILValue& texel : surface.texels)
                count += static_cast<uint32_t>(std::ranges::count(texel.bits, 1u));
        }
    }
    return count;
}

/// Takes the output channels whose value the model did not know out of the comparison, on every side, and answers how many
/// of them the shader declares.
uint32_t LeaveOutUnknownChannels(const CShader& shader, SMachineResult& result, std::vector<SILResult>& expected,
                                 std::vector<std::vector<SILResult>>& liberal)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    uint32_t count = 0;
    for (size_t lane = 0; lane < result.unknownOutputs.size() && lane < result.lanes.size(); ++lane)
    {
        for (const auto& [number, channels] : result.unknownOutputs[lane])
        {
            const uint32_t declared =
                outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber() && outputs->IsDeclared(number)
                    ? static_cast<uint32_t>(outputs->GetMask(number))
                    : 0xFu;
            count += static_cast<uint32_t>(std::popcount(channels & declared));
            const auto forget = [&](std::vector<SILResult>& lanes) {
                if (lane >= lanes.size())
                    return;
                const auto found = lanes[lane].outputs.find(number);
                for (uint32_t channel = 0; found != lanes[lane].outputs.end() && channel < g_cChannelCount; ++channel)
                {
                    if ((channels >> channel & 1) != 0)
                        found->second.bits[channel] = 0;
                }
            };
            forget(result.lanes);
            forget(expected);
            std::ranges::for_each(liberal, forget);
        }
    }
    return count;
}

/// The first difference between what the IL gives and what the machine's run gave, or empty where they agree: as they
/// are, under a liberal evaluation, or once the liberties that the shader's options allow are taken on both sides. Where
/// the IL flushed denormals and the compile optimizes, a denormal that the machine kept in place of a zero is taken too,
/// where it converted a NaN to half float, any half NaN, where it widened a NaN to a double, any double NaN, and where a float
/// minimum or maximum gives other bits with its sources exchanged, the result of either order.
std::string CompareRun(const CShader& shader, SMachineResult& result, std::vector<SILResult>& expected,
                       std::vector<std::vector<SILResult>>& liberal, uint32_t tolerance, bool keepsDenormalsThroughIdentities)
{
    const auto matchesLiberally = [&] {
        return std::ranges::any_of(liberal, [&](const std::vector<SILResult>& lanes) {
            return FindFirstDifference(lanes, result.lanes, tolerance).empty();
        });
    };
    // Gives the IL's side of every evaluation the machine's value where `accept` takes a liberty, and compares again.
    const auto agreesTaking = [&](void (*accept)(std::vector<SILResult>&, const std::vector<SILResult>&)) {
        accept(expected, result.lanes);
        for (std::vector<SILResult>& lanes : liberal)
            accept(lanes, result.lanes);
        return FindFirstDifference(expected, result.lanes, tolerance).empty() || matchesLiberally();
    };
    std::string comparison =
        !result.error.empty() ? "the machine stops: " + result.error : FindFirstDifference(expected, result.lanes, tolerance);
    if (!comparison.empty() && result.error.empty() && matchesLiberally())
        comparison.clear();
    if (!comparison.empty() && result.error.empty() &&
        std::ranges::any_of(expected, [](const SILResult& lane) { return lane.convertedNaNToHalf; }) &&
        agreesTaking(AcceptAnyHalfNaN))
        comparison.clear();
    if (!comparison.empty() && result.error.empty() &&
        std::ranges::any_of(expected, [](const SILResult& lane) { return lane.widenedNaN; }) && agreesTaking(AcceptAnyWidenedNaN))
        comparison.clear();
    if (!comparison.empty() && result.error.empty() && keepsDenormalsThroughIdentities && agreesTaking(AcceptUnflushedDenormals))
        comparison.clear();
    if (!comparison.empty() && result.error.empty() &&
        std::ranges::any_of(expected, [](const SILResult& lane) { return !lane.exchangedExtremes.empty(); }) &&
        agreesTaking(AcceptExchangedExtremes))
        comparison.clear();
    if (!comparison.empty() && result.error.empty() && IgnoresSignedZeros(shader))
    {
        ForgetZeroSigns(expected);
        std::ranges::for_each(liberal, ForgetZeroSigns);
        ForgetZeroSigns(result.lanes);
        if (FindFirstDifference(expected, result.lanes, tolerance).empty() || matchesLiberally())
            comparison.clear();
    }
    if (!comparison.empty() && result.error.empty() && shader.GetOptions().IsOn(OPTION::IGNORE_SIGNED_ZEROS) &&
        shader.GetOptions().IsOn(OPTION::ASSUME_FINITE_MATH) && agreesTaking(AcceptAnyForSpecialFloats))
        comparison.clear();
    return comparison;
}

/// The bindings of a rewritten shader's lanes, renamed to those of the earlier shader that they stand for: the driver placed
/// each range so that the machine finds what it holds where it found the earlier shader's registers. Gives the renaming, by
/// the earlier binding; bindings that stand for none are left out.
std::map<SILBinding, SILBinding> RenameToEarlierBindings(const std::vector<SRangedRegister>& rangedRegisters,
                                                         std::vector<SILEnvironment>& lanes)
{
    std::map<SILBinding, SILBinding> ranged;
    if (rangedRegisters.empty())
        return ranged;
    const auto rename = [&](auto& bindings, auto&& place) {
        std::remove_reference_t<decltype(bindings)> kept;
        for (auto& [binding, value] : bindings)
        {
            if (const std::optional<SILBinding> earlier = EarlierBinding(rangedRegisters, binding))
            {
                ranged[*earlier] = binding;
                place(*earlier, std::move(value));
            }
            else if (binding.type == TYPE::SHARED_MEMORY)
                kept.emplace(binding, std::move(value));
        }
        return kept;
    };
    for (SILEnvironment& lane : lanes)
    {
        std::map<SILBinding, SILSurface> surfaces;
        lane.surfaces = rename(
            lane.surfaces, [&](const SILBinding& earlier, SILSurface surface) { surfaces.emplace(earlier, std::move(surface)); });
        lane.surfaces.merge(surfaces);
        std::map<SILBinding, SILSampler> samplers;
        lane.samplers =
            rename(lane.samplers, [&](const SILBinding& earlier, SILSampler sampler) { samplers.emplace(earlier, sampler); });
        lane.samplers = std::move(samplers);
        lane.constantBufferRanges = rename(lane.constantBufferRanges, [&](const SILBinding& earlier, std::vector<SILValue> rows) {
            lane.constantBuffers[earlier.number] = std::move(rows);
        });
    }
    return ranged;
}

/// The surfaces that the lanes left, renamed by `rename` where it gives a binding.
void RenameSurfaces(std::vector<SILResult>& lanes, const std::function<std::optional<SILBinding>(const SILBinding&)>& rename)
{
    for (SILResult& lane : lanes)
    {
        std::map<SILBinding, SILSurface> surfaces;
        for (auto& [binding, surface] : lane.surfaces)
            surfaces.emplace(rename(binding).value_or(binding), std::move(surface));
        lane.surfaces = std::move(surfaces);
    }
}

/// Runs the check's rewrite of the shader, if it has one.
bool IsRewrittenBeforeCompile(CShader& shader, const SKernelCheck& check)
{
    return !check.rewriteBeforeCompile || check.rewriteBeforeCompile(shader).Succeeded();
}

} // namespace

SCheckedShader SCheckedShader::FromD3D10(SD3D10Shader shader)
{
    SCheckedShader checked;
    checked.form = FORM::D3D10_TOKENS;
    checked.stage = shader.GetStage();
    // A runtime hands every shader its signatures: a shader that comes without them gets those of its declarations.
    if (shader.inputs.empty() && shader.outputs.empty() && shader.patchConstants.empty())
    {
        shader.inputs = shader.declaredInputs;
        shader.outputs = shader.declaredOutputs;
        shader.patchConstants = shader.declaredPatchConstants;
    }
    checked.d3d10 = std::move(shader);
    return checked;
}

SCheckedShader SCheckedShader::FromD3D9(std::vector<uint32_t> tokens)
{
    SCheckedShader checked;
    checked.form = FORM::D3D9_TOKENS;
    checked.stage = !tokens.empty() && (tokens[0] >> 16) == 0xFFFF ? STAGE::PIXEL : STAGE::VERTEX;
    checked.d3d9 = std::move(tokens);
    return checked;
}

SCheckedShader SCheckedShader::FromIL(SHADER_TYPE stage, std::function<ErrorCode(CShader&)> build)
{
    SCheckedShader checked;
    checked.form = FORM::IL;
    checked.stage = stage;
    checked.build = std::move(build);
    return checked;
}

SCheckedShader SCheckedShader::FromOpenGL(SHADER_TYPE stage, std::string program,
                                          std::function<void(const COwnedPtr<s_shader>&)> declare, SOpenGLStates states)
{
    SCheckedShader checked;
    checked.form = FORM::OPENGL;
    checked.stage = stage;
    checked.openGLProgram = std::move(program);
    checked.openGLDeclare = std::move(declare);
    checked.openGLStates = states;
    return checked;
}

SCheckedShader SCheckedShader::FromOpenCL(SHADER_VERSION_TYPE version, std::string program,
                                          std::function<void(CComputeShaderIfcOpenCL&)> declare)
{
    SCheckedShader checked;
    checked.form = FORM::OPENCL;
    checked.stage = STAGE::COMPUTE;
    checked.openCLVersion = version;
    checked.openCLProgram = std::move(program);
    checked.openCLDeclare = std::move(declare);
    return checked;
}

/// What the IL gives where the lanes of a machine thread are as many as a kernel's width.
struct SLaneEvaluation
{
    std::vector<SILResult> expected;
    std::vector<SILResult> secondFill;
    std::vector<std::vector<SILResult>> liberal;
};

namespace
{

/// The check under the draws of inputs that its seed gives. `stopsOnUnknownValue` learns whether the machine stopped where a
/// value that the model does not know would have steered the run.
SKernelReport CheckUnderOneSeed(const SKernelCheck& given, IMachineModel* model, bool& stopsOnUnknownValue)
{
    SKernelReport report;
    STranslation translation;
    if (!Translate(given, translation))
    {
        report.difference = "not translated";
        return report;
    }
    const SKernelCheck& check = translation.openGLCheck ? *translation.openGLCheck : given;
    // The IL is evaluated as the front end left it, before the compile prepares it in place.
    CShader& shader = *translation.shader;
    DrawAndEvaluate(shader, check, report);
    // A compute kernel runs its group in threads of the width that its driver chose, which only the record gives. Where the
    // IL reads other lanes it is evaluated for each width that a compute kernel may have, and the kernel is held against
    // the evaluation of its own width.
    std::map<uint32_t, SLaneEvaluation> byWidth;
    if (shader.GetStage() == SHADER_TYPE::COMPUTE && ReadsLanes(shader))
    {
        std::vector<SILEnvironment> inputs = report.inputs;
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SLaneEvaluation& evaluation = byWidth[width];
            for (SILEnvironment& lane : inputs)
                lane.group.laneCount = width;
            evaluation.expected = EvaluateLanes(shader, inputs);
            evaluation.secondFill = EvaluateWithZerosUnwritten(shader, inputs);
            evaluation.liberal = EvaluateLiberally(shader, check, inputs, false);
        }
    }
    std::vector<SILResult> secondFill =
        byWidth.empty() ? EvaluateWithZerosUnwritten(shader, report.inputs) : std::vector<SILResult>();
    for (size_t lane = 0; lane < report.expected.size() && byWidth.empty(); ++lane)
    {
        const SILResult& result = report.expected[lane];
        // Where a lane writes past its array under every draw, what the write reaches is the machine's own: the kernel
        // is only compiled.
        if (result.writesPastArray)
        {
            report.writePastArray = "lane " + std::to_string(lane) + ": " + result.error;
            report.difference = IsRewrittenBeforeCompile(shader, check) ? CompileShader(shader, check, [](const SMachineRun&) {})
                                                                        : "not rewritten";
            return report;
        }
        // A lane that ends only where what the IL never wrote holds zeros (a loop that counts from it) may run as long on
        // the machine, whose registers hold leftovers there: the kernel is only compiled.
        if (!result.error.empty() && lane < secondFill.size() && secondFill[lane].error.empty())
        {
            report.unwrittenPath =
                "lane " + std::to_string(lane) + ": the IL ends only where what it never wrote holds zeros: " + result.error;
            report.difference = IsRewrittenBeforeCompile(shader, check) ? CompileShader(shader, check, [](const SMachineRun&) {})
                                                                        : "not rewritten";
            return report;
        }
        if (!result.error.empty())
        {
            report.difference = "lane " + std::to_string(lane) + ": the IL cannot be evaluated: " + result.error;
            return report;
        }
    }
    // Where the invocations race under the draw that the check keeps, what the IL computes is one of several results that
    // the program allows, and the machine may give another: the kernel is only compiled.
    if (!report.expected.empty() && !report.expected.front().race.empty())
    {
        report.race = report.expected.front().race;
        report.difference =
            IsRewrittenBeforeCompile(shader, check) ? CompileShader(shader, check, [](const SMachineRun&) {}) : "not rewritten";
        return report;
    }
    // Where a lane reaches memory between two words under every draw, which bytes it reaches is the machine's own: the
    // kernel is only compiled.
    const auto betweenWords =
        std::ranges::find_if(report.expected, [](const SILResult& lane) { return !lane.accessBetweenWords.empty(); });
    if (betweenWords != report.expected.end())
    {
        report.accessBetweenWords =
            "lane " + std::to_string(betweenWords - report.expected.begin()) + ": " + betweenWords->accessBetweenWords;
        report.difference =
            IsRewrittenBeforeCompile(shader, check) ? CompileShader(shader, check, [](const SMachineRun&) {}) : "not rewritten";
        return report;
    }
    // Where the IL is evaluated for each width, the kernel is held against the evaluations of its own.
    const std::vector<std::vector<SILResult>> liberalExpected =
        byWidth.empty() ? EvaluateLiberally(shader, check, report.inputs, false) : std::vector<std::vector<SILResult>>();
    const bool regroupsChains = ReassociatesParallelChains(shader, check.level) ||
                                FactorsMultiplyAddChains(shader, check.level) || RegroupsSharedFactors(shader, check.level);
    if (!IsRewrittenBeforeCompile(shader, check))
    {
        report.difference = "not rewritten";
        return report;
    }
    ClampOpenGLColours(shader, check.state, report.expected);
    ClampOpenGLColours(shader, check.state, secondFill);

    const bool usesMathFunctions = UsesMathFunctions(shader);
    const bool hasReassociableFloats = HasReassociableFloats(shader);
    const uint64_t ilInstructions = CountILInstructions(shader);
    // The compile may move the vertex and instance ids into other input channels; the machine then finds them there.
    const std::array<SSystemValueInput, 2> givenIds = {shader.GetProgramData().vertexIdInput,
                                                       shader.GetProgramData().instanceIdInput};
    std::map<std::pair<uint32_t, SHADER_CHANNEL>, SHADER_USAGE> givenInputUsages;
    const CShaderInputDecl* givenInputs = shader.GetInputDeclarations();
    for (const uint32_t number : DeclaredNumbers(givenInputs))
        for (const SHADER_CHANNEL channel : ChannelsOf(givenInputs->GetMask(number)))
            givenInputUsages[{number, channel}] = givenInputs->GetUsage(number, channel);
    // The starts of the outputs on each path, read from the declarations before the compile prepares them in place.
    const std::array<std::map<uint32_t, SILValue>, 3> pathStarts = {
        OutputStarts(shader, false, false), OutputStarts(shader, true, false), OutputStarts(shader, true, true)};
    std::vector<SILResult> restartedExpected;
    std::vector<std::vector<SILResult>> restartedLiberal;
    const std::vector<SILResult>* givenExpected = &report.expected;
    std::string comparison;
    const std::string compiled = CompileShader(shader, check, [&](const SMachineRun& compiledRun) {
        if (!model)
        {
            comparison = "not run: there is no model of the machine";
            return;
        }
        SMachineRun run = compiledRun;
        const std::vector<std::vector<SILResult>>* givenLiberal = &liberalExpected;
        if (!byWidth.empty())
        {
            const auto& record = *static_cast<const SCompilerOutputComputeShader_LoomA*>(compiledRun.output);
            const uint32_t width = 8u << static_cast<uint32_t>(record.simdSize);
            const auto found = byWidth.find(width);
            if (found == byWidth.end())
            {
                comparison = "not run: a compute kernel of " + std::to_string(width) + " lanes";
                return;
            }
            for (SILEnvironment& lane : report.inputs)
                lane.group.laneCount = width;
            report.expected = std::move(found->second.expected);
            secondFill = std::move(found->second.secondFill);
            givenLiberal = &found->second.liberal;
            const auto failed = std::ranges::find_if(report.expected, [](const SILResult& lane) { return !lane.error.empty(); });
            if (failed != report.expected.end())
            {
                comparison = "lane " + std::to_string(failed - report.expected.begin()) + ": the IL cannot be evaluated at " +
                             std::to_string(width) + " lanes a thread: " + failed->error;
                return;
            }
        }
        run.family = check.family;
        run.stage = shader.GetStage();
        run.width = check.width;
        // Where the compile took another path than the draw assumed, the IL is evaluated again with the starts of its
        // outputs on that path, from a translation of its own, as the compile has prepared the shader in place by now. The
        // report keeps the evaluation of the draw, which holds for either path where the IL leaves no output unwritten.
        const std::map<uint32_t, SILValue>& starts = pathStarts[!IsOnSimdPath(run) ? 0 : IsLoomDDomainLayer(run) ? 2 : 1];
        if (!report.inputs.empty() && starts != report.inputs.front().outputStarts)
        {
            for (SILEnvironment& lane : report.inputs)
                lane.outputStarts = starts;
            SKernelCheck translated = given;
            translated.entryWatch = nullptr;
            STranslation frontEnd;
            if (!Translate(translated, frontEnd))
            {
                comparison = "not run: the shader does not translate again";
                return;
            }
            restartedExpected = EvaluateLanes(*frontEnd.shader, report.inputs);
            ClampOpenGLColours(*frontEnd.shader, check.state, restartedExpected);
            givenExpected = &restartedExpected;
            const auto failed =
                std::ranges::find_if(restartedExpected, [](const SILResult& lane) { return !lane.error.empty(); });
            if (failed != restartedExpected.end())
            {
                comparison = "lane " + std::to_string(failed - restartedExpected.begin()) +
                             ": the IL cannot be evaluated with the starts of the path that the compile took: " + failed->error;
                return;
            }
            secondFill = EvaluateWithZerosUnwritten(*frontEnd.shader, report.inputs);
            ClampOpenGLColours(*frontEnd.shader, check.state, secondFill);
            restartedLiberal = EvaluateLiberally(*frontEnd.shader, check, report.inputs, false);
            givenLiberal = &restartedLiberal;
        }
        run.shader = &shader;
        run.givenInputUsages = givenInputUsages;
        run.state = &check.state;
        run.lanes = report.inputs;
        run.wordBudget = WordBudget(report.expected, check.leastWordBudget, CountInstructions(run.kernel), ilInstructions);
        run.leftoverSeed = check.leftoverSeed.value_or(LeftoverSeedOf(check.seed));
        WriteCallBuffer(shader, run.lanes);
        MoveSystemValues(givenIds, {shader.GetProgramData().vertexIdInput, shader.GetProgramData().instanceIdInput}, run.lanes);
        const std::map<SILBinding, SILBinding> ranged = RenameToEarlierBindings(check.rangedRegisters, run.lanes);
        // Two buffers at one entry read as one on the machine, whichever the IL reads: the check cannot hold them apart.
        if (std::string conflict = BindConstantBuffers(shader, run.lanes.front(), run.output).conflict; !conflict.empty())
        {
            comparison = "two buffers share a binding-table entry: " + conflict;
            return;
        }
        SMachineResult result = model->Run(run);
        // A cube direction that points to no face on the machine, in a draw where the IL too leaves a lane's value open, is
        // no fault of the kernel: other inputs may steer clear of it.
        const bool leavesALaneOpen =
            std::ranges::any_of(report.expected, [](const SILResult& lane) { return !lane.openResult.empty(); });
        stopsOnUnknownValue = result.stopsOnUnknownValue || (StopsOnFacelessDirection(result.error) && leavesALaneOpen);
        if (result.stopsOnUnknownUnits)
        {
            comparison = "not run: the machine stops: " + result.error;
            return;
        }
        // Where what the IL never wrote steers its lanes, the leftovers in the kernel's registers steer the kernel too, and
        // may count a loop through every value of its counter: the run is not compared.
        if (run.leftoverSeed != g_cZeroLeftovers && SpendsRunBudget(result.error))
            if (const std::optional<size_t> lane = FirstLaneSteeredByUnwritten(*givenExpected, secondFill))
            {
                report.unwrittenPath = "lane " + std::to_string(*lane) + ": " + result.error;
                return;
            }
        if (std::string twoMemories = KeepGroupMemoryInFirstLane(shader, result.lanes); !twoMemories.empty())
        {
            comparison = std::move(twoMemories);
            return;
        }
        RenameSurfaces(result.lanes, [&](const SILBinding& binding) -> std::optional<SILBinding> {
            const auto found = ranged.find(binding);
            return found != ranged.end() ? std::optional(found->second) : std::nullopt;
        });
        // The compile sets its float rewrite options on the shader as it prepares it.
        const bool isRounded = usesMathFunctions || (hasReassociableFloats && IsOptionOn(shader, OPTION::ALLOW_UNSAFE_MATH));
        const uint32_t tolerance = isRounded ? check.mathTolerance : 0;
        // The runs that regroup float chains hold as much as the IL's own: they are evaluated only where the machine
        // matches no other evaluation, and the comparison is made again with them. Each comparison starts from the machine's
        // run as it came: one takes liberties out of both sides, such as the signs of zeros, and a second one on the
        // first's leavings would name a difference that the run does not have.
        const auto compare = [&](SMachineResult machine, std::vector<std::vector<SILResult>>& liberalRuns) {
            std::vector<SILResult> expected = *givenExpected;
            KeepWhatLeavesTheThreads(shader, check.state, expected, liberalRuns, machine.lanes);
            // The run with zeros in what the IL never wrote is kept as the other, against a copy of the machine's lanes
            // that it leaves as they are: only the channels in which the two runs differ leave the comparison.
            std::vector<SILResult> second = secondFill;
            std::vector<std::vector<SILResult>> noLiberalRuns;
            std::vector<SILResult> machineCopy = machine.lanes;
            KeepWhatLeavesTheThreads(shader, check.state, second, noLiberalRuns, machineCopy);
            if (machine.error.empty())
            {
                // The channels that the model does not know leave the run with zeros too, and the side that marks what
                // stays compared.
                liberalRuns.push_back(MarkComparedValues(expected));
                liberalRuns.push_back(std::move(second));
                report.unknownChannels = LeaveOutUnknownChannels(shader, machine, expected, liberalRuns);
                second = std::move(liberalRuns.back());
                liberalRuns.pop_back();
                report.undefinedChannels = LeaveOutWhatTheILLeavesUndefined(shader, second, expected, liberalRuns, machine.lanes);
                report.comparedValues = CountMarkedValues(liberalRuns.back());
                liberalRuns.pop_back();
            }
            return CompareRun(shader, machine, expected, liberalRuns, tolerance,
                              KeepsDenormalsThroughIdentities(shader, check, report.inputs));
        };
        std::vector<std::vector<SILResult>> liberal = *givenLiberal;
        comparison = compare(result, liberal);
        // Only the SIMD path rewrites single channels; a vertex, geometry, hull or domain shader that its driver kept on
        // the vec4 path is not regrouped so.
        if (!comparison.empty() && regroupsChains && IsOnSimdPath(run))
        {
            // The compile has prepared the shader in place by now: these runs evaluate a translation of their own, the IL
            // as the front end left it, as every other evaluation took it.
            SKernelCheck translated = given;
            translated.entryWatch = nullptr;
            STranslation frontEnd;
            if (Translate(translated, frontEnd))
            {
                liberal = *givenLiberal;
                for (std::vector<SILResult>& lanes : EvaluateLiberally(*frontEnd.shader, check, report.inputs, true))
                    liberal.push_back(std::move(lanes));
                comparison = compare(result, liberal);
            }
        }
        // A lane whose value the IL leaves open may give the machine's own: a projected cube sample at a w of zero, whose
        // direction points to no face in the IL, takes the sign of w alone on the machine and reaches a face. Where the run
        // then differs there, other inputs may steer clear of the open value.
        if (!comparison.empty() && result.error.empty() && DiffersWhereALaneIsOpen(shader, comparison, report.expected))
            stopsOnUnknownValue = true;
    });
    report.difference = compiled.empty() ? comparison : compiled;
    // A stop where no draw kept the IL's reads inside is told apart from one where the machine alone reads outside.
    const auto outside = std::ranges::find_if(report.expected, [](const SILResult& lane) { return !lane.outsideRead.empty(); });
    if (model && compiled.empty() && !comparison.empty() && outside != report.expected.end())
        report.difference += "; the IL too reads outside, in lane " + std::to_string(outside - report.expected.begin()) + ": " +
                             outside->outsideRead;
    const auto open = std::ranges::find_if(
        report.expected, [](const SILResult& lane) { return !lane.openResult.empty() || !lane.openNarrowedNaN.empty(); });
    if (model && compiled.empty() && !comparison.empty() && open != report.expected.end())
        report.difference += "; the IL gives no value in lane " + std::to_string(open - report.expected.begin()) + ": " +
                             (open->openResult.empty() ? open->openNarrowedNaN : open->openResult);
    return report;
}

/// How many other seeds a check tries where a value that the model does not know steers the run under the draws of the
/// first, and the mark that each mixes into the check's seed.
constexpr uint32_t g_cReseedings = 4;
constexpr uint32_t g_cReseedMark = 0x5EED0;

} // namespace

SKernelReport CheckKernel(const SKernelCheck& given, IMachineModel* model)
{
    // Where a value that the model leaves unknown (a sample across a cube's edge) would steer the run, the draw checks
    // nothing of the kernel: the check is made again from other seeds.
    bool stopsOnUnknownValue = false;
    SKernelReport report = CheckUnderOneSeed(given, model, stopsOnUnknownValue);
    for (uint32_t reseeding = 1; stopsOnUnknownValue && reseeding <= g_cReseedings; ++reseeding)
    {
        SKernelCheck reseeded = given;
        reseeded.seed = Mix(given.seed, g_cReseedMark + reseeding);
        bool stopsAgain = false;
        SKernelReport again = CheckUnderOneSeed(reseeded, model, stopsAgain);
        if (!stopsAgain)
        {
            report = std::move(again);
            stopsOnUnknownValue = false;
        }
    }
    // What no draw steers clear of (a direction on a cube's edge that the shader's own constants give) the model leaves
    // open: the kernel is compiled, not compared.
    if (stopsOnUnknownValue)
        report.difference = "not compared: under every draw of inputs " + report.difference;
    return report;
}

std::string WhyNothingWasCompared(const SKernelReport& report)
{
    if (!report.difference.empty() || !report.race.empty() || !report.accessBetweenWords.empty())
        return {};
    if (!report.unwrittenPath.empty())
        return "what the IL never wrote steers its path: " + report.unwrittenPath;
    if (!report.writePastArray.empty())
        return "the IL writes past an array: " + report.writePastArray;
    // A run that gives nothing to compare, and leaves nothing out, still holds the machine to writing nothing.
    if (report.comparedValues == 0 && report.undefinedChannels + report.unknownChannels != 0)
        return "every output depends on what the IL never wrote or on what the model does not know (" +
               std::to_string(report.undefinedChannels) + " and " + std::to_string(report.unknownChannels) + " channels)";
    return {};
}

void LeaveMultiplyAddsUnfused(SKernelCheck& check)
{
    check.options.emplace_back(OPTION::FUSE_MAD, 0);
    check.options.emplace_back(OPTION::FUSE_MAD_TO_LERP, 0);
}

bool ComputesTheSameUnfused(SKernelCheck check, const std::function<std::string(const SKernelCheck&)>& differenceOf)
{
    LeaveMultiplyAddsUnfused(check);
    return differenceOf(check).empty();
}

void NameByEarlierBindings(const std::vector<SRangedRegister>& rangedRegisters, std::vector<SILResult>& lanes)
{
    RenameSurfaces(lanes, [&](const SILBinding& binding) { return EarlierBinding(rangedRegisters, binding); });
}

std::string CompileKernel(const SKernelCheck& given, uint32_t* kernelSize, uint32_t* instructionCount, uint32_t* sendCount,
                          std::vector<uint8_t>* code)
{
    STranslation translation;
    if (!Translate(given, translation))
        return "not translated";
    const SKernelCheck& check = translation.openGLCheck ? *translation.openGLCheck : given;
    return CompileShader(*translation.shader, check, [&](const SMachineRun& run) {
        if (kernelSize)
            *kernelSize = static_cast<uint32_t>(run.kernel.size());
        if (code)
            code->assign(run.kernel.begin(), run.kernel.end());
        if (instructionCount)
            *instructionCount = CountInstructions(run.kernel);
        if (sendCount)
        {
            std::istringstream lines(PrintCode(run.kernel, MakePlatform(check.family)));
            *sendCount = 0;
            for (std::string line; std::getline(lines, line);)
                *sendCount += line.find("send") != std::string::npos;
        }
    });
}

} // namespace TARN::Test
