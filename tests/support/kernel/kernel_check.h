// Checks that a kernel computes what its shader says: the shader is compiled through the compile entry of its stage, inputs
// are drawn from a seed, the kernel runs on a model of the machine and the shader on the IL evaluator, and the first output
// that differs is reported.
//
//     SKernelCheck check;
//     check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [](CShader& shader) { ... });
//     check.seed = 7;
//     EXPECT_EQ(CheckKernel(check, model).difference, "");
//
// The model of the machine is an interface here; until a model is given, or when the compile fails, the report says so.
#pragma once

#include "compiler/shader/shader.h"
#include "tests/support/frontends/d3d10_container.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/model/execution/machine_model.h"

#include <tarn/compile_levels.h>
#include <tarn/input_states.h>
#include <tarn/output_common.h>
#include <tarn/platform.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{
class CComputeShaderIfcOpenCL;
class CHullShader;
} // namespace TARN

namespace TARN::Test
{

class CD3D10Driver;

/// The words that a run of the model may take at the least; a run whose IL runs long may take more.
constexpr uint64_t g_cLeastWordBudget = 1'000'000;

/// A shader as a client hands it over: a Direct3D 10 or later token stream, a Direct3D 9 one, builder calls that write
/// declarations and IL into an empty shader object of the stage, an OpenGL builder with the pipeline state of its handle, or
/// the kernel builder of an OpenCL runtime.
struct SCheckedShader
{
    enum class FORM : uint8_t
    {
        D3D10_TOKENS,
        D3D9_TOKENS,
        IL,
        OPENGL,
        OPENCL,
    };

    static SCheckedShader FromD3D10(SD3D10Shader shader);
    static SCheckedShader FromD3D9(std::vector<uint32_t> tokens);
    static SCheckedShader FromIL(SHADER_TYPE stage, std::function<ErrorCode(CShader&)> build);
    /// The instructions of `program` in a builder of the stage, whose declarations `declare` makes. The shader is prepared
    /// with the handle's state, as the OpenGL compile entry prepares it, and the compile takes that state translated.
    static SCheckedShader FromOpenGL(SHADER_TYPE stage, std::string program,
                                     std::function<void(const COwnedPtr<s_shader>&)> declare, SOpenGLStates states = {});
    /// The instructions of `program` appended to the kernel builder that an OpenCL runtime is given for `version`, whose
    /// declarations `declare` makes. The kernel is prepared as the OpenCL compile functions prepare it, in an OpenCL context.
    static SCheckedShader FromOpenCL(SHADER_VERSION_TYPE version, std::string program,
                                     std::function<void(CComputeShaderIfcOpenCL&)> declare);

    FORM form = FORM::IL;
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    SD3D10Shader d3d10;
    std::vector<uint32_t> d3d9;
    std::function<ErrorCode(CShader&)> build;
    std::string openGLProgram;
    /// The shader model of the OpenGL builder.
    SHADER_VERSION_TYPE openGLVersion = SHADER_VERSION_TYPE::VERSION_4;
    std::function<void(const COwnedPtr<s_shader>&)> openGLDeclare;
    SOpenGLStates openGLStates;
    SHADER_VERSION_TYPE openCLVersion = SHADER_VERSION_TYPE::VERSION_4;
    std::string openCLProgram;
    std::function<void(CComputeShaderIfcOpenCL&)> openCLDeclare;
};

/// The pipeline state that the compile of each stage takes; only that of the shader's stage counts.
struct SCompileState
{
    SVertexShaderInputState vertex = {};
    SGeometryShaderInputState geometry = {};
    SHullShaderInputState hull = {};
    SDomainShaderInputState domain = {};
    SPixelShaderInputState pixel = {};
    SComputeShaderInputState compute = {};
    SComputeDispatchRecord dispatch = {};
};

/// What the model of the machine is given for one thread of the kernel.
struct SMachineRun
{
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::UNKNOWN;
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    uint32_t width = 8;
    /// The kernel as the output record holds it.
    std::span<const uint8_t> kernel;
    /// The record that the compile filled: the payload layout of the thread, the layout of its output entries, the binding
    /// table. The stage's own part follows the common part.
    const SCompilerOutputCommon* output = nullptr;
    /// The shader as the compile left it, for its declarations: which inputs and constants the payload carries.
    const CShader* shader = nullptr;
    /// The usage of each input channel as the front end declared it, by register and channel. The compile may take out the
    /// inputs that the program never reads, while the machine still delivers what they stood for: the pixel's depth and w.
    std::map<std::pair<uint32_t, SHADER_CHANNEL>, SHADER_USAGE> givenInputUsages;
    /// The pipeline state that the compile took: what the payload holds beyond what the record reports.
    const SCompileState* state = nullptr;
    /// What each lane reads, in IL terms; the model places the values where the payload layout and the binding table say.
    std::vector<SILEnvironment> lanes;
    /// The words that the threads of the run may take together before the run counts as one that does not end.
    uint64_t wordBudget = g_cLeastWordBudget;
    /// Of a hull kernel: whether the compile's hull selector kept its SIMD inner driver. The record does not tell the paths
    /// apart (a LoomD record gives dispatch mode 0 to the vec4 kernel and to the SIMD kernel of one patch a thread alike),
    /// so the compile that the check runs notes the selector's choice.
    bool isHullOnSimdPath = false;
    /// What the threads find in the registers and memory that their dispatch does not write: zeros under
    /// `g_cZeroLeftovers`, else leftovers drawn from this seed, as the machine gives a thread what the one before left.
    uint32_t leftoverSeed = g_cZeroLeftovers;
};

/// What a run of the model gives back, lane by lane in the terms of the IL: render-target writes as the outputs that the
/// shader wrote to them, depth, coverage and stencil as the outputs of those registers, the entries of a vertex, hull or
/// domain thread as its outputs, the vertices of a geometry thread as its emissions, and the memory that it wrote.
struct SMachineResult
{
    /// Why the model stopped; empty when the kernel ran to its end.
    std::string error;
    /// Whether it stopped because a value that it does not know would have steered the run: a branch, a message's header or
    /// address. Under other inputs the kernel may run through.
    bool stopsOnUnknownValue = false;
    /// Whether it stopped on a message whose values are in units that it does not know: no fault of the kernel, which no
    /// other inputs would run through.
    bool stopsOnUnknownUnits = false;
    std::vector<SILResult> lanes;
    /// For each lane (or none), the channels of its output registers whose value the model did not know, by register, bit c
    /// for channel c: the comparison leaves them out.
    std::vector<std::map<uint32_t, uint8_t>> unknownOutputs = {};
};

/// Whether every compile of the stage for the family takes the vec4 path, whose instructions keep the channels of a
/// register together: LoomA and LoomB compile vertex, hull, domain and geometry shaders so.
bool HasOnlyTheVec4Path(RENDER_CORE_FAMILY family, SHADER_TYPE stage);

/// Whether the run's kernel was compiled on the SIMD path, whose instructions compute the channels of a register apart:
/// LoomA and LoomB compile vertex, hull, domain and geometry shaders on the vec4 path, and from LoomC on the records of the
/// vertex, geometry and domain stages say which path the driver kept. A hull record does not say; the run tells what the
/// hull selector kept.
bool IsOnSimdPath(const SMachineRun& run);
/// Whether the run's kernel is a domain kernel that the LoomD layer translated, for one patch or two a thread.
bool IsLoomDDomainLayer(const SMachineRun& run);

class IMachineModel
{
public:
    virtual ~IMachineModel() = default;
    virtual SMachineResult Run(const SMachineRun& run) = 0;
};

/// The patch-constant outputs that the fork and join phases of a hull shader (or its OpenGL control-point program) declare,
/// by register, with their declared channels.
std::map<uint32_t, uint32_t> HullPatchConstantOutputs(const CHullShader& hull);

/// The patch-header word (2 to 7) that a tessellation-factor usage goes to; none for any other usage.
std::optional<uint32_t> TessellationFactorWord(SHADER_USAGE usage);

/// The pipeline's tessellation factor for patch-header word `word` that a hull thread is sent where an OpenGL key asks for
/// them: a value of its own for each word.
uint32_t PipelineTessellationFactor(uint32_t word);

/// How a compile entry ended: the entry tells its client only whether it filled the record, so a check that wants to know why
/// watches the stage driver factory that it runs.
struct SEntryWatch
{
    bool hasRunDriver = false;
    ErrorCode driverStatus = ErrorCode::Failed();
    /// Whether the entry handed back a record, which on failure the client deletes.
    bool hasRecord = false;
    /// How the front end's translation of a Direct3D 10 and later token stream ended, where the check has one; a failed
    /// translation leaves the entry unrun.
    std::optional<ErrorCode> translationStatus;
};

struct SKernelCheck
{
    SCheckedShader shader;
    SCompileState state;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    /// The product of the generation that the check compiles for; by default its main one.
    std::optional<PRODUCT_FAMILY> product;
    /// The stepping of the generation's main product that a Direct3D 10 or later shader or an IL one compiles for; by
    /// default a production one, where the workarounds of early steppings are off.
    std::optional<uint16_t> stepping;
    uint32_t width = 8;
    /// A pixel kernel wider than eight lanes is built as for a client that asks for every width: the driver compiles eight
    /// lanes first and continues that compile at sixteen.
    bool continuesFromSimd8 = false;
    OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_1;
    uint32_t seed = 1;
    /// The samples of every pixel, all covered; where there are several, the lanes of each quad stand for one of them, each
    /// quad the next, as the threads of a shader that runs at each sample do.
    uint32_t sampleCount = 1;
    /// Surfaces and samplers of the test; what they leave out is drawn from the seed.
    std::map<SILBinding, SILSurface> surfaces;
    std::map<SILBinding, SILSampler> samplers;
    /// Inputs and constants are small integers in place of small floats, for shaders that count with them.
    bool drawsIntegers = false;
    /// Inputs, constants and surfaces are drawn above zero, for shaders that count a loop up to one of them: floats up to 4,
    /// integers from 1 to 8.
    bool drawsPositive = false;
    /// Floats lie from 1/4 to 3/4 and pixel inputs change little from pixel to pixel, for shaders that scale texture
    /// coordinates by a texture's size and load around the texel they find. Integers are drawn as without it.
    bool drawsUnitFloats = false;
    /// A share of the drawn inputs, constants and buffer words are edge values in place of small ones: zeros of both signs,
    /// infinities, NaN, denormals, halves and large magnitudes among floats, the ends of the range among integers.
    bool drawsEdgeValues = false;
    /// Each drawn sampler has a level bias, a least and a greatest level and its filters within a level (point or linear) and
    /// between levels (point, linear or none) drawn from the seed, and drawn textures other than cubes and views keep all
    /// their levels where the shader samples only at levels that it gives.
    bool drawsSamplerStates = false;
    /// A compute shader runs as the second thread group along x, whose thread ids start past 0, for shaders that read the
    /// element before their own; its buffers then hold elements for both groups.
    bool drawsSecondGroup = false;
    /// Buffers hold an element for each lane in each of eight rounds, for shaders that step through a buffer a round of
    /// their lanes at a time, as many rounds as a drawn integer says.
    bool drawsLongBuffers = false;
    /// The IL drops a write at a run-time index outside its array, where it would otherwise stop the run.
    bool dropsWritesOutsideArrays = false;
    /// How many instructions the invocations of the IL that run together (a quad, a thread group) may run before the run
    /// counts as one that does not end.
    uint32_t stepLimit = 2'000'000;
    /// The words that the threads of a run may take together at the least, however short the IL's run; a test of the
    /// budget that the IL's run gives sets it lower.
    uint64_t leastWordBudget = g_cLeastWordBudget;
    /// The leftovers of the model's threads (`SMachineRun::leftoverSeed`). Unless set, they are drawn from the seed of the
    /// inputs, so that a kernel that counts on zeros in what its dispatch leaves unwritten is caught; `g_cZeroLeftovers`
    /// gives zeros, for taking a fault apart.
    std::optional<uint32_t> leftoverSeed;
    /// How far the results of math functions may lie apart, in units in the last place.
    uint32_t mathTolerance = 4;
    /// Options set on the shader after its translation, as a client's overrides would set them.
    std::vector<std::pair<OPTION, uint32_t>> options;
    /// Fills what a front end would give the translated shader besides its options; nothing when empty.
    std::function<void(CShader&)> prepare;
    /// The client whose compiler context translates and compiles an IL shader.
    CLIENT client = CLIENT::D3D10;
    /// Rewrites the shader after the IL is evaluated and before it is compiled, as a pass that the compile of another client
    /// runs; nothing when empty. The check then compares the kernel with what the IL meant before the rewrite.
    std::function<ErrorCode(CShader&)> rewriteBeforeCompile;
    /// The driver whose compiler contexts translate and compile a Direct3D 10 or later shader, so that several checks can
    /// share one; when null, each check opens its own.
    const CD3D10Driver* d3d10Driver = nullptr;
    /// When given, learns how the compile entry ended.
    SEntryWatch* entryWatch = nullptr;
    /// For a model 5.1 shader that `RewriteWithRanges` made of an earlier one: where each register of that one went. The
    /// driver then places each range where the earlier shader's registers lie in the binding table, and each register of a
    /// range draws what the register that it came from draws, so that both shaders compute the same from the same seed.
    std::vector<SRangedRegister> rangedRegisters;
    /// Registers of such a shader that the pipeline layout binds in its root signature, not in a descriptor table.
    std::vector<SRootBinding> rootBindings;
};

struct SKernelReport
{
    /// "not translated", "not compiled: ...", "not run: ...", "not compared: ..." where under every draw of inputs a value
    /// that the model does not know steers the run, or the first output that differs; empty when all agree, or
    /// when the kernel compiled and the IL races, reaches memory between words or writes past an array, or when what it
    /// never wrote steers it and the machine runs out of its budget.
    std::string difference;
    /// Where the invocations of the IL's thread group race under the draw of inputs that the check keeps, since no draw
    /// reads inside without a race, the first race ("invocation 3 reads shared word 17 that invocation 4 wrote with no
    /// barrier between", and the instruction): the order in which the evaluator runs them is one of several that the
    /// program allows, and the machine may take another, so the kernel is compiled but not run. Empty otherwise.
    std::string race;
    /// Where a lane of the IL reaches memory at a byte address that is not a multiple of 4 under every draw of inputs, the
    /// first such access and its lane: which bytes it reaches the IL leaves to the machine, so the kernel is compiled but
    /// not run. Empty otherwise.
    std::string accessBetweenWords;
    /// Where a lane of the IL writes at a run-time index past its array under every draw of inputs, the first such write and
    /// its lane: what the write reaches the IL leaves to the machine, so the kernel is compiled but not run. Empty otherwise.
    std::string writePastArray;
    /// Where a lane of the IL takes another path when what it never wrote holds other bits, and the kernel, whose registers
    /// hold leftovers, spends the run budget, the first such lane and why the machine stopped: the kernel ran but is not
    /// compared. Where under every draw a lane of the IL ends only when what it never wrote holds zeros, the first such lane
    /// and why its run stopped: the kernel is only compiled. Empty otherwise.
    std::string unwrittenPath;
    /// Of a compute thread group, whose memory is the whole group's, only the first lane holds that memory: its inputs the
    /// surfaces that the group starts from, its result those that the group left and the words of them that a liberty left
    /// open.
    std::vector<SILEnvironment> inputs;
    std::vector<SILResult> expected; ///< by the IL evaluator
    /// The declared output channels, over all lanes, whose value the model did not know, and which were not compared.
    uint32_t unknownChannels = 0;
    /// The output channels and words of memory, over all lanes, that depend on what the IL reads before it writes it, or
    /// on outputs that it leaves unwritten and no prologue starts: they come out otherwise when what the IL never wrote
    /// holds other bits, and were not compared. A lane whose run, its discard or its emitted vertices so depend counts
    /// every output channel that it has.
    uint32_t undefinedChannels = 0;
    /// What the comparison held the machine's run to, over all lanes: the output channels, channels of emitted vertices,
    /// words and texel channels of memory left in it, each emitted vertex and cut, and each discard. None where the kernel
    /// was not run or compared, or where every output depends on what the IL never wrote or on what the model does not
    /// know: such a check computed nothing the same.
    uint32_t comparedValues = 0;
};

/// Why a check whose report gives no difference compared nothing (`SKernelReport::comparedValues`), or empty where it
/// compared something: the IL's path or its writes past an array left the kernel only compiled, or every output was left
/// out. A run whose IL gives no output at all, and leaves none out, holds the machine to giving none, and is compared.
std::string WhyNothingWasCompared(const SKernelReport& report);

/// Compiles, draws the inputs, runs both sides and compares. Without a model, or where the IL races, the report ends after
/// the compile.
SKernelReport CheckKernel(const SKernelCheck& check, IMachineModel* model);

/// Switches off the compile's fusions of a multiply-add, each of which rounds once where the IL rounds twice: a product into
/// the add that reads it, and a multiply-add of a difference into an interpolation, which a compile that may take unsafe
/// math makes.
void LeaveMultiplyAddsUnfused(SKernelCheck& check);

/// Whether a compile whose kernel computes otherwise than its IL differs only where it fuses a multiply-add: `differenceOf`
/// checks the same compile with those fusions switched off (as above) and finds no difference. A difference that the
/// fusions do not explain stays with the unfused compile too.
bool ComputesTheSameUnfused(SKernelCheck check, const std::function<std::string(const SKernelCheck&)>& differenceOf);

/// The results of a shader rewritten with ranges (`SKernelCheck::rangedRegisters`) with the surfaces that they wrote named as
/// the earlier shader names them, so that they compare with its results.
void NameByEarlierBindings(const std::vector<SRangedRegister>& rangedRegisters, std::vector<SILResult>& lanes);

/// Only translates and compiles: "not translated", "not compiled: ..." as above, or empty when a kernel came out, whose size
/// in bytes goes to `kernelSize` and whose count of machine instructions goes to `instructionCount`, if given.
/// `sendCount` receives how many of its instructions send messages, and `code` the kernel itself.
std::string CompileKernel(const SKernelCheck& check, uint32_t* kernelSize = nullptr, uint32_t* instructionCount = nullptr,
                          uint32_t* sendCount = nullptr, std::vector<uint8_t>* code = nullptr);

/// The inputs of each lane, drawn from the seed: the declared inputs (as planes across the screen in a pixel shader, whose
/// lanes lie in quads of one primitive, so that they share the planes), constant buffers, the declared constant registers
/// with what the shader's push table takes into them from the buffers, and a surface for every declared binding, so that the
/// model can be given all of it. A compute shader has a lane for each invocation of its declared thread group, other stages one
/// for each channel.
std::vector<SILEnvironment> DrawInputs(const CShader& shader, const SKernelCheck& check);

/// The constant buffers that the driver binds for the lanes, by their entry among the stage's constant-buffer entries (the
/// register of a range, the number of a numbered buffer, the slot of the immediate constants), as the machine reads them
/// through the binding table: by messages, and by the gather of pushed constants.
struct SBoundConstantBuffers
{
    std::map<uint32_t, std::span<const SILValue>> rows;
    /// On a stage table, where two sources of different rows take one entry, what they are; empty where each entry has one
    /// source, and on a register layout.
    std::string conflict;
    /// The rows of the immediate constants that the compile reported.
    std::vector<SILValue> immediates;
};

/// The constant buffers of `environment` by entry. A range takes the entry of its register, in space 0 or, on a stage
/// layout, whose entries hold one register of every space, in any space; a numbered buffer that of its number; with an
/// `output` that holds immediate constants, they take their slot's entry in place of the shader's own.
SBoundConstantBuffers BindConstantBuffers(const CShader& shader, const SILEnvironment& environment,
                                          const SCompilerOutputCommon* output);

/// What constant register `number` holds for the lanes: the value that they give, and in the channels that the shader's
/// push table fills, the rows of the buffers at the entries that it gathers them from. The compile may add to the push table
/// and to the immediate constants, so a model asks after it and gives the `output` that the compile filled: the rows of the
/// immediate constant buffer are then those that the record reports.
SILValue PushedConstantRegister(const CShader& shader, const SILEnvironment& environment, uint32_t number,
                                const SCompilerOutputCommon* output = nullptr);

/// The constant registers that the payload of a compiled shader carries, by the first of each pair of them: the pairs that
/// the shader declares, then those that hold the immediates that the compile pooled into constants.
std::vector<uint32_t> PushedConstantPairs(const CShader& shader);

/// Runs the IL of the shader on the lanes: pixel lanes by quads, compute lanes as one thread group, others one by one.
std::vector<SILResult> EvaluateLanes(const CShader& shader, const std::vector<SILEnvironment>& lanes);
/// The same lanes with zeros in what the IL never wrote, where the check's draw puts the pattern (`SIL_UNWRITTEN`).
std::vector<SILResult> EvaluateWithZerosUnwritten(const CShader& shader, std::vector<SILEnvironment> lanes);

/// The first difference between what the IL gives and what the machine gives, named by lane, register and channel; empty when
/// they agree. `tolerance` units in the last place are allowed between floats where the shader uses math functions, and
/// only in the channels and words that the lane's float arithmetic rounded (`SILResult::roundedChannels`,
/// `SILResult::roundedEmissions`, `SILSurface::rounded`); a lane whose filtered samples of cubes may move further
/// (`SILResult::cubeFilterSlack`) is allowed that much there.
std::string FindFirstDifference(const std::vector<SILResult>& expected, const std::vector<SILResult>& actual, uint32_t tolerance);

/// The first difference between the IL results of a shader and those of the shader that it was rewritten from, named as
/// `FindFirstDifference` names them (the earlier shader's as "the IL"); empty when they agree. A lane at which both stop on
/// the same fault agrees: the rewritten program keeps the earlier one's faults.
std::string FindDifferenceFromEarlier(const std::vector<SILResult>& earlier, const std::vector<SILResult>& rewritten);

/// Whether the shader uses an instruction whose result the machine only approximates, or computes with fewer roundings.
bool UsesMathFunctions(const CShader& shader);

} // namespace TARN::Test
