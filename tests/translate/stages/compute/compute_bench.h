// A compute stage layer of LoomA or LoomB over a first-level SIMD translator whose handlers only log, with a compute shader,
// a register map and a block at one program width. The printer names the registers of the map's tables, so that
// expected IR reads as the tables that a handler uses:
//
//     surf1.0  off1.0   parts of pointer register 1, instance 0       mov1.0 mov2.0 mov3.0   the move temporaries
//     s1.x.0   d0.x.0   source and destination channel registers      f0.0 f1.0 p.x.0        flag and predicate registers
//     hdr sv msghdr msg count addr0                                   header, system value and the other singles
//     r99                                                             a fixed register, below the base
//     tmp                                                             any other register
//     tid.x.0 flat.0    thread ids of a half                          v2.y.0 r2.y.0          input and temporary registers
#pragma once

#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "native/kernel/native_kernel.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "translate/stages/compute/compute_translator_loom_d.h"

#include <tarn/shader_instruction.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Logs what the compute layer asks of its path translator.
class CComputeTestPath final : public CSimdTranslator
{
public:
    CComputeTestPath(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                     CInstructionTranslator* owner, CSimdRegisterMap& map)
        : CSimdTranslator(workarounds, platform, width, owner, map)
    {
    }

    // Leaves the IR list untouched and records the IL text instead, so a forwarded instruction
    // shows up in the log and adds nothing to the printed block.
    ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list, CIRInstructionList&) override
    {
        return Log("forward " + PrintIL(*list.GetAt(index)));
    }
    // Markers share the log with forwarded instructions, so the order of the entries shows whether
    // a marker came before or after the instruction that it encloses.
    ErrorCode EmitMarkerBefore(const CShaderInstruction&, CIRInstructionList&) override { return Log("before"); }
    ErrorCode EmitMarkerAfter(const CShaderInstruction&, CIRInstructionList&) override { return Log("after"); }
    ErrorCode LoadBarrierId(const CShaderInstruction&, CIRInstructionList&, uint32_t) override { return Log("barrier id"); }
    ErrorCode EmitProgramSetupStatus(CShader&, CIRInstructionList&) override { return Log("program setup"); }
    ErrorCode EmitInstanceSetup(CIRInstructionList&) override { return Log("instance setup"); }

// Stamps out overrides that share one signature and fail without logging. A compute handler that
// reaches one of them gets a failed status, so the call can't pass for a logged one. The macro is
// undefined again right after its last use.
#define TARN_REFUSED_HANDLER(name)                                                                                               \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return ErrorCode::Failed();                                                                                              \
    }
    TARN_REFUSED_HANDLER(TranslateConditionalFlow)
    TARN_REFUSED_HANDLER(TranslateCompareFlow)
    TARN_REFUSED_HANDLER(TranslateCountedLoopBegin)
    TARN_REFUSED_HANDLER(TranslateWhileLoopBegin)
    TARN_REFUSED_HANDLER(TranslateSwitch)
    TARN_REFUSED_HANDLER(TranslateDefault)
    TARN_REFUSED_HANDLER(TranslateSample)
    TARN_REFUSED_HANDLER(TranslateSampleInfo)
    TARN_REFUSED_HANDLER(TranslateSamplePosition)
    TARN_REFUSED_HANDLER(TranslateSync)
#undef TARN_REFUSED_HANDLER
    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return ErrorCode::Failed();
    }
    ErrorCode TranslateWhileLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return ErrorCode::Failed();
    }
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t) const override
    {
        return SHADER_RESOURCE_TYPE::NONE;
    }
    // The label stack fails here as well, so a handler that pushes or pops labels through its path
    // translator needs a bench made with realPath set.
    ErrorCode PushBranchLabel() override
    {
        return ErrorCode::Failed();
    }
    ErrorCode PopBranchLabel() override
    {
        return ErrorCode::Failed();
    }
    ErrorCode PushExitLabel() override
    {
        return ErrorCode::Failed();
    }
    ErrorCode PopExitLabel() override
    {
        return ErrorCode::Failed();
    }

    // Returns success so that a handler can log and return in one statement.
    ErrorCode Log(const std::string& entry)
    {
        log.push_back(entry);
        return ErrorCode::Ok();
    }

    // Entries pile up over the life of the path translator; neither Translate nor Run clears them.
    std::vector<std::string> log;
};

/// The layer of a generation with the logging path translator.
template <class Layer>
class CComputeTestLayer final : public Layer
{
public:
    using Layer::Layer;

    // Filled in by CreatePathTranslator, and stays null when usesRealPath is set. It is a plain
    // pointer that owns nothing; the reference itself is handed to the caller through `made`.
    CComputeTestPath* path = nullptr;
    /// The generation's own path translator, for handlers that open its conditionals.
    bool usesRealPath = false;

protected:
    // Reads usesRealPath at the time of the call, so the flag has to be set before the layer asks
    // for its path translator.
    ErrorCode CreatePathTranslator(CRefPtr<CSimdTranslator>& made) override
    {
        if (usesRealPath)
            return Layer::CreatePathTranslator(made);
        CRefPtr<CComputeTestPath> created = MakeRef<CComputeTestPath>(
            this->GetWorkarounds(), this->GetPlatform(), this->GetExecutionWidth(), this, this->GetComputeRegisterMap());
        TARN_TRY_ALLOC(created);
        // The plain pointer is taken before the move, because `created` can't be relied on to hold
        // the object afterwards.
        path = created.Get();
        made = std::move(created);
        return ErrorCode::Ok();
    }
};

// Owns what a compute layer needs and feeds it IL. A test makes a bench, calls Translate or Run,
// then compares Print with the expected IR and Path().log with the expected forwards. The block is
// not cleared between calls, so IR from successive calls adds up.
struct SComputeBench
{
    // Sizes the map and also bounds the loop in Print, so raising it gives the extra elements
    // names too. POINTERS works the same way.
    static constexpr uint32_t INPUTS = 8;
    static constexpr uint32_t POINTERS = 4;
    /// Indexed arrays that the map has words for.
    static constexpr uint32_t ARRAYS = 2;
    /// Registers below it are fixed registers of the payload.
    static constexpr uint32_t BASE = 100;

    /// A width of 32 is two instances of sixteen lanes.
    explicit SComputeBench(uint32_t programWidth, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A,
                           CLIENT client = CLIENT::D3D10, bool realPath = false)
        : usesRealPath(realPath), target(family, client), shader(MakeTestShader<CComputeShader>(target)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, INPUTS, 8, ARRAYS, POINTERS, {}),
          bindingInfo(SStageBindingInfo::FromStageLayout(MakeStageLayout())), kernel(target, &bindingInfo)
    {
        // The EXPECT checks record a failure but let the constructor run on, so after a failed
        // setup step the errors that follow may be mere consequences of it.
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(map.Initialize().Succeeded());
        map.SetDeclarationContext(pool, declarations);
        map.SetBase(BASE);
        // The layer gets the lanes of one instance, not the program width: 8 gives one instance of
        // 8, 16 gives one of 16, and 32 gives two of 16. The instance count passed to the map
        // above must agree with this.
        const uint32_t width = programWidth == 32 ? 16 : programWidth;
        // A family that is not named here falls through to the LoomA layer.
        if (family == RENDER_CORE_FAMILY::LOOM_D)
            layer = MakeLayer<CComputeShaderTranslatorLoomD>(width);
        else if (family == RENDER_CORE_FAMILY::LOOM_C)
            layer = MakeLayer<CComputeShaderTranslatorLoomC>(width);
        else if (family == RENDER_CORE_FAMILY::LOOM_B)
            layer = MakeLayer<CComputeShaderTranslatorLoomB>(width);
        else
            layer = MakeLayer<CComputeShaderTranslatorLoomA>(width);
        // Runs after MakeLayer has set usesRealPath, so a path translator created from here on
        // sees the right choice.
        EXPECT_TRUE(layer->Initialize().Succeeded());
    }

    // The result is held as a LoomA pointer whatever the generation, so `Layer` must be LoomA or
    // derive from it. The concrete type survives only inside pathOf, which is how Path() reaches
    // the `path` field.
    template <class Layer>
    CRefPtr<CComputeShaderTranslatorLoomA> MakeLayer(uint32_t width)
    {
        CRefPtr<CComputeTestLayer<Layer>> made =
            MakeRef<CComputeTestLayer<Layer>>(target.GetWorkarounds(), target.GetPlatform(), width, *shader, 0, map, kernel);
        made->usesRealPath = usesRealPath;
        // Captures a plain pointer, so the function doesn't keep the layer alive. It reads `path`
        // when called rather than now, since the path translator may not exist yet.
        pathOf = [made = made.Get()] { return made->path; };
        return made;
    }

    // Valid only on a bench without realPath, once the layer has created its path translator;
    // otherwise the pointer behind it is null.
    CComputeTestPath& Path() const { return *pathOf(); }
    /// The layer of a bench made for LoomC.
    CComputeShaderTranslatorLoomC& LoomC() const { return static_cast<CComputeShaderTranslatorLoomC&>(*layer); }
    uint32_t Instances() const { return map.GetInstanceCount(); }

    /// Translates each instruction of the program; the statuses in order.
    std::vector<uint32_t> Translate(std::string_view program)
    {
        // Kept in a member so that the instructions outlive the call; the next Translate or Run
        // replaces them.
        list = Assemble(program);
        std::vector<uint32_t> statuses;
        // Goes on after a failure, so the statuses line up with the instructions: three
        // instructions give three entries even if the first one fails.
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            statuses.push_back(layer->TranslateInstruction(index, *list, block).word);
        return statuses;
    }

    /// Runs a handler on the first instruction of the program.
    template <class Handler>
    ErrorCode Run(Handler handler, std::string_view program)
    {
        list = Assemble(program);
        // `layer` has the static type LoomA, so the handler must be a member of LoomA or of one of
        // its bases. The program needs at least one instruction, and any after the first are
        // ignored.
        return ((*layer).*handler)(*list->GetAt(0), block);
    }

    /// The block with the registers of the map's tables named.
    std::string Print()
    {
        // General and flag registers have separate tables because the same number can occur in
        // both.
        std::map<uint32_t, std::string> registers;
        std::map<uint32_t, std::string> flags;
        // Zero and unassigned numbers get no name. emplace keeps an existing entry, so if two
        // tables hold the same number, the name registered first wins and the order of the calls
        // below matters.
        const auto name = [](std::map<uint32_t, std::string>& names, uint32_t number, const std::string& text) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, text);
        };
        const char* channels = "xyzw";
        for (uint32_t instance = 0; instance < Instances(); ++instance)
        {
            const std::string at = "." + std::to_string(instance);
            for (uint32_t pointer = 0; pointer < POINTERS; ++pointer)
            {
                name(registers, map.GetPointerRegister(CSimdRegisterMapCompute::POINTER_SURFACE, pointer, instance),
                     "surf" + std::to_string(pointer) + at);
                name(registers, map.GetPointerRegister(CSimdRegisterMapCompute::POINTER_OFFSET, pointer, instance),
                     "off" + std::to_string(pointer) + at);
            }
            // The names count from one while the index counts from zero: index 0 of instance 1
            // prints as mov1.1.
            for (uint32_t which = 0; which < 3; ++which)
                name(registers, map.GetMoveTemporary(which, instance), "mov" + std::to_string(which + 1) + at);
            for (uint32_t operand = 0; operand < CSimdRegisterMap::OPERAND_SLOTS; ++operand)
            {
                for (uint32_t channel = 0; channel < 4; ++channel)
                {
                    // Operand 1, channel 0, instance 0 gives 1.x.0, and so the names s1.x.0 and
                    // d1.x.0.
                    const std::string suffix = std::to_string(operand) + "." + channels[channel] + at;
                    name(registers, map.GetSourceChannelRegister(operand, channel, instance), "s" + suffix);
                    name(registers, map.GetDestinationChannelRegister(operand, channel, instance), "d" + suffix);
                }
            }
            for (uint32_t element = 0; element < INPUTS; ++element)
                for (uint32_t channel = 0; channel < 4; ++channel)
                {
                    const std::string suffix = std::to_string(element) + "." + channels[channel] + at;
                    name(registers, map.GetOutputRegister(element, channel, instance, 0), "v" + suffix);
                    name(registers, map.GetFile1ElementRegister(element, channel, instance), "r" + suffix);
                }
            name(registers, map.GetFlatThreadIdRegister(instance), "flat" + at);
            for (uint32_t channel = 0; channel < 4; ++channel)
                name(registers, map.GetLocalThreadIdRegister(channel, instance), std::string("tid.") + channels[channel] + at);
            for (uint32_t channel = 0; channel < 4; ++channel)
                name(registers, map.GetFile8Register(channel, instance), std::string("p.") + channels[channel] + at);
            for (uint32_t flag = 0; flag < 2; ++flag)
                name(flags, map.GetFlagRegister(flag, instance), "f" + std::to_string(flag) + at);
        }
        // The singles carry no instance suffix. They come after the per-instance tables, so a
        // number shared with one of those keeps its per-instance name.
        name(registers, map.GetCachedRegister1(), "hdr");
        name(registers, map.GetCachedRegister2(), "special2");
        name(registers, map.GetFile10Register(), "sv");
        name(registers, map.GetMessageHeaderRegister(), "msghdr");
        name(registers, map.GetThreadGroupCountRegister(), "count");
        name(registers, map.GetAddressRegister(0, 0), "addr0");
        name(registers, map.GetComputeAuxRegister(), "aux");
        name(registers, map.GetMessageRegister(), "msg");

        std::string text;
        for (const CIRInstruction& instruction : block)
        {
            std::string line = PrintInstruction(instruction);
            // The condition is appended here so that two compares that differ only in it don't
            // read the same in expected IR.
            if (instruction.Kind() == IR_KIND::COMPARE)
                line += " ." + CompareName(static_cast<const CIRCompareInstruction&>(instruction).GetCondition());
            // The second pass doesn't disturb names put in by the first: flat.0 starts with f, but
            // no digit follows it.
            text += Rename(Rename(line, 'r', registers), 'f', flags) + "\n";
        }
        return text;
    }

    /// How many instructions of `opcode` the block holds; each source from `firstValue` on must have `selector`.
    uint32_t CountWithValueSelector(IR_OPCODE opcode, uint32_t firstValue, OPERAND_SELECTOR selector) const
    {
        // Counts by opcode alone. A wrong selector is reported as a test failure but doesn't lower
        // the count. With firstValue 1 and three sources, sources 1 and 2 are checked and source 0
        // is not.
        uint32_t count = 0;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != opcode)
                continue;
            ++count;
            for (uint32_t value = firstValue; value < instruction.GetSourceCount(); ++value)
                EXPECT_EQ(instruction.Source(value).Selector(), selector)
                    << PrintInstruction(instruction) << ", source " << value;
        }
        return count;
    }

    /// The block without the loads of the IL sources into their source-channel registers.
    std::string PrintAfterLoads()
    {
        // Works on renamed text, since it finds a load by the s and digit of its destination. COPY
        // (16) g2 s0.x.1 goes with its whole line, while a copy to surf1.0 or sv stays because a
        // letter follows the s.
        static const std::regex load("COPY \\(\\d+\\)( g2)? s\\d[^\\n]*\\n");
        return std::regex_replace(Print(), load, "");
    }

    static std::string CompareName(IL_COMPARISON comparison)
    {
        const char* names[] = {"none", "gt", "eq", "ge", "lt", "ne", "le", "?"};
        // The mask keeps the index within the eight entries; value 3, for example, gives ge.
        return names[static_cast<uint32_t>(comparison) & 7];
    }

    static std::string Rename(const std::string& line, char prefix, const std::map<uint32_t, std::string>& names)
    {
        std::string out;
        for (size_t at = 0; at < line.size();)
        {
            // A register number may start the line or follow a space, a minus sign or a bar, so
            // -|r120| is recognised, but an r in the middle of a word is not.
            const bool isStart = at == 0 || line[at - 1] == ' ' || line[at - 1] == '-' || line[at - 1] == '|';
            if (isStart && line[at] == prefix && at + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 1])))
            {
                size_t end = at + 1;
                // Stops at the first character that isn't a digit, so whatever follows the number
                // is copied unchanged behind the new name.
                while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
                    ++end;
                const uint32_t number = static_cast<uint32_t>(std::stoul(line.substr(at + 1, end - at - 1)));
                const auto found = names.find(number);
                // Registers below the base are fixed registers and keep their numbers.
                const bool isFixed = number < BASE;
                // A known name wins even below the base. Without one, r140 becomes tmp and r99
                // stays r99, as the base is 100. Flag registers without a name keep their number,
                // because tmp applies only to the r prefix.
                out += found != names.end() ? found->second : prefix == 'r' && !isFixed ? "tmp" : line.substr(at, end - at);
                at = end;
                continue;
            }
            out += line[at++];
        }
        return out;
    }

    // Members are built in the order of declaration: the target comes before the shader and kernel
    // that are made from it, and bindingInfo before the kernel that takes its address.
    bool usesRealPath;
    CTestTarget target;
    CRefPtr<CComputeShader> shader;
    CSimdRegisterMapCompute map;
    /// Views from 32, constant buffers from 16, shared memory at 254.
    SStageBindingInfo bindingInfo;
    CNativeKernel kernel;
    // Declared ahead of the block, which is constructed from it and so is destroyed first.
    CObjectPool pool;
    CDeclarationList declarations;
    CIRInstructionList block{pool};
    // Declared after the shader, map and kernel that it is constructed with, so the bench lets go
    // of it before they are destroyed.
    CRefPtr<CComputeShaderTranslatorLoomA> layer;
    std::function<CComputeTestPath*()> pathOf;
    CRefPtr<CShaderInstructionList> list;
};

} // namespace TARN::Test
