// The base of the declarations that keep an element for each number.
#pragma once

#include <tarn/shader_decl.h>

namespace TARN
{

/// Makes the element array with the declaration, cuts it down in Compress and frees it with the declaration. The members are
/// defined beside the element array, in decl_elements.h, and the source of each declaration instantiates them for its element.
template <typename Element>
class CShaderElementDecl : public CShaderFiniteDecl
{
public:
    void Compress() override;
    ~CShaderElementDecl() override;

protected:
    using CShaderFiniteDecl::CShaderFiniteDecl;
    ErrorCode Initialize() override;

    CDeclElements<Element>* m_elements = nullptr;
};

} // namespace TARN
