// What the structured-flow handlers of both paths know of an open IL switch, and the kinds of construct that a break or a
// continue leaves.
#pragma once

#include "support/ref_counted.h"
#include "support/status.h"

#include <array>
#include <cstdint>

namespace TARN
{

/// One IL switch. The register arrays have one entry for each register row; the vec4 path uses row 0 only.
class CSwitchRecord : public CRefCounted
{
public:
    /// The copy of the selector that the cases compare against.
    std::array<uint32_t, 2> selectorRegisters = {};
    /// The per-lane flag of the lanes that still run the switch's code; on the vec4 path a register that holds 1 while
    /// no case has been taken.
    std::array<uint32_t, 2> activeFlagRegisters = {};
    /// At DEFAULT: the index of the block's last instruction.
    uint32_t defaultPosition = 0;
    /// No case of this switch has been closed yet, so that the next case needs no jump over it.
    bool isFirstCase = true;
    bool hasSeenDefault = false;
    /// The switch has a DEFAULT.
    bool hasDefault = false;
};

/// A new switch record with one reference; "out of memory" without one.
[[nodiscard]] ErrorCode CreateSwitchRecord(CRefPtr<CSwitchRecord>& made);

/// The kind of the innermost open construct that a break or continue leaves.
enum class CONSTRUCT_KIND : uint32_t
{
    CONDITIONAL = 0, ///< a conditional or a switch
    LOOP = 1,
};

} // namespace TARN
