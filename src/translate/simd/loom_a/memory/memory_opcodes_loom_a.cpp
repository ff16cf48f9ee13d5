// A row gives, for one IL atomic, its IR opcode for each of the six forms of an access: raw, structured, shared, and
// typed with one, two and three coordinates; none where the IL opcode has no such form.
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"

#include <algorithm>
#include <array>
#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using IR = IR_OPCODE;

/// The form of an access, which selects the column of an atomic row.
enum class ATOMIC_VARIANT : uint32_t
{
    // The values index SAtomicRow::forms, so they run from 0 without gaps, in the order in which
    // every row lists its opcodes. Reordering them without reordering the rows would silently pick
    // the wrong opcode.
    RAW = 0,
    STRUCTURED = 1,
    SHARED = 2,
    // The three typed forms stay consecutive and ascending, because GetVariant reaches them by
    // adding the coordinate count to this one.
    TYPED_1D = 3,
    TYPED_2D = 4,
    TYPED_3D = 5,
};

// Derived from the last enumerator: 5 + 1 = 6 columns. A form added after TYPED_3D isn't counted
// until this line names it.
constexpr size_t g_cAtomicVariantCount = static_cast<size_t>(ATOMIC_VARIANT::TYPED_3D) + 1;

struct SAtomicRow
{
    IL_OPCODE opcode;
    // Indexed by ATOMIC_VARIANT. An initializer with fewer than six entries would still compile
    // and fill the rest with the enum's value 0, so a row spells out NONE for each form it lacks.
    std::array<IR_OPCODE, g_cAtomicVariantCount> forms;
};

// The atomics that return nothing. Rows are found by opcode, not by position, so their order is
// free, but an opcode may have one row only: the search stops at the first match. The F32 rows
// have no typed forms, so a typed view with such an opcode yields NONE.
constexpr std::array g_cAtomicRows = {
    SAtomicRow{ATOMIC_AND,
               {IR::ATOMIC_AND_RAW, IR::ATOMIC_AND_STRUCTURED, IR::ATOMIC_AND_SHARED, IR::ATOMIC_AND_TYPED_1D,
                IR::ATOMIC_AND_TYPED_2D, IR::ATOMIC_AND_TYPED_3D}},
    SAtomicRow{ATOMIC_OR,
               {IR::ATOMIC_OR_RAW, IR::ATOMIC_OR_STRUCTURED, IR::ATOMIC_OR_SHARED, IR::ATOMIC_OR_TYPED_1D, IR::ATOMIC_OR_TYPED_2D,
                IR::ATOMIC_OR_TYPED_3D}},
    SAtomicRow{ATOMIC_XOR,
               {IR::ATOMIC_XOR_RAW, IR::ATOMIC_XOR_STRUCTURED, IR::ATOMIC_XOR_SHARED, IR::ATOMIC_XOR_TYPED_1D,
                IR::ATOMIC_XOR_TYPED_2D, IR::ATOMIC_XOR_TYPED_3D}},
    SAtomicRow{ATOMIC_CMP_STORE,
               {IR::ATOMIC_CMP_STORE_RAW, IR::ATOMIC_CMP_STORE_STRUCTURED, IR::ATOMIC_CMP_STORE_SHARED,
                IR::ATOMIC_CMP_STORE_TYPED_1D, IR::ATOMIC_CMP_STORE_TYPED_2D, IR::ATOMIC_CMP_STORE_TYPED_3D}},
    SAtomicRow{ATOMIC_ADD,
               {IR::ATOMIC_ADD_RAW, IR::ATOMIC_ADD_STRUCTURED, IR::ATOMIC_ADD_SHARED, IR::ATOMIC_ADD_TYPED_1D,
                IR::ATOMIC_ADD_TYPED_2D, IR::ATOMIC_ADD_TYPED_3D}},
    SAtomicRow{ATOMIC_MAX_I32,
               {IR::ATOMIC_MAX_RAW_I32, IR::ATOMIC_MAX_STRUCTURED_I32, IR::ATOMIC_MAX_SHARED_I32, IR::ATOMIC_MAX_TYPED_1D_I32,
                IR::ATOMIC_MAX_TYPED_2D_I32, IR::ATOMIC_MAX_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MIN_I32,
               {IR::ATOMIC_MIN_RAW_I32, IR::ATOMIC_MIN_STRUCTURED_I32, IR::ATOMIC_MIN_SHARED_I32, IR::ATOMIC_MIN_TYPED_1D_I32,
                IR::ATOMIC_MIN_TYPED_2D_I32, IR::ATOMIC_MIN_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MAX_U32,
               {IR::ATOMIC_MAX_RAW_U32, IR::ATOMIC_MAX_STRUCTURED_U32, IR::ATOMIC_MAX_SHARED_U32, IR::ATOMIC_MAX_TYPED_1D_U32,
                IR::ATOMIC_MAX_TYPED_2D_U32, IR::ATOMIC_MAX_TYPED_3D_U32}},
    SAtomicRow{ATOMIC_MIN_U32,
               {IR::ATOMIC_MIN_RAW_U32, IR::ATOMIC_MIN_STRUCTURED_U32, IR::ATOMIC_MIN_SHARED_U32, IR::ATOMIC_MIN_TYPED_1D_U32,
                IR::ATOMIC_MIN_TYPED_2D_U32, IR::ATOMIC_MIN_TYPED_3D_U32}},
    SAtomicRow{ATOMIC_MAX_F32,
               {IR::ATOMIC_MAX_RAW_F32, IR::ATOMIC_MAX_STRUCTURED_F32, IR::ATOMIC_MAX_SHARED_F32, IR::NONE, IR::NONE, IR::NONE}},
    SAtomicRow{ATOMIC_MIN_F32,
               {IR::ATOMIC_MIN_RAW_F32, IR::ATOMIC_MIN_STRUCTURED_F32, IR::ATOMIC_MIN_SHARED_F32, IR::NONE, IR::NONE, IR::NONE}},
    SAtomicRow{ATOMIC_CMP_STORE_F32,
               {IR::ATOMIC_CMP_STORE_RAW_F32, IR::ATOMIC_CMP_STORE_STRUCTURED_F32, IR::ATOMIC_CMP_STORE_SHARED_F32, IR::NONE,
                IR::NONE, IR::NONE}},
};

// The atomics that return a value, searched in the same way. ATOMIC_DEC_RETURN has a raw form
// alone, so on a structured view or shared memory it yields NONE. The MS rows share their IR
// opcodes with the TYPED_3D column of the plain rows, and yield NONE for typed views of one or two
// coordinates.
constexpr std::array g_cAtomicWithResultRows = {
    SAtomicRow{ATOMIC_ADD_RETURN,
               {IR::ATOMIC_ADD_RETURN_RAW, IR::ATOMIC_ADD_RETURN_STRUCTURED, IR::ATOMIC_ADD_RETURN_SHARED,
                IR::ATOMIC_ADD_RETURN_TYPED_1D, IR::ATOMIC_ADD_RETURN_TYPED_2D, IR::ATOMIC_ADD_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_DEC_RETURN, {IR::ATOMIC_DEC_RETURN_RAW, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE}},
    SAtomicRow{ATOMIC_AND_RETURN,
               {IR::ATOMIC_AND_RETURN_RAW, IR::ATOMIC_AND_RETURN_STRUCTURED, IR::ATOMIC_AND_RETURN_SHARED,
                IR::ATOMIC_AND_RETURN_TYPED_1D, IR::ATOMIC_AND_RETURN_TYPED_2D, IR::ATOMIC_AND_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_OR_RETURN,
               {IR::ATOMIC_OR_RETURN_RAW, IR::ATOMIC_OR_RETURN_STRUCTURED, IR::ATOMIC_OR_RETURN_SHARED,
                IR::ATOMIC_OR_RETURN_TYPED_1D, IR::ATOMIC_OR_RETURN_TYPED_2D, IR::ATOMIC_OR_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_XOR_RETURN,
               {IR::ATOMIC_XOR_RETURN_RAW, IR::ATOMIC_XOR_RETURN_STRUCTURED, IR::ATOMIC_XOR_RETURN_SHARED,
                IR::ATOMIC_XOR_RETURN_TYPED_1D, IR::ATOMIC_XOR_RETURN_TYPED_2D, IR::ATOMIC_XOR_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_EXCHANGE_RETURN,
               {IR::ATOMIC_EXCHANGE_RETURN_RAW, IR::ATOMIC_EXCHANGE_RETURN_STRUCTURED, IR::ATOMIC_EXCHANGE_RETURN_SHARED,
                IR::ATOMIC_EXCHANGE_RETURN_TYPED_1D, IR::ATOMIC_EXCHANGE_RETURN_TYPED_2D, IR::ATOMIC_EXCHANGE_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_CMP_EXCHANGE_RETURN,
               {IR::ATOMIC_CMP_EXCHANGE_RETURN_RAW, IR::ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED,
                IR::ATOMIC_CMP_EXCHANGE_RETURN_SHARED, IR::ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D,
                IR::ATOMIC_CMP_EXCHANGE_RETURN_TYPED_2D, IR::ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_MAX_RETURN_I32,
               {IR::ATOMIC_MAX_RETURN_RAW_I32, IR::ATOMIC_MAX_RETURN_STRUCTURED_I32, IR::ATOMIC_MAX_RETURN_SHARED_I32,
                IR::ATOMIC_MAX_RETURN_TYPED_1D_I32, IR::ATOMIC_MAX_RETURN_TYPED_2D_I32, IR::ATOMIC_MAX_RETURN_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MIN_RETURN_I32,
               {IR::ATOMIC_MIN_RETURN_RAW_I32, IR::ATOMIC_MIN_RETURN_STRUCTURED_I32, IR::ATOMIC_MIN_RETURN_SHARED_I32,
                IR::ATOMIC_MIN_RETURN_TYPED_1D_I32, IR::ATOMIC_MIN_RETURN_TYPED_2D_I32, IR::ATOMIC_MIN_RETURN_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MAX_RETURN_U32,
               {IR::ATOMIC_MAX_RETURN_RAW_U32, IR::ATOMIC_MAX_RETURN_STRUCTURED_U32, IR::ATOMIC_MAX_RETURN_SHARED_U32,
                IR::ATOMIC_MAX_RETURN_TYPED_1D_U32, IR::ATOMIC_MAX_RETURN_TYPED_2D_U32, IR::ATOMIC_MAX_RETURN_TYPED_3D_U32}},
    SAtomicRow{ATOMIC_MIN_RETURN_U32,
               {IR::ATOMIC_MIN_RETURN_RAW_U32, IR::ATOMIC_MIN_RETURN_STRUCTURED_U32, IR::ATOMIC_MIN_RETURN_SHARED_U32,
                IR::ATOMIC_MIN_RETURN_TYPED_1D_U32, IR::ATOMIC_MIN_RETURN_TYPED_2D_U32, IR::ATOMIC_MIN_RETURN_TYPED_3D_U32}},
    // The per-sample forms exist for typed views of three coordinates only.
    SAtomicRow{ATOMIC_AND_RETURN_MS, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_AND_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_OR_RETURN_MS, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_OR_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_XOR_RETURN_MS, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_XOR_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_CMP_EXCHANGE_RETURN_MS,
               {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_ADD_RETURN_MS, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_ADD_RETURN_TYPED_3D}},
    SAtomicRow{ATOMIC_MAX_RETURN_MS_I32, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_MAX_RETURN_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MIN_RETURN_MS_I32, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_MIN_RETURN_TYPED_3D_I32}},
    SAtomicRow{ATOMIC_MAX_RETURN_MS_U32, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_MAX_RETURN_TYPED_3D_U32}},
    SAtomicRow{ATOMIC_MIN_RETURN_MS_U32, {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_MIN_RETURN_TYPED_3D_U32}},
    SAtomicRow{ATOMIC_EXCHANGE_RETURN_MS,
               {IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::ATOMIC_EXCHANGE_RETURN_TYPED_3D}},
};

// Turns an access into the column of an atomic row. The coordinate count is read for typed views
// alone; for the other classes it may hold anything.
std::optional<ATOMIC_VARIANT> GetVariant(MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates)
{
    switch (accessClass)
    {
    case MEMORY_ACCESS_CLASS::RAW: return ATOMIC_VARIANT::RAW;
    case MEMORY_ACCESS_CLASS::STRUCTURED: return ATOMIC_VARIANT::STRUCTURED;
    case MEMORY_ACCESS_CLASS::SHARED_RAW:
    // Both kinds of shared memory take one column, so how the block was declared makes no
    // difference to the opcode.
    case MEMORY_ACCESS_CLASS::SHARED_STRUCTURED: return ATOMIC_VARIANT::SHARED;
    case MEMORY_ACCESS_CLASS::TYPED:
        // Two coordinates give 3 + 2 - 1 = 4, TYPED_2D. The range is tested before the cast: a
        // count of 0 would land on SHARED (2), and 4 would give 6, past the end of a row.
        if (coordinates >= 1 && coordinates <= 3)
            return static_cast<ATOMIC_VARIANT>(static_cast<uint32_t>(ATOMIC_VARIANT::TYPED_1D) + coordinates - 1);
        // A cube view ends here, since GetAtomicCoordinateCount answers 0 for it.
        return std::nullopt;
    case MEMORY_ACCESS_CLASS::NONE: break;
    }
    // Reached for NONE and also for a number that is no enumerator, which is possible because the
    // translator casts the class from a plain uint32_t.
    return std::nullopt;
}

// A template over the row count, because the two tables differ in length and so in type.
template <size_t Count>
IR_OPCODE LookUpAtomic(const std::array<SAtomicRow, Count>& rows, IL_OPCODE opcode, MEMORY_ACCESS_CLASS accessClass,
                       uint32_t coordinates)
{
    const std::optional<ATOMIC_VARIANT> variant = GetVariant(accessClass, coordinates);
    const auto* row = std::ranges::find(rows, opcode, &SAtomicRow::opcode);
    // Both results are tested before either is dereferenced. The caller gets the same NONE for an
    // unknown opcode, an access without a column, and a row whose column is empty.
    if (!variant || row == rows.end())
        return IR_OPCODE::NONE;
    return row->forms[static_cast<size_t>(*variant)];
}

} // namespace

IR_OPCODE GetBufferAccessOpcodeLoomA(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isLinear)
{
    // An opcode other than the four buffer loads and stores leaves both flags false, and so falls
    // through to NONE for every register file.
    const bool isLoad = opcode == LOAD_RAW || opcode == LOAD_STRUCTURED;
    const bool isStore = opcode == STORE_RAW || opcode == STORE_STRUCTURED;
    // A structured access addressed linearly is a raw one.
    const bool isRaw = opcode == LOAD_RAW || opcode == STORE_RAW || isLinear;
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE:
        // Resources are read-only here: a store yields NONE. A LOAD_STRUCTURED with isLinear set
        // becomes LOAD_RAW_RESOURCE, without it LOAD_STRUCTURED_RESOURCE.
        if (isLoad)
            return isRaw ? IR::LOAD_RAW_RESOURCE : IR::LOAD_STRUCTURED_RESOURCE;
        break;
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
        // Tests the opcode and not isRaw, which is also true for any linear access: a linear
        // LOAD_STRUCTURED or a store must not pass as a constant buffer load.
        if (opcode == LOAD_RAW)
            return IR::LOAD_RAW;
        break;
    case IL_REGISTER_TYPE::UAV:
        // Unlike resources, UAVs use the load opcodes without the RESOURCE suffix; these are also
        // the ones that GetPlainReadOpcode returns.
        if (isLoad)
            return isRaw ? IR::LOAD_RAW : IR::LOAD_STRUCTURED;
        if (isStore)
            return isRaw ? IR::STORE_RAW : IR::STORE_STRUCTURED;
        break;
    case IL_REGISTER_TYPE::SHARED_MEMORY:
        // Neither isRaw nor isLinear matters for shared memory. LoomA's FormBufferAddress has
        // folded index, stride and offset into one address, so structured and raw accesses end in
        // the same opcode.
        if (isLoad)
            return IR::LOAD_SHARED;
        if (isStore)
            return IR::STORE_SHARED;
        break;
    default: break;
    }
    // CSimdTranslatorLoomA::GetBufferAccessOpcode turns this NONE into a failed scope status. The
    // atomic getters of that class hand their NONE on without setting a status.
    return IR::NONE;
}

// Finds only the opcodes without result: ATOMIC_ADD on a typed view of two coordinates gives
// ATOMIC_ADD_TYPED_2D, while ATOMIC_ADD_RETURN gives NONE.
IR_OPCODE GetAtomicOpcodeLoomA(IL_OPCODE opcode, MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates)
{
    return LookUpAtomic(g_cAtomicRows, opcode, accessClass, coordinates);
}

// The counterpart for the second table; here ATOMIC_ADD yields NONE and ATOMIC_ADD_RETURN is
// found.
IR_OPCODE GetAtomicWithResultOpcodeLoomA(IL_OPCODE opcode, MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates)
{
    return LookUpAtomic(g_cAtomicWithResultRows, opcode, accessClass, coordinates);
}

// `isLinear` changes the answer for structured views only, and `coordinates` counts for typed
// views only. A typed view with a count outside 1 to 3 gives NONE.
IR_OPCODE GetPlainReadOpcode(MEMORY_ACCESS_CLASS accessClass, uint32_t coordinates, bool isLinear)
{
    switch (accessClass)
    {
    case MEMORY_ACCESS_CLASS::RAW: return IR_OPCODE::LOAD_RAW;
    case MEMORY_ACCESS_CLASS::STRUCTURED: return isLinear ? IR_OPCODE::LOAD_RAW : IR_OPCODE::LOAD_STRUCTURED;
    case MEMORY_ACCESS_CLASS::SHARED_RAW:
    case MEMORY_ACCESS_CLASS::SHARED_STRUCTURED: return IR_OPCODE::LOAD_SHARED;
    case MEMORY_ACCESS_CLASS::TYPED:
        // The sum relies on LOAD_TYPED_1D, LOAD_TYPED_2D and LOAD_TYPED_3D being consecutive in
        // IR_OPCODE: three coordinates step two opcodes past the first. The range test keeps the
        // sum from reaching an unrelated opcode.
        if (coordinates >= 1 && coordinates <= 3)
            return static_cast<IR_OPCODE>(static_cast<uint32_t>(IR_OPCODE::LOAD_TYPED_1D) + coordinates - 1);
        break;
    case MEMORY_ACCESS_CLASS::NONE: break;
    }
    return IR_OPCODE::NONE;
}

uint32_t GetAtomicCoordinateCount(SHADER_RESOURCE_TYPE type)
{
    const STypedAccessForm form = GetTypedAccessForm(type);
    // The load opcode decides, not the count: a cube's form has three coordinates for its stores
    // but no load, and must answer 0 here so that the atomic lookup finds nothing.
    return form.load == IR_OPCODE::NONE ? 0 : form.coordinates;
}

// The single place that ties a resource type to its coordinate count and opcodes.
// GetAtomicCoordinateCount reads it too, so a change here also changes which views accept atomics.
STypedAccessForm GetTypedAccessForm(SHADER_RESOURCE_TYPE type)
{
    using enum IR_OPCODE;
    constexpr STypedAccessForm oneCoordinate{1, LOAD_TYPED_1D, STORE_TYPED_1D, STORE_TYPED_EXTRA_1D};
    constexpr STypedAccessForm twoCoordinates{2, LOAD_TYPED_2D, STORE_TYPED_2D, STORE_TYPED_EXTRA_2D};
    constexpr STypedAccessForm threeCoordinates{3, LOAD_TYPED_3D, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D};
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::BUFFER:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D: return oneCoordinate;
    // An array's slice counts as one more coordinate: a 1D array is addressed like a 2D texture,
    // and a 2D array like a 3D texture.
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D: return twoCoordinates;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY:
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: return threeCoordinates;
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY:
        // Cubes are stored to as arrays of faces; they can't be loaded from.
        return {3, NONE, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D};
    // Types without typed access get the struct's defaults: no coordinates, and NONE for all three
    // opcodes.
    default: return {};
    }
}

} // namespace TARN
