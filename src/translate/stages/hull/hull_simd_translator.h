// What the two hull phases share on the SIMD path, from LoomC on.
//
// A hull shader is compiled one phase at a time: the control-point phase, where each lane runs one output control point, and
// each fork or join phase, where one thread runs one patch with its values in lane 0. Both phases write into the patch's
// output area, whose first two slots are the patch header with the tessellation factors. The base keeps where among the
// patch-constant outputs each factor lives, which header words a phase has written, and the tessellation-factor checks that
// some generations need before the header leaves the thread.
#pragma once

#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/target/workarounds.h"
#include "regalloc/simd_hull_register_map.h"
#include "translate/stages/simd_stage_translator.h"

#include <tarn/il_usage.h>
#include <tarn/shader_enums.h>
#include <tarn/stage_keys.h>

#include <array>
#include <optional>

namespace TARN
{

class CHullShader;
class CHullPhase;
class CShaderOutputDecl;

/// Positions of the patch header's eight words. The inside factors take words 2 and 3, the edge factors 4 to 7; position 7
/// always holds the first edge factor, or the line detail of an isoline.
inline constexpr uint32_t g_cPatchHeaderWords = 8;
inline constexpr uint32_t g_cPatchHeaderRowWords = 4;
inline constexpr uint32_t g_cFirstTessFactorPosition = 2;
/// A position whose factor no output declares.
inline constexpr uint32_t g_cNoTessFactorRegister = UINT32_MAX;

class CHullShaderSimdTranslator : public CSimdStageTranslator
{
public:
    /// Which header words a phase has written: `high` has bit b for word 4 + b, `low` bit b for word b.
    struct SPatchHeaderMask
    {
        uint32_t high = 0;
        uint32_t low = 0;
    };

    // ---- Declarations of the phase, the same in every phase

    /// The inputs as the input signature gives them: the output control points of the stage before.
    uint32_t GetInputCount() const override;
    uint32_t GetMaxInputNumber() const override;
    /// Only above four lanes.
    bool UsesProgramOptionFlags() const override;
    SStageInputState GetStageInputState() const override { return {}; }

    const std::array<uint32_t, g_cPatchHeaderWords>& GetTessFactorRegisters() const { return m_tessFactorRegister; }
    const std::array<uint32_t, g_cPatchHeaderWords>& GetTessFactorChannels() const { return m_tessFactorChannel; }
    const SPatchHeaderMask& GetPatchHeaderMask() const { return m_patchHeaderMask; }

    /// Four registers, one a component, of a value of one lane group.
    using SRegisterVector = std::array<uint32_t, 4>;

    // ---- Tessellation-factor checks (hull_tess_factors.cpp)

    /// With the workaround that asks for it, rounds copies of the staged header's factors by the partitioning, tests them,
    /// and flags the outcome in header word 0. Only the quad and triangle domains and the integer, odd and even
    /// partitionings are checked; anything else emits nothing.
    [[nodiscard]] ErrorCode EmitTessFactorProcessing(CIRInstructionList& block, TESSELLATOR_DOMAIN_TYPE domain,
                                                     TESSELLATOR_PARTITIONING_TYPE partitioning);
    /// `destination` := `source` rounded up to a whole factor by the partitioning.
    [[nodiscard]] ErrorCode EmitPartitionRounding(CIRInstructionList& block, const SRegisterVector& destination,
                                                  const SRegisterVector& source, TESSELLATOR_PARTITIONING_TYPE partitioning);
    /// For each channel of `mask` whose flag register in `flags` is set, header word 0 (`accumulator`) gets its flag bit.
    [[nodiscard]] ErrorCode EmitChannelFlags(CIRInstructionList& block, const SRegisterVector& flags, uint32_t accumulator,
                                             uint32_t mask);
    [[nodiscard]] ErrorCode EmitEdgeInsideTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                               const SRegisterVector& roundedRow1, uint32_t accumulator,
                                               TESSELLATOR_DOMAIN_TYPE domain);
    [[nodiscard]] ErrorCode EmitTriangleTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                             const SRegisterVector& roundedRow1, uint32_t accumulator);
    [[nodiscard]] ErrorCode EmitQuadTest(CIRInstructionList& block, const SRegisterVector& roundedRow0,
                                         const SRegisterVector& roundedRow1, uint32_t accumulator);

    /// Raises the inside factors of 1.0 to 2.0 when all six factors (of positions 2 to 7, one register each) are not
    /// above 1.0 together; the results go to header row 0, words 2 and 3.
    [[nodiscard]] ErrorCode EmitInsideFactorAdjustment(CIRInstructionList& block, std::span<const uint32_t, 6> factors);

    /// The registers of header row 0 (words 0 to 3) and row 1 (words 4 to 7).
    SRegisterVector GetHeaderRow(uint32_t row) const;

    /// Binds the registers of a register file as the phases see them: the files that the SIMD path binds, or the
    /// patch-constant outputs (file 34) of an OpenGL control-point phase, into `registers` (component-major, four
    /// components). Any other file fails and binds nothing.
    [[nodiscard]] ErrorCode BindControlPointPayloadRegisters(IL_REGISTER_TYPE file, uint32_t number, SRegisterVector& registers);

    /// Reads the four channels of slot `slot` of the patch's output area, through the output handle in `handle`, into
    /// `channels`, one register a channel.
    [[nodiscard]] ErrorCode ReadOutputSlot(CIRInstructionList& block, uint32_t handle, uint32_t slot,
                                           const SRegisterVector& channels);

protected:
    /// `stageKey` is the hull key in the control-point phase and null in the patch-constant phases. `stageDriverWord` is
    /// the driver's dispatch word: 1 when the input control points arrive as handles, 0 when their data is pushed into
    /// the payload.
    CHullShaderSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CHullPhase& phase,
                              const SHullShaderKey* stageKey, CSimdRegisterMapHull& registerMap, uint32_t stageDriverWord);

    CHullPhase& Phase() const;
    CHullShader& HullShader() const;
    CSimdRegisterMapHull& HullMap() const { return *m_hullMap; }
    bool IsOpenGL() const;
    /// The hull key of the control-point phase; null in the patch-constant phases.
    const SHullShaderKey* HullKey() const { return m_hullKey; }

    /// A conditional region over the lanes whose flag is set, its other arm and its end, on the layer's labels.
    [[nodiscard]] ErrorCode BeginConditional(CIRInstructionList& block, uint32_t flag);
    [[nodiscard]] ErrorCode EmitElse(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EndConditional(CIRInstructionList& block);

    /// A use of every payload register at the end of the main function, so that each stays alive to the thread's end.
    [[nodiscard]] ErrorCode EmitPayloadUses(CIRInstructionList& block);

    /// The pushed input control points under `usage`, a register for each pair of registers of each; an undeclared pair
    /// keeps its number.
    [[nodiscard]] ErrorCode DeclarePushedInputs(PAYLOAD_USAGE usage, uint32_t controlPoints);

    /// Fills the factor tables from the usages of `outputs`; a later match overwrites an earlier one. With `marksHeader`
    /// the header words that the factors go to are marked as written.
    void CollectTessFactorsFrom(const CShaderOutputDecl* outputs, bool marksHeader);

    /// For each header position, the patch-constant output register and channel that hold its factor.
    std::array<uint32_t, g_cPatchHeaderWords> m_tessFactorRegister;
    std::array<uint32_t, g_cPatchHeaderWords> m_tessFactorChannel = {};
    SPatchHeaderMask m_patchHeaderMask;

private:
    CSimdRegisterMapHull* m_hullMap;
    const SHullShaderKey* m_hullKey;
};

} // namespace TARN
