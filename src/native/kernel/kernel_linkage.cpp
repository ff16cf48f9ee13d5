// Records where interface calls and function bodies land in the code, and tells the function tables the distances between them.
#include "il/linkage_decl.h"
#include "native/kernel/branch_words.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

class CLinkageResolver
{
public:
    CLinkageResolver(CNativeKernel& kernel, const SLinkageDeclarations& declarations, const SKernelLinkageRecord& record,
                     uint32_t variant, bool holdsCode)
        : m_kernel(kernel), m_declarations(declarations), m_record(record), m_variant(variant), m_holdsCode(holdsCode),
          m_isLoomA(kernel.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A)
    {
    }

    ErrorCode Run()
    {
        TARN_REQUIRE(m_declarations.interfaces && m_declarations.tables && m_declarations.bodies);
        for (uint32_t id = 0; id < m_declarations.interfaces->GetMaxRegisters(); ++id)
        {
            if (!m_declarations.interfaces->IsDeclared(id))
                continue;
            SShaderInterfaceDeclType array;
            TARN_REQUIRE(m_declarations.interfaces->GetElement(id, array));
            TARN_TRY(ResolveInterface(id, array));
            // The call sites of an array go by its first interface.
            id += std::max<uint32_t>(array.arraySize, 1) - 1;
        }
        return ErrorCode::Ok();
    }

private:
    ErrorCode ResolveInterface(uint32_t id, const SShaderInterfaceDeclType& array)
    {
        for (uint32_t callSite = 0; callSite < array.callSiteCount; ++callSite)
        {
            const uint32_t* site = m_record.callSites.Find({id, callSite});
            int32_t unit = m_isLoomA ? g_cCompactWordSize : 1;
            TARN_TRY(CheckBodies(array.Row(callSite), site, unit));
            for (uint32_t column = 0; column < array.tableCount; ++column)
            {
                SShaderFunctionTableDeclType table;
                TARN_REQUIRE(m_declarations.tables->GetElement(array.tables[column], table));
                if (callSite >= table.entryCount)
                    continue;

                // A call site that was optimised away leads to the next instruction, unless another interface shares the table.
                uint32_t& distance = table.entries[callSite].words[m_variant];
                if (site)
                    distance = static_cast<uint32_t>(BytesTo(array.Row(callSite)[column], *site) / unit);
                else if (distance == 0)
                    distance = g_cNativeWordSize / static_cast<uint32_t>(unit);
            }
        }
        return ErrorCode::Ok();
    }

    int32_t BytesTo(uint32_t body, uint32_t site) const
    {
        return static_cast<int32_t>(*m_record.functionEntries.Find(body) - site);
    }

    /// Makes sure that the call site, if it has been emitted, can reach every body. That may change the `unit` of its distances.
    ErrorCode CheckBodies(std::span<const uint32_t> bodies, const uint32_t* site, int32_t& unit)
    {
        bool isInRange = true;
        for (const uint32_t body : bodies)
        {
            TARN_REQUIRE(m_declarations.bodies->IsDeclared(body));
            if (!site)
                continue;
            TARN_REQUIRE(m_record.functionEntries.Contains(body));
            isInRange &= GetBranchFormat(m_kernel).IsInRange(BytesTo(body, *site) / unit);
        }
        if (isInRange || !m_isLoomA)
            return ErrorCode::Ok();
        unit = 1;
        return ConvertCallSite(*site);
    }

    /// Turns the diverging branch into an add of its register to the instruction pointer.
    ErrorCode ConvertCallSite(uint32_t offset)
    {
        TARN_REQUIRE(m_holdsCode && offset + g_cNativeWordSize <= m_kernel.GetCodeSize());
        uint8_t* code = m_kernel.GetBuffer()->GetContiguousData();
        TARN_TRY_ALLOC(code);
        SNativeWord word;
        std::memcpy(&word, code + offset, g_cNativeWordSize);
        const CNativeDecoder branch = m_kernel.Decode(word);
        TARN_REQUIRE(branch.GetOpcode() == NATIVE_OPCODE::BRANCH_DIVERGING);

        CNativeEncoder encoder = BeginInstructionPointerUpdate(m_kernel, NATIVE_OPCODE::ADD);
        encoder.SetSourceOperand(1, NATIVE_FILE::GENERAL, branch.GetSourceRegister(0),
                                 branch.GetSourceSubregister(0) / SubregisterUnit(NATIVE_TYPE::D), NATIVE_TYPE::D);
        std::memcpy(code + offset, &encoder.Word(), g_cNativeWordSize);
        return ErrorCode::Ok();
    }

    CNativeKernel& m_kernel;
    const SLinkageDeclarations& m_declarations;
    const SKernelLinkageRecord& m_record;
    const uint32_t m_variant;
    const bool m_holdsCode; ///< Whether the kernel's buffer is that of the variant.
    const bool m_isLoomA;
};

} // namespace

void CNativeKernel::SetLinkageRecordIndex(uint32_t variant)
{
    assert(variant < g_cKernelVariantCount);
    m_linkageRecordIndex = variant;
}

ErrorCode CNativeKernel::RecordFunctionEntry(uint32_t body)
{
    return ErrorCode::Allocated(CurrentLinkageRecord().functionEntries.Set(body, GetCodeSize()));
}

ErrorCode CNativeKernel::RecordCallSite(uint32_t interfaceId, uint32_t callSite)
{
    return ErrorCode::Allocated(CurrentLinkageRecord().callSites.Set({interfaceId, callSite}, GetCodeSize()));
}

void CNativeKernel::ClearLinkageRecord(uint32_t variant)
{
    assert(variant < g_cKernelVariantCount);
    m_linkageRecords[variant] = {};
}

ErrorCode CNativeKernel::ResolveLinkageRecord(const SLinkageDeclarations& declarations, uint32_t variant)
{
    TARN_REQUIRE(variant < g_cKernelVariantCount);
    return CLinkageResolver(*this, declarations, m_linkageRecords[variant], variant, true).Run();
}

ErrorCode CNativeKernel::ResolveLinkage(const SLinkageDeclarations& declarations)
{
    for (uint32_t variant = 0; variant < g_cKernelVariantCount; ++variant)
    {
        // Only the current variant's code is at hand, so a far call site of another fails.
        const SKernelLinkageRecord& record = m_linkageRecords[variant];
        if (!record.callSites.IsEmpty())
            TARN_TRY(CLinkageResolver(*this, declarations, record, variant, variant == m_linkageRecordIndex).Run());
    }
    return ErrorCode::Ok();
}

} // namespace TARN
