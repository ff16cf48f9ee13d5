// The registers whose values are known while a function is folded, and what an instruction needs in order to fold itself.
#pragma once

#include "ir/operand.h"
#include "support/containers/hash_map.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <optional>
#include <span>

namespace TARN
{

class CDefUseChains;
class CRegisterNumbering;
enum class CLIENT : uint32_t;

struct SKnownConstant
{
    uint32_t value = 0xFFFFFFFF;
    /// The value is a 32-bit float even when the selector says 16 bits.
    bool isFloat = false;
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::ANY;

    friend constexpr bool operator==(const SKnownConstant&, const SKnownConstant&) = default;
};

/// SIMD registers are known whole, vec4 registers channel by channel. The latest record of a register counts.
class CKnownConstantMap : public CRefCounted
{
public:
    static constexpr uint32_t CHANNELS = 4;

    [[nodiscard]] static ErrorCode Create(CRefPtr<CKnownConstantMap>& map)
    {
        map = MakeRef<CKnownConstantMap>();
        return ErrorCode::Allocated(map != nullptr);
    }

    std::optional<SKnownConstant> FindRegisterConstant(uint32_t number) const;
    std::optional<SKnownConstant> FindRegisterChannelConstant(uint32_t number, uint32_t channel) const;
    ErrorCode RecordRegisterConstant(uint32_t number, SKnownConstant constant);
    /// Fails for a channel above 3.
    ErrorCode RecordRegisterChannelConstant(uint32_t number, uint32_t channel, SKnownConstant constant);

    /// Records for register `to` whatever is known of `from`, whole or by channel, passed through `convert`.
    template <class Convert>
    ErrorCode CopyConstants(uint32_t from, uint32_t to, Convert convert)
    {
        if (const std::optional<SKnownConstant> whole = FindRegisterConstant(from))
            TARN_TRY(RecordRegisterConstant(to, convert(*whole)));
        for (uint32_t channel = 0; channel < CHANNELS; ++channel)
        {
            if (const std::optional<SKnownConstant> known = FindRegisterChannelConstant(from, channel))
                TARN_TRY(RecordRegisterChannelConstant(to, channel, convert(*known)));
        }
        return ErrorCode::Ok();
    }

private:
    /// Large shaders have thousands of constants.
    static constexpr uint32_t SIZE_HINT = 769;
    struct STable : CHashMap<uint32_t, SKnownConstant>
    {
        STable() : CHashMap(SIZE_HINT) {}
    };

    STable m_registers;
    STable m_channels[CHANNELS];
};

/// One word for each of some registers.
class CRegisterValueMap : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(CRefPtr<CRegisterValueMap>& map)
    {
        map = MakeRef<CRegisterValueMap>();
        return ErrorCode::Allocated(map != nullptr);
    }
    /// Empties the map, for its other holders too, and lets go of it.
    static void Clear(CRefPtr<CRegisterValueMap>& map);

    ErrorCode Insert(uint32_t key, uint32_t value) { return ErrorCode::Allocated(m_values.Set(key, value)); }
    bool Find(uint32_t key, uint32_t& value) const { return m_values.Find(key, value); }

private:
    CHashMap<uint32_t, uint32_t> m_values;
};

/// Which float types keep their denormals.
struct SDenormalModes
{
    bool keepsHalf = false;
    bool keepsSingle = false;
    bool keepsDouble = false;

    /// The mode of a float operation whose widest operand has this selector.
    constexpr bool Keeps(OPERAND_SELECTOR selector) const
    {
        return selector == OPERAND_SELECTOR::FULL ? keepsSingle : selector == OPERAND_SELECTOR::BITS16 && keepsHalf;
    }
};

/// The liberties that folding may take with floating-point arithmetic.
struct SFloatRelaxation
{
    bool ignoresSignedZeros = false;     ///< and special values in additions
    bool ignoresSpecialProducts = false; ///< with the first, x * 0 is 0
    bool reassociates = false;           ///< also multiplies by a reciprocal instead of dividing
};

/// The rounding field of the control register where an instruction runs, as far as the pass that folds it knows it.
enum class FLOAT_ROUNDING : uint8_t
{
    NEAREST_EVEN, ///< the default, which every block starts and ends with unless its function leaves another mode set
    UP,
    DOWN,
    TOWARD_ZERO,
    UNKNOWN,
};

/// What the numbering pass hands to CIRInstruction::PropagateKnownValues.
struct SFoldContext
{
    CDefUseChains& chains;
    CKnownConstantMap& constants;
    CRegisterNumbering& numbering;
    CLIENT client = {};
    SDenormalModes denormals = {};
    SFloatRelaxation relaxation = {};
    FLOAT_ROUNDING rounding = FLOAT_ROUNDING::NEAREST_EVEN;
    /// An add of zero that feeds a float minimum or maximum is a workaround, and stays.
    bool keepsZeroAddBeforeMinMax = false;
    /// The pass's new number for each register; empty when registers keep their numbers.
    std::span<const uint32_t> registerOrder = {};
    /// Raised, if given, for each comparison found never to hold.
    uint32_t* knownFalseCompares = nullptr;

    uint32_t OrderOf(uint32_t number) const { return number < registerOrder.size() ? registerOrder[number] : number; }
};

/// The absolute value and then the negation of an F32, or of any other type as a signed integer. U32 takes neither.
uint32_t ApplySourceModifiers(uint32_t value, IR_TYPE type, bool isAbsolute, bool isNegated);

/// The bits of a float clamped to [0, 1]; NaN gives 0.
uint32_t SaturateFloat(uint32_t bits);

/// The value that all channels of `mask` hold, if they agree and there is one.
std::optional<uint32_t> FindMatchingComponent(uint32_t mask, std::span<const uint32_t, 4> values);

} // namespace TARN
