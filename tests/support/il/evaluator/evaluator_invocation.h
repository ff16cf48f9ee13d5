// One invocation of the IL evaluator, and what the invocations of a quad or a thread group share. Only the evaluator's own
// sources include this.
#pragma once

#include "tests/support/il/evaluator/evaluator_arithmetic.h"
#include "tests/support/il/evaluator/evaluator_races.h"
#include "tests/support/il/evaluator/evaluator_surfaces.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>

namespace TARN
{

/// Whether the opcode starts a routine's or a label's code.
constexpr bool IsLabel(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::LABEL || opcode == IL_OPCODE::LABEL_BODY || opcode == IL_OPCODE::LABEL_ROUTINE;
}

/// Whether the opcode leaves a subroutine, a function body or a routine, with a condition or without.
constexpr bool IsReturn(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    return opcode == RETURN || opcode == RETURN_IF || opcode == RETURN_BODY || opcode == RETURN_BODY_IF ||
           opcode == RETURN_ROUTINE;
}

/// The enclosing loop of an instruction that no loop holds.
constexpr uint32_t g_cNoLoop = UINT32_MAX;

/// A list with its blocks matched up.
struct SILCode
{
    std::span<CShaderInstruction* const> instructions;
    /// An opener or else knows where its block ends, a loop end where the loop starts, and a break or continue the opener of
    /// the block that it acts on.
    std::vector<uint32_t> links;
    /// Where the stretch of code that holds each instruction ends: at the closer of its block, at the else or case that
    /// splits the block, or at a join or a label that flow from elsewhere reaches. An instruction comes before every one
    /// after it up to there on every path that reaches them.
    std::vector<uint32_t> stretchEnds;
    /// Of each instruction, the opener of the innermost loop that holds it; of an opener, of the loop around that one.
    std::vector<uint32_t> enclosingLoops;
    /// Of each loop opener, the channels of each temporary, by number, that the loop writes.
    std::map<uint32_t, std::map<uint32_t, SHADER_MASK>> loopWrites;
};

/// What the invocations of one run share: the surfaces, and the count of their steps.
struct SILShared
{
    std::map<SILBinding, SILSurface> surfaces;
    std::vector<SILBinding> written;
    std::vector<SILBinding> seeded; ///< made from the seed, since the test gave none
    uint64_t steps = 0;             ///< instructions run by all the invocations together
    /// The words whose last write took a liberty of the writer's, as the results give them.
    std::set<std::pair<SILBinding, uint32_t>> convertedHalfNaNWords;
    std::set<std::pair<SILBinding, uint32_t>> widenedNaNWords;
    std::set<std::pair<SILBinding, uint32_t>> specialFloatWords;
    /// In a thread group, the races of its invocations on the memory that they share.
    std::optional<CILRaceWatch> races;
    /// Runs when every invocation has come to a barrier, before they go on.
    std::function<void()> passBarrier;
};

enum class IL_RUN_STATE : uint8_t
{
    FINISHED,
    AT_BARRIER,        ///< waits for the other invocations of its group
    AT_QUAD_OPERATION, ///< waits for the other invocations of its quad to reach the same instruction
    AT_LANE_OPERATION, ///< waits for the other lanes of its machine thread, to read theirs among them
    STEPPED            ///< ran one instruction, as asked, and can go on
};

class CILInvocation
{
public:
    /// `lists` are loaded in order and the first one runs.
    CILInvocation(const CShader* shader, const SILEnvironment& environment, SILShared& shared,
                  const std::vector<CShaderInstructionList*>& lists);

    /// Runs until the invocation ends or has to wait; with `stepsOne`, at most one instruction.
    IL_RUN_STATE Resume(bool stepsOne = false);
    /// How far the invocation has come in the order in which the lanes of a machine thread run the program: by position in
    /// each list that it is in, a call lying before the instruction that follows it, so that whatever the lanes that took a
    /// branch or a call still have to run comes before what the others have gone on to.
    std::vector<uint32_t> ProgramPoint() const;
    /// Where a waiting invocation waits.
    const CShaderInstruction* WaitingAt() const { return m_waitingAt; }
    /// Reads the sources of the instruction that it waits at, which its quad then takes its derivatives from, or the lanes
    /// of its machine thread their shuffles.
    void CaptureQuadSources();
    SILResult Finish();
    /// Keeps a conservative depth output on its side of the pixel's depth.
    void KeepConservativeDepth();

    void Fail(const std::string& reason);
    /// Keeps the first read outside a surface or a constant buffer for the result.
    void NoteReadOutside(const std::string& what) const;
    /// Fails when a run-time index takes an input read to a register that is not declared.
    void CheckIndexedInput(uint32_t number);
    const std::string& Error() const { return m_result.error; }

    /// The registers that it wrote, but for the plain temporaries.
    const std::map<SILRegister, SILValue>& WrittenRegisters() const { return m_registers; }
    /// Gives the channels of a register that the invocations which share it wrote what they left there; its other
    /// channels keep what the invocation holds.
    void ShareChannels(const SILRegister& name, const SILValue& value, SHADER_MASK channels);
    /// The channels of the registers that invocations share (an OpenGL program's patch constants) that this one wrote since
    /// they were last taken, with those of them that its float arithmetic rounded; taking them starts the count afresh.
    struct SSharedWrite
    {
        SHADER_MASK channels = SHADER_MASK::NONE;
        SHADER_MASK rounded = SHADER_MASK::NONE;
    };
    std::map<SILRegister, SSharedWrite> TakeSharedWrites();

    /// Registers that only this invocation sees, such as its thread ids; the environment's own come first.
    std::map<SILRegister, SILValue> laneRegisters;
    /// The four invocations of its quad, this one among them; empty outside a quad.
    std::vector<CILInvocation*> quad;
    /// In a quad: the position of this invocation in it, and whether its results are discarded.
    uint32_t quadLane = 0;
    /// In a thread group: the position of this invocation in it, its flat id.
    uint32_t groupLane = 0;
    /// In a thread group whose lane count is given: the invocations of its machine thread by lane, this one among them
    /// (fewer than the lanes in a thread that the group does not fill), and its own lane.
    std::vector<CILInvocation*> threadLanes;
    uint32_t threadLane = 0;
    uint32_t laneCount = 0;
    /// Marks the lanes of its machine thread that wait at the same lane operation as this one, which it reads among.
    void NoteLanesRunningWith();
    bool isHelper = false;
    SILPixel pixel;

private:
    struct SFrame
    {
        const SILCode* code = nullptr;
        uint32_t position = 0;
        uint32_t depth = 0;
    };
    /// Where a channel's known value was written; a channel that is written again with something unknown forgets it.
    struct SKnownWrite
    {
        const SILCode* code = nullptr;
        uint32_t position = 0;
    };

    // ---- Structure and flow (evaluator.cpp), the other instructions (evaluator_instructions.cpp)

    void Load(CShaderInstructionList& list);
    static bool Link(SILCode& code, uint32_t position, std::vector<uint32_t>& open);
    /// Fills the stretches and loops of a linked list.
    static void MarkStretches(SILCode& code);
    const SFrame* FindLabel(IL_OPCODE kind, uint32_t label);
    const SFrame* FindBody(const CShaderInstruction& call);
    bool Holds(const CShaderInstruction& instruction, uint32_t channel = 0);
    uint32_t Step(const SILCode& code, uint32_t position);
    uint32_t FindCase(const SILCode& code, uint32_t opener);
    bool AdvanceCounter(const CShaderInstruction& loop, bool isFirstPass);
    void Execute(const CShaderInstruction& instruction);
    void LoadConstants(const CShaderInstruction& load, SILRegister name);

    // ---- Operands (evaluator_operands.cpp); the fused products (evaluator_instructions.cpp)

    uint32_t Index(bool hasRegister, SShaderSourceRegisterToken token, int32_t registerOffset, bool hasOffset, int32_t offset);
    template <typename Operand>
    SILRegister Resolve(const Operand& operand);
    bool IsImmediateBuffer(uint32_t buffer) const;
    /// A temporary that is neither an array's element nor indexed: one that `m_temporaries` holds.
    static bool IsPlainTemporary(const SILRegister& name);
    /// The value of plain temporary `number`, made what it holds unwritten when it is first written.
    SILValue& StoredTemporary(uint32_t number);
    /// What a register that the invocation never wrote holds, where it is one that the program writes: zeros, a seeded
    /// array's values, or the environment's fill.
    SILValue Unwritten(const SILRegister& name) const;
    SILValue Fetch(const SILRegister& name) const;
    SILValue FetchOther(const SILRegister& name) const;
    SILValue FetchConstantRow(const SILRegister& name) const;
    SILValue FetchConstantRegister(const SILRegister& name) const;
    SILValue Read(const SShaderSourceOperand& source);
    SHADER_MASK EnabledChannels(const CShaderInstruction& instruction);
    /// The channels of a register that float arithmetic with a rounding of its own gave, directly or through copies.
    SHADER_MASK RoundedChannels(const SILRegister& name) const;
    /// Those of source `index` as the instruction reads them, swizzled.
    SHADER_MASK RoundedSource(const CShaderInstruction& instruction, uint32_t index);
    /// Those of each result of an instruction that `Execute` evaluates from `sources`, read before a result overwrites one
    /// of them: every channel of float arithmetic that rounds; of a channel that carries the bits of some sources (a move,
    /// a select, an extreme, a bitwise operation), those that they bring; none of integer results and exact values.
    std::array<SHADER_MASK, 2> RoundedResults(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                              const SArithmeticResult& result);
    /// `rounded` gives the rounded channels of each result, where the caller knows them; otherwise every channel of a
    /// float result counts as rounded, and none of an integer one.
    void Write(const CShaderInstruction& instruction, const SArithmeticResult& result,
               std::optional<std::array<SHADER_MASK, 2>> rounded = {});
    void Store(const SILRegister& name, const SILValue& value, SHADER_MASK mask, SHADER_MASK rounded = SHADER_MASK::NONE);
    /// Where products are added unrounded: a float add that reads what a float multiply left may add the product unrounded,
    /// as a compile that fuses the two does. The factors of each channel's product are kept until the channel is written
    /// again.
    void FuseProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources, SArithmeticResult& result);
    void KeepProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// Where denormals are flushed: the denormals that an instruction which gives a source of its own unchanged or negated
    /// (a product with 1 or -1, a sum with 0, a multiply-add whose product is 0) flushed, as it would give them unflushed;
    /// where the environment keeps denormals through identities, `flushed` takes them unflushed.
    void NoteFlushedIdentities(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                               SArithmeticResult& flushed);
    /// The channels of a float minimum, maximum or clamp whose sources, exchanged (in a clamp: in either of its two steps),
    /// give other bits, with both results; with `SILEnvironment::exchangesExtremes` the result takes the bits of every order
    /// exchanged.
    void NoteExchangedExtremes(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                               SArithmeticResult& given);
    /// How the environment has float arithmetic done, with denormals flushed or not.
    SArithmeticMode ArithmeticMode(bool flushesDenormals) const;
    /// The factors of the products in each channel of a register, where a multiply left them.
    using SProductChannels = std::array<std::optional<std::array<float, 2>>, g_cChannelCount>;
    /// Of a channel that a square root or reciprocal square root wrote: which of the two, and the source that it read.
    struct SRoot
    {
        IL_OPCODE opcode;
        uint32_t source;
    };
    using SRootChannels = std::array<std::optional<SRoot>, g_cChannelCount>;
    /// Where reciprocals of roots are folded: a reciprocal, or a quotient taken as a product with the reciprocal, whose
    /// operand reads what a root left gives the other root of that root's source in that channel (or the dividend times
    /// it). The roots that each channel holds are kept, through moves, until the channel is written again.
    void FoldReciprocalsOfRoots(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                SArithmeticResult& result);
    std::optional<SRootChannels> CarriedRoots(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// The products that a float move passes on to its destination, with the channels of the destination that it leaves;
    /// nothing where the liberty is not taken or the move is no plain one.
    std::optional<SProductChannels> CarriedProducts(const CShaderInstruction& instruction);
    /// Of each channel of a register, the base of the base-2 logarithm that it holds, or the base and the exponent of the
    /// product of such a logarithm with a factor, where a plain move or the instruction itself left them.
    struct SPowerPart
    {
        std::optional<float> logarithmOf;
        std::optional<std::array<float, 2>> power;
    };
    using SPowerParts = std::array<SPowerPart, g_cChannelCount>;
    /// Where exponentials of logarithms are fused into powers: the power of each channel of a base-2 exponential whose source
    /// holds a product of a logarithm, in place of the exponential's result.
    void FuseExpLogToPower(const CShaderInstruction& instruction, SArithmeticResult& result);
    /// The logarithms and products that a logarithm, a multiply or a plain move leaves in its destination; nothing for
    /// other instructions.
    std::optional<SPowerParts> PowerPartsOf(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// Where a known one is summed last: `result` of a dot product with that channel's product added last.
    void SumKnownOneLast(const CShaderInstruction& instruction, std::span<const SILValue> sources, SArithmeticResult& result);
    /// Where zero products are dropped: whether a compile knows the channel of source `index` that `channel` of the result
    /// reads as a constant. A literal it knows; a temporary where what it holds there is known and was written before this
    /// instruction on every path to it, with no loop between that writes it again, a plain call's body taken as inlined.
    bool IsKnown(const CShaderInstruction& instruction, uint32_t index, SHADER_CHANNEL channel);
    /// Whether a known value that `write` left in channel `channel` of temporary `number` is still known at `position` of
    /// `code`: written there before it on every path to it, with no loop between that writes it again. Where the compile
    /// `unrollsLoops`, a loop that writes it on every pass keeps it up to the next write, and one pass hands it on to the next.
    static bool ReachesUnchanged(const SKnownWrite& write, uint32_t number, SHADER_CHANNEL channel, const SILCode& code,
                                 uint32_t position, bool unrollsLoops);
    /// Whether every write of channel `channel` of temporary `number` in the body of the loop that starts at `loop` lies on
    /// the body's one way through, unpredicated, so that each pass of it writes the channel where the last one did.
    static bool WritesOnlyEveryPass(const SILCode& code, uint32_t loop, uint32_t number, SHADER_CHANNEL channel);
    /// A compile inlines a plain call: the known values that reach `from` of `code` unchanged are known at `at` of `to` on
    /// (the callee's label, or the call that a body returns to).
    void CarryKnownWrites(const SILCode& code, uint32_t from, const SILCode& to, uint32_t at);
    /// Whether the instruction at `position` of `code` returns from an inlined body to `caller`: a plain return at the outer
    /// level of a body that has no other, to a plain call.
    static bool IsInlinedReturn(const SILCode& code, uint32_t position, const SFrame& caller);
    /// Takes a product with a known zero factor as +0 and a multiply-add with one as its addend, where the liberty is taken;
    /// gives the channels of the result that are known then, those of a move of known channels among them.
    SHADER_MASK DropKnownZeroProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                      SArithmeticResult& result);
    /// The channels of a move that carries what the compile knows, as constants that it propagates; none for another
    /// instruction or a predicated move.
    SHADER_MASK KnownMoveChannels(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// Notes that the compile knows what `channels` of destination `destination` of the instruction hold, as it knows the
    /// constants that it propagates.
    void NoteKnownChannels(const CShaderInstruction& instruction, uint32_t destination, SHADER_MASK channels);
    /// The channels of `written` that a known zero in either source makes zero in a bitwise and or in either half of a wide
    /// integer product, which the compile folds as it folds the constants that it propagates; none for another instruction
    /// or a predicated one.
    SHADER_MASK KnownAbsorbedChannels(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                      SHADER_MASK written);
    /// The channels of `written` of a float add, multiply or multiply-add whose every source the compile knows, which it folds
    /// as it folds the constants that it propagates; none for another instruction or a predicated one.
    SHADER_MASK KnownFoldedChannels(const CShaderInstruction& instruction, SHADER_MASK written);
    /// Where additions of a known +0 are dropped: gives a float add, or multiply-add, whose other term is -0 that -0 in place
    /// of the IL's +0.
    void DropKnownZeroAddends(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                              SArithmeticResult& result);
    /// The same for a dot product, whose products each may drop; where one product is left, its factors are
    /// `m_loneDotFactors`.
    SHADER_MASK DropKnownZeroDotProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                         uint32_t length, SArithmeticResult& result);

    // ---- Regrouped float chains (evaluator_chains.cpp)

    /// A channel of the outer add or multiply of a pair that the shared-factor run regrouped to w ∘ (u ∘ v): the compile
    /// computes u ∘ v once, a uniform value of its own, which it may pair again with a further shared operand.
    struct SRegroupedFactor
    {
        uint32_t own = 0;    ///< w
        uint32_t shared = 0; ///< u ∘ v
        /// The outer instruction's source that reads the pair's uniform operand (u, or v where the inner instruction
        /// reads u): as it pairs again, that source stands for u ∘ v.
        uint32_t sharedIndex = 0;
    };
    using SRegroupedFactors = std::array<std::optional<SRegroupedFactor>, g_cChannelCount>;
    /// A float add, multiply, multiply-add or base-2 exponential as it ran: the bits of each channel's sources as it read
    /// them, and for each source that read what another such instruction wrote, that write and its channel.
    struct SChainWrite
    {
        const SILCode* code = nullptr;
        uint32_t position = 0;
        const CShaderInstruction* instruction = nullptr;
        SHADER_MASK written = SHADER_MASK::NONE;
        std::array<std::array<uint32_t, 3>, g_cChannelCount> sources = {};
        std::array<std::array<std::shared_ptr<const SChainWrite>, 3>, g_cChannelCount> producers = {};
        std::array<std::array<uint32_t, 3>, g_cChannelCount> producerChannels = {};
        SRegroupedFactors regroupedFactors = {}; ///< the channels that the shared-factor run regrouped
    };
    /// The one reader of what a channel of an instruction writes: where, through which source, in which channel of its own.
    struct SSoleReader
    {
        uint32_t position = 0;
        uint32_t source = 0;
        uint32_t channel = 0;
        bool operator==(const SSoleReader&) const = default;
    };
    /// The instruction that reads channel `channel` of what the instruction at `writer` writes, where exactly one channel of
    /// one float add, multiply or multiply-add in the same block reads it, and nothing else may.
    std::optional<SSoleReader> SoleReader(const SILCode& code, uint32_t writer, uint32_t channel);
    static std::optional<SSoleReader> FindSoleReader(const SILCode& code, uint32_t writer, uint32_t channel);
    /// Whether a float add reads channel `channel` of what the instruction at `writer` writes, or may.
    static bool MayBeAdded(const SILCode& code, uint32_t writer, uint32_t channel);
    /// What an instruction of a chain reads, before it writes; null for any other instruction.
    std::shared_ptr<SChainWrite> MakeChainWrite(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// Keeps the write for the instructions that read it.
    void KeepChainWrite(const CShaderInstruction& instruction, const std::shared_ptr<const SChainWrite>& write);
    /// The write whose channel source `index` of the instruction reads in `channel`, where the source reads a temporary as it
    /// stands, without modifiers.
    std::pair<std::shared_ptr<const SChainWrite>, uint32_t> ChainProducer(const CShaderInstruction& instruction, uint32_t index,
                                                                          SHADER_CHANNEL channel);
    /// Where parallel chains are reassociated: the channels of a float add, multiply or multiply-add that the compile computes
    /// as x ∘ (a ∘ b), or x ∘ (y ∘ (a ∘ c)), since it reads x ∘ a from neighbours that share a.
    void ReassociateParallelChains(const CShaderInstruction& user, std::span<const SILValue> sources, SArithmeticResult& result);
    /// Where a dot product reads, term by term, two vectors each scaled by one factor of its own (x_k · a and y_k · c): the
    /// compile multiplies the factors once and computes each term as x_k · (y_k · (a · c)).
    void ReassociateScaledDot(const CShaderInstruction& dot, std::span<const SILValue> sources, SArithmeticResult& result);
    /// Where multiply-add chains are factored: the channels of x·p·B + (x·q·E + x·s·r) that the compile computes as
    /// x · (p·B + (q·E + s·r)), in multiply-adds of the IL or in the first three terms of a dot product.
    void FactorMultiplyAddChain(const CShaderInstruction& outer, std::span<const SILValue> sources, SArithmeticResult& result);
    /// Where shared factors are regrouped: the channels of the outer instruction of a pair u ∘ (w ∘ v) or (u ∘ w) ∘ v that
    /// the compile computes as w ∘ (u ∘ v), since another pair shares u and v. An inner instruction that was itself so
    /// regrouped is w ∘ (u ∘ v) with u ∘ v as its uniform factor. Gives the channels regrouped, but of a multiply-add.
    SRegroupedFactors RegroupSharedFactor(const CShaderInstruction& outer, std::span<const SILValue> sources,
                                          SArithmeticResult& result);
    /// One float operation of the instruction's kind on single values, rounded as the environment has it.
    uint32_t Compute(const CShaderInstruction& model, IL_OPCODE opcode, std::initializer_list<uint32_t> operands) const;

public:
    /// A source with its modifiers, as the opcode's operand type reads them.
    SILValue Read(const CShaderInstruction& instruction, uint32_t index);

private:
    // ---- Resources, memory and the stage's own registers (evaluator_access.cpp, evaluator_samples.cpp, evaluator_memory.cpp,
    // evaluator_stage_registers.cpp)

    void Access(const CShaderInstruction& instruction);
    SILValue Respond(const SILAccess& access) const;
    /// The result of a query, load or atomic that the surfaces answer, before the swizzle of its resource; empty when the run
    /// fails.
    std::optional<SILValue> Answer(const CShaderInstruction& instruction, const SILAccess& access);
    std::optional<SILValue> Sample(const CShaderInstruction& instruction, const SILAccess& access);
    std::optional<SILValue> Query(const CShaderInstruction& instruction, const SILAccess& access);
    std::optional<SILValue> AccessMemory(const CShaderInstruction& instruction, const SILAccess& access);
    /// Tells the group's race watch, if there is one, of an access to a word of memory that the invocations share.
    void NoteWordAccess(const SILBinding& binding, uint32_t word, IL_WORD_ACCESS access, const CShaderInstruction& instruction,
                        bool keepsValue = false);
    /// Notes the write of `bits` to a word of memory: the word is open where the invocation's own liberty gave the bits.
    void NoteStoredWord(SILSurface& surface, const SILBinding& binding, uint32_t position, uint32_t bits, bool isRounded);
    /// What a read outside its surface answers: the mark of its place where the environment asks for marks, else 0.
    uint32_t OutsideAnswer(uint32_t mark) const;
    SILValue OutsideTexel(const std::array<int32_t, g_cChannelCount>& at) const;
    /// What a read of `row` past the end of a constant buffer answers: 0, or the marks of the row.
    SILValue OutsideConstantRow(uint32_t row) const;
    std::optional<SILValue> Atomic(IL_OPCODE opcode, SILSurface& surface, const SILBinding& binding, const SILValue& address,
                                   std::span<const SILValue> operands, std::span<const SHADER_MASK> roundedOperands);
    void Emit(const CShaderInstruction& instruction);
    void Derive(const CShaderInstruction& instruction);
    /// Keeps the first signed divide whose quotient and remainder the IL leaves open for the result.
    void NoteOpenQuotients(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// Keeps the first conversion of a double NaN to a float, whose NaN the IL leaves open, for the result's
    /// `openNarrowedNaN`.
    void NoteOpenNarrowedNaNs(const CShaderInstruction& instruction, std::span<const SILValue> sources);
    /// The lane count and the own lane of the machine thread, and the operations that read its other lanes: shuffles at
    /// every width, the window of two sources' lanes and the ballot, from the sources that its lanes captured.
    void ReadLanes(const CShaderInstruction& instruction);
    void EvaluateAt(const CShaderInstruction& instruction);
    float ImplicitLod(const SILSurface& surface, uint32_t coordinateSource);
    /// The binding that a resolved register names, by register or by space and register.
    std::optional<SILBinding> BindingOf(const SILRegister& name);
    /// The surface of a binding, made from the seed the first time when the test gives none.
    SILSurface* SurfaceOf(const SILBinding& binding);
    std::optional<SILSampler> SamplerOf(const SILRegister& name);
    /// The mode of each channel of a pixel shader's input that is interpolated across its primitive; empty for any other.
    std::optional<std::array<SHADER_INTERPOLATION_MODE, g_cChannelCount>> PixelInputModes(const SILRegister& name) const;
    std::optional<SILValue> FetchPixelInput(const SILRegister& name) const;
    /// The channels of such an input that are not constant across the primitive: their values are float arithmetic.
    SHADER_MASK InterpolatedChannels(const SILRegister& name) const;
    std::optional<std::array<float, 2>> InterpolationPoint(SHADER_INTERPOLATION_MODE mode) const;
    /// The mode of a channel of an input: its declaration's, or where that leaves it to the pipeline, the pipeline's for
    /// what the channel holds.
    SHADER_INTERPOLATION_MODE ResolveInterpolationMode(SHADER_INTERPOLATION_MODE declared, SHADER_USAGE usage,
                                                       uint32_t channel) const;
    /// A channel of a plane at the pixel's point for the mode; empty where the mode has no point for this pixel.
    std::optional<float> Interpolate(const SILPlane& plane, uint32_t channel, SHADER_INTERPOLATION_MODE mode) const;

    const CShader* m_shader;
    const SILEnvironment& m_environment;
    SILShared& m_shared;
    std::deque<SILCode> m_code;
    std::map<std::pair<IL_OPCODE, uint32_t>, SFrame> m_labels;
    std::vector<SFrame> m_frames;
    std::map<SILRegister, SILValue> m_registers; ///< Those that were written, but for the plain temporaries.
    /// The channels of the shared registers written since `TakeSharedWrites` last took them.
    std::map<SILRegister, SHADER_MASK> m_sharedWrites;
    /// The plain temporaries that were written, by number: nearly every step reads and writes some, so they stand in a table
    /// of their own. What the invocation gives or emits never holds a temporary.
    std::vector<std::optional<SILValue>> m_temporaries;
    /// The rounded channels of the registers, as `RoundedChannels` gives them: of the plain temporaries by number, of the
    /// others by name where they have any.
    std::vector<SHADER_MASK> m_roundedTemporaries;
    std::map<SILRegister, SHADER_MASK> m_roundedRegisters;
    /// Of the access that runs: the rounded channels of each value that it reads, and of the words that its load answers
    /// with, before the swizzle of its resource.
    std::vector<SHADER_MASK> m_accessRounding;
    SHADER_MASK m_answerRounding = SHADER_MASK::NONE;
    /// Of the access that runs: it is a sample that answers with texels as they stand, unfiltered.
    bool m_isSampleExact = false;
    std::map<SILRegister, SProductChannels> m_products;
    std::map<SILRegister, SRootChannels> m_roots;
    /// Of the dot product that runs: the factors of the one product that is left where the others drop, which the compile
    /// computes as a multiply and may fuse as one.
    std::optional<std::array<float, 2>> m_loneDotFactors;
    std::map<SILRegister, SPowerParts> m_powerParts;
    /// Of each channel of a register, the chain instruction that wrote it last, where one did.
    std::map<SILRegister, std::array<std::shared_ptr<const SChainWrite>, g_cChannelCount>> m_chainWrites;
    /// The sole readers found so far, by code, writer and channel: a loop asks for the same ones again.
    std::map<std::tuple<const SILCode*, uint32_t, uint32_t>, std::optional<SSoleReader>> m_soleReaders;
    /// The pairs of a shared factor met so far, one for each channel of an outer instruction (the last that it ran): the end
    /// of their stretch of code, and their u and v.
    struct SSharedFactorPair
    {
        const CShaderInstruction* outer = nullptr;
        uint32_t outerChannel = 0;
        const SILCode* code = nullptr;
        uint32_t stretchEnd = 0;
        const CShaderInstruction* uInstruction = nullptr;
        uint32_t uIndex = 0;
        uint32_t uChannel = 0;
        uint32_t uBits = 0;
        const CShaderInstruction* vInstruction = nullptr;
        uint32_t vIndex = 0;
        uint32_t vChannel = 0;
        uint32_t vBits = 0;
    };
    std::vector<SSharedFactorPair> m_sharedFactorPairs;
    std::map<SILRegister, std::array<std::optional<SKnownWrite>, g_cChannelCount>> m_known;
    SFrame m_step; ///< the instruction that runs
    const CShaderInstruction* m_waitingAt = nullptr;
    bool m_isReleased = false;
    std::vector<SILValue> m_captured;            ///< the sources of the quad operation that it waits at
    std::vector<SHADER_MASK> m_capturedRounding; ///< their rounded channels
    IL_OPCODE m_capturedOpcode = IL_OPCODE::NONE;
    /// The lanes of the machine thread that run the lane operation that it waits at with it, by bit.
    uint32_t m_lanesRunningWith = 0;
    /// Where an evaluation of an input at another point than its own asks for it, in pixels from the top left of the screen.
    std::optional<std::array<float, 2>> m_evaluationPoint;
    SILResult m_result;
    /// The half NaNs that conversions of NaNs gave, and the infinities and NaNs that float arithmetic gave, in this
    /// invocation.
    std::set<uint32_t> m_convertedHalfNaNs;
    std::set<uint32_t> m_specialFloats;
    /// Noted by reads, some of which only look.
    mutable std::string m_outsideRead;
    std::string m_openResult;
    std::string m_accessBetweenWords;
};

} // namespace TARN
