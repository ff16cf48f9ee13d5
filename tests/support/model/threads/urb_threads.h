// What the vertex and domain threads of the model share: the pushed constant pairs of their payloads, a thread run with the
// URB unit beside the units for resources, and the outputs that the lanes' entries hold afterwards.
#pragma once

#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/sampler_unit.h"
#include "tests/support/model/messages/urb_unit.h"
#include "tests/support/model/threads/client_payload.h"

#include <tarn/shader_decl.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{

/// The pushed constant pairs of a payload: the first constant of each pair, and the register that holds the pair.
using SConstantPairs = std::vector<std::pair<uint32_t, uint32_t>>;

/// `count` rounded up to even: the slots of an entry come in pairs.
uint32_t Even(uint32_t count);

/// The slots that a declaration takes in an entry: up to its highest register, rounded up to a pair; 0 for an empty or
/// missing declaration.
uint32_t EvenSpan(const CShaderFiniteDecl* declaration);

/// Lays out the pushed constant pairs from register `next` on: one register for each pair of constants of which either is
/// declared. Gives back the register after them.
uint32_t LayOutConstantPairs(const CShader& shader, uint32_t next, SConstantPairs& pairs);

/// Writes the pushed constant pairs of a thread: the first constant of a pair in the low half of its register.
void DeliverConstantPairs(const Test::SMachineRun& run, const SConstantPairs& pairs, CModelThread& thread);

/// Fills the entry that `handle` names with what the stage before wrote for input vertex `vertex` of a lane: the vertex
/// header, two zero slots for each header register of the shader's input vertices, then the inputs numbered `declared`,
/// one slot each in order.
void FillInputVertexEntry(const CShader& shader, const SILEnvironment& lane, uint32_t vertex, std::span<const uint32_t> declared,
                          uint32_t handle, CUrbUnit& urb);

/// The resources of a run, which its threads share as the IL's invocations do: they write one memory.
class CRunResources
{
public:
    explicit CRunResources(const Test::SMachineRun& run);
    /// Gives every lane of the result the views as the threads left them.
    void CollectViews(const Test::SMachineRun& run, Test::SMachineResult& result);

    CSamplerUnit sampler;
    CDataPortUnit dataPort;
};

/// Runs one thread of the kernel with the URB unit that the caller has filled and the resources of its run: `deliver`
/// writes the payload, `dispatchMask` enables the channels. Empty when the thread came to its end, or why it stopped.
std::string RunUrbThread(const Test::SMachineRun& run, CRunResources& resources, CUrbUnit& urb, uint32_t dispatchMask,
                         const std::function<void(CModelThread&)>& deliver);

/// Puts what the entries of `count` lanes from `firstLane` hold in the output slots into their results. The entry of a lane
/// is named by `EntryName` of its place in the thread.
void CollectEntryOutputs(const CUrbUnit& urb, const std::map<uint32_t, uint32_t>& slots, uint32_t firstLane, uint32_t count,
                         Test::SMachineResult& result);

/// The slot of the output entry that each declared output of a vertex or domain kernel is written to; empty, or why not.
/// On the SIMD path of the vertex stage the header and position slots are there only when the vertex has them, and a
/// Direct3D 9 entry of an unlucky size has a gap; a domain entry and a vec4 one always start with them.
std::string PlaceOutputs(const Test::SMachineRun& run, bool hasOptionalHeader, std::map<uint32_t, uint32_t>& slots);

} // namespace TARN
