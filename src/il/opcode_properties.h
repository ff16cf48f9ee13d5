// What is known about each IL opcode. Everything answers 0 or false for a number that is no opcode.
#pragma once

#include <tarn/shader_tokens.h>
#include <tarn/shader_type.h>

#include <array>

namespace TARN
{

/// The data type of a source.
enum class IL_OPERAND_TYPE : uint8_t
{
    NONE = 0,
    F32 = 1,
    I32 = 2,
    U32 = 3,
    I16 = 4,
    U16 = 5,
    I8 = 6,
    U8 = 7,
    F64 = 8,
    I64 = 9,
    U64 = 10,
    UNTYPED = 11, ///< moved as it is; its modifiers act as on a float
};

/// What the opcode table says of an opcode, apart from the opcode itself: opcodes that behave alike share one set.
struct SOpcodeColumns
{
    enum TRAIT : uint32_t
    {
        PREDICABLE = 1u << 0,
        MAY_HAVE_RESOURCE_TYPE = 1u << 1,
        MAY_COMPARE = 1u << 2,
        MUST_COMPARE = 1u << 3,
        MAY_TEST = 1u << 4,
        MUST_TEST = 1u << 5,
        MAPPING_STATUS = 1u << 6, ///< can return a mapping status in one more destination
        GATHER_GROUP = 1u << 7,
        NARROW_VARIANT = 1u << 8,
        FLOW_CONTROL = 1u << 9,
        HAS_LABEL = 1u << 10,
        HAS_STREAM = 1u << 11,
        OPENS_LOOP = 1u << 12,
        ADDRESS_SPACE = 1u << 13,
    };

    /// The types of the first four sources. The last one given holds for every later source too.
    struct SSourceTypes
    {
        using T = IL_OPERAND_TYPE;

        constexpr SSourceTypes(T all) : types{all, all, all, all} {}
        constexpr SSourceTypes(T first, T rest) : types{first, rest, rest, rest} {}
        constexpr SSourceTypes(T first, T second, T rest) : types{first, second, rest, rest} {}
        constexpr SSourceTypes(T first, T second, T third, T rest) : types{first, second, third, rest} {}
        constexpr T operator[](uint32_t index) const { return types[index < 3 ? index : 3]; }

        T types[4];
    };

    /// The operands that may name a kind of register that most may not: a bit for each index, the last also for later ones.
    struct SPositions
    {
        uint8_t resource = 0;
        uint8_t memorySource = 0;
        uint8_t memoryDestination = 0;
        uint8_t pointerSource = 0;
        uint8_t pointerDestination = 0;
        uint8_t predicate = 0;
        uint8_t rasterizer = 0;
    };

    /// Which sources of a sampling instruction name its sampler and its resource; 0 for none.
    struct SSampling
    {
        uint8_t sampler = 0;
        uint8_t resource = 0;
    };

    uint8_t destinationCount = 0;
    uint8_t sourceCount = 0;
    SSourceTypes sourceTypes = IL_OPERAND_TYPE::NONE;
    uint8_t lowestVersion = 0;
    uint32_t traits = 0;
    SPositions positions = {};
    SSampling sampling = {};

    constexpr bool Has(TRAIT trait) const { return (traits & trait) != 0; }
};

/// A row of the opcode table.
struct SOpcodeProperties : SOpcodeColumns
{
    IL_OPCODE opcode = IL_OPCODE::NONE;
};

/// Indexed by opcode.
extern const std::array<SOpcodeProperties, g_cILOpcodeCount> g_cOpcodeProperties;

constexpr bool IsKnownOpcode(IL_OPCODE opcode)
{
    return static_cast<uint32_t>(opcode) < g_cILOpcodeCount;
}

/// Whether an instruction list and its token stream can hold the opcode.
constexpr bool IsStorableOpcode(IL_OPCODE opcode)
{
    return IsKnownOpcode(opcode) || opcode == IL_OPCODE::UNSUPPORTED;
}

inline const SOpcodeProperties& GetOpcodeProperties(IL_OPCODE opcode)
{
    static constexpr SOpcodeProperties none;
    return IsKnownOpcode(opcode) ? g_cOpcodeProperties[static_cast<uint32_t>(opcode)] : none;
}

/// 0 for PRINTF, whose count is in the instruction: see CShaderInstruction::GetSourceCount.
inline uint32_t GetOpcodeSourceCount(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).sourceCount;
}

inline uint32_t GetOpcodeSourceCount(SShaderOpcodeToken header)
{
    return GetOpcodeSourceCount(header.opcode);
}

inline uint32_t GetOpcodeDestinationCount(SShaderOpcodeToken header)
{
    const SOpcodeProperties& properties = GetOpcodeProperties(header.opcode);
    return properties.destinationCount +
           (header.returnsMappingStatus && properties.Has(SOpcodeProperties::MAPPING_STATUS) ? 1u : 0u);
}

inline IL_OPERAND_TYPE GetOpcodeOperandType(IL_OPCODE opcode, uint32_t sourceIndex)
{
    return GetOpcodeProperties(opcode).sourceTypes[sourceIndex];
}

/// Whether the sign of a value of this type is its top bit alone.
constexpr bool HasFloatSign(IL_OPERAND_TYPE type)
{
    return type == IL_OPERAND_TYPE::F32 || type == IL_OPERAND_TYPE::UNTYPED;
}

/// Whether a negate or absolute-value modifier on a register source of this type has a meaning in the IL: the sign bit of a
/// float, the two's complement of a signed integer. Unsigned and typeless sources take none.
constexpr bool TakesSourceModifiers(IL_OPERAND_TYPE type)
{
    using enum IL_OPERAND_TYPE;
    switch (type)
    {
    case F32:
    case UNTYPED:
    case F64:
    case I8:
    case I16:
    case I32:
    case I64: return true;
    default: return false;
    }
}

inline SHADER_VERSION_TYPE GetOpcodeLowestVersion(IL_OPCODE opcode)
{
    return static_cast<SHADER_VERSION_TYPE>(GetOpcodeProperties(opcode).lowestVersion);
}

inline bool IsSamplerOpcode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).sampling.sampler != 0;
}

inline uint32_t GetOpcodeSamplerSourceIndex(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).sampling.sampler;
}

inline uint32_t GetOpcodeResourceSourceIndex(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).sampling.resource;
}

inline bool OpcodeSupportsPredicate(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::PREDICABLE);
}

/// Whether the opcode may carry a resource type.
inline bool OpcodeUsesExtraBit(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::MAY_HAVE_RESOURCE_TYPE);
}

/// Whether a program binary stores the comparison code.
inline bool OpcodeUsesComparisonField(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::MAY_COMPARE);
}

/// Whether a program binary stores the zero test.
inline bool OpcodeUsesTestField(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::MAY_TEST);
}

inline bool RequiresComparisonCode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::MUST_COMPARE);
}

inline bool RequiresConditionTest(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::MUST_TEST);
}

/// The sampling opcodes that compare with a reference value.
inline bool IsGatherGroupOpcode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::GATHER_GROUP);
}

/// Despite the name: the 8- and 16-bit variants, which are lowered to 32-bit opcodes with precision fields.
inline bool IsOpcodeIn64BitGroup(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::NARROW_VARIANT);
}

inline bool IsFlowControlOpcode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::FLOW_CONTROL);
}

inline bool HasLabelOperand(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::HAS_LABEL);
}

inline bool IsStreamOpcode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::HAS_STREAM);
}

inline bool IsLoopStartOpcode(IL_OPCODE opcode)
{
    return GetOpcodeProperties(opcode).Has(SOpcodeProperties::OPENS_LOOP);
}

constexpr bool IsLoopEndOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::END_LOOP || opcode == IL_OPCODE::END_WHILE || opcode == IL_OPCODE::UNTIL ||
           opcode == IL_OPCODE::END_COUNTED_LOOP;
}

/// Whether the opcode opens a block that END_IF closes.
constexpr bool IsIfOpcode(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::IF_CMP_F32 && opcode <= IL_OPCODE::IF;
}

constexpr bool IsBreakOpcode(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::BREAK && opcode <= IL_OPCODE::BREAK_CMP_F32;
}

constexpr bool IsContinueOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::CONTINUE || opcode == IL_OPCODE::CONTINUE_IF;
}

constexpr bool IsCallOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::CALL || opcode == IL_OPCODE::CALL_IF || opcode == IL_OPCODE::CALL_INTERFACE ||
           opcode == IL_OPCODE::CALL_ROUTINE;
}

/// Whether the opcode starts a subroutine, a function body or a routine.
constexpr bool IsFunctionLabelOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::LABEL || opcode == IL_OPCODE::LABEL_BODY || opcode == IL_OPCODE::LABEL_ROUTINE;
}

/// MOV and its three typed 32-bit forms.
constexpr bool IsMoveOpcode(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::MOV && opcode <= IL_OPCODE::MOV_F32;
}

/// The normalizations of two, three and four channels.
constexpr bool IsNormalizeOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::NORMALIZE2_F32 || opcode == IL_OPCODE::NORMALIZE3_F32 || opcode == IL_OPCODE::NORMALIZE4_F32;
}

constexpr bool IsMatrixOpcode(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::MUL_MATRIX_3X2_F32 && opcode <= IL_OPCODE::MUL_MATRIX_4X4_F32;
}

constexpr bool IsPrintfOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::PRINTF;
}

/// How deep in blocks a position of a program lies. A switch counts as a conditional too.
struct SILNestingDepth
{
    int32_t loops = 0;
    int32_t conditionals = 0;
    int32_t switches = 0;

    constexpr bool IsTopLevel() const { return loops == 0 && conditionals == 0; }
};

/// Steps `depth` over one instruction.
void UpdateIlNestingDepth(IL_OPCODE opcode, SILNestingDepth& depth);

} // namespace TARN
