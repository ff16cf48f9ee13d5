// The root of every object that turns IL into IR. Two kinds of translator derive from it and share its one set of virtual
// operations:
//
// - path translators, which turn IL instructions into IR: the vec4 path (vec4/) and the SIMD path (simd/);
// - stage layers (stages/<stage>/), one for each stage and generation, which own a path translator, answer whatever
//   depends on the stage and on the shader object, and add the stage's payload and output code.
//
// A stage compile driver creates the stage layer; the stage layer creates its path translator in `Initialize` and makes
// itself that translator's owner. What a path translator can't decide alone (declarations, labels, counters, nesting
// records, the shader object) it asks its owner through the same operation. The root gives the answer that holds where
// neither side gives one, the emitters that every translator shares, and the resolution of bound source operands.
//
// Operations that can fail return their status: "failed" where the object asked doesn't serve the operation, "out of
// memory" where an instruction or a list entry could not be made.
#pragma once

#include "compiler/target/binding_descriptor.h"
#include "compiler/target/workarounds.h"
#include "ir/data_types.h"
#include "ir/instruction_list.h"
#include "support/ref_counted.h"
#include "support/status.h"
#include "translate/optimizer_services.h"

#include <tarn/il_register_type.h>
#include <tarn/input_states.h>
#include <tarn/platform.h>
#include <tarn/shader_enums.h>

#include <variant>

namespace TARN
{

class CBasicBlock;
class CDefUseChains;
class CIRInstrumentationInstructionLoomA;
class CIRScratchInstructionLoomA;
class CRegisterMap;
class CRegisterNumbering;
class CShader;
class CShaderFunction;
class CShaderInstruction;
class CShaderInstructionList;
class CShaderSamplerDecl;
class CTranslatorServices;
struct SStageKey;
struct SAccessDescriptor;

/// The pipeline state record that the stage's compile entry built, if the stage has one.
using SStageInputState =
    std::variant<std::monostate, const SVertexShaderInputState*, const SGeometryShaderInputState*, const SHullShaderInputState*,
                 const SDomainShaderInputState*, const SPixelShaderInputState*, const SComputeShaderInputState*>;

/// Where a bound register's operand is found. For the two kinds whose descriptor lies in the payload the translator also
/// names the register of the map that holds it and the dword within that register.
struct SOperandDescriptor
{
    SBindingDescriptor binding;
    uint32_t valueRegister = 0;
    uint32_t valueComponent = 0;

    constexpr bool IsInPayload() const
    {
        return binding.kind == BINDING_KIND::INLINE_DESCRIPTOR || binding.kind == BINDING_KIND::FIRST_INLINE_REGION;
    }
};

/// What a reference resolves to before anything has resolved it: bound without a table entry, with no payload register.
inline constexpr SOperandDescriptor g_cFixedOperandDescriptor = {SBindingDescriptor{BINDING_KIND::FIXED, 0, 0, {}, 0}, 0, 0};

/// Which register map's probe register every probe instruction gets as its extra destination.
enum class PROBE_PATH : uint32_t
{
    VEC4 = 0, ///< flag register 1 of the vec4 map
    SIMD = 1, ///< the probe register of the SIMD map
};

/// A spill or a fill that the register allocator asks a translator to create.
struct SScratchAccess
{
    /// The instruction whose flags the access takes over.
    const CIRInstruction* flagsFrom = nullptr;
    uint32_t width = 8;
    /// The register written to scratch, or the one filled from it.
    uint32_t valueRegister = 0;
    uint32_t registerCount = 1;
    IR_TYPE_SIZE dataSize = IR_TYPE_SIZE::BITS32;
    /// The slot, counted in registers, at which the access starts.
    uint32_t slot = 0;
    /// Of a write: whether it covers the upper eight lanes.
    bool isSecondHalf = false;
    /// Of a write: it borrows the register in front of the value as its payload.
    bool hasNoPayload = false;
};

/// The label counter of a stage layer must stay below this.
inline constexpr uint32_t g_cLabelLimit = 0x10000;
/// The answer of the label-number query of a translator without labels.
inline constexpr uint32_t g_cNoLabel = 0xFFFFFFFF;
/// The answer of the geometry counter query outside the geometry stage.
inline constexpr uint32_t g_cNoGeometryCounter = 0xFFFFFFFF;
/// The stride of a register file that has no declared structures.
inline constexpr uint32_t g_cNoResourceStride = 0x7FFFFFFF;
/// The return type answered for a register that no declaration names; declared return types fit in three bits.
inline constexpr SHADER_RESOURCE_RETURN_TYPE g_cUndeclaredReturnType{8};
/// The stride answered where no stage layer gives one.
inline constexpr uint32_t g_cDefaultResourceStride = 8;
/// The stage code answered where no stage layer gives one.
inline constexpr uint32_t g_cDefaultStageCode = 3;

class CInstructionTranslator : public CRefCounted
{
public:
    ~CInstructionTranslator() override = default;
    CInstructionTranslator(const CInstructionTranslator&) = delete;
    CInstructionTranslator& operator=(const CInstructionTranslator&) = delete;

    // ---- Fields set once at construction

    const SHardwareWorkarounds& GetWorkarounds() const { return *m_workarounds; }
    const PLATFORM_STR& GetPlatform() const { return m_platform; }
    uint32_t GetExecutionWidth() const { return m_executionWidth; }
    CRegisterMap& GetRegisterMap() const { return *m_registerMap; }

    /// The call stack of the subroutines, at the start of every stage's thread, when the register map reserves their
    /// registers.
    [[nodiscard]] ErrorCode EmitCallStackSetup(CIRInstructionList& block);

    /// The generations that the vec4 path serves.
    bool IsVec4PathFamily() const;
    /// True only for a set flag on the LoomC product RIQ.
    bool IsRiqLoomCFlag(bool flag) const;
    /// A LoomC product other than RIQ.
    bool IsLoomCOtherProduct() const;
    /// The units of an access mode (0, 1 or 2) on the generations that have them: 16, 4 and 1; 0 for any other.
    uint32_t GetModeUnitCount(uint32_t mode) const;
    /// An offset of `a` units of mode 0 and `b` units of mode 1, in the units of mode 2 (translator_support.cpp).
    uint32_t ComputeScaledOffset(uint32_t a, uint32_t b) const;

    // ---- The stage state mask: the first five unit flags of the stage's key (translator_support.cpp)

    /// The key that the compile entry built; the path levels ask the stage layer that owns them. Null without one.
    virtual const SStageKey* GetStageStateRecord() const { return nullptr; }
    uint32_t GetStageStateMask() const;
    bool StageStateMaskHasBit(uint32_t bit) const;
    bool HasStageStateMask() const { return GetStageStateMask() != 0; }

    // ---- Resolution of bound source operands

    /// The register that source `source` names. Resources, samplers, constant buffers and views are resolved through the
    /// shader's declared ranges; a constant-buffer offset outside the declared size fails, and the reference is written
    /// all the same.
    [[nodiscard]] ErrorCode ResolveSourceOperand(const CShaderInstruction& instruction, uint32_t source,
                                                 SRegisterReference& reference);
    /// Whether a register row read at `element` of the constant buffer that a source names by `slot` and `reference` runs
    /// past the buffer's end where nothing bounds it: the buffer is reached at an address in the payload, and the element
    /// is its last row, by its declared size or, for the immediate constants, by their count in whole rows. False where
    /// nothing gives the size.
    bool IsLastRowAtAddress(const SOperandDescriptor& binding, uint32_t slot, const SRegisterReference& reference,
                            uint32_t element) const;
    /// The register that destination `destination` names, for a view or shared memory; fails for any other file, and
    /// then leaves `reference` alone.
    [[nodiscard]] ErrorCode ResolveResourceOperand(const CShaderInstruction& instruction, uint32_t destination,
                                                   SRegisterReference& reference);
    /// For a Direct3D 12 client: whether the reference's descriptor lies in the payload, with the status of resolving it.
    /// Any other client gets false and `status` stays as it was.
    bool IsSourceFileThreeOrFive(const SRegisterReference& reference, ErrorCode& status);

    // ---- Sampler state of the pixel stage, by sampler number

    /// Whether the values that the sampler returns are converted.
    virtual bool SamplerNeedsReturnConversion(uint32_t /*sampler*/) const { return false; }
    /// The colour standard of a sampler of planar video formats.
    virtual uint32_t GetSamplerYuvStandard(uint32_t /*sampler*/) const { return 0; }
    /// How the returned channels are rearranged.
    virtual uint32_t GetSamplerReturnSwizzleMode(uint32_t /*sampler*/) const { return 0; }
    /// Whether the sampler answers with a second response.
    virtual bool UsesSamplerSecondResponse(uint32_t /*sampler*/) const { return false; }
    virtual uint32_t GetSamplerSecondResponseMode(uint32_t /*sampler*/) const { return 0; }
    /// Whether a sample at the sampler takes level 0 whatever the instruction asks.
    virtual bool IgnoresSamplerLevelOfDetail(uint32_t /*sampler*/) const { return false; }

    // ---- Pixel state

    /// Whether y runs upwards, so that vertical derivatives and sample positions are negated.
    virtual bool FlipsVerticalAxis() const { return false; }
    /// The sampler declarations of the pixel shader; null elsewhere.
    virtual const CShaderSamplerDecl* GetStageSamplerDeclarations() const { return nullptr; }

    // ---- Declarations

    /// Declares the stage's payload registers.
    [[nodiscard]] virtual ErrorCode BuildPayloadDeclarations() { return TARN_FAIL("the stage declares no payload"); }
    /// Gives the declared indexed arrays their registers or their memory.
    [[nodiscard]] virtual ErrorCode LayoutDeclaredArrays() { return ErrorCode::Ok(); }
    /// Whether comparison samples take the alternative message.
    virtual bool UsesAlternateCompareSampling() const { return false; }
    /// The 2-bit mode of a resource input (below 32).
    virtual uint32_t GetPixelInputMode(uint32_t /*input*/) const { return 0; }
    /// The pair of registers to which a resource input (below 32) is remapped; without one, the input itself twice.
    virtual void MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const { first = second = input; }
    /// The declared type of a read-only resource.
    virtual SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t /*resource*/) const { return SHADER_RESOURCE_TYPE::NONE; }
    /// Whether the pixel shader may discard pixels.
    virtual bool MayDiscardPixels() const { return false; }
    /// The declared type of an unordered-access view.
    virtual SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t /*view*/) const { return SHADER_RESOURCE_TYPE::NONE; }
    /// The declared type of a compute shader's shared-memory declaration.
    virtual SHADER_RESOURCE_TYPE GetSharedMemoryResourceType(uint32_t /*index*/) const { return SHADER_RESOURCE_TYPE::NONE; }
    /// The declared type in the compute shader's fourth set of declarations.
    virtual SHADER_RESOURCE_TYPE GetFourthSetResourceType(uint32_t /*index*/) const { return SHADER_RESOURCE_TYPE::NONE; }
    virtual SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t /*resource*/) const { return g_cUndeclaredReturnType; }
    virtual SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t /*view*/) const { return g_cUndeclaredReturnType; }
    virtual SHADER_RESOURCE_RETURN_TYPE GetSharedMemoryReturnType(uint32_t /*index*/) const { return g_cUndeclaredReturnType; }
    virtual SHADER_RESOURCE_RETURN_TYPE GetFourthSetReturnType(uint32_t /*index*/) const { return g_cUndeclaredReturnType; }
    /// The structure stride of a declared resource (RESOURCE), view (UAV) or shared memory; 0 for an undeclared index,
    /// g_cNoResourceStride for another file.
    virtual uint32_t GetResourceStride(uint32_t /*index*/, IL_REGISTER_TYPE /*file*/) const { return g_cDefaultResourceStride; }
    /// The offset of a compute shader's shared-memory declaration.
    virtual uint32_t GetResourceOffset(uint32_t /*index*/) const { return 0; }
    virtual bool IsOutputIndexed(uint32_t /*output*/) const { return false; }
    /// Whether an input element of the pixel or compute stage is indexed.
    virtual bool TestInputElementFlag(uint32_t /*element*/) const { return false; }
    virtual uint32_t GetMaxIndexedInputRegisterNum() const { return 0; }
    virtual uint32_t GetNumIndexedInputRegisters() const { return 0; }
    virtual uint32_t GetInputCount() const { return 0; }
    /// Where input register `number` lies among the places that a vertex's inputs take, where the stage leaves out the
    /// registers that are not declared; its own number elsewhere.
    virtual uint32_t GetInputPlace(uint32_t number) const { return number; }
    virtual uint32_t GetPatchConstantCount() const { return 0; }
    /// The registers up to the highest patch constant, those that the signature leaves out included: the rows that the
    /// patch constants take in the patch's entry.
    virtual uint32_t GetPatchConstantSpan() const { return 0; }
    virtual uint32_t GetOutputCount() const { return 0; }
    virtual bool IsInputDeclared(uint32_t /*input*/) const { return false; }
    virtual bool IsPatchConstantDeclared(uint32_t /*input*/) const { return false; }
    virtual bool IsOutputDeclared(uint32_t /*output*/) const { return false; }
    /// Whether indexed inputs are read from memory rather than from the payload.
    virtual bool ReadsIndexedInputsFromMemory() const { return false; }
    /// A flag of the compute stage's state.
    virtual bool IsComputeStateFlag() const { return false; }
    /// A flag of the SIMD path's owner, by index.
    virtual bool TestOwnerStageFlag(uint32_t /*index*/) const { return false; }
    /// Whether the program data asks for the option set-up code.
    virtual bool UsesProgramOptionFlags() const { return false; }
    /// Whether the pixel stage leaves its trailing output declarations to the SIMD path.
    virtual bool DelegatesTrailingOutputs() const { return false; }
    /// The option set-up code at the start of the program.
    [[nodiscard]] virtual ErrorCode EmitProgramOptionSetup(CIRInstructionList& /*block*/) { return ErrorCode::Ok(); }

    // ---- Functions

    virtual bool IsMainFunction() const { return true; }
    virtual uint32_t GetCurrentFunctionId() const { return 0; }
    /// Whether the current function returns through the stage's own code.
    virtual bool IsReturnLeftToStage() const { return false; }
    virtual uint32_t GetCurrentFunctionIndex() const { return 0; }

    // ---- Labels

    /// The next label number, counted up; g_cNoLabel where there are no labels.
    virtual uint32_t AllocateLabelNumber() { return g_cNoLabel; }
    /// Fails once the label counter has reached g_cLabelLimit.
    [[nodiscard]] virtual ErrorCode CheckLabelLimit() { return TARN_FAIL("the translator keeps no labels"); }
    /// The head, latch and exit labels of a new loop.
    [[nodiscard]] virtual ErrorCode PushLoopLabels() { return TARN_FAIL("the translator keeps no loop labels"); }
    [[nodiscard]] virtual ErrorCode PopLoopLabels() { return TARN_FAIL("the translator keeps no loop labels"); }
    /// The label at the end of a new conditional.
    [[nodiscard]] virtual ErrorCode PushBranchLabel() { return TARN_FAIL("the translator keeps no branch labels"); }
    [[nodiscard]] virtual ErrorCode PopBranchLabel() { return TARN_FAIL("the translator keeps no branch labels"); }
    /// The label after a new structure that a break leaves.
    [[nodiscard]] virtual ErrorCode PushExitLabel() { return TARN_FAIL("the translator keeps no exit labels"); }
    [[nodiscard]] virtual ErrorCode PopExitLabel() { return TARN_FAIL("the translator keeps no exit labels"); }
    /// The label of a function's entry.
    [[nodiscard]] virtual ErrorCode GetFunctionLabel(uint32_t /*function*/, uint32_t& /*label*/)
    {
        return TARN_FAIL("the translator keeps no function labels");
    }
    virtual uint32_t GetLoopHeadLabel() const { return 0; }
    virtual uint32_t GetLoopLatchLabel() const { return 0; }
    virtual uint32_t GetExitLabel() const { return 0; }
    virtual uint32_t GetBranchLabel() const { return 0; }
    virtual bool IsBranchLabelStackEmpty() const { return false; }
    /// The labels and hooks around the unstructured loops of the later generations: each label getter answers a label for
    /// the block it is given, and each hook does the stage's part at its place in the loop. A stage without unstructured
    /// loops answers no label and fails the hooks.
    virtual uint32_t GetFlowLabelA(CIRInstructionList& /*block*/) { return g_cNoLabel; }
    virtual uint32_t GetFlowLabelB(CIRInstructionList& /*block*/) { return g_cNoLabel; }
    virtual uint32_t GetFlowLabelC(CIRInstructionList& /*block*/) { return g_cNoLabel; }
    virtual uint32_t GetFlowLabelD(CIRInstructionList& /*block*/) { return g_cNoLabel; }
    [[nodiscard]] virtual ErrorCode FlowHookA() { return TARN_FAIL("the stage keeps no unstructured loops"); }
    [[nodiscard]] virtual ErrorCode FlowHookB() { return TARN_FAIL("the stage keeps no unstructured loops"); }
    [[nodiscard]] virtual ErrorCode FlowHookC() { return TARN_FAIL("the stage keeps no unstructured loops"); }
    [[nodiscard]] virtual ErrorCode FlowHookD() { return TARN_FAIL("the stage keeps no unstructured loops"); }
    /// The label that the stage layer keeps for an IL label; a new one the first time. With `define` the label is placed
    /// where the caller is, and placing it twice fails.
    [[nodiscard]] virtual ErrorCode MapStageLabelKey(uint32_t /*key*/, bool /*define*/, uint32_t& /*label*/)
    {
        return TARN_FAIL("the stage keeps no label keys");
    }
    /// Whether the label of a stage-layer key has been placed.
    virtual bool IsStageLabelKeyDefined(uint32_t /*index*/) const { return false; }
    /// The same over the path translator's own table.
    [[nodiscard]] virtual ErrorCode MapLabelKey(uint32_t /*key*/, uint32_t /*secondKey*/, uint32_t& /*label*/)
    {
        return TARN_FAIL("the translator keeps no label keys");
    }
    virtual bool IsLabelKeyDefined(uint32_t /*index*/) const { return false; }
    /// A new label number; fails once the counter reaches g_cLabelLimit.
    [[nodiscard]] virtual ErrorCode AllocateLabel(uint32_t& /*label*/) { return TARN_FAIL("the translator keeps no labels"); }
    /// Registers a call through an interface's function table and answers the label that the call returns to, which the
    /// caller places right after it. A stage layer gives each call a label of its own.
    [[nodiscard]] virtual ErrorCode RegisterInterfaceCall(const CIRInstruction& /*call*/, uint32_t& label)
    {
        return AllocateLabel(label);
    }

    // ---- The shader, counters and nesting records

    virtual CShader* GetShader() const { return nullptr; }
    /// Whether the program's single-precision arithmetic keeps denormals on this generation; without a shader it flushes
    /// them, as a thread starts.
    bool KeepsSingleDenormals() const;
    /// What the optimizer asks of the translator of its compile: the answers of this object's own operations. A driver asks
    /// the stage layer.
    CTranslatorServices* GetOptimizerServices() { return &m_optimizerServices; }
    /// Writes of indexed temporaries placed in memory.
    virtual uint32_t GetIndexedTemporaryWriteCount() const { return 0; }
    /// Writes of indexed outputs; the version of the outputs in memory.
    virtual uint32_t GetIndexedOutputWriteCount() const { return 0; }
    /// Scratch instructions created.
    virtual uint32_t GetScratchAccessCount() const { return 0; }
    virtual void CountIndexedTemporaryWrite() {}
    virtual void CountIndexedOutputWrite() {}
    virtual void CountScratchAccess() {}
    virtual uint32_t GetMaxConditionalDepth() const { return 0; }
    virtual uint32_t GetMaxLoopDepth() const { return 0; }
    /// Keeps the deepest nesting seen.
    virtual void RecordConditionalDepth(uint32_t /*depth*/) {}
    virtual void RecordLoopDepth(uint32_t /*depth*/) {}

    // ---- Stage hooks

    /// Around the path translator's translation of one instruction of the opcodes that the stage layer marks, the
    /// conversions with explicit rounding: the mode they ask for before, rounding to nearest even after.
    [[nodiscard]] virtual ErrorCode EmitMarkerBefore(const CShaderInstruction& instruction, CIRInstructionList& block)
    {
        return EmitRoundingModeSetup(instruction, block);
    }
    [[nodiscard]] virtual ErrorCode EmitMarkerAfter(const CShaderInstruction& /*instruction*/, CIRInstructionList& block)
    {
        return EmitRoundingModeReset(block);
    }
    /// The probes that open and the one that closes a program, by the shader's instrumentation mode; nothing for a shader
    /// that is not measured. `parameter` set keeps the record of the opening probe in the top registers of the file. A
    /// probe that cannot be made fails the sequence.
    [[nodiscard]] virtual ErrorCode EmitProbeBegin(CShader& shader, PROBE_PATH path, uint32_t parameter,
                                                   CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitProbeEnd(CShader& shader, PROBE_PATH path, CIRInstructionList& block);
    /// The payload declarations of a client register layout that puts descriptors and constants into the payload; nothing
    /// for any other binding. Without `shader` the translator's own.
    [[nodiscard]] virtual ErrorCode DeclareLayoutPayloadRegisters(CShader* shader);
    /// Translates a whole function into the block.
    [[nodiscard]] virtual ErrorCode BeginFunction(CShaderFunction& /*function*/, CIRInstructionList& /*block*/)
    {
        return ErrorCode::Ok();
    }
    [[nodiscard]] virtual ErrorCode EmitVertexStageHook(CIRInstructionList& /*block*/) { return ErrorCode::Ok(); }
    virtual uint32_t GetMaxInputNumber() const { return 0; }
    virtual uint32_t GetMaxOutputNumber() const { return 0; }
    /// The instances of a hull, domain or geometry thread.
    virtual uint32_t GetStageInstanceCount() const { return 1; }
    /// Tells the pixel stage that the program discards.
    [[nodiscard]] virtual ErrorCode NoteDiscard() { return TARN_FAIL("the stage cannot discard"); }
    virtual bool IsDiscardUsed() const { return false; }
    /// After each outermost flow construct: ends the threads whose pixels are all discarded.
    [[nodiscard]] virtual ErrorCode EmitDiscardEarlyOut(CIRInstructionList& /*block*/) { return ErrorCode::Ok(); }

    // ---- Stage values

    /// The stage value carried by the vec4 path's stage instructions.
    virtual uint32_t GetStageCode() const { return g_cDefaultStageCode; }
    /// A flag of the domain and hull stages, as 0 or 1.
    virtual uint32_t GetStageFlagValue() const { return 0; }
    /// How the stage reads its inputs: 1 through handles, 0 from the payload.
    virtual uint32_t GetInputFetchMode() const { return 0; }
    /// Writes channel `channel` of a hull stage's patch output (file 34) from the destination-channel register of
    /// `valueChannel`; only the hull stage has such outputs.
    [[nodiscard]] virtual ErrorCode StorePatchConstantOutput(uint8_t& /*flags*/, const CShaderInstruction& /*instruction*/,
                                                             uint32_t /*destination*/, uint32_t /*valueChannel*/,
                                                             uint32_t /*channel*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage writes no patch outputs");
    }

    // ---- The hull stage's URB data, which the vec4 path reads and writes through its owner

    /// Vec4 hull control points: after the value of a patch output (file 34) was computed into grid row `row`, writes it
    /// to output `number`; a relative index is in operand register 0.
    [[nodiscard]] virtual ErrorCode WritePatchOutput(uint32_t /*number*/, bool /*isRelative*/, uint8_t /*mask*/, uint32_t /*row*/,
                                                     uint8_t /*flags*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage writes no patch outputs");
    }
    /// Vec4 hull control points: patch output `number` into grid row `index` (`isDestinationRow`) or into operand register
    /// `index`, which holds the relative index of a relative read.
    [[nodiscard]] virtual ErrorCode ReadPatchOutput(bool /*isDestinationRow*/, bool /*isRelative*/, uint32_t /*number*/,
                                                    uint32_t /*index*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage reads no patch outputs");
    }
    /// Vec4 hull control points: row `row` of the output control points into operand register `index`, which holds the
    /// relative row of a relative read.
    [[nodiscard]] virtual ErrorCode ReadOutputRow(bool /*isRelative*/, uint32_t /*row*/, uint32_t /*index*/,
                                                  CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage reads no output control points");
    }
    /// Vec4 hull patch constants: row `offset` of the patch's constant block into operand register `destination`; a
    /// relative read adds operand register `index`.
    [[nodiscard]] virtual ErrorCode ReadPatchConstantRow(bool /*isRelative*/, uint32_t /*offset*/, uint32_t /*destination*/,
                                                         uint32_t /*index*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage reads no patch constants");
    }
    /// Vec4 hull patch constants: row `row` of the output control points stored behind the constant block.
    [[nodiscard]] virtual ErrorCode ReadControlPointOutputRow(bool /*isRelative*/, uint32_t /*row*/, uint32_t /*destination*/,
                                                              uint32_t /*index*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage reads no output control points");
    }
    /// The vec4 rows of one output control point in the hull stage's patch entry: the highest output register of the
    /// control-point program plus one, rounded up to even. 0 outside the hull stage.
    virtual uint32_t GetControlPointRowCount() const { return 0; }
    /// After a vertex input channel read through its handle into `number`: the adjustment that the vertex stage makes to
    /// input `input`, if any.
    [[nodiscard]] virtual ErrorCode AdjustLoadedInput(uint32_t /*input*/, CIRInstructionList& /*block*/, uint32_t /*number*/)
    {
        return ErrorCode::Ok();
    }
    /// Whether the stage runs as instances.
    virtual bool IsInstancedStage() const { return false; }
    /// Whether a tessellation stage runs two patches a thread.
    virtual bool IsDualPatchDispatch() const { return false; }
    /// Whether a tessellation stage runs eight patches a thread.
    virtual bool IsEightPatchDispatch() const { return false; }

    // ---- Fixed emitters (emitters.cpp)

    /// Calls (IL CALL), function entries (FUNC) and returns (RET).
    [[nodiscard]] virtual ErrorCode TranslateFlowControl(const CShaderInstruction& instruction, CIRInstructionList& list);
    /// The probe at a point that the shader marked in its IL (the PROBE opcodes), into slot `profileIndex` of the record;
    /// nothing in a mode whose slots the markers do not fill. `pathSelector` names the path that the probe records (1 the
    /// SIMD path, 0 the vec4 path); `usesTopRegisters` set reads the record from the top registers of the file.
    [[nodiscard]] virtual ErrorCode TranslateProbeInstruction(const CShaderInstruction& instruction, uint32_t pathSelector,
                                                              uint32_t usesTopRegisters, uint32_t profileIndex,
                                                              CIRInstructionList& list);
    /// Sets the rounding mode that a conversion with explicit rounding asks for; fails for any other opcode.
    [[nodiscard]] virtual ErrorCode EmitRoundingModeSetup(const CShaderInstruction& instruction, CIRInstructionList& list);
    /// Back to rounding to nearest even.
    [[nodiscard]] virtual ErrorCode EmitRoundingModeReset(CIRInstructionList& list);
    /// The spill and fill instructions, returned and not inserted.
    [[nodiscard]] virtual ErrorCode CreateScratchWrite(CObjectPool& pool, const SScratchAccess& access,
                                                       CRefPtr<CIRScratchInstructionLoomA>& made);
    [[nodiscard]] virtual ErrorCode CreateScratchRead(CObjectPool& pool, const SScratchAccess& access,
                                                      CRefPtr<CIRScratchInstructionLoomA>& made);
    /// A spill or a fill made as above, numbered from `registers` and put into `block` before `position`, with the origin of
    /// the instruction there (translator_support.cpp).
    [[nodiscard]] ErrorCode InsertScratchMoveBefore(const SScratchAccess& access, CIRPosition position, CBasicBlock& block,
                                                    CRegisterNumbering& registers);
    [[nodiscard]] ErrorCode InsertScratchBlockReadBefore(const SScratchAccess& access, CIRPosition position, CBasicBlock& block,
                                                         CRegisterNumbering& registers);

    // ---- What the optimizer asks besides (through GetOptimizerServices)

    /// Called before anything is translated.
    virtual void PrepareStageNumbering() {}
    /// The program of a compile without a shader function: no stage layer translates one.
    [[nodiscard]] virtual ErrorCode TranslateFunctionlessBlock(CIRInstructionList& /*instructions*/)
    {
        return TARN_FAIL("a compile without IL has no program to translate");
    }
    /// Called after a function is translated, before its flow graph is built.
    virtual void GetStageExtraValue() {}
    /// A stage value that turns the removal of unused inputs off, on each path.
    virtual uint32_t GetSimdStageValue() const { return 0; }
    virtual uint32_t GetVec4StageValue() const { return 0; }
    /// Whether the translator keeps the layout of its messages, so that atomics are not expanded by default.
    virtual bool KeepsMessageLayout() const { return false; }
    /// The pixel stage's dispatch mode: for OpenGL its first mode word, else its second.
    virtual uint32_t GetPixelModeWord(bool /*isOpenGL*/) const { return 0; }
    /// The pixel state word whose bits 14 to 21 name the render-target conversions.
    virtual uint32_t GetPixelStateWord() const { return 0; }
    /// Whether a sample that could write the render target itself is left as it is, the shader only told that it could.
    virtual bool DefersSampleForwarding() const { return false; }
    /// What the client's pipeline state gives a pixel shader; empty for the other stages.
    virtual SClientPixelBlock GetClientPixelBlock() const { return {}; }
    /// The compute stage's declared thread-group shape.
    virtual SThreadGroupShape GetThreadGroupShape() const { return {}; }

    // ---- Compute lowering after translation

    /// Replaces the compute-resource instruction at `position` by one instruction for each enabled channel, or leaves it.
    [[nodiscard]] virtual ErrorCode SplitLoadPerChannel(CIRPosition& /*position*/, CRegisterNumbering& /*registers*/,
                                                        CBasicBlock& /*block*/, bool& /*flowChanged*/)
    {
        return TARN_FAIL("only the compute stage splits its resource accesses");
    }
    [[nodiscard]] virtual ErrorCode SplitStorePerChannel(CIRPosition& /*position*/, CRegisterNumbering& /*registers*/,
                                                         CBasicBlock& /*block*/, bool& /*flowChanged*/)
    {
        return TARN_FAIL("only the compute stage splits its resource accesses");
    }
    /// Emits the expansion of the compute-resource instruction at `position` in front of it. `flowChanged` and `needsRetry`
    /// are only ever set; `functionId` is the IL function being walked.
    [[nodiscard]] virtual ErrorCode LowerComputeOpcodes(CIRPosition& /*position*/, CDefUseChains& /*chains*/,
                                                        CRegisterNumbering& /*registers*/, uint32_t /*functionId*/,
                                                        CBasicBlock& /*block*/, bool& /*flowChanged*/, bool& /*needsRetry*/)
    {
        return TARN_FAIL("only the compute stage expands its resource accesses");
    }

    // ---- Stage sources

    /// A source of a stage's own input files; `flags` are the INSTRUCTION_FLAG bits of the move that reads it.
    [[nodiscard]] virtual ErrorCode LoadStageInputSource(uint8_t /*flags*/, const CShaderInstruction& /*instruction*/,
                                                         uint32_t /*source*/, CIRInstructionList& /*block*/)
    {
        return TARN_FAIL("the stage has no input files of its own");
    }
    virtual bool IsVec4Path() const { return false; }
    /// Geometry stage: numbers the emitted vertices.
    virtual void UpdateGeometryCounter() {}
    virtual uint32_t GetGeometryCounter() const { return g_cNoGeometryCounter; }
    /// A label instruction with the label number as its source.
    [[nodiscard]] virtual ErrorCode EmitLabel(uint32_t label, CIRInstructionList& list);
    /// Every class that can be asked gives its own answer.
    virtual SStageInputState GetStageInputState() const = 0;
    /// Where the operand of a bound register is found: the binding layout's answer for resources, constant buffers and
    /// views, a fixed descriptor for the rasterizer and shared memory; fails for any other file.
    [[nodiscard]] virtual ErrorCode ResolveOperandRegister(const SRegisterReference& reference, SOperandDescriptor& descriptor);
    /// Hands an access request to the path translator that the stage layer owns; fails where there is none.
    [[nodiscard]] virtual ErrorCode ForwardToPathTranslator(SAccessDescriptor& access);

    // ---- Life and translation

    /// Every level runs its parent's first; stage layers create their path translator here.
    [[nodiscard]] virtual ErrorCode Initialize() { return ErrorCode::Ok(); }
    /// Translates instruction `index` of the list into the block.
    [[nodiscard]] virtual ErrorCode TranslateInstruction(uint32_t /*index*/, const CShaderInstructionList& /*list*/,
                                                         CIRInstructionList& /*block*/)
    {
        return ErrorCode::Ok();
    }
    /// The translator that does the IL-to-IR work: the owned path translator, or this object.
    virtual CInstructionTranslator* GetPathTranslator() { return this; }

protected:
    CInstructionTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                           CRegisterMap& registerMap)
        : m_workarounds(&workarounds), m_platform(platform), m_executionWidth(executionWidth), m_registerMap(&registerMap)
    {
    }

    /// Two payload registers a row on the vec4 path at width 4, one elsewhere.
    bool IsPairMode() const { return IsVec4Path() && m_executionWidth == 4; }

private:
    // ---- The probe sequences (probes.cpp), by the number of registers of the record

    /// A probe of the shader's settings whose own scratch and message registers are numbered.
    [[nodiscard]] ErrorCode NewProbe(const CShader& shader, IR_OPCODE opcode, uint32_t width, PROBE_PATH path,
                                     bool usesTopRegisters, CIRInstructionList& block,
                                     CRefPtr<CIRInstrumentationInstructionLoomA>& made);
    /// Appends the probe; one that selects the measured threads writes the probe flag of the map.
    [[nodiscard]] ErrorCode AppendProbe(CRefPtr<CIRInstrumentationInstructionLoomA> probe, bool selectsThreads,
                                        CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitProbeBeginOneRegister(CShader& shader, PROBE_PATH path, uint32_t parameter,
                                                      CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitProbeEndOneRegister(CShader& shader, PROBE_PATH path, CIRInstructionList& block);
    /// A record of two or three registers, as the mode has narrow or wide slots.
    [[nodiscard]] ErrorCode EmitProbeBeginRecord(CShader& shader, PROBE_PATH path, uint32_t parameter, CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitProbeEndRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block);
    /// The one-register record of an OpenCL kernel; nothing for another client.
    [[nodiscard]] ErrorCode EmitProbeBeginKernelRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitProbeEndKernelRecord(CShader& shader, PROBE_PATH path, CIRInstructionList& block);
    /// The group ids into the slots of the points that ask for them; only an OpenCL kernel has such points.
    [[nodiscard]] ErrorCode EmitProbeGroupIdWrites(CShader& shader, PROBE_PATH path, CIRInstructionList& block);

    const SHardwareWorkarounds* m_workarounds;
    PLATFORM_STR m_platform;
    uint32_t m_executionWidth;
    CRegisterMap* m_registerMap;
    CStageOptimizerServices m_optimizerServices{*this};
};

} // namespace TARN
