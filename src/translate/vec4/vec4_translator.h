// The first level of the vec4 path: the path translator of the vertex, geometry, hull and domain stages, where one
// register holds the four channels of a value. It keeps the nesting of structured flow, hands every stage question to the
// stage layer that owns it, and dispatches each IL opcode through one table to its group handler.
//
// A handler works through the operand layer (vec4_operands.cpp): it brings each IL source into source register i of the
// map, computes into destination temporary j, and stores that back to the IL destination. Registers of the vec4 map:
//
//     source register i, row r   GetBankRegister(r, i)
//     spare register, row r      GetBankRegister(r, source count of the opcode)
//     destination temporary j    GetGridRegister(j, r); 1 is the handlers' second temporary
//     work register d            GetGridRegister(2 + d, r): results of an operation that a predicated move writes
//     index temporary k          GetPairTableRegister(k, r)
//     message header             GetCachedRegister1
//     flag register k            GetFlagRegister(k)
//
// The group handlers are defined in vec4_handlers_<group>.cpp, each with a table of the IL opcodes it serves, and share
// the steps of vec4_handler_scope.h. The levels above (CVec4TranslatorEx, then one class for each generation) give the
// operations that have no body here; only the generation classes are ever created.
#pragma once

#include "ir/operand.h"
#include "regalloc/vec4_maps/vec4_register_map.h"
#include "support/containers/small_stack.h"
#include "translate/switch_record.h"
#include "translate/translator.h"

#include <tarn/shader_tokens.h>
#include <tarn/shader_type.h>

namespace TARN
{

class CIRLabelInstruction;
class CIRVec4AluInstruction;

/// Whether source `source` of `opcode` is a 32-bit source of a 64-bit instruction that takes one word for each pair of its
/// result, the first pair's from its first channel and the second pair's from the next: the source of a widening
/// conversion, and the condition of a select of doubles.
bool ReadsOneWordPerPair(IL_OPCODE opcode, uint32_t source);

class CVec4Translator : public CInstructionTranslator
{
public:
    ~CVec4Translator() override = default;

    CInstructionTranslator* GetOwner() const { return m_owner; }
    CVec4RegisterMap& GetVec4RegisterMap() const { return *m_vec4RegisterMap; }
    uint32_t GetConditionalNesting() const { return m_conditionalNesting; }
    uint32_t GetLoopNesting() const { return m_loopNesting; }
    /// The index scale of a relative access, as a shift: 1 at width 4, 2 at width 8.
    uint32_t GetIndexShift() const { return GetExecutionWidth() == 4 ? 0 : 1; }
    /// The type of the read-only resource that `token` names: an indexed one carries it in the instruction, a named one has
    /// it from its declaration.
    SHADER_RESOURCE_TYPE GetResourceOperandType(const CShaderInstruction& il, const SShaderSourceRegisterToken& token) const;

    // ---- Root operations that this level answers

    bool IsVec4Path() const override { return true; }
    CShader* GetShader() const override { return m_owner->GetShader(); }
    SStageInputState GetStageInputState() const override { return m_owner->GetStageInputState(); }
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override;
    uint32_t GetInputCount() const override;
    uint32_t GetInputPlace(uint32_t number) const override;
    uint32_t GetOutputCount() const override;
    uint32_t GetCurrentFunctionId() const override;
    uint32_t GetLoopHeadLabel() const override;
    uint32_t GetLoopLatchLabel() const override;
    uint32_t GetExitLabel() const override;
    uint32_t GetIndexedTemporaryWriteCount() const override;
    uint32_t GetIndexedOutputWriteCount() const override;
    uint32_t GetScratchAccessCount() const override;
    uint32_t GetMaxConditionalDepth() const override;
    uint32_t GetMaxLoopDepth() const override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetMaxOutputNumber() const override;
    bool IsOutputIndexed(uint32_t output) const override;
    bool IsOutputDeclared(uint32_t output) const override;
    bool IsMainFunction() const override;
    uint32_t AllocateLabelNumber() override;
    // Without an owner these succeed.
    [[nodiscard]] ErrorCode CheckLabelLimit() override;
    [[nodiscard]] ErrorCode PushLoopLabels() override;
    [[nodiscard]] ErrorCode PopLoopLabels() override;
    [[nodiscard]] ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override;
    void CountIndexedTemporaryWrite() override;
    void CountIndexedOutputWrite() override;
    void CountScratchAccess() override;
    void RecordConditionalDepth(uint32_t depth) override;
    void RecordLoopDepth(uint32_t depth) override;
    // Without an owner these fail, and the getters answer 0 or false.
    [[nodiscard]] ErrorCode PushBranchLabel() override;
    [[nodiscard]] ErrorCode PopBranchLabel() override;
    [[nodiscard]] ErrorCode PushExitLabel() override;
    [[nodiscard]] ErrorCode PopExitLabel() override;
    uint32_t GetBranchLabel() const override;
    bool IsBranchLabelStackEmpty() const override;

    /// Dispatches the IL opcode to its group handler, after the nesting steps of its row. An index without an instruction
    /// gives a status without any flag; an opcode that the path doesn't serve fails.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- Group handlers. Each takes the IL instruction and appends its IR to the block.

    using Handler = ErrorCode (CVec4Translator::*)(const CShaderInstruction&, CIRInstructionList&);

    /// Moves, fractions, negation, conversions between integers and floats, NOT.
    [[nodiscard]] virtual ErrorCode TranslateUnaryGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Rounding to an integral value.
    [[nodiscard]] virtual ErrorCode TranslateUnaryExtraGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Linear interpolation.
    [[nodiscard]] virtual ErrorCode TranslateTernaryExtraGroup(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateSign(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateClamp(const CShaderInstruction& il, CIRInstructionList& block);
    /// A channel-wise choice by the zero test of source 0.
    [[nodiscard]] virtual ErrorCode TranslateSelectByTest(const CShaderInstruction& il, CIRInstructionList& block);
    /// One channel from each source.
    [[nodiscard]] virtual ErrorCode TranslateGatherChannels(const CShaderInstruction& il, CIRInstructionList& block);
    /// Adds, multiplies, bit operations, shifts and comparisons into a register.
    [[nodiscard]] virtual ErrorCode TranslateBinaryGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Wide multiplies, with the high and the low half in two destinations.
    [[nodiscard]] virtual ErrorCode TranslateTwoResultGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Multiply-adds.
    [[nodiscard]] virtual ErrorCode TranslateTernaryGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// A choice by a comparison of sources 0 and 1.
    [[nodiscard]] virtual ErrorCode TranslateCompareSelect(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateNormalize(const CShaderInstruction& il, CIRInstructionList& block);
    /// Dot products and the cross product.
    [[nodiscard]] virtual ErrorCode TranslateDotCrossGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Conditionals, breaks, continues and loop ends on the zero test of source 0.
    [[nodiscard]] virtual ErrorCode TranslateValueTest(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Conditionals and breaks on a comparison of two sources.
    [[nodiscard]] virtual ErrorCode TranslateCompareTest(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// `opening` is the instruction that opened the loop.
    [[nodiscard]] virtual ErrorCode TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                            CIRInstructionList& block) = 0;
    /// A loop that tests its condition at the top.
    [[nodiscard]] virtual ErrorCode TranslateTestedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateTestedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                           CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateSwitch(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateSwitchDefault(const CShaderInstruction& il, CIRInstructionList& block);
    /// Texel loads, samples at a level and gathers.
    [[nodiscard]] virtual ErrorCode TranslateSample(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Samples with explicit derivatives.
    [[nodiscard]] virtual ErrorCode TranslateDerivativeSample(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// The forms that one of the other sample handlers serves with changed operands.
    [[nodiscard]] virtual ErrorCode TranslateResourceForward(const CShaderInstruction& il, CIRInstructionList& block);
    /// Resource and buffer sizes.
    [[nodiscard]] virtual ErrorCode TranslateResourceQuery(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Sample counts.
    [[nodiscard]] virtual ErrorCode TranslateSampleInfo(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode TranslateMinMax(const CShaderInstruction& il, CIRInstructionList& block);
    /// Hands each math opcode to one of the six math handlers below.
    [[nodiscard]] virtual ErrorCode TranslateMathGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Reciprocal, roots, exponentials and logarithms.
    [[nodiscard]] virtual ErrorCode TranslateUnaryMath(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Sine and cosine together.
    [[nodiscard]] virtual ErrorCode TranslatePeriodicPair(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Sine or cosine of each channel.
    [[nodiscard]] virtual ErrorCode TranslatePeriodicVector(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Power and division.
    [[nodiscard]] virtual ErrorCode TranslateBinaryMath(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Quotient and remainder of integers.
    [[nodiscard]] virtual ErrorCode TranslateDualResultMath(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Tangent and the inverse trigonometric functions.
    [[nodiscard]] virtual ErrorCode TranslatePeriodicQuotient(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// The float and denormal modes at the start of the program.
    [[nodiscard]] virtual ErrorCode EmitDenormModeSetup(CShader& shader, CIRInstructionList& block) = 0;
    /// Raw and structured buffer loads.
    [[nodiscard]] virtual ErrorCode TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block) = 0;
    /// Reinterpretations of the bits.
    [[nodiscard]] virtual ErrorCode TranslateConvertGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Bit counts.
    [[nodiscard]] virtual ErrorCode TranslateUnsignedUnaryGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Arc cosine, arc sine and arc tangent, which the math unit computes with a flag result.
    [[nodiscard]] virtual ErrorCode TranslateDualResultGroup(const CShaderInstruction& il, CIRInstructionList& block);
    /// Else, end of a conditional, loops with their jumps, calls, function entries and returns.
    [[nodiscard]] ErrorCode TranslateFlowControl(const CShaderInstruction& il, CIRInstructionList& block) override;

    // ---- Operands. `flags` are the INSTRUCTION_FLAG bits that the instructions made take.

    /// IL source `source` into source register `source`, by its register file. The write mask narrows the channels that an
    /// immediate source fills.
    [[nodiscard]] virtual ErrorCode TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                           SHADER_MASK* writeMask, CIRInstructionList& block);
    /// The current value of IL destination `destination` into destination temporary `destination`, before a partial or
    /// predicated write.
    [[nodiscard]] virtual ErrorCode LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                           CIRInstructionList& block);
    /// Element `offset` of the memory-resident indexed array `array` into index temporary `indexTemporary`.
    [[nodiscard]] virtual ErrorCode LoadArrayElementToWorkRegister(uint8_t flags, uint32_t indexTemporary, uint32_t array,
                                                                   uint32_t offset, CIRInstructionList& block);
    /// The IL predicate register into flag register `flag`: true in the channels where the predicate is not 0.
    [[nodiscard]] virtual ErrorCode LoadPredicate(uint8_t flags, const CShaderInstruction& il, uint32_t flag,
                                                  CIRInstructionList& block);
    /// The predicate register that source `source` names into flag register `source`.
    [[nodiscard]] virtual ErrorCode LoadPredicateSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                        CIRInstructionList& block);
    /// Destination temporary `destination` into IL destination `destination`, in the channels of `writeMask`.
    [[nodiscard]] virtual ErrorCode TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                                CIRInstructionList& block, SHADER_MASK writeMask);

    // ---- Flow emitters

    /// Opens a conditional on flag register 0, read through `swizzle`.
    [[nodiscard]] virtual ErrorCode BeginConditionalBlock(SShaderSwizzle swizzle, bool isInverted, CIRInstructionList& block) = 0;
    /// Opens a conditional on an unsigned comparison of a register channel with an immediate.
    [[nodiscard]] virtual ErrorCode BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                                           uint32_t number, uint32_t immediate,
                                                                           CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode EmitElse(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EndConditionalBlock(CIRInstructionList& block) = 0;
    /// The loop instruction and the head label; `attributes` are the loop's attribute bits.
    [[nodiscard]] virtual ErrorCode EmitLoopStart(uint8_t attributes, CIRInstructionList& block);
    /// The latch label, the loop end and the exit label.
    [[nodiscard]] virtual ErrorCode EmitLoopEnd(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitJumpToLoopExit(CIRInstructionList& block);
    /// A jump to the loop's exit taken where flag register `flag` is set.
    [[nodiscard]] virtual ErrorCode EmitConditionalJumpToExit(CIRInstructionList& block, uint32_t flag);
    [[nodiscard]] virtual ErrorCode EmitJumpToBranchLabel(CIRInstructionList& block, uint32_t label, bool usesExit);
    virtual bool IsLoopExitLabel(uint32_t label) const;
    /// A label, followed by a nop where the generation needs one and `suppressesNop` is false.
    [[nodiscard]] virtual ErrorCode EmitLabelWithNop(uint32_t label, CIRInstructionList& block, bool suppressesNop);
    [[nodiscard]] virtual ErrorCode EmitJumpToLoopLatch(CIRInstructionList& block);

    // ---- Switches (vec4_handlers_flow.cpp)

    /// The record of the innermost open switch; fails when none is open.
    [[nodiscard]] ErrorCode GetCurrentSwitchRecord(CRefPtr<CSwitchRecord>& record) const;
    /// Between two cases: the jump that keeps the code of the case before from running into the next one, when it doesn't
    /// end in a jump itself. `label` gets the label instruction to place at the next case, unappended, or null when no
    /// jump was needed.
    [[nodiscard]] ErrorCode EmitCaseSkip(CRefPtr<CIRLabelInstruction>& label, CIRInstructionList& block);
    /// The kinds of the open loops, switches and conditionals, innermost on top; the generation classes push and pop the
    /// conditionals' entries.
    CSmallStack<CONSTRUCT_KIND>& GetConstructKinds() { return m_constructKinds; }
    /// The records of the open switches, innermost on top; the generation classes' end of a switch pops its record.
    CSmallStack<CRefPtr<CSwitchRecord>>& GetSwitchRecords() { return m_switchRecords; }

    /// The IL instruction's precision bits as INSTRUCTION_FLAG bits of the IR instructions it becomes.
    static void CopyOpcodeFlags(const CShaderInstruction& il, CIRInstruction& instruction);

    // ---- Instruction factories of the path

    /// Fails for lack of memory when the instruction can't be made.
    [[nodiscard]] virtual ErrorCode NewVec4AluInstructionChecked(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                                 uint32_t rows, bool isPredicated,
                                                                 CRefPtr<CIRVec4AluInstruction>& made);
    /// Null when the instruction can't be made.
    virtual CRefPtr<CIRVec4AluInstruction> NewVec4AluInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                                 uint32_t rows);
    /// A multiply-add: destination 0 = source 0 × source 1 + source 2.
    [[nodiscard]] virtual ErrorCode CreateMultiplyAddInstruction(CObjectPool& pool, uint32_t width, uint32_t rows,
                                                                 bool isPredicated, CRefPtr<CIRVec4AluInstruction>& made);

    // ---- Shared emitters

    /// Scales the cube coordinate in source register 0 so that its largest channel is ±1; with `isProjective` the divisor
    /// takes the sign of w. Afterwards x, y and z hold the coordinate with the IL swizzle applied.
    [[nodiscard]] ErrorCode NormalizeCubeCoordinates(const CShaderInstruction& il, bool isProjective, CIRInstructionList& block);

    // ---- Source loaders (vec4_source_loaders.cpp). Each brings the whole of IL source `source` into source register
    // `source`; none applies the source's own swizzle or modifiers.

    /// A temporary, or an element of an indexed temporary array: a constant element through
    /// LoadArrayElementToWorkRegister, a relative one from memory.
    [[nodiscard]] ErrorCode LoadTemporarySource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                CIRInstructionList& block);
    /// An input, indexed in one dimension or in two (vertex, element); an indexed one from memory.
    [[nodiscard]] ErrorCode LoadInputSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                            CIRInstructionList& block);
    /// An output read back; an output declared as indexed from memory.
    [[nodiscard]] ErrorCode LoadOutputSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                             CIRInstructionList& block);
    /// An element of a constant buffer, by a constant-buffer read.
    [[nodiscard]] ErrorCode LoadConstantBufferSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                     CIRInstructionList& block);
    /// A constant delivered in the payload; two share a register at width 8.
    [[nodiscard]] ErrorCode LoadConstantRegisterSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                       CIRInstructionList& block);
    /// The immediate values, packed into one move where all four have a vector-float form, else one move for each
    /// distinct value in the channels of `writeMask`.
    [[nodiscard]] ErrorCode LoadImmediateSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                const SHADER_MASK* writeMask, CIRInstructionList& block);

    // ---- Operand layer (vec4_operands.cpp)

    /// Places the declared indexed temporary arrays in registers or in memory, and fills the map's array tables that every
    /// relative access reads. Runs once, before the first instruction is translated.
    void LayoutDeclaredArraysVec4();
    /// The register that the index token names into index temporary `indexTemporary`; `registerOffset` is the element
    /// offset when the index itself is an element of an indexed array.
    [[nodiscard]] ErrorCode LoadOperandToTemp(uint8_t flags, uint32_t indexTemporary, const SShaderSourceRegisterToken& index,
                                              int32_t registerOffset, CIRInstructionList& block);

protected:
    CVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                    CInstructionTranslator& owner, CVec4RegisterMap& registerMap);

    /// What the dispatcher does to the nesting counters before it calls the handler.
    enum class NESTING : uint8_t
    {
        KEEP,
        OPEN_CONDITIONAL,
        CLOSE_CONDITIONAL,
        /// Records the depth of a conditional that the handler opens and closes itself; the counter stays.
        RECORD_CONDITIONAL,
        OPEN_LOOP,
        CLOSE_LOOP,
    };

    struct SDispatchRow
    {
        IL_OPCODE opcode;
        Handler handler;
        NESTING nesting;
    };

    /// The row of an opcode that a group handler serves; null for any other.
    static const SDispatchRow* FindDispatchRow(IL_OPCODE opcode);

    /// Fails with `reason` (a string literal) where the descriptor of `reference` lies in the payload, which no vec4
    /// message addresses; else the status of resolving it.
    [[nodiscard]] ErrorCode RefusePayloadDescriptor(const SRegisterReference& reference, const char* reason);

private:
    /// The register that holds IL predicate register `number`: register 0 for any but predicate 0.
    uint32_t PredicateValueRegister(uint32_t number);
    /// Flag register `flag` := the channels of IL predicate register `number` that are not 0.
    ErrorCode TestPredicate(uint8_t flags, uint32_t number, uint32_t flag, CIRInstructionList& block);
    ErrorCode ApplyNesting(NESTING nesting);
    /// The structure begins push their index; the ends pop it and hand the opening instruction to the handler.
    ErrorCode BeginStructure(CSmallStack<uint32_t>& structures, uint32_t index, Handler handler, const CShaderInstruction& il,
                             CIRInstructionList& block);
    using EndHandler = ErrorCode (CVec4Translator::*)(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&);
    ErrorCode EndStructure(CSmallStack<uint32_t>& structures, const CShaderInstructionList& list, EndHandler handler,
                           const CShaderInstruction& il, CIRInstructionList& block);

    CInstructionTranslator* m_owner;
    CVec4RegisterMap* m_vec4RegisterMap;
    uint32_t m_conditionalNesting = 0;
    uint32_t m_loopNesting = 0;
    /// The IL indices of the open counted loops.
    CSmallStack<uint32_t> m_countedLoops;
    /// The IL indices of the open tested loops.
    CSmallStack<uint32_t> m_testedLoops;
    CSmallStack<CONSTRUCT_KIND> m_constructKinds;
    /// The records of the open switches, innermost on top.
    CSmallStack<CRefPtr<CSwitchRecord>> m_switchRecords;
};

/// The vec4-path translator of the platform's generation, initialized, with `owner` as its owner: the stage layers of the
/// vec4 stages call it from their Initialize. Fails for a family without a vec4 path.
[[nodiscard]] ErrorCode CreateVec4Translator(CRefPtr<CVec4Translator>& made, const SHardwareWorkarounds& workarounds,
                                             uint32_t executionWidth, const PLATFORM_STR& platform, SHADER_TYPE stage,
                                             CInstructionTranslator& owner, CVec4RegisterMap& registerMap);

} // namespace TARN
