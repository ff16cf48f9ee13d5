// The context's estimates of how many registers may go to pushed constants and to indexed arrays.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader_compiler.h"
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDefaultBudget = 96;
constexpr uint32_t g_cArrayRegistersPerRow = 40;
constexpr uint32_t g_cSimdWidths[] = {8, 16, 32};

/// The payload registers that a thread's ids take, by SIMD width and GetIdSelection less one.
using IdPayloadTable = uint8_t[3][15];
constexpr IdPayloadTable g_cPackedIdRegisters = {
    {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 2, 2, 2},
    {1, 1, 2, 1, 2, 2, 3, 1, 1, 1, 3, 1, 3, 3, 4},
    {2, 2, 4, 2, 4, 4, 6, 2, 2, 2, 6, 2, 6, 6, 8},
};
constexpr IdPayloadTable g_cFullIdRegisters = {
    {1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4},
    {2, 2, 4, 2, 4, 4, 6, 2, 4, 4, 6, 4, 6, 6, 8},
    {4, 4, 8, 4, 8, 8, 12, 4, 8, 8, 12, 8, 12, 12, 16},
};

/// A bit for each id that the payload carries: x, y, z, and the flattened one.
uint32_t GetIdSelection(const SComputeShaderData& compute)
{
    SHADER_MASK ids = (compute.threadIdMask & SHADER_MASK::XYZ) | (compute.threadIdInGroupMask & SHADER_MASK::XY);
    if (HasChannel(compute.threadIdInGroupMask, SHADER_CHANNEL::Y))
        ids |= SHADER_MASK::Z;
    if (compute.flatThreadIdMask != SHADER_MASK::NONE)
        ids |= SHADER_MASK::W;
    return MaskBits(ids);
}

/// The registers that a kernel needs whatever its constants are.
uint32_t CountKernelRegisters(const CComputeShader& kernel)
{
    constexpr uint32_t registersPerId = 4;
    const SComputeShaderData& compute = kernel.GetComputeData();
    const uint32_t idCount =
        (compute.flatThreadIdMask != SHADER_MASK::NONE) + ChannelsOf(compute.threadIdMask & SHADER_MASK::XYZ).Count();
    uint32_t registers = 1 + idCount * registersPerId;

    const CShaderResourceDecl* sharedMemory = kernel.GetStageSharedMemoryDeclarations();
    if (sharedMemory && sharedMemory->GetCount() != 0)
    {
        uint32_t variableBlocks = 0;
        for (const uint32_t block : DeclaredNumbers(sharedMemory))
            variableBlocks += !sharedMemory->IsTGSMFixed(block);
        registers += DivideRoundingUp(std::max(variableBlocks, 1u), 64);
    }

    const CShaderDecl& temporaries = *kernel.GetTemporaryDeclarations();
    if (temporaries.GetCount() != 0)
        registers += temporaries.GetMaxNumber() / 2 - temporaries.GetMinNumber() / 2 + 1;
    return registers;
}

/// The threads of a group share one pool, and the budget has to hold at every width that the compile may choose.
uint32_t GetThreadGroupBudget(const CTarget& target, const SComputeShaderData& compute)
{
    const SHardwareCapabilities& capabilities = target.GetCapabilities();
    const IdPayloadTable& idRegisters = target.Has(WORKAROUND::PACKED_LOCAL_IDS) ? g_cPackedIdRegisters : g_cFullIdRegisters;
    const uint32_t idSelection = GetIdSelection(compute);
    const uint64_t subsliceThreads = uint64_t{capabilities.threadsPerUnit} * capabilities.minUnitsPerSubslice;
    const uint64_t groupSize = compute.groupSize[0] * compute.groupSize[1] * compute.groupSize[2];

    uint32_t budget = 2 * capabilities.generalRegisterCount;
    for (uint32_t index = 0; idSelection != 0 && index < std::size(g_cSimdWidths); ++index)
    {
        // A group that synchronizes has to fit one subslice, which rules out the narrow widths for a large one.
        const uint32_t width = g_cSimdWidths[index];
        if (compute.synchronizesThreads && width < 32 && groupSize > width * subsliceThreads)
            continue;
        // A share too small for the ids wraps around and limits nothing.
        const auto share = static_cast<uint32_t>(capabilities.groupRegisterPool / (groupSize / width + 1));
        budget = std::min(budget, (share - idRegisters[index][idSelection - 1]) * 2);
    }
    return budget;
}

uint32_t GetRegistersPerElement(PROMOTION_ROW row)
{
    return row == PROMOTION_ROW::SIMD32 ? 4 : row == PROMOTION_ROW::SIMD16 ? 2 : 1;
}

} // namespace

uint32_t CShaderCompiler::GetFreeRegisterBudget(const CShader& shader) const
{
    const CComputeShader* computeShader = CComputeShader::From(shader);
    if (!computeShader)
        return g_cDefaultBudget;
    if (m_client == CLIENT::OPENCL)
        return (m_capabilities.generalRegisterCount - CountKernelRegisters(*computeShader)) * 2;
    if (GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_D)
        return g_cDefaultBudget;
    return GetThreadGroupBudget(*this, computeShader->GetComputeData());
}

void CShaderCompiler::PromoteIndexedTemporaryArrays(CShader& shader) const
{
    const CShaderIndexedTemporaryArrayDecl* arrays = shader.GetIndexedTemporaryArrayDeclarations();
    for (const PROMOTION_ROW row : {PROMOTION_ROW::SIMD8, PROMOTION_ROW::SIMD16, PROMOTION_ROW::SIMD32, PROMOTION_ROW::VEC4})
    {
        const auto rowIndex = static_cast<uint32_t>(row);
        uint64_t budget = g_cArrayRegistersPerRow;
        for (const uint32_t array : DeclaredNumbers(arrays))
        {
            if (budget == 0)
                break;
            if (arrays->IsKeptInMemory(array) || !IsIndexedArrayModeAllowed(row, arrays->IsWrittenThroughRegister(array)))
                continue;

            const uint64_t registers = uint64_t{arrays->GetSize(array)} * GetRegistersPerElement(row);
            for (const SHADER_CHANNEL channel : ChannelsOf(arrays->GetMask(array)))
            {
                if (registers > budget || arrays->IsChannelMarked(array, rowIndex, channel))
                    continue;
                budget -= registers;
                shader.MarkIndexedTemporaryArrayChannel(array, rowIndex, channel);
            }
        }
    }
}

} // namespace TARN
