// The register map of one program of a hull shader on the vec4 path (control points or patch constants): the patch tables
// of the tessellation stages, the two banks of patch outputs that an OpenGL control-point program writes, and the registers
// of the hull payload, its message headers and the patch header.
#pragma once

#include "regalloc/vec4_maps/vec4_tessellation_register_map.h"

#include <array>

namespace TARN
{

class CVec4RegisterMapHull final : public CVec4RegisterMapTessellation
{
public:
    /// The message headers: 0 the URB header of every write and row read, 1 its second half once split, 2 the header of a
    /// pulled input read.
    static constexpr uint32_t HEADER_REGISTERS = 4;
    static constexpr uint32_t URB_HEADER = 0;
    static constexpr uint32_t URB_HEADER_SECOND_HALF = 1;
    static constexpr uint32_t INPUT_READ_HEADER = 2;
    static constexpr uint32_t INPUT_HANDLE_REGISTERS = 4;
    /// Bank A caches this instance's patch-output writes, or holds what the last commit left; bank B takes the writes of a
    /// thread that runs every control point.
    static constexpr uint32_t PATCH_OUTPUT_BANKS = 2;
    static constexpr uint32_t HEADER_RETURN_REGISTERS = 2;
    static constexpr uint32_t READ_RESULT_REGISTERS = 2;
    static constexpr uint32_t SCRATCH_TEMPORARIES = 2;

    /// `patchOutputCount` is that of the OpenGL patch outputs of the control-point program; `controlPointInputCount` and
    /// `patchConstantCount` size the output control points and patch constants that a patch-constant program reads.
    CVec4RegisterMapHull(uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t patchOutputCount,
                         uint32_t controlPointInputCount, uint32_t patchConstantCount, uint32_t arrayCount)
        : CVec4RegisterMapTessellation(rows, file1Count, file2Count, file3Count, arrayCount, patchConstantCount,
                                       controlPointInputCount),
          m_patchOutputCount(patchOutputCount)
    {
        for (auto* table : {&m_headers, &m_inputHandles})
            table->fill(REGISTER_UNASSIGNED);
        for (auto* table : {&m_headerReturns, &m_readResults, &m_scratch})
            table->fill(REGISTER_UNASSIGNED);
    }

    [[nodiscard]] ErrorCode Initialize() override
    {
        TARN_TRY(CVec4RegisterMapTessellation::Initialize());
        for (CWordArray& bank : m_patchOutputs)
            TARN_TRY(MakeTable(bank, m_patchOutputCount));
        return ErrorCode::Ok();
    }

    /// A map with output control points or patch constants to read serves a patch-constant program.
    bool IsPatchConstantMap() const { return GetPatchTableLength() != 0 || GetPatchConstantCount() != 0; }

    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    uint32_t GetPatchOutputCount() const { return m_patchOutputCount; }
    /// Patch output `index` of bank A, or with `isSecondBank` of bank B; 0 beyond the patch outputs.
    uint32_t GetPatchOutputRegister(uint32_t index, bool isSecondBank)
    {
        return NumberEntry(m_patchOutputs[isSecondBank ? 1 : 0], index);
    }
    uint32_t GetHeaderRegister(uint32_t index) { return NumberEntry(m_headers, index); }
    uint32_t GetInputReadHeaderRegister() { return GetHeaderRegister(INPUT_READ_HEADER); }
    /// The first of the registers that carry the input control points' URB handles, eight a register.
    uint32_t GetInputHandleRegister(uint32_t index) { return NumberEntry(m_inputHandles, index); }
    /// The two rows of the patch header: the tessellation factors, and in channel x of row 0 the check bits.
    uint32_t GetPatchHeaderRow0Register() { return GetOrAssign(m_patchHeaderRows[0]); }
    uint32_t GetPatchHeaderRow1Register() { return GetOrAssign(m_patchHeaderRows[1]); }
    /// The payload header as the prologue found it, which the thread's end gets back.
    uint32_t GetSavedHeaderRegister() { return GetOrAssign(m_savedHeader); }
    /// The payload register of the default tessellation factors, dword u for table entry u.
    uint32_t GetDefaultFactorRegister() { return GetOrAssign(m_defaultFactors); }
    /// (0, 0, 0, 1), which every output starts as.
    uint32_t GetDefaultValueRegister() { return GetOrAssign(m_defaultValue); }
    uint32_t GetBarrierResultRegister() { return GetOrAssign(m_barrierResult); }
    /// The payload registers through which a patch-constant thread hands the two patch-header halves back.
    uint32_t GetHeaderReturnRegister(uint32_t index) { return NumberEntry(m_headerReturns, index); }
    /// The two rows that a pulled input read of a patch-constant program answers with.
    uint32_t GetReadResultRegister(uint32_t index) { return NumberEntry(m_readResults, index); }
    /// The working registers of the tessellation-factor adjustments.
    uint32_t GetScratchTemporary(uint32_t index) { return NumberEntry(m_scratch, index); }

    /// Set by the payload declarations, read when the payload is bound.
    uint32_t GetInputHandleCount() const { return m_inputHandleCount; }
    void SetInputHandleCount(uint32_t count) { m_inputHandleCount = count; }

private:
    uint32_t m_patchOutputCount;
    CWordArray m_patchOutputs[PATCH_OUTPUT_BANKS];
    std::array<uint32_t, HEADER_REGISTERS> m_headers;
    std::array<uint32_t, INPUT_HANDLE_REGISTERS> m_inputHandles;
    std::array<uint32_t, HEADER_RETURN_REGISTERS> m_headerReturns;
    std::array<uint32_t, READ_RESULT_REGISTERS> m_readResults;
    std::array<uint32_t, SCRATCH_TEMPORARIES> m_scratch;
    uint32_t m_patchHeaderRows[2] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
    uint32_t m_savedHeader = REGISTER_UNASSIGNED;
    uint32_t m_defaultFactors = REGISTER_UNASSIGNED;
    uint32_t m_defaultValue = REGISTER_UNASSIGNED;
    uint32_t m_barrierResult = REGISTER_UNASSIGNED;
    uint32_t m_inputHandleCount = 0;
};

} // namespace TARN
