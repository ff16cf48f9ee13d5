// Cuts a very long conditional block in two with the same condition, so that no branch has to reach across all of it.
#pragma once

#include <tarn/error_code.h>

namespace TARN
{

class CShader;

ErrorCode SplitLongConditionals(CShader& shader);

} // namespace TARN
