// The emission of one IL instruction on the SIMD path. A value there is one virtual register for each component and instance,
// so an emitter repeats its IR instruction over the lanes that the scope's ranges hand out:
//
//     for (const SLanes lanes : scope.Lanes(result, mask))
//         TARN_TRY(ir.At(lanes).Alu(IR_OPCODE::ADD_F32, result, left, right));
//
// `Lanes` visits each instance of the destination (and each half, with EMISSION_WIDTH::HALVES on a two-row program), and in
// each the channels of the mask; `Instances` and `Channels` are the two loops alone. A loop inside another of its sort runs
// once, for the enclosing one's instance or channel. All loops end once the status fails, and one that is left early is run
// to its end without a body, so that the scope is as it was before.
#pragma once

#include "ir/instruction_list.h"
#include "ir/lanes/lanes.h"
#include "ir/register_numbering.h"
#include "support/failed_check.h"

#include <tarn/platform.h>

#include <array>
#include <iterator>
#include <source_location>

namespace TARN
{

class CEmitScope;

/// The three sets of registers that a temporary can have.
enum class TEMPORARY_REGION : uint8_t
{
    FULL_WIDTH = 0,
    HALVES = 1, ///< the row is the half
    ALTERNATE = 2,
};

/// The register numbers of one temporary. Rows beyond the second run on into the next component.
struct STemporaryRegisters
{
    static constexpr uint32_t UNNUMBERED = 0xFFFFFFFF;

    /// Null beyond the record.
    uint32_t* Find(TEMPORARY_REGION region, uint32_t instance, uint32_t component, uint32_t row)
    {
        const uint32_t index = row + 2 * component + 8 * instance + 16 * static_cast<uint32_t>(region);
        return index < numbers.size() ? &numbers[index] : nullptr;
    }

    std::array<uint32_t, 48> numbers;
};

/// What scopes and temporaries need of the SIMD translator, which derives from this.
class CEmitHost
{
public:
    static constexpr uint32_t TEMPORARY_SLOTS = 64;

    CEmitHost(const PLATFORM_STR& platform, uint32_t simdWidth) : m_platform(platform), m_simdWidth(simdWidth) {}

    const PLATFORM_STR& GetPlatform() const { return m_platform; }
    uint32_t GetSimdWidth() const { return m_simdWidth; }
    /// The first scope built since any scope was destroyed.
    CEmitScope* GetCurrentScope() const { return m_currentScope; }

private:
    friend class CEmitScope;

    PLATFORM_STR m_platform;
    uint32_t m_simdWidth;
    CEmitScope* m_currentScope = nullptr;
    std::array<STemporaryRegisters, TEMPORARY_SLOTS> m_temporaries = {};
};

/// One of the scope's loops, for range-for: an instance loop, a channel loop, or a channel loop inside an instance loop.
class CLaneRange
{
public:
    enum class INSTANCES : uint8_t
    {
        NONE,
        OF_DESTINATION,
        ALL,
        ONE,
    };
    enum class CHANNELS : uint8_t
    {
        NONE,
        EACH,
        PAIRS,
    };
    struct SLoops
    {
        INSTANCES instances = INSTANCES::NONE;
        const CTemporary* destination = nullptr;
        uint32_t instance = 0;
        EMISSION_WIDTH width = EMISSION_WIDTH::FULL;
        CHANNELS channels = CHANNELS::NONE;
        uint32_t mask = 0;
    };

    class CIterator
    {
    public:
        explicit CIterator(CLaneRange& range) : m_range(&range) {}
        SLanes operator*() const;
        CIterator& operator++();
        bool operator==(std::default_sentinel_t) const { return !m_range->m_isRunning; }

    private:
        CLaneRange* m_range;
    };

    CLaneRange(CEmitScope& scope, SLoops loops) : m_scope(scope), m_loops(loops) {}
    ~CLaneRange();
    CLaneRange(const CLaneRange&) = delete;
    CLaneRange& operator=(const CLaneRange&) = delete;

    /// Opens the loops; call once.
    CIterator begin();
    std::default_sentinel_t end() const { return {}; }

private:
    void OpenInstances();
    void NextInstancePass();
    /// Goes on to the next pass that has a channel to emit, or ends the range.
    void FindChannel();
    void Advance();

    CEmitScope& m_scope;
    SLoops m_loops;
    bool m_isInstanceOpen = false;
    bool m_isChannelOpen = false;
    bool m_isRunning = false;
};

class CEmitScope
{
public:
    /// `instruction` is null for set-up code.
    CEmitScope(CRegisterNumbering& registers, CEmitHost& translator, CIRInstructionList& block,
               const CShaderInstruction* instruction);
    ~CEmitScope() { m_translator.m_currentScope = nullptr; }
    CEmitScope(const CEmitScope&) = delete;
    CEmitScope& operator=(const CEmitScope&) = delete;

    CRegisterNumbering& Registers() const { return m_registers; }
    CEmitHost& Translator() const { return m_translator; }
    CIRInstructionList& Block() const { return m_block; }
    CObjectPool& Pool() const { return m_block.Pool(); }
    const CShaderInstruction* GetILInstruction() const { return m_instruction; }

    ErrorCode Status() const { return m_status; }
    bool IsOk() const { return m_status.Succeeded(); }
    /// The first failure stays.
    void SetStatus(ErrorCode status) { m_status = IsOk() ? status : m_status; }
    void UpdateOkBit(bool failed, const std::source_location& caller = std::source_location::current())
    {
        SetStatus(CheckAtCaller(!failed, caller));
    }
    /// Nothing once the status has failed. Null counts as running out of memory.
    void AppendInstruction(CIRInstructionRef instruction);

    uint32_t NewVirtualRegister() { return m_registers.NewRegister(); }

    // ---- Temporaries, which take and give back their slots in stack order

    uint32_t AllocateTemporarySlot();
    void ReleaseTemporarySlot() { --m_slotsUsed; }
    /// STemporaryRegisters::UNNUMBERED beyond the record, where nothing is stored either.
    uint32_t GetTemporaryRegister(TEMPORARY_REGION region, uint32_t slot, uint32_t instance, uint32_t component,
                                  uint32_t row) const;
    void SetTemporaryRegister(TEMPORARY_REGION region, uint32_t slot, uint32_t instance, uint32_t component, uint32_t row,
                              uint32_t number);

    // ---- Where the loops stand

    uint32_t GetInstance() const { return m_instance; }
    uint32_t GetHalf() const { return m_half; }
    uint32_t GetChannel() const { return m_channel; }
    /// Whether instructions are emitted for eight lanes at a time.
    bool IsSplit() const { return m_splitLevel != 0; }
    uint32_t GetExecutionWidth() const { return IsSplit() ? 8 : m_translator.GetSimdWidth(); }
    uint32_t GetRegisterRows() const { return IsSplit() ? 1 : m_registers.GetRowCount(); }
    /// The channel group of the instructions emitted now.
    uint32_t GetInstanceHalfIndex() const { return 2 * m_instance + m_half; }
    /// The place of the current channel among those of the loop.
    uint32_t GetChannelOrdinal() const;
    /// The component that holds the low (0) or high (1) half of the current 64-bit value. Outside a pair loop the written
    /// channels take the register's two values in turn: a mask of three or four channels has no third or fourth value, so
    /// its third channel reads the first again and its fourth the second.
    uint32_t GetPairComponent(uint32_t half) const { return (m_isPairLoop ? m_channel : 2 * (GetChannelOrdinal() % 2)) + half; }

    // ---- Loops

    /// The lanes that the instruction emitted now covers.
    SLanes CurrentLanes() const;
    /// Over the instances that the destination has, and in each over the channels of the mask.
    CLaneRange Lanes(const CTemporary& destination, uint32_t mask, EMISSION_WIDTH width = EMISSION_WIDTH::FULL);
    /// The same over the 64-bit channels x and z, where the mask has both channels of the pair.
    CLaneRange LanePairs(const CTemporary& destination, uint32_t mask, EMISSION_WIDTH width = EMISSION_WIDTH::FULL);
    /// Over the instances that the destination has.
    CLaneRange Instances(const CTemporary& destination, EMISSION_WIDTH width = EMISSION_WIDTH::FULL);
    /// Over every instance of the program.
    CLaneRange AllInstances(EMISSION_WIDTH width = EMISSION_WIDTH::FULL);
    /// Over one instance; only as the outermost loop.
    CLaneRange Instance(uint32_t instance, EMISSION_WIDTH width = EMISSION_WIDTH::FULL);
    CLaneRange Channels(uint32_t mask);
    CLaneRange ChannelPairs(uint32_t mask);

private:
    friend class CLaneRange;

    void BeginFullInstanceLoop(bool split);
    void BeginInstanceLoop(const CTemporary& destination, bool split);
    void BeginSingleInstance(uint32_t instance, bool split);
    bool ContinueInstanceLoop();
    void NextInstance();
    void BeginChannelLoop(uint32_t mask);
    void BeginChannelPairLoop(uint32_t mask);
    bool ContinueChannelLoop();
    void NextChannel();
    void EnterHalfSplit(bool split);
    void SkipDisabledChannels();

    CRegisterNumbering& m_registers;
    CEmitHost& m_translator;
    CIRInstructionList& m_block;
    const CShaderInstruction* m_instruction;
    ErrorCode m_status;
    uint32_t m_slotsUsed = 0;

    uint32_t m_splitLevel = 0;
    uint32_t m_half = 0;
    bool m_isHalfPairDone = false;
    uint32_t m_instanceDepth = 0;
    bool m_isNestedPassDone = false;
    uint32_t m_instance = 0;
    uint32_t m_instanceMask = 0;

    uint32_t m_channelDepth = 0;
    uint32_t m_channel = 0;
    uint32_t m_channelMask = g_cAllChannels;
    bool m_skipsChannel = false;
    bool m_isPairLoop = false;
};

} // namespace TARN
