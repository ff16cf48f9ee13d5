// The LoomB compute stage layer: its own barrier and surface-pair queries over the LoomA layer.
#pragma once

#include "translate/stages/compute/compute_translator_loom_a.h"

#include <optional>

namespace TARN
{

/// LoomB: the barrier without the scan of the views' return types.
class CComputeShaderTranslatorLoomB : public CComputeShaderTranslatorLoomA
{
public:
    using CComputeShaderTranslatorLoomA::CComputeShaderTranslatorLoomA;

    [[nodiscard]] ErrorCode TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The query keeps the LoomA body; the other opcodes of the group have their own handlers.
    [[nodiscard]] ErrorCode TranslateSurfacePairGroup(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The header adjusted for the offsets, then, under the mask of IL source 1's z, the first pass of the query alone,
    /// and elsewhere both passes.
    [[nodiscard]] ErrorCode EmitComputeMessage(const SSurfacePairSources& sources, uint32_t& responseValues) override;

    // ---- Surface-pair checks (compute_surface_checks.cpp)

    /// What the steps of a check share: the loaded IL sources, the surfaces, and the values that one pass leaves the next.
    struct SSurfaceCheck
    {
        static constexpr uint32_t ELEMENTS = 4;
        static constexpr uint32_t TABLE_VALUES = 2 * ELEMENTS;

        SOperandRecord control; ///< IL source 0: the header's control (x) and packed words (z), the reads' origin (y, w)
        SOperandRecord first;   ///< IL source 1: the values of elements 0 to 3
        SOperandRecord fields;  ///< IL source 2: the header's two fields (x, y), the memory's offset (z) and surface (w)
        SOperandRecord second;  ///< IL source 3: the values of elements 4 to 7, or the two optional header bytes
        uint32_t firstSurface = 0;
        uint32_t secondSurface = 0;
        uint32_t readSurface = 0; ///< the binding-table index of the block reads
        bool isWide = false;
        bool isSingle = false;
        CTemporary* result = nullptr; ///< the destination, and the three further values of a response
        CTemporary* rest = nullptr;
        /// For each instance and half: the header block, and the two blocks read around the origin.
        uint32_t header[2][2] = {};
        uint32_t rowsAbove[2][2] = {};
        uint32_t columnLeft[2][2] = {};
        /// Of a pass: the element values (0 to 3) and whether each matched (4 to 7), one component each.
        CTemporary* table[TABLE_VALUES] = {};
    };
    /// IL SURFACE_PAIR_CHECK_WIDE_X8 to SURFACE_PAIR_CHECK_X4: the header, then one pass over four elements, or two.
    [[nodiscard]] virtual ErrorCode TranslateSurfacePairChecks(const CShaderInstruction& il, CIRInstructionList& block);
    /// For every instance and half: the header block of the check.
    [[nodiscard]] virtual ErrorCode EmitCheckHeader(SSurfaceCheck& check);
    /// Pass 0 or 1: elements 0 to 3 or 4 to 7; pass 0 reads the blocks around the origin first. Each element is checked
    /// under the mask of the lanes that it applies to, and the pass ends with its values stored to memory.
    [[nodiscard]] virtual ErrorCode EmitCheckElements(SSurfaceCheck& check, uint32_t pass);
    /// The first pass's two blocks around the origin, for every instance and half, defined where no lane reads them.
    [[nodiscard]] ErrorCode ReadBlocksAroundOrigin(CEmitScope& scope, SSurfaceCheck& check);
    /// For one group of eight lanes: the header of element `element` (check `index` of the two passes), its check
    /// message, and the response into the destination and the work temporary.
    [[nodiscard]] ErrorCode EmitElementCheck(CEmitScope& scope, SSurfaceCheck& check, const SLanes& lanes, uint32_t index,
                                             uint32_t element);
    /// For one instance and half: a rectangle of `height` rows of `width` bytes at the origin into `target`.
    [[nodiscard]] virtual ErrorCode EmitBlockRectRead(const SLanes& lanes, uint32_t target, const SOperandRecord& originX,
                                                      const SOperandRecord& originY, uint32_t height, uint32_t width,
                                                      uint32_t surface);
    /// The table's odd values to memory, with `isSingle` clear the even ones 0, 2 and 4 too, each lane's at 4 bytes a
    /// lane and a value of the lanes further on for each; with `isSingle` the first value's place is left out.
    [[nodiscard]] virtual ErrorCode EmitCheckResponseStores(const SSurfaceCheck& check);

    // ---- Surface-pair queries over four or eight elements (compute_surface_queries.cpp)

    /// What the steps of a query share: the loaded IL sources, the surfaces, the work temporaries and the responses.
    struct SSurfaceQuery
    {
        static constexpr uint32_t ELEMENTS = 4;
        static constexpr uint32_t CALLS = 2;
        static constexpr uint32_t LANE_GROUPS = 4;

        SOperandRecord modes;    ///< IL source 0: the four modes of the header; w also the mode of the table
        SOperandRecord fields;   ///< IL source 1: the lane's element count (x), its refine choice (y), header fields
        SOperandRecord offsets;  ///< IL source 2: the block's move (x, y), the memory's offset (z) and surface (w)
        SOperandRecord elements; ///< IL source 3: the x offsets of elements 0 to 3, taken from the group's first lane
        uint32_t firstSurface = 0;
        uint32_t secondSurface = 0;
        /// Blocks, one component for each group of eight lanes: the header of the modes, the adjusted header, the table,
        /// the lane's candidate response and the two spreads of a call.
        CTemporary* modesHeader = nullptr;
        CTemporary* header = nullptr;
        CTemporary* table = nullptr;
        CTemporary* candidate = nullptr;
        CTemporary* spreads[2] = {};
        /// Values of the lanes.
        CTemporary* firstLane = nullptr;          ///< IL source 3 as the group's first lane has it
        CTemporary* elementOffset[ELEMENTS] = {}; ///< the x offset of each element of a call
        CTemporary* values = nullptr;             ///< the first four values of the candidate response
        CTemporary* rest = nullptr;               ///< its three further values
        CTemporary* patterns = nullptr;           ///< the two spread patterns of a call (x, y)
        CTemporary* keys = nullptr;               ///< the candidate's 64-bit key (pair x) and the best key so far (pair z)
        CTemporary* words = nullptr;              ///< the best key split into its words, and their packed halves
        /// The first-pass response of each element, for each group of eight lanes.
        uint32_t responses[CALLS * ELEMENTS][LANE_GROUPS] = {};
    };
    /// IL SURFACE_PAIR_QUERY_X8 and SURFACE_PAIR_QUERY_X4: the headers, one call over four elements or two, the lane's
    /// best candidate refined by the second pass, and its values stored to memory.
    [[nodiscard]] virtual ErrorCode TranslateSurfacePairQueries(const CShaderInstruction& il, CIRInstructionList& block);
    /// For every group of eight lanes: the header of the modes, the table, and the header adjusted by the offsets.
    [[nodiscard]] virtual ErrorCode EmitQueryHeaders(SSurfaceQuery& query);
    /// Call 0 or 1: elements 0 to 3 or 4 to 7, each queried under the mask of the lanes that reach it, then the call's
    /// candidate kept where its key is below the best so far.
    [[nodiscard]] virtual ErrorCode EmitQueryElements(SSurfaceQuery& query, uint32_t call);
    /// The mask of the lanes that reach element `element` of a call (their count is above it), opened within those of the
    /// elements before; `reaches` keeps one mask an element for the walks of a call.
    [[nodiscard]] ErrorCode OpenElementMask(CEmitScope& scope, SSurfaceQuery& query,
                                            std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS], uint32_t element);
    /// Closes the masks that OpenElementMask opened for the elements after the first.
    [[nodiscard]] ErrorCode CloseElementMasks(CEmitScope& scope);
    /// The first pass of each element of call `call`, under the mask of the lanes that reach it.
    [[nodiscard]] ErrorCode EmitFirstPasses(CEmitScope& scope, SSurfaceQuery& query, uint32_t call,
                                            std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS]);
    /// The response of the last element of call `call` that a lane reaches, as the lane's candidate.
    [[nodiscard]] ErrorCode KeepLastResponses(CEmitScope& scope, SSurfaceQuery& query, uint32_t call,
                                              std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS]);
    /// The candidate's first sixteen elements spread by pattern `pattern` of the call into spread `which`.
    [[nodiscard]] ErrorCode SpreadCandidate(CEmitScope& scope, SSurfaceQuery& query, uint32_t which, uint32_t pattern);
    /// The second call's candidate in place of the first's where its key's high word is lower.
    [[nodiscard]] ErrorCode KeepLowerKey(CEmitScope& scope, SSurfaceQuery& query);
    /// The best key's words packed into the candidate's first value, the candidate joined into the message register.
    [[nodiscard]] virtual ErrorCode EmitCandidateCombine(SSurfaceQuery& query);
    /// Where IL source 1's y is not 0, the second pass refines the candidate in the message register.
    [[nodiscard]] virtual ErrorCode EmitCandidateRefine(SSurfaceQuery& query);
    /// For one group of eight lanes: the response block `whole` of seven values into `first` (four) and `second` (three).
    [[nodiscard]] ErrorCode EmitResponseSplit(const SLanes& lanes, uint32_t whole, CTemporary& first, CTemporary& second);
    /// Splits the values for the halves where no mask is open, so that later reads in halves find every lane.
    static void SplitForHalves(CEmitScope& scope, std::initializer_list<CTemporary*> values);
};

} // namespace TARN
