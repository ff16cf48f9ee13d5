// Read-only views of what a shader builder has been told. A view is a window into its builder and lasts as long.
#pragma once

#include <cstdint>

#include <tarn/export.h>
#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>

namespace TARN
{

/// Numbers that are declared and have no attributes.
class TARN_API CShaderDeclIfc
{
public:
    CShaderDeclIfc() = delete;
    CShaderDeclIfc& operator=(const CShaderDeclIfc&) { return *this; }

    bool IsDeclared(uint32_t number) const;
    /// Counts declarations, so a number that was declared twice counts twice.
    uint32_t GetCount() const;
    uint32_t GetMaxNumber() const;
};

class TARN_API CShaderTemporaryDeclIfc : public CShaderDeclIfc
{
public:
    CShaderTemporaryDeclIfc& operator=(const CShaderTemporaryDeclIfc&) { return *this; }

    uint32_t GetCount() const;
};

class TARN_API CShaderInOutDeclIfc
{
public:
    CShaderInOutDeclIfc() = delete;
    CShaderInOutDeclIfc& operator=(const CShaderInOutDeclIfc&) { return *this; }

    bool IsDeclared(uint32_t number) const;
    SHADER_USAGE GetUsage(uint32_t number, SHADER_CHANNEL channel) const;
    uint32_t GetUsageIndex(uint32_t number, SHADER_CHANNEL channel) const;
    SHADER_MASK GetMask(uint32_t number) const;
};

class TARN_API CShaderResourceDeclIfc
{
public:
    CShaderResourceDeclIfc() = delete;
    CShaderResourceDeclIfc& operator=(const CShaderResourceDeclIfc&) { return *this; }

    bool IsDeclared(uint32_t number) const;
};

class TARN_API CShaderSamplerDeclIfc
{
public:
    CShaderSamplerDeclIfc() = delete;
    CShaderSamplerDeclIfc& operator=(const CShaderSamplerDeclIfc&) { return *this; }

    bool IsDeclared(uint32_t number) const;
};

class TARN_API CShaderViewDeclIfc
{
public:
    CShaderViewDeclIfc() = delete;
    CShaderViewDeclIfc& operator=(const CShaderViewDeclIfc&) { return *this; }

    bool IsDeclared(uint32_t number) const;
};

} // namespace TARN
