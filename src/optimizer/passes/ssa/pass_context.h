// What the passes that put the program into single-assignment form and take it out again work on: the program's function
// records, the def-use chains, the register numbering through which they take fresh registers, the compile's pool and target,
// and the payload declarations. The optimizer hands its own to them.
#pragma once

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/register_numbering.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

#include <tarn/platform.h>

namespace TARN
{

struct SPassContext
{
    CAnalysisProgram& program;
    CDefUseChains& chains;
    /// A fresh register is the base plus the added-register counter.
    CRegisterNumbering& registers;
    CObjectPool& pool;
    PLATFORM_STR platform;
    /// Null for a program without payload declarations.
    CDeclarationList* declarations = nullptr;
};

/// The register of a value and the view in which it was written.
struct SRegisterValue
{
    static constexpr uint32_t NONE = UINT32_MAX;
    uint32_t number = NONE;
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL;

    bool IsSet() const { return number != NONE; }
};

/// A register without a definition that reaches its reader gets a fresh register defined, with no code, at `position` of
/// `block` (the start of the main program). `slot` is the reader's source slot, whose kind and size the definition takes;
/// `graph` is the reader's, which decides the view of undefined values.
[[nodiscard]] ErrorCode DefineUndefinedValue(const SPassContext& context, const CFlowGraph& graph, CBasicBlock& block,
                                             CIRPosition position, const CIRInstruction& reader, uint32_t slot,
                                             SRegisterValue& value);

/// The first position of the main program's entry block after the instructions that have to open the thread.
CIRPosition SkipEntryPreamble(const CBasicBlock& block);

/// The entry block of the main program; null without one.
CBasicBlock* FindMainEntryBlock(const CAnalysisProgram& program);

} // namespace TARN
