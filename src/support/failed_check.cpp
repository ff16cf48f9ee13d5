#include "support/failed_check.h"

namespace TARN
{
namespace
{

// Three words a thread, written only when a check refuses.
thread_local SFailedCheck t_firstFailedCheck;

} // namespace

ErrorCode RecordFailedCheck(const SFailedCheck& check)
{
    if (!t_firstFailedCheck.file)
        t_firstFailedCheck = check;
    return ErrorCode::Failed();
}

SFailedCheck GetFirstFailedCheck()
{
    return t_firstFailedCheck;
}

void ClearFailedCheck()
{
    t_firstFailedCheck = {};
}

} // namespace TARN
