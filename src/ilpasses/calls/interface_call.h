// Reading an interface call. Its label is the interface, source 1 the call site, and source 0 the slot of the call buffer that
// holds the target for the chosen instance.
#pragma once

#include "il/linkage_decl.h"
#include "ilpasses/rewrite.h"

namespace TARN
{

struct SInterfaceCall
{
    /// Fails when the interface is not declared or has no such call site.
    ErrorCode Read(const CShader& shader, const CShaderInstruction& call);

    /// Equal for all calls of one site of one interface array.
    uint32_t SiteKey() const { return uint32_t{declaration.firstNumber} << 16 | callSite; }
    /// The body that each of the interface's tables has for this call.
    std::span<const uint32_t> Bodies() const { return declaration.Row(callSite); }
    /// The function of each of these bodies, in the same order; fails when one of them is missing.
    ErrorCode FindBodies(const CShader& shader, CArray<CShaderFunction*>& bodies) const;

    SShaderInterfaceDeclType declaration;
    uint32_t callSite = 0;
};

uint32_t GetCallSite(const CShaderInstruction& call);

/// Whether two interface calls take their targets from the same slot, given equal register contents.
bool ReadSameCallSlot(const SShaderSourceOperand& first, const SShaderSourceOperand& second);

/// Where every body of a call site ends by making the same interface call, makes that call from the caller instead.
/// Raises `changed` if it has moved one.
ErrorCode HoistForwardedInterfaceCalls(CShader& shader, bool& changed);

} // namespace TARN
