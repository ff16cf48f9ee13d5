#include "support/failed_check.h"

namespace TARN
{
namespace
{

// Three words each a thread, written only when a check refuses.
thread_local SFailedCheck t_firstFailedCheck;
thread_local SFailedCheck t_latestFailedCheck;

} // namespace

ErrorCode RecordFailedCheck(const SFailedCheck& check)
{
    if (!t_firstFailedCheck.file)
        t_firstFailedCheck = check;
    t_latestFailedCheck = check;
    return ErrorCode::Failed();
}

SFailedCheck GetFirstFailedCheck()
{
    return t_firstFailedCheck;
}

SFailedCheck GetLatestFailedCheck()
{
    return t_latestFailedCheck;
}

void ClearFailedCheck()
{
    t_firstFailedCheck = {};
    t_latestFailedCheck = {};
}

} // namespace TARN
