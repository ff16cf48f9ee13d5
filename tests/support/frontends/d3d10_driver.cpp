/*
 * Takes an unpacked shader through translation and the IL passes, on compiler contexts that live
 * as long as the driver object. The constructor opens both interfaces and creates the contexts,
 * Translate picks one of them for each shader, and Run adds the preparation and reports the step
 * that failed. For the Direct3D 12 path a pipeline layout is first derived from the token stream:
 * declared ranges are collected, shortened if need be, and turned into root parameters and
 * binding-table entries. That layout is a web of pointers into its own vectors, so it has to stay
 * in place and alive until translation returns.
 */
#include "tests/support/frontends/d3d10_driver.h"

#include "compiler/output/stage_entries.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader_compiler.h"
#include "frontends/d3d10/tokens/token_reader.h"
#include "tests/support/compiler/test_target.h"

#include <algorithm>

namespace TARN::Test
{
namespace
{

/// How many registers of an unbounded range get a place in the binding table.
constexpr uint32_t g_cUnboundedRangeSize = 16;
/// The places that the binding table has for the shader's own surfaces.
constexpr uint32_t g_cTableRoom = CShaderRegisterLayout::g_cTableIndexLimit - MakeStageLayout().constantBuffers.first;

// Nothing for operands that are not bound through descriptors, which is how FindDeclaredRanges
// passes over the rest of the stream.
std::optional<DESCRIPTOR_RANGE_TYPE> GetRangeType(D3D10_OPERAND_TYPE type)
{
    switch (type)
    {
    case D3D10_OPERAND_TYPE::RESOURCE: return DESCRIPTOR_RANGE_TYPE::RESOURCE;
    case D3D10_OPERAND_TYPE::UAV: return DESCRIPTOR_RANGE_TYPE::VIEW;
    case D3D10_OPERAND_TYPE::CONSTANT_BUFFER: return DESCRIPTOR_RANGE_TYPE::CONSTANT_BUFFER;
    case D3D10_OPERAND_TYPE::SAMPLER: return DESCRIPTOR_RANGE_TYPE::SAMPLER;
    default: return {};
    }
}

// Samplers would fall into the last arm, so callers leave them out beforehand.
BINDING_HEAP_ENTRY_KIND GetHeapKind(DESCRIPTOR_RANGE_TYPE type)
{
    return type == DESCRIPTOR_RANGE_TYPE::RESOURCE ? BINDING_HEAP_ENTRY_KIND::RESOURCE
           : type == DESCRIPTOR_RANGE_TYPE::VIEW   ? BINDING_HEAP_ENTRY_KIND::VIEW
                                                   : BINDING_HEAP_ENTRY_KIND::CONSTANT_BUFFER;
}

// A header that cannot be read gives no ranges. An instruction that cannot be decoded ends the
// walk, and the ranges found before it are kept.
std::vector<SDescriptorRange> FindDeclaredRanges(const SD3D10Shader& shader)
{
    std::vector<SDescriptorRange> ranges;
    CD3D10TokenReader reader;
    if (!reader.ReadHeader(shader.tokens.data()).Succeeded())
        return ranges;
    while (!reader.IsAtEnd())
    {
        SD3D10DecodedInstruction decoded;
        if (!reader.DecodeInstruction(decoded).Succeeded())
            break;
        const SD3D10Operand& operand = decoded.operands[0];
        // The operand type alone is not enough: a store to a view also has the view as its first
        // operand.
        if (const auto type = GetRangeType(operand.Type()); type && IsDeclaration(decoded.Opcode()))
        {
            const uint32_t first = operand.indices[1].value;
            const uint32_t last = operand.indices[2].value;
            // Both bounds are inclusive, hence the one added: registers 3 to 5 give 2 + 1 = 3. The
            // difference is capped before the addition, so the sum cannot wrap to zero and no
            // bounded range exceeds the table.
            const uint32_t count = last == UINT32_MAX ? g_cUnboundedRangeSize : std::min(last - first, g_cTableRoom - 1) + 1;
            ranges.push_back({*type, count, first, decoded.registerSpace, 0});
        }
    }
    return ranges;
}

/// Halves the longest ranges until all have a place in the binding table. Samplers take none.
void FitIntoTable(std::vector<SDescriptorRange>& ranges)
{
    // The limit is one for all ranges, so short ones keep their length. With 64 places and ranges
    // of 64, 64 and 3, the limits 64 and 32 give totals of 131 and 67, and 16 gives 35, which
    // fits.
    for (uint32_t longest = g_cTableRoom; longest != 0; longest /= 2)
    {
        uint64_t total = 0;
        for (SDescriptorRange& range : ranges)
        {
            if (range.type == DESCRIPTOR_RANGE_TYPE::SAMPLER)
                continue;
            range.count = std::min(range.count, longest);
            total += range.count;
        }
        if (total <= g_cTableRoom)
            return;
    }
}

/// The binding-table index of a range's first register where each register lies at the index of its number.
uint32_t PlaceAtRegisterNumber(const SDescriptorRange& range)
{
    constexpr SStageBindingTableLayout fixed = MakeStageLayout();
    const uint32_t first = range.type == DESCRIPTOR_RANGE_TYPE::CONSTANT_BUFFER ? fixed.constantBuffers.first
                           : range.type == DESCRIPTOR_RANGE_TYPE::VIEW          ? fixed.views.first
                                                                                : fixed.resources.first;
    return first + range.baseRegister;
}

/// The root binding that names a range of one register, if any.
const SRootBinding* FindRootBinding(const SDescriptorRange& range, std::span<const SRootBinding> rootBindings)
{
    // Root constants and a root descriptor can both stand for a constant buffer, so two parameter
    // types match that range type. A descriptor table names no single register and matches
    // nothing.
    const auto isOfType = [&](ROOT_PARAMETER_TYPE type) {
        switch (type)
        {
        case ROOT_PARAMETER_TYPE::CONSTANTS:
        case ROOT_PARAMETER_TYPE::CONSTANT_BUFFER: return range.type == DESCRIPTOR_RANGE_TYPE::CONSTANT_BUFFER;
        case ROOT_PARAMETER_TYPE::RESOURCE: return range.type == DESCRIPTOR_RANGE_TYPE::RESOURCE;
        case ROOT_PARAMETER_TYPE::VIEW: return range.type == DESCRIPTOR_RANGE_TYPE::VIEW;
        case ROOT_PARAMETER_TYPE::DESCRIPTOR_TABLE: break;
        }
        return false;
    };
    for (const SRootBinding& binding : rootBindings)
    {
        // The register space is not compared, so a binding applies to its number in whichever
        // space the range lies. The first match wins, and the result points into the caller's
        // span.
        if (range.count == 1 && range.baseRegister == binding.number && isOfType(binding.type))
            return &binding;
    }
    return nullptr;
}

} // namespace

CDerivedPipelineLayout::CDerivedPipelineLayout(const SD3D10Shader& shader, RANGE_PLACEMENT placement,
                                               std::span<const SRootBinding> rootBindings)
    : m_ranges(FindDeclaredRanges(shader))
{
    // Placed at their numbers, ranges of one register file may overlap: only where one and the same register of two spaces
    // is used would they meet.
    const bool isAtNumbers = placement == RANGE_PLACEMENT::AT_REGISTER_NUMBERS;
    // Shortening comes before the loop below, which copies the counts into the heap entries.
    if (!isAtNumbers)
        FitIntoTable(m_ranges);

    // The fixed surfaces lie where they do without a pipeline layout, and the shader's own follow them.
    constexpr SStageBindingTableLayout fixed = MakeStageLayout();
    m_heap.push_back({BINDING_HEAP_ENTRY_KIND::SAMPLER, fixed.renderTargets.Count(), 0, 0, fixed.renderTargets.first});
    uint32_t nextIndex = fixed.constantBuffers.first;
    for (const SDescriptorRange& range : m_ranges)
    {
        // The reference holds only for this pass of the loop, as the next emplace_back may move
        // the vector's elements.
        SRootParameter& parameter = m_parameters.emplace_back();
        if (const SRootBinding* root = FindRootBinding(range, rootBindings))
        {
            parameter.type = root->type;
            if (root->type == ROOT_PARAMETER_TYPE::CONSTANTS)
                parameter.constants = {range.baseRegister, range.space, root->valueCount};
            else
                parameter.descriptor = {range.baseRegister, range.space};
            // A register bound in the root signature gets no heap entry and does not advance
            // nextIndex.
            continue;
        }
        // Points into m_ranges, which must not grow or be reordered from here on.
        parameter.table = {1, &range};
        if (range.type == DESCRIPTOR_RANGE_TYPE::SAMPLER)
            continue;
        // One after another, ranges of 4 and 2 registers start at the first constant buffer index
        // and 4 past it, and the next one starts 6 past it. At register numbers, nextIndex has no
        // effect.
        const uint32_t index = isAtNumbers ? PlaceAtRegisterNumber(range) : nextIndex;
        m_heap.push_back({GetHeapKind(range.type), range.count, range.baseRegister, range.space, index});
        nextIndex += range.count;
    }

    // Addresses and sizes of the vectors are taken only now that both have stopped growing.
    m_root.parameterCount = static_cast<uint32_t>(m_parameters.size());
    m_root.parameters = m_parameters.data();
    m_description.rootSignature = &m_root;
    m_description.heaps[0] = {static_cast<uint32_t>(m_heap.size()), m_heap.data()};
    m_description.instrumentationBufferIndex = fixed.instrumentationBufferIndex;
    m_description.instrumentationCounterIndex = fixed.instrumentationCounterIndex;
    m_description.sharedMemoryIndex = fixed.sharedMemoryIndex;
    m_description.nullRenderTargetIndex = fixed.nullRenderTargetIndex;
}

ErrorCode PrepareD3D10Shader(CShader& shader)
{
    CShaderCompiler& compiler = *shader.GetCompiler();
    // Null for every stage but the hull shader, which has a preparation of its own.
    CHullShader* hull = CHullShader::From(shader);
    return hull ? PrepareHullForCompile(compiler, *hull) : compiler.PrepareShader(shader);
}

CD3D10Driver::CD3D10Driver(RENDER_CORE_FAMILY family) : CD3D10Driver(MakePlatform(family)) {}

CD3D10Driver::CD3D10Driver(const PLATFORM_STR& platform)
{
    const RENDER_CORE_FAMILY family = platform.renderCoreFamily;
    const SOpenCompilerRecord<SD3D10FunctionTable> open11 = {static_cast<uint32_t>(D3D10_INTERFACE_VERSION::LONG_SIGNATURES_A),
                                                             platform, &m_table11};
    const SOpenCompilerRecord<SD3D12FunctionTable> open12 = {0, platform, &m_table12};
    OpenCompiler10(&open11);
    OpenCompiler12(&open12);

    const SBindingTableLayout layouts = MakeBindingTableLayout();
    const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
    // The tables start out zeroed, so an entry that is still null after opening means that the
    // interface is not available, and its context stays null.
    if (m_table11.CreateShaderCompiler)
        m_table11.CreateShaderCompiler(&platform, &layouts, &adapter, &m_compiler11);
    if (m_table12.CreateShaderCompiler)
        m_table12.CreateShaderCompiler(&platform, &layouts, &adapter, &m_compiler12);
}

CD3D10Driver::~CD3D10Driver()
{
    // A context exists only if its table was filled, so the delete entry needs no test of its own.
    if (m_compiler11)
        m_table11.DeleteShaderCompiler(&m_compiler11);
    if (m_compiler12)
        m_table12.DeleteShaderCompiler(&m_compiler12);
}

ErrorCode CD3D10Driver::Translate(const SD3D10Shader& shader, CD3D10ShaderObject& object, RANGE_PLACEMENT placement,
                                  std::span<const SRootBinding> rootBindings) const
{
    const SD3D10Signature signature = shader.GetSignature();
    // The source only points to the tokens and the signature, so both have to outlive the
    // translation below.
    SD3D10ShaderSource source = {shader.tokens.data(), nullptr, &signature, SIGNATURE_FORM::LONG_ENTRIES};
    CShaderCompiler* compiler = m_compiler11;

    // Declared outside the branch because the source keeps a pointer to its description until the
    // translation. It is built in place, as the layout cannot be copied.
    std::optional<CDerivedPipelineLayout> pipelineLayout;
    if (m_table12.CreateShaderCompiler && CD3D10TokenReader::GetVersionType(source.tokens) == SHADER_VERSION_TYPE::VERSION_5)
    {
        source.pipelineLayout = &pipelineLayout.emplace(shader, placement, rootBindings).Get();
        compiler = m_compiler12;
    }
    // With the Direct3D 12 interface present but its context not created, this fails rather than
    // falling back to the other context.
    return compiler ? object.Translate(*compiler, shader.GetStage(), source) : ErrorCode::Failed();
}

const char* CD3D10Driver::Run(const SD3D10Shader& shader, const std::function<void(const CShader&)>& visitPrepared,
                              RANGE_PLACEMENT placement) const
{
    CD3D10ShaderObject object;
    if (!Translate(shader, object, placement).Succeeded())
        return "translation";
    if (!PrepareD3D10Shader(object.GetShader()).Succeeded())
        return "preparation";
    // An empty function would throw when called. The shader belongs to the local object, so the
    // visitor must not keep a reference to it.
    if (visitPrepared)
        visitPrepared(object.GetShader());
    return nullptr;
}

} // namespace TARN::Test
