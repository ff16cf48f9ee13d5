/*
 * Assembles hull shader phases from IL text, prepares them, and compares the printed programs and
 * the phase data with what is expected. A test adds a control point phase, fork phases or both,
 * makes declarations on the hull shader while the phase concerned is current, and calls Prepare.
 * Preparation hands out subroutines, unrolls phases that read their instance id, merges short
 * phases and supplies a missing control point phase. The OpenGL fixture at the end expects the
 * phases to stay as written.
 */
#include "compiler/shader/stages/hull_shader.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"

namespace TARN::Test
{
namespace
{

// Serves as padding: each move is one instruction, so the count sets a phase's length, on which
// merging and the dispatch mode depend.
std::string Moves(uint32_t count)
{
    std::string text;
    while (count-- > 0)
        text += "MOV r0, r0;";
    return text;
}

class HullShader : public testing::Test
{
protected:
    explicit HullShader(CLIENT client = CLIENT::D3D10) : m_target(RENDER_CORE_FAMILY::LOOM_D, client)
    {
        // Workarounds that come with the chosen family could change the prepared programs, so the
        // tests start without any.
        m_target.ClearWorkarounds();
        m_hull->DeclareInputControlPointCount(3);
        m_hull->DeclareOutputControlPointCount(3);
    }

    void Write(const std::string& text) { ASSERT_TRUE(AssembleInto(*m_hull, text).Succeeded()); }

    void AddControlPointPhase(const std::string& text)
    {
        ASSERT_TRUE(m_hull->BeginControlPointPhase().Succeeded());
        m_hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        Write(text);
    }

    void AddFork(const std::string& text, uint32_t instances = 1)
    {
        ASSERT_TRUE(m_hull->BeginForkPhase().Succeeded());
        // The count belongs to the phase just begun, so it has to follow BeginForkPhase.
        m_hull->DeclareForkPhaseInstanceCount(instances);
        Write(text);
    }

    void Prepare() { ASSERT_TRUE(m_hull->PreparePhases().Succeeded()); }
    static std::string ProgramOf(const CShader* phase) { return PrintIL(phase->GetMainList()); }

    CTestTarget m_target;
    CRefPtr<CHullShader> m_hull = MakeTestShader<CHullShader>(m_target);
    // Refers to the data of the shader made above. A test that replaces m_hull must not read
    // m_data afterwards, since it does not follow the pointer.
    SHullShaderData& m_data = m_hull->GetHullData();
};

TEST_F(HullShader, SubroutinesGoOnceToThePhasesThatCall)
{
    const std::string subroutine = "LABEL label(1); LOOP; RETURN; END_LOOP; RETURN;";
    // Written before a phase is open; this move appears in neither of the phase programs below.
    Write("MOV r9, r9");
    AddControlPointPhase("RETURN");
    m_hull->DeclareTemporaryRegisters(5);
    AddFork("CALL label(1); RETURN;" + subroutine + "END");
    Prepare();
    // The second call must change nothing: the fork still has a single copy of the subroutine, and
    // the control point phase, which calls nothing, has none.
    Prepare();
    EXPECT_EQ(ProgramOf(m_hull->GetControlPointPhase()), CanonicalIL("RETURN; END"));
    EXPECT_EQ(ProgramOf(m_hull->GetForkPhase(0)), CanonicalIL("CALL label(1); RETURN;" + subroutine + "END"));
    EXPECT_EQ(m_hull->GetForkPhase(0)->GetTemporaryDeclarations()->GetCount(), 5u);
}

TEST_F(HullShader, UnrollsPhasesThatReadTheirInstanceId)
{
    AddFork("ADD_I32 r0, fork_instance_id.x, -fork_instance_id.x; RETURN", 2);
    m_hull->DeclareForkInstanceID();
    Prepare();
    // The id becomes a literal in each copy, 0 and then 1, with the negation folded into -1 for
    // the second. The copies share one final RETURN and count as a single instance.
    EXPECT_EQ(ProgramOf(m_hull->GetForkPhase(0)),
              CanonicalIL("ADD_I32 r0, l(0, 0, 0, 0), l(0, 0, 0, 0); ADD_I32 r0, l(1, 1, 1, 1), l(-1, -1, -1, -1); RETURN; END"));
    EXPECT_EQ(m_data.forks.totalInstances, 1u);
}

TEST_F(HullShader, InstancesThatReturnEarlyRunInLoopsOfOneRound)
{
    // The return of one instance leaves its loop, and the next instance still runs.
    const auto program = [](const std::string& id, const char* exit) {
        return "IF.nz " + id + "; " + exit + "; END_IF; MOV o0.x, r0; " + exit + ";";
    };
    AddFork(program("fork_instance_id.x", "RETURN"), 2);
    m_hull->DeclareForkInstanceID();
    Prepare();
    ASSERT_EQ(m_data.forks.phases.Size(), 1u);
    EXPECT_EQ(ProgramOf(m_hull->GetForkPhase(0)), CanonicalIL("LOOP; " + program("l(0, 0, 0, 0)", "BREAK") + " END_LOOP; LOOP; " +
                                                              program("l(1, 1, 1, 1)", "BREAK") + " END_LOOP; RETURN; END"));
    EXPECT_EQ(m_data.patchConstantThreadCount, 1u);
}

TEST_F(HullShader, ReturnsInALoopLeaveTheInstanceThroughAFlag)
{
    // A break in the loop would leave only the loop: the return sets a temporary past every declared one, and a break after
    // the loop passes it on to the instance's loop of one round.
    AddFork("LOOP; IF.nz fork_instance_id.x; RETURN; END_IF; BREAK; END_LOOP; MOV o0.x, r0; RETURN;", 2);
    m_hull->DeclareForkInstanceID();
    // With r0 as the one declared temporary, r1 is the first free register for the flag.
    m_hull->DeclareTemporaryRegisters(1);
    Prepare();
    const auto instance = [](const std::string& id) {
        // The flag is cleared at the start of every instance. Otherwise the -1 left by one
        // instance would make the next one leave too early.
        return "LOOP; MOV r1.x, l(0); LOOP; IF.nz " + id +
               "; MOV r1.x, l(-1); BREAK; END_IF; BREAK; END_LOOP; BREAK_IF.nz r1.x; MOV o0.x, r0; BREAK; END_LOOP;";
    };
    ASSERT_EQ(m_data.forks.phases.Size(), 1u);
    EXPECT_EQ(ProgramOf(m_hull->GetForkPhase(0)),
              CanonicalIL(instance("l(0, 0, 0, 0)") + instance("l(1, 1, 1, 1)") + "RETURN; END"));
    EXPECT_EQ(m_data.patchConstantThreadCount, 1u);
}

TEST_F(HullShader, ShortControlPointPhaseLeavesOneMergeablePhase)
{
    AddFork("MOV o3.x, r1; RETURN");
    m_hull->DeclareOutput(3, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0, SHADER_MASK::X);
    AddFork("RETURN", 3);
    AddFork("MOV o3.y, r2; RETURN");
    m_hull->DeclareOutput(3, SHADER_USAGE::NONE, 0, SHADER_MASK::Y);
    AddFork(Moves(3) + "RETURN");
    Prepare();

    // The three phases with one instance become one, and the phase with three instances stays by
    // itself. It starts at instance 1 behind the merged phase, and 1 + 3 gives the four threads.
    // Two of the merged phases write o3, hence bit 3 in the mask of repeated outputs.
    ASSERT_EQ(m_data.forks.phases.Size(), 2u);
    const CHullPatchConstantPhase* merged = m_hull->GetForkPhase(0);
    EXPECT_EQ(ProgramOf(merged), CanonicalIL("MOV o3.x, r1; MOV o3.y, r2;" + Moves(3) + "RETURN; END"));
    EXPECT_EQ(merged->GetOutputDeclarations()->GetUsage(3, SHADER_CHANNEL::Y), SHADER_USAGE::NONE);
    EXPECT_EQ(m_data.forks.current, merged);
    EXPECT_EQ(m_data.forks.repeatedOutputMask, 1u << 3);
    EXPECT_EQ(m_hull->GetForkPhase(1)->GetPhaseData().firstInstance, 1u);
    EXPECT_EQ(m_data.patchConstantThreadCount, 4u);
}

TEST_F(HullShader, LongControlPointPhaseMergesOnlyShortPhases)
{
    AddControlPointPhase(Moves(65));
    for (int phase = 0; phase < 5; ++phase)
        AddFork(Moves(9) + "RETURN");
    Prepare();

    // 10 + 10 twice, then the last 10 with the first 19; each length is one more for the END.
    ASSERT_EQ(m_data.forks.phases.Size(), 2u);
    // Merging keeps one RETURN: 9 + 9 moves with RETURN and END are 20, and 27 moves with both are
    // 29.
    EXPECT_EQ(m_hull->GetForkPhase(0)->GetInstructionCount(), 20u);
    EXPECT_EQ(m_hull->GetForkPhase(1)->GetInstructionCount(), 29u);
    EXPECT_EQ(m_hull->ChooseDispatchMode(), HULL_DISPATCH_MODE::DUAL_PATCH);
}

TEST_F(HullShader, SmallInputsPassThroughInThePayload)
{
    m_hull->DeclareInputSignature(1, SHADER_USAGE::NONE, SHADER_MASK::XY);
    Prepare();
    // The test adds no control point phase, so Prepare has made this one. It copies no inputs, and
    // its input count is 2 because register 0 below the declared register 1 is counted too.
    EXPECT_TRUE(m_hull->GetControlPointPhase()->GetPhaseData().isPayloadPassThrough);
    EXPECT_EQ(ProgramOf(m_hull->GetControlPointPhase()), CanonicalIL("MOV r0, output_control_point_id; END"));
    EXPECT_EQ(m_hull->GetControlPointPhase()->GetInputDeclarations()->GetCount(), 2u);
}

TEST_F(HullShader, LargeInputsAreCopied)
{
    // Replaces the count of 3 from the fixture. With 32 control points the supplied phase copies
    // its input, restricted to the declared channels and indexed by the control point id.
    m_hull->DeclareInputControlPointCount(32);
    m_hull->DeclareInputSignature(4, SHADER_USAGE::NONE, SHADER_MASK::XY);
    Prepare();
    EXPECT_EQ(ProgramOf(m_hull->GetControlPointPhase()),
              CanonicalIL("MOV r0, output_control_point_id; MOV o4.xy, v4{r0.x}; END"));
}

TEST_F(HullShader, EightPatchesNeedRoomForTheirVertexHandles)
{
    AddControlPointPhase("RETURN");
    AddFork(Moves(2));
    m_hull->DeclareInputControlPointCount(29);
    // With 29 control points eight patches still fit. The primitive id declared next needs room in
    // the same payload and tips the choice to a single patch.
    EXPECT_EQ(m_hull->ChooseDispatchMode(), HULL_DISPATCH_MODE::EIGHT_PATCH);
    m_hull->DeclarePrimitiveID();
    EXPECT_EQ(m_hull->ChooseDispatchMode(), HULL_DISPATCH_MODE::SINGLE_PATCH);
}

// Asking whether a phase reads the primitive id is a plain test: a later refusal must name its own check, not this one.
TEST_F(HullShader, AskingForThePrimitiveIdRecordsNoFailedCheck)
{
    AddControlPointPhase("RETURN");
    AddFork("RETURN");
    EXPECT_FALSE(m_hull->AnyPhaseUsesPrimitiveId());
    m_hull->DeclarePrimitiveID();
    AddFork("RETURN");
    // Forgets what the setup may have recorded, so that a failed check found below can come only
    // from the question itself.
    ClearFailedCheck();
    EXPECT_TRUE(m_hull->AnyPhaseUsesPrimitiveId());
    if constexpr (g_cRecordsFailedChecks)
    {
        EXPECT_EQ(GetFirstFailedCheck().file, nullptr) << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason;
    }
}

// The immediate constants are declared on the hull shader, before its phases; a phase reads them at their slot as they are,
// beside a buffer whose range lies at the register that an ordinary reading of the slot would give.
TEST_F(HullShader, PhasesOfAModel5HullReadItsImmediateConstants)
{
    // The fixture's shader has the default version, so the test makes another. Its control point
    // counts are not set again, as this test does not need them.
    m_hull = MakeTestShader<CHullShader>(m_target, SHADER_VERSION_TYPE::VERSION_5);
    const uint32_t slot = m_hull->GetImmediateConstantBufferSlot();
    m_hull->DeclareConstantBufferRange(0, {0, 0, 0}, 4);
    const uint32_t words[8] = {};
    ASSERT_TRUE(m_hull->DeclareImmediateConstantBuffer(words));
    AddFork("RETURN");
    const CShader& fork = *m_hull->GetCurrentPhase();
    // The slot has to lead to the immediate constants both ways: a relative index must not be
    // resolved to the first register of a range instead.
    for (const bool isRelative : {false, true})
    {
        SRegisterReference reference;
        ASSERT_TRUE(
            fork.ResolveResourceRange(IL_REGISTER_TYPE::CONSTANT_BUFFER, slot, isRelative, true, 0, reference).Succeeded());
        EXPECT_TRUE(reference.IsImmediateConstantBuffer()) << (isRelative ? "relative" : "fixed");
    }
}

class OpenGLHullShader : public HullShader
{
protected:
    OpenGLHullShader() : HullShader(CLIENT::OPENGL) {}
};

TEST_F(OpenGLHullShader, KeepsItsPhases)
{
    AddFork("RETURN");
    AddFork("RETURN");
    // Two short forks of one instance would be merged for the default client. Here both remain,
    // and no control point phase is supplied.
    Prepare();
    EXPECT_EQ(m_data.forks.phases.Size(), 2u);
    EXPECT_FALSE(m_hull->GetControlPointPhase());
}

} // namespace
} // namespace TARN::Test
