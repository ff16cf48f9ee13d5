// The vocabulary in which lowering writes machine code: one line an instruction, the same on every generation.
//
//     const CNativeEmitter emit(kernel);
//     TARN_TRY(emit.NoMask().Mov(header, Grf(0)));
//     TARN_TRY(emit.Single().And(header.UD(2), address.UD(0), Imm(~0xFu)));
//     TARN_TRY(emit.Width(16).Condition(CONDITIONAL_MODIFIER::LESS, flag).Cmp(Null().F(), left.F(), Imm(0.0f)));
//     TARN_TRY(emit.Width(16).Predicate(flag).Saturate().Mad(result.F(), addend.F(), -left.F(), right.F(3).Scalar()));
//     TARN_TRY(emit.Align16().Dot4(result.F().Mask("x"), left.F(), right.F().Swizzle("wzyx")));
//     TARN_TRY(emit.Send(DATA_PORT::MEMORY, response, header,
//                        emit.Descriptors().PackDataPortReadDescriptor({1, 2, true}, DATA_PORT::MEMORY, DATA_PORT_READ::BLOCK,
//                        size, index)));
//     TARN_TRY(emit.Predicate(flag).If(elseLabel, endLabel));
//
// An emitter is a small value: the kernel and a set of instruction controls. Each control method returns a changed copy,
// so what a sequence shares is said once (`const CNativeEmitter lanes = emit.Width(width).Quarter(group);`). The controls
// start as: eight channels, align1, masked, nothing else set. Each instruction method appends one word and returns the
// kernel's status. native_operand.h describes the operands; `{}` is an operand whose fields stay as the template has them.
//
// Register numbers are native ones: map IR registers through the kernel first.
#pragma once

#include "native/emit/native_operand.h"

#include <tarn/error_code.h>

namespace TARN
{

class CNativeEncoder;
class CNativeKernel;

struct SNativeControls
{
    uint32_t width = 8;
    uint32_t quarter = 0;
    uint32_t flag = 0;
    std::optional<uint32_t> extendedDescriptor = {};
    PREDICATE_CONTROL predicate = PREDICATE_CONTROL::NONE;
    CONDITIONAL_MODIFIER condition = CONDITIONAL_MODIFIER::NONE;
    THREAD_CONTROL thread = THREAD_CONTROL::NORMAL;
    DEPENDENCY_CONTROL dependency = DEPENDENCY_CONTROL::NONE;
    bool predicateInverse = false;
    bool align16 = false;
    bool secondNibble = false;
    bool noMask = false;
    bool saturate = false;
    bool accumulatorWrite = false;
    bool branchControl = false;
    bool elseMark = false;
    bool conditionalSend = false;
};

/// The receiver of a message: a shared function, or a data port, which the generation turns into one.
struct SSendTarget
{
    constexpr SSendTarget(SHARED_FUNCTION target) : function(target) {}
    constexpr SSendTarget(DATA_PORT target) : port(target) {}

    SHARED_FUNCTION function = SHARED_FUNCTION::NONE;
    std::optional<DATA_PORT> port;
};

/// The second payload of a split send.
struct SSecondPayload
{
    uint32_t firstRegister = 0;
    uint32_t length = 0;
};

/// Label ids, which the kernel later resolves, or finished distances. A field without a value is not written.
struct SBranchTargets
{
    std::optional<uint32_t> jump = {};
    std::optional<uint32_t> update = {};
    /// The values are signed distances in the opcode's unit, not label ids: they have to fit the field as signed numbers.
    bool areDistances = false;

    static constexpr SBranchTargets Distances(uint32_t jump, std::optional<uint32_t> update = {}) { return {jump, update, true}; }
};

class CNativeEmitter
{
public:
    using Operand = const CNativeOperand&;

    explicit CNativeEmitter(CNativeKernel& kernel, const SNativeControls& controls = {}) : m_kernel(&kernel), m_controls(controls)
    {
    }

    CNativeKernel& Kernel() const { return *m_kernel; }
    const SNativeControls& Controls() const { return m_controls; }
    const CMessageDescriptorEncoder& Descriptors() const;

    // ---- Channels

    /// 1, 2, 4, 8, 16 or 32 channels; any other width is encoded as 1.
    CNativeEmitter Width(uint32_t width) const { return With(&SNativeControls::width, width); }
    /// The channel group: the first channel is 8 * `quarter`. In align1, widths 2 and 32 and groups above 3 encode as 0.
    CNativeEmitter Quarter(uint32_t quarter) const { return With(&SNativeControls::quarter, quarter); }
    /// The second four channels of the group.
    CNativeEmitter SecondNibble(bool isSecond = true) const { return With(&SNativeControls::secondNibble, isSecond); }
    /// Executes whether or not the channels are enabled.
    CNativeEmitter NoMask(bool noMask = true) const { return With(&SNativeControls::noMask, noMask); }
    /// One channel of group 0, unmasked.
    CNativeEmitter Single() const { return Width(1).Quarter(0).NoMask(); }
    /// Operands are four-channel vectors. Three-source instructions always are.
    CNativeEmitter Align16(bool align16 = true) const { return With(&SNativeControls::align16, align16); }

    // ---- Flags. `flag` is twice the flag register plus the subregister, as the IR numbers them. Predicate and condition
    // share one field in the word, so the last flag named holds.

    CNativeEmitter Flag(uint32_t flag) const { return With(&SNativeControls::flag, flag); }
    CNativeEmitter Predicate(uint32_t flag, bool inverse = false, PREDICATE_CONTROL control = PREDICATE_CONTROL::NORMAL) const
    {
        return Flag(flag).With(&SNativeControls::predicate, control).With(&SNativeControls::predicateInverse, inverse);
    }
    /// Drops the predicate, and its flag unless a condition uses it.
    CNativeEmitter Unpredicated() const
    {
        return Predicate(m_controls.condition == CONDITIONAL_MODIFIER::NONE ? 0 : m_controls.flag, false,
                         PREDICATE_CONTROL::NONE);
    }
    CNativeEmitter Condition(CONDITIONAL_MODIFIER condition) const { return With(&SNativeControls::condition, condition); }
    CNativeEmitter Condition(CONDITIONAL_MODIFIER condition, uint32_t flag) const { return Condition(condition).Flag(flag); }

    // ---- Other controls

    CNativeEmitter Saturate(bool saturate = true) const { return With(&SNativeControls::saturate, saturate); }
    /// The instruction also leaves a result in the accumulator.
    CNativeEmitter AccumulatorWrite(bool write = true) const { return With(&SNativeControls::accumulatorWrite, write); }
    CNativeEmitter Thread(THREAD_CONTROL control) const { return With(&SNativeControls::thread, control); }
    CNativeEmitter ThreadSwitch(bool yields = true) const { return Thread(yields ? THREAD_CONTROL::SWITCH : m_controls.thread); }
    /// LoomC and later.
    CNativeEmitter Dependency(DEPENDENCY_CONTROL control) const { return With(&SNativeControls::dependency, control); }
    /// LoomC and later.
    CNativeEmitter BranchControl(bool set = true) const { return With(&SNativeControls::branchControl, set); }
    /// Marks an else for the kernel's else fix-up.
    CNativeEmitter ElseMark(bool set = true) const { return With(&SNativeControls::elseMark, set); }
    /// Sends use the opcodes that wait for the thread's dependencies.
    CNativeEmitter Conditional(bool isConditional = true) const { return With(&SNativeControls::conditionalSend, isConditional); }
    /// For the sends of LoomD.
    CNativeEmitter ExtendedDescriptor(uint32_t descriptor) const
    {
        return With(&SNativeControls::extendedDescriptor, descriptor);
    }

    // ---- Instructions

    /// Any opcode; the opcode decides between the two- and the three-source format. Three-source operands have to be direct
    /// general registers, or the call fails.
    ErrorCode Op(NATIVE_OPCODE opcode, Operand result = {}, Operand a = {}, Operand b = {}, Operand c = {}) const;

    ErrorCode Nop() const { return Op(NATIVE_OPCODE::NOP); }
    ErrorCode Mov(Operand result, Operand a) const { return Op(NATIVE_OPCODE::MOVE, result, a); }
    ErrorCode SpecialMov(Operand result, Operand a, Operand b = {}) const
    {
        return Op(NATIVE_OPCODE::SPECIAL_MOVE, result, a, b);
    }
    ErrorCode Sel(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::SELECT, result, a, b); }
    ErrorCode Cmp(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::COMPARE, result, a, b); }
    ErrorCode CmpNan(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::COMPARE_NAN_AWARE, result, a, b); }
    ErrorCode ToHalf(Operand result, Operand a) const { return Op(NATIVE_OPCODE::F32_TO_F16, result, a); }
    ErrorCode FromHalf(Operand result, Operand a) const { return Op(NATIVE_OPCODE::F16_TO_F32, result, a); }

    ErrorCode Not(Operand result, Operand a) const { return Op(NATIVE_OPCODE::NOT, result, a); }
    ErrorCode And(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::AND, result, a, b); }
    ErrorCode Or(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::OR, result, a, b); }
    ErrorCode Xor(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::XOR, result, a, b); }
    ErrorCode Shl(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::SHIFT_LEFT, result, a, b); }
    ErrorCode Shr(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::SHIFT_RIGHT, result, a, b); }
    ErrorCode Asr(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::SHIFT_RIGHT_ARITHMETIC, result, a, b); }
    ErrorCode ReverseBits(Operand result, Operand a) const { return Op(NATIVE_OPCODE::REVERSE_BITS, result, a); }
    ErrorCode CountBits(Operand result, Operand a) const { return Op(NATIVE_OPCODE::COUNT_BITS, result, a); }
    ErrorCode LeadingZeros(Operand result, Operand a) const { return Op(NATIVE_OPCODE::COUNT_LEADING_ZEROS, result, a); }
    ErrorCode FirstHigh(Operand result, Operand a) const { return Op(NATIVE_OPCODE::FIRST_BIT_HIGH, result, a); }
    ErrorCode FirstLow(Operand result, Operand a) const { return Op(NATIVE_OPCODE::FIRST_BIT_LOW, result, a); }
    ErrorCode BitMask(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::BITFIELD_MASK, result, a, b); }

    ErrorCode Add(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::ADD, result, a, b); }
    ErrorCode AddCarry(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::ADD_WITH_CARRY, result, a, b); }
    ErrorCode SubBorrow(Operand result, Operand a, Operand b) const
    {
        return Op(NATIVE_OPCODE::SUBTRACT_WITH_BORROW, result, a, b);
    }
    ErrorCode Avg(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::AVERAGE, result, a, b); }
    ErrorCode Mul(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::MULTIPLY, result, a, b); }
    ErrorCode Mac(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::MULTIPLY_ACCUMULATE, result, a, b); }
    ErrorCode MacHigh(Operand result, Operand a, Operand b) const
    {
        return Op(NATIVE_OPCODE::MULTIPLY_ACCUMULATE_HIGH, result, a, b);
    }
    ErrorCode Frac(Operand result, Operand a) const { return Op(NATIVE_OPCODE::FRACTION, result, a); }
    ErrorCode Ceil(Operand result, Operand a) const { return Op(NATIVE_OPCODE::ROUND_UP, result, a); }
    ErrorCode Floor(Operand result, Operand a) const { return Op(NATIVE_OPCODE::ROUND_DOWN, result, a); }
    ErrorCode Round(Operand result, Operand a) const { return Op(NATIVE_OPCODE::ROUND_NEAREST_EVEN, result, a); }
    ErrorCode Trunc(Operand result, Operand a) const { return Op(NATIVE_OPCODE::ROUND_TO_ZERO, result, a); }
    ErrorCode Dot2(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::DOT2, result, a, b); }
    ErrorCode Dot3(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::DOT3, result, a, b); }
    ErrorCode Dot4(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::DOT4, result, a, b); }
    ErrorCode DotH(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::DOT_HOMOGENEOUS, result, a, b); }
    ErrorCode Plane(Operand result, Operand a, Operand b) const { return Op(NATIVE_OPCODE::PLANE_EQUATION, result, a, b); }
    /// The function takes the place of a condition. A function of one source usually has Null() as its second.
    ErrorCode Math(MATH_FUNCTION function, Operand result, Operand a, Operand b = {}) const;

    /// a + b * c
    ErrorCode Mad(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::MULTIPLY_ADD, result, a, b, c);
    }
    ErrorCode MadRefine(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::MULTIPLY_ADD_REFINE, result, a, b, c);
    }
    ErrorCode Lerp(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::LINEAR_INTERPOLATE, result, a, b, c);
    }
    ErrorCode CmpSel(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::SELECT_BY_ZERO_COMPARE, result, a, b, c);
    }
    ErrorCode BitExtract(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::BITFIELD_EXTRACT, result, a, b, c);
    }
    ErrorCode BitMerge(Operand result, Operand a, Operand b, Operand c) const
    {
        return Op(NATIVE_OPCODE::BITFIELD_MERGE, result, a, b, c);
    }

    // ---- Messages. `descriptor` is an SMessageDescriptor, an immediate, or AddressRegister() when it is computed at run time.

    /// A plain send, or a split one when the second payload has a length.
    ErrorCode Send(SSendTarget target, Operand response, Operand payload, Operand descriptor, SSecondPayload second = {}) const;
    /// Split even without a second payload. Fails before LoomD.
    ErrorCode SplitSend(SSendTarget target, Operand response, Operand payload, Operand descriptor,
                        SSecondPayload second = {}) const;
    ErrorCode Wait(Operand result, Operand notification) const { return Op(NATIVE_OPCODE::WAIT, result, notification); }

    // ---- Flow control

    uint32_t NewLabel() const;
    /// Defines the label at the next instruction.
    ErrorCode Label(uint32_t label) const;
    /// Any branch. The targets are written last, over the operands; `Imm(0)` makes source 1 an immediate for them. Fails for a
    /// target that does not fit the 16-bit fields of LoomA and LoomB.
    ErrorCode Branch(NATIVE_OPCODE opcode, SBranchTargets targets, Operand result = {}, Operand a = {}, Operand b = {}) const;
    ErrorCode If(uint32_t elseLabel, uint32_t endLabel) const { return Branch(NATIVE_OPCODE::IF, {elseLabel, endLabel}); }
    ErrorCode Else(uint32_t endLabel) const { return Branch(NATIVE_OPCODE::ELSE, {endLabel, endLabel}); }
    ErrorCode EndIf(uint32_t nextLabel) const { return Branch(NATIVE_OPCODE::END_IF, {nextLabel}); }
    /// The whole thread jumps, if the predicate allows: one unmasked channel on the instruction pointer.
    ErrorCode Jump(uint32_t label) const;
    /// The call that the steppings with the thread-end call workaround need after the main program, ahead of the functions
    /// that follow it; no thread reaches it.
    ErrorCode ThreadEndCall(bool switchesThread) const;

    // ---- For a word that the vocabulary cannot say

    /// Whether the generation has the operands' types: half floats and 64-bit integers come with LoomC. Op and Math ask this.
    bool HasTypesOf(std::initializer_list<CNativeOperand> operands) const;
    /// Builds the word of Op in the kernel's encoder and leaves it there, to be adjusted and passed to Append.
    CNativeEncoder& Encode(NATIVE_OPCODE opcode, Operand result = {}, Operand a = {}, Operand b = {}, Operand c = {}) const;
    /// The same for Send.
    CNativeEncoder& EncodeSend(SSendTarget target, Operand response, Operand payload, Operand descriptor) const;
    ErrorCode Append(CNativeEncoder& encoder) const;

private:
    template <typename TMember, typename TValue>
    CNativeEmitter With(TMember SNativeControls::*member, TValue value) const
    {
        CNativeEmitter changed = *this;
        changed.m_controls.*member = value;
        return changed;
    }

    CNativeEncoder& TwoSourceEncoder() const;
    uint32_t RegisterNumber(const SOperandFields& operand) const;
    void WriteControls(CNativeEncoder& encoder, NATIVE_OPCODE opcode) const;
    void WriteOperands(CNativeEncoder& encoder, Operand result, Operand a, Operand b) const;
    void WriteDestination(CNativeEncoder& encoder, const SOperandFields& operand) const;
    void WriteSource(CNativeEncoder& encoder, uint32_t source, const SOperandFields& operand) const;
    void WriteRegisterSource(CNativeEncoder& encoder, uint32_t source, const SOperandFields& operand) const;
    void WriteMessageControls(CNativeEncoder& encoder, SSendTarget target) const;
    CNativeEncoder& EncodeThreeSource(NATIVE_OPCODE opcode, Operand result, Operand a, Operand b, Operand c) const;

    CNativeKernel* m_kernel;
    SNativeControls m_controls;
};

} // namespace TARN
