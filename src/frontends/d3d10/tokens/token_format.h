// The tokens of a Direct3D 10 and later shader, field by field.
#pragma once

#include "frontends/d3d10/tokens/opcode.h"
#include "support/bit_field.h"

namespace TARN
{

enum class D3D10_PROGRAM_TYPE : uint32_t
{
    PIXEL = 0,
    VERTEX = 1,
    GEOMETRY = 2,
    HULL = 3,
    DOMAIN_SHADER = 4,
    COMPUTE = 5,
};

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

constexpr bool IsImmediate(D3D10_OPERAND_TYPE type)
{
    return type == D3D10_OPERAND_TYPE::IMMEDIATE32 || type == D3D10_OPERAND_TYPE::IMMEDIATE64;
}

/// Whether the indices that the operand token announces are read. The number of a stream is read as a word of its instruction.
constexpr bool CarriesIndices(D3D10_OPERAND_TYPE type)
{
    using enum D3D10_OPERAND_TYPE;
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
    MASK = 0,
    SWIZZLE = 1,
    SINGLE = 2,
};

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

/// One word of the stream.
struct SD3D10Token
{
    template <class Value = uint32_t>
    constexpr Value Field(uint32_t position, uint32_t width) const
    {
        return SWordField{static_cast<uint8_t>(position), static_cast<uint8_t>(width)}.Extract<Value>(bits);
    }
    constexpr bool Flag(uint32_t position) const { return Field(position, 1) != 0; }
    /// Whether an extension follows an opcode or operand token.
    constexpr bool IsExtended() const { return Flag(31); }

    uint32_t bits = 0;
};

struct SD3D10VersionToken : SD3D10Token
{
    constexpr uint32_t Minor() const { return Field(0, 4); }
    constexpr uint32_t Major() const { return Field(4, 4); }
    constexpr D3D10_PROGRAM_TYPE ProgramType() const { return Field<D3D10_PROGRAM_TYPE>(16, 16); }
};

/// The bits between opcode and length mean what the opcode says.
struct SD3D10OpcodeToken : SD3D10Token
{
    constexpr D3D10_OPCODE Opcode() const { return Field<D3D10_OPCODE>(0, 11); }
    constexpr uint32_t Length() const { return Field(24, 7); }

    // Instructions.
    constexpr bool Saturates() const { return Flag(13); }
    constexpr bool TestsNonZero() const { return Flag(18); }
    constexpr bool IsPrecise() const { return Field(19, 4) != 0; }
    constexpr D3D10_RESINFO_RESULT ResourceInfoResult() const { return Field<D3D10_RESINFO_RESULT>(11, 2); }
    constexpr bool GivesSampleCountAsInteger() const { return Field(11, 2) == 1; }
    /// In the order of the IL's flags.
    constexpr uint32_t SyncFlags() const { return Field(11, 4); }

    // Declarations.
    constexpr bool IsImmediateConstantData() const { return Field(11, 21) == 3; }
    constexpr D3D10_RESOURCE_DIMENSION ResourceDimension() const { return Field<D3D10_RESOURCE_DIMENSION>(11, 5); }
    constexpr bool IsGloballyCoherent() const { return Flag(16); }
    constexpr bool IsRasterizerOrdered() const { return Flag(17); }
    constexpr bool AllowsRefactoring() const { return Flag(11); }
    constexpr bool ForcesEarlyDepthStencil() const { return Flag(13); }
    constexpr uint32_t InterpolationMode() const { return Field(11, 4); }
    constexpr uint32_t Topology() const { return Field(11, 6); }
    constexpr uint32_t Primitive() const { return Field(11, 6); }
    constexpr uint32_t ControlPointCount() const { return Field(11, 6); }
    constexpr uint32_t TessellatorDomain() const { return Field(11, 2); }
    /// The partitioning or the output primitive.
    constexpr uint32_t TessellatorSetting() const { return Field(11, 3); }
};

struct SD3D10ExtendedOpcodeToken : SD3D10Token
{
    constexpr D3D10_EXTENDED_OPCODE Kind() const { return Field<D3D10_EXTENDED_OPCODE>(0, 6); }
    /// Along u, v or w: from -8 to 7.
    constexpr int32_t TexelOffset(uint32_t axis) const { return (Field<int32_t>(9 + 4 * axis, 4) ^ 8) - 8; }
    constexpr D3D10_RESOURCE_DIMENSION ResourceDimension() const { return Field<D3D10_RESOURCE_DIMENSION>(6, 5); }
};

struct SD3D10OperandToken : SD3D10Token
{
    constexpr D3D10_COMPONENTS Components() const { return Field<D3D10_COMPONENTS>(0, 2); }
    constexpr D3D10_SELECTION Selection() const { return Field<D3D10_SELECTION>(2, 2); }
    constexpr SHADER_MASK Mask() const { return Field<SHADER_MASK>(4, 4); }
    constexpr SShaderSwizzle Swizzle() const { return {Field<uint8_t>(4, 8)}; }
    constexpr SHADER_CHANNEL SelectedChannel() const { return Field<SHADER_CHANNEL>(4, 2); }
    constexpr D3D10_OPERAND_TYPE Type() const { return Field<D3D10_OPERAND_TYPE>(12, 8); }
    constexpr uint32_t IndexCount() const { return Field(20, 2); }
    constexpr D3D10_INDEX_FORM IndexForm(uint32_t index) const { return Field<D3D10_INDEX_FORM>(22 + 3 * index, 3); }

    /// A single double, which takes two words.
    constexpr bool IsScalarDouble() const
    {
        return Type() == D3D10_OPERAND_TYPE::IMMEDIATE64 && Components() == D3D10_COMPONENTS::ONE;
    }
    /// How many channels an immediate fills. A single double fills both pairs.
    constexpr uint32_t ValueCount() const
    {
        if (IsScalarDouble())
            return g_cChannelCount;
        return Components() == D3D10_COMPONENTS::ONE ? 1 : Components() == D3D10_COMPONENTS::FOUR ? g_cChannelCount : 0;
    }
};

struct SD3D10ExtendedOperandToken : SD3D10Token
{
    constexpr D3D10_MODIFIER Modifier() const { return Field<D3D10_MODIFIER>(6, 8); }
    constexpr D3D10_MIN_PRECISION MinPrecision() const { return Field<D3D10_MIN_PRECISION>(14, 3); }
    constexpr bool IsNonUniform() const { return Flag(17); }
};

/// The third word of an interface declaration.
struct SD3D10InterfaceSizeToken : SD3D10Token
{
    constexpr uint32_t TableCount() const { return Field(0, 16); }
    constexpr uint32_t ArraySize() const { return Field(16, 16); }
};

} // namespace TARN
