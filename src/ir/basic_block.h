// A straight run of IR instructions. Inserting one tells it its block, enters it in the def-use chains and notes what it is in
// the program's features. Removal can be lazy: a pass marks an instruction, and whoever steps over it later drops it.
#pragma once

#include "ir/def_use.h"
#include "ir/instruction_list.h"

#include <tarn/platform.h>

namespace TARN
{

class CNativeKernel;
class CProgramFeatures;
class CRegionNode;

/// What decides CBasicBlock::IsUnflaggedRegionBlock beyond the block and its neighbours.
struct SCallRegionInfo
{
    bool hasCallRegions = false; ///< an OpenCL program whose IL is marked as having them
    bool isSingleFunction = true;
    bool isRegionFunction = false; ///< the function's descriptor names a region
};

/// What a block needs of the function that it belongs to; the flow graph implements it.
class CBlockOwner
{
public:
    virtual CProgramFeatures& GetProgramFeatures() = 0;
    virtual SCallRegionInfo GetCallRegionInfo() const { return {}; }
    /// Whether the function's optional list is absent or empty, so that payload registers hold their initial values in it.
    virtual bool IsOptionalListEmpty() const { return true; }
    /// Whether calls enter the function, so that it may start with some of the thread's channels off.
    virtual bool IsEnteredByCalls() const { return false; }

protected:
    ~CBlockOwner() = default;
};

/// Counted at the start of the block.
struct SBlockDepths
{
    uint32_t nestingWithinLoop = 0; ///< conditionals open inside the innermost loop
    uint32_t conditional = 0;
    uint32_t loop = 0;
};

/// What the flow-graph builder found in the block.
struct SBlockContents
{
    bool endsWithLoopBegin = false;
    bool loopBeginHasTarget = false;
    bool holdsCall = false;
    bool holdsRoutineCall = false;
    bool headsRoutine = false;
    bool holdsReturn = false;
    uint32_t labelId = 0; ///< the function id of its function label, if it has one
};

/// The block's place in the flow graph, kept by the graph and its analyses. None of the pointers owns.
struct SBlockLinks
{
    static constexpr int32_t UNNUMBERED = -1;

    CArray<CBasicBlock*> predecessors;
    CArray<CBasicBlock*> successors;

    int32_t dominatorOrder = UNNUMBERED;
    int32_t postDominatorOrder = UNNUMBERED;
    CBasicBlock* immediateDominator = nullptr;
    CBasicBlock* immediatePostDominator = nullptr;
    CBasicBlock* dominatorParent = nullptr;
    CArray<CBasicBlock*> dominatorChildren;
    CArray<CBasicBlock*> postDominatorChildren;

    CArray<CBasicBlock*> relatedBlocks;
    CRegionNode* regionNode = nullptr;
    CArray<CBasicBlock*> regionMembers; ///< of the head of a routine: the blocks up to its return
    CBasicBlock* returnBlock = nullptr; ///< of a routine call: where execution goes on
};

class CBasicBlock : public CRefCounted
{
public:
    CBasicBlock(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds, uint32_t id,
                SBlockDepths depths, CDefUseChains& chains, CBlockOwner& owner);
    ~CBasicBlock() override;

    CObjectPool& Pool() const { return m_instructions.Pool(); }
    const PLATFORM_STR& Platform() const { return m_platform; }
    const SHardwareWorkarounds& Workarounds() const { return m_workarounds; }
    CDefUseChains& Chains() const { return *m_chains; }
    CBlockOwner& Owner() const { return *m_owner; }
    void SetOwner(CBlockOwner& owner) { m_owner = &owner; }

    uint32_t Id() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    SBlockDepths& Depths() { return m_depths; }
    const SBlockDepths& Depths() const { return m_depths; }
    SBlockContents& Contents() { return m_contents; }
    const SBlockContents& Contents() const { return m_contents; }
    SBlockLinks& Links() { return m_links; }
    const SBlockLinks& Links() const { return m_links; }
    /// Null beyond the last one.
    CBasicBlock* GetSuccessor(uint32_t index) const { return m_links.successors.GetAt(index); }
    CBasicBlock* GetPredecessor(uint32_t index) const { return m_links.predecessors.GetAt(index); }
    uint32_t GetSuccessorCount() const { return m_links.successors.Size(); }
    uint32_t GetPredecessorCount() const { return m_links.predecessors.Size(); }

    // ---- Edges. Each changes one side only; the caller keeps both directions.

    ErrorCode AddSuccessor(CBasicBlock& block) { return ErrorCode::Allocated(m_links.successors.Append(&block)); }
    ErrorCode AddPredecessor(CBasicBlock& block) { return ErrorCode::Allocated(m_links.predecessors.Append(&block)); }
    /// The first occurrence; fails when there is none.
    ErrorCode RemoveSuccessor(const CBasicBlock& block);
    ErrorCode RemovePredecessor(const CBasicBlock& block);
    /// Overwrites the first occurrence; fails when there is none.
    ErrorCode ReplaceSuccessor(const CBasicBlock& old, CBasicBlock& replacement);
    ErrorCode ReplacePredecessor(const CBasicBlock& old, CBasicBlock& replacement);
    bool HasPredecessor(const CBasicBlock& block) const { return m_links.predecessors.Contains(&block); }
    bool HasSuccessor(const CBasicBlock& block) const { return m_links.successors.Contains(&block); }
    void ClearSuccessors() { m_links.successors.FreeStorage(); }
    /// Takes every successor of `block`, which then falls through to this block alone.
    ErrorCode TakeOverSuccessors(CBasicBlock& block);

    /// Moves the cells of `from` from `first` to its end onto the end of this block, its phis with them. The instructions were
    /// entered once already, so nothing is entered again.
    ErrorCode AdoptInstructions(CIRInstructionList& from, CLinkedList<CIRInstruction*>& fromMarkers, CIRPosition first);
    /// A block that lists the same instructions, which now point to it, with depths raised by the offsets. It has no edges and
    /// no phis.
    ErrorCode Duplicate(uint32_t id, uint32_t conditionalOffset, uint32_t loopOffset, CRefPtr<CBasicBlock>& copy) const;

    /// What the analyses keep for the block, such as its live sets; the block owns it and nothing more.
    CRefCounted* GetAnalysisData() const { return m_analysisData.Get(); }
    void SetAnalysisData(CRefPtr<CRefCounted> data) { m_analysisData = std::move(data); }
    /// Nothing when a block of that id is there already.
    ErrorCode AddRelatedBlock(CBasicBlock& block);

    bool IsReachable() const { return m_isReachable; }
    void SetReachable(bool isReachable) { m_isReachable = isReachable; }
    bool SetsRoundingMode() const { return m_setsRoundingMode; }
    void MarkSetsRoundingMode() { m_setsRoundingMode = true; }
    /// Whether its 64-bit logic operations are done one dword at a time, as suits a program made mostly of 64-bit integers.
    bool SplitsWideLogic() const { return m_splitsWideLogic; }
    void MarkSplitsWideLogic() { m_splitsWideLogic = true; }
    /// Whether output messages fill their payload one register at a time, never in pairs.
    bool MovesPayloadSingly() const { return m_movesPayloadSingly; }
    void MarkMovesPayloadSingly() { m_movesPayloadSingly = true; }
    /// The uniformity stamp of the control flow that leads here.
    uint32_t ControlStamp() const { return m_controlStamp; }
    void SetControlStamp(uint32_t stamp) { m_controlStamp = stamp; }
    /// The most registers live at once in the block, as the demand pass measured it.
    uint32_t RegisterDemand() const { return m_registerDemand; }
    void SetRegisterDemand(uint32_t demand) { m_registerDemand = demand; }
    /// False only for the blocks around the calls and returns of a program with call regions.
    bool IsUnflaggedRegionBlock() const;

    // ---- Walking

    CIRInstructionList& Instructions() { return m_instructions; }
    const CIRInstructionList& Instructions() const { return m_instructions; }
    CIRPosition begin() const { return m_instructions.begin(); }
    CIRPosition end() const { return m_instructions.end(); }
    CIRInstruction* GetFirstInstruction() const { return m_instructions.First(); }
    CIRInstruction* GetLastInstruction() const { return m_instructions.Last(); }
    bool EndsWithLoopEnd() const;
    /// The phis among the instructions.
    CLinkedList<CIRInstruction*>& Markers() { return m_markers; }
    const CLinkedList<CIRInstruction*>& Markers() const { return m_markers; }
    CIRInstructionList& PendingInstructions() { return m_pending; }
    /// The first position after the labels, no-operations and joins that open the block, and with `skipsMarkers` its phis.
    CIRPosition FindFirstInsertionPoint(bool skipsMarkers) const;
    /// Where copies at the block's end go: before the flow control or return that ends it, and before the flag combination
    /// that a 32-lane branch reads; the end when nothing ends the block, or when a subroutine call, the entry of an interface
    /// body or a join that brings lanes back together does.
    CIRPosition FindInsertionPointBeforeTerminator() const;

    // ---- Inserting. Null counts as running out of memory.

    ErrorCode AppendInstruction(CIRInstructionRef instruction) { return InsertInstructionBefore(end(), std::move(instruction)); }
    ErrorCode InsertInstructionBefore(CIRPosition position, CIRInstructionRef instruction);
    ErrorCode InsertInstructionAfter(CIRPosition position, CIRInstructionRef instruction)
    {
        return InsertInstructionBefore(position.Next(), std::move(instruction));
    }
    /// Puts a phi in front of the others.
    ErrorCode InsertLeadingMarker(CIRInstructionRef marker);
    /// Keeps an instruction with the block, outside the program.
    ErrorCode AppendPending(CIRInstructionRef instruction);

    // These make the instruction, give it the origin of the one at `position`, and hand it out if asked. One of no registers
    // is made but not inserted.

    /// A COPY_FLAG.
    ErrorCode InsertCopyBefore(uint32_t width, uint32_t destination, uint32_t source, CIRPosition position,
                               CIRInstructionRef* made = nullptr);
    /// A COPY.
    ErrorCode InsertMoveBefore(uint32_t width, uint32_t registerCount, SOperandView view, IR_TYPE type, uint32_t destination,
                               uint32_t source, CIRPosition position, CIRInstructionRef* made = nullptr);
    /// An UNDEF.
    ErrorCode InsertRegisterMarkerBefore(uint32_t registerCount, uint32_t number, CIRPosition position,
                                         CIRInstructionRef* made = nullptr);

    /// Lowers every instruction in order and records the block's end.
    ErrorCode EmitNative(CNativeKernel& kernel) const;
    /// Gives the send control bit to each run of sends of one kind with the same non-zero tag that write no register twice.
    void MarkSendGroups();

    /// Notes what the instruction is in the program's features, which are never cleared.
    void UpdateFeatureFlags(const CIRInstruction& instruction);
    /// Makes this the block of every instruction in the list.
    void RestampInstructions();
    /// Whether this is the block of every instruction in the list.
    bool IsStampedBlockOfAll() const;

    // ---- The clean-up's marks

    /// Whether the clean-up has to walk the block: an instruction may have joined it, lost its last reader or what kept it,
    /// since the last walk, or the chains may have begun a clean-up epoch since.
    bool MayHoldDeadCode() const { return m_instructions.MayHoldDeadCode() || m_cleanedEpoch != m_chains->GetCleanUpEpoch(); }
    /// Taken before the walk, so that what the walk's own removals leave dead in instructions that it has passed marks the
    /// block again.
    void NoteCleanUpWalk()
    {
        m_instructions.ClearMayHoldDeadCode();
        m_cleanedEpoch = m_chains->GetCleanUpEpoch();
    }

    // ---- Removing

    /// Returns the position after it.
    CIRPosition RemoveInstruction(CIRPosition position);
    /// Puts another instruction in the same cell.
    ErrorCode ReplaceInstruction(CIRPosition position, CIRInstructionRef replacement);
    void PurgeRemovedInstructions();
    /// Steps forward at least once, dropping marked instructions up to the next unmarked one.
    CIRPosition SkipRemovedInstructions(CIRPosition position);
    /// Steps back at least once, dropping marked instructions from `position` on. The first instruction ends the walk and stays.
    CIRPosition RemoveMarkedRun(CIRPosition position);

private:
    ErrorCode Enter(CIRInstruction& instruction);
    void Withdraw(CIRInstruction& instruction);
    ErrorCode InsertMade(CIRInstructionRef instruction, bool isEmpty, CIRPosition position, CIRInstructionRef* made);

    // The id and the analysis data come first, with the head of the instruction list: a walk over many blocks that reads a
    // neighbour's id or live sets then reads the line that it reads when it comes to that block's instructions. The chains and
    // the register demand follow, so that the demand measure reads and writes no line of the block beyond those.
    uint32_t m_id;
    CRefPtr<CRefCounted> m_analysisData;
    CIRInstructionList m_instructions;
    CRefPtr<CDefUseChains> m_chains;
    uint32_t m_registerDemand = 0;
    uint32_t m_cleanedEpoch = 0;
    CIRInstructionList m_pending;
    CLinkedList<CIRInstruction*> m_markers;
    PLATFORM_STR m_platform;
    const SHardwareWorkarounds& m_workarounds;
    CBlockOwner* m_owner;
    SBlockDepths m_depths;
    SBlockContents m_contents;
    SBlockLinks m_links;
    uint32_t m_controlStamp = g_cStampUniform;
    bool m_isReachable = true;
    bool m_setsRoundingMode = false;
    bool m_splitsWideLogic = false;
    bool m_movesPayloadSingly = false;
};

/// Null when out of memory.
CRefPtr<CBasicBlock> CreateBasicBlock(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
                                      uint32_t id, SBlockDepths depths, CDefUseChains& chains, CBlockOwner& owner);

} // namespace TARN
