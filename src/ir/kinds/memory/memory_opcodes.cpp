#include "ir/kinds/memory/memory_opcodes.h"

#include "ir/opcode_set.h"

#include <array>

namespace TARN
{

namespace
{

using enum IR_OPCODE;
using enum MEMORY_ACTION;
using enum MEMORY_ADDRESSING;
using OPERATION = DATA_PORT_ATOMIC;

constexpr uint32_t g_cPaddedCoordinates = 3;
constexpr uint32_t g_cMarkedParameters = 5;

struct SForm
{
    MEMORY_ADDRESSING addressing;
    uint8_t coordinates = 0;
};

/// The forms of one operation have consecutive opcodes, in these orders.
using Forms = std::initializer_list<SForm>;
constexpr Forms g_cSimdForms = {{RAW}, {STRUCTURED}, {SHARED}, {TYPED, 1}, {TYPED, 2}, {TYPED, 3}};
constexpr Forms g_cVec4Forms = {{RAW}, {STRUCTURED}, {TYPED, 1}, {TYPED, 2}, {TYPED, 3}};
constexpr Forms g_cUntypedForms = {{RAW}, {STRUCTURED}, {SHARED}};
constexpr Forms g_cTypedForms = {{TYPED, 1}, {TYPED, 2}, {TYPED, 3}};
constexpr Forms g_cMarkedForms = {{TYPED_MARKED, 3}, {TYPED_MARKED, 4}};

/// The first opcode of an atomic operation in each of the four kinds; IR_OPCODE::NONE where the kind lacks it.
struct SAtomicOpcodes
{
    OPERATION operation;
    IR_OPCODE access, write, vec4Access, vec4Write;
};

constexpr IR_OPCODE g_cMissing = IR_OPCODE::NONE;

// clang-format off
constexpr SAtomicOpcodes g_cSurfaceAtomics[] = {
    {OPERATION::ADD,              ATOMIC_ADD_RETURN_RAW,          ATOMIC_ADD_RAW,       VEC4_ATOMIC_ADD_RETURN_RAW,          VEC4_ATOMIC_ADD_RAW},
    {OPERATION::MAX_SIGNED,       ATOMIC_MAX_RETURN_RAW_I32,      ATOMIC_MAX_RAW_I32,   VEC4_ATOMIC_MAX_RETURN_RAW_I32,      VEC4_ATOMIC_MAX_RAW_I32},
    {OPERATION::MIN_SIGNED,       ATOMIC_MIN_RETURN_RAW_I32,      ATOMIC_MIN_RAW_I32,   VEC4_ATOMIC_MIN_RETURN_RAW_I32,      VEC4_ATOMIC_MIN_RAW_I32},
    {OPERATION::MAX_UNSIGNED,     ATOMIC_MAX_RETURN_RAW_U32,      ATOMIC_MAX_RAW_U32,   VEC4_ATOMIC_MAX_RETURN_RAW_U32,      VEC4_ATOMIC_MAX_RAW_U32},
    {OPERATION::MIN_UNSIGNED,     ATOMIC_MIN_RETURN_RAW_U32,      ATOMIC_MIN_RAW_U32,   VEC4_ATOMIC_MIN_RETURN_RAW_U32,      VEC4_ATOMIC_MIN_RAW_U32},
    {OPERATION::EXCHANGE,         ATOMIC_EXCHANGE_RETURN_RAW,     g_cMissing,           VEC4_ATOMIC_EXCHANGE_RETURN_RAW,     g_cMissing},
    {OPERATION::AND,              ATOMIC_AND_RETURN_RAW,          ATOMIC_AND_RAW,       VEC4_ATOMIC_AND_RETURN_RAW,          VEC4_ATOMIC_AND_RAW},
    {OPERATION::OR,               ATOMIC_OR_RETURN_RAW,           ATOMIC_OR_RAW,        VEC4_ATOMIC_OR_RETURN_RAW,           VEC4_ATOMIC_OR_RAW},
    {OPERATION::XOR,              ATOMIC_XOR_RETURN_RAW,          ATOMIC_XOR_RAW,       VEC4_ATOMIC_XOR_RETURN_RAW,          VEC4_ATOMIC_XOR_RAW},
    {OPERATION::COMPARE_EXCHANGE, ATOMIC_CMP_EXCHANGE_RETURN_RAW, ATOMIC_CMP_STORE_RAW, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_RAW, VEC4_ATOMIC_CMP_STORE_RAW},
};

constexpr SAtomicOpcodes g_cWideAtomics[] = {
    {OPERATION::ADD,              ATOMIC_ADD_RETURN_ADDR64,          ATOMIC_ADD_ADDR64,       VEC4_ATOMIC_ADD_RETURN_ADDR64,          VEC4_ATOMIC_ADD_ADDR64},
    {OPERATION::PRE_DECREMENT,    ATOMIC_DEC_RETURN_ADDR64,          g_cMissing,              VEC4_ATOMIC_DEC_RETURN_ADDR64,          g_cMissing},
    {OPERATION::MAX_SIGNED,       ATOMIC_MAX_RETURN_ADDR64_I32,      ATOMIC_MAX_ADDR64_I32,   VEC4_ATOMIC_MAX_RETURN_ADDR64_I32,      VEC4_ATOMIC_MAX_ADDR64_I32},
    {OPERATION::MIN_SIGNED,       ATOMIC_MIN_RETURN_ADDR64_I32,      ATOMIC_MIN_ADDR64_I32,   VEC4_ATOMIC_MIN_RETURN_ADDR64_I32,      VEC4_ATOMIC_MIN_ADDR64_I32},
    {OPERATION::MAX_UNSIGNED,     ATOMIC_MAX_RETURN_ADDR64_U32,      ATOMIC_MAX_ADDR64_U32,   VEC4_ATOMIC_MAX_RETURN_ADDR64_U32,      VEC4_ATOMIC_MAX_ADDR64_U32},
    {OPERATION::MIN_UNSIGNED,     ATOMIC_MIN_RETURN_ADDR64_U32,      ATOMIC_MIN_ADDR64_U32,   VEC4_ATOMIC_MIN_RETURN_ADDR64_U32,      VEC4_ATOMIC_MIN_ADDR64_U32},
    {OPERATION::EXCHANGE,         ATOMIC_EXCHANGE_RETURN_ADDR64,     g_cMissing,              VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64,     g_cMissing},
    {OPERATION::AND,              ATOMIC_AND_RETURN_ADDR64,          ATOMIC_AND_ADDR64,       VEC4_ATOMIC_AND_RETURN_ADDR64,          VEC4_ATOMIC_AND_ADDR64},
    {OPERATION::OR,               ATOMIC_OR_RETURN_ADDR64,           ATOMIC_OR_ADDR64,        VEC4_ATOMIC_OR_RETURN_ADDR64,           VEC4_ATOMIC_OR_ADDR64},
    {OPERATION::XOR,              ATOMIC_XOR_RETURN_ADDR64,          ATOMIC_XOR_ADDR64,       VEC4_ATOMIC_XOR_RETURN_ADDR64,          VEC4_ATOMIC_XOR_ADDR64},
    {OPERATION::COMPARE_EXCHANGE, ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, ATOMIC_CMP_STORE_ADDR64, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, VEC4_ATOMIC_CMP_STORE_ADDR64},
};

// The vec4 accesses whose surface index may be known only at run time; a column of this description, read through
// `SMemoryOperation::takesIndex`.
constexpr COpcodeSet g_cVec4TakesIndex{
    Run(VEC4_LOAD_RAW_RESOURCE, VEC4_LOAD_TYPED_3D),
    Run(VEC4_ATOMIC_ADD_RETURN_RAW, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D),
    Run(VEC4_ATOMIC_ADD_RETURN_ADDR64, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64), Run(VEC4_LOAD_RESOURCE_ADDR64, VEC4_STORE_ADDR64),
    VEC4_STORE_RAW, Run(VEC4_STORE_TYPED_1D, VEC4_STORE_TYPED_3D)};
// clang-format on

constexpr bool TakesIndex(IR_OPCODE opcode, const SMemoryOperation& operation)
{
    if (operation.kind != IR_KIND::MEMORY_ACCESS && operation.kind != IR_KIND::MEMORY_WRITE)
        return g_cVec4TakesIndex.Contains(opcode);
    if (operation.IsWide())
        return operation.kind == IR_KIND::MEMORY_WRITE || operation.IsLoad();
    // Shared memory is a single surface.
    return !operation.IsCounter() && operation.action != LANE_BYTES && operation.addressing != SHARED && !operation.IsScaled();
}

class COperationTable
{
public:
    constexpr COperationTable()
    {
        AddSimdAccesses();
        AddSimdWrites();
        AddVec4Opcodes();
        for (const SAtomicOpcodes& atomic : g_cSurfaceAtomics)
            AddAtomic(atomic, g_cSimdForms, g_cVec4Forms);
        for (const SAtomicOpcodes& atomic : g_cWideAtomics)
            AddAtomic(atomic, {{WIDE}}, {{WIDE}});
    }

    constexpr const SMemoryOperation& operator[](IR_OPCODE opcode) const
    {
        return m_operations[static_cast<uint32_t>(opcode < g_cMissing ? opcode : g_cMissing)];
    }

private:
    constexpr void Add(IR_KIND kind, IR_OPCODE first, MEMORY_ACTION action, Forms forms, OPERATION atomic = OPERATION::NONE)
    {
        if (first == g_cMissing)
            return;
        auto number = static_cast<uint32_t>(first);
        for (const SForm& form : forms)
        {
            SMemoryOperation operation = {kind, action, form.addressing, form.coordinates, atomic};
            operation.takesIndex = TakesIndex(IR_OPCODE(number), operation);
            m_operations[number++] = operation;
        }
    }

    constexpr void AddAtomic(const SAtomicOpcodes& atomic, Forms simdForms, Forms vec4Forms)
    {
        Add(IR_KIND::MEMORY_ACCESS, atomic.access, ATOMIC, simdForms, atomic.operation);
        Add(IR_KIND::MEMORY_WRITE, atomic.write, ATOMIC, simdForms, atomic.operation);
        Add(IR_KIND::VEC4_MEMORY_ACCESS, atomic.vec4Access, ATOMIC, vec4Forms, atomic.operation);
        Add(IR_KIND::VEC4_MEMORY_WRITE, atomic.vec4Write, ATOMIC, vec4Forms, atomic.operation);
    }

    constexpr void AddSimdAccesses()
    {
        constexpr IR_KIND kind = IR_KIND::MEMORY_ACCESS;
        Add(kind, LOAD_RAW_RESOURCE, LOAD, {{RAW}, {RAW}, {SHARED}, {STRUCTURED}, {STRUCTURED}});
        Add(kind, LOAD_TYPED_1D, LOAD, g_cTypedForms);
        Add(kind, LOAD_TYPED_MARKED_2D, LOAD, g_cMarkedForms);
        Add(kind, LOAD_SHARED_STRUCTURED, LOAD, {{SCALED}});
        Add(kind, LOAD_RESOURCE_ADDR64, LOAD, {{WIDE}, {WIDE}});
        Add(kind, ATOMIC_DEC_RETURN_RAW, ATOMIC, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(kind, COUNTER_INCREMENT, COUNTER, {{RAW}}, OPERATION::INCREMENT);
        Add(kind, COUNTER_DECREMENT, COUNTER, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(kind, COUNTER_INCREMENT_URB, URB_COUNTER, {{RAW}}, OPERATION::INCREMENT);
        Add(kind, COUNTER_DECREMENT_URB, URB_COUNTER, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(kind, LOAD_LANE_BYTES, LANE_BYTES, {{RAW}, {RAW}});
    }

    constexpr void AddSimdWrites()
    {
        constexpr IR_KIND kind = IR_KIND::MEMORY_WRITE;
        Add(kind, STORE_RAW, STORE, {{RAW}, {SHARED}, {STRUCTURED}});
        Add(kind, STORE_TYPED_1D, STORE, g_cTypedForms);
        Add(kind, STORE_TYPED_EXTRA_1D, STORE, {{TYPED_EXTRA, 1}, {TYPED_EXTRA, 2}, {TYPED_EXTRA, 3}});
        Add(kind, STORE_TYPED_MARKED_2D, STORE, g_cMarkedForms);
        Add(kind, STORE_SHARED_STRUCTURED, STORE, {{SCALED}});
        Add(kind, STORE_ADDR64, STORE, {{WIDE}});
        Add(kind, ATOMIC_MAX_RAW_F32, FLOAT_ATOMIC, g_cUntypedForms, OPERATION::FLOAT_MAX);
        Add(kind, ATOMIC_MIN_RAW_F32, FLOAT_ATOMIC, g_cUntypedForms, OPERATION::FLOAT_MIN);
        Add(kind, ATOMIC_CMP_STORE_RAW_F32, FLOAT_ATOMIC, g_cUntypedForms, OPERATION::FLOAT_COMPARE_EXCHANGE);
    }

    constexpr void AddVec4Opcodes()
    {
        constexpr IR_KIND access = IR_KIND::VEC4_MEMORY_ACCESS;
        Add(access, VEC4_LOAD_RAW_RESOURCE, LOAD, {{RAW}, {STRUCTURED}});
        Add(access, VEC4_LOAD_RAW, LOAD, g_cVec4Forms);
        Add(access, VEC4_LOAD_RESOURCE_ADDR64, LOAD, {{WIDE}, {WIDE}});
        Add(access, VEC4_ATOMIC_DEC_RETURN_RAW, ATOMIC, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(access, VEC4_COUNTER_INCREMENT, COUNTER, {{RAW}}, OPERATION::INCREMENT);
        Add(access, VEC4_COUNTER_DECREMENT, COUNTER, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(access, VEC4_COUNTER_INCREMENT_URB, URB_COUNTER, {{RAW}}, OPERATION::INCREMENT);
        Add(access, VEC4_COUNTER_DECREMENT_URB, URB_COUNTER, {{RAW}}, OPERATION::PRE_DECREMENT);
        Add(IR_KIND::VEC4_MEMORY_WRITE, VEC4_STORE_RAW, STORE, g_cVec4Forms);
        Add(IR_KIND::VEC4_MEMORY_WRITE, VEC4_STORE_ADDR64, STORE, {{WIDE}});
    }

    std::array<SMemoryOperation, static_cast<uint32_t>(g_cMissing) + 1> m_operations = {};
};

constexpr COperationTable g_cOperations;

} // namespace

const SMemoryOperation& DescribeMemoryOpcode(IR_OPCODE opcode)
{
    return g_cOperations[opcode];
}

uint32_t SMemoryOperation::GetAddressSourceCount() const
{
    switch (addressing)
    {
    case STRUCTURED:
    case SCALED: return 2;
    case TYPED: return coordinates;
    case TYPED_EXTRA: return coordinates + 1u;
    case TYPED_MARKED: return g_cMarkedParameters;
    default: return 1;
    }
}

uint32_t SMemoryOperation::GetAddressParameterCount() const
{
    switch (addressing)
    {
    case SCALED: return 1;
    case WIDE: return 2;
    case TYPED_EXTRA: return g_cPaddedCoordinates + 1;
    default: return GetAddressSourceCount();
    }
}

std::optional<NATIVE_TYPE> GetTypedDataType(SHADER_RESOURCE_RETURN_TYPE format)
{
    switch (format)
    {
    case SHADER_RESOURCE_RETURN_TYPE::FLOAT: return NATIVE_TYPE::F;
    case SHADER_RESOURCE_RETURN_TYPE::UNORM:
    case SHADER_RESOURCE_RETURN_TYPE::UINT: return NATIVE_TYPE::UD;
    case SHADER_RESOURCE_RETURN_TYPE::SNORM:
    case SHADER_RESOURCE_RETURN_TYPE::SINT: return NATIVE_TYPE::D;
    default: return std::nullopt;
    }
}

} // namespace TARN
