// The SIMD-path translator of LoomC, and of the newest core: LoomB's handlers, with a dispatcher that adds the 64-bit integer
// group, the packed 16-bit conversions and the unstructured flow opcodes, and channel loaders that read the stage's inputs,
// temporaries and special registers straight from the register map where the stage allows it. The LoomD class derives from
// it.
#pragma once

#include "translate/simd/loom_b/simd_translator_loom_b.h"

#include <optional>

namespace TARN
{

enum class MACRO_VARIANT : uint8_t;
struct SHandleInputRead;
struct SPayloadInputList;

class CSimdTranslatorLoomC : public CSimdTranslatorLoomB
{
public:
    CSimdTranslatorLoomC(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                         SHADER_TYPE stage, CInstructionTranslator* owner, CSimdRegisterMap& registerMap)
        : CSimdTranslatorLoomB(workarounds, platform, simdWidth, stage, owner, registerMap)
    {
    }
    ~CSimdTranslatorLoomC() override = default;

    // ---- Inherited operations that this class replaces, in the order of the operation table

    /// The stage layer's input fetch mode in the vertex, geometry, hull and domain stages; 0 elsewhere or without one.
    uint32_t GetInputFetchMode() const override;
    bool IsInstancedStage() const override;
    bool IsDualPatchDispatch() const override;
    bool IsEightPatchDispatch() const override;
    /// The instance set-up that an access request of the stage layer asks for.
    [[nodiscard]] ErrorCode ForwardToPathTranslator(SAccessDescriptor& access) override;
    /// LoomA's table, then the rows of the 64-bit integer opcodes.
    [[nodiscard]] ErrorCode Initialize() override;
    /// Adds the routes of the opcodes that LoomA doesn't know; every other opcode as on LoomB.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// Barriers and fences.
    [[nodiscard]] ErrorCode TranslateSync(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Inputs, temporaries and special registers straight from the register map where the stage allows it.
    [[nodiscard]] ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                              CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                   uint32_t channel, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                    uint32_t valueChannel, uint32_t channel, CIRInstructionList& block) override;
    /// The shader's float modes and the other start-of-program set-up of this generation.
    void EmitFloatDenormModeSetup(CShader& shader) override;
    /// No binding for inputs that the stage fetches through handles; LoomA's otherwise.
    bool BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t component, CTemporary& value,
                           bool copiesWrittenSources) override;
    IR_OPCODE GetAtomicOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount, bool isInRegisters) override;
    IR_OPCODE GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                        bool isInRegisters) override;
    IR_OPCODE GetBufferAccessOpcode(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isInRegisters) override;
    [[nodiscard]] ErrorCode TranslateDoubleDivide(const CShaderInstruction& il, CIRInstructionList& block,
                                                  IR_OPCODE opcode) override;
    [[nodiscard]] ErrorCode TranslateLaneQuery(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode EmitSwizzledBinary339(const COperandRef& destination, const SOperandRecord& value,
                                                  const SOperandDescriptor& binding, CTemporary& scalar,
                                                  CTemporary& work) override;
    /// The 64-bit sum of EmitSwizzledBinary339, on the product whose messages take 64-bit addresses only.
    bool AddsPayloadBindingOffsetInPairs() const override;

    // ---- Operations that this class adds, in the order of the operation table

    /// A label instruction with that label number.
    [[nodiscard]] virtual ErrorCode PlaceLabel(uint32_t label, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitLoopControl54(uint8_t mode, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitLoopControl55(CIRInstructionList& block);
    /// A break whose second label is `value`, or with `usesLabel` the flow label that the stage gives.
    [[nodiscard]] virtual ErrorCode EmitLoopControl58(CIRInstructionList& block, uint32_t value, bool usesLabel);
    /// A compare of the two values into the map's flag register; `condition` NONE keeps the compare's default.
    [[nodiscard]] virtual ErrorCode EmitCompareToSpecialRegister(IL_COMPARISON condition, const CIRSource& first,
                                                                 const CIRSource& second, CIRInstructionList& block);
    /// Sample counts.
    [[nodiscard]] virtual ErrorCode TranslateSampleCount(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateTablePosition(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateGoto(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateJoin(const CShaderInstruction& il, CIRInstructionList& block);
    /// One input channel of a stage that reads its inputs from the payload.
    [[nodiscard]] virtual ErrorCode LoadPayloadInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                            IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block);
    /// One input channel of a stage that reads its inputs from the payload, indexed at run time.
    [[nodiscard]] ErrorCode LoadIndexedPayloadInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                           IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block);
    /// The run-time indices of an input source: its element's into address register entry 0, its vertex's into entry 1.
    [[nodiscard]] ErrorCode LoadInputIndices(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                             CIRInstructionList& block);
    /// The elements from one vertex of the payload's inputs to the next.
    uint32_t GetPayloadVertexStride(IL_REGISTER_TYPE file) const;
    /// Whether the payload holds two elements of the file to a register, a dword a channel, the same for every lane.
    bool IsPayloadInputPacked(IL_REGISTER_TYPE file) const;
    /// Whether the payload leaves out the inputs that the shader does not declare.
    bool LeavesOutUnusedInputs(IL_REGISTER_TYPE file) const;
    /// One input channel of a stage that reads its inputs through handles.
    [[nodiscard]] virtual ErrorCode LoadHandleInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                           IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block);
    /// Component `component` of input element `element` of file 2, of the primitive id (file 10) or of patch constant
    /// `element` (file 13), broadcast per patch into source-channel register (operand, channel); any other file is refused.
    [[nodiscard]] virtual ErrorCode BroadcastInputElement(uint32_t operand, IL_REGISTER_TYPE file, uint32_t channel,
                                                          CIRInstructionList& block, uint32_t component, uint32_t element);
    [[nodiscard]] virtual ErrorCode OffsetAddressToSecondPatch(CIRInstructionList& block);
    /// Element `value` + 4 of the second address register replaced by that same number.
    [[nodiscard]] virtual ErrorCode InsertSecondAddressElement(CIRInstructionList& block, uint32_t value);
    /// An output register's source channel straight from the register map, directly or through a run-time index.
    [[nodiscard]] virtual ErrorCode LoadOutputRegisterChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                              uint32_t channel, CIRInstructionList& block);
    /// An output register's destination channel straight into the register map, directly or through a run-time index.
    [[nodiscard]] virtual ErrorCode StoreOutputRegisterChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                               IL_REGISTER_TYPE file, uint32_t valueChannel, uint32_t channel,
                                                               CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateIeeeDivide(const CShaderInstruction& il, CIRInstructionList& block,
                                                        IR_OPCODE opcode);

    // ---- Members that the dispatcher and the stage layers call directly

    /// The correctly rounded float square root.
    [[nodiscard]] ErrorCode TranslateIeeeSquareRoot(const CShaderInstruction& il, CIRInstructionList& block);
    /// The 64-bit square root, one refinement macro for each channel pair.
    [[nodiscard]] ErrorCode TranslateDoubleSquareRoot(const CShaderInstruction& il, CIRInstructionList& block);
    /// Destination 0 &= 0xFFFF over the write mask, after a conversion to a 16-bit value.
    [[nodiscard]] ErrorCode MaskResultTo16Bits(const CShaderInstruction& il, CIRInstructionList& block);
    /// Binds the temporary to one of the register map's special registers, `kind` 0-6; other kinds bind nothing.
    void BindSpecialRegister(CTemporary& value, uint32_t kind);

private:
    /// The correctly rounded float divide (`isDivide`) or square root, refined from the estimate eight lanes at a time.
    ErrorCode TranslateRefinedFloat(const CShaderInstruction& il, CIRInstructionList& block, bool isDivide);
    /// A conditional of the lanes where the scope stands on flag register `flag`, under two condition labels.
    ErrorCode OpenLaneConditional(const CIRBuilder& ir, uint32_t flag);
    ErrorCode CloseLaneConditional(const CIRBuilder& ir);
    /// One 64-bit refinement macro (DIV_MACRO_F64, SQRT_MACRO_F64) for each channel pair of the result.
    ErrorCode EmitDoubleRefinement(IR_OPCODE opcode, MACRO_VARIANT variant, const COperandRef& result,
                                   std::initializer_list<SOperandRecord> sources);
    /// The sign and the clamp of a 64-bit result, its words back into channels, the copy into the other pair, the store.
    ErrorCode FinishDoubleRefinement(const CShaderInstruction& il, CTemporary& result, uint32_t mask, bool negates,
                                     bool copiesUp);

    /// How the dispatcher calls the handler of an IL opcode.
    enum class ROUTE : uint8_t
    {
        INHERITED,           ///< LoomB's dispatcher
        HANDLER,             ///< the row's handler
        COUNTER,             ///< LoomB's counter handler
        IEEE_DIVIDE_OR_ROOT, ///< the IEEE division or square root
        PACKED_ROUNDED,      ///< a conversion to a 16-bit float with explicit rounding, its result cut to 16 bits
        PACKED,              ///< a conversion to a 16-bit float, its result cut to 16 bits
    };
    using Handler = ErrorCode (CSimdTranslatorLoomC::*)(const CShaderInstruction&, CIRInstructionList&);
    struct SDispatchRow;
    struct SDispatchEntry
    {
        ROUTE route = ROUTE::INHERITED;
        Handler handler = nullptr;
    };
    static const SDispatchEntry& FindDispatchEntry(IL_OPCODE opcode);

    // ---- Per-lane jumps (goto_loom_c.cpp). The stage layer keeps one label for each IL label, placed at its JOIN.

    /// A fresh label number, taken from the stage's branch labels.
    [[nodiscard]] ErrorCode TakeFreshLabel(uint32_t& label);
    /// Places `label`, where the lanes parked at it run again.
    [[nodiscard]] ErrorCode EmitRejoin(uint32_t label, CIRInstructionList& block);
    /// The lanes of `flag` jump to the label `target`, which lies ahead.
    [[nodiscard]] ErrorCode EmitForwardJump(uint32_t flag, uint32_t target, CIRInstructionList& block);
    /// The lanes of `flag`, or every lane without one, jump back to the label `target`; the others rejoin just after.
    [[nodiscard]] ErrorCode EmitBackwardJump(std::optional<uint32_t> flag, uint32_t target, CIRInstructionList& block);

    /// Adds each instance's lane offset to its register of address entry `entry`, and with `multiplier` also that many
    /// strides of the lanes of every instance.
    [[nodiscard]] ErrorCode AddHalfBaseToAddress(uint8_t flags, uint32_t entry, uint32_t multiplier, CIRInstructionList& block);
    /// Replaces the register number in the instance's address register by its rank among the registers that the stage
    /// keeps, read from the stage's compaction table `table` (one byte a register).
    [[nodiscard]] ErrorCode ReadCompactedRank(uint8_t flags, uint32_t table, uint32_t instance, CIRInstructionList& block);

    /// A channel of the output register that `index` (plus `indexOffset`) and `number` name at run time: the used outputs
    /// of each instance joined into one array, channel `component` of the element read into `result` or written from
    /// `value` (REGISTER_UNASSIGNED for a read), and the array split back into the output registers.
    [[nodiscard]] ErrorCode AccessIndexedOutputRegister(uint8_t flags, const SShaderSourceRegisterToken& index,
                                                        int32_t indexOffset, uint32_t number, uint32_t component,
                                                        uint32_t channel, CHANNEL_REGISTER kind, uint32_t operand, bool isWrite,
                                                        CIRInstructionList& block);

    /// Whether the stage lets the channel operations read and write output registers in place: every stage but the pixel
    /// stage, and the pixel stage at eight lanes.
    bool AllowsDirectOutputAccess() const;
    /// Whether the shader has more output channels than the output registers address in place.
    bool HasWideOutputs() const;

    // ---- Payload inputs indexed at run time (payload_inputs_loom_c.cpp)

    /// The rank of a constant first index among the listed inputs, and the list of the payload's element registers.
    [[nodiscard]] ErrorCode ListPayloadElements(SPayloadInputList& payload);
    /// The byte address of the element's channel in the list, for instance `instance`, in its address register.
    [[nodiscard]] ErrorCode AddressPayloadElement(const SPayloadInputList& payload, uint32_t instance, CIRInstructionList& block);
    /// The read of the list at the instance's address into register `target`; a joined input array is read as one array.
    [[nodiscard]] ErrorCode ReadPayloadElement(const SPayloadInputList& payload, uint32_t instance, bool isJoined,
                                               uint32_t target, CIRInstructionList& block);

    // ---- Reads of inputs through handles (handle_inputs_loom_c.cpp)

    /// The handle of the input vertex that the second index names, through the table of vertex handles.
    [[nodiscard]] ErrorCode ReadVertexHandle(SHandleInputRead& read);
    /// The patch's own handle, for the hull stage's patch data.
    [[nodiscard]] ErrorCode UsePatchHandle(SHandleInputRead& read);
    /// The handle of an input vertex of the geometry or hull stage.
    [[nodiscard]] ErrorCode FindInputVertexHandle(SHandleInputRead& read);
    /// The place of a hull output or output control point after the patch constants, and the patch's handle.
    [[nodiscard]] ErrorCode FindHullOutputElement(SHandleInputRead& read);
    /// The place of a domain stage's input element in the patch's vertices, and the patch's handle.
    [[nodiscard]] ErrorCode FindDomainVertexElement(SHandleInputRead& read);
    /// The element's offset in its entry: compacted inputs counted, past the entry's header.
    [[nodiscard]] ErrorCode PlaceElementInEntry(SHandleInputRead& read, uint32_t& offset);
    /// One read of four registers of the entry at `offset`, and channel `component` of them into the operand's
    /// source-channel register, which `result` names.
    [[nodiscard]] ErrorCode ReadEntryChannel(const SHandleInputRead& read, uint32_t offset, uint32_t component, uint32_t& result);
};

} // namespace TARN
