// The hull stage on the vec4 path of LoomA and LoomB (the later generations fall back to it): one layer for the
// control-point program and one for each fork or join program, each compiled on its own.
//
// The patch URB entry that both programs write, in rows of four dwords:
//
//     rows 0, 1      the patch header: the six tessellation factors in row 0 z, w and row 1 x to w
//     from row 2     the patch-constant outputs, register r in row r + 2
//     then           one block a output control point, from row 2 + the patch constants rounded up to even
//
// A control-point thread computes two control points, one a half of its registers; a patch-constant thread runs one patch
// in the first half. Several threads may share a patch: their instance index comes from the payload header.
#pragma once

#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "translate/stages/vec4_stage_translator.h"

#include <tarn/il_usage.h>
#include <tarn/stage_keys.h>

#include <array>
#include <optional>

namespace TARN
{

class CHullControlPointPhase;
class CHullPatchConstantPhase;
struct SFactorCheckPlan;
class CHullPhase;
class CHullShader;
class CShaderDecl;
class CShaderInputDecl;
class CShaderOutputDecl;

/// The swizzles that read one component into all four channels.
inline constexpr uint8_t g_cXxxx = ReplicatedSwizzle(0);
inline constexpr uint8_t g_cYyyy = ReplicatedSwizzle(1);
inline constexpr uint8_t g_cZzzz = ReplicatedSwizzle(2);

/// The input signature that both hull programs and the driver's payload layouts read: the control-point program's.
const CShaderInputDecl* GetHullInputSignature(const CHullShader& hull);

/// The registers of one input control point as the thread is sent them: every register up to the highest input of that
/// signature, gaps included, rounded up to a whole pair; 0 without inputs.
uint32_t GetHullInputRegisterCount(const CHullShader& hull);

/// Fails for a family that the vec4 hull layers do not serve.
ErrorCode CheckHullVec4Family(const PLATFORM_STR& platform);

/// Where each dword of the patch header takes its value from: an output register and its channel. Dwords 2 to 7 are the six
/// tessellation-factor slots.
struct SPatchHeaderSources
{
    static constexpr uint32_t g_cDwords = 8;
    static constexpr uint32_t g_cFirstFactor = 2;
    static constexpr uint32_t g_cNone = 0xFFFFFFFF;

    std::array<uint32_t, g_cDwords> registers = {g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone, g_cNone};
    std::array<uint32_t, g_cDwords> channels = {};
    /// A bit for each of dwords 4 to 7 (row 1) with a source.
    uint32_t secondRowMask = 0;
    /// A bit for each of dwords 0 to 3 (row 0); bit 0 says that the factor checks collect their bits in dword 0.
    uint32_t firstRowMask = 0;

    /// Every factor slot has a source.
    bool HasAllFactors() const;
    /// Records the output channel if its usage is a tessellation factor; a later one replaces an earlier one.
    void Record(SHADER_USAGE usage, uint32_t number, uint32_t channel);
};

/// The patch-header dword of a tessellation-factor usage; none for any other usage.
uint32_t FindFactorDword(SHADER_USAGE usage);

class CHullShaderVec4Translator : public CVec4StageTranslator
{
public:
    CHullPhase& Phase() const { return *m_phase; }
    CHullShader& Hull() const;
    CVec4RegisterMapHull& HullMap() const { return *m_hullMap; }
    const SPatchHeaderSources& GetPatchHeaderSources() const { return m_factors; }
    bool PullsInputs() const { return m_pullsInputs; }
    /// The bits of the key that the compile entry built; none without a key.
    const SHullShaderKey& Key() const { return m_key; }
    bool IsOpenGL() const;

    SStageInputState GetStageInputState() const override { return {}; }
    /// The thread is sent every input register of a control point up to the highest, so a register's place in the payload
    /// is its number, gaps in the declarations included.
    uint32_t GetInputCount() const override;
    /// The highest input of the shader's control points, which lays out each control point in the payload of every phase,
    /// whatever the phase declares itself.
    uint32_t GetMaxInputNumber() const override;
    /// How the vec4 path reads inputs: through the stage's own reader when the inputs are pulled from the URB.
    uint32_t GetStageFlagValue() const override { return m_pullsInputs ? 1 : 0; }
    uint32_t GetControlPointRowCount() const override;

    // ---- Blocks on the compare flag, through the vec4 path's own blocks

    [[nodiscard]] ErrorCode EmitFlagIf(uint8_t swizzle, CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitFlagElse(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitFlagEndIf(CIRInstructionList& block);

    // ---- The two adjustments of the tessellation factors in the patch-header rows that workarounds ask for

    /// Rounds the factors for the partitioning and sets check bits in row 0 x where the tessellator would go wrong. Nothing
    /// without the workaround, for a domain above 1 or a partitioning of 1.
    [[nodiscard]] ErrorCode CheckTessFactors(uint32_t domain, uint32_t partitioning, CIRInstructionList& block);
    /// Raises inside factors of 1.0 to 2.0 where an edge factor exceeds 1.0.
    [[nodiscard]] ErrorCode ClampTessFactors(CIRInstructionList& block);

protected:
    CHullShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                              CHullPhase& phase, const SHullShaderKey* key, CVec4RegisterMapHull& registerMap, bool pullsInputs);

    /// (0, 0, 0, 1) into `defaults`, and from there into the third-table register of every output that `outputs` declares.
    [[nodiscard]] ErrorCode EmitOutputDefaults(const CShaderOutputDecl* outputs, uint32_t defaults, CIRInstructionList& block);
    /// Fills the patch-header sources from the factor usages of `outputs`.
    void MapTessellationFactorUsage(const CShaderOutputDecl* outputs);
    /// Moves of the sources' channels into the two patch-header rows, from operand register r for output r. `substitutes`
    /// applies the key's shared inside factor and swapped edge factors.
    [[nodiscard]] ErrorCode MoveFactorsIntoHeader(bool substitutes, IR_TYPE type, CIRInstructionList& block);
    /// The builder at the layer's width with a predicate on channel `channel` of flag `flag`.
    ErrorCode PredicatedAlu(IR_OPCODE opcode, const SIRRegister& flag, uint32_t channel, const SIRRegister& result,
                            std::initializer_list<CIRSource> sources, CIRInstructionList& block);
    /// A vec4 compare of `a` with `b` into flag `flag`, all four channels, optionally also into a register.
    ErrorCode CompareInto(IR_OPCODE opcode, IL_COMPARISON condition, uint32_t flag, const CIRSource& a, const CIRSource& b,
                          CIRInstructionList& block, const SIRRegister* result = nullptr);
    /// The keep-alive of every declared payload register at the program's end.
    ErrorCode KeepPayloadAlive(CIRInstructionList& block);
    /// A URB message: source 0 the header, then the data registers; a read's results, and the header again as its last
    /// destination. With `isWholeRegisters` each data register goes out as two slots of the one entry, not as one slot of
    /// each half's.
    ErrorCode EmitUrbMessage(IR_OPCODE opcode, const SUrbSettings& settings, const CIRSource& header,
                             std::span<const uint32_t> data, std::span<const uint32_t> results, CIRInstructionList& block,
                             bool isWholeRegisters = false);
    ErrorCode EmitHullMove(IR_OPCODE opcode, uint32_t width, const SIRRegister& result, std::initializer_list<CIRSource> sources,
                           CIRInstructionList& block);
    /// A pulled input into operand register `source`: the handle of the addressed control point and the row offset into the
    /// input read header, then the read. `vertexFiles` are the files that may index the control point.
    ErrorCode LoadPulledInput(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                              std::initializer_list<IL_REGISTER_TYPE> vertexFiles, CIRInstructionList& block);
    /// The handle of input control point `controlPoint` into the input read header; with `indexSwizzle`, of the control point
    /// that the loaded vertex index adds to it, through that swizzle.
    ErrorCode SelectInputHandle(uint32_t controlPoint, std::optional<uint8_t> indexSwizzle, CIRInstructionList& block);
    /// The read at `offset` of the entries whose handles the input read header holds, its per-slot offsets set, into
    /// `result`: a slot of each half's entry, or with `isWholeRegister` two slots of the one entry.
    ErrorCode ReadSelectedInput(uint32_t offset, uint32_t result, bool isWholeRegister, CIRInstructionList& block);
    /// Both inputs of pair `pair` of input control point `controlPoint`, two slots of the entry that its handle names, into
    /// the whole of register `result`.
    ErrorCode ReadInputPair(uint32_t controlPoint, uint32_t pair, uint32_t result, CIRInstructionList& block);
    /// The URB settings of the layer's dispatch.
    SUrbSettings Urb(uint32_t offset, bool perSlotOffsets) const;

    SPatchHeaderSources m_factors;

private:
    ErrorCode RoundFactors(uint32_t result, uint32_t source, uint32_t partitioning, CIRInstructionList& block);
    ErrorCode SetCheckBits(uint32_t flag, uint32_t mask, CIRInstructionList& block);
    ErrorCode CheckTriangleFactors(CIRInstructionList& block);
    ErrorCode CheckQuadFactors(CIRInstructionList& block);
    ErrorCode CheckRemainingFactors(uint32_t domain, CIRInstructionList& block);

    CHullPhase* m_phase;
    CVec4RegisterMapHull* m_hullMap;
    SHullShaderKey m_key = {};
    bool m_pullsInputs;
};

/// The control-point program: every control point's outputs into its block of the patch entry, and for OpenGL the patch
/// outputs and the patch header too.
class CHullControlPointVec4Translator final : public CHullShaderVec4Translator
{
public:
    static constexpr uint32_t g_cMaxPatchOutputs = 32;
    /// A URB write carries the header and up to 14 registers.
    static constexpr uint32_t g_cMaxRegistersPerWrite = 14;

    CHullControlPointVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                    CHullControlPointPhase& phase, const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                    uint32_t instanceCount, bool pullsInputs, bool isSingleInstance);

    CHullControlPointPhase& ControlPointPhase() const;
    bool IsSingleInstance() const { return m_isSingleInstance; }
    uint32_t GetInstanceCount() const { return m_instanceCount; }

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The barrier, and the probe opcodes; every other opcode goes to the vec4 path. OpenGL programs flush their patch
    /// outputs around the instructions that need it.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// Reads an input control point from the URB, when the inputs are pulled.
    [[nodiscard]] ErrorCode LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                 CIRInstructionList& block) override;
    uint32_t GetStageCode() const override { return static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE); }
    /// The input control points, or for OpenGL those of the key.
    uint32_t GetStageInstanceCount() const override;
    /// The output control points; those of the input when the key says so.
    uint32_t GetControlPointCount() const;
    bool UsesProgramOptionFlags() const override;

    // ---- The tessellation factors

    void MapTessellationFactorUsage();
    /// The six factors from the default-factor payload register into their patch outputs. Fails where a slot has none.
    [[nodiscard]] ErrorCode LoadDefaultTessellationFactors(CIRInstructionList& block);
    [[nodiscard]] ErrorCode GatherTessellationFactors(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WritePatchHeader(CIRInstructionList& block);

    // ---- The OpenGL patch outputs (hull_vec4_patch_outputs.cpp)

    /// Before (`isAfter` false) or after an instruction: records the patch outputs written and flushes where needed.
    [[nodiscard]] ErrorCode TrackPatchOutputWrites(CIRInstructionList& block, const CShaderInstructionList& list, uint32_t index,
                                                   bool isAfter);
    [[nodiscard]] ErrorCode FlushPatchOutputs(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WritePatchOutputRun(CIRInstructionList& block, uint32_t first, uint32_t last, uint8_t mask);
    [[nodiscard]] ErrorCode WritePatchOutputRegister(CIRInstructionList& block, uint32_t number, uint8_t mask, bool isRelative,
                                                     uint32_t row);
    /// Of the vec4 path, after it computed a file-34 destination into grid row `row`; a relative index is in operand
    /// register 0.
    [[nodiscard]] ErrorCode WritePatchOutput(uint32_t number, bool isRelative, uint8_t mask, uint32_t row, uint8_t flags,
                                             CIRInstructionList& block) override;
    /// Of the vec4 path: a file-34 source into grid row `index` (`isDestinationRow`) or into operand register `index`.
    [[nodiscard]] ErrorCode ReadPatchOutput(bool isDestinationRow, bool isRelative, uint32_t number, uint32_t index,
                                            CIRInstructionList& block) override;
    /// Row `row` of the output control points into operand register `index`.
    [[nodiscard]] ErrorCode ReadOutputRow(bool isRelative, uint32_t row, uint32_t index, CIRInstructionList& block) override;
    uint8_t GetPatchOutputMask(uint32_t number) const { return number < g_cMaxPatchOutputs ? m_patchOutputMasks[number] : 0; }
    bool HasPendingPatchOutputs() const { return m_hasPendingPatchOutputs; }

    // ---- The frame around the program

    [[nodiscard]] ErrorCode EmitPrologue(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitEpilogue(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WriteControlPointOutputs(CIRInstructionList& block);
    [[nodiscard]] ErrorCode SetControlPointOutputOffset(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WritePassThroughOutputs(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitBarrier(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitInstanceBarrier(CIRInstructionList& block);

protected:
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitEpilogue(block); }

private:
    const CShaderOutputDecl* PatchOutputs() const;
    /// Rows of one control point's block, and the row where the first block starts.
    uint32_t GetControlPointRows() const;
    uint32_t GetFirstControlPointRow() const;
    ErrorCode InitControlPointIndex(CIRInstructionList& block);
    ErrorCode CopyInputReadHeader(CIRInstructionList& block);
    ErrorCode BeginControlPointLoop(CIRInstructionList& block);
    ErrorCode EndControlPointLoop(CIRInstructionList& block);
    ErrorCode BeginOddCountGuard(CIRInstructionList& block);
    /// Register `offsets` into the URB header as the per-slot offsets, with all channels enabled.
    ErrorCode PlaceHeaderOffsets(uint32_t offsets, CIRInstructionList& block);
    ErrorCode SetChannelEnables(uint8_t mask, CIRInstructionList& block);
    void ClearPatchOutputMasks();

    uint32_t m_instanceCount;
    bool m_isSingleInstance;
    bool m_hasPendingPatchOutputs = false;
    std::array<uint8_t, g_cMaxPatchOutputs> m_patchOutputMasks = {};
};

/// A fork or join program: the patch-constant outputs into the patch entry, and the patch header.
class CHullPatchConstantVec4Translator final : public CHullShaderVec4Translator
{
public:
    /// One patch a thread, in the first half.
    static constexpr uint32_t g_cPatchConstantWidth = 4;
    /// A block write carries at most 28 registers.
    static constexpr uint32_t g_cMaxBlockRegisters = 28;

    CHullPatchConstantVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                     CHullPatchConstantPhase& phase, const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                     bool pullsInputs, bool isSingleInstance);

    CHullPatchConstantPhase& PatchConstantPhase() const;
    bool IsSingleInstance() const { return m_isSingleInstance; }
    /// The header halves go back through payload registers rather than to the URB.
    bool ReturnsHeader() const;

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    [[nodiscard]] ErrorCode LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                 CIRInstructionList& block) override;
    uint32_t GetStageCode() const override { return static_cast<uint32_t>(VEC4_DISPATCH::SINGLE); }
    uint32_t GetStageInstanceCount() const override;
    bool UsesProgramOptionFlags() const override { return false; }

    // ---- The prologue

    void MapTessellationFactorUsage();
    [[nodiscard]] ErrorCode EmitPrologue(CIRInstructionList& block);
    [[nodiscard]] ErrorCode PreparePulledInputHeader(CIRInstructionList& block);

    // ---- The epilogue and the URB writes

    [[nodiscard]] ErrorCode EmitEpilogue(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WritePatchConstantOutputs(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WriteOutputBlock(CIRInstructionList& block, uint32_t first, uint32_t last);
    [[nodiscard]] ErrorCode WriteOutputRegister(CIRInstructionList& block, uint32_t number);
    [[nodiscard]] ErrorCode LoadOutputToOperandRegister(CIRInstructionList& block, uint32_t number, uint32_t operand);
    [[nodiscard]] ErrorCode GatherTessellationFactors(CIRInstructionList& block);
    [[nodiscard]] ErrorCode WritePatchHeader(CIRInstructionList& block);

    // ---- The URB reads of the vec4 path

    /// Row `offset` of the constant block into operand register `destination`; a relative offset adds operand register
    /// `index`.
    [[nodiscard]] ErrorCode ReadPatchConstantRow(bool isRelative, uint32_t offset, uint32_t destination, uint32_t index,
                                                 CIRInstructionList& block) override;
    /// Row `row` of the output control points behind the constant block.
    [[nodiscard]] ErrorCode ReadControlPointOutputRow(bool isRelative, uint32_t row, uint32_t destination, uint32_t index,
                                                      CIRInstructionList& block) override;

protected:
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitEpilogue(block); }

private:
    /// Splits the URB header, sets its channel enables and its offset, and joins it again. The offset is the immediate
    /// `offset`, or, with `index`, the run-time index in that register plus `offset`.
    ErrorCode PrepareUrbHeader(uint32_t enables, uint32_t offset, CIRInstructionList& block, std::optional<uint32_t> index = {});
    ErrorCode ReadUrbRow(bool isRelative, uint32_t offset, uint32_t destination, uint32_t index, CIRInstructionList& block);
    /// The factors of the earlier phases that `plan` names, read back from the URB into the header rows.
    ErrorCode ReadBackFactors(const SFactorCheckPlan& plan, CIRInstructionList& block);

    bool m_isSingleInstance;
};

/// The control-point layer of the target's family, initialized: LoomA to LoomD and the newest core. Another family gives
/// "failed", a refused allocation "out of memory". `key` may be null.
[[nodiscard]] ErrorCode CreateHullControlPointVec4Translator(CRefPtr<CHullControlPointVec4Translator>& made,
                                                             const SHardwareWorkarounds& workarounds,
                                                             const PLATFORM_STR& platform, CHullControlPointPhase& phase,
                                                             const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                                             uint32_t instanceCount, bool pullsInputs, bool isSingleInstance);
[[nodiscard]] ErrorCode CreateHullPatchConstantVec4Translator(CRefPtr<CHullPatchConstantVec4Translator>& made,
                                                              const SHardwareWorkarounds& workarounds,
                                                              const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
                                                              const SHullShaderKey* key, CVec4RegisterMapHull& registerMap,
                                                              bool pullsInputs, bool isSingleInstance);

} // namespace TARN
