// What an invocation reaches outside its registers: samples and loads of textures, buffers, views and shared memory with their
// stores, atomics and counters, the interpolated inputs of a pixel shader and its derivatives, and the vertices that a
// geometry shader emits.
#include "compiler/shader/shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "tests/support/il/evaluator_values.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

/// Where the level of detail of a sample comes from.
enum class LOD_SOURCE : uint8_t
{
    IMPLICIT, ///< the derivatives of the coordinates
    BIAS,     ///< the derivatives, with a bias
    EXPLICIT,
    GRADIENTS,
    ZERO,
};

// Positions of extra sources count up from 0, so -1 marks a source that a form lacks; -2 is taken
// by the w channel of the coordinates.
constexpr int8_t g_cNone = -1;
/// The spaces of ranges that are not declared.
constexpr uint32_t g_cUndeclaredSpaces = 0x80000000;
/// The stride of a structured buffer that the seed fills and nothing declares.
constexpr uint32_t g_cSeededStride = 16;
/// In place of the position of an extra source: the w channel of the coordinates.
constexpr int8_t g_cCoordinateW = -2;

/// The operands of a form of sample after its coordinates, resource and sampler, by position among those extra sources.
struct SSampleForm
{
    // A row for an opcode is also what sends it to Sample, since Answer asks FindSampleForm before
    // it tries the other groups.
    IL_OPCODE opcode;
    LOD_SOURCE lod = LOD_SOURCE::IMPLICIT;
    // With gradients this names the first of two sources in a row, the change in x and then the
    // change in y, so the next free position is two further on: SAMPLE_GRAD_CLAMP has its clamp at
    // 2.
    int8_t lodSource = g_cNone; ///< the bias, the level or the first gradient
    // The value that a comparing form tests against; a projecting form divides it by w, as it does
    // the coordinates.
    int8_t reference = g_cNone;
    // The least level that the sample may use, passed on as the minLod of the request.
    int8_t clamp = g_cNone;
    bool projects = false;
    bool gathers = false;
    bool hasOffsetSource = false; ///< source 1 holds per-pixel offsets
};

// The rows are filled by position, so a new field belongs at the end of the struct. The row of
// SAMPLE_BIAS_CLAMP reads: the bias is extra source 0, there is no reference, and the clamp is
// extra source 1. A row with nothing but its opcode takes its level from the derivatives and has
// no extra sources.
constexpr SSampleForm g_cSampleForms[] = {
    {SAMPLE},
    {SAMPLE_CLAMP, LOD_SOURCE::IMPLICIT, g_cNone, g_cNone, 0},
    {SAMPLE_BIAS, LOD_SOURCE::BIAS, 0},
    {SAMPLE_BIAS_CLAMP, LOD_SOURCE::BIAS, 0, g_cNone, 1},
    {SAMPLE_GRAD, LOD_SOURCE::GRADIENTS, 0},
    {SAMPLE_GRAD_CLAMP, LOD_SOURCE::GRADIENTS, 0, g_cNone, 2},
    {SAMPLE_LOD, LOD_SOURCE::EXPLICIT, 0},
    {SAMPLE_PROJ, LOD_SOURCE::IMPLICIT, g_cNone, g_cNone, g_cNone, true},
    {SAMPLE_CMP, LOD_SOURCE::IMPLICIT, g_cNone, 0},
    {SAMPLE_CMP_CLAMP, LOD_SOURCE::IMPLICIT, g_cNone, 0, 1},
    {SAMPLE_CMP_LOD_ZERO, LOD_SOURCE::ZERO, g_cNone, 0},
    // The Direct3D 9 forms keep the bias or the level in the w channel of their coordinates.
    {SAMPLE_CMP_BIAS, LOD_SOURCE::BIAS, g_cCoordinateW, 0},
    {SAMPLE_CMP_LOD, LOD_SOURCE::EXPLICIT, g_cCoordinateW, 0},
    {SAMPLE_PROJ_CMP, LOD_SOURCE::IMPLICIT, g_cNone, 0, g_cNone, true},
    {GATHER4, LOD_SOURCE::ZERO, g_cNone, g_cNone, g_cNone, false, true},
    {GATHER4_CMP, LOD_SOURCE::ZERO, g_cNone, 0, g_cNone, false, true},
    {GATHER4_OFFSET, LOD_SOURCE::ZERO, g_cNone, g_cNone, g_cNone, false, true, true},
    {GATHER4_OFFSET_CMP, LOD_SOURCE::ZERO, g_cNone, 0, g_cNone, false, true, true},
    {QUERY_LOD},
};

// Null for an opcode that does not sample. Sample and ImplicitLod dereference the result without a
// test, so they must be reached with an opcode of the table.
const SSampleForm* FindSampleForm(IL_OPCODE opcode)
{
    const auto* form = std::ranges::find(g_cSampleForms, opcode, &SSampleForm::opcode);
    return form == std::end(g_cSampleForms) ? nullptr : form;
}

std::array<float, g_cChannelCount> FloatsOf(const SILValue& value)
{
    return {value.Float(0), value.Float(1), value.Float(2), value.Float(3)};
}

std::array<int32_t, g_cChannelCount> IntsOf(const SILValue& value)
{
    return {value.Int(0), value.Int(1), value.Int(2), value.Int(3)};
}

/// Projected coordinates are divided by their w.
std::array<float, g_cChannelCount> Coordinates(const SILValue& value, const SSampleForm& form)
{
    std::array<float, g_cChannelCount> coordinates = FloatsOf(value);
    // The test of the form sits in the loop condition, so other forms leave the loop at once. The
    // w itself stays as it was: (2, 4, 6, 2) becomes (1, 2, 3, 2).
    for (uint32_t channel = 0; form.projects && channel < 3; ++channel)
        coordinates[channel] /= coordinates[3];
    return coordinates;
}

int32_t SignExtended(uint32_t word, uint32_t bits)
{
    // The field's top bit moves to bit 31, and the signed shift back copies it downwards. With 6
    // bits the shift is 26: 0x3F gives -1, 0x1F gives 31 and 0x20 gives -32. Bits above the field
    // are lost on the way, so the caller need not mask them. The width must be 1 to 32, as a shift
    // by 32 is undefined.
    const uint32_t shift = 32 - bits;
    return static_cast<int32_t>(word << shift) >> shift;
}

// Null for the other register types, samplers among them, and perhaps for a shader without
// declarations, so both callers test the pointer before they use it.
CShaderResourceDecl* ResourceDeclarationsOf(const CShader& shader, TYPE type)
{
    switch (type)
    {
    case TYPE::RESOURCE: return shader.GetResourceDeclarations();
    case TYPE::UAV: return shader.GetViewDeclarations();
    case TYPE::SHARED_MEMORY: return shader.GetStageSharedMemoryDeclarations();
    default: return nullptr;
    }
}

bool IsFloatReturn(SHADER_RESOURCE_RETURN_TYPE type)
{
    // The test works by exclusion: a return type that is not named here counts as float, and
    // SeedSurface then fills its texels with floats.
    return type != SHADER_RESOURCE_RETURN_TYPE::UINT && type != SHADER_RESOURCE_RETURN_TYPE::SINT &&
           type != SHADER_RESOURCE_RETURN_TYPE::RAW && type != SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
}

/// The value that an atomic leaves in memory.
std::optional<uint32_t> Combined(IL_OPCODE opcode, uint32_t old, uint32_t value, uint32_t compare)
{
    // Operands travel as unsigned words, and the signed forms must compare them as signed. Of
    // 0xFFFFFFFF and 1, the signed maximum is 1, as the first is -1, while the unsigned maximum is
    // 0xFFFFFFFF.
    const auto asInt = [](uint32_t word) { return static_cast<int32_t>(word); };
    switch (opcode)
    {
    case ATOMIC_AND:
    case ATOMIC_AND_RETURN: return old & value;
    case ATOMIC_OR:
    case ATOMIC_OR_RETURN: return old | value;
    case ATOMIC_XOR:
    case ATOMIC_XOR_RETURN: return old ^ value;
    case ATOMIC_ADD:
    case ATOMIC_ADD_RETURN: return old + value;
    // The operand is ignored. The subtraction is unsigned and wraps, so 0 becomes 0xFFFFFFFF.
    case ATOMIC_DEC_RETURN: return old - 1;
    case ATOMIC_MAX_I32:
    case ATOMIC_MAX_RETURN_I32: return static_cast<uint32_t>(std::max(asInt(old), asInt(value)));
    case ATOMIC_MIN_I32:
    case ATOMIC_MIN_RETURN_I32: return static_cast<uint32_t>(std::min(asInt(old), asInt(value)));
    case ATOMIC_MAX_U32:
    case ATOMIC_MAX_RETURN_U32: return std::max(old, value);
    case ATOMIC_MIN_U32:
    case ATOMIC_MIN_RETURN_U32: return std::min(old, value);
    case ATOMIC_EXCHANGE_RETURN: return value;
    case ATOMIC_CMP_STORE:
    // On a mismatch the old value is given back, so the caller can store the result without asking
    // whether the comparison held.
    case ATOMIC_CMP_EXCHANGE_RETURN: return old == compare ? value : old;
    // An empty result is how Atomic learns that an opcode is no atomic it can carry out.
    default: return {};
    }
}

// These two take two operands after the address, the value to compare with first and the value to
// store second; the other atomics use one at most.
constexpr bool ComparesAndStores(IL_OPCODE opcode)
{
    return opcode == ATOMIC_CMP_STORE || opcode == ATOMIC_CMP_EXCHANGE_RETURN;
}

} // namespace

/// A surface of the shape that the declaration gives, with small values that depend on the seed and the binding.
std::optional<SILSurface> SeedSurface(const CShader* shader, const SILBinding& binding, uint32_t seed, const SILSeedForm& form)
{
    // A seed of 0 turns seeding off, so that SurfaceOf reports an unbound surface instead of
    // inventing one.
    if (seed == 0)
        return {};
    // A view of texels is written where the invocations of a thread group point, up to its largest extent of 32.
    constexpr uint32_t g_cSeededViewExtent = 32;
    constexpr uint32_t g_cSeededLevels = 3;
    // This is 256 bytes for a buffer of words, and the same number serves as the width of a typed
    // buffer.
    constexpr uint32_t g_cSeededWords = 64;
    // The type goes into the hash beside the space and the number, so that a resource and a view
    // with the same number start from different input.
    const uint32_t hash = Mix(Mix(Mix(seed, static_cast<uint32_t>(binding.type)), binding.space), binding.number);

    // A binding that no declaration covers keeps the defaults of this object, and the tests below
    // read them as they would a declared one.
    SShaderResourceDeclType declaration;
    bool isDeclared = false;
    if (const CShaderResourceDecl* declarations = shader ? ResourceDeclarationsOf(*shader, binding.type) : nullptr)
    {
        // Before model 5.1 the binding is the declaration's number; from then on, the range that holds the register.
        for (uint32_t number = 0; number < declarations->GetResourceDeclSize() && !isDeclared; ++number)
        {
            // The two tests before the question mark together choose the rule. With a range that
            // holds registers 4 to 7 of space 0, binding 5 of space 0 matches that range, whatever
            // the range's own number. Shared memory is matched by number in every version, in step
            // with BindingOf, which gives it no range either.
            const bool holds = IsVersion5(shader) && binding.type != TYPE::SHARED_MEMORY
                                   ? declarations->IsDeclared(number) && declarations->GetSpace(number) == binding.space &&
                                         binding.number >= declarations->GetLBound(number) &&
                                         binding.number <= declarations->GetUBound(number)
                                   : number == binding.number && declarations->IsDeclared(number);
            if (holds)
            {
                // Setting the flag ends the loop through its condition, so the first declaration
                // that holds the binding wins.
                declaration = declarations->GetResourceDeclElement(number);
                isDeclared = true;
            }
        }
    }

    SILSurface surface;
    const SHADER_RESOURCE_RETURN_TYPE returnType = declaration.returnType;
    // Memory is kept as plain 32-bit words and everything else as texels. The rest of the
    // evaluator tells the two apart by whether the texels are empty, so a surface should fill just
    // one of them.
    const bool isMemory = binding.type == TYPE::SHARED_MEMORY || declaration.stride != 0 ||
                          returnType == SHADER_RESOURCE_RETURN_TYPE::RAW || returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
    if (isMemory || (isDeclared && declaration.resourceType == SHADER_RESOURCE_TYPE::NONE))
    {
        surface.type = SHADER_RESOURCE_TYPE::BUFFER;
        surface.stride = declaration.stride;
        uint32_t words = g_cSeededWords;
        // Shared memory gets the exact size that its declaration gives, so that an access past its
        // end is noticed. A stride of 16 and a count of 8 make 128 bytes, or 32 words; without a
        // stride the count is in bytes, and 64 of them make 16 words.
        if (binding.type == TYPE::SHARED_MEMORY && declaration.byteOrStructCount != 0)
            words = (declaration.stride ? declaration.stride * declaration.byteOrStructCount : declaration.byteOrStructCount) / 4;
        // Each word takes the first channel of a value of its own, made as an integer and not as a
        // float.
        for (uint32_t word = 0; word < words; ++word)
            surface.words.push_back(SmallValues(Mix(hash, word), false, form.isPositive).bits[0]);
        return surface;
    }

    // An undeclared binding that is not shared memory becomes a two-dimensional texture, which
    // holds floats.
    surface.type = isDeclared ? declaration.resourceType : SHADER_RESOURCE_TYPE::TEXTURE_2D;
    const uint32_t dimensions = CoordinateCount(surface.type);
    // A type without coordinates cannot be laid out as texels; the empty result makes SurfaceOf
    // fail.
    if (dimensions == 0)
        return {};
    // The requested extent applies to textures of one or two coordinates. Those with more keep the
    // default extent of the seed form, and views have the fixed extent above.
    const uint32_t extent = binding.type == TYPE::UAV ? g_cSeededViewExtent
                            : dimensions <= 2         ? form.textureExtent
                                                      : SILSeedForm().textureExtent;
    surface.width = extent;
    surface.height = dimensions >= 2 ? extent : 1;
    surface.depth = dimensions >= 3 ? extent : 1;
    surface.levels = surface.type == SHADER_RESOURCE_TYPE::BUFFER ? 1 : g_cSeededLevels;
    // A typed buffer is sized by its number of elements, so this replaces the extent chosen above.
    if (surface.type == SHADER_RESOURCE_TYPE::BUFFER)
        surface.width = g_cSeededWords;
    // A cube has six faces, each a layer, and an array of cubes gets two cubes. Other arrays get
    // two layers, so that a choice of layer can make a difference.
    surface.layers = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE         ? 6
                     : surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY ? 12
                     : LayerChannel(surface.type)                               ? 2
                                                                                : 1;
    const bool holdsFloats = !isDeclared || IsFloatReturn(returnType);
    // The size follows from the extents, the levels and the layers, so all of them need their
    // final values before this line.
    surface.texels.resize(surface.layers * surface.TexelsPerLayer());
    for (uint32_t texel = 0; texel < surface.texels.size(); ++texel)
        surface.texels[texel] = SmallValues(Mix(hash, texel), holdsFloats, form.isPositive);
    return surface;
}

// ---- Accesses

void CILInvocation::Access(const CShaderInstruction& instruction)
{
    // The record is completed before anything is answered, because the answer and the list of
    // effects both work from it. Bindings of destinations go in first and those of sources after
    // them, each in operand order. AccessMemory therefore finds its view last, and Sample finds
    // the resource at 0 and the sampler at 1.
    SILAccess access;
    access.opcode = instruction.GetOpcode();
    SShaderSwizzle resultSwizzle;
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        // A destination that is a binding is the view or memory that the instruction writes. Its
        // write mask goes into the detail, from which the stores later take the channels to
        // change.
        if (const SShaderDestinationOperand destination = instruction.GetDestination(index); IsBinding(destination.token.type))
        {
            access.bindings.push_back(Resolve(destination));
            access.detail = MaskBits(destination.token.writeMask);
        }
    }
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceOperand source = instruction.GetSource(index);
        // Sources that are bindings are left out of the values, so an index into the values counts
        // the plain operands alone: the coordinates of a sample are value 0, whatever the
        // positions of its resource and sampler.
        if (IsBinding(source.token.type))
            access.bindings.push_back(Resolve(source));
        else
            access.values.push_back(Read(instruction, index));
        // The swizzle of the resource reorders the channels of the answer. That of a sampler is
        // kept out, as it chooses the channel of a gather.
        if (IsBinding(source.token.type) && source.token.type != TYPE::SAMPLER)
            resultSwizzle = source.token.Swizzle();
    }
    // For a stream opcode the detail holds the number of the stream in place of a write mask.
    if (IsStreamOpcode(access.opcode))
        access.detail = instruction.GetAddressableStreamOutNo();
    for (const auto& [name, value] : m_registers)
    {
        // An emission carries the outputs as they stand at this moment, because later instructions
        // may overwrite them. The test needs the emitting opcodes to stay next to each other in
        // the enumeration.
        if (name.type == TYPE::OUTPUT && IsBetween(access.opcode, EMIT, EMIT_THEN_CUT_STREAM))
            access.values.push_back(value);
    }
    // A discarded pixel and a helper leave no trace outside: their effects are neither recorded
    // here nor carried out below.
    const bool isVisible = !m_result.isDiscarded && !isHelper;
    if (IsEffect(access.opcode) && isVisible)
        m_result.effects.push_back(access);

    // The answer comes from the environment's callback if there is one, and from the surfaces
    // otherwise. An effect of an invisible pixel gets a plain zero value without touching memory,
    // while its samples and loads still run, since the other pixels of the quad may need what
    // follows from them.
    std::optional<SILValue> answer;
    if (m_environment.respond)
        answer = instruction.GetDestinationCount() != 0 ? Respond(access) : SILValue();
    else if (isVisible || !IsEffect(access.opcode))
        answer = Answer(instruction, access);
    else
        answer = SILValue();
    // An empty answer means that a step on the way could not give a value; the destination then
    // keeps its old contents.
    if (!answer || instruction.GetDestinationCount() == 0)
        return;
    // A second destination that is no binding receives the mapping status: all of the access was mapped.
    Write(instruction, {SArithmeticResult::FLOATS, {Swizzled(*answer, resultSwizzle), SILValue::Splat(UINT32_MAX)}});
}

SILValue CILInvocation::Respond(const SILAccess& access) const
{
    return m_environment.respond(access);
}

std::optional<SILValue> CILInvocation::Answer(const CShaderInstruction& instruction, const SILAccess& access)
{
    const IL_OPCODE opcode = access.opcode;
    if (FindSampleForm(opcode))
        return Sample(instruction, access);
    // The range follows the order of the enumeration, so an opcode added between these two comes
    // here as well. The ones named singly lie outside it.
    if (IsBetween(opcode, LOAD_TEXEL, SAMPLE_POSITION) || opcode == LOAD_TEXEL_MS || opcode == BUFFER_SIZE ||
        opcode == RESOURCE_SIZE_MS_U32)
        return Query(instruction, access);
    // These give no value. The vertices and cuts of an emission are added to the result by Emit.
    if (opcode == SYNC || IsEmission(opcode))
        return SILValue();
    // Access writes a status of all ones for a mapped access. This turns that status into a true
    // of all ones, and any other word into 0.
    if (opcode == CHECK_ACCESS_MAPPED)
        return SILValue::Splat(access.values.at(0).bits[0] == UINT32_MAX ? UINT32_MAX : 0);
    if (IsBetween(opcode, LOAD_TYPED, ATOMIC_MIN_RETURN_U32) || opcode == LOAD_TYPED_VIA_SAMPLER || opcode == LOAD_TYPED_MS)
        return AccessMemory(instruction, access);
    Fail("the evaluator knows no meaning of " + OpcodeText(opcode));
    return {};
}

std::optional<SILBinding> CILInvocation::BindingOf(const SILRegister& name)
{
    // Here the register's number is the binding itself, in space 0. In the remaining cases the
    // number names a declared range, and the access part gives the register within its space.
    if (!IsVersion5(m_shader) || name.type == TYPE::SHARED_MEMORY || name.type == TYPE::RASTERIZER)
        return SILBinding{name.type, 0, name.number};
    const CShaderResourceBaseDecl* ranges = m_shader->GetDeclarationsByRegisterType(name.type);
    // With a seed, register 5 of an undeclared range 3 becomes number 5 in space 0x80000003. The
    // high bit keeps such spaces apart from declared ones below it, and the range number keeps two
    // undeclared ranges apart from each other.
    if (!ranges || !ranges->IsDeclared(name.number))
    {
        // Tests of passes leave ranges undeclared; each gets a space of its own, which only the seed fills.
        if (m_environment.seed != 0)
            return SILBinding{name.type, g_cUndeclaredSpaces | name.number, name.access};
        Fail("the range " + RegisterTypeText(name.type) + std::to_string(name.number) + " is not declared");
        return {};
    }
    const uint32_t lower = ranges->GetLBound(name.number);
    const uint32_t upper = ranges->GetUBound(name.number);
    // Both bounds are inclusive, and the access is the register's own number, not its distance
    // from the lower bound: a range of 4 to 7 accepts 4 and refuses 0.
    if (name.access < lower || name.access > upper)
    {
        Fail("register " + std::to_string(name.access) + " lies outside the range " + RegisterTypeText(name.type) +
             std::to_string(name.number) + ", which holds " + std::to_string(lower) + " to " + std::to_string(upper));
        return {};
    }
    return SILBinding{name.type, ranges->GetSpace(name.number), name.access};
}

SILSurface* CILInvocation::SurfaceOf(const SILBinding& binding)
{
    // A surface that was given, or seeded by an earlier access, is used as it stands, so stores
    // made before are seen by later loads.
    if (const auto present = m_shared.surfaces.find(binding); present != m_shared.surfaces.end())
        return &present->second;
    std::optional<SILSurface> seeded = SeedSurface(m_shader, binding, m_environment.seed);
    if (!seeded)
    {
        std::ostringstream text;
        text << "no surface is bound at " << binding;
        Fail(text.str());
        return nullptr;
    }
    // The binding is remembered as seeded because structuredAddress assumes a stride for such
    // surfaces, and for no others.
    m_shared.seeded.push_back(binding);
    return &m_shared.surfaces.emplace(binding, std::move(*seeded)).first->second;
}

std::optional<SILSampler> CILInvocation::SamplerOf(const SILRegister& name)
{
    const std::optional<SILBinding> binding = BindingOf(name);
    if (!binding)
        return {};
    if (const auto given = m_environment.samplers.find(*binding); given != m_environment.samplers.end())
        return given->second;
    // With a seed, a sampler that nobody gave has the default state. It is not stored, so this
    // path is taken again at the next use.
    if (m_environment.seed != 0)
        return SILSampler();
    std::ostringstream text;
    text << "no sampler is bound at " << *binding;
    Fail(text.str());
    return {};
}

// ---- Samples

float CILInvocation::ImplicitLod(const SILSurface& surface, uint32_t coordinateSource)
{
    // Outside a pixel shader there are no derivatives, and a sample takes the largest level.
    if (quad.empty())
        return m_shader && m_shader->GetStage() == SHADER_TYPE::PIXEL ? -INFINITY : 0;
    // The form comes from the opcode at which the sources were captured, so that a projecting
    // sample divides each lane by its own w before the differences are taken.
    const SSampleForm& form = *FindSampleForm(m_capturedOpcode);
    std::array<std::array<float, g_cChannelCount>, 3> corners;
    // Lanes 0, 1 and 2 are the top left pixel, its right neighbour and the one below. The fourth
    // is not needed, and every lane that asks gets the level of these three. Each must have
    // captured its sources first; otherwise at() throws.
    for (uint32_t lane = 0; lane < 3; ++lane)
        corners[lane] = Coordinates(quad[lane]->m_captured.at(coordinateSource), form);
    std::array<float, g_cChannelCount> ddx;
    std::array<float, g_cChannelCount> ddy;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // If the first coordinate is 0.25 in lane 0, 0.5 in lane 1 and 0.25 in lane 2, its change
        // is 0.25 in x and 0 in y.
        ddx[channel] = corners[1][channel] - corners[0][channel];
        ddy[channel] = corners[2][channel] - corners[0][channel];
    }
    return ComputeLod(surface, corners[0], ddx, ddy);
}

std::optional<SILValue> CILInvocation::Sample(const CShaderInstruction& instruction, const SILAccess& access)
{
    const SSampleForm& form = *FindSampleForm(access.opcode);
    // Exactly two bindings are expected, in the order in which Access met them: the resource, then
    // the sampler.
    if (access.bindings.size() != 2 || access.bindings[1].type != TYPE::SAMPLER)
    {
        Fail(OpcodeText(access.opcode) + " has no resource and sampler");
        return {};
    }
    const std::optional<SILBinding> binding = BindingOf(access.bindings[0]);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    const std::optional<SILSampler> sampler = SamplerOf(access.bindings[1]);
    if (!surface || !sampler)
        return {};

    // The values after the coordinates (and the per-pixel offsets of a gather) are the extra sources of the form.
    const uint32_t firstExtra = form.hasOffsetSource ? 2 : 1;
    // A position is turned into an index among the values. The clamp of SAMPLE_BIAS_CLAMP, at
    // position 1, is value 2; the reference of GATHER4_OFFSET_CMP, at position 0, is value 2 as
    // well, since its offsets take value 1. The caller must test for g_cNone first: -1 would wrap
    // to index 0 and read the coordinates.
    const auto extra = [&](int8_t position) -> float {
        if (position == g_cCoordinateW)
            return access.values.at(0).Float(3);
        const uint32_t index = firstExtra + static_cast<uint32_t>(position);
        if (index >= access.values.size())
        {
            Fail(OpcodeText(access.opcode) + " lacks a source");
            return 0;
        }
        return access.values[index].Float(0);
    };

    SILSampleRequest request;
    request.coordinates = Coordinates(access.values.at(0), form);
    request.offsets = {instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                       instruction.GetSourceAddressOffsetW()};
    if (form.hasOffsetSource)
    {
        // Only the low six bits of each channel count, as a signed number from -32 to 31, and they
        // are added to the offset in the instruction. A low field of 0x3F moves the gather by -1.
        for (uint32_t axis = 0; axis < 2; ++axis)
            request.offsets[axis] += SignExtended(access.values.at(1).bits[axis], 6);
    }
    // The w is read from the untouched source, because Coordinates works on a copy.
    if (form.reference != g_cNone)
        request.reference = extra(form.reference) / (form.projects ? access.values.at(0).Float(3) : 1);
    if (form.clamp != g_cNone)
        request.minLod = extra(form.clamp);
    switch (form.lod)
    {
    case LOD_SOURCE::IMPLICIT: request.lod = ImplicitLod(*surface, 0); break;
    // In a pixel shader without a quad the level is minus infinity, and stays so whatever finite
    // bias is added.
    case LOD_SOURCE::BIAS: request.lod = ImplicitLod(*surface, 0) + extra(form.lodSource); break;
    case LOD_SOURCE::EXPLICIT: request.lod = extra(form.lodSource); break;
    case LOD_SOURCE::ZERO: request.lod = 0; break;
    case LOD_SOURCE::GRADIENTS: {
        // The form names the first gradient alone, so the test below has to make sure that the one
        // after it exists too.
        const uint32_t first = firstExtra + static_cast<uint32_t>(form.lodSource);
        if (first + 1 >= access.values.size())
        {
            Fail(OpcodeText(access.opcode) + " lacks its gradients");
            return {};
        }
        request.lod =
            ComputeLod(*surface, request.coordinates, FloatsOf(access.values[first]), FloatsOf(access.values[first + 1]));
        break;
    }
    }
    // A missing extra source was reported through Fail while the lambda returned 0, so the
    // recorded error is the sole sign of it. Stopping here keeps that 0 from being used as a real
    // bias, level or reference.
    if (!m_result.error.empty())
        return {};

    std::string error;
    std::optional<SILValue> result;
    if (access.opcode == QUERY_LOD)
    {
        // The first channel is the level within the limits of the surface and sampler, the second
        // is the level as computed, before any limit.
        const std::array<float, 2> lods = ClampedLod(*surface, *sampler, request.lod, request.minLod);
        result = SILValue::Floats(lods[0], request.lod, 0, 0);
    }
    else if (form.gathers)
    {
        // The sampler's swizzle picks the channel that a gather returns.
        const SShaderSwizzle channels = instruction.GetSourceRegister(GetOpcodeSamplerSourceIndex(access.opcode)).Swizzle();
        result = GatherSurface(*surface, *sampler, request, ChannelIndex(channels.Select(SHADER_CHANNEL::X)), error);
    }
    else
    {
        result = SampleSurface(*surface, *sampler, request, error);
    }
    // The surface functions describe a failure in the string and know nothing of the instruction,
    // so its opcode is put in front here.
    if (!result)
        Fail(OpcodeText(access.opcode) + ": " + error);
    return result;
}

// ---- Queries

std::optional<SILValue> CILInvocation::Query(const CShaderInstruction& instruction, const SILAccess& access)
{
    const IL_OPCODE opcode = access.opcode;
    if (access.bindings.empty())
    {
        Fail(OpcodeText(opcode) + " has no resource");
        return {};
    }
    const bool asksRasterizer = access.bindings[0].type == TYPE::RASTERIZER;
    // The rasterizer has no surface, so its questions are answered from the state of the pixel,
    // before SurfaceOf could fail to find one or seed one.
    if (asksRasterizer && (opcode == SAMPLE_COUNT_F32 || opcode == SAMPLE_COUNT_U32 || opcode == SAMPLE_POSITION))
    {
        const uint32_t count = pixel.sampleCount;
        if (opcode == SAMPLE_COUNT_U32)
            return SILValue::Bits(count, 0, 0, 0);
        if (opcode == SAMPLE_COUNT_F32)
            return SILValue::Floats(static_cast<float>(count), 0, 0, 0);
        // The position is relative to the centre of the pixel, and is empty for a sample count
        // without a standard pattern.
        const std::optional<std::array<float, 2>> position = StandardSamplePosition(count, access.values.at(0).bits[0]);
        if (!position)
            Fail("there is no standard pattern of " + std::to_string(count) + " samples");
        return position ? std::optional(SILValue::Floats((*position)[0], (*position)[1], 0, 0)) : std::nullopt;
    }
    const std::optional<SILBinding> binding = BindingOf(access.bindings[0]);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    if (!surface)
        return {};

    switch (opcode)
    {
    case LOAD_TEXEL:
    case LOAD_TEXEL_MS: {
        std::array<int32_t, g_cChannelCount> at = IntsOf(access.values.at(0));
        const bool isBuffer = surface->type == SHADER_RESOURCE_TYPE::BUFFER;
        // The level is in the fourth channel of the address. Buffers and multisampled textures
        // have a single level, so whatever that channel holds is ignored for them.
        const uint32_t level = isBuffer || opcode == LOAD_TEXEL_MS ? 0 : static_cast<uint32_t>(at[3]);
        const std::array<int32_t, 3> offsets = {instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                                                instruction.GetSourceAddressOffsetW()};
        // The offsets of the instruction move the address of a texture; a buffer is read at the
        // index as given.
        for (uint32_t axis = 0; axis < CoordinateCount(surface->type) && !isBuffer; ++axis)
            at[axis] += offsets[axis];
        const uint32_t sample = opcode == LOAD_TEXEL_MS ? access.values.at(1).bits[0] : 0;
        if (surface->texels.empty())
            Fail(OpcodeText(opcode) + " reads a surface that has no texels");
        bool isInside = true;
        // A load outside is no failure: it is noted, and the evaluation goes on with the texel
        // that LoadTexel gave.
        const SILValue texel = LoadTexel(*surface, at, level, sample, &isInside);
        if (!isInside)
            NoteReadOutside(OpcodeText(opcode) + " outside its texture");
        return texel;
    }
    case RESOURCE_SIZE_F32:
    case RESOURCE_SIZE_U32:
    case RESOURCE_SIZE_RCP_F32:
    case RESOURCE_SIZE_MS_U32: {
        const std::array<uint32_t, g_cChannelCount> size = SurfaceSize(*surface, access.values.at(0).bits[0]);
        SILValue result = SILValue::Bits(size[0], size[1], size[2], size[3]);
        // With more than one sample, the fourth channel tells the number of samples instead of the
        // number of levels.
        if (opcode == RESOURCE_SIZE_MS_U32 && surface->samples > 1)
            result.bits[3] = surface->samples;
        if (opcode == RESOURCE_SIZE_F32 || opcode == RESOURCE_SIZE_RCP_F32)
        {
            const std::optional<uint32_t> layerChannel = LayerChannel(surface->type);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                // Up to here the sizes are integers; the float forms convert the number itself,
                // not its bits.
                const auto value = static_cast<float>(size[channel]);
                // The reciprocals are of the extents; the layer and level counts stay as they are.
                const bool isExtent = channel < CoordinateCount(surface->type) && channel != layerChannel;
                // An extent of 8 becomes 0.125, while an extent of 0 stays 0 and does not become
                // infinite. The test for an extent also works for types without layers, because no
                // number equals an empty optional.
                result.bits[channel] =
                    std::bit_cast<uint32_t>(opcode == RESOURCE_SIZE_RCP_F32 && isExtent && value != 0 ? 1 / value : value);
            }
        }
        return result;
    }
    case SAMPLE_COUNT_F32: return SILValue::Floats(static_cast<float>(surface->samples), 0, 0, 0);
    case SAMPLE_COUNT_U32: return SILValue::Bits(surface->samples, 0, 0, 0);
    case SAMPLE_POSITION: {
        const std::optional<std::array<float, 2>> position =
            StandardSamplePosition(surface->samples, access.values.at(0).bits[0]);
        if (!position)
            Fail("there is no standard pattern of " + std::to_string(surface->samples) + " samples");
        return position ? std::optional(SILValue::Floats((*position)[0], (*position)[1], 0, 0)) : std::nullopt;
    }
    case BUFFER_SIZE: {
        uint32_t elements = surface->width;
        // A surface of words is counted in elements of its stride: 64 words are 256 bytes, or 16
        // elements with a stride of 16. Without a stride the answer is the number of bytes.
        if (surface->texels.empty())
            elements = static_cast<uint32_t>(surface->words.size() * 4) / (surface->stride ? surface->stride : 1);
        return SILValue::Splat(elements);
    }
    default: Fail("the evaluator knows no meaning of " + OpcodeText(opcode)); return {};
    }
}

// ---- Memory

std::optional<SILValue> CILInvocation::AccessMemory(const CShaderInstruction&, const SILAccess& access)
{
    const IL_OPCODE opcode = access.opcode;
    if (access.bindings.empty())
    {
        Fail(OpcodeText(opcode) + " names no surface");
        return {};
    }
    // The view is the last binding: after the result of an atomic that returns one.
    const SILRegister& view = access.bindings.back();
    const std::optional<SILBinding> binding = BindingOf(view);
    SILSurface* surface = binding ? SurfaceOf(*binding) : nullptr;
    if (!surface)
        return {};
    // Each binding is listed once, however often it is written.
    const auto written = [&] {
        if (std::ranges::find(m_shared.written, *binding) == m_shared.written.end())
            m_shared.written.push_back(*binding);
    };
    const std::vector<SILValue>& values = access.values;
    // Every case asks this before it indexes the values, since a missing operand would otherwise
    // be read past the end of the vector.
    const auto needs = [&](size_t count) {
        if (values.size() < count)
            Fail(OpcodeText(opcode) + " lacks a source");
        return values.size() >= count;
    };

    // The byte address of a structured access is its element times the stride, plus its offset.
    const auto structuredAddress = [&](const SILValue& index, const SILValue& offset) -> std::optional<uint32_t> {
        // The surface's own stride comes first, then the one in the declaration. With a stride of
        // 16, element 3 at offset 4 lies at byte 52.
        uint32_t stride = surface->stride;
        if (const CShaderResourceDecl* declarations =
                m_shader && stride == 0 ? ResourceDeclarationsOf(*m_shader, view.type) : nullptr)
            stride = declarations->GetResourceStride(view.number);
        // The assumed stride is for seeded surfaces alone. One that the test gave without a
        // stride, and that is declared without one, fails below, because any address would be a
        // guess.
        if (stride == 0 && std::ranges::find(m_shared.seeded, *binding) != m_shared.seeded.end())
            stride = g_cSeededStride;
        if (stride == 0)
        {
            Fail(OpcodeText(opcode) + " on a surface without a stride");
            return {};
        }
        return index.bits[0] * stride + offset.bits[0];
    };
    const auto loadWords = [&](uint32_t address) {
        SILValue result;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            // The division drops the two low bits of the address, so bytes 16 to 19 all start at
            // word 4. Each channel is checked by itself, and those past the end read as 0.
            const uint64_t word = address / 4 + channel;
            result.bits[channel] = word < surface->words.size() ? surface->words[word] : 0;
        }
        // The load is noted if its first word is already outside. In a surface of 64 words, a load
        // at byte 248 gets two words and two zeros without a note, and one at byte 256 is noted.
        if (uint64_t{address} / 4 >= surface->words.size())
            NoteReadOutside(OpcodeText(opcode) + " outside its surface, at byte " + std::to_string(address));
        return result;
    };
    const auto storeWords = [&](uint32_t address, const SILValue& value) {
        for (const SHADER_CHANNEL channel : ChannelsOf(static_cast<SHADER_MASK>(access.detail)))
        {
            // A channel keeps its place whatever the mask leaves out: a store of x and z at byte
            // 16 changes words 4 and 6 and leaves word 5 alone. Words past the end are dropped.
            const uint64_t word = address / 4 + ChannelIndex(channel);
            if (word < surface->words.size())
                surface->words[word] = value.bits[ChannelIndex(channel)];
        }
        // The surface counts as written even if every word fell outside it.
        written();
        return SILValue();
    };

    switch (opcode)
    {
    case LOAD_TYPED:
    case LOAD_TYPED_VIA_SAMPLER:
    case LOAD_TYPED_MS: {
        // The multisampled load needs the sample's index as a second value.
        if (!needs(opcode == LOAD_TYPED_MS ? 2 : 1))
            return {};
        bool isInside = true;
        const SILValue texel =
            LoadTexel(*surface, IntsOf(values[0]), 0, opcode == LOAD_TYPED_MS ? values[1].bits[0] : 0, &isInside);
        if (!isInside)
            NoteReadOutside(OpcodeText(opcode) + " outside its surface");
        return texel;
    }
    case STORE_TYPED:
        if (!needs(2))
            return {};
        StoreTexel(*surface, IntsOf(values[0]), values[1], static_cast<SHADER_MASK>(access.detail));
        written();
        return SILValue();
    case LOAD_RAW: return needs(1) ? std::optional(loadWords(values[0].bits[0])) : std::nullopt;
    case LOAD_STRUCTURED: {
        // The count is tested first, and an empty address has already been reported, so both
        // simply pass on as an empty answer.
        const std::optional<uint32_t> address = needs(2) ? structuredAddress(values[0], values[1]) : std::nullopt;
        return address ? std::optional(loadWords(*address)) : std::nullopt;
    }
    case STORE_RAW: return needs(2) ? std::optional(storeWords(values[0].bits[0], values[1])) : std::nullopt;
    case STORE_STRUCTURED: {
        const std::optional<uint32_t> address = needs(3) ? structuredAddress(values[0], values[1]) : std::nullopt;
        return address ? std::optional(storeWords(*address, values[2])) : std::nullopt;
    }
    // An increment returns the count before the change and a decrement the count after it. From 5,
    // an increment returns 5 and leaves 6; a decrement then returns 5 again and so names the same
    // element.
    case COUNTER_INCREMENT: written(); return SILValue::Splat(surface->counter++);
    case COUNTER_DECREMENT: written(); return SILValue::Splat(--surface->counter);
    default: {
        // The decrement needs nothing but its address; the other atomics need at least one operand
        // as well.
        if (!needs(opcode == ATOMIC_DEC_RETURN ? 1 : 2))
            return {};
        // A structured view takes the element and the offset from the first two channels of the address.
        SILValue address = values[0];
        // Element 2 at offset 8 with a stride of 16 becomes byte 40. Without a stride the address
        // is already in bytes, and for texels it holds coordinates, so both go on unchanged.
        if (surface->texels.empty() && surface->stride != 0)
        {
            const std::optional<uint32_t> bytes =
                structuredAddress(SILValue::Splat(address.bits[0]), SILValue::Splat(address.bits[1]));
            if (!bytes)
                return {};
            address = SILValue::Splat(*bytes);
        }
        // The address is split off here, so that operand 0 in Atomic is the first one after it.
        std::optional<SILValue> old = Atomic(opcode, *surface, *binding, address, std::span(values).subspan(1));
        if (old)
            written();
        return old;
    }
    }
}

std::optional<SILValue> CILInvocation::Atomic(IL_OPCODE opcode, SILSurface& surface, const SILBinding& binding,
                                              const SILValue& address, std::span<const SILValue> operands)
{
    // The pointer stays null when the address lies outside the surface, which is handled once for
    // both kinds of storage further down.
    uint32_t* word = nullptr;
    if (!surface.texels.empty())
    {
        const std::array<int32_t, g_cChannelCount> at = IntsOf(address);
        const std::optional<uint32_t> layerChannel = LayerChannel(surface.type);
        std::array<int32_t, 3> texel = {};
        for (uint32_t axis = 0; axis < CoordinateCount(surface.type); ++axis)
            texel[axis] = at[axis];
        const int32_t layer = layerChannel ? at[*layerChannel] : 0;
        // A negative layer is refused before the cast, which would turn it into a huge index. Of
        // the texel found, the atomic works on the first channel.
        if (const std::optional<uint32_t> index =
                layer < 0 ? std::nullopt : surface.TexelIndex(0, static_cast<uint32_t>(layer), texel))
            word = &surface.texels[*index].bits[0];
    }
    else if (address.bits[0] / 4 < surface.words.size())
    {
        word = &surface.words[address.bits[0] / 4];
    }
    const bool compares = ComparesAndStores(opcode);
    const uint32_t value = operands.empty() ? 0 : operands[compares ? 1 : 0].bits[0];
    const uint32_t compare = compares ? operands[0].bits[0] : 0;
    if (compares && operands.size() < 2)
    {
        Fail(OpcodeText(opcode) + " lacks a source");
        return {};
    }
    // This trial on a value of 0 finds out whether the opcode is known at all. It comes before the
    // test of the address, so that an unknown opcode fails even when its address is outside.
    const std::optional<uint32_t> probe = Combined(opcode, 0, value, compare);
    if (!probe)
    {
        std::ostringstream text;
        text << "the evaluator knows no meaning of " << OpcodeText(opcode) << " on " << binding;
        Fail(text.str());
        return {};
    }
    // Outside the surface nothing is written, and the result is 0.
    if (!word)
    {
        NoteReadOutside(OpcodeText(opcode) + " outside its surface");
        return SILValue();
    }
    const uint32_t old = *word;
    *word = *Combined(opcode, old, value, compare);
    // The decrement returns what it has just stored, the others what was there before. From 5, a
    // decrement stores and returns 4.
    return SILValue::Splat(opcode == ATOMIC_DEC_RETURN ? *word : old);
}

// ---- Stage registers

void CILInvocation::Emit(const CShaderInstruction& instruction)
{
    if (m_result.isDiscarded || isHelper)
        return;
    const IL_OPCODE opcode = instruction.GetOpcode();
    // The plain opcodes have no stream operand and use stream 0.
    const uint32_t stream = IsStreamOpcode(opcode) ? instruction.GetAddressableStreamOutNo() : 0;
    // A vertex past the declared maximum is dropped; a cut still ends the strip.
    const auto* geometry = m_shader ? CGeometryShader::From(*m_shader) : nullptr;
    // A maximum of 0, which is also used when there is no geometry shader, means no limit.
    const uint32_t maximum = geometry ? geometry->GetGeometryData().maxOutputVertexCount : 0;
    const auto emitted = static_cast<uint32_t>(
        std::ranges::count_if(m_result.emissions, [](const SILEmission& emission) { return !emission.isCut; }));
    // An opcode that emits and then cuts passes both this test and the one at the end, so its
    // vertex is recorded before its cut. With a maximum of 3, the fourth vertex is left out, but
    // its cut is still added.
    if (opcode != CUT && opcode != CUT_STREAM && (maximum == 0 || emitted < maximum))
    {
        SILEmission& vertex = m_result.emissions.emplace_back(SILEmission{stream, false, {}});
        // The vertex gets copies of the outputs, and the registers are not cleared here, so an
        // output that is not written again has the same value in the next vertex.
        for (const auto& [name, value] : m_registers)
        {
            if (name.type == TYPE::OUTPUT)
                vertex.outputs[name.number] = value;
        }
    }
    if (opcode != EMIT && opcode != EMIT_STREAM)
        m_result.emissions.push_back({stream, true, {}});
}

void CILInvocation::CaptureQuadSources()
{
    // Old sources are dropped first, so an invocation that waits at no instruction has none left
    // over from an earlier stop.
    m_captured.clear();
    if (!m_waitingAt)
        return;
    m_capturedOpcode = m_waitingAt->GetOpcode();
    for (uint32_t index = 0; index < m_waitingAt->GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken token = m_waitingAt->GetSourceRegister(index);
        // A binding gets an empty place, so that the index here is that of the source in the
        // instruction. The values of an access, in contrast, skip the bindings.
        m_captured.push_back(IsBinding(token.type) ? SILValue() : Read(*m_waitingAt, index));
    }
}

void CILInvocation::Derive(const CShaderInstruction& instruction)
{
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL)
        return Fail(OpcodeText(instruction.GetOpcode()) + " outside a pixel shader");
    // Without a quad every pixel sees the same values, and the derivatives are 0.
    std::array<SILValue, 4> lanes;
    // The other lanes may have moved on or changed their registers, so the operand is taken from
    // what each of them captured. That must have happened in every lane before this runs.
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
        lanes[lane] = quad.empty() ? Read(instruction, 0) : quad[lane]->m_captured.at(0);
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool inX = opcode == DERIV_X || opcode == DERIV_X_COARSE || opcode == DERIV_X_FINE;
    // A coarse derivative is that of the quad's top left pixel; a fine one that of the pixel's own row or column. The plain
    // forms are coarse, as the translators take them.
    const bool isCoarse = opcode == DERIV_X || opcode == DERIV_Y || opcode == DERIV_X_COARSE || opcode == DERIV_Y_COARSE;
    // Lanes are numbered row by row: 0 and 1 above, 2 and 3 below.
    const uint32_t row = isCoarse ? 0 : quadLane / 2;
    const uint32_t column = isCoarse ? 0 : quadLane % 2;
    // For lane 3, a fine derivative in x is lane 3 minus lane 2, and one in y is lane 3 minus lane
    // 1. The coarse ones are lane 1 minus lane 0 and lane 2 minus lane 0 for every lane.
    const uint32_t from = inX ? row * 2 : column;
    const uint32_t to = inX ? row * 2 + 1 : column + 2;
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        result.values[0].bits[channel] = std::bit_cast<uint32_t>(lanes[to].Float(channel) - lanes[from].Float(channel));
    Write(instruction, result);
}

void CILInvocation::EvaluateAt(const CShaderInstruction& instruction)
{
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL)
        return Fail(OpcodeText(instruction.GetOpcode()) + " outside a pixel shader");
    const float centreX = static_cast<float>(pixel.x) + 0.5f;
    const float centreY = static_cast<float>(pixel.y) + 0.5f;
    std::array<float, 2> point = {centreX, centreY};
    switch (instruction.GetOpcode())
    {
    case EVAL_AT_OFFSET: {
        // The offset is in sixteenths of a pixel, in four signed bits.
        const SILValue offset = Read(instruction, 1);
        // A low field of 8 means -8 sixteenths, half a pixel back, and 7 means 7 sixteenths
        // forward.
        point = {centreX + static_cast<float>(SignExtended(offset.bits[0], 4)) / 16,
                 centreY + static_cast<float>(SignExtended(offset.bits[1], 4)) / 16};
        break;
    }
    case EVAL_AT_SAMPLE: {
        const std::optional<std::array<float, 2>> position =
            StandardSamplePosition(pixel.sampleCount, Read(instruction, 1).bits[0]);
        if (!position)
            return Fail("there is no standard pattern of " + std::to_string(pixel.sampleCount) + " samples");
        point = {centreX + (*position)[0], centreY + (*position)[1]};
        break;
    }
    default:
        // The remaining opcode evaluates at the centroid. If no position is known for the covered
        // sample, the centre stays in use.
        if (const std::optional<std::array<float, 2>> centroid = InterpolationPoint(SHADER_INTERPOLATION_MODE::LINEAR_CENTROID))
            point = *centroid;
        break;
    }
    // While this is set, Interpolate uses it instead of the point that belongs to the input's
    // mode. It has to be cleared right after the read, or later reads of inputs would be taken at
    // this point too.
    m_evaluationPoint = point;
    const SILValue value = Read(instruction, 0);
    m_evaluationPoint.reset();
    Write(instruction, {SArithmeticResult::FLOATS, {value, {}}});
}

std::optional<std::array<float, 2>> CILInvocation::InterpolationPoint(SHADER_INTERPOLATION_MODE mode) const
{
    using enum SHADER_INTERPOLATION_MODE;
    const std::array<float, 2> centre = {static_cast<float>(pixel.x) + 0.5f, static_cast<float>(pixel.y) + 0.5f};
    const auto at = [&](uint32_t sample) -> std::optional<std::array<float, 2>> {
        const std::optional<std::array<float, 2>> position = StandardSamplePosition(pixel.sampleCount, sample);
        if (!position)
            return {};
        return std::array{centre[0] + (*position)[0], centre[1] + (*position)[1]};
    };
    switch (mode)
    {
    case LINEAR_SAMPLE:
    case LINEAR_NO_PERSPECTIVE_SAMPLE: return at(pixel.sampleIndex);
    case LINEAR_CENTROID:
    case LINEAR_NO_PERSPECTIVE_CENTROID: {
        // A pixel that is covered in part is interpolated at its first covered sample.
        const uint32_t all = pixel.sampleCount >= 32 ? UINT32_MAX : (1u << pixel.sampleCount) - 1;
        // The centroid of a fully covered pixel is its centre, and so is that of a pixel without
        // coverage, which has no first sample. With 4 samples and a coverage of 0b0110 the lowest
        // set bit is 1, so sample 1 is used. Coverage bits past the sample count are masked off.
        if ((pixel.coverage & all) == all || (pixel.coverage & all) == 0)
            return centre;
        return at(static_cast<uint32_t>(std::countr_zero(pixel.coverage & all)));
    }
    default: return centre;
    }
}

std::optional<SILValue> CILInvocation::FetchPixelInput(const SILRegister& name) const
{
    // An empty result means that the planes do not provide this register.
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL || name.access != 0)
        return {};
    const auto plane = pixel.planes.find(name.number);
    if (plane == pixel.planes.end())
        return {};
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const SHADER_INTERPOLATION_MODE declared =
        inputs ? inputs->GetInterpolationMode(name.number) : SHADER_INTERPOLATION_MODE::NONE;
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The usage is asked for each channel, since one register can hold several inputs, and
        // each may have its own mode.
        const SHADER_USAGE usage =
            inputs ? inputs->GetUsage(name.number, static_cast<SHADER_CHANNEL>(channel)) : SHADER_USAGE::NONE;
        const std::optional<float> interpolated =
            Interpolate(plane->second, channel, ResolveInterpolationMode(declared, usage, channel));
        // One channel without a value makes the whole register empty, so a half-filled value is
        // never returned.
        if (!interpolated)
            return {};
        value.bits[channel] = std::bit_cast<uint32_t>(*interpolated);
    }
    return value;
}

SHADER_INTERPOLATION_MODE CILInvocation::ResolveInterpolationMode(SHADER_INTERPOLATION_MODE declared, SHADER_USAGE usage,
                                                                  uint32_t channel) const
{
    using enum SHADER_INTERPOLATION_MODE;
    // A declared mode wins; the usage matters only where the shader leaves the mode at its
    // default.
    if (declared != DEFAULT)
        return declared;
    switch (usage)
    {
    case SHADER_USAGE::POSITION: return LINEAR_NO_PERSPECTIVE;
    case SHADER_USAGE::TEXTURE_COORDINATE: return pixel.textureMode;
    case SHADER_USAGE::PRIMARY_COLOR: return pixel.colorMode;
    // The fourth channel of the secondary colour follows the mode of the fog, and the other three
    // that of the colours.
    case SHADER_USAGE::SECONDARY_COLOR: return channel == 3 ? pixel.fogMode : pixel.colorMode;
    case SHADER_USAGE::FOG_FACTOR: return pixel.fogMode;
    default: return CONSTANT;
    }
}

std::optional<float> CILInvocation::Interpolate(const SILPlane& plane, uint32_t channel, SHADER_INTERPOLATION_MODE mode) const
{
    using enum SHADER_INTERPOLATION_MODE;
    // A constant input is the origin as it stands: it needs no point and is not divided by
    // anything.
    if (mode == CONSTANT)
        return plane.origin.Float(channel);
    // The point of an evaluation instruction replaces only the place. Whether there is a
    // correction for perspective still depends on the mode.
    const std::optional<std::array<float, 2>> point = m_evaluationPoint ? m_evaluationPoint : InterpolationPoint(mode);
    if (!point)
        return {};
    // The origin is the value at position (0, 0) of the target, not at the pixel. An origin of 1
    // that grows by 0.5 per pixel in x, and not in y, is 2.25 at x = 2.5.
    const auto at = [&](const SILPlane& across, uint32_t component) {
        return across.origin.Float(component) + (*point)[0] * across.ddx[component] + (*point)[1] * across.ddy[component];
    };
    // A mode with perspective is corrected only if the pixel has a plane for the inverse of w.
    const bool hasPerspective = mode != LINEAR_NO_PERSPECTIVE && mode != LINEAR_NO_PERSPECTIVE_CENTROID &&
                                mode != LINEAR_NO_PERSPECTIVE_SAMPLE && pixel.inverseW;
    // Values divided by w change evenly across the screen, so both planes are evaluated at the
    // same point and then divided: 1 over an inverse w of 0.5 gives 2.
    return at(plane, channel) / (hasPerspective ? at(*pixel.inverseW, 0) : 1.0f);
}

} // namespace TARN
