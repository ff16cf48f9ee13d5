// An instruction's register accesses as text: "d0.1 s2.0" is register 1 of destination slot 0 written and register 0 of source
// slot 2 read. Groups end with ";", or with "=" when they copy a tied source; a destination that is read is "r".
#pragma once

#include "ir/instruction.h"
#include "ir/register_access.h"

#include <string>

namespace TARN
{

inline std::string PrintRegisterAccesses(const CIRInstruction& instruction)
{
    struct CRecorder : CRegisterAccessVisitor
    {
        using CRegisterAccessVisitor::CRegisterAccessVisitor;
        void EndAccessGroup() override { End(";"); }
        void EndTiedAccessGroup() override { End("="); }
        void End(const char* mark)
        {
            for (const CAccessSet* set : {&m_writes, &m_flagWrites, &m_reads, &m_flagReads})
            {
                for (uint32_t index = 0; index < set->Size(); ++index)
                {
                    const SRegisterAccess& access = (*set)[index];
                    text += text.empty() ? "" : " ";
                    text += access.isWrite ? "d" : access.isDestination ? "r" : "s";
                    text += std::to_string(access.operand) + "." + std::to_string(access.part);
                }
            }
            text += mark;
            ClearAccesses();
        }
        std::string text;
    } recorder(instruction);
    instruction.ReportRegisterAccesses(recorder);
    return recorder.text;
}

} // namespace TARN
