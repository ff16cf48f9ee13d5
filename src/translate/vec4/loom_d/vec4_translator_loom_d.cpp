/*
 * Answers false for every format, without looking at its argument.
 */
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

namespace TARN
{

bool CVec4TranslatorLoomD::IsSplitReadFormat(SURFACE_FORMAT /*format*/) const
{
    return false;
}

} // namespace TARN
