// Where the tessellation-factor checks of a patch run when its factors are written by more than one patch-constant phase.
//
// The checks flag header word 0 from every factor of the patch. A phase that writes only some of them cannot check alone:
// the last phase to run that writes a factor checks, and reads the factors of the earlier phases back from the patch's
// output area, where their patch-constant outputs lie. The earlier phases leave the check to it. Phases of one kind may run
// side by side on threads of their own, where no phase of the kind sees what the others wrote: where several write
// factors, they are merged into one phase before the threads are counted, a writer of several instances or of early
// returns first made one instance that runs them in turn.
// Where fork phases that write factors still run side by side, a join phase checks behind the barrier in front of the join
// phases, whether or not it writes a factor itself.
#pragma once

#include "compiler/target/workarounds.h"

#include <tarn/il_usage.h>
#include <tarn/shader_enums.h>

#include <array>
#include <cstdint>
#include <optional>

namespace TARN
{

class CHullShader;
class CHullPatchConstantPhase;

/// The header position of a tessellation-factor usage; none for any other usage.
std::optional<uint32_t> GetTessFactorPosition(SHADER_USAGE usage);

/// Whether the hull phases check the tessellation factors of a patch of this domain and partitioning, flagging the
/// outcome in header word 0: only where the workarounds ask for it, and for the quad and triangle domains and the integer,
/// odd and even partitionings.
bool ChecksTessFactors(const SHardwareWorkarounds& workarounds, TESSELLATOR_DOMAIN_TYPE domain,
                       TESSELLATOR_PARTITIONING_TYPE partitioning);

/// Whether the phase declares an output that holds a tessellation factor.
bool WritesTessFactors(const CHullPatchConstantPhase& phase);

struct SFactorCheckPlan
{
    static constexpr uint32_t g_cPositions = 8;
    static constexpr uint32_t g_cNone = UINT32_MAX;

    /// The phase that checks; null where each phase that writes factors checks what it writes (one phase writes every
    /// factor, or the phases cannot see each other's outputs).
    const CHullPatchConstantPhase* checker = nullptr;
    /// The output register and channel of each factor that a phase other than the checker writes, by header position.
    std::array<uint32_t, g_cPositions> registers = {g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone};
    std::array<uint32_t, g_cPositions> channels = {};
    /// The checker is a join phase on other threads than some fork phase that writes a factor: a barrier must come first.
    bool needsBarrier = false;

    /// Whether `phase` runs the checks. A phase that writes no factor and is not the checker leaves the flag to those that
    /// do: its checks would test header words that it never staged, and overwrite the flag that they set.
    bool Checks(const CHullPatchConstantPhase& phase) const { return checker ? checker == &phase : WritesTessFactors(phase); }
    /// Whether `phase` is the checker and reads back the factor at `position`.
    bool ReadsBack(const CHullPatchConstantPhase& phase, uint32_t position) const
    {
        return checker == &phase && registers[position] != g_cNone;
    }
    /// The first position read back whose factor lies in the register of the one at `position`, which is read back: a
    /// register that holds several factors is read once, at its first position.
    uint32_t FirstPositionOfRegister(uint32_t position) const
    {
        uint32_t first = 0;
        while (registers[first] != registers[position])
            ++first;
        return first;
    }
};

/// The plan for a hull shader whose phases check the factors (see `ChecksTessFactors`); an empty plan otherwise.
SFactorCheckPlan PlanFactorChecks(const CHullShader& hull, const SHardwareWorkarounds& workarounds);

} // namespace TARN
