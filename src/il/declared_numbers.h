// Range-for over what a declaration declares: `for (uint32_t number : DeclaredNumbers(inputs))`.
#pragma once

#include <tarn/shader_decl.h>

namespace TARN
{

/// Ascends, compressed or not. The loop's body may declare and undeclare numbers.
class CDeclaredNumbers
{
public:
    explicit CDeclaredNumbers(const CShaderDecl* declaration)
        : m_declaration(declaration), m_number(declaration ? declaration->GetMinNumber() : 0)
    {
        SkipUndeclared();
    }

    CDeclaredNumbers begin() const { return *this; }
    std::nullptr_t end() const { return nullptr; }
    bool operator==(std::nullptr_t) const { return IsAtEnd(); }
    uint32_t operator*() const { return static_cast<uint32_t>(m_number); }
    void operator++()
    {
        ++m_number;
        SkipUndeclared();
    }

private:
    bool IsAtEnd() const { return !m_declaration || m_number > m_declaration->GetMaxNumber(); }
    void SkipUndeclared()
    {
        while (!IsAtEnd() && !m_declaration->IsDeclared(**this))
            ++m_number;
    }

    const CShaderDecl* m_declaration;
    uint64_t m_number;
};

/// A missing declaration declares nothing.
inline CDeclaredNumbers DeclaredNumbers(const CShaderDecl* declaration)
{
    return CDeclaredNumbers(declaration);
}

inline bool IsDeclaredIn(const CShaderDecl* declaration, uint32_t number)
{
    return declaration && declaration->IsDeclared(number);
}

} // namespace TARN
