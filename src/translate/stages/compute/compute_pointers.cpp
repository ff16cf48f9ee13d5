// The pointer registers of compute shaders (IL file POINTER). Each has two parts in the register map: the surface, which
// compares as the high part, and the offset within it, the low part. Moves and selects copy both parts, DIFF_PTR and
// ADD_PTR work on the offset, and CMP_PTR compares the surfaces first.
//
// Every step makes one instruction for each instance before the next step begins; the operands name row 0 of each value.
#include "compiler/shader/stages/compute_shader.h"
#include "translate/stages/compute/compute_translator.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

using POINTER = CSimdRegisterMapCompute;

/// The modifiers of an IL source on an IR register.
SIRRegister WithModifiers(SIRRegister value, const SShaderSourceRegisterToken& token)
{
    return value.Negated(token.negate != 0).Absolute(token.absolute != 0);
}

/// The move temporaries of the pointer handlers.
enum MOVE_TEMPORARY : uint32_t
{
    // These slots are scratch that the handlers reuse. A predicated write keeps the surface in the
    // first and the offset in the second, while TranslatePointerCompare keeps its offset result in
    // the first and its surface result in the second, so no value may be expected to outlive its
    // handler.
    FIRST_MOVE = 0,
    SECOND_MOVE = 1,
    THIRD_TEMPORARY = 2,
};

/// Each part of a pointer register, with the move temporary that a predicated write of it goes through.
struct SPointerPart
{
    uint32_t part;
    MOVE_TEMPORARY temporary;
};
// EmitPredicatedPointerWrites and WritePointerParts both walk this table, which is what makes them
// agree on the temporary that holds each part.
constexpr SPointerPart g_cPointerParts[] = {{POINTER::POINTER_SURFACE, FIRST_MOVE}, {POINTER::POINTER_OFFSET, SECOND_MOVE}};

} // namespace

// Spreads a single result over the destination. The caller must first have put the value in the
// destination's register for channel 0, in every instance; each channel of the write mask is then
// written from it.
ErrorCode CComputeShaderTranslator::WriteScalarToDestination(uint8_t& flags, const CShaderInstruction& il,
                                                             CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (destination.Writes(g_cChannels[channel]))
            TARN_TRY(m_simd->WriteDestinationChannel(flags, il, 0, 0, channel, block));
    return ErrorCode::Ok();
}

// ---- DIFF_PTR and ADD_PTR

ErrorCode CComputeShaderTranslator::TranslatePointerDifference(const CShaderInstruction& il, CIRInstructionList& block)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // Pointer operands are named by register number alone and read straight from the register map,
    // so no source channel is loaded for them here.
    const uint32_t left = il.GetSourceRegister(0).number;
    const uint32_t right = il.GetSourceRegister(1).number;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The difference is left plus negated right, on the offsets alone; the surfaces are not
        // looked at. Offsets 48 and 16 give 32, and the other way round they give -32.
        TARN_TRY(InstanceIr(block, instance)
                     .Alu(IR_OPCODE::ADD_I32, IRRegister(map.GetDestinationChannelRegister(0, 0, instance)),
                          IRRegister(map.GetPointerRegister(POINTER::POINTER_OFFSET, left, instance)),
                          IRRegister(map.GetPointerRegister(POINTER::POINTER_OFFSET, right, instance)).Negated()));
    }
    uint8_t flags = 0;
    return WriteScalarToDestination(flags, il, block);
}

// Adds an integer to a pointer: the surface is carried over unchanged and the offset takes the
// sum. The result may be the same register as the source pointer, since each part is computed only
// from its own old value.
ErrorCode CComputeShaderTranslator::TranslatePointerAdd(const CShaderInstruction& il, CIRInstructionList& block)
{
    uint8_t flags = 0;
    // The integer has to be in its source register before the additions below read it. The
    // pointer, source 0, needs no such load.
    TARN_TRY(m_simd->LoadSourceChannel(flags, il, 1, 0, block));
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t result = il.GetDestinationRegister(0).number;
    const uint32_t pointer = il.GetSourceRegister(0).number;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        TARN_TRY(InstanceIr(block, instance)
                     .Copy(IRRegister(map.GetPointerRegister(POINTER::POINTER_SURFACE, result, instance)),
                           IRRegister(map.GetPointerRegister(POINTER::POINTER_SURFACE, pointer, instance))));
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The modifiers of the integer are applied here, on the operand of the addition. An offset
        // of 64 with a negated 16 gives 48.
        TARN_TRY(InstanceIr(block, instance)
                     .Alu(IR_OPCODE::ADD_I32, IRRegister(map.GetPointerRegister(POINTER::POINTER_OFFSET, result, instance)),
                          IRRegister(map.GetPointerRegister(POINTER::POINTER_OFFSET, pointer, instance)),
                          WithModifiers(IRRegister(map.GetSourceChannelRegister(1, 0, instance)), il.GetSourceRegister(1))));
    }
    return ErrorCode::Ok();
}

// ---- Moves and selects

ErrorCode CComputeShaderTranslator::LoadPointerPredicate(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Flag 0 holds the instruction's predicate from here until EmitPredicatedPointerWrites reads
    // it, so the code in between must leave that flag alone. Without a predicate nothing is
    // emitted.
    return il.IsPredicated() ? m_simd->CopyPredicateToFlag(0, il, 0, 0, block) : ErrorCode::Ok();
}

// Second half of a predicated write. It relies on flag 0 from LoadPointerPredicate and on move
// temporaries that WritePointerParts has filled for both parts and all instances. Lanes that the
// predicate turns off keep their old pointer.
ErrorCode CComputeShaderTranslator::EmitPredicatedPointerWrites(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The lanes of the predicate take the values that the move temporaries hold, both parts in turn.
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t result = il.GetDestinationRegister(0).number;
    // The predicate is copied to the flag as it stands, and its negation is applied at each move
    // instead.
    const bool isInverted = il.GetPredicateRegister().negate != 0;
    for (const auto& [part, temporary] : g_cPointerParts)
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            TARN_TRY(InstanceIr(block, instance)
                         .Predicate(IRFlag(map.GetFlagRegister(0, instance)), isInverted)
                         .Mov(IRRegister(map.GetPointerRegister(part, result, instance)).Typed(IR_TYPE::I32),
                              IRRegister(map.GetMoveTemporary(temporary, instance))));
        }
    }
    return ErrorCode::Ok();
}

// Common frame of moves and selects. The callback emits the instruction that computes one part for
// one instance into the target it is given, and must not write the pointer register itself,
// because under a predicate the target is a temporary.
template <class WritePart>
ErrorCode CComputeShaderTranslator::WritePointerParts(const CShaderInstruction& il, CIRInstructionList& block,
                                                      WritePart writePart)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t result = il.GetDestinationRegister(0).number;
    for (const auto& [part, temporary] : g_cPointerParts)
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            // The detour is needed because a select already spends its predicate on choosing
            // between its sources, so the instruction's own predicate must be applied by a
            // separate move.
            const uint32_t target =
                il.IsPredicated() ? map.GetMoveTemporary(temporary, instance) : map.GetPointerRegister(part, result, instance);
            TARN_TRY(writePart(part, instance, target));
        }
    }
    // The predicated moves come only after both parts of all instances are in their temporaries,
    // so a result register that is also a source is still read with its old value.
    return il.IsPredicated() ? EmitPredicatedPointerWrites(il, block) : ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslator::TranslatePointerMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The predicate goes to its flag before any part is written, as the moves at the end of
    // WritePointerParts depend on it.
    TARN_TRY(LoadPointerPredicate(il, block));
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t pointer = il.GetSourceRegister(0).number;
    return WritePointerParts(il, block, [&](uint32_t part, uint32_t instance, uint32_t target) {
        return InstanceIr(block, instance).Copy(IRRegister(target), IRRegister(map.GetPointerRegister(part, pointer, instance)));
    });
}

// Picks one of two pointers in each lane. Flag 0 carries the instruction's predicate and flag 1
// the outcome of the zero test; they must stay distinct, since both are live until the last move.
ErrorCode CComputeShaderTranslator::TranslatePointerSelect(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(LoadPointerPredicate(il, block));
    uint8_t flags = 0;
    TARN_TRY(m_simd->LoadSourceChannel(flags, il, 0, 0, block));
    IL_COMPARISON comparison = IL_COMPARISON::NONE;
    // The comparison is phrased so that flag 1 is set where source 1 is to be taken. With NON_ZERO
    // a condition of 5 sets the flag and picks source 1, and 0 clears it and picks source 2.
    switch (il.GetHeader().zeroTest)
    {
    case IL_ZERO_TEST::ZERO: comparison = IL_COMPARISON::EQUAL; break;
    case IL_ZERO_TEST::NON_ZERO: comparison = IL_COMPARISON::NOT_EQUAL; break;
    default: return TARN_FAIL("a pointer select needs a zero test");
    }

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The comparison writes its result over the loaded condition. That is harmless to the
        // select, which from here on reads only the flag.
        const uint32_t condition = map.GetSourceChannelRegister(0, 0, instance);
        TARN_TRY(InstanceIr(block, instance)
                     .Condition(comparison)
                     .Compare(IR_OPCODE::CMP_U32, IRRegister(condition), IRFlag(map.GetFlagRegister(1, instance)),
                              WithModifiers(IRRegister(condition), il.GetSourceRegister(0)), IRImmediate(0u)));
    }
    const uint32_t chosen = il.GetSourceRegister(1).number;
    const uint32_t other = il.GetSourceRegister(2).number;
    // Both parts are selected by the same flag, so a lane never pairs the surface of one pointer
    // with the offset of the other.
    return WritePointerParts(il, block, [&](uint32_t part, uint32_t instance, uint32_t target) {
        return InstanceIr(block, instance)
            .Predicate(IRFlag(map.GetFlagRegister(1, instance)))
            .Sel(IRRegister(target), IRRegister(map.GetPointerRegister(part, chosen, instance)),
                 IRRegister(map.GetPointerRegister(part, other, instance)));
    });
}

// ---- CMP_PTR

ErrorCode CComputeShaderTranslator::TranslatePointerCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    // An ordered comparison holds where the surfaces compare strictly, or where they are equal and the offsets compare.
    const IL_COMPARISON comparison = il.GetHeader().comparison;
    // The strict form of an ordered comparison is used on the surfaces: if these were compared
    // with LESS_EQUAL, equal surfaces would pass whatever their offsets. It stays NONE for EQUAL
    // and NOT_EQUAL, which need no strict step.
    IL_COMPARISON strict = IL_COMPARISON::NONE;
    switch (comparison)
    {
    case IL_COMPARISON::GREATER:
    case IL_COMPARISON::GREATER_EQUAL: strict = IL_COMPARISON::GREATER; break;
    case IL_COMPARISON::LESS:
    case IL_COMPARISON::LESS_EQUAL: strict = IL_COMPARISON::LESS; break;
    case IL_COMPARISON::EQUAL:
    case IL_COMPARISON::NOT_EQUAL: break;
    default: return TARN_FAIL("a pointer compare needs a comparison");
    }
    const bool isOrdered = strict != IL_COMPARISON::NONE;

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const uint32_t left = il.GetSourceRegister(0).number;
    const uint32_t right = il.GetSourceRegister(1).number;
    // Compares one part of the two pointers in all instances. The outcome goes to a move temporary
    // as well as to a flag, and the joins below read the temporaries.
    const auto compareParts = [&](uint32_t part, IL_COMPARISON code, uint32_t flag, uint32_t temporary) -> ErrorCode {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            TARN_TRY(InstanceIr(block, instance)
                         .Condition(code)
                         .Compare(IR_OPCODE::CMP_I32, IRRegister(map.GetMoveTemporary(temporary, instance)),
                                  IRFlag(map.GetFlagRegister(flag, instance)),
                                  IRRegister(map.GetPointerRegister(part, left, instance)),
                                  IRRegister(map.GetPointerRegister(part, right, instance))));
        }
        return ErrorCode::Ok();
    };
    // The strict outcome has a temporary of its own because the first two are taken by the
    // comparisons that follow and it is needed only at the final join.
    if (isOrdered)
        TARN_TRY(compareParts(POINTER::POINTER_SURFACE, strict, 0, THIRD_TEMPORARY));
    // Ordered comparisons need to know here whether the surfaces are equal; EQUAL and NOT_EQUAL
    // apply their own comparison to the surface.
    TARN_TRY(compareParts(POINTER::POINTER_SURFACE, isOrdered ? IL_COMPARISON::EQUAL : comparison, 1, SECOND_MOVE));
    // This reuses flag 1 and so replaces the surface outcome there, which is why that outcome has
    // to be taken from its temporary.
    TARN_TRY(compareParts(POINTER::POINTER_OFFSET, comparison, 1, FIRST_MOVE));

    // The joins; the last of them writes the destination's value register, from which the channels are written.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // An ordered comparison has one more join to come, so its first join goes back into a
        // temporary; the other two are finished here and write the destination's value register.
        const uint32_t joined =
            isOrdered ? map.GetMoveTemporary(FIRST_MOVE, instance) : map.GetDestinationChannelRegister(0, 0, instance);
        // Pointers are equal when both parts are, hence AND, and they differ when either part
        // does, hence OR. For an ordered comparison AND means equal surfaces and offsets that
        // compare.
        TARN_TRY(InstanceIr(block, instance)
                     .Alu(comparison == IL_COMPARISON::NOT_EQUAL ? IR_OPCODE::OR : IR_OPCODE::AND, IRRegister(joined),
                          IRRegister(map.GetMoveTemporary(FIRST_MOVE, instance)),
                          IRRegister(map.GetMoveTemporary(SECOND_MOVE, instance))));
    }
    if (isOrdered)
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            // For LESS_EQUAL, surface 2 with offset 100 against surface 3 with offset 4 holds
            // through the strict surface test alone. With equal surfaces and offsets 8 and 8 the
            // strict test fails and the first join makes it true.
            TARN_TRY(InstanceIr(block, instance)
                         .Alu(IR_OPCODE::OR, IRRegister(map.GetDestinationChannelRegister(0, 0, instance)),
                              IRRegister(map.GetMoveTemporary(FIRST_MOVE, instance)),
                              IRRegister(map.GetMoveTemporary(THIRD_TEMPORARY, instance))));
        }
    }
    uint8_t flags = 0;
    return WriteScalarToDestination(flags, il, block);
}

// ---- The thread id within the group as an input element

ErrorCode CComputeShaderTranslator::EmitLocalThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // An output register is looked up only for the first two instances and for a real channel;
        // in other cases the target passed on is 0.
        const uint32_t target =
            instance < 2 && channel < g_cChannelCount ? map.GetOutputRegister(element, channel, instance, 0) : 0;
        // The thread id has three components, so channel 3 has no register to copy from and passes
        // 0. The id registers are looked up by the instance's half, not by the instance itself.
        const uint32_t source = channel < 3 ? map.GetLocalThreadIdRegister(channel, map.GetInstanceHalf(instance)) : 0;
        TARN_TRY(EmitThreadIdCopy(block, instance, target, source));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
