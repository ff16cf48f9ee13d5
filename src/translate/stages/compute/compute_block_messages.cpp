// Block reads and writes of linear buffers: each instance of the program moves its lanes' values, up to eight, as a run of
// whole registers. Instance i starts width x i elements further on. A read of several values arrives in one block, which
// a split hands to the components of the destinations.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator_loom_a.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>

#include <array>
#include <bit>
#include <utility>

namespace TARN
{

namespace
{

// Channels of the address operand. A linear message takes its byte offset from the first and, when
// no binding index is fixed, its surface from the second. An image message reads x and y of its
// origin from the same two.
constexpr uint32_t g_cOffsetChannel = 0;
constexpr uint32_t g_cSurfaceChannel = 1;
/// A write addresses the buffer in units of sixteen bytes.
constexpr uint32_t g_cWriteOffsetShift = 4;

/// The bytes of one element of a value of the operand's precision: 4, or 2 for the 16-bit forms.
uint32_t ElementBytesOf(IL_PRECISION precision)
{
    return precision == IL_PRECISION::BITS_16 ? 2 : 4;
}

/// The bytes of an element of a block message's selector; none for a selector that no block message has.
std::optional<uint32_t> ElementBytesOf(OPERAND_SELECTOR selector)
{
    switch (selector)
    {
    case OPERAND_SELECTOR::FULL: return 4;
    case OPERAND_SELECTOR::BITS16: return 2;
    case OPERAND_SELECTOR::BITS8: return 1;
    default: return std::nullopt;
    }
}

/// A block's extent: (width in bytes - 1) with (rows - 1) in the high half.
constexpr uint32_t ExtentOf(uint32_t widthBytes, uint32_t rows)
{
    // Both halves store the size less one, so neither argument may be 0: it would wrap around. A
    // block of 16 bytes by 4 rows gives 15 | 3 << 16 = 0x3000F.
    return (widthBytes - 1) | (rows - 1) << 16;
}
/// A rectangle arrives in registers of eight elements, whatever their size.
constexpr uint32_t g_cElementsPerDataRegister = 8;

} // namespace

// Spreads a block that arrived in consecutive registers over the channels of the target
// temporaries, for one instance. Value n goes to target n / 4, channel n % 4, so value 5 lands in
// channel 1 of the second target. A single value needs no split, and callers write it straight to
// its target.
ErrorCode CComputeShaderTranslator::EmitSplitToReferences(std::span<CTemporary* const> targets, uint32_t whole, uint32_t count,
                                                          const SLanes& lanes)
{
    CEmitScope& scope = *m_simd->GetCurrentScope();
    TARN_REQUIRE(count >= 2 && count <= MAX_BLOCK_VALUES && count <= targets.size() * g_cChannelCount);
    const auto part = [&](uint32_t value) -> CIRDestination {
        // The array below has a fixed size, so this also runs for values past count. They get a
        // filler register, since indexing targets with them could run past its end, and the span
        // passed on leaves them out.
        if (value >= count)
            return IRRegister(whole);
        return IRRegister(targets[value / g_cChannelCount]->GetRegister(lanes.instance, lanes.half, value % g_cChannelCount));
    };
    const auto parts = [&]<size_t... value>(std::index_sequence<value...>)
    {
        return std::array<CIRDestination, sizeof...(value)>{part(value)...};
    }
    (std::make_index_sequence<MAX_BLOCK_VALUES>());
    const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
    return ir.SplitFrom(IR_OPCODE::SPLIT, std::span(parts).first(count), IRRegister(whole), lanes.rows);
}

// Emits one message for each instance of the program. A non-null data makes it a write, and then
// first and second are not touched. A read needs first, and second as well once more than four
// values are asked for.
ErrorCode CComputeShaderTranslator::EmitLinearBlockMessage(const SBlockMessage& message, const SOperandRecord& address,
                                                           const SOperandRecord* data, CTemporary* first, CTemporary* second)
{
    CEmitScope& scope = *m_simd->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const bool isWrite = data != nullptr;
    CTemporary offset(scope, {.components = 1});
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const CIRBuilder at = ir.At(lanes);
        const uint32_t offsetRegister = offset.GetRegister(instance, 0, 0);
        SIRRegister start = IRRegister(address.GetInstanceRegister(instance, g_cOffsetChannel));
        // Instance 0 uses the address as it is. For the others the step is in bytes: with 16 lanes
        // of dwords, instance 1 adds 16 x 1 x 4 = 64. The sum goes to a temporary, so the address
        // operand stays intact for the remaining instances.
        if (instance > 0)
        {
            TARN_TRY(at.Alu(IR_OPCODE::ADD_I32, IRRegister(offsetRegister), start,
                            IRImmediate(lanes.width * instance * message.elementBytes)));
            start = IRRegister(offsetRegister);
        }
        if (isWrite)
        {
            // The shift has to follow the addition, because the step of the instance is counted in
            // bytes. A start of 64 becomes 4, in units of sixteen bytes.
            TARN_TRY(at.Alu(IR_OPCODE::SHR, IRRegister(offsetRegister), start, IRImmediate(g_cWriteOffsetShift)));
            start = IRRegister(offsetRegister);
        }

        CRefPtr<CIRBlockMessageInstructionLoomA> block;
        TARN_TRY(CreateBlockMessageInstruction(block, scope.Pool(), isWrite ? IR_OPCODE::STORE_BLOCK : IR_OPCODE::LOAD_BLOCK,
                                               GetPlatform(), lanes.width, lanes.rows, lanes.rows * message.valueCount));
        // A binding index known at compile time goes in as an immediate. Otherwise the surface is
        // read from the second channel of the address, so that channel must then hold it.
        SIROperand& surface = block->Source(0);
        if (message.bindingIndex)
            surface.SetImmediate(*message.bindingIndex);
        else
            surface.SetRegister(address.GetInstanceRegister(instance, g_cSurfaceChannel));
        block->Source(1).SetRegister(start.number);
        block->Source(2).SetRegister(m_computeMap->GetCachedRegister1());
        const bool isSingle = message.valueCount == 1;
        if (isWrite)
        {
            // The values are words or dwords, as the offset of a later instance counts them.
            for (uint32_t value = 0; value < message.valueCount; ++value)
            {
                // The first three sources are the surface, the start and the cached register, so
                // the values begin at source 3. Value 5 comes from data[1], channel 1, and becomes
                // source 8.
                SIROperand& source = block->Source(3 + value);
                source.SetRegister(data[value >> 2].GetInstanceRegister(instance, value & 3));
                source.SetSelector(data[value >> 2].selector);
            }
        }
        else
            block->SetDestinationRegister(0, isSingle ? first->GetRegister(instance, 0, 0) : m_computeMap->GetMessageRegister());
        // The group has to be set before the append, which moves the instruction out of block.
        block->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(block)));
        // All instances load into the same message register. The split therefore has to come right
        // after each load, before the next instance overwrites the block.
        if (!isWrite && !isSingle)
        {
            CTemporary* const targets[] = {first, second};
            TARN_TRY(EmitSplitToReferences(targets, m_computeMap->GetMessageRegister(), message.valueCount, lanes));
        }
    }
    return scope.Status();
}

// Emits one message for each instance, for both shapes of image block: a non-zero widthBytes means
// a rectangle of fixed size, zero a run of rows that follows the lanes. Non-empty data makes it a
// write. The spans must cover the values that are moved, which for a rectangle are worked out here
// and not taken from valueCount.
ErrorCode CComputeShaderTranslator::EmitImageBlockMessage(const SImageBlockMessage& message, const SOperandRecord& address,
                                                          std::span<const SOperandRecord> data,
                                                          std::span<CTemporary* const> results)
{
    CEmitScope& scope = *m_simd->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const bool isWrite = !data.empty();
    const bool isRectangle = message.widthBytes != 0;
    const std::optional<uint32_t> elementBytes = ElementBytesOf(message.selector);
    // A run of rows moves dwords or words; a rectangle also bytes.
    TARN_REQUIRE(elementBytes && (isRectangle || *elementBytes != 1));
    CTemporary origin(scope, {.components = 1});
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const uint32_t rows = lanes.rows;
        // What the message moves: a row of each value for the lanes, or the rectangle in registers of eight elements,
        // rounded up to whole values of the lanes. The payload carries the rectangle's bytes.
        uint32_t values = message.valueCount;
        // These are the figures of a run of rows, where each value is one row of the image. With 8
        // lanes of dwords and 4 values the extent is 32 bytes by 4 rows. A rectangle replaces all
        // of them below.
        uint32_t dataRegisters = rows * values;
        uint32_t payloadRegisters = 0;
        uint32_t extent = ExtentOf(lanes.width * *elementBytes, message.valueCount);
        if (isRectangle)
        {
            const uint32_t bytes = message.widthBytes * message.height;
            // A rectangle 12 bytes wide and 6 rows high holds 72 bytes, or 18 dwords, which take 3
            // registers of eight elements. If a value of the lanes spans 2 registers, 3 is raised
            // to 4, and the message moves 2 values.
            dataRegisters = DivideRoundingUp(bytes / *elementBytes, g_cElementsPerDataRegister);
            if (dataRegisters % rows != 0)
                ++dataRegisters;
            values = dataRegisters / rows;
            // The payload is counted from the bytes and the data from the elements, so for bytes
            // and words the data can take more registers than the payload.
            payloadRegisters = DivideRoundingUp(bytes, g_cNativeRegisterSize);
            extent = ExtentOf(message.widthBytes, message.height);
        }
        TARN_REQUIRE(values != 0 && values <= MAX_BLOCK_VALUES);
        // Values are indexed by record and channel, four to a record. This check keeps the source
        // loop and the split below within the spans.
        TARN_REQUIRE(isWrite ? values <= data.size() * g_cChannelCount : values <= results.size() * g_cChannelCount);

        // A run of rows starts at the first lane of the instance.
        SIRRegister x = IRRegister(address.GetInstanceRegister(instance, g_cOffsetChannel));
        // The step is in bytes, like x itself: with 8 lanes of words, instance 1 starts 8 x 1 x 2
        // = 16 bytes further right. A rectangle keeps its origin, as its width does not depend on
        // the lanes.
        if (!isRectangle && instance > 0)
        {
            const uint32_t originRegister = origin.GetRegister(instance, 0, 0);
            TARN_TRY(ir.At(lanes).Alu(IR_OPCODE::ADD_I32, IRRegister(originRegister), x,
                                      IRImmediate(lanes.width * instance * *elementBytes)));
            x = IRRegister(originRegister);
        }

        CRefPtr<CIRBlockMessageInstructionLoomA> block;
        TARN_TRY(CreateBlockMessageInstruction(block, scope.Pool(),
                                               isWrite ? IR_OPCODE::STORE_BLOCK_RECT : IR_OPCODE::LOAD_BLOCK_RECT, GetPlatform(),
                                               lanes.width, rows, dataRegisters, payloadRegisters));
        block->Source(0).SetImmediate(message.bindingIndex);
        block->Source(1).SetRegister(x.number);
        // Here the second channel of the address is the y of the origin, in rows. The image itself
        // is given by the binding index in source 0.
        block->Source(2).SetRegister(address.GetInstanceRegister(instance, g_cSurfaceChannel));
        block->Source(3).SetRegister(m_computeMap->GetCachedRegister1());
        block->Source(4).SetImmediate(extent);
        const bool isSingle = values == 1;
        if (isWrite)
        {
            for (uint32_t value = 0; value < values; ++value)
            {
                // Five sources come before the values: image, x, y, cached register and extent.
                SIROperand& source = block->Source(5 + value);
                source.SetRegister(data[value / g_cChannelCount].GetInstanceRegister(instance, value % g_cChannelCount));
                source.SetSelector(message.selector);
            }
        }
        else
        {
            SIROperand& destination = block->Destination(0);
            block->SetDestinationRegister(0, isSingle ? results[0]->GetRegister(instance, 0, 0)
                                                      : m_computeMap->GetMessageRegister());
            destination.SetSelector(message.selector);
        }
        block->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(block)));
        // As with linear buffers, the message register is reused by the next instance, so its
        // values are handed out first.
        if (!isWrite && !isSingle)
            TARN_TRY(EmitSplitToReferences(results, m_computeMap->GetMessageRegister(), values, lanes));
    }
    return scope.Status();
}

// Checks a rectangle against the limits of the block message. The width comes in as elements and
// goes out as bytes, and the caller stores it in the message in that form. The height is in rows
// and stays as it is.
ErrorCode CComputeShaderTranslatorLoomA::CheckAccessLimits(uint32_t blockUnit, IL_PRECISION elementKind, uint32_t declaredCount,
                                                           uint32_t& width, uint32_t height) const
{
    // A block is at most 32 bytes wide, fewer rows the wider it is, no larger than the lanes can take, and whole dwords wide.
    const uint32_t elementBytes = elementKind == IL_PRECISION::BITS_8 ? 1 : elementKind == IL_PRECISION::BITS_16 ? 2 : 4;
    width *= elementBytes;
    TARN_REQUIRE(width <= 32);
    // The limits keep a block within 256 bytes: 4 x 64, 8 x 32, 16 x 16 or 32 x 8. A width between
    // two steps takes the limit of the wider one, so 12 bytes allow 16 rows.
    const uint32_t heightLimit = width <= 4 ? 64 : width <= 8 ? 32 : width <= 16 ? 16 : 8;
    TARN_REQUIRE(height <= heightLimit);
    const uint32_t lanes = 8u << static_cast<uint32_t>(GetComputeRegisterMap().GetSimdMode());
    // A declared count of 1 or 2 replaces the unit of the opcode; any other count, including 0 for
    // no declaration, leaves it in force. With 16 lanes, dwords and a unit of 4, the rectangle may
    // hold 16 x 4 x 4 = 256 bytes.
    const uint32_t units = declaredCount == 1 || declaredCount == 2 ? declaredCount : blockUnit;
    TARN_REQUIRE(width * height <= lanes * elementBytes * units);
    // The width is in bytes by now: 6 words make 12 bytes and pass, 5 words make 10 and fail.
    TARN_REQUIRE(width % 4 == 0);
    return ErrorCode::Ok();
}

// Works out the surface and the number of values, prepares the destinations, emits the messages
// and then stores the results. Source 0 is the address and source 1 the buffer.
ErrorCode CComputeShaderTranslatorLoomA::TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& surface = il.GetSourceRegister(1);
    const CShaderResourceDecl* resources = GetComputeShader().GetResourceDeclarations();
    const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
    SBlockMessage message = {.elementBytes = ElementBytesOf(il.GetDestinationRegister(0).precision)};
    switch (surface.type)
    {
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
        // The index is fixed only if there is no second buffer that could be meant. Otherwise
        // bindingIndex stays empty, and the message reads the surface from the address operand.
        if (CountDeclarations(GetComputeShader().GetConstantBufferDeclarations()) <= 1)
            message.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number);
        break;
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::UAV:
        // Resources and views are counted together, so one of each is already enough to leave the
        // index to the address operand.
        if (CountDeclarations(resources) + CountDeclarations(views) < 2)
            message.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number);
        break;
    default: return TARN_FAIL("a block load reads a buffer");
    }
    const bool isWide = il.GetOpcode() == IL_OPCODE::LOAD_BLOCK_BUFFER_X8;
    const uint32_t high = isWide ? ValueCountOf(il.GetDestinationRegister(1).writeMask) : 0;
    // Any value in the second destination makes the first count as a full four: a second mask that
    // counts 2 gives 4 + 2 = 6 values. With an empty second mask the first one decides alone.
    message.valueCount = high != 0 ? 4 + high : ValueCountOf(il.GetDestinationRegister(0).writeMask);
    TARN_REQUIRE(message.valueCount != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope);
    TARN_TRY(simd.LoadSource(0, address));
    CTemporary first(scope), second(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    // Both destinations are prepared before the message, which writes into the temporaries, and
    // stored after it. They share one predicate temporary.
    TARN_TRY(simd.PrepareDestination(0, first, &predicate));
    if (isWide)
        TARN_TRY(simd.PrepareDestination(1, second, &predicate));
    TARN_TRY(EmitLinearBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), nullptr, &first, &second));
    TARN_TRY(simd.StoreDestination(first));
    return isWide ? simd.StoreDestination(second) : scope.Status();
}

// Loads the values of a buffer store and describes them as operand records. The temporaries belong
// to the caller, whose scope keeps them until the message has been emitted.
ErrorCode CComputeShaderTranslator::LoadBlockWriteValues(const CShaderInstruction& il, bool isWide, CTemporary& low,
                                                         CTemporary& high, SOperandRecord (&data)[2])
{
    CSimdTranslator& simd = *GetSimdTranslator();
    TARN_TRY(simd.LoadSource(1, low));
    data[0] = CSimdTranslator::SourceOf(il, 1, low);
    // The second record stays empty for a narrow store. It is not read then, as such a store has
    // at most four values.
    data[1] = {};
    if (isWide)
    {
        TARN_TRY(simd.LoadSource(2, high));
        data[1] = CSimdTranslator::SourceOf(il, 2, high);
    }
    return ErrorCode::Ok();
}

// The write mask of the view counts the values. In the wide form it counts those of the second
// register, and the first always gives four: a count of 3 means 7 values. The binding index is
// fixed here, so the message does not look for a surface in the address.
ErrorCode CComputeShaderTranslatorLoomA::TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& surface = il.GetDestinationRegister(0);
    TARN_REQUIRE(surface.type == IL_REGISTER_TYPE::UAV);
    const bool isWide = il.GetOpcode() == IL_OPCODE::STORE_BLOCK_BUFFER_X8;
    const uint32_t count = ValueCountOf(surface.writeMask);
    TARN_REQUIRE(count != 0);
    const SBlockMessage message = {.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number),
                                   .valueCount = isWide ? 4 + count : count,
                                   .elementBytes = ElementBytesOf(il.GetSourceRegister(1).precision)};

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), low(scope), high(scope);
    TARN_TRY(simd.LoadSource(0, address));
    SOperandRecord data[2];
    TARN_TRY(LoadBlockWriteValues(il, isWide, low, high, data));
    return EmitLinearBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), data, nullptr, nullptr);
}

namespace
{

/// The values of each lane that a rectangle opcode moves at most; 0 for the linear image forms.
uint32_t RectangleUnitOf(IL_OPCODE opcode)
{
    // The result also tells the two kinds of image block apart for the callers: 0 makes them count
    // values from the write masks and skip the rectangle's size sources.
    switch (opcode)
    {
    case IL_OPCODE::LOAD_BLOCK_RECT_X4:
    case IL_OPCODE::STORE_BLOCK_RECT_X4: return 4;
    case IL_OPCODE::LOAD_BLOCK_RECT_X8:
    case IL_OPCODE::STORE_BLOCK_RECT_X8: return 8;
    case IL_OPCODE::LOAD_BLOCK_RECT_X16:
    case IL_OPCODE::STORE_BLOCK_RECT_X16: return 16;
    default: return 0;
    }
}

/// The IL sources of a rectangle load: the origin, the image, then its width in elements and its height in rows.
constexpr uint32_t g_cLoadRectangleSize = 2;
/// Those of a rectangle store: the origin, the width and the height, then the values.
constexpr uint32_t g_cStoreRectangleSize = 1;
constexpr uint32_t g_cStoreRectangleData = 3;
constexpr uint32_t g_cStoreRowsData = 1;

} // namespace

// Fills in the parts of the message that loads and stores share. For a run of rows it leaves the
// size at its default, and the caller sets valueCount. For a rectangle it sets the size in bytes
// and rows, and the number of values follows from that.
ErrorCode CComputeShaderTranslatorLoomA::DescribeImageBlock(const CShaderInstruction& il, uint32_t imageNumber,
                                                            uint32_t blockUnit, uint32_t firstSizeSource, IL_PRECISION precision,
                                                            SImageBlockMessage& message) const
{
    message.bindingIndex = GetKernel().GetBindingIndex(IL_REGISTER_TYPE::UAV, imageNumber);
    // The cast relies on the two enumerations using the same values for the same sizes.
    // EmitImageBlockMessage refuses a selector whose element size it does not know.
    message.selector = static_cast<OPERAND_SELECTOR>(precision);
    if (blockUnit == 0)
    {
        // A run of rows moves dwords or words.
        TARN_REQUIRE(precision != IL_PRECISION::BITS_8);
        return ErrorCode::Ok();
    }

    // The rectangle's size goes into the message, so it is known at compile time; an empty one has no extent.
    const uint32_t heightSource = firstSizeSource + 1;
    TARN_REQUIRE(il.GetSourceRegister(firstSizeSource).IsImmediate() && il.GetSourceRegister(heightSource).IsImmediate());
    uint32_t width = il.GetSourceImmediateValue(firstSizeSource, SHADER_CHANNEL::X);
    const uint32_t height = il.GetSourceImmediateValue(heightSource, SHADER_CHANNEL::X);
    TARN_REQUIRE(width != 0 && height != 0);
    const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
    const uint32_t declaredCount = views ? views->GetByteOrStructCount(imageNumber) : 0;
    // This call turns width from elements into bytes, so the assignment to widthBytes has to come
    // after it.
    TARN_TRY(CheckAccessLimits(blockUnit, precision, declaredCount, width, height));
    message.widthBytes = width;
    message.height = height;
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateImageBlockLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 is the origin (x in bytes, y in rows), source 1 the image.
    const SShaderSourceRegisterToken& image = il.GetSourceRegister(1);
    TARN_REQUIRE(image.type == IL_REGISTER_TYPE::UAV);
    const uint32_t unit = RectangleUnitOf(il.GetOpcode());
    const SHADER_MASK firstMask = il.GetDestinationRegister(0).writeMask;
    TARN_REQUIRE(firstMask != SHADER_MASK{});
    SImageBlockMessage message;
    TARN_TRY(DescribeImageBlock(il, image.number, unit, g_cLoadRectangleSize, il.GetDestinationRegister(0).precision, message));
    const uint32_t destinations = il.GetDestinationCount();
    // The bound keeps the destination index within the results array below, which has four
    // entries. A larger MAX_BLOCK_VALUES would need more of them.
    TARN_REQUIRE(destinations != 0 && destinations <= MAX_BLOCK_VALUES / g_cChannelCount);
    if (unit == 0)
    {
        // The second destination's highest channel counts values 5 to 8; without it the first's counts 1 to 4.
        const uint32_t high = destinations > 1 ? ValueCountOf(il.GetDestinationRegister(1).writeMask) : 0;
        message.valueCount = high != 0 ? g_cChannelCount + high : ValueCountOf(firstMask);
    }

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope);
    TARN_TRY(simd.LoadSource(0, address));
    CTemporary result0(scope), result1(scope), result2(scope), result3(scope);
    CTemporary* const results[] = {&result0, &result1, &result2, &result3};
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    for (uint32_t destination = 0; destination < destinations; ++destination)
        TARN_TRY(simd.PrepareDestination(destination, *results[destination], &predicate));
    // The empty data span marks a read. The results are cut to the destinations the instruction
    // has, so a rectangle with more values than they can hold is refused.
    TARN_TRY(
        EmitImageBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), {}, std::span(results).first(destinations)));
    for (uint32_t destination = 0; destination < destinations; ++destination)
        TARN_TRY(simd.StoreDestination(*results[destination]));
    return scope.Status();
}

// Loads every value operand first and then emits one store for each instance. The write mask
// matters for a run of rows, where it counts the values; a rectangle only needs it not to be
// empty.
ErrorCode CComputeShaderTranslatorLoomA::TranslateImageBlockStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Destination 0 is the image, a two-dimensional one; source 0 the origin, then the values, or of a rectangle first
    // its size.
    const SShaderDestinationRegisterToken& image = il.GetDestinationRegister(0);
    TARN_REQUIRE(image.type == IL_REGISTER_TYPE::UAV);
    const SHADER_RESOURCE_TYPE type = GetViewResourceType(image.number);
    TARN_REQUIRE(type == SHADER_RESOURCE_TYPE::TEXTURE_2D || type == SHADER_RESOURCE_TYPE::RESERVED_10);
    TARN_REQUIRE(image.writeMask != SHADER_MASK{});
    const uint32_t unit = RectangleUnitOf(il.GetOpcode());
    const uint32_t firstData = unit != 0 ? g_cStoreRectangleData : g_cStoreRowsData;
    const uint32_t sources = il.GetSourceCount();
    // The comparison comes first because the counts are unsigned: with too few sources the
    // subtraction would wrap around. It also ensures at least one record, and a non-empty data
    // span is what marks the message as a write.
    TARN_REQUIRE(sources > firstData && sources - firstData <= MAX_BLOCK_VALUES / g_cChannelCount);
    SImageBlockMessage message;
    TARN_TRY(
        DescribeImageBlock(il, image.number, unit, g_cStoreRectangleSize, il.GetSourceRegister(firstData).precision, message));
    if (unit == 0)
    {
        // The mask counts the values of the first register, 1 to 4, and with a second one 5 to 8.
        const uint32_t count = ValueCountOf(image.writeMask);
        message.valueCount = sources - firstData > 1 ? g_cChannelCount + count : count;
    }

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), value0(scope), value1(scope), value2(scope), value3(scope);
    CTemporary* const values[] = {&value0, &value1, &value2, &value3};
    TARN_TRY(simd.LoadSource(0, address));
    SOperandRecord data[MAX_BLOCK_VALUES / g_cChannelCount];
    const uint32_t records = sources - firstData;
    // Record 0 is the source at firstData: source 1 for a run of rows, source 3 for a rectangle,
    // after its width and height.
    for (uint32_t record = 0; record < records; ++record)
    {
        TARN_TRY(simd.LoadSource(firstData + record, *values[record]));
        data[record] = CSimdTranslator::SourceOf(il, firstData + record, *values[record]);
    }
    return EmitImageBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), std::span(data, records), {});
}

} // namespace TARN
