#include "il/linkage_decl.h"

#include "il/decl_elements.h"

#include <algorithm>
#include <memory>

namespace TARN
{
namespace
{

constexpr uint32_t g_cInitialBodyCapacity = 512;
constexpr uint32_t g_cInitialTableCapacity = 128;

} // namespace

template class CShaderElementDecl<SShaderFunctionTableDeclType>;
template class CShaderElementDecl<SShaderInterfaceDeclType>;

TARN_DEFINE_DECL_FACTORY(CShaderFunctionBodyDecl)

CShaderFunctionBodyDecl::CShaderFunctionBodyDecl() : CShaderFiniteDecl(/*growable=*/true, g_cInitialBodyCapacity) {}

TARN_DEFINE_DECL_FACTORY(CShaderFunctionTableDecl)

CShaderFunctionTableDecl::CShaderFunctionTableDecl() : CShaderElementDecl(/*growable=*/true, g_cInitialTableCapacity) {}

// The base frees the elements afterwards.
CShaderFunctionTableDecl::~CShaderFunctionTableDecl()
{
    for (uint32_t number = 0; number < ElementCount(m_elements); ++number)
        FreeMemory((*m_elements)[number].bodies);
}

bool CShaderFunctionTableDecl::Resize(uint32_t number)
{
    if (!m_elements || !FitsInMemory(PowerOfTwoAbove(number), sizeof(SShaderFunctionTableDeclType)))
        return false;
    return CShaderFiniteDecl::Resize(number) && m_elements->ReallocateExact(GetMaxRegisters());
}

void CShaderFunctionTableDecl::UnDeclare(uint32_t number)
{
    if (number < ElementCount(m_elements))
        FreeMemory(std::exchange(m_elements->Written(number), {}).bodies);
    CShaderFiniteDecl::UnDeclare(number);
}

ErrorCode CShaderFunctionTableDecl::DeclareTable(uint32_t number, uint32_t entryCount, const uint32_t* bodies)
{
    constexpr size_t entryBytes = sizeof(uint32_t) + sizeof(SFunctionTableEntry);
    TARN_REQUIRE(IsDeclared(number) && (entryCount == 0 || bodies));
    SShaderFunctionTableDeclType* stored = nullptr;
    TARN_TRY_ALLOC(FitsInMemory(entryCount, entryBytes) && (stored = ElementToWrite(m_elements, number)));
    auto* block = static_cast<uint32_t*>(AllocateElements(entryCount, entryBytes));
    TARN_TRY_ALLOC(block);

    auto* entries = reinterpret_cast<SFunctionTableEntry*>(std::copy_n(bodies, entryCount, block));
    std::uninitialized_value_construct_n(entries, entryCount);
    FreeMemory(stored->bodies);
    *stored = {entryCount, block, entries};
    return ErrorCode::Ok();
}

bool CShaderFunctionTableDecl::GetElement(uint32_t number, SShaderFunctionTableDeclType& element) const
{
    element = IsDeclared(number) ? ElementOrZero(m_elements, number) : SShaderFunctionTableDeclType();
    return IsDeclared(number);
}

bool CShaderFunctionTableDecl::GetEntry(uint32_t number, uint32_t entry, uint32_t (&words)[3]) const
{
    SShaderFunctionTableDeclType table;
    if (!GetElement(number, table) || entry >= table.entryCount)
        return false;
    std::copy_n(table.entries[entry].words, std::size(words), words);
    return true;
}

struct CShaderInterfaceDecl::SBlock
{
    CWordArray words;
    SBlock* next = nullptr;
};

TARN_DEFINE_DECL_FACTORY(CShaderInterfaceDecl)

CShaderInterfaceDecl::CShaderInterfaceDecl() : CShaderElementDecl(/*growable=*/false, MaxInterfaces) {}

CShaderInterfaceDecl::~CShaderInterfaceDecl()
{
    while (m_blocks)
        TARN::Delete(std::exchange(m_blocks, m_blocks->next));
}

ErrorCode CShaderInterfaceDecl::DeclareInterface(uint32_t first, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                                                 const uint32_t* tables, uint32_t firstCallSiteSlot,
                                                 SShaderInterfaceDeclType& element)
{
    TARN_REQUIRE(IsDeclared(first) && arraySize <= GetMaxRegisters() - first && callSiteCount <= UINT16_MAX &&
                 (tableCount == 0 || tables));
    const uint64_t matrixWords = uint64_t{callSiteCount} * tableCount;
    const uint64_t wordCount = tableCount + matrixWords + callSiteCount;
    const uint32_t last = first + std::max(arraySize, 1u) - 1;
    TARN_TRY_ALLOC(FitsInMemory(wordCount, sizeof(uint32_t)) && ElementToWrite(m_elements, last));

    COwnedPtr<SBlock> block = MakeOwned<SBlock>();
    TARN_TRY_ALLOC(block && block->words.ReallocateExact(static_cast<uint32_t>(wordCount)));
    element.firstNumber = static_cast<uint8_t>(first);
    element.arraySize = static_cast<uint8_t>(arraySize);
    element.callSiteCount = static_cast<uint16_t>(callSiteCount);
    element.tableCount = tableCount;
    element.tables = block->words.Data();
    element.callSiteMatrix = std::copy_n(tables, tableCount, element.tables);
    element.callSiteWords = std::fill_n(element.callSiteMatrix, matrixWords, g_cUndeclared);
    element.firstCallSiteSlot = firstCallSiteSlot;
    block->next = m_blocks;
    m_blocks = block.Detach();

    for (uint32_t number = first; number <= last; ++number)
    {
        Declare(number);
        m_elements->Written(number) = element;
    }
    return ErrorCode::Ok();
}

bool CShaderInterfaceDecl::GetElement(uint32_t number, SShaderInterfaceDeclType& element) const
{
    element = IsDeclared(number) ? ElementOrZero(m_elements, number) : SShaderInterfaceDeclType();
    return IsDeclared(number);
}

SShaderInterfaceDeclType CShaderInterfaceDecl::GetElement(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

} // namespace TARN
