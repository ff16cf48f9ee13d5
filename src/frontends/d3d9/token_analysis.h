// What has to be known about a token stream before a translator is made: whether it is safe to walk, and what it defines.
#pragma once

#include "frontends/d3d9/compiler_handle.h"
#include "frontends/d3d9/constants/constant_store.h"
#include "frontends/d3d9/tokens/tokens.h"

namespace TARN
{

/// Refuses a stream in which an instruction is cut short or the end token is missing, and one that names a constant register
/// (a row of a matrix included) or a bump stage that doesn't exist.
ErrorCode CheckD3D9Tokens(D3D9Tokens tokens, const SD3D9ConstantRanges& ranges);

/// Which of the front end's own constants the modifiers of an operand are expanded with.
struct SD3D9ModifierNeeds
{
    bool fractions = false;
    bool scales = false;
};
SD3D9ModifierNeeds GetD3D9ModifierNeeds(const SD3D9Source& source);
SD3D9ModifierNeeds GetD3D9ModifierNeeds(const SD3D9Destination& destination);

/// Counts the definitions, with the constants that the translator will add. A `store`, which may be null, gets their values.
SD3D9ConstantRanges AnalyzeD3D9Tokens(D3D9_API_LEVEL apiLevel, D3D9Tokens tokens, CD3D9ConstantStore* store);

/// The slots that the store of the stream's translator needs.
SD3D9ConstantSlots CountD3D9Constants(D3D9_API_LEVEL apiLevel, D3D9Tokens tokens, SHADER_TYPE stage);

/// A bit for each sampler or texture register that a pixel shader samples with.
uint32_t FindSampledRegisters(D3D9Tokens tokens);

} // namespace TARN
