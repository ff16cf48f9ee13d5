#include "frontends/opencl/opencl_compute_shader.h"

#include "compiler/shader_compiler.h"

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

SInstrumentationBlock BlockOf(const SInstrumentationRecordOpenCL& record)
{
    std::array<uint32_t, sizeof(SInstrumentationBlock) / sizeof(uint32_t)> words = {};
    std::ranges::copy(record.words, words.begin());
    return std::bit_cast<SInstrumentationBlock>(words);
}

} // namespace

bool COpenCLComputeShader::SetCompiler(CShaderCompiler* compiler)
{
    if (IsFinal())
        return false;
    m_shader->SetTarget(compiler);
    return true;
}

void COpenCLComputeShader::SelectInstrumentationBlock(const char* kernelName, uint32_t, uint32_t, uint32_t count,
                                                      const SInstrumentationRecordOpenCL* records)
{
    if (!kernelName || !records)
        return;
    for (const SInstrumentationRecordOpenCL& record : std::span(records, count))
    {
        const SInstrumentationBlock block = BlockOf(record);
        if (!record.kernelName || std::strcmp(record.kernelName, kernelName) != 0 || block.mode == INSTRUMENTATION_MODE::OFF)
            continue;
        // Instrumented code needs shared memory to be bound.
        if (m_shader->GetTGSMDeclarations()->GetCount() == 0)
            m_shader->DeclareTGSMStructured(0, sizeof(uint32_t));
        return m_shader->SetInstrumentationBlock(block);
    }
}

void COpenCLComputeShader::GetDebugLocation(uint32_t ilIndex, uint32_t& lineAndColumn, uint32_t& fileIndex) const
{
    const SDebugLocation location = GetDebugLocationInfo()->GetLocation(ilIndex);
    lineAndColumn = location.lineAndColumn;
    fileIndex = location.fileIndex;
}

void COpenCLComputeShader::GetDebugLocationParts(uint32_t ilIndex, uint32_t& line, uint32_t& column, uint32_t& fileIndex) const
{
    const SDebugLocation location = GetDebugLocationInfo()->GetLocation(ilIndex);
    line = location.Line();
    column = location.Column();
    fileIndex = location.fileIndex;
}

ErrorCode COpenCLComputeShader::FinalizeDebugLocations()
{
    m_shader->FinalizeDebugLocations();
    return ErrorCode::Ok();
}

} // namespace TARN
