// Plays a Direct3D 10, 11 or 12 driver for one GPU, as far as the prepared IL.
#pragma once

#include "frontends/d3d10/shader_object.h"
#include "tests/support/frontends/d3d10_container.h"

#include <functional>
#include <span>

namespace TARN::Test
{

/// Where a pipeline layout puts the ranges of a shader in the binding table.
enum class RANGE_PLACEMENT : uint8_t
{
    ONE_AFTER_ANOTHER,
    /// Each register at the index that the layout without a pipeline layout gives its number, as for a shader that
    /// `RewriteWithRanges` made, whose registers keep the numbers and so the places that they had in the earlier shader.
    AT_REGISTER_NUMBERS,
};

/// A register of one of the shader's single-register ranges that the pipeline layout binds in the root signature rather
/// than in a descriptor table: a constant buffer whose first values are root constants, or a constant buffer, resource or
/// view whose address is a root descriptor.
struct SRootBinding
{
    ROOT_PARAMETER_TYPE type = ROOT_PARAMETER_TYPE::CONSTANTS;
    uint32_t number = 0;
    uint32_t valueCount = 0; ///< Of root constants.
};

/// The pipeline layout that an application would write for a shader: a descriptor table for each range that it declares, or
/// a root parameter for a register that `rootBindings` names.
class CDerivedPipelineLayout
{
public:
    explicit CDerivedPipelineLayout(const SD3D10Shader& shader, RANGE_PLACEMENT placement = RANGE_PLACEMENT::ONE_AFTER_ANOTHER,
                                    std::span<const SRootBinding> rootBindings = {});
    CDerivedPipelineLayout(const CDerivedPipelineLayout&) = delete;

    const SPipelineLayoutDesc& Get() const { return m_description; }

private:
    std::vector<SDescriptorRange> m_ranges;
    std::vector<SRootParameter> m_parameters;
    std::vector<SBindingHeapEntry> m_heap;
    SRootSignature m_root = {};
    SPipelineLayoutDesc m_description = {};
};

/// Runs the IL passes, as the compile entry of the shader's stage does first of all.
ErrorCode PrepareD3D10Shader(CShader& shader);

class CD3D10Driver
{
public:
    /// Opens the compiler for both interfaces, and creates a context for each that the generation has.
    explicit CD3D10Driver(RENDER_CORE_FAMILY family);
    /// Of a given product and stepping.
    explicit CD3D10Driver(const PLATFORM_STR& platform);
    ~CD3D10Driver();
    CD3D10Driver(const CD3D10Driver&) = delete;

    /// A shader of model 5.1 goes through Direct3D 12 where the generation has it, with the pipeline layout derived from it.
    ErrorCode Translate(const SD3D10Shader& shader, CD3D10ShaderObject& object,
                        RANGE_PLACEMENT placement = RANGE_PLACEMENT::ONE_AFTER_ANOTHER,
                        std::span<const SRootBinding> rootBindings = {}) const;
    /// Translates and prepares, and shows the prepared shader to `visitPrepared`. Gives the name of the step that failed, or
    /// null.
    const char* Run(const SD3D10Shader& shader, const std::function<void(const CShader&)>& visitPrepared = {},
                    RANGE_PLACEMENT placement = RANGE_PLACEMENT::ONE_AFTER_ANOTHER) const;

private:
    SD3D10FunctionTable m_table11 = {};
    SD3D12FunctionTable m_table12 = {};
    CShaderCompiler* m_compiler11 = nullptr;
    CShaderCompiler* m_compiler12 = nullptr;
};

} // namespace TARN::Test
