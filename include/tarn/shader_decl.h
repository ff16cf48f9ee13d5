// Declarations: which numbers of one kind of register or binding a shader uses.
// Clients call the virtual operations, so their order is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <tarn/error_code.h>
#include <tarn/export.h>

namespace TARN
{

/// The attributes that a declaration keeps for each number.
template <typename Element>
class CDeclElements;

/// In an index map, a number that is not declared; elsewhere, no register.
inline constexpr uint32_t g_cUndeclared = 0xFFFFFFFF;

/// Knows only its lowest and highest number; all between them count as declared.
class TARN_API CShaderDecl
{
public:
    static ErrorCode Create(CShaderDecl*& declaration);
    static void Delete(CShaderDecl*& declaration);

    CShaderDecl(const CShaderDecl&) = default;
    CShaderDecl& operator=(const CShaderDecl&) = default;

    virtual void Declare(uint32_t number);
    virtual bool IsDeclared(uint32_t number) const;
    virtual void UnDeclare(uint32_t number);
    virtual uint32_t GetCount() const;
    virtual void Compress();
    virtual ~CShaderDecl();

    uint32_t GetMaxNumber() const { return m_maxNumber; }
    uint32_t GetMinNumber() const { return m_minNumber; }
    /// The first number above both `number` and everything declared.
    uint32_t GetNextUndeclared(uint32_t number) const;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory);

protected:
    CShaderDecl() = default;
    virtual ErrorCode Initialize();

    /// The second half of every Create: initialises `created`, which may be null, and hands it out or destroys it.
    template <typename Declaration>
    static ErrorCode FinishCreate(Declaration* created, Declaration*& declaration)
    {
        declaration = created;
        if (!created)
            return ErrorCode::OutOfMemory();
        const ErrorCode status = static_cast<CShaderDecl*>(created)->Initialize();
        if (!status.Succeeded())
            Destroy(declaration);
        return status;
    }

    template <typename Declaration>
    static void Destroy(Declaration*& declaration)
    {
        delete declaration;
        declaration = nullptr;
    }

    uint32_t m_maxNumber = 0;
    uint32_t m_minNumber = g_cUndeclared;
};

/// Holds any subset of the numbers below a capacity, and gives each declared number a dense position.
class TARN_API CShaderFiniteDecl : public CShaderDecl
{
public:
    static ErrorCode Create(uint32_t capacity, CShaderFiniteDecl*& declaration);
    static void Delete(CShaderFiniteDecl*& declaration);

    CShaderFiniteDecl(const CShaderFiniteDecl&) = delete;
    CShaderFiniteDecl& operator=(const CShaderFiniteDecl&) = delete;

    /// Ignores a number that does not fit; ask IsDeclared afterwards where that matters.
    void Declare(uint32_t number) override;
    bool IsDeclared(uint32_t number) const override;
    void UnDeclare(uint32_t number) override;
    uint32_t GetCount() const override;
    /// Cuts the capacity to what is declared, turns positions from declaration order into ranks, and builds the list.
    void Compress() override;
    ~CShaderFiniteDecl() override;

    /// Finds the first undeclared number from `start` on, growing if that is allowed.
    bool GetNextUndeclared(uint32_t start, uint32_t& number);

    /// The index map: the position of each number, or g_cUndeclared.
    const uint32_t* GetDeclaredIndexList() const { return m_indexMap; }
    void GetDeclaredIndexList(const uint32_t** map, uint32_t& capacity) const;
    /// One entry of the index map; g_cUndeclared beyond it.
    uint32_t GetPosition(uint32_t number) const { return m_indexMap && number < m_capacity ? m_indexMap[number] : g_cUndeclared; }

    /// The numbers that were declared when Compress ran, ascending; null before that.
    const uint32_t* GetListOfDeclared() const { return m_list; }
    void GetListOfDeclared(const uint32_t** list, uint32_t& count) const;
    std::span<const uint32_t> ListOfDeclared() const { return {m_list, m_count < m_listLength ? m_count : m_listLength}; }

    uint32_t GetMaxRegisters() const { return m_capacity; }

protected:
    CShaderFiniteDecl(bool growable, uint32_t capacity);
    ErrorCode Initialize() override;
    /// Makes room for `number`.
    virtual bool Resize(uint32_t number);

    // What the classes with elements do in Initialize, in Compress and in their setters.
    template <typename Element>
    ErrorCode InitializeWithElements(CDeclElements<Element>*& elements);
    template <typename Element>
    void CompressWithElements(CDeclElements<Element>*& elements);
    /// Null when `number` is beyond the capacity or cannot be stored.
    template <typename Element>
    Element* ElementToWrite(CDeclElements<Element>* elements, uint32_t number);

private:
    bool m_growable;
    uint32_t* m_indexMap = nullptr;
    uint32_t* m_list = nullptr;
    uint32_t m_capacity;
    uint32_t m_count = 0;
    uint32_t m_listLength = 0;
};

} // namespace TARN
