// What the model of the machine is given of a kernel's resources: the binding-table layout of the kernel check, and the
// lanes' textures, buffers, samplers and constant buffers put where that layout says.
#pragma once

#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/sampler_unit.h"

#include <optional>

namespace TARN
{

/// The binding-table layout that the compiles of the kernel check are given.
const SStageBindingTableLayout& StageLayout(SHADER_TYPE stage);

/// The binding-table index of the surface whose first word is the hidden counter of a view of the first space.
std::optional<uint32_t> CounterIndex(const SStageBindingTableLayout& layout, const SILBinding& binding);

/// The binding-table index of a resource or view register: under a register layout, the entry that a range of its table
/// gives it in its space; otherwise, or where no range holds it, the stage table's entry of a register of the first space.
std::optional<uint32_t> SurfaceIndex(const SStageBindingTableLayout& layout, const CShaderRegisterLayout* registers,
                                     const SILBinding& binding);

/// The binding-table index of a buffer of words, a resource or a view, as `SurfaceIndex` gives it.
std::optional<uint32_t> WordsIndex(const SStageBindingTableLayout& layout, const CShaderRegisterLayout* registers,
                                   const SILBinding& binding, const SILSurface& surface);

/// The typed surface that a view of texels is to the data port: one of a single level, layer and sample, whose texels keep
/// four 32-bit components; nothing for any other view.
std::optional<STypedSurface> TypedViewShape(const SILBinding& binding, const SILSurface& surface);

/// The sampler state of the IL as the sampler of the model knows it, or nothing: one address mode for every axis.
std::optional<SSamplerState> ModelSamplerState(const SILSampler& sampler);

/// Puts the lanes' textures, buffers, samplers and constant buffers where the binding table says: textures, buffers and views
/// at `SurfaceIndex`, samplers of the first space by their register, constant buffers by their entry, and under a register
/// layout each register of a constant-buffer range at the entry of its range. What the units cannot hold stays out, so that a
/// message to it stops the run with its binding-table index.
void BindResources(const Test::SMachineRun& run, CSamplerUnit& sampler, CDataPortUnit& dataPort);

/// Every view of words and every typed view as the kernel left them in `dataPort`, given to each lane of `result`: the lanes
/// of a run write one memory.
void CollectViews(const Test::SMachineRun& run, const SStageBindingTableLayout& layout, CDataPortUnit& dataPort,
                  Test::SMachineResult& result);

/// Runs the threads of a vertex kernel, two lanes a thread on the vec4 path and eight on the SIMD path, and gives back the
/// outputs that each lane's entry holds.
Test::SMachineResult RunVertexThreads(const Test::SMachineRun& run);

/// Runs the threads of a domain kernel, two lanes a thread on the vec4 path and eight on the SIMD path, all of one patch,
/// and gives back the outputs that each lane's entry holds.
Test::SMachineResult RunDomainThreads(const Test::SMachineRun& run);

/// Runs the threads of a geometry kernel, eight primitives a thread on the SIMD path and two on the vec4 path, and gives back
/// the vertices that each lane's entry holds, with the cuts or streams of its control data.
Test::SMachineResult RunGeometryThreads(const Test::SMachineRun& run);

/// Runs the threads of a hull kernel of the SIMD path, the threads of one patch together and each lane a patch of its own,
/// and gives back each lane's patch constants and, among its other outputs, its output control points.
Test::SMachineResult RunHullThreads(const Test::SMachineRun& run);

} // namespace TARN
