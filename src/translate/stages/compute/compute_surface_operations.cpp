// The LoomC compute layer's operations on surface-message parameter and result blocks, and the surface messages that send
// them. Each IL instruction becomes one instruction of its own IR opcode with the operands of its row below; the channels
// of the destination that the instruction leaves alone take a source's channel, or 0:
//
//     PARAM_INIT_WITH_MODES r0, r1, r2, r3      PARAM_INIT_WITH_MODES (16) d.x = s0.x s0.y s1.x s2.x
//                                               MOV d.y = #0, MOV d.z = #0, MOV d.w = #0
//     RESULT_WORD_A r0.x, r1                    COMBINE (16) block = s0.x s0.y s0.z s0.w
//                                               RESULT_WORD_A (16) d.x = block
//     SURFACE_MSG_PAIR r0, t0, t1, s0, r4       SURFACE_MSG_PAIR (16) response payload = s3.x s3.y s3.z
//                                               SPLIT (16) d.x d.y d.z d.w = response
//
// They run once, for the first instance, at the program's width: the result blocks are two registers a value, the width
// of sixteen lanes, and a program of two instances or of eight lanes is refused where the blocks would not fit.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/builder.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "translate/stages/compute/compute_translator_loom_c.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// The registers of one value of a result block: sixteen lanes.
constexpr uint32_t g_cBlockValueRows = 2;

/// A source of the IR instruction: channel `channel` of IL source `source`, or the value that the row prepares.
struct SBlockSource
{
    static constexpr uint8_t PREPARED = 0xFF;

    uint8_t source;
    uint8_t channel = 0;
    bool isByte = false; ///< read as 8-bit elements
    /// A value that the lowering must know: the IL source has to be a literal, which the IR source takes as an immediate.
    bool isLiteral = false;

    static constexpr SBlockSource Prepared() { return {PREPARED}; }
};

/// A channel of the destination that keeps channel `channel` of IL source `source`, or 0.
struct SPassThrough
{
    static constexpr uint8_t ZERO = 0xFF;

    uint8_t destination;
    uint8_t source = ZERO;
    uint8_t channel = 0;
};

enum class BLOCK_SHAPE : uint8_t
{
    OPERANDS,            ///< the sources and destinations of the row
    WHOLE_SOURCE,        ///< the four channels of source 0 joined into one block, then one result of it into x
    PAIR_RESULT,         ///< the same, its 64-bit result split into x and y
    OPERANDS_WIDE,       ///< the row's sources, with the 64-bit value of channels x and y of source `prepared` in its place
    OPERANDS_SPLIT_WIDE, ///< the same, the 64-bit value cut into two pieces of which the first is the source
    OPERANDS_BLOCK,      ///< the row's sources, with the four channels of source `prepared` joined into one block
};

struct SBlockRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    BLOCK_SHAPE shape;
    uint8_t prepared;
    std::initializer_list<SBlockSource> sources;
    uint8_t destinations; ///< the channels of the destination that the instruction writes, in order
    std::initializer_list<SPassThrough> passThrough;
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL; ///< of the first destination
};

constexpr uint8_t X = 0, Y = 1, Z = 2, W = 3;
constexpr uint8_t g_cX = 0x1, g_cXY = 0x3, g_cXZ = 0x5, g_cXZW = 0xD, g_cAll = 0xF;

/// IL source `source`'s channels y, z and w into the same channels of the destination.
constexpr std::initializer_list<SPassThrough> g_cKeepsYzwOf0 = {{Y, 0, Y}, {Z, 0, Z}, {W, 0, W}};
constexpr std::initializer_list<SPassThrough> g_cZeroYzw = {{Y}, {Z}, {W}};

using enum BLOCK_SHAPE;

const SBlockRow g_cBlockOperations[] = {
    {PARAM_SET_TABLE,
     IR_OPCODE::PARAM_SET_TABLE,
     OPERANDS_SPLIT_WIDE,
     0,
     {SBlockSource::Prepared(), {1, X}, {1, Y}, {2, X}, {3, X}, {3, Y}},
     g_cXY,
     {{Z, 3, Z}, {W, 3, W}}},
    {PARAM_SET_FLAG_C, IR_OPCODE::PARAM_SET_FLAG_C, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {PARAM_SET_FLAG_D, IR_OPCODE::PARAM_SET_FLAG_D, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {PARAM_SET_FLAG_E, IR_OPCODE::PARAM_SET_FLAG_E, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {PARAM_SET_FLAG_F, IR_OPCODE::PARAM_SET_FLAG_F, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {PARAM_SET_FLAG_A, IR_OPCODE::PARAM_SET_FLAG_A, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {PARAM_SET_FLAG_B, IR_OPCODE::PARAM_SET_FLAG_B, OPERANDS, 0, {{0, X}}, g_cX, g_cKeepsYzwOf0},
    {RESULT_LANE_QWORDS, IR_OPCODE::RESULT_LANE_QWORDS, PAIR_RESULT, 0, {}, g_cXY, {}},
    {RESULT_LANE_WORDS, IR_OPCODE::RESULT_LANE_WORDS, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS16},
    {RESULT_WORD_C, IR_OPCODE::RESULT_WORD_C, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS16},
    {RESULT_BITS_LOW, IR_OPCODE::RESULT_BITS_LOW, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS8},
    {RESULT_BYTE_A, IR_OPCODE::RESULT_BYTE_A, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS8},
    {RESULT_BYTE_B, IR_OPCODE::RESULT_BYTE_B, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS8},
    {RESULT_TOP_BIT, IR_OPCODE::RESULT_TOP_BIT, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS8},
    {PARAM_INIT_WITH_MODES, IR_OPCODE::PARAM_INIT_WITH_MODES, OPERANDS, 0, {{0, X}, {0, Y}, {1, X}, {2, X}}, g_cX, g_cZeroYzw},
    {PARAM_SET_WINDOW, IR_OPCODE::PARAM_SET_WINDOW, OPERANDS, 0, {{0, X}, {0, Y}, {1, X}, {2, X}}, g_cXZ, {{Y, 2, Y}, {W, 2, W}}},
    {PARAM_SET_DUAL_WINDOW,
     IR_OPCODE::PARAM_SET_DUAL_WINDOW,
     OPERANDS,
     0,
     {{0, X}, {0, Y}, {1, X}, {1, Y}, {2, X}, {3, X}},
     g_cXZ,
     {{Y, 3, Y}, {W, 3, W}}},
    {RESULT_SELECT_DWORDS,
     IR_OPCODE::RESULT_SELECT_DWORDS,
     OPERANDS,
     0,
     {{0, X}, {1, X}, {1, Y}, {.source = 2, .channel = X, .isLiteral = true}, {.source = 3, .channel = X, .isLiteral = true}},
     g_cX,
     {}},
    {RESULT_SELECT_WORDS,
     IR_OPCODE::RESULT_SELECT_WORDS,
     OPERANDS,
     0,
     {{0, X}, {1, X}, {1, Y}, {.source = 2, .channel = X, .isLiteral = true}, {.source = 3, .channel = X, .isLiteral = true}},
     g_cX,
     {}},
    {PARAM_SET_FLAG_AND_VALUE,
     IR_OPCODE::PARAM_SET_FLAG_AND_VALUE,
     OPERANDS,
     0,
     {{0, X}, {1, X}},
     g_cX,
     {{Y, 1, Y}, {Z, 1, Z}, {W, 1, W}}},
    {RESULT_SELECT_NIBBLE,
     IR_OPCODE::RESULT_SELECT_NIBBLE,
     OPERANDS_BLOCK,
     1,
     {{.source = 0, .channel = X, .isLiteral = true}, SBlockSource::Prepared()},
     g_cX,
     {},
     OPERAND_SELECTOR::BITS8},
    {RESULT_DWORD_A, IR_OPCODE::RESULT_DWORD_A, WHOLE_SOURCE, 0, {}, g_cX, {}},
    {RESULT_WORD_A, IR_OPCODE::RESULT_WORD_A, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS16},
    {PARAM_INIT_VECTORS,
     IR_OPCODE::PARAM_INIT_VECTORS,
     OPERANDS_WIDE,
     1,
     {{0, X}, {0, Y}, SBlockSource::Prepared(), {2, X}, {3, X}, {4, X}, {5, X}, {6, X}},
     g_cAll,
     {}},
    {PARAM_INIT_VECTORS_EXTRA,
     IR_OPCODE::PARAM_INIT_VECTORS_EXTRA,
     OPERANDS_WIDE,
     1,
     {{0, X}, {0, Y}, SBlockSource::Prepared(), {2, X}, {3, X}, {4, X}, {5, X}, {6, X}, {7, X}},
     g_cAll,
     {}},
    {PARAM_INIT, IR_OPCODE::PARAM_INIT, OPERANDS, 0, {{0, X}, {0, Y}}, g_cX, g_cZeroYzw},
    {PARAM_PACK_BYTES,
     IR_OPCODE::PARAM_PACK_BYTES,
     OPERANDS,
     0,
     {{0, X}, {1, X}, {2, X, true}, {3, X, true}, {4, X, true}, {5, X, true}, {6, X}, {7, X}, {7, Z}},
     g_cXZW,
     {{Y, 7, Y}}},
    {PARAM_PACK_VECTORS,
     IR_OPCODE::PARAM_PACK_VECTORS,
     OPERANDS_WIDE,
     2,
     {{0, X}, {1, Y}, SBlockSource::Prepared(), {3, X}, {4, X}, {5, X}},
     g_cXZ,
     {{Y, 5, Y}, {W, 5, W}}},
    {PARAM_SET_QWORD,
     IR_OPCODE::PARAM_SET_QWORD,
     OPERANDS_WIDE,
     0,
     {SBlockSource::Prepared(), {1, X}, {1, Y}},
     g_cXY,
     {{Z, 1, Z}, {W, 1, W}}},
    {RESULT_BITS_HIGH, IR_OPCODE::RESULT_BITS_HIGH, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS8},
    {RESULT_WORD_B, IR_OPCODE::RESULT_WORD_B, WHOLE_SOURCE, 0, {}, g_cX, {}, OPERAND_SELECTOR::BITS16},
    {RESULT_QWORD_A, IR_OPCODE::RESULT_QWORD_A, PAIR_RESULT, 0, {}, g_cXY, {}},
    {RESULT_DWORD_B, IR_OPCODE::RESULT_DWORD_B, WHOLE_SOURCE, 0, {}, g_cX, {}},
    {RESULT_QWORD_B, IR_OPCODE::RESULT_QWORD_B, PAIR_RESULT, 0, {}, g_cXY, {}},
};

/// A surface message: IL sources 0 to `resources` - 1 name the surfaces and, last, the sampler; the payload follows.
struct SMessageRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    uint8_t resources;
    std::initializer_list<SBlockSource> payload;
    uint8_t responseValues; ///< 4, or 6 where the second destination takes two more
};

const SMessageRow g_cMessageRows[] = {
    {SURFACE_MSG_PAIR, IR_OPCODE::SURFACE_MSG_PAIR, 3, {{3, X}, {3, Y}, {3, Z}}, 4},
    {SURFACE_MSG_TRIPLE, IR_OPCODE::SURFACE_MSG_TRIPLE, 4, {{4, X}, {4, Y}, {4, Z}}, 4},
    {SURFACE_MSG_PAIR_LONG_OUT, IR_OPCODE::SURFACE_MSG_PAIR_LONG_OUT, 3, {{3, X}, {3, Y}, {3, Z}}, 6},
    {SURFACE_MSG_TRIPLE_LONG_OUT, IR_OPCODE::SURFACE_MSG_TRIPLE_LONG_OUT, 4, {{4, X}, {4, Y}, {4, Z}}, 6},
    {SURFACE_MSG_PAIR_LONG_IN, IR_OPCODE::SURFACE_MSG_PAIR_LONG_IN, 3, {{3, X}, {3, Y}, {3, Z}, {4, X}}, 4},
    {SURFACE_MSG_TRIPLE_LONG_IN, IR_OPCODE::SURFACE_MSG_TRIPLE_LONG_IN, 4, {{4, X}, {4, Y}, {4, Z}, {5, X}, {5, Y}}, 4},
    {SURFACE_MSG_PAIR_LONG_IN_OUT, IR_OPCODE::SURFACE_MSG_PAIR_LONG_IN_OUT, 3, {{3, X}, {3, Y}, {3, Z}, {4, X}}, 6},
    {SURFACE_MSG_TRIPLE_LONG_IN_OUT, IR_OPCODE::SURFACE_MSG_TRIPLE_LONG_IN_OUT, 4, {{4, X}, {4, Y}, {4, Z}, {5, X}, {5, Y}}, 6},
    {SURFACE_MSG_B_PAIR, IR_OPCODE::SURFACE_MSG_B_PAIR, 3, {{3, X}, {3, Y}, {3, Z}, {3, W}}, 4},
    {SURFACE_MSG_B_TRIPLE, IR_OPCODE::SURFACE_MSG_B_TRIPLE, 4, {{4, X}, {4, Y}, {4, Z}, {4, W}}, 4},
    {SURFACE_MSG_C_SINGLE, IR_OPCODE::SURFACE_MSG_C_SINGLE, 2, {{2, X}, {2, Y}, {2, Z}, {2, W}}, 4},
    {SURFACE_MSG_C_PAIR, IR_OPCODE::SURFACE_MSG_C_PAIR, 3, {{3, X}, {3, Y}, {3, Z}, {3, W}}, 4},
    {SURFACE_MSG_C_TRIPLE, IR_OPCODE::SURFACE_MSG_C_TRIPLE, 4, {{4, X}, {4, Y}, {4, Z}, {4, W}}, 4},
};

template <class Row, size_t Count>
const Row* FindRow(const Row (&rows)[Count], IL_OPCODE opcode)
{
    for (const Row& row : rows)
        if (row.il == opcode)
            return &row;
    return nullptr;
}

/// The IL sources that a row reads as values.
uint32_t SourcesRead(std::initializer_list<SBlockSource> sources, std::initializer_list<SPassThrough> passThrough,
                     uint32_t prepared)
{
    uint32_t mask = 1u << prepared;
    for (const SBlockSource& source : sources)
        if (source.source != SBlockSource::PREPARED && !source.isLiteral)
            mask |= 1u << source.source;
    for (const SPassThrough& channel : passThrough)
        if (channel.source != SPassThrough::ZERO)
            mask |= 1u << channel.source;
    return mask;
}

} // namespace

bool CComputeShaderTranslatorLoomC::IsSurfaceOperation(IL_OPCODE opcode)
{
    return FindRow(g_cBlockOperations, opcode) || FindRow(g_cMessageRows, opcode) ||
           IsAnyOf(opcode, HALF_SHIFT_ONE, HALF_SHIFT_TWO);
}

ErrorCode CComputeShaderTranslatorLoomC::CheckSurfaceOperationWidth() const
{
    // Only the first instance is computed, and the blocks are values of sixteen lanes.
    const CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    TARN_REQUIRE(map.GetInstanceCount() == 1 && map.GetRowCount() == g_cBlockValueRows);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateSurfaceOperation(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (IsAnyOf(opcode, HALF_SHIFT_ONE, HALF_SHIFT_TWO))
        return TranslateHalfShift(il, block);
    if (FindRow(g_cMessageRows, opcode))
        return TranslateSurfaceMessage(il, block);
    return TranslateBlockOperation(il, block);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateBlockOperation(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SBlockRow* row = FindRow(g_cBlockOperations, il.GetOpcode());
    TARN_REQUIRE(row);
    TARN_TRY(CheckSurfaceOperationWidth());
    for (const SBlockSource& source : row->sources)
        if (source.isLiteral && !il.GetSourceRegister(source.source).IsImmediate())
            return TARN_FAIL("a selector that is not known when compiling");
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope), wide(scope), joined(scope, {.components = 1}), pieces(scope), pairResult(scope);
    std::array<std::optional<CTemporary>, 8> sources;
    const bool readsWholeSource = IsAnyOf(row->shape, WHOLE_SOURCE, PAIR_RESULT);
    const uint32_t read = readsWholeSource ? 1 : SourcesRead(row->sources, row->passThrough, row->prepared);
    for (uint32_t source = 0; source < sources.size(); ++source)
    {
        if (!(read >> source & 1))
            continue;
        sources[source].emplace(scope);
        TARN_TRY(simd.LoadSource(source, *sources[source]));
    }
    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    const auto registerOf = [&](uint32_t source, uint32_t channel) { return sources[source]->GetRegister(0, 0, channel); };
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(g_cBlockValueRows);

    // The value that the row prepares.
    uint32_t prepared = 0;
    switch (row->shape)
    {
    case OPERANDS_WIDE:
    case OPERANDS_SPLIT_WIDE:
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wide, g_cXY), SOperandRecord(*sources[row->prepared])));
        prepared = wide.GetRegister(0, 0, 0);
        if (row->shape == OPERANDS_SPLIT_WIDE)
        {
            // Two pieces of two registers, of which the first is the source.
            pieces.AllocateRegisters();
            TARN_TRY(ir.Split(IR_OPCODE::SPLIT,
                              {IRRegister(pieces.GetRegister(0, 0, 0)), IRRegister(pieces.GetRegister(0, 0, 1))},
                              IRRegister(prepared), g_cBlockValueRows));
            prepared = pieces.GetRegister(0, 0, 0);
        }
        break;
    case OPERANDS_BLOCK:
    case WHOLE_SOURCE:
    case PAIR_RESULT: {
        const uint32_t from = row->shape == OPERANDS_BLOCK ? row->prepared : 0;
        joined.AllocateRegisters();
        prepared = joined.GetRegister(0, 0, 0);
        TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(prepared),
                            {IRRegister(registerOf(from, X)), IRRegister(registerOf(from, Y)), IRRegister(registerOf(from, Z)),
                             IRRegister(registerOf(from, W))},
                            g_cBlockValueRows));
        break;
    }
    case OPERANDS: break;
    }

    CRefPtr<CIRComputeAluInstruction> made;
    TARN_TRY(CreateComputeAluInstruction(made, block.Pool(), row->ir, GetPlatform(), GetExecutionWidth(), g_cBlockValueRows));
    if (readsWholeSource)
    {
        made->Source(0).SetRegister(prepared);
    }
    else
    {
        uint32_t slot = 0;
        for (const SBlockSource& source : row->sources)
        {
            TARN_REQUIRE(slot < made->GetSourceCount());
            SIROperand& operand = made->Source(slot++);
            if (source.isLiteral)
            {
                operand.SetImmediate(il.GetSourceImmediateValue(source.source, static_cast<SHADER_CHANNEL>(source.channel)));
                continue;
            }
            operand.SetRegister(source.source == SBlockSource::PREPARED ? prepared : registerOf(source.source, source.channel));
            if (source.isByte)
                operand.SetSelector(OPERAND_SELECTOR::BITS8);
        }
    }
    if (row->shape == PAIR_RESULT)
    {
        // The 64-bit result, whose halves go to x and y.
        pairResult.AllocateRegisters();
        made->SetDestinationRegister(0, pairResult.GetRegister(0, 0, 0));
    }
    else
    {
        uint32_t slot = 0;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!(row->destinations >> channel & 1))
                continue;
            TARN_REQUIRE(slot < made->GetDestinationCount());
            made->SetDestinationRegister(slot++, result.GetRegister(0, 0, channel));
        }
        made->Destination(0).SetSelector(row->selector);
    }
    made->SetChannelGroup(0);
    TARN_TRY(block.AppendInstruction(std::move(made)));
    if (row->shape == PAIR_RESULT)
        TARN_TRY(simd.EmitPairwiseSpecial(COperandRef::InitWithSwizzleByte(result, g_cXY), SOperandRecord(pairResult)));

    for (const SPassThrough& channel : row->passThrough)
    {
        const SOperandRecord value = channel.source == SPassThrough::ZERO
                                         ? SOperandRecord::InitImmediateBits(0)
                                         : InitOperandRecordReplicated(&*sources[channel.source], channel.channel);
        TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzle(result, channel.destination), {}, value, IR_TYPE::U32));
    }
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateHalfShift(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Each value cut into its halves of eight lanes; the result joins the second half of one and the first of the next.
    TARN_TRY(CheckSurfaceOperationWidth());
    const bool isTwo = il.GetOpcode() == HALF_SHIFT_TWO;
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope), first(scope), second(scope), halves(scope), more(scope);
    TARN_TRY(simd.LoadSource(0, first));
    TARN_TRY(simd.LoadSource(1, second));
    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    halves.AllocateRegisters();
    more.AllocateRegisters();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth() / 2).Rows(1);
    const auto half = [](CTemporary& value, uint32_t component) { return IRRegister(value.GetRegister(0, 0, component)); };
    TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {half(halves, X), half(halves, Y)}, half(first, X), 1));
    TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {half(halves, Z), half(halves, W)}, half(second, X), 1));
    if (isTwo)
        TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {half(more, X), half(more, Y)}, half(second, Y), 1));
    TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, half(result, X), {half(halves, Y), half(halves, Z)}, 1));
    if (isTwo)
        TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, half(result, Y), {half(halves, W), half(more, X)}, 1));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateSurfaceMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SMessageRow* row = FindRow(g_cMessageRows, il.GetOpcode());
    TARN_REQUIRE(row);
    TARN_TRY(CheckSurfaceOperationWidth());
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    const bool hasSecond = row->responseValues > 4;
    CTemporary result(scope), second(scope), response(scope, {.components = 1}), payload(scope, {.components = 1});
    std::array<std::optional<CTemporary>, 6> sources;
    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    if (hasSecond)
        TARN_TRY(simd.PrepareDestination(1, second, nullptr));
    // The resource operands name surfaces; only the payload is read as values.
    for (const SBlockSource& source : row->payload)
    {
        if (sources[source.source])
            continue;
        sources[source.source].emplace(scope);
        TARN_TRY(simd.LoadSource(source.source, *sources[source.source]));
    }

    CRefPtr<CIRSurfaceMessageInstructionLoomA> made;
    TARN_TRY(CreateSurfaceMessageInstruction(made, block.Pool(), row->ir, GetPlatform(), GetExecutionWidth(), g_cBlockValueRows));
    uint32_t slot = 0;
    for (const SBlockSource& source : row->payload)
    {
        TARN_REQUIRE(slot < made->GetSourceCount());
        made->Source(slot++).SetRegister(sources[source.source]->GetRegister(0, 0, source.channel));
    }
    response.AllocateRegisters();
    payload.AllocateRegisters();
    made->SetDestinationRegister(0, response.GetRegister(0, 0, 0));
    made->SetDestinationRegister(1, payload.GetRegister(0, 0, 0));
    // The surfaces, in order; the last resource operand is the sampler.
    made->SetFirstSurfaceIndex(il.GetSourceRegister(0).number);
    if (row->resources > 2)
        made->SetSecondSurfaceIndex(il.GetSourceRegister(1).number);
    if (row->resources > 3)
        made->SetThirdResource(il.GetSourceRegister(2).number);
    made->SetChannelGroup(0);
    TARN_TRY(block.AppendInstruction(std::move(made)));

    // The response into the destination's channels, and two more into the second destination.
    const auto part = [&](uint32_t value) -> CIRDestination {
        return IRRegister(value < 4 ? result.GetRegister(0, 0, value) : second.GetRegister(0, 0, value - 4));
    };
    const SIRRegister whole = IRRegister(response.GetRegister(0, 0, 0));
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(g_cBlockValueRows);
    if (hasSecond)
        TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4), part(5)}, whole, g_cBlockValueRows));
    else
        TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3)}, whole, g_cBlockValueRows));
    TARN_TRY(simd.StoreDestination(result));
    if (!hasSecond)
        return scope.Status();
    // The messages of three surfaces answer two further values, those of two only one.
    const uint32_t zeroed = row->resources == 4 ? 0b1100 : 0b1110;
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzleByte(second, zeroed), {}, SOperandRecord::InitImmediateBits(0)));
    return simd.StoreDestination(second);
}

} // namespace TARN
