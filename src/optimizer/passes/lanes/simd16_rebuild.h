// Lets the 16-lane compile of a pixel shader start from the optimized IR of its 8-lane compile. The 8-lane compile keeps a
// copy of every block (and of the program-level list); the 16-lane compile throws the blocks' contents away and rebuilds
// them from the copy, turning each 8-lane instruction into a pair (one copy for each group of eight lanes) or into one
// instruction of twice the width, with splits and combines wherever a value passes between a 16-lane register pair and two
// 8-lane halves. The instruction's lane use, and whether its kind can be widened, choose between the two.
#pragma once

#include "optimizer/pass.h"
#include "optimizer/simd8_snapshot.h"
#include "regalloc/register_map.h"
#include "support/containers/hash_map.h"

namespace TARN
{

class CBasicBlock;

class CSimd16RebuildPass final : public CPass
{
public:
    /// The optimizer keeps the snapshot between the two compiles.
    CSimd16RebuildPass(COptimizer& optimizer, SSimd8Snapshot& snapshot) : CPass(optimizer), m_snapshot(snapshot) {}

    /// At width 8 takes the snapshot, at width 16 rebuilds from it; any other width changes nothing.
    [[nodiscard]] ErrorCode Run(uint32_t width);

private:
    [[nodiscard]] ErrorCode TakeSnapshot();
    [[nodiscard]] ErrorCode Rebuild();
    /// Clones the list into the copy; a block's copies remember the block.
    [[nodiscard]] ErrorCode CopyInstructions(const CIRInstructionList& list, CIRInstructionList& copy, CBasicBlock* block);
    [[nodiscard]] ErrorCode CopyDeclarations();
    /// Rebuilds each copied instruction into the block.
    [[nodiscard]] ErrorCode RebuildInstructions(const CIRInstructionList& copy, CBasicBlock& block);
    /// Without a block, into the declarations.
    [[nodiscard]] ErrorCode RebuildInstruction(const CIRInstruction& copied, CBasicBlock* block);

    /// Also settles the lane use of a split or phi from the producers of its sources.
    bool ChoosesPair(CIRInstruction& clone) const;
    [[nodiscard]] ErrorCode PairInstruction(CIRInstructionRef first, CBasicBlock* block);
    /// Gives source `index` of the second half `high` of `low` the second half of its value, splitting a value that holds
    /// both halves.
    [[nodiscard]] ErrorCode PairSource(CIRInstruction& low, CIRInstruction& high, uint32_t index, bool isPixelMask,
                                       CBasicBlock* block);
    [[nodiscard]] ErrorCode WidenInstruction(CIRInstructionRef clone, CBasicBlock* block);
    /// Makes the sources of the widened `clone` read values of its width. A split of a value of fixed width makes the
    /// whole instruction keep its width.
    [[nodiscard]] ErrorCode WidenSources(CIRInstruction& clone, CBasicBlock* block, uint32_t headerSources, bool& keepsWidth);
    /// Source `index` of a widened block copy: the offset in registers, or the sampler response that gives the length.
    void WidenBlockCopySource(SIROperand& source, uint32_t index) const;
    /// Makes source `index` of the widened `clone` read a value of its width, or read its value whole.
    [[nodiscard]] ErrorCode WidenSource(CIRInstruction& clone, CBasicBlock* block, uint32_t index, uint32_t headerSources,
                                        bool& keepsWidth);
    void WidenDestinations(CIRInstruction& clone, uint32_t headerSources) const;
    [[nodiscard]] ErrorCode FixUpMarkers();
    /// The register lengths of the values that a phi reads.
    struct SMarkerLengths
    {
        /// The longest, or 1 for a phi of one copy for each group of eight lanes; 0 when no source has a producer.
        uint32_t common = 0;
        /// A phi of paired layout reads a value longer than one register.
        bool isMismatched = false;
        /// Two of the values differ in length.
        bool differ = false;
    };
    [[nodiscard]] ErrorCode MeasureMarkerSources(const CIRInstruction& marker, bool isPaired, SMarkerLengths& lengths) const;
    /// Gives the phi sources one length, and its second half the second halves of its values.
    [[nodiscard]] ErrorCode FixUpMarker(CIRInstruction& marker, CBasicBlock& entry);

    /// The instruction that writes the register, as the chains know it; null for none.
    CIRInstruction* FindProducer(uint32_t number) const;
    /// Has a call through an interface table read the distance into the 16-lane program. Refuses a program where
    /// something other than calls reads what is moved.
    [[nodiscard]] ErrorCode SelectSixteenLaneDistance(CIRInstruction& call);
    /// A call through an interface table, or an instruction that picks the distance for one.
    bool ReadsDistanceOnly(const CIRInstruction& reader) const;
    /// The copy of a paired instruction that runs the second group of eight lanes.
    CIRInstruction* FindSecondHalf(const CIRInstruction& instruction) const;
    uint32_t NewRegister();
    /// Cuts the `2 * rows` registers of `whole` into two halves of `rows`.
    [[nodiscard]] ErrorCode CreateSplit(uint32_t whole, uint32_t rows, SOperandView view, uint32_t low, uint32_t high,
                                        CIRInstructionRef& made) const;
    /// Joins two halves of `rows` registers into a fresh register, which it returns.
    [[nodiscard]] ErrorCode CreateCombine(uint32_t low, uint32_t high, uint32_t rows, CIRInstructionRef& made, uint32_t& whole);
    /// Gives a reader of sixteen lanes a value that is one for all lanes, shared or narrowed, in both halves: a combine of
    /// the value with itself, right after its producer for a phi (at `entry` for a value outside the blocks), else right
    /// before the reader.
    [[nodiscard]] ErrorCode JoinValueForAllLanes(const CIRInstruction& producer, uint32_t number, uint32_t rows,
                                                 const CIRInstruction& reader, CBasicBlock* block, CBasicBlock* entry,
                                                 uint32_t& whole);
    /// Right after `producer` (after both halves of a pair) when asked and possible, else at the end of the block, or of the
    /// declarations when there is no block.
    [[nodiscard]] ErrorCode Insert(CIRInstructionRef instruction, CBasicBlock* block, const CIRInstruction& producer,
                                   bool afterProducer);
    /// In place of `instruction` right after `phi`, a phi of a block that ends a loop, where a continue lands on the loop's
    /// end: a copy of it at the end of each way into the block, reading what that way brings in place of the phi's values,
    /// and a phi for each of its destinations that joins what the copies write.
    [[nodiscard]] ErrorCode PlaceOnEachWayIn(CIRInstructionRef instruction, const CIRInstruction& phi);
    /// Right after the producer; at the entry of the function for one outside the blocks.
    [[nodiscard]] ErrorCode InsertAfter(CIRInstructionRef instruction, const CIRInstruction& producer, CBasicBlock& entry);
    [[nodiscard]] ErrorCode Append(CIRInstructionRef instruction, CBasicBlock* block);

    SSimd8Snapshot& m_snapshot;
    CHashMap<const CIRInstruction*, CIRInstruction*> m_secondHalves;
    /// The entry block of the function being rebuilt.
    CBasicBlock* m_entry = nullptr;
    /// The instructions, both halves of a pair, whose word or offset was moved to pick a 16-lane distance.
    CHashMap<const CIRInstruction*, bool> m_distancePicks;
    /// A rebuilt value reaches a phi that was rebuilt before its producer.
    bool m_markerFixupNeeded = false;
};

} // namespace TARN
