// What is known of each IR opcode: one row of one table, which every question about an opcode reads. A number that is no
// opcode (NONE, and the numbers between opcodes) has an empty row: no kind's facts, arity OTHER, no traits.
#pragma once

#include "ir/kind.h"
#include "ir/opcode.h"

namespace TARN
{

/// How many sources an ALU opcode computes from; picks the folding routine.
enum class OPCODE_ARITY : uint8_t
{
    ONE_SOURCE = 0,
    TWO_SOURCES = 1,
    THREE_SOURCES = 2,
    FOUR_SOURCES = 3,
    OTHER = 4,
};

/// A row of the IR opcode table.
struct SIROpcodeRow
{
    enum TRAIT : uint32_t
    {
        /// A two-source ALU operation whose sources may trade places.
        COMMUTATIVE = 1u << 0,
        /// Its first two sources may trade places, so that a canonical order can put an immediate second; the
        /// multiply-adds and the minimum and maximum of both paths, with the commutative two-source operations.
        SWAPS_SOURCES = 1u << 1,
        /// An addition of either path, of any type, with or without carry.
        ADDITION = 1u << 2,
        /// A SIMD integer addition of 32 bits or fewer without a carry input.
        INTEGER_ADDITION = 1u << 3,
        /// A multiplication of either path, of any type.
        MULTIPLICATION = 1u << 4,
        /// Runs on the math unit of its path.
        MATH_UNIT = 1u << 5,
        /// An atomic of the compute resource kind.
        COMPUTE_ATOMIC = 1u << 6,
        /// May share registers between sources and destination even when it runs as two halves.
        HALVES_SHARE_REGISTERS = 1u << 7,
        /// Treats its operands as signed: a float or signed integer operation, or a conversion from or to one.
        READS_SIGNED = 1u << 8,
        /// Treats its operands as unsigned: an unsigned integer or bitwise operation, or a conversion from one.
        READS_UNSIGNED = 1u << 9,
        /// Takes byte and word sources on every product.
        NARROW_SOURCES = 1u << 10,
        /// Reads each source register whole, whatever its lanes, so that another register cannot stand in for a part.
        READS_SOURCES_WHOLE = 1u << 11,
        /// Marks a routine's entry, call or return, which passes keep where it is.
        SIDE_EFFECTS = 1u << 12,
        /// Its lowering writes the destination before it has read all sources, so the two must not share registers.
        OVERWRITES_SOURCES = 1u << 13,
        /// Writes every lane of its destination, whatever the lanes that run.
        WRITES_ALL_LANES = 1u << 14,
        /// Its result fits in a word: a conversion to or an operation on 16-bit or 8-bit integers.
        RESULT_FITS_WORD = 1u << 15,
        /// Its result fits in a byte.
        RESULT_FITS_BYTE = 1u << 16,
        /// Reads only the low byte of its sources.
        BYTE_OPERANDS = 1u << 17,
        /// Reads only the low word of its sources.
        WORD_OPERANDS = 1u << 18,
        /// Its result may be narrowed to the channels that are read.
        TRIMMABLE_RESULT = 1u << 19,
        /// A typed load of a view, of either path.
        TYPED_LOAD = 1u << 20,
        /// A typed store to a view.
        TYPED_STORE = 1u << 21,
    };

    IR_OPCODE opcode = IR_OPCODE::NONE;
    /// The kind whose factories make the opcode.
    IR_KIND kind = IR_KIND::RESERVED_43;
    OPCODE_ARITY arity = OPCODE_ARITY::OTHER;
    uint32_t traits = 0;

    constexpr bool Has(TRAIT trait) const { return (traits & trait) != 0; }
};

/// The row of `opcode`.
const SIROpcodeRow& GetIROpcodeRow(IR_OPCODE opcode);

inline bool HasOpcodeTrait(IR_OPCODE opcode, SIROpcodeRow::TRAIT trait)
{
    return GetIROpcodeRow(opcode).Has(trait);
}

} // namespace TARN
