// Patches the probes of an instrumentation block into finished code.
//
// The translator plants marker moves that name the registers of the measurement record and the range of instructions that may be
// measured. Each instrumentation point in the range gets a short sequence that fills its slot of the record.
#pragma once

#include "compiler/target/instrumentation_block.h"
#include "native/compaction/instruction_compactor.h"
#include "native/encoding/native_encoder.h"

namespace TARN
{

/// The immediates of the marker moves.
enum class PATCH_MARKER : uint32_t
{
    FIRST_REGISTER = 0xDEADBEE0, ///< The destination of the move is the register.
    SECOND_REGISTER = 0xDEADBEE1,
    THIRD_REGISTER = 0xDEADBEE2,
    RANGE_START = 0xDEADBEE3,
    RANGE_END = 0xDEADBEE4,
};

class CProbePatcher
{
public:
    /// The block is of one of the patched modes.
    CProbePatcher(const SInstrumentationBlock& block, const SNativeLayout& layout) : m_block(block), m_encoder(layout) {}

    /// Notes the markers, and turns those that name a register into moves of zero. False when one that is needed is missing.
    bool FindMarkers(std::span<SNativeWord> code);
    /// Hands the compactor the probes of the points that lie in the marked range.
    ErrorCode InsertPatchEntries(CInstructionCompactor& compactor, bool& isInserted);

private:
    /// One element, of the slot type, of a register.
    struct SCell
    {
        NATIVE_FILE file;
        uint32_t number;
        uint32_t element;
    };

    NATIVE_TYPE SlotType() const { return m_block.HasWideSlots() ? NATIVE_TYPE::UD : NATIVE_TYPE::UW; }
    SCell CellAt(NATIVE_FILE file, uint32_t number, uint32_t byteOffset) const;
    std::optional<SCell> FindSlot(uint32_t point) const;

    SNativeWord Move(SCell destination, SCell source);
    SNativeWord Add(SCell destination, SCell first, SCell second, bool negateSecond = false);
    SNativeWord Increment(SCell cell);
    void Begin(NATIVE_OPCODE opcode, SCell destination, SCell source);

    ErrorCode InsertProbe(CInstructionCompactor& compactor, uint32_t point);
    ErrorCode InsertTimeProbe(CInstructionCompactor& compactor, uint32_t before, SCell slot, bool isAuxiliary);

    const SInstrumentationBlock& m_block;
    CNativeEncoder m_encoder;
    std::optional<uint32_t> m_registers[3];
    std::optional<uint32_t> m_start;
    std::optional<uint32_t> m_end;
};

} // namespace TARN
