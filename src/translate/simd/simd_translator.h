// The first level of the SIMD path: the path translator of the pixel and compute stages, and of the other stages where they
// run on the SIMD path. A register there holds one component of a value for 8 lanes, so a value of 16 lanes takes two rows,
// and a 32-lane program runs as two instances of 16.
//
// This level keeps the nesting of structured flow and the stacks that pair loop ends with their begins, forwards every
// stage question to the stage layer that owns it, dispatches the flow and resource opcodes to the handlers of the later
// levels, and moves IL operands in and out of IR one channel at a time.
//
// Operand channels. A source channel is loaded into the register map's source-channel register (source, channel,
// instance); a result is computed into the destination-channel register (destination, channel, instance) and written back
// from there, or the IL register is simply re-pointed at it. The three virtual channel operations (LoadSourceChannel,
// LoadDestinationChannel, WriteDestinationChannel) do the work per register file; the generations replace them for the
// files that they treat themselves.
//
// The emission API. A handler opens one emission scope, loads its sources into temporaries, binds its destination, emits,
// and stores; each emitter makes one IR instruction for each instance, half and enabled channel of its destination:
//
//     CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
//     CTemporary left(scope), right(scope), result(scope);
//     CTemporary predicate(scope, {.components = 1, .rows = 1});
//     TARN_TRY(LoadSource(0, left));
//     TARN_TRY(LoadSource(1, right));
//     TARN_TRY(PrepareDestination(0, result, &predicate));
//     TARN_TRY(EmitBinary(IR_OPCODE::ADD_F32, DestinationOf(il, 0, result), {}, SourceOf(il, 0, left), SourceOf(il, 1, right)));
//     return StoreDestination(result);
//
// Every emitter records its status in the scope and returns it, so a handler may also run a sequence and return
// `scope.Status()` at the end: once the scope has failed, every later emitter does nothing.
#pragma once

#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/markers/block_copy_instruction.h"
#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/temporaries/operand_ref.h"
#include "regalloc/simd_maps/simd_register_map.h"
#include "support/containers/small_stack.h"
#include "translate/simd/emit/memory_requests.h"
#include "translate/simd/emit/simd_emit_records.h"
#include "translate/simd/operands/simd_operand_records.h"
#include "translate/translator.h"

#include <tarn/shader_tokens.h>

#include <array>
#include <utility>

namespace TARN
{

/// The IR type that a move of an IL operand type writes: F32, I32 or U32 for the 32-bit kinds of each, else untyped.
IR_TYPE GetMoveDataType(IL_OPERAND_TYPE type);

class CShaderIndexedTemporaryArrayDecl;

class CSimdTranslator : public CInstructionTranslator, public CEmitHost
{
public:
    ~CSimdTranslator() override = default;

    using CInstructionTranslator::GetPlatform;

    CInstructionTranslator* GetOwner() const { return m_owner; }
    CSimdRegisterMap& GetSimdRegisterMap() const { return *m_simdRegisterMap; }
    /// The stage being translated: the generation classes set it from the factory's stage argument.
    SHADER_TYPE GetStage() const { return m_stage; }
    void SetStage(SHADER_TYPE stage) { m_stage = stage; }
    uint32_t GetConditionalNesting() const { return m_conditionalNesting; }
    /// Runs `step` as if outside every conditional, and restores the nesting after it.
    template <class Step>
    ErrorCode OutsideConditionals(Step&& step)
    {
        const uint32_t nesting = std::exchange(m_conditionalNesting, 0);
        ErrorCode status = step();
        m_conditionalNesting = nesting;
        return status;
    }
    uint32_t GetLoopNesting() const { return m_loopNesting; }
    /// The lanes of the program: the SIMD width times the instances.
    uint32_t GetLaneCount() const { return GetSimdWidth() * m_simdRegisterMap->GetInstanceCount(); }
    /// The type of the read-only resource that `token` names: an indexed one carries it in the instruction, a named one has
    /// it from its declaration.
    SHADER_RESOURCE_TYPE GetResourceOperandType(const CShaderInstruction& il, const SShaderSourceRegisterToken& token) const;

    // ---- Root operations that this level hands to the stage layer. Without one they give the root's answer.

    bool IsVec4Path() const override { return false; }
    CShader* GetShader() const override { return m_owner ? m_owner->GetShader() : nullptr; }
    SStageInputState GetStageInputState() const override { return m_owner ? m_owner->GetStageInputState() : SStageInputState{}; }
    bool SamplerNeedsReturnConversion(uint32_t sampler) const override;
    uint32_t GetSamplerYuvStandard(uint32_t sampler) const override;
    uint32_t GetSamplerReturnSwizzleMode(uint32_t sampler) const override;
    bool UsesSamplerSecondResponse(uint32_t sampler) const override;
    uint32_t GetSamplerSecondResponseMode(uint32_t sampler) const override;
    bool IgnoresSamplerLevelOfDetail(uint32_t sampler) const override;
    bool FlipsVerticalAxis() const override;
    const CShaderSamplerDecl* GetStageSamplerDeclarations() const override;
    bool UsesAlternateCompareSampling() const override;
    uint32_t GetPixelInputMode(uint32_t input) const override;
    void MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const override;
    // The read-only resource query is the second level's.
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override = 0;
    bool IsOutputIndexed(uint32_t output) const override;
    bool TestInputElementFlag(uint32_t element) const override;
    uint32_t GetMaxIndexedInputRegisterNum() const override;
    uint32_t GetNumIndexedInputRegisters() const override;
    uint32_t GetInputCount() const override;
    uint32_t GetPatchConstantCount() const override;
    uint32_t GetPatchConstantSpan() const override;
    uint32_t GetOutputCount() const override;
    bool IsInputDeclared(uint32_t input) const override;
    bool IsPatchConstantDeclared(uint32_t input) const override;
    bool IsOutputDeclared(uint32_t output) const override;
    bool ReadsIndexedInputsFromMemory() const override;
    bool DelegatesTrailingOutputs() const override;
    bool IsMainFunction() const override;
    uint32_t GetCurrentFunctionId() const override;
    bool IsReturnLeftToStage() const override;
    uint32_t AllocateLabelNumber() override;
    [[nodiscard]] ErrorCode CheckLabelLimit() override;
    [[nodiscard]] ErrorCode RegisterInterfaceCall(const CIRInstruction& call, uint32_t& label) override;
    [[nodiscard]] ErrorCode PushLoopLabels() override;
    [[nodiscard]] ErrorCode PopLoopLabels() override;
    [[nodiscard]] ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override;
    uint32_t GetLoopHeadLabel() const override;
    uint32_t GetLoopLatchLabel() const override;
    uint32_t GetExitLabel() const override;
    uint32_t GetFlowLabelA(CIRInstructionList& block) override;
    uint32_t GetFlowLabelB(CIRInstructionList& block) override;
    uint32_t GetFlowLabelC(CIRInstructionList& block) override;
    uint32_t GetFlowLabelD(CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode FlowHookA() override;
    [[nodiscard]] ErrorCode FlowHookB() override;
    [[nodiscard]] ErrorCode FlowHookC() override;
    [[nodiscard]] ErrorCode FlowHookD() override;
    uint32_t GetIndexedTemporaryWriteCount() const override;
    uint32_t GetIndexedOutputWriteCount() const override;
    uint32_t GetScratchAccessCount() const override;
    void CountIndexedTemporaryWrite() override;
    void CountIndexedOutputWrite() override;
    void CountScratchAccess() override;
    uint32_t GetMaxConditionalDepth() const override;
    uint32_t GetMaxLoopDepth() const override;
    void RecordConditionalDepth(uint32_t depth) override;
    void RecordLoopDepth(uint32_t depth) override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetMaxOutputNumber() const override;
    [[nodiscard]] ErrorCode NoteDiscard() override;
    bool IsDiscardUsed() const override;
    // The branch and exit labels are the second level's.
    [[nodiscard]] ErrorCode PushBranchLabel() override = 0;
    [[nodiscard]] ErrorCode PopBranchLabel() override = 0;
    [[nodiscard]] ErrorCode PushExitLabel() override = 0;
    [[nodiscard]] ErrorCode PopExitLabel() override = 0;

    /// Dispatches the flow, switch, sample-count, sample-position, sync and probe opcodes; every other opcode fails. An
    /// index without an instruction gives a status without any flag.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- Handlers that the later levels give

    /// Conditionals, continues, breaks, returns and loop ends on the zero test of source 0.
    [[nodiscard]] virtual ErrorCode TranslateConditionalFlow(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Conditionals and breaks on a comparison of sources 0 and 1.
    [[nodiscard]] virtual ErrorCode TranslateCompareFlow(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// `opening` is the instruction that opened the loop.
    [[nodiscard]] virtual ErrorCode TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                            CIRInstructionList& block) = 0;
    /// A loop that tests source 0 at its top.
    [[nodiscard]] virtual ErrorCode TranslateWhileLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateWhileLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                          CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateSwitch(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateDefault(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// The sample that always asks for the sampler's second response.
    [[nodiscard]] virtual ErrorCode TranslateSample(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Sample counts, as float or as unsigned integer.
    [[nodiscard]] virtual ErrorCode TranslateSampleInfo(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Barriers and fences.
    [[nodiscard]] virtual ErrorCode TranslateSync(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// The pixel payload write that the pixel stage asks for in its forced mode; a path without one fails.
    [[nodiscard]] virtual ErrorCode EmitPixelPayloadWrite(CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("this path writes no pixel payload");
    }
    /// Before the render-target writes of a pixel program that may discard: each instance's message header rebuilt with
    /// its own lanes of the pixel mask, in the current emit scope or else in one of its own. A path without it fails.
    [[nodiscard]] virtual ErrorCode EmitPixelInstanceSplit(CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("this path does not split a pixel program's instances");
    }

    // ---- Operand channels. `flags` are the INSTRUCTION_FLAG bits of every instruction made.

    /// Channel `channel` (before the swizzle) of source `source` into the source-channel registers of each instance.
    [[nodiscard]] virtual ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                      uint32_t channel, CIRInstructionList& block);
    /// The current value of a channel of a destination into its destination-channel registers, before a partial write.
    [[nodiscard]] virtual ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                           uint32_t channel, CIRInstructionList& block);
    /// Channel `valueChannel` of the destination-channel registers into channel `channel` of the IL destination.
    [[nodiscard]] virtual ErrorCode WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                            uint32_t valueChannel, uint32_t channel, CIRInstructionList& block);
    /// Whether a written IL temporary or output may simply be re-pointed at the register of its value: the shader's
    /// program data asks for no operand addressing and no sub-function is flagged.
    bool UsesOperandChannelRegisters() const;
    /// After each instruction: its destinations get fresh destination-channel registers in the next one.
    void InvalidateOperandRegisters(const CShaderInstruction& il);

    // ---- Program set-up and address registers that the generations give

    /// Runs EmitFloatDenormModeSetup for the shader into `block` and answers the status; nothing to set up at this level.
    [[nodiscard]] virtual ErrorCode EmitProgramSetupStatus(CShader& /*shader*/, CIRInstructionList& /*block*/)
    {
        return ErrorCode::Ok();
    }
    /// The shader's float modes and other entry set-up instructions; none at this level.
    virtual void EmitFloatDenormModeSetup(CShader& /*shader*/) {}
    /// The fixed set-up of each instance at the end of a stage's prologue; none at this level.
    [[nodiscard]] virtual ErrorCode EmitInstanceSetup(CIRInstructionList& /*block*/) { return ErrorCode::Ok(); }
    /// Before a barrier: the barrier id of the thread header into address register entry `registerIndex` (below 8), which
    /// the barrier sends. This level takes the entry as it is.
    [[nodiscard]] virtual ErrorCode LoadBarrierId(const CShaderInstruction& /*il*/, CIRInstructionList& /*block*/,
                                                  uint32_t /*registerIndex*/)
    {
        return ErrorCode::Ok();
    }
    /// Fills address register entry `entry` with the memory base of compute shaders. No generation-independent form
    /// exists, so every indexed access of a compute shader fails at this level.
    [[nodiscard]] virtual ErrorCode InitAddressRegister(uint32_t /*entry*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("no generation-independent address register");
    }

    // ---- Hooks of the operand flow that the generations give. Without them every channel takes the common path.

    /// True when the generation has bound component `component` of the temporary to source `source` itself.
    virtual bool BindSourceChannel(const CShaderInstruction& /*il*/, uint32_t /*source*/, uint32_t /*component*/,
                                   CTemporary& /*value*/, bool /*copiesWrittenSources*/)
    {
        return false;
    }
    /// True when component `component` of the temporary is bound straight to the registers of the destination.
    virtual bool TryBindOperandChannel(const CShaderInstruction& /*il*/, uint32_t /*destination*/, uint32_t /*component*/,
                                       CTemporary& /*value*/)
    {
        return false;
    }
    /// The IL predicate into the predicate temporary of a predicated instruction; fails where the generation has none.
    [[nodiscard]] virtual ErrorCode LoadPredicate(const CShaderInstruction& /*il*/, CTemporary& /*predicate*/)
    {
        return TARN_FAIL("the generation has no predicate register");
    }

    // ---- Operand flow. Each records its status in the current scope and returns it.

    /// Every component of the temporary reads source `source` through its swizzle; a source channel that several
    /// components read is loaded once, and they share its register.
    [[nodiscard]] ErrorCode LoadSource(uint32_t source, CTemporary& value, bool copiesWrittenSources = false, uint8_t flags = 0);
    /// Sources 0, 1, ... into the temporaries in their order, each as `LoadSource` loads it; the first failure ends it.
    [[nodiscard]] ErrorCode LoadSources(std::initializer_list<CTemporary*> values, bool copiesWrittenSources = false);
    /// Component 0 of a one-component temporary reads channel `channel` of the source, without the swizzle.
    [[nodiscard]] ErrorCode LoadSourceComponent(uint32_t source, uint32_t channel, CTemporary& value, uint8_t flags = 0);
    [[nodiscard]] ErrorCode LoadSourceScalar(uint32_t source, CTemporary& value, uint8_t flags = 0)
    {
        return LoadSourceComponent(source, 0, value, flags);
    }
    /// Binds the temporary to destination `destination`. A predicated instruction needs `predicate`, which takes the IL
    /// predicate; its lanes, and with `keepsOldValue` the channels of the mask, start from the destination's value.
    [[nodiscard]] ErrorCode PrepareDestination(uint32_t destination, CTemporary& value, CTemporary* predicate,
                                               bool keepsOldValue = false, uint8_t flags = 0);
    /// The temporary stands for destination `destination`; a predicated instruction loads its predicate into `predicate`,
    /// which the temporary then carries, and fails without one.
    [[nodiscard]] ErrorCode BindDestinationPredicate(uint32_t destination, CTemporary& value, CTemporary* predicate);
    /// Component 0 of a one-component temporary is bound to channel `channel` of the destination.
    [[nodiscard]] ErrorCode PrepareDestinationChannel(uint32_t destination, uint32_t channel, CTemporary& value,
                                                      CTemporary* predicate, uint8_t flags = 0);
    /// Writes every channel of the write mask that the temporary hasn't stored yet, after joining its halves.
    [[nodiscard]] ErrorCode StoreDestination(CTemporary& value, uint8_t flags = 0);
    [[nodiscard]] ErrorCode StoreDestinationChannel(CTemporary& value, uint32_t channel, uint8_t flags = 0);
    /// The temporary's components and instances are the element registers of IL register `element` of a file (temporaries,
    /// inputs or outputs); any other file fails the scope.
    [[nodiscard]] ErrorCode BindPayloadRegisters(CTemporary& value, IL_REGISTER_TYPE file, uint32_t element);

    /// The write mask, saturation and predicate of a prepared destination.
    static COperandRef DestinationOf(const CShaderInstruction& il, uint32_t destination, CTemporary& value);
    /// The swizzle, modifiers and precision of a loaded source. The swizzle is already in the loaded registers, so the
    /// record reads them as they stand.
    static SOperandRecord SourceOf(const CShaderInstruction& il, uint32_t source, CTemporary& value);

    // ---- Emitters. Each makes one instruction for each instance, half and channel of the destination's mask, through
    // the current scope, and returns the scope's status.

    /// A typed move (MOV), or a plain register copy where nothing modifies the value. `type` UNTYPED becomes F32 where a
    /// modifier needs a type.
    [[nodiscard]] ErrorCode EmitMov(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a,
                                    IR_TYPE type = IR_TYPE::UNTYPED);
    /// A register copy; the source must be a register value without modifiers and the destination unsaturated.
    [[nodiscard]] ErrorCode EmitMovDirect(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a,
                                          IR_TYPE type = IR_TYPE::UNTYPED);
    /// A one-source ALU operation; MOV goes through EmitMov.
    [[nodiscard]] ErrorCode EmitUnary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                      const SOperandRecord& a);
    /// A two-source ALU operation. An immediate first source of a commutative opcode trades places with a register; an
    /// immediate that the instruction can't take is moved into registers first.
    [[nodiscard]] ErrorCode EmitBinary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                       const SOperandRecord& a, const SOperandRecord& b);
    /// A compare into the flag of `result`'s temporary (or into the IL destination's registers and a scratch flag, when
    /// the temporary is bound to them).
    [[nodiscard]] ErrorCode EmitCompare(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                        const SOperandRecord& a, const SOperandRecord& b);
    /// The immediates of an immediate temporary into registers; channels of equal value share one.
    [[nodiscard]] ErrorCode MaterializeImmediate(const SOperandRecord& value);
    /// A label instruction; the source must be an immediate, the label number.
    [[nodiscard]] ErrorCode EmitLabelInstruction(const SOperandRecord& label);
    /// Splits the block of consecutive registers that the source starts at, one value for each of `channels` in channel
    /// order, into those components of the result.
    [[nodiscard]] ErrorCode EmitGatherComponents(const COperandRef& result, const SOperandRecord& block,
                                                 uint32_t channels = g_cAllChannels);
    /// Appends an instruction made by a factory at the lanes where the scope stands, with the modifiers' flags; without
    /// `recordsLanes` it keeps the instance and half that the factory gave it.
    ErrorCode Append(CIRInstructionRef instruction, const SEmitModifiers& modifiers, bool recordsLanes = true);

    // ---- 64-bit emitters (simd_emit_pairs.cpp). A 64-bit value takes the channel pair x,y or z,w of a temporary, low word
    // first, and twice the registers of a 32-bit value; a destination mask without both channels of a pair emits nothing
    // for that pair.

    [[nodiscard]] ErrorCode EmitPairwiseUnary(IR_OPCODE opcode, const SEmitModifiers& modifiers, const COperandRef& result,
                                              const SOperandRecord& a);
    [[nodiscard]] ErrorCode EmitPairwiseUnaryPlain(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a)
    {
        return EmitPairwiseUnary(opcode, {}, result, a);
    }
    [[nodiscard]] ErrorCode EmitPairwiseBinary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                               const SOperandRecord& a, const SOperandRecord& b);
    /// A 64-bit immediate, given as its low and high word, into each channel pair of the result.
    [[nodiscard]] ErrorCode EmitPairedOp655(const COperandRef& result, uint32_t low, uint32_t high);
    /// Three 64-bit sources. The instructions keep the kind's flags: the modifiers are not read.
    [[nodiscard]] ErrorCode EmitPairwiseTernary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                                const SOperandRecord& a, const SOperandRecord& b, const SOperandRecord& c);
    /// A 32-bit source widened into each pair: the pair at x reads channel x of the source, the pair at z channel y.
    [[nodiscard]] ErrorCode EmitPairwiseUnaryLegalized(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a);
    /// A 64-bit select (SELECT_F64) by the flag in `flag`'s register.
    [[nodiscard]] ErrorCode EmitPairwiseOp638(const COperandRef& result, const SEmitModifiers& modifiers,
                                              const SOperandRecord& flag, const SOperandRecord& a, const SOperandRecord& b);
    /// A select by a 32-bit condition (channel x for the pair at x, y for the pair at z) between two 64-bit values; the
    /// flag register of the instance takes the condition's flag.
    [[nodiscard]] ErrorCode EmitPairwiseMixedTernary(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& condition,
                                                     const SOperandRecord& a, const SOperandRecord& b);
    /// A 64-bit source narrowed to 32 bits: the k-th channel of the destination's mask reads the k-th pair of the source.
    [[nodiscard]] ErrorCode EmitPairwiseNarrow(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a);
    /// Splits each 64-bit value into its low and high words, in channels c and c + 1 of the destination (PAIR_SPLIT).
    [[nodiscard]] ErrorCode EmitPairwiseSpecial(const COperandRef& result, const SOperandRecord& a);
    /// Joins channels c and c + 1 of a 32-bit source into the 64-bit value of pair c (PAIR_JOIN).
    [[nodiscard]] ErrorCode EmitMovLegalized(const COperandRef& result, const SOperandRecord& a);
    /// A 64-bit compare. Where `result` is bound to an IL operand's registers the compare writes the selected value into
    /// them and its flag into `flag`; otherwise it writes only a flag, into `result`, for the channels of the modifiers'
    /// channel mask.
    [[nodiscard]] ErrorCode EmitCompare64(IR_OPCODE opcode, const COperandRef& result, const COperandRef& flag,
                                          const SEmitModifiers& modifiers, const SOperandRecord& a, const SOperandRecord& b);
    /// Joins `low` and `high` into one value of twice the registers and reads it at the lanes that `index` names
    /// (LANE_SHUFFLE_DOWN).
    [[nodiscard]] ErrorCode EmitIndirectPairRead(const COperandRef& result, const SOperandRecord& low, const SOperandRecord& high,
                                                 const SOperandRecord& index);

    // ---- Three-source, dual-destination and special ALU emitters (simd_emit_alu.cpp)

    /// A three-source operation; the second and third sources are moved into registers where the opcode can't read
    /// immediates there.
    [[nodiscard]] ErrorCode EmitTernary(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                        const SOperandRecord& a, const SOperandRecord& b, const SOperandRecord& c);
    /// The index multiply-add a * b + c (MAD_I32_BY_I16); by a power of two plus zero it is a shift (SHL_I32).
    [[nodiscard]] ErrorCode EmitMultiplyAdd(const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b,
                                            const SOperandRecord& c);
    /// Two sources and two results, such as a sum and its carry.
    [[nodiscard]] ErrorCode EmitBinaryDualDestination(IR_OPCODE opcode, const COperandRef& result, const COperandRef& second,
                                                      const SEmitModifiers& modifiers, const SOperandRecord& a,
                                                      const SOperandRecord& b);
    /// A select (SELECT) by the flag in `flag`'s register, of data type `type`; a float type where modifiers need one.
    [[nodiscard]] ErrorCode EmitOp381(IR_TYPE type, const COperandRef& result, const SEmitModifiers& modifiers,
                                      const SOperandRecord& flag, const SOperandRecord& a, const SOperandRecord& b);
    /// Replaces one element of `a` by `c` (INSERT_ELEMENT); `element` must be an immediate. Always eight lanes at a time;
    /// without modifiers it runs on every lane. `mode` is the ALU's access-mark flag.
    [[nodiscard]] ErrorCode EmitOp678(const COperandRef& result, const SEmitModifiers* modifiers, const SOperandRecord& a,
                                      const SOperandRecord& element, const SOperandRecord& c, bool mode);
    /// A one-source ALU operation whose source is moved into registers first; MOV stays an ALU move.
    [[nodiscard]] ErrorCode EmitUnaryLegalized(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                               const SOperandRecord& a);
    /// A state register masked with an immediate (READ_STATE_FIELD).
    [[nodiscard]] ErrorCode EmitOp696(const COperandRef& result, const SOperandRecord& a);
    /// The thread's id in its header (READ_THREAD_HEADER_ID): the source register read at element 5.
    [[nodiscard]] ErrorCode EmitOp695(const COperandRef& result, const SOperandRecord& a);
    /// A whole bit-field insert (BITFIELD_INSERT) of four sources: width, offset, value and base.
    [[nodiscard]] ErrorCode EmitOp672(const COperandRef& result, const SOperandRecord& width, const SOperandRecord& offset,
                                      const SOperandRecord& value, const SOperandRecord& base);
    /// The low and high halves of a wide operation on the pairs x,y and z,w: `low` on channel c writes the flag register
    /// of the instance, `high` on channel c + 1 reads it.
    [[nodiscard]] ErrorCode EmitPairWithFlag(IR_OPCODE low, IR_OPCODE high, const COperandRef& result,
                                             const SEmitModifiers& modifiers, const SOperandRecord& a, const SOperandRecord& b);
    /// Outside any scope: joins the flag registers of the two instances of 32 lanes into that of instance 0.
    [[nodiscard]] ErrorCode JoinFlagRegisters(CIRInstructionList& block);
    /// Stores a sampler-returned lane mask (MOV_PIXEL_MASK), and tells the stage that the shader discards lanes.
    [[nodiscard]] ErrorCode EmitCompare338(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a);
    /// a | (a << 8), one instruction for each instance and half.
    [[nodiscard]] ErrorCode EmitSelfCombineBy8(const COperandRef& result, const SEmitModifiers& modifiers,
                                               const SOperandRecord& a);

    // ---- Data movement, markers, block copies and combines (simd_emit_moves.cpp)

    /// A data-movement instruction; the source must be unmodified and the destination unsaturated.
    [[nodiscard]] ErrorCode EmitUnaryKind0Plain(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                                const SOperandRecord& a);
    /// The same for a register source, with the flag moves' own operands: a flag source or destination takes the register.
    [[nodiscard]] ErrorCode EmitUnaryKind0(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                           const SOperandRecord& a);
    /// The bits of a flag register into a general register (FLAG_TO_WORD).
    [[nodiscard]] ErrorCode EmitOp21(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& flag)
    {
        return EmitUnaryKind0(IR_OPCODE::FLAG_TO_WORD, result, modifiers, flag);
    }
    /// A copy of raw bits (BITCAST) whose result has data type `type`.
    [[nodiscard]] ErrorCode EmitTypedMove42(IR_TYPE type, const COperandRef& result, const SOperandRecord& a);
    /// The bits of the flag in `flag` masked with `a` (FLAG_AND_IMM_TO_WORD); at 32 lanes the flag of both instances.
    [[nodiscard]] ErrorCode EmitOp22(const COperandRef& result, const SOperandRecord& flag, const SOperandRecord& a);
    /// Each lane's own lane number (LANE_ID).
    [[nodiscard]] ErrorCode EmitOp27(const COperandRef& result, const SEmitModifiers& modifiers);
    /// The enabled lanes into a flag (EXECUTION_MASK_TO_FLAG), once, where the scope stands.
    [[nodiscard]] ErrorCode EmitOp43(const COperandRef& result);
    /// A data-movement instruction without operands, once, where the scope stands.
    [[nodiscard]] ErrorCode EmitBare(IR_OPCODE opcode);
    /// One output write (OUTPUT_WRITE) at the translator's width, appended to the block: the header, the per-slot offsets
    /// and the channel mask, each when present, then the registers of the two data groups, at most the counts of `info`.
    [[nodiscard]] ErrorCode EmitOutputWriteMessage(CIRInstructionList& block, const SOutputMessageInfo& info,
                                                   const SOutputMessageParts& parts);
    /// The same with one source, on every lane.
    [[nodiscard]] ErrorCode EmitWithValueSource(IR_OPCODE opcode, SOperandRecord a);

    // ---- Short emitters (simd_short_emitters.cpp). Those of eight lanes and one row run at the scope's instance and half.

    /// One output read (OUTPUT_READ) at the translator's width, appended to the block: the header, the per-slot offsets and
    /// the channel mask, each when present; the response, of the first group's count of registers, into `result`.
    [[nodiscard]] ErrorCode EmitOutputReadMessage(CIRInstructionList& block, const CIRDestination& result,
                                                  const SOutputMessageInfo& info, const SOutputMessageParts& parts);
    /// A typed move (MOV) of eight lanes and one row.
    [[nodiscard]] ErrorCode EmitMovFromValues(const COperandRef& result, const SOperandRecord& a);
    /// A step of the extended-precision multiply-add (MAD_MACRO_STEP) of eight lanes and one row, into registers that the
    /// result shares with the value it builds; a negated second or third source is read negated.
    [[nodiscard]] ErrorCode EmitOpcode772(const COperandRef& result, const SOperandRecord& a, const SOperandRecord& b,
                                          const SOperandRecord& c);
    /// A two-source operation of eight lanes and one row (`b` may be absent) whose second result, or flag, goes to `second`; both
    /// results must share their registers for DIV_ESTIMATE, the first for any opcode.
    [[nodiscard]] ErrorCode EmitBinaryTwoDestinations(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a,
                                                      const SOperandRecord* b, const COperandRef& second);
    /// The control register written from `a` (RESTORE_CONTROL_REGISTER), on every lane.
    [[nodiscard]] ErrorCode EmitOpcode127(const SOperandRecord& a);
    /// The control register read into `result` (SAVE_CONTROL_REGISTER), on every lane.
    [[nodiscard]] ErrorCode EmitOpcode126(const COperandRef& result);
    /// A data-movement instruction without sources for each instance, under the result's predicate where it has one.
    [[nodiscard]] ErrorCode EmitKind0NoSource(IR_OPCODE opcode, const COperandRef& result);
    /// A mask register, or its complement, into the flag register of `result` (MASK_TO_FLAG), which must have registers
    /// of its own.
    [[nodiscard]] ErrorCode EmitIndirectRead(const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a);
    /// A pixel interpolator request at a sample index (EVAL_AT_SAMPLE_NOPERSPECTIVE or _PERSPECTIVE).
    [[nodiscard]] ErrorCode EmitOp689(IR_OPCODE opcode, const COperandRef& result, const SOperandRecord& a,
                                      const SOperandRecord& index);
    using SArrayReadDescriptor = TARN::SArrayReadDescriptor;
    /// An indexed read (ARRAY_READ) of the array in `array` at the index in `index`, into a four-component result.
    [[nodiscard]] ErrorCode EmitOp119(const COperandRef& result, const SArrayReadDescriptor& descriptor,
                                      const SOperandRecord& index, const SOperandRecord& array);
    /// Broadcasts the lane that `index` names (READ_LANE) of a one-component value over all lanes of the program: one
    /// instruction, whose sources are the value of each instance and half and then the index.
    [[nodiscard]] ErrorCode EmitOp79AcrossInstances(const COperandRef& result, const SOperandRecord& a,
                                                    const SOperandRecord& index);
    /// The index of the first enabled lane of the program (FIRST_ENABLED_LANE), once.
    [[nodiscard]] ErrorCode EmitOp78(const COperandRef& result);
    /// Defines the registers of `result` without code (UNDEF); `rows` 0 takes the scope's.
    [[nodiscard]] ErrorCode EmitRegisterMarker(const COperandRef& result, const SEmitModifiers& modifiers, uint32_t rows);
    using SBlockCopyDescriptor = TARN::SBlockCopyDescriptor;
    /// Copies the run that starts at `offset` out of the block in `block` (COPY_BLOCK) into `result`.
    [[nodiscard]] ErrorCode EmitBlockCopy(const COperandRef& result, const SBlockCopyDescriptor& descriptor,
                                          const SOperandRecord& offset, const SOperandRecord& block);
    /// At 32 lanes: joins the flags of the two instances of `a` (COMBINE_FLAGS) into the flag of instance 0 of `result`.
    [[nodiscard]] ErrorCode EmitCombineHalves48(const COperandRef& result, const SOperandRecord& a);

    // ---- Flow-control emitters (simd_emit_flow.cpp). Each makes one instruction over all lanes of the program.

    /// The loop-start marker (LOOP).
    [[nodiscard]] ErrorCode EmitLoopStart();
    /// An unconditional jump (ELSE, END_LOOP) to the label that `label` holds.
    [[nodiscard]] ErrorCode EmitLabelJump(IR_OPCODE opcode, const SOperandRecord& label);
    using SFlowCondition = TARN::SFlowCondition;
    /// A conditional flow instruction (IF, CONTINUE_IF, BREAK_IF, END_LOOP_IF, ...) on the flag of `flag`; IF, CONTINUE_IF and
    /// BREAK_IF take two immediate labels, END_LOOP_IF one.
    [[nodiscard]] ErrorCode EmitConditionalFlow(IR_OPCODE opcode, const SFlowCondition* condition, const COperandRef& flag,
                                                const SOperandRecord& a, const SOperandRecord& b);
    /// The label of keyed routine `key`, defined here, and the routine's head (LABEL_ROUTINE).
    [[nodiscard]] ErrorCode EmitOp66(uint32_t key);
    /// A call of keyed routine `key` (CALL_ROUTINE) with the register that takes the return address.
    [[nodiscard]] ErrorCode EmitOp67(uint32_t key);

    // ---- Sampler messages (simd_emit_messages.cpp). One message for each instance, or each half, serves all channels; its
    // response is a block of registers that is then split into the destination's components.

    using SSampleOperands = TARN::SSampleOperands;
    /// A sample, gather or load; the response goes into `result`, or, split into halves, into `result` and `second`; a
    /// feedback status into `feedback`.
    [[nodiscard]] ErrorCode EmitSampleMessage(IR_OPCODE opcode, const COperandRef& result, const COperandRef& feedback,
                                              CTemporary& second, const SSamplerMessageRecord& message,
                                              const SOperandRecord& coordinates, const SSampleOperands& operands);
    /// A sample with explicit derivatives (SAMPLE_GRAD, SAMPLE_GRAD_CMP): d/dx and d/dy of each coordinate but an array
    /// index, then `first` and `second` where they have registers.
    [[nodiscard]] ErrorCode EmitDerivativeSampleMessage(IR_OPCODE opcode, const COperandRef& result, const COperandRef& feedback,
                                                        const SSamplerMessageRecord& message, const SOperandRecord& coordinates,
                                                        const SSampleOperands& operands, const SOperandRecord& dx,
                                                        const SOperandRecord& dy, const SOperandRecord& first,
                                                        const SOperandRecord& second);
    /// A message of a 2D or 2D-array resource with `third` (where it has registers) and `last` after the coordinates.
    [[nodiscard]] ErrorCode EmitMessage(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                        const SOperandRecord& coordinates, const SOperandRecord& surfaceIndex,
                                        uint32_t surfaceNumber, const SRegisterReference& resource, const SOperandRecord& third,
                                        const SOperandRecord& last);
    /// A load of a multisampled 2D or 2D-array resource: the coordinates, the sample, the first `controlWords` channels of
    /// `control`, `level` where there is one, then `last`. With the record's feedback flag the status goes to `feedback`.
    [[nodiscard]] ErrorCode EmitMultisampleLoad(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                                const SOperandRecord& sample, const SOperandRecord& control,
                                                const SOperandRecord& coordinates, const SOperandRecord& surfaceIndex,
                                                const SRegisterReference& resource, const SOperandRecord& last,
                                                uint32_t controlWords = 1, const SOperandRecord* level = nullptr,
                                                const COperandRef* feedback = nullptr);
    /// A size query (RESOURCE_SIZE) at the level in `level`.
    [[nodiscard]] ErrorCode EmitMessage405(const COperandRef& result, const SSamplerMessageRecord& message,
                                           const SOperandRecord& level, const SOperandRecord& surfaceIndex,
                                           uint32_t surfaceNumber, const SRegisterReference& resource,
                                           const SOperandRecord& last);
    /// A sample-count query of a resource (SAMPLE_COUNT) or of the render target (SAMPLE_COUNT_RASTERIZER).
    [[nodiscard]] ErrorCode EmitMessage423(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                           const SOperandRecord& surfaceIndex, uint32_t surfaceNumber,
                                           const SRegisterReference& resource, const SOperandRecord& last);
    /// Splits a block of `count` registers into the components of `first` and then of `second` (SPLIT).
    [[nodiscard]] ErrorCode SplitBlockIntoTemporaries(const COperandRef& first, const COperandRef& second,
                                                      const SOperandRecord& block, uint32_t count);
    /// The sampling messages made so far.
    uint32_t GetSampleMessageCount() const { return m_sampleMessages; }

    // ---- Memory messages: loads, stores and atomics of buffers, views and shared memory

    /// A memory message that returns data into `result` (a single channel directly, four through a gather). `mask` is
    /// the IL write mask, which the result already carries.
    [[nodiscard]] ErrorCode EmitMemoryRead(IR_OPCODE opcode, const COperandRef& result, const SMemoryReadRequest& request,
                                           const SOperandRecord& address, const SOperandRecord& offset,
                                           const SOperandRecord& first, const SOperandRecord& surfaceIndex, uint32_t mask,
                                           const SRegisterReference& resource, const SOperandRecord& second,
                                           const SOperandRecord& stride, const SOperandRecord& sample,
                                           const SOperandRecord& pixelMask);
    /// A memory message without a response. `bindingIndex` is the binding-table entry of an immediate surface index.
    [[nodiscard]] ErrorCode EmitMemoryWrite(IR_OPCODE opcode, const SMemoryWriteRequest& request, const SOperandRecord& address,
                                            const SOperandRecord& offset, const SOperandRecord& data,
                                            const SOperandRecord& surfaceIndex, uint32_t bindingIndex,
                                            const SRegisterReference& resource, const SOperandRecord& first,
                                            const SOperandRecord& stride, const SOperandRecord& sample,
                                            const SOperandRecord& pixelMask, const SOperandRecord& extra);

    /// One value of a memory message's payload.
    struct SMemoryPart;
    /// Of a memory message whose binding's descriptor lies in the payload: each instance's message header, which names
    /// the surface, into `header`. The first level knows no such binding.
    [[nodiscard]] virtual ErrorCode EmitPayloadBindingHeader(CTemporary& /*header*/, const SOperandDescriptor& /*binding*/)
    {
        return TARN_FAIL("a memory message of a binding whose descriptor lies in the payload");
    }
    /// Whether EmitPayloadBindingOffset makes each address part a 64-bit value, which then fills a channel pair.
    virtual bool AddsPayloadBindingOffsetInPairs() const { return false; }
    /// The same message's address part `value` with the binding's own offset added, into `destination`.
    [[nodiscard]] virtual ErrorCode EmitPayloadBindingOffset(const COperandRef& /*destination*/, const SOperandRecord& /*value*/,
                                                             const SOperandDescriptor& /*binding*/)
    {
        return TARN_FAIL("a memory message of a binding whose descriptor lies in the payload");
    }

    // ---- What the generations add to sampler messages. At this level none takes a sampler-state header.

    /// Whether a message with this sampler needs a header that points at its sampler state; `declaredSampler` is the first
    /// register of the sampler's declared range.
    virtual bool NeedsSamplerStateOffset(const SOperandRecord& /*samplerIndex*/, uint32_t /*declaredSampler*/) const
    {
        return false;
    }
    /// Fills `header` with the pointer to the sampler state and gives the index left for the descriptor.
    /// `sampler` is the register that the operand names in its register space, which a register layout finds in its tables;
    /// `declaredSampler` the first register of the sampler's declared range.
    [[nodiscard]] virtual ErrorCode EmitSamplerStatePointer(CTemporary& /*header*/, const SOperandRecord& /*samplerIndex*/,
                                                            const SRegisterReference& /*sampler*/, uint32_t /*declaredSampler*/,
                                                            const SOperandRecord& /*payloadHeader*/, uint32_t& /*remainingIndex*/)
    {
        return TARN_FAIL("the generation has no sampler state pointer");
    }
    /// Whether the shader addresses samplers beyond the first sixteen, which doubles a sampler's descriptor index.
    virtual bool UsesExtendedSamplerRange() const { return false; }

    // ---- Small sequences over the emitters

    /// A 64-bit compare. Where the reference's registers belong to the IL operand they take the selected value and the flag
    /// goes to a scratch one-component temporary; otherwise the reference takes the flag alone.
    [[nodiscard]] ErrorCode EmitWithScalarSource(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                                                 const SOperandRecord& a, const SOperandRecord& b);
    /// OpenGL on render core family 11 only: clamps the channels of the mask to [-1, 1].
    [[nodiscard]] ErrorCode ApplyUnitRangeBounds(CTemporary& value, uint32_t mask);

    // ---- Indexed temporary arrays (simd_indexed_arrays.cpp). Arrays that the declarations keep in memory are not served
    // yet: their accesses fail.

    using CHANNEL_REGISTER = TARN::CHANNEL_REGISTER;
    /// Gives each declared array's channels that the declarations promote their blocks of registers, and the others their
    /// place in memory. Runs once, before the first instruction is translated.
    void LayoutDeclaredArraysSimd();
    /// The relative index that `index` names, channel `channel` through its swizzle, into address register entry `entry`.
    [[nodiscard]] virtual ErrorCode LoadIndexRegister(uint8_t flags, uint32_t entry, const SShaderSourceRegisterToken& index,
                                                      int32_t indexOffset, uint32_t channel, CIRInstructionList& block);
    /// Element `offset` (plus the index, with one) of channel `component` of a register-resident array into a channel
    /// register.
    [[nodiscard]] virtual ErrorCode ReadRegisterArrayElement(uint8_t flags, CHANNEL_REGISTER kind, uint32_t operand,
                                                             uint32_t channel, uint32_t array, uint32_t offset,
                                                             uint32_t component, const SShaderSourceRegisterToken* index,
                                                             int32_t indexOffset, CIRInstructionList& block);
    /// Channel `valueChannel` of the destination-channel registers into channel `arrayChannel` of the element that
    /// destination `destination` addresses; nothing for a channel that the array doesn't use.
    [[nodiscard]] virtual ErrorCode WriteRegisterArrayElement(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                              uint32_t valueChannel, uint32_t arrayChannel,
                                                              CIRInstructionList& block);
    /// Whether the shader declares indexed temporary array `array`.
    bool IsArrayDeclared(uint32_t array) const;
    /// Whether the declarations keep channel `channel` of an array in registers at this program's width.
    bool IsRegisterResident(uint32_t array, uint32_t channel) const;
    /// Element `offset` (plus the index, with one) of channel `component` of an array kept in memory into a channel
    /// register. With `isByteIndexed` the index counts bytes, four to a component and sixteen to an element.
    [[nodiscard]] virtual ErrorCode ReadPooledArrayElement(uint8_t flags, CHANNEL_REGISTER kind, uint32_t operand,
                                                           uint32_t channel, uint32_t array, uint32_t offset, uint32_t component,
                                                           const SShaderSourceRegisterToken* index, int32_t indexOffset,
                                                           bool isByteIndexed, CIRInstructionList& block);
    /// The destination-channel register of (destination, channel) into that element of an array kept in memory.
    [[nodiscard]] virtual ErrorCode WritePooledArrayElement(uint8_t flags, uint32_t destination, uint32_t channel, uint32_t array,
                                                            uint32_t offset, uint32_t component,
                                                            const SShaderSourceRegisterToken* index, int32_t indexOffset,
                                                            bool isByteIndexed, CIRInstructionList& block);
    using SIndexRange = TARN::SIndexRange;
    /// Each lane's dword offset into the memory of arrays, plus the scaled index, into address register entry `entry`; the
    /// index passes through entry + 2, and is first clamped to `range` where one is given.
    [[nodiscard]] ErrorCode ComputeArrayAddress(uint8_t flags, uint32_t entry, const SShaderSourceRegisterToken* index,
                                                int32_t indexOffset, bool isByteIndexed, uint32_t channel,
                                                CIRInstructionList& block, std::optional<SIndexRange> range = {});

    // ---- Register-file moves of this level (simd_register_moves.cpp)

    /// Flag `flag` := where the register of channel `channel` of predicate p0 in instance `instance` is not 0.
    [[nodiscard]] ErrorCode TestPredicateChannel(uint8_t flags, uint32_t channel, uint32_t instance, uint32_t flag,
                                                 CIRInstructionList& block);
    /// Channel `channel` of the IL predicate, through the predicate's swizzle, into flag register `flag` of each instance.
    [[nodiscard]] ErrorCode CopyPredicateToFlag(uint8_t flags, const CShaderInstruction& il, uint32_t flag, uint32_t channel,
                                                CIRInstructionList& block);
    /// The same with the predicate register that source `source` names, into flag register `source`.
    [[nodiscard]] ErrorCode CopySourceToFlag(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                             CIRInstructionList& block);
    /// A move whose source is the cycle counter, which arrives as one register with a component in each element.
    [[nodiscard]] virtual ErrorCode TranslateFile33Move(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Values of the sampling handlers (simd_register_moves.cpp)

    /// Turns the YUV sample in the source-channel registers of source 0 into RGB, in place; x holds Cr, y luma, z Cb.
    /// `standard` is 0 for BT.601 limited range, 1 for BT.709 limited range, 2 for BT.601 full range; any other fails.
    [[nodiscard]] ErrorCode PostProcessSample(bool clampsAlpha, uint32_t standard, CIRInstructionList& block);
    /// Divides x, y and z of the coordinate in the source-channel registers of source 0 by its largest absolute
    /// component; with `isSigned` the divisor takes the sign of w.
    [[nodiscard]] virtual ErrorCode ScaleByLargestComponent(const CShaderInstruction& il, bool isSigned,
                                                            CIRInstructionList& block);

protected:
    CSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                    CInstructionTranslator* owner, CSimdRegisterMap& registerMap);

    /// A builder that appends to the block with this translator's platform and workarounds.
    CIRBuilder Ir(CIRInstructionList& block) const { return CIRBuilder(block, GetPlatform(), &GetWorkarounds()); }
    /// The builder of the scope's block at the lanes where its loops stand.
    CIRBuilder ScopeIr(const SLanes& lanes) const;
    /// `ir` under the predicate that `result` carries, which moves from the result to the builder.
    static CIRBuilder TakePredicate(CIRBuilder ir, COperandRef& result);
    /// The lanes of instance `instance` of an instruction emitted outside a scope: the channel group of the second instance
    /// is 2 where the instruction is at most 16 lanes wide.
    SLanes InstanceLanes(uint32_t instance) const;
    /// Eight lanes and one row, at the scope's instance and half.
    SLanes NarrowLanes() const;
    /// The current scope; handlers of the emitters may only run inside one.
    CEmitScope& Scope() const { return *GetCurrentScope(); }
    /// Gives an instruction made outside the emitters the modifiers' flags and lane use.
    void Finish(CIRInstruction* instruction, const SEmitModifiers& modifiers) const;

    /// The token of destination `index`, or of destination 0 beyond the count.
    static const SShaderDestinationRegisterToken& GetDestinationToken(const CShaderInstruction& il, uint32_t index);
    static const SShaderSourceRegisterToken& GetSourceToken(const CShaderInstruction& il, uint32_t index);

    using SConstantElementRead = TARN::SConstantElementRead;
    /// One read and one spreading move for each instance.
    [[nodiscard]] ErrorCode EmitConstantElementRead(uint8_t flags, const SConstantElementRead& read, CIRInstructionList& block);
    /// The read of an element at a run-time index, loaded into address register entry 0, through the path translator: each
    /// lane reads its own element; with a slot index entry the binding-table index is taken at run time as well.
    [[nodiscard]] ErrorCode ForwardIndexedElementRead(uint8_t flags, const CShaderInstruction& il,
                                                      const SConstantElementRead& read, CIRInstructionList& block);
    /// Adds each lane's byte offset within a register to the byte offsets of instance `instance` in address register
    /// `entry`, so that a read of an element takes the lane's own dword.
    [[nodiscard]] ErrorCode AddLaneOffset(uint8_t flags, uint32_t entry, uint32_t instance, CIRInstructionList& block);

private:
    struct SMemoryPayload;
    /// What reads and writes share before the message: legalising the address and offset, the binding's class and the
    /// split into halves.
    [[nodiscard]] ErrorCode PrepareMemoryAccess(IR_OPCODE opcode, const SMemoryPayload& payload, bool& isSplit,
                                                SOperandDescriptor& binding);
    /// For a binding whose descriptor lies in the payload: the message header into `header`, and each part of `parts`
    /// that reads the address or the offset rerouted to one component of `routed`, or a channel pair of it for a 64-bit
    /// address, which holds it with the binding's offset added.
    [[nodiscard]] ErrorCode PrepareAddressParts(const SOperandDescriptor& binding, const SOperandRecord& address,
                                                const SOperandRecord& offset, CTemporary& header, const SOperandRecord& routed,
                                                std::span<SMemoryPart> parts);
    /// Flag register `flag` of each instance := where the channel of predicate p0 that `token` selects for `channel` is set.
    ErrorCode TestTokenChannel(uint8_t flags, const SShaderSourceRegisterToken& token, uint32_t flag, uint32_t channel,
                               CIRInstructionList& block);
    /// What the dispatcher does to the nesting before the handler runs.
    enum class NESTING : uint8_t
    {
        KEEP,
        OPEN_CONDITIONAL,
        CLOSE_CONDITIONAL,
        OPEN_LOOP,
        CLOSE_LOOP,
    };
    /// How the handler of a row is called.
    enum class ROUTE : uint8_t
    {
        HANDLER,
        WHILE_BEGIN,
        WHILE_END,
        COUNTED_BEGIN,
        COUNTED_END,
        PROBE,
        NOTHING,
    };
    using Handler = ErrorCode (CSimdTranslator::*)(const CShaderInstruction&, CIRInstructionList&);
    struct SDispatchRow
    {
        IL_OPCODE opcode;
        ROUTE route;
        Handler handler;
        NESTING nesting;
    };
    static const SDispatchRow* FindDispatchRow(IL_OPCODE opcode);
    void ApplyNesting(NESTING nesting);
    ErrorCode Dispatch(const SDispatchRow& row, uint32_t index, const CShaderInstructionList& list, const CShaderInstruction& il,
                       CIRInstructionList& block);
    ErrorCode EndStructure(CSmallStack<uint32_t>& structures, const CShaderInstructionList& list, const CShaderInstruction& il,
                           bool isCounted, CIRInstructionList& block);
    /// Gives the stage layer the end of an outermost construct, in a scope of its own.
    ErrorCode FinishTopLevelConstruct(CIRInstructionList& block);

    // Channel loaders and writers of the register files (simd_operand_channels.cpp).
    ErrorCode LoadTemporarySourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                         CIRInstructionList& block);
    ErrorCode LoadInputSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                     CIRInstructionList& block);
    ErrorCode LoadImmediateSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                         CIRInstructionList& block);
    /// A constant-buffer source: its element's row and component, the component per lane inside a conditional, or, with
    /// a run-time element index, a read through the path translator.
    ErrorCode LoadConstantBufferSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                              CIRInstructionList& block);
    ErrorCode WriteTemporaryDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                               uint32_t valueChannel, uint32_t channel, CIRInstructionList& block);
    ErrorCode WriteOutputDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                            uint32_t valueChannel, uint32_t channel, CIRInstructionList& block);
    ErrorCode WritePredicateDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                               uint32_t valueChannel, uint32_t channel, CIRInstructionList& block);
    const CShaderIndexedTemporaryArrayDecl* GetArrayDeclarations() const;
    /// The registers of one channel block of an array, for one instance.
    uint32_t GetResidentSize(uint32_t array) const;
    uint32_t GetChannelRegister(CHANNEL_REGISTER kind, uint32_t operand, uint32_t channel, uint32_t instance);
    /// Turns the element index in an address register into a register offset: the constant offset added, clamped to
    /// `range`, scaled to registers, and with `addsLaneOffsets` each lane's byte offset within a register added, for a read
    /// of each lane's own dword.
    ErrorCode ScaleIndexToRegisters(uint8_t flags, uint32_t entry, int32_t offset, std::optional<SIndexRange> range,
                                    bool addsLaneOffsets, CIRInstructionList& block);
    /// The index in address register entry `entry` of each instance kept within `range`.
    ErrorCode ClampIndex(uint8_t flags, uint32_t entry, SIndexRange range, CIRInstructionList& block);
    /// The elements that an index of array `array` may reach from element `offset`, so that a write at any index lands
    /// in the array: in elements, or with `isByteIndexed` in bytes from component `component` of that element.
    SIndexRange GetWritableRange(uint32_t array, uint32_t offset, uint32_t component, bool isByteIndexed) const;
    /// A register copy for each instance, from the register that `from` names for the instance to that of `to`.
    template <class To, class From>
    ErrorCode CopyPerInstance(uint8_t flags, CIRInstructionList& block, To to, From from);

    /// Fails the scope where the instruction has no slot for the result's predicate, which would otherwise be lost and the
    /// lanes that it leaves off written. With `usesFlagSource` the instruction's flag source holds another flag.
    void RequirePredicateSlot(const COperandRef& result, const CIRInstruction* made, bool usesFlagSource = false);
    // The loops of the 64-bit emitters (simd_emit_pairs.cpp).
    ErrorCode EmitPairLoop(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers* modifiers,
                           std::initializer_list<CIRSource> sources);
    /// A kind-0 instruction of the flow through each channel, with the operands of its layout.
    ErrorCode EmitKind0Loop(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers, const SOperandRecord& a,
                            bool isShortcut);

    // Input and output registers held in memory (simd_indexed_registers.cpp).
    using SIndexedRegisterAccess = TARN::SIndexedRegisterAccess;
    /// One instruction for each instance on its register of `registers`: LANE_ID into it, or an ALU opcode of the register
    /// and the immediate `value` into it.
    ErrorCode EmitIndexStep(uint8_t flags, IR_OPCODE opcode, std::span<const uint32_t> registers, uint32_t value,
                            CIRInstructionList& block);
    /// Reads or writes the channel through the stage's memory for indexed registers.
    ErrorCode AccessIndexedRegisterInMemory(uint8_t flags, const SIndexedRegisterAccess& access, CIRInstructionList& block);
    /// A relatively indexed input read from the block of indexed inputs that each instance gathers into registers.
    ErrorCode ReadIndexedInputFromBlocks(uint8_t flags, const SIndexedRegisterAccess& access, CIRInstructionList& block);
    /// A relatively indexed input of source `source`, channel `channel`, into its source-channel registers.
    ErrorCode LoadIndexedInputSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                            CIRInstructionList& block);
    /// An indexed output, read into the destination-channel registers of (destination, channel) or written from those of
    /// (destination, valueChannel) into its channel `channel`.
    ErrorCode AccessIndexedOutputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination, uint32_t valueChannel,
                                         uint32_t channel, bool isWrite, CIRInstructionList& block);
    /// Whether a destination that names an output reaches it through memory.
    bool IsOutputInMemory(const CShaderInstruction& il, uint32_t destination) const;

    // The frame of the sampler messages (simd_emit_messages.cpp).
    struct SMessageSetup;
    struct SMessageSampler;
    ErrorCode EmitSamplerMessageLoop(const SMessageSetup& setup);
    /// The sampler index that a sample message's descriptor names: `immediateIndex` for an index that is no register, 0
    /// for one that is; where the index lies past what the descriptor holds, the sampler's state header points at the
    /// sampler's state and the descriptor takes what is left of the index.
    ErrorCode PrepareMessageSampler(const SSampleOperands& operands, uint32_t immediateIndex, SMessageSampler& sampler);
    ErrorCode EmitFeedbackCopies(const SSamplerMessageRecord& message, bool isDerivative, bool isSplit, CTemporary& response,
                                 const COperandRef& feedback);

    // The emission loop's pieces (simd_emit.cpp).
    ErrorCode EmitAluLoop(IR_OPCODE opcode, const COperandRef& result, const SEmitModifiers& modifiers,
                          std::initializer_list<CIRSource> sources, std::optional<IR_TYPE> type = {});
    ErrorCode Record(ErrorCode status) const;

    CInstructionTranslator* m_owner;
    CSimdRegisterMap* m_simdRegisterMap;
    SHADER_TYPE m_stage = SHADER_TYPE::PIXEL;
    uint32_t m_conditionalNesting = 0;
    uint32_t m_loopNesting = 0;
    uint32_t m_sampleMessages = 0;
    /// The IL indices of the open counted loops.
    CSmallStack<uint32_t> m_countedLoops;
    /// The IL indices of the open tested loops.
    CSmallStack<uint32_t> m_testedLoops;
};

} // namespace TARN
