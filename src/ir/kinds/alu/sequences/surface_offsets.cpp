// Address arithmetic on payload registers, done once for the thread.
#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

namespace
{

/// The byte offset of each group of 2 x 2 pixels in a surface of 4096-byte tiles, 64 bytes by 64 rows. Within a tile the bits
/// of the column x and the row y lie, from bit 11 down: x5 x4 x3 y5 y4 y3 y2 x2 y1 x1 y0 x0.
class CTiledOffsets
{
public:
    explicit CTiledOffsets(const CLowering& lower)
        : m_lower(lower), m_groupCount(lower.Width() / PIXELS_PER_GROUP), m_groups(lower.Emit().Width(m_groupCount).NoMask())
    {
    }

    ErrorCode EmitRowPart() const;
    ErrorCode EmitColumnPart() const;
    ErrorCode EmitSum(bool swizzlesOffsets) const;
    ErrorCode EmitResult() const;

private:
    static constexpr uint32_t PIXELS_PER_GROUP = 4;
    static constexpr uint32_t TILE_SHIFT = 6, WITHIN_TILE = 63, TILE_BYTES_SHIFT = 12;
    /// Words of source 1.
    static constexpr uint32_t FIRST_COLUMN = 4, FIRST_ROW = 5, PIXEL_MASK = 14;
    /// What a group without an enabled pixel gets.
    static constexpr uint32_t NO_OFFSET = 1;

    /// The scratch destinations. Each has four slots of one dword a group.
    enum TEMPORARY : uint32_t
    {
        TILE_ROW = 1,
        ROW,
        ROW_BITS,
        COLUMN,
        TILE_COLUMN,
        COLUMN_BITS,
    };

    CNativeOperand Slot(TEMPORARY temporary, uint32_t slot) const
    {
        const uint32_t dword = slot * m_groupCount;
        const CNativeOperand operand = m_lower.DestinationBase(temporary, dword / 8).UD(dword % 8);
        return m_groupCount == 2 ? operand.Region(1, 1, 0) : operand;
    }

    /// One word of each group's dword.
    CNativeOperand Words(const CNativeOperand& dwords, uint32_t first) const
    {
        return dwords.UW(first).Region(m_groupCount == 2 ? SRegion{2, 1, 0} : SRegion{8, 4, 2});
    }

    CNativeOperand AsOneRow(const CNativeOperand& slot) const { return slot.Region(m_groupCount, m_groupCount, 1); }
    CNativeOperand Offset() const { return AsOneRow(Slot(COLUMN_BITS, 3)); }
    ErrorCode EmitUpperBits(TEMPORARY bits, const CNativeOperand& coordinate, uint32_t shift) const;

    const CLowering& m_lower;
    uint32_t m_groupCount;
    CNativeEmitter m_groups;
};

/// Joins the three low bits, which lie spread in slots 0 to 2, with bits 3 to 5 of the coordinate, in slot 1.
ErrorCode CTiledOffsets::EmitUpperBits(TEMPORARY bits, const CNativeOperand& coordinate, uint32_t shift) const
{
    TARN_TRY(m_groups.Or(Slot(bits, 3), Slot(bits, 0), Slot(bits, 1)));
    TARN_TRY(m_groups.Or(Slot(bits, 0), Slot(bits, 3), Slot(bits, 2)));
    TARN_TRY(m_groups.And(Slot(bits, 3), coordinate, Imm(0x38u)));
    TARN_TRY(m_groups.Shl(Slot(bits, 2), Slot(bits, 3), Imm(shift)));
    return m_groups.Or(Slot(bits, 1), Slot(bits, 2), Slot(bits, 0));
}

ErrorCode CTiledOffsets::EmitRowPart() const
{
    const CNativeOperand pitch = m_lower.DestinationBase(TILE_ROW).UD(7), tileRowBytes = pitch.UD(6);
    const CNativeOperand rows = Words(m_lower.SourceBase(1), FIRST_ROW), row = Slot(ROW, 0);
    TARN_TRY(m_lower.Single().Mov(pitch, m_lower.SourceBase(0)));
    TARN_TRY(m_lower.Single().Shl(tileRowBytes, pitch, Imm(TILE_SHIFT)));
    TARN_TRY(m_groups.And(row, rows, Imm(WITHIN_TILE)));
    TARN_TRY(m_groups.Shr(Slot(TILE_ROW, 0), rows, Imm(TILE_SHIFT)));
    TARN_TRY(m_groups.Mul(Slot(TILE_ROW, 1), tileRowBytes.Scalar(), Words(Slot(TILE_ROW, 0), 0)));

    for (uint32_t bit = 0; bit < 3; ++bit)
        TARN_TRY(m_groups.And(Slot(ROW_BITS, bit + 1), row, Imm(1u << bit)));
    for (uint32_t bit = 0; bit < 3; ++bit)
        TARN_TRY(m_groups.Shl(Slot(ROW_BITS, bit), Slot(ROW_BITS, bit + 1), Imm(bit + 1)));
    return EmitUpperBits(ROW_BITS, row, 3);
}

ErrorCode CTiledOffsets::EmitColumnPart() const
{
    const CNativeOperand columns = Words(m_lower.SourceBase(1), FIRST_COLUMN), column = Slot(COLUMN, 0);
    TARN_TRY(m_groups.And(column, columns, Imm(WITHIN_TILE)));
    TARN_TRY(m_groups.Shr(Slot(TILE_COLUMN, 0), columns, Imm(TILE_SHIFT)));
    TARN_TRY(m_groups.Shl(Slot(TILE_COLUMN, 1), Slot(TILE_COLUMN, 0), Imm(TILE_BYTES_SHIFT)));

    TARN_TRY(m_groups.And(Slot(COLUMN_BITS, 0), column, Imm(1u)));
    for (uint32_t bit = 1; bit < 3; ++bit)
        TARN_TRY(m_groups.And(Slot(COLUMN_BITS, bit + 1), column, Imm(1u << bit)));
    for (uint32_t bit = 1; bit < 3; ++bit)
        TARN_TRY(m_groups.Shl(Slot(COLUMN_BITS, bit), Slot(COLUMN_BITS, bit + 1), Imm(bit)));
    return EmitUpperBits(COLUMN_BITS, column, 6);
}

ErrorCode CTiledOffsets::EmitSum(bool swizzlesOffsets) const
{
    const CNativeOperand withinTile = Slot(COLUMN_BITS, 0), tileBase = Slot(COLUMN_BITS, 1);
    TARN_TRY(m_groups.Or(withinTile, Slot(COLUMN_BITS, 1), Slot(ROW_BITS, 1)));
    TARN_TRY(m_groups.Add(tileBase, Slot(TILE_COLUMN, 1), Slot(TILE_ROW, 1)));
    TARN_TRY(m_groups.Add(Offset(), tileBase, withinTile));
    if (!swizzlesOffsets)
        return ErrorCode::Ok();

    // Bit 9 flips bit 6.
    const CNativeOperand flip = AsOneRow(Slot(ROW, 0));
    TARN_TRY(m_groups.And(flip, Offset(), Imm(1u << 9)));
    TARN_TRY(m_groups.Shr(flip, flip, Imm(3u)));
    return m_groups.Xor(Offset(), Offset(), flip);
}

ErrorCode CTiledOffsets::EmitResult() const
{
    const CNativeOperand result = m_lower.DestinationBase(0), groupPixels = m_lower.DestinationBase(TILE_ROW);
    TARN_TRY(m_groups.Width(8).Mov(result, Imm(NO_OFFSET)));
    for (uint32_t group = 0; group < m_groupCount; ++group)
        TARN_TRY(m_lower.Single().And(groupPixels.UD(group), m_lower.SourceBase(1).UW(PIXEL_MASK),
                                      Imm(0xFu << PIXELS_PER_GROUP * group)));

    const uint32_t flag = m_lower.Instruction().FlagDestination().Register();
    const CNativeEmitter test = m_groups.Width(m_lower.Width()).Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, flag);
    TARN_TRY(test.Cmp(Null(), groupPixels.Region(4, 4, 1), Imm(0u)));
    return m_groups.Predicate(flag).Mov(result, Offset());
}

} // namespace

ErrorCode EmitTiledGroupOffsets(const CLowering& lower, bool swizzlesOffsets)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CTiledOffsets offsets(lower);
    TARN_TRY(offsets.EmitRowPart());
    TARN_TRY(offsets.EmitColumnPart());
    TARN_TRY(offsets.EmitSum(swizzlesOffsets));
    return offsets.EmitResult();
}

// The thread's offset was formed as thread * (size + 1) * 1024, and has to be thread * (1024 << size).
ErrorCode EmitThreadOffsetRescale(const CLowering& lower)
{
    constexpr uint32_t sizeDword = 3, offsetDword = 5, spareDword = 7;
    constexpr uint32_t sizeMask = 0xF, threadMask = 0xFF, unit = 1024;
    TARN_REQUIRE(lower.Width() == 8);

    const CNativeOperand header = lower.SourceBase(0), copy = lower.DestinationBase(0);
    const CNativeOperand oldOffset = header.UD(offsetDword), offset = copy.UD(offsetDword);
    // Two dwords of the copy serve as scratch, and get their values back at the end.
    const CNativeOperand size = copy.UD(sizeDword), work = copy.UD(spareDword);
    const CNativeEmitter single = lower.Single();
    TARN_TRY(single.Width(8).Mov(copy, header));

    TARN_TRY(single.And(offset, oldOffset, Imm(~(unit - 1))));
    TARN_TRY(single.And(size, header.UD(sizeDword), Imm(sizeMask)));
    TARN_TRY(single.And(work, oldOffset, Imm(threadMask)));
    TARN_TRY(single.Add(size, size, Imm(1u)));
    TARN_TRY(single.Mul(work, size, work));
    TARN_TRY(single.Mul(work, work, Imm(unit)));
    TARN_TRY(single.SubBorrow(offset, offset, work));

    TARN_TRY(single.Mov(work, Imm(unit / 2)));
    TARN_TRY(single.Shl(size, work, size));
    TARN_TRY(single.And(work, oldOffset, Imm(threadMask)));
    TARN_TRY(single.Mul(size, size, work));
    TARN_TRY(single.Add(offset, offset, size));

    TARN_TRY(single.And(work, oldOffset, Imm(unit - 1)));
    TARN_TRY(single.Or(offset, offset, work));
    TARN_TRY(single.Mov(size, header.UD(sizeDword)));
    return single.Mov(work, header.UD(spareDword));
}

} // namespace TARN
