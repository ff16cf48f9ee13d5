// The rule records of the operand view pass. A record says, for one class of instructions, how narrow each operand's view may
// become and how the views of an instruction's operands constrain each other; its solver settles an instruction's views.
//
// Views are compared by selector: FULL (0) is the widest, BITS8 (2) the narrowest, ANY (3) not decided yet. "Lowering" a
// selector makes the view wider, so the minimum of two selectors is the wider of the two views.
#pragma once

#include "ir/operand.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"

#include <tarn/error_code.h>

#include <cstdint>
#include <span>

namespace TARN
{

class CIRInstruction;
struct SHardwareWorkarounds;

/// How the solver relates two operands of an instruction. An operand is narrowed when its selector is not FULL.
enum class OPERAND_RELATION : uint32_t
{
    RELATION_SAME_WIDTH = 0,      ///< both take the wider of their selectors; FULL clears both packed bits
    RELATION_FOLLOW_WIDTH = 1,    ///< a takes b's selector when that is wider; b whole clears a's packed bit
    RELATION_SAME_PACKING = 2,    ///< differing packed bits are both cleared, unless either is a scalar or immediate source
    RELATION_REQUIRE_PACKED = 3,  ///< the record fails when a is unpacked and plain while b is narrowed
    RELATION_WHOLE_IF_SCALAR = 4, ///< a scalar source a becomes whole and unpacked
    RELATION_WHOLE_IF_SIMD16 = 5, ///< in a 16-lane instruction a becomes whole and unpacked
    RELATION_UNPACK_IF_WHOLE = 6, ///< a loses its packed bit when b is whole
};

/// How the solver treats the instruction as a whole after the relations.
enum class VIEW_PACKING_MODE : uint32_t
{
    UNPACK_DESTINATIONS_UNLESS_ALL_NARROW = 0, ///< when some operand is whole, no destination is packed
    UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B = 1,
    UNPACK_DESTINATIONS_SIMD16 = 2, ///< as mode 0, but only for 16 lanes where narrow 16-lane destinations are refused
    ALL_OR_NONE_PACKED = 3,         ///< when every operand is narrow, all plain ones are packed or none is
    REQUIRE_PACKED_OPERANDS = 4,    ///< a narrow plain operand has to be packed
    RENDER_TARGET_BLOCKS = 5,       ///< the payload blocks of a render-target write share one view
    SHARED_SOURCE_VIEWS = 6,        ///< every operand but destination 0 shares one view
    NONE = 7,
};

/// One operand or every operand of a side; an index past the instruction's operands names nothing.
struct SOperandReference
{
    static constexpr uint32_t g_cEveryOperand = 0xFFFFFFFF;

    bool isSource = false;
    uint32_t index = g_cEveryOperand;

    static constexpr SOperandReference Destination(uint32_t index = g_cEveryOperand) { return {false, index}; }
    static constexpr SOperandReference Source(uint32_t index = g_cEveryOperand) { return {true, index}; }
};

/// A cap on the views of an operand or a side: the widest selector it may keep, and whether it asks to be packed.
struct SOperandRule
{
    SOperandReference operand;
    OPERAND_SELECTOR cap = OPERAND_SELECTOR::ANY;
    bool isPackedRequested = false;
};

struct SOperandRelation
{
    OPERAND_RELATION kind = OPERAND_RELATION::RELATION_SAME_WIDTH;
    SOperandReference a;
    SOperandReference b;
};

/// An ordered set of register numbers; the walks always take the smallest first. It grows with the numbers put in.
class CKeyFlagTree
{
public:
    /// False when out of memory.
    [[nodiscard]] bool Insert(uint32_t key);
    void Remove(uint32_t key);
    bool Contains(uint32_t key) const { return key < m_keys.Size() && m_keys.Test(key); }
    bool IsEmpty() const { return m_count == 0; }
    uint32_t GetCount() const { return m_count; }
    /// The smallest key; false when the set is empty.
    bool FindSmallest(uint32_t& key) const;
    /// The next key above `key`, in ascending order; false when there is none.
    bool FindNext(uint32_t& key) const;
    void Clear();

private:
    CSparseBitSet m_keys;
    uint32_t m_count = 0;
};

class SViewRuleRecord
{
public:
    static constexpr uint32_t g_cMaxRules = 32;
    static constexpr uint32_t g_cMaxRelations = 64;
    /// The solver looks at no instruction of more operands than this on a side.
    static constexpr uint32_t g_cMaxOperands = 32;

    SViewRuleRecord() = default;
    explicit SViewRuleRecord(const SHardwareWorkarounds& workarounds) : m_workarounds(&workarounds) {}

    // ---- Filling. A full table drops further entries.

    void AddRule(SOperandReference operand, OPERAND_SELECTOR cap, bool isPackedRequested = false);
    /// Keeps every operand whole.
    void AddWholeRegisterRules();
    void AddRelation(OPERAND_RELATION kind, SOperandReference a, SOperandReference b);
    void AddRequirePackedRelation(SOperandReference a, SOperandReference b);
    void AddSameWidthAndPackingRelations(SOperandReference a, SOperandReference b);
    void SetPackingMode(VIEW_PACKING_MODE mode) { m_mode = mode; }
    void SetUniformWidth(bool isOn = true) { m_isUniformWidth = isOn; }
    /// Copies the rules, relations, mode and flag of another record.
    void Assign(const SViewRuleRecord& other);

    std::span<const SOperandRule> Rules() const { return {m_rules, m_ruleCount}; }
    std::span<const SOperandRelation> Relations() const { return {m_relations, m_relationCount}; }
    VIEW_PACKING_MODE PackingMode() const { return m_mode; }
    bool IsUniformWidth() const { return m_isUniformWidth; }

    // ---- Solving

    /// Narrows the operands by the rules and settles the relations. An instruction that the relations cannot settle keeps
    /// every operand whole, which satisfies every record.
    void Apply(CIRInstruction& instruction) const;
    /// Gives one operand the view and settles the others around it. False, with nothing written, when the record cannot
    /// hold with that view. Each operand whose view changes, but the forced one, has its register added to `worklist`;
    /// status 4 when the worklist cannot grow.
    [[nodiscard]] ErrorCode ApplyWithForcedOperand(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                                   CKeyFlagTree* worklist, bool& isConsistent) const;

private:
    struct SCells;
    bool Solve(const CIRInstruction& instruction, SCells& cells) const;
    bool ApplyRelation(const CIRInstruction& instruction, const SOperandRelation& relation, SCells& cells) const;
    bool ApplyMode(const CIRInstruction& instruction, SCells& cells) const;
    /// The mode of render-target writes: destination 0, the source alpha and the colour block share one view.
    static bool ShareRenderTargetViews(const CIRInstruction& instruction, SCells& cells);

    const SHardwareWorkarounds* m_workarounds = nullptr;
    SOperandRule m_rules[g_cMaxRules];
    uint32_t m_ruleCount = 0;
    VIEW_PACKING_MODE m_mode = VIEW_PACKING_MODE::NONE;
    bool m_isUniformWidth = false;
    SOperandRelation m_relations[g_cMaxRelations];
    uint32_t m_relationCount = 0;
};

} // namespace TARN
