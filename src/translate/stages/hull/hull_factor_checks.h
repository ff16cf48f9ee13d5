// Where the tessellation-factor checks of a patch run when its factors are written by more than one patch-constant phase.
//
// The checks flag header word 0 from every factor of the patch. A phase that writes only some of them cannot check alone:
// the last phase to run that writes a factor checks, and reads the factors of the earlier phases back from the patch's
// output area, where their patch-constant outputs lie. The earlier phases leave the check to it.
#pragma once

#include "compiler/target/workarounds.h"

#include <array>
#include <cstdint>

namespace TARN
{

class CHullShader;
class CHullPatchConstantPhase;

struct SFactorCheckPlan
{
    static constexpr uint32_t g_cPositions = 8;
    static constexpr uint32_t g_cNone = UINT32_MAX;

    /// The phase that checks; null where each phase checks what it writes (one phase writes every factor, or the phases
    /// cannot see each other's outputs).
    const CHullPatchConstantPhase* checker = nullptr;
    /// The output register and channel of each factor that a phase other than the checker writes, by header position.
    std::array<uint32_t, g_cPositions> registers = {g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone};
    std::array<uint32_t, g_cPositions> channels = {};
    /// The checker is a join phase on other threads than some fork phase that writes a factor: a barrier must come first.
    bool needsBarrier = false;

    /// Whether `phase` runs the checks.
    bool Checks(const CHullPatchConstantPhase& phase) const { return !checker || checker == &phase; }
    /// Whether `phase` is the checker and reads back the factor at `position`.
    bool ReadsBack(const CHullPatchConstantPhase& phase, uint32_t position) const
    {
        return checker == &phase && registers[position] != g_cNone;
    }
};

/// The plan for a hull shader whose phases check the factors (see `ChecksTessFactors`); an empty plan otherwise.
SFactorCheckPlan PlanFactorChecks(const CHullShader& hull, const SHardwareWorkarounds& workarounds);

} // namespace TARN
