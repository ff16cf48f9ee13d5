/*
 * Turns the shader of a kernel check into a machine kernel and lends it to a callback. Translate
 * builds the IL from the check's source form, and STranslation owns the objects that the resulting
 * shader pointer depends on, so it has to outlive the compile. CompileShader then finds the stage,
 * Compile picks the generation, and CompileWith calls the compile entry, fills an SMachineRun and
 * deletes the record once the callback returns. Failures of the compile come back as text, with an
 * empty string for success. What the driver factories did reaches the caller through two
 * thread-local variables, so each is set or cleared around a compile. The functions at the end
 * read from a finished run which path its kernel took.
 */
#include "tests/support/kernel/kernel_compile.h"

#include "tests/support/native/kernel_printer.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/constant_push_table.h"
#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/options.h"
#include "drivers/hull/hull_simd_driver.h"
#include "drivers/stage_drivers.h"
#include "frontends/d3d10/shader_entries.h"
#include "frontends/opencl/kernel_compile.h"
#include "frontends/opencl/opencl_compute_shader.h"
#include "frontends/opengl/shader_preparation.h"
#include "frontends/opengl/state_translation.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/text/il_names.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/native/kernel_printer.h"
#include "translate/stages/simd_stage_translator.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace TARN::Test
{

namespace
{

using STAGE = SHADER_TYPE;

/// Where the driver factory that a check watches tells its status; one check at a time on each thread.
thread_local SEntryWatch* g_entryWatch = nullptr;

// Has the signature of the factory it wraps: `Arguments` is deduced from the function pointer type
// that the instance is assigned to, so reference parameters stay references and the driver still
// reaches the caller. With no watch set it only forwards the call, which is what the unwatched
// hull compile relies on.
template <auto& Factory, class... Arguments>
ErrorCode WatchDriverFactory(Arguments... arguments)
{
    const ErrorCode status = Factory(arguments...);
    if (g_entryWatch)
    {
        g_entryWatch->hasRunDriver = true;
        g_entryWatch->driverStatus = status;
    }
    return status;
}

/// Whether the hull selector of the last compile on this thread kept its SIMD inner driver; the record does not tell.
thread_local bool g_isHullOnSimdPath = false;

/// The hull selector's factory, noting which inner driver the selector kept. The LoomD selector derives from the LoomC one.
template <auto& Factory>
ErrorCode NoteHullPath(const CTarget& target, CHullShader& shader, const SHullShaderKey& key, CRefPtr<CHullStageDriver>& driver)
{
    // The downcast holds only for factories that make a selector, so only the LoomC and LoomD
    // factories are wrapped in this. The test of `driver` comes first because a factory that
    // failed may leave it empty, and the flag is then false.
    const ErrorCode status = Factory(target, shader, key, driver);
    g_isHullOnSimdPath = driver && static_cast<const CHullShaderCompileDriverSelector&>(*driver).GetSimdDriver() != nullptr;
    return status;
}

/// The driver factory that the shader object of the stage gives its compile entry on the generation, watched.
template <STAGE stage>
auto* WatchedDriverFactory(RENDER_CORE_FAMILY family)
{
    const bool isLoomC = family == RENDER_CORE_FAMILY::LOOM_C;
    const bool isLoomD = family == RENDER_CORE_FAMILY::LOOM_D;
    // Each stage has its own factory type, and the return type is deduced. The `if constexpr`
    // chain leaves one branch in each instance; with plain branches the return types would
    // conflict.
    if constexpr (stage == STAGE::VERTEX)
    {
        VertexDriverFactory* factory = WatchDriverFactory<CreateVertexShaderCompileDriver>;
        if (isLoomC)
            factory = WatchDriverFactory<CreateVertexShaderCompileDriverSelector>;
        if (isLoomD)
            factory = WatchDriverFactory<CreateVertexShaderCompileDriverSelectorLoomD>;
        return factory;
    }
    else if constexpr (stage == STAGE::GEOMETRY)
    {
        // LoomC and LoomD share one selector for this stage, unlike the vertex, hull and domain
        // stages, where each has its own factory.
        GeometryDriverFactory* factory = WatchDriverFactory<CreateGeometryShaderCompileDriver>;
        if (isLoomC || isLoomD)
            factory = WatchDriverFactory<CreateGeometryShaderCompileDriverSelector>;
        return factory;
    }
    else if constexpr (stage == STAGE::HULL)
    {
        // The factory used before LoomC is not wrapped in NoteHullPath, so the flag keeps the
        // false that CompileWith gave it.
        HullDriverFactory* factory = WatchDriverFactory<CreateHullShaderCompileDriver>;
        if (isLoomC)
            factory = WatchDriverFactory<NoteHullPath<CreateHullShaderCompileDriverSelector>>;
        if (isLoomD)
            factory = WatchDriverFactory<NoteHullPath<CreateHullShaderCompileDriverLoomD>>;
        return factory;
    }
    else if constexpr (stage == STAGE::DOMAIN_SHADER)
    {
        DomainDriverFactory* factory = WatchDriverFactory<CreateDomainShaderCompileDriver>;
        if (isLoomC)
            factory = WatchDriverFactory<CreateDomainShaderCompileDriverSelector>;
        if (isLoomD)
            factory = WatchDriverFactory<CreateDomainShaderCompileDriverLoomD>;
        return factory;
    }
    else if constexpr (stage == STAGE::PIXEL)
    {
        // The pixel stage uses the same factory on every generation, so the family is not
        // consulted.
        PixelDriverFactory* factory = WatchDriverFactory<CreatePixelShaderCompileDriver>;
        return factory;
    }
    else
    {
        ComputeDriverFactory* factory = WatchDriverFactory<CreateComputeShaderCompileDriver>;
        if (isLoomD)
            factory = WatchDriverFactory<CreateComputeShaderCompileDriverLoomD>;
        return factory;
    }
}

// Tells the pixel entry which widths to compile. Width 8 asks for SIMD8 alone; a wider check asks
// for the wide kernels, with SIMD8 compiled as well when the check continues from it. CompileWith
// later picks the one kernel of `check.width` out of the record.
SIMD_LEVEL PixelWidths(const SKernelCheck& check)
{
    if (check.width == 8)
        return SIMD_LEVEL::SIMD8_ONLY;
    return check.continuesFromSimd8 ? SIMD_LEVEL::ALL_WIDTHS : SIMD_LEVEL::WIDE_ONLY;
}

/// The compile entry of the stage, with the driver factory of the generation watched.
template <STAGE stage, class Shader, class Record>
ErrorCode CompileWatched(Shader& shader, const SKernelCheck& check, Record*& record)
{
    // The watch starts from "not run" and a failed status, so a compile that is refused before it
    // reaches the driver factory can be told from one whose factory failed: only the latter sets
    // `hasRunDriver`. `translationStatus` is left alone, because Translate has already filled it.
    check.entryWatch->hasRunDriver = false;
    check.entryWatch->driverStatus = ErrorCode::Failed();
    check.entryWatch->hasRecord = false;
    // Set only for the time of the compile call and cleared straight after it. A pointer left
    // behind would let a later unwatched hull compile, which goes through the same wrapper, write
    // into this check's watch.
    g_entryWatch = check.entryWatch;
    auto& factory = *WatchedDriverFactory<stage>(check.family);
    ErrorCode status = ErrorCode::Failed();
    if constexpr (stage == STAGE::VERTEX)
        status = CompileVertexShader(shader, check.level, check.state.vertex, factory, record);
    else if constexpr (stage == STAGE::GEOMETRY)
        status = CompileGeometryShader(shader, check.level, check.state.geometry, factory, record);
    else if constexpr (stage == STAGE::HULL)
        status = CompileHullShader(shader, check.level, check.state.hull, factory, record);
    else if constexpr (stage == STAGE::DOMAIN_SHADER)
        status = CompileDomainShader(shader, check.level, check.state.domain, factory, record);
    else if constexpr (stage == STAGE::PIXEL)
        status = CompilePixelShader(shader, check.level, PixelWidths(check), check.state.pixel, factory, record);
    else
        status = CompileComputeShader(shader, check.state.dispatch, check.level, check.state.compute, factory, record);
    g_entryWatch = nullptr;
    // Noted here because CompileWith deletes the record when the status is a failure, and
    // afterwards nobody could tell whether the entry had made one.
    check.entryWatch->hasRecord = record != nullptr;
    return status;
}

/// The compile entry of the stage and the generation, with the driver factories that the entries use.
template <class Generation, STAGE stage, class Shader>
std::string CompileWith(Shader& shader, const SKernelCheck& check, const std::function<void(const SMachineRun&)>& run)
{
    typename Generation::template Record<stage>* record = nullptr;
    ErrorCode status = ErrorCode::Failed();
    // Clears what an earlier compile on this thread left, so that the failed check read after a
    // refusal belongs to this compile.
    ClearFailedCheck();
    SMachineRun machine;
    // The factory sets this flag only if it is reached, so a value from the previous compile has
    // to be wiped first.
    g_isHullOnSimdPath = false;
    // A watched check takes precedence over the stage branches below, which call the generation's
    // own entry. CompileWatched passes its own factory to the stage's entry instead.
    if (check.entryWatch)
        status = CompileWatched<stage>(shader, check, record);
    else if constexpr (stage == STAGE::HULL)
    {
        // The same entry as the generation's, with a factory that notes the hull selector's choice.
        status = CompileHullShader(shader, check.level, check.state.hull, *WatchedDriverFactory<stage>(check.family), record);
    }
    else if constexpr (stage == STAGE::VERTEX)
        status = Generation::Compile(shader, check.level, check.state.vertex, record);
    else if constexpr (stage == STAGE::GEOMETRY)
        status = Generation::Compile(shader, check.level, check.state.geometry, record);
    else if constexpr (stage == STAGE::DOMAIN_SHADER)
        status = Generation::Compile(shader, check.level, check.state.domain, record);
    else if constexpr (stage == STAGE::PIXEL)
        status = Generation::Compile(shader, check.level, PixelWidths(check), check.state.pixel, record);
    else
        status = Generation::Compile(shader, check.state.dispatch, check.level, check.state.compute, record);
    if (!status.Succeeded())
    {
        // A refused compile may still have handed out a record, so it is deleted on this path as
        // well as on the two below.
        DeleteCompilerOutput(record);
        std::string refusal = "not compiled: status " + std::to_string(status.word);
        // The file is named as the build saw it; from the source folder on it reads the same everywhere.
        if (const SFailedCheck refused = GetLatestFailedCheck(); refused.file)
        {
            const std::string_view file = refused.file;
            // The cut is made at the first "src/": "/home/build/src/il/a.cpp" is shown as
            // "src/il/a.cpp". A name without it is shown whole.
            const size_t source = file.find("src/");
            return refusal + ", " + std::string(file.substr(source == std::string_view::npos ? 0 : source)) + ":" +
                   std::to_string(refused.line) + ": " + (refused.reason ? refused.reason : "");
        }
        // With no failed check on record, the program data tells how far the compile came: if it
        // is final, the IL was prepared and the stage driver refused; otherwise the preparation
        // did.
        return refusal +
               (shader.GetProgramData().isFinal ? ", refused by the stage driver" : ", refused while the IL was prepared");
    }
    machine.output = record;
    machine.isHullOnSimdPath = stage == STAGE::HULL && g_isHullOnSimdPath;
    // The records differ in shape, so the kernel is found by the members that the record type has.
    // Whichever branch applies, `machine.kernel` only points into memory that the record owns.
    if constexpr (requires { record->kernel; })
        machine.kernel = {static_cast<const uint8_t*>(record->kernel.code), record->kernel.size};
    else if constexpr (std::is_same_v<std::remove_pointer_t<decltype(record)>, SCompilerOutputGeometryShader_LoomA>)
    {
        // Before LoomC a geometry record holds the second kernel in front of the main one, which is the kernel that runs.
        constexpr uint32_t mainKernel = SGeometryDriverResults::g_cMainKernel;
        machine.kernel = {static_cast<const uint8_t*>(record->kernels[mainKernel]), record->kernelSizes[mainKernel]};
    }
    if constexpr (requires { record->hasKernel; })
    {
        // By width: SIMD8, SIMD16, SIMD32.
        const uint32_t index = static_cast<uint32_t>(std::countr_zero(check.width / 8));
        // The bound is tested before the index is used. A compile can succeed without a kernel of
        // the wanted width, which is reported as a refusal so that the callback never sees a
        // missing kernel.
        if (index >= g_cPixelWidthCount || !record->hasKernel[index])
        {
            DeleteCompilerOutput(record);
            return "not compiled: no kernel of width " + std::to_string(check.width);
        }
        machine.kernel = {static_cast<const uint8_t*>(record->kernels[index]), record->kernelSizes[index]};
    }
    // The callback must take all it needs before it returns: the record, and with it the kernel's
    // code, is deleted on the next line.
    run(machine);
    DeleteCompilerOutput(record);
    return {};
}

// Turns the family, known only at run time, into the generation type that CompileWith needs at
// compile time. LoomA and LoomB share one set of entries and records.
template <STAGE Stage, class Shader>
std::string Compile(Shader& shader, const SKernelCheck& check, const std::function<void(const SMachineRun&)>& run)
{
    switch (check.family)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B: return CompileWith<D3D10::SLoomA, Stage>(shader, check, run);
    case RENDER_CORE_FAMILY::LOOM_C: return CompileWith<D3D10::SLoomC, Stage>(shader, check, run);
    case RENDER_CORE_FAMILY::LOOM_D: return CompileWith<D3D10::SLoomD, Stage>(shader, check, run);
    default: return "not compiled: the generation is unknown";
    }
}

// Hands the shader on as a CShader, so that one `built` member can hold a shader of whichever
// stage was made.
template <class Stage>
CRefPtr<CShader> MakeStageShader(CShaderCompiler& compiler)
{
    return CRefPtr<CShader>(MakeTestShader<Stage>(compiler).Get());
}

/// Prepares the handle's shader with its state and puts that state, translated, into the check, as the compile entry does.
template <class Shader>
bool PrepareOpenGL(const COpenGLShader& handle, const auto& state, auto& stageState, STranslation& translation)
{
    CRefPtr<Shader> shader;
    // Both steps have to succeed before `built` is assigned, so after a failure the translation
    // holds no half-prepared shader from here.
    if (!PrepareHandle(handle.Handle(), &state, shader).Succeeded() || !TranslateState(state, stageState).Succeeded())
        return false;
    translation.built = CRefPtr<CShader>(shader.Get());
    return true;
}

// Assembles the program into a builder, makes a shader handle from it, and prepares that handle
// with the state of its stage. The translated state goes into a copy of the check, `openGLCheck`,
// because the compile has to run with that state while the caller's check is const.
bool TranslateOpenGL(const SKernelCheck& check, STranslation& translation)
{
    const SCheckedShader& source = check.shader;
    translation.openGLContext = MakeOpenGLContext(check.family);
    if (!translation.openGLContext)
        return false;
    auto builder = MakeOwned<s_shader>(source.openGLVersion, source.stage);
    if (!builder || !AssembleInto(*BuilderOf<CShaderIfc>(builder.Get()), source.openGLProgram).Succeeded())
        return false;
    if (source.openGLDeclare)
        source.openGLDeclare(builder);
    // The handle takes over the builder, so the declarations above have to be made before this
    // line; `builder` is not to be used after it.
    translation.openGLShader =
        std::make_unique<COpenGLShader>(translation.openGLContext.get(), std::move(builder), source.openGLStates);
    if (!translation.openGLShader->Handle())
        return false;
    // The copy is made before the stage is prepared, since PrepareOpenGL writes the translated
    // state straight into it.
    SKernelCheck& compiled = translation.openGLCheck.emplace(check);
    SCompileState& state = compiled.state;
    const COpenGLShader& handle = *translation.openGLShader;
    const SOpenGLStates& given = source.openGLStates;
    bool isPrepared = false;
    switch (source.stage)
    {
    case STAGE::VERTEX: isPrepared = PrepareOpenGL<CVertexShader>(handle, given.vertex, state.vertex, translation); break;
    case STAGE::GEOMETRY: isPrepared = PrepareOpenGL<CGeometryShader>(handle, given.geometry, state.geometry, translation); break;
    case STAGE::HULL: isPrepared = PrepareOpenGL<CHullShader>(handle, given.hull, state.hull, translation); break;
    case STAGE::DOMAIN_SHADER: isPrepared = PrepareOpenGL<CDomainShader>(handle, given.domain, state.domain, translation); break;
    case STAGE::PIXEL: isPrepared = PrepareOpenGL<CPixelShader>(handle, given.pixel, state.pixel, translation); break;
    // Compute state is translated into a local record first, because the check keeps its input and
    // its dispatch record as two separate members.
    default: {
        SComputeStageState compute = {};
        isPrepared = PrepareOpenGL<CComputeShader>(handle, given.compute, compute, translation);
        state.compute = compute.input;
        // Only the LoomD entry hands the dispatch record on.
        state.dispatch = check.family == RENDER_CORE_FAMILY::LOOM_D ? compute.dispatch : SComputeDispatchRecord();
        break;
    }
    }
    // If the preparation failed, `built` was not assigned here, and the false that is returned
    // tells the caller not to use this pointer.
    translation.shader = translation.built.Get();
    return isPrepared;
}

/// The product and stepping that the check compiles for.
PLATFORM_STR CheckedPlatform(const SKernelCheck& check)
{
    // Starts from the default platform of the family and replaces only what the check names, so a
    // check may set the stepping and leave the product alone, or the reverse.
    PLATFORM_STR platform = MakePlatform(check.family);
    if (check.product)
        platform.productFamily = *check.product;
    if (check.stepping)
        platform.revision = *check.stepping;
    return platform;
}

/// Builds the kernel through the builder that an OpenCL runtime is given, and prepares it as the OpenCL compile functions do
/// with their options all off; the compile entry of the check then finds it prepared.
bool TranslateOpenCL(const SKernelCheck& check, STranslation& translation)
{
    const SCheckedShader& source = check.shader;
    translation.compiler = MakeTestCompiler(CheckedPlatform(check), MakeAdapterInfo(check.family), CLIENT::OPENCL);
    CComputeShaderIfcOpenCL* created = nullptr;
    if (!translation.compiler || !CreateComputeShaderOpenCL(source.openCLVersion, created))
        return false;
    // The kernel came from CreateComputeShaderOpenCL, so it is given the matching delete function
    // instead of a plain delete. Handing it over at once means that the early returns below
    // release it too.
    translation.openCLKernel.reset(created, [](CComputeShaderIfcOpenCL* kernel) { DeleteComputeShaderOpenCL(kernel); });
    if (source.openCLDeclare)
        source.openCLDeclare(*created);
    // Each line is parsed and appended in program order, and the first that fails either step ends
    // the translation.
    for (const std::string& line : SplitInstructions(source.openCLProgram))
    {
        CShaderInstruction instruction;
        if (!ParseInstruction(line, instruction) || !created->AppendInstruction(instruction, 0, 0).Succeeded())
            return false;
    }
    if (!PrepareKernel(*translation.compiler, *created, {}).Succeeded())
        return false;
    // The shader is part of the kernel object, so the pointer is good only while
    // `translation.openCLKernel` lives.
    translation.shader = &static_cast<COpenCLComputeShader&>(*created).GetShader();
    return true;
}

bool TranslateSource(const SKernelCheck& check, STranslation& translation)
{
    // Each form sets `translation.shader` and stores the owner of that shader in the translation.
    // A false return means that the pointer must not be used.
    const SCheckedShader& source = check.shader;
    switch (source.form)
    {
    case SCheckedShader::FORM::D3D10_TOKENS: {
        // A driver that the check brings is used as it is and stays the caller's; otherwise one is
        // made for the checked platform and kept in the translation.
        if (!check.d3d10Driver)
            translation.d3d10Driver = std::make_unique<CD3D10Driver>(CheckedPlatform(check));
        const CD3D10Driver& driver = check.d3d10Driver ? *check.d3d10Driver : *translation.d3d10Driver;
        translation.d3d10Object = std::make_unique<CD3D10ShaderObject>();
        // A check that names ranged registers needs its ranges placed at their register numbers;
        // without any, they are laid one after another.
        const RANGE_PLACEMENT placement =
            check.rangedRegisters.empty() ? RANGE_PLACEMENT::ONE_AFTER_ANOTHER : RANGE_PLACEMENT::AT_REGISTER_NUMBERS;
        const ErrorCode status = driver.Translate(source.d3d10, *translation.d3d10Object, placement, check.rootBindings);
        // Stored before the status is tested, so the watch also tells the status of a translation
        // that failed.
        if (check.entryWatch)
            check.entryWatch->translationStatus = status;
        if (!status.Succeeded())
            return false;
        translation.shader = &translation.d3d10Object->GetShader();
        return true;
    }
    case SCheckedShader::FORM::D3D9_TOKENS:
        translation.d3d9 = std::make_unique<CD3D9Translation>(source.d3d9, SD3D9TestSetup{.family = check.family});
        if (!translation.d3d9->Succeeded())
            return false;
        translation.shader = &translation.d3d9->GetShader();
        return true;
    case SCheckedShader::FORM::IL: {
        translation.compiler = MakeTestCompiler(CheckedPlatform(check), MakeAdapterInfo(check.family), check.client);
        if (!translation.compiler)
            return false;
        // The stage shader is made empty here; the check's own `build` function then fills it with
        // IL. A stage without a case of its own is built as a compute shader.
        switch (source.stage)
        {
        case STAGE::VERTEX: translation.built = MakeStageShader<CVertexShader>(*translation.compiler); break;
        case STAGE::GEOMETRY: translation.built = MakeStageShader<CGeometryShader>(*translation.compiler); break;
        case STAGE::HULL: translation.built = MakeStageShader<CHullShader>(*translation.compiler); break;
        case STAGE::DOMAIN_SHADER: translation.built = MakeStageShader<CDomainShader>(*translation.compiler); break;
        case STAGE::PIXEL: translation.built = MakeStageShader<CPixelShader>(*translation.compiler); break;
        default: translation.built = MakeStageShader<CComputeShader>(*translation.compiler); break;
        }
        if (!translation.built || !source.build || !source.build(*translation.built).Succeeded())
            return false;
        translation.shader = translation.built.Get();
        return true;
    }
    case SCheckedShader::FORM::OPENGL: return TranslateOpenGL(check, translation);
    case SCheckedShader::FORM::OPENCL: return TranslateOpenCL(check, translation);
    }
    return false;
}

} // namespace

// Finds the stage by asking each stage class whether the shader is one of its own, and takes the
// first that answers. `run` is called once, before this returns, and only if a kernel was made;
// the result is then empty, and otherwise it says why there is none.
std::string CompileShader(CShader& shader, const SKernelCheck& check, const std::function<void(const SMachineRun&)>& run)
{
    if (auto* vertex = CVertexShader::From(shader))
        return Compile<STAGE::VERTEX>(*vertex, check, run);
    if (auto* geometry = CGeometryShader::From(shader))
        return Compile<STAGE::GEOMETRY>(*geometry, check, run);
    if (auto* hull = CHullShader::From(shader))
        return Compile<STAGE::HULL>(*hull, check, run);
    if (auto* domain = CDomainShader::From(shader))
        return Compile<STAGE::DOMAIN_SHADER>(*domain, check, run);
    if (auto* pixel = CPixelShader::From(shader))
        return Compile<STAGE::PIXEL>(*pixel, check, run);
    if (auto* compute = CComputeShader::From(shader))
        return Compile<STAGE::COMPUTE>(*compute, check, run);
    return "not compiled: the stage is unknown";
}

bool Translate(const SKernelCheck& check, STranslation& translation)
{
    // Wiped before anything is translated, so that no field of an earlier use shows through if
    // this translation fails and the compile never runs.
    if (check.entryWatch)
        *check.entryWatch = SEntryWatch{};
    if (!TranslateSource(check, translation))
        return false;
    // The options need the finished shader, so they are set after the translation. `prepare` comes
    // last and therefore sees the shader with its options in place and can still change them.
    for (const auto& [option, value] : check.options)
        translation.shader->SetCompilerOption(option, value);
    if (check.prepare)
        check.prepare(*translation.shader);
    return true;
}

// True for the vertex, geometry, hull and domain stages on LoomA and LoomB. The two functions
// below ask this before they read a path from the record, as the record types they cast to belong
// to the later generations.
bool HasOnlyTheVec4Path(RENDER_CORE_FAMILY family, SHADER_TYPE stage)
{
    return (family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B) && stage != STAGE::PIXEL &&
           stage != STAGE::COMPUTE;
}

// Reads `stage`, `family` and `output` of the run. CompileWith fills in only the output, the
// kernel and the hull flag, so the stage and family have to be set before this is asked, and the
// record must not yet be deleted. A LoomB vertex run gives false without a look at the record,
// while a LoomC one is answered by its `usesSimdPath`.
bool IsOnSimdPath(const SMachineRun& run)
{
    const STAGE stage = run.stage;
    if (stage == STAGE::PIXEL || stage == STAGE::COMPUTE)
        return true;
    if (HasOnlyTheVec4Path(run.family, stage))
        return false;
    const SCompilerOutputCommon& output = *run.output;
    // Each record states its path in its own way: a flag for vertex, one certain mode for
    // geometry, and for domain every mode but VEC4. The hull record has no such field, so the flag
    // that NoteHullPath left is used.
    switch (stage)
    {
    case STAGE::VERTEX: return static_cast<const SCompilerOutputVertexShader_LoomC&>(output).usesSimdPath != 0;
    case STAGE::GEOMETRY:
        return static_cast<const SCompilerOutputGeometryShader_LoomC&>(output).dispatchMode ==
               SGeometryDriverResults::g_cSimdDispatchMode;
    case STAGE::DOMAIN_SHADER:
        return static_cast<const SCompilerOutputDomainShaderWithMode&>(output).dispatchMode != DOMAIN_DISPATCH_MODE::VEC4;
    case STAGE::HULL: return run.isHullOnSimdPath;
    default: return true;
    }
}

// The dispatch mode decides, not the family: a LoomC domain run with this mode would also give
// true. The two tests in front protect the cast, which is valid only for a domain record that has
// a mode.
bool IsLoomDDomainLayer(const SMachineRun& run)
{
    return run.stage == STAGE::DOMAIN_SHADER && !HasOnlyTheVec4Path(run.family, run.stage) &&
           static_cast<const SCompilerOutputDomainShaderWithMode&>(*run.output).dispatchMode ==
               DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH;
}

} // namespace TARN::Test
