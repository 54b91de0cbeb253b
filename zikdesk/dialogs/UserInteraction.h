#pragma once

// The user-interaction object sits at the top of zikdesk/, below every window folder.
#include "zikdesk/UserInteraction.h"
