// The LoomA dispatcher: the IL-to-IR opcode table that Initialize fills, and the route of each IL opcode to its handler.
#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/simd/opcode_routes.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The IR opcode of each IL opcode that a table-driven handler serves.
constexpr SOpcodePair g_cLoomAOpcodes[] = {
    {IL_OPCODE::MOV, IR_OPCODE::MOV},
    {IL_OPCODE::MOV_I32, IR_OPCODE::MOV},
    {IL_OPCODE::MOV_U32, IR_OPCODE::MOV},
    {IL_OPCODE::MOV_F32, IR_OPCODE::MOV},
    {IL_OPCODE::MOV_F64, IR_OPCODE::MOV_F64},
    {IL_OPCODE::SELECT_F64, IR_OPCODE::SELECT_NONZERO_F64},
    {IL_OPCODE::ADD_F32, IR_OPCODE::ADD_F32},
    {IL_OPCODE::COS_F32, IR_OPCODE::COS_F32},
    {IL_OPCODE::DIV_F32, IR_OPCODE::DIV_F32},
    {IL_OPCODE::EXP2_F32, IR_OPCODE::EXP2_F32},
    {IL_OPCODE::EXP_E_F32, IR_OPCODE::EXP2_F32},
    {IL_OPCODE::FRACT_F32, IR_OPCODE::FRACT_F32},
    {IL_OPCODE::LERP_F32, IR_OPCODE::LERP_F32},
    {IL_OPCODE::LOG2_F32, IR_OPCODE::LOG2_F32},
    {IL_OPCODE::LOG_E_F32, IR_OPCODE::LOG2_F32},
    {IL_OPCODE::MAD_F32, IR_OPCODE::MAD_F32},
    {IL_OPCODE::MAX_F32, IR_OPCODE::MAX_F32},
    {IL_OPCODE::MIN_F32, IR_OPCODE::MIN_F32},
    {IL_OPCODE::MUL_F32, IR_OPCODE::MUL_F32},
    {IL_OPCODE::POW_F32, IR_OPCODE::POW_F32},
    {IL_OPCODE::RCP_F32, IR_OPCODE::RCP_F32},
    {IL_OPCODE::ROUND_EVEN_F32, IR_OPCODE::ROUND_EVEN_F32},
    {IL_OPCODE::FLOOR_F32, IR_OPCODE::FLOOR_F32},
    {IL_OPCODE::CEIL_F32, IR_OPCODE::CEIL_F32},
    {IL_OPCODE::TRUNC_F32, IR_OPCODE::TRUNC_F32},
    {IL_OPCODE::RSQ_F32, IR_OPCODE::RSQ_F32},
    {IL_OPCODE::SIN_F32, IR_OPCODE::SIN_F32},
    {IL_OPCODE::SQRT_F32, IR_OPCODE::SQRT_F32},
    {IL_OPCODE::DERIV_X, IR_OPCODE::DERIV_X_COARSE},
    {IL_OPCODE::DERIV_Y, IR_OPCODE::DERIV_Y_COARSE},
    {IL_OPCODE::ADD_F64, IR_OPCODE::ADD_F64},
    {IL_OPCODE::MUL_F64, IR_OPCODE::MUL_F64},
    {IL_OPCODE::MAD_F64, IR_OPCODE::MAD_F64},
    {IL_OPCODE::MIN_F64, IR_OPCODE::MIN_F64},
    {IL_OPCODE::MAX_F64, IR_OPCODE::MAX_F64},
    {IL_OPCODE::F32_TO_F16_RTZ, IR_OPCODE::F32_TO_F16_RTZ},
    {IL_OPCODE::F32_TO_F16, IR_OPCODE::F32_TO_F16},
    {IL_OPCODE::F32_TO_F16_RTP, IR_OPCODE::F32_TO_F16_RTP},
    {IL_OPCODE::F32_TO_F16_RTN, IR_OPCODE::F32_TO_F16_RTN},
    {IL_OPCODE::F16_TO_F32, IR_OPCODE::F16_TO_F32},
    {IL_OPCODE::ADD_I32, IR_OPCODE::ADD_I32},
    {IL_OPCODE::MAD_I32, IR_OPCODE::MAD_I32},
    {IL_OPCODE::MAX_I32, IR_OPCODE::MAX_I32},
    {IL_OPCODE::MIN_I32, IR_OPCODE::MIN_I32},
    {IL_OPCODE::MUL_WIDE_I32, IR_OPCODE::MUL_WIDE_I32},
    {IL_OPCODE::NEG_I32, IR_OPCODE::MOV},
    {IL_OPCODE::ADD_U32, IR_OPCODE::ADD_U32},
    {IL_OPCODE::SUB_U32, IR_OPCODE::SUB_U32},
    {IL_OPCODE::MAD_U32, IR_OPCODE::MAD_U32},
    {IL_OPCODE::MAX_U32, IR_OPCODE::MAX_U32},
    {IL_OPCODE::MIN_U32, IR_OPCODE::MIN_U32},
    {IL_OPCODE::MUL_WIDE_U32, IR_OPCODE::MUL_WIDE_U32},
    {IL_OPCODE::ADD_CARRY_U32, IR_OPCODE::ADD_CARRY_U32},
    {IL_OPCODE::SUB_BORROW_U32, IR_OPCODE::SUB_BORROW_U32},
    {IL_OPCODE::FIRST_BIT_HIGH_U32, IR_OPCODE::FIRST_BIT_HIGH_U32},
    {IL_OPCODE::FIRST_BIT_LOW, IR_OPCODE::FIRST_BIT_LOW},
    {IL_OPCODE::FIRST_BIT_HIGH_I32, IR_OPCODE::FIRST_BIT_HIGH_I32},
    {IL_OPCODE::COUNT_LEADING_ZEROS, IR_OPCODE::COUNT_LEADING_ZEROS},
    {IL_OPCODE::COUNT_TRAILING_ZEROS, IR_OPCODE::COUNT_LEADING_ZEROS},
    {IL_OPCODE::SHL_I32, IR_OPCODE::SHL_I32},
    {IL_OPCODE::ASR_I32, IR_OPCODE::ASR_I32},
    {IL_OPCODE::BITFIELD_EXTRACT_U32, IR_OPCODE::BITFIELD_EXTRACT_U32},
    {IL_OPCODE::BITFIELD_EXTRACT_I32, IR_OPCODE::BITFIELD_EXTRACT_I32},
    {IL_OPCODE::COUNT_BITS, IR_OPCODE::COUNT_BITS},
    {IL_OPCODE::REVERSE_BITS, IR_OPCODE::REVERSE_BITS},
    {IL_OPCODE::F32_TO_I32, IR_OPCODE::F32_TO_I32},
    {IL_OPCODE::F32_TO_U32, IR_OPCODE::F32_TO_U32},
    {IL_OPCODE::F32_TO_I8, IR_OPCODE::F32_TO_I8},
    {IL_OPCODE::I32_TO_F32, IR_OPCODE::I32_TO_F32},
    {IL_OPCODE::I32_TO_F32_RTN, IR_OPCODE::I32_TO_F32_RTN},
    {IL_OPCODE::I32_TO_F32_RTP, IR_OPCODE::I32_TO_F32_RTP},
    {IL_OPCODE::I32_TO_F32_RTZ, IR_OPCODE::I32_TO_F32_RTZ},
    {IL_OPCODE::I32_TO_U32, IR_OPCODE::I32_TO_U32},
    {IL_OPCODE::U32_TO_F32, IR_OPCODE::U32_TO_F32},
    {IL_OPCODE::U32_TO_F32_RTN, IR_OPCODE::U32_TO_F32_RTN},
    {IL_OPCODE::U32_TO_F32_RTP, IR_OPCODE::U32_TO_F32_RTP},
    {IL_OPCODE::U32_TO_F32_RTZ, IR_OPCODE::U32_TO_F32_RTZ},
    {IL_OPCODE::U32_TO_I32, IR_OPCODE::U32_TO_I32},
    {IL_OPCODE::F64_TO_F32, IR_OPCODE::F64_TO_F32},
    {IL_OPCODE::F64_TO_U32, IR_OPCODE::F64_TO_U32},
    {IL_OPCODE::F64_TO_I32, IR_OPCODE::F64_TO_I32},
    {IL_OPCODE::F64_TO_I16, IR_OPCODE::F64_TO_I16},
    {IL_OPCODE::F64_TO_U16, IR_OPCODE::F64_TO_U16},
    {IL_OPCODE::F32_TO_F64, IR_OPCODE::F32_TO_F64},
    {IL_OPCODE::U32_TO_F64, IR_OPCODE::U32_TO_F64},
    {IL_OPCODE::I32_TO_F64, IR_OPCODE::I32_TO_F64},
    {IL_OPCODE::U16_TO_F64, IR_OPCODE::U16_TO_F64},
    {IL_OPCODE::I16_TO_F64, IR_OPCODE::I16_TO_F64},
    {IL_OPCODE::F64_TO_I8, IR_OPCODE::F64_TO_I8},
    {IL_OPCODE::F64_TO_U8, IR_OPCODE::F64_TO_U8},
    {IL_OPCODE::I8_TO_F64, IR_OPCODE::I8_TO_F64},
    {IL_OPCODE::U8_TO_F64, IR_OPCODE::U8_TO_F64},
    {IL_OPCODE::AND, IR_OPCODE::AND},
    {IL_OPCODE::NOT, IR_OPCODE::NOT},
    {IL_OPCODE::OR, IR_OPCODE::OR},
    {IL_OPCODE::ASR, IR_OPCODE::ASR},
    {IL_OPCODE::SHL, IR_OPCODE::SHL},
    {IL_OPCODE::SHR, IR_OPCODE::SHR},
    {IL_OPCODE::XOR, IR_OPCODE::XOR},
    {IL_OPCODE::CMP_F32, IR_OPCODE::CMP_F32},
    {IL_OPCODE::CMP_I32, IR_OPCODE::CMP_I32},
    {IL_OPCODE::CMP_U32, IR_OPCODE::CMP_U32},
    {IL_OPCODE::CMP_F64, IR_OPCODE::CMP_F64},
    {IL_OPCODE::IF_CMP_F32, IR_OPCODE::CMP_F32},
    {IL_OPCODE::IF_CMP_I32, IR_OPCODE::CMP_I32},
    {IL_OPCODE::IF_CMP_U32, IR_OPCODE::CMP_U32},
    {IL_OPCODE::LOAD_TEXEL, IR_OPCODE::LOAD_TEXEL},
    {IL_OPCODE::SAMPLE, IR_OPCODE::SAMPLE},
    {IL_OPCODE::SAMPLE_CLAMP, IR_OPCODE::SAMPLE},
    {IL_OPCODE::SAMPLE_BIAS, IR_OPCODE::SAMPLE_BIAS},
    {IL_OPCODE::SAMPLE_BIAS_CLAMP, IR_OPCODE::SAMPLE_BIAS},
    {IL_OPCODE::SAMPLE_GRAD, IR_OPCODE::SAMPLE_GRAD},
    {IL_OPCODE::SAMPLE_GRAD_CLAMP, IR_OPCODE::SAMPLE_GRAD},
    {IL_OPCODE::SAMPLE_LOD, IR_OPCODE::SAMPLE_LOD},
    {IL_OPCODE::SAMPLE_PROJ, IR_OPCODE::SAMPLE},
    {IL_OPCODE::SAMPLE_CMP, IR_OPCODE::SAMPLE_CMP},
    {IL_OPCODE::SAMPLE_CMP_CLAMP, IR_OPCODE::SAMPLE_CMP},
    {IL_OPCODE::SAMPLE_CMP_LOD_ZERO, IR_OPCODE::SAMPLE_CMP_LOD},
    {IL_OPCODE::SAMPLE_CMP_BIAS, IR_OPCODE::SAMPLE_CMP_BIAS},
    {IL_OPCODE::SAMPLE_CMP_LOD, IR_OPCODE::SAMPLE_CMP_LOD},
    {IL_OPCODE::SAMPLE_PROJ_CMP, IR_OPCODE::SAMPLE_CMP},
    {IL_OPCODE::SAMPLE_PROJ_BIAS, IR_OPCODE::SAMPLE_BIAS},
    {IL_OPCODE::SAMPLE_PROJ_LOD, IR_OPCODE::SAMPLE_LOD},
    {IL_OPCODE::SAMPLE_PROJ_CMP_BIAS, IR_OPCODE::SAMPLE_CMP_BIAS},
    {IL_OPCODE::SAMPLE_PROJ_CMP_LOD, IR_OPCODE::SAMPLE_CMP_LOD},
    {IL_OPCODE::SAMPLE_EXTRA_RESPONSE, IR_OPCODE::SAMPLE_EXTRA_RESPONSE},
    {IL_OPCODE::GATHER4, IR_OPCODE::GATHER4},
    {IL_OPCODE::QUERY_LOD, IR_OPCODE::QUERY_LOD},
    {IL_OPCODE::SAMPLE_GRAD_CMP, IR_OPCODE::SAMPLE_GRAD_CMP},
    {IL_OPCODE::DERIV_X_COARSE, IR_OPCODE::DERIV_X_COARSE},
    {IL_OPCODE::DERIV_X_FINE, IR_OPCODE::DERIV_X_FINE},
    {IL_OPCODE::DERIV_Y_COARSE, IR_OPCODE::DERIV_Y_COARSE},
    {IL_OPCODE::DERIV_Y_FINE, IR_OPCODE::DERIV_Y_FINE},
    {IL_OPCODE::DISCARD_CMP_F32, IR_OPCODE::CMP_F32},
    {IL_OPCODE::DISCARD_CMP_I32, IR_OPCODE::CMP_I32},
    {IL_OPCODE::DISCARD_CMP_U32, IR_OPCODE::CMP_U32},
    {IL_OPCODE::DISCARD_IF, IR_OPCODE::CMP_U32},
    {IL_OPCODE::COUNTER_INCREMENT, IR_OPCODE::COUNTER_INCREMENT},
    {IL_OPCODE::COUNTER_DECREMENT, IR_OPCODE::COUNTER_DECREMENT},
    {IL_OPCODE::GATHER4_CMP, IR_OPCODE::GATHER4_CMP},
    {IL_OPCODE::GATHER4_OFFSET, IR_OPCODE::GATHER4_OFFSET},
    {IL_OPCODE::GATHER4_OFFSET_CMP, IR_OPCODE::GATHER4_OFFSET_CMP},
    {IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, IR_OPCODE::LOAD_TYPED_VIA_SAMPLER},
    {IL_OPCODE::LANE_WINDOW, IR_OPCODE::LANE_WINDOW},
    {IL_OPCODE::LANE_SHUFFLE, IR_OPCODE::LANE_SHUFFLE},
    {IL_OPCODE::LANE_SHUFFLE_DOWN, IR_OPCODE::LANE_SHUFFLE_DOWN},
    {IL_OPCODE::ADD_F16X2, IR_OPCODE::ADD_F16X2},
    {IL_OPCODE::MUL_F16X2, IR_OPCODE::MUL_F16X2},
    {IL_OPCODE::MAD_F16X2, IR_OPCODE::MAD_F16X2},
    {IL_OPCODE::CMP_F16X2, IR_OPCODE::CMP_F16X2},
    {IL_OPCODE::READ_NUMBERED_REGISTER, IR_OPCODE::READ_NUMBERED_REGISTER},
    {IL_OPCODE::READ_FLAG_ELEMENT, IR_OPCODE::READ_FLAG_ELEMENT},
    {IL_OPCODE::READ_CONTROL_ELEMENT, IR_OPCODE::READ_CONTROL_ELEMENT},
};

/// With the stage's alternative compare sampling, the compare samples take these opcodes.
constexpr SOpcodePair g_cAlternateCompareOpcodes[] = {
    {IL_OPCODE::SAMPLE_CMP, IR_OPCODE::SAMPLE_CMP_ALT},
    {IL_OPCODE::SAMPLE_PROJ_CMP, IR_OPCODE::SAMPLE_CMP_ALT},
    {IL_OPCODE::SAMPLE_CMP_BIAS, IR_OPCODE::SAMPLE_CMP_BIAS_ALT},
    {IL_OPCODE::SAMPLE_PROJ_CMP_BIAS, IR_OPCODE::SAMPLE_CMP_BIAS_ALT},
    {IL_OPCODE::SAMPLE_CMP_LOD_ZERO, IR_OPCODE::SAMPLE_CMP_LOD_ALT},
    {IL_OPCODE::SAMPLE_CMP_LOD, IR_OPCODE::SAMPLE_CMP_LOD_ALT},
    {IL_OPCODE::SAMPLE_PROJ_CMP_LOD, IR_OPCODE::SAMPLE_CMP_LOD_ALT},
};

} // namespace

// One row of the route table: a range of IL opcodes that are translated alike. The rows are a
// compact source form; FindDispatchEntry expands them into entries that are looked up by opcode,
// and TranslateInstruction works from those entries alone.
struct CSimdTranslatorLoomA::SDispatchRow
{
    // Picks the case of the switch in TranslateInstruction. The routes besides HANDLER stand for a
    // sequence of calls, an extra argument or a choice that depends on the instruction's operands,
    // none of which a single member pointer can express.
    ROUTE route;
    // The range runs over the numeric values of IL_OPCODE, so its contents depend on the order of
    // that enumeration. A new enumerator placed between MOV_I32 and MOV_F32, for example, would go
    // to TranslateUnaryAlu without any change to the rows.
    IL_OPCODE first;
    // Part of the range itself: most rows serve a single opcode by giving the same value for both
    // ends, as the one for MOV does. It must not lie below `first`.
    IL_OPCODE last;
    // Set in the rows of ROUTE::HANDLER and null in those of the other routes.
    // TranslateInstruction calls through it without a test, so a HANDLER row with a null pointer
    // here would be undefined behaviour as soon as its opcode turned up.
    Handler handler;
};

// Maps an IL opcode to its route and handler. Neither table depends on the translator's state, so
// the lookup gives the same answer before and after Initialize; what Initialize sets up is the
// separate mapping to IR opcodes. The returned reference stays usable after the call because the
// tables are static.
const CSimdTranslatorLoomA::SDispatchEntry& CSimdTranslatorLoomA::FindDispatchEntry(IL_OPCODE opcode)
{
    // A row settles who translates an opcode, while the IR opcode comes from the pairs above, so a
    // new opcode for a table-driven handler needs both a row and a pair. The two need not split
    // alike: COUNT_LEADING_ZEROS and COUNT_TRAILING_ZEROS share one IR opcode but have different
    // handlers, and EXP2_F32 and EXP_E_F32 share both, which leaves the IL opcode as the only
    // thing that tells them apart. DOT2_F32 and CLAMP_F32 have a row but no pair, so their
    // handlers cannot take an IR opcode from these pairs.
    static constexpr SDispatchRow s_rows[] = {
        {ROUTE::MOVE, IL_OPCODE::MOV, IL_OPCODE::MOV, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::MOV_I32, IL_OPCODE::MOV_F32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::FRACT_F32, IL_OPCODE::FRACT_F32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::ROUND_EVEN_F32, IL_OPCODE::TRUNC_F32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::DERIV_X, IL_OPCODE::DERIV_X, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::DERIV_Y, IL_OPCODE::DERIV_Y, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_F16, IL_OPCODE::F32_TO_F16, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::F16_TO_F32, IL_OPCODE::F16_TO_F32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::NEG_I32, IL_OPCODE::NEG_I32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::FIRST_BIT_HIGH_U32, IL_OPCODE::FIRST_BIT_HIGH_I32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::COUNT_BITS, IL_OPCODE::COUNT_BITS, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::REVERSE_BITS, IL_OPCODE::REVERSE_BITS, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_I32, IL_OPCODE::F32_TO_I32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_U32, IL_OPCODE::F32_TO_U32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_I8, IL_OPCODE::F32_TO_I8, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::I32_TO_F32, IL_OPCODE::I32_TO_U32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::U32_TO_F32, IL_OPCODE::U32_TO_I32, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::NOT, IL_OPCODE::NOT, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::DERIV_X_COARSE, IL_OPCODE::DERIV_Y_FINE, &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::READ_NUMBERED_REGISTER, IL_OPCODE::READ_CONTROL_ELEMENT,
         &CSimdTranslatorLoomA::TranslateUnaryAlu},
        {ROUTE::ROUNDED, IL_OPCODE::F32_TO_F16_RTZ, IL_OPCODE::F32_TO_F16_RTZ, nullptr},
        {ROUTE::ROUNDED, IL_OPCODE::F32_TO_F16_RTP, IL_OPCODE::F32_TO_F16_RTP, nullptr},
        {ROUTE::ROUNDED, IL_OPCODE::F32_TO_F16_RTN, IL_OPCODE::F32_TO_F16_RTN, nullptr},
        {ROUTE::ROUNDED_PRECISE, IL_OPCODE::MOV_RTZ_F16, IL_OPCODE::MOV_RTN_F16, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::SELECT_CMP_F32, IL_OPCODE::SELECT_CMP_U32, &CSimdTranslatorLoomA::TranslateCompareSelect},
        {ROUTE::HANDLER, IL_OPCODE::SELECT, IL_OPCODE::SELECT, &CSimdTranslatorLoomA::TranslateConditionalMove},
        {ROUTE::HANDLER, IL_OPCODE::BUILD_VECTOR, IL_OPCODE::BUILD_VECTOR, &CSimdTranslatorLoomA::TranslateGatherChannels},
        {ROUTE::HANDLER, IL_OPCODE::MOV_F64, IL_OPCODE::MOV_F64, &CSimdTranslatorLoomA::TranslateDoubleMove},
        {ROUTE::HANDLER, IL_OPCODE::SELECT_F64, IL_OPCODE::SELECT_F64, &CSimdTranslatorLoomA::TranslateDoubleConditionalMove},
        {ROUTE::HANDLER, IL_OPCODE::SWAP_IF, IL_OPCODE::SWAP_IF, &CSimdTranslatorLoomA::TranslateConditionalSwap},
        {ROUTE::HANDLER, IL_OPCODE::ADD_F32, IL_OPCODE::ADD_F32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MAX_F32, IL_OPCODE::MUL_F32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::ADD_I32, IL_OPCODE::ADD_I32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MAX_I32, IL_OPCODE::MAX_I32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MIN_I32, IL_OPCODE::MIN_I32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::ADD_U32, IL_OPCODE::ADD_U32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::SUB_U32, IL_OPCODE::SUB_U32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MAX_U32, IL_OPCODE::MAX_U32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::MIN_U32, IL_OPCODE::MIN_U32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::SHL_I32, IL_OPCODE::SHL_I32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::ASR_I32, IL_OPCODE::ASR_I32, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::AND, IL_OPCODE::AND, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::OR, IL_OPCODE::XOR, &CSimdTranslatorLoomA::TranslateBinaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::ACOS_F32, IL_OPCODE::ACOS_F32, &CSimdTranslatorLoomA::TranslateArcSineCosine},
        {ROUTE::HANDLER, IL_OPCODE::ASIN_F32, IL_OPCODE::ASIN_F32, &CSimdTranslatorLoomA::TranslateArcSineCosine},
        {ROUTE::HANDLER, IL_OPCODE::ATAN_F32, IL_OPCODE::ATAN_F32, &CSimdTranslatorLoomA::TranslateArcTangent},
        {ROUTE::HANDLER, IL_OPCODE::CLAMP_F32, IL_OPCODE::CLAMP_F32, &CSimdTranslatorLoomA::TranslateClamp},
        {ROUTE::HANDLER, IL_OPCODE::CLAMP_I32, IL_OPCODE::CLAMP_I32, &CSimdTranslatorLoomA::TranslateClamp},
        {ROUTE::HANDLER, IL_OPCODE::CLAMP_U32, IL_OPCODE::CLAMP_U32, &CSimdTranslatorLoomA::TranslateClamp},
        {ROUTE::HANDLER, IL_OPCODE::COS_F32, IL_OPCODE::COS_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::EXP2_F32, IL_OPCODE::EXP2_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::EXP_E_F32, IL_OPCODE::EXP_E_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::LOG2_F32, IL_OPCODE::LOG2_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::LOG_E_F32, IL_OPCODE::LOG_E_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::RCP_F32, IL_OPCODE::RCP_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::RSQ_F32, IL_OPCODE::RSQ_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::SIN_F32, IL_OPCODE::SIN_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::SQRT_F32, IL_OPCODE::SQRT_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::TAN_F32, IL_OPCODE::TAN_F32, &CSimdTranslatorLoomA::TranslateMathFunction},
        {ROUTE::HANDLER, IL_OPCODE::CROSS_F32, IL_OPCODE::CROSS_F32, &CSimdTranslatorLoomA::TranslateCrossProduct},
        {ROUTE::HANDLER, IL_OPCODE::DIV_F32, IL_OPCODE::DIV_F32, &CSimdTranslatorLoomA::TranslateDivideOrPower},
        {ROUTE::HANDLER, IL_OPCODE::POW_F32, IL_OPCODE::POW_F32, &CSimdTranslatorLoomA::TranslateDivideOrPower},
        {ROUTE::HANDLER, IL_OPCODE::DOT2_F32, IL_OPCODE::DOT_HOMOGENEOUS_F32, &CSimdTranslatorLoomA::TranslateDotProduct},
        {ROUTE::LERP, IL_OPCODE::LERP_F32, IL_OPCODE::LERP_F32, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::MAD_F32, IL_OPCODE::MAD_F32, &CSimdTranslatorLoomA::TranslateTernaryAlu},
        {ROUTE::HANDLER, IL_OPCODE::NORMALIZE2_F32, IL_OPCODE::NORMALIZE4_F32, &CSimdTranslatorLoomA::TranslateNormalize},
        {ROUTE::HANDLER, IL_OPCODE::SIGN_F32, IL_OPCODE::SIGN_F32, &CSimdTranslatorLoomA::TranslateSign},
        {ROUTE::HANDLER, IL_OPCODE::COS_SIN_F32, IL_OPCODE::COS_SIN_F32, &CSimdTranslatorLoomA::TranslateCosSin},
        {ROUTE::HANDLER, IL_OPCODE::SINCOS_F32, IL_OPCODE::SINCOS_F32, &CSimdTranslatorLoomA::TranslateSinCos},
        {ROUTE::HANDLER, IL_OPCODE::ADD_F64, IL_OPCODE::ADD_F64, &CSimdTranslatorLoomA::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::MUL_F64, IL_OPCODE::MUL_F64, &CSimdTranslatorLoomA::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::MIN_F64, IL_OPCODE::MIN_F64, &CSimdTranslatorLoomA::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::MAX_F64, IL_OPCODE::MAX_F64, &CSimdTranslatorLoomA::TranslateDoubleBinary},
        {ROUTE::HANDLER, IL_OPCODE::MAD_F64, IL_OPCODE::MAD_F64, &CSimdTranslatorLoomA::TranslateDoubleFusedMultiplyAdd},
        {ROUTE::DOUBLE_DIVIDE, IL_OPCODE::DIV_F64, IL_OPCODE::DIV_F64, nullptr},
        {ROUTE::DOUBLE_DIVIDE, IL_OPCODE::RCP_F64, IL_OPCODE::RCP_F64, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::DIVREM_I32, IL_OPCODE::DIVREM_I32, &CSimdTranslatorLoomA::TranslateDivide},
        {ROUTE::HANDLER, IL_OPCODE::DIVREM_U32, IL_OPCODE::DIVREM_U32, &CSimdTranslatorLoomA::TranslateDivide},
        {ROUTE::HANDLER, IL_OPCODE::MAD_I32, IL_OPCODE::MAD_I32, &CSimdTranslatorLoomA::TranslateMultiplyAdd},
        {ROUTE::HANDLER, IL_OPCODE::MAD_U32, IL_OPCODE::MAD_U32, &CSimdTranslatorLoomA::TranslateMultiplyAdd},
        {ROUTE::HANDLER, IL_OPCODE::MUL_WIDE_I32, IL_OPCODE::MUL_WIDE_I32, &CSimdTranslatorLoomA::TranslateWideMultiply},
        {ROUTE::HANDLER, IL_OPCODE::MUL_WIDE_U32, IL_OPCODE::MUL_WIDE_U32, &CSimdTranslatorLoomA::TranslateWideMultiply},
        {ROUTE::HANDLER, IL_OPCODE::ADD_CARRY_U32, IL_OPCODE::ADD_CARRY_U32, &CSimdTranslatorLoomA::TranslateAddCarry},
        {ROUTE::HANDLER, IL_OPCODE::SUB_BORROW_U32, IL_OPCODE::SUB_BORROW_U32, &CSimdTranslatorLoomA::TranslateAddCarry},
        {ROUTE::HANDLER, IL_OPCODE::COUNT_LEADING_ZEROS, IL_OPCODE::COUNT_LEADING_ZEROS,
         &CSimdTranslatorLoomA::TranslateLeadingBitCount},
        {ROUTE::HANDLER, IL_OPCODE::COUNT_TRAILING_ZEROS, IL_OPCODE::COUNT_TRAILING_ZEROS,
         &CSimdTranslatorLoomA::TranslateTrailingBitCount},
        {ROUTE::HANDLER, IL_OPCODE::BITFIELD_EXTRACT_U32, IL_OPCODE::BITFIELD_EXTRACT_U32,
         &CSimdTranslatorLoomA::TranslateBitFieldExtract},
        {ROUTE::HANDLER, IL_OPCODE::BITFIELD_EXTRACT_I32, IL_OPCODE::BITFIELD_EXTRACT_I32,
         &CSimdTranslatorLoomA::TranslateBitFieldExtract},
        {ROUTE::HANDLER, IL_OPCODE::BITFIELD_INSERT, IL_OPCODE::BITFIELD_INSERT, &CSimdTranslatorLoomA::TranslateBitfieldInsert},
        {ROUTE::HANDLER, IL_OPCODE::F64_TO_F32, IL_OPCODE::F64_TO_U16, &CSimdTranslatorLoomA::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::F64_TO_I8, IL_OPCODE::F64_TO_I8, &CSimdTranslatorLoomA::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::F64_TO_U8, IL_OPCODE::F64_TO_U8, &CSimdTranslatorLoomA::TranslateDoubleToNarrow},
        {ROUTE::HANDLER, IL_OPCODE::F32_TO_F64, IL_OPCODE::I16_TO_F64, &CSimdTranslatorLoomA::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::I8_TO_F64, IL_OPCODE::I8_TO_F64, &CSimdTranslatorLoomA::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::U8_TO_F64, IL_OPCODE::U8_TO_F64, &CSimdTranslatorLoomA::TranslateNarrowToDouble},
        {ROUTE::HANDLER, IL_OPCODE::BITCAST_I32, IL_OPCODE::BITCAST_F32, &CSimdTranslatorLoomA::TranslateTypedMove},
        {ROUTE::HANDLER, IL_OPCODE::CMP_F32, IL_OPCODE::CMP_F32, &CSimdTranslatorLoomA::TranslateCompare},
        {ROUTE::HANDLER, IL_OPCODE::CMP_I32, IL_OPCODE::CMP_I32, &CSimdTranslatorLoomA::TranslateCompare},
        {ROUTE::HANDLER, IL_OPCODE::CMP_U32, IL_OPCODE::CMP_U32, &CSimdTranslatorLoomA::TranslateCompare},
        {ROUTE::HANDLER, IL_OPCODE::CMP_F64, IL_OPCODE::CMP_F64, &CSimdTranslatorLoomA::TranslateDoubleCompare},
        {ROUTE::HANDLER, IL_OPCODE::CALL_INTERFACE, IL_OPCODE::CALL_INTERFACE, &CSimdTranslatorLoomA::TranslateInterfaceCall},
        {ROUTE::HANDLER, IL_OPCODE::LABEL_BODY, IL_OPCODE::LABEL_BODY, &CSimdTranslatorLoomA::TranslateLabelBranch},
        {ROUTE::HANDLER, IL_OPCODE::RETURN_BODY, IL_OPCODE::RETURN_BODY, &CSimdTranslatorLoomA::TranslateUnlabelledBranch},
        {ROUTE::UNSUPPORTED, IL_OPCODE::RETURN_BODY_IF, IL_OPCODE::RETURN_BODY_IF, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::LABEL_ROUTINE, IL_OPCODE::LABEL_ROUTINE, &CSimdTranslatorLoomA::TranslateOpcode266},
        {ROUTE::HANDLER, IL_OPCODE::CALL_ROUTINE, IL_OPCODE::CALL_ROUTINE, &CSimdTranslatorLoomA::TranslateOpcode267},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_TEXEL, IL_OPCODE::SAMPLE_BIAS_CLAMP, &CSimdTranslatorLoomA::TranslateSample},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_LOD, IL_OPCODE::SAMPLE_PROJ_CMP_LOD, &CSimdTranslatorLoomA::TranslateSample},
        {ROUTE::HANDLER, IL_OPCODE::GATHER4, IL_OPCODE::GATHER4, &CSimdTranslatorLoomA::TranslateSample},
        {ROUTE::HANDLER, IL_OPCODE::QUERY_LOD, IL_OPCODE::QUERY_LOD, &CSimdTranslatorLoomA::TranslateSample},
        {ROUTE::HANDLER, IL_OPCODE::GATHER4_CMP, IL_OPCODE::GATHER4_OFFSET_CMP, &CSimdTranslatorLoomA::TranslateSample},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_GRAD, IL_OPCODE::SAMPLE_GRAD, &CSimdTranslatorLoomA::TranslateSampleGradient},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_GRAD_CLAMP, IL_OPCODE::SAMPLE_GRAD_CLAMP,
         &CSimdTranslatorLoomA::TranslateSampleGradient},
        {ROUTE::HANDLER, IL_OPCODE::SAMPLE_GRAD_CMP, IL_OPCODE::SAMPLE_GRAD_CMP, &CSimdTranslatorLoomA::TranslateSampleGradient},
        {ROUTE::HANDLER, IL_OPCODE::RESOURCE_SIZE_F32, IL_OPCODE::RESOURCE_SIZE_RCP_F32,
         &CSimdTranslatorLoomA::TranslateResourceInfo},
        {ROUTE::HANDLER, IL_OPCODE::BUFFER_SIZE, IL_OPCODE::BUFFER_SIZE, &CSimdTranslatorLoomA::TranslateResourceInfo},
        {ROUTE::HANDLER, IL_OPCODE::RESOURCE_SIZE_MS_U32, IL_OPCODE::RESOURCE_SIZE_MS_U32,
         &CSimdTranslatorLoomA::TranslateResourceInfo},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_TEXEL_MS, IL_OPCODE::LOAD_TEXEL_MS, &CSimdTranslatorLoomA::TranslateMultisampleLoad},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_TYPED, IL_OPCODE::LOAD_TYPED, &CSimdTranslatorLoomA::TranslateTypedLoad},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_TYPED_MS, IL_OPCODE::LOAD_TYPED_MS, &CSimdTranslatorLoomA::TranslateTypedLoad},
        {ROUTE::HANDLER, IL_OPCODE::STORE_TYPED, IL_OPCODE::STORE_TYPED, &CSimdTranslatorLoomA::TranslateTypedStore},
        {ROUTE::HANDLER, IL_OPCODE::STORE_TYPED_MS, IL_OPCODE::STORE_TYPED_MS, &CSimdTranslatorLoomA::TranslateTypedStore},
        {ROUTE::HANDLER, IL_OPCODE::STORE_TYPED_EXTRA, IL_OPCODE::STORE_TYPED_EXTRA, &CSimdTranslatorLoomA::TranslateTypedStore},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_RAW, IL_OPCODE::LOAD_RAW, &CSimdTranslatorLoomA::TranslateBufferLoad},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_STRUCTURED, IL_OPCODE::LOAD_STRUCTURED, &CSimdTranslatorLoomA::TranslateBufferLoad},
        {ROUTE::HANDLER, IL_OPCODE::LOAD_TEMP_ARRAY, IL_OPCODE::LOAD_TEMP_ARRAY,
         &CSimdTranslatorLoomA::TranslateIndexedArrayLoad},
        {ROUTE::HANDLER, IL_OPCODE::STORE_RAW, IL_OPCODE::STORE_RAW, &CSimdTranslatorLoomA::TranslateBufferStore},
        {ROUTE::HANDLER, IL_OPCODE::STORE_STRUCTURED, IL_OPCODE::STORE_STRUCTURED, &CSimdTranslatorLoomA::TranslateBufferStore},
        {ROUTE::HANDLER, IL_OPCODE::STORE_TEMP_ARRAY, IL_OPCODE::STORE_TEMP_ARRAY,
         &CSimdTranslatorLoomA::TranslateIndexedArrayStore},
        {ROUTE::HANDLER, IL_OPCODE::ATOMIC_AND, IL_OPCODE::ATOMIC_MIN_U32, &CSimdTranslatorLoomA::TranslateAtomic},
        {ROUTE::HANDLER, IL_OPCODE::ATOMIC_MAX_F32, IL_OPCODE::ATOMIC_CMP_STORE_F32, &CSimdTranslatorLoomA::TranslateAtomic},
        {ROUTE::HANDLER, IL_OPCODE::COUNTER_INCREMENT, IL_OPCODE::COUNTER_INCREMENT,
         &CSimdTranslatorLoomA::TranslateAtomicCounter},
        {ROUTE::HANDLER, IL_OPCODE::COUNTER_DECREMENT, IL_OPCODE::COUNTER_DECREMENT,
         &CSimdTranslatorLoomA::TranslateAtomicCounter},
        {ROUTE::HANDLER, IL_OPCODE::ATOMIC_ADD_RETURN, IL_OPCODE::ATOMIC_MIN_RETURN_U32,
         &CSimdTranslatorLoomA::TranslateAtomicWithResult},
        {ROUTE::HANDLER, IL_OPCODE::ATOMIC_AND_RETURN_MS, IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS,
         &CSimdTranslatorLoomA::TranslateAtomicWithResult},
        {ROUTE::BY_SURFACE_FORMAT, IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, nullptr},
        {ROUTE::HANDLER, IL_OPCODE::LANE_WINDOW, IL_OPCODE::LANE_WINDOW, &CSimdTranslatorLoomA::TranslateOpcode425},
        {ROUTE::HANDLER, IL_OPCODE::MASKED_SAD, IL_OPCODE::MASKED_SAD, &CSimdTranslatorLoomA::TranslateMaskedByteDifference},
        {ROUTE::HANDLER, IL_OPCODE::ADD_I64, IL_OPCODE::ADD_I64, &CSimdTranslatorLoomA::TranslateWideIntegerPair},
        {ROUTE::HANDLER, IL_OPCODE::SUB_U64, IL_OPCODE::SUB_U64, &CSimdTranslatorLoomA::TranslateWideIntegerPair},
        {ROUTE::HANDLER, IL_OPCODE::CMP_I64, IL_OPCODE::CMP_I64, &CSimdTranslatorLoomA::TranslateWideIntegerCompare},
        {ROUTE::HANDLER, IL_OPCODE::CMP_U64, IL_OPCODE::CMP_U64, &CSimdTranslatorLoomA::TranslateWideIntegerCompare},
        {ROUTE::HANDLER, IL_OPCODE::LANE_COUNT, IL_OPCODE::LANE_COUNT, &CSimdTranslatorLoomA::TranslateLaneQuery},
        {ROUTE::HANDLER, IL_OPCODE::LANE_ID, IL_OPCODE::LANE_ID, &CSimdTranslatorLoomA::TranslateLaneQuery},
        {ROUTE::HANDLER, IL_OPCODE::READ_THREAD_HEADER_ID, IL_OPCODE::READ_STATE_FIELD_D,
         &CSimdTranslatorLoomA::TranslateLaneQuery},
        {ROUTE::HANDLER, IL_OPCODE::LANE_BALLOT, IL_OPCODE::LANE_BALLOT, &CSimdTranslatorLoomA::TranslateLaneBallot},
        {ROUTE::HANDLER, IL_OPCODE::LANE_SHUFFLE, IL_OPCODE::LANE_SHUFFLE, &CSimdTranslatorLoomA::TranslateLaneShuffle},
        {ROUTE::HANDLER, IL_OPCODE::LANE_SHUFFLE_DOWN, IL_OPCODE::LANE_SHUFFLE_DOWN,
         &CSimdTranslatorLoomA::TranslateLaneShuffleDown},
        {ROUTE::HANDLER, IL_OPCODE::ACTIVE_LANE_MASK, IL_OPCODE::ACTIVE_LANE_MASK,
         &CSimdTranslatorLoomA::TranslateActiveLaneMask},
        {ROUTE::COLOUR_CONVERSION, IL_OPCODE::RGB_TO_YCBCR, IL_OPCODE::RGB_TO_YCBCR, nullptr},
        {ROUTE::COLOUR_CONVERSION, IL_OPCODE::YCBCR_TO_RGB, IL_OPCODE::YCBCR_TO_RGB, nullptr},
    };
    // Being constexpr, the expansion of the rows is done at compile time and a translation pays
    // for the lookup alone. The static storage is needed as well, since a reference into an
    // automatic array would dangle once the function returned.
    static constexpr auto s_entries = MakeOpcodeRoutes<SDispatchEntry>(s_rows);
    // The result is a reference, so an opcode that no row covers must still yield an entry. The
    // caller therefore tests the route and never looks for null.
    return FindOpcodeRoute(s_entries, opcode);
}

// Builds one complete IL-to-IR table from layers of pairs, where a later layer replaces what an
// earlier one wrote for the same opcode. `generationRows` is the last layer, for pairs that differ
// from the LoomA ones; an empty span adds nothing.
CIROpcodeTable CSimdTranslatorLoomA::MakeIROpcodeTable(bool isAlternateCompare, std::span<const SOpcodePair> generationRows)
{
    CIROpcodeTable table;
    // Comes before the layers, so that an IL opcode without a pair reads as NONE and cannot be
    // taken for a mapped one. RCP_F64 is such an opcode: its route passes the IR opcode as an
    // argument instead.
    table.fill(IR_OPCODE::NONE);
    // The numeric value of the IL opcode is the index, and the assignment is unconditional. That
    // gives the layers their meaning: the last pair written for an opcode wins. The index has no
    // range check, so the table must be large enough for each opcode that a pair names.
    const auto add = [&table](std::span<const SOpcodePair> rows) {
        for (const SOpcodePair& pair : rows)
            table[static_cast<uint32_t>(pair.il)] = pair.ir;
    };
    // The base layer has to go in first. Added later, it would put the ordinary compare opcodes
    // back over the alternative ones.
    add(g_cLoomAOpcodes);
    // Replaces just the opcodes that the second list names. SAMPLE_CMP, for example, is SAMPLE_CMP
    // after the base layer and SAMPLE_CMP_ALT after this one, while SAMPLE has no pair here and
    // keeps its mapping.
    if (isAlternateCompare)
        add(g_cAlternateCompareOpcodes);
    // Last, so that a pair given by the caller overrides both lists above, including an
    // alternative compare opcode.
    add(generationRows);
    return table;
}

// Hands the translator its two IR opcode tables, one for ordinary and one for alternative compare
// sampling. It has to run before instructions are translated, because the table-driven handlers
// take their IR opcodes from there. Nothing in it can report a failure, so the status is Ok on
// each call.
ErrorCode CSimdTranslatorLoomA::Initialize()
{
    // A function-local static is built on the first call and shared by all later ones, and C++
    // makes that first construction happen once even when several threads arrive together. The
    // tables are const afterwards, so translators can read them at the same time.
    static const CIROpcodeTable s_plain = MakeIROpcodeTable(false, {});
    // Differs from the plain table in the seven opcodes of the alternative list. Both are built up
    // front, so the choice between them needs no table to be rebuilt.
    static const CIROpcodeTable s_alternateCompare = MakeIROpcodeTable(true, {});
    // The order of the arguments matters: both have the same type, so swapping them would compile
    // and give ordinary compare samples the alternative opcodes. The static lifetime of the tables
    // lets them outlast any translator that is given them.
    UseIROpcodes(s_plain, s_alternateCompare);
    return ErrorCode::Ok();
}

// Translates the IL instruction at `index` into IR appended to `block`. The opcode alone gives the
// route; some routes then look at the operands to choose between two handlers. A failure in the
// lookup or in a handler is passed on as the returned status, and the block then cannot be counted
// on to hold the whole translation.
ErrorCode CSimdTranslatorLoomA::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    // The lookup sets `il`, and a failure returns here. That exit has to stay ahead of the next
    // line, which dereferences the pointer.
    TARN_TRY(list.GetInstructionAt(index, il));
    const SDispatchEntry& entry = FindDispatchEntry(il->GetOpcode());
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a newly added ROUTE. At run time a value without a case would reach the failure at the
    // end.
    switch (entry.route)
    {
    // No row names this route, so it comes from the lookup's answer for an opcode without a row.
    // The call is qualified with the base class; unqualified, it would call this same method again
    // without end.
    case ROUTE::GENERIC: return CSimdTranslator::TranslateInstruction(index, list, block);
    // The common route, where the row has already decided everything. If a handler is virtual, a
    // call through a pointer to member still reaches the override of a derived translator.
    case ROUTE::HANDLER: return (this->*entry.handler)(*il, block);
    // The opcode is not enough for a plain MOV, because a read of the cycle counter looks the same
    // apart from the register type of source 0. The typed moves MOV_I32 to MOV_F32 have their own
    // row and skip this test.
    case ROUTE::MOVE:
        if (GetSourceToken(*il, 0).type == IL_REGISTER_TYPE::CYCLE_COUNTER)
            return TranslateFile33Move(*il, block);
        return TranslateUnaryAlu(*il, block);
    // The pairs give each of these conversions an IR opcode of its own, so TranslateUnaryAlu can
    // take the instruction as it stands, with the rounding mode set around it.
    case ROUTE::ROUNDED:
        // The three steps must keep this order: the conversion has to find the mode already in
        // place, and the restore must follow it.
        TARN_TRY(EmitRoundingModeSet(*il, block));
        TARN_TRY(TranslateUnaryAlu(*il, block));
        // Without the restore, the mode chosen for this one conversion would also govern the
        // instructions after it. It is emitted only if both earlier steps succeeded, so the
        // sequence in the block is complete only when Ok comes back.
        return EmitRoundingModeRestore(*il, block);
    // These opcodes have no pair in the IR table, so they cannot use the route above unchanged;
    // the callee rewrites a copy into an opcode that has one.
    case ROUTE::ROUNDED_PRECISE: return TranslateRoundedPreciseMove(*il, block);
    // A lerp with full precision throughout is an ordinary three-source operation. One operand of
    // another precision, source or destination, is enough to send it to the separate expansion.
    case ROUTE::LERP: return HasOperandPrecision(*il) ? TranslateLerpLowPrecision(*il, block) : TranslateTernaryAlu(*il, block);
    // Neither opcode has a pair in the IR table, so the IR opcode is passed along. The test names
    // DIV_F64 alone and takes anything else for RCP_F64, so another opcode given this route would
    // be translated as a reciprocal.
    case ROUTE::DOUBLE_DIVIDE:
        return TranslateDoubleDivide(*il, block, il->GetOpcode() == IL_OPCODE::DIV_F64 ? IR_OPCODE::DIV_F64 : IR_OPCODE::RCP_F64);
    // Here the format of the resource in source 1, not the opcode, decides between a typed load
    // and a sampler message. The resource has to be looked up for each instruction, which is why
    // no row can settle it.
    case ROUTE::BY_SURFACE_FORMAT:
        return IsSpecialSurfaceFormat(GetSourceSurfaceFormat(*il, 1)) ? TranslateTypedLoad(*il, block)
                                                                      : TranslateSample(*il, block);
    // One handler serves both directions. The flag is true for YCBCR_TO_RGB and false for
    // RGB_TO_YCBCR, the other opcode with this route.
    case ROUTE::COLOUR_CONVERSION: return TranslateColourConversion(*il, block, il->GetOpcode() == IL_OPCODE::YCBCR_TO_RGB);
    // Leaves the switch for the failure below. A row with this route turns the opcode down
    // explicitly, whereas an opcode without a row is left to the lookup's answer.
    case ROUTE::UNSUPPORTED: break;
    }
    return TARN_FAIL("the opcode has no SIMD-path translation");
}

// Tells whether a three-source instruction has an operand that is not of full precision. It reads
// sources 0 to 2 without asking how many there are, so it suits instructions with at least three,
// such as the lerp that calls it.
bool CSimdTranslatorLoomA::HasOperandPrecision(const CShaderInstruction& il)
{
    // The destination counts on its own: three full-precision sources with a result of another
    // precision still make the answer true.
    if (GetDestinationToken(il, 0).precision != IL_PRECISION::FULL)
        return true;
    // The first source that differs ends the search, and mixed operands count as well. With
    // sources 0 and 1 at full precision and source 2 at another, the third pass returns true.
    for (uint32_t source = 0; source < 3; ++source)
    {
        if (GetSourceToken(il, source).precision != IL_PRECISION::FULL)
            return true;
    }
    return false;
}

// Translates a move that rounds to half precision in a given direction. `il` is const, so the
// opcode is changed on a local copy, which then goes through the ordinary unary path between
// setting and restoring the rounding mode.
ErrorCode CSimdTranslatorLoomA::TranslateRoundedPreciseMove(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Takes the original instruction, as the restore at the end does. The copy becomes a MOV_F32,
    // whose opcode no longer tells one rounding direction from another.
    TARN_TRY(EmitRoundingModeSet(il, block));
    // The conversion is a precise float move of the same operands under the rounding mode just set. A copy that could not
    // be made is not translated.
    CShaderInstruction move;
    // The status is kept instead of being returned at once, because the copy's extended registers
    // have to be released on the failure path too.
    ErrorCode status = move.CopyInstruction(il);
    if (status.Succeeded())
    {
        // MOV_F32 has a pair in the IR table, to MOV, which the rounding moves lack. Without the
        // change, the table would give NONE for the copy's opcode.
        move.SetOpcode(IL_OPCODE::MOV_F32);
        // Set on the copy alone, so the instruction in the list keeps its own flag for whoever
        // reads it later.
        move.GetHeader().precise = 1;
        // Calls the handler directly instead of going back through TranslateInstruction, since the
        // route is already known and the copy has no index in the list.
        status = TranslateUnaryAlu(move, block);
    }
    // Runs whether the copy or the translation failed or not, and has to wait until
    // TranslateUnaryAlu has finished with the operands of `move`. An early return above this line
    // would skip the release.
    move.DeallocateExtendedRegisters();
    // The failure that was held back is returned here, after the clean-up and before the restore
    // is emitted.
    TARN_TRY(status);
    return EmitRoundingModeRestore(il, block);
}

// Finds the declared surface format of the resource that source operand `source` names, using the
// operand's register number as the key to the declarations. The BY_SURFACE_FORMAT route asks for
// source 1.
SURFACE_FORMAT CSimdTranslatorLoomA::GetSourceSurfaceFormat(const CShaderInstruction& il, uint32_t source) const
{
    const CShader* shader = GetShader();
    // Both the shader and its resource declarations may be null. Either case gives a null pointer
    // here, so the one test in the return covers them both.
    const CShaderResourceDecl* resources = shader ? shader->GetResourceDeclarations() : nullptr;
    // UNKNOWN is the answer when there are no declarations to search, so a caller gets a format
    // value and not an error. The source token is read only when there is something to look up.
    return resources ? resources->GetSurfaceFormat(GetSourceToken(il, source).number) : SURFACE_FORMAT::UNKNOWN;
}

} // namespace TARN
