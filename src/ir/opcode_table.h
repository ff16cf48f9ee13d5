// What is known of each IR opcode: one row of one table, which every question about an opcode reads. A number that is no
// opcode (NONE, and the numbers between opcodes) has an empty row: no kind's facts, arity OTHER, no traits.
#pragma once

#include "ir/kind.h"
#include "ir/opcode.h"

#include <iterator>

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

/// When a sixteen-lane instruction of the SIMD ALU runs as two halves.
enum class SIMD16_SPLIT : uint8_t
{
    BY_CODE = 0,          ///< as the kind's code decides for the opcode, or never
    ALWAYS = 1,           ///< a conversion or operation on 16-bit or 8-bit integers
    WHEN_PACKED = 2,      ///< a conversion of a 32-bit value to an integer: when the result is packed
    INTEGER_TO_FLOAT = 3, ///< when packed, widened by a workaround or breaking a register region
    MOVE = 4,             ///< a move or a one-source operation like one
    DWORD_BINARY = 5,     ///< a 32-bit two-source integer or bitwise operation
};

/// How an instruction of the SIMD ALU reports the registers that it reads and writes.
enum class ACCESS_REPORT : uint8_t
{
    NONE = 0,      ///< as every instruction does
    IN_HALVES = 1, ///< part by part, each half splitting the copy of the old value along with the operation
    WHOLE = 2,     ///< part by part, the whole register at once
    CARRY = 3,     ///< with the carry or borrow that it reads
};

/// How long the sources of an instruction of the vec4 ALU are.
enum class VEC4_SOURCES : uint8_t
{
    BY_CODE = 0,           ///< as the kind's code decides for the opcode
    ANY_LENGTH = 1,        ///< as many registers as the instruction is given, and predicable
    ONE_REGISTER = 2,      ///< one register each, and predicable
    ENDS_IN_IMMEDIATE = 3, ///< one register each but for the last, which is an immediate
};

/// A row of the IR opcode table.
struct SIROpcodeRow
{
    enum TRAIT : uint8_t
    {
        /// A two-source ALU operation of either path whose sources may trade places as they are (a select is not one).
        COMMUTATIVE = 0,
        /// Its first two sources may trade places, so that a canonical order can put an immediate second; the
        /// multiply-adds and the minimum and maximum of both paths, with the commutative two-source operations.
        SWAPS_SOURCES = 1,
        /// An addition of either path, with or without carry, of floats, of integers and of 64-bit values. Not one: the
        /// paired half-float addition, the additions of an immediate or of an address, and atomic additions.
        ADDITION = 2,
        /// A SIMD integer addition of 32 bits or fewer without a carry input.
        INTEGER_ADDITION = 3,
        /// A multiplication of either path, of floats and of integers. Not one: the paired half-float multiplication, the
        /// vec4 multiplications by an immediate, and the compute ALU's multiply-high-and-add.
        MULTIPLICATION = 4,
        /// Runs on the math unit of its path.
        MATH_UNIT = 5,
        /// An atomic of the compute resource kind.
        COMPUTE_ATOMIC = 6,
        /// May share registers between sources and destination even when it runs as two halves.
        HALVES_SHARE_REGISTERS = 7,
        /// Treats its operands as signed: a float or signed integer operation, or a conversion from or to one.
        READS_SIGNED = 8,
        /// Treats its operands as unsigned: an unsigned integer or bitwise operation, or a conversion from one.
        READS_UNSIGNED = 9,
        /// Takes byte and word sources on every product.
        NARROW_SOURCES = 10,
        /// Reads each source register whole, whatever its lanes, so that another register cannot stand in for a part.
        READS_SOURCES_WHOLE = 11,
        /// Passes keep it where it is: a routine's entry, call or return; a data-movement write of memory or of a control
        /// register; a move that keeps a register live; a compute operation that reads the thread's header or other lanes'
        /// registers.
        SIDE_EFFECTS = 12,
        /// Its lowering writes the destination before it has read all sources, so the two must not share registers.
        OVERWRITES_SOURCES = 13,
        /// Writes every lane of its destination, whatever the lanes that run.
        WRITES_ALL_LANES = 14,
        /// Its result fits in a word: a conversion to or an operation on 16-bit or 8-bit integers.
        RESULT_FITS_WORD = 15,
        /// Its result fits in a byte.
        RESULT_FITS_BYTE = 16,
        /// Reads only the low byte of its sources.
        BYTE_OPERANDS = 17,
        /// Reads only the low word of its sources.
        WORD_OPERANDS = 18,
        /// Its result may be narrowed to the channels that are read.
        TRIMMABLE_RESULT = 19,
        /// A typed load of a view, of either path.
        TYPED_LOAD = 20,
        /// A typed store to a view.
        TYPED_STORE = 21,
        /// A conversion between types of at most 32 bits, other than half floats.
        CONVERSION = 22,
        /// A multiplication of 16-bit or 8-bit integers.
        NARROW_MULTIPLICATION = 23,
        /// A maximum of 32 bits or fewer, of either path; the 64-bit maximums lower in classes of their own.
        MAXIMUM = 24,
        /// A minimum or maximum of 32 bits or fewer, of either path; the 64-bit ones lower in classes of their own.
        MINIMUM_OR_MAXIMUM = 25,
        /// An integer division or remainder of either path.
        INTEGER_DIVISION = 26,
        /// Its result is a multiple of a number when both its sources are.
        MULTIPLE_OF_BOTH_SOURCES = 27,
        /// Takes source modifiers, where it does not run on the math unit; of either path.
        SOURCE_MODIFIERS = 28,
        /// Can set a flag by comparing its result with zero in any way.
        FLAG_OF_ANY_COMPARISON = 29,
        /// Can set a flag by comparing its result with zero for equality only.
        FLAG_OF_EQUALITY = 30,
        /// With an implicit source, it merges its result into a part of the old value, which it copies.
        MERGES_INTO_ELEMENT = 31,
        /// A prefix sum or count across lanes.
        PREFIX_SCAN = 32,
        /// A conversion from or to a half float, of either path.
        HALF_CONVERSION = 33,
        /// A conversion of an integer to a float that rounds in a set direction.
        DIRECTED_ROUNDING = 34,
        /// Lowers to one native instruction of its own opcode.
        ONE_NATIVE_INSTRUCTION = 35,
        /// A bit scan, bit count, bit reversal or 32-bit shift of the vec4 ALU, which the first generation lowers as one
        /// instruction.
        VEC4_BIT_OPERATION = 36,
        /// A bit-field extract of the vec4 ALU.
        VEC4_FIELD_EXTRACT = 37,
        /// A bit-field insert, mask or merge of the vec4 ALU.
        VEC4_FIELD_INSERT = 38,
        /// A shift of the vec4 ALU, which a shift count of zero leaves unchanged.
        VEC4_SHIFT = 39,
        /// A comparison of 32-bit values on the vec4 path.
        VEC4_COMPARISON_32 = 40,
        /// A data movement that must not leave its block: it reads memory or lanes that may differ elsewhere.
        STAYS_IN_PLACE = 41,
        /// Reads its source registers whole, so that a scalar cannot stand in for one; a data movement, or a lane shuffle,
        /// fine derivative or element insert of the SIMD ALU, which only the first generation's class asks about.
        REFUSES_SCALAR_SOURCES = 42,
        /// A data movement whose sources may be swizzled.
        SWIZZLED_SOURCES = 43,
        /// Moves a register's lanes or a mask into a flag.
        REGISTER_TO_FLAG = 44,
        /// A read of memory without a binding table.
        STATELESS_READ = 45,
        /// A constant read that passes may move out of a loop.
        HOISTABLE_LOAD = 46,
        /// A constant read at an offset in a register.
        REGISTER_OFFSET_READ = 47,
        /// A constant read at an offset for each lane.
        PER_LANE_OFFSET_READ = 48,
        /// A data movement that is a message to the data port: a constant read.
        DATA_PORT_MESSAGE = 49,
        /// A data movement that is a message of another kind: a stateless read or write, or a sample evaluation.
        OTHER_MESSAGE = 50,
        /// A data-movement message that has a header.
        MESSAGE_HEADER = 51,
        /// A data-movement read whose source register holds its address.
        ADDRESS_SOURCE = 52,
        /// A data-movement message whose header the first generation may leave out.
        OPTIONAL_HEADER = 53,
        /// A constant read of a bound buffer, which a workaround may send to another port.
        BOUND_CONSTANT_READ = 54,
        /// A constant read at a 64-bit address, or a gather, which goes to the surface port.
        SURFACE_CONSTANT_READ = 55,
        /// A data movement whose destinations belong to no lanes, unless they are dedicated ones.
        ANY_LANES = 56,
        /// A data movement whose destinations belong to the lanes that run.
        FOLLOWS_LANES = 57,
        /// A conversion to or from a 64-bit type, of either path.
        CONVERSION_64 = 58,
        /// A 64-bit integer operation or conversion that moves whole values, lowered as one transfer.
        INTEGER_64 = 59,
        /// A two-source operation on 64-bit integers.
        TWO_SOURCE_INTEGER_64 = 60,
        /// A conversion of an integer to a 64-bit integer.
        INTEGER_WIDENING = 61,
        /// A conversion of a 64-bit integer to a narrower one.
        INTEGER_NARROWING = 62,
        /// A widening whose known source folds into a known result.
        FOLDED_WIDENING = 63,
        /// A 64-bit operation that a source of zero leaves as its other source.
        UNCHANGED_BY_ZERO = 64,
        /// A memory access that sends its sources from the registers where they lie, so that a known value cannot stand in
        /// for one.
        SENDS_FROM_OWN_REGISTERS = 65,
        /// A sample that takes its derivatives from neighbouring lanes.
        IMPLICIT_DERIVATIVES = 66,
        /// Sets the window of a compute parameter block.
        SETS_PARAMETER_WINDOW = 67,
        /// Sets a flag of a compute parameter block.
        SETS_PARAMETER_FLAG = 68,
        /// Builds a compute parameter block.
        BUILDS_PARAMETER_BLOCK = 69,
        /// Reads a field of a compute result.
        READS_RESULT_FIELD = 70,
        /// A conversion of the vec4 ALU from bytes or words.
        VEC4_WIDENING = 71,
        /// A rounding to an integral float of the vec4 ALU.
        VEC4_ROUNDING = 72,
        /// The last source of this vec4 operation is four 8-bit floats.
        PACKED_IMMEDIATE = 73,
        /// A dot product, of either path.
        DOT_PRODUCT = 74,
        /// A comparison of two values of at most 32 bits into a flag.
        PLAIN_COMPARISON = 75,
        /// A read of a bound constant buffer.
        CONSTANT_BUFFER_READ = 76,
        /// A read of a bound constant buffer at offsets: immediate, per lane or from a register.
        CONSTANT_READ_AT_OFFSETS = 77,
        /// A 32-bit multiplication of either path whose 64-bit product goes to two destinations, high half first.
        WIDE_MULTIPLICATION = 78,
        /// The high add or subtraction of a register pair, which reads the carry or borrow of the low one.
        READS_CARRY = 79,
        /// A derivative that takes one difference for each two-by-two block of pixels.
        COARSE_DERIVATIVE = 80,
        /// A bitwise operation that copies a register combined with itself.
        COPIES_REPEATED_SOURCE = 81,
        /// Chooses between its first two sources by a flag, so that they trade places only together with the flag
        /// inverted; of either path.
        FLAG_SELECT = 82,
        /// Regroups registers without computing: a destination that the translator left untyped takes the type that its
        /// readers require.
        DESTINATIONS_TAKE_READER_TYPES = 83,
        /// A data-port read whose untyped result takes the type that its readers require.
        RESULT_TAKES_READER_TYPE = 84,
        /// Moves, selects or merges values: an untyped result takes the type of the values that flow into it, or else the
        /// type that its readers require.
        RESULT_TAKES_VALUE_TYPE = 85,
        /// A sampler function whose response goes to memory lane by lane.
        RESPONSE_TO_MEMORY = 86,
        /// A comparison of two values of at most 32 bits that also discards the pixels that fail it.
        DISCARD_COMPARISON = 87,
        /// An operation of the SIMD ALU on 64-bit floats, or a conversion from or to one: what the 64-bit float unit runs.
        FLOAT_64 = 88,
        /// Moves a value unchanged from one register to another: a copy, a bitcast or a broadcast of one lane.
        PLAIN_TRANSFER = 89,
        /// A constant read at two offsets, whose lanes are fixed by its offsets rather than by the execution width.
        TWO_OFFSET_CONSTANT_READ = 90,
        /// Opens a thread's code and comes before any other instruction in the main program's entry block.
        ENTRY_PREAMBLE = 91,
        /// A call or return of a subroutine or keyed routine, which reads its sources whole.
        CALL_OR_RETURN = 92,
        /// Closes a loop, with or without a condition.
        LOOP_END = 93,
        /// Leaves a loop, with or without a condition.
        LEAVES_LOOP = 94,
        /// Goes on with a loop's next iteration, with or without a condition.
        NEXT_ITERATION = 95,
        /// An unstructured jump or join of the later generations.
        LATE_JUMP = 96,
        /// The entry or call of a routine that is local to the program.
        LOCAL_CALL_OR_ENTRY = 97,
        /// Sets the rounding mode of the thread.
        SETS_ROUNDING_MODE = 98,
        /// Writes the thread's rounding or denormal mode or its state register, so that it keeps its place among the
        /// instructions around it and goes to the hardware by itself.
        WRITES_THREAD_STATE = 99,
        /// Saves or restores the control register.
        SAVES_CONTROL_REGISTER = 100,
        /// Reads an architecture register: a numbered one, a flag element or a control element.
        READS_ARCHITECTURE_REGISTER = 101,
        /// A query of a sample count by the SIMD sampler; the vec4 sampler's query is not one.
        SAMPLE_COUNT_QUERY = 102,
        /// A sample with derivatives given as sources, of either path.
        GRADIENT_SAMPLE = 103,
        /// A data movement that evaluates an input at a run-time sample index, in either interpolation; the interpolation
        /// kind's request at a sample index is not one.
        EVALUATES_AT_SAMPLE = 104,
        /// A synchronisation of the threads of a group or of a patch. The vote, which synchronises as well, is not one: it
        /// goes to the hardware by itself on the newest generation only.
        THREAD_BARRIER = 105,
        /// A gather of four texels by the SIMD sampler; the vec4 sampler keeps a gather flag of its own.
        GATHER = 106,
        /// A gather of four texels at offsets given for each lane.
        OFFSET_GATHER = 107,
        /// A 32-bit float addition or multiplication of the SIMD ALU.
        FLOAT_ADD_OR_MUL = 108,
        /// A read of scratch memory.
        SCRATCH_READ = 109,
        /// A write of scratch memory.
        SCRATCH_WRITE = 110,
        /// A two-source average of integers.
        AVERAGE = 111,
        /// A move or a select of the SIMD or vec4 ALU, whose source type is its destination's.
        MOVE_OR_SELECT = 112,
        /// Copies its source registers into its destination as they are, whatever their type: a copy of a register or a
        /// flag, or a bitcast.
        COPIES_REGISTERS = 113,
        /// A derivative that takes its difference within each pair of pixels.
        FINE_DERIVATIVE = 114,
        /// A subtraction of the SIMD ALU, lowered as an addition of its second source negated.
        SUBTRACTION = 115,
        /// A float division of the SIMD ALU, 32 or 64 bits, which a multiplication by the reciprocal can replace. Not one:
        /// the correctly rounded division and the divisions of the vec4 ALU.
        FLOAT_DIVISION = 116,
        /// A constant load of the SIMD ALU: moves a 32-bit immediate, a pair of them or one for each lane into its
        /// destination. MOV_IMM_BITS, a raw pattern at the destination's element width, is not one.
        MOVES_IMMEDIATE = 117,
        /// Gives each lane a value of its own, whatever its sources: a lane's number, a mask spread over lanes, an
        /// immediate for each lane, or a value of each patch spread over that patch's lanes.
        LANE_VARYING_RESULT = 118,
        /// Sets the thread up before the program's own work: the state register, the denormal mode, the opening probes
        /// and the adjustments of the thread's ids. These stay in place: they may follow an isolated message in its block,
        /// the scheduler never moves one, and what is placed at the program's start comes after them.
        THREAD_SETUP = 119,
        /// Its lowering writes its destination registers in every lane, also where the instruction itself keeps to the
        /// mask: a table or header of the whole thread, a broadcast, a lane prefix, packed halves that the mask does not
        /// follow, or a move of single dwords. The register allocation keeps the values of lanes that do not run off them.
        WRITES_WITHOUT_MASK = 120,
        /// A lane of its result is computed from other lanes of its sources: a prefix scan, a lane window or shuffle, or a
        /// widening of words that lie in other lanes. The derivatives, which read the neighbours in their quad, are not
        /// among these.
        READS_OTHER_LANES = 121,
    };

    /// A set of at most 192 traits, written as `A | B`.
    class CTraitSet
    {
    public:
        constexpr CTraitSet() = default;
        constexpr CTraitSet(TRAIT trait) { m_words[trait / 64] = uint64_t{1} << trait % 64; }

        constexpr bool Has(TRAIT trait) const { return (m_words[trait / 64] >> trait % 64 & 1) != 0; }
        constexpr friend CTraitSet operator|(CTraitSet left, CTraitSet right)
        {
            for (size_t word = 0; word < std::size(left.m_words); ++word)
                left.m_words[word] |= right.m_words[word];
            return left;
        }

    private:
        uint64_t m_words[3] = {};
    };
    friend constexpr CTraitSet operator|(TRAIT left, TRAIT right) { return CTraitSet(left) | CTraitSet(right); }

    IR_OPCODE opcode = IR_OPCODE::NONE;
    /// The kind whose factories make the opcode.
    IR_KIND kind = IR_KIND::RESERVED_43;
    OPCODE_ARITY arity = OPCODE_ARITY::OTHER;
    CTraitSet traits = {};
    /// For the SIMD ALU: the sources that an instruction allocates, where the opcode alone decides it.
    uint8_t sources = 0;
    SIMD16_SPLIT split = SIMD16_SPLIT::BY_CODE;
    ACCESS_REPORT accessReport = ACCESS_REPORT::NONE;
    VEC4_SOURCES vec4Sources = VEC4_SOURCES::BY_CODE;

    constexpr bool Has(TRAIT trait) const { return traits.Has(trait); }
};

/// The row of `opcode`.
const SIROpcodeRow& GetIROpcodeRow(IR_OPCODE opcode);

inline bool HasOpcodeTrait(IR_OPCODE opcode, SIROpcodeRow::TRAIT trait)
{
    return GetIROpcodeRow(opcode).Has(trait);
}

/// For a trait that both paths have: whether `opcode` is one of `kind` and has it.
inline bool HasOpcodeTrait(IR_OPCODE opcode, IR_KIND kind, SIROpcodeRow::TRAIT trait)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    return row.kind == kind && row.Has(trait);
}

} // namespace TARN
