/*
 * Start-up of the activities has nothing to prepare and always succeeds.
 */
#include "ActivitiesMgr.h"

int ActivitiesMgr::Init() { return 0; }
