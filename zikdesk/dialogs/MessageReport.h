#pragma once

// The message boxes sit at the top of zikdesk/, below every window folder.
#include "zikdesk/MessageReport.h"
