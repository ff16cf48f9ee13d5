// From a token stream to an output record, for each stage and generation. The entries of both function tables end here.
#pragma once

#include "compiler/output/delete_output.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/shader_compiler.h"
#include "frontends/d3d10/pixel_constant_layout.h"
#include "frontends/d3d10/shader_object.h"
#include "support/status.h"

#include <algorithm>
#include <tuple>

namespace TARN::D3D10
{

/// The output records of a generation, in the order of the stages.
template <class... Records>
struct SGeneration
{
    // The numeric value of the stage picks the tuple element, so the record arguments must follow
    // the order of the enumerators. Value 2, for example, picks the third argument, which is the
    // pixel record in the generations below.
    template <SHADER_TYPE Stage>
    using Record = std::tuple_element_t<static_cast<size_t>(Stage), std::tuple<Records...>>;
};

/// Also serves LoomB.
struct SLoomA
    : SGeneration<SCompilerOutputVertexShader_LoomA, SCompilerOutputGeometryShader_LoomA, SCompilerOutputPixelShader_LoomA,
                  SCompilerOutputHullShader_LoomA, SCompilerOutputDomainShader_LoomA, SCompilerOutputComputeShader_LoomA>
{
    // Read by CreateCompute: where this is false, the caller's group words are left out and the
    // compile sees zeros.
    static constexpr bool g_cPassesGroupRecord = true;
    // The pack is handed on as lvalues, so the record pointer of TranslateAndCompile arrives by
    // reference and the compile can fill it in.
    static ErrorCode Compile(auto& shader, auto&&... arguments) { return shader.Compile_LoomA(arguments...); }
    // Overload resolution prefers this more specialized form for a CComputeShader, so compute goes
    // to Compile and the other stages go to Compile_LoomA. It depends on the static type, which is
    // why callers ask GetShader for the stage's class.
    static ErrorCode Compile(CComputeShader& shader, auto&&... arguments) { return shader.Compile(arguments...); }
};

struct SLoomC
    : SGeneration<SCompilerOutputVertexShader_LoomC, SCompilerOutputGeometryShader_LoomC, SCompilerOutputPixelShader_LoomC,
                  SCompilerOutputHullShader_LoomC, SCompilerOutputDomainShader_LoomC, SCompilerOutputComputeShader_LoomC>
{
    static constexpr bool g_cPassesGroupRecord = false;
    static ErrorCode Compile(auto& shader, auto&&... arguments) { return shader.Compile_LoomC(arguments...); }
};

struct SLoomD
    : SGeneration<SCompilerOutputVertexShader_LoomD, SCompilerOutputGeometryShader_LoomD, SCompilerOutputPixelShader_LoomD,
                  SCompilerOutputHullShader_LoomD, SCompilerOutputDomainShader_LoomD, SCompilerOutputComputeShader_LoomD>
{
    static constexpr bool g_cPassesGroupRecord = true;
    static ErrorCode Compile(auto& shader, auto&&... arguments) { return shader.Compile_LoomD(arguments...); }
};

/// Direct3D shaders do not depend on pipeline state, so every compile gets an empty one.
template <class Generation>
class CShaderEntries
{
public:
    /// For the vertex, geometry, hull and domain stages.
    template <SHADER_TYPE Stage>
    static bool Create(CShaderCompiler* compiler, const SD3D10ShaderSource& source, OPTIMIZER_LEVEL level,
                       SCompilerOutputCommon** output)
    {
        // The record's type follows from the stage, so the branches must be discarded at compile
        // time: a vertex compile need not accept a hull record. The last branch takes whatever
        // stage is left, so pixel and compute must use their own functions below.
        return TranslateAndCompile<Stage>(compiler, source, output, [&](CD3D10ShaderObject& object, auto*& record) {
            if constexpr (Stage == SHADER_TYPE::VERTEX)
                return Generation::Compile(object.GetShader<CVertexShader>(), level, SVertexShaderInputState{}, record);
            else if constexpr (Stage == SHADER_TYPE::GEOMETRY)
                return Generation::Compile(object.GetShader<CGeometryShader>(), level, SGeometryShaderInputState{}, record);
            else if constexpr (Stage == SHADER_TYPE::HULL)
                return Generation::Compile(object.GetShader<CHullShader>(), level, SHullShaderInputState{}, record);
            else
                return Generation::Compile(object.GetShader<CDomainShader>(), level, SDomainShaderInputState{}, record);
        });
    }

    /// `source` lacks the tokens and the stream output, which both come from `record`.
    template <class StreamOutput>
    static bool CreateWithStreamOutput(CShaderCompiler* compiler, SD3D10ShaderSource source, const StreamOutput* record,
                                       OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
    {
        // `output` is checked here as well as in TranslateAndCompile, because the path without
        // tokens writes to it and returns early.
        if (!record || !output)
            return false;
        // Streaming out what the previous stage wrote takes no code.
        if (!record->tokens)
        {
            *output = nullptr;
            // Success with a null output means that no shader is needed, so callers must tell
            // failure by the return value and not by the pointer.
            return true;
        }
        source.tokens = record->tokens;
        // `source` is a copy, so the caller's own stays unchanged. The type of the record picks
        // the field, and the caller leaves both fields empty to keep to the limit of one.
        if constexpr (std::is_same_v<StreamOutput, SD3D10StreamOutput>)
            source.singleStreamOutput = record;
        else
            source.streamOutput = record;
        return Create<SHADER_TYPE::GEOMETRY>(compiler, source, level, output);
    }

    static bool CreatePixel(CShaderCompiler* compiler, const SD3D10ShaderSource& source, OPTIMIZER_LEVEL level,
                            SIMD_LEVEL simdLevel, const SD3D10PixelClientRecord* clientRecord, SCompilerOutputCommon** output,
                            SPixelConstantLayout** constantLayout)
    {
        const auto compile = [&](CD3D10ShaderObject& object, auto*& record) {
            CPixelShader& shader = object.GetShader<CPixelShader>();
            // The block must be in the shader before the compile below. The bit cast builds only
            // while the client record and the block have the same size.
            if (clientRecord)
                shader.GetPixelData().clientBlock = std::bit_cast<SClientPixelBlock>(*clientRecord);
            TARN_TRY(Generation::Compile(shader, level, simdLevel, SPixelShaderInputState{}, record));
            // The constant layout is worked out from the record, so a compile that succeeds
            // without one still has to end as a failure.
            TARN_REQUIRE(record);
            *constantLayout = CreatePixelConstantLayout(*compiler, *record);
            // Running out of memory for the layout fails the whole creation, and
            // TranslateAndCompile then deletes the finished record.
            return ErrorCode::Allocated(*constantLayout != nullptr);
        };
        // Tested first because the lambda writes through `constantLayout` without a check of its
        // own.
        return constantLayout && TranslateAndCompile<SHADER_TYPE::PIXEL>(compiler, source, output, compile);
    }

    static bool CreateCompute(CShaderCompiler* compiler, const SD3D10ShaderSource& source, const SD3D10ComputeGroupRecord* group,
                              OPTIMIZER_LEVEL level, SCompilerOutputCommon** output)
    {
        SComputeDispatchRecord dispatch = {};
        // With no group, or for LoomC, the dispatch record stays all zero and the compile still
        // goes ahead.
        if (group && Generation::g_cPassesGroupRecord)
            std::copy(std::begin(group->words), std::end(group->words), dispatch.groupWords);
        return TranslateAndCompile<SHADER_TYPE::COMPUTE>(
            compiler, source, output, [&](CD3D10ShaderObject& object, auto*& record) {
                return Generation::Compile(object.GetShader<CComputeShader>(), dispatch, level, SComputeShaderInputState{},
                                           record);
            });
    }

    // The stage and the generation must be those that the record was created with, since the
    // downcast is unchecked and decides which type is deleted.
    template <SHADER_TYPE Stage>
    static bool Delete(SCompilerOutputCommon** output)
    {
        if (output)
        {
            // The caller's pointer is cleared as it is read, so a second call does not reach the
            // same record again.
            auto* record = static_cast<Record<Stage>*>(std::exchange(*output, nullptr));
            DeleteCompilerOutput(record);
        }
        return true;
    }

    static bool DeletePixel(SCompilerOutputCommon** output, SPixelConstantLayout** constantLayout)
    {
        // The layout is a plain memory block and is freed apart from the record. Either argument
        // may be null without keeping the other from being released.
        if (constantLayout)
            FreeMemory(std::exchange(*constantLayout, nullptr));
        return Delete<SHADER_TYPE::PIXEL>(output);
    }

private:
    template <SHADER_TYPE Stage>
    using Record = typename Generation::template Record<Stage>;

    template <SHADER_TYPE Stage>
    static bool TranslateAndCompile(CShaderCompiler* compiler, const SD3D10ShaderSource& source, SCompilerOutputCommon** output,
                                    auto compile)
    {
        // Holds the shader and its register layout for the length of this call only; what the
        // caller keeps is the output record.
        CD3D10ShaderObject object;
        // The null checks must come first, as Translate takes the compiler by reference. When this
        // test fails, `*output` is left as it was.
        if (!compiler || !output || !object.Translate(*compiler, Stage, source).Succeeded())
            return false;
        Record<Stage>* record = nullptr;
        const bool isCompiled = compile(object, record).Succeeded();
        // A failed compile can still have made a record, for instance when CreatePixel gets no
        // memory for the constant layout.
        if (!isCompiled)
            DeleteCompilerOutput(record);
        *output = record;
        return isCompiled;
    }
};

} // namespace TARN::D3D10
