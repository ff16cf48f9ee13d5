// LoomB's surface-pair checks: a header block built from IL sources 0 and 2, then one pass over four elements (the X4
// forms) or two (the X8 forms). The first pass reads two blocks around an origin; each element is then checked, under the
// mask of its lanes, by a message to the two surfaces that reads those blocks as its edges, and its response goes to the
// destination. Each pass ends by storing its table of values to memory.
//
// The IL operands:
//
//     SURFACE_PAIR_CHECK_WIDE_X8 d0, s0, s1, s2, s3, t0, t1, t2, sampler    (also CHECK_X8)
//     SURFACE_PAIR_CHECK_WIDE_X4 d0, s0, s1, s2, s3, s4, s5, t2, sampler    (also CHECK_X4; t2 is both surfaces)
//         s0      x the header's control dword, z its packed words; y and w the origin of the reads, where a lane whose
//                 y is 0xFFFFFFFF takes no part in them
//         s1      the values of elements 0 to 3
//         s2      x and y two fields of the header; z the byte offset of the memory that takes the values, w its surface
//         s3      X8: the values of elements 4 to 7; X4: the header's two optional bytes
//         t0, t1  the two surfaces of the messages (X4: t2 for both); t2 the surface of the reads
//
// The wide forms build the header for wide checks, the others for narrow ones. The X4 forms send the short check (two
// dwords: the element's value and whether it matched), the X8 forms the long one (the four values of the pass).
//
// Routing between the steps: the header and the two blocks are registers of their own for each instance and half, the
// blocks written once by the first pass and read by the checks of both. A pass moves its four element values into the
// table, element k's check runs where an element up to k has matched (the last element: where it has matched itself),
// and each response is split at once, in the half that sent it, into the destination's four components and three more
// of a work temporary. Both are cleared first, so lanes that no check covers store 0. The table's entries 4 to 7 say
// for each element whether it matched (1) or not (0). Values read in halves are split before any mask opens, so that
// every half holds all lanes.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "native/encoding/field_codes.h"
#include "native/kernel/native_kernel.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/stages/compute/compute_translator_loom_b.h"

#include <tarn/shader_instruction.h>

#include <bit>
#include <optional>

namespace TARN
{

namespace
{

using SSurfaceCheck = CComputeShaderTranslatorLoomB::SSurfaceCheck;

constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;
/// The flag register entry that the header builders write.
constexpr uint32_t g_cHeaderFlagEntry = 1;
/// The header's control word and flag byte (bits 24-31) for narrow and for wide checks.
constexpr uint32_t g_cNarrowControl = 0x4000, g_cWideControl = 0;
constexpr uint32_t g_cNarrowFlags = 0x55u << 24, g_cWideFlags = 0x01u << 24;
/// The values of a check's response: four for the destination, three more for the work temporary.
constexpr uint32_t g_cResponseValues = 7;
constexpr uint32_t g_cDestinationValues = 4;
/// An origin of this value leaves the lane out of the reads.
constexpr uint32_t g_cNoOrigin = 0xFFFFFFFF;
/// The two blocks read around the origin, 64 bytes each: two rows of 32 bytes above it, and sixteen rows of 4 bytes
/// left of it, from eight rows above it on.
struct SBlockRect
{
    uint32_t height;
    uint32_t width;
};
constexpr SBlockRect g_cRowsAbove = {2, 32}, g_cColumnLeft = {16, 4};
constexpr int32_t g_cRowsAboveY = -2, g_cColumnLeftX = -4, g_cColumnLeftY = -8;
constexpr uint32_t g_cBlockRegisters = 2;
/// The sources of a check message: the header, its dwords, then the mode and the two edges.
constexpr uint32_t g_cShortCheckDwords = 2, g_cLongCheckDwords = 8;
/// The block reads' header comes from source 3 of the message, which takes the thread's payload header.
constexpr uint32_t g_cReadHeaderSource = 3;

} // namespace

ErrorCode CComputeShaderTranslatorLoomB::TranslateSurfacePairChecks(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    // The newest core has no surface unit of this kind.
    TARN_REQUIRE(GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::NEWEST);
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(
        IsAnyOf(opcode, SURFACE_PAIR_CHECK_WIDE_X8, SURFACE_PAIR_CHECK_WIDE_X4, SURFACE_PAIR_CHECK_X8, SURFACE_PAIR_CHECK_X4));
    SSurfaceCheck check;
    check.isWide = IsAnyOf(opcode, SURFACE_PAIR_CHECK_WIDE_X8, SURFACE_PAIR_CHECK_WIDE_X4);
    check.isSingle = IsAnyOf(opcode, SURFACE_PAIR_CHECK_WIDE_X4, SURFACE_PAIR_CHECK_X4);
    FindSurfaces(il, check.firstSurface, check.secondSurface);
    // The reads take the opcode's last surface.
    const uint32_t resources = GetOpcodeProperties(opcode).positions.resource;
    const uint32_t readSource = 31u - static_cast<uint32_t>(std::countl_zero(resources));
    const SShaderSourceRegisterToken& readSurface = il.GetSourceRegister(readSource);
    check.readSurface = GetKernel().GetBindingIndex(readSurface.type, readSurface.number);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope), rest(scope, {.components = g_cResponseValues - g_cDestinationValues});
    CTemporary control(scope), first(scope), fields(scope), second(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    TARN_TRY(LoadSurfacePairSources(il, {&control, &first, &fields, &second},
                                    {&check.control, &check.first, &check.fields, &check.second}));
    check.result = &result;
    check.rest = &rest;
    std::optional<CTemporary> table[SSurfaceCheck::TABLE_VALUES];
    for (uint32_t value = 0; value < SSurfaceCheck::TABLE_VALUES; ++value)
        check.table[value] = &table[value].emplace(scope, STemporaryShape{.components = 1});

    TARN_TRY(simd.EmitMov(COperandRef(result), {}, SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzleByte(rest, (1u << rest.GetComponentCount()) - 1), {},
                          SOperandRecord::InitImmediateBits(0)));
    SplitForHalves(scope, {&result, &rest});

    TARN_TRY(EmitCheckHeader(check));
    TARN_TRY(EmitCheckElements(check, 0));
    if (!check.isSingle)
        TARN_TRY(EmitCheckElements(check, 1));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomB::EmitCheckHeader(SSurfaceCheck& check)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRComputeAluInstruction> header;
        TARN_TRY(CreateComputeAluInstruction(header, scope.Pool(), IR_OPCODE::PARAM_HEADER_BUILD, GetPlatform(), lanes.width,
                                             lanes.rows));
        const uint32_t block = check.header[lanes.instance][lanes.half] = scope.NewVirtualRegister();
        header->SetDestinationRegister(0, block);
        header->SetFlagDestinationRegister(GetComputeRegisterMap().GetFlagRegister(g_cHeaderFlagEntry, lanes.instance));
        header->SetSource(0, check.control, false, X);
        header->SetSource(1, check.fields, false, X);
        header->SetSource(2, check.fields, false, Y);
        header->Source(3).SetImmediate(check.isWide ? g_cWideControl : g_cNarrowControl);
        header->Source(4).SetImmediate(check.isWide ? g_cWideFlags : g_cNarrowFlags);
        header->SetSource(5, check.control, false, Z);
        if (check.isSingle)
        {
            header->SetSource(6, check.second, false, X);
            header->SetSource(7, check.second, false, Y);
        }
        else
        {
            header->Source(6).SetRegisterCount(0);
            header->Source(7).SetRegisterCount(0);
        }
        header->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(header)));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitCheckElements(SSurfaceCheck& check, uint32_t pass)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CSimdTranslatorLoomA& branches = MaskBranches();
    CTemporary** const values = check.table;
    CTemporary** const matched = check.table + SSurfaceCheck::ELEMENTS;
    const SOperandRecord& elements = pass == 0 ? check.first : check.second;
    const SEmitModifiers notEqual = {.comparison = IL_COMPARISON::NOT_EQUAL};

    for (uint32_t element = 0; element < SSurfaceCheck::ELEMENTS; ++element)
        TARN_TRY(simd.EmitMov(COperandRef(*values[element]), {}, ReplicatedComponent(elements, element)));
    // The checks write the response register only under their masks.
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
        TARN_TRY(
            CIRBuilder(scope.Block(), GetPlatform()).At(lanes).Undefined(IR_OPCODE::UNDEF, IRRegister(map.GetMessageRegister())));

    if (pass == 0)
        TARN_TRY(ReadBlocksAroundOrigin(scope, check));

    CTemporary matches(scope, {.components = 1, .rows = 1}), mask(scope, {.components = 1, .rows = 1});
    CTemporary seen(scope, {.components = 1});
    for (uint32_t element = 0; element < SSurfaceCheck::ELEMENTS; ++element)
    {
        const bool isLast = element + 1 == SSurfaceCheck::ELEMENTS;
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(matches), notEqual, SOperandRecord(*values[element]),
                                  SOperandRecord::InitImmediateBits(0)));
        TARN_TRY(simd.EmitUnaryKind0(IR_OPCODE::FLAG_TO_LANES, COperandRef(*matched[element]), {}, SOperandRecord(matches)));
        if (!isLast)
        {
            const SOperandRecord before = element == 0 ? SOperandRecord::InitImmediateBits(0) : SOperandRecord(seen);
            TARN_TRY(simd.EmitBinary(IR_OPCODE::OR, COperandRef(seen), {}, before, SOperandRecord(*matched[element])));
            TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(mask), notEqual, SOperandRecord(seen),
                                      SOperandRecord::InitImmediateBits(0)));
        }
        // A full-width read joins a value's halves, so each masked check splits what it reads anew.
        SplitForHalves(scope, {values[0], values[1], values[2], values[3], matched[element]});
        TARN_TRY(branches.EmitIf(isLast ? matches : mask, false, 0));
        const uint32_t index = pass * SSurfaceCheck::ELEMENTS + element;
        for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
            TARN_TRY(EmitElementCheck(scope, check, lanes, index, element));
        TARN_TRY(branches.EmitEndIf(scope.Block()));
    }
    return EmitCheckResponseStores(check);
}

ErrorCode CComputeShaderTranslatorLoomB::ReadBlocksAroundOrigin(CEmitScope& scope, SSurfaceCheck& check)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdTranslatorLoomA& branches = MaskBranches();
    const SEmitModifiers notEqual = {.comparison = IL_COMPARISON::NOT_EQUAL};
    CTemporary reads(scope, {.components = 1, .rows = 1});
    CTemporary originX(scope, {.components = 1}), originY(scope, {.components = 1});
    CTemporary aboveY(scope, {.components = 1}), leftX(scope, {.components = 1}), leftY(scope, {.components = 1});
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform()).At(lanes).Rows(lanes.rows * g_cBlockRegisters);
        check.rowsAbove[lanes.instance][lanes.half] = scope.NewVirtualRegister();
        check.columnLeft[lanes.instance][lanes.half] = scope.NewVirtualRegister();
        TARN_TRY(ir.Undefined(IR_OPCODE::UNDEF, IRRegister(check.rowsAbove[lanes.instance][lanes.half])));
        TARN_TRY(ir.Undefined(IR_OPCODE::UNDEF, IRRegister(check.columnLeft[lanes.instance][lanes.half])));
    }
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(reads), notEqual, ReplicatedComponent(check.control, Y),
                              SOperandRecord::InitImmediateBits(g_cNoOrigin)));
    TARN_TRY(branches.EmitIf(reads, false, 0));
    TARN_TRY(simd.EmitMov(COperandRef(originX), {}, ReplicatedComponent(check.control, Y)));
    TARN_TRY(simd.EmitMov(COperandRef(originY), {}, ReplicatedComponent(check.control, W)));
    const auto offset = [&](CTemporary& target, CTemporary& from, int32_t by) {
        return simd.EmitBinary(IR_OPCODE::ADD_I32, COperandRef(target), {}, SOperandRecord(from),
                               SOperandRecord::InitImmediateBits(static_cast<uint32_t>(by)));
    };
    TARN_TRY(offset(aboveY, originY, g_cRowsAboveY));
    TARN_TRY(offset(leftX, originX, g_cColumnLeftX));
    TARN_TRY(offset(leftY, originY, g_cColumnLeftY));
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        TARN_TRY(EmitBlockRectRead(lanes, check.rowsAbove[lanes.instance][lanes.half], SOperandRecord(originX),
                                   SOperandRecord(aboveY), g_cRowsAbove.height, g_cRowsAbove.width, check.readSurface));
        TARN_TRY(EmitBlockRectRead(lanes, check.columnLeft[lanes.instance][lanes.half], SOperandRecord(leftX),
                                   SOperandRecord(leftY), g_cColumnLeft.height, g_cColumnLeft.width, check.readSurface));
    }
    TARN_TRY(branches.EmitEndIf(scope.Block()));
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitElementCheck(CEmitScope& scope, SSurfaceCheck& check, const SLanes& lanes,
                                                          uint32_t index, uint32_t element)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CTemporary** const values = check.table;
    CTemporary** const matched = check.table + SSurfaceCheck::ELEMENTS;
    const IR_OPCODE checkOpcode = check.isSingle ? IR_OPCODE::SURFACE_PAIR_CHECK_SHORT : IR_OPCODE::SURFACE_PAIR_CHECK_LONG;
    const uint32_t dwords = check.isSingle ? g_cShortCheckDwords : g_cLongCheckDwords;
    CRefPtr<CIRComputeAluInstruction> header;
    TARN_TRY(CreateComputeAluInstruction(header, scope.Pool(), IR_OPCODE::PARAM_HEADER_SET_BYTES, GetPlatform(), lanes.width,
                                         lanes.rows));
    const uint32_t elementHeader = scope.NewVirtualRegister();
    header->SetDestinationRegister(0, elementHeader);
    header->Source(0).SetRegister(check.header[lanes.instance][lanes.half]);
    header->Source(1).SetImmediate(index);
    header->SetSource(2, SOperandRecord(*values[element]), false, 0);
    header->SetChannelGroup(lanes.ChannelGroup());
    TARN_TRY(scope.Block().AppendInstruction(std::move(header)));

    CRefPtr<CIRSurfaceMessageInstructionLoomA> message;
    TARN_TRY(CreateSurfaceMessageInstruction(message, scope.Pool(), checkOpcode, GetPlatform(), lanes.width, lanes.rows));
    message->SetDestinationRegister(0, map.GetMessageRegister());
    message->SetDestinationRegister(1, scope.NewVirtualRegister());
    message->Source(0).SetRegister(elementHeader);
    if (check.isSingle)
    {
        message->SetSource(1, SOperandRecord(*values[element]), false, 0);
        message->SetSource(2, SOperandRecord(*matched[element]), false, 0);
    }
    else
    {
        for (uint32_t each = 0; each < g_cLongCheckDwords; ++each)
        {
            if (each < SSurfaceCheck::ELEMENTS)
                message->SetSource(1 + each, SOperandRecord(*values[each]), false, 0);
            else
                message->Source(1 + each).SetRegisterCount(0);
        }
    }
    message->Source(1 + dwords).SetImmediate(index);
    SIROperand& above = message->Source(2 + dwords);
    above.SetRegister(check.rowsAbove[lanes.instance][lanes.half]);
    above.SetRegisterCount(lanes.rows * g_cBlockRegisters);
    SIROperand& left = message->Source(3 + dwords);
    left.SetRegister(check.columnLeft[lanes.instance][lanes.half]);
    left.SetRegisterCount(lanes.rows * g_cBlockRegisters);
    message->SetFirstSurfaceIndex(check.firstSurface);
    message->SetSecondSurfaceIndex(check.secondSurface);
    message->SetChannelGroup(lanes.ChannelGroup());
    TARN_TRY(scope.Block().AppendInstruction(std::move(message)));

    // The response into the destination and the work temporary, in the half that it answers.
    TARN_TRY(EmitResponseSplit(lanes, map.GetMessageRegister(), *check.result, *check.rest));
    return ErrorCode::Ok();
}

void CComputeShaderTranslatorLoomB::SplitForHalves(CEmitScope& scope, std::initializer_list<CTemporary*> values)
{
    for ([[maybe_unused]] const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        for (CTemporary* value : values)
        {
            for (uint32_t component = 0; component < value->GetComponentCount(); ++component)
                value->PrepareComponentRead(component);
        }
    }
}

ErrorCode CComputeShaderTranslatorLoomB::EmitResponseSplit(const SLanes& lanes, uint32_t whole, CTemporary& first,
                                                           CTemporary& second)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, scope.Pool(), IR_OPCODE::SPLIT, GetPlatform(), lanes.width,
                                    g_cResponseValues * lanes.rows, lanes.rows));
    split->Source(0).SetRegister(whole);
    for (uint32_t value = 0; value < g_cResponseValues; ++value)
    {
        const bool isFirst = value < g_cDestinationValues;
        split->SetDestination(value, COperandRef(isFirst ? first : second), false,
                              isFirst ? value : value - g_cDestinationValues);
    }
    split->SetChannelGroup(lanes.ChannelGroup());
    return scope.Block().AppendInstruction(std::move(split));
}

ErrorCode CComputeShaderTranslatorLoomB::EmitBlockRectRead(const SLanes& lanes, uint32_t target, const SOperandRecord& originX,
                                                           const SOperandRecord& originY, uint32_t height, uint32_t width,
                                                           uint32_t surface)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const uint32_t bytes = height * width;
    const uint32_t registers = DivideRoundingUp(bytes, g_cNativeRegisterSize);
    CRefPtr<CIRBlockMessageInstructionLoomA> read;
    TARN_TRY(CreateBlockMessageInstruction(read, scope.Pool(), IR_OPCODE::LOAD_BLOCK_RECT, GetPlatform(), lanes.width, lanes.rows,
                                           registers, registers));
    read->SetDestinationRegister(0, target);
    read->Source(0).SetImmediate(surface);
    read->SetSource(1, originX, false, 0);
    read->SetSource(2, originY, false, 0);
    read->Source(g_cReadHeaderSource).SetRegister(GetComputeRegisterMap().GetCachedRegister1());
    // The extent: the last byte of a row in the low word, the last row in the high one.
    read->Source(4).SetImmediate((width - 1) | (height - 1) << 16);
    read->SetChannelGroup(lanes.ChannelGroup());
    return scope.Block().AppendInstruction(std::move(read));
}

ErrorCode CComputeShaderTranslatorLoomB::EmitCheckResponseStores(const SSurfaceCheck& check)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    CTemporary address(scope);
    const SResponseAddress target = {.address = &address, .step = GetExecutionWidth() * 4};
    TARN_TRY(EmitResponseAddress(check.fields, target));
    if (check.isSingle)
        TARN_TRY(EmitAddressAdvance(target, IRImmediate(target.step)));
    const auto store = [&](std::initializer_list<uint32_t> entries) {
        for (const uint32_t entry : entries)
        {
            TARN_TRY(EmitResponseStore(target, *check.table[entry], 0));
            TARN_TRY(EmitAddressAdvance(target, IRImmediate(target.step)));
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(store({1, 3, 5, 7}));
    if (!check.isSingle)
        TARN_TRY(store({0, 2, 4}));
    return scope.Status();
}

} // namespace TARN
