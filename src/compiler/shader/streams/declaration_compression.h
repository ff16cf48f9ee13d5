// Compressing declarations with a status, which their own Compress does not give.
#pragma once

#include <tarn/shader_decl.h>

#include <type_traits>

namespace TARN
{

/// False when there was no memory for the list of declared numbers, without which the declaration would seem empty.
template <class Declaration>
bool CompressAndList(Declaration& declaration)
{
    declaration.Compress();
    if constexpr (std::is_base_of_v<CShaderFiniteDecl, Declaration>)
        return declaration.GetCount() == 0 || declaration.GetListOfDeclared();
    else
        return true;
}

/// Takes owning pointers, which may be empty.
template <class... Owner>
ErrorCode CompressAll(const Owner&... declarations)
{
    return ErrorCode::Allocated(((!declarations || CompressAndList(*declarations)) && ...));
}

} // namespace TARN
