// The vocabulary in which translators and passes create IR: one call an instruction, in the shape of the native emitter.
//
//     const CIRBuilder ir(block);
//     const CIRBuilder wide = ir.Width(16);
//     TARN_TRY(wide.Alu(IR_OPCODE::ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)));
//     TARN_TRY(wide.Condition(IL_COMPARISON::LESS).Compare(IR_OPCODE::CMP_F32, IRFlag(1), IRRegister(2), IRImmediate(0u)));
//     TARN_TRY(wide.Predicate(IRFlag(1)).Saturate().Mov(IRRegister(12), IRRegister(10).Negated()));
//     TARN_TRY(ir.Before(position).NoMask().Copy(IRRegister(20), IRRegister(4)));
//     TARN_TRY(wide.Predicate(IRFlag(1), true).If(elseLabel, endLabel));
//
// On the SIMD path the operands are the translator's temporaries, and the lanes come from the emission scope:
//
//     for (const SLanes lanes : scope.Lanes(result, mask))
//         TARN_TRY(ir.At(lanes).Alu(opcode, result, left, SOperandRecord(&right, swizzle)));
//
// A builder is a small value: where the instructions go and a set of controls. Each control returns a changed copy, so what
// a sequence shares is said once (`const CIRBuilder lanes = ir.At(lanes).NoMask();`). The controls start as: eight lanes,
// the registers that a 32-bit value takes at the width, channel group 0, masked, unpredicated, no saturation, no
// condition and the result type that the kind lays out. Each call creates one instruction through the kind's factory, fills its
// operands and controls, inserts it and returns the status: the factory's (2 for an opcode that the generation doesn't have, 4
// for a full pool), 2 for an operand that the instruction has no slot for or a control that it can't take, or the insertion's. A
// refused instruction is not inserted. The instruction is handed out through the last parameter, if given. Whatever the call
// doesn't name stays as the kind laid it out.
#pragma once

#include "ir/basic_block.h"
#include "ir/lanes/lanes.h"
#include "ir/temporaries/operand_ref.h"

#include <tarn/shader_tokens.h>
#include <tarn/shader_type.h>

#include <bit>
#include <initializer_list>
#include <optional>
#include <span>
#include <variant>

namespace TARN
{

class CIRAlu64InstructionLoomA;
class CIRAluInstruction;
class CIRBarrierInstructionLoomA;
class CIRCombineInstruction;
class CIRComputeResourceInstruction;
class CIRMemoryAccessInstructionLoomA;
class CIRMemoryWriteInstructionLoomA;
class CIROutputWriteInstruction;
class CIRRenderTargetWriteInstruction;
class CIRSamplerInstruction;
class CIRUrbInstruction;
class CIRVec4AluInstruction;
struct SComputeResourceForm;
struct SOutputMessageSettings;
struct SSamplerRequest;
struct SUrbSettings;
class CIRCompareInstruction;
class CIRLabelInstruction;
class CIRLoopInstruction;
class CIRNopInstruction;
class CIRRegisterMarkerInstruction;
class CIRSplitInstruction;
class CIRDataMovementInstructionLoomA;

/// A register of an instruction being built, with as many registers as the kind gives the slot. IRFlag numbers a flag as the
/// IR does: twice the flag register plus the subregister.
struct SIRRegister
{
    uint32_t number = 0;
    std::optional<IR_TYPE> type = {};     ///< kept by a destination; a source reads as its instruction's type
    std::optional<uint8_t> channels = {}; ///< a swizzle of a source, a write mask of a destination
    bool isNegated = false;               ///< kept by a source, as is isAbsolute
    bool isAbsolute = false;

    SIRRegister Typed(IR_TYPE dataType) const { return With(&SIRRegister::type, std::optional<IR_TYPE>(dataType)); }
    SIRRegister Channels(uint8_t swizzleOrMask) const
    {
        return With(&SIRRegister::channels, std::optional<uint8_t>(swizzleOrMask));
    }
    SIRRegister Negated(bool isOn = true) const { return With(&SIRRegister::isNegated, isOn); }
    SIRRegister Absolute(bool isOn = true) const { return With(&SIRRegister::isAbsolute, isOn); }

private:
    template <class Field>
    SIRRegister With(Field SIRRegister::*field, Field value) const
    {
        SIRRegister changed = *this;
        changed.*field = value;
        return changed;
    }
};

inline SIRRegister IRRegister(uint32_t number)
{
    return {.number = number};
}
inline SIRRegister IRFlag(uint32_t number)
{
    return {.number = number};
}
inline SIROperand IRImmediate(uint32_t bits)
{
    return SIROperand::MakeImmediate(bits);
}
inline SIROperand IRImmediate(float value)
{
    return SIROperand::MakeImmediate(std::bit_cast<uint32_t>(value));
}
/// One element of a register, read by every lane.
SIROperand IRElement(uint32_t number, uint32_t element);

/// A source of an instruction being built: an IR operand taken whole, a register, or a temporary that gives its register for
/// the lanes where the emission scope stands.
class CIRSource
{
public:
    CIRSource(const SIROperand& operand) : m_value(operand) {}
    CIRSource(const SIRRegister& reference) : m_value(reference) {}
    /// Read through the record's swizzle at the scope's channel.
    CIRSource(const SOperandRecord& record) : m_value(record) {}
    /// All components of the temporary as they are.
    CIRSource(CTemporary& value) : m_value(SOperandRecord(value)) {}
    /// A 64-bit value in the pair of components at the scope's channel.
    static CIRSource Pair(const SOperandRecord& record);

    /// The temporary, if it names one.
    CTemporary* Temporary() const;
    ErrorCode Fill(CIRInstruction& instruction, uint32_t slot) const;

private:
    struct SPair
    {
        SOperandRecord record;
    };
    CIRSource(SPair pair) : m_value(pair) {}

    std::variant<SIROperand, SIRRegister, SOperandRecord, SPair> m_value;
};

/// A destination of an instruction being built, in the same forms.
class CIRDestination
{
public:
    CIRDestination(const SIROperand& operand) : m_value(operand) {}
    CIRDestination(const SIRRegister& reference) : m_value(reference) {}
    /// The temporary's register at the scope's channel. Its predicate, if it has one, guards the instruction.
    CIRDestination(const COperandRef& reference) : m_value(reference) {}
    /// Every component of the temporary.
    CIRDestination(CTemporary& value) : m_value(COperandRef(value)) {}
    /// Destination 0 as a 64-bit value in the pair of components at the scope's channel.
    static CIRDestination Pair(const COperandRef& reference);

    CTemporary* Temporary() const;
    /// Whether a temporary brings a predicate.
    bool IsPredicated() const;
    ErrorCode Fill(CIRInstruction& instruction, uint32_t slot) const;

private:
    struct SPair
    {
        COperandRef reference;
    };
    CIRDestination(SPair pair) : m_value(pair) {}

    std::variant<SIROperand, SIRRegister, COperandRef, SPair> m_value;
};

/// What a memory message needs besides its opcode, width and rows.
struct SMemoryMessage
{
    SHADER_TYPE stage = SHADER_TYPE::PIXEL;
    bool hasDynamicIndex = false; ///< the binding-table index comes from a register
    bool hasHeaderRequest = false;
    uint32_t dataCount = 1; ///< of a write: the values written
};

/// The controls of the next instruction.
struct SIRControls
{
    struct SPredicate
    {
        std::variant<uint32_t, CTemporary*> flag; ///< a flag number, or a predicate temporary
        bool isInverted = false;
    };

    uint32_t width = 8;
    std::optional<uint32_t> rows = {}; ///< by default what a 32-bit value takes at the width
    uint32_t channelGroup = 0;
    std::optional<SPredicate> predicate = {};
    IL_COMPARISON condition = IL_COMPARISON::NONE;
    std::optional<uint32_t> origin = {}; ///< by default what the list or the block gives
    bool noMask = false;
    bool saturate = false;
    bool isVec4 = false;                    ///< the vec4 path's forms of the flow instructions
    std::optional<IR_TYPE> resultType = {}; ///< by default what the kind lays out
};

class CIRBuilder
{
public:
    template <class Class>
    using Made = CRefPtr<Class>*;
    using Source = const CIRSource&;
    using Destination = const CIRDestination&;

    /// Appends to a translator's list, whose instructions take its id as their origin. The sampler and barrier kinds need the
    /// workarounds, and refuse without them.
    CIRBuilder(CIRInstructionList& list, const PLATFORM_STR& platform, const SHardwareWorkarounds* workarounds = nullptr);
    /// Appends to a block, which enters each instruction in its def-use chains.
    explicit CIRBuilder(CBasicBlock& block);

    const SIRControls& Controls() const { return m_controls; }
    const PLATFORM_STR& Platform() const { return m_platform; }
    CObjectPool& Pool() const { return m_list->Pool(); }

    // ---- Where the next instruction goes. A position lasts as long as its own instruction stays in the list.

    CIRBuilder AtEnd() const { return WithPosition({}); }
    /// Instructions built one after another keep their order in front of `position`.
    CIRBuilder Before(CIRPosition position) const { return WithPosition(position); }
    CIRBuilder After(CIRPosition position) const { return WithPosition(position.Next()); }

    // ---- Controls

    CIRBuilder Width(uint32_t width) const { return With(&SIRControls::width, width); }
    /// The registers that one 32-bit value takes; 0 gives operands without registers.
    CIRBuilder Rows(uint32_t rows) const { return With(&SIRControls::rows, std::optional<uint32_t>(rows)); }
    /// The group of eight lanes at which the instruction starts.
    CIRBuilder ChannelGroup(uint32_t group) const { return With(&SIRControls::channelGroup, group); }
    /// Width, rows and channel group of a pass of the emission scope.
    CIRBuilder At(const SLanes& lanes) const { return Width(lanes.width).Rows(lanes.rows).ChannelGroup(lanes.ChannelGroup()); }
    CIRBuilder NoMask(bool noMask = true) const { return With(&SIRControls::noMask, noMask); }
    /// Writes only the lanes whose flag is set, or with `inverted` clear; the other lanes keep their values.
    CIRBuilder Predicate(const SIRRegister& flag, bool inverted = false) const;
    /// The flag of a predicate temporary, which says itself whether it is inverted.
    CIRBuilder Predicate(CTemporary& predicate) const;
    CIRBuilder Unpredicated() const { return With(&SIRControls::predicate, std::optional<SIRControls::SPredicate>()); }
    CIRBuilder Saturate(bool saturate = true) const { return With(&SIRControls::saturate, saturate); }
    /// The data type of destination 0, given before the sources are filled: a move reads its sources as that type, so an
    /// immediate source takes its negation and absolute value in it.
    CIRBuilder ResultType(IR_TYPE type) const { return With(&SIRControls::resultType, std::optional<IR_TYPE>(type)); }
    /// How a comparison, a conditional ALU operation or a branch of the SIMD path relates its sources.
    CIRBuilder Condition(IL_COMPARISON condition) const { return With(&SIRControls::condition, condition); }
    /// Flow instructions of the vec4 path.
    CIRBuilder Vec4(bool isVec4 = true) const { return With(&SIRControls::isVec4, isVec4); }
    /// The index of the IL instruction that the instruction comes from.
    CIRBuilder Origin(uint32_t origin) const { return With(&SIRControls::origin, std::optional<uint32_t>(origin)); }

    // ---- Arithmetic (the ALU kind). Operations of more sources (dot products, multiply-add) take a list.

    ErrorCode Alu(IR_OPCODE opcode, Destination result, Source a, Made<CIRAluInstruction> made = nullptr) const;
    ErrorCode Alu(IR_OPCODE opcode, Destination result, Source a, Source b, Made<CIRAluInstruction> made = nullptr) const;
    ErrorCode Alu(IR_OPCODE opcode, Destination result, Source a, Source b, Source c,
                  Made<CIRAluInstruction> made = nullptr) const;
    ErrorCode Alu(IR_OPCODE opcode, Destination result, std::initializer_list<CIRSource> sources,
                  Made<CIRAluInstruction> made = nullptr) const;
    ErrorCode Mov(Destination result, Source a, Made<CIRAluInstruction> made = nullptr) const;
    /// `a` where the predicate is set, else `b`; the predicate is required.
    ErrorCode Sel(Destination result, Source a, Source b, Made<CIRAluInstruction> made = nullptr) const;
    /// An operation of the shared math unit; refuses any other opcode.
    ErrorCode Math(IR_OPCODE opcode, Destination result, Source a, Made<CIRAluInstruction> made = nullptr) const;
    ErrorCode Math(IR_OPCODE opcode, Destination result, Source a, Source b, Made<CIRAluInstruction> made = nullptr) const;

    // ---- Comparisons (the compare kind): they write a flag, and with `result` a register too.

    ErrorCode Compare(IR_OPCODE opcode, Destination flag, Source a, Source b, Made<CIRCompareInstruction> made = nullptr) const;
    ErrorCode Compare(IR_OPCODE opcode, Destination result, Destination flag, Source a, Source b,
                      Made<CIRCompareInstruction> made = nullptr) const;
    /// A compare that writes a flag for each row of eight lanes, as one of packed halves does past eight lanes.
    ErrorCode Compare(IR_OPCODE opcode, Destination result, std::initializer_list<CIRDestination> flags, Source a, Source b,
                      Made<CIRCompareInstruction> made = nullptr) const;

    /// 64-bit arithmetic, whose values take two registers for each eight lanes.
    ErrorCode Alu64(IR_OPCODE opcode, std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                    Made<CIRAlu64InstructionLoomA> made = nullptr) const;
    /// Arithmetic of the vec4 path.
    ErrorCode Vec4Alu(IR_OPCODE opcode, Destination result, std::initializer_list<CIRSource> sources,
                      Made<CIRVec4AluInstruction> made = nullptr) const;

    // ---- Data movement

    /// A copy of registers, in the data-movement kind, which the register allocator may fold away.
    ErrorCode Copy(Destination result, Source a, Made<CIRDataMovementInstructionLoomA> made = nullptr) const;
    /// Any data-movement opcode with the operands of its layout.
    ErrorCode Move(IR_OPCODE opcode, std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                   Made<CIRDataMovementInstructionLoomA> made = nullptr) const;
    /// Cuts a value into equal parts of `partRows` registers, one destination each (SPLIT, SPLIT_HALVES).
    ErrorCode Split(IR_OPCODE opcode, std::initializer_list<CIRDestination> parts, Source whole, uint32_t partRows,
                    Made<CIRSplitInstruction> made = nullptr) const;
    /// The same with a list of parts whose length is known only at run time.
    ErrorCode SplitFrom(IR_OPCODE opcode, std::span<const CIRDestination> parts, Source whole, uint32_t partRows,
                        Made<CIRSplitInstruction> made = nullptr) const;
    /// Joins equal parts of `partRows` registers into one value (COMBINE, COMBINE_HALVES, ...).
    ErrorCode Combine(IR_OPCODE opcode, Destination whole, std::initializer_list<CIRSource> parts, uint32_t partRows,
                      Made<CIRCombineInstruction> made = nullptr) const;

    // ---- Flow within a function. Targets are label ids; a branch with two goes to `jump` when no lane stays behind and
    // parks the lanes that leave at `update`. The predicate makes the conditional forms (BREAK_IF, CONTINUE_IF,
    // END_LOOP_IF, GOTO_IF); an If needs one.

    ErrorCode Label(uint32_t id, Made<CIRLabelInstruction> made = nullptr) const;
    ErrorCode If(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode Else(uint32_t jump, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode EndIf(uint32_t jump, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode Loop(Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode EndLoop(uint32_t jump, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode Break(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode Continue(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made = nullptr) const;
    /// Sends the lanes that are done to the thread's end.
    ErrorCode Halt(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made = nullptr) const;
    /// The per-lane jumps of LoomC and later.
    ErrorCode Goto(uint32_t jump, uint32_t update, Made<CIRLoopInstruction> made = nullptr) const;
    ErrorCode Join(uint32_t jump, Made<CIRLoopInstruction> made = nullptr) const;

    // ---- Messages. The request or settings record says what the kind's factory needs besides the opcode, the width and the
    // rows, which come from the controls; the operands are those of the kind's layout, and the counts of the URB and output
    // messages are the counts of their lists.

    /// Needs the workarounds.
    ErrorCode Sample(const SSamplerRequest& request, std::initializer_list<CIRDestination> results,
                     std::initializer_list<CIRSource> sources, Made<CIRSamplerInstruction> made = nullptr) const;
    ErrorCode Load(IR_OPCODE opcode, const SMemoryMessage& message, std::initializer_list<CIRDestination> results,
                   std::initializer_list<CIRSource> sources, Made<CIRMemoryAccessInstructionLoomA> made = nullptr) const;
    ErrorCode Store(IR_OPCODE opcode, const SMemoryMessage& message, std::initializer_list<CIRDestination> results,
                    std::initializer_list<CIRSource> sources, Made<CIRMemoryWriteInstructionLoomA> made = nullptr) const;
    /// A load, store or atomic of a compute resource, in the form that is expanded before lowering.
    ErrorCode AccessResource(IR_OPCODE opcode, const SComputeResourceForm& form, std::initializer_list<CIRDestination> results,
                             std::initializer_list<CIRSource> sources, Made<CIRComputeResourceInstruction> made = nullptr) const;
    /// The same with operand lists whose length is known only at run time.
    ErrorCode AccessResourceFrom(IR_OPCODE opcode, const SComputeResourceForm& form, std::span<const CIRDestination> results,
                                 std::span<const CIRSource> sources, Made<CIRComputeResourceInstruction> made = nullptr) const;
    ErrorCode WriteRenderTarget(IR_OPCODE opcode, uint32_t renderTarget, bool hasHeader, std::initializer_list<CIRSource> sources,
                                Made<CIRRenderTargetWriteInstruction> made = nullptr) const;
    ErrorCode AccessUrb(IR_OPCODE opcode, const SUrbSettings& settings, std::initializer_list<CIRDestination> results,
                        std::initializer_list<CIRSource> sources, Made<CIRUrbInstruction> made = nullptr) const;
    /// `responseRows` are those of an OUTPUT_READ's result.
    ErrorCode AccessOutput(IR_OPCODE opcode, const SOutputMessageSettings& settings, uint32_t responseRows,
                           std::initializer_list<CIRDestination> results, std::initializer_list<CIRSource> sources,
                           Made<CIROutputWriteInstruction> made = nullptr) const;
    /// Barriers and fences; needs the workarounds.
    ErrorCode Barrier(IR_OPCODE opcode, std::initializer_list<CIRSource> sources,
                      Made<CIRBarrierInstructionLoomA> made = nullptr) const;
    /// A barrier with results, such as a vote's answer.
    ErrorCode BarrierWithResults(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                                 std::initializer_list<CIRSource> sources, Made<CIRBarrierInstructionLoomA> made = nullptr) const;

    // ---- Markers

    ErrorCode Nop(Made<CIRNopInstruction> made = nullptr) const;
    /// Defines `rows` registers without code (UNDEF), or a flag (UNDEF_FLAG) and the like.
    ErrorCode Undefined(IR_OPCODE opcode, Destination result, Made<CIRRegisterMarkerInstruction> made = nullptr) const;

    /// Inserts an instruction made elsewhere, as it is but for the origin.
    ErrorCode Insert(CIRInstructionRef instruction) const;

private:
    CIRBuilder WithPosition(std::optional<CIRPosition> position) const
    {
        CIRBuilder changed = *this;
        changed.m_position = position;
        return changed;
    }
    template <class Field, class Value>
    CIRBuilder With(Field SIRControls::*field, Value value) const
    {
        CIRBuilder changed = *this;
        changed.m_controls.*field = value;
        return changed;
    }

    uint32_t RowCount() const;
    bool IsPredicated(std::span<const CIRDestination> results) const;
    /// Fills the operands and the controls, then inserts the instruction and hands it out.
    template <class Class>
    ErrorCode Finish(ErrorCode created, CRefPtr<Class>& instruction, std::span<const CIRDestination> results,
                     std::span<const CIRSource> sources, Made<Class> made) const;
    ErrorCode Fill(CIRInstruction& instruction, std::span<const CIRDestination> results,
                   std::span<const CIRSource> sources) const;
    ErrorCode Place(CIRInstructionRef instruction) const;
    ErrorCode BuildAlu(IR_OPCODE opcode, Destination result, std::span<const CIRSource> sources, bool isMath,
                       Made<CIRAluInstruction> made) const;
    ErrorCode BuildCompare(IR_OPCODE opcode, const CIRDestination* result, std::span<const CIRDestination> flags, Source a,
                           Source b, Made<CIRCompareInstruction> made) const;
    ErrorCode Branch(IR_OPCODE opcode, std::initializer_list<uint32_t> targets, Made<CIRLoopInstruction> made) const;

    CIRInstructionList* m_list;
    CBasicBlock* m_block = nullptr;
    PLATFORM_STR m_platform;
    const SHardwareWorkarounds* m_workarounds;
    std::optional<CIRPosition> m_position = {}; ///< the end without one
    SIRControls m_controls = {};
};

} // namespace TARN
