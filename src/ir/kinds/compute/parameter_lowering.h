// The terms in which parameter blocks are written: a source is one small value, an immediate or the low part of a dword, and
// goes into one field of a run of registers.
#pragma once

#include "ir/lowering/lowering.h"

#include <span>

namespace TARN
{

// Where a parameter block keeps its fields. Its first register holds the window's offsets (in dword 0: y in the high word, x in
// the low one), steps and size, the mode bits and the block's coordinates; its second register holds three dwords of flag bits
// and a value. Each number counts elements of the named type within its register.

/// The dword of a block's first register that holds its mode bits.
inline constexpr uint32_t g_cBlockControlDword = 3;
/// The dword of a block's first register that holds the window's steps, a byte for each direction.
inline constexpr uint32_t g_cWindowStepsDword = 2;
/// The dword of a block's first register whose high word holds the window's size, a byte for each direction.
inline constexpr uint32_t g_cWindowSizeDword = 5;
/// The words of a block's first register that hold its x and y.
inline constexpr uint32_t g_cBlockXWord = 4;
inline constexpr uint32_t g_cBlockYWord = 5;
/// The dwords of a block's second register that hold flag bits: the first, the one that the mode set-up fills and the last.
inline constexpr uint32_t g_cFirstFlagsDword = 0;
inline constexpr uint32_t g_cModeFlagsDword = 1;
inline constexpr uint32_t g_cLastFlagsDword = 7;
/// The dword of a block's second register that holds the value set beside a flag.
inline constexpr uint32_t g_cBlockValueDword = 3;
/// The two dwords after a block's two registers (or in the first register of the table that goes with it) that hold the table's
/// extent: the first of them.
inline constexpr uint32_t g_cTableExtentDword = 3;

/// The area around a block that a surface message works on.
struct SWindow
{
    int16_t offsetX = 0;
    int16_t offsetY = 0;
    uint16_t size = 0;  ///< a byte for each direction
    uint16_t steps = 0; ///< likewise
    uint8_t start = 0;  ///< four bits for each direction
};

inline constexpr SWindow g_cSmallWindow = {-2, -2, 0x1414, 0x0101, 0};
inline constexpr SWindow g_cMediumWindow = {-4, -4, 0x1818, 0x0404, 0};
inline constexpr SWindow g_cLargeWindow = {-16, -12, 0x2830, 0x3030, 0};

/// The four dwords that the table of the smallest window repeats, and the last dword of that table.
inline constexpr uint32_t g_cSmallWindowPattern[] = {0x01010101, 0x10010101, 0x0F0F0F0F, 0x100F0F0F};
inline constexpr uint32_t g_cSmallWindowEnd = 0x000F0F0F;
/// The dword of that table's second register that holds its last dword; the dwords after it are zero.
inline constexpr uint32_t g_cSmallWindowEndDword = 3;
/// The full table fills its second register up to this dword; the two after it are zero.
inline constexpr uint32_t g_cFullTableEndDword = 6;
/// The only dword in the table of the next larger window.
inline constexpr uint32_t g_cMediumWindowTable = 0x000F1001;

/// Dword `index` of a run of registers.
constexpr CNativeOperand DwordOfBlock(const CNativeOperand& block, uint32_t index)
{
    return (block + index / 8).UD(index % 8);
}

class CParameterLowering : public CLowering
{
public:
    using CLowering::CLowering;

    bool IsImmediate(uint32_t source) const { return Instruction().Source(source).IsImmediate(); }
    uint32_t Immediate(uint32_t source) const { return Instruction().Source(source).Immediate(); }
    bool IsZero(uint32_t source) const { return IsImmediate(source) && Immediate(source) == 0; }
    /// Whether an optional source has been set.
    bool IsGiven(uint32_t source) const { return IsImmediate(source) || Instruction().Source(source).IsPresent(); }

    // A source from its element on. An immediate word or byte is a UW, and an immediate qword a UD.
    CNativeOperand Dword(uint32_t source) const { return Field(source, NATIVE_TYPE::UD, NATIVE_TYPE::UD); }
    CNativeOperand Qword(uint32_t source) const { return Field(source, NATIVE_TYPE::UQ, NATIVE_TYPE::UD); }
    CNativeOperand Word(uint32_t source) const { return Field(source, NATIVE_TYPE::UW, NATIVE_TYPE::UW); }
    CNativeOperand SignedWord(uint32_t source) const { return Field(source, NATIVE_TYPE::W, NATIVE_TYPE::UW); }
    CNativeOperand Byte(uint32_t source) const { return Field(source, NATIVE_TYPE::UB, NATIVE_TYPE::UW); }
    /// One word for each lane, side by side; here the source's element counts words.
    CNativeOperand PackedWords(uint32_t source) const;

    /// One channel that follows the lane mask.
    CNativeEmitter FirstChannel() const { return Emit().Width(1); }

    // These are unmasked, and take one instruction a register.
    ErrorCode CopyRegisters(const CNativeOperand& block, uint32_t source) const;
    ErrorCode ClearRegisters(const CNativeOperand& block, uint32_t count) const;
    /// Adds a source to a signed word, unless it is the immediate 0.
    ErrorCode AddToWord(const CNativeOperand& word, uint32_t source) const;
    /// Stores four times a source in the signed words that `emit` covers, unless it is the immediate 0.
    ErrorCode StoreTimesFour(const CNativeEmitter& emit, const CNativeOperand& words, uint32_t source) const;

    /// Gives `width` channels of the flag destination the outcome of comparing one element of the source with `value`.
    ErrorCode TestMode(uint32_t source, uint32_t value, uint32_t width = 8, bool wantsEqual = true) const;
    /// Unmasked channels that run only if that test held.
    CNativeEmitter IfMode(uint32_t width = 1) const;

    // These follow the lane mask, and cover two registers at once.
    ErrorCode ClearBlock(uint32_t destination) const;
    /// Nothing if the source is in place.
    ErrorCode CopyBlock(uint32_t destination, uint32_t source, uint32_t dwords = 16) const;

private:
    CNativeOperand Field(uint32_t source, NATIVE_TYPE type, NATIVE_TYPE immediateType) const;
};

/// field |= bits
inline ErrorCode SetBits(const CNativeEmitter& emit, const CNativeOperand& field, const CNativeOperand& bits)
{
    return emit.Or(field, field, bits);
}

/// One move for each value.
ErrorCode StoreDwords(const CNativeEmitter& emit, const CNativeOperand& block, std::span<const uint32_t> values);

} // namespace TARN
