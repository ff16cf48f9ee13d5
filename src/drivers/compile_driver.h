// A stage driver runs one compile, from translation to the finished kernel, and then holds the results for the compile entry.
#pragma once

#include "support/containers/chunk_buffer.h"
#include "support/ref_counted.h"

#include <tarn/error_code.h>

#include <array>

namespace TARN
{

class CNativeKernel;
class CShader;
class CTarget;

/// For each of the channels x, y, z and w, a bit for each input register.
using ComponentMasks = std::array<uint32_t, 4>;

class CShaderCompileDriver : public CRefCounted
{
public:
    /// `shader` is null for the system routine.
    CShaderCompileDriver(const CTarget& target, CShader* shader) : m_target(target), m_shader(shader) {}

    /// Runs the whole compile. The factory calls it, once.
    virtual ErrorCode Initialize() = 0;

    const CTarget& GetTarget() const { return m_target; }
    CShader* GetShader() const { return m_shader; }
    /// Null in a selector.
    virtual CNativeKernel* GetNativeKernel() const { return nullptr; }

    /// The finished kernels, each with its padding.
    CChunkBuffer& GetKernelBuffer() { return m_kernelBuffer; }
    /// Appends an uninstrumented kernel to an instrumented one, and points the threads that are not measured at it.
    ErrorCode AppendKernel(CChunkBuffer& destination, CChunkBuffer& source);

    /// The input channels that the payload delivers.
    const ComponentMasks& GetComponentMasks() const { return m_componentMasks; }
    /// Those of them that the register map has flagged as used.
    const ComponentMasks& GetSecondComponentMasks() const { return m_secondComponentMasks; }

    /// Whether the program is one basic block.
    virtual bool GetStageOutputFlag() const { return false; }
    bool GetKernelFlag() const { return m_kernelFlag; }
    uint64_t GetKernelInfo() const { return m_kernelInfo; }
    uint32_t GetBindingTableEntryCount() const { return m_bindingTableEntryCount; }
    /// A bit for each block of 32 entries in use; 0 on LoomA.
    uint32_t GetBindingTableBlockMask() const { return m_bindingTableBlockMask; }
    /// In bytes for each thread.
    uint32_t GetScratchSize() const { return m_scratchSize; }
    /// The first register behind the payload header.
    uint32_t GetDispatchStartRegister() const { return m_dispatchStartRegister; }
    uint32_t GetInputReadOffset() const { return m_inputReadOffset; }
    // In pairs of registers.
    uint32_t GetInputReadLength() const { return m_inputReadLength; }
    uint32_t GetOutputEntryLength() const { return m_outputEntryLength; }
    /// In groups of four registers.
    uint32_t GetOutputEntrySize() const { return m_outputEntrySize; }

    // Every output record carries these two.
    static constexpr uint32_t g_cOutputWord = 255;
    static constexpr bool g_cOutputFlag = false;

protected:
    /// Gives the placeholder jumps in front of `offset` the kernel that starts there as their target.
    virtual ErrorCode PatchAppendedKernelJumps(uint32_t offset, CChunkBuffer& buffer) = 0;

    const CTarget& m_target;
    CShader* m_shader;
    CChunkBuffer m_kernelBuffer;
    ComponentMasks m_componentMasks = {};
    ComponentMasks m_secondComponentMasks = {};
    bool m_kernelFlag = false;
    uint64_t m_kernelInfo = 0;
    uint32_t m_bindingTableEntryCount = 0;
    uint32_t m_bindingTableBlockMask = 0;
    uint32_t m_scratchSize = 0;
    uint32_t m_dispatchStartRegister = 0;
    uint32_t m_inputReadOffset = 0;
    uint32_t m_inputReadLength = 0;
    uint32_t m_outputEntryLength = 0;
    uint32_t m_outputEntrySize = 0;
};

} // namespace TARN
