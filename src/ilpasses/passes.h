// The IL-to-IL passes, in the order in which CShaderCompiler::PrepareShader first runs them.
// A pass keeps nothing between runs. When one fails, the functions that it has finished keep their new code.
// A `changed` argument is an output: the pass sets it to whether it rewrote anything.
#pragma once

#include <tarn/error_code.h>

#include <cstdint>

namespace TARN
{

class CPassContext;
class CShader;

// ---- On the main list

/// Replaces the double-precision opcodes that the hardware lacks by sequences of those that it has.
ErrorCode ExpandDoublePrecisionOpcodes(CShader& shader);

/// Turns the 8- and 16-bit opcodes into their base opcodes with precision fields and conversions around them.
ErrorCode LowerPrecisionVariants(CShader& shader);

/// Distributes the main list over the function lists, on which all later passes work.
ErrorCode SplitIntoFunctions(CShader& shader);

// ---- On the function lists

/// Fills in every function's callers, callees and call depths.
ErrorCode BuildCallGraph(CShader& shader);

/// Lowers the commands sent through the extension view, and stores or joins the phases of a pixel shader.
ErrorCode LowerShaderExtensions(CPassContext& context, CShader& shader);

/// Redirects or drops writes to output channels that the next stage does not read.
ErrorCode RemoveUnusedOutputs(CShader& shader);

/// The passes that only run when the program holds something for them to do.
struct SPassGuards
{
    bool expandConditionalCalls = true;
    bool lowerNestedReturns = true;
    bool lowerCalls = true; ///< LimitCallDepth and LowerInterfaceCalls.
    bool optimizeLoops = true;
    uint32_t predicationBlockLimit = 0; ///< For ConvertShortIfElse; 0 is off.
    bool expandSwitches = true;
    bool simplifySwitches = true;
    bool removeEmptyIfElse = true;
    bool inlineSubroutines = true;
    bool convertSubroutines = true;
    bool foldKnownConditions = true;
    bool expandPrintf = true;
    bool expandRelativeIndices = true;
    bool lowerDoLoopContinues = true;
};

/// Turns off the guards of the passes that would find nothing. It never turns one on.
ErrorCode ScanFlowOpcodes(CShader& shader, SPassGuards& guards);

/// A conditional call becomes an if around a plain call.
ErrorCode ExpandConditionalCalls(CShader& shader);

/// Returns inside blocks become breaks out of a single-pass loop around the function's body.
ErrorCode LowerNestedReturns(CShader& shader);

/// Guards calls with a depth counter when the program is recursive or calls too deep.
ErrorCode LimitCallDepth(CShader& shader);

/// Hoists forwarded interface calls, resolves those whose tables are known and gives shared call sites a dispatch function.
/// After a change the call graph is out of date.
ErrorCode RewriteInterfaceCalls(CShader& shader, bool& changed);

/// `convertsSubroutines` says that ConvertSubroutines follows; `callOverhead` is how many instructions a call costs beyond
/// the body. Leaves the call graph out of date.
ErrorCode InlineSubroutines(CPassContext& context, CShader& shader, bool convertsSubroutines, uint32_t callOverhead);

/// Turns the remaining subroutines into local routines. Leaves the call graph out of date.
ErrorCode ConvertSubroutines(CShader& shader);

/// Peephole rewrites, each under a switch of its own.
ErrorCode CombineInstructions(CShader& shader);

/// Loads from a known constant-buffer address become direct reads of the buffer.
ErrorCode ResolveConstantBufferLoads(CShader& shader);

/// Known-value propagation and folding.
ErrorCode SimplifyInstructions(CShader& shader, bool substitutesImmediates, bool& changed);

struct SLoopPassSettings
{
    uint32_t unrollSizeLimit = 0;
    uint32_t codeBudgetBytes = 0;
    bool propagatesKnownValues = false;
    bool substitutesImmediates = false;
    uint32_t partialUnrollFactor = 1;
    bool isFirstRun = true;
};

/// Unrolls, flattens and versions loops within an instruction budget, folding known values after each sweep.
ErrorCode OptimizeWithFolding(CShader& shader, const SLoopPassSettings& settings, bool& changed);

/// Marks the resource accesses from an ordering marker to the end of its block as ordered.
ErrorCode MarkOrderedAccessAfterMarker(CShader& shader);

/// Marks every access to a rasterizer-ordered view as ordered.
ErrorCode MarkRasterizerOrderedViews(CShader& shader);

/// The elements of arrays that are only addressed by constants become plain temporaries.
ErrorCode ScalarizeIndexedTemporaries(CShader& shader);

/// Records in the declarations how each array and register file is indexed.
ErrorCode AnalyzeRegisterIndexing(CShader& shader);

/// A binding that is chosen by a register becomes a tree of conditionals over its declared range.
ErrorCode ExpandRelativeIndices(CShader& shader);

/// Removes conditionals and switch cases that enclosing conditions decide, with the code that they make unreachable.
ErrorCode FoldKnownConditions(CShader& shader, bool& changed);

/// Removes switches with a single label, and the dead cases of switches on an immediate.
ErrorCode SimplifySwitches(CShader& shader);

ErrorCode RemoveEmptyIfElse(CShader& shader);

/// Conditional blocks of up to `blockLimit` instructions become predicated instructions.
ErrorCode ConvertShortIfElse(CShader& shader, uint32_t blockLimit);

/// Switches become chains of compares and ifs.
ErrorCode ExpandSwitches(CShader& shader);

ErrorCode ExpandPrintf(CShader& shader);

/// Propagates copies of the output control point id in an OpenGL hull shader.
ErrorCode RewriteHullShaderOpcodes(CShader& shader, bool& changed);

/// A DO loop that a continue of its own goes on in becomes a LOOP that runs the UNTIL test at its head from the second pass on,
/// since the lanes that continue run no code before the loop's end.
ErrorCode LowerDoLoopContinues(CShader& shader);

/// Moves the most-read constant-buffer rows into at most `registerLimit` constant registers.
ErrorCode PushConstantBuffers(CShader& shader, uint32_t registerLimit);

// ---- Not part of the preparation

/// Removes loops whose body always ends in a break.
ErrorCode RemoveSingleIterationLoops(CShader& shader);

/// Replaces every sampling instruction of the main list by a move of 0.5.
ErrorCode ReplaceSamplingWithConstant(CShader& shader);

} // namespace TARN
