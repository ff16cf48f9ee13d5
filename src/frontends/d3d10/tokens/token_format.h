// The tokens of a Direct3D 10 and later shader, field by field.
#pragma once

#include "frontends/d3d10/tokens/opcode.h"
#include "support/bit_field.h"

namespace TARN
{

// Raw values of the version token's high half. ReadHeader accepts a type with `<= COMPUTE`, so
// COMPUTE has to stay the largest value.
enum class D3D10_PROGRAM_TYPE : uint32_t
{
    PIXEL = 0,
    VERTEX = 1,
    GEOMETRY = 2,
    HULL = 3,
    DOMAIN_SHADER = 4,
    COMPUTE = 5,
};

// Raw values of an eight-bit field, so a stream can also hold 41 to 255, which have no enumerator
// here. CarriesIndices compares with `<= CYCLE_COUNTER` and needs that one to stay last.
enum class D3D10_OPERAND_TYPE : uint32_t
{
    TEMP = 0,
    INPUT = 1,
    OUTPUT = 2,
    INDEXABLE_TEMP = 3,
    IMMEDIATE32 = 4,
    IMMEDIATE64 = 5,
    SAMPLER = 6,
    RESOURCE = 7,
    CONSTANT_BUFFER = 8,
    IMMEDIATE_CONSTANT_BUFFER = 9,
    SUBROUTINE = 10,
    PRIMITIVE_ID = 11,
    OUTPUT_DEPTH = 12,
    NULL_REGISTER = 13,
    RASTERIZER = 14,
    OUTPUT_COVERAGE_MASK = 15,
    STREAM = 16,
    FUNCTION_BODY = 17,
    FUNCTION_TABLE = 18,
    INTERFACE = 19,
    FUNCTION_INPUT = 20,
    FUNCTION_OUTPUT = 21,
    OUTPUT_CONTROL_POINT_ID = 22,
    FORK_INSTANCE_ID = 23,
    JOIN_INSTANCE_ID = 24,
    INPUT_CONTROL_POINT = 25,
    OUTPUT_CONTROL_POINT = 26,
    INPUT_PATCH_CONSTANT = 27,
    DOMAIN_POINT = 28,
    THIS_POINTER = 29,
    UAV = 30,
    SHARED_MEMORY = 31,
    THREAD_ID = 32,
    THREAD_GROUP_ID = 33,
    THREAD_ID_IN_GROUP = 34,
    INPUT_COVERAGE_MASK = 35,
    THREAD_ID_IN_GROUP_FLAT = 36,
    GS_INSTANCE_ID = 37,
    OUTPUT_DEPTH_GREATER_EQUAL = 38,
    OUTPUT_DEPTH_LESS_EQUAL = 39,
    CYCLE_COUNTER = 40,
};

// An immediate is followed by its values where other operands have their indices, so DecodeOperand
// asks this before CarriesIndices.
constexpr bool IsImmediate(D3D10_OPERAND_TYPE type)
{
    return type == D3D10_OPERAND_TYPE::IMMEDIATE32 || type == D3D10_OPERAND_TYPE::IMMEDIATE64;
}

/// Whether the indices that the operand token announces are read. The number of a stream is read as a word of its instruction.
constexpr bool CarriesIndices(D3D10_OPERAND_TYPE type)
{
    using enum D3D10_OPERAND_TYPE;
    // The comparison shuts out type numbers without an enumerator. For type 41 nothing is read
    // after the operand token, even if it announces two indices; DecodeInstruction then skips the
    // words that remain of the instruction's length.
    return type <= CYCLE_COUNTER && !IsImmediate(type) && type != STREAM && type != FUNCTION_TABLE && type != FUNCTION_INPUT &&
           type != FUNCTION_OUTPUT;
}

enum class D3D10_COMPONENTS : uint32_t
{
    NONE = 0,
    ONE = 1,
    FOUR = 2,
};

/// How a four-component operand chooses its channels.
enum class D3D10_SELECTION : uint32_t
{
    // The selection decides how the bits from 4 upwards are read: four bits of mask, eight of
    // swizzle or two of a single channel.
    MASK = 0,
    SWIZZLE = 1,
    SINGLE = 2,
};

// Three bits for each index. DecodeIndex refuses both 64-bit forms and the unnamed values 5 to 7.
enum class D3D10_INDEX_FORM : uint32_t
{
    IMMEDIATE = 0,
    IMMEDIATE64 = 1,
    RELATIVE_ONLY = 2,
    IMMEDIATE_PLUS_RELATIVE = 3,
    IMMEDIATE64_PLUS_RELATIVE = 4,
};

enum class D3D10_MODIFIER : uint32_t
{
    NONE = 0,
    NEGATE = 1,
    ABS = 2,
    NEGATED_ABS = 3,
};

enum class D3D10_MIN_PRECISION : uint32_t
{
    DEFAULT = 0,
    FLOAT16 = 1,
    FLOAT10 = 2,
    SINT16 = 4,
    UINT16 = 5,
};

// An extension slot that was not filled has zero bits and so reads as EMPTY; code can go through
// all the slots without a count.
enum class D3D10_EXTENDED_OPCODE : uint32_t
{
    EMPTY = 0,
    TEXEL_OFFSETS = 1,
    RESOURCE_DIMENSION = 2,
};

enum class D3D10_RESOURCE_DIMENSION : uint32_t
{
    UNKNOWN = 0,
    BUFFER = 1,
    TEXTURE_1D = 2,
    TEXTURE_2D = 3,
    TEXTURE_2D_MS = 4,
    TEXTURE_3D = 5,
    TEXTURE_CUBE = 6,
    TEXTURE_1D_ARRAY = 7,
    TEXTURE_2D_ARRAY = 8,
    TEXTURE_2D_MS_ARRAY = 9,
    TEXTURE_CUBE_ARRAY = 10,
};

enum class D3D10_RESINFO_RESULT : uint32_t
{
    FLOAT = 0,
    RECIPROCAL = 1,
    UINT = 2,
};

// Shares its two bits with D3D10_RESINFO_RESULT but numbers them differently: 1 is UINT here and
// RECIPROCAL there. The opcode has to be known before the field is read.
enum class D3D10_SAMPLE_INFO_RESULT : uint32_t
{
    FLOAT = 0,
    UINT = 1,
};

/// The class of a custom-data block, in the opcode token's bits above the opcode. Blocks of other classes are skipped.
enum class D3D10_CUSTOM_DATA_CLASS : uint32_t
{
    IMMEDIATE_CONSTANT_BUFFER = 3,
};

enum class D3D10_EXTENDED_OPERAND : uint32_t
{
    EMPTY = 0,
    MODIFIER = 1,
};

// Where the fields lie in each kind of token: what reads tokens and what writes them take the places from here.

/// Of an opcode or operand token and of their extensions.
namespace D3D10_TOKEN_FIELD
{
/// Another token, an extension, follows.
inline constexpr SWordField EXTENDED = {31, 1};
} // namespace D3D10_TOKEN_FIELD

namespace D3D10_VERSION_FIELD
{
// Each field is its lowest bit and its width. The version word 0x00010051 gives minor 1 from bits
// 0 to 3, major 5 from bits 4 to 7 and program type 1, a vertex shader, from the high half.
inline constexpr SWordField MINOR = {0, 4};
inline constexpr SWordField MAJOR = {4, 4};
inline constexpr SWordField PROGRAM_TYPE = {16, 16};
} // namespace D3D10_VERSION_FIELD

/// The bits between opcode and length mean what the opcode says.
namespace D3D10_OPCODE_FIELD
{
inline constexpr SWordField OPCODE = {0, 11};
/// All the bits between opcode and length.
inline constexpr SWordField CONTROLS = {11, 13};
// In words, with the opcode token counted. Seven bits reach 127 at most, so custom data gives its
// length in a separate word instead.
inline constexpr SWordField LENGTH = {24, 7};

// Instructions.
inline constexpr SWordField SATURATE = {13, 1};
inline constexpr SWordField TEST_NON_ZERO = {18, 1};
// Four bits that IsPrecise folds into one answer: a single set bit is enough.
inline constexpr SWordField PRECISE = {19, 4};
/// Of a resource-information or sample-information query.
inline constexpr SWordField RETURN_TYPE = {11, 2};
/// In the order of the IL's flags.
inline constexpr SWordField SYNC_FLAGS = {11, 4};

// Declarations.
inline constexpr SWordField CUSTOM_DATA_CLASS = {11, 21};
inline constexpr SWordField RESOURCE_DIMENSION = {11, 5};
inline constexpr SWordField GLOBALLY_COHERENT = {16, 1};
inline constexpr SWordField RASTERIZER_ORDERED = {17, 1};
inline constexpr SWordField REFACTORING_ALLOWED = {11, 1};
// The same bit as SATURATE; only the opcode tells which of the two is meant.
inline constexpr SWordField EARLY_DEPTH_STENCIL = {13, 1};
inline constexpr SWordField INTERPOLATION_MODE = {11, 4};
inline constexpr SWordField TOPOLOGY = {11, 6};
inline constexpr SWordField PRIMITIVE = {11, 6};
inline constexpr SWordField CONTROL_POINT_COUNT = {11, 6};
inline constexpr SWordField TESSELLATOR_DOMAIN = {11, 2};
/// The partitioning or the output primitive.
inline constexpr SWordField TESSELLATOR_SETTING = {11, 3};
} // namespace D3D10_OPCODE_FIELD

namespace D3D10_EXTENDED_OPCODE_FIELD
{
inline constexpr SWordField KIND = {0, 6};
// Lies at bit 6 here but at bit 11 in the opcode token, and its top two bits are the low ones of
// the u offset. Check the kind before reading either.
inline constexpr SWordField RESOURCE_DIMENSION = {6, 5};
/// Along u, v or w, in two's complement.
constexpr SWordField TexelOffset(uint32_t axis)
{
    // Four bits an axis: u starts at bit 9, v at 13 and w at 17. `axis` has to be 0 to 2.
    return {static_cast<uint8_t>(9 + 4 * axis), 4};
}
} // namespace D3D10_EXTENDED_OPCODE_FIELD

namespace D3D10_OPERAND_FIELD
{
inline constexpr SWordField COMPONENTS = {0, 2};
inline constexpr SWordField SELECTION = {2, 2};
inline constexpr SWordField MASK = {4, 4};
inline constexpr SWordField SWIZZLE = {4, 8};
inline constexpr SWordField SELECTED_CHANNEL = {4, 2};
inline constexpr SWordField TYPE = {12, 8};
// Two bits hold at most 3, which is the number of index slots in SD3D10Operand, so a stream can't
// announce more than fit.
inline constexpr SWordField INDEX_COUNT = {20, 2};
constexpr SWordField IndexForm(uint32_t index)
{
    // The forms start at bits 22, 25 and 28. The third ends at bit 30, right below the extension
    // flag.
    return {static_cast<uint8_t>(22 + 3 * index), 3};
}
} // namespace D3D10_OPERAND_FIELD

namespace D3D10_EXTENDED_OPERAND_FIELD
{
inline constexpr SWordField KIND = {0, 6};
inline constexpr SWordField MODIFIER = {6, 8};
inline constexpr SWordField MIN_PRECISION = {14, 3};
inline constexpr SWordField NON_UNIFORM = {17, 1};
} // namespace D3D10_EXTENDED_OPERAND_FIELD

namespace D3D10_INTERFACE_SIZE_FIELD
{
inline constexpr SWordField TABLE_COUNT = {0, 16};
inline constexpr SWordField ARRAY_SIZE = {16, 16};
} // namespace D3D10_INTERFACE_SIZE_FIELD

/// One word of the stream.
struct SD3D10Token
{
    // Hands out enumerations as they stand in the stream, without a check that the value has an
    // enumerator.
    template <class Value = uint32_t>
    constexpr Value Field(SWordField field) const
    {
        return field.Extract<Value>(bits);
    }
    constexpr bool Flag(SWordField field) const { return Field(field) != 0; }
    /// Whether an extension follows an opcode or operand token.
    constexpr bool IsExtended() const { return Flag(D3D10_TOKEN_FIELD::EXTENDED); }

    // Zero is the neutral token: no extension, no modifier, default precision. Records rely on it
    // for extensions that the stream leaves out.
    uint32_t bits = 0;
};

struct SD3D10VersionToken : SD3D10Token
{
    constexpr uint32_t Minor() const { return Field(D3D10_VERSION_FIELD::MINOR); }
    constexpr uint32_t Major() const { return Field(D3D10_VERSION_FIELD::MAJOR); }
    constexpr D3D10_PROGRAM_TYPE ProgramType() const { return Field<D3D10_PROGRAM_TYPE>(D3D10_VERSION_FIELD::PROGRAM_TYPE); }
};

// The accessors overlap in the word, so the opcode decides which of them mean something. Bits 11
// to 14, for example, are an interpolation mode in `dcl_input_ps` and the flags of a `sync`.
struct SD3D10OpcodeToken : SD3D10Token
{
    constexpr D3D10_OPCODE Opcode() const { return Field<D3D10_OPCODE>(D3D10_OPCODE_FIELD::OPCODE); }
    constexpr uint32_t Length() const { return Field(D3D10_OPCODE_FIELD::LENGTH); }

    // Instructions.
    constexpr bool Saturates() const { return Flag(D3D10_OPCODE_FIELD::SATURATE); }
    constexpr bool TestsNonZero() const { return Flag(D3D10_OPCODE_FIELD::TEST_NON_ZERO); }
    constexpr bool IsPrecise() const { return Flag(D3D10_OPCODE_FIELD::PRECISE); }
    constexpr D3D10_RESINFO_RESULT ResourceInfoResult() const
    {
        return Field<D3D10_RESINFO_RESULT>(D3D10_OPCODE_FIELD::RETURN_TYPE);
    }
    constexpr bool GivesSampleCountAsInteger() const
    {
        return Field<D3D10_SAMPLE_INFO_RESULT>(D3D10_OPCODE_FIELD::RETURN_TYPE) == D3D10_SAMPLE_INFO_RESULT::UINT;
    }
    constexpr uint32_t SyncFlags() const { return Field(D3D10_OPCODE_FIELD::SYNC_FLAGS); }

    // Declarations.
    constexpr bool IsImmediateConstantData() const
    {
        // The class reaches up to bit 31 and is compared whole, so a match implies that the length
        // bits are zero. That is why DecodeInstruction skips nothing more after such a block.
        return Field<D3D10_CUSTOM_DATA_CLASS>(D3D10_OPCODE_FIELD::CUSTOM_DATA_CLASS) ==
               D3D10_CUSTOM_DATA_CLASS::IMMEDIATE_CONSTANT_BUFFER;
    }
    constexpr D3D10_RESOURCE_DIMENSION ResourceDimension() const
    {
        return Field<D3D10_RESOURCE_DIMENSION>(D3D10_OPCODE_FIELD::RESOURCE_DIMENSION);
    }
    constexpr bool IsGloballyCoherent() const { return Flag(D3D10_OPCODE_FIELD::GLOBALLY_COHERENT); }
    constexpr bool IsRasterizerOrdered() const { return Flag(D3D10_OPCODE_FIELD::RASTERIZER_ORDERED); }
    constexpr bool AllowsRefactoring() const { return Flag(D3D10_OPCODE_FIELD::REFACTORING_ALLOWED); }
    constexpr bool ForcesEarlyDepthStencil() const { return Flag(D3D10_OPCODE_FIELD::EARLY_DEPTH_STENCIL); }
    constexpr uint32_t InterpolationMode() const { return Field(D3D10_OPCODE_FIELD::INTERPOLATION_MODE); }
    constexpr uint32_t Topology() const { return Field(D3D10_OPCODE_FIELD::TOPOLOGY); }
    constexpr uint32_t Primitive() const { return Field(D3D10_OPCODE_FIELD::PRIMITIVE); }
    constexpr uint32_t ControlPointCount() const { return Field(D3D10_OPCODE_FIELD::CONTROL_POINT_COUNT); }
    constexpr uint32_t TessellatorDomain() const { return Field(D3D10_OPCODE_FIELD::TESSELLATOR_DOMAIN); }
    constexpr uint32_t TessellatorSetting() const { return Field(D3D10_OPCODE_FIELD::TESSELLATOR_SETTING); }
};

struct SD3D10ExtendedOpcodeToken : SD3D10Token
{
    constexpr D3D10_EXTENDED_OPCODE Kind() const { return Field<D3D10_EXTENDED_OPCODE>(D3D10_EXTENDED_OPCODE_FIELD::KIND); }
    /// From -8 to 7.
    constexpr int32_t TexelOffset(uint32_t axis) const
    {
        // Extends the sign of four bits: 15 becomes 15 ^ 8 = 7, then -1; 8 becomes 0, then -8; 7
        // becomes 15, then 7.
        return (Field<int32_t>(D3D10_EXTENDED_OPCODE_FIELD::TexelOffset(axis)) ^ 8) - 8;
    }
    constexpr D3D10_RESOURCE_DIMENSION ResourceDimension() const
    {
        return Field<D3D10_RESOURCE_DIMENSION>(D3D10_EXTENDED_OPCODE_FIELD::RESOURCE_DIMENSION);
    }
};

struct SD3D10OperandToken : SD3D10Token
{
    constexpr D3D10_COMPONENTS Components() const { return Field<D3D10_COMPONENTS>(D3D10_OPERAND_FIELD::COMPONENTS); }
    constexpr D3D10_SELECTION Selection() const { return Field<D3D10_SELECTION>(D3D10_OPERAND_FIELD::SELECTION); }
    // Meaningful only for four components with the MASK selection; GetOperandMask checks both
    // before it uses this.
    constexpr SHADER_MASK Mask() const { return Field<SHADER_MASK>(D3D10_OPERAND_FIELD::MASK); }
    constexpr SShaderSwizzle Swizzle() const { return {Field<uint8_t>(D3D10_OPERAND_FIELD::SWIZZLE)}; }
    constexpr SHADER_CHANNEL SelectedChannel() const { return Field<SHADER_CHANNEL>(D3D10_OPERAND_FIELD::SELECTED_CHANNEL); }
    constexpr D3D10_OPERAND_TYPE Type() const { return Field<D3D10_OPERAND_TYPE>(D3D10_OPERAND_FIELD::TYPE); }
    constexpr uint32_t IndexCount() const { return Field(D3D10_OPERAND_FIELD::INDEX_COUNT); }
    constexpr D3D10_INDEX_FORM IndexForm(uint32_t index) const
    {
        return Field<D3D10_INDEX_FORM>(D3D10_OPERAND_FIELD::IndexForm(index));
    }

    /// A single double, which takes two words.
    constexpr bool IsScalarDouble() const
    {
        return Type() == D3D10_OPERAND_TYPE::IMMEDIATE64 && Components() == D3D10_COMPONENTS::ONE;
    }
    /// How many channels an immediate fills. A single double fills both pairs.
    constexpr uint32_t ValueCount() const
    {
        // The result counts filled channels, not words: a single double gives 4 but takes two
        // words, which DecodeOperand copies to both pairs. For the other immediates the two agree,
        // as with a pair of doubles, four channels from four words.
        if (IsScalarDouble())
            return g_cChannelCount;
        return Components() == D3D10_COMPONENTS::ONE ? 1 : Components() == D3D10_COMPONENTS::FOUR ? g_cChannelCount : 0;
    }
};

struct SD3D10ExtendedOperandToken : SD3D10Token
{
    constexpr D3D10_MODIFIER Modifier() const { return Field<D3D10_MODIFIER>(D3D10_EXTENDED_OPERAND_FIELD::MODIFIER); }
    constexpr D3D10_MIN_PRECISION MinPrecision() const
    {
        return Field<D3D10_MIN_PRECISION>(D3D10_EXTENDED_OPERAND_FIELD::MIN_PRECISION);
    }
    constexpr bool IsNonUniform() const { return Flag(D3D10_EXTENDED_OPERAND_FIELD::NON_UNIFORM); }
};

/// The third word of an interface declaration.
struct SD3D10InterfaceSizeToken : SD3D10Token
{
    // Comes from the stream and can be up to 65535; the reader checks it against the words that
    // are left when it takes the table list.
    constexpr uint32_t TableCount() const { return Field(D3D10_INTERFACE_SIZE_FIELD::TABLE_COUNT); }
    constexpr uint32_t ArraySize() const { return Field(D3D10_INTERFACE_SIZE_FIELD::ARRAY_SIZE); }
};

} // namespace TARN
