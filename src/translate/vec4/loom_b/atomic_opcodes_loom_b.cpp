// The IR opcodes of the vec4 atomics on LoomB, and of the RIQ product's own atomics on LoomC. Each IL atomic has one IR
// opcode for each form of access: a raw buffer (or an address-bound resource), a structured buffer, and a typed view
// addressed by one, two or three coordinates.
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"

#include <algorithm>
#include <array>

namespace TARN
{
namespace
{

using IR = IR_OPCODE;

/// The forms of an atomic, in the order of a row.
constexpr size_t g_cAtomicFormCount = 5;

struct SAtomicRow
{
    IL_OPCODE opcode;
    std::array<IR_OPCODE, g_cAtomicFormCount> forms;
};

#define TARN_VEC4_ATOMIC_FORMS(operation, suffix)                                                                                \
    {                                                                                                                            \
        IR::VEC4_ATOMIC_##operation##_RAW##suffix, IR::VEC4_ATOMIC_##operation##_STRUCTURED##suffix,                             \
            IR::VEC4_ATOMIC_##operation##_TYPED_1D##suffix, IR::VEC4_ATOMIC_##operation##_TYPED_2D##suffix,                      \
            IR::VEC4_ATOMIC_##operation##_TYPED_3D##suffix                                                                       \
    }
/// The multisample forms address typed 2D arrays with their sample, by three coordinates alone.
#define TARN_VEC4_ATOMIC_MULTISAMPLE(operation, suffix)                                                                          \
    {                                                                                                                            \
        IR::NONE, IR::NONE, IR::NONE, IR::NONE, IR::VEC4_ATOMIC_##operation##_TYPED_3D##suffix                                   \
    }

constexpr SAtomicRow g_cAtomicRows[] = {
    {IL_OPCODE::ATOMIC_AND, TARN_VEC4_ATOMIC_FORMS(AND, )},
    {IL_OPCODE::ATOMIC_OR, TARN_VEC4_ATOMIC_FORMS(OR, )},
    {IL_OPCODE::ATOMIC_XOR, TARN_VEC4_ATOMIC_FORMS(XOR, )},
    {IL_OPCODE::ATOMIC_CMP_STORE, TARN_VEC4_ATOMIC_FORMS(CMP_STORE, )},
    {IL_OPCODE::ATOMIC_ADD, TARN_VEC4_ATOMIC_FORMS(ADD, )},
    {IL_OPCODE::ATOMIC_MAX_I32, TARN_VEC4_ATOMIC_FORMS(MAX, _I32)},
    {IL_OPCODE::ATOMIC_MIN_I32, TARN_VEC4_ATOMIC_FORMS(MIN, _I32)},
    {IL_OPCODE::ATOMIC_MAX_U32, TARN_VEC4_ATOMIC_FORMS(MAX, _U32)},
    {IL_OPCODE::ATOMIC_MIN_U32, TARN_VEC4_ATOMIC_FORMS(MIN, _U32)},
};

constexpr SAtomicRow g_cAtomicWithResultRows[] = {
    {IL_OPCODE::ATOMIC_ADD_RETURN, TARN_VEC4_ATOMIC_FORMS(ADD_RETURN, )},
    {IL_OPCODE::ATOMIC_DEC_RETURN, {IR::VEC4_ATOMIC_DEC_RETURN_RAW, IR::NONE, IR::NONE, IR::NONE, IR::NONE}},
    {IL_OPCODE::ATOMIC_AND_RETURN, TARN_VEC4_ATOMIC_FORMS(AND_RETURN, )},
    {IL_OPCODE::ATOMIC_OR_RETURN, TARN_VEC4_ATOMIC_FORMS(OR_RETURN, )},
    {IL_OPCODE::ATOMIC_XOR_RETURN, TARN_VEC4_ATOMIC_FORMS(XOR_RETURN, )},
    {IL_OPCODE::ATOMIC_EXCHANGE_RETURN, TARN_VEC4_ATOMIC_FORMS(EXCHANGE_RETURN, )},
    {IL_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN, TARN_VEC4_ATOMIC_FORMS(CMP_EXCHANGE_RETURN, )},
    {IL_OPCODE::ATOMIC_MAX_RETURN_I32, TARN_VEC4_ATOMIC_FORMS(MAX_RETURN, _I32)},
    {IL_OPCODE::ATOMIC_MIN_RETURN_I32, TARN_VEC4_ATOMIC_FORMS(MIN_RETURN, _I32)},
    {IL_OPCODE::ATOMIC_MAX_RETURN_U32, TARN_VEC4_ATOMIC_FORMS(MAX_RETURN, _U32)},
    {IL_OPCODE::ATOMIC_MIN_RETURN_U32, TARN_VEC4_ATOMIC_FORMS(MIN_RETURN, _U32)},
    {IL_OPCODE::ATOMIC_AND_RETURN_MS, TARN_VEC4_ATOMIC_MULTISAMPLE(AND_RETURN, )},
    {IL_OPCODE::ATOMIC_OR_RETURN_MS, TARN_VEC4_ATOMIC_MULTISAMPLE(OR_RETURN, )},
    {IL_OPCODE::ATOMIC_XOR_RETURN_MS, TARN_VEC4_ATOMIC_MULTISAMPLE(XOR_RETURN, )},
    {IL_OPCODE::ATOMIC_ADD_RETURN_MS, TARN_VEC4_ATOMIC_MULTISAMPLE(ADD_RETURN, )},
    {IL_OPCODE::ATOMIC_MAX_RETURN_MS_I32, TARN_VEC4_ATOMIC_MULTISAMPLE(MAX_RETURN, _I32)},
    {IL_OPCODE::ATOMIC_MIN_RETURN_MS_I32, TARN_VEC4_ATOMIC_MULTISAMPLE(MIN_RETURN, _I32)},
    {IL_OPCODE::ATOMIC_MAX_RETURN_MS_U32, TARN_VEC4_ATOMIC_MULTISAMPLE(MAX_RETURN, _U32)},
    {IL_OPCODE::ATOMIC_MIN_RETURN_MS_U32, TARN_VEC4_ATOMIC_MULTISAMPLE(MIN_RETURN, _U32)},
    {IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS, TARN_VEC4_ATOMIC_MULTISAMPLE(EXCHANGE_RETURN, )},
};

#undef TARN_VEC4_ATOMIC_FORMS
#undef TARN_VEC4_ATOMIC_MULTISAMPLE

/// The 64-bit address forms of the RIQ product, raw access only.
struct SWideAtomicRow
{
    IL_OPCODE opcode;
    IR_OPCODE wide;
};

constexpr SWideAtomicRow g_cWideAtomicRows[] = {
    {IL_OPCODE::ATOMIC_AND, IR::VEC4_ATOMIC_AND_ADDR64},         {IL_OPCODE::ATOMIC_OR, IR::VEC4_ATOMIC_OR_ADDR64},
    {IL_OPCODE::ATOMIC_XOR, IR::VEC4_ATOMIC_XOR_ADDR64},         {IL_OPCODE::ATOMIC_CMP_STORE, IR::VEC4_ATOMIC_CMP_STORE_ADDR64},
    {IL_OPCODE::ATOMIC_ADD, IR::VEC4_ATOMIC_ADD_ADDR64},         {IL_OPCODE::ATOMIC_MAX_I32, IR::VEC4_ATOMIC_MAX_ADDR64_I32},
    {IL_OPCODE::ATOMIC_MIN_I32, IR::VEC4_ATOMIC_MIN_ADDR64_I32}, {IL_OPCODE::ATOMIC_MAX_U32, IR::VEC4_ATOMIC_MAX_ADDR64_U32},
    {IL_OPCODE::ATOMIC_MIN_U32, IR::VEC4_ATOMIC_MIN_ADDR64_U32},
};

constexpr SWideAtomicRow g_cWideAtomicWithResultRows[] = {
    {IL_OPCODE::ATOMIC_ADD_RETURN, IR::VEC4_ATOMIC_ADD_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_DEC_RETURN, IR::VEC4_ATOMIC_DEC_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_AND_RETURN, IR::VEC4_ATOMIC_AND_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_OR_RETURN, IR::VEC4_ATOMIC_OR_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_XOR_RETURN, IR::VEC4_ATOMIC_XOR_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_EXCHANGE_RETURN, IR::VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN, IR::VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64},
    {IL_OPCODE::ATOMIC_MAX_RETURN_I32, IR::VEC4_ATOMIC_MAX_RETURN_ADDR64_I32},
    {IL_OPCODE::ATOMIC_MIN_RETURN_I32, IR::VEC4_ATOMIC_MIN_RETURN_ADDR64_I32},
    {IL_OPCODE::ATOMIC_MAX_RETURN_U32, IR::VEC4_ATOMIC_MAX_RETURN_ADDR64_U32},
    {IL_OPCODE::ATOMIC_MIN_RETURN_U32, IR::VEC4_ATOMIC_MIN_RETURN_ADDR64_U32},
};

/// The column of an access: raw and structured by their class, typed by the coordinate count.
std::optional<size_t> FindForm(uint32_t access, uint32_t coordinates)
{
    switch (static_cast<MEMORY_ACCESS_CLASS>(access))
    {
    case MEMORY_ACCESS_CLASS::RAW: return 0;
    case MEMORY_ACCESS_CLASS::STRUCTURED: return 1;
    case MEMORY_ACCESS_CLASS::TYPED:
        if (coordinates >= 1 && coordinates <= 3)
            return 1 + coordinates;
        return std::nullopt;
    default: return std::nullopt;
    }
}

template <size_t Count>
IR_OPCODE Select(const SAtomicRow (&rows)[Count], IL_OPCODE opcode, uint32_t access, uint32_t coordinates)
{
    const auto* row = std::ranges::find(rows, opcode, &SAtomicRow::opcode);
    const std::optional<size_t> form = FindForm(access, coordinates);
    return row == std::end(rows) || !form ? IR::NONE : row->forms[*form];
}

template <size_t Count>
IR_OPCODE SelectWide(const SWideAtomicRow (&rows)[Count], IL_OPCODE opcode)
{
    const auto* row = std::ranges::find(rows, opcode, &SWideAtomicRow::opcode);
    return row == std::end(rows) ? IR::NONE : row->wide;
}

} // namespace

IR_OPCODE CVec4TranslatorLoomB::GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates,
                                                          bool /*isBound*/) const
{
    return Select(g_cAtomicWithResultRows, opcode, access, coordinates);
}

IR_OPCODE CVec4TranslatorLoomB::GetAtomicOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool /*isBound*/) const
{
    return Select(g_cAtomicRows, opcode, access, coordinates);
}

IR_OPCODE CVec4TranslatorLoomC::GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates,
                                                          bool isBound) const
{
    // An address-bound raw access of the RIQ product takes the 64-bit address forms.
    if (IsRiqLoomCFlag(isBound) && static_cast<MEMORY_ACCESS_CLASS>(access) == MEMORY_ACCESS_CLASS::RAW)
        return SelectWide(g_cWideAtomicWithResultRows, opcode);
    return CVec4TranslatorLoomB::GetAtomicWithResultOpcode(opcode, access, coordinates, isBound);
}

IR_OPCODE CVec4TranslatorLoomC::GetAtomicOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool isBound) const
{
    if (IsRiqLoomCFlag(isBound) && static_cast<MEMORY_ACCESS_CLASS>(access) == MEMORY_ACCESS_CLASS::RAW)
        return SelectWide(g_cWideAtomicRows, opcode);
    return CVec4TranslatorLoomB::GetAtomicOpcode(opcode, access, coordinates, isBound);
}

} // namespace TARN
