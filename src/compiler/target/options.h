// A shader's switch and option tables, the client's overrides of them, and their defaults.
#pragma once

#include "compiler/target/option_list.h"
#include "compiler/target/switch_list.h"

#include <cstdint>

namespace TARN
{

class CTarget;
enum class OPTIMIZER_LEVEL : uint32_t;
enum class SHADER_TYPE : uint32_t;

/// One word for each setting. The layout is that of the shader object stream.
template <typename Setting, uint32_t Count>
struct SSettingTable
{
    constexpr bool IsOn(Setting setting) const { return Value(setting) != 0; }
    constexpr uint32_t Value(Setting setting) const { return values[static_cast<uint32_t>(setting)]; }
    constexpr void Set(Setting setting, uint32_t value) { values[static_cast<uint32_t>(setting)] = value; }

    uint32_t isBuilt = 0; ///< 1 once the defaults have been written.
    uint32_t values[Count] = {};
};

using SSwitchTable = SSettingTable<SWITCH, g_cSwitchCount>;
using SOptionTable = SSettingTable<OPTION, g_cOptionCount>;
static_assert(sizeof(SSwitchTable) == 40 * sizeof(uint32_t) && sizeof(SOptionTable) == 144 * sizeof(uint32_t));

/// Values that the client has set and that replace the defaults: a row for each stage, in SHADER_TYPE order.
struct SStageOverrides
{
    void Set(SHADER_TYPE stage, SWITCH which, uint32_t value);
    void Set(SHADER_TYPE stage, OPTION which, uint32_t value);

    SSwitchTable switchValues[6];
    SOptionTable optionValues[6];
    SSwitchTable switchMarks[6]; ///< On where the value counts.
    SOptionTable optionMarks[6];
};

void ApplySwitchOverrides(SHADER_TYPE stage, const SStageOverrides& overrides, SSwitchTable& switches);
void ApplyOptionOverrides(SHADER_TYPE stage, const SStageOverrides& overrides, SOptionTable& options);

/// Writes every default, then the stage's overrides.
void BuildSwitchTable(const CTarget& target, SHADER_TYPE stage, OPTIMIZER_LEVEL level, const SStageOverrides& overrides,
                      SSwitchTable& switches);

/// The facts of a compile, besides its target, on which the option defaults depend.
struct SOptionFacts
{
    SHADER_TYPE stage;
    OPTIMIZER_LEVEL level;
    bool isVec4Path;
    bool isRefactoringForbidden; ///< Turns off the float rewrites that may change a result.
};

/// Writes the defaults, then the stage's overrides. Options without a default for this compile keep their values.
void BuildOptionTable(const CTarget& target, const SOptionFacts& facts, const SStageOverrides& overrides, SOptionTable& options);

} // namespace TARN
