// The declarations of dynamic linkage: function bodies, the tables that list them, and the interfaces that choose a table.
#pragma once

#include <tarn/shader_decl.h>

#include "il/element_decl.h"

namespace TARN
{

class CShaderFunctionBodyDecl : public CShaderFiniteDecl
{
public:
    static ErrorCode Create(CShaderFunctionBodyDecl*& declaration);
    static void Delete(CShaderFunctionBodyDecl*& declaration);

private:
    CShaderFunctionBodyDecl();
};

/// The words that a function table keeps beside each body number; zero when the table is declared.
struct SFunctionTableEntry
{
    uint32_t words[4] = {};
};

/// A function table: one body for each call site. The arrays belong to the declaration.
struct SShaderFunctionTableDeclType
{
    uint32_t entryCount = 0;
    uint32_t* bodies = nullptr; ///< also the start of the block that holds both arrays
    SFunctionTableEntry* entries = nullptr;

    std::span<const uint32_t> Bodies() const { return {bodies, entryCount}; }
};

class CShaderFunctionTableDecl : public CShaderElementDecl<SShaderFunctionTableDeclType>
{
public:
    static ErrorCode Create(CShaderFunctionTableDecl*& declaration);
    static void Delete(CShaderFunctionTableDecl*& declaration);

    void UnDeclare(uint32_t number) override;
    ~CShaderFunctionTableDecl() override;

    /// Gives a declared table its bodies; "failed" for an undeclared one, and nothing stored when memory runs out.
    ErrorCode DeclareTable(uint32_t number, uint32_t entryCount, const uint32_t* bodies);
    /// False, with an empty element, unless the table is declared.
    bool GetElement(uint32_t number, SShaderFunctionTableDeclType& element) const;
    bool GetEntry(uint32_t number, uint32_t entry, uint32_t (&words)[3]) const;

protected:
    bool Resize(uint32_t number) override;

private:
    CShaderFunctionTableDecl();
};

/// An array of interfaces; each of its numbers has a copy of this element. The arrays belong to the declaration.
struct SShaderInterfaceDeclType
{
    uint8_t firstNumber = 0;
    uint8_t arraySize = 0;
    uint16_t callSiteCount = 0;
    uint32_t tableCount = 0;
    uint32_t* tables = nullptr;
    uint32_t* callSiteMatrix =
        nullptr; ///< body numbers: a row for each call site, a column for each table; all ones until filled
    uint32_t* callSiteWords = nullptr;
    uint32_t firstCallSiteSlot = 0;

    std::span<const uint32_t> Tables() const { return {tables, tableCount}; }
    /// The body that each table supplies to `callSite`.
    std::span<uint32_t> Row(uint32_t callSite) const { return {callSiteMatrix + size_t{callSite} * tableCount, tableCount}; }
};

class CShaderInterfaceDecl : public CShaderElementDecl<SShaderInterfaceDeclType>
{
public:
    static constexpr uint32_t MaxInterfaces = 253;

    static ErrorCode Create(CShaderInterfaceDecl*& declaration);
    static void Delete(CShaderInterfaceDecl*& declaration);

    ~CShaderInterfaceDecl() override;

    /// Describes the array that starts at the declared number `first`, and declares its other numbers.
    ErrorCode DeclareInterface(uint32_t first, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                               const uint32_t* tables, uint32_t firstCallSiteSlot, SShaderInterfaceDeclType& element);
    /// False, with an empty element, unless the interface is declared.
    bool GetElement(uint32_t number, SShaderInterfaceDeclType& element) const;
    /// The stored element, declared or not.
    SShaderInterfaceDeclType GetElement(uint32_t number) const;

private:
    struct SBlock;

    CShaderInterfaceDecl();

    /// The arrays of every interface declared so far. Interface arrays may overlap, so no element can own them.
    SBlock* m_blocks = nullptr;
};

} // namespace TARN
