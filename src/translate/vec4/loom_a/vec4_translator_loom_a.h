// The vec4-path translator of LoomA, and the body of every later generation's: LoomB derives from it, LoomC and LoomD
// from LoomB, and each replaces a few operations. It gives the handlers that the generic levels leave open (structured
// flow with tests, the sampler messages, the math groups, the operand translators of its generation) and adds the
// handlers of the IL opcodes that the generic dispatcher doesn't know, behind a dispatcher of its own.
//
// The emitters below build one IR instruction from register tokens: a token's number is the IR register, its other
// fields are the IL token's modifiers, swizzle, write mask and saturation. g_cInitShaderSourceRegisterToken stands for
// an empty source.
#pragma once

#include "translate/vec4/vec4_translator_ex.h"

#include <initializer_list>
#include <span>

namespace TARN
{

class CVec4HandlerScope;

struct SIRRegister;
class CIRDestination;
class CIRSource;
class CIRVec4SamplerInstructionCommon;
struct SSamplerShape;

class CVec4TranslatorLoomA : public CVec4TranslatorEx
{
public:
    CVec4TranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
        : CVec4TranslatorEx(workarounds, platform, executionWidth, owner, registerMap)
    {
    }
    ~CVec4TranslatorLoomA() override = default;

    // ---- Root operations: the owner's answers

    /// The return type of a read-only resource; g_cUndeclaredReturnType without an owner.
    SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t resource) const override;
    /// Whether resource indices need the resource base register.
    bool UsesProgramOptionFlags() const override;
    /// Writes the resource base register where the owner says the indices need it.
    [[nodiscard]] ErrorCode EmitProgramOptionSetup(CIRInstructionList& block) override;
    /// The stage value that stage instructions carry; g_cDefaultStageCode without an owner.
    uint32_t GetStageCode() const override;
    /// How the stage reads its inputs; 0 without an owner.
    uint32_t GetStageFlagValue() const override;

    // ---- Life and dispatch

    [[nodiscard]] ErrorCode Initialize() override;
    /// The opcodes that the generic dispatcher doesn't know go to this class's handlers; the rest to the generic one.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- Structured flow with tests

    /// IF, BREAK_IF, CONTINUE_IF and a loop's conditional end on the zero test of source 0.
    [[nodiscard]] ErrorCode TranslateValueTest(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IF and BREAK on a comparison of two sources.
    [[nodiscard]] ErrorCode TranslateCompareTest(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// A loop with a counter: its set-up and head.
    [[nodiscard]] ErrorCode TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The counter's step and test at the loop's end.
    [[nodiscard]] ErrorCode TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                    CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateTestedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateTestedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                   CIRInstructionList& block) override;

    // ---- Sampler messages

    /// Texel loads, samples at a level, gathers and the sampler message of LoomB's view loads.
    [[nodiscard]] ErrorCode TranslateSample(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Samples with explicit derivatives.
    [[nodiscard]] ErrorCode TranslateDerivativeSample(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Resource and buffer sizes.
    [[nodiscard]] ErrorCode TranslateResourceQuery(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The face number of each lane's cube address into work register (0, 0).x, and the address and both derivatives
    /// scaled by the reciprocal of the major coordinate's magnitude.
    [[nodiscard]] ErrorCode PrepareCubeDerivatives(const CShaderInstruction& il, CIRInstructionList& block);
    /// The level of detail that the derivatives give on the resource, into work register (0, 0).x: half the base-2
    /// logarithm of the larger squared length of the two, measured in texels over `dimensions` coordinates.
    [[nodiscard]] ErrorCode ComputeComparisonLod(const CShaderInstruction& il, uint32_t dimensions, bool isCube,
                                                 CIRInstructionList& block);
    /// The sources of a derivative sample, and the old destination where the write keeps part of it.
    [[nodiscard]] ErrorCode LoadDerivativeSampleSources(const CShaderInstruction& il, bool hasReference, bool isPartial,
                                                        CIRInstructionList& block);
    /// A cube's address and derivatives projected onto the face that each lane's address selects, one conditional block
    /// per face, and the face number and array index after the face's coordinates in `faceCoordinates`; `work` takes the
    /// face number of each lane.
    [[nodiscard]] ErrorCode ProjectOntoCubeFaces(const CShaderInstruction& il, SHADER_RESOURCE_TYPE type,
                                                 uint32_t faceCoordinates, uint32_t work, CIRInstructionList& block);
    /// The channel after the coordinates, which the message reads too, cleared once the address is swizzled.
    [[nodiscard]] ErrorCode ClearChannelAfterCoordinates(const SSamplerShape& shape, CIRInstructionList& block);
    /// The message of a derivative sample with its sources: at a level of detail computed from the derivatives where
    /// the hardware can't compare under derivatives (`samplesAtLod`), else with the derivatives.
    [[nodiscard]] ErrorCode CreateDerivativeSampleMessage(const CShaderInstruction& il, const SSamplerShape& shape,
                                                          bool samplesAtLod, bool projectsOntoFaces, bool isExtended,
                                                          uint32_t work, CRefPtr<CIRVec4SamplerInstructionCommon>& message,
                                                          CIRInstructionList& block);
    /// The position of one sample within the pixel.
    [[nodiscard]] ErrorCode TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block) override;

    // ---- Math groups

    [[nodiscard]] ErrorCode TranslateUnaryMath(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslatePeriodicPair(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslatePeriodicVector(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateBinaryMath(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateDualResultMath(const CShaderInstruction& il, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslatePeriodicQuotient(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// On LoomC, whose math unit can stray outside [-1, 1], clamps the sine or cosine in `value` into that range through
    /// `work`, written as IL destination `destination` asks; on every other family nothing.
    [[nodiscard]] ErrorCode ClampPeriodicResult(const CShaderInstruction& il, CIRInstructionList& block, uint32_t value,
                                                uint32_t work, uint32_t flag, uint32_t destination);

    // ---- Program set-up and buffers

    /// The denormal modes that the shader's float declarations ask for.
    [[nodiscard]] ErrorCode EmitDenormModeSetup(CShader& shader, CIRInstructionList& block) override;
    /// Raw and structured buffer loads, by sampler message.
    [[nodiscard]] ErrorCode TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block) override;

    // ---- Operand translators of the generation

    /// Temporaries, inputs, outputs and constant buffers by this generation's loaders; every other file by the first
    /// level's.
    [[nodiscard]] ErrorCode TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                   SHADER_MASK* writeMask, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                   CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode LoadArrayElementToWorkRegister(uint8_t flags, uint32_t indexTemporary, uint32_t array,
                                                           uint32_t offset, CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                        CIRInstructionList& block, SHADER_MASK writeMask) override;

    // ---- Conditional blocks on flag register 0

    /// Pushes the block's two labels and opens it on flag register 0 read through `swizzle`.
    [[nodiscard]] ErrorCode BeginConditionalBlock(SShaderSwizzle swizzle, bool isInverted, CIRInstructionList& block) override;
    /// An unsigned comparison of register `number` with `immediate`, then a block on its result.
    [[nodiscard]] ErrorCode BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                                   uint32_t number, uint32_t immediate,
                                                                   CIRInstructionList& block) override;
    /// Places both labels of the block and closes it.
    [[nodiscard]] ErrorCode EndConditionalBlock(CIRInstructionList& block) override;

    // ---- Handlers that this class adds

    /// A call through an interface table.
    [[nodiscard]] virtual ErrorCode TranslateInterfaceCall(const CShaderInstruction& il, CIRInstructionList& block);
    /// The label that opens an interface function body.
    [[nodiscard]] virtual ErrorCode TranslateLabelledCall(const CShaderInstruction& il, CIRInstructionList& block);
    /// The return from an interface function body.
    [[nodiscard]] virtual ErrorCode TranslateInterfaceBodyReturn(const CShaderInstruction& il, CIRInstructionList& block);
    /// A load from an indexed temporary array held in memory.
    [[nodiscard]] virtual ErrorCode TranslateMemoryArrayLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// A store to an indexed temporary array held in memory.
    [[nodiscard]] virtual ErrorCode TranslateMemoryArrayStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// The 64-bit quotient (the vec4 divide opcode) and reciprocal (the vec4 reciprocal opcode) by iteration.
    [[nodiscard]] virtual ErrorCode TranslateDoubleDivide(const CShaderInstruction& il, IR_OPCODE opcode,
                                                          CIRInstructionList& block);
    /// Sources 1 and 2 into the two destinations, swapped where source 0 is set.
    [[nodiscard]] virtual ErrorCode TranslateSwap(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateBitfieldExtract(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode TranslateBitfieldInsert(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Shared sequences and emitters

    /// The 64-bit sources among the first `count` of the scope's instruction, already in their source registers, whose
    /// swizzle the machine would read otherwise than the IL in the pairs of `mask`, each moved through its swizzle as
    /// 32-bit dwords within its own register; `gathered` gets a bit for each, whose swizzle is then the identity. The
    /// scope reads each other 64-bit source through a swizzle whose pairs outside `mask` repeat one inside it.
    [[nodiscard]] ErrorCode GatherPairSources(CVec4HandlerScope& scope, uint32_t count, SHADER_MASK mask, uint32_t& gathered);

    /// The constant (a, b, a, b) into `destination`: two 64-bit values whose low words are a and high words b.
    [[nodiscard]] virtual ErrorCode LoadImmediatePair(CIRInstructionList& block,
                                                      const SShaderDestinationRegisterToken& destination, uint32_t low,
                                                      uint32_t high);
    /// The 64-bit values of `source` split into scaled mantissas and biased exponents (in y and w).
    [[nodiscard]] virtual ErrorCode SplitDoubleExponent(CIRInstructionList& block,
                                                        const SShaderDestinationRegisterToken& mantissa,
                                                        const SShaderDestinationRegisterToken& exponent,
                                                        const SShaderSourceRegisterToken& source);
    /// A 64-bit comparison of two sources into flag register 0; a `condition` other than none becomes its condition code.
    [[nodiscard]] virtual ErrorCode EmitDoubleCompare(CIRInstructionList& block, IL_COMPARISON condition,
                                                      const SShaderSourceRegisterToken& first,
                                                      const SShaderSourceRegisterToken& second);
    /// One instruction of one or two sources; an empty source takes `immediate` where the opcode allows one.
    [[nodiscard]] virtual ErrorCode EmitAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                            const SShaderDestinationRegisterToken& destination,
                                            const SShaderSourceRegisterToken& first, const SShaderSourceRegisterToken& second,
                                            uint32_t immediate);
    /// EmitAlu with the immediate before the second source.
    [[nodiscard]] virtual ErrorCode EmitAluTwoSources(CIRInstructionList& block, IR_OPCODE opcode,
                                                      const SShaderDestinationRegisterToken& destination,
                                                      const SShaderSourceRegisterToken& first, uint32_t immediate,
                                                      const SShaderSourceRegisterToken& second);
    /// EmitAlu with one source and an immediate.
    [[nodiscard]] virtual ErrorCode EmitAluWithImmediate(CIRInstructionList& block, IR_OPCODE opcode,
                                                         const SShaderDestinationRegisterToken& destination,
                                                         const SShaderSourceRegisterToken& source, uint32_t immediate);
    /// EmitAlu with an immediate as the only source.
    [[nodiscard]] virtual ErrorCode EmitAluImmediateOnly(CIRInstructionList& block, IR_OPCODE opcode,
                                                         const SShaderDestinationRegisterToken& destination, uint32_t immediate);
    /// One instruction of up to four sources, under the flag register of `predicate` when it is given.
    [[nodiscard]] virtual ErrorCode EmitAluWithPredicate(CIRInstructionList& block, IR_OPCODE opcode,
                                                         const SShaderDestinationRegisterToken& destination,
                                                         const SShaderSourceRegisterToken* predicate,
                                                         const SShaderSourceRegisterToken& source0,
                                                         const SShaderSourceRegisterToken& source1,
                                                         const SShaderSourceRegisterToken& source2,
                                                         const SShaderSourceRegisterToken& source3);
    /// A compare of a source with an immediate: into the flag register that the destination names, or into a temporary
    /// through the path's scratch flag.
    [[nodiscard]] virtual ErrorCode EmitCompare(CIRInstructionList& block, IR_OPCODE opcode, IL_COMPARISON condition,
                                                const SShaderDestinationRegisterToken& destination,
                                                const SShaderSourceRegisterToken& source, uint32_t immediate);
    /// One 64-bit instruction of up to three sources.
    [[nodiscard]] virtual ErrorCode EmitDoubleAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                                  const SShaderDestinationRegisterToken& destination,
                                                  const SShaderSourceRegisterToken& source0,
                                                  const SShaderSourceRegisterToken& source1,
                                                  const SShaderSourceRegisterToken& source2);
    /// A move of a 32-bit immediate.
    [[nodiscard]] virtual ErrorCode EmitMoveImmediate(CIRInstructionList& block,
                                                      const SShaderDestinationRegisterToken& destination, uint32_t immediate);
    /// One instruction without operands.
    [[nodiscard]] virtual ErrorCode EmitPlainInstruction(IR_OPCODE opcode, CIRInstructionList& block);
    /// A comparison of register `number` with `immediate` by `opcode`, then a block on its result.
    [[nodiscard]] virtual ErrorCode BeginConditionalBlockOnCompare(IR_OPCODE opcode, IL_COMPARISON comparison,
                                                                   SShaderSwizzle swizzle, uint32_t number, uint32_t immediate,
                                                                   CIRInstructionList& block);
    /// A signed comparison of register `number` with `immediate`, then a block on its result.
    [[nodiscard]] virtual ErrorCode BeginConditionalBlockOnSignedCompare(IL_COMPARISON comparison, SShaderSwizzle swizzle,
                                                                         uint32_t number, uint32_t immediate,
                                                                         CIRInstructionList& block);
    /// The offset of an element of a memory-resident array from the index in `indexRegister`, into `offsetRegister`.
    [[nodiscard]] virtual ErrorCode ComputeArrayElementOffset(uint32_t indexRegister, SShaderSwizzle& swizzle,
                                                              uint32_t offsetRegister, SHADER_MASK& writeMask,
                                                              uint32_t scratchRegister, CIRInstructionList& block);

    // ---- Handlers of the dispatcher's own rows

    /// A 64-bit float operation of `sources` sources by `opcode`.
    [[nodiscard]] ErrorCode TranslateAlu64(const CShaderInstruction& il, IR_OPCODE opcode, uint32_t sources,
                                           CIRInstructionList& block);
    /// The 64-bit select on a 32-bit condition.
    [[nodiscard]] ErrorCode TranslateAlu64WithFlag(const CShaderInstruction& il, CIRInstructionList& block);
    /// A conversion from 64-bit floats to 32-bit values by `opcode`.
    [[nodiscard]] ErrorCode TranslateAlu64Narrowing(const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block);
    /// The 64-bit float comparison.
    [[nodiscard]] ErrorCode TranslateCompare64(const CShaderInstruction& il, CIRInstructionList& block);
    /// The masked sum of absolute byte differences.
    [[nodiscard]] ErrorCode TranslateMaskedByteDifferenceSum(const CShaderInstruction& il, CIRInstructionList& block);
    /// Colour conversion between RGB and YCbCr; `isInverse` converts back to RGB.
    [[nodiscard]] ErrorCode TranslateColorConversion(const CShaderInstruction& il, bool isInverse, CIRInstructionList& block);

    /// The sample-count message of the resource of source 0 into the second temporary, after the loads of the sample index
    /// and of an old destination that is written in part; the destination temporary starts at 0.
    [[nodiscard]] ErrorCode EmitSampleCountMessage(const CShaderInstruction& il, CIRInstructionList& block);
    /// Flag register 0 set where `value` equals `immediate`, by the compare `opcode`.
    [[nodiscard]] ErrorCode EmitFlagEquality(IR_OPCODE opcode, const SIRRegister& value, uint32_t immediate,
                                             CIRInstructionList& block);
    /// For each sample of the pattern of `samples`: where source 1 names it, its position into the destination temporary.
    [[nodiscard]] ErrorCode EmitSamplePositions(const CShaderInstruction& il, uint32_t samples, CIRInstructionList& block);
    /// The denormal modes of `precisions` as the shader declares them: the flushed ones cleared, the retained ones set,
    /// an unspecified one left as the thread starts.
    [[nodiscard]] ErrorCode EmitDenormModes(const CShader& shader, std::span<const TARN_FLOAT_PRECISION> precisions,
                                            bool isNoMask, CIRInstructionList& block);

    /// A move whose destination takes `type`.
    [[nodiscard]] ErrorCode EmitTypedMove(CIRInstructionList& block, IR_TYPE type,
                                          const SShaderDestinationRegisterToken& destination,
                                          const SShaderSourceRegisterToken& source);
    /// A read or write of memory-resident arrays, appended with its payload numbered and the access counts stamped.
    [[nodiscard]] ErrorCode AccessArrayMemory(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                                              std::initializer_list<CIRSource> sources, CIRInstructionList& block);
    /// Gives the scratch destinations that a generation's form of `instruction` needs registers of their own.
    void NumberScratchDestinations(CIRInstruction& instruction);
    /// A selection between the destination's old value and `source` by the flag register of `flag`.
    [[nodiscard]] ErrorCode EmitFlaggedSelect(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                              const SShaderSourceRegisterToken& source, const SShaderSourceRegisterToken& flag);
};

} // namespace TARN
