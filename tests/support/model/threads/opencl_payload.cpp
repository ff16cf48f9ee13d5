#include "tests/support/model/threads/opencl_payload.h"

#include "compiler/shader/stages/compute_shader.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDwordsPerRegister = 8;
/// The address of the n-th item is n + 1 times this; a wide address's high dword is 0.
constexpr uint32_t g_cAddressStep = 1u << 24;

/// Packs items into the registers behind the header: an item opens a register where the one it would go in lacks room for
/// it, or, for an item that opens only a full register, where that one is full.
class CAddressPacking
{
public:
    explicit CAddressPacking(SOpenCLConstants& constants) : m_constants(constants) { m_constants.registers = 1; }

    void Add(uint32_t dwords, bool opensOnlyWhenFull = false)
    {
        const bool opens = opensOnlyWhenFull ? m_free == 0 : m_free < dwords;
        if (opens)
        {
            ++m_constants.registers;
            m_free = g_cDwordsPerRegister;
        }
        ++m_items;
        for (uint32_t dword = 0; dword < dwords; ++dword)
            m_constants.addressDwords.push_back(
                {m_constants.registers - 1, g_cDwordsPerRegister - m_free + dword, dword == 0 ? m_items * g_cAddressStep : 0});
        m_free -= std::min(dwords, m_free);
    }

private:
    SOpenCLConstants& m_constants;
    uint32_t m_free = 0;
    uint32_t m_items = 0;
};

bool IsDeclaring(const CShaderDecl* declarations)
{
    return declarations && declarations->GetCount() != 0;
}

/// The declared numbers of the list, in order.
template <class Visit>
void ForEachDeclared(const CShaderDecl* declarations, Visit visit)
{
    for (uint32_t number = 0; IsDeclaring(declarations) && number <= declarations->GetMaxNumber(); ++number)
    {
        if (declarations->IsDeclared(number))
            visit(number);
    }
}

/// Only raw buffers of the views and resources are reached by address.
void AddRawBuffers(const CShaderResourceDecl* declarations, uint32_t addressDwords, CAddressPacking& packing)
{
    ForEachDeclared(declarations, [&](uint32_t number) {
        if (declarations->GetResourceType(number) == SHADER_RESOURCE_TYPE::BUFFER &&
            declarations->GetReturnType(number) == SHADER_RESOURCE_RETURN_TYPE::RAW)
            packing.Add(addressDwords);
    });
}

} // namespace

std::string LayOutOpenCLConstants(const CShader& shader, SOpenCLConstants& constants)
{
    constants = {};
    const CComputeShader* compute = CComputeShader::From(shader);
    if (!compute)
        return "the cross-thread registers of an OpenCL kernel that is not a compute shader";
    if (IsDeclaring(shader.GetConstantRegisterDeclarations()))
        return "the constant registers of an OpenCL kernel";
    const SComputeShaderData& data = compute->GetComputeData();
    const uint32_t addressDwords = compute->GetStageWord() / sizeof(uint32_t);
    CAddressPacking packing(constants);
    AddRawBuffers(shader.GetViewDeclarations(), addressDwords, packing);
    AddRawBuffers(shader.GetResourceDeclarations(), addressDwords, packing);
    ForEachDeclared(shader.GetConstantBufferDeclarations(), [&](uint32_t) { packing.Add(addressDwords); });
    const bool hasPrivate = IsDeclaring(data.privateMemory.Get());
    const bool hasShared = IsDeclaring(data.sharedMemory.Get());
    // The address windows: the bases of private and shared memory, then a word of each.
    if (data.usesGenericAddresses)
    {
        if (hasPrivate)
            packing.Add(addressDwords);
        if (hasShared)
            packing.Add(addressDwords);
        if (hasPrivate)
            packing.Add(1, true);
        if (hasShared)
            packing.Add(1, true);
    }
    const CShaderResourceDecl* shared = data.sharedMemory.Get();
    ForEachDeclared(shared, [&](uint32_t number) {
        if (shared->IsTGSMVariable(number))
            packing.Add(1, true);
    });
    return {};
}

void DeliverOpenCLConstants(const SOpenCLConstants& constants, std::span<const uint8_t> header, uint32_t first,
                            CModelThread& thread)
{
    std::memcpy(thread.Register(first).data(), header.data(), std::min<size_t>(header.size(), g_cModelRegisterSize));
    for (const SOpenCLConstants::SAddressDword& address : constants.addressDwords)
        thread.SetDword(first + address.reg, address.dword, address.value);
}

} // namespace TARN
