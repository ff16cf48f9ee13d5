/*
 * Answers queries about a builder's declarations through view classes whose address is the address
 * of an array inside the builder's record: each method reaches its data by casting `this` back to
 * that array. A view is therefore usable only while the record lives, and must not be copied or
 * created on its own.
 */
#include <tarn/shader_builder_views.h>

#include "il/builders/shader_record.h"

namespace TARN
{
namespace
{

// Nothing checks the cast, so `Array` must be the type of the member that the view was taken from.
// The resource, sampler and view methods name it by decltype, which follows a change of the
// member's type in s_shader.
template <typename Array>
const Array& ArrayOf(const void* view)
{
    return *static_cast<const Array*>(view);
}

/// An undeclared channel when there is no such register or channel.
SChannelRecord ChannelOf(const CShaderInOutDeclIfc* view, uint32_t number, SHADER_CHANNEL channel)
{
    const SRegisterRecord* record = ArrayOf<CRegisterArray>(view).Get(number);
    return record && ChannelIndex(channel) < g_cChannelCount ? record->channels[ChannelIndex(channel)] : SChannelRecord();
}

} // namespace

bool CShaderDeclIfc::IsDeclared(uint32_t number) const
{
    // A slot may be found whose flag is 0; it counts as undeclared, just like a missing slot.
    const uint8_t* flag = ArrayOf<CFlagArray>(this).Find(number);
    return flag && *flag != 0;
}

uint32_t CShaderDeclIfc::GetCount() const
{
    return ArrayOf<CFlagArray>(this).Count();
}

uint32_t CShaderDeclIfc::GetMaxNumber() const
{
    return ArrayOf<CFlagArray>(this).HighestIndex();
}

uint32_t CShaderTemporaryDeclIfc::GetCount() const
{
    return CShaderDeclIfc::GetCount();
}

bool CShaderInOutDeclIfc::IsDeclared(uint32_t number) const
{
    return ArrayOf<CRegisterArray>(this).Get(number) != nullptr;
}

SHADER_USAGE CShaderInOutDeclIfc::GetUsage(uint32_t number, SHADER_CHANNEL channel) const
{
    return ChannelOf(this, number, channel).usage;
}

uint32_t CShaderInOutDeclIfc::GetUsageIndex(uint32_t number, SHADER_CHANNEL channel) const
{
    return ChannelOf(this, number, channel).usageIndex;
}

SHADER_MASK CShaderInOutDeclIfc::GetMask(uint32_t number) const
{
    const SRegisterRecord* record = ArrayOf<CRegisterArray>(this).Get(number);
    return record ? record->Mask() : SHADER_MASK::NONE;
}

bool CShaderResourceDeclIfc::IsDeclared(uint32_t number) const
{
    return ArrayOf<decltype(s_shader::resources)>(this).Get(number) != nullptr;
}

bool CShaderSamplerDeclIfc::IsDeclared(uint32_t number) const
{
    return ArrayOf<decltype(s_shader::samplers)>(this).Get(number) != nullptr;
}

bool CShaderViewDeclIfc::IsDeclared(uint32_t number) const
{
    return ArrayOf<decltype(s_shader::views)>(this).Get(number) != nullptr;
}

} // namespace TARN
