// Settles the phis that single-assignment construction placed, or removes them. A phi is kept when one of its sources comes
// from a real definition (an instruction, an undefined value, or a phi already kept), or when an instruction other than a phi
// reads it; kept, it learns the register count and width of what it merges. It goes when nothing reads it, when it only merges
// other phis that never settle, or, in programs with keyed routines, when all its sources name one register, whose readers
// then read that register. Readers of a removed phi whose value is still needed read a fresh undefined value.
//
// Turns the def-use chains' tracking on and leaves it on.
#pragma once

#include "optimizer/passes/ssa/pass_context.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CPhiPruningPass
{
public:
    /// `hasRoutineFunctions`: the shader has keyed routines, whose phis that merge one register are folded away.
    CPhiPruningPass(const SPassContext& context, bool hasRoutineFunctions)
        : m_context(context), m_hasRoutineFunctions(hasRoutineFunctions)
    {
    }

    [[nodiscard]] ErrorCode Run();

private:
    [[nodiscard]] ErrorCode RunRound();
    [[nodiscard]] ErrorCode ProcessBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode ProcessPhi(CIRInstruction& phi);
    /// What the sources of a phi bring.
    struct SPhiSources
    {
        bool hasRealSource = false;
        bool hasPhiSource = false;
        bool hasUnsettledPhiSource = false;
        bool hasUndefinedSource = false;
        /// An undefined value that the construction made for one of the phi's own sources took the phi's register count
        /// before it settled, which says nothing of how wide the merged value is: it decides the count only where nothing
        /// else can.
        bool hasUndefinedValue = false;
        uint32_t undefinedCount = 0;
        bool isNoMask = false;
        /// The registers of real definitions among the sources, and the one register where there is one.
        uint32_t distinctSources = 0;
        uint32_t onlySource = 0;
        /// The widest of the values merged; the phi's own count before any is found.
        uint32_t registerCount = 0;
    };
    /// Looks at each source's definition; the phi takes the width of the definitions it settles with.
    void MergePhiSources(CIRInstruction& phi, SPhiSources& merged) const;
    /// Whether an instruction other than a phi reads the register, and the count and mask that it reads it with.
    bool FindOtherReader(uint32_t number, uint32_t& registerCount, bool& isNoMask) const;
    /// Marks the phi removed and gives each reader that still needs a value a fresh one.
    [[nodiscard]] ErrorCode RemovePhi(CIRInstruction& phi);
    /// Gives every source of the instruction whose definition is missing or removed a fresh undefined value.
    [[nodiscard]] ErrorCode RepairUndefinedSources(CIRInstruction& instruction);
    bool IsSettled(const CIRInstruction& phi) const;
    /// False for a phi that is not settled (yet).
    bool NeedsDefinition(const CIRInstruction& instruction) const;

    SPassContext m_context;
    bool m_hasRoutineFunctions;
    /// A round left phis waiting for others, or folded one away.
    bool m_needsAnotherRound = false;
    bool m_madeProgress = false;
    /// The last round, which removes every phi still unsettled.
    bool m_isFinalRound = false;
    /// The first round, which takes the clean-up's look at each block.
    bool m_looksForCleanUpWork = true;
    /// By the phi's destination register.
    CBitVector m_settled;
};

} // namespace TARN
