// The pixel stage layer: it owns the SIMD-path translator of a pixel shader at one width, declares the thread payload,
// answers the stage questions of that translator from the shader object and the pipeline state, keeps the labels,
// counters and nesting records of structured flow, and translates the opcodes that only a pixel shader has (the
// discards, the interpolator messages, the barrier and the render-target reads).
//
// Every other IL instruction goes to the SIMD-path translator. The generations form a chain: the LoomA class gives the
// bodies that every later one inherits, and the LoomB class replaces the few that changed.
#pragma once

#include "regalloc/simd_maps/simd_pixel_register_map.h"
#include "support/containers/hash_map.h"
#include "support/containers/small_stack.h"
#include "translate/simd/simd_translator.h"
#include "translate/stages/stage_flow_records.h"

#include <tarn/il_usage.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

class CIRRenderTargetWriteInstruction;
class CPixelShader;
struct SPixelShaderData;

/// What the pixel compile driver asks the payload to carry besides what the shader and the pipeline state decide.
struct SPixelPayloadOptions
{
    /// The six groups of barycentric registers.
    bool barycentricGroups[CSimdRegisterMapPixel::BARYCENTRIC_GROUPS] = {};
    bool pixelDepth = false;
    bool positionW = false;
    /// 1 or 2 ask for the sample offsets of the pixel position.
    uint32_t offsetMode = 0;
    /// The stage's binding option: the sample positions and the centroid sources come another way.
    bool hasBindingOption = false;
};

class CPixelShaderTranslator : public CStageFlowTranslator
{
public:
    ~CPixelShaderTranslator() override = default;

    CPixelShader& GetPixelShader() const { return *m_shader; }
    const SPixelShaderInputState& GetInputState() const { return *m_inputState; }
    CSimdRegisterMapPixel& GetPixelRegisterMap() const { return *m_pixelMap; }
    CSimdTranslator& GetSimdTranslator() const { return *m_simd; }
    /// Written by the pixel compile driver before the payload is declared.
    void SetPayloadOptions(const SPixelPayloadOptions& options) { m_payloadOptions = options; }
    CInstructionTranslator* GetPathTranslator() override { return m_simd.Get(); }
    /// Lays the declared indexed arrays out in the register map, through the SIMD-path translator.
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;

    [[nodiscard]] ErrorCode Initialize() override;
    /// The prologue, every instruction and, for the entry function and later shading phases, the render-target writes.
    [[nodiscard]] ErrorCode BeginFunction(CShaderFunction& function, CIRInstructionList& block) override;
    /// The pixel opcodes here, every other one through the SIMD-path translator. An index past the list, or an empty entry,
    /// gives a status without any flag.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;

    // ---- What the optimizer reads of the pipeline state and the client

    /// The render-target mask of the pipeline state at bits 14 to 21, where the optimizer looks for conversions.
    uint32_t GetPixelStateWord() const override;
    uint32_t GetPixelModeWord(bool isOpenGL) const override;
    /// The variant compiled for comparison samplers keeps its samples: the plain variant, compiled again, forwards them.
    bool DefersSampleForwarding() const override { return m_inputState && m_inputState->isShadowCompareVariant != 0; }
    /// The client's block: its flags word, then its four parameter words.
    SClientPixelBlock GetClientPixelBlock() const override;

    // ---- Pipeline state, by sampler or resource number (below 32; any other answers false or 0)

    SStageInputState GetStageInputState() const override { return m_inputState; }
    bool SamplerNeedsReturnConversion(uint32_t sampler) const override;
    uint32_t GetSamplerYuvStandard(uint32_t sampler) const override;
    uint32_t GetSamplerReturnSwizzleMode(uint32_t sampler) const override;
    bool UsesSamplerSecondResponse(uint32_t sampler) const override;
    uint32_t GetSamplerSecondResponseMode(uint32_t sampler) const override;
    bool IgnoresSamplerLevelOfDetail(uint32_t sampler) const override;
    /// The SIMD path's vertical derivatives and sample positions turn round where the window position does: where the
    /// pipeline's flip and the shader's own disagree.
    bool FlipsVerticalAxis() const override { return m_inputState && IsYFlipped(); }
    bool UsesAlternateCompareSampling() const override { return m_inputState->isShadowCompareVariant != 0; }
    uint32_t GetPixelInputMode(uint32_t input) const override;
    void MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const override;
    /// The pipeline state asks for the trailing outputs to be written by the SIMD path.
    bool DelegatesTrailingOutputs() const override { return m_inputState->isForcedMode != 0; }

    // ---- Declarations

    const CShaderSamplerDecl* GetStageSamplerDeclarations() const override;
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override;
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t view) const override;
    SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t resource) const override;
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t view) const override;
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override;
    bool MayDiscardPixels() const override;
    bool IsOutputIndexed(uint32_t output) const override;
    bool TestInputElementFlag(uint32_t element) const override;
    uint32_t GetMaxIndexedInputRegisterNum() const override;
    uint32_t GetNumIndexedInputRegisters() const override;
    uint32_t GetOutputCount() const override;
    bool IsOutputDeclared(uint32_t output) const override;
    uint32_t GetMaxOutputNumber() const override;
    /// False only for one instance of eight lanes in one row whose indexed inputs end below register 16.
    bool ReadsIndexedInputsFromMemory() const override;
    /// Any of the option flags of the program.
    bool UsesProgramOptionFlags() const override;

    // ---- Functions

    bool IsMainFunction() const override;
    uint32_t GetCurrentFunctionId() const override;
    /// A later shading phase ends through the stage's own code.
    bool IsReturnLeftToStage() const override;
    uint32_t GetCurrentFunctionIndex() const override { return m_functionIndex; }

    CShader* GetShader() const override;

    // ---- Discard

    /// Counts a discard and decides whether it gets the early-out test.
    [[nodiscard]] ErrorCode NoteDiscard() override;
    bool IsDiscardUsed() const override { return m_isDiscardUsed; }
    /// After a discard outside all flow: the threads whose pixels are all discarded end at once.
    [[nodiscard]] ErrorCode EmitDiscardEarlyOut(CIRInstructionList& block) override;
    /// Decides for one function how many of its discards may end the thread early.
    [[nodiscard]] ErrorCode PlanDiscardEarlyOut(const CShaderInstructionList& list);
    uint32_t GetDiscardCount() const { return m_discardCount; }
    uint32_t GetEarlyOutBudget() const { return m_earlyOutBudget; }
    bool IsEarlyOutPending() const { return m_isEarlyOutNow; }

    // ---- Pixel handlers

    /// IL DISCARD_CMP_F32, DISCARD_CMP_I32 and DISCARD_CMP_U32.
    [[nodiscard]] virtual ErrorCode TranslateDiscardOnCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL DISCARD_IF.
    [[nodiscard]] virtual ErrorCode TranslateDiscardOnTest(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL DISCARD_CMP_ANY_F32.
    [[nodiscard]] virtual ErrorCode TranslateDiscardCompareChannels(const CShaderInstruction& il, CIRInstructionList& block);
    /// Binds the inputs to their payload registers before the first instruction of the entry function.
    [[nodiscard]] virtual ErrorCode EmitProgramPrologue(CIRInstructionList& block) = 0;
    /// The sends that end a pixel thread; `isEarlyOut` writes only the last target and no colour.
    [[nodiscard]] virtual ErrorCode EmitRenderTargetWrites(CIRInstructionList& block, bool isEarlyOut);
    /// Where LoadElementToWorkingTable reads.
    enum class WORKING_SOURCE : uint32_t
    {
        INPUT = 2,   ///< an input element
        OUTPUT = 3,  ///< an output element
        STENCIL = 38 ///< the stencil output
    };
    /// Component `component` of element `element` into component `slotComponent` of slot `slot` of the colour working
    /// table, for each instance.
    [[nodiscard]] virtual ErrorCode LoadElementToWorkingTable(CIRInstructionList& block, WORKING_SOURCE source, uint32_t element,
                                                              uint32_t component, uint32_t slot, uint32_t slotComponent);
    /// Clamps the four components of a working slot to [0, 1].
    [[nodiscard]] ErrorCode EmitTargetSlotSaturate(uint32_t slot, CIRInstructionList& block);
    /// OpenGL: raises the alpha of an output to the lower bound that the payload carries.
    [[nodiscard]] ErrorCode EmitAlphaToUsage16(CIRInstructionList& block, uint32_t instance, uint32_t output);
    /// The fog factor of each instance, from the source that the fog state names; `element` and `component` are those of
    /// the depth output.
    [[nodiscard]] ErrorCode EmitFogFactor(CIRInstructionList& block, uint32_t element, uint32_t component);
    /// Blends the colour components of output `target` with the fog.
    [[nodiscard]] ErrorCode EmitFogBlend(CIRInstructionList& block, uint32_t target);
    /// The blend of an advanced blend mode; nothing for mode 0.
    [[nodiscard]] virtual ErrorCode EmitOutputSequence(CIRInstructionList& block, uint32_t element);
    /// The adjustments that the pipeline state asks for before the writes.
    [[nodiscard]] virtual ErrorCode EmitOutputPreparation(CIRInstructionList& block);
    /// The hooks around the writes of the later shading phases; nothing to do before LoomD.
    [[nodiscard]] virtual ErrorCode PrepareRenderTargetWrite(CIRRenderTargetWriteInstruction&, CIRInstructionList&)
    {
        return ErrorCode::Ok();
    }
    [[nodiscard]] virtual ErrorCode BeginPhaseFunction(CIRInstructionList&) { return ErrorCode::Ok(); }
    [[nodiscard]] virtual ErrorCode EndPhaseFunction(CIRInstructionList&) { return ErrorCode::Ok(); }
    [[nodiscard]] virtual ErrorCode EndMainFunction(CIRInstructionList&) { return ErrorCode::Ok(); }
    /// The render-target reads: refused on the generations that have no such read.
    [[nodiscard]] virtual ErrorCode TranslateRenderTargetRead(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateInterpolatorMessage(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// IL SYNC. `argument` is 0 from the dispatcher.
    [[nodiscard]] virtual ErrorCode TranslateBarrier(const CShaderInstruction& il, uint32_t argument,
                                                     CIRInstructionList& block) = 0;
    // ---- Inputs, bound in the prologue by their usage

    /// An input component that needs no handler of its own: flat from its attribute, or interpolated by its mode.
    [[nodiscard]] virtual ErrorCode BindInputOperand(CIRInstructionList& block, uint32_t input, uint32_t component,
                                                     SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode);
    /// The pixel position of an OpenGL shader (usage 14 of the inputs' own numbering of system values).
    [[nodiscard]] virtual ErrorCode BindSystemValueInput(CIRInstructionList& block, uint32_t input, uint32_t component,
                                                         SHADER_INTERPOLATION_MODE mode);
    /// 1.0 or -1.0 (Direct3D 9: all bits or none) by the way the primitive faces.
    [[nodiscard]] virtual ErrorCode EmitFaceValue(CIRInstructionList& block, uint32_t input, uint32_t component);
    [[nodiscard]] virtual ErrorCode BindPayloadSystemValue(CIRInstructionList& block, uint32_t input, uint32_t component);
    [[nodiscard]] virtual ErrorCode EmitPairedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component);
    [[nodiscard]] virtual ErrorCode EmitPairedPayloadExpression(CIRInstructionList& block, uint32_t input, uint32_t component);
    [[nodiscard]] virtual ErrorCode ReadIndexedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component);
    /// The live-pixel mask from the payload.
    [[nodiscard]] virtual ErrorCode ReadPayloadValue(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitSpecialOutputValue(CIRInstructionList& block);
    /// The centroid fix-up of sample-rate shading.
    [[nodiscard]] virtual ErrorCode EmitInputInterpolation(CIRInstructionList& block, bool isNonPerspective);
    /// The centroid coordinates from the coverage mask; fails on the first generation.
    [[nodiscard]] virtual ErrorCode PixelStageHookD(CIRInstructionList& block, bool isNonPerspective);
    /// An indexed input component into its memory copy, for each instance.
    [[nodiscard]] ErrorCode EmitInputPayloadWrite(CIRInstructionList& block, uint32_t input, uint32_t component);

    /// The saved half count; no class here changes it.
    uint32_t GetSavedHalfCount() const { return m_savedHalfCount; }

    // ---- Pixel register tables

    /// The kinds of GetPixelTableRegister: the barycentric groups in the order in which the interpolation asks for them.
    enum class PIXEL_TABLE : uint32_t
    {
        BARYCENTRIC_A = 3,
        BARYCENTRIC_B = 4,
        BARYCENTRIC_D = 5,
        BARYCENTRIC_E = 6,
        BARYCENTRIC_C = 7,
        BARYCENTRIC_F = 8,
    };
    /// Component `component` of a barycentric group at the half of `instance`; 0 for another kind.
    uint32_t GetPixelTableRegister(PIXEL_TABLE kind, uint32_t instance, uint32_t component) const;
    /// The half whose payload registers instance `instance` reads: 0 or 1, or 2 and above where there is none.
    uint32_t GetPayloadHalf(uint32_t instance) const { return m_pixelMap->GetOverrideValue(instance); }

    /// Which element file StoreElementComponent writes.
    enum class ELEMENT_FILE : uint32_t
    {
        INPUT = 2,
        OUTPUT = 3,
    };
    /// Component `component` of slot `slot` of the working table into component `elementComponent` of element
    /// `element`, and, for an element addressed by index, also into its memory copy. Fails for another file.
    [[nodiscard]] virtual ErrorCode StoreElementComponent(CIRInstructionList& block, uint32_t slot, uint32_t component,
                                                          ELEMENT_FILE file, uint32_t element, uint32_t elementComponent);
    /// Whether output `output` lives in memory, so that indexed accesses find it; the first generations keep every
    /// indexed output there.
    virtual bool KeepsOutputInMemory(uint32_t output) const { return IsOutputIndexed(output); }
    /// Clamps a conservative depth output against the pixel's own depth, for each instance; fails for another usage.
    [[nodiscard]] ErrorCode EmitOutputValueOp(CIRInstructionList& block, uint32_t element, uint32_t component,
                                              SHADER_USAGE usage);

protected:
    CPixelShaderTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                           CPixelShader& shader, const SPixelShaderInputState& inputState, CSimdRegisterMapPixel& registerMap);

    SPixelShaderData& PixelData() const;
    /// Takes a SIMD-path translator made elsewhere in place of the one that Initialize makes.
    void AdoptSimdTranslator(CRefPtr<CSimdTranslator> simd) { m_simd = std::move(simd); }
    /// The instance-half byte of an instruction emitted outside a scope for instance `instance`.
    uint32_t InstanceChannelGroup(uint32_t instance, uint32_t width) const { return instance == 1 && width <= 16 ? 2 : 0; }
    /// The builder of an instruction of instance `instance` outside a scope: the translator's width and the map's rows.
    CIRBuilder InstanceIr(CIRInstructionList& block, uint32_t instance) const;
    /// Whether the thread shades each sample of its pixels.
    bool RunsPerSample() const;
    /// A builder of flow instructions over all lanes of the program.
    CIRBuilder FlowIr(CIRInstructionList& block) const;
    /// Opens a conditional on `flag` in the current scope, under two branch labels; `isGroupWide` decides it by the flags
    /// of all lanes together.
    ErrorCode EmitMaskBranch(CTemporary& flag, bool isInverted, bool isGroupWide, CIRInstructionList& block);
    /// Starts the other arm of the innermost conditional that EmitMaskBranch opened.
    ErrorCode EmitMaskBranchElse(CIRInstructionList& block);
    /// Closes the innermost conditional that EmitMaskBranch opened.
    ErrorCode CloseMaskBranch(CIRInstructionList& block);
    /// Whether y of the window position runs the other way: the pipeline's flip and the shader's own disagree.
    bool IsYFlipped() const;
    /// x (`component` 0) or y (1) of the pixel's window position into `number` for instance `instance`: its corner, turned
    /// over where y is flipped, and at its centre where the program asks for that. `usesPayloadOffset` takes the centre's
    /// offset from the payload where the payload options send one.
    ErrorCode EmitWindowPosition(CIRInstructionList& block, uint32_t instance, uint32_t component, uint32_t number,
                                 bool usesPayloadOffset);
    /// The pixel's x or y (PIXEL_X, PIXEL_Y) into `target` for instance `instance`, from the shared payload register.
    ErrorCode EmitPixelCoordinate(CIRInstructionList& block, uint32_t instance, IR_OPCODE opcode, uint32_t target,
                                  uint32_t source);

private:
    /// The kill of the three discard handlers, once the sources are loaded.
    ErrorCode EmitDiscard(const CShaderInstruction& il, CTemporary& mask, CTemporary& left, CTemporary* right,
                          IL_COMPARISON condition);
    ErrorCode FinishDiscard(CIRInstructionList& block);
    /// The frame of a discard handler: the live-pixel mask, sources 0 and, where `sources` is 2, 1 loaded as `shape`, then
    /// `kill(mask, left, right)` (`right` null for one source), then the early out.
    template <class Kill>
    ErrorCode TranslateDiscard(const CShaderInstruction& il, CIRInstructionList& block, uint32_t sources, STemporaryShape shape,
                               Kill kill);
    void NoteDiscardSeen();
    /// After EmitOutputPreparation has worked out its factor: the factor (its z) scales the alpha of the colour outputs,
    /// and the point-size outputs move.
    ErrorCode ScaleOutputsByPreparationFactor(CEmitScope& scope, CTemporary& factor);
    /// The destination colour of render target `element`, for an advanced blend.
    ErrorCode ReadBlendDestination(CEmitScope& scope, CTemporary& destination, uint32_t element);
    /// The sample index of each lane of an instance, from the header and the sample-rate payload value.
    ErrorCode EmitSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t number);
    // ---- The steps of BuildPayloadDeclarations

    /// The thread header, and for each instance its shared payload and what the driver asks for.
    [[nodiscard]] ErrorCode DeclareInstancePayloads();
    /// The values of which a thread has one.
    [[nodiscard]] ErrorCode DeclareSingleValues();
    /// The pooled constants, in pairs of slots that share a register.
    [[nodiscard]] ErrorCode DeclareConstantPairs();
    /// The attribute registers of input `input`, two components to a register, for the pairs of `mask` that have an
    /// attribute.
    [[nodiscard]] ErrorCode DeclareAttributeInput(uint32_t input, SHADER_MASK mask);
    /// Whether the current function writes render target `target`.
    bool WritesTarget(uint32_t target) const;
    // ---- The steps of EmitRenderTargetWrites

    /// Which outputs are colours, depth and sample mask.
    struct SOutputRoles;
    /// The slots of the working table that one write reads.
    struct SWriteSlots;
    /// What the writes of one target carry and how they go out.
    struct STargetWrite;
    /// The roles that the usages of `elements` give them.
    SOutputRoles FindOutputRoles(std::span<const uint32_t> elements) const;
    /// Loads what the write of output `element` carries into the working table, slot by slot, into `slots`; the first
    /// colour write of OpenGL's extra targets also copies the first colour to them, once.
    ErrorCode GatherWritePayload(CIRInstructionList& block, uint32_t element, const SOutputRoles& roles, bool hasSourceAlpha,
                                 bool isDualSource, uint32_t targetCount, uint32_t extraTargets, bool isEarlyOut,
                                 bool& hasCopiedExtraTargets, SWriteSlots& slots);
    /// The opcode of a write by what it carries and its form; none for a dual-source write. Fails where no message fits.
    ErrorCode FindTargetWriteOpcode(const SOutputRoles& roles, bool hasSourceAlpha, bool isDualSource, uint32_t targetCount,
                                    bool isEarlyOut, std::optional<IR_OPCODE>& opcode) const;
    /// The writes of one target, for each instance.
    ErrorCode EmitTargetWrites(CIRInstructionList& block, const SOutputRoles& roles, const STargetWrite& plan);
    /// The two colours of a dual-source target row by row, and one write of eight lanes for each row.
    ErrorCode EmitDualSourceWrites(CIRInstructionList& block, const SOutputRoles& roles, const STargetWrite& plan,
                                   uint32_t instance);
    /// One write of instance `instance`; `isLastOfInstance`: no write of the same instance follows this one (a
    /// dual-source write's last row).
    ErrorCode EmitRenderTargetWrite(CIRInstructionList& block, const STargetWrite& plan, uint32_t instance, IR_OPCODE writeOpcode,
                                    uint32_t width, uint32_t rows, std::span<const uint32_t> colors, bool isLastOfInstance);
    /// The live-pixel mask of each half, bound to the temporary.
    void BindLivePixelMask(CTemporary& mask);
    /// A compare of `a` and `b` into the live-pixel mask in `mask`: the live lanes where `keeps` holds stay alive, and no
    /// lane comes back.
    ErrorCode EmitLivePixelCompare(IR_OPCODE opcode, CTemporary& mask, IL_COMPARISON keeps, const SOperandRecord& a,
                                   const SOperandRecord& b);

    CPixelShader* m_shader;
    const SPixelShaderInputState* m_inputState;
    CSimdRegisterMapPixel* m_pixelMap;
    CRefPtr<CSimdTranslator> m_simd;
    CShaderFunction* m_function = nullptr;
    uint32_t m_functionIndex = 0;
    uint32_t m_savedHalfCount = 0;
    SPixelPayloadOptions m_payloadOptions;
    bool m_isDiscardUsed = false;
    uint32_t m_discardCount = 0;
    bool m_isEarlyOutNow = false;
    bool m_isEarlyOutAllowed = true;
    uint32_t m_earlyOutBudget = 0;
    /// Advanced by every render-target write.
    uint32_t m_writeSequence = 1;
};

class CPixelShaderTranslatorLoomA : public CPixelShaderTranslator
{
public:
    CPixelShaderTranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                                CPixelShader& shader, const SPixelShaderInputState& inputState,
                                CSimdRegisterMapPixel& registerMap)
        : CPixelShaderTranslator(workarounds, platform, simdWidth, shader, inputState, registerMap)
    {
    }

    [[nodiscard]] ErrorCode EmitProgramPrologue(CIRInstructionList& block) override;
    /// IL EVAL_AT_OFFSET, EVAL_AT_SAMPLE and EVAL_AT_CENTROID: one interpolator message for each instance, then the
    /// input's components at the coordinates it answers; at a sample index in a register, one for each sample that the
    /// lanes name.
    [[nodiscard]] ErrorCode TranslateInterpolatorMessage(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, uint32_t argument, CIRInstructionList& block) override;
    /// Component `component` of input `input` at the coordinates of each instance into the interpolated-value table.
    [[nodiscard]] ErrorCode EmitPixelAluStep(CIRInstructionList& block, std::span<const uint32_t> coordinates, uint32_t input,
                                             uint32_t component);

protected:
    /// Opens a loop over the values of `key` that the enabled lanes hold: each pass reads the value of the first lane still
    /// in the loop into `value` (its number into `lane`) and flags in `sameKey` every lane that holds the same value.
    [[nodiscard]] ErrorCode OpenLaneValueLoop(CEmitScope& scope, CTemporary& key, CTemporary& lane, CTemporary& value,
                                              CTemporary& sameKey);
    /// Closes the loop that OpenLaneValueLoop opened: the lanes flagged in `sameKey` leave it, and it goes round while any
    /// lane is left.
    [[nodiscard]] ErrorCode CloseLaneValueLoop(CTemporary& sameKey);

private:
    /// A message at the centroid, for an input with or without perspective, that the coordinates which the prologue
    /// worked out from the coverage mask stand in for.
    bool ReadsCoverageCentroid(IR_OPCODE message, bool isNonPerspective) const;
    /// A flat input, which has one value wherever it is asked for, into the interpolated-value table.
    [[nodiscard]] ErrorCode CopyFlatInput(CIRInstructionList& block, uint32_t input);
    /// The offsets of each lane and instance from source 1, in sixteenths: y runs the other way where the pipeline's flip
    /// and the shader's differ.
    [[nodiscard]] ErrorCode LoadLaneOffsets(CEmitScope& scope, CIRInstructionList& block, uint32_t (&offsets)[2][2]);
    /// The components of input `input` that `mask` names into the interpolated-value table, at the sample that source 1
    /// names in each lane. The message takes one sample for all its lanes: a loop asks for the sample of the first lane still
    /// waiting, and the lanes that name the same sample take the answer and leave.
    [[nodiscard]] ErrorCode InterpolateAtLaneSamples(const CShaderInstruction& il, CEmitScope& scope, CIRInstructionList& block,
                                                     bool isNonPerspective, uint32_t input, uint32_t mask);
    /// The components of input `input` that `mask` names into the interpolated-value table, at the coordinates of each
    /// instance that FindInterpolatedCoordinates gives.
    [[nodiscard]] ErrorCode InterpolateInput(const CShaderInstruction& il, CIRInstructionList& block, IR_OPCODE message,
                                             bool isNonPerspective, bool hasSampleRegister, uint32_t sampleIndex,
                                             const uint32_t (&offsets)[2][2], uint32_t input, uint32_t mask);
    /// The barycentric coordinates of each instance: those that the prologue worked out from the coverage mask, or those
    /// that an interpolator message of `message` answers.
    [[nodiscard]] ErrorCode FindInterpolatedCoordinates(const CShaderInstruction& il, CIRInstructionList& block,
                                                        IR_OPCODE message, bool isNonPerspective, bool hasSampleRegister,
                                                        uint32_t sampleIndex, const uint32_t (&offsets)[2][2],
                                                        uint32_t (&coordinates)[2]);
};

class CPixelShaderTranslatorLoomB : public CPixelShaderTranslatorLoomA
{
public:
    using CPixelShaderTranslatorLoomA::CPixelShaderTranslatorLoomA;

    /// Fences memory without asking which views the shader declares.
    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, uint32_t argument, CIRInstructionList& block) override;
    /// Waits for the centroid coordinates that are computed from the coverage mask.
    [[nodiscard]] ErrorCode PixelStageHookD(CIRInstructionList& block, bool isNonPerspective) override;
    /// An OpenGL shader that runs per sample narrows the payload mask of each half to the lane's own sample.
    [[nodiscard]] ErrorCode EmitSpecialOutputValue(CIRInstructionList& block) override;
    /// For threads whose payload mask is partial: asks the interpolator for the centroid coordinates (the
    /// non-perspective ones with `isNonPerspective`), one sample ticket at a time, until every lane has its own.
    [[nodiscard]] virtual ErrorCode EmitSpinWaitLoop(CIRInstructionList& block, bool isNonPerspective);
    /// Each instance of the temporary becomes the payload mask register of its half.
    void BindPayloadMaskToTemporary(CTemporary& value);
    /// Row 0 of each instance becomes the coordinates of the barycentric table at its half.
    void BindPayloadTableToTemporary(CTemporary& value, PIXEL_TABLE table);
};

class CPixelShaderTranslatorLoomC : public CPixelShaderTranslatorLoomB
{
public:
    using CPixelShaderTranslatorLoomB::CPixelShaderTranslatorLoomB;

    /// The writes of the base class; the output registers that they read in place stay bound to the working table only
    /// while the writes are made.
    [[nodiscard]] ErrorCode EmitRenderTargetWrites(CIRInstructionList& block, bool isEarlyOut) override;
    /// An output that nothing copies or rewrites after the shader is read in place, without a move.
    [[nodiscard]] ErrorCode LoadElementToWorkingTable(CIRInstructionList& block, WORKING_SOURCE source, uint32_t element,
                                                      uint32_t component, uint32_t slot, uint32_t slotComponent) override;
    /// A small SIMD8 program keeps its indexed outputs in registers.
    bool KeepsOutputInMemory(uint32_t output) const override;
    /// Fences with the options of the IL token, and flushes the sampler after a committed fence.
    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, uint32_t argument, CIRInstructionList& block) override;
    /// The sample index of each lane from the payload's sample indices.
    [[nodiscard]] ErrorCode EmitPairedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component) override;
    /// The sample's position within the pixel, from the standard positions of the render target's sample count.
    [[nodiscard]] ErrorCode EmitPairedPayloadExpression(CIRInstructionList& block, uint32_t input, uint32_t component) override;

protected:
    /// The sampler flush that follows a committed fence; refused for a token that asks for none.
    [[nodiscard]] ErrorCode EmitSamplerFlush(const CShaderInstruction& il, CIRInstructionList& block);
    /// The sample index of each lane of instance `instance` into register `target`, spread from the payload's indices.
    [[nodiscard]] ErrorCode EmitPayloadSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target);
    /// The index of the sample that the lanes of instance `instance` shade, into register `target`: the sample index and
    /// the sample position inputs read it.
    [[nodiscard]] virtual ErrorCode EmitCurrentSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target);
};

class CPixelShaderTranslatorLoomD : public CPixelShaderTranslatorLoomC
{
public:
    using CPixelShaderTranslatorLoomC::CPixelShaderTranslatorLoomC;

    /// Also numbers the registers of the per-sample loop: the block of the registers that a pixel hands to its samples,
    /// the loop's counter and, where the position is read, the table of sample positions.
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;
    /// Opens the loop over the samples of a phase function, with the interpolator's coordinates of the current sample.
    [[nodiscard]] ErrorCode BeginPhaseFunction(CIRInstructionList& block) override;
    /// The writes name the phase; in the sample phase of a program shaded per pixel also the current sample.
    [[nodiscard]] ErrorCode PrepareRenderTargetWrite(CIRRenderTargetWriteInstruction& write, CIRInstructionList& block) override;
    /// The next sample, and the loop's end.
    [[nodiscard]] ErrorCode EndPhaseFunction(CIRInstructionList& block) override;
    /// The write that ends the thread after the phases.
    [[nodiscard]] ErrorCode EndMainFunction(CIRInstructionList& block) override;
    /// In the sample phase x and y are the position of the current sample.
    [[nodiscard]] ErrorCode BindPayloadSystemValue(CIRInstructionList& block, uint32_t input, uint32_t component) override;
    /// In a phase function the current sample is the loop's counter.
    [[nodiscard]] ErrorCode EmitCurrentSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t target) override;
    /// Whether a position component is that of the loop's current sample.
    bool IsSampleLoopComponent(uint32_t component) const;
    /// IL LOAD_RENDER_TARGET and LOAD_RENDER_TARGET_MS: a read of the target that source 0 names, chosen at run time
    /// among the eight where it is not a literal.
    [[nodiscard]] ErrorCode TranslateRenderTargetRead(const CShaderInstruction& il, CIRInstructionList& block) override;

    uint32_t GetSampleLoopCounter() const { return m_sampleCounter; }
    uint32_t GetSamplePositionTable() const { return m_positionTable; }

private:
    /// The operands of a render-target read besides its target.
    struct SRenderTargetReadOperands
    {
        CTemporary& header;
        CTemporary& payload;
        CTemporary* sample = nullptr; ///< the sample's word of the header; none reads the pixel
    };
    /// One read of render target `target` for each instance, split into the result's components.
    ErrorCode EmitRenderTargetReadMessage(IR_OPCODE opcode, CTemporary& result, uint32_t target,
                                          const SRenderTargetReadOperands& operands);
    bool HasPhaseFunctions() const;
    /// A builder of the instructions on the loop's counter and position table.
    CIRBuilder SampleIr(CIRInstructionList& block) const;
    /// LOOP or END_LOOP through the SIMD path's flow handler.
    ErrorCode TranslateLoopMarker(IL_OPCODE opcode, CIRInstructionList& block);
    /// a == b into flag register 0 of each instance, joined at 32 lanes.
    ErrorCode EmitUniformCompare(CIRInstructionList& block, const SIROperand& a, const SIROperand& b);
    /// The standard positions of the sample count in register `count` into the position table.
    ErrorCode EmitSamplePositionTable(CIRInstructionList& block, uint32_t count);

    uint32_t m_sampleCounter = REGISTER_UNASSIGNED;
    uint32_t m_positionTable = REGISTER_UNASSIGNED;
};

} // namespace TARN
