// Operand views: 32-bit values that fit in 16 or 8 bits are computed and kept in word or byte elements, two to a 32-bit element
// where the instruction allows it ("packed"). Each instruction takes its views from the rule record of its class
// (view_rules.h); then each value's definition is made to agree with its readers, with conversion moves where a reader needs
// another view. Only programs of the SIMD path are touched.
//
// The pipeline runs the pass twice, each time on a fresh object: early, RunDirect settles the views that the translators
// wrote; late, Run selects views, repacks the pixel payload, propagates the views and halves the register counts of packed
// operands. A destination marked narrow is one whose view other instructions rely on ("fixed").
#pragma once

#include "optimizer/pass.h"
#include "optimizer/passes/views/view_rules.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

class CBasicBlock;
class CIRPayloadDeclarationInstruction;

/// The five concrete views, as the propagation indexes its copies.
enum class VIEW_CLASS : uint32_t
{
    BYTE_PACKED = 0,
    BYTE = 1,
    WORD_PACKED = 2,
    WORD = 3,
    WHOLE = 4,
    COUNT = 5,
};

uint32_t ViewClassIndex(SOperandView view);
SOperandView ViewFromClass(uint32_t index);
/// Whether a reader that wants `wanted` can read a value kept in `available` as it is.
bool IsViewReadableAs(SOperandView wanted, SOperandView available, IR_TYPE type);
/// Whether an immediate keeps its value in the view `selector` of the type.
bool ImmediateFitsView(uint32_t value, IR_TYPE type, OPERAND_SELECTOR selector);
/// COPY, SPLIT, SPLIT_HALVES, COMBINE, PHI and UNDEF carry a value unchanged.
bool IsMoveLike(const CIRInstruction& instruction);

/// The rule records, by the class of instruction that they serve.
enum class VIEW_RECORD : uint32_t
{
    WHOLE = 0,
    BYTE_PACKED_RESULT = 1,
    WORD_BINARY = 2,
    LOGIC = 3,
    SAMPLER = 4,
    RESULT_LANE_WORDS = 5,
    SPLIT = 6,
    SAMPLER_CONSTANT_LOAD = 7,
    RENDER_TARGET_WRITE = 8,
    FLOAT_MOVE = 9,
    TO_FLOAT = 10,
    FROM_FLOAT = 11,
    INTEGER_BITCAST = 12,
    FLOAT_BITCAST = 13,
    PLANE = 14,
    WIDE_MULTIPLY = 15,
    WIDE_MULTIPLY_HIGH = 16,
    INTEGER_MAD = 17,
    FLOAT_MAD = 18,
    MATH = 19,
    UNIFORM_MATH = 20,
    COUNT_BITS = 21,
    PLAIN_MOVE = 22,
    PIXEL_POSITION = 23,
    INTEGER_DISCARD_COMPARE = 24,
    FLOAT_DISCARD_COMPARE = 25,
    BROADCAST = 26,
    FLOAT_SELECT = 27,
    EXTRACT = 28,
    PACK = 29,
    ELEMENT_LOAD = 30,
    ELEMENT_STORE = 31,
    ELEMENT_STORE_LEADING = 32,
    IMMEDIATE_BITS = 33,
    COMBINE = 34,
    INTEGER_COMBINE = 35,
    FLOAT_COMBINE = 36,
    LANE_SHUFFLE = 37,
    BLOCK_LOAD = 38,
    BLOCK_STORE = 39,
    SAMPLER_ROW = 40,
    SAMPLER_SPLIT_ROW = 41,
    COUNT = 42,
};

class COperandViewPass final : public CPass
{
public:
    /// `repacksPayload`: the pixel payload may be repacked, and plane evaluations read in their result's view.
    COperandViewPass(COptimizer& optimizer, bool repacksPayload);

    // ---- Runs

    /// Selection, payload repacking (when asked), propagation and count halving; nothing on the vec4 path.
    [[nodiscard]] ErrorCode Run();
    /// Unifies the views that the translators wrote; nothing on the vec4 path.
    [[nodiscard]] ErrorCode RunDirect();

    // ---- Steps

    [[nodiscard]] ErrorCode SelectViews();
    /// `changed` tells whether a payload register was repacked.
    [[nodiscard]] ErrorCode RepackPixelPayload(bool& changed);
    [[nodiscard]] ErrorCode PropagateViews();
    [[nodiscard]] ErrorCode HalvePackedRegisterCounts();

    // ---- Records

    const SViewRuleRecord& Record(VIEW_RECORD record) const { return m_records[static_cast<uint32_t>(record)]; }
    VIEW_RECORD SelectRecord(const CIRInstruction& instruction) const;
    /// Settles the instruction's views from its record.
    void ApplyInstructionRecord(CIRInstruction& instruction) const;

    // ---- Selection

    [[nodiscard]] ErrorCode SelectInstructionViews(CIRInstruction& instruction);
    void AdjustImmediateViews(CIRInstruction& instruction) const;
    void WidenUnusedCompareResult(CIRInstruction& instruction) const;

    // ---- Propagation

    [[nodiscard]] ErrorCode UnifyRegisterViews(uint32_t number, CKeyFlagTree& worklist);
    /// The view in which every reader reads the register; false when two disagree.
    bool GetCommonUseView(uint32_t number, SOperandView& view) const;

    // ---- Count halving and direct unification

    void HalveInstructionPackedCounts(CIRInstruction& instruction) const;
    [[nodiscard]] ErrorCode UnifyBlockViews(CBasicBlock& block);

private:
    void InitializeRecords();
    bool IsNarrowPlatform() const;
    VIEW_RECORD SelectRenderTargetRecord(const CIRInstruction& instruction) const;
    bool IsSamplerResultSplit(const CIRInstruction& instruction) const;
    IR_TYPE MergeSourceDefinitionTypes(const CIRInstruction& instruction) const;
    void ApplyMoveViews(CIRInstruction& instruction) const;
    void NarrowImmediateSources(CIRInstruction& instruction);
    [[nodiscard]] ErrorCode InsertViewConversion(CIRInstruction& instruction, uint32_t destination, IR_TYPE type,
                                                 SOperandView saved);
    uint32_t NewRegister(uint32_t count = 1);

    template <class Visit>
    ErrorCode ForEachSelectorFunction(Visit visit);
    template <class Visit>
    ErrorCode ForEachDeclaration(Visit visit);
    CBasicBlock* EntryBlock() const;

    // Propagation.
    [[nodiscard]] ErrorCode PullUseViewIntoDefinition(CIRInstruction& instruction, uint32_t destination);
    [[nodiscard]] ErrorCode ForceOperandView(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                             CKeyFlagTree& worklist, bool& isDone);
    [[nodiscard]] ErrorCode ApplyViewToMove(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                            CKeyFlagTree& worklist, bool& isDone) const;
    [[nodiscard]] ErrorCode CollectMoveWeb(uint32_t number, CKeyFlagTree& web, bool& hasConflict, IR_TYPE& type,
                                           SOperandView& common);
    [[nodiscard]] ErrorCode PushMoveNeighbours(const CIRInstruction& instruction, uint32_t number);
    bool HasFewConvertibleUses(uint32_t number, SOperandView view) const;
    [[nodiscard]] ErrorCode ReplaceSourceRegister(CIRInstruction& instruction, uint32_t source, uint32_t number);

    struct SCopySettings;
    [[nodiscard]] ErrorCode CreateViewCopy(uint32_t (&copies)[5], const SCopySettings& settings, SOperandView wanted);
    /// Gives one register of a move web the common view, where its producer can take it, and its readers the views they
    /// need: read as it is kept, or from a copy in their view.
    [[nodiscard]] ErrorCode UnifyMemberViews(uint32_t member, const SOperandView& common, IR_TYPE type, bool allowsUnpack,
                                             CKeyFlagTree& worklist);
    /// Makes each reader of the register read it in a view it can take, settling its own view or reading a copy, made
    /// once for each view.
    [[nodiscard]] ErrorCode SettleReaderViews(uint32_t member, SOperandView available, IR_TYPE type, bool canCopy,
                                              bool allowsRetry, const SCopySettings& settings, uint32_t (&copies)[5],
                                              CKeyFlagTree& worklist);

    // Payload repacking.
    bool IsPayloadRepackProfitable() const;
    bool HasSeveralPackedUsers(const CIRInstruction& declaration, bool isProfitable) const;
    bool HasSamplerUser(uint32_t number) const;
    [[nodiscard]] ErrorCode RepackPairPayload(const CIRInstruction& declaration, bool& changed);
    [[nodiscard]] ErrorCode RepackHalfPayload(const CIRInstruction& declaration, bool& changed);
    [[nodiscard]] ErrorCode RedirectViewUses(uint32_t from, uint32_t to, SOperandView view);

    // Direct unification.
    void NarrowImmediateMove(CIRInstruction& instruction) const;
    void EqualizeSplitViews(CIRInstruction& instruction) const;
    [[nodiscard]] ErrorCode UnifyDestinationWithUses(uint32_t destination, CIRInstruction& instruction);
    /// Makes every reader of the register read it through `to`; a whole read unpacked.
    [[nodiscard]] ErrorCode SetReaderSelectors(uint32_t number, OPERAND_SELECTOR to);
    /// A conversion for each read of the destination, which a fixed narrow raw value read both as integer and as float
    /// needs.
    [[nodiscard]] ErrorCode ConvertEachUse(CIRInstruction& instruction, uint32_t index);
    [[nodiscard]] ErrorCode InsertUseConversion(CIRInstruction& instruction, uint32_t destination, CIRInstruction& user,
                                                uint32_t source);

    const bool m_isExtendedPlatform;
    const bool m_repacksPayload;
    SViewRuleRecord m_records[static_cast<uint32_t>(VIEW_RECORD::COUNT)];
    CArray<uint32_t> m_registerStack;
    CArray<uint8_t> m_flagStack;
    CSparseIndexSet m_visited;
    CArray<uint32_t> m_savedSelectors;
};

} // namespace TARN
