#include "tests/support/kernel/kernel_inputs.h"

#include "tests/support/native/kernel_printer.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/constant_push_table.h"
#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/options.h"
#include "drivers/stage_drivers.h"
#include "frontends/d3d10/shader_entries.h"
#include "frontends/opengl/shader_preparation.h"
#include "frontends/opengl/state_translation.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/evaluator/evaluator_values.h"
#include "tests/support/il/text/il_names.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_liberties.h"
#include "tests/support/kernel/kernel_programs.h"
#include "tests/support/native/kernel_printer.h"
#include "translate/stages/simd_stage_translator.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace TARN::Test
{

namespace
{

using TYPE = IL_REGISTER_TYPE;
using STAGE = SHADER_TYPE;

/// How many registers of a range of bindings get a surface of their own.
constexpr uint32_t g_cDrawnRangeRegisters = 16;
/// The side of a texture that a shader only loads from.
constexpr uint32_t g_cLoadedTextureExtent = 32;
/// How many rows a constant buffer gets when its declaration gives no size: as many as a buffer can hold, so that a read at
/// a run-time index falls inside wherever the shader could read.
constexpr uint32_t g_cDrawnConstantRows = 4096;
/// The rows of the unit in which a register layout's views of constant buffers are sized: a view there spans whole units,
/// so a shader may read a little past the rows that its declaration gives, as a vertex shader's block read of one row does.
constexpr uint32_t g_cRegisterLayoutConstantRows = 16;
/// How far into its constant buffer a class instance's data starts, at most, in rows.
constexpr uint32_t g_cDrawnInstanceRows = 8;
/// The highest register number whose declaration the drawing looks at.
constexpr uint32_t g_cDrawnRegisterLimit = 128;
/// The vertices or control points that an input of a geometry, hull or domain shader gets, and its patch constants.
constexpr uint32_t g_cDrawnVertices = 32;
/// How many rounds of its lanes a long buffer holds an element for each lane: as many as the largest drawn integer.
constexpr uint32_t g_cLongBufferRounds = 8;
/// What a pixel input's slopes are drawn as, divided into a small float: from -1/4 to 1/4 a pixel, or for unit inputs from
/// -1/64 to 1/64.
constexpr float g_cSlopeScale = 16;
constexpr float g_cUnitSlopeScale = 256;

/// A multiple of 1/8 from -4 to 4.
float SmallFloat(uint32_t hash)
{
    return static_cast<float>(hash % 65) / 8 - 4;
}

/// A multiple of 1/8 from 1/8 to 4.
float PositiveFloat(uint32_t hash)
{
    return static_cast<float>(hash % 32 + 1) / 8;
}

/// A multiple of 1/32 from 1/4 to 3/4.
float UnitFloat(uint32_t hash)
{
    return static_cast<float>(hash % 17 + 8) / 32;
}

/// How floats are drawn.
enum class FLOAT_RANGE : uint8_t
{
    SMALL,    ///< from -4 to 4
    POSITIVE, ///< from 1/8 to 4
    UNIT,     ///< from 1/4 to 3/4
};

FLOAT_RANGE FloatRange(const SKernelCheck& check)
{
    if (check.drawsUnitFloats)
        return FLOAT_RANGE::UNIT;
    return check.drawsPositive ? FLOAT_RANGE::POSITIVE : FLOAT_RANGE::SMALL;
}

SILValue SmallFloats(uint32_t hash, FLOAT_RANGE range)
{
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        const uint32_t drawn = Mix(hash, channel);
        const float number = range == FLOAT_RANGE::UNIT       ? UnitFloat(drawn)
                             : range == FLOAT_RANGE::POSITIVE ? PositiveFloat(drawn)
                                                              : SmallFloat(drawn);
        value.bits[channel] = std::bit_cast<uint32_t>(number);
    }
    return value;
}

/// From 0 to 7, or above zero from 1 to 8.
SILValue SmallIntegers(uint32_t hash, bool isPositive)
{
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        value.bits[channel] = Mix(hash, channel) % 8 + (isPositive ? 1 : 0);
    return value;
}

/// Floats at the edges of what arithmetic must handle: zeros of both signs, infinities, a NaN, the smallest and largest
/// denormals, halves that round either way, and magnitudes past where integers and products stay exact.
constexpr uint32_t g_cEdgeFloats[] = {
    0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001, 0x807FFFFF, 0x3F000000,
    0xBF000000, 0x3FC00000, 0xC0200000, 0x4B800001, 0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x5F000000,
};
/// Integers at the edges of their ranges and of the shift counts.
constexpr uint32_t g_cEdgeIntegers[] = {
    0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000001, 0xFFFF, 0x10000, 31, 32, 33, 0xFFFFFFE0, 0x7FFFFFFE,
};
/// One channel in four that an edge draw gives an edge value.
constexpr uint32_t g_cEdgeShare = 4;

/// `value` with some of its channels, chosen by `hash`, replaced by edge values of its kind.
SILValue WithEdgeValues(SILValue value, uint32_t hash, bool isInteger)
{
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        const uint32_t drawn = Mix(Mix(hash, 0xED9E), channel);
        if (drawn % g_cEdgeShare != 0)
            continue;
        const uint32_t pick = drawn / g_cEdgeShare;
        value.bits[channel] =
            isInteger ? g_cEdgeIntegers[pick % std::size(g_cEdgeIntegers)] : g_cEdgeFloats[pick % std::size(g_cEdgeFloats)];
    }
    return value;
}

/// The bindings that a declaration stands for: its number before model 5.1, the registers of its range from then on.
std::vector<SILBinding> BindingsOf(const CShader& shader, TYPE type)
{
    std::vector<SILBinding> bindings;
    const CShaderResourceBaseDecl* ranges = shader.GetDeclarationsByRegisterType(type);
    for (const uint32_t number : DeclaredNumbers(ranges))
    {
        if (shader.GetVersion() < SHADER_VERSION_TYPE::VERSION_5 || type == TYPE::SHARED_MEMORY)
        {
            bindings.push_back({type, 0, number});
            continue;
        }
        const uint32_t lower = ranges->GetLBound(number);
        const uint32_t upper = std::min(ranges->GetUBound(number), lower + g_cDrawnRangeRegisters - 1);
        for (uint32_t reg = lower; reg <= upper; ++reg)
            bindings.push_back({type, ranges->GetSpace(number), reg});
    }
    return bindings;
}

/// A compute kernel is checked over its whole thread group, which its barriers need; other stages over the width.
uint32_t LaneCount(const CShader& shader, uint32_t width)
{
    if (shader.GetStage() != STAGE::COMPUTE)
        return width;
    const std::array<uint32_t, 3> size = GroupSize(shader, width);
    return size[0] * size[1] * size[2];
}

/// A buffer of words for `lanes` lanes: long enough that each lane can reach an element of its own (one of the buffer's
/// stride, or four words where it has none) and read four words from it, its words drawn as the inputs are.
void DrawWords(SILSurface& surface, uint32_t lanes, uint32_t hash, const std::function<SILValue(uint32_t)>& draw)
{
    constexpr uint32_t g_cWordsPerElement = 4;
    const uint32_t perLane = std::max<uint32_t>(surface.stride / sizeof(uint32_t), g_cWordsPerElement);
    surface.words.resize(std::max<size_t>(surface.words.size(), size_t{lanes} * perLane + g_cWordsPerElement));
    for (uint32_t word = 0; word < surface.words.size(); ++word)
        surface.words[word] = draw(Mix(hash, word)).bits[0];
}

/// `sampler` with a level bias, a least and a greatest level and its filters drawn from `hash`: biases up and down by
/// fractions and whole levels, clamps that hold the level within the middle of the drawn levels, or none, point or linear
/// filtering within a level, and point, linear or no filtering between levels (none reads the largest level alone).
SILSampler DrawSamplerState(SILSampler sampler, uint32_t hash)
{
    constexpr uint32_t g_cMipFilters = 3;
    constexpr float g_cBiases[] = {0.0f, 0.75f, -0.5f, 1.0f, -2.0f, 0.25f};
    constexpr float g_cLeast[] = {0.0f, 0.5f, 1.0f};
    constexpr float g_cGreatest[] = {1000.0f, 1.25f, 0.5f};
    sampler.lodBias = g_cBiases[Mix(hash, 0) % std::size(g_cBiases)];
    sampler.minLod = g_cLeast[Mix(hash, 1) % std::size(g_cLeast)];
    sampler.maxLod = g_cGreatest[Mix(hash, 2) % std::size(g_cGreatest)];
    const uint32_t mipFilter = Mix(hash, 3) % g_cMipFilters;
    sampler.mipFilter = mipFilter == 1 ? SIL_FILTER::LINEAR : SIL_FILTER::POINT;
    sampler.usesLevels = mipFilter != 2;
    sampler.filter = Mix(hash, 4) % 2 == 0 ? SIL_FILTER::POINT : SIL_FILTER::LINEAR;
    return sampler;
}

/// A drawn texture keeps only its largest level: which level a sample takes from its quad's derivatives is a rule that the
/// model of the machine does not know, and with one level both sides take that one.
SILSurface KeepFirstLevel(SILSurface surface)
{
    if (surface.levels <= 1 || surface.texels.empty())
        return surface;
    const std::array<uint32_t, 3> extent = surface.Extent(0);
    const size_t first = size_t{extent[0]} * extent[1] * extent[2] * surface.samples;
    const size_t perLayer = surface.TexelsPerLayer();
    std::vector<SILValue> texels;
    for (uint32_t layer = 0; layer < surface.layers; ++layer)
    {
        const auto start = surface.texels.begin() + static_cast<ptrdiff_t>(layer * perLayer);
        texels.insert(texels.end(), start, start + static_cast<ptrdiff_t>(first));
    }
    surface.texels = std::move(texels);
    surface.levels = 1;
    return surface;
}

/// The declared constant registers: drawn, and in the channels that the push table fills, the rows of the drawn buffers.
void DrawConstantRegisters(const CShader& shader, uint32_t seed, const std::function<SILValue(uint32_t)>& draw,
                           SILEnvironment& environment)
{
    for (const uint32_t number : DeclaredNumbers(shader.GetConstantRegisterDeclarations()))
    {
        environment.constantRegisters[number] = draw(Mix(Mix(seed, 0xC0), number));
        environment.constantRegisters[number] = PushedConstantRegister(shader, environment, number);
    }
}

/// The records of the class instances that the client writes into the interface constant buffer, below the slots of the
/// call sites: where an instance's data lies, as a constant buffer that the shader declares and a row in it, in x and y.
/// Drawn like any buffer's rows, they would send an instance's reads to buffers that are not there.
void DrawInstanceRecords(const CShader& shader, uint32_t seed, SILEnvironment& environment)
{
    const CShaderInterfaceDecl* interfaces = shader.GetInterfaceDeclarations();
    const uint32_t interfaceBuffer = shader.GetBindingInfo().stageLayout.interfaceConstantBufferOffset;
    const auto records = environment.constantBuffers.find(interfaceBuffer);
    if (!interfaces || records == environment.constantBuffers.end())
        return;
    uint32_t firstSlot = static_cast<uint32_t>(records->second.size());
    for (const uint32_t instance : DeclaredNumbers(interfaces))
    {
        SShaderInterfaceDeclType element;
        for (uint32_t callSite = 0; interfaces->GetElement(instance, element) && callSite < element.callSiteCount; ++callSite)
        {
            uint32_t slot = 0;
            if (shader.GetInterfaceSlot(instance, callSite, slot))
                firstSlot = std::min(firstSlot, slot);
        }
    }
    std::vector<uint32_t> dataBuffers;
    for (const auto& [number, rows] : environment.constantBuffers)
    {
        if (number != interfaceBuffer && number != shader.GetImmediateConstantBufferSlot() && !rows.empty())
            dataBuffers.push_back(number);
    }
    for (uint32_t row = 0; row < firstSlot && !dataBuffers.empty(); ++row)
    {
        const uint32_t hash = Mix(Mix(seed, 0x7415), row);
        const uint32_t buffer = dataBuffers[hash % dataBuffers.size()];
        SILValue& record = records->second[row];
        record.bits[0] = buffer;
        record.bits[1] = Mix(hash, 1) % std::min<uint32_t>(g_cDrawnInstanceRows, environment.constantBuffers[buffer].size());
    }
}

} // namespace

uint32_t Mix(uint32_t hash, uint32_t word)
{
    hash = (hash ^ word) * 0x9E3779B1u + 0x7F4A7C15u;
    return hash ^ hash >> 15;
}

std::vector<uint32_t> DeclaredNumbers(const CShaderDecl* declarations)
{
    std::vector<uint32_t> numbers;
    for (uint32_t number = 0; declarations && number < g_cDrawnRegisterLimit; ++number)
    {
        if (declarations->IsDeclared(number))
            numbers.push_back(number);
    }
    return numbers;
}

std::array<uint32_t, 3> GroupSize(const CShader& shader, uint32_t width)
{
    const CComputeShader* compute = CComputeShader::From(shader);
    const std::array<uint32_t, 3> declared = compute ? compute->GetComputeData().groupSize : std::array<uint32_t, 3>{};
    const uint64_t count = uint64_t{declared[0]} * declared[1] * declared[2];
    return count == 0 || count > g_cMaxThreadGroupSize ? std::array{width, 1u, 1u} : declared;
}

SBoundConstantBuffers BindConstantBuffers(const CShader& shader, const SILEnvironment& environment,
                                          const SCompilerOutputCommon* output)
{
    SBoundConstantBuffers bound;
    // A register layout binds the buffers of each space, and the immediate constants, apart; the entries here are then
    // where the model puts what the lanes give.
    const bool isStageTable = shader.GetBindingInfo().HasStageLayout();
    std::map<uint32_t, std::string> sources;
    const auto bind = [&](uint32_t entry, std::span<const SILValue> rows, std::string source) {
        const auto [taken, isFirst] = sources.emplace(entry, source);
        std::span<const SILValue>& held = bound.rows[entry];
        if (isStageTable && !isFirst && !std::ranges::equal(held, rows) && bound.conflict.empty())
            bound.conflict =
                "constant-buffer entry " + std::to_string(entry) + " is bound to " + taken->second + " and to " + source;
        // A later binding takes the entry, as the driver's does.
        held = rows;
        taken->second = std::move(source);
    };
    for (const auto& [binding, rows] : environment.constantBufferRanges)
    {
        if (binding.space == 0 || isStageTable)
            bind(binding.number, rows,
                 "the range of space " + std::to_string(binding.space) + " at register " + std::to_string(binding.number));
    }
    const uint32_t immediateSlot = shader.GetImmediateConstantBufferSlot();
    const bool reportsImmediates = output && output->immediateConstants && output->immediateConstantBytes != 0;
    for (const auto& [number, rows] : environment.constantBuffers)
    {
        // The lanes hold the shader's own immediate constants at their slot; the record's are the same and those that the
        // compile added.
        const bool isShadersImmediates = number == immediateSlot && shader.GetImmediateConstantCount() != 0;
        if (!(isShadersImmediates && reportsImmediates))
            bind(number, rows, isShadersImmediates ? "the immediate constants" : "constant buffer " + std::to_string(number));
    }
    if (reportsImmediates)
    {
        const uint32_t words = output->immediateConstantBytes / sizeof(uint32_t);
        bound.immediates.resize((words + g_cChannelCount - 1) / g_cChannelCount);
        for (uint32_t word = 0; word < words; ++word)
            bound.immediates[word / g_cChannelCount].bits[word % g_cChannelCount] = output->immediateConstants[word];
        bind(immediateSlot, bound.immediates, "the immediate constants");
    }
    return bound;
}

SILValue PushedConstantRegister(const CShader& shader, const SILEnvironment& environment, uint32_t number,
                                const SCompilerOutputCommon* output)
{
    const auto given = environment.constantRegisters.find(number);
    SILValue value = given != environment.constantRegisters.end() ? given->second : SILValue();
    const CConstantPushTable* table = shader.GetConstantBufferLayouts();
    if (!table || number >= table->Entries().size())
        return value;
    const SBoundConstantBuffers bound = BindConstantBuffers(shader, environment, output);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The machine gathers a pushed row from the entry of the buffer that the compile named for it; a row past the
        // buffer's end answers what a message that reads it there answers.
        const SPushSlot& slot = table->Entries()[number].slots[channel];
        if (!slot.IsAssigned())
            continue;
        const auto buffer = bound.rows.find(table->GetGatheredBuffer(slot.source.buffer));
        if (buffer == bound.rows.end())
            value.bits[channel] = 0;
        else if (slot.source.row < buffer->second.size())
            value.bits[channel] = buffer->second[slot.source.row].bits[slot.channel];
        else
            value.bits[channel] = environment.marksReadsOutside ? OutsideConstant(slot.source.row, slot.channel) : 0;
    }
    return value;
}

std::vector<uint32_t> PushedConstantPairs(const CShader& shader)
{
    std::vector<uint32_t> pairs;
    const CShaderFiniteDecl* constants = shader.GetConstantRegisterDeclarations();
    const auto isDeclared = [&](uint32_t number) {
        return constants && constants->GetCount() != 0 && constants->IsDeclared(number);
    };
    for (uint32_t first = 0; constants && constants->GetCount() != 0 && first <= constants->GetMaxNumber(); first += 2)
    {
        if (isDeclared(first) || isDeclared(first + 1))
            pairs.push_back(first);
    }
    const SPooledImmediates& pool = shader.GetProgramData().pooledImmediates;
    for (uint32_t first = pool.firstConstant & ~1u; first < pool.firstConstant + pool.constantCount; first += 2)
    {
        if (!isDeclared(first) && !isDeclared(first + 1))
            pairs.push_back(first);
    }
    return pairs;
}

std::optional<SILBinding> EarlierBinding(const std::vector<SRangedRegister>& rangedRegisters, const SILBinding& binding)
{
    std::optional<D3D10_OPERAND_TYPE> file;
    switch (binding.type)
    {
    case TYPE::CONSTANT_BUFFER: file = D3D10_OPERAND_TYPE::CONSTANT_BUFFER; break;
    case TYPE::SAMPLER: file = D3D10_OPERAND_TYPE::SAMPLER; break;
    case TYPE::RESOURCE: file = D3D10_OPERAND_TYPE::RESOURCE; break;
    case TYPE::UAV: file = D3D10_OPERAND_TYPE::UAV; break;
    default: break;
    }
    const SRangedRegister* ranged = file ? FindRangedRegister(rangedRegisters, *file, binding.space, binding.number) : nullptr;
    if (!ranged)
        return std::nullopt;
    return SILBinding{binding.type, 0, ranged->number};
}

void SetD3D9RuntimeConstants(const CShader& shader, uint32_t seed, std::vector<SILValue>& buffer)
{
    const SHardwareCapabilities& capabilities = shader.GetCompiler()->GetCapabilities();
    const uint32_t intBase = capabilities.d3d9FloatConstantCount;
    const uint32_t boolBase = intBase + capabilities.d3d9IntConstantCount;
    uint32_t hash = Mix(seed, 0x1000);
    for (uint32_t number = 0; number < capabilities.d3d9IntConstantCount; ++number)
    {
        hash = Mix(hash, number);
        if (intBase + number < buffer.size())
            buffer[intBase + number] = SILValue::Ints(static_cast<int32_t>(hash % 5), static_cast<int32_t>(hash / 5 % 8) - 2,
                                                      static_cast<int32_t>(hash / 40 % 5) - 2, 0);
    }
    for (uint32_t number = 0; number < capabilities.d3d9BoolConstantCount; ++number)
    {
        hash = Mix(hash, number + 0x100);
        if (boolBase + number / 4 < buffer.size())
            buffer[boolBase + number / 4].bits[number % 4] = hash % 2 != 0 ? std::bit_cast<uint32_t>(1.0f) : 0;
    }
}

std::vector<SILEnvironment> DrawInputs(const CShader& shader, const SKernelCheck& check)
{
    SILEnvironment common;
    const uint32_t seed = Mix(check.seed, 0x5EED);
    const auto draw = [&](uint32_t hash) {
        const SILValue value =
            check.drawsIntegers ? SmallIntegers(hash, check.drawsPositive) : SmallFloats(hash, FloatRange(check));
        return check.drawsEdgeValues ? WithEdgeValues(value, hash, check.drawsIntegers) : value;
    };
    common.seed = 0;
    common.stepLimit = check.stepLimit;
    common.dropsWritesOutsideArrays = check.dropsWritesOutsideArrays;
    // What a lane reads outside a view or resource is the mark of its place on both sides, so that a kernel that reaches
    // outside where the IL reaches inside, or the other way round, or outside elsewhere, computes something else.
    common.marksReadsOutside = true;
    // The machine keeps single denormals only where the program asks for it, and not before LoomC; elsewhere its float
    // arithmetic flushes them, which the IL allows.
    common.flushesDenormals = check.family < RENDER_CORE_FAMILY::LOOM_C ||
                              shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE) != TARN_FLOAT_DENORM_MODE::RETAIN;
    // A target that repairs its fraction so that it never reaches 1.0 owes every fraction the repair: the IL's fraction lies
    // below 1.0, and a compile that leaves the repair out gives what the IL does not allow.
    common.keepsFractionsBelowOne = KeepsFractionsBelowOne(shader);
    // An OpenGL program takes a bit field of 32 bits or more whole.
    common.takesWideBitFieldsWhole = shader.GetClient() == CLIENT::OPENGL;
    common.samplers = check.samplers;
    const bool isSecondGroup = check.drawsSecondGroup && shader.GetStage() == STAGE::COMPUTE;
    if (isSecondGroup)
        common.group.id = {1, 0, 0};
    common.group.laneCount = check.width;
    // A shader without samplers only loads from its textures, at thread ids or pixel positions and offsets: those are drawn
    // as large as views. Sampled ones stay small, whose filtering the model and the evaluator then work out alike.
    SILSeedForm form;
    form.isPositive = check.drawsPositive;
    if (BindingsOf(shader, TYPE::SAMPLER).empty())
        form.textureExtent = g_cLoadedTextureExtent;
    // Drawn sampler states change what a sample at a level that the shader gives reads only where the texture keeps its
    // levels. The levels of a sample that works them out from derivatives, and the levels of a cube, the model does not
    // serve, nor views of more than one level: those keep only the first. A level-of-detail query reads no texels, and the
    // levels hold its answer.
    const bool keepsLevels = check.drawsSamplerStates && !HasInstruction(shader, [](const CShaderInstruction& instruction) {
                                 const IL_OPCODE opcode = instruction.GetOpcode();
                                 return (HasImplicitLod(opcode) && opcode != IL_OPCODE::QUERY_LOD) ||
                                        opcode == IL_OPCODE::SAMPLE_GRAD || opcode == IL_OPCODE::SAMPLE_GRAD_CLAMP ||
                                        opcode == IL_OPCODE::SAMPLE_GRAD_CMP;
                             });
    for (const TYPE type : {TYPE::RESOURCE, TYPE::UAV, TYPE::SHARED_MEMORY})
    {
        for (const SILBinding& binding : BindingsOf(shader, type))
        {
            const std::optional<SILBinding> earlier = EarlierBinding(check.rangedRegisters, binding);
            if (const auto given = check.surfaces.find(binding); given != check.surfaces.end())
                common.surfaces[binding] = given->second;
            else if (std::optional<SILSurface> surface = SeedSurface(&shader, binding, seed, form, earlier))
            {
                if (!surface->words.empty() && type != TYPE::SHARED_MEMORY)
                    DrawWords(*surface,
                              LaneCount(shader, check.width) * (isSecondGroup ? 2 : 1) *
                                  (check.drawsLongBuffers ? g_cLongBufferRounds : 1),
                              Mix(Mix(seed, 0xB0F), earlier.value_or(binding).number), draw);
                const bool isCube = surface->type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE ||
                                    surface->type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY;
                const bool keepsOwnLevels = keepsLevels && type == TYPE::RESOURCE && !isCube;
                common.surfaces[binding] = keepsOwnLevels ? std::move(*surface) : KeepFirstLevel(std::move(*surface));
            }
        }
    }
    for (const auto& [binding, surface] : check.surfaces)
        common.surfaces.emplace(binding, surface);
    // A comparison that some drawn references pass and others fail; the samples that do not compare ignore it.
    SILSampler comparing;
    comparing.comparison = SIL_COMPARISON::LESS;
    for (const SILBinding& binding : BindingsOf(shader, TYPE::SAMPLER))
        common.samplers.emplace(
            binding, check.drawsSamplerStates ? DrawSamplerState(comparing, Mix(Mix(seed, 0x5A3), binding.number)) : comparing);

    const CShaderConstantBufferDecl* buffers = shader.GetConstantBufferDeclarations();
    for (const uint32_t number : DeclaredNumbers(buffers))
    {
        // A rewritten shader's buffers are as long as those of the earlier shader, whose declarations give no size.
        const bool isSized = buffers->GetSize(number) != 0 && check.rangedRegisters.empty();
        uint32_t rows = isSized ? std::min(buffers->GetSize(number), g_cDrawnConstantRows) : g_cDrawnConstantRows;
        if (shader.GetBindingInfo().HasRegisterLayout())
            rows = (rows + g_cRegisterLayoutConstantRows - 1) / g_cRegisterLayoutConstantRows * g_cRegisterLayoutConstantRows;
        const auto drawRows = [&](uint32_t drawnNumber) {
            std::vector<SILValue> values;
            for (uint32_t row = 0; row < rows; ++row)
                values.push_back(draw(Mix(Mix(seed, drawnNumber), row)));
            return values;
        };
        // The immediate constants and the buffer that interface calls read keep their slots from model 5.1 on too: what the
        // shader reads there is theirs, not a range's.
        const bool isImmediates = number == shader.GetImmediateConstantBufferSlot() && shader.GetImmediateConstantCount() != 0;
        const bool isInterfaceBuffer = number == shader.GetBindingInfo().stageLayout.interfaceConstantBufferOffset &&
                                       !DeclaredNumbers(shader.GetInterfaceDeclarations()).empty();
        if (shader.GetVersion() < SHADER_VERSION_TYPE::VERSION_5 || isImmediates || isInterfaceBuffer)
        {
            common.constantBuffers[number] = drawRows(number);
            continue;
        }
        const SILBinding range = {TYPE::CONSTANT_BUFFER, buffers->GetSpace(number), buffers->GetLBound(number)};
        if (check.rangedRegisters.empty())
        {
            // Each register of a range is a buffer of its own, as many as a range of textures gets; the first keeps the
            // declaration's draw.
            const uint32_t upper = std::min(buffers->GetUBound(number), range.number + g_cDrawnRangeRegisters - 1);
            for (uint32_t reg = range.number; reg <= upper; ++reg)
                common.constantBufferRanges[{TYPE::CONSTANT_BUFFER, range.space, reg}] =
                    drawRows(reg == range.number ? number : Mix(number, reg));
            continue;
        }
        // A rewritten shader's buffer is drawn in the register that it came from, as the earlier shader draws it.
        for (const SILBinding& binding : BindingsOf(shader, TYPE::CONSTANT_BUFFER))
        {
            const std::optional<SILBinding> earlier = EarlierBinding(check.rangedRegisters, binding);
            if (earlier && binding.space == range.space && binding.number >= range.number &&
                binding.number <= buffers->GetUBound(number))
                common.constantBufferRanges[binding] = drawRows(earlier->number);
        }
    }

    // The immediate constant buffer holds what the shader gives it, whoever reads it: the push table, or a message.
    if (shader.GetImmediateConstantCount() != 0)
    {
        const CWordArray& words = shader.GetProgramData().immediateConstants;
        std::vector<SILValue>& rows = common.constantBuffers[shader.GetImmediateConstantBufferSlot()];
        rows.assign((words.Size() + g_cChannelCount - 1) / g_cChannelCount, SILValue());
        for (uint32_t word = 0; word < words.Size(); ++word)
            rows[word / g_cChannelCount].bits[word % g_cChannelCount] = words.GetAt(word);
    }

    DrawInstanceRecords(shader, seed, common);
    // A Direct3D 9 runtime sets its integer and boolean registers as such, whatever the draw makes of the floats: a loop
    // that counts with a float's bits would not end.
    if (shader.GetClient() == CLIENT::D3D9 && common.constantBuffers.contains(0))
        SetD3D9RuntimeConstants(shader, seed, common.constantBuffers[0]);
    DrawConstantRegisters(shader, seed, draw, common);

    // Each interface is bound to one of its function tables, drawn from the seed; the kernel finds the bodies of the
    // bound tables through the call buffer that the model is given after the compile.
    for (const uint32_t number : DeclaredNumbers(shader.GetInterfaceDeclarations()))
    {
        SShaderInterfaceDeclType element;
        if (shader.GetInterfaceDeclarations()->GetElement(number, element) && element.tableCount != 0)
            common.boundTables[number] = Mix(Mix(seed, 0x1F7), number) % element.tableCount;
    }

    const bool isPixel = shader.GetStage() == STAGE::PIXEL;
    // The lanes of a geometry shader of several invocations run them in order, primitive after primitive: the invocations
    // of a primitive share its vertices and its id.
    const CGeometryShader* geometry = CGeometryShader::From(shader);
    const uint32_t invocations = geometry ? std::max(geometry->GetGeometryData().invocationCount, 1u) : 1;
    std::vector<SILEnvironment> lanes(LaneCount(shader, check.width), common);
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
    {
        SILEnvironment& environment = lanes[lane];
        const uint32_t laneSeed = Mix(seed, lane / invocations + 1);
        if (invocations > 1)
            environment.otherRegisters[{TYPE::GEOMETRY_INSTANCE_ID}] = SILValue::Splat(lane % invocations);
        // Everything is drawn here, so that the model can be given the same; what is not drawn reads as 0.
        const bool hasVertices =
            shader.GetStage() == STAGE::GEOMETRY || shader.GetStage() == STAGE::HULL || shader.GetStage() == STAGE::DOMAIN_SHADER;
        // The lanes of a domain check evaluate points of one patch: its control points, constants and primitive id are
        // theirs alike.
        const bool isDomain = shader.GetStage() == STAGE::DOMAIN_SHADER;
        const uint32_t patchSeed = isDomain ? Mix(seed, 0x9A7C) : laneSeed;
        // A hull shader declares its inputs in its phases; the signature holds them all.
        const CShaderDecl* drawnInputs = isPixel ? nullptr
                                         : shader.GetStage() == STAGE::HULL
                                             ? static_cast<const CShaderDecl*>(shader.GetInputSignature())
                                             : shader.GetInputDeclarations();
        for (const uint32_t number : DeclaredNumbers(drawnInputs))
        {
            environment.inputs[number] = draw(Mix(laneSeed, number));
            for (uint32_t vertex = 0; hasVertices && vertex < g_cDrawnVertices; ++vertex)
                environment.otherRegisters[{TYPE::INPUT, number, vertex}] = draw(Mix(Mix(patchSeed, number), vertex + 1));
            // An input of the first vertex is that vertex's, however the operand names it.
            if (hasVertices)
                environment.inputs[number] = environment.otherRegisters[{TYPE::INPUT, number, 0}];
        }
        for (uint32_t number = 0; isDomain && number < g_cDrawnVertices; ++number)
            environment.otherRegisters[{TYPE::INPUT_PATCH_CONSTANT, number}] = draw(Mix(Mix(patchSeed, number), 0xC0));
        environment.otherRegisters[{TYPE::PRIMITIVE_ID}] = SILValue::Splat(Mix(patchSeed, 0x1D) % 8);
        const float u = static_cast<float>(Mix(laneSeed, 0xD0) % 9) / 16;
        const float v = static_cast<float>(Mix(laneSeed, 0xD1) % 9) / 16;
        environment.otherRegisters[{TYPE::DOMAIN_POINT}] = SILValue::Floats(u, v, 1 - u - v, 0);
        // The pixels of a quad lie side by side, and quads lie in a row; all of them are of one primitive and share its planes.
        const uint32_t quad = lane / 4;
        environment.pixel.x = static_cast<int32_t>(quad * 2);
        environment.pixel.y = 0;
        // Every sample of the pixels is covered; the lanes of a quad are one of them, each quad the next, as a thread that
        // runs at each sample gets them.
        if (isPixel && check.sampleCount > 1)
        {
            environment.pixel.sampleCount = check.sampleCount;
            environment.pixel.coverage = check.sampleCount >= 32 ? UINT32_MAX : (1u << check.sampleCount) - 1;
            environment.pixel.sampleIndex = quad % check.sampleCount;
        }
        // The primitive's depth lies in the unit range, as the viewport leaves it; the position's z is that depth.
        if (isPixel)
        {
            const uint32_t depthSeed = Mix(seed, 0xDE97);
            const float origin = static_cast<float>(Mix(depthSeed, 0) % 9) / 16 + 0.25f;
            environment.pixel.depth = SILPlane{
                SILValue::Floats(origin, 0, 0, 0), {SmallFloat(Mix(depthSeed, 1)) / 256}, {SmallFloat(Mix(depthSeed, 2)) / 256}};
        }
        for (const uint32_t number : DeclaredNumbers(isPixel ? shader.GetInputDeclarations() : nullptr))
        {
            const uint32_t planeSeed = Mix(Mix(seed, 0x9A7E), number);
            const CShaderInputDecl& inputs = *shader.GetInputDeclarations();
            // An input that is not interpolated takes its value as the inputs of other stages take theirs, integers where the
            // draw is of integers: a shader that indexes or loads with it reads the provoking vertex's bits.
            const bool isConstant = inputs.GetInterpolationMode(number) == SHADER_INTERPOLATION_MODE::CONSTANT;
            SILPlane plane{isConstant ? draw(planeSeed) : SmallFloats(planeSeed, FloatRange(check)), {}, {}};
            // Unit inputs stay within 1/16 of their origin over the thread's pixels.
            const float slopeScale = check.drawsUnitFloats ? g_cUnitSlopeScale : g_cSlopeScale;
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                plane.ddx[channel] = SmallFloat(Mix(planeSeed, channel + 4)) / slopeScale;
                plane.ddy[channel] = SmallFloat(Mix(planeSeed, channel + 8)) / slopeScale;
                // The x and y of the position are the screen's: of the pixel's centre, or for Direct3D 9 of its corner, which
                // that client puts at whole coordinates.
                const bool isPosition = inputs.GetUsage(number, static_cast<SHADER_CHANNEL>(channel)) == SHADER_USAGE::POSITION;
                if (channel < 2 && isPosition)
                {
                    plane.origin.bits[channel] = std::bit_cast<uint32_t>(shader.GetClient() == CLIENT::D3D9 ? -0.5f : 0.0f);
                    plane.ddx[channel] = channel == 0 ? 1.0f : 0.0f;
                    plane.ddy[channel] = channel == 1 ? 1.0f : 0.0f;
                }
                if (channel == 2 && isPosition)
                {
                    const SILPlane& depth = *environment.pixel.depth;
                    plane.origin.bits[channel] = depth.origin.bits[0];
                    plane.ddx[channel] = depth.ddx[0];
                    plane.ddy[channel] = depth.ddy[0];
                }
            }
            // The face input is the machine's, not interpolated, the side drawn with the primitive: for Direct3D 10 and
            // later a boolean (all bits for a front-facing primitive), for the other clients 1.0 or -1.0. Direct3D 10 may
            // pack it into any channel, beside other system values.
            const bool isBack = (Mix(planeSeed, 0xFACE) & 1) != 0;
            const uint32_t side =
                IsD3D10OrLater(shader.GetClient()) ? (isBack ? 0 : 0xFFFFFFFF) : std::bit_cast<uint32_t>(isBack ? -1.0f : 1.0f);
            // So is the sample index, the lane's sample.
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                const SHADER_USAGE usage = inputs.GetUsage(number, static_cast<SHADER_CHANNEL>(channel));
                if (usage != SHADER_USAGE::FRONT_FACE && usage != SHADER_USAGE::SAMPLE_INDEX)
                    continue;
                plane.origin.bits[channel] = usage == SHADER_USAGE::FRONT_FACE ? side : environment.pixel.sampleIndex;
                plane.ddx[channel] = 0.0f;
                plane.ddy[channel] = 0.0f;
            }
            environment.pixel.planes[number] = plane;
        }
        // Inputs that leave their mode to the pipeline take the compile's state, where it names a mode.
        const SPixelShaderInputState& state = check.state.pixel;
        const auto take = [](SHADER_INTERPOLATION_MODE& mode, SHADER_INTERPOLATION_MODE given) {
            if (given != SHADER_INTERPOLATION_MODE::NONE)
                mode = given;
        };
        take(environment.pixel.textureMode, state.textureInterpolation);
        take(environment.pixel.colorMode, state.colorInterpolation);
        take(environment.pixel.fogMode, state.fogInterpolation);
    }
    return lanes;
}

/// Writes into the interface constant buffer of the lanes what the driver's update of the call buffer writes for the tables
/// that they bind: in the slot of every interface instance and call site, the distances from the call site to the body
/// that the bound table gives it, one for each kernel variant. The compile has left them in the entries of the shader's
/// function tables.
void WriteCallBuffer(const CShader& shader, std::vector<SILEnvironment>& lanes)
{
    const CShaderInterfaceDecl* interfaces = shader.GetInterfaceDeclarations();
    const CShaderFunctionTableDecl* tables = shader.GetFunctionTableDeclarations();
    if (!interfaces || !tables)
        return;
    const uint32_t buffer = shader.GetBindingInfo().stageLayout.interfaceConstantBufferOffset;
    for (SILEnvironment& lane : lanes)
    {
        for (const uint32_t instance : DeclaredNumbers(interfaces))
        {
            SShaderInterfaceDeclType element;
            if (!interfaces->GetElement(instance, element) || element.tableCount == 0)
                continue;
            const auto bound = lane.boundTables.find(instance);
            const uint32_t choice = bound == lane.boundTables.end() ? 0 : bound->second;
            for (uint32_t callSite = 0; callSite < element.callSiteCount && choice < element.tableCount; ++callSite)
            {
                uint32_t slot = 0;
                uint32_t distances[3] = {};
                if (!shader.GetInterfaceSlot(instance, callSite, slot) ||
                    !tables->GetEntry(element.tables[choice], callSite, distances))
                    continue;
                std::vector<SILValue>& rows = lane.constantBuffers[buffer];
                if (rows.size() <= slot)
                    rows.resize(slot + 1);
                std::copy(std::begin(distances), std::end(distances), rows[slot].bits.begin());
            }
        }
    }
}

} // namespace TARN::Test
