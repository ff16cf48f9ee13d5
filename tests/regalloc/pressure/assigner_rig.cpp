/*
 * Commits an interval of the rig's default range to a fixed place, making those registers busy.
 */
#include "tests/regalloc/pressure/assigner_rig.h"

namespace TARN::Test
{

void Occupy(SAssignerRig& rig, CRegisterAssigner& assigner, uint32_t number, uint32_t first, uint32_t width)
{
    CLiveInterval& interval = rig.Interval(number, width);
    assigner.CommitRegister(interval, static_cast<int32_t>(first));
}

} // namespace TARN::Test
