// The SIMD-path translator of LoomA, and the body of every later generation's: LoomB, LoomC and LoomD derive from it and
// replace a few operations each. It fills the handlers that the generic levels leave open and adds those of the later IL
// opcode groups; its dispatcher sends each IL opcode to its handler, and everything it doesn't serve to the first level.
//
// Each handler opens one emission scope for its instruction and returns the scope's status. The IR opcode of a handler
// that serves several IL opcodes comes from one table, IL opcode to IR opcode, which Initialize chooses.
//
// The handlers are built in files of their own beside this header, one file for each group.
#pragma once

#include "support/containers/bit_vector.h"
#include "support/containers/hash_map.h"
#include "translate/cube_faces.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/simd_translator_ex.h"

#include <tarn/shader_enums.h>

#include <array>
#include <optional>
#include <span>

namespace TARN
{

class CShaderSamplerDecl;
struct SRootConstantRecord;
struct SMemoryReadRequest;
struct SSamplerMessageRecord;
struct SAtomicTemporaries;
struct SCubeGradients;
struct SDoubleDivision;
struct SGradientRequest;
struct SGradientTemporaries;
struct SSampleDelivery;
struct SSampleRequest;
struct SSampleTemporaries;

/// An IL opcode of a table-driven handler and the IR opcode that it maps to.
struct SOpcodePair
{
    IL_OPCODE il;
    IR_OPCODE ir;
};

/// The IR opcode of each IL opcode that a table-driven handler serves, NONE for the others.
using CIROpcodeTable = std::array<IR_OPCODE, g_cILOpcodeCount>;

/// Whether every channel that the mask enables reads its own channel through the swizzle.
constexpr bool IsSwizzleIdentityOnMask(uint32_t mask, uint32_t swizzle)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0 && (swizzle >> (2 * channel) & 3) != channel)
            return false;
    }
    return true;
}

class CSimdTranslatorLoomA : public CSimdTranslatorEx
{
public:
    CSimdTranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                         SHADER_TYPE stage, CInstructionTranslator* owner, CSimdRegisterMap& registerMap);
    ~CSimdTranslatorLoomA() override;

    // ---- Root operations

    /// Whether the pixel stage needs the per-instance mask in message headers: the stage layer's answer, false without one.
    bool MayDiscardPixels() const override;
    // The structure stride is the second level's question to the stage layer.
    /// The stage layer's offset of a shared-memory declaration; 0 without one.
    uint32_t GetResourceOffset(uint32_t index) const override;
    /// The stage layer's answer to whether the program needs the index-combine operand.
    bool UsesProgramOptionFlags() const override;
    /// The index-combine operand's set-up, where the program needs it.
    [[nodiscard]] ErrorCode EmitProgramOptionSetup(CIRInstructionList& block) override;
    /// The label of a key of this translator's own table; a new one the first time. With `secondKey` non-zero the key
    /// counts as defined from then on.
    [[nodiscard]] ErrorCode MapLabelKey(uint32_t key, uint32_t secondKey, uint32_t& label) override;
    bool IsLabelKeyDefined(uint32_t index) const override;
    /// Calls, function entries, returns, ELSE, END_IF, loops' unconditional ends, breaks and continues.
    [[nodiscard]] ErrorCode TranslateFlowControl(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Emits the data movement that an access request of the stage layer describes.
    [[nodiscard]] ErrorCode ForwardToPathTranslator(SAccessDescriptor& access) override;
    /// Fills the IL-to-IR opcode table.
    [[nodiscard]] ErrorCode Initialize() override;
    /// Sends the IL opcode to its handler; what this class doesn't serve goes to the first level.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- The generic levels' operations, in the order of the operation table

    /// Square root, reciprocals, exponentials, logarithms, rounding and the other one-source float functions.
    [[nodiscard]] virtual ErrorCode TranslateMathFunction(const CShaderInstruction& il, CIRInstructionList& block);
    /// Moves and the one-source ALU opcodes whose IR opcode the table gives; a plain move may rename registers instead.
    [[nodiscard]] virtual ErrorCode TranslateUnaryAlu(const CShaderInstruction& il, CIRInstructionList& block);
    /// Arc sine and arc cosine.
    [[nodiscard]] virtual ErrorCode TranslateArcSineCosine(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateArcTangent(const CShaderInstruction& il, CIRInstructionList& block);
    /// Clamping of float, signed and unsigned values to a range.
    [[nodiscard]] virtual ErrorCode TranslateClamp(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateSign(const CShaderInstruction& il, CIRInstructionList& block);
    /// The two-source ALU opcodes whose IR opcode the table gives.
    [[nodiscard]] virtual ErrorCode TranslateBinaryAlu(const CShaderInstruction& il, CIRInstructionList& block);
    /// Compares that write all ones or zero into each channel.
    [[nodiscard]] virtual ErrorCode TranslateCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// Integer division with quotient and remainder.
    [[nodiscard]] virtual ErrorCode TranslateDivide(const CShaderInstruction& il, CIRInstructionList& block);
    /// The three-source ALU opcodes whose IR opcode the table gives.
    [[nodiscard]] virtual ErrorCode TranslateTernaryAlu(const CShaderInstruction& il, CIRInstructionList& block);
    /// dst = (src0 cmp src1) ? src2 : src3 on float, signed or unsigned sources.
    [[nodiscard]] virtual ErrorCode TranslateCompareSelect(const CShaderInstruction& il, CIRInstructionList& block);
    /// Normalization of two-, three- and four-component vectors.
    [[nodiscard]] virtual ErrorCode TranslateNormalize(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] ErrorCode TranslateConditionalFlow(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateCompareFlow(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                    CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateWhileLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateWhileLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                  CIRInstructionList& block) override;
    /// Samples, gathers and texel loads of every form without explicit derivatives.
    [[nodiscard]] ErrorCode TranslateSample(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Samples with explicit derivatives, with the cube-face projection of the derivatives.
    [[nodiscard]] virtual ErrorCode TranslateSampleGradient(const CShaderInstruction& il, CIRInstructionList& block);
    /// Resource sizes and level counts.
    [[nodiscard]] virtual ErrorCode TranslateResourceInfo(const CShaderInstruction& il, CIRInstructionList& block);
    /// The position of a sample of a multisampled resource or of the rasterizer.
    [[nodiscard]] ErrorCode TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Raw and structured buffer loads, from views and from shared memory.
    [[nodiscard]] virtual ErrorCode TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// Typed view loads.
    [[nodiscard]] virtual ErrorCode TranslateTypedLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// Raw and structured buffer stores, into views and shared memory.
    [[nodiscard]] virtual ErrorCode TranslateBufferStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Typed view stores.
    [[nodiscard]] virtual ErrorCode TranslateTypedStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Atomics on views and shared memory that return nothing.
    [[nodiscard]] virtual ErrorCode TranslateAtomic(const CShaderInstruction& il, CIRInstructionList& block);
    /// Atomics on views and shared memory that return the old value.
    [[nodiscard]] virtual ErrorCode TranslateAtomicWithResult(const CShaderInstruction& il, CIRInstructionList& block);
    /// Increment and decrement of a view's hidden counter.
    [[nodiscard]] virtual ErrorCode TranslateAtomicCounter(const CShaderInstruction& il, CIRInstructionList& block);
    /// A counter step of a view: two destinations, the second a view, and no source.
    static bool IsViewCounterStep(const CShaderInstruction& il);
    /// The message of a view counter: its offset is the message's own and its surface never comes from a register.
    SMemoryReadRequest CounterReadRequest(const CShaderInstruction& il) const;
    /// A view counter's operands: the instances split, the pixel mask bound, destination 0 in `result`, the view in
    /// `view` and its binding in `resolved`. A binding that registers hold is refused in the scope's status, which the
    /// message after it reads.
    [[nodiscard]] ErrorCode PrepareCounterOperands(const CShaderInstruction& il, CTemporary& pixelMask, CTemporary& predicate,
                                                   CTemporary& result, CTemporary& view, SRegisterReference& resolved);
    /// Constant buffers, resources, views, compute system values and immediates; every other file as the first level does.
    [[nodiscard]] ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                              CIRInstructionList& block) override;
    /// Views' destination indices; every other file as the first level does.
    [[nodiscard]] ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                   uint32_t channel, CIRInstructionList& block) override;
    /// Runs the float denormal-mode set-up for the shader into `block` and answers its status.
    [[nodiscard]] ErrorCode EmitProgramSetupStatus(CShader& shader, CIRInstructionList& block) override;
    /// Sets the float denormal modes that the shader asks for, at the start of the program.
    void EmitFloatDenormModeSetup(CShader& shader) override;
    /// Opens a conditional on flag register `flag` of each instance, under two condition labels, at the lane count.
    [[nodiscard]] ErrorCode EmitIfOnFlagRegister(uint32_t flag, bool isInverted, uint8_t secondByte,
                                                 CIRInstructionList& block) override;
    /// Closes the innermost conditional that EmitIf or EmitIfOnFlagRegister opened.
    [[nodiscard]] ErrorCode EmitEndIf(CIRInstructionList& block) override;
    /// The barrier's identifier into register `registerIndex` (below 8) of the barrier payload.
    [[nodiscard]] ErrorCode LoadBarrierId(const CShaderInstruction& il, CIRInstructionList& block,
                                          uint32_t registerIndex) override;
    /// Address register entry `entry` gets the memory base of compute shaders.
    [[nodiscard]] ErrorCode InitAddressRegister(uint32_t entry, CIRInstructionList& block) override;
    // The lane count that the handlers read is the first level's GetLaneCount: no generation replaces it.

    // ---- This class's own operations, in the order of the operation table

    /// dst.c = channel x of source c.
    [[nodiscard]] virtual ErrorCode TranslateGatherChannels(const CShaderInstruction& il, CIRInstructionList& block);
    /// The mask of the enabled lanes, limited to the lane count.
    [[nodiscard]] virtual ErrorCode TranslateActiveLaneMask(const CShaderInstruction& il, CIRInstructionList& block);
    /// A call through an interface's function table, then its return label.
    [[nodiscard]] virtual ErrorCode TranslateInterfaceCall(const CShaderInstruction& il, CIRInstructionList& block);
    /// A function-table body's label.
    [[nodiscard]] virtual ErrorCode TranslateLabelBranch(const CShaderInstruction& il, CIRInstructionList& block);
    /// The return of a function-table body.
    [[nodiscard]] virtual ErrorCode TranslateUnlabelledBranch(const CShaderInstruction& il, CIRInstructionList& block);
    /// Unsigned add with carry and subtract with borrow.
    [[nodiscard]] virtual ErrorCode TranslateAddCarry(const CShaderInstruction& il, CIRInstructionList& block);
    /// dst = src2 + the masked absolute byte differences of src0 and src1.
    [[nodiscard]] virtual ErrorCode TranslateMaskedByteDifference(const CShaderInstruction& il, CIRInstructionList& block);
    /// A read of an indexed temporary array that the declarations keep in memory.
    [[nodiscard]] virtual ErrorCode TranslateIndexedArrayLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// A write of an indexed temporary array that the declarations keep in memory.
    [[nodiscard]] virtual ErrorCode TranslateIndexedArrayStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// A texel load of a multisampled resource.
    [[nodiscard]] virtual ErrorCode TranslateMultisampleLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// Binds a component straight to a register or an immediate where the source allows it, so that no load is needed.
    bool BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t component, CTemporary& value,
                           bool copiesWrittenSources) override;
    /// Whether an IR opcode allocates a counter value: the increment of the hidden counter.
    virtual bool IsCounterAllocOpcode(IR_OPCODE opcode) const;
    /// The coordinate count of a counter access, whose address is then the integer 0.
    virtual uint32_t UsesCounterAddress() const;
    /// Opens a conditional on the flag in `flag`, under two condition labels, at the lane count.
    [[nodiscard]] virtual ErrorCode EmitIf(CTemporary& flag, bool isInverted, uint8_t secondByte);
    /// Splits the innermost conditional that EmitIf opened.
    [[nodiscard]] virtual ErrorCode EmitElse();
    /// The IR opcode of an IL opcode; IR_OPCODE::NONE where the table has none.
    virtual IR_OPCODE GetIROpcode(IL_OPCODE opcode) const;
    /// The typed view access opcode for a load (`isLoad`) or a store. Writes the request's fields that the access needs:
    /// its flag byte and its coordinate count.
    virtual IR_OPCODE GetTypedArrayOpcode(uint8_t& flagByte, uint32_t& coordinateCount, bool isLoad);
    /// The memory-write opcode of an atomic without result; IR_OPCODE::NONE for an access that it doesn't serve.
    /// `accessClass` is 1-5; the coordinate count is read for class 3.
    virtual IR_OPCODE GetAtomicOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount, bool isInRegisters);
    /// The memory-read opcode of an atomic that returns the old value; IR_OPCODE::NONE for an access that it doesn't serve.
    virtual IR_OPCODE GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                                bool isInRegisters);
    /// The raw or structured access opcode of a buffer load or store; IR_OPCODE::NONE, with the scope failed, where there
    /// is none.
    virtual IR_OPCODE GetBufferAccessOpcode(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isInRegisters);
    /// A 64-bit immediate into the destination, a channel pair at a time.
    [[nodiscard]] virtual ErrorCode MoveDoubleImmediate(const COperandRef& destination, uint64_t value);
    [[nodiscard]] virtual ErrorCode TranslateDoubleMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// The source with its exponent replaced so that it lies in [1, 2) into `significand`, and its biased exponent into
    /// `exponent`; an operand below 2^-1022 is scaled by 2^52 first.
    [[nodiscard]] virtual ErrorCode SplitDoubleOperand(const COperandRef& significand, const COperandRef& exponent,
                                                       const SOperandRecord& source);
    [[nodiscard]] virtual ErrorCode TranslateDoubleConditionalMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// Double add, multiply, minimum and maximum.
    [[nodiscard]] virtual ErrorCode TranslateDoubleBinary(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateDoubleFusedMultiplyAdd(const CShaderInstruction& il, CIRInstructionList& block);
    /// Double division and reciprocal, by Newton-Raphson steps; `opcode` is the IR opcode of the one asked for.
    [[nodiscard]] virtual ErrorCode TranslateDoubleDivide(const CShaderInstruction& il, CIRInstructionList& block,
                                                          IR_OPCODE opcode);
    /// dst0 = src0 ? src2 : src1; dst1 = src0 ? src1 : src2.
    [[nodiscard]] virtual ErrorCode TranslateConditionalSwap(const CShaderInstruction& il, CIRInstructionList& block);
    /// The full 64-bit products of signed and unsigned multiplies, high and low half.
    [[nodiscard]] virtual ErrorCode TranslateWideMultiply(const CShaderInstruction& il, CIRInstructionList& block);
    /// The position of the highest set bit.
    [[nodiscard]] virtual ErrorCode TranslateLeadingBitCount(const CShaderInstruction& il, CIRInstructionList& block);
    /// The position of the lowest set bit.
    [[nodiscard]] virtual ErrorCode TranslateTrailingBitCount(const CShaderInstruction& il, CIRInstructionList& block);
    /// 64-bit integer add and subtract on channel pairs.
    [[nodiscard]] virtual ErrorCode TranslateWideIntegerPair(const CShaderInstruction& il, CIRInstructionList& block);
    /// 64-bit integer compares on channel pairs.
    [[nodiscard]] virtual ErrorCode TranslateWideIntegerCompare(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateDoubleCompare(const CShaderInstruction& il, CIRInstructionList& block);
    /// Conversions from double to float and to 32-bit integers.
    [[nodiscard]] virtual ErrorCode TranslateDoubleToNarrow(const CShaderInstruction& il, CIRInstructionList& block);
    /// Conversions from float and 32-bit integers to double.
    [[nodiscard]] virtual ErrorCode TranslateNarrowToDouble(const CShaderInstruction& il, CIRInstructionList& block);
    /// Integer multiply-add, signed and unsigned.
    [[nodiscard]] virtual ErrorCode TranslateMultiplyAdd(const CShaderInstruction& il, CIRInstructionList& block);
    /// dst = test(src0) ? src1 : src2.
    [[nodiscard]] virtual ErrorCode TranslateConditionalMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// The face coordinates and the derivatives projected onto one face, whose axes `axes` gives, from the direction and
    /// derivatives that SelectCubeFace divided by the major axis.
    [[nodiscard]] virtual ErrorCode ProjectCubeGradients(CTemporary& direction, CTemporary& scaledX, CTemporary& scaledY,
                                                         CTemporary& faceCoordinates, CTemporary& projectedX,
                                                         CTemporary& projectedY, const SCubeFace& axes);
    /// The cube face of a direction, with the direction and its derivatives divided by its major axis.
    [[nodiscard]] virtual ErrorCode SelectCubeFace(CTemporary& direction, CTemporary& normalized, CTemporary& derivativesX,
                                                   CTemporary& scaledX, CTemporary& derivativesY, CTemporary& scaledY,
                                                   CTemporary& face);
    /// Dot products of two, three and four components, and the one with an added scalar.
    [[nodiscard]] virtual ErrorCode TranslateDotProduct(const CShaderInstruction& il, CIRInstructionList& block);
    /// A YUV sample in `value` into RGB, in place. `standard` is 0 for BT.601 limited range, 1 for BT.709 limited range and
    /// 2 for BT.601 full range.
    [[nodiscard]] virtual ErrorCode ConvertYuvToRgb(bool saturatesAlpha, uint32_t standard, CTemporary& value);
    /// A cube coordinate divided by its largest absolute component.
    [[nodiscard]] virtual ErrorCode NormalizeCubeCoordinates(CTemporary& result, CTemporary& coordinates);
    [[nodiscard]] virtual ErrorCode TranslateBitfieldInsert(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateCrossProduct(const CShaderInstruction& il, CIRInstructionList& block);
    /// Cosine into x and sine into y.
    [[nodiscard]] virtual ErrorCode TranslateCosSin(const CShaderInstruction& il, CIRInstructionList& block);
    /// Float division and power.
    [[nodiscard]] virtual ErrorCode TranslateDivideOrPower(const CShaderInstruction& il, CIRInstructionList& block);
    /// Sine into destination 0 and cosine into destination 1.
    [[nodiscard]] virtual ErrorCode TranslateSinCos(const CShaderInstruction& il, CIRInstructionList& block);
    /// Lane index, lane count and the thread's state fields.
    [[nodiscard]] virtual ErrorCode TranslateLaneQuery(const CShaderInstruction& il, CIRInstructionList& block);
    /// Linear interpolation of operands with a 16-bit precision.
    [[nodiscard]] virtual ErrorCode TranslateLerpLowPrecision(const CShaderInstruction& il, CIRInstructionList& block);
    /// The data of a typed view load of surface format `format`, in `source`, into the values the shader reads.
    [[nodiscard]] virtual ErrorCode ConvertTypedLoadData(SURFACE_FORMAT format, CTemporary& source, CTemporary& destination);
    /// The formats whose elements are read as two 64-bit halves.
    virtual bool IsSpecialSurfaceFormat(SURFACE_FORMAT format) const;
    /// The address index x stride + base (with `extraOffset`, which LoomA ignores), in `destination` or, where nothing is
    /// added, the base itself. Sets `isAddressFinal`; `opcode` is the access opcode, which a generation may change.
    virtual CTemporary& ComputeStructuredAddress(CTemporary& index, uint32_t indexChannel, CTemporary& base, uint32_t baseChannel,
                                                 uint32_t stride, uint32_t extraOffset, CTemporary& destination,
                                                 bool& isAddressFinal, IR_OPCODE& opcode);
    /// Whether a sample of level 0 takes the level-zero opcode; LoomA never rewrites `opcode`.
    virtual bool SelectLevelZeroSample(CTemporary& levelOfDetail, IR_OPCODE& opcode, bool isForced);
    /// Whether buffer accesses address memory linearly rather than by surface.
    virtual bool PrefersLinearAddressing() const;
    /// D = Y & the binding's per-instance mask, one instance at a time.
    [[nodiscard]] virtual ErrorCode EmitSwizzledBinary339(const COperandRef& destination, const SOperandRecord& value,
                                                          const SOperandDescriptor& binding, CTemporary& scalar,
                                                          CTemporary& work);
    /// The call of the keyed routine that the instruction's label names.
    [[nodiscard]] virtual ErrorCode TranslateOpcode267(const CShaderInstruction& il, CIRInstructionList& block);
    /// The head of the keyed routine that the instruction's label names.
    [[nodiscard]] virtual ErrorCode TranslateOpcode266(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Handlers that the dispatcher calls directly

    /// Sets the rounding mode that a conversion with explicit rounding asks for, in a scope of its own.
    [[nodiscard]] ErrorCode EmitRoundingModeSet(const CShaderInstruction& il, CIRInstructionList& block);
    /// Back to rounding to nearest even after EmitRoundingModeSet.
    [[nodiscard]] ErrorCode EmitRoundingModeRestore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Moves that reinterpret or convert between 16-bit and 32-bit types.
    [[nodiscard]] ErrorCode TranslateTypedMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// Signed and unsigned bit-field extraction.
    [[nodiscard]] ErrorCode TranslateBitFieldExtract(const CShaderInstruction& il, CIRInstructionList& block);
    /// `source` as it is where it has no modifiers; otherwise `replacement`, which a signed move of the modified source
    /// fills in the channels of `mask`.
    [[nodiscard]] ErrorCode EmitWithoutModifiers(const SOperandRecord& source, CTemporary& replacement, uint32_t mask,
                                                 SOperandRecord& plain);
    [[nodiscard]] ErrorCode TranslateOpcode425(const CShaderInstruction& il, CIRInstructionList& block);
    /// RGB to YCbCr, or with `isToRgb` YCbCr to RGB.
    [[nodiscard]] ErrorCode TranslateColourConversion(const CShaderInstruction& il, CIRInstructionList& block, bool isToRgb);
    /// One bit for each lane whose source is non-zero.
    [[nodiscard]] ErrorCode TranslateLaneBallot(const CShaderInstruction& il, CIRInstructionList& block);
    /// The value of source 0 in the lane that source 1 names.
    [[nodiscard]] ErrorCode TranslateLaneShuffle(const CShaderInstruction& il, CIRInstructionList& block);
    /// The value of source 0 in the lane that lies source 1 lanes further, within the width of source 2.
    [[nodiscard]] ErrorCode TranslateLaneShuffleDown(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Predication and instances

    /// The IL predicate into the flag that the predicate temporary binds, for each instance.
    [[nodiscard]] ErrorCode LoadPredicate(const CShaderInstruction& il, CTemporary& predicate) override;
    /// Makes the current scope run its emitters once for each instance, each on its own lanes.
    [[nodiscard]] ErrorCode SplitForInstances();
    /// The per-instance set-up of a program that runs as two instances.
    [[nodiscard]] ErrorCode EmitInstanceSetup(CIRInstructionList& block) override;

    // ---- Service operations

    /// The pixel payload writes that the stage layer asks for.
    [[nodiscard]] ErrorCode EmitPixelPayloadWrite(CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode EmitPixelInstanceSplit(CIRInstructionList& block) override;
    /// Whether a sampler index needs the sampler-state pointer moved in the message header.
    bool NeedsSamplerStateOffset(const SOperandRecord& samplerIndex, uint32_t declaredSampler) const override;
    /// Whether the shader indexes samplers and declares sixteen or more, which doubles a sampler's descriptor index.
    bool UsesExtendedSamplerRange() const override;
    /// Moves the sampler-state pointer into dword 3 of the message header; the sampler index left for the descriptor
    /// comes back in `remainingIndex`.
    [[nodiscard]] ErrorCode EmitSamplerStatePointer(CTemporary& header, const SOperandRecord& samplerIndex,
                                                    const SRegisterReference& sampler, uint32_t declaredSampler,
                                                    const SOperandRecord& payloadHeader, uint32_t& remainingIndex) override;

    // ---- Source and destination channels

    /// Source channels of register-held resources, resources and views (files RESOURCE, SAMPLER, UAV).
    [[nodiscard]] ErrorCode LoadIndexedResourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                       uint32_t channel, CIRInstructionList& block);
    /// Source channels of constant buffers read through memory.
    [[nodiscard]] ErrorCode LoadConstantBufferChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                      uint32_t channel, CIRInstructionList& block);
    /// Source channels of constant buffers pushed into registers; `range` is the layout range of the operand.
    [[nodiscard]] ErrorCode LoadPushedConstantChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                      uint32_t channel, CIRInstructionList& block,
                                                      const SRootConstantRecord& range);
    /// Combines the per-instance values of address register entry `entry` into the one index of the program, in entry
    /// `entry` of instance 0.
    [[nodiscard]] ErrorCode CombineInstanceIndices(uint32_t entry, CIRInstructionList& block);
    /// Writes the index-combine operand: the first enabled lane of the thread.
    [[nodiscard]] ErrorCode EmitIndexCombineOperand(CIRInstructionList& block);
    /// Source channels of the compute system values (thread and group identifiers).
    [[nodiscard]] ErrorCode LoadComputeSystemValueChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                          uint32_t channel, CIRInstructionList& block);
    /// Channel `channel` of source 0 into the per-instance flag registers, for the conditional flow handlers; the
    /// temporary reads them.
    [[nodiscard]] ErrorCode LoadSource0ChannelFixed(uint32_t channel, CTemporary& value, uint8_t flags);
    /// Binds a component straight to the registers of the destination where it allows it.
    bool TryBindOperandChannel(const CShaderInstruction& il, uint32_t destination, uint32_t component,
                               CTemporary& value) override;
    /// Component `component` of every instance to the destination-channel registers of (destination, component).
    void BindDestinationComponent(CTemporary& value, uint32_t component, uint32_t destination);
    /// The destination-channel registers of (destination, channel) as component 0 of a one-component temporary.
    void BindDestinationScalar(CTemporary& value, uint32_t channel, uint32_t destination);
    /// Channel x of destination `destination`, for the view-store and atomic handlers.
    [[nodiscard]] ErrorCode BindDestinationChannel(uint32_t destination, CTemporary& value, uint8_t flags);
    /// Whether a Direct3D 12 resource is held in registers rather than named by a surface index.
    bool IsResourceInRegisters(const SRegisterReference& reference);
    /// The index of a view destination into its destination-channel registers.
    [[nodiscard]] ErrorCode LoadUavDestinationIndex(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                    uint32_t channel, CIRInstructionList& block);
    /// In the pixel stage, each instance's pixel register `pixel(instance, row)` copied into the channel's register
    /// `channel(instance, row)`, the further rows of both numbered first; elsewhere the channel stays as it is.
    template <class PixelRegister, class ChannelRegister>
    [[nodiscard]] ErrorCode CopyPixelRegister(uint8_t flags, PixelRegister pixel, ChannelRegister channel,
                                              CIRInstructionList& block);

    // ---- Sequences that the sampling, memory and move handlers share

    /// The lane mask of a sampler's extra response, inverted with `isInverted`, into the message extra registers of the
    /// instances, for the pixels that the sample discards.
    [[nodiscard]] ErrorCode EmitSecondResponseMask(CTemporary& response, bool isInverted);
    /// Moves fixed or register texel offsets into the sampling coordinates, and the opcode to its form without offsets.
    [[nodiscard]] ErrorCode ApplyTexelOffsets(SSamplerMessageRecord& record, CTemporary& offsets, CTemporary& coordinates,
                                              CTemporary& destination, IR_OPCODE& opcode);
    /// The coordinate count of a resource type; `isArray` is set for the array types and left alone for the others.
    static void GetResourceCoordinateCount(SHADER_RESOURCE_TYPE type, uint32_t& count, bool& isArray);
    /// The return conversion of a sampled value, in place: channel order by `mode` and by the sampler type, YUV to RGB.
    [[nodiscard]] ErrorCode EmitMovSequence(uint32_t mode, uint32_t samplerType, CTemporary& value, uint32_t samplerRegister,
                                            uint32_t mask, bool saturates);
    /// A typed view read of the formats whose elements are two 64-bit halves of four 16-bit channels.
    [[nodiscard]] ErrorCode LoadTypedSpecialFormat(IR_OPCODE opcode, CTemporary& result, SMemoryReadRequest& request,
                                                   CTemporary& coordinates, const SRegisterReference& resolved,
                                                   const SOperandRecord& viewIndex, const SOperandRecord& pixelMask);
    /// The value shifted left by the resource's size query result less one, plus the addend, into the destination.
    [[nodiscard]] ErrorCode EmitMessageLoad(const COperandRef& destination, CTemporary& surfaceIndex, uint32_t surfaceNumber,
                                            const SRegisterReference& resolved, const SOperandRecord& value,
                                            const SOperandRecord& addend);
    /// One bit of each instance's lane mask for each lane, into the destination.
    [[nodiscard]] ErrorCode EmitLaneMaskBits(const COperandRef& destination);
    /// Whether a move may simply re-point its destination at the source's registers.
    bool IsAliasableMove(const CShaderInstruction& il) const;
    /// The message header of a binding whose descriptor lies in the payload: its per-instance offsets.
    [[nodiscard]] ErrorCode EmitPayloadBindingHeader(CTemporary& header, const SOperandDescriptor& binding) override;
    /// An address part with the binding's offset added (EmitSwizzledBinary339; LoomA's own wherever the messages read a
    /// 32-bit offset).
    [[nodiscard]] ErrorCode EmitPayloadBindingOffset(const COperandRef& destination, const SOperandRecord& value,
                                                     const SOperandDescriptor& binding) override;
    /// Binds `scalar` to the payload register that holds the binding's value and gives the source of that value: one dword
    /// of the register, which every lane reads alike.
    static SOperandRecord BindPayloadBindingValue(CTemporary& scalar, const SOperandDescriptor& binding);
    /// D = X + the binding's per-instance address offset; `form` selects the offset's shape.
    [[nodiscard]] ErrorCode EmitInstanceOffsets(const COperandRef& destination, const SOperandRecord& value,
                                                const SOperandDescriptor& binding, uint8_t form);

    /// What an atomic reaches, from the target's register file and declaration.
    struct SAtomicTarget
    {
        MEMORY_ACCESS_CLASS accessClass = MEMORY_ACCESS_CLASS::NONE;
        SHADER_RESOURCE_RETURN_TYPE returnType = {};
        SHADER_RESOURCE_TYPE resourceType = {};
        /// The coordinates of a typed view.
        uint32_t coordinates = 0;
        bool isInRegisters = false;
        /// A structured view or shared-memory block: the address is an index and an offset.
        bool isStructured = false;
    };
    /// Resolves destination `destination` of an atomic and classifies it; a target that takes no atomics fails the
    /// scope.
    [[nodiscard]] ErrorCode ClassifyAtomicTarget(const CShaderInstruction& il, uint32_t destination, SRegisterReference& resolved,
                                                 SAtomicTarget& target);
    /// The address operand of an atomic: its structured or shared-memory address, or the loaded address itself.
    CTemporary& FormAtomicAddress(const CShaderInstruction& il, uint32_t destination, const SAtomicTarget& target,
                                  CTemporary& address, CTemporary& offset, CTemporary& formed, bool& isAddressFinal,
                                  IR_OPCODE& opcode);
    /// The sample number of a per-sample typed access (source 2) into `sample`, and where the message takes none of its
    /// own, the coordinates with it folded into z into `folded`, which `address` then names: for a 2D array below the
    /// array index, by the view's information message.
    [[nodiscard]] ErrorCode LoadSampleIntoAddress(bool sendsSampleOperand, SHADER_RESOURCE_TYPE type, CTemporary& coordinates,
                                                  CTemporary& sample, CTemporary& folded, CTemporary& viewIndex,
                                                  uint32_t viewNumber, const SRegisterReference& resolved, CTemporary*& address);
    /// One register for each instance that every lane of the instance reads alike, as the pixel mask of a memory message
    /// and the header that it is made from. It has no halves: each eight-lane half of a message reads the whole register.
    static constexpr STemporaryShape PER_INSTANCE_REGISTER = {.components = 1, .instances = 2, .rows = 1, .isPrivate = true};

    /// In the pixel stage, each instance of the pixel-mask operand of a memory message is its bank's message header.
    void BindPixelMask(CTemporary& pixelMask);

    /// The address operand of a buffer access or an atomic of register file `file`, register `number`: the structured
    /// address formed here where the access is linear, shared memory's address at its block's base, or else `index`,
    /// which the emitter combines with the offset. `offset` is a raw access's byte address.
    CTemporary& FormBufferAddress(IL_REGISTER_TYPE file, uint32_t number, bool isStructured, bool isInRegisters,
                                  CTemporary& index, CTemporary& offset, CTemporary& destination, bool& isAddressFinal,
                                  IR_OPCODE& opcode);

protected:
    /// The channels of `value` into `destination`, with those below -1 raised to -1 (typed_load_conversion_loom_a.cpp).
    [[nodiscard]] ErrorCode ClampToMinusOne(CTemporary& value, CTemporary& destination, uint32_t channels);
    /// The channels of `destination` outside `channels`, which a typed read's format lacks, take (0, 0, 0, 1), with an
    /// integer one where `hasIntegerOne` holds, else a float one.
    [[nodiscard]] ErrorCode WriteMissingChannels(CTemporary& destination, uint32_t channels, bool hasIntegerOne);
    /// LoomA's rows, then those of the alternative compare sampling where `isAlternateCompare` holds, then a later
    /// generation's `generationRows`, each over what the ones before gave.
    static CIROpcodeTable MakeIROpcodeTable(bool isAlternateCompare, std::span<const SOpcodePair> generationRows);
    /// The generation's table, `plain` or with the alternative compare sampling where the stage asks for it. The tables
    /// are built once and shared by every translator, so that a compile writes none of its own.
    void UseIROpcodes(const CIROpcodeTable& plain, const CIROpcodeTable& alternateCompare)
    {
        m_irOpcodes = GetOwner() && GetOwner()->UsesAlternateCompareSampling() ? &alternateCompare : &plain;
    }
    /// The sample-count query of the resource (or render target) that source 0 names, for each instance, its four answers
    /// (the sample count in x, the pattern code in w) split over the source-channel registers of source 0. A resource
    /// named through a register takes its surface index from channel x of those registers, loaded before
    /// (sample_position_loom_a.cpp).
    [[nodiscard]] ErrorCode EmitSampleCountQuery(const CShaderInstruction& il, const SRegisterReference& reference,
                                                 CIRInstructionList& block);
    /// The resource that source 0 of a query names, resolved; one whose descriptor lies in the payload is not queried.
    [[nodiscard]] ErrorCode ResolveQueriedResource(const CShaderInstruction& il, SRegisterReference& reference);
    /// Every channel of destination 0's write mask, from its destination-channel registers.
    [[nodiscard]] ErrorCode WriteMaskedDestination(uint8_t& flags, const CShaderInstruction& il, CIRInstructionList& block);

private:
    /// How the dispatcher calls the handler of an IL opcode.
    enum class ROUTE : uint8_t
    {
        GENERIC,           ///< the first level's dispatcher
        HANDLER,           ///< the row's handler
        MOVE,              ///< the cycle-counter move, or the unary handler
        ROUNDED,           ///< the unary handler between the rounding-mode set and its restore
        ROUNDED_PRECISE,   ///< the same on a precise float move of the instruction's operands
        LERP,              ///< the ternary handler, or the low-precision one where an operand has a precision
        DOUBLE_DIVIDE,     ///< the double division or reciprocal, with its IR opcode
        BY_SURFACE_FORMAT, ///< a typed load or a sample, by the resource's surface format
        COLOUR_CONVERSION, ///< the colour-space conversion, with its direction
        UNSUPPORTED,       ///< no handler: "failed"
    };
    using Handler = ErrorCode (CSimdTranslatorLoomA::*)(const CShaderInstruction&, CIRInstructionList&);
    struct SDispatchRow;
    struct SDispatchEntry
    {
        ROUTE route = ROUTE::GENERIC;
        Handler handler = nullptr;
    };
    static const SDispatchEntry& FindDispatchEntry(IL_OPCODE opcode);
    /// Whether destination 0 or one of sources 0-2 has a precision.
    static bool HasOperandPrecision(const CShaderInstruction& il);
    /// The conversions with explicit rounding to a 16-bit float.
    ErrorCode TranslateRoundedPreciseMove(const CShaderInstruction& il, CIRInstructionList& block);
    /// The surface format of the resource that a source names; UNKNOWN without a declaration.
    SURFACE_FORMAT GetSourceSurfaceFormat(const CShaderInstruction& il, uint32_t source) const;

    // ---- Structured flow (structured_flow_loom_a.cpp)

    /// The builder of a flow instruction: all lanes of the program, at the register rows of the scope where it stands.
    CIRBuilder FlowIr(CIRInstructionList& block) const;
    /// A call, subroutine entry or return of the function with key `key`; a call also names its label.
    [[nodiscard]] ErrorCode EmitSubroutineLink(IR_OPCODE opcode, uint32_t key, std::optional<uint32_t> label,
                                               CIRInstructionList& block);

    // ---- Sample positions (sample_position_loom_a.cpp)

    /// Compares the query's answer in `queryChannel` with `value` for instance `instance` and opens a conditional on it.
    [[nodiscard]] ErrorCode EmitPatternTest(uint32_t instance, uint32_t queryChannel, uint32_t value, CIRInstructionList& block);
    /// The positions of a pattern of `count` samples, each moved into the destination where the sample number names it.
    [[nodiscard]] ErrorCode EmitSamplePositionMoves(const CShaderInstruction& il, uint32_t instance, uint32_t count,
                                                    CIRInstructionList& block);

    // ---- Atomics with a result (atomics_loom_a.cpp)

    /// The address, the value (-1 for a decrement), the structure offset, the comparand and the sample number.
    [[nodiscard]] ErrorCode LoadAtomicOperands(const CShaderInstruction& il, const SAtomicTarget& target,
                                               SAtomicTemporaries& values);
    /// The coordinates of a per-sample atomic with the sample number in z; in a 2D array, below the array index.
    [[nodiscard]] ErrorCode FoldSampleIntoCoordinates(uint32_t view, const SAtomicTarget& target,
                                                      const SRegisterReference& resolved, SAtomicTemporaries& values);
    /// A typed atomic's result moved from its temporary into the destination, where the target asks for that.
    [[nodiscard]] ErrorCode CopyTypedAtomicResult(SAtomicTemporaries& values);

    // ---- Samples without explicit derivatives (sample_handlers_loom_a.cpp)

    /// The sample's form after the sampler's stage state has spoken: the opcode, the resource type and the IR opcode.
    void ChooseSampleForm(const CShaderInstruction& il, SSampleRequest& request);
    /// Resolves the resource and sampler and loads the operands, the destination and the mapping status channel.
    [[nodiscard]] ErrorCode LoadSampleOperands(const CShaderInstruction& il, SSampleRequest& request, SSampleTemporaries& values);
    /// The message record's coordinates, offsets and gather channel, and whether the mapping status comes in per half.
    void DescribeSampleMessage(const CShaderInstruction& il, SSampleRequest& request);
    /// Texel offsets moved into the coordinates, cube coordinates onto their major axis, projective ones divided by w.
    [[nodiscard]] ErrorCode RewriteSampleCoordinates(const CShaderInstruction& il, SSampleRequest& request,
                                                     SSampleTemporaries& values);
    /// The sampler message, or one for each part of a planar resource with its channels gathered into the result.
    [[nodiscard]] ErrorCode SendSampleMessages(const CShaderInstruction& il, SSampleRequest& request, SSampleTemporaries& values);
    /// The return conversion, the move into the destination, its store and the mapping status's.
    [[nodiscard]] ErrorCode DeliverSampledValue(const CShaderInstruction& il, const SSampleDelivery& delivery);

    // ---- Samples with explicit derivatives (sample_gradient_loom_a.cpp)

    /// Loads the coordinates, indices, derivatives and the reference or clamp, resolves the resource and sampler and
    /// prepares the destination and the mapping status channel.
    [[nodiscard]] ErrorCode LoadGradientOperands(const CShaderInstruction& il, SGradientRequest& request,
                                                 SGradientTemporaries& values);
    /// The cube direction and its derivatives projected onto the face that the major axis picks, which are then sent.
    [[nodiscard]] ErrorCode ProjectGradientsOntoFace(SGradientTemporaries& values, SCubeGradients& cube,
                                                     CIRInstructionList& block);
    /// The comparison sample at the level of detail that the derivatives give, where the target can't compare at
    /// derivatives; a cube direction is divided by its major axis instead of projected.
    [[nodiscard]] ErrorCode SampleAtDerivativeLevel(const SGradientRequest& request, SGradientTemporaries& values,
                                                    CTemporary& normalized, const COperandRef& answer,
                                                    const SOperandRecord& coordinatesSent, const SSampleOperands& operands);

    // ---- Double division (double_divide_loom_a.cpp)

    /// How the last scaling puts the quotient's sign on: negated, as a magnitude, or with the sign word of the sources or'ed in.
    struct SQuotientSign
    {
        bool negatesResult = false;
        bool takesMagnitude = false;
        bool hasSignWord = false;
    };
    /// The significands and exponents of the sources, and the exponent difference in the high words.
    [[nodiscard]] ErrorCode SplitDivisionOperands(const CShaderInstruction& il, SDoubleDivision& division);
    /// A single-precision seed of the reciprocal, refined by Newton-Raphson steps into the quotient's estimate.
    [[nodiscard]] ErrorCode EstimateQuotient(SDoubleDivision& division);
    /// The exponent difference put back into the estimate, for overflow, normal and subnormal results.
    [[nodiscard]] ErrorCode ScaleQuotientExponent(SDoubleDivision& division, CIRInstructionList& block);
    /// The quotients of zero, infinite and NaN operands, one double at a time.
    [[nodiscard]] ErrorCode SelectSpecialQuotients(SDoubleDivision& division);
    /// The quotient's sign, the last scaling into the destination, and its store.
    [[nodiscard]] ErrorCode SignQuotient(const CShaderInstruction& il, SDoubleDivision& division);
    /// Splits each double of `value` in the channels of `mask` into its low and high words, in place.
    [[nodiscard]] ErrorCode UnpackDoubleWords(CTemporary& value, uint32_t mask);
    /// Joins the low and high words of `value` in the channels of `mask` into doubles, in place.
    [[nodiscard]] ErrorCode PackDoubleWords(CTemporary& value, uint32_t mask);
    /// Moves the words of `value` in the channels of `mask` onto themselves as `type`.
    [[nodiscard]] ErrorCode KeepDoubleWords(CTemporary& value, uint32_t mask, IR_TYPE type);
    /// The exponent of the quotient's double whose high word is channel `c`, from its exponent difference in `exponent`: an
    /// overflow makes `scale` infinity, a normal result takes the difference into the exponent field of `estimate` (and of
    /// `q1`), a subnormal one is scaled by 2^-1022 and keeps in `discarded` the bits that the scaling drops.
    [[nodiscard]] ErrorCode ScaleExponentOfPair(uint32_t c, bool isDivide, CTemporary& flag, const COperandRef& flagRef,
                                                CTemporary& exponent, CTemporary& estimate, CTemporary& scale, CTemporary& eq,
                                                CTemporary& q1, CTemporary& discarded, CTemporary& work,
                                                CIRInstructionList& block);
    /// The division's last rounding: where the dropped bits in `discarded` are exactly one half and the remainder `m1`
    /// isn't zero, the low word of `estimate` comes from the product under the directed rounding that the remainder's
    /// sign and the quotient's agreement pick; `scale` is spent and left 1.0, in words.
    [[nodiscard]] ErrorCode RoundQuotient(CEmitScope& scope, uint32_t mask, CTemporary& flag, const COperandRef& flagRef,
                                          const SOperandRecord& flagRead, CTemporary& estimate, CTemporary& scale, CTemporary& eq,
                                          CTemporary& m1, CTemporary& q1, CTemporary& discarded, CIRInstructionList& block);
    /// target := (a comparison b) ? first : second, for each double of `mask`, through `flag`.
    [[nodiscard]] ErrorCode SelectDoubles(CEmitScope& scope, uint32_t mask, CTemporary& flag, const SOperandRecord& flagRead,
                                          IL_COMPARISON comparison, const SOperandRecord& a, const SOperandRecord& b,
                                          CTemporary& target, const SOperandRecord& first, const SOperandRecord& second);
    /// The quotient's sign from the sources' modifiers, and where they don't decide it the sign word of the sources in the
    /// high words of `sign`.
    [[nodiscard]] ErrorCode ChooseQuotientSign(bool isDivide, const SShaderSourceRegisterToken& numeratorToken,
                                               const SShaderSourceRegisterToken& denominatorToken, CTemporary& numerator,
                                               CTemporary& denominator, CTemporary& sign, const COperandRef& signHigh,
                                               SQuotientSign& quotientSign);

    const CIROpcodeTable* m_irOpcodes = nullptr;
    CHashMap<uint32_t, uint32_t> m_labelKeys;
    CBitVector m_definedLabelKeys;
};

} // namespace TARN
