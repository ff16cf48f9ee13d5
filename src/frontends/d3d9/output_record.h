// The front end's own part of a compile result: what the registers of the shader mean, and which constants it defines.
#pragma once

#include "frontends/d3d9/constants/constant_store.h"
#include "frontends/d3d9/tokens/tokens.h"

#include <tarn/d3d9.h>
#include <tarn/il_usage.h>

namespace TARN
{

class CD3D9Translator;
class CShader;

/// Owns the lists to which the records that a driver sees refer.
class CD3D9DefinedConstants
{
public:
    CD3D9DefinedConstants() = default;
    CD3D9DefinedConstants(const CD3D9DefinedConstants&) = delete;
    ~CD3D9DefinedConstants() { Clear(); }

    /// Lists the registers that are set in `store`, with the values of its second copy if it has one. A failure leaves none.
    ErrorCode CollectDefinedConstants(const CD3D9ConstantStore& store);
    ErrorCode CopyFrom(const CD3D9DefinedConstants& other);

    const SD3D9DefinedConstants& GetLists() const { return m_lists; }

private:
    void Clear();

    SD3D9DefinedConstants m_lists = {};
};

/// An output record with the lists that it points to.
class CD3D9CompilerOutput
{
public:
    ErrorCode FillD3D9CompilerOutput(const CShader& shader, const CD3D9Translator& translator);
    ErrorCode CopyFrom(const CD3D9CompilerOutput& other);

    SD3D9CompilerOutput& GetRecord() { return m_record; }

private:
    SD3D9CompilerOutput m_record = {};
    CD3D9DefinedConstants m_constants;
};

SD3D9UsageEntry MakeD3D9UsageEntry(SHADER_USAGE usage, uint32_t usageIndex, uint32_t registerNumber);

/// The channel that speaks for a whole input or output register: the first that has a usage, or else x.
template <class Declaration>
SHADER_CHANNEL FindUsageChannel(const Declaration& declaration, uint32_t number)
{
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if (declaration.GetUsage(number, channel) != SHADER_USAGE::NONE)
            return channel;
    }
    return SHADER_CHANNEL::X;
}

} // namespace TARN
