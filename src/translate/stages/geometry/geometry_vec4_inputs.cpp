// The input vertices of a vec4 geometry thread that are read from the URB: by their handles, when the thread gets no
// inputs in its payload, and wherever IL indexes an input register or an input vertex at run time. Also the invocation
// protocol of instanced threads: each invocation counts itself in a URB atomic, and the last one releases the input
// vertices.
#include "compiler/shader/stages/geometry_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

// Builds the IR for URB reads and atomics around one read header and one read result register. A
// read selects the vertex handle into the header, adds the offset, sends the message and leaves
// the data in the read result, from where an operand load copies it to its bank register.
// Releasing a vertex is the same read with the release flag set. With two or more invocations, the
// atomic header and the y channel of the counter, both prepared in the prologue, feed the atomics
// that decide which invocation releases.
constexpr uint8_t g_cChannelX = 0x00;
constexpr uint8_t g_cChannelY = 0x55;
constexpr uint8_t g_cChannelZ = 0xAA;
constexpr uint8_t g_cMaskX = 0x1;
constexpr uint8_t g_cMaskY = 0x2;
/// Where the thread header keeps the invocation's URB atomic operand: from bit 21, in bits 3 to 13 once shifted.
constexpr uint32_t g_cInvocationOperandShift = 21;
constexpr uint32_t g_cInvocationOperandMask = 0x3FF8;
constexpr uint32_t g_cAtomicHeaderDword = 2;

} // namespace

// ---- The invocation counter

ErrorCode CGeometryShaderVec4Translator::SetupAtomicHeader(CIRInstructionList& block)
{
    // Copies the thread header, then puts its z channel into x and rewrites the field in dword 2.
    // The z channel comes from the thread header itself, and the prologue rewrites dword 2 of that
    // register later, so this setup has to run before that.
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetAtomicHeaderRegister();
    const uint32_t thread = map.GetThreadHeaderRegister();
    TARN_TRY(Ir(block).Width(8).Rows(GetInstanceRows()).Copy(IRRegister(header), IRRegister(thread)));
    CRefPtr<CIRMaskedMoveInstruction> move;
    TARN_TRY(CreateMaskedMoveInstruction(move, block.Pool(), GetPlatform()));
    move->SetDestinationRegister(0, header);
    move->Destination(0).SetWriteMask(g_cMaskX);
    move->Source(0).SetRegister(thread);
    move->Source(0).SetSwizzle(g_cChannelZ);
    TARN_TRY(block.AppendInstruction(std::move(move)));
    return SetHeaderField(header, {.dword = g_cAtomicHeaderDword, .dispatch = Dispatch()}, nullptr, block);
}

ErrorCode CGeometryShaderVec4Translator::SetupInvocationCounter(CIRInstructionList& block)
{
    // Isolates the atomic operand in channel y of the counter, where the atomics read it. A z
    // channel of 0x05E00000 shifted right by 21 gives 47, and the mask drops the low three bits,
    // leaving 40. Both steps write y alone because the other channels of the register serve other
    // values.
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t counter = map.GetCounterRegister();
    TARN_TRY(Ir(block).Vec4Alu(
        IR_OPCODE::VEC4_SHR, IRRegister(counter).Channels(g_cMaskY).Typed(IR_TYPE::U32),
        {IRRegister(map.GetThreadHeaderRegister()).Channels(g_cChannelZ), IRImmediate(g_cInvocationOperandShift)}));
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_AND, IRRegister(counter).Channels(g_cMaskY).Typed(IR_TYPE::U32),
                             {IRRegister(counter), IRImmediate(g_cInvocationOperandMask)});
}

ErrorCode CGeometryShaderVec4Translator::CopyUrbHandleToReadHeader(CIRInstructionList& block)
{
    // The source must be complete by now, so the prologue calls this after InitializeUrbHeader.
    // Each handle selection then updates the copy in place and relies on it being filled.
    CVec4RegisterMapGeometry& map = GeometryMap();
    return Ir(block)
        .Width(8)
        .Rows(GetInstanceRows())
        .Copy(IRRegister(map.GetReadHeaderRegister()), IRRegister(map.GetUrbHeaderRegister()));
}

ErrorCode CGeometryShaderVec4Translator::ReleaseInputVertices(CIRInstructionList& block)
{
    // Each read is issued at offset 0 for the sake of its release flag. Its data is dropped but
    // still overwrites the read result, so nothing may need that register any more.
    for (uint32_t vertex = 0; vertex < GeometryMap().GetInputVertexCount(); ++vertex)
        TARN_TRY(EmitUrbRead(true, false, g_cIdentitySwizzle, 0, false, g_cIdentitySwizzle, vertex, block));
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderVec4Translator::FinishInvocations(CIRInstructionList& block)
{
    const uint32_t invocations = Shader().GetGeometryData().invocationCount;
    // A lone invocation has no others to wait for and needs no atomics. The prologue sets up the
    // atomic header and operand under the same bound of two, so both exist whenever the code below
    // is reached.
    if (invocations < 2)
        return ReleaseInputVertices(block);

    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t result = map.GetReadResultRegister();
    const uint32_t second = map.GetSecondReadRegister();
    const bool isSingle = Dispatch() == VEC4_DISPATCH::SINGLE;
    const auto atomic = [&](IR_OPCODE opcode, uint32_t results) -> ErrorCode {
        CRefPtr<CIRUrbInstruction> made;
        TARN_TRY(CreateUrbInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), 2, results,
                                      {.dispatch = Dispatch()}));
        made->Source(0) = SIROperand::MakeSource(map.GetAtomicHeaderRegister(), GetInstanceRows());
        made->Source(1) = SIROperand::MakeSource(map.GetCounterRegister());
        made->Source(1).SetSwizzle(g_cChannelY);
        if (results != 0)
            made->SetDestinationRegister(0, result);
        made->SetLastDestinationRegister(map.NewRegisters(made->LastDestination().RegisterCount()));
        return block.AppendInstruction(std::move(made));
    };
    // In single dispatch the result is a block of two registers. It is joined before the atomic
    // and split after it, so that the compare below reads channel x of the first half.
    if (isSingle)
        TARN_TRY(CombineReadHeader(result, second, block));
    TARN_TRY(atomic(IR_OPCODE::VEC4_URB_ATOMIC_RETURN, 1));
    if (isSingle)
        TARN_TRY(SplitReadResult(result, second, block));
    // Only the invocation that finds the others done releases the input vertices.
    CVec4Translator& vec4 = GetVec4Translator();
    // With four invocations the threshold is 3. The early return above keeps the subtraction from
    // wrapping at a count of 0.
    TARN_TRY(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::GREATER_EQUAL, SShaderSwizzle{g_cChannelX}, result,
                                                         invocations - 1, block));
    TARN_TRY(ReleaseInputVertices(block));
    TARN_TRY(atomic(IR_OPCODE::VEC4_URB_ATOMIC, 0));
    return vec4.EndConditionalBlock(block);
}

// ---- Reads

ErrorCode CGeometryShaderVec4Translator::TranslateIndexedInputSource(uint8_t flags, const CShaderInstruction& instruction,
                                                                     uint32_t source, CIRInstructionList& block)
{
    // Resolves the run-time indices, reads the input through its handle and copies it to the bank
    // register of the operand. The register index moves the row within the vertex, while the
    // vertex index picks the handle. A vertex index held in any register type but these three
    // fails the translation.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const auto checkVertexIndex = [](const SShaderSourceRegisterToken& index) {
        TARN_REQUIRE(index.type == IL_REGISTER_TYPE::TEMPORARY || index.type == IL_REGISTER_TYPE::INPUT ||
                     index.type == IL_REGISTER_TYPE::CONSTANT_REGISTER);
        return ErrorCode::Ok();
    };
    // A register index is loaded into the read result: the offset then differs between the slots.
    SElementSource read;
    TARN_TRY(LoadElementSourceIndices(flags, instruction, source, checkVertexIndex, read, block));
    // The pushed inputs start behind the same header (the driver's input read offset).
    const uint32_t headerRows = Shader().GetInputVertexHeaderLength() * g_cRowsPerHeaderPair;
    uint32_t slot = 0;
    TARN_TRY(FindInputSlot(read.number, token.hasIndirectRegister, slot));
    TARN_TRY(EmitUrbRead(false, token.hasIndirectRegister, read.registerSwizzle, slot + headerRows, token.hasAccessRegister,
                         read.elementSwizzle, read.element, block));

    CIRDataMovementRef move;
    TARN_TRY(Ir(block).Move(IR_OPCODE::COPY, {IRRegister(GetVec4RegisterMap().GetBankRegister(0, source))},
                            {IRRegister(GeometryMap().GetReadResultRegister())}, &move));
    // The caller's flags go on the copy and not on the URB read, which is why the move is handed
    // back.
    ApplyFlags(*move, flags);
    return ErrorCode::Ok();
}

// With inputs 0, 2 and 5 declared, register 5 gets slot 2, while the undeclared register 3 keeps
// 3. An indexed register fails for the same set, because a run-time index counts register numbers
// and not slots.
ErrorCode CGeometryShaderVec4Translator::FindInputSlot(uint32_t number, bool isIndexed, uint32_t& slot) const
{
    // An input vertex holds the declared inputs alone, in order, as the stage before writes them and as the reads of the
    // SIMD path find them: a declared input's slot is the count of declared inputs below it. A register that is not
    // declared keeps its number.
    const bool isDeclared = IsInputDeclared(number);
    slot = isDeclared ? 0 : number;
    bool hasGap = false;
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    for (uint32_t below = 0; inputs && inputs->GetCount() != 0 && below <= inputs->GetMaxNumber(); ++below)
    {
        hasGap = hasGap || !IsInputDeclared(below);
        slot += isDeclared && below < number && IsInputDeclared(below) ? 1 : 0;
    }
    // A register index chosen at run time would have to be counted the same way, past every gap.
    if (isIndexed && hasGap)
        return TARN_FAIL("an input register indexed at run time among inputs with gaps, read through the vertex handles");
    return ErrorCode::Ok();
}

// Puts the handle of one vertex into the read header, which is both source and destination of the
// select. A constant vertex is encoded in the instruction; a run-time one comes from the vertex
// index register through the given swizzle.
ErrorCode CGeometryShaderVec4Translator::BuildUrbReadHeader(bool isVertexIndexed, uint8_t vertexSwizzle, uint32_t vertex,
                                                            CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetReadHeaderRegister();
    CRefPtr<CIRHandleSelectInstruction> select;
    TARN_TRY(CreateHandleSelectInstruction(
        select, block.Pool(), isVertexIndexed ? IR_OPCODE::VEC4_SELECT_HANDLE_INDEXED : IR_OPCODE::VEC4_SELECT_HANDLE,
        GetExecutionWidth(), Dispatch(), map.GetInputVertexTableLength(), vertex));
    select->SetNoMask();
    select->Source(0).SetRegister(header);
    select->Source(1).SetRegister(map.GetFirstInputHandleRegister());
    select->SetDestinationRegister(0, header);
    if (isVertexIndexed)
    {
        const uint32_t index = map.GetVertexIndexRegister();
        select->Source(2).SetRegister(index);
        select->Source(2).SetSwizzle(vertexSwizzle);
        // The index register is a destination too, so its old value must not be relied on after
        // the select.
        select->SetDestinationRegister(1, index);
    }
    return block.AppendInstruction(std::move(select));
}

// From here on the first register names the joined block, until SplitReadResult turns it back into
// two registers.
ErrorCode CGeometryShaderVec4Translator::CombineReadHeader(uint32_t a, uint32_t b, CIRInstructionList& block)
{
    return Ir(block).Combine(IR_OPCODE::COMBINE, IRRegister(a), {IRRegister(a), IRRegister(b)}, 1);
}

ErrorCode CGeometryShaderVec4Translator::SplitReadResult(uint32_t a, uint32_t b, CIRInstructionList& block)
{
    return Ir(block).Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(a), IRRegister(b)}, IRRegister(a), 1);
}

// Emits one complete read and leaves the data in the read result register. For per-slot offsets
// the caller must have loaded the index into that same register beforehand.
ErrorCode CGeometryShaderVec4Translator::EmitUrbRead(bool releases, bool isPerSlot, uint8_t offsetSwizzle, uint32_t offset,
                                                     bool isVertexIndexed, uint8_t vertexSwizzle, uint32_t vertex,
                                                     CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    const uint32_t header = map.GetReadHeaderRegister();
    const uint32_t result = map.GetReadResultRegister();
    const uint32_t second = map.GetSecondReadRegister();
    const bool isSingle = Dispatch() == VEC4_DISPATCH::SINGLE;
    TARN_TRY(BuildUrbReadHeader(isVertexIndexed, vertexSwizzle, vertex, block));
    // A per-slot offset sits in the read result register, so it has to reach the header before the
    // join and the read below overwrite that register.
    TARN_TRY(PrepareUrbOffset(URB_OFFSET_SOURCE::READ_REGISTER, offset, isPerSlot, offsetSwizzle, header, block));
    if (isSingle)
        TARN_TRY(CombineReadHeader(result, second, block));
    CRefPtr<CIRUrbInstruction> read;
    TARN_TRY(CreateUrbInstruction(
        read, block.Pool(), IR_OPCODE::VEC4_URB_READ, GetPlatform(), GetExecutionWidth(), 1, isSingle ? 2 : 1,
        {.offset = offset, .perSlotOffsets = isPerSlot, .releasesHandle = releases, .dispatch = Dispatch()}));
    read->Source(0) = SIROperand::MakeSource(header, GetInstanceRows());
    read->SetDestinationRegister(0, result);
    // In single dispatch the read names the header as its second destination, so the header counts
    // as rewritten.
    if (isSingle)
        read->SetDestinationRegister(1, header);
    read->SetLastDestinationRegister(map.NewRegisters(read->LastDestination().RegisterCount()));
    TARN_TRY(block.AppendInstruction(std::move(read)));
    if (isSingle)
        TARN_TRY(SplitReadResult(result, second, block));
    return ErrorCode::Ok();
}

} // namespace TARN
