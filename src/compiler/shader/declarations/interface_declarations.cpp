// Declaring function bodies, function tables and interfaces, and the layout of the call buffer: a slot for each interface
// instance, then, array by array in the order of declaration, a slot for each call site of each instance.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "il/linkage_decl.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Each entry of a call-site matrix stands for a function body of its own. Only a list that repeats a long table comes near this.
constexpr uint64_t g_cMaxMatrixEntries = 1u << 22;

bool CanFillCallSiteMatrix(const CShaderFunctionTableDecl& tables, std::span<const uint32_t> listed, uint32_t callSites)
{
    const auto isLongEnough = [&](uint32_t number) {
        SShaderFunctionTableDeclType table;
        return tables.GetElement(number, table) && table.entryCount >= callSites;
    };
    return uint64_t{callSites} * listed.size() <= g_cMaxMatrixEntries && std::ranges::all_of(listed, isLongEnough);
}

/// Gives each table of the interface its column of the call-site matrix.
void FillCallSiteMatrix(const CShaderFunctionTableDecl& tables, const SShaderInterfaceDeclType& array)
{
    for (uint32_t column = 0; column < array.tableCount; ++column)
    {
        SShaderFunctionTableDeclType table;
        tables.GetElement(array.tables[column], table);
        for (uint32_t callSite = 0; callSite < array.callSiteCount; ++callSite)
            array.Row(callSite)[column] = table.bodies[callSite];
    }
}

/// Gives each copy of a function body the first free number from that of the original on.
class CBodyCopier
{
public:
    explicit CBodyCopier(SShaderProgramData& program) : m_bodies(*program.functionBodies), m_copies(program.bodyCopies) {}

    /// Replaces `body` by the number of a new copy of it.
    ErrorCode Copy(uint32_t& body)
    {
        uint32_t firstFree = 0;
        uint32_t copy = 0;
        TARN_TRY_ALLOC(SkipDeclared(body, firstFree));
        TARN_REQUIRE(m_bodies.GetNextUndeclared(firstFree, copy));
        TARN_TRY_ALLOC(m_copies.Append({body, copy}));
        m_bodies.Declare(copy);
        body = copy;
        return ErrorCode::Ok();
    }

private:
    uint32_t NextCandidate(uint32_t number) const { return std::max(m_shortcuts[number], number + 1); }

    /// Leaves shortcuts behind, so that a long run of declared numbers is not walked again for every copy. False when memory
    /// runs out.
    bool SkipDeclared(uint32_t start, uint32_t& firstFree)
    {
        if (m_shortcuts.Size() <= m_bodies.GetMaxNumber() && !m_shortcuts.Resize(m_bodies.GetMaxRegisters()))
            return false;
        for (firstFree = start; m_bodies.IsDeclared(firstFree);)
            firstFree = NextCandidate(firstFree);
        for (uint32_t number = start; number != firstFree;)
            m_shortcuts[std::exchange(number, NextCandidate(number))] = firstFree;
        return true;
    }

    CShaderFunctionBodyDecl& m_bodies;
    CArray<SBodyCopy>& m_copies;
    CWordArray m_shortcuts; ///< Every number from an index to just before its entry is declared.
};

ErrorCode CopyRepeatedBodies(SShaderProgramData& program)
{
    SShaderFunctionTableDeclType table;
    uint32_t entryCount = 0;
    for (uint32_t tableNumber : DeclaredNumbers(program.functionTables.Get()))
        entryCount += program.functionTables->GetElement(tableNumber, table) ? table.entryCount : 0;

    CBodyCopier copier(program);
    CHashMap<uint32_t, bool> isReferenced(entryCount);
    for (uint32_t tableNumber : DeclaredNumbers(program.functionTables.Get()))
    {
        program.functionTables->GetElement(tableNumber, table);
        for (uint32_t& body : std::span(table.bodies, table.entryCount))
        {
            if (isReferenced.Contains(body))
                TARN_TRY(copier.Copy(body));
            TARN_TRY_ALLOC(isReferenced.Insert(body, true));
        }
    }
    return ErrorCode::Ok();
}

} // namespace

void CShader::DeclareFunctionBody(uint32_t body)
{
    m_program->functionBodies->Declare(body);
}

ErrorCode CShader::DeclareFunctionTable(uint32_t table, std::span<const uint32_t> bodies)
{
    m_program->functionTables->Declare(table);
    m_program->hasNewFunctionTables = true;
    return m_program->functionTables->DeclareTable(table, static_cast<uint32_t>(bodies.size()), bodies.data());
}

ErrorCode CShader::DeclareInterface(uint32_t first, uint32_t arraySize, uint32_t callSites, std::span<const uint32_t> tables)
{
    SShaderProgramData& program = *m_program;
    if (program.hasNewFunctionTables)
        TARN_TRY(MakeFunctionBodiesUnique());
    TARN_REQUIRE(CanFillCallSiteMatrix(*program.functionTables, tables, callSites));

    program.interfaces->Declare(first);
    SShaderInterfaceDeclType array;
    TARN_TRY(program.interfaces->DeclareInterface(first, arraySize, callSites, static_cast<uint32_t>(tables.size()),
                                                  tables.data(), program.callSiteSlotCount, array));
    program.interfaceInstanceCount += arraySize;
    program.callSiteSlotCount += arraySize * callSites;
    FillCallSiteMatrix(*program.functionTables, array);
    return ErrorCode::Ok();
}

ErrorCode CShader::MakeFunctionBodiesUnique()
{
    const ErrorCode status = CopyRepeatedBodies(*m_program);
    std::ranges::sort(m_program->bodyCopies, {}, [](const SBodyCopy& entry) { return std::pair(entry.body, entry.copy); });
    if (status.Succeeded())
        m_program->hasNewFunctionTables = false;
    return status;
}

bool CShader::GetInterfaceSlot(uint32_t instance, uint32_t callSite, uint32_t& slot) const
{
    SShaderInterfaceDeclType array;
    if (!GetInterfaceDeclarations()->GetElement(instance, array) || callSite >= array.callSiteCount)
        return false;
    slot = GetInterfaceBaseSlotCount() + array.firstCallSiteSlot + array.arraySize * callSite + (instance - array.firstNumber);
    return true;
}

bool CShader::GetInterfaceSlotOffset(uint32_t instance, uint32_t extraSlots, uint32_t callSite, uint32_t& wordOffset) const
{
    uint32_t slot = 0;
    if (!GetInterfaceSlot(instance, callSite, slot))
        return false;
    wordOffset = (slot + extraSlots) * g_cCallBufferSlotWords;
    return true;
}

uint32_t CShader::GetInterfaceSlotCount() const
{
    return GetInterfaceBaseSlotCount() + Shared().callSiteSlotCount;
}

ErrorCode CShader::GetInterfaceStrideAndOffset(uint32_t instance, uint32_t callSite, std::span<const uint32_t>& bodies) const
{
    bodies = {};
    SShaderInterfaceDeclType array;
    TARN_REQUIRE(GetInterfaceDeclarations()->GetElement(instance, array) && callSite < array.callSiteCount);
    bodies = array.Row(callSite);
    return ErrorCode::Ok();
}

} // namespace TARN
