// Declaring function bodies, function tables and interfaces, and the layout of the call buffer: a slot for each interface
// instance, then, array by array in the order of declaration, a slot for each call site of each instance.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "il/linkage_decl.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// Gives each table of the interface its column of the call-site matrix.
bool FillCallSiteMatrix(const CShaderFunctionTableDecl& tables, const SShaderInterfaceDeclType& array)
{
    // Rows are call sites and columns are tables. For tables 4 and 9, row 0 holds the first body
    // of each and row 1 the second.
    for (uint32_t column = 0; column < array.tableCount; ++column)
    {
        SShaderFunctionTableDeclType table;
        // A table must have an entry for each call site; entries beyond that are ignored. When
        // this fails, the columns before it are already filled.
        if (!tables.GetElement(array.tables[column], table) || table.entryCount < array.callSiteCount)
            return false;
        for (uint32_t callSite = 0; callSite < array.callSiteCount; ++callSite)
            array.Row(callSite)[column] = table.bodies[callSite];
    }
    return true;
}

/// Replaces `body` by the number of a new copy of it.
bool AllocateBodyCopy(SShaderProgramData& program, uint32_t& body)
{
    // The search starts from the number of the original. If 3 and 4 are declared and 5 is free, a
    // copy of body 3 becomes 5.
    uint32_t copy = 0;
    if (!program.functionBodies->GetNextUndeclared(body, copy) || !program.bodyCopies.Append({body, copy}))
        return false;
    // Declaring the copy takes its number, so that the next search does not give it out again.
    program.functionBodies->Declare(copy);
    body = copy;
    return true;
}

} // namespace

void CShader::DeclareFunctionBody(uint32_t body)
{
    m_program->functionBodies->Declare(body);
}

// The flag makes the next DeclareInterface look for repeated bodies before it reads any table.
bool CShader::DeclareFunctionTable(uint32_t table, std::span<const uint32_t> bodies)
{
    m_program->functionTables->Declare(table);
    m_program->hasNewFunctionTables = true;
    return m_program->functionTables->DeclareTable(table, static_cast<uint32_t>(bodies.size()), bodies.data());
}

bool CShader::DeclareInterface(uint32_t first, uint32_t arraySize, uint32_t callSites, std::span<const uint32_t> tables)
{
    SShaderProgramData& program = *m_program;
    // This has to come before the matrix is filled. The matrix takes body numbers out of the
    // tables, and a later renumbering would not reach the numbers already copied.
    if (program.hasNewFunctionTables && !MakeFunctionBodiesUnique())
        return false;

    program.interfaces->Declare(first);
    SShaderInterfaceDeclType array;
    // callSiteSlotCount is passed before it grows, so it is the first slot of this array. An array
    // of 3 instances with 2 call sites takes 6 slots, and the next array starts 6 further on.
    if (!program.interfaces->DeclareInterface(first, arraySize, callSites, static_cast<uint32_t>(tables.size()), tables.data(),
                                              program.callSiteSlotCount, array))
        return false;
    program.interfaceInstanceCount += arraySize;
    program.callSiteSlotCount += arraySize * callSites;
    return FillCallSiteMatrix(*program.functionTables, array);
}

// The first reference to a body keeps its number and each later one gets a copy, within a table as
// well as between tables. For the tables {1, 2} and {2}, the second 2 is replaced by a new number.
bool CShader::MakeFunctionBodiesUnique()
{
    SShaderProgramData& program = *m_program;
    CHashMap<uint32_t, bool> isReferenced(program.functionBodies->GetCount());
    for (uint32_t tableNumber : DeclaredNumbers(program.functionTables.Get()))
    {
        SShaderFunctionTableDeclType table;
        program.functionTables->GetElement(tableNumber, table);
        // `body` refers to the entry in the table's own storage, so the new number lands in the
        // table that FillCallSiteMatrix reads later.
        for (uint32_t& body : std::span(table.bodies, table.entryCount))
        {
            if (isReferenced.Contains(body) && !AllocateBodyCopy(program, body))
                return false;
            // By now `body` may be the number of the copy, so it is the copy that gets recorded as
            // referenced.
            if (!isReferenced.Insert(body, true))
                return false;
        }
    }
    // Cleared only after a complete pass; after a failure the next DeclareInterface tries again.
    program.hasNewFunctionTables = false;
    return true;
}

bool CShader::GetInterfaceSlot(uint32_t instance, uint32_t callSite, uint32_t& slot) const
{
    SShaderInterfaceDeclType array;
    if (!GetInterfaceDeclarations()->GetElement(instance, array) || callSite >= array.callSiteCount)
        return false;
    // Within an array the slots are grouped by call site, with the instances side by side. With a
    // base of 4, a first slot of 6 and 3 instances, the third instance at call site 1 gets 4 + 6 +
    // 3 + 2 = 15.
    slot = GetInterfaceBaseSlotCount() + array.firstCallSiteSlot + array.arraySize * callSite + (instance - array.firstNumber);
    return true;
}

// `extraSlots` is counted in slots and added before the conversion to words. `wordOffset` is left
// alone when the instance or call site does not exist.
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
    // Cleared first, so a failed call leaves an empty span. On success the span is a view of the
    // matrix row, with a body number for each table of the interface.
    bodies = {};
    SShaderInterfaceDeclType array;
    TARN_REQUIRE(GetInterfaceDeclarations()->GetElement(instance, array) && callSite < array.callSiteCount);
    bodies = array.Row(callSite);
    return ErrorCode::Ok();
}

} // namespace TARN
