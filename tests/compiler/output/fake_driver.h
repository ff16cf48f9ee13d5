// A stage driver that compiles nothing and reports what a test tells it to.
#pragma once

#include "compiler/output/delete_output.h"
#include "compiler/shader/shader.h"
#include "drivers/stage_drivers.h"
#include "support/status.h"

#include <functional>
#include <string>
#include <string_view>

namespace TARN::Test
{

template <class Results>
class CFakeDriver : public CStageCompileDriver<Results>
{
    using Base = CStageCompileDriver<Results>;

public:
    using Base::Base;
    using Base::m_bindingTableBlockMask, Base::m_componentMasks, Base::m_inputReadLength, Base::m_results, Base::m_scratchSize;

    /// Sets up each driver that Create makes.
    static inline std::function<void(CFakeDriver&)> s_script;

    /// Fits the factory type of every stage.
    template <class Shader, class... Arguments>
    static ErrorCode Create(const CTarget& target, Shader& shader, Arguments..., CRefPtr<Base>& driver)
    {
        // As the SIMD and LoomD factories do, it leaves the outcome in the shader.
        const ErrorCode status = Run(MakeRef<CFakeDriver>(target, &shader), driver);
        shader.RecordCompileResult(status);
        return status;
    }

    static ErrorCode Run(CRefPtr<CFakeDriver> created, CRefPtr<Base>& driver)
    {
        TARN_TRY_ALLOC(created);
        TARN_TRY(created->Initialize());
        driver = created;
        return ErrorCode::Ok();
    }

    ErrorCode Initialize() override
    {
        s_script(*this);
        return ErrorCode::Allocated(this->m_kernelBuffer.Append(code.data(), static_cast<uint32_t>(code.size())));
    }

    Base* GetKeptDriver() override { return hasFailedSelection ? nullptr : this; }
    CNativeKernel* GetNativeKernel() const override { return nativeKernel; }

    std::string code = "kernel";
    bool hasFailedSelection = false;
    bool canPatch = true;
    CNativeKernel* nativeKernel = nullptr;

private:
    /// Marks the byte in front of the seam.
    ErrorCode PatchAppendedKernelJumps(uint32_t offset, CChunkBuffer& buffer) override
    {
        uint8_t* bytes = buffer.GetContiguousData();
        if (bytes)
            bytes[offset - 1] = '>';
        return ErrorCode::FromBool(bytes && canPatch);
    }
};

/// Gives an output record back at the end of its scope.
template <class Record>
struct SOutput
{
    ~SOutput() { DeleteCompilerOutput(record); }
    Record* operator->() const { return record; }

    Record* record = nullptr;
};

inline std::string_view CodeOf(const SKernelCopy& kernel)
{
    return {static_cast<const char*>(kernel.code), kernel.size};
}

} // namespace TARN::Test
